// The source editor's fields in Chromium, on a test page built here: highlighted SystemVerilog and
// VHDL, a folded reference marker and a folded block marker, checked in a kept screenshot.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { colourCounts } from "./support/pixels.ts";
import type { PageServer } from "./support/server.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
let browser: Browser;
let server: PageServer;
beforeAll(async () => {
  testPage = await openTestPage("editor.html");
  ({ browser, server } = testPage);
});
afterAll(() => testPage?.close());

const keyword = [0xc8, 0xa1, 0xed];
const type = [0x70, 0xca, 0xd5];
const text = [0xdc, 0xe4, 0xf3];

describe("the source editor", () => {
  it("highlights both languages and folds metadata comments into buttons", async () => {
    const page = await browser.newPage({ viewport: { width: 900, height: 640 } });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) problems.push(message.text());
    });
    await page.goto(`${server.origin}/editor.html`);
    const sv = page.locator("#sv .cm-content");
    const vhdl = page.locator("#vhdl .cm-content");
    await sv.waitFor();
    await vhdl.waitFor();
    expect(problems).toEqual([]);

    // The folded comments are not in the drawn text; their buttons are.
    expect(await sv.textContent()).not.toContain("@vorlen");
    const buttons = page.locator("#sv button.source-layout-marker");
    expect(await buttons.allTextContents()).toEqual(["◇", "▣ Counter"]);
    const lines = page.locator("#sv .cm-line");
    const count = await lines.filter({ hasText: "logic [25:0] count;" }).boundingBox();
    const always = await lines.filter({ hasText: "always_ff" }).boundingBox();
    expect(Math.abs(always!.y - (count!.y + count!.height))).toBeLessThan(1);

    const svKeyword = await page.locator("#sv .hdl-token-keyword", { hasText: /^module$/ }).boundingBox();
    const svName = await page.locator("#sv .hdl-token-identifier", { hasText: /^blink$/ }).boundingBox();
    const vhdlType = await page.locator("#vhdl .hdl-token-type", { hasText: /^std_logic$/ }).first().boundingBox();
    expect(await page.locator("#vhdl .hdl-token-number", { hasText: "16#FF#" }).count()).toBe(0);
    expect(await page.locator("#vhdl .hdl-token-comment").count()).toBe(1);

    mkdirSync(screenshots, { recursive: true });
    const shot = await page.screenshot({ path: resolve(screenshots, "source-editor.png") });
    const [inKeyword, inName, inType] = await colourCounts(page, shot, [svKeyword!, svName!, vhdlType!], [keyword, type, text]);
    // Each token is drawn in its own colour, not in the text colour.
    expect(inKeyword![0]).toBeGreaterThan(5);
    expect(inKeyword![2]).toBe(0);
    expect(inName![2]).toBeGreaterThan(5);
    expect(inName![0]).toBe(0);
    expect(inType![1]).toBeGreaterThan(5);
    expect(inType![2]).toBe(0);
    await page.close();
  });
});
