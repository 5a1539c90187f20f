// Block symbols in Chromium, on a test page built here: every shape kind plain and turned, pin
// notation on each side and pattern fills, checked at known pixels of a kept screenshot.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { colourCounts } from "./support/pixels.ts";
import type { PageServer } from "./support/server.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  testPage = await openTestPage("symbols.html");
  ({ browser, server } = testPage);
});
afterAll(async () => {
  await testPage?.close();
});

/** A box of page units in screenshot pixels (scale 2). */
const px = (x: number, y: number, width = 0.5, height = 0.5) => ({ x: x * 2, y: y * 2, width: width * 2, height: height * 2 });

describe("block symbols", () => {
  it("draws every kind, pin notation on each side and the two kinds of pattern fill", async () => {
    const page = await browser.newPage({ viewport: { width: 960, height: 480 }, deviceScaleFactor: 2 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) problems.push(message.text());
    });
    await page.goto(`${server.origin}/symbols.html`);
    await page.locator("#symbols").waitFor();
    expect(problems).toEqual([]);
    expect(await page.locator("#symbols g[data-kind]").count()).toBe(48);
    const notations = page.locator("g.pin-notation");
    expect(await notations.evaluateAll((gs) => gs.map((g) => g.getAttribute("transform")?.match(/rotate\((-?\d+)\)/)?.[1]))).toEqual([
      "0", "0", "180", "180", "90", "-90",
    ]);
    expect(await page.locator('g.pin-notation[data-clock-edge="falling"] [data-pin-part="inversion"]').count()).toBe(1);
    expect(await page.locator(".pin-enable-label").textContent()).toBe("write_enablewrite_ena…");
    mkdirSync(screenshots, { recursive: true });
    const shot = await page.locator("#symbols").screenshot({ path: resolve(screenshots, "diagram-symbols.png") });
    // Every symbol's cell has ink in it.
    const cells = Array.from({ length: 48 }, (_, i) => px(16 + (i % 12) * 80, [16, 86, 166, 236][Math.floor(i / 12)]!, 64, 48));
    const plain = await colourCounts(page, shot, cells, [[0x11, 0x17, 0x22]]);
    expect(plain.flatMap(([near], i) => (near === 64 * 48 * 4 ? [i] : []))).toEqual([]);
    // Pattern 8 fills its squares; pattern 2 strokes its lines and leaves its background between them.
    const red = [0xff, 0x30, 0x30];
    const blue = [0x20, 0x30, 0x40];
    const fills = await colourCounts(page, shot, [px(18, 330), px(22, 330), px(100, 330), px(100, 332)], [red, blue], 8);
    expect(fills).toEqual([[1, 0], [0, 1], [1, 0], [0, 1]]);
    await page.close();
  });
});
