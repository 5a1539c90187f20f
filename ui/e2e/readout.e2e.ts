// The diagram readout on the built page: a state name drawn readably shows none, the same name shrunk
// below 12 screen pixels shows it beside the pointer, never larger than 360 by 320, and Escape
// dismisses it. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

describe("the diagram readout", () => {
  for (const theme of ["dark", "light"]) {
    it(`reads out a state name drawn too small to read (${theme})`, async () => {
      const page = await openWorkspace(session, undefined, JSON.stringify({ appearance: { selected: theme } }));
      await page.getByRole("tab", { name: "controller.vhd" }).click();
      await page.locator("section.engineering-diagram:not(.stale) .graph-node.kind-state").first().waitFor();
      const state = page.locator(".graph-node.kind-state").first();
      const readout = page.getByRole("region", { name: "Diagram details" });
      const name = state.locator(".state-name");
      const screenSize = () =>
        name.evaluate((el) => Number.parseFloat(getComputedStyle(el).fontSize) * (el as SVGTextElement).getScreenCTM()!.a);

      // Drawn readably: nothing to add.
      expect(await screenSize()).toBeGreaterThanOrEqual(12);
      await state.hover();
      await page.waitForTimeout(200);
      expect(await readout.count()).toBe(0);

      const zoomOut = page.getByRole("toolbar", { name: "Diagram view" }).getByRole("button", { name: "Zoom out" });
      while ((await screenSize()) > 10.5) await zoomOut.click();
      expect(await screenSize()).toBeLessThan(12);
      const box = (await state.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2 - 2, box.y + box.height / 2);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await readout.waitFor();
      expect((await readout.textContent())?.trim()).toBe((await name.textContent())?.trim());
      const shown = (await readout.boundingBox())!;
      expect(shown.width).toBeLessThanOrEqual(360);
      expect(shown.height).toBeLessThanOrEqual(320);
      // Beside the pointer, down and to the right.
      expect(shown.x).toBeCloseTo(box.x + box.width / 2 + 14, 0);
      expect(shown.y).toBeCloseTo(box.y + box.height / 2 + 14, 0);
      expect(await state.getAttribute("aria-describedby")).toBe(await readout.getAttribute("id"));
      await page.screenshot({ path: resolve(screenshots, `readout-state-${theme}.png`) });

      await page.keyboard.press("Escape");
      await expect.poll(() => readout.count()).toBe(0);
      expect(pageErrors(page)).toEqual([]);
    });
  }

  it("keeps a long text within 360 by 320", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "controller.vhd" }).click();
    const state = page.locator("section.engineering-diagram:not(.stale) .graph-node.kind-state").first();
    await state.waitFor();
    // A description far longer than the box can hold.
    await state.evaluate((el) => (el.querySelector(":scope > desc")!.textContent = "a long state description ".repeat(200)));
    const box = (await state.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const readout = page.getByRole("region", { name: "Diagram details" });
    await readout.waitFor();
    const shown = (await readout.boundingBox())!;
    expect(shown.width).toBeLessThanOrEqual(360);
    expect(shown.height).toBeLessThanOrEqual(320);
    await page.screenshot({ path: resolve(screenshots, "readout-long.png") });
    expect(pageErrors(page)).toEqual([]);
  });
});
