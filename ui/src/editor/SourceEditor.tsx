// The one place where HDL text is typed. No change reaches the editor's text before the workspace has
// handed it to the engine: every dispatch that changes text calls `onEdit` once, and a refused change
// never shows and leaves cursor, selection and history as they were.
//
// Props (given on every render):
//   session      {document, store}: the active document's id and the workspace's one EditorStateStore.
//                A new document, store or language rebuilds the editor (the store keeps the old one's
//                state, history and scroll place; remounting per document works the same way).
//                A text of LONG_TEXT characters or more with no kept state gets its state in the next
//                task and its view in the one after; until then no handle is given.
//   text         the document's source text, line endings as stored. When it differs from the editor's
//                text (a reload, a restored draft), the editor starts afresh from it: history cleared.
//   language     "sv" or "vhdl".
//   metadata     the engine's marker list in editor positions (or nothing); sent to the markers
//                whenever it or `text` changes.
//   onEdit(changes, sourceText, related) -> boolean
//                changes: engine `Change`s (UTF-16 of the old source), ascending; sourceText: the whole
//                text after the change; related: {document, before, after} of other documents carried
//                by the change (reversed on undo). Return false to refuse: nothing is applied.
//   onCursor(sourceOffset, line), onSelection({start, end} in UTF-8 bytes), onHistory(canUndo, canRedo):
//                after each change of selection or text all three, after other transactions onHistory.
//   assistance   the engine's names and problems (byte spans) of the current analysis, or nothing; sent
//                whenever it or `text` changes.
//   completionSymbols  the design's names offered by completion besides the document's words.
//   blocks       byte spans of the HDL blocks that fold; counters and previews: the badges' records, shown
//                with onSimulation and onPreview (no preview badges without onPreview). All are sent into
//                the fold field together whenever one of them or `text` changes.
//   onSourceAction(request | null)  a rename or correction asked for (F2, Mod+., click on a problem, context
//                menu, the automatic rename offer); null when a text change closes an open panel.
//   onSelectionTools(host | null)  the element right under a non-empty selection, for tools acting on the
//                selected text; null once the selection is empty.
//   onSave       optional; Mod+S calls it and takes the key only when given.
//   onScroll(sourceOffset of the first line at the top), onUserNavigation() (pointer, key, wheel).
// Editor settings (font size, tab size, wrapping) come from the preferences and are applied in place.
//
// Handle (ref):
//   showAnnotation(id)              unfold that metadata marker and focus.
//   reveal(span, {focus?})          cursor to the span's start byte, unfold what hides it, centre it, focus
//                                   unless focus is false.
//   replace(span, text)             one engine edit as its own undo step ("input.graph"); focus.
//   applyEdits(edits, related?, {automaticMetadata?}) -> boolean
//                                   engine edits (byte spans of the current source) as one transaction;
//                                   false when `onEdit` refused. Invalid spans throw the offset map's
//                                   sentences and change nothing. Automatic metadata joins the newest undo
//                                   step, and adds none when there is nothing to undo yet.
//   prepareEdits(edits, related?, {automaticMetadata?})
//                                   the editor state those edits would give, made now and kept for an
//                                   `applyEdits` of the same edits array while the view stays at the
//                                   state it was made from: that call then only updates the view. A
//                                   long tidy's thousands of edits so take two tasks, not one. Any other
//                                   change in between makes `applyEdits` start afresh.
//   selection()                     main selection {start, end} in UTF-8 bytes.
//   undo(), redo(), text()          text() is "" while no editor is mounted.
//   focus()                         focus to the text without scrolling.
import { redo as redoCommand, undo as undoCommand } from "@codemirror/commands";
import { EditorSelection, type StateEffect, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import type { Language, SourceEdit } from "../records/requests.ts";
import type { Assistance, Counter, Span } from "../records/snapshot.ts";
import { usePreferences } from "../shared/preferences.ts";
import {
  editorExtensions, editsTransaction, freshState, historyDepths, proposedEdit, sameSettings, settingsExtension,
  settingsSlot, unfoldAt, type ApplyOptions, type EditHandler, type EditorHooks, type EditorSettings, type RelatedEdit,
} from "./editor-setup.ts";
import { assistanceEffect } from "./assistance.ts";
import type { SourceActionRequest } from "./source-actions.ts";
import { setCompletionSymbols, type CompletionOption } from "./completion.ts";
import { foldsEffect, type BadgeAction, type PreviewTarget } from "./block-folds.ts";
import type { EditorStateStore } from "./editor-state-store.ts";
import { expandMarkersAt, setEngineMarkers, setMarkerExpanded, type Marker } from "./markers.ts";
import { sourceField } from "./source-field.ts";
import "./source-editor.css";

/** Texts of this many characters or more get their first editor state in a task of its own. */
export const LONG_TEXT = 32 * 1024;

/**
 * Makes a view without the font check its constructor does inside the creating task. Reading
 * `document.fonts.ready` once the fonts have loaded makes the browser bring the whole page's
 * layout up to date there and then, so that the answer is current; in the task that opens a
 * document that is most of the page. The view is given a stand-in for that promise which
 * follows the page's own, read after the next frame has been drawn, when the layout is clean
 * and costs nothing: the view still measures its text again once the fonts are there, as it
 * would have.
 */
function withoutFontCheck(make: () => EditorView): EditorView {
  const page = globalThis.document as Document | undefined;
  const fonts = page?.fonts as FontFaceSet | undefined;
  if (!page || !fonts) return make();
  let settle!: () => void;
  const ready = new Promise<void>((resolve) => (settle = resolve));
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const read = () => {
    timer = undefined;
    fonts.ready.then(() => settle(), () => settle());
  };
  if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(() => { frame = 0; timer = setTimeout(read, 0); });
  else timer = setTimeout(read, 0);
  const own = Object.getOwnPropertyDescriptor(page, "fonts");
  Object.defineProperty(page, "fonts", { configurable: true, get: () => ({ ready }) });
  try {
    return make();
  } catch (error) {
    if (frame) cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
    throw error;
  } finally {
    if (own) Object.defineProperty(page, "fonts", own);
    else delete (page as { fonts?: unknown }).fonts;
  }
}

/** Runs `task` in the page's next task (unclamped where a message channel exists); the answer cancels it. */
function nextTask(task: () => void): () => void {
  if (typeof MessageChannel !== "function") {
    const timer = setTimeout(task, 0);
    return () => clearTimeout(timer);
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    task();
  };
  channel.port2.postMessage(null);
  return () => channel.port1.close();
}

export interface EditorSession {
  document: string;
  store: EditorStateStore;
}

export interface SourceEditorProps {
  session: EditorSession;
  text: string;
  language: Language;
  metadata?: readonly Marker[] | null | undefined;
  onEdit: EditHandler;
  onCursor?: ((sourceOffset: number, line: number) => void) | undefined;
  onSelection?: ((selection: Span) => void) | undefined;
  onHistory?: ((canUndo: boolean, canRedo: boolean) => void) | undefined;
  assistance?: Assistance | null | undefined;
  completionSymbols?: readonly CompletionOption[] | undefined;
  blocks?: readonly Span[] | undefined;
  counters?: readonly Counter[] | undefined;
  previews?: readonly PreviewTarget[] | undefined;
  onSimulation?: BadgeAction<Counter> | undefined;
  onPreview?: BadgeAction<PreviewTarget> | undefined;
  onSourceAction?: ((request: SourceActionRequest | null) => void) | undefined;
  onSelectionTools?: ((host: HTMLElement | null) => void) | undefined;
  onSave?: (() => void) | undefined;
  onScroll?: ((sourceOffset: number) => void) | undefined;
  onUserNavigation?: (() => void) | undefined;
  ref?: Ref<SourceEditorHandle> | undefined;
}

export interface RevealOptions {
  focus?: boolean;
}

export interface SourceEditorHandle {
  showAnnotation(id: string): void;
  reveal(span: Span, options?: RevealOptions): void;
  replace(span: Span, text: string): void;
  applyEdits(edits: readonly SourceEdit[], related?: readonly RelatedEdit[], options?: ApplyOptions): boolean;
  prepareEdits(edits: readonly SourceEdit[], related?: readonly RelatedEdit[], options?: ApplyOptions): void;
  selection(): Span;
  undo(): void;
  redo(): void;
  text(): string;
  /** Focus to the text without scrolling. */
  focus(): void;
}

interface PreparedEdits {
  transaction: Transaction;
  edits: readonly SourceEdit[];
  related: readonly RelatedEdit[];
  automatic: boolean;
}

const sameRelated = (a: readonly RelatedEdit[], b: readonly RelatedEdit[]) => a === b || (a.length === 0 && b.length === 0);

/** Cursor, selection and history to the props (cursor and selection only when `moved`). */
function report(view: EditorView, props: SourceEditorProps, moved: boolean): void {
  const { state } = view;
  if (moved) {
    const map = state.field(sourceField);
    const { main } = state.selection;
    props.onCursor?.(map.toSource(main.head), state.doc.lineAt(main.head).number);
    props.onSelection?.({ start: map.toByte(main.from), end: map.toByte(main.to) });
  }
  const { canUndo, canRedo } = historyDepths(state);
  props.onHistory?.(canUndo, canRedo);
}

/** Every dispatch of the view: what changes text goes to `onEdit` first. */
function acceptingDispatch(latest: { current: SourceEditorProps }, dispatching: { current: boolean }, prepared: { current: PreparedEdits | null }) {
  return (transactions: readonly Transaction[], view: EditorView) => {
    // Whatever is dispatched moves the view on from the state prepared edits were made from.
    prepared.current = null;
    dispatching.current = true;
    try {
      accept(transactions, view, latest.current);
    } finally {
      dispatching.current = false;
    }
  };
}

function accept(transactions: readonly Transaction[], view: EditorView, props: SourceEditorProps): void {
  let proposal: ReturnType<typeof proposedEdit>;
  try {
    proposal = proposedEdit(transactions);
  } catch (error) {
    // The change cannot be mirrored in the source: the view shows the state it keeps.
    view.setState(view.state);
    report(view, props, true);
    throw error;
  }
  if (proposal && !props.onEdit(proposal.changes, proposal.sourceText, proposal.related)) {
    // Refused: repaint the kept state, which also takes back text the browser already put in.
    view.setState(view.state);
    report(view, props, true);
    return;
  }
  view.update(transactions);
  report(view, props, transactions.some((tr) => tr.docChanged || tr.selection !== undefined));
}

export function SourceEditor(props: SourceEditorProps) {
  const { session, text, language, metadata, ref } = props;
  const { document, store } = session;
  const preferences = usePreferences().editor;
  const settings: EditorSettings = { fontSize: preferences.fontSize, tabSize: preferences.tabSize, wrap: preferences.wrap };
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const latest = useRef(props);
  const latestSettings = useRef(settings);
  const appliedSettings = useRef(settings);
  // The scroll place saved by the last scroll, and the top it was at.
  const scrollPlace = useRef<StateEffect<unknown> | undefined>(undefined);
  const scrollTop = useRef(0);

  useLayoutEffect(() => {
    latest.current = props;
    latestSettings.current = settings;
  });

  const hooks = useMemo<EditorHooks>(
    () => ({
      save: () => {
        const save = latest.current.onSave;
        if (!save) return false;
        save();
        return true;
      },
      userNavigation: () => latest.current.onUserNavigation?.(),
      sourceAction: (request) => latest.current.onSourceAction?.(request),
      selectionTools: (host) => latest.current.onSelectionTools?.(host),
      scroll: (view) => {
        scrollPlace.current = view.scrollSnapshot();
        const top = view.scrollDOM.scrollTop;
        if (top === scrollTop.current) return;
        scrollTop.current = top;
        const block = view.lineBlockAtHeight(top);
        latest.current.onScroll?.(view.state.field(sourceField).toSource(block.from));
      },
    }),
    [],
  );
  // Set while a dispatch runs: a render that `onEdit` forces then must not rebuild the view.
  const dispatching = useRef(false);
  // The transaction `prepareEdits` made, with what it was made from and for.
  const prepared = useRef<PreparedEdits | null>(null);
  const dispatch = useMemo(() => acceptingDispatch(latest, dispatching, prepared), []);

  // Bumped when a view comes while no handle is given out (a long text's view comes a task after
  // its mount): the handle is given out then.
  const [made, setMade] = useState(0);
  // A view made in this commit has its marks, folds and symbols from this render already: the
  // effects below leave it alone (each dispatch to a view just placed would lay out the page).
  const madeInCommit = useRef<EditorView | null>(null);
  // Effects the layout effects below ask for in one commit, dispatched together after them.
  const queued = useRef<StateEffect<unknown>[]>([]);
  const updated = () => (viewRef.current === madeInCommit.current ? null : viewRef.current);
  const handed = useRef(true);
  useLayoutEffect(() => {
    let view: EditorView | null = null;
    const mount = () => {
      const current = latest.current;
      const built = latestSettings.current;
      const configuration = editorExtensions(current.text, language, built, hooks);
      const restored = store.restore(document, current.text, configuration);
      const state = restored?.state ?? freshState(current.text, configuration);
      const made = withoutFontCheck(
        () =>
          new EditorView({
            state,
            ...(restored?.scrollTo ? { scrollTo: restored.scrollTo } : {}),
            dispatchTransactions: dispatch,
          }),
      );
      view = made;
      viewRef.current = made;
      appliedSettings.current = built;
      scrollPlace.current = restored?.scrollTo;
      // A new scroller stands at the top (a kept place is scrolled to when the view first
      // measures); asking it would lay out the page in this task.
      scrollTop.current = 0;
      // Made and given its first marks out of the page, then placed: a view in the page reads the
      // page's selection when made and on each update until it has a selection of its own, and
      // that read lays out the whole page, the new view included, inside this task. (The view
      // finds the scrolling boxes around it once it is seen on the page.)
      if (current.metadata) made.dispatch({ effects: setEngineMarkers.of([...current.metadata]) });
      made.dispatch({ effects: [foldsEffect(made.state, current, made.viewport), assistanceEffect(made, current.assistance ?? null), setCompletionSymbols.of(current.completionSymbols ?? [])] });
      host.current!.append(made.dom);
      report(made, current, true);
      if (!handed.current) setMade((n) => n + 1);
    };
    // A long text seen for the first time is lexed and marked in a task of its own, and its view
    // made in the next: opening it no longer holds the page for both at once beside the rest of
    // the page's update. The kept state is taken as a state kept from an earlier visit is.
    let pending: (() => void) | null = null;
    if (!store.has(document) && latest.current.text.length >= LONG_TEXT) {
      // The handle given for another document's view is taken back meanwhile.
      if (handed.current) setMade((n) => n + 1);
      pending = nextTask(() => {
        const current = latest.current;
        store.remember(document, freshState(current.text, editorExtensions(current.text, language, latestSettings.current, hooks)));
        pending = nextTask(() => {
          pending = null;
          mount();
        });
      });
    } else {
      mount();
      madeInCommit.current = view;
    }
    return () => {
      pending?.();
      if (view === null) return;
      store.remember(document, view.state, scrollPlace.current);
      viewRef.current = null;
      view.destroy();
    };
  }, [document, store, language, hooks, dispatch]);

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || sameSettings(appliedSettings.current, settings)) return;
    appliedSettings.current = settings;
    view.dispatch({ effects: settingsSlot.reconfigure(settingsExtension(settings)) });
    view.requestMeasure();
  }, [settings.fontSize, settings.tabSize, settings.wrap]);

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || dispatching.current || view.state.field(sourceField).text === text) return;
    view.setState(freshState(text, editorExtensions(text, language, appliedSettings.current, hooks)));
    scrollPlace.current = undefined;
    report(view, latest.current, true);
  }, [text]);

  useLayoutEffect(() => {
    const view = updated();
    if (view && metadata) queued.current.push(setEngineMarkers.of([...metadata]));
  }, [metadata, text]);

  const assistanceGiven = props.assistance;
  useLayoutEffect(() => {
    const view = updated();
    if (view) queued.current.push(assistanceEffect(view, assistanceGiven ?? null));
  }, [assistanceGiven, text]);

  const symbols = props.completionSymbols;
  useLayoutEffect(() => {
    const view = updated();
    if (view) queued.current.push(setCompletionSymbols.of(symbols ?? []));
  }, [symbols]);

  const { blocks, counters, previews, onSimulation, onPreview } = props;
  useLayoutEffect(() => {
    const view = updated();
    if (view) queued.current.push(foldsEffect(view.state, latest.current, view.viewport));
  }, [blocks, counters, previews, onSimulation, onPreview, text]);
  // What the analysis gave in this commit reaches the view as one transaction: each of its own made
  // the view update and read the selection again, a forced layout of what the commit drew each time.
  useLayoutEffect(() => {
    const effects = queued.current;
    if (effects.length === 0) return;
    queued.current = [];
    viewRef.current?.dispatch({ effects });
  });
  useLayoutEffect(() => {
    madeInCommit.current = null;
  });

  useImperativeHandle(
    ref,
    (): SourceEditorHandle => {
      // No view yet (a long text's view comes a task after the mount): no handle either, as when
      // no editor is mounted.
      handed.current = viewRef.current !== null;
      if (!handed.current) return null as unknown as SourceEditorHandle;
      const applyEdits = (edits: readonly SourceEdit[], related: readonly RelatedEdit[] = [], options: ApplyOptions = {}) => {
        const view = viewRef.current;
        const kept = prepared.current;
        prepared.current = null;
        if (!view) return false;
        const before = view.state;
        if (kept !== null && kept.transaction.startState === before && kept.edits === edits && sameRelated(kept.related, related) && kept.automatic === (options.automaticMetadata === true)) {
          view.dispatch(kept.transaction);
        } else view.dispatch(editsTransaction(before, edits, related, options));
        return view.state !== before;
      };
      const prepareEdits = (edits: readonly SourceEdit[], related: readonly RelatedEdit[] = [], options: ApplyOptions = {}) => {
        prepared.current = null;
        const view = viewRef.current;
        if (!view) return;
        let transaction: Transaction;
        try {
          transaction = view.state.update(editsTransaction(view.state, edits, related, options));
          // The new state is made on first reading: every field's update runs here, not in the dispatch.
          void transaction.state;
        } catch {
          // Edits that do not fit say so when they are applied.
          return;
        }
        prepared.current = { transaction, edits, related, automatic: options.automaticMetadata === true };
      };
      return {
        showAnnotation(id) {
          const view = viewRef.current;
          if (!view) return;
          view.dispatch({ effects: setMarkerExpanded.of({ id, expanded: true }) });
          view.focus();
        },
        reveal(span, options = {}) {
          const view = viewRef.current;
          if (!view) return;
          const { state } = view;
          const at = state.field(sourceField).toEditor(span.start);
          const unfold = state.facet(unfoldAt).flatMap((effectsAt) => effectsAt(state, at));
          view.dispatch({
            selection: EditorSelection.cursor(at),
            effects: [expandMarkersAt.of(at), ...unfold, EditorView.scrollIntoView(at, { y: "center" })],
          });
          if (options.focus !== false) view.focus();
        },
        replace(span, replacement) {
          applyEdits([{ span, text: replacement }]);
          viewRef.current?.focus();
        },
        applyEdits,
        prepareEdits,
        selection() {
          const view = viewRef.current;
          if (!view) return { start: 0, end: 0 };
          const map = view.state.field(sourceField);
          const { main } = view.state.selection;
          return { start: map.toByte(main.from), end: map.toByte(main.to) };
        },
        undo() {
          if (viewRef.current) undoCommand(viewRef.current);
        },
        redo() {
          if (viewRef.current) redoCommand(viewRef.current);
        },
        text: () => viewRef.current?.state.field(sourceField).text ?? "",
        focus: () => viewRef.current?.contentDOM.focus({ preventScroll: true }),
      };
    },
    [made],
  );

  return <div className="source-editor" ref={host} />;
}
