// The editors' Apply in headless Chromium, with the real engine in the page: the node appearance
// form, the symbol outline editor and the route editor's appearance form, each applied on a 100 KB
// module right after a one-character edit (against 3 frames of page-thread time, the page's own part
// against one); and the route editor's three-waypoint drag on a view of 500 blocks and 2,000 wires,
// each pointer move's preview laid out, and laid out and drawn by the canvas (against the 16 ms frame).
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { chainModule, decoderModule, meshModule } from "./designs.ts";
import type { ApplyBenchResult, ApplyDesign, DragBenchResult } from "./editor-apply.tsx";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-editor-apply");
const wasm = resolve(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm"));
const rounds = Number(process.env.HDL_BENCH_APPLY_ROUNDS ?? 12);
const moves = Number(process.env.HDL_BENCH_DRAG_MOVES ?? 12);

const ms = (value: number) => `${value.toFixed(2)} ms`;
const frames = (value: number) => `${(value / 16).toFixed(2)} frames`;
const write = (name: string, lines: string[], data: unknown) => {
  writeFileSync(resolve(out, "..", `${name}.json`), JSON.stringify(data, null, 1));
  writeFileSync(resolve(out, "..", `${name}.txt`), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
};

it("measures the appearance, outline and route Apply on a 100 KB module in Chromium", async () => {
  const designs: ApplyDesign[] = [
    { name: "few large processes", text: decoderModule(13, 256), title: "apply_core", forms: ["appearance", "outline", "route"] },
    { name: "a register chain", text: `${chainModule("core", 910)}// end\n`, title: "core", forms: ["appearance", "outline"] },
  ];
  const { result, machine } = await runBenchPage<ApplyBenchResult>(pageOut, "editor-apply.html", "runEditorApplyBench", [designs, rounds], { "engine.wasm": wasm });
  const lines = [
    ...machine,
    `== editors' Apply right after a one-character edit, click to the next frame (median and p95 of ${rounds})`,
    ...result.designs.map((d) => `${d.name}: one module of ${(d.bytes / 1024).toFixed(0)} KB, ${d.blocks} blocks${d.wires === null ? "" : `, ${d.wires} wires`}`),
    ...result.figures.map(
      (f) =>
        `${f.design}, ${f.form}: median ${ms(f.total.median)}, p95 ${ms(f.total.p95)} (${frames(f.total.p95)}; target at most 3); ` +
        `engine ("presentation" and "edit") median ${ms(f.engine.median)}, p95 ${ms(f.engine.p95)}; ` +
        `page's own part median ${ms(f.page.median)}, p95 ${ms(f.page.p95)} (${frames(f.page.p95)}; target at most 1)`,
    ),
  ];
  write("ui-editor-apply-bench", lines, { machine, result });
});

/** The largest structure view of a module of 500 processes and 2,000 signals, from the real engine. */
function meshView(): { view: Graphic; views: readonly Graphic[]; text: string } {
  const client = EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(readFileSync(wasm))), {}).exports as unknown as EngineExports);
  const text = meshModule(500);
  client.request({ op: "project", sources: [{ document: "mesh.sv", language: "sv", text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: "mesh.sv" });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "mesh.sv", revision });
  const view: Graphic = snapshot!.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  return { view, views: snapshot!.views, text };
}

it("measures the route editor's drag preview on 500 blocks and 2,000 wires in Chromium", async () => {
  const { view, views, text } = meshView();
  const { result, machine } = await runBenchPage<DragBenchResult>(pageOut, "editor-apply.html", "runRouteDragBench", [view, views, moves, 8], { "engine.wasm": wasm });
  const r = result;
  const lines = [
    ...machine,
    `== route editor waypoint drag (${r.waypoints} waypoints), ${r.blocks} blocks, ${r.wires} wires, module ${(text.length / 1024).toFixed(0)} KB; median and p95 of ${moves} moves`,
    `first layout ${ms(r.first)}; the editor's check as it opens ${ms(r.opening)}; previews laid out ahead when the editor opens ${r.prepared.map(ms).join(", ")}; first move ${ms(r.previews[0]!)}; per move: path check median ${ms(r.check.median)}, preview layout median ${ms(r.preview.median)}, ` +
      `p95 ${ms(r.preview.p95)}, max ${ms(r.max)} (${frames(r.preview.median)} at the median; target at most 1)`,
  ];
  write("ui-route-drag-chromium-bench", lines, { machine, result });
});

it("measures the route editor's drag preview drawn by the canvas on 500 blocks and 2,000 wires in Chromium", async () => {
  const { view, views, text } = meshView();
  const { result: r, machine } = await runBenchPage<DragBenchResult>(pageOut, "editor-apply.html", "runRouteDragBench", [view, views, moves, 8, true], { "engine.wasm": wasm });
  const over = r.over!.map(([i, v]) => `move ${i + 1} ${ms(v)}`).join(", ");
  const lines = [
    ...machine,
    `== route editor waypoint drag drawn by the canvas (${r.waypoints} waypoints), ${r.blocks} blocks, ${r.wires} wires, module ${(text.length / 1024).toFixed(0)} KB; median and p95 of ${moves} moves`,
    `per move: preview layout median ${ms(r.preview.median)}, p95 ${ms(r.preview.p95)}; canvas render median ${ms(r.render!.median)}, p95 ${ms(r.render!.p95)}; style and layout forced after it median ${ms(r.forced!.median)}, p95 ${ms(r.forced!.p95)}; ` +
      `whole move (layout, check, drawing; paint not counted) median ${ms(r.frame!.median)}, p95 ${ms(r.frame!.p95)}, max ${ms(r.frameMax!)} (target at most 16 ms); over 16 ms: ${over || "none"}`,
  ];
  write("ui-route-drag-drawn-chromium-bench", lines, { machine, result: r });
});
