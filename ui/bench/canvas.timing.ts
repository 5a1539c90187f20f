// The diagram drawing benchmark in Chromium, on the largest structure views of the one-unit design
// at 100 KB and at 270 KB (the 1,000-node view), laid out once: the first drawing against a bare
// drawing of the same elements, a node preview's re-render and a keystroke's snapshot.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { CanvasBenchDesign, CanvasBenchFigures } from "./canvas-page.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-canvas");
const designs = [
  ["100 KB", process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt")],
  ["270 KB", process.env.HDL_BENCH_VIEW_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-270k.txt")],
] as const;
const rounds = 5;

function engine(): EngineClient {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  return EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as EngineExports);
}

function stage4(client: EngineClient, document: string, revision: number): Snapshot {
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision });
  return snapshot!;
}

const ms = (v: number) => `${v.toFixed(2)} ms`;

it("draws the one-unit design's largest structure views", async () => {
  const client = engine();
  const inputs: CanvasBenchDesign[] = [];
  for (const [name, path] of designs) {
    if (!existsSync(path)) continue;
    const document = `${name}.sv`;
    const open = JSON.parse(readFileSync(path, "utf8").split("\n")[0] ?? "") as { text: string };
    client.request({ op: "open", document, language: "sv", text: open.text });
    const first = stage4(client, document, 0);
    const view = first.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
    const delta = client.request<{ revision: number }>({ op: "edit", document, revision: 0, changes: [{ from: 0, to: 0, insert: "// typed above the module\n" }] });
    const second = stage4(client, document, delta.revision);
    const shifted = second.views.find((v) => v.id === view.id)!;
    inputs.push({ name, view, views: first.views, counters: first.counters, shifted, shiftedViews: second.views });
  }
  const { result, machine } = await runBenchPage<{ figures: CanvasBenchFigures[] }>(pageOut, "canvas.html", "runCanvasBench", [inputs, rounds]);
  const lines = [...machine, `== diagram drawing (layout done once beforehand), median of ${rounds}`];
  for (const f of result.figures) {
    lines.push(
      `${f.name} one-unit design, largest structure view: ${f.nodes} nodes, ${f.elements} drawn elements`,
      `  first drawing, layout handed over to painted frame: ${ms(f.first)}; bare drawing of the same elements inserted at once: ${ms(f.bare)}; ratio ${(f.first / f.bare).toFixed(3)} (target at most 1.5)`,
      `  node preview, the busiest block 5 grid steps down: script ${ms(f.preview)} (target 8 ms); ${f.changedWires} wire paths changed, ${f.previewTouched} nodes and wires touched, ${f.previewStray} mutations elsewhere (target 0)`,
      `  keystroke snapshot (spans shifted, ids kept), drawing after the relayout: ${ms(f.keystroke)}; childList mutations under the drawing: ${f.keystrokeChildList} (target 0)`,
    );
  }
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-canvas-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-canvas-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
