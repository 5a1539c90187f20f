// Opening a long file in the whole built page, in Chromium with the real engine and worker: the
// 270 KB one-unit core and a chain of 600 registers (the clock and reset reach every block), each
// opened through the file chooser into a fresh workspace. From choosing the file until the page
// has had no task over 50 ms for two seconds: the page thread's longest tasks (each with what ran
// in it, read from a trace), how many went over 50 ms and over a 16 ms frame, and a digest of every
// path, circle, rect and text of the final drawing, so two builds can be shown to draw the same.
// Then one keystroke in the settled page (a space typed at the end of the file's first line), traced
// the same way until the analysis is current again and the page has settled.
// Environment: HDL_UI_OUT (the built page), HDL_BENCH_VIEW_REQUESTS (the 270 KB design's requests),
// HDL_BENCH_OPEN_ROUNDS (rounds per file, default 2), HDL_BENCH_OPEN_ONLY ("core" or "chain"),
// HDL_UI_BENCH_TRACE (a directory to keep the traces in), HDL_BENCH_OPEN_SHOTS (a directory for a
// screenshot of each settled page). Nothing is judged.
import { execSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { chainModule } from "./designs.ts";
import { readTraceEvents, type TraceEvent } from "./trace-events.ts";

const viewRequests = resolve(process.env.HDL_BENCH_VIEW_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-270k.txt"));
const rounds = Number(process.env.HDL_BENCH_OPEN_ROUNDS ?? 2);
const only = process.env.HDL_BENCH_OPEN_ONLY;
const ms = (value: number) => `${value.toFixed(0)} ms`;
// Sampling adds to every task: profiles are for reading where a task goes, not for its figure.
const profiled = process.env.HDL_UI_BENCH_PROFILE !== undefined;

interface OpenFile {
  label: string;
  name: string;
  text: string;
}

function files(): OpenFile[] {
  const list: OpenFile[] = [];
  if (existsSync(viewRequests)) {
    const first = JSON.parse(readFileSync(viewRequests, "utf8").split("\n", 1)[0]!) as { text: string };
    list.push({ label: "core", name: "core.sv", text: first.text });
  }
  list.push({ label: "chain", name: "chain.sv", text: chainModule("chain", 600) });
  return list.filter((file) => only === undefined || file.label === only);
}

/** Counts the page's tasks over 50 ms as they come, so the run can wait for the page to settle. */
function watchLongTasks() {
  const seen = window as { lastLongTask?: number };
  seen.lastLongTask = performance.now();
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) seen.lastLongTask = entry.startTime + entry.duration;
  }).observe({ type: "longtask" });
}

/** Every path, circle, rect and text of the shown drawings, attributes sorted (and a text's words), in document order: hashed. */
async function drawingDigest(page: Page): Promise<{ elements: number; digest: string }> {
  return page.evaluate(async () => {
    const shapes = document.querySelectorAll("section.engineering-diagram svg :is(path, circle, rect, text)");
    const text = Array.from(shapes, (shape) =>
      [shape.tagName, ...Array.from(shape.attributes, (a) => `${a.name}=${a.value}`).sort(), ...(shape.tagName === "text" ? [JSON.stringify(shape.textContent)] : [])].join(" "),
    ).join("\n");
    const hash = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    return { elements: shapes.length, digest: Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, "0")).join("").slice(0, 16) };
  });
}

interface Task {
  start: number;
  dur: number;
  /** What ran inside, by trace event name (scripts by their function or their kind), the largest first. */
  inside: [string, number][];
  ts: number;
}

/** The page's main-thread tasks in the trace from the mark "open" on, each with its inner events summed. */
function pageThread(events: TraceEvent[]): { thread: string; from: number } {
  const mark = events.find((e) => e.name === "open" && (e.cat ?? "").includes("blink.user_timing"));
  return { thread: mark ? `${mark.pid}:${mark.tid}` : "", from: mark?.ts ?? 0 };
}

function pageTasks(events: TraceEvent[]): Task[] {
  const { thread, from } = pageThread(events);
  const onThread = events.filter((e) => e.ph === "X" && `${e.pid}:${e.tid}` === thread && e.ts >= from && e.dur !== undefined);
  onThread.sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  const tasks: Task[] = [];
  let current: { task: Task; end: number; open: { end: number; name: string }[]; sums: Map<string, number> } | null = null;
  const close = () => {
    if (current) current.task.inside = [...current.sums].sort((a, b) => b[1] - a[1]).slice(0, 8);
  };
  for (const e of onThread) {
    if (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") {
      if (current && e.ts < current.end) continue;
      close();
      current = { task: { start: e.ts / 1000, dur: e.dur! / 1000, inside: [], ts: e.ts }, end: e.ts + e.dur!, open: [], sums: new Map() };
      tasks.push(current.task);
      continue;
    }
    if (!current || e.ts >= current.end) continue;
    // Only the outermost event of each name is summed, so nested calls are not counted twice.
    current.open = current.open.filter((o) => o.end > e.ts);
    if (current.open.some((o) => o.name === e.name)) continue;
    const data = e.args?.data as { functionName?: string; url?: string; type?: string } | undefined;
    const name = e.name === "FunctionCall" && data?.functionName ? `FunctionCall ${data.functionName}` : e.name === "EventDispatch" && data?.type ? `EventDispatch ${data.type}` : e.name;
    current.open.push({ end: e.ts + e.dur!, name: e.name });
    current.sums.set(name, (current.sums.get(name) ?? 0) + e.dur! / 1000);
  }
  close();
  return tasks;
}

interface ProfileNode {
  id: number;
  parent?: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}

/**
 * With the sampling profiler on: for the task [from, to) (trace microseconds), the functions most
 * samples stood in (inclusive) and stopped in (self), as "name:line".
 */
function profileOf(events: TraceEvent[], thread: string, from: number, to: number): { inclusive: [string, number][]; self: [string, number][] } {
  const nodes = new Map<number, ProfileNode>();
  const inclusive = new Map<string, number>();
  const self = new Map<string, number>();
  const starts = new Map<string, number>();
  const times = new Map<string, number>();
  for (const e of events) {
    const data = e.args?.data as { startTime?: number; cpuProfile?: { nodes?: ProfileNode[]; samples?: number[] }; timeDeltas?: number[] } | undefined;
    const key = `${(e as { id?: string }).id}`;
    if (e.name === "Profile" && `${e.pid}:${e.tid}` === thread) starts.set(key, data?.startTime ?? e.ts);
    if (e.name !== "ProfileChunk" || !starts.has(key)) continue;
    for (const node of data?.cpuProfile?.nodes ?? []) nodes.set(node.id, node);
    let at = times.get(key) ?? starts.get(key)!;
    const samples = data?.cpuProfile?.samples ?? [];
    samples.forEach((id, i) => {
      at += data?.timeDeltas?.[i] ?? 0;
      if (at < from || at >= to) return;
      const label = (node: ProfileNode) => `${node.callFrame.functionName || "(anonymous)"}:${node.callFrame.lineNumber + 1}`;
      let node = nodes.get(id);
      if (!node) return;
      self.set(label(node), (self.get(label(node)) ?? 0) + 1);
      const seen = new Set<string>();
      for (; node; node = node.parent === undefined ? undefined : nodes.get(node.parent)) {
        const name = label(node);
        if (!seen.has(name)) inclusive.set(name, (inclusive.get(name) ?? 0) + 1);
        seen.add(name);
      }
    });
    times.set(key, at);
  }
  const top = (map: Map<string, number>) => [...map].sort((a, b) => b[1] - a[1]).slice(0, 25);
  return { inclusive: top(inclusive), self: top(self) };
}

interface Round {
  file: string;
  tasks: Task[];
  elements: number;
  digest: string;
  settled: number;
  profiles: string[];
  keystroke: { tasks: Task[]; settled: number };
}

/** Types a space at the end of the first line of the settled page's editor; its tasks until the page settles again. */
async function keystrokeOnce(browser: Awaited<ReturnType<typeof launchChromium>>, page: Page, tracePath: string): Promise<{ tasks: Task[]; settled: number }> {
  await page.locator(".cm-content .cm-line").first().click();
  await page.keyboard.press("End");
  await page.evaluate(() => ((window as { lastLongTask?: number }).lastLongTask = performance.now()));
  await browser.startTracing(page, { path: tracePath, categories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "v8.execute", ...(profiled ? ["disabled-by-default-v8.cpu_profiler"] : [])] });
  await page.evaluate(() => performance.mark("open"));
  const started = Date.now();
  await page.keyboard.type(" ");
  await page.locator('main[data-analysis-state="updating"]').waitFor({ timeout: 60_000 }).catch(() => undefined);
  await page.locator('main[data-analysis-state="current"]').waitFor({ timeout: 300_000 });
  await page.waitForFunction(() => performance.now() - ((window as { lastLongTask?: number }).lastLongTask ?? 0) > 2000, undefined, { timeout: 300_000, polling: 250 });
  const settled = Date.now() - started;
  await browser.stopTracing();
  return { tasks: pageTasks(readTraceEvents(tracePath)), settled };
}

async function openOnce(browser: Awaited<ReturnType<typeof launchChromium>>, origin: string, file: OpenFile, tracePath: string): Promise<Round> {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    // The file input, as browsers without file system access open files.
    await page.addInitScript(() => delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker);
    page.on("pageerror", (error) => console.error(`open bench page: ${error.message}`));
    await page.goto(`${origin}/`);
    await page.getByRole("tab", { selected: true }).waitFor();
    await page.locator('main[data-analysis-state="current"]').waitFor({ timeout: 120_000 });
    await page.evaluate(watchLongTasks);
    await browser.startTracing(page, { path: tracePath, categories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "v8.execute", ...(profiled ? ["disabled-by-default-v8.cpu_profiler"] : [])] });
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    const picker = await chooser;
    await page.evaluate(() => performance.mark("open"));
    const started = Date.now();
    await picker.setFiles([{ name: file.name, mimeType: "text/plain", buffer: Buffer.from(file.text) }]);
    await page.getByRole("tab", { name: file.name, selected: true }).waitFor({ timeout: 120_000 });
    await page.locator('main[data-analysis-state="current"]').waitFor({ timeout: 300_000 });
    await page.waitForFunction(
      () => document.querySelector("section.engineering-diagram") !== null &&
        ![...document.querySelectorAll(".diagram-routing-warning")].some((e) => e.textContent === "Routing wires…") &&
        performance.now() - ((window as { lastLongTask?: number }).lastLongTask ?? 0) > 2000,
      undefined,
      { timeout: 300_000, polling: 250 },
    );
    const settled = Date.now() - started;
    await browser.stopTracing();
    // Blocks, wires and dots far from the screen are mounted in idle slices after that: the digest
    // is taken once the drawing has stopped growing.
    let drawn = await drawingDigest(page);
    for (let stable = 0, end = Date.now() + 120_000; stable < 3 && Date.now() < end; ) {
      await page.waitForTimeout(1000);
      const now = await drawingDigest(page);
      stable = now.digest === drawn.digest ? stable + 1 : 0;
      drawn = now;
    }
    // The settled page, for comparing two builds by eye.
    const shots = process.env.HDL_BENCH_OPEN_SHOTS;
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: resolve(shots, `open-${file.label}.png`) });
    }
    const events = readTraceEvents(tracePath);
    const tasks = pageTasks(events);
    const keystroke = await keystrokeOnce(browser, page, tracePath.replace(/\.json$/, "-keystroke.json"));
    const profiles: string[] = [];
    if (profiled) {
      const { thread } = pageThread(events);
      for (const task of [...tasks].sort((a, b) => b.dur - a.dur).slice(0, 3)) {
        const p = profileOf(events, thread, task.ts, task.ts + task.dur * 1000);
        profiles.push(`  profile of the ${ms(task.dur)} task: inclusive ${p.inclusive.map(([n, c]) => `${n} ${c}`).join(", ")}`);
        profiles.push(`    self ${p.self.map(([n, c]) => `${n} ${c}`).join(", ")}`);
      }
    }
    return { file: file.name, tasks, ...drawn, settled, profiles, keystroke };
  } finally {
    await context.close();
  }
}

it("measures the page thread's tasks while a long file opens", async () => {
  const keep = process.env.HDL_UI_BENCH_TRACE;
  const dir = keep ?? mkdtempSync(resolve(tmpdir(), "open-bench-"));
  mkdirSync(dir, { recursive: true });
  const [browser, server] = await Promise.all([launchChromium(), servePage()]);
  const lines = [
    `== opening a long file in Chromium ${browser.version()}; processor: ${execSync("grep -m1 'model name' /proc/cpuinfo | sed 's/.*: *//'").toString().trim()}`,
  ];
  try {
    for (let round = 0; round < rounds; round++) {
      for (const file of files()) {
        const load = execSync("uptime").toString().trim().replace(/.*load average: /, "");
        const r = await openOnce(browser, server.origin, file, resolve(dir, `open-${file.label}-${round}.json`));
        const longest = [...r.tasks].sort((a, b) => b.dur - a.dur);
        const t0 = r.tasks[0]?.start ?? 0;
        lines.push(
          `${r.file} (${(file.text.length / 1024).toFixed(0)} KB), round ${round + 1}, load ${load}: settled after ${ms(r.settled)}; ` +
            `longest task ${ms(longest[0]?.dur ?? 0)}; tasks over 50 ms ${r.tasks.filter((t) => t.dur > 50).length}, over 16 ms ${r.tasks.filter((t) => t.dur > 16).length}; ` +
            `drawing ${r.elements} elements, digest ${r.digest}`,
        );
        for (const task of longest.slice(0, 5)) {
          lines.push(`  ${ms(task.dur)} at +${ms(task.start - t0)}: ${task.inside.map(([name, t]) => `${name} ${t.toFixed(0)}`).join(", ")}`);
        }
        lines.push(...r.profiles);
        const typed = r.keystroke.tasks;
        const k0 = typed[0]?.start ?? 0;
        lines.push(
          `  a keystroke after it: settled after ${ms(r.keystroke.settled)}; longest task ${ms(Math.max(0, ...typed.map((t) => t.dur)))}; ` +
            `tasks over 50 ms ${typed.filter((t) => t.dur > 50).length}, over 16 ms ${typed.filter((t) => t.dur > 16).length}`,
        );
        for (const task of [...typed].sort((a, b) => b.dur - a.dur).slice(0, 5)) {
          lines.push(`    ${ms(task.dur)} at +${ms(task.start - k0)}: ${task.inside.map(([name, t]) => `${name} ${t.toFixed(0)}`).join(", ")}`);
        }
      }
    }
    console.log(lines.join("\n"));
  } finally {
    await browser.close();
    await server.close();
    if (keep === undefined) rmSync(dir, { recursive: true, force: true });
  }
});
