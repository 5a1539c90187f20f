// The instance and bundle editing benchmark in Chromium, on a generated 1 MB design of ten files
// with 400 definitions and a top scope of 5,000 signals and 200 instances, derived by the real
// engine: a keystroke in the module library's search and in the bundle editor's filter, the
// connect targets of a bundle over the 200 instances, and an Apply in the instance editor on a
// 100 KB module right after a one-character edit, against the page thread's 16 ms frame.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Bindings, Snapshot } from "../src/records/snapshot.ts";
import type { InstancesBenchInput, InstancesBenchResult } from "./instances.tsx";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-instances");
const wasm = resolve(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm"));
const rounds = Number(process.env.HDL_BENCH_INSTANCES_ROUNDS ?? 20);

const PORTS = ["clk", "rst_n", "i0", "i1", "i2", "i3", "o0", "o1", "o2", "o3"];

/** One leaf module with an interface bundle of its four inputs, padded to about 2.5 KB. */
function leaf(name: string, identity = true): string {
  const body = Array.from({ length: 40 }, (_, k) => `  assign t${k} = (i${k % 4} ^ i${(k + 1) % 4}) + W'(${k});\n`).join("");
  return `module ${name} #(parameter int unsigned W = 8, parameter bit INV = 1'b0) (
  input  logic         clk,
  input  logic         rst_n,
${[0, 1, 2, 3].map((k) => `  input  logic [W-1:0] i${k},\n`).join("")}${[0, 1, 2].map((k) => `  output logic [W-1:0] o${k},\n`).join("")}  output logic [W-1:0] o3
);
  logic [W-1:0] ${Array.from({ length: 40 }, (_, k) => `t${k}`).join(", ")};
${body}  always_ff @(posedge clk or negedge rst_n) begin : regs
    if (!rst_n) begin
      o0 <= '0; o1 <= '0; o2 <= '0; o3 <= '0;
    end else begin
      o0 <= INV ? ~(t0 ^ t4 ^ t8) : (t0 ^ t4 ^ t8);
      o1 <= t1 + t5 + t9 + t12;
      o2 <= t2 - t6 - t10 - t13;
      o3 <= {t3[W-2:0], t7[W-1]} ^ t11;
    end
  end
endmodule${identity ? ` //&id=${name}` : ""}
`;
}

function design(): { document: string; language: "sv"; text: string }[] {
  const files: { document: string; language: "sv"; text: string }[] = [];
  for (let f = 0; f < 10; f++) {
    const names = Array.from({ length: 40 }, (_, j) => `blk_${f}_${j}`);
    let text = names.map((n) => leaf(n)).join("\n");
    if (f === 0) {
      const signals = Array.from({ length: 5000 }, (_, k) => `  logic [7:0] s${k};\n`).join("");
      const instances = Array.from({ length: 200 }, (_, k) => {
        const port = (p: string, i: number) => `.${p}(${p === "clk" || p === "rst_n" ? p : `s${(k * 10 + i) % 5000}`})`;
        return `  ${names[k % 40]} #(.W(8)) u_${k} (${PORTS.map(port).join(", ")});\n`;
      }).join("");
      text += `\nmodule bench_top (input logic clk, input logic rst_n);\n${signals}${instances}endmodule\n`;
      const bundles = names.map((n) => `${n} = module(_) with {"bundles":[{"id":"in_${n}","members":[${[0, 1, 2, 3].map((k) => `{"name":"i${k}","signal":"i${k}"}`).join(",")}],"name":"in"}]}`);
      text += `/* @vorlen.data\n${bundles.join("\n")}\n*/\n`;
    }
    files.push({ document: `bench_${f}.sv`, language: "sv", text });
  }
  return files;
}

/** A module of about 100 KB holding one instance, for the Apply. */
function bigModule(): string {
  const lines = Array.from({ length: 2400 }, (_, k) => `  assign w${k} = (a[${k % 8}] & b[${(k + 3) % 8}]) ^ w${(k + 7) % 2400};\n`).join("");
  return `${leaf("blk_apply", false)}
module apply_top (input logic clk, input logic rst_n, input logic [7:0] a, input logic [7:0] b, output logic [7:0] y);
  logic ${Array.from({ length: 2400 }, (_, k) => `w${k}`).join(", ")};
${lines}  blk_apply #(.W(8)) u_apply (.clk(clk), .rst_n(rst_n), .i0(a), .i1(b), .i2(a), .i3(b), .o0(y), .o1(), .o2(), .o3());
endmodule
// end
`;
}

function derive(): InstancesBenchInput {
  const instance = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(readFileSync(wasm))), {});
  const client = EngineClient.fromExports(instance.exports as unknown as EngineExports);
  const sources = design();
  client.request({ op: "project", sources });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "bench_0.sv", revision: 0 });
  const top = snapshot!.views.find((v) => v.kind === "structure" && v.title === "bench_top")!;
  const bindings = (snapshot as unknown as { bindings: Bindings }).bindings;
  const bytes = sources.reduce((n, s) => n + new TextEncoder().encode(s.text).length, 0);
  return { library: snapshot!.library, top, declarations: bindings.declarations, designBytes: bytes, apply: bigModule() };
}

const ms = (value: number) => `${value.toFixed(2)} ms`;
const frames = (value: number) => `${(value / 16).toFixed(2)} frames`;

it("measures instance and bundle editing on a 1 MB design", async () => {
  const input = derive();
  const { result, machine } = await runBenchPage<InstancesBenchResult>(pageOut, "instances.html", "runInstancesBench", [input, rounds], {
    "engine.wasm": wasm,
  });
  const r = result;
  const lines = [
    ...machine,
    `== instance and bundle editing (median and p95 of ${rounds} rounds; frame budget 16 ms)`,
    `design: ${(input.designBytes / 1_000_000).toFixed(2)} MB in ten files, ${r.definitions} definitions, a top of ${r.signals} signals and ${r.instances} instances`,
    `module library search, one keystroke: page-thread work median ${ms(r.searchWork.median)}, p95 ${ms(r.searchWork.p95)} (${frames(r.searchWork.p95)}); ` +
      `to the next frame median ${ms(r.search.median)}, p95 ${ms(r.search.p95)}`,
    `bundle editor filter over ${r.signals} signals, one keystroke: page-thread work median ${ms(r.filterWork.median)}, p95 ${ms(r.filterWork.p95)} (${frames(r.filterWork.p95)}); ` +
      `to the next frame median ${ms(r.filter.median)}, p95 ${ms(r.filter.p95)}`,
    `bundleTargets over ${r.instances} instances (${r.targets} targets): median ${ms(r.targetsTime.median)}, p95 ${ms(r.targetsTime.p95)}`,
    `instance editor Apply on a ${(r.applyBytes / 1024).toFixed(0)} KB module right after a one-character edit, to the next frame: ` +
      `median ${ms(r.apply.median)}, p95 ${ms(r.apply.p95)} (${frames(r.apply.p95)}); ` +
      `engine preparation median ${ms(r.engine.median)}, p95 ${ms(r.engine.p95)}; page's own part median ${ms(r.page.median)}, p95 ${ms(r.page.p95)} (${frames(r.page.p95)})`,
  ];
  writeFileSync(resolve(out, "..", "ui-instances-bench.json"), JSON.stringify({ machine, result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-instances-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
