// A structure view large enough that its first routing runs in later tasks, shown as its file is
// opened: the view is first placed on the routed drawing, not on the empty one that stood in for
// it meanwhile, so the chain's first block stands whole in view. A screenshot is kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { chainModule } from "../bench/designs.ts";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

describe("a large structure view shown first", () => {
  it("is placed on its routed drawing once the wires are routed", async () => {
    // The file input, as browsers without file system access open files.
    const page = await openWorkspace(session, () => delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker);
    await waitCurrent(page);
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    // Sixty registers in a chain: about 180 wires, routed in slices after the view is first shown.
    await (await chooser).setFiles([{ name: "chain.sv", mimeType: "text/plain", buffer: Buffer.from(chainModule("chain", 60)) }]);
    await page.getByRole("tab", { name: "chain.sv", selected: true }).waitFor();
    await waitCurrent(page);
    await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
    await expect.poll(() => page.locator("section.engineering-diagram .diagram-routing-warning").count()).toBe(0);
    // The view as placed: whether the chain's first block is whole in the viewport, right of the
    // source column over its left part, where the viewport's frame starts.
    const shown = await page.evaluate(() => {
      const scrolled = document.querySelector(".schematic-viewport")!.getBoundingClientRect();
      const frame = document.querySelector(".diagram-viewport-frame")!.getBoundingClientRect();
      const viewport = { left: Math.max(scrolled.left, frame.left), right: scrolled.right, top: scrolled.top, bottom: scrolled.bottom };
      const whole = (r: DOMRect) => r.left >= viewport.left && r.right <= viewport.right && r.top >= viewport.top && r.bottom <= viewport.bottom;
      const first = [...document.querySelectorAll("section.engineering-diagram .graph-node")].find((b) => b.textContent?.includes("r0_register"));
      return first === undefined ? null : whole(first.getBoundingClientRect());
    });
    await page.screenshot({ path: resolve(screenshots, "structure-open.png") });
    expect(shown).toBe(true);
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });
});
