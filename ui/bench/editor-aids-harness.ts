// One keystroke with every fold, mark and badge in place, against the same editor without the aids;
// `setFolds` after a snapshot, and scroll frames, all on the page thread.
import { EditorView } from "@codemirror/view";
import { assistanceEffect, assistancePending } from "../src/editor/assistance.ts";
import { foldsEffect, foldsPending, toggleFold, foldField, type PreviewTarget } from "../src/editor/block-folds.ts";
import { setCompletionSymbols } from "../src/editor/completion.ts";
import { assistanceSlot, blockFoldSlot, completionSlot, editorExtensions, freshState } from "../src/editor/editor-setup.ts";
import { highlightField } from "../src/editor/highlight.ts";
import { utf8Length } from "../src/editor/offset-map.ts";
import type { Assistance, Counter, Span } from "../src/records/snapshot.ts";
import { frame, typeSpaces } from "./typing.ts";

export interface AidsBenchDesign {
  name: string;
  text: string;
  editAt: number;
}

export interface AidsBenchResult {
  name: string;
  folds: number;
  marks: number;
  badges: number;
  /** Per keystroke: with the aids, and in the same editor without them. */
  aided: number[];
  plain: number[];
  setFolds: number[];
  assistance: number[];
  /** Each later slice of the marks and folds that were not in view, as its own task. */
  slices: number[];
  scroll: number[];
}

const hooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };

/** What a stage-4 snapshot would give: a fold per process, a mark per identifier, badges per process. */
function records(view: EditorView) {
  const { text } = view.state.field(highlightField);
  // Every position here is ASCII, so bytes and UTF-16 agree up to the first wide character only; count exactly.
  const bytes = (at: number) => utf8Length(text.slice(0, at));
  const blocks: Span[] = [];
  const counters: Counter[] = [];
  const previews: PreviewTarget[] = [];
  const pattern = /always_ff[^\n]*\n(?:[^\n]*\n)*?\s*end\n/g;
  let region = 0;
  let last = 0;
  let lastByte = 0;
  const byteAt = (at: number) => {
    lastByte += utf8Length(text.slice(last, at));
    last = at;
    return lastByte;
  };
  for (const found of text.matchAll(pattern)) {
    const start = byteAt(found.index);
    const end = byteAt(found.index + found[0].length - 1);
    const span = { start, end };
    blocks.push(span);
    region += 1;
    if (region % 2 === 0) {
      counters.push({ region_id: region, module: "core", span, clock: "clk", reset: "rst", enable: null, output: `r${region}`, width: "W", delay: null });
    } else {
      previews.push({
        id: `bench:1:${region}`, module: "core", architecture: null, region, span, label: `r${region}`, simulationAvailable: false,
        operation: { kind: "add", output: `r${region}`, operands: [{ signal: "a", role: "data", index: 0, conversions: [] }, { signal: "b", role: "data", index: 1, conversions: [] }] },
      });
    }
  }
  for (const found of text.matchAll(/^module [\s\S]*?^endmodule$/gm)) blocks.push({ start: bytes(found.index), end: bytes(found.index + found[0].length) });
  const symbols: Assistance["symbols"] = [];
  let at = 0;
  let byte = 0;
  for (const token of view.state.field(highlightField).tokens) {
    if (token.kind !== "identifier") continue;
    byte += utf8Length(text.slice(at, token.from));
    const length = token.to - token.from;
    symbols.push({ name: text.slice(token.from, token.to), kind: "signal", span: { start: byte, end: byte + length }, declaration: false });
    byte += length;
    at = token.to;
  }
  return { blocks, counters, previews, assistance: { symbols, issues: [] } as Assistance };
}

/** Waits until no slice of marks or folds is pending, timing each slice the editor dispatches meanwhile. */
async function settled(view: EditorView, slices: number[]): Promise<void> {
  const dispatch = view.dispatch;
  view.dispatch = ((...args: unknown[]) => {
    const start = performance.now();
    (dispatch as (...a: unknown[]) => void).apply(view, args);
    slices.push(performance.now() - start);
  }) as EditorView["dispatch"];
  try {
    while (assistancePending(view.state) || foldsPending(view.state)) await frame();
    await frame();
  } finally {
    view.dispatch = dispatch;
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

// A letter inside a resolved name: completion, the rename candidate and every field update run.
const typeLetters = (view: EditorView, at: number, count: number) => typeSpaces(view, at, count, frame, "x");

async function run(design: AidsBenchDesign, count: number): Promise<AidsBenchResult> {
  const root = document.getElementById("root")!;
  const make = () => new EditorView({ parent: root, state: freshState(design.text, editorExtensions(design.text, "sv", { fontSize: 13, tabSize: 2, wrap: false }, hooks)) });
  // Without the aids: the same editor with their slots emptied.
  const bare = make();
  bare.dispatch({ effects: [assistanceSlot.reconfigure([]), completionSlot.reconfigure([]), blockFoldSlot.reconfigure([])] });
  const plain = await typeLetters(bare, design.editAt, count);
  bare.destroy();

  const view = make();
  const given = records(view);
  view.dispatch({ effects: [setCompletionSymbols.of(Array.from({ length: 880 }, (_, i) => ({ label: `r${i}`, kind: "signal" as const })))] });
  const setFolds: number[] = [];
  const slices: number[] = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    view.dispatch({ effects: foldsEffect(view.state, { ...given, onPreview: () => {} }, view.viewport) });
    setFolds.push(performance.now() - start);
    await settled(view, slices);
  }
  const assistance: number[] = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    view.dispatch({ effects: assistanceEffect(view, given.assistance) });
    assistance.push(performance.now() - start);
    await settled(view, slices);
  }
  // Collapse every fourth block so placeholders and hidden badges are in play too.
  const folds = view.state.field(foldField).folds;
  view.dispatch({ effects: folds.filter((_, i) => i % 4 === 1).map((fold) => toggleFold.of(fold)) });
  await frame();
  const scroll: number[] = [];
  for (let i = 0; i < 20; i++) {
    view.scrollDOM.scrollTop += 700;
    const start = performance.now();
    (view as unknown as { measure(): void }).measure();
    scroll.push(performance.now() - start);
    await frame();
  }
  view.scrollDOM.scrollTop = 0;
  const aided = await typeLetters(view, design.editAt, count);
  const result = {
    name: design.name, folds: folds.length, marks: given.assistance.symbols.length, badges: given.counters.length + given.previews.length,
    aided, plain, setFolds, assistance, slices, scroll,
  };
  view.destroy();
  return result;
}

Object.assign(globalThis, {
  runAidsBench: async (designs: AidsBenchDesign[], count: number) => {
    const results: AidsBenchResult[] = [];
    for (const design of designs) results.push(await run(design, count));
    return { results, medians: results.map((r) => ({ aided: median(r.aided), plain: median(r.plain) })) };
  },
});
