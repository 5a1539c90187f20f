// The diagram drawing benchmark in Chromium, on the largest structure views of the one-unit design
// at 100 KB and at 270 KB (the 1,000-node view), laid out once: the first drawing against a bare
// drawing of the same elements, a node preview's re-render and a keystroke's snapshot.
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { CanvasBenchDesign, CanvasBenchFigures } from "./canvas-page.ts";
import { runBenchPage } from "./run-page.ts";
import { structureInputs } from "./views-input.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-canvas");
const rounds = 5;

const ms = (v: number) => `${v.toFixed(2)} ms`;

it("draws the one-unit design's largest structure views", async () => {
  const inputs: CanvasBenchDesign[] = structureInputs().map((i) => i.design);
  const { result, machine } = await runBenchPage<{ figures: CanvasBenchFigures[] }>(pageOut, "canvas.html", "runCanvasBench", [inputs, rounds]);
  const lines = [...machine, `== diagram drawing (layout done once beforehand), median of ${rounds}`];
  for (const f of result.figures) {
    lines.push(
      `${f.name} one-unit design, largest structure view: ${f.nodes} nodes, ${f.elements} drawn elements`,
      `  first drawing, layout handed over to painted frame: ${ms(f.first)}; bare drawing of the same elements inserted at once: ${ms(f.bare)}; ratio ${(f.first / f.bare).toFixed(3)} (target at most 1.5)`,
      `  node preview, the busiest block 5 grid steps down: script ${ms(f.previewUnobserved)} (target 8 ms) with two layouts taking turns, ${ms(f.previewFresh)} with each frame laid out anew, ${ms(f.preview)} with the mutation observer counting; ${f.changedWires} wire paths changed, ${f.changedEnds} more wires with moved ends or gaps, ${f.movedNodes} other nodes moved by the layout; ${f.previewTouched} nodes and wires touched, ${f.previewStray} mutations elsewhere (target 0)`,
      ...f.previewStrayAt.map((what) => `    elsewhere: ${what}`),
      `    written most: ${f.previewWritten.join(", ")}`,
      `    drawing after the first frames laid out anew and settled (digests): ${f.drawn.join(" ")}`,
      `  keystroke snapshot (spans shifted, ids kept), drawing after the relayout: ${ms(f.keystroke)}; childList mutations under the drawing: ${f.keystrokeChildList} (target 0)`,
    );
  }
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-canvas-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-canvas-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
