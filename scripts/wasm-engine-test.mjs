// Runs requests through the engine's WebAssembly module, instantiated with no imports.
import { readFileSync } from "node:fs";

const module = new WebAssembly.Module(readFileSync(process.argv[2]));
const imports = WebAssembly.Module.imports(module);
if (imports.length !== 0) {
  console.error(`wasm engine: the module imports ${imports.map((i) => `${i.module}.${i.name}`).join(", ")}`);
  process.exit(1);
}
const { memory, hdl_alloc, hdl_free, hdl_request } = new WebAssembly.Instance(module, {}).exports;

function call(bytes) {
  const at = hdl_alloc(bytes.length);
  new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
  const packed = hdl_request(at, bytes.length);
  hdl_free(at, bytes.length);
  const address = Number(packed & 0xffffffffn);
  const length = Number(packed >> 32n);
  const reply = new TextDecoder().decode(new Uint8Array(memory.buffer, address, length));
  hdl_free(address, length);
  return reply;
}
const request = (value) => call(new TextEncoder().encode(typeof value === "string" ? value : JSON.stringify(value)));

let failed = 0;
let passed = 0;
function expect(name, actual, check) {
  if (check(actual)) {
    passed += 1;
  } else {
    failed += 1;
    console.error(`wasm engine: ${name}: got ${actual}`);
  }
}
const is = (expected) => (actual) => actual === expected;
const result = (reply) => JSON.parse(reply).result;

expect("open", request({ op: "open", document: "a.sv", text: "module m;\nendmodule\n" }),
  is('{"ok":true,"result":{"revision":0,"stage":0}}'));
expect("edit", request({ op: "edit", document: "a.sv", revision: 0, changes: [{ from: 7, to: 8, insert: "top" }] }),
  is('{"ok":true,"result":{"bytes":22,"inserted":[2,3],"pieces":3,"removed":[],"revision":1}}'));
expect("source", result(request({ op: "source", document: "a.sv" })).text, is("module top;\nendmodule\n"));
const stages = [];
for (let i = 0; i < 5; i += 1) stages.push(result(request({ op: "derive", document: "a.sv", revision: 1 })).stage);
expect("five derives", stages.join(","), is("1,2,3,4,4"));
expect("tokens", result(request({ op: "analyze", document: "a.sv" })).tokens[0].text, is("module"));
expect("stale derive", request({ op: "derive", document: "a.sv", revision: 0 }),
  is('{"error":"Superseded derivation snapshot","ok":false}'));
expect("missing op", request("{}"), is('{"error":"missing field `op` at line 1 column 2","ok":false}'));
expect("not JSON", request("nope"), (r) => r.startsWith('{"error":"expected') && r.endsWith('","ok":false}'));
expect("trailing", request('{"op":"capabilities"} x'), is('{"error":"trailing characters at line 1 column 23","ok":false}'));
expect("bad utf-8", call(new Uint8Array([0x7b, 0xe2, 0x82, 0x28, 0x7d])),
  is('{"error":"invalid utf-8 sequence of 2 bytes from index 1","ok":false}'));
expect("cut utf-8", call(new Uint8Array([0x22, 0xe2, 0x82])),
  is('{"error":"incomplete utf-8 byte sequence from index 1","ok":false}'));
const deep = `{"op":"capabilities","x":${"[".repeat(126)}${"]".repeat(126)}}`;
expect("deepest request", JSON.parse(request(deep)).ok, is(true));
expect("too deep", request(`{"op":"capabilities","x":${"[".repeat(127)}${"]".repeat(127)}}`),
  (r) => r.startsWith('{"error":"recursion limit exceeded'));
// Statements nested past the readers' depth limit must not exhaust the module's stack.
const nested = (depth) =>
  `module n(input logic clk, input logic a, output logic q);\n  always @(posedge clk) ` +
  "if (a) begin ".repeat(depth) + "q <= a; " + "end ".repeat(depth) + "\nendmodule\n";
for (const depth of [127, 400]) {
  request({ op: "open", document: `deep${depth}.sv`, text: nested(depth) });
  expect(`statements nested ${depth} deep`, result(request({ op: "analyze", document: `deep${depth}.sv` })).stage, is(4));
}
// A machine whose case labels name the deepest chain of constants the encoding evaluates:
// 128 names, each through 32 type aliases to a bound as deep as the expression reader allows.
const deepest = (next) => `N${next}` + " + 0".repeat(255);
let chain = "module deepfsm(input logic clk, input logic go);\n  logic [7:0] state;\n";
for (let k = 0; k + 1 < 128; k += 1) {
  chain += `  typedef logic [${deepest(k + 1)} : 0] A${k}_31;\n`;
  for (let j = 30; j >= 0; j -= 1) chain += `  typedef A${k}_${j + 1} A${k}_${j};\n`;
  chain += `  localparam A${k}_0 N${k} = ${deepest(k + 1)};\n`;
}
chain += "  localparam N127 = 0;\n  always_ff @(posedge clk)\n    case (state)\n" +
  "      N0: if (go) state <= N1;\n      N1: state <= N0;\n    endcase\nendmodule\n";
request({ op: "open", document: "deepfsm.sv", text: chain });
const machine = result(request({ op: "analyze", document: "deepfsm.sv" }));
expect("machine of the deepest labels", machine && machine.stage, is(4));
expect("its view", machine && machine.views.filter((v) => v.kind === "fsm").length, is(1));
expect("empty", call(new Uint8Array(0)), (r) => r.startsWith('{"error":"EOF while parsing a value'));
expect("workspace kept", result(request({ op: "project_version" })).documents["a.sv"], is(1));

console.log(`wasm engine: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
