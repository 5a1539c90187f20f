// The page's own diagram canvas drawing the real engine's view of a controller in Chromium: every
// transition label, annotation box and state name is sized by the widths its text is drawn at, so
// no drawn text runs past its box or its ellipse. The screenshot is kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Graphic } from "../src/records/snapshot.ts";
import { benchMachineView } from "./support/designs.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
let view: Graphic;
beforeAll(async () => {
  testPage = await openTestPage("canvas-view.html");
  view = await benchMachineView();
});
afterAll(async () => {
  await testPage?.close();
});

interface Fit {
  kind: string;
  id: string;
  text: number;
  room: number;
  size: number;
}

describe("a state machine drawn by the page", () => {
  it("sizes labels, annotation boxes and state names by the widths their text is drawn at", async () => {
    const page = await testPage.browser.newPage({ viewport: { width: 1800, height: 1400 }, deviceScaleFactor: 1 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${testPage.server.origin}/canvas-view.html`);
    await page.waitForFunction(() => "showView" in globalThis);
    await page.evaluate((v) => (globalThis as unknown as { showView(view: unknown): void }).showView(v), view);
    await page.locator(".edge-label").first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(problems).toEqual([]);
    const fits = await page.evaluate(() => {
      const found: { kind: string; id: string; text: number; room: number; size: number }[] = [];
      const widest = (g: Element) => Math.max(0, ...[...g.querySelectorAll("text")].map((t) => (t as SVGTextElement).getBBox().width));
      const size = (g: Element) => parseFloat(getComputedStyle(g.querySelector("text")!).fontSize);
      for (const g of document.querySelectorAll(".edge-label")) {
        const rect = g.querySelector("rect") as SVGRectElement;
        found.push({ kind: "label", id: g.getAttribute("data-fsm-label") ?? "", text: widest(g), room: rect.width.baseVal.value, size: size(g) });
      }
      for (const g of document.querySelectorAll(".fsm-annotation-label")) {
        const rect = g.querySelector("rect.annotation-background") as SVGRectElement | null;
        if (rect) found.push({ kind: "box", id: g.closest(".fsm-annotation")?.getAttribute("class") ?? "", text: widest(g), room: rect.width.baseVal.value, size: size(g) });
      }
      for (const name of document.querySelectorAll(".state-name")) {
        const shape = name.parentElement!.querySelector("ellipse.state-shape") as SVGEllipseElement | null;
        if (shape) found.push({ kind: "state", id: name.textContent ?? "", text: (name as SVGTextElement).getBBox().width, room: 2 * shape.rx.baseVal.value, size: size(name.parentElement!) });
      }
      return found;
    });
    const kinds = new Set(fits.map((f: Fit) => f.kind));
    expect([...kinds].sort()).toEqual(["box", "label", "state"]);
    expect(fits.filter((f: Fit) => f.kind === "label").length).toBeGreaterThan(5);
    // Half a unit for the rasteriser's rounding of a text's extent.
    expect(fits.filter((f: Fit) => f.text > f.room + 0.5)).toEqual([]);
    // A label wider than its least width is its widest line and 1.4 of its font size: the text
    // measured is the text drawn (an estimate leaves a gap or an overflow of several units).
    const sized = fits.filter((f: Fit) => f.kind === "label" && f.room > 4 * f.size + 1);
    expect(sized.length).toBeGreaterThan(5);
    expect(sized.filter((f: Fit) => Math.abs(f.room - 1.4 * f.size - f.text) > 1)).toEqual([]);
    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: resolve(screenshots, "fsm-text-fit.png") });
    await page.close();
  });
});
