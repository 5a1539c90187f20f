// The state-machine layout benchmark in Chromium: everything a drag recomputes on each frame of
// a state-machine view (hold angles, curves, annotation boxes, labels, fitted names) for the
// one-unit core's 40-state machine and a generated machine, cold and warm, against the 16 ms frame.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import type { FsmBenchResult } from "./fsm.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-fsm");
const requests = resolve(
  process.env.HDL_BENCH_FSM_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-100k.txt"),
);
const rounds = Number(process.env.HDL_BENCH_FSM_ROUNDS ?? 15);

/** The largest state-machine view of the one-unit design the request file opens. */
function coreMachine(): { view: Graphic | null; note: string } {
  if (!existsSync(requests)) return { view: null, note: `no ${requests}: the one-unit core is left out` };
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  const client = EngineClient.fromExports(instance.exports as unknown as EngineExports);
  const open = JSON.parse(readFileSync(requests, "utf8").split("\n")[0] ?? "") as { text: string };
  client.request({ op: "open", document: "core.sv", language: "sv", text: open.text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "core.sv", revision: 0 });
  const view = snapshot!.views.filter((v) => v.kind === "fsm").sort((a, b) => b.nodes.length - a.nodes.length)[0] ?? null;
  const actions = view?.fsm?.actions.length ?? 0;
  return {
    view,
    note: `core: the ${(open.text.length / 1024).toFixed(0)} KB one-unit design's largest machine, ${view?.nodes.length ?? 0} states, ` +
      `${view?.edges.length ?? 0} transitions, ${actions} actions`,
  };
}

const ms = (value: number) => `${value.toFixed(3)} ms`;
const frame = (value: number) => `${((value / 16) * 100).toFixed(1)} % of 16 ms`;
const share = (part: number, whole: number) => `${whole > 0 ? ((part / whole) * 100).toFixed(1) : "0.0"} %`;

it("measures the layout of a state-machine view", async () => {
  const { view, note } = coreMachine();
  const { result, machine } = await runBenchPage<FsmBenchResult>(pageOut, "fsm.html", "runFsmBench", [view, rounds]);
  const lines = [
    ...machine,
    `== state-machine layout: hold angles, curves, annotation boxes, labels, fitted names (median of ${rounds}; ` +
      `frame interval measured in this run ${ms(result.frameInterval)})`,
    note,
    ...result.figures.flatMap((f) => [
      `${f.name}: ${f.states} states, ${f.transitions} transitions, ${f.boxes} annotation boxes, ${f.labels} labels, ${f.measured} text measurements`,
      `  cold (nothing measured yet): ${ms(f.cold)}, ${frame(f.cold)} (target at most 8 ms); text measurement ${ms(f.textCold)}, ${share(f.textCold, f.cold)}`,
      `  warm (measurer warm, laid out from scratch): ${ms(f.warm)}, ${frame(f.warm)} (target at most 8 ms); text measurement ${ms(f.textWarm)}, ${share(f.textWarm, f.warm)}`,
      `  the same view again, its last layout carried: ${ms(f.carried)}`,
      `  drag frame, a state moved 6 units a frame, last layout carried (layout model): median ${ms(f.drag)}, ${frame(f.drag)}, worst ${ms(f.dragWorst)} (target at most 8 ms); the same frames from scratch ${ms(f.dragScratch)}`,
    ]),
  ];
  writeFileSync(resolve(out, "..", "ui-fsm-bench.json"), JSON.stringify({ machine, ...result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-fsm-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
