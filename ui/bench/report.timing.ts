// The problem-report tools in Chromium on the built page, over an emulated desktop showing a
// generated 1 MB design with its largest diagram: the page-thread work of each pointer move while
// picking (resolve, clip, label, highlight), and of each pointer move while dragging a mark over a
// 2880 × 1800 capture (the crop, marks and drag rectangle redrawn), against a quarter of the 16 ms frame.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { benchDesigns } from "./designs.ts";
import { machine } from "./figures.ts";
import { readTraceEvents, type TraceEvent } from "./trace-events.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const moves = Number(process.env.HDL_BENCH_REPORT_MOVES ?? 240);

interface OpenedFile {
  id: string;
  documentKey: string;
  name: string;
  text: string;
  designerArchive: null;
  designerWarning: null;
}

// Runs in the page before its scripts: the desktop's global, opening the design's files and taking
// captures of 2880 × 1800 whatever the window's size.
function shell(files: OpenedFile[]) {
  const png = (width: number, height: number) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d")!;
    context.fillStyle = "#dde6f5";
    context.fillRect(0, 0, width, height);
    context.fillStyle = "#3b4a63";
    for (let y = 20; y < height; y += 40) context.fillRect(20, y, width * 0.6, 14);
    const url = canvas.toDataURL("image/png");
    return { width, height, base64: url.slice(url.indexOf(",") + 1) };
  };
  (window as unknown as Record<string, unknown>).__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string) => {
      if (command === "open_hdl_files") return files;
      if (command === "feedback_outbox") return [];
      if (command === "capture_app_window") return png(2880, 1800);
      return null;
    },
    listen: async () => () => undefined,
  };
}

// Runs in the page: times each move from the window's first sight of the event to the end of the
// task that follows it (where the page's own rendering of the move has been committed), with the
// layout of what it changed forced. Installing it again stops the timer installed before, so that
// each move is timed once; the element is looked up once, not searched for at each move.
function installMoveTimer(selector: string) {
  const scope = window as unknown as { __moveTimes: number[]; __moveStart: number; __stopMoveTimer?: () => void };
  scope.__stopMoveTimer?.();
  scope.__moveTimes = [];
  let element = document.querySelector(selector);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (element === null || !element.isConnected) element = document.querySelector(selector);
    element?.getBoundingClientRect();
    scope.__moveTimes.push(performance.now() - scope.__moveStart);
  };
  // Posted at the first sight: picking keeps its moves from the page below the document, and the
  // message runs only once the event's task has ended either way.
  const sight = () => {
    scope.__moveStart = performance.now();
    channel.port2.postMessage(0);
  };
  window.addEventListener("pointermove", sight, { capture: true });
  scope.__stopMoveTimer = () => {
    window.removeEventListener("pointermove", sight, { capture: true });
    channel.port1.close();
  };
}

const times = (page: Page) => page.evaluate(() => (window as unknown as { __moveTimes: number[] }).__moveTimes.splice(0));

/**
 * The browser's own hit test before each pointer move of a sweep (outside the timed window: it runs
 * before the event reaches the page), from a trace of the run: the page thread's hit tests for moves
 * between the sweep's two marks, in milliseconds.
 */
function hitTests(events: readonly TraceEvent[], sweep: string): number[] {
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const mark = (name: string) => events.find((e) => e.cat?.includes("user_timing") && e.name === name)?.ts;
  const from = mark(`${sweep} start`), to = mark(`${sweep} end`);
  if (from === undefined || to === undefined) return [];
  return events
    .filter((e) => e.ph === "X" && e.name === "HitTest" && e.args?.endData?.move === true && e.ts >= from && e.ts < to && main.has(`${e.pid}:${e.tid}`))
    .map((e) => (e.dur ?? 0) / 1000);
}

function figures(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
  return { moves: sorted.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
}

it("measures pointer moves while picking and while marking a capture", async () => {
  const design = benchDesigns(requests, 1).designs[1]!;
  // The active document opens last, so that its diagram is the one shown.
  const ordered = [...design.sources.filter((s) => s.document !== design.active), ...design.sources.filter((s) => s.document === design.active)];
  const files: OpenedFile[] = ordered.map((source, index) => ({
    id: `file-${index}`,
    documentKey: `key-${index}`,
    name: source.document,
    text: source.text,
    designerArchive: null,
    designerWarning: null,
  }));
  const bytes = files.reduce((sum, file) => sum + file.text.length, 0);
  const [browser, server] = await Promise.all([launchChromium(), servePage()]);
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error(`bench page: ${error.message}`));
    await page.addInitScript(shell, files);
    await page.goto(`${server.origin}/`);
    await page.locator(".desktop-tools").waitFor();
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await page.locator('main[data-analysis-state="current"]').waitFor({ timeout: 300_000 });
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor({ timeout: 300_000 });
    // The core's structure view is the design's largest diagram.
    await page.locator(".graphics-tabs button", { hasText: "◇ Structure core_top" }).click();
    await page.waitForFunction(() => document.querySelectorAll("section.engineering-diagram .graph-node").length > 100, undefined, { timeout: 300_000 });
    const nodes = await page.locator("section.engineering-diagram .graph-node").count();

    // Picking: the pointer sweeps the source editor and then the diagram (whose own net highlighting
    // redraws under the pointer as it does without picking).
    await page.getByRole("button", { name: "Report a problem" }).click();
    // A trace of the measured moves for looking into where they go, when asked for.
    const trace = process.env.HDL_UI_BENCH_TRACE;
    if (trace) await browser.startTracing(page, { path: trace, categories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "disabled-by-default-v8.cpu_profiler"] });
    await page.evaluate(installMoveTimer, ".pick-highlight");
    for (let k = 0; k < 20; k++) await page.mouse.move(40 + k * 60, 300);
    await times(page);
    const sweep = async (name: string, left: number, width: number) => {
      await page.evaluate((mark) => performance.mark(mark), `${name} start`);
      for (let k = 0; k < moves / 2; k++) await page.mouse.move(left + ((k * 137) % width), 100 + ((k * 89) % 760));
      await page.evaluate((mark) => performance.mark(mark), `${name} end`);
      return times(page);
    };
    const overEditor = await sweep("editor", 20, 660);
    const overDiagram = await sweep("diagram", 720, 700);
    const picking = figures([...overEditor, ...overDiagram]);
    const editorPicking = figures(overEditor);
    const diagramPicking = figures(overDiagram);
    await page.keyboard.press("Escape");

    // Marking: a window capture cropped, then marks dragged across it.
    await page.getByRole("button", { name: "Report a problem" }).click();
    await page.getByRole("button", { name: "Capture app window" }).click();
    const overlay = page.locator("dialog.desktop-dialog[open] .report-overlay");
    await overlay.waitFor();
    const box = (await overlay.boundingBox())!;
    const at = (fx: number, fy: number) => [box.x + fx * box.width, box.y + fy * box.height] as const;
    const drag = async (from: readonly [number, number], to: readonly [number, number], steps: number) => {
      await page.mouse.move(...from);
      await page.mouse.down();
      for (let s = 1; s <= steps; s++) await page.mouse.move(from[0] + ((to[0] - from[0]) * s) / steps, from[1] + ((to[1] - from[1]) * s) / steps);
      await page.mouse.up();
    };
    await drag(at(0.05, 0.05), at(0.95, 0.95), 4);
    await page.evaluate(installMoveTimer, ".report-overlay");
    for (let m = 0; m < 12; m++) await drag(at(0.1 + (m % 4) * 0.2, 0.1 + Math.floor(m / 4) * 0.25), at(0.25 + (m % 4) * 0.2, 0.3 + Math.floor(m / 4) * 0.25), 4);
    await times(page);
    const steps = Math.max(20, Math.floor(moves / 8));
    const marking: number[] = [];
    for (let m = 0; m < 8; m++) {
      await drag(at(0.12 + m * 0.1, 0.15), at(0.2 + m * 0.1, 0.85), steps);
      marking.push(...(await times(page)));
    }
    if (trace) await browser.stopTracing();
    const marks = await page.locator("dialog.desktop-dialog[open] .report-mark").count();
    const mark = figures(marking);

    const ms = (value: number) => `${value.toFixed(2)} ms`;
    const lines = [
      ...machine(browser.version()),
      `== Problem-report tools on the workspace (${files.length} files, ${(bytes / 1e6).toFixed(2)} MB, diagram of ${nodes} nodes), ` +
        `page thread per pointer move to the end of its rendering task (target: p95 at most 4 ms, a quarter of the 16 ms frame)`,
      `picking (resolve, clip, label, highlight): ${picking.moves} moves, median ${ms(picking.median)}, p95 ${ms(picking.p95)}, longest ${ms(picking.max)}; ` +
        `over the source editor median ${ms(editorPicking.median)}, p95 ${ms(editorPicking.p95)}; over the diagram median ${ms(diagramPicking.median)}, p95 ${ms(diagramPicking.p95)}`,
      `dragging a mark on a 2880 × 1800 capture (crop, ${marks} marks and the drag rectangle redrawn): ${mark.moves} moves, ` +
        `median ${ms(mark.median)}, p95 ${ms(mark.p95)}, longest ${ms(mark.max)}`,
    ];
    // With a trace, the browser's hit test that comes before each move while picking.
    if (trace && existsSync(trace)) {
      const events = readTraceEvents(trace);
      const [editor, diagram] = ["editor", "diagram"].map((sweep) => figures(hitTests(events, sweep)));
      lines.push(
        `picking, the browser's hit test before each move (from the trace): over the source editor ${editor!.moves} moves, median ${ms(editor!.median)}, p95 ${ms(editor!.p95)}; ` +
          `over the diagram ${diagram!.moves} moves, median ${ms(diagram!.median)}, p95 ${ms(diagram!.p95)}`,
      );
    }
    mkdirSync(out, { recursive: true });
    writeFileSync(resolve(out, "..", "ui-report-bench.json"), JSON.stringify({ picking, editorPicking, diagramPicking, marking: mark, nodes, bytes }, null, 1));
    writeFileSync(resolve(out, "..", "ui-report-bench.txt"), `${lines.join("\n")}\n`);
    process.stdout.write(`${lines.join("\n")}\n`);
  } finally {
    await browser.close();
    await server.close();
  }
}, 900_000);
