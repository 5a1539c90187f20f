// Editor assistance under happy-dom with the real engine: marks and problems from the analysis, the
// rename candidate, and completion with its list and keys.
import { EditorSelection, EditorState, RangeSetBuilder, type ChangeSpec } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SourceActionRequest } from "../src/editor/source-actions.ts";
import { SourceActionPanel } from "../src/editor/SourceActionPanel.tsx";
import { assistField, mapMarks, setAssistance } from "../src/editor/assistance.ts";
import { completionField, completionSymbols, nameIndex, openCompletion, setCompletionSymbols } from "../src/editor/completion.ts";
import { highlightField, highlightText } from "../src/editor/highlight.ts";
import { editorExtensions, freshState, type EditorHooks } from "../src/editor/editor-setup.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Assistance, Snapshot, Symbol } from "../src/records/snapshot.ts";
import { utf8Length } from "../src/editor/offset-map.ts";
import { sourceField } from "../src/editor/source-field.ts";
import { fetchEngine } from "./support/engines.ts";
import { generator } from "./support/random.ts";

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

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const mount = (text: string, language: Language = "sv") => mountWith(text, undefined, language);

function mountWith(text: string, sourceAction: ((request: SourceActionRequest | null) => void) | undefined, language: Language = "sv"): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const withActions: EditorHooks = sourceAction ? { ...hooks, sourceAction } : hooks;
  const view = new EditorView({ parent, state: freshState(text, editorExtensions(text, language, { fontSize: 13, tabSize: 2, wrap: false }, withActions)) });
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

  it("lay the same marks as one decoration per symbol in sorted order would, on generated symbols", () => {
    const random = generator(0xa551);
    const names = ["level", "q", "é_x", "clk"];
    const kinds = ["signal", "port", "type"];
    for (let round = 0; round < 8; round++) {
      const text = Array.from({ length: random.int(1, 60) }, () => random.pick(["logic level;", "  q <= é_x;", "𝄞 clk", ""])).join("\n");
      const view = mount(text);
      const bytes = utf8Length(text);
      const byte = () => random.int(-2, bytes + 2);
      const symbols: Symbol[] = Array.from({ length: random.int(0, 150) }, () => {
        const start = byte();
        return { name: random.pick(names), kind: random.pick(kinds), declaration: random.chance(0.3), span: { start, end: random.chance(0.9) ? start + random.int(0, 8) : byte() } };
      });
      // Half the rounds in text order, as the engine sends them, half shuffled.
      if (round % 2 === 0) symbols.sort((a, b) => a.span.start - b.span.start || a.span.end - b.span.end);
      view.dispatch({ effects: setAssistance.of({ symbols, issues: [] } as unknown as Assistance) });
      // Built as before: a decoration of its own for every symbol, all sorted.
      const map = view.state.field(sourceField);
      const direct = symbols
        .map((symbol) => ({ from: map.toEditor(symbol.span.start), to: map.toEditor(symbol.span.end), symbol }))
        .filter((m) => m.to > m.from)
        .sort((a, b) => a.from - b.from || a.to - b.to);
      const builder = new RangeSetBuilder<Decoration>();
      for (const { from, to, symbol: { name, kind, declaration } } of direct) {
        builder.add(from, to, Decoration.mark({
          class: `hdl-resolved hdl-symbol-${kind}${declaration ? " hdl-declaration" : ""}`,
          attributes: { "data-symbol-name": name, title: `${kind} ${name}` },
          mark: { name, kind, declaration },
        }));
      }
      const walk = (set: DecorationSet) => {
        const laid: unknown[] = [];
        set.between(0, view.state.doc.length, (from, to, { spec }) => {
          laid.push({ from, to, mark: spec.mark, class: spec.class, attributes: spec.attributes });
        });
        return laid;
      };
      const expected = walk(builder.finish());
      const laid = walk(view.state.field(assistField).marks);
      expect(laid.length).toBe(direct.length);
      expect(laid).toEqual(expected);
    }
  });

  it("carry through a change of few or many ranges exactly the marks no range reaches into or onto, moved", () => {
    const random = generator(0x3a9c);
    const mark = Decoration.mark({ class: "m" });
    for (const ranges of [1, 3, 16, 17, 40, 700]) {
      const length = 20_000;
      const state = EditorState.create({ doc: "x".repeat(length) });
      const builder = new RangeSetBuilder<Decoration>();
      for (let at = random.int(0, 3); at < length - 8; at += random.int(1, 12)) builder.add(at, at + random.int(1, 6), mark);
      const marks = builder.finish();
      // Inserts (as the tidy's comments), deletions and replacements, some at a mark's very edge.
      const changes: ChangeSpec[] = [];
      const step = Math.floor(length / ranges);
      for (let k = 0; k < ranges; k++) {
        const from = k * step + random.int(0, step - 10);
        const to = random.chance(0.5) ? from : from + random.int(1, 8);
        changes.push({ from, to, insert: random.chance(0.2) ? "" : " //&id=x".slice(0, random.int(1, 8)) });
      }
      const tr = state.update({ changes });
      const spans: [number, number][] = [];
      tr.changes.iterChangedRanges((fromA, toA) => void spans.push([fromA, toA]));
      const expected: [number, number][] = [];
      marks.between(0, length, (from, to) => {
        if (!spans.some(([fromA, toA]) => fromA <= to && toA >= from)) expected.push([tr.changes.mapPos(from), tr.changes.mapPos(to)]);
      });
      const carried: [number, number][] = [];
      mapMarks(marks, tr).between(0, tr.newDoc.length, (from, to) => void carried.push([from, to]));
      // Overlapping marks sit in layers of their own, which `between` visits one after another.
      const sorted = (list: [number, number][]) => list.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
      expect(sorted(carried), `${spans.length} ranges`).toEqual(sorted(expected));
      expect(expected.length).toBeGreaterThan(0);
    }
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

describe("source actions", () => {
  it("offer a rename 450 ms after the last key of a retyped name, and drop it on a non-identifier", async () => {
    vi.useFakeTimers();
    try {
      const snapshot = await analysed("fifo.sv", "sv", fifo);
      const requests: (SourceActionRequest | null)[] = [];
      const view = mountWith(fifo, (request) => requests.push(request));
      view.dispatch({ effects: setAssistance.of(snapshot.assistance) });
      const at = fifo.indexOf("level;") + "level".length;
      type(view, at, "_");
      vi.advanceTimersByTime(300);
      type(view, at + 1, "q");
      vi.advanceTimersByTime(449);
      expect(requests.filter((r) => r !== null)).toEqual([]);
      vi.advanceTimersByTime(1);
      const offer = requests.at(-1)!;
      expect(offer).toMatchObject({ kind: "rename", name: "level_q", automatic: true, previous: { text: "level" } });
      expect(offer.previous!.span).toEqual(offer.span);
      type(view, at + 2, "+");
      expect(requests.at(-1)).toBeNull();
      vi.advanceTimersByTime(1000);
      expect(requests.at(-1)).toBeNull();
      // F2 on a mark asks for a rename of its name; Mod+. on a problem for its corrections.
      view.dispatch({ selection: EditorSelection.cursor(fifo.indexOf("rst_n,") + 1) });
      view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "F2", bubbles: true }));
      expect(requests.at(-1)).toMatchObject({ kind: "rename", name: "rst_n" });
    } finally {
      vi.useRealTimers();
    }
  });

  it("show an automatic offer's question, and refuse a correction once the text moved", () => {
    const element = document.createElement("div");
    document.body.append(element);
    const root = createRoot(element);
    const issue = { code: "UNDECLARED", severity: "error" as const, message: "'missing' is not declared.", span: { start: 3, end: 10 }, declare: "missing", corrections: [{ label: "Replace with 'empty'", edits: [] }] };
    const base = { language: "sv" as const, fileName: (id: string) => id, prepare: () => ({ error: "no" }), applyPlan: () => false, close: () => {} };
    act(() => root.render(<SourceActionPanel {...base} applyCorrection={() => false} request={{ kind: "rename", span: issue.span, name: "level_q", source: "", left: 0, top: 0, previous: { span: issue.span, text: "level" }, automatic: true }} />));
    expect(document.querySelector(".source-action-panel .source-action-title")?.textContent).toBe("Rename level → level_q?");
    act(() => root.render(<SourceActionPanel {...base} key="d" applyCorrection={() => false} request={{ kind: "diagnostic", span: issue.span, name: "missing", issue, source: "", left: 0, top: 0 }} />));
    const panel = document.querySelector(".source-action-panel")!;
    expect(panel.getAttribute("aria-label")).toBe("Source corrections");
    act(() => panel.querySelector<HTMLButtonElement>("button:nth-of-type(2)")!.click());
    expect(panel.querySelector("[role=alert]")?.textContent).toBe("The source changed. Select the error again.");
    act(() => [...panel.querySelectorAll("button")].find((b) => b.textContent === "Declare missing…")!.click());
    expect(document.querySelector(".source-action-panel")?.getAttribute("aria-label")).toBe("Declare variable");
    expect(document.querySelector<HTMLInputElement>("[aria-label='Variable type']")?.value).toBe("logic");
    act(() => root.unmount());
    element.remove();
  });
});
