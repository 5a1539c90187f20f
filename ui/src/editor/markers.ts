// Metadata comments in the source fold into small buttons so that the HDL reads as plain code. They
// are found among the highlighter's comment tokens on every keystroke; the engine's list, while
// analysis is current, supplies ids, kinds and labels.
import {
  Annotation, EditorSelection, RangeSetBuilder, StateEffect, StateField, Transaction,
  type ChangeDesc, type EditorState, type Extension,
} from "@codemirror/state";
import { Decoration, EditorView, keymap, WidgetType, type DecorationSet } from "@codemirror/view";
import { highlightField, keepsLineNumbers, type Highlighted } from "./highlight.ts";
import { changeMap } from "./change-map.ts";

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

/**
 * Results of a pure function of a string, remembered: a keystroke meets the same comments and payloads
 * again, and the carried-over comment texts are the very strings met before. Cleared when full.
 */
function remembered<T extends object | null>(work: (key: string) => T): (key: string) => T {
  const known = new Map<string, T>();
  return (key) => {
    const found = known.get(key);
    if (found !== undefined) return found;
    if (known.size >= 65_536) known.clear();
    const value = work(key);
    known.set(key, value);
    return value;
  };
}

/** A comment's marker type and payload, or null for a comment that is no metadata. */
const classifyComment = remembered((comment) => {
  if (!mayBeMetadata(comment)) return null;
  // A block comment left open runs over the code after it: that is no metadata.
  if (comment.startsWith("/*") && (comment.length < 4 || !comment.endsWith("*/"))) return null;
  return classify(commentBody(comment)) ?? null;
});

/** `parseMarkerPayload`, shared among markers that only read it. */
const payloadFields = remembered((payload): Readonly<Record<string, unknown>> => parseMarkerPayload(payload));

const defaultLabels: Record<string, string> = {
  block: "HDL block", transition: "Transition", signal: "Signal", module: "Module", state: "State",
};

const isSpaceOnly = (text: string) => /^\s*$/.test(text);

/** A metadata comment among the comment tokens, before its identity and label are settled. */
interface Candidate {
  /** The comment tokens it takes, by index. */
  first: number;
  last: number;
  type: MarkerType;
  payload: string;
  fields: Readonly<Record<string, unknown>>;
  rawFrom: number;
  rawTo: number;
  from: number;
  to: number;
}

/** The metadata comment that starts at comment token `index`, if that token starts one. */
function candidateAt(result: Highlighted, index: number): Candidate | undefined {
  const tokens = result.commentTokens;
  const texts = result.commentTexts;
  const classified = classifyComment(texts[index]!);
  if (!classified) return undefined;
  const charAt = (at: number) => (at >= 0 && at < result.length ? result.slice(at, at + 1) : "");
  const vhdl = result.language === "vhdl";
  const { type } = classified;
  let { payload } = classified;
  let last = index;
  let rawTo = tokens[index]!.to;
  const notation = type === "data" && !payload.trimStart().startsWith("{");
  // The next comment token of a record, when only whitespace separates it from the last one taken.
  const following = () => {
    const next = tokens[last + 1];
    if (!next || !isSpaceOnly(result.slice(rawTo, next.from))) return undefined;
    return { next, body: commentBody(texts[last + 1]!) };
  };
  if (vhdl && notation) {
    for (let more = following(); more && notationLine.test(more.body); more = following()) {
      last++;
      rawTo = more.next.to;
      if (more.body === "@vorlen.enddata") break;
    }
  } else if (vhdl && (type === "data" || type === "rtl-simulation") && payload.trimStart().startsWith("{")) {
    for (let more = following(); more && !parses(payload) && jsonContinuation.test(more.body); more = following()) {
      last++;
      rawTo = more.next.to;
      payload += `\n${more.body}`;
    }
  }
  const rawFrom = tokens[index]!.from;
  const begin = type !== "end";
  const from = !begin && charAt(rawFrom - 1) === "\n" ? rawFrom - 1 : rawFrom;
  const extend = type !== "reference" && (begin || vhdl) && charAt(rawTo) === "\n";
  const fields = notation ? {} : payloadFields(payload);
  return { first: index, last, type, payload, fields, rawFrom, rawTo, from, to: extend ? rawTo + 1 : rawTo };
}

/** The metadata comments of a highlighted text, from comment token `start` on, appended to `into`. */
function findCandidates(result: Highlighted, start: number, into: Candidate[]): Candidate[] {
  const count = result.commentTokens.length;
  for (let i = start; i < count; ) {
    const found = candidateAt(result, i);
    if (found) {
      into.push(found);
      i = found.last + 1;
    } else i++;
  }
  return into;
}

/** The candidates of each highlight result met, to carry over to the next one. */
const knownCandidates = new WeakMap<Highlighted, Candidate[]>();

/**
 * A highlight result's metadata comments. When its comment tokens were carried over from a result
 * whose candidates are known, only those next to the relexed tokens are looked at again: the walk
 * restarts at a token the old walk also started from, before the relexed ones, and takes the old
 * candidates over, shifted, once it starts from a carried trailing token the old walk started from
 * too. Everything a candidate reads lies between its tokens and the next one, so the result is the
 * full walk's.
 */
function candidatesOf(result: Highlighted): Candidate[] {
  const cached = knownCandidates.get(result);
  if (cached) return cached;
  const count = result.commentTokens.length;
  const carry = result.takeCarry();
  const previous = carry && knownCandidates.get(carry.previous);
  let found: Candidate[];
  if (!carry || !previous) found = findCandidates(result, 0, []);
  else {
    const { kept, resumeOld, resumeNew, shift } = carry;
    const moved = resumeNew - resumeOld;
    found = [];
    let restart = Math.max(0, kept - 1);
    let p = 0;
    while (p < previous.length && previous[p]!.last < restart) found.push(previous[p++]!);
    if (p < previous.length && previous[p]!.first < restart) restart = previous[p]!.first;
    let i = restart;
    while (i < count) {
      if (i >= resumeNew) {
        const old = i - moved;
        while (p < previous.length && previous[p]!.last < old) p++;
        if (p >= previous.length || previous[p]!.first >= old) {
          for (; p < previous.length; p++) {
            const c = previous[p]!;
            // Written out, not spread: spreading objects of several shapes takes V8's slow path.
            found.push({
              first: c.first + moved, last: c.last + moved, type: c.type, payload: c.payload, fields: c.fields,
              rawFrom: c.rawFrom + shift, rawTo: c.rawTo + shift, from: c.from + shift, to: c.to + shift,
            });
          }
          break;
        }
      }
      const candidate = candidateAt(result, i);
      if (candidate) {
        found.push(candidate);
        i = candidate.last + 1;
      } else i++;
    }
  }
  knownCandidates.set(result, found);
  return found;
}

/** A marker's raw start and begin flag as one number, for maps looked up on every keystroke. */
const placeKey = (rawFrom: number, begin: boolean) => rawFrom * 2 + (begin ? 1 : 0);

/** The markers of a highlighted text, with `known` supplying identity, kind and label where the comment does not. */
export function scanMarkers(result: Highlighted, known: readonly Marker[]): Marker[] {
  const length = result.length;
  const found: Marker[] = [];
  const starts = new Set<number>();
  // The first known marker at each raw start and begin flag, and with each id.
  const knownAtStart = new Map<number, Marker>();
  const knownById = new Map<string, Marker>();
  for (const marker of known) {
    const key = placeKey(marker.rawFrom, marker.begin);
    if (!knownAtStart.has(key)) knownAtStart.set(key, marker);
    if (!knownById.has(marker.id)) knownById.set(marker.id, marker);
  }
  for (const { type, payload, fields, rawFrom, rawTo, from, to } of candidatesOf(result)) {
    const begin = type !== "end";
    const knownAt = knownAtStart.get(placeKey(rawFrom, begin));
    const y =
      typeof fields.id === "string" && fields.id !== ""
        ? fields.id
        : knownAt ? knownAt.id.replace(type === "rtl-simulation" ? /^rtl-simulation:/ : /^data:/, "") : `comment-${rawFrom}`;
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
    const marker: Marker = { id, label, from, to, rawFrom, rawTo, begin };
    if (kind !== undefined) marker.kind = kind;
    found.push(marker);
    starts.add(rawFrom);
  }
  for (const marker of known) {
    if (starts.has(marker.rawFrom) || marker.rawTo > length) continue;
    const raw = result.slice(marker.rawFrom, marker.rawTo);
    if (!stillMetadata.test(raw) || (raw.startsWith("/*") && !raw.endsWith("*/"))) continue;
    starts.add(marker.rawFrom);
    found.push(marker);
  }
  return found.sort((a, b) => a.from - b.from);
}

/** Markers through a change; those whose range it removed go, those it left in place are kept as they are. */
export function mapMarkers(markers: readonly Marker[], change: ChangeDesc): Marker[] {
  const changes = changeMap(change);
  const mapped: Marker[] = [];
  for (const marker of markers) {
    const from = changes.mapPos(marker.from, 1);
    const to = changes.mapPos(marker.to, -1);
    const rawFrom = changes.mapPos(marker.rawFrom, 1);
    const rawTo = changes.mapPos(marker.rawTo, -1);
    if (to <= from || rawTo <= rawFrom) continue;
    const still = from === marker.from && to === marker.to && rawFrom === marker.rawFrom && rawTo === marker.rawTo;
    if (still) mapped.push(marker);
    else {
      // Written out, not spread, in the order the scan makes them: spreading takes V8's slow path here.
      const moved: Marker = { id: marker.id, label: marker.label, from, to, rawFrom, rawTo, begin: marker.begin };
      if (marker.kind !== undefined) moved.kind = marker.kind;
      mapped.push(moved);
    }
  }
  return mapped;
}

/**
 * Marker lists that scanning their own highlight result with themselves as the known markers gives
 * back unchanged, with that result and their ids. A keystroke that leaves every metadata comment as it
 * was, and touches no marker, then only moves such a list: the scan would give the moved list again.
 */
const settledMarkers = new WeakMap<readonly Marker[], { result: Highlighted; ids: ReadonlySet<string> }>();

/** Marker lists made by moving another list through a change, and nothing else. */
const movedMarkers = new WeakMap<readonly Marker[], readonly Marker[]>();

const sameMarker = (a: Marker, b: Marker) =>
  a === b || (a.id === b.id && a.label === b.label && a.kind === b.kind && a.begin === b.begin &&
    a.from === b.from && a.to === b.to && a.rawFrom === b.rawFrom && a.rawTo === b.rawTo);

/** Whether the change leaves every marker, and the character before it, untouched. */
function missesMarkers(markers: readonly Marker[], changes: ChangeDesc): boolean {
  let misses = true;
  changes.iterChangedRanges((fromA, toA) => {
    if (!misses) return;
    for (const m of markers) {
      const start = Math.min(m.from, m.rawFrom) - 1;
      const end = Math.max(m.to, m.rawTo);
      if (fromA <= end && toA >= start) { misses = false; return; }
    }
  });
  return misses;
}

/** Whether `after`'s metadata comments are `before`'s, each alike and at its place through the change. */
function sameCandidates(before: Highlighted, after: Highlighted, changes: ChangeDesc): boolean {
  const old = candidatesOf(before);
  const now = candidatesOf(after);
  if (old.length !== now.length) return false;
  const mapping = changeMap(changes);
  for (let i = 0; i < now.length; i++) {
    const a = old[i]!;
    const b = now[i]!;
    if (a === b) continue;
    if (
      a.type !== b.type || a.payload !== b.payload || a.last - a.first !== b.last - b.first ||
      mapping.mapPos(a.rawFrom, 1) !== b.rawFrom || mapping.mapPos(a.rawTo, -1) !== b.rawTo ||
      mapping.mapPos(a.from, 1) !== b.from || mapping.mapPos(a.to, -1) !== b.to
    ) return false;
  }
  return true;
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
    const settled = tr.docChanged ? settledMarkers.get(value.markers) : undefined;
    const result = tr.state.field(highlightField);
    if (
      settled && settled.result === tr.startState.field(highlightField) &&
      missesMarkers(value.markers, tr.changes) && sameCandidates(settled.result, result, tr.changes)
    ) {
      const markers = mapMarkers(value.markers, tr.changes);
      settledMarkers.set(markers, { result, ids: settled.ids });
      movedMarkers.set(markers, value.markers);
      let expanded = value.expanded;
      for (const id of value.expanded) {
        if (!settled.ids.has(id)) {
          expanded = new Set([...value.expanded].filter((known) => settled.ids.has(known)));
          break;
        }
      }
      next = { markers, expanded };
    } else if (tr.docChanged) {
      const mapped = mapMarkers(value.markers, tr.changes);
      const markers = scanMarkers(result, mapped);
      if (markers.length === mapped.length && markers.every((m, i) => sameMarker(m, mapped[i]!))) {
        settledMarkers.set(markers, { result, ids: new Set(markers.map((m) => m.id)) });
      }
      const typing = tr.annotation(Transaction.userEvent) !== undefined && !tr.annotation(automaticMetadata);
      const head = tr.state.selection.main.head;
      const expanded = new Set<string>();
      const mappedAt = new Map<number, Marker>();
      for (const m of mapped) if (!mappedAt.has(placeKey(m.rawFrom, m.begin))) mappedAt.set(placeKey(m.rawFrom, m.begin), m);
      for (const marker of markers) {
        const before = mappedAt.get(placeKey(marker.rawFrom, marker.begin));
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

/** Folded ranges and buttons, built from the marker state. */
export function markerDecorations(state: EditorState): DecorationSet {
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

/**
 * Whether `after` is `before` carried through the change and nothing else: the same markers, each at
 * its mapped place, folded alike, the buttons' markers with the same label and kind (an end marker's
 * own label and kind show nowhere).
 */
function onlyMoved(before: MarkerState, after: MarkerState, changes: ChangeDesc): boolean {
  if (movedMarkers.get(after.markers) === before.markers && before.expanded === after.expanded) return true;
  if (before.markers.length !== after.markers.length || before.expanded.size !== after.expanded.size) return false;
  for (const id of after.expanded) if (!before.expanded.has(id)) return false;
  // Built past the quick answers: most transactions end at the first.
  const mapping = changeMap(changes);
  for (let i = 0; i < after.markers.length; i++) {
    const a = before.markers[i]!;
    const b = after.markers[i]!;
    if (
      a.id !== b.id || a.begin !== b.begin || (b.begin && (a.label !== b.label || a.kind !== b.kind)) ||
      mapping.mapPos(a.from, 1) !== b.from || mapping.mapPos(a.to, -1) !== b.to ||
      mapping.mapPos(a.rawFrom, 1) !== b.rawFrom || mapping.mapPos(a.rawTo, -1) !== b.rawTo
    ) return false;
  }
  return true;
}

/**
 * The folded ranges and buttons, built again whenever the marker state changes. A keystroke that only
 * moves the markers, on lines it neither splits nor joins, moves the set instead: a button stays at the
 * end of its line and every range keeps its ends, and the view then compares only the changed part
 * of the set rather than all of it.
 */
export const markerDecorationField = StateField.define<DecorationSet>({
  create: markerDecorations,
  update(decorations, tr) {
    const before = tr.startState.field(markerField);
    const after = tr.state.field(markerField);
    if (before === after) return decorations;
    if (tr.docChanged && keepsLineNumbers(tr.changes, tr.startState.doc) && onlyMoved(before, after, tr.changes)) {
      return decorations.map(tr.changes);
    }
    return markerDecorations(tr.state);
  },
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
