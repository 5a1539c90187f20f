// A machine whose state names are long enough to break after their underscores, drawn in the
// workspace by the real engine: every line of every name stands inside its state's ellipse.
// The screenshot is kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { openDesign } from "./support/designs.ts";
import { pageErrors, pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
const session = pageSession();

const core = `module link_train (
  input  logic clk_i,
  input  logic rst_ni,
  input  logic lock_i,
  input  logic align_i,
  input  logic loss_i,
  output logic up_o
);
  typedef enum logic [2:0] {
    LINK_DOWN,
    WAIT_FOR_SYMBOL_LOCK,
    ALIGN_LANE_DESKEW,
    LINK_UP_AND_RUNNING
  } link_state_e;
  link_state_e state_q, state_d;

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) state_q <= LINK_DOWN;
    else         state_q <= state_d;
  end

  always_comb begin
    state_d = state_q;
    unique case (state_q)
      LINK_DOWN:            state_d = WAIT_FOR_SYMBOL_LOCK;
      WAIT_FOR_SYMBOL_LOCK: if (lock_i) state_d = ALIGN_LANE_DESKEW;
      ALIGN_LANE_DESKEW:    if (align_i) state_d = LINK_UP_AND_RUNNING;
      LINK_UP_AND_RUNNING:  if (loss_i) state_d = LINK_DOWN;
      default:              state_d = LINK_DOWN;
    endcase
  end
  assign up_o = state_q == LINK_UP_AND_RUNNING;
endmodule
`;

describe("state names broken over lines", () => {
  it("keeps every line of every state's name inside its ellipse", async () => {
    const page = await openDesign(session, core, "link_train · state_q");
    const states = page.locator("section.engineering-diagram:not(.stale) .fsm-state-content");
    await states.first().waitFor();
    expect(await states.count()).toBe(4);
    const placed = await states.evaluateAll((groups) =>
      groups.map((g) => {
        const shape = g.querySelector("ellipse.state-shape")!.getBoundingClientRect();
        const lines = [...g.querySelectorAll(".state-name tspan")].map((t) => t.getBoundingClientRect());
        return { shape: [shape.left, shape.top, shape.right, shape.bottom], lines: lines.map((l) => [l.left, l.top, l.right, l.bottom]) };
      }),
    );
    expect(placed.some((s) => s.lines.length > 1)).toBe(true);
    for (const { shape, lines } of placed)
      for (const [left, top, right, bottom] of lines) {
        const x = (left! + right!) / 2, y = (top! + bottom!) / 2;
        expect(x).toBeGreaterThan(shape[0]!);
        expect(x).toBeLessThan(shape[2]!);
        expect(y).toBeGreaterThan(shape[1]!);
        expect(y).toBeLessThan(shape[3]!);
      }
    expect(pageErrors(page)).toEqual([]);
    mkdirSync(screenshots, { recursive: true });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.locator("button", { hasText: "⤢" }).first().click();
    await page.screenshot({ path: resolve(screenshots, "fsm-state-names.png") });
    await page.context().close();
  });
});
