// The diagram viewport benchmark in Chromium on the one-unit design's largest structure views (the
// 1,000-node view at 270 KB among them): 60 frames each of panning, Ctrl+wheel zooming and fitting,
// against a bare SVG of the same elements panned and scaled the same way in the same run.
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { CanvasBenchDesign } from "./canvas-page.ts";
import { runBenchPage } from "./run-page.ts";
import { structureInputs } from "./views-input.ts";
import type { FrameFigures, ViewportBenchFigures } from "./viewport-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-viewport");

const ms = (v: number) => `${v.toFixed(1)} ms`;
const row = (what: string, own: FrameFigures, bare: FrameFigures) =>
  `  ${what}: frames median ${ms(own.median)}, 95th ${ms(own.p95)} (step's script ${ms(own.script)}); bare SVG median ${ms(bare.median)}, 95th ${ms(bare.p95)} (script ${ms(bare.script)}); ratios ${(own.median / bare.median).toFixed(2)} and ${(own.p95 / bare.p95).toFixed(2)} (target at most 1.2)`;

it("pans, zooms and fits the one-unit design's largest structure views", async () => {
  const inputs: CanvasBenchDesign[] = structureInputs().map((i) => i.design);
  const { result, machine } = await runBenchPage<{ figures: ViewportBenchFigures[] }>(pageOut, "viewport.html", "runViewportBench", [inputs]);
  const lines = [...machine, "== diagram viewport, 60 frames each, 1200 by 800 pixels"];
  for (const f of result.figures) {
    lines.push(
      `${f.name} one-unit design, largest structure view: ${f.nodes} nodes, ${f.edges} edges, ${f.elements} drawn elements`,
      row("panning 20 px a frame", f.pan, f.barePan),
      row("Ctrl+wheel zoom, one notch a frame", f.zoom, f.bareZoom),
      row("fit, every other frame", f.fit, f.bareFit),
      `  mutation records of one zoom step: median ${f.zoomMutations}, most ${f.zoomMutationsMost} (target a few dozen)`,
    );
  }
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-viewport-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-viewport-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
