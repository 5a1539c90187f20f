// The diagram geometry benchmark in Chromium: outlines and contacts of every block of the
// 1,000-node view, cold and warm, against the 16 ms frame; printed with the machine and its load.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import type { GeometryDesign, GeometryResult } from "./geometry.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-geometry");
const requests = resolve(
  process.env.HDL_BENCH_VIEW_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-270k.txt"),
);
const unitRequests = resolve(
  process.env.HDL_BENCH_UNITS_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-units-270k.txt"),
);
const rounds = Number(process.env.HDL_BENCH_GEOMETRY_ROUNDS ?? 15);

/** The structure views of the design a request file opens, as the engine in node derives them. */
function structureViews(client: EngineClient, path: string): { views: Graphic[]; bytes: number } {
  const open = JSON.parse(readFileSync(path, "utf8").split("\n")[0] ?? "") as { text: string };
  client.request({ op: "open", document: path, language: "sv", text: open.text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: path, revision: 0 });
  return { views: snapshot!.views.filter((v: Graphic) => v.kind === "structure"), bytes: open.text.length };
}

/** The grown one-unit design's largest view, and every view of the many small units. */
function benchDesigns(): { designs: GeometryDesign[]; notes: string[] } {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  const client = EngineClient.fromExports(instance.exports as unknown as EngineExports);
  const core = structureViews(client, requests);
  const largest = core.views.sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  const units = structureViews(client, unitRequests);
  const kb = (n: number) => `${(n / 1024).toFixed(0)} KB`;
  return {
    designs: [
      { name: "one unit", views: JSON.stringify([largest]) },
      { name: "many units", views: JSON.stringify(units.views) },
    ],
    notes: [
      `one unit: the ${kb(core.bytes)} one-unit design's largest view, ${largest.nodes.length} nodes`,
      `many units: the ${kb(units.bytes)} many-units design's ${units.views.length} structure views, ` +
        `${units.views.reduce((n, v) => n + v.nodes.length, 0)} nodes`,
    ],
  };
}

const ms = (value: number) => `${value.toFixed(3)} ms`;
const frame = (value: number) => `${((value / 16) * 100).toFixed(1)} % of 16 ms`;

it("measures outlines and contacts of every block of the 1,000-node view", async () => {
  const { designs, notes } = benchDesigns();
  const { result, machine } = await runBenchPage<GeometryResult>(pageOut, "geometry.html", "runGeometryBench", [designs, rounds]);
  const lines = [
    ...machine,
    `== diagram geometry: outlines and contacts of every block (median of ${rounds}; frame interval measured in ` +
      `this run ${ms(result.frameInterval)})`,
    ...notes,
    ...result.shapes.flatMap((s, i) => {
      // The targets are the derived view's; the shaped one shows what symbols cost.
      const target = (text: string) => (i === 0 ? ` (target at most ${text})` : "");
      return [
        `${s.name}: ${s.blocks} blocks, ${s.pins} pins (${s.names} names, one per block)`,
        `  cold (empty cache): ${ms(s.cold)}, ${frame(s.cold)}${target("8 ms, half a frame")}`,
        `  warm, the same snapshot (a drag frame): ${ms(s.warmSame)}, ${frame(s.warmSame)}${target("1 ms")}`,
        `  warm, a new snapshot of equal records: ${ms(s.warmEqual)}, ${frame(s.warmEqual)}${target("1 ms")}; ` +
          `warm against cold ${(s.warmEqual / s.cold).toFixed(3)}`,
      ];
    }),
  ];
  writeFileSync(resolve(out, "..", "ui-geometry-bench.json"), JSON.stringify({ machine, ...result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-geometry-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
