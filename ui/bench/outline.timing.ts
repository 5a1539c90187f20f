// The outline handle drag benchmark in Chromium: each pointer move of a dragged knot in the symbol
// outline editor, from the event to the committed handles and previewed block, for an 8-knot and
// a 512-knot outline, against the 16 ms frame.
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { OutlineDragResult } from "./outline.tsx";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-outline");
const moves = Number(process.env.HDL_BENCH_DRAG_MOVES ?? 120);

const ms = (value: number) => `${value.toFixed(3)} ms`;
const frame = (value: number) => `${((value / 16) * 100).toFixed(1)} % of 16 ms`;

it("measures a knot drag in the symbol outline editor", async () => {
  const { result, machine } = await runBenchPage<OutlineDragResult>(pageOut, "outline.html", "runOutlineBench", [moves]);
  const [small, large] = result.figures;
  const lines = [
    ...machine,
    `== outline knot drag: pointer move to committed handles and preview (median of ${moves} moves; frame interval measured in this run ${ms(result.frameInterval)})`,
    ...result.figures.map(
      (f) =>
        `${f.knots} knots: ${ms(f.median)} (max ${ms(f.max)}), ${frame(f.median)}; with style and layout ${ms(f.withLayout)} ` +
        `(max ${ms(f.withLayoutMax)}), ${frame(f.withLayout)} (target at most 16 ms); React render ${ms(f.render)}`,
    ),
    `ratio 512 / 8 knots, with layout: ${small && large && small.withLayout > 0 ? (large.withLayout / small.withLayout).toFixed(2) : "-"}`,
  ];
  writeFileSync(resolve(out, "..", "ui-outline-bench.json"), JSON.stringify({ machine, ...result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-outline-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
