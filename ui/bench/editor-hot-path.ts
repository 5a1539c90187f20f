// The source editor's hot path, measured the same way in node and in Chromium: every keystroke builds
// a new offset map, highlights and rescans markers. Only performance.now, so it runs in both.
import { StringStream } from "@codemirror/language";
import { verilog } from "@codemirror/legacy-modes/mode/verilog";
import { EditorState } from "@codemirror/state";
import { highlightField, highlightText, languageFacet } from "../src/editor/highlight.ts";
import { markerField, metadataMarkers } from "../src/editor/markers.ts";
import { editorChangesToSourceChanges, normalizeLineEndings, SourceOffsetMap } from "../src/editor/offset-map.ts";
import { sourceField, sourceText } from "../src/editor/source-field.ts";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** The median of `rounds` runs after one unmeasured run, and the longest. */
export function time(run: () => void, rounds: number): { median: number; longest: number } {
  run();
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return { median: median(samples), longest: Math.max(...samples) };
}

/** A 1 MB design with CR LF endings, some non-ASCII comments and `metadata` metadata comments. */
export function metadataDesign(metadata: number): string {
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

export interface HotPathFigures {
  units: number;
  /** A bare charCodeAt loop counting UTF-8 bytes, and the offset map of the same text. */
  bare: number;
  map: number;
  /** Highlighting from scratch, and the legacy Verilog tokenizer over the same text. */
  scratch: number;
  legacy: number;
  /** A one-character edit in the middle: median and longest. */
  keystroke: number;
  longestKeystroke: number;
  markers: number;
}

export function measureHotPath(): HotPathFigures {
  const text = metadataDesign(500);
  const display = normalizeLineEndings(text);
  const bare = time(() => {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    if (bytes < 0) throw new Error("unreachable");
  }, 21).median;
  const map = time(() => new SourceOffsetMap(text), 21).median;
  const scratch = time(() => highlightText(display, "sv"), 7).median;
  const legacy = time(() => legacyVerilog(display), 7).median;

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
  }, 81);
  return {
    units: text.length, bare, map, scratch, legacy, keystroke: keystroke.median, longestKeystroke: keystroke.longest,
    markers: state.field(markerField).markers.length,
  };
}

const ms = (value: number) => `${value.toFixed(2)} ms`;

/** The figures as report lines, each against its baseline from the same run. */
export function hotPathLines(f: HotPathFigures): string[] {
  return [
    `text: ${(f.units / 1e6).toFixed(2)} M UTF-16 units, CR LF endings`,
    `offset map ${ms(f.map)} against a bare charCodeAt loop counting UTF-8 bytes ${ms(f.bare)}: ratio ${(f.map / f.bare).toFixed(2)} (target at most 2)`,
    `highlighting from scratch ${ms(f.scratch)} against the legacy Verilog tokenizer ${ms(f.legacy)}: ratio ${(f.scratch / f.legacy).toFixed(2)} (target at most 1)`,
    `keystroke in the middle (source field, map, replay check, highlighting, ${f.markers} markers): ${ms(f.keystroke)} median, ` +
      `${ms(f.longestKeystroke)} longest (target at most 4 ms); highlighting from scratch is ${(f.scratch / f.keystroke).toFixed(1)} times that (target at least 20)`,
  ];
}
