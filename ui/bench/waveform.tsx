// The page side of the waveform benchmark, run in Chromium: the panel's waveform drawn from the
// largest results the panels accept, every segment with its tooltip, and frames of scrolling it.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { behaviorWaveform, type BehaviorReply } from "../src/simulation/behavior-model.ts";
import { WaveformView, type WaveformResult } from "../src/simulation/WaveformView.tsx";
import "../src/simulation/simulation.css";

export interface WaveformBenchFigures {
  name: string;
  rows: number;
  samples: number;
  replyBytes: number;
  /** Reading the reply (behaviour models only), converting and drawing, to the next frame. */
  firstDraw: { median: number; p95: number };
  /** From the start to the frame showing every row (the rows out of view come in later short tasks). */
  whole: { median: number; p95: number };
  /** The longest page-thread task seen while drawing, over all rounds. */
  longestTask: number;
  /** One scroll step of the viewport, to the next frame. */
  scroll: { median: number; p95: number };
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
};

async function measure(name: string, make: () => WaveformResult, replyBytes: number, rounds: number): Promise<WaveformBenchFigures> {
  const host = document.createElement("div");
  host.style.width = "292px";
  document.body.append(host);
  const draws: number[] = [];
  const scrolls: number[] = [];
  const wholes: number[] = [];
  let longestTask = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
  });
  observer.observe({ type: "longtask" });
  let result: WaveformResult | undefined;
  for (let round = 0; round < rounds; round++) {
    const root = createRoot(host);
    await frame();
    const start = performance.now();
    result = make();
    flushSync(() => root.render(<WaveformView result={result!} />));
    host.getBoundingClientRect();
    draws.push((await frame()) - start);
    const rows = result.signals.length;
    let shown = performance.now();
    while (host.querySelectorAll("g.wave-row").length < rows) shown = await frame();
    wholes.push(shown - start);
    const viewport = host.querySelector<HTMLElement>(".quick-waveform-viewport")!;
    for (let step = 0; step < 10; step++) {
      const before = performance.now();
      viewport.scrollTop += 24;
      viewport.getBoundingClientRect();
      scrolls.push((await frame()) - before);
    }
    root.unmount();
  }
  host.remove();
  observer.disconnect();
  const samples = result!.signals.reduce((n, s) => n + s.samples.length, 0);
  return {
    name,
    rows: result!.signals.length,
    samples,
    replyBytes,
    firstDraw: { median: percentile(draws, 0.5), p95: percentile(draws, 0.95) },
    whole: { median: percentile(wholes, 0.5), p95: percentile(wholes, 0.95) },
    longestTask,
    scroll: { median: percentile(scrolls, 0.5), p95: percentile(scrolls, 0.95) },
  };
}

/** 8,192 samples over 32 rows, half single bits and half 16-bit buses, as the preview accepts at most. */
function rtlResult(): WaveformResult {
  const perRow = 8192 / 32;
  const duration = 32_000_000_000;
  return {
    duration_fs: duration,
    signals: Array.from({ length: 32 }, (_, row) => {
      const width = row % 2 === 0 ? 1 : 16;
      return {
        name: `u_core.stage${row}.q`,
        width,
        samples: Array.from({ length: perRow }, (_, k) => ({
          time_fs: Math.floor((k * duration) / perRow),
          value: width === 1 ? (k % 2 ? "1" : "0") : k % 17 === 0 ? "x".repeat(16) : (k * 2654435761 % 65536).toString(2).padStart(16, "0"),
        })),
      };
    }),
  };
}

/** A behaviour-model reply text of about 1 MiB. */
function behaviorText(): string {
  const signals: NonNullable<BehaviorReply["signals"]> = [];
  let bytes = 0;
  for (let row = 0; bytes < 1_048_576; row++) {
    const width = row % 3 === 0 ? 1 : 8;
    const samples = Array.from({ length: 1024 }, (_, k) => ({ time_ps: k * 10, value: width === 1 ? (k % 2 ? "1" : "0") : (k % 256).toString(2).padStart(8, "0") }));
    signals.push({ name: `model.out${row}`, width, samples });
    bytes += JSON.stringify(samples).length;
  }
  return JSON.stringify({ protocol: 1, time_ps: 10_240, outputs: { done: "1" }, signals });
}

async function runWaveformBench(rounds: number): Promise<WaveformBenchFigures[]> {
  const text = behaviorText();
  const behavior = () => behaviorWaveform(JSON.parse(text) as BehaviorReply)!;
  // A warm-up of each, so that no figure includes compiling the code.
  await measure("warm-up", rtlResult, 0, 2);
  await measure("warm-up", behavior, 0, 2);
  return [
    await measure("RTL preview: 8,192 samples over 32 rows", rtlResult, 0, rounds),
    await measure("behaviour-model reply of 1 MiB", behavior, new TextEncoder().encode(text).length, rounds),
  ];
}

Object.assign(globalThis, { runWaveformBench });
