// Runs one benchmark page in Chromium: builds it on its own, serves it, calls its entry with the
// arguments and answers the result with the lines naming the machine and its load.
import { execSync } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { pageBuild } from "../vite.config.ts";

/** `files` are copied into the built page (target name to source path), as the engine is. */
export async function runBenchPage<T>(
  pageOut: string,
  html: string,
  entry: string,
  args: readonly unknown[],
  files: Readonly<Record<string, string>> = {},
): Promise<{ result: T; machine: string[] }> {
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
      // Profiles name the page's own functions.
      build: { ...base.build, ...(process.env.HDL_UI_BENCH_PROFILE ? { minify: false } : {}), rollupOptions: { input: { [html.replace(/\.html$/, "")]: resolve(import.meta.dirname, html) } } },
    });
  } finally {
    process.env.NODE_ENV = mode;
  }
  for (const [name, from] of Object.entries(files)) copyFileSync(from, resolve(pageOut, name));
  const [browser, server] = await Promise.all([launchChromium(), servePage(pageOut)]);
  try {
    const page = await browser.newPage();
    page.on("pageerror", (error) => console.error(`bench page: ${error.message}`));
    await page.goto(`${server.origin}/${html}`);
    await page.waitForFunction((name) => name in globalThis, entry);
    // A trace of the whole run for looking into where frames go, when asked for.
    const trace = process.env.HDL_UI_BENCH_TRACE;
    if (trace) await browser.startTracing(page, { path: trace, categories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "disabled-by-default-v8.cpu_profiler"] });
    // CPU profiles of the sections the page marks (globalThis.benchProfile(name, start)), one
    // .cpuprofile file per section, when asked for.
    const profiles = process.env.HDL_UI_BENCH_PROFILE;
    if (profiles) {
      mkdirSync(profiles, { recursive: true });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
      await page.exposeFunction("benchProfile", async (name: string, start: boolean) => {
        if (start) return void (await cdp.send("Profiler.start"));
        const { profile } = await cdp.send("Profiler.stop");
        writeFileSync(resolve(profiles, `${name}.cpuprofile`), JSON.stringify(profile));
      });
    }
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
