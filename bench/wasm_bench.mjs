// The request sequence of bench/dispatch_bench.cpp through the WebAssembly build in node.
// Usage: node bench/wasm_bench.mjs <hdl_engine.wasm> <requests, one a line> [dispatch_bench JSON]
// Prints the time of one whole sequence, each reply read back as text as the page would; the
// time inside hdl_request of its "open" + "analyze" from scratch (the first two requests) and
// of its keystroke (an edit and four derives: the next five), and their ratio; and, given the
// native benchmark's JSON result, the ratios of the WebAssembly figures to the native ones.
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

const [wasmPath, requestsPath, nativePath] = process.argv.slice(2);
if (!wasmPath || !requestsPath) {
  console.error("usage: node bench/wasm_bench.mjs <hdl_engine.wasm> <requests> [native.json]");
  process.exit(2);
}
const { memory, hdl_alloc, hdl_free, hdl_request } = new WebAssembly.Instance(
  new WebAssembly.Module(readFileSync(wasmPath)), {}).exports;
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const requests = readFileSync(requestsPath, "utf8").split("\n").filter((line) => line !== "")
  .map((line) => encoder.encode(line));
// The parts of the sequence, as bench/request_sequence.hpp numbers them.
const openAnalyze = [0, 2];
const keystroke = [2, 7];

// Time spent inside hdl_request for each request of the last sequence.
const inside = new Array(requests.length).fill(0);
function call(bytes, index) {
  const at = hdl_alloc(bytes.length);
  new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
  const start = performance.now();
  const packed = hdl_request(at, bytes.length);
  inside[index] = performance.now() - start;
  hdl_free(at, bytes.length);
  const address = Number(packed & 0xffffffffn);
  const length = Number(packed >> 32n);
  const reply = decoder.decode(new Uint8Array(memory.buffer, address, length));
  hdl_free(address, length);
  return reply;
}

function sequence() {
  let bytes = 0;
  requests.forEach((request, index) => { bytes += call(request, index).length; });
  return bytes;
}

requests.forEach((request, index) => {
  const reply = call(request, index);
  if (!reply.startsWith('{"ok":true')) {
    console.error(`wasm bench: a request failed: ${reply.slice(0, 200)}`);
    process.exit(1);
  }
});
for (let i = 0; i < 3; i += 1) sequence();

const rounds = 20;
const whole = [];
const engine = [];
const parts = { openAnalyze: [], keystroke: [] };
const sum = ([first, last]) => inside.slice(first, last).reduce((a, b) => a + b, 0);
for (let i = 0; i < rounds; i += 1) {
  const start = performance.now();
  sequence();
  whole.push(performance.now() - start);
  engine.push(inside.reduce((a, b) => a + b, 0));
  parts.openAnalyze.push(sum(openAnalyze));
  parts.keystroke.push(sum(keystroke));
}
const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[Math.floor(list.length / 2)];
const range = (list) => `${sorted(list)[0].toFixed(1)}..${sorted(list)[list.length - 1].toFixed(1)}`;
console.log(`wasm: ${requests.length} requests per sequence, ${rounds} sequences`);
console.log(`wasm: whole calls  median ${median(whole).toFixed(1)} ms (${range(whole)})`);
console.log(`wasm: hdl_request  median ${median(engine).toFixed(1)} ms (${range(engine)})`);
const wasmOpen = median(parts.openAnalyze);
const wasmKey = median(parts.keystroke);
console.log(`wasm: open+analyze ${wasmOpen.toFixed(2)} ms, keystroke ${wasmKey.toFixed(2)} ms, ` +
  `keystroke/open+analyze ${(wasmKey / wasmOpen).toFixed(2)}`);

if (nativePath) {
  const native = JSON.parse(readFileSync(nativePath, "utf8")).benchmarks
    .find((b) => b.name === "BM_RequestSequence" && (b.run_type ?? "iteration") === "iteration");
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[native.time_unit];
  const nativeMs = native.real_time * scale;
  console.log(`native: ${nativeMs.toFixed(1)} ms per sequence; open+analyze ` +
    `${native.open_analyze_ms.toFixed(2)} ms, keystroke ${native.keystroke_ms.toFixed(2)} ms, ` +
    `keystroke/open+analyze ${native.keystroke_per_open_analyze.toFixed(2)}`);
  // The native benchmark hands its replies over as bytes; node's turning them into strings
  // (most of the difference between the two wasm figures) has no native counterpart.
  console.log(`wasm/native: ${(median(engine) / nativeMs).toFixed(2)} (hdl_request against ` +
    `Workspace::dispatch), ${(median(whole) / nativeMs).toFixed(2)} (whole calls, replies ` +
    `decoded to strings); open+analyze ${(wasmOpen / native.open_analyze_ms).toFixed(2)}, ` +
    `keystroke ${(wasmKey / native.keystroke_ms).toFixed(2)}`);
}
