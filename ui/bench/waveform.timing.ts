// The waveform benchmark in Chromium: the largest results the simulation panels draw (an RTL
// preview of 8,192 samples over 32 rows, a behaviour-model reply of 1 MiB), every segment with its
// tooltip: the first draw and a frame of scrolling, against the page thread's 16 ms frame.
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { WaveformBenchFigures } from "./waveform.tsx";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-waveform");
const rounds = Number(process.env.HDL_BENCH_WAVEFORM_ROUNDS ?? 20);

const ms = (value: number) => `${value.toFixed(1)} ms`;

it("measures drawing and scrolling the largest waveforms", async () => {
  const { result, machine } = await runBenchPage<WaveformBenchFigures[]>(pageOut, "waveform.html", "runWaveformBench", [rounds]);
  const lines = [
    ...machine,
    `== Waveform view, page thread to the next frame (${rounds} draws, 10 scroll steps each; frame budget 16 ms)`,
    ...result.map((f) =>
      `${f.name}: ${f.rows} rows, ${f.samples} samples${f.replyBytes ? `, reply ${(f.replyBytes / 1024).toFixed(0)} KB` : ""}; ` +
      `first draw median ${ms(f.firstDraw.median)}, p95 ${ms(f.firstDraw.p95)} (${(f.firstDraw.p95 / 16).toFixed(1)} frames); ` +
      `every row shown median ${ms(f.whole.median)}, p95 ${ms(f.whole.p95)}; longest task ${ms(f.longestTask)}; ` +
      `scroll frame median ${ms(f.scroll.median)}, p95 ${ms(f.scroll.p95)}`,
    ),
  ];
  writeFileSync(resolve(out, "..", "ui-waveform-bench.json"), JSON.stringify({ machine, result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-waveform-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
