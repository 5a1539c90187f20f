// The engine's view of names and problems laid over the text: resolved names are marked with their kind,
// problems are underlined with their message. Marks outlive an edit only where their text is untouched;
// problems belong to one analysis and go with the first edit. A retyped resolved name becomes the
// rename candidate that the editor offers to carry through the design.
import { Prec, RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, keymap, ViewPlugin, type DecorationSet } from "@codemirror/view";
import type { Assistance, Issue } from "../records/snapshot.ts";
import type { SourceActionKind, SourceActionRequest } from "./source-actions.ts";
import { idleSlices } from "./idle-slices.ts";
import { sourceField } from "./source-field.ts";

export interface AssistMark {
  from: number;
  to: number;
  name: string;
  kind: string;
  declaration: boolean;
}

export interface AssistProblem {
  from: number;
  to: number;
  issue: Issue;
}

export interface RenameCandidate {
  from: number;
  to: number;
  name: string;
  old: string;
}

export interface AssistState {
  /** The symbols as mark decorations; each carries its `AssistMark` as `spec.mark`. */
  marks: DecorationSet;
  problems: readonly AssistProblem[];
  rename: RenameCandidate | null;
  /** The problems' decorations. */
  decorations: DecorationSet;
  /** Symbols of the current analysis not yet among the marks; none once all are. */
  pending: PendingMarks | null;
  /**
   * While no analysis is shown (the text changed since), the last one's marks carried through the
   * edits: the next analysis keeps them when its own are the same.
   */
  laid?: DecorationSet;
}

/** What is left of an analysis' symbols: all outside the bytes `start`..`end` from `next` on. */
interface PendingMarks {
  readonly symbols: readonly AssistanceSymbol[];
  readonly start: number;
  readonly end: number;
  readonly next: number;
  readonly shared: MarkDecorations;
}

type AssistanceSymbol = Assistance["symbols"][number];

/** The assistance of the current analysis (byte spans), or null for none. */
export const setAssistance = StateEffect.define<Assistance | null>();

/**
 * The same, with the marks near `near` (editor positions, the part of the text in view) made at once and
 * the others in later slices (`continueAssistance`); the marks end up as `setAssistance` makes them.
 */
export const setAssistanceNear = StateEffect.define<{ assistance: Assistance | null; near: { from: number; to: number } }>();

/** Makes the next slice of the pending marks. */
export const continueAssistance = StateEffect.define<null>();

/** The assistance of the current analysis for a view: the marks in view first, the rest in idle slices. */
export function assistanceEffect(view: EditorView, assistance: Assistance | null): StateEffect<unknown> {
  return setAssistanceNear.of({ assistance, near: view.viewport });
}

// A slice's symbols: a few milliseconds of work, so typing and scrolling go on between slices.
const SLICE = 4000;

const identifier = /^[\p{L}_][\p{L}\p{N}_$]*$/u;

/** Whether a text is an identifier: a letter or "_" followed by letters, digits, "_" or "$". */
export const isIdentifier = (text: string) => identifier.test(text);

// One decoration per name, kind and role, shared by every mark of it; those of the last analysis carry
// over, so the view compares the next analysis' marks with the shown ones by identity.
// Keyed by kind, then name, then role (0 use, 1 declaration): no key string is made per symbol.
type MarkDecorations = Map<string, Map<string, (Decoration | undefined)[]>>;
let lastMarkDecorations: MarkDecorations = new Map();

function sharedDecoration(shared: MarkDecorations, last: MarkDecorations, name: string, kind: string, declaration: boolean): Decoration {
  let names = shared.get(kind);
  if (!names) shared.set(kind, (names = new Map()));
  let roles = names.get(name);
  if (!roles) names.set(name, (roles = []));
  const role = declaration ? 1 : 0;
  return (roles[role] ??= last.get(kind)?.get(name)?.[role] ?? markDecoration({ name, kind, declaration }));
}

function markDecoration(mark: Omit<AssistMark, "from" | "to">): Decoration {
  const classes = `hdl-resolved hdl-symbol-${mark.kind}${mark.declaration ? " hdl-declaration" : ""}`;
  return Decoration.mark({
    class: classes,
    attributes: { "data-symbol-name": mark.name, title: `${mark.kind} ${mark.name}` },
    mark,
  });
}

/** The editor position of a byte, or null outside the text. */
function positionOf(state: EditorState): (byte: number) => number | null {
  const map = state.field(sourceField);
  return (byte) => {
    try {
      return map.toEditor(byte);
    } catch {
      return null;
    }
  };
}

interface MarkRange {
  from: number;
  to: number;
  decoration: Decoration;
}

/** The marks of symbols `from`..`to` whose start lies inside (or, with `outside`, outside) the bytes start..end. */
function marksOf(
  state: EditorState, symbols: readonly AssistanceSymbol[], from: number, to: number, start: number, end: number, outside: boolean,
  shared: MarkDecorations, last: MarkDecorations,
): MarkRange[] {
  const at = positionOf(state);
  const marks: MarkRange[] = [];
  let ascending = true;
  for (let i = from; i < to; i++) {
    const symbol = symbols[i]!;
    const inside = symbol.span.start >= start && symbol.span.start <= end;
    if (inside === outside) continue;
    const markFrom = at(symbol.span.start);
    const markTo = at(symbol.span.end);
    if (markFrom === null || markTo === null || markTo <= markFrom) continue;
    const { name, kind, declaration } = symbol;
    const decoration = sharedDecoration(shared, last, name, kind, declaration);
    const previous = marks[marks.length - 1];
    if (previous && (previous.from > markFrom || (previous.from === markFrom && previous.to > markTo))) ascending = false;
    marks.push({ from: markFrom, to: markTo, decoration });
  }
  // The engine sends its symbols in text order: sorting them again would only cost time.
  if (!ascending) marks.sort((a, b) => a.from - b.from || a.to - b.to);
  return marks;
}

function markSet(marks: readonly MarkRange[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const mark of marks) builder.add(mark.from, mark.to, mark.decoration);
  return builder.finish();
}

/**
 * Whether `held` (the shown marks, carried through the edits since) are exactly the marks of
 * `symbols`, made by the decorations of the last analysis: a keystroke that only moved the symbols
 * with the text keeps them, and nothing is made again. Stops at the first difference.
 */
function sameMarks(state: EditorState, symbols: readonly AssistanceSymbol[], held: DecorationSet, last: MarkDecorations): boolean {
  const at = positionOf(state);
  const cursor = held.iter();
  for (const symbol of symbols) {
    const from = at(symbol.span.start);
    const to = at(symbol.span.end);
    if (from === null || to === null || to <= from) continue;
    const decoration = last.get(symbol.kind)?.get(symbol.name)?.[symbol.declaration ? 1 : 0];
    if (decoration === undefined || cursor.value !== decoration || cursor.from !== from || cursor.to !== to) return false;
    cursor.next();
  }
  return cursor.value === null;
}

/**
 * Marks and problems of an analysis; with `near`, only the marks whose symbol starts in those bytes,
 * the others left pending. `held`, the marks shown (none pending), are kept when they are the same.
 */
function fromAssistance(
  state: EditorState, assistance: Assistance | null, near?: { start: number; end: number }, held?: DecorationSet,
): Pick<AssistState, "marks" | "problems" | "decorations" | "pending"> {
  if (!assistance) return { marks: Decoration.none, problems: [], decorations: Decoration.none, pending: null };
  const at = positionOf(state);
  const symbols = assistance.symbols ?? [];
  const kept = held !== undefined && held.size > 0 && sameMarks(state, symbols, held, lastMarkDecorations);
  const shared: MarkDecorations = kept ? lastMarkDecorations : new Map();
  const last = lastMarkDecorations;
  lastMarkDecorations = shared;
  const start = near?.start ?? -Infinity;
  const end = near?.end ?? Infinity;
  const marks = kept ? [] : marksOf(state, symbols, 0, symbols.length, start, end, false, shared, last);
  const problems: AssistProblem[] = [];
  for (const issue of assistance.issues ?? []) {
    const from = at(issue.span.start);
    const to = at(issue.span.end);
    if (from === null || to === null) continue;
    problems.push({ from, to, issue });
  }
  problems.sort((a, b) => a.from - b.from);
  const rest = !kept && near && symbols.some((symbol) => symbol.span.start < start || symbol.span.start > end);
  return {
    marks: kept ? held : markSet(marks),
    problems,
    decorations: problemDecorations(problems),
    pending: rest ? { symbols, start, end, next: 0, shared } : null,
  };
}

/** The next slice of pending marks (all of them with `all`), made against the text they were given for. */
function continued(value: AssistState, state: EditorState, all: boolean): AssistState {
  const pending = value.pending;
  if (!pending) return value;
  const to = all ? pending.symbols.length : Math.min(pending.symbols.length, pending.next + SLICE);
  const marks = marksOf(state, pending.symbols, pending.next, to, pending.start, pending.end, true, pending.shared, pending.shared);
  return {
    ...value,
    marks: marks.length > 0 ? value.marks.update({ add: marks.map((m) => m.decoration.range(m.from, m.to)), sort: true }) : value.marks,
    pending: to < pending.symbols.length ? { ...pending, next: to } : null,
  };
}

function problemDecorations(problems: readonly AssistProblem[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const problem of problems) {
    if (problem.to <= problem.from) continue;
    const { issue } = problem;
    builder.add(
      problem.from,
      problem.to,
      Decoration.mark({
        class: `hdl-source-problem hdl-source-${issue.severity === "error" ? "error" : "warning"}`,
        attributes: { "data-diagnostic-code": issue.code, title: issue.message },
      }),
    );
  }
  return builder.finish();
}

/** The first mark of a set that holds the range from..to, with its positions. */
function markHolding(marks: DecorationSet, from: number, to: number): AssistMark | undefined {
  let found: AssistMark | undefined;
  marks.between(from, to, (markFrom, markTo, decoration) => {
    if (markFrom <= from && to <= markTo) {
      found = { ...(decoration.spec.mark as Omit<AssistMark, "from" | "to">), from: markFrom, to: markTo };
      return false;
    }
    return undefined;
  });
  return found;
}

const renameEvents = ["input.type", "input.paste", "input.complete", "delete"];

/** The candidate after a text change: the retyped text of one mark or of the current candidate. */
function nextCandidate(value: AssistState, tr: Transaction): RenameCandidate | null {
  if (!renameEvents.some((event) => tr.isUserEvent(event))) return null;
  const ranges: { fromA: number; toA: number }[] = [];
  tr.changes.iterChangedRanges((fromA, toA) => ranges.push({ fromA, toA }));
  if (ranges.length !== 1) return null;
  const { fromA, toA } = ranges[0]!;
  let range: { from: number; to: number } | undefined;
  let old: string;
  if (value.rename && value.rename.from <= fromA && toA <= value.rename.to) {
    range = value.rename;
    old = value.rename.old;
  } else {
    range = markHolding(value.marks, fromA, toA);
    if (!range) return null;
    old = tr.startState.sliceDoc(range.from, range.to);
  }
  const from = tr.changes.mapPos(range.from, -1);
  const to = tr.changes.mapPos(range.to, 1);
  const name = tr.state.sliceDoc(from, to);
  return isIdentifier(name) && name !== old ? { from, to, name, old } : null;
}

// Past this many changed ranges (a tidy's metadata edits, a reformatting) the marks are carried in
// one pass over marks and ranges together: the set's own mapping looks each position up among all
// the changes, and each range's filter copies the set again, so a thousand ranges took a thousand
// times longer. A keystroke's few ranges keep that way, which leaves untouched chunks as they are.
const manyRanges = 16;

/** The marks through a change: mapped, without those the change reaches into or onto. */
export function mapMarks(marks: DecorationSet, tr: Transaction): DecorationSet {
  // fromA, toA, toB of each changed range, in order.
  const ranges: number[] = [];
  tr.changes.iterChangedRanges((fromA, toA, _fromB, toB) => void ranges.push(fromA, toA, toB));
  if (ranges.length <= manyRanges * 3) {
    let mapped = marks.map(tr.changes);
    tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      mapped = mapped.update({ filter: (from, to) => to < fromB || from > toB, filterFrom: fromB, filterTo: toB });
    });
    return mapped;
  }
  // A mark no range reaches lies between two ranges and moves by what the ranges before it changed.
  const builder = new RangeSetBuilder<Decoration>();
  let next = 0;
  let shift = 0;
  for (const mark = marks.iter(); mark.value !== null; mark.next()) {
    while (next < ranges.length && ranges[next + 1]! < mark.from) {
      shift = ranges[next + 2]! - ranges[next + 1]!;
      next += 3;
    }
    if (next < ranges.length && ranges[next]! <= mark.to) continue;
    builder.add(mark.from + shift, mark.to + shift, mark.value);
  }
  return builder.finish();
}

export const assistField = StateField.define<AssistState>({
  create: () => ({ marks: Decoration.none, problems: [], rename: null, decorations: Decoration.none, pending: null }),
  update(value, tr) {
    let next = value;
    if (tr.docChanged) {
      // Marks still pending belong to the text before the change: made now, they go through it as the others.
      const whole = continued(value, tr.startState, true);
      const rename = nextCandidate(whole, tr);
      next = { marks: mapMarks(whole.marks, tr), problems: [], rename, decorations: Decoration.none, pending: null };
      if (value.laid && value.laid.size > 0) next.laid = mapMarks(value.laid, tr);
    }
    for (const effect of tr.effects) {
      // The marks made in full, shown or laid aside, which the next analysis keeps when it has the same.
      const held = next.pending !== null ? undefined : next.marks.size > 0 ? next.marks : next.laid;
      const laid = (given: Assistance | null) => (given === null && held !== undefined && held.size > 0 ? { laid: held } : { laid: undefined });
      if (effect.is(setAssistance)) next = { ...next, ...fromAssistance(tr.state, effect.value, undefined, held), ...laid(effect.value) };
      else if (effect.is(setAssistanceNear)) {
        const map = tr.state.field(sourceField);
        const { from, to } = effect.value.near;
        const length = tr.state.doc.length;
        const near = { start: map.toByte(Math.max(0, Math.min(from, length))), end: map.toByte(Math.max(0, Math.min(to, length))) };
        next = { ...next, ...fromAssistance(tr.state, effect.value.assistance, near, held), ...laid(effect.value.assistance) };
      } else if (effect.is(continueAssistance)) next = continued(next, tr.state, false);
    }
    return next;
  },
  provide: (field) => [EditorView.decorations.from(field, (value) => value.marks), EditorView.decorations.from(field, (value) => value.decorations)],
});

/** The mark containing an editor position (from <= position <= to), if any. */
export function markAt(state: EditorState, at: number): AssistMark | undefined {
  const value = state.field(assistField);
  return markHolding(value.marks, at, at) ?? (value.pending ? markHolding(continued(value, state, true).marks, at, at) : undefined);
}

/** Whether marks of the current analysis are still to be made. */
export const assistancePending = (state: EditorState) => state.field(assistField).pending !== null;

// While marks are pending, each idle moment makes one more slice of them.
const slices = idleSlices(assistancePending, continueAssistance);

/** The problem containing an editor position, if any. */
export function problemAt(state: EditorState, at: number): AssistProblem | undefined {
  return state.field(assistField).problems.find((p) => p.from <= at && at <= p.to);
}

const look = EditorView.theme({
  ".hdl-source-problem": { textDecoration: "underline wavy", textUnderlineOffset: "3px", textDecorationSkipInk: "none" },
  ".hdl-source-error": { textDecorationColor: "var(--theme-error, #e5484d)" },
  ".hdl-source-warning": { textDecorationColor: "var(--theme-warning, #e5a50a)" },
  ".hdl-declaration": { textDecoration: "underline dotted", textUnderlineOffset: "3px" },
});

/** Where the editor hands source action requests: null closes an open panel. */
export type SourceActionHandler = (request: SourceActionRequest | null) => void;

const OFFER_DELAY = 450;

function actionRequest(view: EditorView, kind: SourceActionKind, at: number): SourceActionRequest | null {
  const { state } = view;
  const mark = kind === "diagnostic" ? undefined : markAt(state, at);
  const problem = kind === "diagnostic" ? problemAt(state, at) : undefined;
  const range = mark ?? problem;
  if (!range) return null;
  const map = state.field(sourceField);
  const place = view.coordsAtPos(range.from) ?? { left: 0, bottom: 0 };
  const request: SourceActionRequest = {
    kind,
    span: { start: map.toByte(range.from), end: map.toByte(range.to) },
    name: mark?.name ?? problem?.issue.declare ?? "",
    source: map.text,
    left: place.left,
    top: place.bottom + 5,
  };
  if (problem) request.issue = problem.issue;
  return request;
}

function requestAt(view: EditorView, handler: SourceActionHandler, kind: SourceActionKind, at: number): boolean {
  const request = actionRequest(view, kind, at);
  if (!request) return false;
  handler(request);
  return true;
}

/** F2, Mod+., a click on a problem, the context menu, and the automatic rename offer. */
export function sourceActions(handler: SourceActionHandler): Extension {
  const offer = ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const cancel = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    return {
      update(update) {
        if (update.focusChanged && !update.view.hasFocus) cancel();
        if (!update.docChanged) return;
        handler(null);
        cancel();
        const candidate = update.state.field(assistField).rename;
        if (!candidate) return;
        timer = setTimeout(() => {
          timer = undefined;
          const { state } = view;
          if (state.field(assistField).rename !== candidate) return;
          const map = state.field(sourceField);
          const span = { start: map.toByte(candidate.from), end: map.toByte(candidate.to) };
          const place = view.coordsAtPos(candidate.from) ?? { left: 0, bottom: 0 };
          handler({
            kind: "rename",
            span,
            name: candidate.name,
            source: map.text,
            left: place.left,
            top: place.bottom + 5,
            previous: { span, text: candidate.old },
            automatic: true,
          });
        }, OFFER_DELAY);
      },
      destroy: cancel,
    };
  });
  const at = (view: EditorView, event: MouseEvent) => view.posAtCoords({ x: event.clientX, y: event.clientY });
  return [
    offer,
    Prec.highest(
      keymap.of([
        { key: "F2", run: (view) => requestAt(view, handler, "rename", view.state.selection.main.head) },
        { key: "Mod-.", run: (view) => requestAt(view, handler, "diagnostic", view.state.selection.main.head) },
      ]),
    ),
    EditorView.domEventHandlers({
      click(event, view) {
        const pos = at(view, event);
        if (pos === null || !problemAt(view.state, pos)) return false;
        event.preventDefault();
        return requestAt(view, handler, "diagnostic", pos);
      },
      contextmenu(event, view) {
        const pos = at(view, event);
        if (pos === null) return false;
        const kind: SourceActionKind | null = markAt(view.state, pos) ? "menu" : problemAt(view.state, pos) ? "diagnostic" : null;
        if (kind === null || !requestAt(view, handler, kind, pos)) return false;
        event.preventDefault();
        return true;
      },
    }),
  ];
}

export function assistance(handler?: SourceActionHandler): Extension {
  return [assistField, slices, look, handler ? sourceActions(handler) : []];
}
