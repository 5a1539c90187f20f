// The grid preview of the built settings page in Chromium: dots, lines, both and off, each read
// at known pixels of a kept screenshot.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { colourCounts } from "./support/pixels.ts";
import { pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
const KEY = "zuzuzoviz.preferences.v1";
const session = pageSession();

// The preview's background in the dark theme (the editor colour).
const background = [0x15, 0x1a, 0x24];
const SCALE = 2;
/** A box of world units (one CSS pixel each at zoom 1) in screenshot pixels. */
const box = (x: number, y: number, width: number, height: number) => ({
  x: x * SCALE,
  y: y * SCALE,
  width: width * SCALE,
  height: height * SCALE,
});
// Around the major grid point (32, 32), on the vertical line x = 32 between points, and inside
// a tile away from every point and line.
const POINT = box(31, 31, 2, 2);
const LINE = box(31, 12, 2, 2);
const EMPTY = box(11, 11, 2, 2);

async function preview(display: string) {
  const context = await session.browser.newContext({ viewport: { width: 960, height: 720 }, deviceScaleFactor: SCALE });
  await context.addInitScript(
    ([key, text]) => localStorage.setItem(key!, text!),
    [KEY, JSON.stringify({ diagram: { grid: { spacing: 8, display, visibility: 0.6 } } })],
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${session.server.origin}/settings.html`);
  await page.getByRole("tab", { name: "Diagrams" }).click();
  const grid = page.getByRole("img", { name: "Grid preview" }).locator("g.schematic-grid");
  await grid.waitFor({ state: "attached" });
  expect(errors).toEqual([]);
  expect(await grid.getAttribute("data-display-spacing")).toBe("8");
  mkdirSync(screenshots, { recursive: true });
  const shot = await grid.screenshot({ path: resolve(screenshots, `settings-grid-${display}.png`) });
  if (display === "both") await page.screenshot({ path: resolve(screenshots, "settings-diagrams.png") });
  return { context, page, grid, shot };
}

describe("the settings page's grid preview", () => {
  it.each([
    ["dots", true, false],
    ["lines", true, true],
    ["both", true, true],
  ])("draws %s", async (display, point, line) => {
    const { context, page, shot } = await preview(display);
    // How many pixels of each box are the background; a drawn point or line leaves fewer.
    const [atPoint, onLine, empty] = (await colourCounts(page, shot, [POINT, LINE, EMPTY], [background], 6)).map((c) => c[0]!);
    const whole = POINT.width * POINT.height;
    expect(atPoint! < whole).toBe(point);
    expect(onLine! < whole).toBe(line);
    expect(empty).toBe(whole);
    await context.close();
  });

  it("is present but draws nothing when hidden", async () => {
    const { context, page, grid, shot } = await preview("off");
    expect(await grid.getAttribute("opacity")).toBe("0");
    // All of it but the corners, which the preview's rounded border covers.
    const all = box(4, 0, 312, 104);
    const [counts] = await colourCounts(page, shot, [all], [background], 0);
    expect(counts).toEqual([all.width * all.height]);
    await context.close();
  });
});
