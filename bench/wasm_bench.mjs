// The request sequence of bench/dispatch_bench.cpp through the WebAssembly build in node.
// Usage: node bench/wasm_bench.mjs <hdl_engine.wasm> <requests, one a line> [dispatch_bench JSON]
// Prints the time of one whole sequence, each reply read back as text as the page would, and,
// given the native benchmark's JSON result, the ratio of the two.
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

// Time spent inside hdl_request alone, beside the whole call.
let inside = 0;
function call(bytes) {
  const at = hdl_alloc(bytes.length);
  new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
  const start = performance.now();
  const packed = hdl_request(at, bytes.length);
  inside += performance.now() - start;
  hdl_free(at, bytes.length);
  const address = Number(packed & 0xffffffffn);
  const length = Number(packed >> 32n);
  const reply = decoder.decode(new Uint8Array(memory.buffer, address, length));
  hdl_free(address, length);
  return reply;
}

function sequence() {
  let bytes = 0;
  for (const request of requests) bytes += call(request).length;
  return bytes;
}

for (const request of requests) {
  const reply = call(request);
  if (!reply.startsWith('{"ok":true')) {
    console.error(`wasm bench: a request failed: ${reply.slice(0, 200)}`);
    process.exit(1);
  }
}
for (let i = 0; i < 3; i += 1) sequence();

const rounds = 20;
const whole = [];
const engine = [];
for (let i = 0; i < rounds; i += 1) {
  inside = 0;
  const start = performance.now();
  sequence();
  whole.push(performance.now() - start);
  engine.push(inside);
}
const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[Math.floor(list.length / 2)];
const range = (list) => `${sorted(list)[0].toFixed(1)}..${sorted(list)[list.length - 1].toFixed(1)}`;
console.log(`wasm: ${requests.length} requests per sequence, ${rounds} sequences`);
console.log(`wasm: whole calls  median ${median(whole).toFixed(1)} ms (${range(whole)})`);
console.log(`wasm: hdl_request  median ${median(engine).toFixed(1)} ms (${range(engine)})`);

if (nativePath) {
  const native = JSON.parse(readFileSync(nativePath, "utf8")).benchmarks
    .find((b) => b.name === "BM_RequestSequence" && (b.run_type ?? "iteration") === "iteration");
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[native.time_unit];
  const nativeMs = native.real_time * scale;
  console.log(`native: ${nativeMs.toFixed(1)} ms per sequence`);
  // The native benchmark hands its replies over as bytes; node's turning them into strings
  // (most of the difference between the two wasm figures) has no native counterpart.
  console.log(`wasm/native: ${(median(engine) / nativeMs).toFixed(2)} (hdl_request against ` +
    `Workspace::dispatch), ${(median(whole) / nativeMs).toFixed(2)} (whole calls, replies ` +
    `decoded to strings)`);
}
