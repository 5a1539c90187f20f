// Block folds and source badges in the editor state under happy-dom: folds from byte spans, what edits
// and searches do to collapsed blocks, the gutter beside folded metadata, and the badges' drawing.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { EditorSelection, type EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import {
  blockFolds, foldField, foldsEffect, insideFolds, lineEndsAt, operationTooltip, counterTooltip, shownHidden, toggleFold, toggleOnLine,
  type Fold, type PreviewTarget,
} from "../src/editor/block-folds.ts";
import { editorExtensions, freshState, type EditorHooks } from "../src/editor/editor-setup.ts";
import { utf8Length } from "../src/editor/offset-map.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Counter, Operation, Snapshot, Span } from "../src/records/snapshot.ts";
import { blockSpans, currentCounters, previewTargets } from "../src/workspace/analysis-view.ts";
import type { ShownSnapshot } from "../src/workspace/intake.ts";
import { sourceField } from "../src/editor/source-field.ts";
import { fetchEngine } from "./support/engines.ts";
import { generator } from "./support/random.ts";

const hooks: EditorHooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };

const counterSource = `module counter #(parameter int W = 8) (
  input  logic         clk, rst_n, en,
  output logic [W-1:0] q
);
  /* @vorlen.begin {"version":1,"id":"b_count","target":"block","name":"Count","views":{}} */
  always_ff @(posedge clk or negedge rst_n) begin : count
    if (!rst_n) q <= '0;
    else if (en) q <= q + 1'b1;
  end
  /* @vorlen.end b_count */
  assign done = q == '1; // ±
endmodule
`;

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function mount(text: string, language: "sv" | "vhdl" = "sv"): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const view = new EditorView({ parent, state: freshState(text, editorExtensions(text, language, { fontSize: 13, tabSize: 2, wrap: false }, hooks)) });
  views.push(view);
  return view;
}

/** The byte span of `from` .. the end of `to` in the text. */
function span(text: string, from: string, to: string): Span {
  const start = text.indexOf(from);
  const end = text.indexOf(to, start) + to.length;
  return { start: utf8Length(text.slice(0, start)), end: utf8Length(text.slice(0, end)) };
}

const whole = (text: string) => span(text, "module", "endmodule");
const processSpan = (text: string) => span(text, "always_ff", "    else if (en) q <= q + 1'b1;\n  end");

describe("folds", () => {
  it("come from spans over two lines or more, one per block", () => {
    const view = mount(counterSource);
    const folds = blockFolds(view.state, [whole(counterSource), span(counterSource, "assign", "'1;"), whole(counterSource)]);
    expect(folds).toHaveLength(1);
    const first = view.state.doc.line(1);
    expect(folds[0]).toEqual({ line: 0, from: first.to, to: view.state.doc.line(12).to });
  });

  it("and the badges' line ends equal a look-up per position, on generated texts and spans", () => {
    // The direct computation: each position's line looked up in the rope.
    const direct = (state: EditorState, spans: readonly Span[]) => {
      const map = state.field(sourceField);
      const seen = new Set<string>();
      const folds: Fold[] = [];
      for (const { start, end } of spans) {
        const a = map.toEditor(start);
        const first = state.doc.lineAt(a);
        const last = state.doc.lineAt(Math.max(a, map.toEditor(end)));
        const key = `${first.from}:${last.to}`;
        if (last.number <= first.number || seen.has(key)) continue;
        seen.add(key);
        folds.push({ line: first.from, from: first.to, to: last.to });
      }
      return folds.sort((a, b) => a.from - b.from || b.to - a.to);
    };
    const lineEnd = (state: EditorState, byte: number) => state.doc.lineAt(state.field(sourceField).toEditor(byte)).to;
    const random = generator(0x5eed);
    const pieces = ["logic a;", "", "  q <= q + 1;", "// é ±", "x𝄞y", "\r", "begin", "end"];
    for (let round = 0; round < 12; round++) {
      const lines = Array.from({ length: random.int(1, 120) }, () => random.pick(pieces));
      const text = lines.join(random.chance(0.3) ? "\r\n" : "\n") + (random.chance(0.5) ? "\n" : "");
      const state = mount(text).state;
      const bytes = utf8Length(text);
      const byte = () => random.int(-2, bytes + 3);
      const spans: Span[] = Array.from({ length: random.int(0, 200) }, () => ({ start: byte(), end: byte() }));
      for (let i = 0; i < 20 && spans.length > 0; i++) spans.push(random.pick(spans));
      expect(blockFolds(state, spans)).toEqual(direct(state, spans));
      const starts = spans.map((s) => s.start);
      expect(lineEndsAt(state, starts)).toEqual(starts.map((b) => lineEnd(state, b)));
      // The badges hidden by collapsed blocks: halving agrees with asking every block.
      const shown = shownHidden(random.chance(0.5) ? direct(state, spans) : direct(state, spans).filter(() => random.chance(0.3)));
      const inside = insideFolds(shown);
      for (let at = -1; at <= state.doc.length + 1; at++) expect(inside(at)).toBe(shown.some((f) => f.from < at && at < f.to));
    }
    const edges = [Number.NaN, -1, 1, 3, 4, 99];
    const small = mount("ab\ncd").state;
    expect(lineEndsAt(small, edges)).toEqual(edges.map((b) => lineEnd(small, b)));
  });

  it("put the toggle of a block below a folded metadata comment on the comment's line", () => {
    const view = mount(counterSource);
    view.dispatch({ effects: foldsEffect(view.state, { blocks: [whole(counterSource), processSpan(counterSource)] }) });
    const comment = view.state.doc.line(5);
    const process = view.state.doc.line(6);
    const onComment = toggleOnLine(view.state, comment.from, comment.to);
    expect(onComment?.fold.line).toBe(process.from);
    const toggles = [...view.dom.querySelectorAll(".hdl-fold-gutter button")].map((b) => b.getAttribute("aria-label"));
    expect(toggles).toEqual(["Collapse HDL block", "Collapse HDL block"]);
    view.dispatch({ effects: toggleFold.of(onComment!.fold) });
    expect(view.dom.querySelector(".hdl-fold-gutter button[aria-label='Expand HDL block']")?.textContent).toBe("›");
    expect(view.dom.querySelector(".folded-source")?.textContent).toBe(" … ");
  });

  it("keep their toggles through typing above, and a kept toggle acts on the fold now on its line", () => {
    const view = mount(counterSource);
    view.dispatch({ effects: foldsEffect(view.state, { blocks: [whole(counterSource), processSpan(counterSource)] }) });
    const buttons = () => [...view.dom.querySelectorAll<HTMLButtonElement>(".hdl-fold-gutter button")];
    const before = buttons();
    expect(before).toHaveLength(2);
    // Typing above both blocks moves them without drawing their toggles again.
    for (const insert of ["// top\n", "x"]) view.dispatch({ changes: { from: 0, insert }, userEvent: "input.type" });
    expect(buttons().map((button, i) => button === before[i])).toEqual([true, true]);
    const moved = view.state.field(foldField).folds;
    // The process's toggle, on the comment's line above it, collapses the moved process; then the
    // whole module's, and each expands again from its collapsed toggle.
    before[1]!.click();
    expect(view.state.field(foldField).hidden).toEqual([moved[1]]);
    before[0]!.click();
    expect(view.state.field(foldField).hidden).toEqual([moved[0], moved[1]]);
    for (const index of [1, 0]) {
      buttons()[index]!.click();
      expect(view.state.field(foldField).hidden).toEqual(index === 1 ? [moved[0]] : []);
    }
  });

  it("open when an edit touches them or a search selects inside, and otherwise move with the text", () => {
    const view = mount(counterSource);
    view.dispatch({ effects: foldsEffect(view.state, { blocks: [processSpan(counterSource)] }) });
    const fold = view.state.field(foldField).folds[0]!;
    view.dispatch({ effects: toggleFold.of(fold) });
    // Typing above the block keeps it collapsed and moves it.
    view.dispatch({ changes: { from: 0, insert: "// top\n" }, userEvent: "input.type" });
    const moved = view.state.field(foldField).hidden;
    expect(moved).toEqual([{ line: fold.line + 7, from: fold.from + 7, to: fold.to + 7 }]);
    // Typing inside opens it.
    const inside = view.state.doc.toString().indexOf("q <= '0");
    view.dispatch({ changes: { from: inside, insert: "x" }, userEvent: "input.type" });
    expect(view.state.field(foldField).hidden).toEqual([]);
    expect(view.state.field(foldField).folds).toHaveLength(1);
    // A search that selects inside a collapsed block opens it.
    view.dispatch({ effects: toggleFold.of(view.state.field(foldField).folds[0]!) });
    const found = view.state.doc.toString().indexOf("1'b1");
    view.dispatch({ selection: EditorSelection.single(found, found + 4), userEvent: "select.search" });
    expect(view.state.field(foldField).hidden).toEqual([]);
  });

  it("nested in a collapsed block show no placeholder, and hide the badges inside", () => {
    const view = mount(counterSource);
    const counter: Counter = {
      region_id: 1, module: "counter", span: processSpan(counterSource), clock: "clk", reset: "rst_n", enable: "en", output: "q", width: "W", delay: null,
    };
    view.dispatch({ effects: foldsEffect(view.state, { blocks: [whole(counterSource), processSpan(counterSource)], counters: [counter] }) });
    expect(view.dom.querySelectorAll(".counter-annotation")).toHaveLength(1);
    const [outer, inner] = view.state.field(foldField).folds;
    view.dispatch({ effects: [toggleFold.of(inner!), toggleFold.of(outer!)] });
    expect(view.dom.querySelectorAll(".folded-source")).toHaveLength(1);
    expect(view.dom.querySelectorAll(".counter-annotation")).toHaveLength(0);
  });
});

const add: Operation = {
  kind: "add",
  output: "sum",
  operands: [
    { signal: "a", role: "data", index: 0, conversions: [{ type_name: "unsigned" }] },
    { signal: "b", role: "data", index: 1, conversions: [{ type_name: "unsigned" }] },
  ],
};

const target = (operation: Operation | null, simulationAvailable: boolean): PreviewTarget => ({
  id: "adder.vhd:1:2", module: "adder", architecture: "rtl", region: 2, span: { start: 0, end: 5 }, label: "sum", operation, simulationAvailable,
});

describe("badges", () => {
  it("vanish with an edit and return with the next analysis", () => {
    const view = mount(counterSource);
    const counter: Counter = {
      region_id: 1, module: "counter", span: processSpan(counterSource), clock: "clk", reset: "rst_n", enable: null, output: "q", width: "W", delay: null,
    };
    const send = () => view.dispatch({ effects: foldsEffect(view.state, { counters: [counter] }) });
    send();
    const image = view.dom.querySelector(".counter-recognition")!;
    expect(image.getAttribute("aria-label")).toBe("Recognized counter q");
    expect(image.getAttribute("title")).toBe("q: counter with clock, asynchronous reset");
    // Without a quick simulation there is no button.
    expect(view.dom.querySelector(".quick-simulation-badge")).toBeNull();
    view.dispatch({ changes: { from: 0, insert: " " }, userEvent: "input.type" });
    expect(view.dom.querySelector(".counter-annotation")).toBeNull();
    send();
    expect(view.dom.querySelector(".counter-annotation")).not.toBeNull();
    // The badge sits at the end of the counter's first line.
    expect(view.state.field(foldField).counters[0]!.position).toBe(view.state.doc.line(6).to);
  });

  it("draw a preview target's glyph, its button only while simulation is available, or nothing", () => {
    const view = mount(counterSource);
    const shown: string[] = [];
    const show = (t: PreviewTarget) => shown.push(t.id);
    const cases: [PreviewTarget, string, string | null][] = [
      [target(add, false), "operation-recognition", null],
      [target(null, false), "", null],
      [target(add, true), "operation-annotation", "adder.vhd:1:2"],
    ];
    for (const [previewTarget, outer, button] of cases) {
      view.dispatch({ effects: foldsEffect(view.state, { previews: [previewTarget], onPreview: show }) });
      const line = view.dom.querySelector(".cm-line")!;
      const badge = line.querySelector(".operation-annotation") ?? line.querySelector(".operation-recognition");
      if (outer === "") expect(line.querySelector(".operation-recognition, .rtl-simulation-badge")).toBeNull();
      else expect(badge?.className).toBe(outer);
      const rtl = line.querySelector<HTMLElement>(".rtl-simulation-badge");
      expect(rtl?.dataset["rtlPreview"] ?? null).toBe(button);
      rtl?.click();
    }
    expect(shown).toEqual(["adder.vhd:1:2"]);
    const glyph = (() => {
      view.dispatch({ effects: foldsEffect(view.state, { previews: [target(add, false)], onPreview: show }) });
      return view.dom.querySelector(".operation-recognition")!;
    })();
    expect(glyph.getAttribute("aria-label")).toBe("Recognized adder for sum");
    expect(glyph.getAttribute("data-operation")).toBe("add");
    expect(glyph.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 32 24");
    expect(glyph.querySelector("text")?.textContent).toBe("+");
    // Without onPreview there are no preview badges.
    view.dispatch({ effects: foldsEffect(view.state, { previews: [target(add, true)] }) });
    expect(view.dom.querySelector(".operation-recognition")).toBeNull();
  });

  it("name kinds and conversions in tooltips", () => {
    expect(operationTooltip(add)).toBe("adder · sum · a: unsigned; b: unsigned");
    const mux: Operation = {
      kind: "mux", output: "y",
      operands: [{ signal: "s", role: "select", index: 0, conversions: [] }, { signal: "a", role: "data", index: 0, conversions: [] }, { signal: "b", role: "data", index: 1, conversions: [] }],
    };
    expect(operationTooltip(mux)).toBe("multiplexer · y");
    expect(counterTooltip({ output: "n", enable: "go" } as Counter)).toBe("n: counter with clock, asynchronous reset and enable");
  });
});

describe("the real engine's records", () => {
  const derive = async (document: string, language: "sv" | "vhdl", text: string): Promise<ShownSnapshot> => {
    const client = await EngineClient.create(fetchEngine);
    client.request({ op: "project", sources: [{ document, language, text }] });
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision: 0 });
    return { document, elapsed: 0, tokens: undefined, bindings: undefined, snapshot: snapshot! };
  };

  it("give a counter badge and a fold per block of examples/quick_counter.sv, none while analysis is not current", async () => {
    const text = readFileSync(resolve(import.meta.dirname, "../../examples/quick_counter.sv"), "utf8");
    const shown = await derive("quick_counter.sv", "sv", text);
    const view = mount(text);
    const send = (current: boolean) =>
      view.dispatch({ effects: foldsEffect(view.state, { blocks: blockSpans(shown, current), counters: currentCounters(shown, current) }) });
    send(true);
    expect(view.state.field(foldField).folds.length).toBeGreaterThan(1);
    const image = view.dom.querySelector(".counter-recognition");
    expect(image?.getAttribute("title")).toBe("count: counter with clock, asynchronous reset and enable");
    send(false);
    expect(view.dom.querySelector(".counter-annotation")).toBeNull();
    expect(view.state.field(foldField).folds.length).toBeGreaterThan(1);
  });

  it("name a VHDL adder's conversions in its glyph's tooltip", async () => {
    const text = `library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity adder is
  generic (W : positive := 8);
  port (a, b : in std_logic_vector(W - 1 downto 0); sum : out std_logic_vector(W - 1 downto 0));
end entity;

architecture rtl of adder is
begin
  add_p : sum <= std_logic_vector(unsigned(a) + unsigned(b));
end architecture;
`;
    const shown = await derive("adder.vhd", "vhdl", text);
    const targets = previewTargets(shown, true, false);
    expect(targets.map((t) => [t.operation?.kind, t.simulationAvailable])).toEqual([["add", false]]);
    const view = mount(text, "vhdl");
    view.dispatch({ effects: foldsEffect(view.state, { previews: targets, onPreview: () => {} }) });
    const glyph = view.dom.querySelector(".operation-recognition")!;
    expect(glyph.getAttribute("title")).toBe("adder · sum · a: unsigned; b: unsigned");
    expect(view.dom.querySelector(".quick-simulation-badge")).toBeNull();
    expect(previewTargets(shown, false, false)).toEqual([]);
  });
});
