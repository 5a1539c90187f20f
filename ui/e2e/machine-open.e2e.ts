// A machine large enough that its first layout runs in a task of its own, shown in the workspace:
// the canvas says it is updating meanwhile, and the view is first placed on the machine's own
// drawing, not on the empty one that stood in for it.
import { describe, expect, it } from "vitest";
import { benchMachine } from "../tests/support/machines.ts";
import { openDesign } from "./support/designs.ts";
import { pageErrors, pageSession } from "./support/session.ts";

const session = pageSession();

describe("a large machine shown first", () => {
  it("is placed on its own drawing once laid out", async () => {
    const page = await openDesign(session, benchMachine(30), "engine_ctrl · st0_q");
    const status = page.locator("section.engineering-diagram .diagram-routing-warning");
    await expect.poll(() => status.count()).toBe(0);
    // The view as placed: the states it shows whole, in the viewport right of the source column
    // over its left part, where the viewport's frame starts.
    const shown = await page.evaluate(() => {
      const scrolled = document.querySelector(".schematic-viewport")!.getBoundingClientRect();
      const frame = document.querySelector(".diagram-viewport-frame")!.getBoundingClientRect();
      const viewport = { left: Math.max(scrolled.left, frame.left), right: scrolled.right, top: scrolled.top, bottom: scrolled.bottom };
      const states = [...document.querySelectorAll("section.engineering-diagram .graph-node")].map((s) => s.getBoundingClientRect());
      const inside = states.filter((r) => r.left >= viewport.left && r.right <= viewport.right && r.top >= viewport.top && r.bottom <= viewport.bottom);
      return { states: states.length, inside: inside.length };
    });
    expect(shown.states).toBe(30);
    expect(shown.inside).toBeGreaterThanOrEqual(3);
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });
});
