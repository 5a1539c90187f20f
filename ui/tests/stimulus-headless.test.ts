// @vitest-environment node
// The stimuli generated for the two examples, simulated by the headless program's "rtl-simulate"
// and "vhdl-simulate" under the installed Icarus Verilog and GHDL, record every observed signal.
// The native program comes from HDL_VORLEN_PROGRAM or the native build beside the page's.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import { StimulusGenerator } from "../src/simulation/stimulus.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

const program = resolve(process.env.HDL_VORLEN_PROGRAM ?? resolve(import.meta.dirname, "../../build/desktop/hdl-vorlen"));

let client: EngineClient;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

it.skipIf(!existsSync(program)).each([
  ["quick_counter.sv", "sv", "rtl-simulate", {}],
  ["blinker.vhd", "vhdl", "vhdl-simulate", { architecture: "rtl" }],
] as const)("simulates the generated inputs of %s headless", (file, language: Language, op, extra) => {
  const text = readFileSync(resolve(import.meta.dirname, "../../examples", file), "utf8");
  const snapshot = derived(client, file, language, text);
  const module = snapshot.syntax.modules.filter((m) => language === "sv" || m.kind === "architecture")[0]!;
  const stimulus = new StimulusGenerator().generate(module, language, snapshot.views, snapshot.counters);
  expect(stimulus.issues).toEqual([]);
  const request = { op, language, source: text, module: module.name, revision: 3, parameters: {}, dependencies: [], scenario: stimulus.scenario, ...extra };
  const ran = spawnSync(program, ["--headless"], { input: JSON.stringify(request) + "\n", encoding: "utf8", timeout: 60_000 });
  const reply = JSON.parse(ran.stdout.split("\n")[0] ?? "") as { ok: boolean; error?: string; result?: { signals: { name: string; samples: unknown[] }[] } };
  expect(reply.error).toBeUndefined();
  const signals = reply.result!.signals;
  expect(signals.map((s) => s.name)).toEqual(stimulus.scenario!.observe);
  for (const signal of signals) expect(signal.samples.length, signal.name).toBeGreaterThan(0);
});
