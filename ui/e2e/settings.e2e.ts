// The built settings page in Chromium: its controls write the preferences, its tabs move by key,
// two pages of one origin follow each other, and its themes are checked in kept screenshots.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, describe, expect, it } from "vitest";
import { colourCounts, type Box } from "./support/pixels.ts";
import { pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
const KEY = "zuzuzoviz.preferences.v1";
const testPages = mkdtempSync(resolve(tmpdir(), "settings-opener-"));

const session = pageSession(async () => {
  await build({
    root: resolve(import.meta.dirname, "pages"),
    configFile: false,
    logLevel: "warn",
    build: { outDir: testPages, emptyOutDir: true, rollupOptions: { input: resolve(import.meta.dirname, "pages/opener.html") } },
  });
  return testPages;
});
afterAll(() => rmSync(testPages, { recursive: true, force: true }));

const rgb = (hex: string) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));

/** A settings page in a fresh context whose storage starts with the given record, if any. */
async function openPage(record?: object, width = 960): Promise<{ context: BrowserContext; page: Page }> {
  const context = await session.browser.newContext({ viewport: { width, height: 640 } });
  if (record !== undefined) {
    await context.addInitScript(
      ([key, text]) => {
        if (sessionStorage.getItem("seeded") === null) {
          localStorage.setItem(key!, text!);
          sessionStorage.setItem("seeded", "1");
        }
      },
      [KEY, JSON.stringify(record)],
    );
  }
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${session.server.origin}/settings.html`);
  await page.getByRole("tab", { name: "Workspace" }).waitFor();
  expect(await page.title()).toBe("HDL Vorlen Settings");
  expect(errors).toEqual([]);
  return { context, page };
}

const stored = (page: Page) =>
  page.evaluate((key) => {
    const text = localStorage.getItem(key);
    return text === null ? null : (JSON.parse(text) as Record<string, any>);
  }, KEY);

async function box(locator: Locator): Promise<Box> {
  const found = await locator.boundingBox();
  if (found === null) throw new Error("The element is not shown.");
  return { x: Math.round(found.x), y: Math.round(found.y), width: Math.round(found.width), height: Math.round(found.height) };
}

/** Saves a screenshot and checks the theme's background beside the panel and its text in the heading. */
async function themedShot(page: Page, name: string, background: string, text: string) {
  mkdirSync(screenshots, { recursive: true });
  const shot = await page.screenshot({ path: resolve(screenshots, name) });
  const body = await box(page.locator(".settings-body"));
  const beside = { x: body.x + 4, y: body.y + body.height - 12, width: 8, height: 8 };
  const heading = await box(page.getByRole("heading", { name: "Settings" }));
  const [atBackground, atHeading] = await colourCounts(page, shot, [beside, heading], [rgb(background), rgb(text)]);
  const [backgroundNear, textNear] = [atBackground?.[0], atHeading?.[1]];
  expect(backgroundNear, `${name}: background`).toBe(64);
  expect(textNear, `${name}: text`).toBeGreaterThan(20);
  return shot;
}

describe("the settings page", () => {
  it("commits a number field only when the field accepts its text", async () => {
    const { context, page } = await openPage();
    await page.getByRole("tab", { name: "Editor" }).click();
    const field = page.getByRole("spinbutton", { name: "Editor font size" });
    await field.fill("40");
    await page.keyboard.press("Tab");
    expect(await field.evaluate((input: HTMLInputElement) => input.validationMessage)).not.toBe("");
    expect(await stored(page)).toBeNull();
    await field.fill("12.5");
    await field.press("Enter");
    await expect.poll(async () => (await stored(page))?.editor.fontSize).toBe(12.5);
    const tab = page.getByRole("spinbutton", { name: "Editor tab width" });
    await tab.fill("3.5");
    await tab.blur();
    expect((await stored(page))?.editor.tabSize).toBe(4);
    await context.close();
  });

  it("keeps the left visibility below the right and the right above the left", async () => {
    const { context, page } = await openPage({ workspace: { fade: { left: 0.2, right: 0.5, curve: 1 } } });
    const left = page.getByRole("slider", { name: "Left diagram visibility" });
    const right = page.getByRole("slider", { name: "Right diagram visibility" });
    expect(await left.getAttribute("max")).toBe("50");
    await left.press("End");
    await expect.poll(async () => (await stored(page))?.workspace.fade).toEqual({ left: 0.5, right: 0.5, curve: 1 });
    await right.press("Home");
    await right.press("ArrowLeft");
    expect((await stored(page))?.workspace.fade).toEqual({ left: 0.5, right: 0.5, curve: 1 });
    await right.press("End");
    await left.press("Home");
    await expect.poll(async () => (await stored(page))?.workspace.fade).toEqual({ left: 0, right: 1, curve: 1 });
    await context.close();
  });

  it("resets Appearance to Dark keeping the custom themes, and Workspace keeping a hidden pane hidden", async () => {
    const theme = { id: "warm-1", name: "Warm", base: "light", colors: { background: "#f4ead8" } };
    const { context, page } = await openPage({
      workspace: { paneVisible: false, split: 0.4, fade: { left: 0.3, right: 0.6, curve: 1 } },
      appearance: { selected: "warm-1", custom: [theme] },
    });
    await page.getByRole("button", { name: "Reset this category" }).click();
    await expect.poll(async () => (await stored(page))?.workspace).toEqual({
      paneVisible: false,
      diagramOnly: false,
      split: 0.4,
      fade: { left: 0.02, right: 0.8, curve: 2 },
    });
    await page.getByRole("tab", { name: "Appearance" }).click();
    const choice = page.getByRole("combobox", { name: "Color theme" });
    expect(await choice.inputValue()).toBe("warm-1");
    await page.getByRole("button", { name: "Reset this category" }).click();
    await expect.poll(async () => (await stored(page))?.appearance).toEqual({ selected: "dark", custom: [theme] });
    expect(await choice.inputValue()).toBe("dark");
    expect(await choice.locator("option").allTextContents()).toEqual(["Dark", "Light", "Warm"]);
    await context.close();
  });

  it("moves between tabs with the arrows, Home and End", async () => {
    const { context, page } = await openPage();
    const focused = () => page.evaluate(() => document.activeElement?.id);
    const panel = () => page.getByRole("tabpanel").getAttribute("id");
    expect(await focused()).toBe("settings-tab-workspace");
    const steps: [string, string][] = [
      ["ArrowDown", "editor"],
      ["ArrowRight", "diagram"],
      ["ArrowUp", "editor"],
      ["Home", "workspace"],
      ["ArrowLeft", "ai"],
      ["ArrowDown", "workspace"],
      ["End", "ai"],
      ["ArrowUp", "appearance"],
    ];
    for (const [key, category] of steps) {
      await page.keyboard.press(key);
      expect([key, await focused(), await panel()]).toEqual([key, `settings-tab-${category}`, `settings-${category}`]);
    }
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Appearance");
    expect(await page.locator("[role=tab][tabindex='0']").count()).toBe(1);
    await context.close();
  });

  it("follows a change made in another page of the origin without reloading", async () => {
    const { context, page: first } = await openPage();
    const second = await context.newPage();
    await second.goto(`${session.server.origin}/settings.html`);
    await second.getByRole("tab", { name: "Editor" }).click();
    await first.getByRole("tab", { name: "Editor" }).click();
    await first.getByRole("checkbox", { name: "Wrap source lines" }).check();
    await expect.poll(() => second.getByRole("checkbox", { name: "Wrap source lines" }).isChecked()).toBe(true);
    // The main page's splitter writes the record straight into storage.
    await first.evaluate((key) => {
      const record = JSON.parse(localStorage.getItem(key)!);
      record.workspace.fade.right = 0.55;
      localStorage.setItem(key, JSON.stringify(record));
    }, KEY);
    await second.getByRole("tab", { name: "Workspace" }).click();
    await expect.poll(() => second.getByRole("slider", { name: "Right diagram visibility" }).inputValue()).toBe("55");
    await context.close();
  });

  it("is opened once from another page, focused again, and closed by Escape", async () => {
    const context = await session.browser.newContext();
    const opener = await context.newPage();
    await opener.goto(`${session.server.origin}/opener.html`);
    const [popup] = await Promise.all([context.waitForEvent("page"), opener.getByRole("button", { name: "Open Settings" }).click()]);
    await popup.getByRole("tab", { name: "Workspace" }).waitFor();
    expect(popup.url()).toBe(`${session.server.origin}/settings.html`);
    await opener.getByRole("button", { name: "Open Settings" }).click();
    await opener.getByRole("button", { name: "Open Settings" }).click();
    await expect.poll(() => opener.evaluate(() => (window as any).settingsOpener)).toEqual({ opened: 1, focused: 3 });
    expect(context.pages()).toHaveLength(2);
    expect(await opener.locator("#message").textContent()).toBe("");
    // The page closes before the key press has been answered.
    await Promise.all([popup.waitForEvent("close"), popup.keyboard.press("Escape").catch(() => undefined)]);
    expect(context.pages()).toEqual([opener]);
    await context.close();
  });

  it("shows Appearance in Dark, Light and a custom theme", async () => {
    const { context, page } = await openPage();
    await page.getByRole("tab", { name: "Appearance" }).click();
    await themedShot(page, "settings-appearance-dark.png", "#111722", "#dce4f3");
    const choice = page.getByRole("combobox", { name: "Color theme" });
    await choice.selectOption("light");
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await themedShot(page, "settings-appearance-light.png", "#edf0f5", "#202a3b");
    await choice.selectOption("dark");
    await page.getByRole("button", { name: "Create custom theme" }).click();
    await expect.poll(async () => (await stored(page))?.appearance.custom[0]?.name).toBe("Dark copy");
    await page.getByText("Theme colors").click();
    await page.getByLabel("Window background").fill("#2a1f3d");
    await page.getByLabel("Text", { exact: true }).fill("#fff2c4");
    await expect.poll(async () => (await stored(page))?.appearance.custom[0]?.colors).toEqual({
      background: "#2a1f3d",
      foreground: "#fff2c4",
    });
    await themedShot(page, "settings-appearance-custom.png", "#2a1f3d", "#fff2c4");
    await context.close();
  });

  it("draws the Workspace category with its fade curve", async () => {
    const { context, page } = await openPage({ workspace: { fade: { left: 0.1, right: 0.9, curve: 0.5 } } });
    const shot = await themedShot(page, "settings-workspace.png", "#111722", "#dce4f3");
    const curve = await box(page.getByRole("img", { name: "Diagram visibility increases from left to right" }));
    const [[accent] = []] = await colourCounts(page, shot, [curve], [rgb("#bea4f2")]);
    expect(accent).toBeGreaterThan(200);
    const path = await page.locator(".fade-curve-line").getAttribute("d");
    expect(path?.startsWith("M0 74.8L8 ")).toBe(true);
    expect(path?.endsWith("L256 17.2")).toBe(true);
    await context.close();
  });

  it("puts the tabs in a row at 600 pixels wide", async () => {
    const { context, page } = await openPage(undefined, 600);
    const tabs = await Promise.all((await page.getByRole("tab").all()).map(box));
    expect(new Set(tabs.slice(0, 3).map((tab) => tab.y)).size).toBe(1);
    expect(await page.getByRole("tablist").getAttribute("aria-orientation")).toBe("horizontal");
    await themedShot(page, "settings-narrow.png", "#111722", "#dce4f3");
    await page.setViewportSize({ width: 900, height: 640 });
    await expect.poll(() => page.getByRole("tablist").getAttribute("aria-orientation")).toBe("vertical");
    await context.close();
  });
});
