// The diagram viewport in Chromium on the built page: a small view opens at scale 1, Ctrl+wheel zooms
// about the pointer keeping the object under it, and zooming in stops at 300 %. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

// A zoom shows its steps through a transform of the drawing until it comes to rest, drawn at the scale.
const atRest = (page: Page) =>
  page.waitForFunction(() => {
    // A zoom under way transforms the drawing's box.
    const box = document.querySelector<SVGSVGElement>("svg.diagram-drawing")?.parentElement;
    return box != null && box.style.transform === "";
  });

describe("the diagram viewport", () => {
  it("opens a view at scale 1 and zooms about the pointer with Ctrl+wheel, up to 300 %", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const viewport = page.locator(".schematic-viewport");
    expect(await viewport.getAttribute("class")).toContain("selection-tool");
    expect(await viewport.getAttribute("data-scale")).toBe("1");
    const node = page.locator(".graph-node").first();
    const before = (await node.boundingBox())!;
    const pointer = { x: before.x + before.width / 2, y: before.y + before.height / 2 };
    await page.mouse.move(pointer.x, pointer.y);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => document.querySelector(".schematic-viewport")?.getAttribute("data-scale") !== "1");
    const scale = Number(await viewport.getAttribute("data-scale"));
    expect(scale).toBeCloseTo(Math.exp(0.2), 3);
    const after = (await node.boundingBox())!;
    expect(after.width).toBeCloseTo(before.width * scale, 0);
    // The point under the pointer stays under it.
    expect(after.x + (pointer.x - before.x) * scale).toBeCloseTo(pointer.x, 0);
    expect(after.y + (pointer.y - before.y) * scale).toBeCloseTo(pointer.y, 0);
    // At rest the drawing is laid out at the scale, where the steps showed it.
    await atRest(page);
    const settled = (await node.boundingBox())!;
    expect(settled.x).toBeCloseTo(after.x, 0);
    expect(settled.y).toBeCloseTo(after.y, 0);
    expect(settled.width).toBeCloseTo(after.width, 0);
    const svgSize = await page.locator("svg.diagram-drawing").evaluate((svg) => [Number(svg.getAttribute("width")), (svg as SVGSVGElement).viewBox.baseVal.width]);
    expect(svgSize[0]).toBeCloseTo(svgSize[1]! * scale, 1);
    await page.screenshot({ path: resolve(screenshots, "viewport-zoomed.png") });
    await page.keyboard.down("Control");
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -400);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => document.querySelector(".schematic-viewport")?.getAttribute("data-scale") === "3");
    await atRest(page);
    await page.screenshot({ path: resolve(screenshots, "viewport-max.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("counts every notch of a wheel burst within one frame, keeping the object under the pointer", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const node = page.locator(".graph-node").first();
    const before = (await node.boundingBox())!;
    const pointer = { x: before.x + before.width / 2, y: before.y + before.height / 2 };
    // Three notches dispatched in one task: the viewport renders once, after all of them.
    await page.evaluate(({ x, y }) => {
      const el = document.querySelector(".schematic-viewport")!;
      for (let i = 0; i < 3; i++) el.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, pointer);
    await page.waitForFunction(() => document.querySelector(".schematic-viewport")?.getAttribute("data-scale") !== "1");
    const scale = Number(await page.locator(".schematic-viewport").getAttribute("data-scale"));
    expect(scale).toBeCloseTo(Math.exp(0.6), 3);
    const after = (await node.boundingBox())!;
    expect(Math.abs(after.x + after.width / 2 - pointer.x)).toBeLessThan(2);
    expect(Math.abs(after.y + after.height / 2 - pointer.y)).toBeLessThan(2);
    await atRest(page);
    const settled = (await node.boundingBox())!;
    expect(Math.abs(settled.x + settled.width / 2 - pointer.x)).toBeLessThan(2);
    expect(Math.abs(settled.y + settled.height / 2 - pointer.y)).toBeLessThan(2);
    await page.screenshot({ path: resolve(screenshots, "viewport-wheel-burst.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("zooms without drawing the view again: hit widths and radii follow the drawing's scale rules", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const drawing = page.locator("svg.diagram-drawing");
    // Every element the drawing holds is marked; one drawn again by React would be a new element.
    const marked = await drawing.evaluate((svg) => {
      const all = [...svg.querySelectorAll("*")];
      for (const el of all) (el as unknown as { zoomMark?: true }).zoomMark = true;
      const records: MutationRecord[] = [];
      // Only what the steps change: on a loaded machine the zoom may come to rest (and lay the drawing
      // out, clearing the box's transform in the same task) before the records are read.
      const box = svg.parentElement!;
      const observer = new MutationObserver((list) => {
        if (box.style.transform !== "") records.push(...list);
      });
      // From the drawing's zooming box down: a step transforms the box, not the drawing.
      observer.observe(svg.parentElement!, { subtree: true, attributes: true, childList: true, characterData: true });
      (window as unknown as { zoomRecords: () => MutationRecord[] }).zoomRecords = () => [...records, ...(box.style.transform !== "" ? observer.takeRecords() : [])];
      return all.length;
    });
    const node = page.locator(".graph-node").first();
    const box = (await node.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const wheel = async (delta: number) => {
      const before = await page.locator(".schematic-viewport").getAttribute("data-scale");
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, delta);
      await page.keyboard.up("Control");
      await expect.poll(() => page.locator(".schematic-viewport").getAttribute("data-scale")).not.toBe(before);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return Number(await page.locator(".schematic-viewport").getAttribute("data-scale"));
    };
    const changes = () =>
      page.evaluate(() =>
        (window as unknown as { zoomRecords: () => MutationRecord[] }).zoomRecords().map((r) => `${(r.target as Element).tagName}:${r.attributeName ?? r.type}`),
      );
    // One notch in, inside the bounds: the transform of the drawing's box, the grid's tiles and the
    // readout's reference change, and nothing of the view (no new size or view box, no element).
    expect(await wheel(-100)).toBeCloseTo(Math.exp(0.2), 3);
    const step = await changes();
    expect(step.length).toBeLessThan(30);
    expect(step).toContain("DIV:style");
    expect(step).not.toContain("svg:style");
    expect(step).not.toContain("svg:width");
    expect(step).not.toContain("svg:viewBox");
    expect(step.filter((c) => c.endsWith(":childList"))).toEqual([]);
    // Out past the bounds: they grow, and the view is drawn over the larger box without new elements.
    const scale = await wheel(500);
    expect(scale).toBeCloseTo(Math.exp(-0.8), 3);
    // Once the zoom is at rest the hit widths and radii follow it, and the viewport scrolls on its layer.
    const rules = () => page.evaluate(() => {
      const svg = document.querySelector("svg.diagram-drawing")!;
      return document.querySelector(`style[data-drawing-scale="${svg.getAttribute("data-drawing")}"]`)?.textContent ?? "";
    });
    await expect.poll(rules).toContain(`stroke-width: ${Number((12 / scale).toFixed(4))}px`);
    await expect.poll(() => drawing.evaluate((svg) => (svg.parentElement as HTMLElement).style.transform)).toBe("");
    // The box stays held on its layer, by one animation back at identity and paused (one running would
    // have its style worked out at every frame): nothing shows it moved or scaled.
    expect(
      await drawing.evaluate((svg) => {
        const box = svg.parentElement!;
        return { animations: box.getAnimations().map((a) => a.playState), transform: getComputedStyle(box).transform };
      }),
    ).toEqual({ animations: ["paused"], transform: "matrix(1, 0, 0, 1, 0, 0)" });
    const seen = await drawing.evaluate((svg) => {
      const drawn = [...svg.querySelectorAll("*")].filter((el) => (el as unknown as { zoomMark?: true }).zoomMark !== true).length;
      const px = (v: string) => Number.parseFloat(v);
      const hit = svg.querySelector(".signal-hit")!;
      const contact = svg.querySelector(".contact-hit")!;
      return {
        drawn,
        count: svg.querySelectorAll("*").length,
        width: Number(svg.getAttribute("width")),
        viewBox: (svg as SVGSVGElement).viewBox.baseVal.width,
        hit: px(getComputedStyle(hit).strokeWidth),
        contact: px(getComputedStyle(contact).getPropertyValue("r")),
        room: px(getComputedStyle(contact).getPropertyValue("--contact-room")),
      };
    });
    expect(seen.drawn).toBe(0);
    expect(seen.count).toBe(marked);
    expect(seen.width).toBeCloseTo(seen.viewBox * scale, 1);
    // On screen a wire's hit path stays 12 pixels wide and a contact's hit circle at most 7.
    expect(seen.hit * scale).toBeCloseTo(12, 3);
    expect(seen.contact).toBeCloseTo(Math.min(7 / scale, seen.room), 3);
    await page.screenshot({ path: resolve(screenshots, "viewport-zoomed-out.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("shows the toolbar with the canvas's module button in its host, fits, and collapses into its pop-up when narrow", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const bar = page.getByRole("toolbar", { name: "Diagram view" });
    await bar.waitFor();
    const actions = await bar.locator("button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("data-action")));
    expect(actions.slice(0, 3)).toEqual(["select", "pan", "modules"]);
    expect(actions.slice(-3)).toEqual(["out", "fit", "in"]);
    await bar.getByRole("button", { name: "Zoom in" }).click();
    await expect.poll(() => bar.locator(".diagram-scale").textContent()).toBe("120%");
    await bar.getByRole("button", { name: "Fit diagram" }).click();
    await expect.poll(() => bar.locator(".diagram-scale").textContent()).not.toBe("120%");
    // The fitted drawing lies inside the viewport, above the toolbar.
    const view = (await page.locator(".schematic-viewport").boundingBox())!;
    const top = (await bar.boundingBox())!.y;
    for (const box of await page.locator(".graph-node").evaluateAll((nodes) => nodes.map((n) => n.getBoundingClientRect().toJSON()))) {
      expect(box.left).toBeGreaterThanOrEqual(view.x - 1);
      expect(box.right).toBeLessThanOrEqual(view.x + view.width + 1);
      expect(box.bottom).toBeLessThanOrEqual(top + 1);
    }
    await page.screenshot({ path: resolve(screenshots, "viewport-toolbar-fit.png") });

    // Half of 480 pixels leaves the diagram column below 210 + 32 × 2 (the module and bundle buttons).
    await page.setViewportSize({ width: 480, height: 700 });
    const toggle = bar.getByRole("button", { name: "Diagram navigation" });
    await toggle.waitFor();
    await toggle.click();
    const popup = page.getByRole("dialog", { name: "Diagram navigation" });
    await popup.waitFor();
    expect(await popup.evaluate((el) => el.contains(document.activeElement) && document.activeElement?.getAttribute("data-action"))).toBe("fit");
    await popup.getByRole("button", { name: "Modules" }).waitFor();
    await page.screenshot({ path: resolve(screenshots, "viewport-toolbar-collapsed.png") });
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });
    expect(await toggle.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(pageErrors(page)).toEqual([]);
  });

  it("selects in the source the block nearest the middle after a middle-button pan", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const line = () =>
      page.evaluate(() => [...document.querySelectorAll("footer.statusbar span")].map((s) => s.textContent!.trim()).find((t) => t.startsWith("Ln ")));
    const before = await line();
    expect(before).toBe("Ln 1");
    const focused = () => page.evaluate(() => document.activeElement?.className ?? "");
    const focusBefore = await focused();
    // The part of the viewport the diagram column shows (it runs on under the source column).
    const view = (await page.locator("#hdl-diagram-pane .schematic-viewport").evaluate((el) => {
      const r = el.getBoundingClientRect();
      const left = el.closest("#hdl-diagram-pane")!.getBoundingClientRect().left;
      return { x: left, y: r.y, width: r.right - left, height: r.height };
    }))!;
    await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(view.x + view.width / 2 - 120, view.y + view.height / 2 - 60, { steps: 6 });
    await page.mouse.up({ button: "middle" });
    await expect.poll(line).not.toBe(before);
    // The caret moved without the focus moving with it.
    expect(await focused()).toBe(focusBefore);
    await page.screenshot({ path: resolve(screenshots, "viewport-pan-selects.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("brings the region holding the source caret into view", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const viewport = page.locator(".schematic-viewport");
    const region = page.locator(".graph-node.kind-region").first();
    // Scrolled far away from every block.
    await viewport.evaluate((el) => {
      el.scrollLeft = el.scrollWidth;
      el.scrollTop = el.scrollHeight;
    });
    const inView = async () => {
      const v = (await viewport.boundingBox())!;
      const b = (await region.boundingBox())!;
      return b.x >= v.x && b.x + b.width <= v.x + v.width && b.y >= v.y && b.y + b.height <= v.y + v.height;
    };
    expect(await inView()).toBe(false);
    // Line 16, inside the always block.
    await page.locator(".cm-line").nth(15).click();
    await expect.poll(inView).toBe(true);
    await page.screenshot({ path: resolve(screenshots, "viewport-focused-region.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("fits the selected block with F, and everything with the toolbar's Fit", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const block = page.locator(".graph-node.kind-region").first();
    await block.locator(".block-name").first().click();
    const id = await block.getAttribute("data-node-id");
    await expect
      .poll(() => page.locator("[data-selected-key]").evaluateAll((marks) => marks.map((m) => m.getAttribute("data-selected-key"))))
      .toContain(JSON.stringify(["node", id]));
    // A click reveals the block in the source and hands it the keyboard: F goes to the drawing.
    const text = await page.evaluate(() => document.querySelector(".cm-content")!.textContent);
    await page.locator("svg.diagram-drawing").focus();
    await page.keyboard.press("f");
    expect(await page.evaluate(() => document.querySelector(".cm-content")!.textContent)).toBe(text);
    // The selection's box (its contour's corners, each counted as 200 by 80, grown by 40) stands at the
    // visible area's top left: the block lies in the column's top-left quarter, wholly in view.
    const column = (await page.locator("#hdl-diagram-pane").boundingBox())!;
    const shape = () => block.locator(".block-shape").first().boundingBox();
    await expect.poll(async () => {
      const b = (await shape())!;
      return b.x > column.x && b.x < column.x + column.width / 2 && b.x + b.width < column.x + column.width && b.y + b.height < column.y + column.height;
    }).toBe(true);
    const selectedAt = (await shape())!;
    await page.screenshot({ path: resolve(screenshots, "viewport-fit-selection.png") });
    await page.getByRole("toolbar", { name: "Diagram view" }).getByRole("button", { name: "Fit diagram" }).click();
    await expect.poll(async () => Math.round((await shape())!.x)).not.toBe(Math.round(selectedAt.x));
    expect(pageErrors(page)).toEqual([]);
  });

  it("keeps a state under the pointer while zooming a machine, whose control strip stands above the drawing", async () => {
    const page = await openWorkspace(session);
    await page.getByRole("tab", { name: "controller.vhd" }).click();
    const state = page.locator("section.engineering-diagram:not(.stale) .graph-node.kind-state .state-shape").first();
    await state.waitFor();
    const before = (await state.boundingBox())!;
    const pointer = { x: before.x + before.width / 2, y: before.y + before.height / 2 };
    await page.mouse.move(pointer.x, pointer.y);
    await page.keyboard.down("Control");
    for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    // Each notch of 100 pixels multiplies the scale by e^0.2; a busy page may take them frames apart.
    await expect.poll(async () => Number(await page.locator(".schematic-viewport").getAttribute("data-scale"))).toBeCloseTo(Math.exp(0.8), 6);
    const scale = Number(await page.locator(".schematic-viewport").getAttribute("data-scale"));
    const after = (await state.boundingBox())!;
    // The pointer stood on the state's centre, which stays under it (its outline keeps its width),
    // within the whole pixels scroll positions keep to over four steps.
    expect(Math.abs(after.x + after.width / 2 - pointer.x)).toBeLessThan(2);
    expect(Math.abs(after.y + after.height / 2 - pointer.y)).toBeLessThan(2);
    expect(scale).toBeGreaterThan(1);
    expect(pageErrors(page)).toEqual([]);
  });
});
