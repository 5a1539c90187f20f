// The diagram beside the source in Chromium, on the built page with the real engine: the counter's
// structure, an operator view, both controllers' state machines in Dark and Light, staleness while
// typing, and the view tabs. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { LINK_CORE } from "../tests/support/link-core.ts";
import { groupedMachine, openDesign } from "./support/designs.ts";
import { colourCounts } from "./support/pixels.ts";
import { openWorkspace as openSession, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();
const light = JSON.stringify({ appearance: { selected: "light", custom: [] } });

const openWorkspace = (preferences?: string) => openSession(session, undefined, preferences);
const errorsOf = pageErrors;
const diagram = (page: Page) => page.locator("section.engineering-diagram");

async function showDocument(page: Page, name: string) {
  await page.getByRole("tab", { name }).click();
  await waitCurrent(page);
  await diagram(page).locator(".graph-node").first().waitFor();
  await page.locator("section.engineering-diagram:not(.stale)").waitFor();
}

/** The drawing is clean: nodes and wires drawn, every wire routed, no warning. */
async function expectRouted(page: Page) {
  expect(await diagram(page).locator(".signal-route-unavailable").count()).toBe(0);
  expect(await diagram(page).locator(".diagram-routing-warning").count()).toBe(0);
  expect(await diagram(page).locator('[role="alert"]').count()).toBe(0);
}

const hex = (colour: string) => [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));

/** Pixels near a colour inside an element's box on a full-page screenshot. */
async function inkIn(page: Page, shot: Buffer, selector: string, colour: string, pad = 0) {
  const box = (await page.locator(selector).first().boundingBox())!;
  const area = { x: Math.round(box.x - pad), y: Math.round(box.y - pad), width: Math.round(box.width + 2 * pad), height: Math.round(box.height + 2 * pad) };
  const counts = await colourCounts(page, shot, [area], [hex(colour)], 24);
  return counts[0]![0]!;
}

describe("the diagram canvas in the browser preview", () => {
  it("draws the UART tutorial's top level: four instance blocks, junction dots, crossing gaps and every wire routed", async () => {
    const page = await openWorkspace();
    await page.getByRole("button", { name: "Create new HDL file" }).click();
    await page.locator(".example-picker summary").click();
    await page.getByRole("button", { name: /^Open UART tutorial/ }).click();
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("uart_top.vhd");
    await waitCurrent(page);
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    const canvas = diagram(page);
    expect(await canvas.locator(".graph-node.kind-instance").count()).toBe(4);
    expect(await canvas.locator(".net-junctions circle").count()).toBeGreaterThanOrEqual(1);
    // Crossing gaps are breaks in a wire's own line: more pieces than its whole hit path, and no mask.
    const broken = await canvas.locator(".graph-edge").evaluateAll((gs) =>
      gs.filter((g) => {
        const pieces = (selector: string) => (g.querySelector(selector)?.getAttribute("d") ?? "").split("M").length;
        return pieces(".signal-line") > pieces(".signal-hit");
      }).length);
    expect(broken).toBeGreaterThanOrEqual(1);
    expect(await canvas.locator("mask").count()).toBe(0);
    await expectRouted(page);
    await page.screenshot({ path: resolve(screenshots, "canvas-uart-top.png") });
    // A crossing gap as the browser paints it: the broken line copied into a drawing at 4 x over
    // a break between two straight pieces in line, black on white, is cut there and drawn beyond it.
    const along = await page.evaluate(() => {
      for (const line of document.querySelectorAll<SVGPathElement>("section.engineering-diagram .signal-line")) {
        const pieces = (line.getAttribute("d") ?? "").split("M").filter((s) => s.trim() !== "")
          .map((s) => s.trim().split(/\s+L?/).map((p) => p.replace(/^L/, "").split(",").map(Number) as [number, number]));
        for (let i = 1; i < pieces.length; i++) {
          const a = pieces[i - 1]!.at(-2), b = pieces[i - 1]!.at(-1), c = pieces[i]![0], d = pieces[i]![1];
          if (!a || !b || !c || !d) continue;
          const flat = a[1] === b[1] && b[1] === c[1] && c[1] === d[1];
          const upright = a[0] === b[0] && b[0] === c[0] && c[0] === d[0];
          if (!flat && !upright) continue;
          const [gx, gy] = [(b[0] + c[0]) / 2, (b[1] + c[1]) / 2];
          // Room for the probe either side: 12 units of line before and after the break.
          if (Math.hypot(a[0] - gx, a[1] - gy) < 12 || Math.hypot(d[0] - gx, d[1] - gy) < 12) continue;
          const ns = "http://www.w3.org/2000/svg";
          const svg = document.createElementNS(ns, "svg");
          svg.id = "gap-probe";
          svg.setAttribute("viewBox", `${gx - 25} ${gy - 25} 50 50`);
          svg.setAttribute("style", "position: fixed; left: 0; top: 0; width: 200px; height: 200px; z-index: 5000; background: white");
          const wire = line.cloneNode() as SVGPathElement;
          wire.setAttribute("style", "stroke: black; stroke-width: 3; fill: none");
          svg.append(wire);
          document.body.append(svg);
          return flat ? ([1, 0] as const) : ([0, 1] as const);
        }
      }
      return null;
    });
    expect(along).not.toBeNull();
    const probe = await page.locator("#gap-probe").screenshot({ path: resolve(screenshots, "canvas-crossing-gap.png") });
    const at = (units: number) => ({ x: 100 + along![0] * units * 4 - 2, y: 100 + along![1] * units * 4 - 2, width: 4, height: 4 });
    const ink = await colourCounts(page, probe, [at(-2), at(2), at(-9), at(9)], [[0, 0, 0]], 96);
    expect(ink.map((c) => c[0])).toEqual([0, 0, 16, 16]);
    await page.evaluate(() => document.getElementById("gap-probe")!.remove());
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("draws the counter example's structure: the counter block with its symbol, the terminals and orthogonal wires on the grid", async () => {
    const page = await openWorkspace();
    await showDocument(page, "counter.sv");
    const canvas = diagram(page);
    expect(await canvas.getAttribute("aria-label")).toBe("Structure diagram");
    expect(await canvas.locator(".block-name").allTextContents()).toContain("Counter process");
    await canvas.locator(".diagram-counter-symbol").waitFor();
    expect(await canvas.locator(".graph-node.kind-input").count()).toBeGreaterThanOrEqual(3);
    expect(await canvas.locator(".graph-node.kind-output").count()).toBeGreaterThanOrEqual(1);
    const paths = await canvas.locator(".signal-line").evaluateAll((ps) => ps.map((p) => p.getAttribute("d") ?? ""));
    expect(paths.length).toBeGreaterThan(0);
    for (const d of paths) expect(d).toMatch(/^M[-\d.]+[ ,][-\d.]+( [LHVM] ?[-\d., ]+)*$/);
    await canvas.locator("pattern circle").first().waitFor({ state: "attached" });
    await expectRouted(page);
    const shot = await page.screenshot({ path: resolve(screenshots, "canvas-counter-dark.png") });
    // The symbol's box, arrows and "+1" stand out of the block's fill.
    const symbol = (await page.locator(".diagram-counter-symbol").boundingBox())!;
    const fillNear = await inkIn(page, shot, ".diagram-counter-symbol", "#252136");
    expect(Math.round(symbol.width) * Math.round(symbol.height) - fillNear).toBeGreaterThan(60);
    expect(await inkIn(page, shot, ".diagram-counter-symbol", "#a18acc")).toBeGreaterThan(0);
    expect(await inkIn(page, shot, ".graph-edge .signal-line", "#b6c5db", 2)).toBeGreaterThan(15);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("stands terminals without wires in the terminal columns beside the blocks", async () => {
    const text = "module spare (\n  input  logic clk,\n  input  logic unused,\n  input  logic d,\n  output logic q,\n  output logic idle\n);\n" +
      "  always_ff @(posedge clk) q <= d;\nendmodule\n";
    const page = await openDesign(session, text, "spare");
    const canvas = diagram(page);
    await page.getByRole("button", { name: "Fit diagram" }).click();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const at = async (selector: string) => {
      const g = canvas.locator(selector).first();
      return { x: Number(await g.getAttribute("data-world-x")), y: Number(await g.getAttribute("data-world-y")) };
    };
    const terminal = (kind: string, name: string) => at(`.graph-node.kind-${kind}[aria-label="Go to ${name} in source"]`);
    const block = await at(".graph-node.kind-region");
    const [q, idle, d, unused] = [await terminal("output", "q"), await terminal("output", "idle"), await terminal("input", "d"), await terminal("input", "unused")];
    expect(idle.x).toBe(q.x);
    expect(idle.x).toBeGreaterThan(block.x);
    expect(idle.y).toBeGreaterThan(q.y);
    expect(unused.x).toBe(d.x);
    expect(unused.x).toBeLessThan(block.x);
    await expectRouted(page);
    await page.screenshot({ path: resolve(screenshots, "canvas-spare-terminals.png") });
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("stands an output that several blocks drive right of all blocks, level with the last of them", async () => {
    const text = "module flags (\n  input  logic       clk,\n  input  logic [3:0] d,\n  output logic [2:0] status\n);\n" +
      "  logic [3:0] r0, r1;\n  always_ff @(posedge clk) r0 <= d;\n  always_ff @(posedge clk) r1 <= r0 ^ d;\n" +
      "  always_comb begin : first\n    status[0] = ^r0;\n  end\n" +
      "  always_comb begin : second\n    status[1] = &r1;\n    status[2] = |r1;\n  end\nendmodule\n";
    const page = await openDesign(session, text, "flags");
    const canvas = diagram(page);
    await page.getByRole("button", { name: "Fit diagram" }).click();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const status = canvas.locator('.graph-node.kind-output[aria-label="Go to status in source"]').first();
    const x = Number(await status.getAttribute("data-world-x"));
    const blocks = await canvas.locator(".graph-node.kind-region").evaluateAll((gs) => gs.map((g) => Number(g.getAttribute("data-world-x"))));
    expect(blocks.length).toBeGreaterThan(2);
    for (const b of blocks) expect(x).toBeGreaterThan(b);
    await expectRouted(page);
    await page.screenshot({ path: resolve(screenshots, "canvas-output-fed-by-several.png") });
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("draws an operator view: a multiplexer with its select pin and an xnor gate with its bubble", async () => {
    const page = await openWorkspace();
    await showDocument(page, "counter.sv");
    await page.getByLabel("HDL source editor").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(`module select_compare (
  input  logic [7:0] a,
  input  logic [7:0] b,
  input  logic       sel,
  output logic [7:0] y,
  output logic [7:0] same
);
  assign y = sel ? a : b;
  assign same = a ~^ b;
endmodule
`);
    await waitCurrent(page);
    const canvas = diagram(page);
    await canvas.locator('.block-shape[data-shape="mux"]').waitFor();
    await canvas.locator('.block-shape[data-shape="xnor"]').waitFor();
    await page.locator("section.engineering-diagram:not(.stale)").waitFor();
    const pins = await canvas.locator(".graph-node.kind-region .schematic-contact").evaluateAll((gs) => gs.map((g) => g.getAttribute("data-pin")));
    expect(pins).toContain("sel");
    // The xnor's bubble is its detail or outline circle: the outline has more than the gate's body.
    expect(await canvas.locator('.block-shape[data-shape="xnor"] .symbol-outline, .block-shape[data-shape="xnor"] .symbol-detail').count()).toBeGreaterThan(1);
    await expectRouted(page);
    await page.screenshot({ path: resolve(screenshots, "canvas-operators-dark.png") });
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  for (const [theme, preferences, fill] of [["dark", undefined, "#173438"], ["light", light, "#dcf0f0"]] as const) {
    it(`draws both controllers' state machines in ${theme}: three fitted ellipses, curved transitions with arrows and condition boxes`, async () => {
      const page = await openWorkspace(preferences);
      for (const name of ["controller.sv", "controller.vhd"]) {
        await showDocument(page, name);
        const canvas = diagram(page);
        expect(await canvas.getAttribute("aria-label")).toBe("FSM diagram");
        expect(await canvas.locator("ellipse.state-shape").count()).toBe(3);
        expect(await canvas.locator(".state-name").count()).toBe(3);
        const curves = canvas.locator(".transition-curve");
        expect(await curves.count()).toBeGreaterThanOrEqual(3);
        for (const d of await curves.evaluateAll((ps) => ps.map((p) => p.getAttribute("d") ?? ""))) expect(d).toMatch(/[CQ]/);
        expect(await canvas.locator(".edge-label").count()).toBeGreaterThanOrEqual(2);
        await expectRouted(page);
        const shot = await page.screenshot({ path: resolve(screenshots, `canvas-${name.replace(".", "-")}-${theme}.png`) });
        expect(await inkIn(page, shot, "ellipse.state-shape", fill)).toBeGreaterThan(200);
      }
      expect(errorsOf(page)).toEqual([]);
      await page.context().close();
    });
  }

  for (const [theme, preferences, shape] of [["dark", undefined, undefined], ["light", light, "TripleCircle"]] as const) {
    it(`draws a machine's composite group in ${theme}: a dashed accent outline around its states, with its name`, async () => {
      const page = await openDesign(session, await groupedMachine(shape), "engine_ctrl · st0_q", preferences);
      const canvas = diagram(page);
      const group = canvas.locator('g.fsm-group[data-fsm-group="busy"]');
      await group.waitFor();
      await page.locator("section.engineering-diagram:not(.stale)").waitFor();
      await page.setViewportSize({ width: 2200, height: 1100 });
      await page.getByRole("button", { name: "Fit diagram" }).click();
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      expect(await group.getAttribute("aria-label")).toBe("Move composite state group busy");
      expect(await group.locator("text").textContent()).toBe("busy");
      expect(await group.locator("ellipse").count()).toBe(shape ? 3 : 0);
      // The outline stands around both member states.
      const outline = (await group.locator(shape ? "ellipse" : "rect").first().boundingBox())!;
      for (const label of ["st0_S1", "st0_S2"]) {
        const state = (await canvas.locator(`.graph-node[data-node-id="${label}"] .state-shape`).boundingBox())!;
        expect(state.x).toBeGreaterThan(outline.x);
        expect(state.x + state.width).toBeLessThan(outline.x + outline.width);
        expect(state.y).toBeGreaterThan(outline.y);
      }
      expect(await canvas.locator(".graph-node.kind-state").count()).toBe(5);
      const shot = await page.screenshot({ path: resolve(screenshots, `canvas-fsm-group-${theme}.png`) });
      // The dashed outline is the accent at half opacity over the drawing's background.
      const [accent, background] = await page.evaluate(() => {
        const rgb = (c: string) => c.match(/\d+/g)!.slice(0, 3).map(Number);
        const shape = document.querySelector("g.fsm-group rect, g.fsm-group ellipse")!;
        return [rgb(getComputedStyle(shape).stroke), rgb(getComputedStyle(document.querySelector("section.engineering-diagram")!).backgroundColor)];
      });
      const blend = accent.map((c, i) => Math.round((c + background[i]!) / 2));
      const edge = { x: Math.round(outline.x - 2), y: Math.round(outline.y + outline.height * 0.3), width: 5, height: Math.round(outline.height * 0.4) };
      const [[near]] = (await colourCounts(page, shot, [edge], [blend], 28)) as [[number]];
      expect(near).toBeGreaterThan(8);
      expect(errorsOf(page)).toEqual([]);
      await page.context().close();
    });
  }

  for (const [theme, preferences] of [["dark", undefined], ["light", light]] as const) {
    it(`shows a selected block, wire and contact in ${theme}: glowing in the accent, the wire wider and pressed`, async () => {
      const page = await openDesign(session, LINK_CORE, "link_top", preferences);
      const canvas = diagram(page);
      const first = canvas.locator('.graph-node.kind-instance[aria-label="Go to u_first in source"]');
      await first.waitFor();
      await page.locator("section.engineering-diagram:not(.stale)").waitFor();
      await first.locator(".block-name").click();
      await canvas.locator(".resize-handle").waitFor();
      expect(await first.getAttribute("class")).toContain("selected");
      const wire = canvas.locator('.graph-edge[data-signal="mid"]');
      // The middle of the wire's path, on screen.
      const middle = await wire.locator(".signal-hit").evaluate((p: SVGPathElement) => {
        const at = p.getPointAtLength(p.getTotalLength() / 2).matrixTransform(p.getScreenCTM()!);
        return { x: at.x, y: at.y };
      });
      // The hit path, which paints nothing, takes the pointer 4 pixels to either side of the line.
      const beside = await page.evaluate(({ x, y }) => [[x + 4, y], [x, y + 4], [x - 4, y], [x, y - 4]].map(([px, py]) => document.elementFromPoint(px!, py!)?.closest(".graph-edge")?.getAttribute("data-signal") ?? null), middle);
      expect(beside).toEqual(["mid", "mid", "mid", "mid"]);
      await page.keyboard.down("Control");
      await page.mouse.click(middle.x, middle.y);
      await page.keyboard.up("Control");
      expect(await wire.getAttribute("aria-pressed")).toBe("true");
      expect(await wire.getAttribute("class")).toContain("selected-signal");
      const second = canvas.locator('.graph-node.kind-instance[aria-label="Go to u_second in source"]');
      const contact = second.locator('.schematic-contact[data-pin="rst_n"]');
      const mark = (await contact.locator(".contact-mark").boundingBox())!;
      await page.keyboard.down("Control");
      await page.mouse.click(mark.x + mark.width / 2, mark.y + mark.height / 2);
      await page.keyboard.up("Control");
      expect(await contact.getAttribute("class")).toContain("selected-contact");
      const accent = await page.evaluate(() => {
        const mark = document.querySelector(".schematic-contact.selected-contact .contact-mark")!;
        return getComputedStyle(mark).stroke.match(/\d+/g)!.slice(0, 3).map(Number);
      });
      expect(await wire.locator(".signal-line").evaluate((p) => getComputedStyle(p).filter)).toContain("drop-shadow");
      const shot = await page.screenshot({ path: resolve(screenshots, `canvas-selected-${theme}.png`) });
      // The selected contact's square is outlined in the accent.
      const area = { x: Math.round(mark.x - 3), y: Math.round(mark.y - 3), width: Math.round(mark.width + 6), height: Math.round(mark.height + 6) };
      const [[near]] = (await colourCounts(page, shot, [area], [accent], 40)) as [[number]];
      expect(near).toBeGreaterThan(4);
      expect(errorsOf(page)).toEqual([]);
      await page.context().close();
    });
  }

  it("marks the diagram stale while typing and redraws at stage 4; a tab click changes the view and moves the caret", async () => {
    const page = await openWorkspace();
    await showDocument(page, "controller.sv");
    const tabs = page.locator(".graphics-tabs button");
    expect(await tabs.count()).toBeGreaterThan(1);
    await page.evaluate(() => {
      const seen: boolean[] = [];
      (window as unknown as { staleSeen: boolean[] }).staleSeen = seen;
      const pane = document.querySelector(".diagram-pane")!;
      new MutationObserver(() => seen.push(document.querySelector("section.engineering-diagram")?.classList.contains("stale") ?? false)).observe(pane, {
        attributes: true, subtree: true, attributeFilter: ["class"],
      });
    });
    await page.getByLabel("HDL source editor").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n// note\n");
    await waitCurrent(page);
    await page.locator("section.engineering-diagram:not(.stale)").waitFor();
    const seen = await page.evaluate(() => (window as unknown as { staleSeen: boolean[] }).staleSeen);
    expect(seen).toContain(true);

    const structure = tabs.filter({ hasText: "Structure" }).first();
    await structure.click();
    expect(await structure.getAttribute("aria-pressed")).toBe("true");
    expect(await diagram(page).getAttribute("aria-label")).toBe("Structure diagram");
    const lineOf = async () => (await page.locator(".statusbar").textContent())!.match(/Ln (\d+)/)![1];
    const atStructure = await lineOf();
    const machine = tabs.filter({ hasText: "FSM" }).first();
    await machine.click();
    await diagram(page).locator("ellipse.state-shape").first().waitFor();
    expect(await lineOf()).not.toBe(atStructure);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });
});
