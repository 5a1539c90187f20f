// The source editor's keystroke in Chromium at both sizes (the 100 KB one-unit core and a 1 MB file):
// the mounted component's dispatch with the veto and the DOM update, with a draft save started, against
// half a 16 ms frame; and a draft write's clone of an archive as numbers and as Blobs.
import { execSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { build } from "vite";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { chainModule, coreDesign } from "./designs.ts";
import type { EditorBenchDesign, EditorBenchResult } from "./editor-harness.ts";
import { hotPathLines, metadataDesign, type HotPathFigures } from "./editor-hot-path.ts";

const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;
const ms = (value: number) => `${value.toFixed(2)} ms`;

it("measures a keystroke through the mounted source editor in Chromium", async () => {
  const out = mkdtempSync(resolve(tmpdir(), "editor-bench-"));
  const core = existsSync(requests) ? coreDesign(requests) : undefined;
  const chain = chainModule("core", 880);
  const large = metadataDesign(500);
  const designs: EditorBenchDesign[] = [
    core
      ? { name: "100 KB one-unit core", text: core.text, editAt: core.editAt }
      : { name: "100 KB chain module (no native requests file)", text: chain, editAt: chain.indexOf("else r440 <=") + 4 },
    { name: "1 MB file, CR LF endings, 500 metadata comments", text: large, editAt: large.indexOf("q + 8'h01", large.length >> 1) },
  ];
  await build({
    root: import.meta.dirname,
    configFile: false,
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: resolve(import.meta.dirname, "editor-harness.html") } },
  });
  const [browser, server] = await Promise.all([launchChromium(), servePage(out)]);
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
    page.on("pageerror", (error) => console.error(`editor bench page: ${error.message}`));
    await page.goto(`${server.origin}/editor-harness.html`);
    await page.waitForFunction(() => "runEditorBench" in globalThis);
    const archiveBytes = 16 << 20;
    const { results, clone } = (await page.evaluate(
      ([designs, bytes]) =>
        (globalThis as unknown as { runEditorBench: (...a: unknown[]) => Promise<unknown> }).runEditorBench(designs, 21, bytes),
      [designs, archiveBytes] as const,
    )) as { results: EditorBenchResult[]; clone: { numbers: number; blobs: number } };
    // The editor's hot path on the page thread, as the node benchmark measures it.
    const hotPath = (await page.evaluate(() =>
      (globalThis as unknown as { runHotPathBench: () => HotPathFigures }).runHotPathBench())) as HotPathFigures;
    const lines = [
      `== source editor in Chromium ${browser.version()}; processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}; ` +
        `load: ${execSync("uptime").toString().trim()}`,
      "the editor's hot path on the page thread:",
      ...hotPathLines(hotPath),
    ];
    for (const result of results) {
      lines.push(`${result.name}: keystroke dispatch (veto, engine changes, fields, DOM update) ${ms(median(result.dispatch))} ` +
        `median, ${ms(Math.max(...result.dispatch))} longest (target at most 8 ms, half a frame); of it the accepting stand-in ` +
        `with its draft save started ${median(result.accept) > 0 ? ms(median(result.accept)) : "below the page timer's 0.1 ms"}; a bare view with the text fields only ` +
        `${ms(median(result.bare))}: ratio ${(median(result.dispatch) / Math.max(median(result.bare), 0.001)).toFixed(2)}`);
    }
    // The page's timer is coarse (0.1 ms or more), so a clone below it shows as that bound.
    const blobs = clone.blobs > 0 ? ms(clone.blobs) : "below the page timer's resolution (0.1 ms)";
    lines.push(`draft write's clone of a record with a ${archiveBytes >> 20} MiB archive drawing: as numbers ${ms(clone.numbers)}, ` +
      `as Blobs ${blobs}: at least ${(clone.numbers / Math.max(clone.blobs, 0.1)).toFixed(0)} times faster`);
    console.log(lines.join("\n"));
  } finally {
    await browser.close();
    await server.close();
    rmSync(out, { recursive: true, force: true });
  }
});
