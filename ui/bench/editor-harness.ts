// The source editor's keystroke in Chromium: the mounted component's dispatch with the veto, the DOM
// update and a draft save started, and the clone a draft write makes of a record with an archive.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { EditorStateStore } from "../src/editor/editor-state-store.ts";
import { SourceEditor } from "../src/editor/SourceEditor.tsx";
import { hdlHighlighting } from "../src/editor/highlight.ts";
import { metadataMarkers } from "../src/editor/markers.ts";
import { normalizeLineEndings } from "../src/editor/offset-map.ts";
import { sourceField, sourceText } from "../src/editor/source-field.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { holdArchive } from "../src/workspace/designer-archive.ts";
import { DraftSaver, draftRecord, type DraftDocument } from "../src/workspace/draft-store.ts";
import { measureHotPath } from "./editor-hot-path.ts";
import { typeSpaces } from "./typing.ts";

export interface EditorBenchDesign {
  name: string;
  text: string;
  /** UTF-16 offset of the source where each keystroke types a space. */
  editAt: number;
}

export interface EditorBenchResult {
  name: string;
  /** The view's dispatch: veto, engine changes, fields, DOM update; per keystroke. */
  dispatch: number[];
  /** Of that, the accepting workspace stand-in: its record built and its draft save started. */
  accept: number[];
  /** The same keystrokes in a bare view with the text fields only (source, highlighting, markers). */
  bare: number[];
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

async function bareKeystrokes(design: EditorBenchDesign, count: number): Promise<number[]> {
  const element = document.getElementById("root")!;
  const view = new EditorView({
    parent: element,
    state: EditorState.create({
      doc: normalizeLineEndings(design.text),
      extensions: [sourceText(design.text), hdlHighlighting("sv"), metadataMarkers()],
    }),
  });
  const times = await typeSpaces(view, view.state.field(sourceField).sourceToEditor(design.editAt), count);
  view.destroy();
  return times;
}

/**
 * The view the editor placed in `element`. A long text's view is made a task or two after the
 * component mounts, so it is waited for rather than looked up at once.
 */
async function mountedView(element: HTMLElement): Promise<EditorView> {
  for (const end = performance.now() + 60_000; ; await new Promise((resolve) => setTimeout(resolve, 0))) {
    const dom = element.querySelector<HTMLElement>(".cm-editor");
    const view = dom && EditorView.findFromDOM(dom);
    if (view) return view;
    if (performance.now() > end) throw new Error("the source editor placed no view");
  }
}

async function keystrokes(design: EditorBenchDesign, count: number): Promise<Omit<EditorBenchResult, "bare">> {
  const element = document.getElementById("root")!;
  const root = createRoot(element);
  const saver = new DraftSaver(() => {});
  const accept: number[] = [];
  let document_: DraftDocument = { id: "bench", name: "bench.sv", language: "sv", text: design.text };
  const onEdit = (_changes: unknown, sourceText: string) => {
    const start = performance.now();
    document_ = { ...document_, text: sourceText };
    void saver.save(draftRecord([document_], "bench", defaultPreferences.workspace));
    accept.push(performance.now() - start);
    return true;
  };
  flushSync(() =>
    root.render(createElement(SourceEditor, {
      session: { document: "bench", store: new EditorStateStore() },
      text: design.text,
      language: "sv",
      onEdit,
    })),
  );
  const view = await mountedView(element);
  const dispatch = await typeSpaces(view, view.state.field(sourceField).sourceToEditor(design.editAt), count);
  await saver.settled();
  root.unmount();
  // The warm-up keystroke's share is not counted either.
  return { name: design.name, dispatch, accept: accept.slice(1) };
}

/** The clone a draft write makes of a record whose archive drawing has `bytes` bytes, as numbers and as Blobs. */
function archiveClone(bytes: number): { numbers: number; blobs: number } {
  const drawing = Array.from({ length: bytes }, (_, i) => i & 255);
  const archive = {
    version: 1, format: "hdl-designer-source-copy", source_path: "a.vhd", machine_uid: "M", world_scale: 1,
    world_origin: [0, 0] as [number, number], project_document: { path: "a.hdp", bytes: [1, 2, 3] },
    native_document: { path: "a.sm", bytes: drawing }, retained: [],
  };
  const text = "entity a is\nend entity;\n".repeat(1000);
  const time = (value: unknown) => {
    const samples: number[] = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      structuredClone(value);
      samples.push(performance.now() - start);
    }
    return median(samples);
  };
  return {
    numbers: time({ files: [{ id: "a", text, designerArchive: archive }] }),
    blobs: time({ files: [{ id: "a", text, designerArchive: holdArchive(archive) }] }),
  };
}

Object.assign(globalThis, {
  runHotPathBench: () => measureHotPath(),
  runEditorBench: async (designs: EditorBenchDesign[], count: number, archiveBytes: number) => {
    const results: EditorBenchResult[] = [];
    for (const design of designs) {
      const bare = await bareKeystrokes(design, count);
      results.push({ ...(await keystrokes(design, count)), bare });
    }
    return { results, clone: archiveClone(archiveBytes) };
  },
});
