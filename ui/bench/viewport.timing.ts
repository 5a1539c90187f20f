// The diagram viewport benchmark in Chromium on the one-unit design's largest structure views (the
// 1,000-node view at 270 KB among them): 60 frames each of panning, Ctrl+wheel zooming and fitting,
// against a bare SVG of the same elements panned and scaled the same way in the same run.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { CanvasBenchDesign } from "./canvas-page.ts";
import { runBenchPage } from "./run-page.ts";
import { structureInputs } from "./views-input.ts";
import type { FrameFigures, ViewportBenchFigures } from "./viewport-page.ts";
import { readTraceEvents, type TraceEvent } from "./trace-events.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-viewport");

const ms = (v: number) => `${v.toFixed(1)} ms`;
const row = (what: string, own: FrameFigures, bare: FrameFigures) =>
  `  ${what}: frames median ${ms(own.median)}, 95th ${ms(own.p95)} (step's script ${ms(own.script)}); bare SVG median ${ms(bare.median)}, 95th ${ms(bare.p95)} (script ${ms(bare.script)}); ratios ${(own.median / bare.median).toFixed(2)} and ${(own.p95 / bare.p95).toFixed(2)} (target at most 1.2)`;

/**
 * The page's own work in each frame of a phase, from a trace of the run: the main thread's tasks
 * (event handling, script, style, layout, paint) from the one that marks the frame and runs its
 * step to the one that marks the next; their median and 95th percentile, or null without a trace.
 * A frame's mark and step run inside the task of the animation frame that starts it, so counting
 * from the mark itself would give each frame the next one's step, drop the first step and give
 * the last frame whatever the page does after the phase.
 */
function pageWork(events: readonly TraceEvent[], phase: string): { median: number; p95: number; most: number } | null {
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === "X" && e.name === "RunTask" && main.has(`${e.pid}:${e.tid}`)).sort((a, b) => a.ts - b.ts);
  const marks = new Map<string, number>();
  for (const e of events) if (e.cat?.includes("user_timing") && e.name.startsWith(`${phase} `) && !marks.has(e.name)) marks.set(e.name, e.ts);
  // Where each frame starts: the start of the task its mark falls in (the mark itself outside any).
  const start = (mark: number) => tasks.find((t) => t.ts <= mark && mark < t.ts + (t.dur ?? 0))?.ts ?? mark;
  const work: number[] = [];
  for (let i = 0; marks.has(`${phase} ${i + 1}`); i++) {
    const from = start(marks.get(`${phase} ${i}`)!), to = start(marks.get(`${phase} ${i + 1}`)!);
    let sum = 0;
    for (const e of tasks) if (e.ts >= from && e.ts < to) sum += e.dur ?? 0;
    work.push(sum / 1000);
  }
  if (work.length === 0) return null;
  const sorted = [...work].sort((x, y) => x - y);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { median: at(0.5), p95: at(0.95), most: sorted[sorted.length - 1]! };
}

/**
 * The compositor's raster tasks (tiles, on any thread) that start within a phase: their count, median
 * and 95th percentile. A tile the next frame needs and that is still being drawn holds back the
 * frame after it, and the main thread waits for it at its next scroll or layer change: slow tiles
 * show in the page's own work, although no script, style or layout runs in that time.
 */
function rasterWork(events: readonly TraceEvent[], phase: string): { count: number; median: number; p95: number } | null {
  let from = Infinity, to = -Infinity;
  for (const e of events) {
    if (!e.cat?.includes("user_timing") || !e.name.startsWith(`${phase} `)) continue;
    from = Math.min(from, e.ts);
    to = Math.max(to, e.ts);
  }
  const tiles = events.filter((e) => e.ph === "X" && e.name === "RasterTask" && e.ts >= from && e.ts < to).map((e) => (e.dur ?? 0) / 1000);
  if (tiles.length === 0) return null;
  const sorted = tiles.sort((x, y) => x - y);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { count: sorted.length, median: at(0.5), p95: at(0.95) };
}

/** What a frame's main-thread work went to, by the trace's own event names. */
const PARTS = [
  ["script", "FunctionCall"],
  ["style", "UpdateLayoutTree"],
  ["layout", "Layout"],
  ["prepaint", "PrePaint"],
  ["paint", "Paint"],
  ["layerize", "Layerize"],
  ["hit test", "HitTest"],
  ["GC", "MinorGC"],
  ["GC", "MajorGC"],
] as const;

/**
 * The `count` longest frames of a phase and where each one's main-thread time went: each part once
 * however deeply it nests (style and layout forced by script count as style and layout, not as
 * script), the elements a style pass recalculated, and the time no traced event covers (the thread
 * waiting for the compositor to take its last commit, which waits for that commit's tiles).
 */
function slowFrames(events: readonly TraceEvent[], phase: string, count: number): string | null {
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const own = events.filter((e) => e.ph === "X" && main.has(`${e.pid}:${e.tid}`)).sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const tasks = own.filter((e) => e.name === "RunTask");
  const marks = new Map<string, number>();
  for (const e of events) if (e.cat?.includes("user_timing") && e.name.startsWith(`${phase} `) && !marks.has(e.name)) marks.set(e.name, e.ts);
  const start = (mark: number) => tasks.find((t) => t.ts <= mark && mark < t.ts + (t.dur ?? 0))?.ts ?? mark;
  const frames: { index: number; total: number; text: string }[] = [];
  for (let i = 0; marks.has(`${phase} ${i + 1}`); i++) {
    const from = start(marks.get(`${phase} ${i}`)!), to = start(marks.get(`${phase} ${i + 1}`)!);
    const inside = own.filter((e) => e.ts >= from && e.ts < to);
    let total = 0, covered = 0, elements = 0;
    const parts = new Map<string, number>();
    // The end of the last counted event of each name, and of the task's outermost children.
    const until = new Map<string, number>();
    let task = -Infinity, child = -Infinity;
    for (const e of inside) {
      const end = e.ts + (e.dur ?? 0);
      if (e.name === "RunTask") {
        if (e.ts >= task) total += e.dur ?? 0;
        task = Math.max(task, end);
        continue;
      }
      if (e.ts >= child && e.ts < task) covered += e.dur ?? 0;
      if (e.ts < task) child = Math.max(child, end);
      const part = PARTS.find(([, name]) => name === e.name)?.[0];
      if (part === undefined) continue;
      const nested = e.ts < (until.get(part) ?? -Infinity);
      until.set(part, Math.max(until.get(part) ?? -Infinity, end));
      if (nested) continue;
      parts.set(part, (parts.get(part) ?? 0) + (e.dur ?? 0));
      if (part === "style") elements += (e.args as { elementCount?: number } | undefined)?.elementCount ?? 0;
      // What script forced (style, layout, a hit test) is its own part, not script.
      if (part !== "script" && e.ts < (until.get("script") ?? -Infinity)) parts.set("script", (parts.get("script") ?? 0) - (e.dur ?? 0));
    }
    const shown = [...parts].filter(([, v]) => v >= 500).map(([k, v]) => `${k} ${ms(v / 1000)}${k === "style" && elements > 0 ? ` (${elements} elements)` : ""}`);
    if (total - covered >= 500) shown.push(`untraced ${ms((total - covered) / 1000)}`);
    frames.push({ index: i, total, text: `frame ${i} ${ms(total / 1000)}: ${shown.join(", ")}` });
  }
  if (frames.length === 0) return null;
  return frames.sort((a, b) => b.total - a.total).slice(0, count).map((f) => f.text).join("; ");
}

it("pans, zooms and fits the one-unit design's largest structure views", async () => {
  // HDL_BENCH_VIEWPORT_EARLY=1: the phases start while a large view is still mounting in idle time.
  const early = process.env.HDL_BENCH_VIEWPORT_EARLY === "1";
  // The pan starts 2 s after the move to the drawing's corner (HDL_BENCH_VIEWPORT_SETTLE=<ms> for
  // another wait): the tiles that move exposes take 1.3-1.5 s to raster on the 270 KB view, and a pan
  // started sooner waits for them in its first frames, a cost of the benchmark's own set-up.
  const settle = Number(process.env.HDL_BENCH_VIEWPORT_SETTLE ?? 2000) || 0;
  const inputs: CanvasBenchDesign[] = structureInputs().map((i) => i.design);
  const { result, machine } = await runBenchPage<{ figures: ViewportBenchFigures[] }>(pageOut, "viewport.html", "runViewportBench", [inputs, early, settle]);
  const lines = [...machine, "== diagram viewport, 60 frames each, 1200 by 800 pixels"];
  for (const f of result.figures) {
    lines.push(
      `${f.name} one-unit design, largest structure view: ${f.nodes} nodes, ${f.edges} edges, ${f.elements} drawn elements`,
      row("panning 20 px a frame", f.pan, f.barePan),
      row("Ctrl+wheel zoom, one notch a frame", f.zoom, f.bareZoom),
      row("fit, every other frame", f.fit, f.bareFit),
      `  mutation records of one zoom step: median ${f.zoomMutations}, most ${f.zoomMutationsMost} (target a few dozen)`,
      `  the drawing's scale rules written during: ${f.rules.join(", ") || "none"}`,
    );
  }
  // With a trace (HDL_UI_BENCH_TRACE), the page's own work per frame, against the 16 ms of a frame.
  const trace = process.env.HDL_UI_BENCH_TRACE;
  if (trace && existsSync(trace)) {
    const events = readTraceEvents(trace);
    for (const f of result.figures) {
      const parts = ["own-pan", "own-zoom", "own-fit", "bare-pan", "bare-zoom", "bare-fit"].map((phase) => {
        const w = pageWork(events, `${f.name} ${phase}`);
        return w === null ? `${phase} -` : `${phase} ${ms(w.median)} / ${ms(w.p95)} (most ${ms(w.most)})`;
      });
      lines.push(`${f.name}: the page's own work per frame from the trace, median / 95th (target 16 ms at the 95th) and the longest frame: ${parts.join("; ")}`);
      const tiles = ["own-pan", "own-zoom", "own-fit", "bare-pan"].map((phase) => {
        const r = rasterWork(events, `${f.name} ${phase}`);
        return r === null ? `${phase} -` : `${phase} ${r.count} tiles, ${ms(r.median)} / ${ms(r.p95)}`;
      });
      lines.push(`${f.name}: raster tasks per tile from the trace, median / 95th: ${tiles.join("; ")}`);
      // Three frames decide the 95th percentile of 60: the longest ones, part by part.
      for (const phase of ["own-pan", "own-zoom", "own-fit"]) {
        const slow = slowFrames(events, `${f.name} ${phase}`, 3);
        if (slow !== null) lines.push(`${f.name} ${phase}, the longest frames: ${slow}`);
      }
    }
  }
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-viewport-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-viewport-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
