// Editing the example controllers' state machines in Chromium on the built page with the real
// engine: a transition drawn from a state's handle, a state named where it is placed, an action box
// dragged, curve points edited and a self-loop; every edit lands in the source. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace as openSession, pageErrors, pageSession, sourceText, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();
const diagram = (page: Page) => page.locator("section.engineering-diagram");
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(screenshots, name) });

async function showDocument(page: Page, name: string) {
  await page.getByRole("tab", { name }).click();
  await settled(page);
}

/** Analysis current and the machine drawn afresh. */
async function settled(page: Page) {
  await waitCurrent(page);
  await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
}

/** The client point at a fraction of a path's length. */
const alongPath = (page: Page, selector: string, fraction: number) =>
  page.locator(selector).evaluate((path, f) => {
    const p = path as SVGPathElement;
    const q = p.getPointAtLength(p.getTotalLength() * f);
    const m = p.getScreenCTM()!;
    return { x: m.a * q.x + m.c * q.y + m.e, y: m.b * q.x + m.d * q.y + m.f };
  }, fraction);

const IDLE_TO_RUN = 'section.engineering-diagram [data-transition="IDLE to RUN"] .transition-hit';

/** Shows controller.sv and puts the IDLE to RUN curve in editing with a click near its start. */
async function editIdleToRun(page: Page) {
  await showDocument(page, "controller.sv");
  const on = await alongPath(page, IDLE_TO_RUN, 0.15);
  await page.mouse.click(on.x, on.y);
}

const state = (page: Page, id: string) => diagram(page).locator(`[data-node-id="${id}"] .state-shape`);

/** Starts a transition at a free spot of a state's rim: the handle follows the pointer there. */
async function startTransition(page: Page, from: string) {
  const box = (await state(page, from).boundingBox())!;
  const [cx, cy] = [box.x + box.width / 2, box.y + box.height / 2];
  const handle = diagram(page).locator(`[aria-label="Create transition from ${from}"].visible`);
  for (const [dx, dy] of [[0, -1], [0, 1], [-1, 0], [1, 0], [-0.7, -0.7], [0.7, 0.7]] as const) {
    const at = { x: cx + dx * (box.width / 2 - 5), y: cy + dy * (box.height / 2 - 5) };
    const onState = await page.evaluate(({ x, y, id }) => document.elementFromPoint(x, y)?.closest(`[data-node-id="${id}"]`) !== null, { ...at, id: from });
    if (!onState) continue;
    await page.mouse.move(cx, cy);
    await page.mouse.move(at.x, at.y, { steps: 2 });
    if ((await handle.count()) === 1) return handle.click();
  }
  throw new Error(`No free spot on ${from}'s rim for the create handle.`);
}

describe("editing state machines in the browser preview", () => {
  it("shows annotation boxes, control arrows and the controls strip, and draws a transition from IDLE to FINISH", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.sv");
    const canvas = diagram(page);
    expect(await canvas.locator(".fsm-annotation").count()).toBeGreaterThanOrEqual(2);
    expect(await canvas.locator(".control-triangle-reset").count()).toBe(1);
    expect(await canvas.locator(".fsm-context .fsm-control.control-clock").getAttribute("aria-label")).toBe("Clock: Rising edge, clk");
    await shot(page, "fsm-edit-annotations.png");

    const before = await canvas.locator(".fsm-transition").count();
    await startTransition(page, "IDLE");
    expect(await canvas.locator(".fsm-pending-transition").count()).toBe(1);
    await state(page, "FINISH").click();
    await settled(page);
    expect(await canvas.locator(".fsm-transition").count()).toBe(before + 1);
    expect(await canvas.locator('[data-transition="IDLE to FINISH"]').count()).toBe(1);
    // The earlier transition out of IDLE is still there, and keeps its priority in the source.
    expect(await canvas.locator('[data-transition="IDLE to RUN"]').count()).toBe(1);
    expect(await sourceText(page)).toMatch(/IDLE:\s*begin\s*state_next = FINISH;\s*if \(start\) state_next = RUN;/);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("edits a curve's points and draws a self-loop in its free arc", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.sv");
    const canvas = diagram(page);
    const hit = canvas.locator('[data-transition="IDLE to RUN"] .transition-hit');
    const first = await alongPath(page, IDLE_TO_RUN, 0.15);
    await page.mouse.click(first.x, first.y);
    expect(await hit.getAttribute("aria-pressed")).toBe("true");
    const points = canvas.locator(".transition-point");
    expect(await points.count()).toBe(2);
    // A second click adds a point where the curve passes; it lands in the source and comes back.
    const second = await alongPath(page, IDLE_TO_RUN, 0.85);
    await page.mouse.click(second.x, second.y);
    await settled(page);
    await canvas.locator('[data-transition="IDLE to RUN"] .transition-hit[aria-pressed="true"]').waitFor();
    expect(await points.count()).toBe(3);
    await points.nth(1).click();
    expect(await canvas.locator(".transition-point.selected").count()).toBe(1);
    await canvas.locator(".transition-point-badge").waitFor();
    await shot(page, "fsm-edit-curve-points.png");
    await page.keyboard.press("Escape");

    await startTransition(page, "RUN");
    await state(page, "RUN").click();
    await settled(page);
    const loop = canvas.locator('[data-transition="RUN to RUN"]');
    expect(await loop.count()).toBe(1);
    // The loop stands in the arc of RUN's rim that nothing else meets.
    await loop.locator(".transition-curve").scrollIntoViewIfNeeded();
    await shot(page, "fsm-edit-self-loop.png");
    expect(await sourceText(page)).toContain('"points"');
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("keeps the machine's elements when text is typed above it, and its clicks and edits reach the moved source", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.sv");
    const canvas = diagram(page);
    // The machine's elements before the keystroke, and every element added or removed under them after.
    await page.evaluate(() => {
      const drawing = document.querySelector("section.engineering-diagram svg.diagram-drawing")!;
      const kept = [...drawing.querySelectorAll('.graph-node[data-node-id], .fsm-transition, .transition-label, .fsm-annotation')];
      const changed: string[] = [];
      new MutationObserver((records) => {
        for (const r of records) {
          if (r.type !== "childList" || !kept.some((k) => k.contains(r.target))) continue;
          // A state's create handle is taken away while the analysis runs, and comes back.
          const moved = [...r.addedNodes, ...r.removedNodes].filter((n) => !(n as Element).classList?.contains("state-create-transition"));
          if (moved.length > 0) changed.push((r.target as Element).getAttribute("class") ?? r.target.nodeName);
        }
      }).observe(drawing, { childList: true, subtree: true });
      Object.assign(window, { machineKept: kept, machineChanged: changed });
    });
    // Typed inside the machine's process above its states, so that the caret keeps the machine shown.
    await page.evaluate(() => {
      const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } }; dispatch(t: unknown): void; focus(): void } } } }).cmTile.root.view;
      const at = view.state.doc.toString().indexOf("always_comb begin") + "always_comb begin".length;
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    });
    await page.keyboard.type("\n    // the next state");
    await settled(page);
    const after = await page.evaluate(() => {
      const w = window as unknown as { machineKept: Element[]; machineChanged: string[] };
      return { connected: w.machineKept.filter((e) => e.isConnected).length, total: w.machineKept.length, changed: w.machineChanged };
    });
    expect(after.total).toBeGreaterThan(6);
    expect(after.connected).toBe(after.total);
    expect(after.changed).toEqual([]);

    // The label's click puts the caret on its transition's source where it now stands.
    const caretLine = () =>
      page.evaluate(() => {
        const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { lineAt(at: number): { text: string } }; selection: { main: { head: number } } } } } } }).cmTile.root.view;
        return view.state.doc.lineAt(view.state.selection.main.head).text.trim();
      });
    await canvas.getByRole("button", { name: "Transition IDLE to RUN" }).click();
    await expect.poll(caretLine).toBe("IDLE:    if (start) state_next = RUN;");

    // An edit drawn from a kept state goes to the new revision, at the moved source.
    await startTransition(page, "IDLE");
    await state(page, "FINISH").click();
    await settled(page);
    expect(await canvas.locator('[data-transition="IDLE to FINISH"]').count()).toBe(1);
    const text = await sourceText(page);
    expect(text).toMatch(/always_comb begin\n\s*\/\/ the next state\n/);
    expect(text).toMatch(/IDLE:\s*begin\s*state_next = FINISH;\s*if \(start\) state_next = RUN;/);
    await shot(page, "fsm-edit-after-typing-above.png");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("hides the machine's handles and takes it out of the focus order while analysis runs, and gives them back once current", async () => {
    // The worker's records can be held back, so that one keystroke's analysis lasts until let go.
    const page = await openSession(session, () => {
      const held: (() => void)[] = [];
      const hold = { on: false, release: () => held.splice(0).forEach((f) => f()) };
      Object.assign(window, { analysisHold: hold });
      const add = Worker.prototype.addEventListener;
      Worker.prototype.addEventListener = function (this: Worker, type: string, listener: EventListenerOrEventListenerObject, options?: boolean | AddEventListenerOptions) {
        if (type !== "message") return add.call(this, type, listener, options);
        const call = (event: Event) => (typeof listener === "function" ? listener(event) : listener.handleEvent(event));
        return add.call(this, type, (event: Event) => (hold.on ? held.push(() => call(event)) : call(event)), options);
      } as typeof Worker.prototype.addEventListener;
    });
    await editIdleToRun(page);
    const handles = ".transition-endpoint-hit, .transition-point, .transition-label-handles > *, .state-create-transition";
    const look = () =>
      page.evaluate((selector) => {
        const root = document.querySelector("section.engineering-diagram")!;
        const visible = (e: Element | null): boolean => e === null || e === root || (getComputedStyle(e).display !== "none" && visible(e.parentElement));
        const shown = [...root.querySelectorAll(selector)].filter((e) => visible(e));
        const order = [...root.querySelectorAll(".edge-label, .transition-hit, .fsm-action-row, .graph-node, .state-create-transition")].map((e) => e.getAttribute("tabindex"));
        return { stale: root.classList.contains("stale"), handles: shown.length, focusable: order.filter((t) => t === "0").length, total: order.length };
      }, handles);
    const before = await look();
    expect(before.stale).toBe(false);
    expect(before.handles).toBeGreaterThan(1);
    expect(before.focusable).toBe(before.total);

    await page.evaluate(() => {
      (window as unknown as { analysisHold: { on: boolean } }).analysisHold.on = true;
      const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } }; dispatch(t: unknown): void } } } }).cmTile.root.view;
      const at = view.state.doc.toString().indexOf("always_comb begin") + "always_comb begin".length;
      view.dispatch({ changes: { from: at, insert: " " } });
    });
    await page.locator("section.engineering-diagram.stale").waitFor();
    // A state under the pointer shows no handle to start a transition while stale.
    const idle = (await diagram(page).locator('.graph-node[data-node-id] .state-shape').first().boundingBox())!;
    await page.mouse.move(idle.x + idle.width - 6, idle.y + idle.height / 2);
    const during = await look();
    await shot(page, "fsm-edit-stale.png");
    await page.evaluate(() => {
      const hold = (window as unknown as { analysisHold: { on: boolean; release(): void } }).analysisHold;
      hold.on = false;
      hold.release();
    });
    expect(during.stale).toBe(true);
    expect(during.handles).toBe(0);
    expect(during.focusable).toBe(0);
    await settled(page);
    const after = await look();
    expect(after).toEqual({ ...before });
    await shot(page, "fsm-edit-current-again.png");
    // And they act again: a click on a label reaches its source.
    await diagram(page).getByRole("button", { name: "Transition IDLE to RUN" }).click();
    const caretLine = () =>
      page.evaluate(() => {
        const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { lineAt(at: number): { text: string } }; selection: { main: { head: number } } } } } } }).cmTile.root.view;
        return view.state.doc.lineAt(view.state.selection.main.head).text.trim();
      });
    await expect.poll(caretLine).toBe("IDLE:    if (start) state_next = RUN;");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("reconnects a transition by dragging its end onto another state", async () => {
    const page = await openSession(session);
    await editIdleToRun(page);
    const canvas = diagram(page);
    const end = (await canvas.getByRole("button", { name: "Attachment end of IDLE to RUN" }).boundingBox())!;
    const target = (await state(page, "FINISH").boundingBox())!;
    await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2);
    await page.mouse.down();
    await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 6 });
    expect(await canvas.locator(".transition-drag-preview").count()).toBe(1);
    await page.mouse.up();
    await settled(page);
    expect(await canvas.locator('[data-transition="IDLE to FINISH"]').count()).toBe(1);
    expect(await canvas.locator('[data-transition="IDLE to RUN"]').count()).toBe(0);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("moves a condition label, which keeps the place it was dropped at", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.sv");
    const canvas = diagram(page);
    const group = canvas.locator('.transition-label:has([aria-label="Transition IDLE to RUN"])');
    const x0 = Number(await group.getAttribute("data-world-x"));
    const box = (await canvas.getByRole("button", { name: "Transition IDLE to RUN" }).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 20, box.y + box.height / 2 + 20, { steps: 3 });
    await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2 + 40, { steps: 3 });
    await page.mouse.up();
    await settled(page);
    await expect.poll(async () => Number(await group.getAttribute("data-world-x"))).toBeLessThan(x0 - 20);
    expect(await sourceText(page)).toMatch(/IDLE_to_RUN = transition\(_,\{"label":\{"x":/);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("names a new state where it is placed, keeping the entry open with the engine's sentence", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.vhd");
    const canvas = diagram(page);
    const drawing = canvas.locator("svg.diagram-drawing");
    await drawing.focus();
    await page.keyboard.press("s");
    const below = (await state(page, "idle").boundingBox())!;
    await page.mouse.click(below.x + below.width / 2, below.y + below.height + 200);
    const entry = page.getByRole("dialog", { name: "Name state" });
    const field = entry.getByRole("textbox", { name: "New state name" });
    expect(await field.inputValue()).toBe("STATE_1");
    await field.fill("idle");
    await field.press("Enter");
    await expect.poll(() => page.locator(".fsm-entry-error").textContent()).toBe("A declaration already uses this state name.");
    expect(await field.getAttribute("aria-invalid")).toBe("true");
    await shot(page, "fsm-edit-name-entry.png");
    await field.fill("hold");
    await field.press("Enter");
    await settled(page);
    expect(await entry.count()).toBe(0);
    expect(await canvas.locator(".state-name", { hasText: "hold" }).count()).toBe(1);
    expect(await sourceText(page)).toMatch(/\(idle, run, finish, hold\); --&id=[^\n]*,hold\n/);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("drags an action box, which keeps the place it was dropped at", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.sv");
    const canvas = diagram(page);
    const label = canvas.locator('.fsm-annotation-label[data-draggable="true"]').first();
    const id = await label.getAttribute("data-fsm-label");
    const group = canvas.locator(".fsm-annotation", { has: page.locator(`[data-fsm-label="${id}"]`) });
    const x0 = Number(await group.getAttribute("data-world-x"));
    const box = (await label.locator(".annotation-background").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2 + 10, { steps: 4 });
    await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 20, { steps: 4 });
    await page.mouse.up();
    await settled(page);
    await expect.poll(async () => Number(await group.getAttribute("data-world-x"))).toBeGreaterThan(x0 + 20);
    await shot(page, "fsm-edit-moved-box.png");
    expect(await sourceText(page)).toContain("annotation_layouts");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("adds a state from the toolbar's own group, lists S / I among the shortcuts, and brings a cycled label to the front", async () => {
    const page = await openSession(session);
    await showDocument(page, "controller.vhd");
    const canvas = diagram(page);
    const group = page.getByRole("toolbar", { name: "Diagram view" }).getByRole("group", { name: "Add to the state machine" });
    expect(await group.getByRole("button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual(["Add state", "Add interrupt"]);
    await group.getByRole("button", { name: "Add state" }).click();
    expect(await canvas.locator(".fsm-placement-hint").textContent()).toBe("Click the diagram where the new state goes.");
    // Escape, wherever the focus is, ends the choice of a place.
    await page.keyboard.press("Escape");
    expect(await canvas.locator(".fsm-placement-hint").count()).toBe(0);
    await group.getByRole("button", { name: "Add interrupt" }).click();
    const below = (await state(page, "idle").boundingBox())!;
    await page.mouse.click(below.x + below.width / 2, below.y + below.height + 160);
    const entry = page.getByRole("dialog", { name: "Name interrupt" });
    expect(await entry.getByRole("textbox").inputValue()).toBe("IRQ_1");
    await shot(page, "fsm-edit-toolbar-group.png");
    await entry.getByRole("textbox").press("Escape");
    expect(await entry.count()).toBe(0);

    await canvas.locator("svg.diagram-drawing").focus();
    await page.keyboard.press("?");
    const sheet = page.getByRole("dialog", { name: "Diagram shortcuts" });
    expect(await sheet.locator("dt").allTextContents()).toContain("S / I");
    expect(await sheet.locator("dd").allTextContents()).toContain("Add state / interrupt");
    await shot(page, "fsm-edit-shortcut-sheet.png");
    await page.keyboard.press("Escape");
    expect(await sheet.count()).toBe(0);

    // "]" with the pointer over a condition label makes it the front label, drawn above the rest.
    const label = canvas.locator('.edge-label[aria-label="Transition idle to run"]').first();
    const box = (await label.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const front = canvas.locator(".diagram-front-label-overlay [data-fsm-label]");
    const inFront = async () => (await front.count()) === 1 && (await front.getAttribute("data-fsm-label"))!.startsWith("transition:");
    for (let i = 0; i < 6 && !(await inFront()); i++) await page.keyboard.press("]");
    expect(await front.getAttribute("aria-label")).toBe("Transition idle to run");
    expect(await front.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("draws a dragged curve point and label over the drawing, and the drawing takes them where they were dropped", async () => {
    const page = await openSession(session);
    await editIdleToRun(page);
    const canvas = diagram(page);
    const second = await alongPath(page, IDLE_TO_RUN, 0.5);
    await page.mouse.click(second.x, second.y);
    await settled(page);
    await canvas.locator('[data-transition="IDLE to RUN"] .transition-hit[aria-pressed="true"]').waitFor();
    const layer = canvas.locator("svg.diagram-drag-layer");
    const centre = (b: { x: number; y: number; width: number; height: number }) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
    const curve = (await canvas.locator('svg.diagram-drawing [data-transition="IDLE to RUN"] .transition-curve').boundingBox())!;
    const clip = { x: curve.x - 120, y: curve.y - 120, width: curve.width + 240, height: curve.height + 240 };

    // Mid-drag the layer shows the point under the pointer; the drawing keeps it where it was, unseen,
    // and no readout follows the drag.
    const point = canvas.locator("svg.diagram-drawing .transition-point").first();
    const from = centre((await point.boundingBox())!);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    // From the press on the layer shows the point where it stood, and the drawing's is unseen.
    const held = centre((await layer.locator(".transition-point").first().boundingBox())!);
    expect(Math.hypot(held.x - from.x, held.y - from.y)).toBeLessThan(1.5);
    expect(await canvas.locator('svg.diagram-drawing [data-transition="IDLE to RUN"]').getAttribute("opacity")).toBe("0");
    expect(await page.locator(".diagram-readout").count()).toBe(0);
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-point-pressed.png"), clip });
    await page.mouse.move(from.x + 30, from.y + 40, { steps: 4 });
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-point-during.png"), clip });
    const moving = centre((await layer.locator(".transition-point").first().boundingBox())!);
    expect(Math.hypot(moving.x - from.x - 30, moving.y - from.y - 40)).toBeLessThan(1.5);
    expect(await canvas.locator('svg.diagram-drawing [data-transition="IDLE to RUN"]').getAttribute("opacity")).toBe("0");
    await page.mouse.up();
    await settled(page);
    await expect.poll(() => layer.locator("*").count()).toBe(0);
    await page.mouse.move(clip.x + 2, clip.y + 2);
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-point-after.png"), clip });
    const dropped = centre((await point.boundingBox())!);
    expect(Math.hypot(dropped.x - moving.x, dropped.y - moving.y)).toBeLessThan(1.5);

    // A condition label likewise.
    const label = canvas.locator('svg.diagram-drawing [data-fsm-label="transition:' + (await canvas.locator('svg.diagram-drawing [data-transition="IDLE to RUN"]').getAttribute("data-edge-id")) + '"]');
    const at = centre((await label.boundingBox())!);
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    const pressed = centre((await layer.locator(".edge-label").boundingBox())!);
    expect(Math.hypot(pressed.x - at.x, pressed.y - at.y)).toBeLessThan(1.5);
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-label-pressed.png"), clip });
    await page.mouse.move(at.x - 30, at.y + 30, { steps: 4 });
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-label-during.png"), clip });
    const shown = centre((await layer.locator(".edge-label").boundingBox())!);
    expect(Math.hypot(shown.x - at.x + 30, shown.y - at.y - 30)).toBeLessThan(1.5);
    await page.mouse.up();
    await settled(page);
    await expect.poll(() => layer.locator("*").count()).toBe(0);
    await page.mouse.move(clip.x + 2, clip.y + 2);
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-drag-label-after.png"), clip });
    const landed = centre((await label.boundingBox())!);
    expect(Math.hypot(landed.x - shown.x, landed.y - shown.y)).toBeLessThan(1.5);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("holds a curve's selected points in the canvas's selection, removes them with Delete, and Escape puts a dragged point back", async () => {
    const page = await openSession(session);
    await editIdleToRun(page);
    const canvas = diagram(page);
    const second = await alongPath(page, IDLE_TO_RUN, 0.5);
    await page.mouse.click(second.x, second.y);
    await settled(page);
    await canvas.locator('[data-transition="IDLE to RUN"] .transition-hit[aria-pressed="true"]').waitFor();
    const points = canvas.locator(".transition-point");
    expect(await points.count()).toBe(3);
    const stored = await sourceText(page);

    // A point dragged and put back by Escape before the release: nothing reaches the source.
    const p0 = (await points.nth(0).boundingBox())!;
    const at = { x: p0.x + p0.width / 2, y: p0.y + p0.height / 2 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + 40, at.y + 30, { steps: 4 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    const back = (await points.nth(0).boundingBox())!;
    expect(Math.abs(back.x - p0.x) + Math.abs(back.y - p0.y)).toBeLessThan(1);
    expect(await sourceText(page)).toBe(stored);

    await points.nth(0).click();
    await points.nth(2).click({ modifiers: ["Control"] });
    expect(await canvas.locator(".transition-point.selected").count()).toBe(2);
    expect(await canvas.locator(`.diagram-selection [data-selected-key^='["curve-point"']`).count()).toBe(2);
    await shot(page, "fsm-edit-selected-points.png");
    const curve = (await canvas.locator('[data-transition="IDLE to RUN"] .transition-curve').boundingBox())!;
    await page.screenshot({ path: resolve(screenshots, "fsm-edit-selected-points-detail.png"), clip: { x: curve.x - 30, y: curve.y - 30, width: curve.width + 60, height: curve.height + 60 } });
    await page.keyboard.press("Delete");
    await settled(page);
    await canvas.locator('[data-transition="IDLE to RUN"] .transition-hit[aria-pressed="true"]').waitFor();
    await expect.poll(() => points.count()).toBe(1);
    expect(await sourceText(page)).toMatch(/"points":\[\[[-\d.]+,[-\d.]+\]\]/);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
