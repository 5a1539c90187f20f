// The appearance forms in Chromium on the built page with the real engine: the node form with
// its shape chooser, the transition form, the contact form and the FSM properties over
// controller.sv, and a contact drawn with the clock chevron and bubble it stored. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();
const diagram = (page: Page) => page.locator("section.engineering-diagram");
const node = (page: Page, name: string) => diagram(page).getByRole("button", { name: `Go to ${name} in source`, exact: true });

async function showView(page: Page, title: RegExp) {
  await waitCurrent(page);
  await page.locator(".graphics-tabs button", { hasText: title }).click();
  await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
}

/** Waits for the analysis of the edit an Apply made, and the redrawn view. */
async function settled(page: Page) {
  await waitCurrent(page);
  await page.locator("section.engineering-diagram:not(.stale)").waitFor();
}

describe("the appearance forms", () => {
  it("open from the structure view, show the shape chooser and store a contact's clock chevron and bubble", async () => {
    const page = await openWorkspace(session);
    await showView(page, /^◇ Structure/);
    const block = node(page, "state_next_logic");
    await block.locator(".block-name").dblclick();
    const form = page.getByRole("form", { name: /^Appearance of / });
    await form.waitFor();
    await form.locator(".shape-editor select").selectOption("polygon");
    expect(await form.locator(".shape-vertex").count()).toBe(6);
    await form.getByRole("button", { name: "Add vertex" }).click();
    expect(await form.locator(".shape-vertex").count()).toBe(7);
    // A vertex follows the pointer; Escape during a drag puts it back.
    const vertex = form.getByRole("button", { name: "Vertex 1", exact: true });
    const centre = async () => {
      const box = (await vertex.boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const start = await centre();
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 30, start.y + 20, { steps: 4 });
    await page.mouse.up();
    const moved = await centre();
    expect(moved.x).toBeGreaterThan(start.x + 20);
    await page.mouse.move(moved.x, moved.y);
    await page.mouse.down();
    await page.mouse.move(moved.x + 40, moved.y, { steps: 4 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    const restored = await centre();
    expect(Math.abs(restored.x - moved.x)).toBeLessThan(1);
    expect(await form.count()).toBe(1);
    await page.screenshot({ path: resolve(screenshots, "appearance-node.png") });
    await form.getByRole("button", { name: "Apply" }).click();
    await form.waitFor({ state: "detached" });
    await settled(page);
    expect(await node(page, "state_next_logic").locator(".block-shape").getAttribute("data-shape")).toBe("polygon");

    const clk = node(page, "state_register").locator('[data-contact-key="false:clk"]');
    await clk.focus();
    await page.keyboard.press("Alt+Enter");
    const contact = page.getByRole("dialog", { name: "Appearance of clk contact" });
    await contact.waitFor();
    expect(await contact.getByLabel("Output buffer").count()).toBe(0);
    await contact.getByLabel("Clock symbol").selectOption("falling");
    await contact.getByLabel("Size (%)").fill("160");
    await page.screenshot({ path: resolve(screenshots, "appearance-contact-editor.png") });
    await contact.getByRole("button", { name: "Apply" }).click();
    await contact.waitFor({ state: "detached" });
    await settled(page);
    const notation = node(page, "state_register").locator('[data-contact-key="false:clk"] .pin-notation');
    expect(await notation.getAttribute("data-clock-edge")).toBe("falling");
    expect(await notation.locator('[data-pin-part="clock"]').count()).toBe(1);
    expect(await notation.locator('[data-pin-part="inversion"]').count()).toBe(1);
    // The pin name stands clear of the larger notation: (8 + 10) × 1.6 wide.
    const nameX = Number(await node(page, "state_register").locator('[data-contact-key="false:clk"] .pin-name').getAttribute("x"));
    expect(nameX).toBeGreaterThan(18 * 1.6);
    await node(page, "state_register").screenshot({ path: resolve(screenshots, "appearance-contact-drawn.png") });
    expect(pageErrors(page)).toEqual([]);
  });

  it("open a transition's form and the FSM properties in the state-machine view", async () => {
    const page = await openWorkspace(session);
    await showView(page, /^◉ FSM/);
    const transition = diagram(page).locator(".fsm-transition").first();
    await transition.locator(".transition-hit").dblclick({ force: true });
    const form = page.getByRole("form", { name: /^Appearance of transition / });
    await form.waitFor();
    await form.locator("summary", { hasText: "Label box" }).click();
    await page.screenshot({ path: resolve(screenshots, "appearance-transition.png") });
    await form.getByLabel("Line width").fill("3");
    await form.getByRole("button", { name: "Apply" }).click();
    await form.waitFor({ state: "detached" });
    await settled(page);
    const width = await diagram(page).locator(".fsm-transition .transition-curve").evaluateAll((paths) => paths.map((p) => (p as SVGPathElement).style.strokeWidth));
    expect(width).toContain("3");

    await page.getByRole("toolbar", { name: "Diagram view" }).getByRole("button", { name: "FSM properties" }).click();
    const dialog = page.getByRole("dialog", { name: "FSM properties" });
    await dialog.waitFor();
    await dialog.getByLabel("FSM process style").selectOption("2");
    await page.screenshot({ path: resolve(screenshots, "appearance-fsm-properties.png") });
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.waitFor({ state: "detached" });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("zuzuzoviz.preferences.v1") ?? "{}").fsm);
    expect(stored).toMatchObject({ processStyle: "2", encoding: "case" });

    // A state selected: the toolbar's selected object actions open its form (a state has no shape to edit).
    await diagram(page).locator(".graph-node.kind-state").first().click();
    const actions = page.getByRole("toolbar", { name: "Diagram view" }).getByRole("group", { name: "Selected object actions" });
    expect(await actions.getByRole("button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual(["Appearance"]);
    await actions.getByRole("button", { name: "Appearance" }).click();
    const stateForm = page.getByRole("form", { name: /^Appearance of / });
    await stateForm.waitFor();
    await page.screenshot({ path: resolve(screenshots, "object-actions-state.png") });
    await page.keyboard.press("Escape");
    await stateForm.waitFor({ state: "detached" });
    expect(pageErrors(page)).toEqual([]);
  });
});
