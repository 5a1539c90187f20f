// The source text as stored, carried beside the editor's text: every editor change is mirrored into
// it with the file's own line endings, and undo brings back the stored text byte for byte.
import { invertedEffects } from "@codemirror/commands";
import { StateEffect, StateField, type EditorState, type Extension, type Text, type TransactionSpec } from "@codemirror/state";
import type { SourceEdit } from "../records/requests.ts";
import { editsToEditorChanges, historyMismatch, SourceOffsetMap } from "./offset-map.ts";

/** Replaces the source text outright. */
export const setSourceText = StateEffect.define<string>();

// The undo record: the former source's map. Once the history has carried it over a change that did
// not enter the history (a related document's edit, tidying with nothing to undo), that text no
// longer fits; the step then mirrors its editor changes like any edit.
const restoreSource = StateEffect.define<SourceOffsetMap | null>({
  map: (map, mapping) => (mapping.empty ? map : null),
});

const meets = (map: SourceOffsetMap, at: number) => at > 0 && map.codeAt(at - 1) === 13 && map.codeAt(at) === 10;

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
    let replaced: string | SourceOffsetMap | undefined;
    for (const effect of tr.effects) {
      if (effect.is(setSourceText)) replaced = effect.value;
      else if (effect.is(restoreSource)) replaced = effect.value ?? undefined;
    }
    if (replaced === undefined) {
      if (!tr.docChanged) return map;
      const pieces: { from: number; to: number; insert: string }[] = [];
      tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
        const from = map.toSource(fromA);
        let insert = inserted.sliceString(0);
        const to = map.toSource(toA);
        // Typed or pasted line breaks take the ending found at that place in the file; beside a
        // lone "\r" or "\n" that ending could fuse with it into one pair, so there it is "\r\n".
        if (inserted.lines > 1) {
          let ending = map.lineEnding(from);
          if ((ending === "\n" && map.codeAt(from - 1) === 13) || (ending === "\r" && map.codeAt(to) === 10)) {
            ending = "\r\n";
          }
          insert = insert.split("\n").join(ending);
        }
        pieces.push({ from, to, insert });
      });
      const next = map.edited(pieces);
      // The rest of the text shows as before, so the new text shows as the editor's unless a "\r"
      // and a "\n" have come to meet at the edge of a change.
      let delta = 0;
      for (const { from, to, insert } of pieces) {
        const start = from + delta;
        delta += insert.length - (to - from);
        if (meets(next, start) || meets(next, start + insert.length)) throw new Error(historyMismatch);
      }
      if (next.displayLength !== tr.newDoc.length) throw new Error(historyMismatch);
      return next;
    }
    if ((replaced === map || (typeof replaced === "string" && replaced === map.text)) && !tr.docChanged) return map;
    const next = typeof replaced === "string" ? new SourceOffsetMap(replaced) : replaced;
    if (!holds(tr.newDoc, next.display)) throw new Error(historyMismatch);
    return next;
  },
  // Undo and redo put back the exact former source, line endings included.
  provide: (field) => invertedEffects.of((tr) => (tr.docChanged ? [restoreSource.of(tr.startState.field(field))] : [])),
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
