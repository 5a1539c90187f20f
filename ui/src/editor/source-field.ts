// The source text as stored, carried beside the editor's text: every editor change is mirrored into
// it with the file's own line endings, and undo brings back the stored text byte for byte.
import { invertedEffects } from "@codemirror/commands";
import { StateEffect, StateField, type EditorState, type Extension, type Text, type TransactionSpec } from "@codemirror/state";
import type { SourceEdit } from "../records/requests.ts";
import { editsToEditorChanges, historyMismatch, SourceOffsetMap } from "./offset-map.ts";

/** Replaces the source text outright. */
export const setSourceText = StateEffect.define<string>();

/** Whether a document holds exactly this string, without joining its lines. */
function holds(doc: Text, text: string): boolean {
  if (doc.length !== text.length) return false;
  let at = 0;
  for (const iter = doc.iter(); !iter.next().done; ) {
    if (!text.startsWith(iter.value, at)) return false;
    at += iter.value.length;
  }
  return true;
}

export const sourceField: StateField<SourceOffsetMap> = StateField.define<SourceOffsetMap>({
  create: (state) => new SourceOffsetMap(state.doc.toString()),
  update(map, tr) {
    let text: string | undefined;
    for (const effect of tr.effects) if (effect.is(setSourceText)) text = effect.value;
    if (text === undefined) {
      if (!tr.docChanged) return map;
      const pieces: { from: number; to: number; insert: string }[] = [];
      tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
        const from = map.toSource(fromA);
        let insert = inserted.sliceString(0);
        // Typed or pasted line breaks take the ending found at that place in the file.
        if (inserted.lines > 1) insert = insert.split("\n").join(map.lineEnding(from));
        pieces.push({ from, to: map.toSource(toA), insert });
      });
      text = map.text;
      for (let i = pieces.length - 1; i >= 0; i--) {
        const { from, to, insert } = pieces[i]!;
        text = text.slice(0, from) + insert + text.slice(to);
      }
    } else if (text === map.text && !tr.docChanged) {
      return map;
    }
    const next = new SourceOffsetMap(text);
    if (!holds(tr.newDoc, next.display)) throw new Error(historyMismatch);
    return next;
  },
  // Undo and redo put back the exact former source, line endings included.
  provide: (field) =>
    invertedEffects.of((tr) => (tr.docChanged ? [setSourceText.of(tr.startState.field(field).text)] : [])),
});

/** The editor extension for a document whose stored text is `text` (the editor's doc is its display). */
export function sourceText(text: string): Extension {
  return sourceField.init(() => new SourceOffsetMap(text));
}

/** Engine edits as one editor transaction that also carries the new source text. */
export function engineEditsTransaction(state: EditorState, edits: readonly SourceEdit[]): TransactionSpec {
  const { changes, sourceText } = editsToEditorChanges(state.field(sourceField), edits);
  return { changes, effects: setSourceText.of(sourceText) };
}
