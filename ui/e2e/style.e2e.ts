// The main style sheet on the built page: every diagram colour comes from a theme property, so that
// without any an instance and a state show the sheet's own fallbacks, and switching the theme recolours
// the drawing without a reload. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

const PIPE_SV = String.raw`
package pipe_pkg;
  typedef logic [7:0] byte_t;
endpackage

module stage import pipe_pkg::*; (
  input  logic  clk,
  input  byte_t d,
  output byte_t q
);
  always_ff @(posedge clk) q <= d;
endmodule

module pipe_top import pipe_pkg::*; (
  input  logic  clk,
  input  byte_t din,
  output byte_t dout
);
  byte_t mid;
  stage u_first  (.clk(clk), .d(din), .q(mid));
  stage u_second (.clk(clk), .d(mid), .q(dout));
endmodule
`;

async function openPipe(page: Page) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Open HDL files" }).click();
  await (await chooser).setFiles([{ name: "pipe.sv", mimeType: "text/plain", buffer: Buffer.from(PIPE_SV) }]);
  await page.getByRole("tab", { name: "pipe.sv", selected: true }).waitFor();
  await waitCurrent(page);
  await page.getByRole("group", { name: "Source-derived views" }).getByRole("button", { name: /pipe_top$/ }).click();
  await page.locator(".graph-node.kind-instance .block-shape").first().waitFor();
}

const paint = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((el) => {
    const style = getComputedStyle(el);
    return { fill: style.fill, stroke: style.stroke };
  });

// Without the page's theme properties only the sheet's fallbacks are left.
const dropTheme = (page: Page) =>
  page.evaluate(() => {
    const root = document.documentElement.style;
    for (const name of [...root].filter((n) => n.startsWith("--theme-"))) root.removeProperty(name);
  });

describe("the main style sheet", () => {
  it("paints instances and states in its fallbacks without a theme, and follows a theme change at once", async () => {
    const page = await openWorkspace(session, () => {
      delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker;
    });
    await openPipe(page);
    await dropTheme(page);
    expect(await paint(page, ".graph-node.kind-instance .block-shape")).toEqual({ fill: "rgb(48, 43, 32)", stroke: "rgb(184, 165, 116)" });

    // A theme colour set on the page recolours the drawing without a reload.
    await page.evaluate(() => document.documentElement.style.setProperty("--theme-unitFill", "#204060"));
    expect((await paint(page, ".graph-node.kind-instance .block-shape")).fill).toBe("rgb(32, 64, 96)");
    await page.screenshot({ path: resolve(screenshots, "style-no-theme-instances.png") });

    await page.getByRole("tab", { name: "controller.vhd" }).click();
    await page.locator("section.engineering-diagram:not(.stale) .graph-node.kind-state .state-shape").first().waitFor();
    await dropTheme(page);
    // A state drawn without its own appearance shows the fallbacks too.
    expect(await paint(page, ".graph-node.kind-state .state-shape")).toEqual({ fill: "rgb(23, 52, 56)", stroke: "rgb(118, 181, 187)" });
    await page.screenshot({ path: resolve(screenshots, "style-no-theme-states.png") });
    expect(pageErrors(page)).toEqual([]);
  });
});
