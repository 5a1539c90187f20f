// Multi-line HDL blocks collapse from the gutter, and what the engine recognised in a block shows as a
// badge at the end of its first line. Folds follow the text through every edit; badges belong to one
// analysis and vanish with the first edit until the workspace sends the next.
import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, gutter, GutterMarker, WidgetType, type DecorationSet } from "@codemirror/view";
import { computedOutlines } from "../diagram/contacts.ts";
import { operatorAppearance } from "../diagram/operators.ts";
import { outlinePath, partPath, shapeParts } from "../diagram/shapes.ts";
import type { Shape } from "../records/presentation.ts";
import type { Counter, Operation, Span } from "../records/snapshot.ts";
import { changeMap, type PositionMapping } from "./change-map.ts";
import { unfoldAt } from "./editor-setup.ts";
import { highlightField } from "./highlight.ts";
import { idleSlices } from "./idle-slices.ts";
import { markerField } from "./markers.ts";
import { sourceField } from "./source-field.ts";

/** `line`: start of the block's first line; `from`: end of that line; `to`: end of the block's last line. */
export interface Fold {
  line: number;
  from: number;
  to: number;
}

/** A region the RTL preview can show, or whose logic is a recognised operator. */
export interface PreviewTarget {
  id: string;
  module: string;
  architecture: string | null;
  region: number;
  span: Span;
  label: string;
  operation: Operation | null;
  simulationAvailable: boolean;
}

export type BadgeAction<T> = (record: T, button: HTMLElement) => void;

export interface CounterBadge {
  counter: Counter;
  position: number;
  /** Absent while there is no quick simulation: the badge shows its image only. */
  show?: BadgeAction<Counter> | undefined;
}

export interface PreviewBadge {
  target: PreviewTarget;
  position: number;
  show?: BadgeAction<PreviewTarget> | undefined;
}

export interface FoldState {
  folds: readonly Fold[];
  hidden: readonly Fold[];
  counters: readonly CounterBadge[];
  previews: readonly PreviewBadge[];
  /** Blocks and badges of the last input not yet among the folds and badges; none once all are. */
  pending: PendingFolds | null;
}

export interface FoldInput {
  folds?: readonly Fold[];
  counters?: readonly CounterBadge[];
  previews?: readonly PreviewBadge[];
  /** What the input leaves for later slices; none replaces what was pending. */
  pending?: PendingFolds | null;
}

/** The fold inputs whose span starts outside the bytes `start`..`end`, made from `next` on. */
export interface PendingFolds {
  readonly input: FoldSources;
  readonly start: number;
  readonly end: number;
  /** Each input's next index: blocks, counters, previews. */
  readonly next: readonly [number, number, number];
  /** The badges by input index, filled slice by slice: their order stays the input's. */
  readonly counters: readonly (CounterBadge | null | undefined)[];
  readonly previews: readonly (PreviewBadge | null | undefined)[];
}

export interface FoldSources {
  blocks?: readonly Span[] | undefined;
  counters?: readonly Counter[] | undefined;
  previews?: readonly PreviewTarget[] | undefined;
  onSimulation?: BadgeAction<Counter> | undefined;
  onPreview?: BadgeAction<PreviewTarget> | undefined;
}

/** Replaces what it carries; previews default to none. */
export const setFolds = StateEffect.define<FoldInput>();
export const toggleFold = StateEffect.define<Fold>();
export const openFoldsAt = StateEffect.define<number>();
/** Makes the next slice of what is pending. */
export const continueFolds = StateEffect.define<null>();

/** Whether blocks or badges of the last input are still to be made. */
export const foldsPending = (state: EditorState) => state.field(foldField).pending !== null;

const empty: FoldState = { folds: [], hidden: [], counters: [], previews: [], pending: null };

// A slice's inputs: a few milliseconds of work, so typing and scrolling go on between slices.
const SLICE = 2000;

// The start of every line of a document, made by one sweep when first asked for: thousands of blocks and
// badges then find their lines by halving a flat table instead of a look-up in the rope each.
const lineStartTables = new WeakMap<Text, Int32Array>();

function lineStarts(doc: Text, state?: EditorState): Int32Array {
  let starts = lineStartTables.get(doc);
  if (!starts) {
    // The highlighting holds every line's text already: the starts follow from their lengths
    // without walking the document's tree line by line (tens of ms for a long file's first folds).
    const highlighted = state?.doc === doc ? state.field(highlightField, false) : undefined;
    if (highlighted && highlighted.lines.length === doc.lines) starts = highlighted.lineStarts;
    else {
      starts = new Int32Array(doc.lines);
      let at = 0;
      let n = 0;
      for (const line of doc.iterLines()) {
        starts[n++] = at;
        at += line.length + 1;
      }
    }
    lineStartTables.set(doc, starts);
  }
  return starts;
}

/** The start and end of the line holding each editor position, as `doc.lineAt` gives them. */
export function linesAt(doc: Text, positions: readonly number[], state?: EditorState): { from: Int32Array; to: Int32Array } {
  const starts = lineStarts(doc, state);
  const lines = starts.length;
  const from = new Int32Array(positions.length);
  const to = new Int32Array(positions.length);
  for (let i = 0; i < positions.length; i++) {
    const at = positions[i]!;
    if (!(at >= 0 && at <= doc.length)) throw new RangeError(`Invalid position ${at} in document of length ${doc.length}`);
    // The last line starting at or before the position.
    let low = 0;
    let high = lines - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (starts[middle]! <= at) low = middle;
      else high = middle - 1;
    }
    from[i] = starts[low]!;
    to[i] = low + 1 < lines ? starts[low + 1]! - 1 : doc.length;
  }
  return { from, to };
}

/** The folds of byte spans of the current source: one per span reaching over two lines or more. */
export function blockFolds(state: EditorState, spans: readonly Span[]): Fold[] {
  const map = state.field(sourceField);
  const positions: number[] = [];
  for (const span of spans) {
    try {
      const start = map.toEditor(span.start);
      const end = map.toEditor(span.end);
      positions.push(start, Math.max(start, end));
    } catch {
      continue;
    }
  }
  const { from, to } = linesAt(state.doc, positions, state);
  const folds: Fold[] = [];
  for (let i = 0; i < positions.length; i += 2) {
    if (from[i + 1]! > from[i]!) folds.push({ line: from[i]!, from: to[i]!, to: to[i + 1]! });
  }
  return sortedFolds(folds);
}

/** Folds ascending by `from` (the longer first), each once: spans on the same lines give the same fold. */
function sortedFolds(folds: Fold[]): Fold[] {
  folds.sort((a, b) => a.from - b.from || b.to - a.to);
  let kept = 0;
  for (const fold of folds) {
    const last = folds[kept - 1];
    if (!last || last.from !== fold.from || last.to !== fold.to) folds[kept++] = fold;
  }
  folds.length = kept;
  return folds;
}

/** The end of the line holding a byte offset, or null when it lies outside the source. */
export function lineEndAt(state: EditorState, byte: number): number | null {
  return lineEndsAt(state, [byte])[0]!;
}

/** `lineEndAt` of many byte offsets at once. */
export function lineEndsAt(state: EditorState, bytes: readonly number[]): (number | null)[] {
  const map = state.field(sourceField);
  const positions: number[] = [];
  const index: number[] = [];
  for (const byte of bytes) {
    let at: number;
    try {
      at = map.toEditor(byte);
    } catch {
      index.push(-1);
      continue;
    }
    // lineAt refuses a position beyond the text; so does this.
    if (!(at >= 0 && at <= state.doc.length)) {
      index.push(-1);
      continue;
    }
    index.push(positions.length);
    positions.push(at);
  }
  const { to } = linesAt(state.doc, positions, state);
  return index.map((i) => (i < 0 ? null : to[i]!));
}

function mapFold(fold: Fold, tr: Transaction, changes: PositionMapping): Fold | null {
  const from = changes.mapPos(fold.from, -1);
  const to = changes.mapPos(fold.to, 1);
  if (to <= from) return null;
  const start = changes.mapPos(fold.line, -1);
  // Only a change on the first line can move where that line starts.
  const line = changes.touchesRange(fold.line, fold.from) ? tr.state.doc.lineAt(start).from : start;
  return from === fold.from && to === fold.to && line === fold.line ? fold : { line, from, to };
}

/** Two lists of folds as one, ascending as `blockFolds` gives them, each fold once. */
function mergedFolds(a: readonly Fold[], b: readonly Fold[]): Fold[] {
  return b.length === 0 ? [...a] : sortedFolds([...a, ...b]);
}

const presentBadges = <T,>(slots: readonly (T | null | undefined)[]) => slots.filter((badge): badge is T => badge != null);

/** Indices of records from `from` on that `wanted` picks, at most `budget` of them, and where the next look starts. */
function picked<T>(records: readonly T[], from: number, budget: number, wanted: (record: T) => boolean): { indices: number[]; next: number } {
  const indices: number[] = [];
  let next = from;
  for (; next < records.length && indices.length < budget; next++) if (wanted(records[next]!)) indices.push(next);
  return { indices, next };
}

/** Fills the slots of the picked records with their badges, placed at the end of their first line (null outside the text). */
function placeBadges<T extends { span: Span }, B>(
  state: EditorState, records: readonly T[], indices: readonly number[], slots: (B | null | undefined)[], badge: (record: T, position: number) => B,
): void {
  const ends = lineEndsAt(state, indices.map((i) => records[i]!.span.start));
  indices.forEach((i, k) => {
    const position = ends[k]!;
    slots[i] = position === null ? null : badge(records[i]!, position);
  });
}

/** The next slice of what is pending (all of it with `all`, badges only with `badges`), made against `state`'s text. */
function continued(value: FoldState, state: EditorState, all: boolean, badges = true): FoldState {
  const pending = value.pending;
  if (!pending) return value;
  const { input, start, end } = pending;
  const outside = (record: { span: Span }) => record.span.start < start || record.span.start > end;
  let budget = all ? Infinity : SLICE;
  const blocks = input.blocks ?? [];
  const shownBlocks = picked(blocks, pending.next[0], budget, (span) => span.start < start || span.start > end);
  budget -= shownBlocks.indices.length;
  const folds = mergedFolds(value.folds, blockFolds(state, shownBlocks.indices.map((i) => blocks[i]!)));
  if (!badges) return { ...value, folds, pending: null };
  const given = input.counters ?? [];
  const counters = picked(given, pending.next[1], budget, outside);
  budget -= counters.indices.length;
  const counterSlots = [...pending.counters];
  placeBadges(state, given, counters.indices, counterSlots, (counter, position): CounterBadge => ({ counter, position, show: input.onSimulation }));
  const targets = input.onPreview ? (input.previews ?? []) : [];
  const previews = picked(targets, pending.next[2], budget, outside);
  const previewSlots = [...pending.previews];
  placeBadges(state, targets, previews.indices, previewSlots, (target, position): PreviewBadge => ({ target, position, show: input.onPreview }));
  const next: [number, number, number] = [shownBlocks.next, counters.next, previews.next];
  const done = next[0] >= blocks.length && next[1] >= given.length && next[2] >= targets.length;
  return {
    ...value,
    folds,
    counters: counters.indices.length > 0 ? presentBadges(counterSlots) : value.counters,
    previews: previews.indices.length > 0 ? presentBadges(previewSlots) : value.previews,
    pending: done ? null : { ...pending, next, counters: counterSlots, previews: previewSlots },
  };
}

function withHidden(value: FoldState, hidden: readonly Fold[]): FoldState {
  return hidden === value.hidden ? value : { ...value, hidden };
}

export const foldField = StateField.define<FoldState>({
  create: () => empty,
  update(value, tr) {
    if (tr.docChanged) {
      // Folds still pending belong to the text before the change: made now, they go through it as the
      // others; pending badges go as every badge does.
      value = continued(value, tr.startState, true, false);
      const changes = changeMap(tr.changes);
      const folds: Fold[] = [];
      for (const fold of value.folds) {
        const mapped = mapFold(fold, tr, changes);
        if (mapped) folds.push(mapped);
      }
      const hidden: Fold[] = [];
      for (const fold of value.hidden) {
        // A change inside a collapsed block opens it, so nothing is ever typed out of sight.
        if (changes.touchesRange(fold.from, fold.to)) continue;
        const mapped = mapFold(fold, tr, changes);
        if (mapped) hidden.push(mapped);
      }
      value = { folds, hidden, counters: [], previews: [], pending: null };
    }
    for (const effect of tr.effects) {
      if (effect.is(setFolds)) {
        const { folds, counters, previews, pending } = effect.value;
        value = {
          folds: folds ?? value.folds,
          hidden: value.hidden,
          counters: counters ?? value.counters,
          previews: previews ?? [],
          pending: pending ?? null,
        };
      } else if (effect.is(continueFolds)) {
        value = continued(value, tr.state, false);
      } else if (effect.is(toggleFold)) {
        const fold = effect.value;
        const open = value.hidden.filter((h) => h.from !== fold.from);
        value = withHidden(value, open.length < value.hidden.length ? open : [...value.hidden, fold].sort((a, b) => a.from - b.from));
      } else if (effect.is(openFoldsAt)) {
        const at = effect.value;
        value = withHidden(value, without(value.hidden, (h) => h.from <= at && at <= h.to));
      }
    }
    // Search lands its match in view: every collapsed block the selection overlaps opens.
    if (tr.selection && tr.isUserEvent("select.search")) {
      const ranges = tr.selection.ranges;
      value = withHidden(value, without(value.hidden, (h) => ranges.some((r) => r.from <= h.to && r.to >= h.from)));
    }
    return value;
  },
});

function without(folds: readonly Fold[], drop: (fold: Fold) => boolean): readonly Fold[] {
  const kept = folds.filter((fold) => !drop(fold));
  return kept.length === folds.length ? folds : kept;
}

/** The collapsed folds not nested in another collapsed fold, ascending. */
export function shownHidden(hidden: readonly Fold[]): Fold[] {
  const sorted = [...hidden].sort((a, b) => a.from - b.from || b.to - a.to);
  const shown: Fold[] = [];
  for (const fold of sorted) {
    const outer = shown[shown.length - 1];
    if (outer && outer.from <= fold.from && outer.to >= fold.to) continue;
    shown.push(fold);
  }
  return shown;
}

class Placeholder extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = "folded-source";
    span.textContent = " … ";
    return span;
  }
}

const placeholder = Decoration.replace({ widget: new Placeholder() });

const svgNs = "http://www.w3.org/2000/svg";

function svgElement<K extends keyof SVGElementTagNameMap>(name: K, attributes: Record<string, string | number>): SVGElementTagNameMap[K] {
  const element = document.createElementNS(svgNs, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

function icon(width: number, height: number, paths: readonly string[]): SVGSVGElement {
  const svg = svgElement("svg", { width, height, viewBox: `0 0 ${width} ${height}`, "aria-hidden": "true", focusable: "false" });
  for (const d of paths) svg.append(svgElement("path", { d, fill: "none", stroke: "currentColor", "stroke-width": 1.4 }));
  return svg;
}

const squareWave = () => icon(16, 12, ["M1 9 H4 V3 H8 V9 H12 V3 H15"]);

export function counterTooltip(counter: Counter): string {
  return `${counter.output}: counter with clock, asynchronous reset${counter.enable ? " and enable" : ""}`;
}

function simulationButton(label: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "quick-simulation-badge";
  button.setAttribute("aria-label", `Show quick simulation for ${label}`);
  button.title = "Show measured quick simulation";
  button.append(squareWave());
  return button;
}

// Every badge is compared with its predecessor when a snapshot's badges replace the last ones: each
// record is written out once, not at every comparison.
const written = new WeakMap<object, string>();

function writtenOut(record: object): string {
  let text = written.get(record);
  if (text === undefined) written.set(record, (text = JSON.stringify(record)));
  return text;
}

const sameRecord = (a: object, b: object) => a === b || writtenOut(a) === writtenOut(b);

class CounterWidget extends WidgetType {
  constructor(
    readonly counter: Counter,
    readonly withButton: boolean,
  ) {
    super();
  }
  override eq(other: CounterWidget): boolean {
    return other.withButton === this.withButton && sameRecord(other.counter, this.counter);
  }
  toDOM(view: EditorView): HTMLElement {
    const { counter } = this;
    const root = document.createElement("span");
    root.className = "counter-annotation";
    const image = document.createElement("span");
    image.className = "counter-recognition";
    image.setAttribute("role", "img");
    image.setAttribute("aria-label", `Recognized counter ${counter.output}`);
    image.title = counterTooltip(counter);
    // A "+1" box with its clock and reset leads.
    const svg = icon(28, 16, ["M8 2 H26 V14 H8 Z", "M1 5 H8", "M1 11 H8", "M8 9 L11 11 L8 13"]);
    const text = svgElement("text", { x: 17, y: 11, "text-anchor": "middle", "font-size": 8, fill: "currentColor" });
    text.textContent = "+1";
    svg.append(text);
    image.append(svg);
    root.append(image);
    if (this.withButton) {
      const button = simulationButton(counter.output);
      button.dataset["counterModule"] = counter.module;
      button.dataset["counterRegion"] = String(counter.region_id);
      badgeClick(view, button);
      root.append(button);
    }
    return root;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const KIND_NAMES: Readonly<Record<string, string>> = {
  mux: "multiplexer",
  add: "adder",
  subtract: "subtractor",
  multiply: "multiplier",
  and: "AND gate",
  or: "OR gate",
  xor: "XOR gate",
  nand: "NAND gate",
  nor: "NOR gate",
  xnor: "XNOR gate",
  invert: "inverter",
};

export const operationKindName = (kind: string) => KIND_NAMES[kind] ?? kind;

export function operationTooltip(operation: Operation): string {
  const converted = operation.operands
    .filter((o) => (o.conversions?.length ?? 0) > 0)
    .map((o) => `${o.signal}: ${o.conversions.map((c) => c.type_name).join(", ")}`);
  const head = `${operationKindName(operation.kind)} · ${operation.output}`;
  return converted.length > 0 ? `${head} · ${converted.join("; ")}` : head;
}

const GLYPH = { width: 32, height: 24, body: 18, pitch: 6 } as const;

/** The operation drawn as its operator in a 32 × 24 box, or null when it is no operator. */
export function operationGlyph(operation: Operation): SVGSVGElement | null {
  const inputs = operation.operands.map((o) => o.signal);
  const appearance = operatorAppearance({ kind: "region", operation }, inputs, [operation.output]);
  if (!appearance) return null;
  const shape: Shape = { kind: appearance.shape };
  const { width, height, body, pitch } = GLYPH;
  const cx = width / 2;
  const cy = height / 2;
  const svg = svgElement("svg", { width, height, viewBox: `0 0 ${width} ${height}`, "aria-hidden": "true", focusable: "false" });
  const group = svgElement("g", { transform: `translate(${cx} ${cy})`, fill: "none", stroke: "currentColor", "stroke-width": 1.2 });
  for (const part of shapeParts(shape)) {
    group.append(svgElement("path", { d: partPath(part, body, body) }));
    for (const detail of part.details) group.append(svgElement("path", { d: outlinePath(detail, body, body, false) }));
  }
  svg.append(group);
  const lead = (x1: number, y1: number, x2: number, y2: number) =>
    svg.append(svgElement("path", { d: `M${x1} ${y1} L${x2} ${y2}`, stroke: "currentColor", "stroke-width": 1.2, fill: "none" }));
  const data = operation.operands.filter((o) => o.role === "data").sort((a, b) => a.index - b.index);
  const left = computedOutlines.pinRow(shape, body, body, data.length, false, pitch);
  for (const pin of left) lead(0, cy + pin.y, cx + pin.x, cy + pin.y);
  const out = computedOutlines.pinRow(shape, body, body, 1, true, pitch)[0];
  if (out) lead(cx + out.x, cy + out.y, width, cy + out.y);
  if (operation.kind === "mux") {
    const bottom = computedOutlines.sideCrossing(shape, "bottom", 0.5);
    lead(cx, cy + ((bottom ?? 1) - 0.5) * body, cx, height);
  }
  if (appearance.glyph) {
    const text = svgElement("text", { x: cx, y: cy + 5, "text-anchor": "middle", "font-size": 12, fill: "currentColor" });
    text.textContent = appearance.glyph;
    svg.append(text);
  }
  return svg;
}

class PreviewWidget extends WidgetType {
  constructor(readonly target: PreviewTarget) {
    super();
  }
  override eq(other: PreviewWidget): boolean {
    return sameRecord(other.target, this.target);
  }
  toDOM(view: EditorView): HTMLElement {
    const { target } = this;
    const drawn = target.operation ? operationGlyph(target.operation) : null;
    let glyph: HTMLElement | null = null;
    if (drawn && target.operation) {
      const operation = target.operation;
      glyph = document.createElement("span");
      glyph.className = "operation-recognition";
      glyph.setAttribute("role", "img");
      glyph.dataset["operation"] = operation.kind;
      glyph.dataset["uiContinuationAnchor"] = "Hardware operation";
      glyph.setAttribute("aria-label", `Recognized ${operationKindName(operation.kind)} for ${operation.output}`);
      glyph.title = operationTooltip(operation);
      glyph.append(drawn);
    }
    let button: HTMLButtonElement | null = null;
    if (target.simulationAvailable !== false) {
      button = simulationButton(target.label);
      button.classList.add("rtl-simulation-badge");
      button.dataset["rtlPreview"] = target.id;
      badgeClick(view, button);
    }
    if (glyph && button) {
      const both = document.createElement("span");
      both.className = "operation-annotation";
      both.append(glyph, button);
      return both;
    }
    return glyph ?? button ?? document.createElement("span");
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

/** Whether a position lies strictly inside one of folds ascending by `from`, found by halving. */
export function insideFolds(folds: readonly Fold[]): (at: number) => boolean {
  // A position is inside one when the furthest end of the folds starting before it passes it.
  const reach: number[] = [];
  for (const fold of folds) reach.push(Math.max(fold.to, reach[reach.length - 1] ?? -Infinity));
  return (at) => {
    const before = lowerBound(folds, at, (f) => f.from);
    return before > 0 && reach[before - 1]! > at;
  };
}

/** The badges' decorations, without those inside a shown collapsed block; with `skip`, also without the badges it holds. */
function badgeDecorations(value: FoldState, insideShown: (at: number) => boolean, skip?: ReadonlySet<object>): Range<Decoration>[] {
  const items: Range<Decoration>[] = [];
  for (const badge of value.counters) {
    if (insideShown(badge.position) || skip?.has(badge)) continue;
    items.push(Decoration.widget({ widget: new CounterWidget(badge.counter, badge.show !== undefined), side: 1 }).range(badge.position));
  }
  for (const badge of value.previews) {
    if (insideShown(badge.position) || skip?.has(badge)) continue;
    items.push(Decoration.widget({ widget: new PreviewWidget(badge.target), side: 2 }).range(badge.position));
  }
  return items;
}

function foldDecorations(state: EditorState): DecorationSet {
  const value = state.field(foldField);
  const shown = shownHidden(value.hidden);
  const items = badgeDecorations(value, insideFolds(shown));
  for (const fold of shown) items.push(placeholder.range(fold.from, fold.to));
  items.sort((a, b) => a.from - b.from || a.value.startSide - b.value.startSide);
  const builder = new RangeSetBuilder<Decoration>();
  for (const item of items) builder.add(item.from, item.to, item.value);
  return builder.finish();
}

const foldDecorationField = StateField.define<DecorationSet>({
  create: (state) => foldDecorations(state),
  update(decorations, tr) {
    const before = tr.startState.field(foldField);
    const after = tr.state.field(foldField);
    if (before === after) return decorations.map(tr.changes);
    // A later slice only adds badges: the shown ones stay as they are.
    if (!tr.docChanged && before.hidden === after.hidden && !tr.effects.some((e) => e.is(setFolds))) {
      const shownBefore = new Set<object>([...before.counters, ...before.previews]);
      const added = badgeDecorations(after, insideFolds(shownHidden(after.hidden)), shownBefore);
      return added.length > 0 ? decorations.update({ add: added, sort: true }) : decorations;
    }
    // Typing with no badges shown and no block opened only moves the placeholders.
    const moved =
      tr.docChanged && tr.effects.length === 0 && before.counters.length === 0 && before.previews.length === 0 && before.hidden.length === after.hidden.length;
    return moved ? decorations.map(tr.changes) : foldDecorations(tr.state);
  },
  provide: (field) => EditorView.decorations.from(field),
});

// A toggle names its fold by place in the field's list (collapsed ones among `hidden`, the others among
// `folds`), not by position: typing above it moves the fold but keeps the button, so the gutter does
// not draw every toggle below the caret again. The gutter asks again whenever either field changes,
// so the place always names the fold on the button's line; a click reads it from the state then.
class FoldToggle extends GutterMarker {
  constructor(
    readonly index: number,
    readonly collapsed: boolean,
  ) {
    super();
  }
  override eq(other: FoldToggle): boolean {
    return other.collapsed === this.collapsed && other.index === this.index;
  }
  override toDOM(view: EditorView): Node {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "hdl-fold-toggle";
    button.textContent = this.collapsed ? "›" : "⌄";
    button.setAttribute("aria-label", this.collapsed ? "Expand HDL block" : "Collapse HDL block");
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", (event) => {
      event.preventDefault();
      event.stopPropagation();
      const value = view.state.field(foldField);
      const fold = (this.collapsed ? value.hidden : value.folds)[this.index];
      if (fold) view.dispatch({ effects: toggleFold.of(fold) });
    });
    return button;
  }
}

// Keeps the gutter as wide as a toggle without adding a control of its own.
class Spacer extends GutterMarker {
  override toDOM(): Node {
    const span = document.createElement("span");
    span.className = "hdl-fold-toggle";
    span.textContent = "⌄";
    return span;
  }
}
const spacer = new Spacer();

/** The first index of a list ascending by `key` whose key is at least `at`. */
function lowerBound<T>(list: readonly T[], at: number, key: (item: T) => number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (key(list[middle]!) < at) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Folds are ascending by `from`, and so by `line`: the gutter finds a line's fold by halving.
function foldOnLine(folds: readonly Fold[], line: number): number {
  const index = lowerBound(folds, line, (f) => f.line);
  return folds[index]?.line === line ? index : -1;
}

/** The fold whose toggle sits on the line starting at `lineStart`, with whether it is collapsed. */
export function toggleOnLine(state: EditorState, lineStart: number, lineEnd: number): { fold: Fold; collapsed: boolean; index: number } | null {
  const value = state.field(foldField);
  const at = (line: number) => {
    const hidden = foldOnLine(value.hidden, line);
    if (hidden >= 0) return { fold: value.hidden[hidden]!, collapsed: true, index: hidden };
    const fold = foldOnLine(value.folds, line);
    return fold >= 0 ? { fold: value.folds[fold]!, collapsed: false, index: fold } : null;
  };
  const own = at(lineStart);
  if (own) return own;
  // A block right below a folded metadata comment: its toggle takes the comment's line.
  const markers = state.field(markerField, false);
  if (!markers) return null;
  const list = markers.markers;
  for (let i = lowerBound(list, lineStart, (m) => m.from); i < list.length && list[i]!.from <= lineEnd; i++) {
    const marker = list[i]!;
    if (!marker.begin || markers.expanded.has(marker.id)) continue;
    const below = at(marker.to);
    if (below) return below;
  }
  return null;
}

const foldGutter = gutter({
  class: "hdl-fold-gutter",
  lineMarker(view, line) {
    const found = toggleOnLine(view.state, line.from, line.to);
    return found ? new FoldToggle(found.index, found.collapsed) : null;
  },
  lineMarkerChange: (update) =>
    update.startState.field(foldField) !== update.state.field(foldField) ||
    update.startState.field(markerField, false) !== update.state.field(markerField, false),
  initialSpacer: () => spacer,
});

// A badge button acts on the badge of the view's current state, whose callback is the workspace's latest.
function badgeClick(view: EditorView, button: HTMLElement): void {
  button.addEventListener("mousedown", (event) => event.preventDefault());
  button.addEventListener("click", (event) => {
    event.preventDefault();
    event.stopPropagation();
    const value = view.state.field(foldField);
    const preview = button.dataset["rtlPreview"];
    if (preview !== undefined) {
      const badge = value.previews.find((b) => b.target.id === preview);
      badge?.show?.(badge.target, button);
    } else {
      const region = button.dataset["counterRegion"];
      const badge = value.counters.find((b) => b.counter.module === button.dataset["counterModule"] && String(b.counter.region_id) === region);
      badge?.show?.(badge.counter, button);
    }
  });
}

const look = EditorView.theme({
  ".hdl-fold-gutter .cm-gutterElement": { display: "flex", alignItems: "center", justifyContent: "center", width: "16px" },
  ".hdl-fold-toggle": {
    border: "none",
    background: "transparent",
    color: "var(--theme-muted)",
    padding: "0",
    font: "inherit",
    lineHeight: "1",
    cursor: "pointer",
  },
  ".folded-source": {
    padding: "0 4px",
    margin: "0 2px",
    borderRadius: "4px",
    background: "var(--theme-raised)",
    color: "var(--theme-muted)",
  },
  ".counter-annotation, .operation-annotation": { display: "inline-flex", gap: "4px", alignItems: "center", marginLeft: "12px", verticalAlign: "middle" },
  ".counter-recognition, .operation-recognition": { display: "inline-flex", color: "var(--theme-accent, currentColor)", verticalAlign: "middle" },
  ".operation-recognition": { marginLeft: "12px" },
  ".operation-annotation .operation-recognition": { marginLeft: "0" },
  ".quick-simulation-badge": {
    display: "inline-flex",
    border: "1px solid var(--theme-border)",
    borderRadius: "4px",
    background: "var(--theme-raised)",
    color: "var(--theme-foreground)",
    padding: "1px 3px",
    cursor: "pointer",
  },
});

/** The fold field with its decorations, gutter and badge clicks. */
export function blockFolding(): Extension {
  return [
    foldField,
    foldDecorationField,
    foldGutter,
    idleSlices(foldsPending, continueFolds),
    unfoldAt.of((_state, at) => [openFoldsAt.of(at)]),
    look,
  ];
}

/**
 * What the editor's fold inputs send into the fold field. With `near` (editor positions: the part of the
 * text in view) only the blocks and badges starting there are made at once, the others in later slices
 * (`continueFolds`); the field ends up as without it.
 */
export function foldsEffect(state: EditorState, input: FoldSources, near?: { from: number; to: number }): StateEffect<FoldInput> {
  let start = -Infinity;
  let end = Infinity;
  if (near) {
    const map = state.field(sourceField);
    const length = state.doc.length;
    start = map.toByte(Math.max(0, Math.min(near.from, length)));
    end = map.toByte(Math.max(0, Math.min(near.to, length)));
  }
  const inside = (span: Span) => span.start >= start && span.start <= end;
  const insideRecord = (record: { span: Span }) => inside(record.span);
  const blocks = input.blocks ?? [];
  const givenCounters = input.counters ?? [];
  const targets = input.onPreview ? (input.previews ?? []) : [];
  const counterSlots: (CounterBadge | null | undefined)[] = new Array(givenCounters.length);
  const previewSlots: (PreviewBadge | null | undefined)[] = new Array(targets.length);
  const counterIndex = picked(givenCounters, 0, Infinity, insideRecord).indices;
  placeBadges(state, givenCounters, counterIndex, counterSlots, (counter, position): CounterBadge => ({ counter, position, show: input.onSimulation }));
  const previewIndex = picked(targets, 0, Infinity, insideRecord).indices;
  placeBadges(state, targets, previewIndex, previewSlots, (target, position): PreviewBadge => ({ target, position, show: input.onPreview }));
  const shownBlocks = near ? blocks.filter(inside) : blocks;
  const rest = near !== undefined && (shownBlocks.length < blocks.length || counterIndex.length < givenCounters.length || previewIndex.length < targets.length);
  return setFolds.of({
    folds: blockFolds(state, shownBlocks),
    counters: presentBadges(counterSlots),
    previews: presentBadges(previewSlots),
    pending: rest ? { input, start, end, next: [0, 0, 0], counters: counterSlots, previews: previewSlots } : null,
  });
}
