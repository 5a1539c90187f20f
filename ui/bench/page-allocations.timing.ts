// What the whole page allocates on its thread per keystroke, by function: a sampling heap profile of
// Chromium over the typing on the 100 KB core (the page opened and analysis current first), with the
// objects collected since kept in the count. Printed with the machine and its load; nothing is judged.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { distribution, servePage } from "../e2e/support/server.ts";
import { benchDesigns } from "./designs.ts";
import { machine } from "./figures.ts";
import { buildBenchPage } from "./run-page.ts";
import type { WorkspaceBenchDesign } from "./workspace-harness.ts";

const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const keystrokes = Number(process.env.HDL_BENCH_KEYSTROKES ?? 8);

interface ProfileNode {
  callFrame: { functionName: string; url: string; lineNumber: number };
  selfSize: number;
  children: ProfileNode[];
}

/** Bytes allocated per function (name and place), summed over the profile's tree. */
function bySite(root: ProfileNode): Map<string, number> {
  const sites = new Map<string, number>();
  const walk = (node: ProfileNode) => {
    const { functionName, url, lineNumber } = node.callFrame;
    const site = `${functionName || "(anonymous)"} ${url.slice(url.lastIndexOf("/") + 1)}:${lineNumber + 1}`;
    if (node.selfSize > 0) sites.set(site, (sites.get(site) ?? 0) + node.selfSize);
    node.children.forEach(walk);
  };
  walk(root);
  return sites;
}

it("profiles the page thread's allocations per keystroke", async () => {
  const out = mkdtempSync(resolve(tmpdir(), "allocations-bench-"));
  const design = benchDesigns(requests, keystrokes).designs[0]!;
  const designs: WorkspaceBenchDesign[] = [{ name: design.name, sources: design.sources, active: design.active, editAt: design.editAt }];
  // Unminified, so that the sites carry the code's own names.
  await buildBenchPage("workspace-harness.html", out, false);
  copyFileSync(resolve(distribution, "engine.wasm"), resolve(out, "engine.wasm"));
  const [browser, server] = await Promise.all([launchChromium(), servePage(out)]);
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on("pageerror", (error) => console.error(`allocations bench page: ${error.message}`));
    const cdp = await page.context().newCDPSession(page);
    let profile: { head: ProfileNode } | null = null;
    await page.exposeFunction("benchBeforeTyping", async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      await cdp.send("HeapProfiler.startSampling", {
        samplingInterval: 8192, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true,
      });
    });
    await page.exposeFunction("benchAfterTyping", async () => {
      profile = ((await cdp.send("HeapProfiler.stopSampling")) as unknown as { profile: { head: ProfileNode } }).profile;
    });
    await page.goto(`${server.origin}/workspace-harness.html`);
    await page.waitForFunction(() => "runWorkspaceBench" in globalThis);
    await page.evaluate(
      ([list, count]) => (globalThis as unknown as { runWorkspaceBench: (...a: unknown[]) => Promise<unknown> }).runWorkspaceBench(list, count),
      [designs, keystrokes] as const,
    );
    if (profile === null) throw new Error("no allocation profile was taken");
    const sites = [...bySite((profile as { head: ProfileNode }).head)].sort((a, b) => b[1] - a[1]);
    // The typing counts one keystroke more: the first, which warms the code up.
    const strokes = keystrokes + 1;
    const total = sites.reduce((sum, [, bytes]) => sum + bytes, 0);
    const kb = (bytes: number) => `${(bytes / strokes / 1024).toFixed(0)} KB`;
    const lines = [
      ...machine(browser.version()),
      `== ${design.name}: the page thread allocates ${kb(total)} per keystroke (sampled, over ${strokes} keystrokes); the largest sites:`,
      ...sites.slice(0, 30).map(([site, bytes]) => `  ${kb(bytes)}  ${site}`),
    ];
    process.stdout.write(`${lines.join("\n")}\n`);
  } finally {
    await browser.close();
    await server.close();
    rmSync(out, { recursive: true, force: true });
  }
});
