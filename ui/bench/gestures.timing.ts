// The diagram gesture benchmark in Chromium: dragging the block with the most wires across the
// largest structure view of the one-unit design at 100 KB and at 270 KB (the 1,000-node view) with
// 60 pointer moves (the page's work per move: node preview, layout with the route cache, drawing),
// the release with its `keepsRoutes`, and the round trip of a block move at release on the 100 KB
// one-unit design, the engine's share apart.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { coreDesign } from "./designs.ts";
import type { DragFigures, TripFigures } from "./gestures-page.ts";
import { runBenchPage } from "./run-page.ts";
import { structureInputs } from "./views-input.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-gestures");
const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const wasm = resolve(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm"));
const moves = 60;
const rounds = 7;

const ms = (v: number) => `${v.toFixed(2)} ms`;
const sorted = (values: readonly number[]) => [...values].sort((a, b) => a - b);
const quantile = (values: readonly number[], q: number) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))]!;

it("drags a block across the 1,000-node view and times the round trip at release", async () => {
  const designs = structureInputs().map((i) => i.design);
  const core = readFileSync(requests, "utf8").length > 0 ? coreDesign(requests).text : null;
  const { result, machine } = await runBenchPage<{ drags: DragFigures[]; trip: TripFigures | null }>(
    pageOut, "gestures.html", "runGestureBench", [designs, core, moves, rounds], { "engine.wasm": wasm },
  );
  const lines = [...machine, "== diagram gestures"];
  for (const d of result.drags) {
    lines.push(
      `${d.name} one-unit design, largest structure view: ${d.nodes} nodes, ${d.wires} wires (${d.unrouted} that its layout cannot route); the busiest block dragged with ${d.moves.length} pointer moves, out across the view and back to a routable place 5 grid steps from its start; at release one move sent and the new place drawn once it comes back`,
      `  per move, event to committed drawing (node preview, layout with the route cache, followers, drawing, style and layout): median ${ms(quantile(d.moves, 0.5))}, 95th percentile ${ms(quantile(d.moves, 0.95))} (target 16 ms), worst ${ms(Math.max(...d.moves))}; late commits ${d.late} (target 0)`,
      `  of it the layout model (preview layout with the route cache): median ${ms(quantile(d.layouts, 0.5))}, 95th percentile ${ms(quantile(d.layouts, 0.95))}; the rest (gesture, drawing, style and layout) median ${ms(quantile(d.moves.map((m, k) => m - d.layouts[k]!), 0.5))}`,
      `  release (snap, followers, keepsRoutes, send): ${ms(d.release)}; keepsRoutes ${d.keepsRoutes.map(ms).join(", ")} (target 8 ms); sent ${d.sent}, block moved ${d.moved}`,
    );
  }
  const t = result.trip;
  if (t) {
    const median = (f: (x: TripFigures["first"]) => number) => quantile(t.later.map(f), 0.5);
    lines.push(
      "100 KB one-unit design, largest structure view: the busiest block moved 5 grid steps at release, through the workspace session",
      `  first move after opening: ${ms(t.first.total)} ("presentation" ${ms(t.first.presentation)}, "edit" ${ms(t.first.edit)}, the rest ${ms(t.first.total - t.first.presentation - t.first.edit)}); the page instance's derivation after opening, a task of its own before it: ${ms(t.ahead)}; the preparation warm-up after the first diagrams show, another: ${ms(t.warmUp)}`,
      `  later moves, median of ${t.later.length}: ${ms(median((x) => x.total))} (target 16 ms): engine "presentation" ${ms(median((x) => x.presentation))} (target 8 ms), engine "edit" ${ms(median((x) => x.edit))}, page ${ms(median((x) => x.total - x.presentation - x.edit))}`,
    );
  }
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-gestures-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-gestures-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
