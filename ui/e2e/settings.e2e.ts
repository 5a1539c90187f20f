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
  it("names every control of every category, with its range", async () => {
    const { context, page } = await openPage();
    type Control = [role: "slider" | "spinbutton" | "checkbox" | "combobox" | "textbox" | "button", name: string, range?: string];
    const categories: [string, Control[]][] = [
      ["Workspace", [["slider", "Left diagram visibility", "0 80 1"], ["slider", "Right diagram visibility", "2 100 1"], ["slider", "Background fade curve", "0.25 4 0.05"]]],
      ["Editor", [
        ["spinbutton", "Editor font size", "10 32 any"], ["spinbutton", "Editor tab width", "1 16 1"], ["checkbox", "Wrap source lines"],
        ["slider", "Text halo radius", "0 8 0.5"], ["slider", "Text halo strength", "0 100 5"],
      ]],
      ["Diagrams", [
        ["checkbox", "Show tool labels"], ["combobox", "Grid display"], ["spinbutton", "Grid spacing", "2 64 1"],
        ["slider", "Grid visibility", "10 100 5"], ["checkbox", "Show hidden diagram objects"],
      ]],
      ["State machines", [["slider", "State text scale", "25 250 5"]]],
      ["Appearance", [["combobox", "Color theme"], ["button", "Create custom theme"]]],
      ["AI", [["textbox", "Local AI agent endpoint"], ["checkbox", "Improve automatic region names"]]],
    ];
    for (const [category, controls] of categories) {
      await page.getByRole("tab", { name: category }).click();
      expect(await page.getByRole("tabpanel").getByRole("heading").textContent()).toBe(category);
      for (const [role, name, range] of controls) {
        const control = page.getByRole(role, { name, exact: true });
        expect(await control.count(), `${category}: ${name}`).toBe(1);
        if (range !== undefined) {
          const attributes = await control.evaluate((input: HTMLInputElement) => `${input.min} ${input.max} ${input.step}`);
          expect(attributes, `${category}: ${name}`).toBe(range);
        }
      }
    }
    expect(await page.getByRole("textbox", { name: "Local AI agent endpoint" }).getAttribute("placeholder")).toBe(
      "http://127.0.0.1:4317/assist",
    );
    await page.getByText("Uses this agent after typing pauses. User-defined names stay unchanged.").waitFor();
    expect(await page.getByRole("img", { name: "Grid preview" }).count()).toBe(0);
    await page.getByRole("tab", { name: "Diagrams" }).click();
    expect(await page.getByRole("img", { name: "Grid preview" }).getAttribute("viewBox")).toBe("0 0 320 104");
    expect(await page.getByRole("combobox", { name: "Grid display" }).locator("option").allTextContents()).toEqual([
      "Dots", "Lines", "Dots and lines", "Hidden",
    ]);
    for (const name of ["Close Settings window", "Close", "Reset this category"]) {
      expect(await page.getByRole("button", { name, exact: true }).count(), name).toBe(1);
    }
    await page.getByText("Changes apply immediately").waitFor();
    await context.close();
  });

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
    // Releasing the arrow key commits the stepped value.
    await tab.fill("6");
    await tab.press("ArrowUp");
    await expect.poll(async () => (await stored(page))?.editor.tabSize).toBe(7);
    // A reset rebuilds the fields from the stored values, also one holding text it refused.
    await field.fill("9");
    await page.getByRole("button", { name: "Reset this category" }).click();
    await expect.poll(async () => (await stored(page))?.editor).toMatchObject({ fontSize: 13, tabSize: 4 });
    expect([await field.inputValue(), await tab.inputValue()]).toEqual(["13", "4"]);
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

interface ShellSeen {
  calls: { cmd: string; args: any }[];
  writes: number;
  changed: number;
  echoed: number;
}

/** Stands in for the shell's document-start script: records every call and echoes each broadcast back. */
function emulatedShell() {
  const seen: ShellSeen = { calls: [], writes: 0, changed: 0, echoed: 0 };
  const themeAnswers: { resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  Object.assign(window, { shellSeen: seen, themeAnswers });
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key: string, value: string) {
    if (key === "zuzuzoviz.preferences.v1") seen.writes += 1;
    setItem.call(this, key, value);
  };
  window.addEventListener("zuzuzoviz-preferences-changed", () => (seen.changed += 1));
  const deliver = (event: string, payload: unknown) =>
    window.dispatchEvent(new CustomEvent(`hdl-vorlen:${event}`, { detail: { event, payload } }));
  Object.assign(window, { deliver });
  Object.defineProperty(window, "__HDL_VORLEN__", {
    value: Object.freeze({
      desktop: true,
      window: { label: "settings" },
      invoke(cmd: string, args: any) {
        // The report tools in the header list the saved reports.
        if (cmd === "feedback_outbox") return Promise.resolve([]);
        seen.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        if (cmd === "set_color_theme") return new Promise((resolve, reject) => themeAnswers.push({ resolve, reject }));
        if (cmd === "notify_preferences_changed") {
          setTimeout(() => {
            deliver("preferences-changed", args.preferences);
            seen.echoed += 1;
          });
          return Promise.resolve(null);
        }
        return Promise.reject(`The ${cmd} command is not available yet.`);
      },
      listen(event: string, handler: (event: unknown) => void) {
        const listener = (e: Event) => handler((e as CustomEvent).detail);
        window.addEventListener(`hdl-vorlen:${event}`, listener);
        return Promise.resolve(() => window.removeEventListener(`hdl-vorlen:${event}`, listener));
      },
    }),
  });
}

describe("the settings page on an emulated desktop", () => {
  async function openDesktopPage() {
    const context = await session.browser.newContext({ viewport: { width: 960, height: 640 } });
    await context.addInitScript(emulatedShell);
    const page = await context.newPage();
    await page.goto(`${session.server.origin}/settings.html`);
    await page.getByRole("tab", { name: "Workspace" }).waitFor();
    const seen = () => page.evaluate(() => (window as any).shellSeen as ShellSeen);
    const commands = async (name: string) => (await seen()).calls.filter((call) => call.cmd === name).map((call) => call.args);
    return { context, page, seen, commands };
  }
  const THEME_NOT_APPLIED = "The window theme could not be applied. Switch themes to retry.";

  it("asks for the window theme once per mode change and ignores a superseded answer", async () => {
    const { context, page, commands } = await openDesktopPage();
    await expect.poll(() => commands("set_color_theme")).toEqual([{ theme: "dark" }]);
    await page.getByRole("tab", { name: "Appearance" }).click();
    await page.getByRole("combobox", { name: "Color theme" }).selectOption("light");
    await page.getByRole("button", { name: "Create custom theme" }).click();
    await expect.poll(async () => (await stored(page))?.appearance.custom.length).toBe(1);
    expect(await commands("set_color_theme")).toEqual([{ theme: "dark" }, { theme: "light" }]);
    const answer = (index: number, ok: boolean) =>
      page.evaluate(([index, ok]) => {
        const answers = (window as any).themeAnswers;
        if (ok) answers[index].resolve(null);
        else answers[index].reject("The window frame did not change.");
      }, [index, ok] as const);
    const alert = page.getByRole("alert");
    await answer(0, false);
    // Let the answer settle and the page render.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
    expect(await alert.textContent()).toBe("");
    await answer(1, false);
    await expect.poll(() => alert.textContent()).toBe(THEME_NOT_APPLIED);
    await page.getByRole("combobox", { name: "Color theme" }).selectOption("dark");
    await expect.poll(() => commands("set_color_theme")).toHaveLength(3);
    await answer(2, true);
    await expect.poll(() => alert.textContent()).toBe("");
    await context.close();
  });

  it("broadcasts each change once, ignores its own echo and takes another window's change", async () => {
    const { context, page, seen, commands } = await openDesktopPage();
    await page.getByRole("tab", { name: "Editor" }).click();
    const wrap = page.getByRole("checkbox", { name: "Wrap source lines" });
    await wrap.check();
    await expect.poll(async () => (await seen()).echoed).toBe(1);
    const [message] = await commands("notify_preferences_changed");
    expect(message.preferences).toMatchObject({ sequence: 1, sender: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    expect(typeof message.preferences.time).toBe("number");
    expect(message.preferences.preferences).toEqual(await stored(page));
    expect(message.preferences.preferences.editor.wrap).toBe(true);
    // The echo of its own broadcast wrote nothing and announced nothing.
    expect(await seen()).toMatchObject({ writes: 1, changed: 1 });

    const other = { ...message.preferences.preferences, editor: { ...message.preferences.preferences.editor, wrap: false } };
    await page.evaluate((preferences) => {
      (window as any).deliver("preferences-changed", { sender: "main-window", sequence: 1, time: Date.now() + 1000, preferences });
    }, other);
    await expect.poll(() => wrap.isChecked()).toBe(false);
    expect(await commands("notify_preferences_changed")).toHaveLength(1);
    expect(await seen()).toMatchObject({ writes: 2, changed: 2 });
    await context.close();
  });

  it("says so when the window cannot close", async () => {
    const { context, page, commands } = await openDesktopPage();
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("This window could not close. Use its title-bar close button.");
    expect(await commands("close_settings_window")).toEqual([{}]);
    await context.close();
  });
});
