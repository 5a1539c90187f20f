// The engine's view of names and problems laid over the text: resolved names are marked with their kind,
// problems are underlined with their message. Marks outlive an edit only where their text is untouched;
// problems belong to one analysis and go with the first edit. A retyped resolved name becomes the
// rename candidate that the editor offers to carry through the design.
import { Prec, RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, keymap, ViewPlugin, type DecorationSet } from "@codemirror/view";
import type { Assistance, Issue } from "../records/snapshot.ts";
import type { SourceActionKind, SourceActionRequest } from "./source-actions.ts";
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
  marks: readonly AssistMark[];
  problems: readonly AssistProblem[];
  rename: RenameCandidate | null;
  decorations: DecorationSet;
}

/** The assistance of the current analysis (byte spans), or null for none. */
export const setAssistance = StateEffect.define<Assistance | null>();

const identifier = /^[\p{L}_][\p{L}\p{N}_$]*$/u;

/** Whether a text is an identifier: a letter or "_" followed by letters, digits, "_" or "$". */
export const isIdentifier = (text: string) => identifier.test(text);

function fromAssistance(state: EditorState, assistance: Assistance | null): Pick<AssistState, "marks" | "problems"> {
  if (!assistance) return { marks: [], problems: [] };
  const map = state.field(sourceField);
  const at = (byte: number): number | null => {
    try {
      return map.toEditor(byte);
    } catch {
      return null;
    }
  };
  const marks: AssistMark[] = [];
  for (const symbol of assistance.symbols ?? []) {
    const from = at(symbol.span.start);
    const to = at(symbol.span.end);
    if (from === null || to === null) continue;
    marks.push({ from, to, name: symbol.name, kind: symbol.kind, declaration: symbol.declaration });
  }
  const problems: AssistProblem[] = [];
  for (const issue of assistance.issues ?? []) {
    const from = at(issue.span.start);
    const to = at(issue.span.end);
    if (from === null || to === null) continue;
    problems.push({ from, to, issue });
  }
  marks.sort((a, b) => a.from - b.from);
  problems.sort((a, b) => a.from - b.from);
  return { marks, problems };
}

function decorationsOf(marks: readonly AssistMark[], problems: readonly AssistProblem[]): DecorationSet {
  const items: { from: number; to: number; decoration: Decoration }[] = [];
  for (const mark of marks) {
    if (mark.to <= mark.from) continue;
    const classes = `hdl-resolved hdl-symbol-${mark.kind}${mark.declaration ? " hdl-declaration" : ""}`;
    items.push({
      from: mark.from,
      to: mark.to,
      decoration: Decoration.mark({ class: classes, attributes: { "data-symbol-name": mark.name, title: `${mark.kind} ${mark.name}` } }),
    });
  }
  for (const problem of problems) {
    if (problem.to <= problem.from) continue;
    const { issue } = problem;
    items.push({
      from: problem.from,
      to: problem.to,
      decoration: Decoration.mark({
        class: `hdl-source-problem hdl-source-${issue.severity === "error" ? "error" : "warning"}`,
        attributes: { "data-diagnostic-code": issue.code, title: issue.message },
      }),
    });
  }
  items.sort((a, b) => a.from - b.from || a.to - b.to);
  const builder = new RangeSetBuilder<Decoration>();
  for (const item of items) builder.add(item.from, item.to, item.decoration);
  return builder.finish();
}

const renameEvents = ["input.type", "input.paste", "input.complete", "delete"];

/** The candidate after a text change: the retyped text of one mark or of the current candidate. */
function nextCandidate(value: AssistState, tr: Transaction): RenameCandidate | null {
  if (!renameEvents.some((event) => tr.isUserEvent(event))) return null;
  const ranges: { fromA: number; toA: number }[] = [];
  tr.changes.iterChangedRanges((fromA, toA) => ranges.push({ fromA, toA }));
  if (ranges.length !== 1) return null;
  const { fromA, toA } = ranges[0]!;
  const within = (r: { from: number; to: number }) => r.from <= fromA && toA <= r.to;
  let range: { from: number; to: number } | undefined;
  let old: string;
  if (value.rename && within(value.rename)) {
    range = value.rename;
    old = value.rename.old;
  } else {
    range = value.marks.find(within);
    if (!range) return null;
    old = tr.startState.sliceDoc(range.from, range.to);
  }
  const from = tr.changes.mapPos(range.from, -1);
  const to = tr.changes.mapPos(range.to, 1);
  const name = tr.state.sliceDoc(from, to);
  return isIdentifier(name) && name !== old ? { from, to, name, old } : null;
}

function mapMarks(marks: readonly AssistMark[], tr: Transaction): AssistMark[] {
  const kept: AssistMark[] = [];
  for (const mark of marks) {
    // A mark stays only while no change reaches into or onto the text it covers.
    if (tr.changes.touchesRange(mark.from, mark.to)) continue;
    kept.push({ ...mark, from: tr.changes.mapPos(mark.from, 1), to: tr.changes.mapPos(mark.to, -1) });
  }
  return kept;
}

export const assistField = StateField.define<AssistState>({
  create: () => ({ marks: [], problems: [], rename: null, decorations: Decoration.none }),
  update(value, tr) {
    let next = value;
    if (tr.docChanged) {
      const rename = nextCandidate(value, tr);
      const marks = mapMarks(value.marks, tr);
      next = { marks, problems: [], rename, decorations: decorationsOf(marks, []) };
    }
    for (const effect of tr.effects) {
      if (!effect.is(setAssistance)) continue;
      const { marks, problems } = fromAssistance(tr.state, effect.value);
      next = { ...next, marks, problems, decorations: decorationsOf(marks, problems) };
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

/** The mark containing an editor position (from <= position <= to), if any. */
export function markAt(state: EditorState, at: number): AssistMark | undefined {
  return state.field(assistField).marks.find((m) => m.from <= at && at <= m.to);
}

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
  return [assistField, look, handler ? sourceActions(handler) : []];
}
