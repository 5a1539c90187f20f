// Editor assistance under happy-dom with the real engine: marks and problems from the analysis, the
// rename candidate, and completion with its list and keys.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { assistField, setAssistance } from "../src/editor/assistance.ts";
import { completionField, completionSymbols, nameIndex, openCompletion, setCompletionSymbols } from "../src/editor/completion.ts";
import { highlightField, highlightText } from "../src/editor/highlight.ts";
import { editorExtensions, freshState, type EditorHooks } from "../src/editor/editor-setup.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { fetchEngine } from "./support/engines.ts";

const hooks: EditorHooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };

const fifo = `package fifo_pkg;
  localparam int DEPTH = 16;
endpackage

module fifo_ctrl import fifo_pkg::*; (
  input  logic clk, rst_n, push, pop,
  output logic full, empty
);
  logic [$clog2(DEPTH):0] level;
  localparam int LIMIT = DEPTH - 1;
  // always counting: a comment
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) level <= '0;
    else unique case ({push, pop})
      2'b10: level <= level + 1'b1;
      2'b01: level <= level - 1'b1;
      default: ;
    endcase
  assign full = level == DEPTH;
  assign empty = level == 0 && missing;
  initial $display("always here");
endmodule
`;

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function mount(text: string, language: Language = "sv"): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const view = new EditorView({ parent, state: freshState(text, editorExtensions(text, language, { fontSize: 13, tabSize: 2, wrap: false }, hooks)) });
  views.push(view);
  return view;
}

async function analysed(document: string, language: Language, text: string): Promise<Snapshot> {
  const client = await EngineClient.create(fetchEngine);
  client.request({ op: "project", sources: [{ document, language, text }] });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision: 0 });
  return snapshot!;
}

const type = (view: EditorView, at: number, insert: string) =>
  view.dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, userEvent: "input.type" });

const labels = (view: EditorView) => view.state.field(completionField).suggestion?.options.map((o) => `${o.kind}:${o.label}`) ?? null;

describe("marks and problems", () => {
  it("mark the engine's names and problems, keep untouched marks through an edit and drop problems", async () => {
    const snapshot = await analysed("fifo.sv", "sv", fifo);
    const view = mount(fifo);
    view.dispatch({ effects: setAssistance.of(snapshot.assistance) });
    const problems = [...view.dom.querySelectorAll(".hdl-source-problem")];
    const problem = problems.find((p) => p.textContent === "missing");
    expect(problem).toBeDefined();
    expect(problem?.classList.contains("hdl-source-error") || problem?.classList.contains("hdl-source-warning")).toBe(true);
    expect(problem?.getAttribute("data-diagnostic-code")).toBeTruthy();
    const level = view.dom.querySelector(".hdl-resolved.hdl-declaration[data-symbol-name='level']");
    expect(level?.getAttribute("title")).toMatch(/ level$/);
    const marks = view.state.field(assistField).marks.size;
    // An edit far from the names keeps their marks and clears every problem.
    type(view, fifo.indexOf("a comment"), "x");
    expect(view.state.field(assistField).problems).toEqual([]);
    expect(view.state.field(assistField).marks.size).toBe(marks);
    expect(view.dom.querySelector(".hdl-source-problem")).toBeNull();
  });

  it("take a retyped resolved name as the rename candidate, and drop it on a non-identifier", async () => {
    const snapshot = await analysed("fifo.sv", "sv", fifo);
    const view = mount(fifo);
    view.dispatch({ effects: setAssistance.of(snapshot.assistance) });
    const at = fifo.indexOf("level;") + "level".length;
    type(view, at, "_q");
    expect(view.state.field(assistField).rename).toMatchObject({ name: "level_q", old: "level" });
    type(view, at + 2, "x");
    expect(view.state.field(assistField).rename).toMatchObject({ name: "level_qx", old: "level" });
    type(view, at + 3, "-");
    expect(view.state.field(assistField).rename).toBeNull();
  });
});

describe("completion", () => {
  it("offers a keyword's two letters with the design's names first, one letter only on Ctrl+Space", async () => {
    const snapshot = await analysed("fifo.sv", "sv", fifo);
    const view = mount(fifo);
    view.dispatch({ effects: setCompletionSymbols.of(completionSymbols(snapshot.library, snapshot.syntax.modules)) });
    const line = fifo.indexOf("  assign full");
    type(view, line, "  \n");
    type(view, line + 2, "p");
    expect(labels(view)).toBeNull();
    openCompletion(view);
    expect(labels(view)).toEqual(["signal:pop", "signal:push", "keyword:package", "keyword:packed", "keyword:parameter",
      "keyword:pmos", "keyword:posedge", "keyword:primitive", "keyword:priority", "keyword:program", "keyword:property",
      "keyword:protected", "keyword:pull0", "keyword:pull1", "keyword:pulldown", "keyword:pullup", "keyword:pure"]);
    type(view, line + 3, "o");
    expect(labels(view)).toEqual(["signal:pop", "keyword:posedge"]);
    // The list is wired for assistive technology; Enter takes the selected option.
    const list = view.dom.ownerDocument.querySelector(".hdl-completion-list");
    expect(list?.getAttribute("role")).toBe("listbox");
    expect(view.contentDOM.getAttribute("aria-activedescendant")).toBe(`${list!.id}-0`);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    expect(view.state.field(completionField).suggestion?.selected).toBe(1);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(view.state.doc.lineAt(line).text).toBe("  posedge");
    expect(view.state.field(completionField).suggestion).toBeNull();
    // The declared constant and the library's modules are offered by kind.
    type(view, line + 9, " LI");
    expect(labels(view)).toEqual(["constant:LIMIT"]);
    type(view, line + 12, "\n  fi");
    expect(labels(view)).toContain("module:fifo_ctrl");
  });

  it("keeps the document's names in step with edits without rescanning every line", () => {
    const view = mount(fifo);
    const at = fifo.indexOf("  assign full");
    type(view, at, "  wire spare_q;\n");
    openCompletion(view);
    view.dispatch({ changes: { from: at, to: at + 17 }, userEvent: "delete" });
    type(view, at, "// level\n  logic lvl2;\n");
    const fresh = highlightText(view.state.doc.toString(), "sv");
    expect(new Map([...nameIndex(view.state.field(highlightField).lines)].sort())).toEqual(new Map([...nameIndex(fresh.lines)].sort()));
    expect(nameIndex(fresh.lines).has("spare_q")).toBe(false);
    expect(nameIndex(fresh.lines).get("lvl2")).toBe(1);
  });

  it("offers nothing in a comment or a string, even when asked", () => {
    const view = mount(fifo);
    for (const at of [fifo.indexOf("always counting") + 3, fifo.indexOf("always here") + 3]) {
      view.dispatch({ selection: EditorSelection.cursor(at) });
      type(view, at, "a");
      expect(labels(view)).toBeNull();
      openCompletion(view);
      expect(labels(view)).toBeNull();
    }
  });

  it("compares VHDL in lower case and inserts the word as the table writes it", () => {
    const text = `entity blink is\n  port (clk : in bit);\nend entity;\n\narchitecture rtl of blink is\nbegin\n  \nend architecture;\n`;
    const view = mount(text, "vhdl");
    const at = text.indexOf("begin\n") + 8;
    type(view, at, "PRO");
    expect(labels(view)).toEqual(["keyword:procedure", "keyword:process", "keyword:property", "keyword:protected"]);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    expect(view.state.doc.lineAt(at).text).toBe("  process");
  });
});
