// Diagram gestures in Chromium on the built page with the real engine: dragging blocks (and the
// snap-back where a wire cannot be routed), a click's jitter, both marquees, cycling under the
// pointer, keyboard moves, undo from the diagram and the selection kept across an edit above the
// module. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { LINK_CORE } from "../tests/support/link-core.ts";
import { groupedMachine, openDesign } from "./support/designs.ts";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();


const UNROUTABLE = "This position cannot be routed. The previous connections are unchanged.";

const diagram = (page: Page) => page.locator("section.engineering-diagram");
const current = (page: Page) => page.locator("section.engineering-diagram:not(.stale)");
const block = (page: Page, name: string) => diagram(page).locator(`.graph-node.kind-instance[aria-label="Go to ${name} in source"]`);
const selected = (page: Page) => diagram(page).locator("[data-selected-key]").evaluateAll((marks) => marks.map((m) => JSON.parse(m.getAttribute("data-selected-key")!)));

const sourceText = (page: Page) =>
  page.evaluate(() => (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());

/** The workspace with the two-stage link as its document, its top level's structure shown. */
async function openLink(): Promise<Page> {
  const page = await openDesign(session, LINK_CORE, "link_top");
  await block(page, "u_second").waitFor();
  await current(page).waitFor();
  return page;
}

const centre = async (target: Locator) => {
  const box = (await target.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

const worldX = async (target: Locator) => Number(await target.getAttribute("data-world-x"));
const worldY = async (target: Locator) => Number(await target.getAttribute("data-world-y"));

/** A press on the block's title bar, a drag in steps and a release. */
async function drag(page: Page, target: Locator, dx: number, dy: number, steps = 8) {
  const box = (await target.locator(".block-name").boundingBox())!;
  const at = { x: box.x + 4, y: box.y + box.height / 2 };
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x + dx, at.y + dy, { steps });
  await page.mouse.up();
}

/** Waits for the next analysis after a source edit and for the drawing to be current. */
async function settled(page: Page, before: string) {
  await expect.poll(() => sourceText(page)).not.toBe(before);
  await waitCurrent(page);
  await current(page).waitFor();
}

describe("diagram gestures in the browser preview", () => {
  it("drags a block into the source, snaps one back where a wire cannot be routed, and undoes from the diagram", async () => {
    const page = await openLink();
    const second = block(page, "u_second");
    const [x0, y0] = [await worldX(second), await worldY(second)];
    const before = await sourceText(page);
    await drag(page, second, 0, 96);
    await settled(page, before);
    const moved = await sourceText(page);
    expect(moved).toMatch(/u_second/);
    await expect.poll(() => worldY(block(page, "u_second"))).not.toBe(y0);
    expect(await worldX(block(page, "u_second"))).toBe(x0);
    expect(Math.abs((await worldY(block(page, "u_second"))) - (y0 + 96)) <= 16).toBe(true);
    // The moved block stays selected in the new view, its resize handle shown.
    const key = JSON.stringify(["node", await block(page, "u_second").getAttribute("data-node-id")]);
    expect((await selected(page)).map((k) => JSON.stringify(k))).toEqual([key]);
    await diagram(page).locator(".resize-handle").waitFor();
    await page.screenshot({ path: resolve(screenshots, "gestures-selected-block.png") });

    // Dropped on the other block, its wires cannot be routed: it snaps back with the sentence.
    const first = await centre(block(page, "u_first"));
    const from = await centre(block(page, "u_second"));
    const text = await sourceText(page);
    await drag(page, block(page, "u_second"), first.x - from.x, first.y - from.y, 12);
    await diagram(page).getByRole("alert").filter({ hasText: UNROUTABLE }).waitFor();
    expect(await sourceText(page)).toBe(text);
    expect(Math.abs((await worldY(block(page, "u_second"))) - (y0 + 96)) <= 16).toBe(true);

    // Ctrl+Z with the keyboard on the diagram undoes the move.
    await diagram(page).locator("svg.diagram-drawing").focus();
    await page.keyboard.press("Control+z");
    await expect.poll(() => sourceText(page)).toBe(before);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("takes a 2-pixel jitter as a click, and moves a focused block one grid step, five with Shift", async () => {
    const page = await openLink();
    const first = block(page, "u_first");
    const before = await sourceText(page);
    const box = (await first.locator(".block-name").boundingBox())!;
    await page.mouse.move(box.x + 4, box.y + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + 6, box.y + 4);
    await page.mouse.up();
    const id = await first.getAttribute("data-node-id");
    expect(await selected(page)).toEqual([["node", id]]);
    expect(await sourceText(page)).toBe(before);
    expect(await diagram(page).getByRole("alert").count()).toBe(0);

    const x0 = await worldX(first);
    // The default grid.
    const grid = 8;
    await first.focus();
    await page.keyboard.press("ArrowRight");
    await settled(page, before);
    await expect.poll(() => worldX(block(page, "u_first"))).toBe(x0 + grid);
    const once = await sourceText(page);
    await block(page, "u_first").focus();
    await page.keyboard.press("Shift+ArrowRight");
    await settled(page, once);
    await expect.poll(() => worldX(block(page, "u_first"))).toBe(x0 + 6 * grid);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("resizes the selected block by its handle, the top-left corner kept, and moves a two-block selection with the arrow keys", async () => {
    const page = await openLink();
    await block(page, "u_first").click();
    const mark = diagram(page).locator("[data-selected-key] ").first();
    const before = { x: Number(await mark.getAttribute("x")), y: Number(await mark.getAttribute("y")), w: Number(await mark.getAttribute("width")), h: Number(await mark.getAttribute("height")) };
    const handle = await centre(diagram(page).locator(".resize-handle"));
    const text = await sourceText(page);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(handle.x + 64, handle.y + 32, { steps: 6 });
    await page.mouse.up();
    await settled(page, text);
    const after = diagram(page).locator("[data-selected-key]").first();
    await expect.poll(async () => Number(await after.getAttribute("width"))).toBe(before.w + 64);
    expect(Number(await after.getAttribute("height"))).toBe(before.h + 32);
    expect([Number(await after.getAttribute("x")), Number(await after.getAttribute("y"))]).toEqual([before.x, before.y]);
    await page.screenshot({ path: resolve(screenshots, "gestures-resized-block.png") });

    // Both blocks selected (Ctrl-click adds), then moved together one grid step down.
    await block(page, "u_second").click({ modifiers: ["Control"] });
    expect((await selected(page)).length).toBe(2);
    const y1 = await worldY(block(page, "u_first")), y2 = await worldY(block(page, "u_second"));
    const resizedText = await sourceText(page);
    await diagram(page).locator("svg.diagram-drawing").focus();
    await page.keyboard.press("ArrowDown");
    await settled(page, resizedText);
    await expect.poll(() => worldY(block(page, "u_first"))).toBe(y1 + 8);
    expect(await worldY(block(page, "u_second"))).toBe(y2 + 8);
    expect((await selected(page)).length).toBe(2);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("draws the resize handle 10 drawing units wide, so that it grows with the block when zoomed in", async () => {
    const page = await openLink();
    await block(page, "u_first").click();
    const handle = diagram(page).locator(".resize-handle");
    const scale = async () => Number(await page.locator(".schematic-viewport").getAttribute("data-scale"));
    // Its box on screen, its border (one drawing unit) included.
    const drawn = async () => (await handle.boundingBox())!;
    const s0 = await scale();
    const w0 = (await drawn()).width;
    expect(Math.abs(w0 - 10 * s0)).toBeLessThanOrEqual(1.5 * s0);
    await page.getByRole("button", { name: "Zoom in" }).first().click();
    await page.getByRole("button", { name: "Zoom in" }).first().click();
    await expect.poll(scale).toBeGreaterThan(s0);
    const s1 = await scale();
    // It grows as the drawing does, width and height alike.
    await expect.poll(async () => (await drawn()).width / w0).toBeCloseTo(s1 / s0, 1);
    expect((await drawn()).height / w0).toBeCloseTo(s1 / s0, 1);
    await handle.scrollIntoViewIfNeeded();
    await page.screenshot({ path: resolve(screenshots, "gestures-resize-handle-zoomed.png") });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("drags a state of the controller's machine into the source", async () => {
    const page = await openWorkspace(session);
    await waitCurrent(page);
    await page.getByRole("tab", { name: "controller.sv" }).click();
    await waitCurrent(page);
    await page.locator(".graphics-tabs button", { hasText: "◉ FSM" }).first().click();
    const state = diagram(page).locator(".graph-node.kind-state").first();
    await state.waitFor();
    await current(page).waitFor();
    const id = await state.getAttribute("data-node-id");
    const [x0, y0] = [await worldX(state), await worldY(state)];
    const box = (await state.boundingBox())!;
    const before = await sourceText(page);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2 + 50, { steps: 6 });
    await page.mouse.up();
    await settled(page, before);
    const moved = diagram(page).locator(`.graph-node[data-node-id="${id}"]`);
    const scale = Number(await page.locator(".schematic-viewport").getAttribute("data-scale"));
    await expect.poll(() => worldY(moved)).not.toBe(y0);
    expect(Math.abs((await worldX(moved)) - (x0 + 30 / scale)) <= 1).toBe(true);
    expect(Math.abs((await worldY(moved)) - (y0 + 50 / scale)) <= 1).toBe(true);
    expect(await selected(page)).toEqual([["node", id]]);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("selects what a right-to-left marquee touches and only what a left-to-right one contains", async () => {
    const page = await openLink();
    const svg = diagram(page).locator("svg.diagram-drawing");
    // The block's outline spans its divider's width; the drawn group also holds contact stubs.
    const divider = (await block(page, "u_first").locator(".block-divider").boundingBox())!;
    const whole = (await block(page, "u_first").boundingBox())!;
    const a = { x: divider.x, width: divider.width, y: divider.y - 30, height: 96 };
    const firstId = await block(page, "u_first").getAttribute("data-node-id");
    // Left to right around the first block: that block alone.
    await page.mouse.move(whole.x - 24, whole.y - 24);
    await page.mouse.down();
    await page.mouse.move(whole.x + whole.width + 24, whole.y + whole.height + 24, { steps: 6 });
    expect((await selected(page)).filter((k) => k[0] === "node")).toEqual([["node", firstId]]);
    await page.mouse.up();
    // Right to left from above the block over its top right corner and down along its right side:
    // the block and the wire leaving it there.
    await page.mouse.move(a.x + a.width + 40, a.y - 20);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width - 8, whole.y + whole.height - 10, { steps: 6 });
    await diagram(page).locator('.diagram-selection-rectangle.crossing[data-marquee="crossing"]').waitFor();
    await page.screenshot({ path: resolve(screenshots, "gestures-crossing-marquee.png") });
    const touched = await selected(page);
    expect(touched).toContainEqual(["node", firstId]);
    expect(touched.some((k) => k[0] === "wire")).toBe(true);
    await page.mouse.up();
    // Escape during a marquee restores the selection it started from.
    const kept = await selected(page);
    await page.mouse.move(a.x - 60, whole.y - 12);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width + 24, whole.y + whole.height + 24, { steps: 6 });
    await diagram(page).locator('[data-marquee="contained"]').waitFor();
    await page.keyboard.press("Escape");
    await diagram(page).locator("[data-marquee]").waitFor({ state: "detached" });
    await page.mouse.up();
    expect(await selected(page)).toEqual(kept);
    // A click on the background clears it.
    await page.mouse.click(a.x - 60, whole.y - 12);
    expect(await selected(page)).toEqual([]);
    expect(await svg.count()).toBe(1);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("drags a wire segment sideways into a stored route, then removes its two waypoints with Delete", async () => {
    const page = await openLink();
    const wire = diagram(page).locator('.graph-edge[data-signal="mid"]');
    // The hit path holds the whole route: the drawn line is broken at crossing gaps.
    const d = (await wire.locator(".signal-hit").first().getAttribute("d"))!;
    const numbers = (d.match(/-?\d+(\.\d+)?/g) ?? []).map(Number);
    const points: [number, number][] = [];
    for (let k = 0; k + 1 < numbers.length; k += 2) points.push([numbers[k]!, numbers[k + 1]!]);
    // The longest vertical run, in world units, and where it stands on the screen.
    let best = -1;
    for (let k = 0; k + 1 < points.length; k++)
      if (points[k]![0] === points[k + 1]![0] && (best < 0 || Math.abs(points[k]![1] - points[k + 1]![1]) > Math.abs(points[best]![1] - points[best + 1]![1]))) best = k;
    expect(best).toBeGreaterThan(0);
    const svg = diagram(page).locator("svg.diagram-drawing");
    const screen = await svg.evaluate((el, [x, y]) => {
      const m = (el as SVGSVGElement).getScreenCTM()!;
      return { x: m.a * x! + m.e, y: m.d * y! + m.f };
    }, [points[best]![0], (points[best]![1] + points[best + 1]![1]) / 2]);
    const before = await sourceText(page);
    await page.mouse.move(screen.x, screen.y);
    await page.mouse.down();
    await page.mouse.move(screen.x - 40, screen.y, { steps: 6 });
    await page.mouse.up();
    await settled(page, before);
    const after = await sourceText(page);
    expect(after).toContain('"routes"');
    const moved = (await diagram(page).locator('.graph-edge[data-signal="mid"] .signal-hit').first().getAttribute("d"))!;
    expect(moved).not.toBe(d);
    expect(moved).toContain(String(points[best]![0] - 40));
    expect(await diagram(page).getByRole("alert").count()).toBe(0);
    await page.screenshot({ path: resolve(screenshots, "gestures-segment-drag.png") });

    // A plain marquee around one waypoint takes that point alone; Delete removes both once both are taken.
    const corner = async (y: number) =>
      svg.evaluate((el, [x, yy]) => {
        const m = (el as SVGSVGElement).getScreenCTM()!;
        return { x: m.a * x! + m.e, y: m.d * yy! + m.f };
      }, [points[best]![0] - 40, y]);
    const top = await corner(points[best]![1]), bottom = await corner(points[best + 1]![1]);
    await page.mouse.move(top.x - 10, top.y - 10);
    await page.mouse.down();
    await page.mouse.move(top.x + 10, top.y + 10, { steps: 4 });
    await page.mouse.up();
    expect((await selected(page)).map((k) => k[0])).toEqual(["point"]);
    await page.keyboard.down("Control");
    await page.mouse.move(bottom.x - 10, bottom.y - 10);
    await page.mouse.down();
    await page.mouse.move(bottom.x + 10, bottom.y + 10, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up("Control");
    expect((await selected(page)).map((k) => k[0])).toEqual(["point", "point"]);
    await svg.focus();
    await page.keyboard.press("Delete");
    await settled(page, after);
    await expect.poll(() => diagram(page).locator('.graph-edge[data-signal="mid"] .signal-hit').first().getAttribute("d")).not.toContain(String(points[best]![0] - 40));
    expect(await selected(page)).toEqual([]);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("slides a contact to the top of its block with the pointer", async () => {
    const page = await openLink();
    const second = block(page, "u_second");
    const contact = second.locator('.schematic-contact[data-pin="rst_n"]');
    const from = await centre(contact.locator(".contact-mark"));
    const divider = (await second.locator(".block-divider").boundingBox())!;
    const before = await sourceText(page);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    // Above the block's top edge, a third of the way along it.
    await page.mouse.move(divider.x + divider.width / 3, divider.y - 34, { steps: 8 });
    await page.mouse.up();
    await settled(page, before);
    const moved = block(page, "u_second").locator('.schematic-contact[data-pin="rst_n"]');
    await expect.poll(() => moved.getAttribute("data-normal-y")).toBe("-1");
    expect(await sourceText(page)).toContain('"contacts"');
    expect(await diagram(page).getByRole("alert").count()).toBe(0);
    await page.screenshot({ path: resolve(screenshots, "gestures-contact-slid.png") });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("cycles contact, wire, block and back with ']' over a contact where a wire ends", async () => {
    const page = await openLink();
    const second = block(page, "u_second");
    const contact = second.locator('.schematic-contact[data-pin="din"]');
    const at = await centre(contact.locator(".contact-mark"));
    await page.mouse.move(at.x, at.y);
    await diagram(page).locator("svg.diagram-drawing").focus();
    const kinds: string[] = [];
    for (let k = 0; k < 4; k++) {
      await page.keyboard.press("]");
      const items = await selected(page);
      expect(items.length).toBe(1);
      kinds.push(items[0]![0]);
    }
    expect(kinds).toEqual(["contact", "wire", "node", "contact"]);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("keeps a selected block selected after a comment line is typed above the module, and lists the shortcuts", async () => {
    const page = await openLink();
    await block(page, "u_second").click();
    const id = await block(page, "u_second").getAttribute("data-node-id");
    expect(await selected(page)).toEqual([["node", id]]);
    const before = await sourceText(page);
    // Inserted by the editor itself: typing would hand the lead to the source, whose caret then chooses
    // the view it stands in.
    await page.evaluate(() => {
      const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { dispatch(spec: object): void } } } }).cmTile.root.view;
      view.dispatch({ changes: { from: 0, insert: "// two stages\n" } });
    });
    await settled(page, before);
    await expect.poll(() => selected(page)).toEqual([["node", id]]);

    await diagram(page).locator("svg.diagram-drawing").focus();
    await page.keyboard.press("?");
    const sheet = page.getByRole("dialog", { name: "Diagram shortcuts" });
    await sheet.waitFor();
    expect(await sheet.locator("dt").allTextContents()).toEqual([
      "V / H", "Space / middle drag", "Drag right / left", "F", "Ctrl / Cmd + wheel", "Ctrl / Cmd + click", "[ / ]",
      "Shift + click", "Ctrl / Cmd + G", "Alt + Enter", "Delete / Alt + click", "Escape",
    ]);
    await page.screenshot({ path: resolve(screenshots, "gestures-shortcut-sheet.png") });
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
  it("drags a composite group by its outline into the source, its states with it, and moves it with the arrow keys", async () => {
    const page = await openDesign(session, await groupedMachine(), "engine_ctrl · st0_q");
    await page.setViewportSize({ width: 2200, height: 1100 });
    const group = diagram(page).locator('g.fsm-group[data-fsm-group="busy"]');
    const member = diagram(page).locator('.graph-node[data-node-id="st0_S1"]');
    const outsider = diagram(page).locator('.graph-node[data-node-id="st0_S0"]');
    await group.waitFor();
    await current(page).waitFor();
    await page.getByRole("button", { name: "Fit diagram" }).click();
    const [gx, sx, ox] = [await worldX(group), await worldX(member), await worldX(outsider)];
    // The visible outline's left edge, where the wide invisible one above the states takes the press.
    const edge = (await group.locator("rect").boundingBox())!;
    const before = await sourceText(page);
    await page.mouse.move(edge.x + 1, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + 61, edge.y + edge.height / 2 + 40, { steps: 8 });
    await page.mouse.up();
    await settled(page, before);
    expect(await sourceText(page)).toMatch(/"fsm_groups":\{"g_busy":\{[^}]*"x":(?!0[,}])/);
    await expect.poll(() => worldX(group)).toBeGreaterThan(gx);
    const moved = (await worldX(group)) - gx;
    expect(await worldX(member)).toBeCloseTo(sx + moved, 0);
    expect(await worldX(outsider)).toBe(ox);
    expect(await diagram(page).getByRole("alert").count()).toBe(0);
    await page.screenshot({ path: resolve(screenshots, "gestures-group-dragged.png") });

    // Shift+Right moves the focused group ten units.
    const [gx1, sx1] = [await worldX(group), await worldX(member)];
    const dragged = await sourceText(page);
    await group.focus();
    await page.keyboard.press("Shift+ArrowRight");
    await settled(page, dragged);
    await expect.poll(() => worldX(group)).toBeCloseTo(gx1 + 10, 5);
    expect(await worldX(member)).toBeCloseTo(sx1 + 10, 5);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
