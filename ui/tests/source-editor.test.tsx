// The source editor under happy-dom: the engine's veto, engine edits and their undo steps, related
// edits, documents switched through the state store, settings applied in place, and search.
import { setSearchQuery, SearchQuery, findNext } from "@codemirror/search";
import { EditorSelection, StateEffect, StateField } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, createRef, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorStateStore } from "../src/editor/editor-state-store.ts";
import type { RelatedEdit } from "../src/editor/editor-setup.ts";
import { completionField, type CompletionOption } from "../src/editor/completion.ts";
import { markerField, toggleMarker } from "../src/editor/markers.ts";
import { sourceField } from "../src/editor/source-field.ts";
import { LONG_TEXT, SourceEditor, type SourceEditorHandle, type SourceEditorProps } from "../src/editor/SourceEditor.tsx";
import type { Change, Language } from "../src/records/requests.ts";
import { PREFERENCES_KEY, writePreferences, readPreferences } from "../src/shared/preferences.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A counter with a folded block marker; CR LF endings, as a Windows checkout has them.
const counter = [
  "package counter_pkg;",
  "  typedef logic [7:0] count_t;",
  "endpackage",
  "",
  "module counter import counter_pkg::*; (input logic clk, rst_n, output count_t q);",
  '/* @vorlen.begin {"version":1,"id":"b_next","target":"block","name":"Next count","views":{}} */',
  "  always_ff @(posedge clk or negedge rst_n)",
  "    if (!rst_n) q <= '0;",
  "    else q <= q + 8'd1;",
  "/* @vorlen.end b_next */",
  "endmodule",
  "",
].join("\r\n");

const decoder = `library ieee;
use ieee.std_logic_1164.all;

entity decoder is
  port (addr : in std_logic_vector(1 downto 0); sel : out std_logic_vector(3 downto 0));
end entity;

architecture rtl of decoder is
begin
  with addr select sel <= "0001" when "00", "0010" when "01", "0100" when "10", "1000" when others;
end architecture;
`;

interface Call {
  changes: Change[];
  sourceText: string;
  related: RelatedEdit[];
}

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});
beforeEach(() => window.localStorage.removeItem(PREFERENCES_KEY));

/** A mounted editor with a workspace stand-in that accepts while `accepting` says so. */
function mount(initial: { document?: string; text?: string; language?: Language; store?: EditorStateStore } = {}) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const handle = createRef<SourceEditorHandle>();
  const calls: Call[] = [];
  const history: [boolean, boolean][] = [];
  const cursors: [number, number][] = [];
  const navigations: number[] = [];
  const world = {
    accepting: true,
    document: initial.document ?? "counter",
    text: initial.text ?? counter,
    language: initial.language ?? ("sv" as Language),
    store: initial.store ?? new EditorStateStore(),
    onSave: undefined as (() => void) | undefined,
    symbols: undefined as CompletionOption[] | undefined,
    analysis: {} as Pick<SourceEditorProps, "assistance" | "blocks" | "metadata">,
  };
  const onEdit: SourceEditorProps["onEdit"] = (changes, sourceText, related) => {
    calls.push({ changes, sourceText, related });
    if (!world.accepting) return false;
    world.text = sourceText;
    return true;
  };
  const render = () =>
    act(() =>
      root.render(
        <StrictMode>
          <SourceEditor
            ref={handle}
            session={{ document: world.document, store: world.store }}
            text={world.text}
            language={world.language}
            onEdit={onEdit}
            onHistory={(canUndo, canRedo) => history.push([canUndo, canRedo])}
            onCursor={(offset, line) => cursors.push([offset, line])}
            onUserNavigation={() => navigations.push(1)}
            onSave={world.onSave}
            completionSymbols={world.symbols}
            {...world.analysis}
          />
        </StrictMode>,
      ),
    );
  render();
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
  });
  const view = () => EditorView.findFromDOM(element.querySelector<HTMLElement>(".cm-editor")!)!;
  const type = (at: number, insert: string) =>
    act(() => view().dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, userEvent: "input.type" }));
  return { element, handle, calls, history, cursors, navigations, world, render, view, type, editor: () => handle.current! };
}

describe("the engine's veto", () => {
  it("hands one change per dispatch to the engine and applies it when accepted", () => {
    const editor = mount();
    const at = editor.view().state.doc.line(3).to;
    editor.type(at, "\n// done");
    expect(editor.calls).toHaveLength(1);
    const [call] = editor.calls;
    // The typed line break takes the file's CR LF; the change is in UTF-16 of the old source.
    const source = counter.indexOf("endpackage") + "endpackage".length;
    expect(call!.changes).toEqual([{ from: source, to: source, insert: "\r\n// done" }]);
    expect(call!.sourceText).toBe(counter.slice(0, source) + "\r\n// done" + counter.slice(source));
    expect(editor.editor().text()).toBe(call!.sourceText);
    expect(editor.history.at(-1)).toEqual([true, false]);
    // The cursor as a source offset past the typed CR LF, on the new line.
    expect(editor.cursors.at(-1)).toEqual([source + "\r\n// done".length, 4]);
  });

  it("keeps text, selection and history when the engine refuses", () => {
    const editor = mount();
    editor.type(0, "// top\n");
    const before = editor.view().state;
    const selection = before.selection;
    editor.world.accepting = false;
    editor.type(5, "x");
    act(() => editor.view().dispatch({ changes: { from: 0, to: 3 }, selection: { anchor: 0 } }));
    const after = editor.view().state;
    expect(editor.calls).toHaveLength(3);
    expect(after.doc.toString()).toBe(before.doc.toString());
    expect(after.selection.eq(selection)).toBe(true);
    expect(editor.editor().text()).toBe(editor.world.text);
    // History still holds the one accepted step: undo takes the text back to the file.
    editor.world.accepting = true;
    act(() => editor.editor().undo());
    expect(editor.editor().text()).toBe(counter);
    expect(editor.history.at(-1)).toEqual([false, true]);
  });

  it("lets selection moves through without asking", () => {
    const editor = mount();
    act(() => editor.view().dispatch({ selection: EditorSelection.cursor(10) }));
    expect(editor.calls).toHaveLength(0);
    expect(editor.editor().selection()).toEqual({ start: 10, end: 10 });
  });
});

describe("engine edits", () => {
  const rename = (text: string) => {
    const start = Buffer.byteLength(text.slice(0, text.indexOf("count_t q")));
    return [{ span: { start, end: start + 7 }, text: "value_t" }];
  };

  it("make one isolated undo step that carries the engine's line endings", () => {
    const editor = mount();
    editor.type(0, "//");
    expect(editor.editor().applyEdits(rename(editor.world.text))).toBe(true);
    expect(editor.world.text).toContain("output value_t q");
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(`//${counter}`);
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(counter);
  });

  it("return false and change nothing when refused, and throw on a span inside a character", () => {
    const editor = mount();
    editor.world.accepting = false;
    expect(editor.editor().applyEdits(rename(counter))).toBe(false);
    expect(editor.editor().text()).toBe(counter);
    const crlf = counter.indexOf("\r\n") + 1;
    expect(() => editor.editor().applyEdits([{ span: { start: crlf, end: crlf }, text: "x" }])).toThrow(
      "The source edit splits a character or a line ending.",
    );
  });

  it("add no undo step for automatic metadata right after opening", () => {
    const editor = mount();
    const tidy = [{ span: { start: counter.length, end: counter.length }, text: "/* @vorlen.data\r\nb_next = block(1,2)\r\n*/\r\n" }];
    expect(editor.editor().applyEdits(tidy, [], { automaticMetadata: true })).toBe(true);
    expect(editor.history.at(-1)).toEqual([false, false]);
    // What it inserted is folded at once.
    const state = editor.view().state.field(markerField);
    const data = state.markers.find((m) => m.id.startsWith("data:"))!;
    expect(state.expanded.has(data.id)).toBe(false);
  });

  it("join automatic metadata to the user's last edit, however late, and close that step", () => {
    const editor = mount();
    editor.type(0, "// top\n");
    const typed = editor.world.text;
    const end = Buffer.byteLength(typed);
    editor.editor().applyEdits([{ span: { start: end, end }, text: "// &id=b_next\r\n" }], [], { automaticMetadata: true });
    editor.type(0, "x");
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(typed + "// &id=b_next\r\n");
    act(() => editor.editor().undo());
    // The tidying went with the edit it followed.
    expect(editor.world.text).toBe(counter);
    expect(editor.history.at(-1)).toEqual([false, true]);
  });

  it("offer reversed related edits on undo and again on redo", () => {
    const editor = mount();
    const related = [{ document: "top", before: "counter u0 ();\n", after: "counter_v2 u0 ();\n" }];
    editor.editor().applyEdits(rename(counter), related);
    expect(editor.calls.at(-1)!.related).toEqual(related);
    act(() => editor.editor().undo());
    expect(editor.calls.at(-1)!.related).toEqual([{ document: "top", before: "counter_v2 u0 ();\n", after: "counter u0 ();\n" }]);
    expect(editor.world.text).toBe(counter);
    act(() => editor.editor().redo());
    expect(editor.calls.at(-1)!.related).toEqual(related);
  });

  it("prepared ahead leave the dispatch only the view's update, and are made again once anything moved the view on", () => {
    // An editor that counts the editor states made from here on.
    const counted = () => {
      const editor = mount();
      const count = { made: 0 };
      const counting = StateField.define<null>({ create: () => null, update: () => (count.made++, null) });
      act(() => editor.view().dispatch({ effects: StateEffect.appendConfig.of(counting) }));
      const made = (run: () => void) => {
        count.made = 0;
        act(run);
        return count.made;
      };
      return { editor, made };
    };
    const tidy = [{ span: { start: 0, end: 0 }, text: "// tidy\r\n" }];

    // Made beforehand and taken as it is: the text, no undo step, one call to the engine.
    {
      const { editor, made } = counted();
      expect(made(() => editor.editor().prepareEdits(tidy, [], { automaticMetadata: true }))).toBe(1);
      expect([editor.editor().text(), editor.calls.length]).toEqual([counter, 0]);
      expect(made(() => void editor.editor().applyEdits(tidy, [], { automaticMetadata: true }))).toBe(0);
      expect([editor.world.text, editor.calls.length, editor.history.at(-1)]).toEqual([`// tidy\r\n${counter}`, 1, [false, false]]);
    }
    // Made again from the view's own state: after a selection move, a keystroke or a reload in
    // between, for other edits, for other options.
    const other = [{ span: { start: 0, end: 0 }, text: "// other\r\n" }];
    // (The states of a reloaded text are not counted: it is configured afresh.)
    const cases: [string, (editor: ReturnType<typeof mount>) => void, typeof tidy, boolean, string, [boolean, boolean], number][] = [
      ["a selection moved", (editor) => act(() => editor.view().dispatch({ selection: EditorSelection.cursor(4) })), tidy, true, `// tidy\r\n${counter}`, [false, false], 1],
      ["a keystroke", (editor) => editor.type(0, "x"), tidy, true, `// tidy\r\nx${counter}`, [true, false], 1],
      ["the text reloaded", (editor) => ((editor.world.text = `// reloaded\r\n${counter}`), editor.render()), tidy, true, `// tidy\r\n// reloaded\r\n${counter}`, [false, false], 0],
      ["other edits", () => undefined, other, true, `// other\r\n${counter}`, [false, false], 1],
      ["other options", () => undefined, tidy, false, `// tidy\r\n${counter}`, [true, false], 1],
    ];
    for (const [label, between, edits, automaticMetadata, text, history, states] of cases) {
      const { editor, made } = counted();
      act(() => editor.editor().prepareEdits(tidy, [], { automaticMetadata: true }));
      between(editor);
      expect([label, made(() => void editor.editor().applyEdits(edits, [], { automaticMetadata })), editor.world.text, editor.history.at(-1)]).toEqual([label, states, text, history]);
    }
  });

  it("keep the undo step when the workspace refuses its undo", () => {
    const editor = mount();
    editor.editor().applyEdits(rename(counter), [{ document: "top", before: "a", after: "b" }]);
    editor.world.accepting = false;
    act(() => editor.editor().undo());
    expect(editor.world.text).toContain("value_t");
    expect(editor.history.at(-1)).toEqual([true, false]);
  });
});

describe("the handle", () => {
  it("reveals a place inside a folded marker and shows a marker by id", () => {
    const editor = mount();
    const inside = Buffer.byteLength(counter.slice(0, counter.indexOf('"name":"Next count"')));
    act(() => editor.editor().reveal({ start: inside, end: inside }, { focus: false }));
    const state = editor.view().state;
    expect(state.field(sourceField).toByte(state.selection.main.head)).toBe(inside);
    expect(state.field(markerField).expanded.has("b_next")).toBe(true);
    act(() => editor.view().dispatch({ effects: toggleMarker.of("b_next") }));
    act(() => editor.editor().showAnnotation("b_next"));
    expect(editor.view().state.field(markerField).expanded.has("b_next")).toBe(true);
    expect(editor.calls).toHaveLength(0);
  });

  it("replaces a span as its own undo step and reads the selection in bytes", () => {
    const editor = mount();
    const start = Buffer.byteLength(counter.slice(0, counter.indexOf("8'd1")));
    act(() => editor.editor().replace({ start, end: start + 4 }, "8'd2"));
    expect(editor.world.text).toBe(counter.replace("8'd1", "8'd2"));
    expect(editor.view().hasFocus).toBe(true);
    // happy-dom reports a focused editor's selection change while the editor is still updating.
    editor.view().contentDOM.blur();
    act(() => editor.view().dispatch({ selection: EditorSelection.range(editor.view().state.doc.line(2).from, editor.view().state.doc.line(2).to) }));
    expect(editor.editor().selection()).toEqual({ start: 22, end: 52 });
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(counter);
  });
});

describe("typing over the whole text", () => {
  it("is one step of its own", () => {
    const editor = mount({ document: "decoder", text: decoder, language: "vhdl" });
    editor.type(0, "-");
    const view = editor.view();
    act(() => view.dispatch({ selection: EditorSelection.range(0, view.state.doc.length) }));
    act(() => {
      for (const handler of view.state.facet(EditorView.inputHandler)) {
        if (handler(view, 0, view.state.doc.length, "x", () => view.state.update({}))) break;
      }
    });
    expect(editor.world.text).toBe("x");
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(`-${decoder}`);
  });
});

describe("documents through the state store", () => {
  it("keep history and scroll place when switching away and back", () => {
    const store = new EditorStateStore();
    const restored: ReturnType<EditorStateStore["restore"]>[] = [];
    const restore = store.restore.bind(store);
    store.restore = (...args) => {
      const entry = restore(...args);
      restored.push(entry);
      return entry;
    };
    const editor = mount({ store });
    editor.type(0, "// a\n");
    act(() => editor.view().scrollDOM.dispatchEvent(new Event("scroll")));
    const counterText = editor.world.text;
    editor.world.document = "decoder";
    editor.world.text = decoder;
    editor.world.language = "vhdl";
    editor.render();
    expect(store.has("counter")).toBe(true);
    expect(editor.history.at(-1)).toEqual([false, false]);
    editor.world.document = "counter";
    editor.world.text = counterText;
    editor.world.language = "sv";
    editor.render();
    expect(editor.history.at(-1)).toEqual([true, false]);
    expect(store.has("decoder")).toBe(true);
    // The place saved by the scroll came back with the state.
    expect(restored.at(-1)?.scrollTo).toBeDefined();
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(counter);
  });

  it("open a long text's view a task or two after the mount, with its handle then, and never for a document left before", async () => {
    const rows = Math.ceil(LONG_TEXT / 20);
    const long = `module long (input logic clk);\n${Array.from({ length: rows }, (_, i) => `  logic [7:0] r${i}; // a register\n`).join("")}endmodule\n`;
    const tasks = () => act(() => new Promise<void>((done) => setTimeout(done, 20)));
    const shown = (editor: ReturnType<typeof mount>) => editor.element.querySelectorAll(".cm-editor").length;

    const editor = mount({ document: "long", text: long });
    // Mounted under StrictMode: the first mount's pending view is dropped by its cleanup.
    expect([shown(editor), editor.handle.current]).toEqual([0, null]);
    // A busy machine can let the test's own timer run before the view's task: wait a few.
    for (let i = 0; i < 25 && shown(editor) === 0; i++) await tasks();
    expect(shown(editor)).toBe(1);
    expect(editor.view().state.field(sourceField).text).toBe(long);
    expect(editor.editor().text()).toBe(long);
    // The handle given once the view came reveals and edits as at once.
    const at = long.indexOf("r500;");
    act(() => editor.editor().reveal({ start: at, end: at }, { focus: false }));
    expect(editor.view().state.selection.main.head).toBe(at);
    editor.type(0, "// top\n");
    expect(editor.calls.at(-1)!.sourceText).toBe(`// top\n${long}`);

    // Left before its view came: no view for it ever shows, the document switched to shows at once.
    const other = mount({ document: "long-2", text: long });
    other.world.document = "counter";
    other.world.text = counter;
    other.render();
    expect(shown(other)).toBe(1);
    await tasks();
    expect(shown(other)).toBe(1);
    expect(other.editor().text()).toBe(counter);
    // Coming back: the handle of the other document's view is taken back until this one's comes.
    other.world.document = "long-2";
    other.world.text = long;
    other.render();
    expect([shown(other), other.handle.current]).toEqual([0, null]);
    await tasks();
    expect([shown(other), other.editor().text()]).toEqual([1, long]);
  });

  it("make a view without asking the page's fonts or scroll place in that task, and measure its text again once the fonts are there", async () => {
    // Either question lays out the whole page at once when asked in the creating task.
    const prototype = Object.getPrototypeOf(document) as object;
    const asked: string[] = [];
    let loaded!: () => void;
    const ready = new Promise<void>((resolve) => (loaded = resolve));
    const fonts = { get ready() { asked.push("fonts"); return ready; } };
    const had = Object.getOwnPropertyDescriptor(prototype, "fonts");
    Object.defineProperty(prototype, "fonts", { configurable: true, get: () => fonts });
    const scroll = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop");
    cleanup.push(() => {
      if (had) Object.defineProperty(prototype, "fonts", had);
      else delete (prototype as { fonts?: unknown }).fonts;
    });
    try {
      if (scroll?.get) {
        const read = scroll.get;
        Object.defineProperty(Element.prototype, "scrollTop", { ...scroll, get(this: Element) { asked.push("scroll"); return read.call(this); } });
      }
      const editor = mount();
      expect(asked).toEqual([]);
      // The page's own fonts are as they were: the view's stand-in is gone.
      expect([Object.getOwnPropertyDescriptor(document, "fonts"), document.fonts]).toEqual([undefined, fonts]);
      const measure = vi.spyOn(editor.view(), "requestMeasure");
      if (scroll) Object.defineProperty(Element.prototype, "scrollTop", scroll);
      // After the next frame has been drawn the view follows the page's fonts.
      // (StrictMode's first view, dropped at once, asked as well.)
      await act(() => new Promise<void>((done) => setTimeout(done, 60)));
      expect(asked).toEqual(["fonts", "fonts"]);
      await act(async () => {
        measure.mockClear();
        loaded();
        await ready;
        await Promise.resolve();
      });
      expect(measure).toHaveBeenCalled();
      expect(editor.editor().text()).toBe(counter);
    } finally {
      if (scroll) Object.defineProperty(Element.prototype, "scrollTop", scroll);
    }
  });

  it("make a view and give it its first marks without reading the page's selection in that task", () => {
    // A read of the selection lays out the whole page when the page has changed; the view's
    // first updates would read it until the view has a selection of its own.
    const queue: { run: () => void; closed: boolean }[] = [];
    class Channel {
      readonly port1 = { onmessage: null as (() => void) | null, close: () => void (this.#task && (this.#task.closed = true)) };
      #task: { run: () => void; closed: boolean } | null = null;
      readonly port2 = { postMessage: () => void queue.push((this.#task = { run: () => this.port1.onmessage?.(), closed: false })) };
    }
    vi.stubGlobal("MessageChannel", Channel);
    cleanup.push(() => vi.unstubAllGlobals());
    const rows = Math.ceil(LONG_TEXT / 20);
    const long = `module long (input logic clk);\n${Array.from({ length: rows }, (_, i) => `  logic [7:0] r${i}; // a register\n`).join("")}endmodule\n`;
    const editor = mount({ document: "long", text: long });
    const reads: string[] = [];
    const prototype = Object.getPrototypeOf(document.getSelection()!) as object;
    for (const name of ["anchorNode", "focusNode", "rangeCount"]) {
      const own = Object.getOwnPropertyDescriptor(prototype, name);
      if (!own?.get) continue;
      const read = own.get;
      Object.defineProperty(prototype, name, { ...own, get(this: Selection) { reads.push(name); return read.call(this); } });
      cleanup.push(() => Object.defineProperty(prototype, name, own));
    }
    for (let task = queue.shift(); task; task = queue.shift()) if (!task.closed) act(() => task.run());
    expect(editor.element.querySelectorAll(".cm-editor")).toHaveLength(1);
    expect(reads).toEqual([]);
    // The marks went in all the same, and the view is in its place.
    expect(editor.view().dom.parentElement?.isConnected).toBe(true);
    expect(editor.editor().text()).toBe(long);
    // A view made within the page's update (a short text, a kept state) is not updated again there.
    for (const [name, text] of [["counter", counter], ["long", long]] as const) {
      editor.world.document = name;
      editor.world.text = text;
      editor.render();
      expect([editor.element.querySelectorAll(".cm-editor").length, editor.editor().text(), reads]).toEqual([1, text, []]);
    }
    // A later update of that view reaches it.
    editor.world.symbols = [{ label: "later", kind: "signal" }];
    editor.render();
    expect(editor.view().state.field(completionField).symbols).toEqual(editor.world.symbols);
  });

  it("start afresh when the text changed another way, and follow a synchronized change", () => {
    const store = new EditorStateStore();
    const editor = mount({ store });
    editor.type(0, "// a\n");
    const edited = editor.world.text;
    editor.world.document = "decoder";
    editor.world.text = decoder;
    editor.render();
    // A related edit through the workspace: the kept state follows and keeps its steps.
    const renamed = edited.replace("module counter", "module counter_v2");
    store.synchronize("counter", edited, renamed);
    editor.world.document = "counter";
    editor.world.text = renamed;
    editor.render();
    expect(editor.editor().text()).toBe(renamed);
    expect(editor.history.at(-1)).toEqual([true, false]);
    // Undoing the step from before takes back that step only, the rename stays.
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(counter.replace("module counter", "module counter_v2"));
    act(() => editor.editor().redo());
    expect(editor.world.text).toBe(renamed);
    editor.world.document = "decoder";
    editor.world.text = decoder;
    editor.render();
    // Reloaded from disk meanwhile: no restore.
    editor.world.document = "counter";
    editor.world.text = counter.replace("8'd1", "8'd2");
    editor.render();
    expect(editor.editor().text()).toBe(editor.world.text);
    expect(editor.history.at(-1)).toEqual([false, false]);
  });

  it("rebuild from a new text with history cleared", () => {
    const editor = mount();
    editor.type(0, "// a\n");
    editor.world.text = decoder;
    editor.render();
    expect(editor.editor().text()).toBe(decoder);
    expect(editor.history.at(-1)).toEqual([false, false]);
  });

  it("drop the states of closed documents", () => {
    const store = new EditorStateStore();
    const editor = mount({ store });
    editor.world.document = "decoder";
    editor.world.text = decoder;
    editor.render();
    store.retain(["decoder"]);
    expect(store.has("counter")).toBe(false);
  });
});

describe("an analysis", () => {
  it("reaches the view as one transaction, whatever part of it a commit changed", () => {
    const editor = mount();
    const start = counter.indexOf("count_t q");
    const dispatch = vi.spyOn(editor.view(), "dispatch");
    const cases: [string, () => void, number][] = [
      ["marks, problems, folds and completion together", () => {
        editor.world.symbols = [{ label: "count_t", kind: "type" }];
        editor.world.analysis = {
          assistance: { symbols: [{ name: "count_t", kind: "type", declaration: false, span: { start, end: start + 7 } }], issues: [] } as never,
          blocks: [{ start: counter.indexOf("/* @vorlen.begin"), end: counter.indexOf("endmodule") }],
          metadata: [],
        };
      }, 1],
      ["folds alone", () => (editor.world.analysis = { ...editor.world.analysis, blocks: [] }), 1],
      ["nothing", () => undefined, 0],
    ];
    for (const [name, change, dispatches] of cases) {
      dispatch.mockClear();
      change();
      editor.render();
      expect([name, dispatch.mock.calls.length]).toEqual([name, dispatches]);
    }
    // What each part gave is there, as separate transactions would have left it.
    const state = editor.view().state;
    expect(state.field(completionField).symbols).toEqual(editor.world.symbols);
    expect(editor.element.querySelector(".hdl-symbol-type")?.textContent).toBe("count_t");
  });
});

describe("settings", () => {
  it("apply a font-size change in place, keeping history", () => {
    const editor = mount();
    editor.type(0, "// a\n");
    const view = editor.view();
    act(() => void writePreferences({ ...readPreferences(), editor: { ...readPreferences().editor, fontSize: 18 } }));
    expect(editor.view()).toBe(view);
    expect(getComputedStyle(view.dom).fontSize).toBe("18px");
    act(() => editor.editor().undo());
    expect(editor.world.text).toBe(counter);
  });
});

describe("keys and search", () => {
  const press = (view: EditorView, key: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
    act(() => void view.contentDOM.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it("take Mod+S only when there is a save handler", () => {
    const editor = mount();
    const mod = /Mac/.test(navigator.platform) ? { metaKey: true } : { ctrlKey: true };
    expect(press(editor.view(), "s", mod)).toBe(false);
    let saved = 0;
    editor.world.onSave = () => saved++;
    editor.render();
    expect(press(editor.view(), "s", mod)).toBe(true);
    expect(saved).toBe(1);
    // Keys count as the user's own navigation.
    expect(editor.navigations.length).toBe(2);
  });

  it("expand a folded marker when a search selects text inside it", () => {
    const editor = mount();
    const view = editor.view();
    const block = view.state.field(markerField).markers.find((m) => m.id === "b_next" && m.begin)!;
    expect(view.state.field(markerField).expanded.has("b_next")).toBe(false);
    act(() => view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: "Next count" })) }));
    act(() => void findNext(view));
    const { main } = view.state.selection;
    expect(main.from).toBeGreaterThan(block.from);
    expect(main.to).toBeLessThan(block.to);
    expect(view.state.field(markerField).expanded.has("b_next")).toBe(true);
    expect(editor.calls).toHaveLength(0);
  });

  it("names the content for assistive technology and keeps line numbers from it", () => {
    const editor = mount();
    const content = editor.view().contentDOM;
    expect(content.getAttribute("aria-label")).toBe("HDL source editor");
    expect(content.getAttribute("spellcheck")).toBe("false");
    expect(content.hasAttribute("data-ui-continuation-anchor")).toBe(true);
    expect(editor.element.querySelector(".cm-gutters")!.hasAttribute("aria-hidden")).toBe(false);
    expect(editor.element.querySelector(".cm-lineNumbers")!.getAttribute("aria-hidden")).toBe("true");
    expect(editor.view().state.field(sourceField).text).toBe(counter);
  });
});

describe("the editor and the engine never part", () => {
  function random(seed: number) {
    let s = seed;
    return (n: number) => {
      s = (s * 1103515245 + 12345) % 2147483648;
      return s % n;
    };
  }
  const typed = ["a", "é", "😀", "\n", " ", "x", "€"];
  const inserted = ["\r\n", "\n", "b", "😀", "-- ", "ü"];
  /** Replays engine changes (UTF-16 of the old text, ascending) as the engine would. */
  const replay = (text: string, changes: readonly Change[]) =>
    [...changes].reverse().reduce((t, { from, to, insert }) => t.slice(0, from) + insert + t.slice(to), text);

  it("through random typing, engine edits, tidying, refusals, undo and redo", () => {
    for (const seed of [3, 17, 29]) {
      const pick = random(seed);
      const mixed = "module m;\r\n  logic a; // é\n  assign a = 1'b0;\r\nendmodule\r\n";
      const editor = mount({ document: `m${seed}`, text: mixed });
      let engine = mixed;
      let seen = 0;
      // A code point boundary of the editor text near `at`.
      const boundary = (at: number) => {
        const doc = editor.view().state.doc.toString();
        const c = doc.charCodeAt(at);
        return c >= 0xdc00 && c <= 0xdfff ? at - 1 : at;
      };
      for (let step = 0; step < 120; step++) {
        const view = editor.view();
        const length = view.state.doc.length;
        const a = boundary(pick(length + 1));
        const b = boundary(Math.min(length, a + pick(6)));
        const op = pick(8);
        if (op === 0) editor.type(a, typed[pick(typed.length)]!);
        else if (op === 1 && b > a) act(() => view.dispatch({ changes: { from: a, to: b }, userEvent: "delete" }));
        else if (op === 2 || op === 3) {
          const map = view.state.field(sourceField);
          const edit = { span: { start: map.toByte(a), end: map.toByte(b) }, text: inserted[pick(inserted.length)]! };
          act(() => void editor.editor().applyEdits([edit], [], { automaticMetadata: op === 3 }));
        } else if (op === 4) act(() => editor.editor().undo());
        else if (op === 5) act(() => editor.editor().redo());
        else if (op === 6) editor.world.accepting = pick(3) !== 0;
        for (; seen < editor.calls.length; seen++) {
          const call = editor.calls[seen]!;
          expect(replay(engine, call.changes)).toBe(call.sourceText);
          if (editor.world.accepting) engine = call.sourceText;
        }
        expect(editor.editor().text()).toBe(engine);
        expect(editor.view().state.doc.toString()).toBe(engine.replace(/\r\n?/g, "\n"));
      }
    }
  });
});
