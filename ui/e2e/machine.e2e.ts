// A state-machine view drawn in Chromium from the real engine's view of a machine written as the
// benchmark core writes them, names and labels measured by the page's canvas; a kept screenshot.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Box } from "../src/diagram/fsm-geometry.ts";
import { boxesNear } from "../src/diagram/fsm-labels.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { benchMachineView } from "./support/designs.ts";
import type { PageServer } from "./support/server.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
let browser: Browser;
let server: PageServer;
let view: Graphic;
beforeAll(async () => {
  testPage = await openTestPage("machine.html");
  ({ browser, server } = testPage);
  view = await benchMachineView();
});
afterAll(async () => {
  await testPage?.close();
});

describe("a drawn state machine", () => {
  it("draws states, curves, labels and annotation boxes clear of the states", async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1100 }, deviceScaleFactor: 1 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${server.origin}/machine.html`);
    await page.waitForFunction(() => "drawMachine" in globalThis);
    const drawn = (await page.evaluate(
      (v) => (globalThis as unknown as { drawMachine: (view: unknown) => unknown }).drawMachine(v),
      view,
    )) as { states: Box[]; labels: Box[]; annotations: (Box & { id: string })[]; names: number[] };
    expect(problems).toEqual([]);
    expect(await page.locator("#machine .state").count()).toBe(view.nodes.length);
    expect(await page.locator("#machine .transition").count()).toBe(view.edges.length);
    expect(drawn.annotations.map((a) => a.id)).toContain("control:1");
    for (const box of [...drawn.labels, ...drawn.annotations]) for (const s of drawn.states) expect(boxesNear(box, s, 8)).toBe(false);
    mkdirSync(screenshots, { recursive: true });
    await page.locator("#machine").screenshot({ path: resolve(screenshots, "fsm-machine.png") });
    await page.close();
  });
});
