// Instances and bundles on the diagram in Chromium, on a design of our own opened through the file
// input: a connection changed in the instance editor, a bundle made of chosen signals drawn as one
// thick wire with its contact, and a module dragged from the library onto the diagram. Screenshots
// of each panel and of the bundle wire are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { LANES_SV } from "../tests/support/lanes.ts";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

const editorText = (page: Page) =>
  page.evaluate(() => {
    const element = document.querySelector('[aria-label="HDL source editor"]');
    return element instanceof HTMLTextAreaElement ? element.value : (element?.textContent ?? "");
  });

async function openLanes(preferences?: string): Promise<Page> {
  const page = await openWorkspace(session, () => {
    delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker;
  }, preferences);
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Open HDL files" }).click();
  await (await chooser).setFiles([{ name: "lanes.sv", mimeType: "text/plain", buffer: Buffer.from(LANES_SV) }]);
  await page.getByRole("tab", { name: "lanes.sv", selected: true }).waitFor();
  await waitCurrent(page);
  await page.getByRole("group", { name: "Source-derived views" }).getByRole("button", { name: /lanes_top$/ }).click();
  await page.locator("[data-instance-badge]").first().waitFor();
  return page;
}

const shoot = (page: Page, name: string) => page.screenshot({ path: resolve(screenshots, name) });

describe("instances and bundles on the diagram", () => {
  it("changes a connection in the instance editor", async () => {
    const page = await openLanes();
    await page.getByRole("button", { name: "Edit parameters and connections of u_second" }).click();
    const panel = page.getByRole("region", { name: "Edit instance u_second" });
    await panel.waitFor();
    expect(await panel.getByRole("button", { name: "Override INV" }).isEnabled()).toBe(true);
    const qv = panel.locator("form.instance-value", { hasText: "qv" }).getByRole("textbox");
    await qv.fill("");
    await shoot(page, "instances-instance-editor.png");
    await panel.getByRole("button", { name: "Apply qv" }).click();
    await panel.waitFor({ state: "detached" });
    await waitCurrent(page);
    expect(await editorText(page)).toContain(".qv()");

    // "Open definition" closes the editor and shows the lane's own view.
    await page.getByRole("button", { name: "Edit parameters and connections of u_second" }).click();
    await panel.getByRole("button", { name: "Open definition" }).click();
    await panel.waitFor({ state: "detached" });
    await page.getByRole("group", { name: "Source-derived views" }).getByRole("button", { name: /Structure lane$/, pressed: true }).waitFor();
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("opens a definition from another file: that file becomes active with the definition in view and its view chosen", async () => {
    const page = await openWorkspace(session, () => {
      delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker;
    });
    const cut = LANES_SV.indexOf("module lanes_top");
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await (await chooser).setFiles([
      { name: "lane.sv", mimeType: "text/plain", buffer: Buffer.from(LANES_SV.slice(0, cut)) },
      { name: "top.sv", mimeType: "text/plain", buffer: Buffer.from(LANES_SV.slice(cut)) },
    ]);
    await page.getByRole("tab", { name: "top.sv" }).click();
    await page.getByRole("tab", { name: "top.sv", selected: true }).waitFor();
    await waitCurrent(page);
    await page.getByRole("group", { name: "Source-derived views" }).getByRole("button", { name: /lanes_top$/ }).click();
    await page.getByRole("button", { name: "Edit parameters and connections of u_first" }).click();
    const panel = page.getByRole("region", { name: "Edit instance u_first" });
    await panel.getByRole("button", { name: "Open definition" }).click();
    await page.getByRole("tab", { name: "lane.sv", selected: true }).waitFor();
    await waitCurrent(page);
    await page.getByRole("group", { name: "Source-derived views" }).getByRole("button", { name: /Structure lane$/, pressed: true }).waitFor();
    // The caret stands on the module's first line, which is in sight.
    await expect.poll(() => page.locator(".cm-activeLine").textContent()).toContain("module lane");
    expect(await page.locator(".cm-activeLine").isVisible()).toBe(true);
    await shoot(page, "instances-definition-in-another-file.png");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("creates a bundle from chosen signals and draws it as one thick wire with its contact", async () => {
    const page = await openLanes();
    // The signals selected on the drawing (a terminal and a wire) come chosen.
    const drawing = page.locator("section.engineering-diagram");
    await drawing.getByRole("button", { name: "Go to a_d in source", exact: true }).click();
    const wire = await drawing.locator('.graph-edge[data-signal="a_v"] .signal-line').first().evaluate((path) => {
      const p = path as SVGPathElement;
      const at = p.getPointAtLength(p.getTotalLength() * 0.5);
      const q = new DOMPoint(at.x, at.y).matrixTransform(p.getScreenCTM()!);
      return { x: q.x, y: q.y };
    });
    await page.keyboard.down("Control");
    await page.mouse.click(wire.x, wire.y);
    await page.keyboard.up("Control");
    expect(await page.locator("[data-selected-key]").count()).toBe(2);
    await page.getByRole("toolbar", { name: "Diagram view" }).getByRole("button", { name: "Create bundle" }).click();
    const editor = page.getByRole("dialog", { name: "Create bundle" });
    await editor.getByLabel("Name").fill("src bus");
    expect(await editor.getByRole("checkbox", { name: "Include a_d" }).isChecked()).toBe(true);
    expect(await editor.getByRole("checkbox", { name: "Include a_v" }).isChecked()).toBe(true);
    expect(await editor.getByRole("checkbox", { name: "Include m_d" }).isChecked()).toBe(false);
    await editor.getByRole("button", { name: "Member names" }).click();
    await editor.getByLabel("Member name for a_d").fill("d");
    await editor.getByLabel("Member name for a_v").fill("v");
    await shoot(page, "instances-bundle-editor.png");
    await editor.getByRole("button", { name: "Create" }).click();

    // The new bundle's inspector opens at its contact once the view shows it; the selection is gone.
    const inspector = page.getByRole("dialog", { name: "src bus bundle" });
    await inspector.waitFor();
    expect(await page.locator("[data-selected-key]").count()).toBe(0);
    await waitCurrent(page);
    await inspector.getByText("Connect to").click();
    await inspector.getByRole("button", { name: "u_first · lane_in · Connected" }).waitFor();
    await shoot(page, "instances-bundle-inspector.png");
    await page.keyboard.press("Escape");
    await inspector.waitFor({ state: "detached" });

    await page.locator('[data-bundle-node="src_bus"]').waitFor();
    const wires = page.locator('[data-bundle-edge^="bundle:src_bus:"]');
    expect(await wires.count()).toBe(1);
    // The instance's data inputs collapse into one pin named after its interface bundle.
    expect(await page.locator(".bundle-pin .pin-name").allTextContents()).toEqual(["lane_in"]);
    await page.locator(".schematic-viewport").screenshot({ path: resolve(screenshots, "instances-bundle-wire.png") });

    // The wire's inspector lists where each member connects, and disconnects the interface.
    await wires.first().dispatchEvent("click");
    const wired = page.getByRole("dialog", { name: "src bus bundle" });
    expect(await wired.getByRole("columnheader").allTextContents()).toEqual(["Member", "Signal", "Ports"]);
    expect(await wired.locator("tbody tr").allTextContents()).toEqual(["da_d→ u_first.d", "va_v→ u_first.v"]);
    await wired.getByText("Connect to").click();
    await wired.getByRole("button", { name: "Disconnect u_first · lane_in" }).click();
    await wired.waitFor({ state: "detached" });
    await waitCurrent(page);
    expect(await editorText(page)).toContain(".d(), .v()");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("places a module dragged from the library onto the diagram", async () => {
    const page = await openLanes();
    // Opened, its search field takes the keys; Escape closes it and gives the focus back.
    await page.getByRole("button", { name: "Modules" }).click();
    const library = page.getByRole("dialog", { name: "Project modules" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Find module");
    await page.keyboard.press("Escape");
    await library.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-action"))).toBe("modules");
    await page.getByRole("button", { name: "Modules" }).click();
    await library.getByRole("searchbox", { name: "Find module" }).fill("lanes.sv");
    const lane = library.getByRole("button", { name: /^lane\b/ });
    await lane.waitFor();
    await shoot(page, "instances-module-library.png");
    const drawing = page.locator("svg.diagram-drawing");
    // Points of the drawing inside what the viewport shows, so that nothing scrolls meanwhile.
    const [box, seen] = [(await drawing.boundingBox())!, (await page.locator(".schematic-viewport").boundingBox())!];
    const inSight = (dx: number, dy: number) => ({ x: seen.x + dx - box.x, y: seen.y + dy - box.y });
    await lane.dragTo(drawing, { targetPosition: inSight(seen.width - 80, 120) });
    await expect.poll(() => page.locator("[data-instance-badge]").count()).toBe(3);
    await waitCurrent(page);
    expect(await editorText(page)).toMatch(/lane lane_1 \(/);

    // Chosen instead of dragged: placement mode, left with its cancel button, then a click places it.
    const choose = async () => {
      await page.getByRole("button", { name: "Modules" }).click();
      await page.getByRole("dialog", { name: "Project modules" }).getByRole("button", { name: /^lane\b/ }).click();
      await page.getByRole("status").getByText("Place lane: click on the diagram, or press Enter for the centre.").waitFor();
    };
    await choose();
    await page.getByRole("button", { name: "Cancel placement" }).click();
    await page.getByRole("button", { name: "Cancel placement" }).waitFor({ state: "detached" });
    await choose();
    await drawing.focus();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Cancel placement" }).waitFor({ state: "detached" });
    await choose();
    await drawing.click({ position: inSight(seen.width - 80, seen.height - 80) });
    await expect.poll(() => page.locator("[data-instance-badge]").count()).toBe(4);
    await page.getByRole("button", { name: "Cancel placement" }).waitFor({ state: "detached" });
    await waitCurrent(page);
    // Enter on the drawing places at the centre of what the viewport shows.
    await choose();
    await drawing.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator("[data-instance-badge]").count()).toBe(5);
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });

  it("shows the instance editor in the Light theme", async () => {
    const page = await openLanes(JSON.stringify({ appearance: { selected: "light", custom: [] } }));
    await page.getByRole("button", { name: "Edit parameters and connections of u_first" }).click();
    const panel = page.getByRole("region", { name: "Edit instance u_first" });
    await panel.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Close instance editor");
    const [text, back] = await panel.evaluate((e) => [getComputedStyle(e).color, getComputedStyle(e).backgroundColor]);
    expect(text).not.toBe(back);
    await shoot(page, "instances-instance-editor-light.png");
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await page.context().close();
  });

  it("inserts nothing for drop data of another page", async () => {
    const page = await openLanes();
    const text = await editorText(page);
    await page.locator("svg.diagram-drawing").evaluate((svg) => {
      const data = new DataTransfer();
      data.setData("application/x-hdl-vorlen-module", JSON.stringify(["lanes.sv", "lane", "sv", "extra"]));
      const box = svg.getBoundingClientRect();
      const at = { clientX: box.left + 40, clientY: box.top + 40, dataTransfer: data, bubbles: true, cancelable: true };
      svg.dispatchEvent(new DragEvent("dragover", at));
      svg.dispatchEvent(new DragEvent("drop", at));
    });
    await page.waitForTimeout(300);
    expect(await editorText(page)).toBe(text);
    expect(await page.locator("[data-instance-badge]").count()).toBe(2);
    await page.context().close();
  });
});
