// The folds, badges and marks of a large analysis are made for the text in view first and the rest in
// later slices: once the slices ran, with edits between them or not, the editor holds what one whole
// build gives, and a name outside the view is found while its mark is still pending.
import { EditorView, type DecorationSet } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { assistancePending, assistField, continueAssistance, markAt, setAssistance, setAssistanceNear } from "../src/editor/assistance.ts";
import { continueFolds, foldField, foldsEffect, foldsPending, type FoldSources, type PreviewTarget } from "../src/editor/block-folds.ts";
import { editorExtensions, freshState, type EditorHooks } from "../src/editor/editor-setup.ts";
import { utf8Length } from "../src/editor/offset-map.ts";
import type { Assistance, Counter, Span } from "../src/records/snapshot.ts";
import { generator, type Gen } from "./support/random.ts";

const hooks: EditorHooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function mount(text: string): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const view = new EditorView({ parent, state: freshState(text, editorExtensions(text, "sv", { fontSize: 13, tabSize: 2, wrap: false }, hooks)) });
  views.push(view);
  return view;
}

const pieces = [
  "module core #(parameter int W = 8) (input logic clk, output logic [W-1:0] q);",
  "  always_ff @(posedge clk) begin : stage",
  "    if (en) q <= q + 1'b1; // ±1",
  "  end",
  "  assign y = a ^ b; /* π ≈ 3.14 */",
  "  localparam string S = \"😀\";",
  "endmodule",
  "",
];

interface Case {
  text: string;
  input: FoldSources;
  assistance: Assistance;
}

function generated(random: Gen): Case {
  const lines = Array.from({ length: random.int(1, 160) }, () => random.pick(pieces));
  const text = lines.join(random.chance(0.3) ? "\r\n" : "\n");
  const bytes = utf8Length(text);
  const byte = () => random.int(-2, bytes + 3);
  const span = (): Span => {
    const start = byte();
    return { start, end: random.chance(0.1) ? byte() : start + random.int(0, 400) };
  };
  const blocks = Array.from({ length: random.int(0, 120) }, span);
  const counters: Counter[] = Array.from({ length: random.int(0, 40) }, (_, i) => ({
    region_id: i, module: "core", span: span(), clock: "clk", reset: "rst", enable: random.chance(0.5) ? "en" : null, output: `q${i}`, width: "W", delay: null,
  }));
  const previews: PreviewTarget[] = Array.from({ length: random.int(0, 40) }, (_, i) => ({
    id: `a.sv:1:${i}`, module: "core", architecture: null, region: i, span: span(), label: `r${i}`, operation: null, simulationAvailable: false,
  }));
  // Symbols in text order as the engine sends them, now and then out of order.
  let at = 0;
  const symbols: Assistance["symbols"] = [];
  while (at < bytes && symbols.length < 600) {
    at += random.int(0, 40);
    const length = random.int(0, 6);
    symbols.push({ name: `n${random.int(0, 30)}`, kind: random.pick(["signal", "port", "constant"]), span: { start: at, end: at + length }, declaration: random.chance(0.2) });
  }
  if (random.chance(0.2)) symbols.reverse();
  const issues = Array.from({ length: random.int(0, 4) }, () => ({
    span: span(), code: "unresolved", severity: "error" as const, message: "Unresolved signal or state: x", declare: null, corrections: [],
  }));
  const show = () => {};
  return { text, input: { blocks, counters, previews, onSimulation: show, onPreview: show }, assistance: { symbols, issues } as unknown as Assistance };
}

function marksOf(set: DecorationSet): string[] {
  const found: string[] = [];
  set.between(0, 1e9, (from, to, decoration) => {
    const mark = decoration.spec.mark as { name: string; kind: string; declaration: boolean };
    found.push(`${from}:${to}:${mark.kind}:${mark.name}:${mark.declaration}`);
  });
  return found.sort();
}

function settle(view: EditorView, steps = Infinity): void {
  for (let i = 0; i < steps && (foldsPending(view.state) || assistancePending(view.state)); i++) {
    if (i % 2 === 0) view.dispatch({ effects: [continueFolds.of(null), continueAssistance.of(null)] });
    else {
      view.dispatch({ effects: continueFolds.of(null) });
      view.dispatch({ effects: continueAssistance.of(null) });
    }
  }
}

function same(whole: EditorView, sliced: EditorView): void {
  const a = whole.state.field(foldField);
  const b = sliced.state.field(foldField);
  expect(b.pending).toBeNull();
  expect(b.folds).toEqual(a.folds);
  expect(b.counters).toEqual(a.counters);
  expect(b.previews).toEqual(a.previews);
  expect(sliced.state.field(assistField).pending).toBeNull();
  expect(marksOf(sliced.state.field(assistField).marks)).toEqual(marksOf(whole.state.field(assistField).marks));
  expect(sliced.state.field(assistField).problems).toEqual(whole.state.field(assistField).problems);
  expect(decorationsOf(sliced)).toEqual(decorationsOf(whole));
}

/** Every decoration the editor's fields give the view: where, which side, and what it draws. */
function decorationsOf(view: EditorView): string[] {
  const found: string[] = [];
  for (const source of view.state.facet(EditorView.decorations)) {
    if (typeof source === "function") continue;
    source.between(0, view.state.doc.length, (from, to, decoration) => {
      const widget = decoration.spec.widget as { constructor: { name: string }; counter?: { output: string }; target?: { id: string } } | undefined;
      found.push(`${from}:${to}:${decoration.startSide}:${widget ? `${widget.constructor.name}:${widget.counter?.output ?? widget.target?.id}` : decoration.spec.class ?? ""}`);
    });
  }
  return found.sort();
}

describe("folds, badges and marks made in slices", () => {
  it("equal one whole build, with edits between the slices or not", () => {
    const random = generator(0x51ce);
    for (let round = 0; round < 30; round++) {
      const given = generated(random);
      const whole = mount(given.text);
      const sliced = mount(given.text);
      const length = whole.state.doc.length;
      const from = random.int(0, length);
      const near = { from, to: Math.min(length, from + random.int(0, 2000)) };
      whole.dispatch({ effects: [foldsEffect(whole.state, given.input), setAssistance.of(given.assistance)] });
      sliced.dispatch({ effects: [foldsEffect(sliced.state, given.input, near), setAssistanceNear.of({ assistance: given.assistance, near })] });
      // A name anywhere is found, made or pending.
      for (let i = 0; i < 10; i++) {
        const at = random.int(0, length);
        expect(markAt(sliced.state, at)).toEqual(markAt(whole.state, at));
      }
      settle(sliced, random.int(0, 2));
      if (random.chance(0.6)) {
        const at = random.int(0, length);
        const change = { from: at, to: Math.min(length, at + random.int(0, 30)), insert: random.pick(["", "x", "\n", "é", "  q <= 0;\n"]) };
        whole.dispatch({ changes: change });
        sliced.dispatch({ changes: change });
      }
      settle(sliced);
      same(whole, sliced);
    }
  });

  it("make the rest in idle moments", async () => {
    const random = generator(7);
    const given = generated(random);
    const view = mount(given.text);
    view.dispatch({ effects: [foldsEffect(view.state, given.input, { from: 0, to: 0 }), setAssistanceNear.of({ assistance: given.assistance, near: { from: 0, to: 0 } })] });
    expect(foldsPending(view.state) && assistancePending(view.state)).toBe(true);
    await expect.poll(() => foldsPending(view.state) || assistancePending(view.state)).toBe(false);
    const whole = mount(given.text);
    whole.dispatch({ effects: [foldsEffect(whole.state, given.input), setAssistance.of(given.assistance)] });
    same(whole, view);
  });
});

describe("marks of the next analysis", () => {
  const text = [
    "module core (input logic clk, input logic rst_n, output logic [7:0] q);",
    "  logic [7:0] count_q;",
    "  always_ff @(posedge clk or negedge rst_n) begin",
    "    if (!rst_n) count_q <= '0;",
    "    else count_q <= count_q + 8'd1;",
    "  end",
    "  assign q = count_q;",
    "endmodule",
    "",
  ].join("\n");
  const symbol = (name: string, kind: string, declaration: boolean, nth = 0) => {
    let at = -1;
    for (let i = 0; i <= nth; i++) at = text.indexOf(name, at + 1);
    return { name, kind, span: { start: at, end: at + name.length }, declaration };
  };
  const symbols = [
    symbol("clk", "port", true), symbol("rst_n", "port", true), symbol("q", "port", true, 1), symbol("count_q", "signal", true),
    symbol("clk", "port", false, 1), symbol("rst_n", "port", false, 1), symbol("rst_n", "port", false, 2), symbol("count_q", "signal", false, 1),
    symbol("count_q", "signal", false, 2), symbol("count_q", "signal", false, 3), symbol("count_q", "signal", false, 4),
  ].sort((a, b) => a.span.start - b.span.start); // in text order, as the engine sends them
  const analysis = (list: typeof symbols): Assistance => ({ symbols: list, issues: [] }) as unknown as Assistance;
  const shift = (list: typeof symbols, by: number, from = 0) =>
    list.map((s) => (s.span.start >= from ? { ...s, span: { start: s.span.start + by, end: s.span.end + by } } : s));
  const where = (name: string, nth = 0) => symbol(name, "", false, nth).span.start;

  // What is typed, and the next analysis' symbols: whether the shown marks stay as they are.
  const cases: { name: string; change: { from: number; to?: number; insert: string }; next: typeof symbols; kept: boolean }[] = [
    { name: "spaces typed above every symbol", change: { from: 0, insert: "  " }, next: shift(symbols, 2), kept: true },
    { name: "a comment typed between symbols", change: { from: where("always_ff"), insert: "// x\n  " }, next: shift(symbols, 7, where("always_ff")), kept: true },
    { name: "a symbol renamed in the analysis", change: { from: 0, insert: " " }, next: shift(symbols, 1).map((s, i) => (i === 3 ? { ...s, kind: "variable" } : s)), kept: false },
    { name: "a symbol the analysis no longer has", change: { from: 0, insert: " " }, next: shift(symbols, 1).filter((_, i) => i !== 5), kept: false },
    { name: "a symbol the analysis adds", change: { from: 0, insert: " " }, next: [...shift(symbols, 1), { name: "q", kind: "port", span: { start: where("q =") + 1, end: where("q =") + 2 }, declaration: false }], kept: false },
    { name: "a name typed into", change: { from: where("count_q", 2) + 5, insert: "x" }, next: shift(symbols, 1, where("count_q", 2) + 1).map((s) => (s.span.start === where("count_q", 2) ? { ...s, name: "countx_q", span: { start: s.span.start, end: s.span.end + 1 } } : s)), kept: false },
  ];

  // Cleared: the marks taken away while the analysis is behind the text, as the page does, and laid aside.
  const both = cases.flatMap((c) => [{ ...c, cleared: false }, { ...c, cleared: true }]);
  it.each(both)("keeps the shown marks only when they equal the next ones: $name (cleared while stale: $cleared)", ({ change, next, kept, cleared }) => {
    const view = mount(text);
    view.dispatch({ effects: setAssistance.of(analysis(symbols)) });
    if (cleared) view.dispatch({ effects: setAssistanceNear.of({ assistance: null, near: { from: 0, to: 0 } }) });
    view.dispatch({ changes: change });
    if (cleared) expect(view.state.field(assistField).marks.size).toBe(0);
    const held = cleared ? view.state.field(assistField).laid : view.state.field(assistField).marks;
    view.dispatch({ effects: setAssistanceNear.of({ assistance: analysis(next), near: { from: 0, to: view.state.doc.length } }) });
    settle(view);
    const marks = view.state.field(assistField).marks;
    expect(marks === held).toBe(kept);
    const fresh = mount(view.state.doc.toString());
    fresh.dispatch({ effects: setAssistance.of(analysis(next)) });
    expect(marksOf(marks)).toEqual(marksOf(fresh.state.field(assistField).marks));
    expect(markAt(view.state, view.state.doc.toString().lastIndexOf("count") + 1)).toEqual(markAt(fresh.state, fresh.state.doc.toString().lastIndexOf("count") + 1));
  });
});
