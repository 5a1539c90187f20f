// An editor stand-in for session tests: engine edits go through the session's veto, as the source
// editor sends them.
import { applyEditsToText, editsToSourceChanges } from "../../src/editor/offset-map.ts";
import type { SourceEdit } from "../../src/records/requests.ts";
import type { EditorHandle, RelatedEdit, WorkspaceSession } from "../../src/workspace/session.ts";

export function sessionEditor(session: WorkspaceSession): EditorHandle {
  return {
    applyEdits(edits: readonly SourceEdit[], related: readonly RelatedEdit[] = []) {
      const text = session.activeDocument()!.text;
      return session.acceptEdit(editsToSourceChanges(text, edits), applyEditsToText(text, edits), related);
    },
    prepareEdits: () => undefined,
    reveal: () => undefined,
    showAnnotation: () => undefined,
    replace: () => undefined,
    selection: () => ({ start: 0, end: 0 }),
    undo: () => undefined,
    redo: () => undefined,
    text: () => session.activeDocument()!.text,
    focus: () => undefined,
  };
}
