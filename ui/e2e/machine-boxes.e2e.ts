// A state machine's annotation boxes in Chromium: their text beside the transition labels, and
// where they point once a composite group holding their states has moved.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { groupedMachine, openDesign } from "./support/designs.ts";
import { pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });
const session = pageSession();
const diagram = (page: Page) => page.locator("section.engineering-diagram");
const sourceText = (page: Page) =>
  page.evaluate(() => (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());

const frames = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

/** A control box's entry route as drawn: its path and its box's place. */
const route = (page: Page, box: string) =>
  diagram(page).locator(`.fsm-annotation[data-annotation="${box}"]`).evaluate((g) => ({
    d: g.querySelector(".fsm-entry-route path")?.getAttribute("d") ?? null,
    x: Number(g.getAttribute("data-world-x")),
    y: Number(g.getAttribute("data-world-y")),
  }));

describe("annotation boxes of a state machine", () => {
  it("keeps a pinned control box's arrow where it was drawn when a group of other states moves", async () => {
    const page = await openDesign(session, await groupedMachine(), "engine_ctrl · st0_q");
    await page.setViewportSize({ width: 2200, height: 1100 });
    const group = diagram(page).locator('g.fsm-group[data-fsm-group="busy"]');
    await group.waitFor();
    await page.getByRole("button", { name: "Fit diagram" }).click();
    await frames(page);
    // The reset and the recovery both enter st0_S0, which stays outside the group.
    const boxes = await diagram(page).locator(".fsm-annotation.annotation-control").evaluateAll((gs) => gs.map((g) => g.getAttribute("data-annotation")!));
    expect(boxes.length).toBe(2);
    const before = await Promise.all(boxes.map((b) => route(page, b)));
    for (const r of before) expect(r.d).not.toBeNull();
    await page.screenshot({ path: resolve(screenshots, "machine-boxes-before-group-move.png") });

    const edge = (await group.locator("rect").boundingBox())!;
    const text = await sourceText(page);
    await page.mouse.move(edge.x + 1, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + 121, edge.y + edge.height / 2 + 160, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => sourceText(page)).not.toBe(text);
    await waitCurrent(page);
    await page.locator("section.engineering-diagram:not(.stale)").waitFor();
    await frames(page);
    // Pinned where they stood, with the arrows they showed: each stored with its origin.
    expect(await sourceText(page)).toMatch(/"auto_place":false,"origin":\[/);
    // (the source keeps a tenth of a unit)
    const numbers = (r: Awaited<ReturnType<typeof route>>) => [r.x, r.y, ...r.d!.match(/-?[\d.]+/g)!.map(Number)];
    const after = await Promise.all(boxes.map((b) => route(page, b)));
    after.forEach((r, i) => expect(numbers(r)).toEqual(numbers(before[i]!).map((n) => expect.closeTo(n, 1))));
    await page.screenshot({ path: resolve(screenshots, "machine-boxes-after-group-move.png") });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("draws the boxes' text at the view's base size and the condition labels at their own", async () => {
    const page = await openDesign(session, await groupedMachine(), "engine_ctrl · st0_q");
    await page.setViewportSize({ width: 2200, height: 1100 });
    await page.getByRole("button", { name: "Fit diagram" }).click();
    await frames(page);
    const sizes = await diagram(page).evaluate((d) => {
      const px = (e: Element | null) => (e ? parseFloat(getComputedStyle(e).fontSize) : NaN);
      const widths = [...d.querySelectorAll(".graph-node.kind-state .state-shape")].map((e) => 2 * Number(e.getAttribute("rx"))).sort((a, b) => a - b);
      return {
        median: widths[Math.floor(widths.length / 2)]!,
        heading: px(d.querySelector(".fsm-annotation .annotation-heading")),
        row: px(d.querySelector(".fsm-annotation .fsm-action-row text")),
        label: px(d.querySelector(".edge-label text")),
      };
    });
    const t = Math.min(26, Math.max(12, 0.15 * sizes.median));
    expect(sizes.heading).toBeCloseTo(t, 1);
    expect(sizes.row).toBeCloseTo(t, 1);
    expect(sizes.label).toBeCloseTo(11, 1);
    await page.screenshot({ path: resolve(screenshots, "machine-boxes-text.png") });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
