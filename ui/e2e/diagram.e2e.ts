// Diagram drawings in Chromium, on test pages built here: the grid preview for dots, lines, both
// and off, and block symbols with pin notation and pattern fills, checked at known pixels of
// kept screenshots.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageBuild } from "../vite.config.ts";
import { launchChromium } from "./support/browser.ts";
import { servePage, type PageServer } from "./support/server.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
const built = mkdtempSync(resolve(tmpdir(), "diagram-pages-"));

let browser: Browser;
let server: PageServer;
beforeAll(async () => {
  const base = pageBuild(resolve(import.meta.dirname, "pages"), built);
  await build({
    ...base,
    configFile: false,
    logLevel: "warn",
    build: {
      ...base.build,
      rollupOptions: {
        input: { grid: resolve(import.meta.dirname, "pages/grid.html"), symbols: resolve(import.meta.dirname, "pages/symbols.html") },
      },
    },
  });
  [browser, server] = await Promise.all([launchChromium(), servePage(built)]);
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(built, { recursive: true, force: true });
});

/** The largest channel difference from the background within each box of a PNG (CSS pixels at scale 2). */
export async function differences(page: Page, png: Buffer, boxes: number[][], background: number[]): Promise<number[]> {
  return page.evaluate(
    async ({ png, boxes, background }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d") as OffscreenCanvasRenderingContext2D;
      context.drawImage(image, 0, 0);
      return boxes.map(([x, y, w, h]) => {
        const pixels = context.getImageData(x! * 2, y! * 2, w! * 2, h! * 2).data;
        let most = 0;
        for (let i = 0; i < pixels.length; i += 4) {
          for (let k = 0; k < 3; k++) most = Math.max(most, Math.abs(pixels[i + k]! - background[k]!));
        }
        return most;
      });
    },
    { png: png.toString("base64"), boxes, background },
  );
}

const background = [0x11, 0x17, 0x22];
// Around a major grid point (32, 32), on a vertical grid line between points (x 32, y 12..14),
// and inside a tile away from every point and line (x 11..13, y 11..13).
const POINT = [31, 31, 2, 2];
const LINE = [31, 12, 2, 2];
const EMPTY = [11, 11, 2, 2];

describe("the grid preview", () => {
  it.each([
    ["dots", true, false],
    ["lines", true, true],
    ["both", true, true],
  ])("draws %s", async (display, point, line) => {
    const page = await browser.newPage({ viewport: { width: 360, height: 480 }, deviceScaleFactor: 2 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${server.origin}/grid.html`);
    const sample = page.locator(`#grid-${display}`);
    await sample.waitFor();
    expect(problems).toEqual([]);
    expect(await sample.locator("g.schematic-grid").getAttribute("data-display-spacing")).toBe("8");
    mkdirSync(screenshots, { recursive: true });
    const shot = await sample.screenshot({ path: resolve(screenshots, `grid-${display}.png`) });
    const [atPoint, onLine, empty] = await differences(page, shot, [POINT, LINE, EMPTY], background);
    expect(atPoint! > 24).toBe(point);
    expect(onLine! > 12).toBe(line);
    expect(empty).toBeLessThanOrEqual(2);
    await page.close();
  });

  it("draws nothing for off: the sample is the background everywhere", async () => {
    const page = await browser.newPage({ viewport: { width: 360, height: 480 }, deviceScaleFactor: 2 });
    await page.goto(`${server.origin}/grid.html`);
    const sample = page.locator("#grid-off");
    await sample.waitFor();
    expect(await sample.locator("g.schematic-grid").getAttribute("opacity")).toBe("0");
    const shot = await sample.screenshot({ path: resolve(screenshots, "grid-off.png") });
    const [whole] = await differences(page, shot, [[0, 0, 320, 104]], background);
    expect(whole).toBe(0);
    await page.close();
  });
});

describe("block symbols", () => {
  it("draws every kind, pin notation on each side and the two kinds of pattern fill", async () => {
    const page = await browser.newPage({ viewport: { width: 960, height: 480 }, deviceScaleFactor: 2 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(message.text());
    });
    await page.goto(`${server.origin}/symbols.html`);
    await page.locator("#symbols").waitFor();
    expect(problems).toEqual([]);
    expect(await page.locator("#symbols g[data-kind]").count()).toBe(48);
    const notations = page.locator("g.pin-notation");
    expect(await notations.count()).toBe(6);
    expect(await notations.evaluateAll((gs) => gs.map((g) => g.getAttribute("transform")?.match(/rotate\((-?\d+)\)/)?.[1]))).toEqual([
      "0", "0", "180", "180", "90", "-90",
    ]);
    expect(await page.locator('g.pin-notation[data-clock-edge="falling"] [data-pin-part="inversion"]').count()).toBe(1);
    expect(await page.locator(".pin-enable-label").textContent()).toBe("write_enablewrite_ena…");
    mkdirSync(screenshots, { recursive: true });
    const shot = await page.locator("#symbols").screenshot({ path: resolve(screenshots, "diagram-symbols.png") });
    // Every symbol cell has ink; pattern 8's squares are filled, pattern 2's gaps show its background.
    const cells = Array.from({ length: 48 }, (_, i) => [16 + (i % 12) * 80, 16 + Math.floor(i / 24) * 150 + (Math.floor(i / 12) % 2) * 70, 64, 48]);
    const inked = await differences(page, shot, cells, background);
    expect(inked.every((d) => d > 64)).toBe(true);
    const red = [0xff, 0x30, 0x30];
    const blue = [0x20, 0x30, 0x40];
    const [square, besideSquare, line, gap] = await differences(
      page,
      shot,
      [[16 + 2, 328 + 2, 0.5, 0.5], [16 + 6, 328 + 2, 0.5, 0.5], [96 + 4, 328 + 2, 0.5, 0.5], [96 + 4, 328 + 4, 0.5, 0.5]],
      red,
    );
    expect(square).toBeLessThanOrEqual(8);
    expect(besideSquare).toBeGreaterThan(100);
    expect(line).toBeLessThanOrEqual(8);
    expect(gap).toBeGreaterThan(100);
    const [gapIsBackground] = await differences(page, shot, [[96 + 4, 328 + 4, 0.5, 0.5]], blue);
    expect(gapIsBackground).toBeLessThanOrEqual(8);
    await page.close();
  });
});
