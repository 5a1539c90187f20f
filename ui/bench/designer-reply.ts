// The page side of the prepare-reply benchmark, run in Chromium: the desktop's reply for a drawing
// of the given size read as the bridge hands it on (parsed, the two files' bytes held once) against
// a bare JSON.parse of the same text.
import type { PreparedImportRecord } from "../src/records/designer.ts";
import { heldImport } from "../src/workspace/designer-import.ts";

export interface ReplyResult {
  textBytes: number;
  parse: number;
  convert: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

/** A reply in the desktop's field order: HDL text, edits, and the drawing as numbers. */
function replyText(drawingBytes: number): string {
  const source = `module controller(input logic clk, input logic rst);\n${"  // a state of the machine\n".repeat(200)}endmodule\n`;
  const numbers: string[] = new Array(drawingBytes);
  for (let i = 0; i < drawingBytes; i++) numbers[i] = String(i % 61 === 0 ? (i * 7) & 255 : 32 + (i % 90));
  return (
    `{"shapes":0,"name":"controller.imported.sv","language":"sv","source_before":${JSON.stringify(source)},` +
    `"source_after":${JSON.stringify(source)},"edits":[{"span":{"start":52,"end":52},"text":"// layout\\n"}],` +
    `"state":"source-bound-layout-prepared-partial","states":40,"routes":39,"archive":{"version":1,` +
    `"format":"hdl-designer-source-copy","source_path":"hdl/controller.sv","machine_uid":"42","world_scale":0.02,` +
    `"world_origin":[0,0],"project_document":{"path":"project.hdp","bytes":[91,104,100,108,93,10]},` +
    `"native_document":{"path":"lib/hds/controller/fsm.sm","bytes":[${numbers.join(",")}]},"retained":["A note."]}}`
  );
}

async function runReplyBench(drawingBytes: number, rounds: number): Promise<ReplyResult> {
  const text = replyText(drawingBytes);
  const parse: number[] = [];
  const convert: number[] = [];
  for (let round = 0; round < rounds; round++) {
    let start = performance.now();
    const bare = JSON.parse(text) as PreparedImportRecord;
    parse.push(performance.now() - start);
    if (bare.archive.native_document.bytes.length !== drawingBytes) throw new Error("reply not read");
    await new Promise((r) => setTimeout(r, 0));
    start = performance.now();
    const held = heldImport(JSON.parse(text) as PreparedImportRecord);
    convert.push(performance.now() - start);
    if (held.archive.native_document.bytes.size !== drawingBytes) throw new Error("bytes not held");
    await new Promise((r) => setTimeout(r, 0));
  }
  return { textBytes: text.length, parse: median(parse), convert: median(convert) };
}

(globalThis as unknown as Record<string, unknown>).runReplyBench = runReplyBench;
