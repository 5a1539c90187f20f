// The polygon vertex drag benchmark in Chromium: each pointer move of a dragged vertex in the
// node appearance form's shape chooser, from the event to the laid-out preview, for a 6-vertex
// and a 512-vertex polygon, against the 16 ms frame.
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { DragBenchResult } from "./appearance.tsx";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-appearance");
const moves = Number(process.env.HDL_BENCH_DRAG_MOVES ?? 120);

const ms = (value: number) => `${value.toFixed(3)} ms`;
const frame = (value: number) => `${((value / 16) * 100).toFixed(1)} % of 16 ms`;

it("measures a polygon vertex drag in the shape chooser", async () => {
  const { result, machine } = await runBenchPage<DragBenchResult>(pageOut, "appearance.html", "runDragBench", [moves]);
  const [small, large] = result.figures;
  const lines = [
    ...machine,
    `== polygon vertex drag: pointer move to committed preview (median of ${moves} moves; frame interval measured in this run ${ms(result.frameInterval)})`,
    ...result.figures.map(
      (f) =>
        `${f.vertices} vertices: ${ms(f.median)} (max ${ms(f.max)}), ${frame(f.median)}; with style and layout ${ms(f.withLayout)} ` +
        `(max ${ms(f.withLayoutMax)}), ${frame(f.withLayout)} (target at most 16 ms); React render ${ms(f.render)}`,
    ),
    `ratio 512 / 6 vertices, with layout: ${small && large && small.withLayout > 0 ? (large.withLayout / small.withLayout).toFixed(2) : "-"}`,
  ];
  writeFileSync(resolve(out, "..", "ui-appearance-bench.json"), JSON.stringify({ machine, ...result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-appearance-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
