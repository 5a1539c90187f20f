// The AI benchmark in Chromium: naming candidates of a 100 KB module's stage-4 snapshot and of a
// file of many small modules, each against a bare JSON.parse of the same snapshot's tokens, and the
// proposal diff of a 2 MiB text with one changed line against splitting both texts into lines.
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { AiBenchResult, NamingDesign } from "./ai-naming.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-ai");
const rounds = Number(process.env.HDL_BENCH_AI_ROUNDS ?? 15);

/** One region's worth of logic: a register with reset and a combinational next value. */
function stage(n: number): string {
  return `  logic [15:0] acc${n}_q, acc${n}_d;
  always_comb begin
    acc${n}_d = acc${n}_q;
    unique case (mode)
      2'd0:    acc${n}_d = acc${n}_q + data;
      2'd1:    acc${n}_d = acc${n}_q ^ {data[7:0], data[15:8]};
      default: acc${n}_d = '0;
    endcase
  end
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) acc${n}_q <= '0;
    else        acc${n}_q <= acc${n}_d;
`;
}

const header = (name: string) => `module ${name} (
  input  logic        clk,
  input  logic        rst_n,
  input  logic [1:0]  mode,
  input  logic [15:0] data,
  output logic [15:0] sum
);
`;

function oneUnit(bytes: number): string {
  let body = "";
  for (let n = 0; body.length < bytes; n++) body += stage(n);
  return `${header("accumulators")}${body}  assign sum = acc0_q;\nendmodule\n`;
}

function manyUnits(bytes: number): string {
  let text = "";
  for (let n = 0; text.length < bytes; n++) text += `${header(`unit_${n}`)}${stage(0)}${stage(1)}  assign sum = acc0_q ^ acc1_q;\nendmodule\n\n`;
  return text;
}

function design(client: EngineClient, name: string, text: string): { design: NamingDesign; note: string } {
  client.request({ op: "project", sources: [{ document: name, language: "sv", text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: name });
  let snapshot: Snapshot | undefined;
  for (let s = 1; s <= 4; s++) snapshot = client.request<Snapshot>({ op: "derive", document: name, revision });
  const regions = snapshot!.syntax.modules.reduce((n, m) => n + m.regions.length, 0);
  return {
    design: { name, tokens: JSON.stringify(snapshot!.tokens), views: JSON.stringify(snapshot!.views), modules: JSON.stringify(snapshot!.syntax.modules) },
    note: `${name}: ${(text.length / 1024).toFixed(0)} KB, ${snapshot!.syntax.modules.length} modules, ${regions} regions`,
  };
}

const ms = (value: number) => `${value.toFixed(3)} ms`;

it("measures naming candidates and the proposal diff", async () => {
  mkdirSync(out, { recursive: true });
  const wasm = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const client = EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(wasm), {}).exports as unknown as EngineExports);
  const made = [design(client, "one unit", oneUnit(100 * 1024)), design(client, "many units", manyUnits(100 * 1024))];
  const diffText = oneUnit(2 * 1024 * 1024).slice(0, 2 * 1024 * 1024);
  const { result, machine } = await runBenchPage<AiBenchResult>(pageOut, "ai-naming.html", "runAiBench", [made.map((m) => m.design), diffText, rounds]);
  const lines = [
    ...machine,
    `== AI: naming candidates and proposal diff (median of ${rounds})`,
    ...made.map((m) => m.note),
    ...result.naming.map(
      (n) =>
        `${n.name}: ${n.tokens} tokens, ${n.candidates} candidates: namingCandidates ${ms(n.candidatesMs)}, JSON.parse of the tokens ` +
        `${ms(n.parse)}, ratio ${(n.candidatesMs / n.parse).toFixed(3)} (target at most 0.5)`,
    ),
    `proposalDiff of ${(result.diff.bytes / 1048576).toFixed(2)} MiB, ${result.diff.lines} lines, one changed: ${ms(result.diff.diff)}, ` +
      `splitting both texts ${ms(result.diff.split)}, ratio ${(result.diff.diff / result.diff.split).toFixed(3)} (target at most 2)`,
  ];
  writeFileSync(resolve(out, "..", "ui-ai-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
