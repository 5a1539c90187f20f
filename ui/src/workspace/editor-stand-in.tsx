// A plain text area behind the source editor's inputs and handle, until the editor component mounts here.
import { useImperativeHandle, useRef, useState, type Ref } from "react";
import type { Marker } from "../editor/markers.ts";
import { applyEditsToText, editsToSourceChanges, SourceOffsetMap } from "../editor/offset-map.ts";
import type { Change, Language, SourceEdit } from "../records/requests.ts";
import type { Span } from "../records/snapshot.ts";
import type { EditorHandle, RelatedEdit } from "./session.ts";

export interface SourceEditorProps {
  session: { document: string; store: unknown };
  text: string;
  language: Language;
  metadata?: Marker[] | undefined;
  onEdit(changes: Change[], sourceText: string, related: RelatedEdit[]): boolean;
  onCursor?(sourceOffset: number, line: number): void;
  onSelection?(span: Span): void;
  onHistory?(canUndo: boolean, canRedo: boolean): void;
  onSave?: (() => void) | undefined;
  onScroll?(sourceOffset: number): void;
  onUserNavigation?(): void;
  ref?: Ref<EditorHandle>;
}

export function SourceEditor(props: SourceEditorProps) {
  const { text, onEdit, onSave, ref } = props;
  const [shown, setShown] = useState(text);
  const current = useRef(text);
  if (current.current !== text && shown !== text) {
    current.current = text;
    setShown(text);
  }
  const area = useRef<HTMLTextAreaElement>(null);
  const apply = (edits: readonly SourceEdit[], related: readonly RelatedEdit[] = []) => {
    const before = current.current;
    const map = new SourceOffsetMap(before);
    const after = applyEditsToText(before, edits);
    if (!onEdit(editsToSourceChanges(map, edits), after, [...related])) return false;
    current.current = after;
    setShown(after);
    return true;
  };
  useImperativeHandle(ref, () => ({
    applyEdits: (edits, related) => apply(edits, related),
    replace: (span, replacement) => void apply([{ span, text: replacement }]),
    reveal: () => area.current?.focus(),
    showAnnotation: () => undefined,
    selection: () => ({ start: 0, end: 0 }),
    undo: () => undefined,
    redo: () => undefined,
    text: () => current.current,
  }));
  return (
    <textarea
      ref={area}
      className="source-stand-in"
      aria-label="HDL source editor"
      spellCheck={false}
      value={shown}
      onKeyDown={(event) => {
        if (onSave && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
          event.preventDefault();
          onSave();
        }
      }}
      onChange={(event) => {
        const before = current.current;
        const after = event.target.value;
        let prefix = 0;
        while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++;
        let suffix = 0;
        while (suffix < before.length - prefix && suffix < after.length - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
        const change = { from: prefix, to: before.length - suffix, insert: after.slice(prefix, after.length - suffix) };
        if (onEdit([change], after, [])) {
          current.current = after;
          setShown(after);
        } else {
          setShown(before);
        }
      }}
    />
  );
}
