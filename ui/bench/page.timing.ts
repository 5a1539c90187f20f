// The page benchmarks in Chromium with the real worker: figures printed with the machine and its load.
import { copyFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { distribution, servePage } from "../e2e/support/server.ts";
import { benchDesigns } from "./designs.ts";
import { gcFigures, gcTraceCategories, type GcFigures } from "./gc-trace.ts";
import { machine, median } from "./figures.ts";
import type { ClientResult, DesignResult } from "./harness.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const keystrokes = Number(process.env.HDL_BENCH_KEYSTROKES ?? 8);

const ms = (value: number) => `${value.toFixed(2)} ms`;
const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);

function designReport(design: DesignResult): string[] {
  const lines = [`== ${design.name}: ${design.files} file(s), ${(design.bytes / 1e6).toFixed(2)} MB`];
  const strokes = design.keystrokes;
  const byStage = (pick: (k: (typeof strokes)[number], stage: number) => number) =>
    [1, 2, 3, 4].map((stage) => median(strokes.map((k) => pick(k, stage))));
  const worker = (k: (typeof strokes)[number], stage: number, field: "engine" | "own" | "wholeParse") =>
    sum(k.worker.filter((t) => t.stage === stage).map((t) => t[field]));
  const engine = median(strokes.map((k) => sum(k.worker.map((t) => t.engine + t.apply))));
  const workerOwn = median(strokes.map((k) => sum(k.worker.map((t) => t.own))));
  const page = median(strokes.map((k) => sum(k.pageStages) + k.pageEdit));
  lines.push(
    `keystroke to analysis current (median of ${strokes.length}): ${ms(median(strokes.map((k) => k.latency)))}; ` +
      `engine ${ms(engine)}, worker ${ms(workerOwn)}, page ${ms(page)} (its own edit request ` +
      `${ms(median(strokes.map((k) => k.pageEdit)))}); the rest is waiting for frames and tasks`,
  );
  const pageStages = byStage((k, stage) => k.pageStages[stage - 1] ?? 0);
  const longest = Math.max(...strokes.map((k) => k.longestTask));
  lines.push(`page thread per shown stage 1-4: ${pageStages.map(ms).join(", ")} (target at most 16 ms each); ` +
    `longest task of any keystroke ${ms(longest)} (target at most 16 ms)`);
  lines.push(`opening, up to analysis current: longest page-thread task ${ms(design.opening.longestTask)} (target at most 16 ms), ` +
    `page thread ${ms(design.opening.total)} in ${design.opening.tasks} tasks`);
  const alone = design.alone.ms;
  lines.push(`the largest field (${design.alone.field}, ${(design.alone.bytes / 1e6).toFixed(2)} MB) parsed alone in ${alone.length} tasks: ` +
    `median ${ms(median(alone))}, longest ${ms(Math.max(0, ...alone))} (what the machine gives one parse, against the longest task)`);
  const tokens = design.tokens;
  lines.push(`the shown tokens (a ${(tokens.bytes / 1e6).toFixed(2)} MB table from the worker) when asked, in ${tokens.table.length} tasks: ` +
    `median ${ms(median(tokens.table))}, longest ${ms(Math.max(0, ...tokens.table))}`);
  const baseline = [1, 2, 3, 4].map((stage) => median(design.baseline.map((k) => k.pageStages[stage - 1] ?? 0)));
  lines.push(`posting parsed snapshots instead, page thread per stage: ${baseline.map(ms).join(", ")}; ` +
    `four stages ${ms(sum(pageStages))} against ${ms(sum(baseline))}: ratio ${(sum(pageStages) / sum(baseline)).toFixed(3)} ` +
    `(target at most 0.333); its keystroke ${ms(median(design.baseline.map((k) => k.latency)))}`);
  const own = byStage((k, stage) => worker(k, stage, "own"));
  const whole = byStage((k, stage) => worker(k, stage, "wholeParse"));
  lines.push(`worker's own work per stage: ${own.map(ms).join(", ")} against a whole decode + parse of the reply ` +
    `${whole.map(ms).join(", ")}: ratios ${own.map((o, i) => (o / (whole[i] ?? 1)).toFixed(3)).join(", ")} (target at most 0.333)`);
  const bytes = [1, 2, 3, 4].map((stage) => strokes[0]?.worker.find((t) => t.stage === stage)?.replyBytes ?? 0);
  lines.push(`engine per stage: ${byStage((k, stage) => worker(k, stage, "engine")).map(ms).join(", ")}; reply sizes ` +
    `${bytes.map((b) => `${(b / 1e6).toFixed(2)} MB`).join(", ")}`);
  return lines;
}

function gcReport(gc: GcFigures | undefined): string[] {
  if (gc === undefined) return ["garbage collection: no trace events"];
  const perKeystroke = gc.minor.map((minor, i) => minor + (gc.major[i] ?? 0));
  return [
    `garbage collection on the page thread per keystroke (median of ${gc.keystrokes}): ${ms(median(perKeystroke))} ` +
      `(scavenges ${ms(median(gc.minor))}, mark-compact ${ms(median(gc.major))}), most in one keystroke ` +
      `${ms(Math.max(0, ...perKeystroke))}; longest pause ${ms(gc.longestPause)}; longest page-thread task in the trace ${ms(gc.longestTask)}`,
  ];
}

function clientReport(client: ClientResult): string[] {
  const c = median(client.client);
  const b = median(client.bare);
  const e = median(client.engine);
  return [
    `== engine client`,
    `"analyze" with a ${(client.replyBytes / 1e6).toFixed(2)} MB reply: through request ${ms(c)}, bare exports + ` +
      `TextDecoder + JSON.parse ${ms(b)}: ratio ${(c / b).toFixed(3)} (target at most 1.2); inside the engine ${ms(e)}, ` +
      `so the reply paths are ${ms(c - e)} against ${ms(b - e)}`,
    `"project_version": ${Math.round(client.clientRate)} a second through request, ${Math.round(client.bareRate)} ` +
      `bare export calls: ratio ${(client.clientRate / client.bareRate).toFixed(3)} (target at least 0.4)`,
  ];
}

it("measures the page's analysis path and its engine client", async () => {
  const { designs, replySource } = benchDesigns(requests, keystrokes);
  process.env.HDL_UI_BENCH_OUT = out;
  await build({ configFile: resolve(import.meta.dirname, "vite.config.ts") });
  copyFileSync(resolve(distribution, "engine.wasm"), resolve(out, "engine.wasm"));
  const [browser, server] = await Promise.all([launchChromium(), servePage(out)]);
  try {
    const page = await browser.newPage();
    page.on("pageerror", (error) => console.error(`bench page: ${error.message}`));
    await page.goto(`${server.origin}/harness.html`);
    await page.waitForFunction(() => "runBench" in globalThis);
    // The trace gives what the page's own clock cannot: the collections and the tasks they fall in.
    await browser.startTracing(page, { categories: gcTraceCategories });
    const results = await page.evaluate(
      ([designs, replySource]) =>
        (globalThis as unknown as { runBench: (...a: unknown[]) => Promise<unknown> }).runBench(designs, replySource),
      [designs, replySource] as const,
    ) as { designs: DesignResult[]; client: ClientResult };
    const trace = await browser.stopTracing();
    const gc = gcFigures(trace);
    if (process.env.HDL_UI_BENCH_TRACE) writeFileSync(process.env.HDL_UI_BENCH_TRACE, trace);
    const figures = machine(browser.version());
    const report = [
      ...figures,
      ...results.designs.flatMap((design) => [...designReport(design), ...gcReport(gc.find((g) => g.design === design.name))]),
      ...clientReport(results.client),
    ];
    writeFileSync(resolve(out, "..", "ui-bench.json"), JSON.stringify({ machine: figures, ...results }, null, 1));
    writeFileSync(resolve(out, "..", "ui-bench.txt"), `${report.join("\n")}\n`);
    process.stdout.write(`${report.join("\n")}\n`);
  } finally {
    await browser.close();
    await server.close();
  }
});
