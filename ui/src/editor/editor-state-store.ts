// Each document's editor state (text, undo history, folds) and scroll place, kept while another
// document is shown, so that coming back finds the editor as it was left.
import { StateEffect, Transaction, type EditorState, type Extension } from "@codemirror/state";
import { diffAsEdit } from "./offset-map.ts";
import { engineEditsTransaction, sourceField } from "./source-field.ts";

export interface StoredEditor {
  state: EditorState;
  /** The saved scroll place, an effect for the view to start from. */
  scrollTo?: StateEffect<unknown> | undefined;
}

export class EditorStateStore {
  private readonly entries = new Map<string, StoredEditor>();

  /** Keeps a document's state when its editor goes away. */
  remember(document: string, state: EditorState, scrollTo?: StateEffect<unknown>): void {
    this.entries.set(document, { state, scrollTo });
  }

  /**
   * Takes a document's state out of the store, with a fresh configuration swapped in; nothing when
   * there is none or when its text is no longer the document's.
   */
  restore(document: string, text: string, configuration: Extension): StoredEditor | undefined {
    const entry = this.entries.get(document);
    if (!entry) return undefined;
    this.entries.delete(document);
    if (entry.state.field(sourceField).text !== text) return undefined;
    const state = entry.state.update({
      effects: StateEffect.reconfigure.of(configuration),
      annotations: Transaction.addToHistory.of(false),
    }).state;
    return { state, scrollTo: entry.scrollTo };
  }

  /** Brings a kept state along with a change made elsewhere (its history keeps its steps). */
  synchronize(document: string, before: string, after: string): void {
    const entry = this.entries.get(document);
    if (!entry || entry.state.field(sourceField).text !== before) return;
    const edit = diffAsEdit(before, after);
    const state = edit
      ? entry.state.update({ ...engineEditsTransaction(entry.state, [edit]), annotations: Transaction.addToHistory.of(false) }).state
      : entry.state;
    this.entries.set(document, { state });
  }

  /** Drops the states of documents no longer open. */
  retain(ids: Iterable<string>): void {
    const open = new Set(ids);
    for (const document of [...this.entries.keys()]) if (!open.has(document)) this.entries.delete(document);
  }

  /** Whether a state is kept for a document. */
  has(document: string): boolean {
    return this.entries.has(document);
  }
}
