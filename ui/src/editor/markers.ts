// Metadata comments in the source fold into small buttons so that the HDL reads as plain code. They
// are found among the highlighter's comment tokens on every keystroke; the engine's list, while
// analysis is current, supplies ids, kinds and labels.
import {
  Annotation, EditorSelection, RangeSetBuilder, StateEffect, StateField, Transaction,
  type EditorState, type Extension,
} from "@codemirror/state";
import { Decoration, EditorView, keymap, WidgetType, type DecorationSet } from "@codemirror/view";
import { highlightField, type Highlighted } from "./highlight.ts";

export interface Marker {
  id: string;
  label: string;
  kind?: string;
  /** The range hidden while folded: the comment and the line breaks that go with it. */
  from: number;
  to: number;
  /** The metadata comment itself (for a record over several comment lines, all of them). */
  rawFrom: number;
  rawTo: number;
  /** False only for an end marker. */
  begin: boolean;
}

export interface MarkerState {
  /** Ascending by `from`. */
  markers: Marker[];
  /** Ids of the markers shown unfolded. */
  expanded: ReadonlySet<string>;
}

export const setEngineMarkers = StateEffect.define<Marker[]>();
export const toggleMarker = StateEffect.define<string>();
export const setMarkerExpanded = StateEffect.define<{ id: string; expanded: boolean }>();
export const expandMarkersAt = StateEffect.define<number>();
/** Marks transactions that apply automatic metadata edits: what they insert folds at once. */
export const automaticMetadata = Annotation.define<boolean>();

type MarkerType = "begin" | "end" | "data" | "reference" | "simulation" | "rtl-simulation";

/** A comment's text without its opener, a closing "*\/" and surrounding whitespace. */
export function commentBody(comment: string): string {
  let body = comment;
  if (body.startsWith("/*") || body.startsWith("//") || body.startsWith("--")) body = body.slice(2);
  if (comment.startsWith("/*") && body.endsWith("*/")) body = body.slice(0, -2);
  return body.trim();
}

const keywordBody = /^@vorlen\.(begin|end|data)(?:\s+([\s\S]*))?$/;
const referenceBody = /^&id=([A-Za-z0-9_.-]+(?:,[A-Za-z0-9_.-]+)*)$/;
const notationLine = /^(?:@vorlen\.enddata$|[A-Za-z0-9_.-]+\s*=)/;
const jsonContinuation = /^(?:[{}[\],"0-9]|true|false|null)/;
const stillMetadata =
  /^(?:\/\*|\/\/|--)\s*(?:&id=|(?:@vorlen\.begin|@vorlen\.end|@vorlen\.data|@zuzuzoviz\.sim|@zuzuzoviz\.rtl)(?:\s|$))/;

/** A quick test that lets most comments pass without a closer look. */
const mayBeMetadata = (comment: string) =>
  comment.includes("@vorlen.") || comment.includes("&id=") || comment.includes("@zuzuzoviz.");

function classify(body: string): { type: MarkerType; payload: string } | undefined {
  const keyword = keywordBody.exec(body);
  if (keyword) return { type: keyword[1] as MarkerType, payload: keyword[2] ?? "" };
  const reference = referenceBody.exec(body);
  if (reference) return { type: "reference", payload: reference[1]! };
  if (body.startsWith("@zuzuzoviz.sim ")) return { type: "simulation", payload: body.slice(15) };
  if (body.startsWith("@zuzuzoviz.rtl ")) return { type: "rtl-simulation", payload: body.slice(15) };
  return undefined;
}

const parses = (text: string) => {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
};

/**
 * A marker payload's fields: id and target for the short form, the JSON object otherwise, or the
 * "id", "name" and "target" strings found by pattern when the JSON does not parse.
 */
export function parseMarkerPayload(payload: string): Record<string, unknown> {
  const text = payload.trim();
  if (!text.startsWith("{")) {
    const [id, target] = text.split(/\s+/).filter((w) => w !== "");
    return { ...(id === undefined ? {} : { id }), ...(target === undefined ? {} : { target }) };
  }
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === "object" && !Array.isArray(value)) return value as Record<string, unknown>;
    return {};
  } catch {
    const fields: Record<string, unknown> = {};
    for (const key of ["id", "name", "target"]) {
      const found = new RegExp(`"${key}"\\s*:\\s*"([^"\\r\\n]*)"`).exec(text);
      if (found) fields[key] = found[1];
    }
    return fields;
  }
}

const defaultLabels: Record<string, string> = {
  block: "HDL block", transition: "Transition", signal: "Signal", module: "Module", state: "State",
};

const isSpaceOnly = (text: string) => /^\s*$/.test(text);

/** The markers of a highlighted text, with `known` supplying identity, kind and label where the comment does not. */
export function scanMarkers(result: Highlighted, known: readonly Marker[]): Marker[] {
  const tokens = result.commentTokens;
  const text = { slice: (from: number, to: number) => result.slice(from, to), length: result.length };
  const charAt = (at: number) => (at >= 0 && at < result.length ? result.slice(at, at + 1) : "");
  const vhdl = result.language === "vhdl";
  const found: Marker[] = [];
  const starts = new Set<number>();
  // The first known marker at each raw start and begin flag, and with each id.
  const knownAtStart = new Map<string, Marker>();
  const knownById = new Map<string, Marker>();
  for (const marker of known) {
    const key = `${marker.rawFrom}:${marker.begin}`;
    if (!knownAtStart.has(key)) knownAtStart.set(key, marker);
    if (!knownById.has(marker.id)) knownById.set(marker.id, marker);
  }
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    const comment = text.slice(token.from, token.to);
    if (!mayBeMetadata(comment)) continue;
    // A block comment left open runs over the code after it: that is no metadata.
    if (comment.startsWith("/*") && (comment.length < 4 || !comment.endsWith("*/"))) continue;
    const classified = classify(commentBody(comment));
    if (!classified) continue;
    const { type } = classified;
    let { payload } = classified;
    let rawTo = token.to;
    const notation = type === "data" && !payload.trimStart().startsWith("{");
    // The next comment token of a record, when only whitespace separates it from the last one taken.
    const following = () => {
      const next = tokens[i + 1];
      if (!next || !isSpaceOnly(text.slice(rawTo, next.from))) return undefined;
      return { next, body: commentBody(text.slice(next.from, next.to)) };
    };
    if (vhdl && notation) {
      for (let more = following(); more && notationLine.test(more.body); more = following()) {
        i++;
        rawTo = more.next.to;
        if (more.body === "@vorlen.enddata") break;
      }
    } else if (vhdl && (type === "data" || type === "rtl-simulation") && payload.trimStart().startsWith("{")) {
      for (let more = following(); more && !parses(payload) && jsonContinuation.test(more.body); more = following()) {
        i++;
        rawTo = more.next.to;
        payload += `\n${more.body}`;
      }
    }
    const rawFrom = token.from;
    const begin = type !== "end";
    const fields = notation ? {} : parseMarkerPayload(payload);
    const knownAt = knownAtStart.get(`${rawFrom}:${begin}`);
    const y =
      typeof fields.id === "string" && fields.id !== ""
        ? fields.id
        : knownAt ? knownAt.id.replace(/^data:/, "") : `comment-${rawFrom}`;
    const id =
      type === "data" ? `data:${y}`
        : type === "rtl-simulation" ? `rtl-simulation:${y}`
          : type === "simulation" ? knownAt?.id ?? `simulation:${rawFrom}`
            : y;
    const simulation = type === "simulation" || type === "rtl-simulation";
    const sameId = knownById.get(id);
    const kind = simulation ? "simulation" : typeof fields.target === "string" ? fields.target : sameId?.kind;
    let label: string;
    if (type === "data") label = "Layout data";
    else if (type === "rtl-simulation" && typeof fields.profile === "string") {
      label = `${typeof fields.module === "string" ? `${fields.module} · ` : ""}${fields.profile}`;
    } else if (simulation) label = "Simulation inputs";
    else if (sameId) label = sameId.label;
    else if (type === "reference") label = payload;
    else if (typeof fields.name === "string") label = fields.name;
    else label = defaultLabels[kind ?? ""] ?? "Diagram layout";
    const from = !begin && charAt(rawFrom - 1) === "\n" ? rawFrom - 1 : rawFrom;
    const extend = type !== "reference" && (begin || vhdl) && charAt(rawTo) === "\n";
    const marker: Marker = { id, label, from, to: extend ? rawTo + 1 : rawTo, rawFrom, rawTo, begin };
    if (kind !== undefined) marker.kind = kind;
    found.push(marker);
    starts.add(rawFrom);
  }
  for (const marker of known) {
    if (starts.has(marker.rawFrom) || marker.rawTo > text.length) continue;
    const raw = text.slice(marker.rawFrom, marker.rawTo);
    if (!stillMetadata.test(raw) || (raw.startsWith("/*") && !raw.endsWith("*/"))) continue;
    starts.add(marker.rawFrom);
    found.push(marker);
  }
  return found.sort((a, b) => a.from - b.from);
}

function withExpanded(state: MarkerState, change: (expanded: Set<string>) => void): MarkerState {
  const expanded = new Set(state.expanded);
  change(expanded);
  return { markers: state.markers, expanded };
}

export const markerField: StateField<MarkerState> = StateField.define<MarkerState>({
  create: (state) => ({ markers: scanMarkers(state.field(highlightField), []), expanded: new Set() }),
  update(value, tr) {
    let next = value;
    if (tr.docChanged) {
      const mapped: Marker[] = [];
      for (const marker of value.markers) {
        const moved = {
          ...marker,
          from: tr.changes.mapPos(marker.from, 1),
          to: tr.changes.mapPos(marker.to, -1),
          rawFrom: tr.changes.mapPos(marker.rawFrom, 1),
          rawTo: tr.changes.mapPos(marker.rawTo, -1),
        };
        if (moved.to > moved.from && moved.rawTo > moved.rawFrom) mapped.push(moved);
      }
      const markers = scanMarkers(tr.state.field(highlightField), mapped);
      const typing = tr.annotation(Transaction.userEvent) !== undefined && !tr.annotation(automaticMetadata);
      const head = tr.state.selection.main.head;
      const expanded = new Set<string>();
      const mappedAt = new Map<string, Marker>();
      for (const m of mapped) if (!mappedAt.has(`${m.rawFrom}:${m.begin}`)) mappedAt.set(`${m.rawFrom}:${m.begin}`, m);
      for (const marker of markers) {
        const before = mappedAt.get(`${marker.rawFrom}:${marker.begin}`);
        if (before ? value.expanded.has(before.id) : typing && head > marker.rawFrom && head <= marker.rawTo) {
          expanded.add(marker.id);
        }
      }
      next = { markers, expanded };
    }
    if (tr.isUserEvent("select.search")) {
      const ranges = tr.state.selection.ranges;
      next = withExpanded(next, (expanded) => {
        for (const marker of next.markers) {
          if (ranges.some((r) => r.from < marker.to && r.to > marker.from)) expanded.add(marker.id);
        }
      });
    }
    for (const effect of tr.effects) {
      if (effect.is(setEngineMarkers)) {
        const markers = scanMarkers(tr.state.field(highlightField), [...effect.value, ...next.markers]);
        const ids = new Set(markers.map((m) => m.id));
        next = { markers, expanded: new Set([...next.expanded].filter((id) => ids.has(id))) };
      } else if (effect.is(toggleMarker)) {
        const id = effect.value;
        next = withExpanded(next, (expanded) => void (expanded.has(id) ? expanded.delete(id) : expanded.add(id)));
      } else if (effect.is(setMarkerExpanded)) {
        const { id, expanded: open } = effect.value;
        next = withExpanded(next, (expanded) => void (open ? expanded.add(id) : expanded.delete(id)));
      } else if (effect.is(expandMarkersAt)) {
        const at = effect.value;
        next = withExpanded(next, (expanded) => {
          for (const marker of next.markers) if (marker.rawFrom < at && at < marker.rawTo) expanded.add(marker.id);
        });
      }
    }
    return next;
  },
});

/** Whether a marker is folded. */
const folded = (state: MarkerState, marker: Marker) => !state.expanded.has(marker.id);

/** Where each marker's button goes: past the hidden comment, never inside a folded range. */
export function buttonPlaces(state: EditorState): { marker: Marker; at: number }[] {
  const value = state.field(markerField);
  const { markers } = value;
  const doc = state.doc;
  const places: { marker: Marker; at: number }[] = [];
  const ends = new Map<string, Marker>();
  for (const m of markers) if (!m.begin && !ends.has(m.id)) ends.set(m.id, m);
  // Folded ranges by start; a place inside one moves past it, as long as that moves it forward.
  const hidden = markers.filter((m) => folded(value, m));
  for (const marker of markers) {
    if (!marker.begin) continue;
    const end = marker.kind === "block" ? marker : ends.get(marker.id) ?? marker;
    let at = doc.lineAt(end.to).to;
    for (let i = firstEndingAfter(hidden, at); i < hidden.length && hidden[i]!.from <= at; i++) {
      const other = hidden[i]!;
      if (at < other.from || at >= other.to) continue;
      const past = doc.lineAt(other.to).to;
      if (past > at) at = past;
    }
    places.push({ marker, at });
  }
  return places;
}

/** The first of the ranges (ascending by start) whose end lies after `at`, or a bound below it. */
function firstEndingAfter(ranges: readonly Marker[], at: number): number {
  // Ranges are ascending by start and rarely nest, so step back from the last one starting at or before `at`.
  let low = 0;
  let high = ranges.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (ranges[middle]!.from <= at) low = middle + 1;
    else high = middle;
  }
  let i = low;
  while (i > 0 && ranges[i - 1]!.to > at) i--;
  return i;
}

export function markerDescription(marker: Marker): string {
  if (marker.kind === "simulation") {
    return marker.label === "Simulation inputs" ? "simulation inputs" : `simulation inputs for ${marker.label}`;
  }
  return `diagram layout metadata for ${marker.label}`;
}

/** The button that stands for a metadata comment. */
export class MarkerButton extends WidgetType {
  constructor(readonly marker: Marker, readonly expanded: boolean) {
    super();
  }

  override eq(other: MarkerButton): boolean {
    const a = this.marker;
    const b = other.marker;
    return this.expanded === other.expanded && a.id === b.id && a.label === b.label && a.kind === b.kind;
  }

  toDOM(view: EditorView): HTMLElement {
    const { marker, expanded } = this;
    const block = marker.kind === "block";
    const button = document.createElement("button");
    button.type = "button";
    button.className = block ? "source-layout-marker source-block-marker" : "source-layout-marker";
    button.dataset.layoutId = marker.id;
    const description = markerDescription(marker);
    button.setAttribute("aria-label", `${expanded ? "Hide" : "Show"} ${description}`);
    button.setAttribute("aria-expanded", String(expanded));
    button.title = marker.kind === "simulation" ? description : `Diagram layout for ${marker.label}`;
    button.textContent = block ? `${expanded ? "▾" : "▣"} ${marker.label}` : expanded ? "▾" : "◇";
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", (event) => {
      event.preventDefault();
      view.dispatch({ effects: toggleMarker.of(marker.id) });
      for (const element of view.dom.querySelectorAll<HTMLElement>(".source-layout-marker")) {
        if (element.dataset.layoutId === marker.id) element.focus();
      }
    });
    if (marker.kind === "region") {
      button.setAttribute("aria-haspopup", "dialog");
      const announce = (x: number, y: number) =>
        button.dispatchEvent(new CustomEvent("vorlen-region-tools", { bubbles: true, detail: { id: marker.id, x, y } }));
      button.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        announce(event.clientX, event.clientY);
      });
      button.addEventListener("keydown", (event) => {
        if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
          event.preventDefault();
          const box = button.getBoundingClientRect();
          announce(box.left, box.bottom);
        }
      });
    }
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const hidden = Decoration.replace({});

/** Folded ranges and buttons, rebuilt from the marker state. */
function markerDecorations(state: EditorState): DecorationSet {
  const value = state.field(markerField);
  const pieces: { from: number; to: number; decoration: Decoration }[] = [];
  for (const marker of value.markers) {
    if (folded(value, marker)) pieces.push({ from: marker.from, to: marker.to, decoration: hidden });
  }
  for (const { marker, at } of buttonPlaces(state)) {
    const widget = Decoration.widget({ widget: new MarkerButton(marker, !folded(value, marker)), side: 1 });
    pieces.push({ from: at, to: at, decoration: widget });
  }
  pieces.sort((a, b) => a.from - b.from || a.decoration.startSide - b.decoration.startSide);
  const builder = new RangeSetBuilder<Decoration>();
  // Folded ranges of nested or touching markers must not overlap one another.
  let hiddenTo = -1;
  for (const { from, to, decoration } of pieces) {
    if (decoration === hidden) {
      if (from < hiddenTo) continue;
      hiddenTo = to;
    }
    builder.add(from, to, decoration);
  }
  return builder.finish();
}

/** The folded ranges and buttons, rebuilt whenever the marker state changes. */
const markerDecorationField = StateField.define<DecorationSet>({
  create: markerDecorations,
  update: (decorations, tr) =>
    tr.state.field(markerField) === tr.startState.field(markerField) ? decorations : markerDecorations(tr.state),
  // Given as a set, not a function: folded ranges span line breaks and shape the layout.
  provide: (field) => [
    EditorView.decorations.from(field),
    EditorView.atomicRanges.of((view) => view.state.field(field)),
  ],
});

/**
 * Enter beside a folded marker goes past its comment first, so new code never lands inside a
 * hidden comment; false when Enter should behave as usual.
 */
export function insertLineBreakPastMarkers(view: EditorView): boolean {
  const { state } = view;
  if (state.readOnly || view.composing || state.selection.ranges.some((r) => !r.empty)) return false;
  const value = state.field(markerField);
  const doc = state.doc;
  let moved = false;
  const cursors = state.selection.ranges.map((range) => {
    let at = range.head;
    for (const marker of value.markers) {
      if (!folded(value, marker)) continue;
      const line = doc.lineAt(at);
      if (marker.from < at || marker.from > line.to) continue;
      if (!/^[ \t]*$/.test(doc.sliceString(at, marker.from))) continue;
      at = marker.rawTo;
      moved = true;
    }
    if (at !== range.head) {
      const line = doc.lineAt(at);
      if (/^[ \t]*$/.test(doc.sliceString(at, line.to))) at = line.to;
    }
    return at;
  });
  if (!moved) return false;
  const moving = state.update({ selection: EditorSelection.create(cursors.map((at) => EditorSelection.cursor(at))) }).state;
  const spec = moving.changeByRange((range) => {
    const indent = /^[ \t]*/.exec(doc.lineAt(range.head).text)![0];
    const insert = `\n${indent}`;
    return { changes: { from: range.head, insert }, range: EditorSelection.cursor(range.head + insert.length) };
  });
  view.dispatch({ ...spec, scrollIntoView: true, userEvent: "input" });
  return true;
}

/** Metadata markers for an editor that also has the highlighter. */
export function metadataMarkers(): Extension {
  return [
    markerField,
    markerDecorationField,
    keymap.of([
      { key: "Enter", run: insertLineBreakPastMarkers },
      { key: "Shift-Enter", run: insertLineBreakPastMarkers },
    ]),
    EditorView.inputHandler.of((view, from, to, text) => from === to && text === "\n" && insertLineBreakPastMarkers(view)),
  ];
}
