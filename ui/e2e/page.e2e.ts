// The built main page in Chromium: it loads cleanly, starts both engines and opens the workspace.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { colourCounts } from "./support/pixels.ts";
import { servePage } from "./support/server.ts";
import { pageSession } from "./support/session.ts";

export const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));

const session = pageSession();

describe("the main page", () => {
  it("loads without failed requests or console errors and opens its workspace", async () => {
    const page = await session.browser.newPage({ viewport: { width: 1440, height: 900 } });
    const problems: string[] = [];
    page.on("console", (message) => {
      if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) {
        problems.push(`console: ${message.text()}`);
      }
    });
    page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
    page.on("requestfailed", (request) => problems.push(`failed: ${request.url()}`));
    page.on("response", (response) => {
      if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) {
        problems.push(`${response.status()}: ${response.url()}`);
      }
    });
    await page.goto(`${session.server.origin}/`);
    await page.getByRole("tab", { name: "controller.sv", selected: true }).waitFor();
    // The page's engine and the worker's each fetch the module once.
    await expect.poll(() => session.server.requested.filter((path) => path === "/engine.wasm").length).toBe(2);
    await page.waitForLoadState("networkidle");
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(problems).toEqual([]);

    mkdirSync(screenshots, { recursive: true });
    const shot = await page.screenshot({ path: resolve(screenshots, "main-opened.png") });
    // Not blank: a good share of the picture differs from the page's background, the default
    // Dark theme's window background.
    const background = [0x11, 0x17, 0x22];
    const whole = { x: 0, y: 0, width: 1440, height: 900 };
    // A point of the diagram side, which shows the window background.
    const point = { x: 1400, y: 840, width: 1, height: 1 };
    const [[atPoint] = [], [same = 0] = []] = await colourCounts(page, shot, [point, whole], [background], 0);
    expect(atPoint).toBe(1);
    expect(whole.width * whole.height - same).toBeGreaterThan((whole.width * whole.height) / 100);
    await page.close();
  });

  it("says so when the engine cannot be fetched", async () => {
    const withheld = await servePage(undefined, ["/engine.wasm"]);
    const page = await session.browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(`${withheld.origin}/`);
    await page.getByRole("alert").getByText("Error: HDL engine is unavailable.").waitFor();
    expect(await page.getByRole("status").textContent()).toBe("Workspace could not openThe error above contains the recovery details.");
    await page.screenshot({ path: resolve(screenshots, "main-failed.png") });
    await page.close();
    await withheld.close();
  });
});
