// Updates on the built page through an emulated desktop: the main window checks at once and
// downloads, the header offers "Update", the panel shows the notes, and an installation that cannot
// replace itself ends in "Action needed" with its message. The settings page never asks.
// Screenshots of the header and of the update panel, ready and blocked, are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

// Runs in the page: the shell's global with scripted update commands.
function shell() {
  const calls: string[] = [];
  const listened: string[] = [];
  const scope = window as unknown as Record<string, unknown>;
  scope.__calls = calls;
  scope.__listened = listened;
  const unavailable = {
    status: "unavailable",
    message: "This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed.",
  };
  scope.__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string, args: { input?: string }) => {
      calls.push(command);
      if (command === "feedback_outbox") return [];
      // The RTL preview is announced but its runs never answer: only its input form matters here.
      if (command === "engine_request" && args.input === '{"op":"app-info"}') {
        return JSON.stringify({ ok: true, result: { protocol: 1, capabilities: ["local-rtl-simulation-v1"] } });
      }
      if (command === "simulate_rtl") return new Promise(() => {});
      if (command === "update_check") {
        return {
          installation: { status: "ready" },
          notes: "Wires keep their routes when a block moves.\nThe RTL preview remembers its inputs.",
          status: "available",
          version: "0.1.9",
        };
      }
      if (command === "update_download") return null;
      if (command === "update_install") throw { message: `Could not install the update: ${unavailable.message}`, installation: unavailable };
      return null;
    },
    listen: async (event: string) => {
      listened.push(event);
      return () => undefined;
    },
  };
}

async function desktopPage(path: string, viewport = { width: 1280, height: 800 }): Promise<Page> {
  const context = await session.browser.newContext({ viewport });
  const page = await context.newPage();
  await page.addInitScript(shell);
  await page.goto(`${session.server.origin}${path}`);
  await page.locator(".desktop-tools").waitFor();
  return page;
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: string[] }).__calls.filter((name) => name.startsWith("update_")));

describe("updates on an emulated desktop", () => {
  it("offers a downloaded update, and shows an installation that cannot replace itself as action needed", async () => {
    const page = await desktopPage("/");
    const tools = page.locator(".app-header .desktop-tools");
    await expect.poll(() => tools.getAttribute("data-update-state")).toBe("ready");
    expect(await calls(page)).toEqual(["update_check", "update_download"]);
    const update = page.getByRole("button", { name: "Update and restart" });
    expect(await update.textContent()).toBe("Update");
    expect(await update.getAttribute("title")).toBe("Install version 0.1.9 and restart");
    await page.locator(".app-header").screenshot({ path: resolve(screenshots, "update-header-ready.png") });

    await page.getByRole("button", { name: "Updates", exact: true }).click();
    const dialog = page.locator("dialog.desktop-dialog[open]");
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-label")).toBe("App updates");
    expect(await dialog.locator(".update-status").textContent()).toBe("Verified update ready to install.");
    await dialog.getByText("What’s new in 0.1.9").click();
    await dialog.getByText("The RTL preview remembers its inputs.").waitFor();
    await dialog.screenshot({ path: resolve(screenshots, "update-panel-ready.png") });

    await dialog.getByRole("button", { name: "Install and restart" }).click();
    await expect.poll(() => tools.getAttribute("data-update-state")).toBe("blocked");
    expect(await calls(page)).toEqual(["update_check", "update_download", "update_install"]);
    await page.getByRole("button", { name: "Updates · Action needed" }).waitFor();
    expect(await dialog.getByRole("alert").textContent()).toBe(
      "Could not install the update: This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed.",
    );
    expect(await dialog.getByRole("button", { name: "Check again" }).isEnabled()).toBe(true);
    await dialog.screenshot({ path: resolve(screenshots, "update-panel-blocked.png") });

    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("dialog.desktop-dialog[open]").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Report a problem");
    expect(await page.evaluate(() => (window as unknown as { __listened: string[] }).__listened)).not.toContain("update-progress");
    await page.context().close();
  });

  it("refuses to install while an RTL preview input form holds unsaved edits", async () => {
    const page = await desktopPage("/");
    const tools = page.locator(".app-header .desktop-tools");
    await expect.poll(() => tools.getAttribute("data-update-state")).toBe("ready");
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    await page.locator('.quick-simulation-badge[data-counter-module="counter"]').click();
    const panel = page.locator(".rtl-quick-simulation");
    await panel.getByRole("button", { name: "Edit simulation inputs" }).click();
    await panel.getByLabel("Duration (ps)").fill("50000");

    await page.getByRole("button", { name: "Update and restart" }).click();
    const dialog = page.locator("dialog.desktop-dialog[open]");
    await dialog.waitFor();
    expect(await dialog.getByRole("alert").textContent()).toBe("Save or discard your simulation input drafts before updating.");
    expect(await tools.getAttribute("data-update-state")).toBe("ready");
    expect(await calls(page)).not.toContain("update_install");
    await page.screenshot({ path: resolve(screenshots, "update-refused-drafts.png") });

    // Discarding the draft lets the install go ahead.
    await dialog.getByRole("button", { name: "Close updates" }).click();
    await panel.getByRole("button", { name: "Reload inputs" }).click();
    await page.getByRole("button", { name: "Update and restart" }).click();
    await expect.poll(() => calls(page)).toContain("update_install");
    await page.context().close();
  });

  it("asks nothing about updates from the settings page", async () => {
    const page = await desktopPage("/settings.html", { width: 960, height: 640 });
    await page.evaluate(() => {
      window.dispatchEvent(new Event("focus"));
      window.dispatchEvent(new Event("online"));
    });
    // The tools load the outbox in the same mount that would start a check.
    await expect.poll(() => page.evaluate(() => (window as unknown as { __calls: string[] }).__calls.includes("feedback_outbox"))).toBe(true);
    expect(await calls(page)).toEqual([]);
    expect(await page.locator(".desktop-tools").getAttribute("data-update-state")).toBeNull();
    expect(await page.getByRole("button", { name: "Updates" }).count()).toBe(0);
    await page.context().close();
  });
});
