// Instantiates the engine's WebAssembly module with no imports and calls it once.
import { readFileSync } from "node:fs";

const path = process.argv[2];
const module = new WebAssembly.Module(readFileSync(path));
const imports = WebAssembly.Module.imports(module);
if (imports.length !== 0) {
  console.error(`wasm smoke: the module imports ${imports.map((i) => `${i.module}.${i.name}`).join(", ")}`);
  process.exit(1);
}
const instance = new WebAssembly.Instance(module, {});
const { memory, hdl_smoke, hdl_smoke_buffer } = instance.exports;
const text = new TextEncoder().encode('{ "b": [1, 2.5, "x"], "a": null }');
const at = hdl_smoke_buffer();
new Uint8Array(memory.buffer, at, text.length).set(text);
const written = hdl_smoke(at, text.length);
const expected = '{"a":null,"b":[1,2.5,"x"]}'.length;
if (written !== expected) {
  console.error(`wasm smoke: expected ${expected}, got ${written}`);
  process.exit(1);
}
console.log("wasm smoke: 1 passed, 0 failed");
