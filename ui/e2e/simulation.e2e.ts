// The simulation panels in Chromium on the built page, on a desktop emulated by a bridge that hands
// the simulation commands to the headless program, which runs the installed Icarus Verilog and GHDL.
// Screenshots of the panels are kept.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });
const program = resolve(process.env.HDL_VORLEN_PROGRAM ?? resolve(import.meta.dirname, "../../build/desktop/hdl-vorlen"));

const session = pageSession();

/** The desktop command's reply as the headless program gives it for the same request. */
function headless(op: string, request: Record<string, unknown>): Promise<{ ok: boolean; result?: unknown; error?: string }> {
  return new Promise((done, fail) => {
    const child = spawn(program, ["--headless"], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk: Buffer) => (out += chunk.toString("utf8")));
    child.on("error", fail);
    child.on("close", () => {
      try {
        done(JSON.parse(out.split("\n")[0] ?? ""));
      } catch (error) {
        fail(error);
      }
    });
    child.stdin.end(JSON.stringify({ ...request, op }) + "\n");
  });
}

const ops: Record<string, string> = { quick_simulate: "quick-simulate", simulate_rtl: "rtl-simulate", simulate_vhdl: "vhdl-simulate" };

/** `previews` false stands for a desktop that does not announce the RTL and VHDL preview. */
async function openDesktop(previews = true): Promise<{ page: Page; errors: string[] }> {
  const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.exposeFunction("__simulate", (command: string, request: Record<string, unknown>) => headless(ops[command]!, request));
  await context.exposeFunction("__appInfo", async () => {
    const info = (await headless("app-info", {})) as { result: { capabilities: string[] } };
    if (!previews) info.result.capabilities = info.result.capabilities.filter((c) => !c.startsWith("local-rtl") && !c.startsWith("local-vhdl"));
    return info;
  });
  await context.addInitScript(() => {
    const calls: string[] = [];
    const page = window as unknown as Record<string, unknown> & {
      __simulate(command: string, request: unknown): Promise<{ ok: boolean; result?: unknown; error?: string }>;
      __appInfo(): Promise<unknown>;
    };
    page.__calls = calls;
    page.__HDL_VORLEN__ = {
      desktop: true,
      invoke: async (command: string, args: { request?: unknown; input?: string }) => {
        calls.push(command);
        if (command === "quick_simulate" || command === "simulate_rtl" || command === "simulate_vhdl") {
          const reply = await page.__simulate(command, args.request);
          if (!reply.ok) throw reply.error;
          return reply.result;
        }
        if (command === "engine_request" && args.input === '{"op":"app-info"}') return JSON.stringify(await page.__appInfo());
        return null;
      },
      listen: async () => () => undefined,
    };
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${session.server.origin}/`);
  await page.getByRole("tab", { selected: true }).waitFor();
  return { page, errors };
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: string[] }).__calls);

describe.skipIf(!existsSync(program))("simulation panels on an emulated desktop", () => {
  it("simulates counter.sv from its badge and saves the inputs into the HDL", async () => {
    const { page, errors } = await openDesktop(false);
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    const main = page.getByRole("main", { name: "HDL editing workspace" });
    // Opening the file runs nothing: the user has not asked for a simulation yet.
    expect(await main.getAttribute("data-simulation-state")).toBe("waiting");
    await page.waitForTimeout(400);
    expect((await calls(page)).filter((c) => c === "quick_simulate")).toEqual([]);

    await page.locator('.quick-simulation-badge[data-counter-module="counter"]').click();
    const panel = page.getByRole("dialog", { name: "Quick simulation of count" });
    await panel.waitFor();
    await panel.locator("svg.quick-waveform").waitFor();
    expect(await main.getAttribute("data-simulation-state")).toBe("ready");
    const rows = await panel.locator("g.wave-row").evaluateAll((groups) => groups.map((g) => [g.getAttribute("data-signal"), g.querySelectorAll(".wave-segment").length]));
    expect(rows.map(([name]) => name)).toEqual(expect.arrayContaining(["clk", "rst", "en", "count"]));
    for (const [name, segments] of rows) expect(segments, String(name)).toBeGreaterThan(0);
    expect(await panel.locator(".quick-provenance").textContent()).toBe("Measured · Generated inputs");
    const box = (await panel.boundingBox())!;
    expect(box.width).toBeCloseTo(312, 0);
    await page.screenshot({ path: resolve(screenshots, "quick-simulation-panel.png") });

    await panel.getByRole("button", { name: "Edit simulation inputs" }).click();
    await panel.getByLabel("Enable cycle 3").check();
    await panel.getByRole("button", { name: "Save inputs in HDL" }).click();
    await panel.waitFor({ state: "detached" });
    await expect
      .poll(async () => {
        // The saved comment is shown folded under a metadata marker: open it to read it.
        const marker = page.locator('.source-layout-marker[aria-label^="Show"]');
        if ((await marker.count()) > 0) await marker.last().click();
        return page.evaluate(() => document.querySelector('[aria-label="HDL source editor"]')?.textContent ?? "");
      })
      .toContain('// @zuzuzoviz.sim {"module":"counter","output":"count","scenario":{"clock_period_ns":10,"enable":[true,true,true,true,true,true],"inputs":{},"reset_ns":2}}');
    expect(errors).toEqual([]);
    await page.screenshot({ path: resolve(screenshots, "quick-simulation-saved.png") });
    await page.context().close();
  });

  it("previews counter.sv's counter region through the RTL preview when the desktop offers it", async () => {
    const { page, errors } = await openDesktop();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    await page.waitForTimeout(400);
    expect((await calls(page)).filter((c) => c === "simulate_rtl")).toEqual([]);
    // The counter's badge opens the preview only once the desktop has said it offers one, which
    // its "app-info" answer says later than the analysis on a busy machine; the comparison's own
    // preview badge shows from then on.
    await page.locator(".rtl-simulation-badge").first().waitFor();
    await page.locator('.quick-simulation-badge[data-counter-module="counter"]').click();
    const panel = page.locator(".rtl-quick-simulation");
    await panel.waitFor();
    expect(await panel.getAttribute("aria-label")).toBe("Quick simulation of count");
    await panel.locator("svg.quick-waveform").waitFor();
    const observed = await panel.locator("g.wave-row").evaluateAll((groups) => groups.map((g) => [g.getAttribute("data-signal"), g.querySelectorAll(".wave-segment").length] as const));
    expect(observed.map(([name]) => name)).toEqual(expect.arrayContaining(["clk", "rst", "count"]));
    for (const [name, segments] of observed) expect(segments, String(name)).toBeGreaterThan(0);
    expect(await panel.locator(".quick-provenance").textContent()).toBe("Measured · Generated inputs");
    await page.screenshot({ path: resolve(screenshots, "rtl-preview-sv.png") });

    // An outside press closes a clean form, not a changed one.
    await panel.getByRole("button", { name: "Edit simulation inputs" }).click();
    await panel.getByLabel("Duration (ps)").fill("50000");
    expect(await panel.getByRole("button", { name: "Edit simulation inputs" }).textContent()).toBe("Inputs •");
    await page.mouse.click(1200, 700);
    expect(await panel.count()).toBe(1);
    // The draft outlives the panel: reopened, the form shows it at once.
    await panel.getByRole("button", { name: "Close quick simulation" }).click();
    await panel.waitFor({ state: "detached" });
    await page.locator('.quick-simulation-badge[data-counter-module="counter"]').click();
    expect(await panel.getByLabel("Duration (ps)").inputValue()).toBe("50000");
    expect(await panel.getByRole("button", { name: "Edit simulation inputs" }).textContent()).toBe("Inputs •");
    await panel.getByRole("button", { name: "Reload inputs" }).click();
    await page.mouse.click(1200, 700);
    await panel.waitFor({ state: "detached" });
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("previews clock_divider.vhd once its inputs are saved as a profile", async () => {
    const { page, errors } = await openDesktop();
    await page.getByRole("tab", { name: "clock_divider.vhd" }).click();
    await waitCurrent(page);
    const badge = page.locator(".rtl-simulation-badge").first();
    await badge.click();
    const panel = page.locator(".rtl-quick-simulation");
    await panel.waitFor();
    // The divider's clock is written with 'event, which the generated stimulus leaves to the user.
    expect(await panel.locator(".quick-status").textContent()).toContain("Choose a stimulus for the unresolved edge expression in divisor_regs.");
    await panel.getByRole("button", { name: "Edit simulation inputs" }).click();
    await panel.getByLabel("Duration (ps)").fill("40000");
    await panel.getByLabel("Observed signals").fill("clk, rst, sample");
    await panel.getByLabel("rst value 1").fill("1");
    const clk = panel.locator(".rtl-input-group").filter({ hasText: "clk" }).first();
    for (let row = 2; row <= 8; row++) {
      await clk.getByRole("button", { name: "Add change" }).click();
      await panel.getByLabel(`clk time ${row}`).fill(String((row - 1) * 5000));
      await panel.getByLabel(`clk value ${row}`).fill(row % 2 === 0 ? "1" : "0");
    }
    const rst = panel.locator(".rtl-input-group").filter({ hasText: "rst" }).first();
    await rst.getByRole("button", { name: "Add change" }).click();
    await panel.getByLabel("rst time 2").fill("2000");
    await panel.getByLabel("rst value 2").fill("0");
    await panel.getByLabel("Observed signals").press("Control+Enter");
    await panel.waitFor({ state: "detached" });

    await badge.click();
    await panel.locator("svg.quick-waveform").waitFor();
    const observed = await panel.locator("g.wave-row").evaluateAll((groups) => groups.map((g) => [g.getAttribute("data-signal"), g.querySelectorAll(".wave-segment").length] as const));
    expect(observed.map(([name]) => name)).toEqual(["clk", "rst", "sample"]);
    for (const [name, segments] of observed) expect(segments, String(name)).toBeGreaterThan(0);
    expect(await panel.locator(".quick-provenance").textContent()).toBe("Measured · Saved inputs");
    expect((await calls(page)).filter((c) => c === "simulate_vhdl").length).toBeGreaterThan(0);
    await page.screenshot({ path: resolve(screenshots, "rtl-preview-vhdl.png") });
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
