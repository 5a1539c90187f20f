// The route editor's waypoint drag on a large structure view, in node: a module of 500 processes
// and 2,000 signals laid out once, then each pointer move of a three-waypoint drag re-laid out with
// the moved route as the preview (the canvas's work per move outside drawing), against 16 ms.
import { execSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import type { LayoutInput } from "../src/diagram/layout.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { meshModule } from "./designs.ts";
import { median } from "./figures.ts";
import { threeWaypointDrag } from "./route-drag-run.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const moves = Number(process.env.HDL_BENCH_DRAG_MOVES ?? 60);
const BLOCKS = 500;
const GRID = 8;

const ms = (v: number) => `${v.toFixed(2)} ms`;

it("previews a three-waypoint drag on a view of 500 processes and 2,000 signals", async () => {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const client = EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as EngineExports);
  const text = meshModule(BLOCKS);
  client.request({ op: "project", sources: [{ document: "mesh.sv", language: "sv", text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: "mesh.sv" });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "mesh.sv", revision });
  const view = snapshot!.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  const base: LayoutInput = { view, views: snapshot!.views, preferences: { grid: GRID } };
  const run = await threeWaypointDrag(base, moves, GRID);
  const { first, checks, previews: times } = run;
  const lines = [
    `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `node: ${process.version}`,
    `== route editor waypoint drag (${run.waypoints} waypoints), ${run.blocks} blocks, ${run.wires} wires, module ${(text.length / 1024).toFixed(0)} KB; median of ${moves} moves`,
    `first layout ${ms(first)}; the editor's check as it opens ${ms(run.opening)}; previews laid out ahead when the editor opens ${run.prepared.map(ms).join(", ")}; first move ${ms(times[0]!)}; per move: path check ${ms(median(checks))}, preview layout ${ms(median(times))} (max ${ms(Math.max(...times))}), ${((median(times) / 16) * 100).toFixed(1)} % of 16 ms`,
  ];
  mkdirSync(resolve(out, ".."), { recursive: true });
  writeFileSync(resolve(out, "..", "ui-route-drag-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
}, 600_000);
