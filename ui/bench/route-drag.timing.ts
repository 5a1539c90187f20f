// The route editor's waypoint drag on a large structure view, in node: a module of 500 processes
// and 2,000 signals laid out once, then each pointer move of a three-waypoint drag re-laid out with
// the moved route as the preview (the canvas's work per move outside drawing), against 16 ms.
import { execSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { LayoutModel, type LayoutInput, type WireEntry } from "../src/diagram/layout.ts";
import { wireRoute } from "../src/diagram/presentation.ts";
import { insertPoint, movePoints, routePath } from "../src/diagram/route-edit.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { SignalRoute } from "../src/records/presentation.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { meshModule } from "./designs.ts";
import { median } from "./figures.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const moves = Number(process.env.HDL_BENCH_DRAG_MOVES ?? 60);
const BLOCKS = 500;
const GRID = 8;

const ms = (v: number) => `${v.toFixed(2)} ms`;

it("previews a three-waypoint drag on a view of 500 processes and 2,000 signals", () => {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const client = EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as EngineExports);
  const text = meshModule(BLOCKS);
  client.request({ op: "project", sources: [{ document: "mesh.sv", language: "sv", text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: "mesh.sv" });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "mesh.sv", revision });
  const view = snapshot!.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  const model = new LayoutModel();
  const base: LayoutInput = { view, views: snapshot!.views, preferences: { grid: GRID } };
  let t = performance.now();
  const layout = model.layout(base);
  const first = performance.now() - t;
  // The longest routed, editable wire gets three waypoints along its path.
  const wires = layout.routes.filter((w) => w.editable && w.path !== null);
  const wire: WireEntry = wires.sort((a, b) => b.path!.length - a.path!.length)[0]!;
  let route: SignalRoute = wireRoute(wire);
  const g = wire.geometry;
  for (const f of [0.25, 0.5, 0.75]) {
    const at = { x: g.from.x + (g.to.x - g.from.x) * f, y: g.from.y + (g.to.y - g.from.y) * f };
    route = insertPoint(route, g, at)?.route ?? route;
  }
  const times: number[] = [];
  const checks: number[] = [];
  for (let i = 0; i < moves; i++) {
    const dx = GRID * ((i % 10) - 5);
    const dy = GRID * (((i * 3) % 10) - 5);
    const moved = movePoints(route, route.points.map((_, k) => k), dx, dy);
    t = performance.now();
    routePath(g, moved);
    checks.push(performance.now() - t);
    t = performance.now();
    model.layout({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: moved } }, { dragging: true });
    times.push(performance.now() - t);
  }
  const lines = [
    `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `node: ${process.version}`,
    `== route editor waypoint drag (${route.points.length} waypoints), ${layout.blocks.size} blocks, ${layout.routes.length} wires, module ${(text.length / 1024).toFixed(0)} KB; median of ${moves} moves`,
    `first layout ${ms(first)}; per move: path check ${ms(median(checks))}, preview layout ${ms(median(times))} (max ${ms(Math.max(...times))}), ${((median(times) / 16) * 100).toFixed(1)} % of 16 ms`,
  ];
  mkdirSync(resolve(out, ".."), { recursive: true });
  writeFileSync(resolve(out, "..", "ui-route-drag-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
}, 600_000);
