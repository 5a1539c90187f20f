// Runs one benchmark page in Chromium: builds it on its own, serves it, calls its entry with the
// arguments and answers the result with the lines naming the machine and its load.
import { execSync } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { pageBuild } from "../vite.config.ts";

/** Builds one benchmark page into `pageOut` as the shipped page is built. */
export async function buildBenchPage(html: string, pageOut: string, minify = true): Promise<void> {
  const base = pageBuild(import.meta.dirname, pageOut);
  // The runner sets NODE_ENV to "test", which would give the page React's development build and
  // measure its checks: benchmark pages are built as the shipped page is.
  const mode = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      ...base,
      configFile: false,
      logLevel: "warn",
      mode: "production",
      build: { ...base.build, ...(minify ? {} : { minify: false }), chunkSizeWarningLimit: 8192, rollupOptions: { input: { [html.replace(/\.html$/, "")]: resolve(import.meta.dirname, html) } } },
    });
  } finally {
    process.env.NODE_ENV = mode;
  }
}

/** `files` are copied into the built page (target name to source path), as the engine is. */
export async function runBenchPage<T>(
  pageOut: string,
  html: string,
  entry: string,
  args: readonly unknown[],
  files: Readonly<Record<string, string>> = {},
): Promise<{ result: T; machine: string[] }> {
  // HDL_BENCH_MINIFY=0 keeps function names, for reading a trace (HDL_UI_BENCH_TRACE); profiles
  // read better with the functions' own names.
  await buildBenchPage(html, pageOut, !(process.env.HDL_UI_BENCH_PROFILE || process.env.HDL_BENCH_MINIFY === "0"));
  for (const [name, from] of Object.entries(files)) copyFileSync(from, resolve(pageOut, name));
  const [browser, server] = await Promise.all([launchChromium(), servePage(pageOut)]);
  try {
    const page = await browser.newPage();
    page.on("pageerror", (error) => console.error(`bench page: ${error.message}`));
    await page.goto(`${server.origin}/${html}`);
    await page.waitForFunction((name) => name in globalThis, entry);
    // A trace of the whole run for looking into where frames go, when asked for.
    // CPU profiles of the sections the page marks with console.profile, when asked for.
    const profiles = process.env.HDL_UI_BENCH_PROFILE;
    if (profiles) await recordProfiles(page, profiles);
    const trace = process.env.HDL_UI_BENCH_TRACE;
    if (trace) await browser.startTracing(page, { path: trace, categories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "disabled-by-default-v8.cpu_profiler"] });
    const result = (await page.evaluate(
      ([name, list]) => (globalThis as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[name]!(...list),
      [entry, args] as const,
    )) as T;
    if (trace) await browser.stopTracing();
    const machine = [
      `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
      `load: ${execSync("uptime").toString().trim()}`,
      `chromium: ${browser.version()}`,
    ];
    return { result, machine };
  } finally {
    await browser.close();
    await server.close();
  }
}

interface ProfileNode {
  readonly id: number;
  readonly callFrame: { readonly functionName: string; readonly url: string; readonly lineNumber: number };
}

/** Writes each profiled section to `dir` as a .cpuprofile, with the functions taking most of its own time. */
async function recordProfiles(page: Page, dir: string) {
  mkdirSync(dir, { recursive: true });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  const counts = new Map<string, number>();
  cdp.on("Profiler.consoleProfileFinished", ({ title, profile }) => {
    const name = (title ?? "section").replace(/[^\w.-]+/g, "-");
    const n = (counts.get(name) ?? 0) + 1;
    counts.set(name, n);
    writeFileSync(resolve(dir, `${name}-${n}.cpuprofile`), JSON.stringify(profile));
    const nodes = new Map<number, ProfileNode>((profile.nodes as ProfileNode[]).map((node) => [node.id, node]));
    const self = new Map<string, number>();
    const deltas = profile.timeDeltas ?? [];
    const samples = profile.samples ?? [];
    samples.forEach((id: number, i: number) => {
      const frame = nodes.get(id)?.callFrame;
      const key = frame ? `${frame.functionName || "(anonymous)"} ${frame.url.replace(/.*\//, "")}:${frame.lineNumber + 1}` : "?";
      // A sample stands for the time until the next one, as the browser's own tools count it; the
      // gap before the first is the profiler starting (100-200 ms here), no work of the page.
      const until = i + 1 < samples.length ? (deltas[i + 1] ?? 0) : Math.max(0, profile.endTime - profile.startTime - deltas.reduce((a: number, b: number) => a + b, 0));
      self.set(key, (self.get(key) ?? 0) + until);
    });
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 40);
    const lines = top.map(([key, us]) => `${(us / 1000).toFixed(2).padStart(9)} ms ${((100 * us) / total).toFixed(1).padStart(5)} %  ${key}`);
    writeFileSync(resolve(dir, `${name}-${n}.txt`), `${title}: ${(total / 1000).toFixed(2)} ms sampled\n${lines.join("\n")}\n`);
  });
}
