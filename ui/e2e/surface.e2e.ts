// The editing surface on the built page: the split, blended and diagram-only layouts in Light and Dark
// (the desktop emulated, and the split once more in the browser preview), the splitter's drag and keys,
// and the blended diagram taking clicks only while Alt is held. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

function emulateDesktop() {
  (window as unknown as Record<string, unknown>).__HDL_VORLEN__ = {
    desktop: true,
    invoke: async () => null,
    listen: async () => () => undefined,
  };
}

const preferences = (workspace: object, theme: string) =>
  JSON.stringify({ workspace: { split: 0.52, ...workspace }, appearance: { selected: theme } });

const layouts = {
  split: { paneVisible: true, diagramOnly: false },
  blended: { paneVisible: false, diagramOnly: false },
  "diagram-only": { paneVisible: false, diagramOnly: true },
} as const;

async function openController(page: Page) {
  await page.getByRole("tab", { name: "controller.vhd" }).click();
  await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
}

const surfaceClass = (page: Page) => page.locator(".editing-surface").getAttribute("class");

describe("the editing surface", () => {
  for (const theme of ["dark", "light"]) {
    it(`lays out the split, blended and diagram-only layouts in the desktop program (${theme})`, async () => {
      for (const [name, workspace] of Object.entries(layouts)) {
        const page = await openWorkspace(session, emulateDesktop, preferences(workspace, theme));
        await openController(page);
        expect(await page.locator(".workspace").getAttribute("class")).toContain("native-desktop");
        const kind = name === "split" ? "pane-open" : name === "blended" ? "pane-background" : "diagram-only";
        expect(await surfaceClass(page)).toContain(kind);
        const column = page.locator("#hdl-diagram-pane");
        const viewport = page.locator(".schematic-viewport");
        if (name === "split") {
          // The viewport runs on under the source column by the inset; the column covers it.
          const inset = await page.locator(".editing-surface").evaluate((el) => getComputedStyle(el).getPropertyValue("--diagram-inset"));
          const surfaceWidth = (await page.locator(".editing-surface").boundingBox())!.width;
          expect(Number.parseFloat(inset)).toBeCloseTo(surfaceWidth * 0.52, 0);
          expect((await viewport.boundingBox())!.x).toBeCloseTo((await page.locator(".editing-surface").boundingBox())!.x, 0);
          expect(await page.getByRole("separator", { name: "Source and diagram splitter" }).getAttribute("aria-valuenow")).toBe("52");
        }
        if (name === "blended") {
          expect(await column.evaluate((el) => (el as HTMLElement).inert)).toBe(true);
          expect(await viewport.evaluate((el) => getComputedStyle(el).maskImage)).toContain("linear-gradient");
          expect(await page.locator(".graphics-tabs").isVisible()).toBe(false);
          expect(await page.getByRole("separator").count()).toBe(0);
        }
        if (name === "diagram-only") {
          expect(await page.locator("#hdl-source-pane").isVisible()).toBe(false);
          expect(await page.getByRole("button", { name: "Show source and diagram" }).getAttribute("aria-pressed")).toBe("true");
        }
        await page.screenshot({ path: resolve(screenshots, `surface-${name}-${theme}.png`) });
        expect(pageErrors(page)).toEqual([]);
        await page.context().close();
      }
    });
  }

  it("lays out the split in the browser preview and at 700 px", async () => {
    const page = await openWorkspace(session);
    await openController(page);
    expect(await page.locator(".workspace").getAttribute("class")).not.toContain("native-desktop");
    expect(await surfaceClass(page)).toContain("pane-open");
    // The bar under the diagram has the viewport's horizontal range, and each follows the other.
    const range = await page.evaluate(() => {
      const viewport = document.querySelector(".schematic-viewport")!;
      const bar = document.querySelector(".diagram-horizontal-scroll")!;
      return [viewport.scrollWidth - viewport.clientWidth, bar.scrollWidth - bar.clientWidth, bar.getBoundingClientRect().height];
    });
    expect(range[1]).toBeCloseTo(range[0]!, 0);
    expect(range[2]).toBe(16);
    const middle = Math.round(range[0]! / 2);
    await page.locator(".diagram-horizontal-scroll").evaluate((el, x) => (el.scrollLeft = x), middle);
    await expect.poll(() => page.locator(".schematic-viewport").evaluate((el) => Math.round(el.scrollLeft))).toBe(middle);
    await page.locator(".schematic-viewport").evaluate((el, x) => (el.scrollLeft = x), middle + 40);
    await expect.poll(() => page.locator(".diagram-horizontal-scroll").evaluate((el) => Math.round(el.scrollLeft))).toBe(middle + 40);
    await page.screenshot({ path: resolve(screenshots, "surface-split-browser.png") });
    const header = () =>
      page.locator(".app-header button.header-action, .app-header button.app-settings-button").evaluateAll((buttons) =>
        buttons.map((b) => {
          const r = b.getBoundingClientRect();
          const label = b.querySelector(".header-label")!.getBoundingClientRect();
          return { width: Math.round(r.width), height: Math.round(r.height), label: label.width > 1, icon: b.querySelector("svg.header-icon") !== null };
        }),
      );
    expect((await header()).every((b) => b.icon && b.label && b.width > 32)).toBe(true);
    await page.setViewportSize({ width: 700, height: 800 });
    // At most 760 pixels wide the header's buttons show their icons alone, 32 by 32, still named.
    const narrow = (await header()).map(() => ({ width: 32, height: 32, label: false, icon: true }));
    await expect.poll(header).toEqual(narrow);
    await page.getByRole("button", { name: "Open HDL files" }).waitFor();
    await page.getByRole("button", { name: "About this build" }).waitFor();
    await page.screenshot({ path: resolve(screenshots, "surface-700.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("hides the pane past 88 %, restores it on Escape during the drag, and End hides it with focus on the toggle", async () => {
    const page = await openWorkspace(session);
    await openController(page);
    const splitter = page.getByRole("separator", { name: "Source and diagram splitter" });
    const surface = (await page.locator(".editing-surface").boundingBox())!;
    const bar = (await splitter.boundingBox())!;
    const y = bar.y + bar.height / 2;
    await page.mouse.move(bar.x + bar.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(surface.x + surface.width * 0.7, y, { steps: 4 });
    await expect.poll(() => splitter.getAttribute("aria-valuenow")).toBe("70");
    await page.mouse.move(surface.x + surface.width * 0.95, y, { steps: 4 });
    await expect.poll(() => page.locator(".editing-surface").getAttribute("data-pane-visible")).toBe("false");
    await page.screenshot({ path: resolve(screenshots, "surface-splitter-dragging.png") });
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".editing-surface").getAttribute("data-pane-visible")).toBe("true");
    await page.mouse.up();
    expect(await splitter.getAttribute("aria-valuenow")).toBe("52");

    // A drag that ends past 88 % leaves the pane hidden and the focus on the pane toggle.
    await page.mouse.move(bar.x + bar.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(surface.x + surface.width * 0.93, y, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => page.locator(".editing-surface").getAttribute("data-pane-visible")).toBe("false");
    const toggle = page.getByRole("button", { name: "Show separate diagram pane" });
    expect(await toggle.evaluate((el) => el === document.activeElement)).toBe(true);
    await toggle.click();
    await expect.poll(() => surfaceClass(page)).toContain("pane-open");

    await splitter.focus();
    await page.keyboard.press("ArrowLeft");
    expect(await splitter.getAttribute("aria-valuenow")).toBe("51");
    await page.keyboard.press("Shift+ArrowRight");
    expect(await splitter.getAttribute("aria-valuenow")).toBe("56");
    await page.keyboard.press("End");
    await expect.poll(() => surfaceClass(page)).toContain("pane-background");
    expect(await page.getByRole("button", { name: "Show separate diagram pane" }).evaluate((el) => el === document.activeElement)).toBe(true);
    expect(pageErrors(page)).toEqual([]);
  });

  it("in the blended layout a click on the diagram reaches the editor unless Alt is held", async () => {
    const page = await openWorkspace(session, emulateDesktop, preferences(layouts.blended, "dark"));
    await openController(page);
    const node = page.locator(".graph-node").last();
    const box = (await node.boundingBox())!;
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const hit = () => page.evaluate(({ x, y }) => {
      const el = document.elementFromPoint(x, y);
      return el?.closest("#hdl-diagram-pane") ? "diagram" : el?.closest("#hdl-source-pane") ? "source" : "other";
    }, at);
    expect(await hit()).toBe("source");
    await page.mouse.click(at.x, at.y);
    expect(await page.evaluate(() => document.activeElement?.closest(".cm-editor") !== null)).toBe(true);
    await page.keyboard.down("Alt");
    await expect.poll(() => surfaceClass(page)).toContain("navigate-graph");
    expect(await hit()).toBe("diagram");
    expect(await page.locator("#hdl-diagram-pane").evaluate((el) => (el as HTMLElement).inert)).toBe(false);
    await page.screenshot({ path: resolve(screenshots, "surface-blended-alt.png") });
    await page.keyboard.up("Alt");
    await expect.poll(() => surfaceClass(page)).not.toContain("navigate-graph");
    expect(await hit()).toBe("source");
    expect(pageErrors(page)).toEqual([]);
  });

  it("keeps the machine in view in the blended layout while the caret moves through the VHDL controller's process", async () => {
    const page = await openWorkspace(session, emulateDesktop, preferences(layouts.blended, "dark"));
    await openController(page);
    await page.locator(".cm-line").nth(19).click();
    const viewport = (await page.locator(".schematic-viewport").boundingBox())!;
    const states = page.locator(".graph-node");
    for (let step = 0; step < 14; step++) {
      await page.keyboard.press("ArrowDown");
      await page.waitForTimeout(30);
      for (const box of await states.evaluateAll((nodes) => nodes.map((n) => n.getBoundingClientRect().toJSON()))) {
        expect(box.left).toBeGreaterThanOrEqual(viewport.x - 1);
        expect(box.right).toBeLessThanOrEqual(viewport.x + viewport.width + 1);
        expect(box.top).toBeGreaterThanOrEqual(viewport.y - 1);
        expect(box.bottom).toBeLessThanOrEqual(viewport.y + viewport.height + 1);
      }
    }
    await page.screenshot({ path: resolve(screenshots, "surface-blended-follow.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("lets the caret choose the view while the source leads, and a chosen tab lead again", async () => {
    const page = await openWorkspace(session);
    await openController(page);
    const tabs = page.getByRole("group", { name: "Source-derived views" });
    const active = () => tabs.locator("button.active").textContent();
    await tabs.getByRole("button", { name: /^◇ Structure controller$/ }).click();
    await expect.poll(active).toContain("Structure controller");
    // A click into the machine's process hands the lead to the source, and its view follows.
    await page.locator(".cm-line").nth(26).click();
    await expect.poll(active).toContain("FSM controller");
    await page.screenshot({ path: resolve(screenshots, "surface-caret-chooses-view.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("chooses by the caret's byte offset in a file with wide characters, and by the top line when the source scrolls", async () => {
    const page = await openWorkspace(session);
    await openController(page);
    const tabs = page.getByRole("group", { name: "Source-derived views" });
    const active = () => tabs.locator("button.active").textContent();
    const structure = tabs.getByRole("button", { name: /^◇ Structure controller$/ });

    // Scrolling the source while it leads shows the machine whose process reaches the top line (in a
    // window low enough for the process to reach the top).
    await page.setViewportSize({ width: 1440, height: 600 });
    await structure.click();
    await expect.poll(active).toContain("Structure controller");
    const editor = (await page.locator(".cm-editor").boundingBox())!;
    await page.mouse.move(editor.x + editor.width / 2, editor.y + editor.height / 2);
    await page.mouse.wheel(0, 24 * 23);
    await expect.poll(active).toContain("FSM controller");

    // Two hundred two-byte letters above the process: the caret's UTF-16 offset lies before the process.
    await structure.click();
    await expect.poll(active).toContain("Structure controller");
    const line = page.locator(".cm-line", { hasText: "fsm : process" });
    await line.click();
    await page.keyboard.press("Home");
    await page.keyboard.type(`-- ${"ü".repeat(200)}`);
    await page.keyboard.press("Enter");
    await structure.click();
    await expect.poll(active).toContain("Structure controller");
    await page.locator("main[data-analysis-state='current']").waitFor();
    await page.locator(".cm-line", { hasText: "if rst_n = '0' then" }).click();
    await page.keyboard.press("End");
    await expect.poll(active).toContain("FSM controller");
    expect(pageErrors(page)).toEqual([]);
  });
});
