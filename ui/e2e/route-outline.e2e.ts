// The route editor and the outline editor in Chromium on the built page with the real engine:
// Shift-click a wire, drag the new waypoint, find the route again after the next view; the popup
// menu and appearance form; an outline edited and applied. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession, sourceText, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();
const diagram = (page: Page) => page.locator("section.engineering-diagram");
const node = (page: Page, name: string) => diagram(page).getByRole("button", { name: `Go to ${name} in source`, exact: true });

async function showStructure(page: Page) {
  await waitCurrent(page);
  await page.locator(".graphics-tabs button", { hasText: /^◇ Structure/ }).click();
  await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
}

async function settled(page: Page) {
  await waitCurrent(page);
  await page.locator("section.engineering-diagram:not(.stale)").waitFor();
}

/** The client point a fraction along a wire's longest straight run, and the wire's signal name. */
async function wirePoint(page: Page, signal: string) {
  return diagram(page)
    .locator(`.graph-edge[data-signal="${signal}"] .signal-line`)
    .first()
    .evaluate((path) => {
      const p = path as SVGPathElement;
      const length = p.getTotalLength();
      const at = p.getPointAtLength(length * 0.5);
      const m = p.getScreenCTM()!;
      const q = new DOMPoint(at.x, at.y).matrixTransform(m);
      return { x: q.x, y: q.y };
    });
}

const objectActions = (page: Page) => page.getByRole("toolbar", { name: "Diagram view" }).getByRole("group", { name: "Selected object actions" });

/** A plain wire whose middle the viewport shows unobstructed, and that point. */
async function wireInSight(page: Page): Promise<{ signal: string; at: { x: number; y: number } }> {
  const signals = await diagram(page).locator(".graph-edge[data-signal]:not(.bundle-edge)").evaluateAll((es) => es.map((e) => e.getAttribute("data-signal")!));
  for (const signal of signals) {
    const at = await wirePoint(page, signal);
    const hit = await page.evaluate(({ x, y, signal }) => document.elementFromPoint(x, y)?.closest(".graph-edge")?.getAttribute("data-signal") === signal, { ...at, signal });
    if (hit) return { signal, at };
  }
  throw new Error("No wire is in sight.");
}

/** Applies a wire's appearance form and answers the width the next view draws the wire with. */
async function applyForm(page: Page, form: Locator, signal: string): Promise<string> {
  await form.getByRole("button", { name: "Apply" }).click();
  await form.waitFor({ state: "detached" });
  await settled(page);
  return diagram(page).locator(`.graph-edge[data-signal="${signal}"] .signal-line`).first().evaluate((p) => (p as SVGPathElement).style.strokeWidth);
}

const centre = async (page: Page, selector: string) => {
  const box = (await page.locator(selector).first().boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

describe("the route editor and the outline editor", () => {
  it("inserts a waypoint by Shift-click, drags it, and finds the stored route in the next view", async () => {
    const page = await openWorkspace(session);
    await showStructure(page);
    const signals = await diagram(page).locator(".graph-edge[data-signal]:not(.bundle-edge)").evaluateAll((es) => es.map((e) => e.getAttribute("data-signal")!));
    const signal = signals[0]!;
    const at = await wirePoint(page, signal);
    await page.keyboard.down("Shift");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Shift");
    await settled(page);
    const editor = page.locator(`.signal-route-editor[aria-label="Waypoints for ${signal}"]`);
    await editor.waitFor();
    await editor.locator(".signal-waypoint").first().waitFor();
    expect(await editor.locator(".signal-waypoint").count()).toBe(1);

    // Drag the new waypoint away from the wire: the preview follows, the release stores it.
    const start = await centre(page, ".signal-waypoint");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y - 40, { steps: 5 });
    await page.mouse.up();
    await settled(page);
    const moved = await centre(page, ".signal-waypoint");
    expect(moved.y).toBeLessThan(start.y - 20);
    const waypoint = await page.locator(".signal-waypoint").first().evaluate((c) => `${c.getAttribute("cx")},${c.getAttribute("cy")}`);
    await page.locator(".signal-waypoint").first().hover();
    await page.locator(".signal-waypoint-delete").waitFor();
    await page.screenshot({ path: resolve(screenshots, "route-editor-handles.png") });

    // The source holds the route: leaving and reopening the view shows the wire through it.
    await page.keyboard.press("Escape");
    await page.locator(".graphics-tabs button", { hasText: /^◉ FSM/ }).first().click();
    await showStructure(page);
    const corners = await diagram(page).locator(`.graph-edge[data-signal="${signal}"] .signal-line`).first().getAttribute("d");
    expect(corners).toContain(waypoint);

    // The context menu offers the route's actions; Automatic route is enabled with a waypoint.
    const again = await wirePoint(page, signal);
    await page.mouse.click(again.x, again.y, { button: "right" });
    const menu = page.getByRole("menu", { name: `Signal ${signal}` });
    await menu.waitFor();
    expect(await menu.getByRole("menuitem").allTextContents()).toContain("Automatic route");
    expect(await menu.getByRole("menuitem", { name: "Automatic route" }).isDisabled()).toBe(false);
    await page.screenshot({ path: resolve(screenshots, "route-editor-menu.png") });
    await menu.getByRole("menuitem", { name: "Appearance" }).click();
    const form = page.getByRole("dialog", { name: `Appearance of signal ${signal}` });
    await form.waitFor();
    await form.getByLabel("Signal width").fill("25");
    await form.getByRole("button", { name: "Apply" }).click();
    expect(await form.count()).toBe(1);
    await form.getByLabel("Signal width").fill("3");
    await form.getByLabel("Signal line style").selectOption("dashed");
    await page.screenshot({ path: resolve(screenshots, "route-editor-appearance.png") });
    // 3, or 3.7 while the wire has the focus and is drawn lit.
    expect(["3", "3.7"]).toContain(await applyForm(page, form, signal));
    expect(pageErrors(page)).toEqual([]);
  });

  it("opens a block's and a wire's appearance from the toolbar's selected object actions", async () => {
    const page = await openWorkspace(session);
    await showStructure(page);
    expect(await objectActions(page).count()).toBe(0);
    await node(page, "state_next_logic").click();
    expect(await objectActions(page).getByRole("button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual(["Appearance", "Edit shape"]);
    await page.locator(".diagram-view-actions").screenshot({ path: resolve(screenshots, "object-actions-toolbar.png") });
    // With tool labels on and room for them, each action reads its name.
    await page.locator(".schematic-viewport").evaluate((e) => ((e.closest(".diagram-viewport-frame") as HTMLElement).style.width = "1100px"));
    await page.evaluate(async () => {
      const key = "zuzuzoviz.preferences.v1";
      const stored = JSON.parse(localStorage.getItem(key) ?? "{}") as { diagram?: object };
      localStorage.setItem(key, JSON.stringify({ ...stored, diagram: { ...stored.diagram, toolLabels: true } }));
      window.dispatchEvent(new StorageEvent("storage", { key }));
    });
    await page.locator(".diagram-view-actions.show-tool-labels").waitFor();
    expect(await objectActions(page).locator(".tool-label").allTextContents()).toEqual(["Appearance", "Edit shape"]);
    await page.locator(".diagram-view-actions").screenshot({ path: resolve(screenshots, "object-actions-toolbar-labels.png") });
    await objectActions(page).getByRole("button", { name: "Appearance" }).click();
    const nodeForm = page.getByRole("form", { name: "Appearance of state_next_logic" });
    await nodeForm.waitFor();
    await page.screenshot({ path: resolve(screenshots, "object-actions-block.png") });
    await page.keyboard.press("Escape");
    await nodeForm.waitFor({ state: "detached" });

    // A wire selected: its appearance is the route editor's form; a wire has no shape.
    const { signal, at } = await wireInSight(page);
    await page.mouse.click(at.x, at.y);
    await expect.poll(() => objectActions(page).getByRole("button").count()).toBe(1);
    await objectActions(page).getByRole("button", { name: "Appearance" }).click();
    const form = page.getByRole("dialog", { name: `Appearance of signal ${signal}` });
    await form.waitFor();
    await page.screenshot({ path: resolve(screenshots, "object-actions-wire.png") });
    await form.getByLabel("Signal width").fill("2.5");
    // 2.5, one unit wider while the wire is selected.
    expect(await applyForm(page, form, signal)).toBe("3.5");
    expect(pageErrors(page)).toEqual([]);
  });

  it("edits a block's outline with its knots and toolbar and applies it", async () => {
    const page = await openWorkspace(session);
    await showStructure(page);
    // The block selected, the toolbar's selected object actions offer its shape.
    await node(page, "state_next_logic").click();
    await objectActions(page).getByRole("button", { name: "Edit shape" }).click();
    const toolbar = page.getByRole("toolbar", { name: "Edit symbol outline" });
    await toolbar.waitFor();
    expect(await page.locator(".shape-point").count()).toBe(4);
    await page.locator(".shape-point").first().focus();
    await toolbar.getByRole("button", { name: "Curve" }).click();
    expect(await page.locator(".shape-tangent").count()).toBe(2);
    await toolbar.getByRole("button", { name: "Add point" }).click();
    expect(await page.locator(".shape-point").count()).toBe(5);
    // A knot dragged and put back by Escape.
    const knot = await centre(page, ".shape-point");
    await page.mouse.move(knot.x, knot.y);
    await page.mouse.down();
    await page.mouse.move(knot.x + 30, knot.y + 10, { steps: 4 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    const back = await centre(page, ".shape-point");
    expect(Math.abs(back.x - knot.x)).toBeLessThan(1);
    // A curve handle pulled into the block (points stay inside the unit square): its tangent and
    // the curve it bends stand out.
    const curve = await page.locator(".shape-outgoing, .shape-incoming").evaluateAll((hs) => {
      const free = hs.map((h) => h.getBoundingClientRect()).map((r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 }))
        .find((c, i) => document.elementFromPoint(c.x, c.y) === hs[i]);
      return free!;
    });
    const tangent = () => page.locator(".shape-tangent").evaluateAll((ls) => ls.map((l) => l.getAttribute("y2")));
    const straight = await tangent();
    await page.mouse.move(curve.x, curve.y);
    await page.mouse.down();
    await page.mouse.move(curve.x + 10, curve.y + 40, { steps: 4 });
    await page.mouse.up();
    expect(await tangent()).not.toEqual(straight);
    await expect.poll(() => toolbar.getByRole("button", { name: "Undo shape edit" }).isEnabled()).toBe(true);
    await page.screenshot({ path: resolve(screenshots, "outline-editor.png") });
    const block = (await node(page, "state_next_logic").boundingBox())!;
    await page.screenshot({ path: resolve(screenshots, "outline-editor-knots.png"), clip: { x: block.x - 40, y: block.y - 60, width: block.width + 80, height: block.height + 120 } });
    await toolbar.getByRole("button", { name: "Apply shape" }).click();
    await toolbar.waitFor({ state: "detached" });
    await settled(page);
    expect(await node(page, "state_next_logic").locator(".block-shape").getAttribute("data-shape")).toBe("path");
    expect(pageErrors(page)).toEqual([]);
  });

  it("takes Insert, Shift+F10 and Home on a focused wire, and selects a waypoint cycled to under the pointer", async () => {
    const page = await openWorkspace(session);
    await showStructure(page);
    const signal = (await diagram(page).locator(".graph-edge[data-signal]:not(.bundle-edge)").first().getAttribute("data-signal"))!;
    const wire = diagram(page).locator(`.graph-edge[data-signal="${signal}"]`).first();
    const handles = page.locator(`.signal-route-editor[aria-label="Waypoints for ${signal}"] .signal-waypoint`);
    await wire.focus();
    await page.keyboard.press("Insert");
    await settled(page);
    await handles.first().waitFor();
    expect(await handles.count()).toBe(1);
    expect(await sourceText(page)).toContain('"routes"');
    // The new waypoint stays selected in the next view, in the canvas's selection.
    expect(await page.locator(".signal-waypoint.selected").count()).toBe(1);

    // Ctrl-click takes the waypoint out of the selection; "]" over it, cycling, selects it again.
    await handles.first().click({ modifiers: ["Control"] });
    expect(await page.locator(".signal-waypoint.selected").count()).toBe(0);
    const at = await centre(page, ".signal-waypoint");
    await page.mouse.move(at.x, at.y);
    for (let i = 0; i < 6 && (await page.locator(".signal-waypoint.selected").count()) === 0; i++) await page.keyboard.press("]");
    expect(await page.locator(".signal-waypoint.selected").count()).toBe(1);
    expect(await diagram(page).locator(`.diagram-selection [data-selected-key^='["point"']`).count()).toBe(1);
    await page.screenshot({ path: resolve(screenshots, "route-editor-cycled-waypoint.png") });

    await wire.focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu", { name: `Signal ${signal}` });
    await menu.waitFor();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await wire.focus();
    await page.keyboard.press("Home");
    await settled(page);
    await expect.poll(() => handles.count()).toBe(0);
    expect(await sourceText(page)).not.toMatch(/"points":\[\[/);
    expect(pageErrors(page)).toEqual([]);
  });

  it("shows an engine refusal in the banner and keeps the old route and the outline being edited", async () => {
    const page = await openWorkspace(session);
    await showStructure(page);
    // A metadata comment left unfinished at the end of the source: the engine refuses layout changes.
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText('\n/* @vorlen.begin {"id":"x" */\n');
    await settled(page);
    const signal = (await diagram(page).locator(".graph-edge[data-signal]:not(.bundle-edge)").first().getAttribute("data-signal"))!;
    const at = await wirePoint(page, signal);
    await page.keyboard.down("Shift");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Shift");
    const banner = page.locator(".error-banner");
    await expect.poll(() => banner.textContent()).toContain("Correct the diagram metadata diagnostics before changing the layout.");
    expect(await page.locator(".wire-edit-error").textContent()).toBe("The route could not be saved. Your previous route is unchanged.");
    expect(await page.locator(".signal-waypoint").count()).toBe(0);
    await page.screenshot({ path: resolve(screenshots, "route-editor-refused.png") });

    // An outline refused the same way stays in its editor with the invitation to retry.
    await node(page, "state_next_logic").click();
    await objectActions(page).getByRole("button", { name: "Edit shape" }).click();
    const toolbar = page.getByRole("toolbar", { name: "Edit symbol outline" });
    await toolbar.getByRole("button", { name: "Curve" }).click();
    await toolbar.getByRole("button", { name: "Apply shape" }).click();
    await expect.poll(() => toolbar.getByRole("alert").textContent()).toBe("The shape could not be saved. Retry or cancel.");
    expect(await banner.textContent()).toContain("Correct the diagram metadata diagnostics before changing the layout.");
    expect(await page.locator(".shape-point").count()).toBe(4);
    await page.screenshot({ path: resolve(screenshots, "outline-editor-refused.png") });
    expect(pageErrors(page)).toEqual([]);
  });
});
