// The source editor's hot path in node: every keystroke builds a new offset map, highlights and
// rescans markers. Figures are printed with the machine and its load, each against a baseline
// measured in the same run; nothing is judged.
import { execSync } from "node:child_process";
import { StringStream } from "@codemirror/language";
import { verilog } from "@codemirror/legacy-modes/mode/verilog";
import { EditorState } from "@codemirror/state";
import { it } from "vitest";
import { highlightField, highlightText, languageFacet } from "../src/editor/highlight.ts";
import { markerField, metadataMarkers } from "../src/editor/markers.ts";
import { editorChangesToSourceChanges, normalizeLineEndings, SourceOffsetMap } from "../src/editor/offset-map.ts";
import { sourceField, sourceText } from "../src/editor/source-field.ts";
import { editorExtensions, freshState, proposedEdit, type EditorHooks } from "../src/editor/editor-setup.ts";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { chainModule, coreDesign } from "./designs.ts";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
function time(run: () => void, rounds: number): number {
  run();
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}
const ms = (value: number) => `${value.toFixed(2)} ms`;

/** A 1 MB design with CR LF endings, some non-ASCII comments and `metadata` metadata comments. */
function design(metadata: number): string {
  const plain = (i: number) =>
    `// Zähler ${i}: zählt Takte, µ-Schritte\r\nmodule count${i} #(parameter int W = 8) (input logic clk, rst_n,\r\n` +
    `    output logic [W-1:0] q);\r\n  always_ff @(posedge clk or negedge rst_n)\r\n` +
    `    if (!rst_n) q <= '0;\r\n    else q <= q + 8'h01; /* wraps */\r\nendmodule\r\n\r\n`;
  const marked = (i: number) =>
    `module block${i} (input logic clk, input logic [7:0] a, output logic [7:0] y);\r\n` +
    `/* @vorlen.begin {"version":1,"id":"b_${i}","target":"block","name":"Stage ${i}","views":{}} */\r\n` +
    `  always_ff @(posedge clk) y <= a ^ 8'h5A;\r\n/* @vorlen.end b_${i} */\r\nendmodule\r\n\r\n`;
  let text = "";
  let marks = 0;
  for (let i = 0; text.length < 1_000_000; i++) {
    // Two metadata comments per marked module, spread evenly.
    if (marks < metadata && i % 10 === 0) {
      text += marked(i);
      marks += 2;
    } else text += plain(i);
  }
  return text;
}

function legacyVerilog(text: string): number {
  let tokens = 0;
  const state = verilog.startState!(2);
  for (const line of text.split("\n")) {
    const stream = new StringStream(line, 4, 2);
    while (!stream.eol()) {
      verilog.token(stream, state);
      tokens++;
      stream.start = stream.pos;
    }
  }
  return tokens;
}

it("measures the offset map, highlighting and a keystroke on a 1 MB file", () => {
  const cpu = execSync("lscpu | grep 'Model name' || true").toString().trim();
  const load = execSync("uptime").toString().trim();
  const text = design(500);
  const display = normalizeLineEndings(text);
  const lines: string[] = [`== source editor (node ${process.version}); ${cpu}; ${load}`];
  lines.push(`text: ${(text.length / 1e6).toFixed(2)} M UTF-16 units, CR LF endings`);

  const bare = time(() => {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    if (bytes < 0) throw new Error("unreachable");
  }, 21);
  const map = time(() => new SourceOffsetMap(text), 21);
  lines.push(`offset map ${ms(map)} against a bare charCodeAt loop counting UTF-8 bytes ${ms(bare)}: ` +
    `ratio ${(map / bare).toFixed(2)} (target at most 2)`);

  const scratch = time(() => highlightText(display, "sv"), 7);
  const legacy = time(() => legacyVerilog(display), 7);
  lines.push(`highlighting from scratch ${ms(scratch)} against the legacy Verilog tokenizer ${ms(legacy)}: ` +
    `ratio ${(scratch / legacy).toFixed(2)} (target at most 1)`);

  let state = EditorState.create({
    doc: display,
    extensions: [sourceText(text), languageFacet.of("sv"), highlightField, metadataMarkers()],
  });
  state.field(markerField);
  const middle = display.indexOf("\n", display.length >> 1);
  let flip = false;
  const keystroke = time(() => {
    // Type a character, then take it back, so the text stays the same size.
    const changes = flip ? { from: middle, to: middle + 1 } : { from: middle, insert: "x" };
    flip = !flip;
    const tr = state.update({ changes, userEvent: "input.type" });
    const next = tr.state;
    next.field(sourceField);
    next.field(highlightField);
    next.field(markerField);
    editorChangesToSourceChanges(state.field(sourceField), next.field(sourceField), tr.changes);
    state = next;
  }, 41);
  const markers = state.field(markerField).markers.length;
  lines.push(`keystroke in the middle (source field, map, replay check, highlighting, ${markers} markers): ` +
    `${ms(keystroke)} (target at most 4 ms); highlighting from scratch is ${(scratch / keystroke).toFixed(1)} times ` +
    `that (target at least 20)`);
  console.log(lines.join("\n"));
});

const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const hooks: EditorHooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };
const settings = { fontSize: 13, tabSize: 4, wrap: false };

/** One keystroke through the source editor's whole configuration and the veto's conversion. */
function dispatchCost(text: string, at: number): { dispatch: number; fields: number } {
  let state = freshState(text, editorExtensions(text, "sv", settings, hooks));
  const position = state.field(sourceField).sourceToEditor(at);
  let flip = false;
  const spec = () => {
    const changes = flip ? { from: position, to: position + 1 } : { from: position, insert: " " };
    flip = !flip;
    return { changes, selection: { anchor: position + (flip ? 1 : 0) }, userEvent: "input.type" };
  };
  const dispatch = time(() => {
    const tr = state.update(spec());
    if (!proposedEdit([tr])) throw new Error("unreachable");
    state = tr.state;
  }, 41);
  // The baseline in the same run: the text fields alone, without the veto's conversion.
  let bare = EditorState.create({
    doc: normalizeLineEndings(text),
    extensions: [sourceText(text), languageFacet.of("sv"), highlightField, metadataMarkers()],
  });
  const fields = time(() => {
    const tr = bare.update(spec());
    tr.state.field(markerField);
    bare = tr.state;
  }, 41);
  return { dispatch, fields };
}

it("measures a keystroke's dispatch through the whole source editor configuration", () => {
  const cpu = execSync("lscpu | grep 'Model name' || true").toString().trim();
  const load = execSync("uptime").toString().trim();
  const lines: string[] = [`== source editor dispatch (node ${process.version}); ${cpu}; ${load}`];
  const core = existsSync(requests) ? coreDesign(requests) : undefined;
  const one = core ?? (() => {
    const text = chainModule("core", 880);
    return { text, editAt: text.indexOf("else r440 <=") + 4 };
  })();
  const large = design(500);
  const cases = [
    { name: core ? "100 KB one-unit core" : "100 KB chain module (no native requests file)", ...one },
    { name: "1 MB file with CR LF endings and 500 metadata comments", text: large, editAt: large.indexOf("\r\n", large.length >> 1) },
  ];
  for (const { name, text, editAt } of cases) {
    const { dispatch, fields } = dispatchCost(text, editAt);
    lines.push(`${name} (${(text.length / 1e3).toFixed(0)} K units): keystroke dispatch with history, search, ` +
      `markers and the veto's changes ${ms(dispatch)} (target at most 8 ms, half a frame); the text fields alone ` +
      `${ms(fields)}: ratio ${(dispatch / fields).toFixed(2)}`);
  }
  console.log(lines.join("\n"));
});
