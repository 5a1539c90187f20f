// The editor's aids in Chromium: a keystroke through the fold, assistance and completion fields with
// every fold, mark and badge in place, against the same editor without them, in the same run; `setFolds`
// after a snapshot and scroll frames, on a 100 KB module and a 1 MB file of ten such modules.
import { execSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { build } from "vite";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { chainModule } from "./designs.ts";
import type { AidsBenchDesign, AidsBenchResult } from "./editor-aids-harness.ts";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;
const frame = (ms: number) => `${ms.toFixed(2)} ms (${(ms / 16).toFixed(3)} of a frame)`;

it("measures a keystroke with every fold, mark and badge in place", async () => {
  const out = mkdtempSync(resolve(tmpdir(), "editor-aids-bench-"));
  const module = chainModule("core", 880);
  let large = "";
  for (let i = 0; i < 10; i++) large += chainModule(`core${i}`, 880);
  const designs: AidsBenchDesign[] = [
    { name: `${(module.length / 1024).toFixed(0)} KB module`, text: module, editAt: module.indexOf("else r440 <=") + 6 },
    { name: `${(large.length / 1e6).toFixed(2)} MB file of ten modules`, text: large, editAt: large.indexOf("else r440 <=", large.length >> 1) + 6 },
  ];
  await build({
    root: import.meta.dirname,
    configFile: false,
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: resolve(import.meta.dirname, "editor-aids-harness.html") } },
  });
  const [browser, server] = await Promise.all([launchChromium(), servePage(out)]);
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
    page.on("pageerror", (error) => console.error(`editor aids bench page: ${error.message}`));
    await page.goto(`${server.origin}/editor-aids-harness.html`);
    await page.waitForFunction(() => "runAidsBench" in globalThis);
    const { results } = (await page.evaluate(
      ([list]) => (globalThis as unknown as { runAidsBench: (...a: unknown[]) => Promise<unknown> }).runAidsBench(list, 21),
      [designs] as const,
    )) as { results: AidsBenchResult[] };
    const lines = [
      `== editor aids in Chromium ${browser.version()}; processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}; ` +
        `load: ${execSync("uptime").toString().trim()}`,
    ];
    for (const r of results) {
      const aided = median(r.aided);
      const plain = median(r.plain);
      lines.push(
        `${r.name} (${r.folds} folds, ${r.marks} marks, ${r.badges} badges): keystroke ${frame(aided)} median, ` +
          `${frame(Math.max(...r.aided))} longest; without the aids ${frame(plain)}: ratio ${(aided / Math.max(plain, 0.001)).toFixed(2)} ` +
          `(targets: within a frame and at most 2); setFolds after a snapshot ${frame(median(r.setFolds))}, the first ${frame(r.setFolds[0] ?? 0)}, ` +
          `longest ${frame(Math.max(...r.setFolds))}; assistance after a snapshot ${frame(median(r.assistance))}, the first ${frame(r.assistance[0] ?? 0)}, ` +
          `longest ${frame(Math.max(...r.assistance))}; ${r.slices.length} later slices, longest ${frame(Math.max(0, ...r.slices))}; ` +
          `scroll frame ${frame(median(r.scroll))}, longest ${frame(Math.max(...r.scroll))}`,
      );
    }
    console.log(lines.join("\n"));
  } finally {
    await browser.close();
    await server.close();
    rmSync(out, { recursive: true, force: true });
  }
});
