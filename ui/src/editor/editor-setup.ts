// The source editor's configuration and the rules behind it: the engine decides on every change of
// the text before the editor shows it, engine edits become editor transactions, and undoing a change
// that also touched other documents offers those documents' edits in reverse.
import { history, historyKeymap, indentWithTab, invertedEffects, isolateHistory, redoDepth, standardKeymap, undoDepth } from "@codemirror/commands";
import { search, searchKeymap } from "@codemirror/search";
import {
  Compartment, EditorSelection, EditorState, Facet, StateEffect, Transaction, type ChangeSet, type Extension, type TransactionSpec,
} from "@codemirror/state";
import {
  drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers, ViewPlugin,
} from "@codemirror/view";
import type { Change, Language, SourceEdit } from "../records/requests.ts";
import { assistance } from "./assistance.ts";
import type { SourceActionRequest } from "./source-actions.ts";
import { blockFolding } from "./block-folds.ts";
import { completion } from "./completion.ts";
import { hdlHighlighting, languageFacet } from "./highlight.ts";
import { automaticMetadata, metadataMarkers } from "./markers.ts";
import { editorChangesToSourceChanges, editsToEditorChanges, normalizeLineEndings } from "./offset-map.ts";
import { selectionToolsHost } from "./selection-tools.ts";
import { setSourceText, sourceField, sourceText } from "./source-field.ts";

/** An edit of another document that belongs to one editor change: its whole text before and after. */
export interface RelatedEdit {
  document: string;
  before: string;
  after: string;
}

/** The engine's verdict on a change: its changes of the old source, the new source, the related edits. */
export type EditHandler = (changes: Change[], sourceText: string, related: RelatedEdit[]) => boolean;

/** Edits of other documents carried by an editor transaction. */
export const relatedEdits = StateEffect.define<readonly RelatedEdit[]>();

const reversed = (edits: readonly RelatedEdit[]): RelatedEdit[] =>
  edits.map(({ document, before, after }) => ({ document, before: after, after: before }));

// Undo of a change with related edits carries them with before and after swapped, so the workspace is
// asked again for the other documents too.
const relatedEditUndo = invertedEffects.of((tr) => {
  const inverse: StateEffect<unknown>[] = [];
  for (const effect of tr.effects) if (effect.is(relatedEdits)) inverse.push(relatedEdits.of(reversed(effect.value)));
  return inverse;
});

/** The editor settings of the preferences. */
export interface EditorSettings {
  fontSize: number;
  tabSize: number;
  wrap: boolean;
}

export const sameSettings = (a: EditorSettings, b: EditorSettings) =>
  a.fontSize === b.fontSize && a.tabSize === b.tabSize && a.wrap === b.wrap;

/** The one slot of the settings: reconfigured in place, so text and history stay. */
export const settingsSlot = new Compartment();
/** Source actions and assistance marks. */
export const assistanceSlot = new Compartment();
/** Completion of names. */
export const completionSlot = new Compartment();
/** Block folds and source badges with their gutter. */
export const blockFoldSlot = new Compartment();

/** What unfolds an editor position that is to be revealed, beside the metadata markers. */
export const unfoldAt = Facet.define<(state: EditorState, at: number) => readonly StateEffect<unknown>[]>();

export function settingsExtension(settings: EditorSettings): Extension {
  return [
    EditorView.theme({ "&.cm-editor": { fontSize: `${settings.fontSize}px` } }),
    EditorState.tabSize.of(settings.tabSize),
    settings.wrap ? EditorView.lineWrapping : [],
  ];
}

/** What the configuration asks of the component that hosts the view. */
export interface EditorHooks {
  /** Mod+S: whether a save handler took the key. */
  save(): boolean;
  userNavigation(): void;
  scroll(view: EditorView): void;
  /** A rename or correction asked for at a mark or problem; null closes an open one. */
  sourceAction?(request: SourceActionRequest | null): void;
  /** The element under a non-empty selection where tools for the selected text go; null once it goes. */
  selectionTools?(host: HTMLElement | null): void;
}

const look = EditorView.theme({
  "&.cm-editor": {
    height: "100%",
    background: "transparent",
    fontSize: "13px",
  },
  "&.cm-editor.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: '"JetBrains Mono", "SFMono-Regular", Consolas, monospace',
    lineHeight: "1.85",
  },
  ".cm-content": { padding: "20px 0 180px" },
  ".cm-line": { padding: "0 24px 0 12px" },
  ".cm-gutters": {
    minWidth: "48px",
    background: "var(--theme-editor)",
    color: "var(--theme-muted)",
    border: "none",
  },
  // The line numbers take the gutter's spare width, so the active line's mark spans all of it.
  ".cm-gutter.cm-lineNumbers": { flexGrow: "1" },
  ".cm-activeLine, .cm-activeLineGutter": { background: "var(--theme-raised)" },
  ".cm-selectionBackground, &.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground": {
    background: "var(--theme-selection)",
  },
  // The search panel in the theme's colours rather than the component's light default.
  ".cm-panels": { background: "var(--theme-raised)", color: "var(--theme-foreground)" },
  ".cm-panels.cm-panels-bottom": { borderTop: "1px solid var(--theme-border)" },
  ".cm-panels .cm-textfield": {
    background: "var(--theme-editor)",
    color: "var(--theme-foreground)",
    border: "1px solid var(--theme-border)",
  },
  ".cm-panels .cm-button": {
    backgroundImage: "none",
    background: "var(--theme-editor)",
    color: "var(--theme-foreground)",
    border: "1px solid var(--theme-border)",
  },
});

// Typing over the whole text replaces it as a step of its own, never joined with earlier typing.
const wholeTextTyping = EditorView.inputHandler.of((view, from, to, text) => {
  const { state } = view;
  const length = state.doc.length;
  const range = state.selection.main;
  if (view.composing || length === 0 || state.selection.ranges.length !== 1) return false;
  if (range.from !== 0 || range.to !== length || from !== 0 || to !== length) return false;
  view.dispatch({
    changes: { from: 0, to: length, insert: text },
    selection: EditorSelection.cursor(text.length),
    userEvent: "input.type",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  return true;
});

// Gutters other than the line numbers carry controls and badges, so assistive technology sees them.
const exposedGutters = ViewPlugin.define((view) => {
  const expose = () => {
    for (const gutters of view.scrollDOM.querySelectorAll(".cm-gutters")) gutters.removeAttribute("aria-hidden");
    for (const numbers of view.scrollDOM.querySelectorAll(".cm-lineNumbers")) numbers.setAttribute("aria-hidden", "true");
  };
  expose();
  return { update: expose };
});

/** The editor's whole configuration for a document whose stored text is `text`. */
export function editorExtensions(text: string, language: Language, settings: EditorSettings, hooks: EditorHooks): Extension {
  return [
    sourceText(text),
    relatedEditUndo,
    assistanceSlot.of(assistance(hooks.sourceAction ? (request) => hooks.sourceAction!(request) : undefined)),
    languageFacet.of(language),
    hdlHighlighting(),
    completionSlot.of(completion()),
    settingsSlot.of(settingsExtension(settings)),
    lineNumbers(),
    blockFoldSlot.of(blockFolding()),
    exposedGutters,
    hooks.selectionTools ? selectionToolsHost((host) => hooks.selectionTools!(host)) : [],
    metadataMarkers(),
    highlightActiveLine(),
    highlightActiveLineGutter(),
    history(),
    drawSelection(),
    // The marker-aware Enter comes first, inside the markers.
    keymap.of([
      { key: "Mod-s", run: () => hooks.save(), preventDefault: false },
      ...standardKeymap,
      ...historyKeymap,
      ...searchKeymap,
      indentWithTab,
    ]),
    search(),
    wholeTextTyping,
    EditorView.contentAttributes.of({
      "aria-label": "HDL source editor",
      "data-ui-continuation-anchor": "",
      spellcheck: "false",
    }),
    EditorView.domEventObservers({
      pointerdown: () => hooks.userNavigation(),
      keydown: () => hooks.userNavigation(),
      wheel: () => hooks.userNavigation(),
      scroll: (_event, view) => hooks.scroll(view),
    }),
    look,
  ];
}

/** A fresh editor state for a stored text. */
export function freshState(text: string, configuration: Extension): EditorState {
  return EditorState.create({ doc: normalizeLineEndings(text), extensions: configuration });
}

/** What a dispatch asks the engine to accept, or null when it changes no text and carries no related edits. */
export function proposedEdit(
  transactions: readonly Transaction[],
): { changes: Change[]; sourceText: string; related: RelatedEdit[] } | null {
  const related: RelatedEdit[] = [];
  let changing = false;
  for (const tr of transactions) {
    if (tr.docChanged) changing = true;
    for (const effect of tr.effects) if (effect.is(relatedEdits)) related.push(...effect.value);
  }
  if (!changing && related.length === 0) return null;
  const first = transactions[0]!;
  let changes: ChangeSet = first.changes;
  for (let i = 1; i < transactions.length; i++) changes = changes.compose(transactions[i]!.changes);
  const before = first.startState.field(sourceField);
  const after = transactions[transactions.length - 1]!.state.field(sourceField);
  return { changes: editorChangesToSourceChanges(before, after, changes), sourceText: after.text, related };
}

export interface ApplyOptions {
  /** Tidying of metadata: joins the last undo step, when there is one, and what it inserts stays folded. */
  automaticMetadata?: boolean;
}

/** Engine edits (byte spans of the current source) as one editor transaction. Invalid spans throw. */
export function editsTransaction(
  state: EditorState,
  edits: readonly SourceEdit[],
  related: readonly RelatedEdit[] = [],
  options: ApplyOptions = {},
): TransactionSpec {
  const { changes, sourceText: text } = editsToEditorChanges(state.field(sourceField), edits);
  const effects: StateEffect<unknown>[] = [setSourceText.of(text)];
  if (related.length > 0) effects.push(relatedEdits.of([...related]));
  if (!options.automaticMetadata) {
    return { changes, effects, userEvent: "input.graph", annotations: isolateHistory.of("full") };
  }
  // A composed input always joins the newest undo step, however long ago it was made; with nothing
  // to undo yet it stays out of the history, so opening a file never leaves an undo step behind.
  const annotations = [automaticMetadata.of(true), undoDepth(state) > 0 ? isolateHistory.of("after") : Transaction.addToHistory.of(false)];
  return { changes, effects, userEvent: "input.type.compose", annotations };
}

/** Whether undo and redo have a step to take. */
export const historyDepths = (state: EditorState) => ({ canUndo: undoDepth(state) > 0, canRedo: redoDepth(state) > 0 });
