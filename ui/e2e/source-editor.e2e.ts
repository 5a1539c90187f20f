// The source editor component in Chromium on a test page built here: real typing behind the engine's
// veto (a refused key never shows), undo, search into a folded marker, the look in Dark and Light in
// kept screenshots, and the local draft through the browser's own database across a reload.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PageServer } from "./support/server.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
let browser: Browser;
let server: PageServer;
beforeAll(async () => {
  testPage = await openTestPage("source-editor.html");
  ({ browser, server } = testPage);
});
afterAll(() => testPage?.close());

interface Harness {
  refuse(refusing: boolean): void;
  edits(): number;
  text(): string;
  show(document: string): void;
  scrolled(): number[];
  saveDraft(): Promise<{ state: string; status: string }[]>;
  readDraft(): Promise<{ text: string; blob: boolean; same: boolean } | null>;
}
const call = <T>(page: Page, work: (harness: Harness) => T | Promise<T>) =>
  page.evaluate(`(${work.toString()})(window.harness)`) as Promise<T>;

async function open(page: Page, theme: "dark" | "light") {
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(`${server.origin}/source-editor.html?theme=${theme}`);
  await page.locator(".cm-content").waitFor();
  return problems;
}

const content = (page: Page) => page.locator(".cm-content").textContent();

describe("the source editor component", () => {
  it("shows only what the engine accepted, undoes it and searches into a folded marker", async () => {
    const page = await browser.newPage({ viewport: { width: 960, height: 480 } });
    const problems = await open(page, "dark");
    await page.locator(".cm-line", { hasText: "endpackage" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // ok");
    expect(await content(page)).toContain("endpackage // ok");
    expect(await call(page, (h) => h.edits())).toBe(6);
    expect(await call(page, (h) => h.text())).toContain("endpackage // ok\r\n");

    // Refused keys never reach the text, typed or deleted.
    await call(page, (h) => h.refuse(true));
    await page.keyboard.type("zq");
    await page.keyboard.press("Backspace");
    expect(await call(page, (h) => h.edits())).toBe(9);
    expect(await content(page)).toContain("endpackage // ok");
    expect(await content(page)).not.toContain("zq");
    await call(page, (h) => h.refuse(false));

    const mod = process.platform === "darwin" ? "Meta" : "Control";
    await page.keyboard.press(`${mod}+z`);
    expect(await content(page)).not.toContain("// ok");
    expect(await call(page, (h) => h.text())).not.toContain("// ok");

    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: resolve(screenshots, "source-editor-component-dark.png") });

    // The block's name is inside its folded comment: finding it opens the marker.
    expect(await page.locator("button.source-block-marker").textContent()).toBe("▣ Next count");
    await page.keyboard.press(`${mod}+f`);
    await page.keyboard.type("Next count");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator("button.source-block-marker").textContent()).toBe("▾ Next count");
    expect(await content(page)).toContain('"name":"Next count"');
    await page.screenshot({ path: resolve(screenshots, "source-editor-search-dark.png") });

    // Typing over the whole text is one step of its own.
    await page.keyboard.press("Escape");
    await page.locator(".cm-content").click();
    await page.keyboard.press(`${mod}+a`);
    await page.keyboard.type("xy");
    expect(await call(page, (h) => h.text())).toBe("xy");
    await page.keyboard.press(`${mod}+z`);
    expect(await call(page, (h) => h.text())).toBe("x");
    await page.keyboard.press(`${mod}+z`);
    expect(await call(page, (h) => h.text())).toContain("module counter");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps a document's scroll place while another one is shown", async () => {
    const page = await browser.newPage({ viewport: { width: 960, height: 480 } });
    const problems = await open(page, "dark");
    await call(page, (h) => h.show("registers"));
    await page.locator(".cm-line", { hasText: "module registers" }).waitFor();
    await page.locator(".cm-scroller").hover();
    await page.mouse.wheel(0, 1800);
    await expect.poll(() => page.evaluate(() => document.querySelector(".cm-scroller")!.scrollTop)).toBeGreaterThan(1000);
    const top = await page.evaluate(() => document.querySelector(".cm-scroller")!.scrollTop);
    // The reported place is the source offset of the line at the top.
    const offsets = await call(page, (h) => h.scrolled());
    expect(offsets.at(-1)).toBeGreaterThan(1000);
    await call(page, (h) => h.show("counter"));
    await page.locator(".cm-line", { hasText: "endpackage" }).waitFor();
    await call(page, (h) => h.show("registers"));
    await page.locator(".cm-line", { hasText: "always_ff" }).first().waitFor();
    await expect.poll(() => page.evaluate(() => document.querySelector(".cm-scroller")!.scrollTop)).toBeGreaterThan(top - 3);
    expect(await page.evaluate(() => document.querySelector(".cm-scroller")!.scrollTop)).toBeLessThan(top + 3);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("looks the same in Light", async () => {
    const page = await browser.newPage({ viewport: { width: 960, height: 480 } });
    const problems = await open(page, "light");
    const background = await page.evaluate(() => getComputedStyle(document.querySelector(".cm-gutters")!).backgroundColor);
    expect(background).toBe("rgb(250, 251, 254)");
    await page.screenshot({ path: resolve(screenshots, "source-editor-component-light.png") });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the local draft with its Designer archive across a reload", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await open(page, "dark");
    const progress = await call(page, (h) => h.saveDraft());
    expect(progress.filter((p) => p.state === "saved")).toEqual([{ state: "saved", status: "Local draft saved" }]);
    expect(progress.at(-1)).toEqual({ state: "saved", status: "Local draft saved" });
    await page.reload();
    await page.locator(".cm-content").waitFor();
    const read = await call(page, (h) => h.readDraft());
    expect(read).toMatchObject({ blob: true, same: true });
    expect(read!.text).toContain("module counter");
    await context.close();
  });
});
