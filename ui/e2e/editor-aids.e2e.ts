// The editor's aids in Chromium on the built page with the real engine and worker: the counter badge
// of counter.sv, an operation glyph, a block folded from the gutter, a diagnostic mark and the
// completion list. Screenshots are kept.
import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

async function openWorkspace(): Promise<{ page: Page; errors: string[] }> {
  const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  // The file input, as browsers without file system access open files.
  await page.addInitScript(() => {
    delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker;
  });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${session.server.origin}/`);
  await page.getByRole("tab", { selected: true }).waitFor();
  return { page, errors };
}

const waitCurrent = (page: Page) => page.locator('main[data-analysis-state="current"]').waitFor();

describe("the editor's aids", () => {
  it("show a counter badge and an operation glyph, fold a block, mark a problem and complete a word", async () => {
    const { page, errors } = await openWorkspace();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    const badge = page.locator(".counter-recognition");
    await badge.waitFor();
    expect(await badge.getAttribute("aria-label")).toBe("Recognized counter count");
    expect(await badge.getAttribute("title")).toBe("count: counter with clock, asynchronous reset and enable");
    // Until the quick simulation arrives the badge is its image alone.
    expect(await page.locator(".quick-simulation-badge").count()).toBe(0);

    // A sum of two inputs gets its adder glyph once analysis is current.
    const editor = page.getByLabel("HDL source editor");
    await page.locator(".cm-line", { hasText: "assign ready" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("\n  wire [WIDTH-1:0] twice;\n  assign twice = count + count2;");
    await waitCurrent(page);
    const problem = page.locator(".hdl-source-problem", { hasText: "count2" });
    await problem.waitFor();
    expect(await problem.getAttribute("title")).toBeTruthy();
    await page.screenshot({ path: resolve(screenshots, "editor-aids-problem.png") });
    await page.locator(".cm-line", { hasText: "wire [WIDTH-1:0] twice;" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("\n  wire [WIDTH-1:0] count2;");
    await waitCurrent(page);
    const glyph = page.locator(".operation-recognition[data-operation='add']");
    await glyph.waitFor();
    expect(await glyph.getAttribute("aria-label")).toBe("Recognized adder for twice");
    await page.screenshot({ path: resolve(screenshots, "editor-aids-badges.png") });

    // Fold the always block from the gutter: its lines go, the placeholder stands in.
    const toggles = page.locator(".hdl-fold-gutter button");
    expect(await toggles.count()).toBeGreaterThan(1);
    const collapse = page.locator(".hdl-fold-gutter .cm-gutterElement", { has: page.locator("button") }).nth(1).locator("button");
    expect(await collapse.getAttribute("aria-label")).toBe("Collapse HDL block");
    await collapse.click();
    await page.locator(".folded-source").waitFor();
    expect(await page.locator(".cm-line", { hasText: "count <= '0" }).count()).toBe(0);
    expect(await page.locator(".hdl-fold-gutter button[aria-label='Expand HDL block']").textContent()).toBe("›");

    // Two letters of a name offer the design's names before the keywords.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n// ");
    await page.keyboard.type("re");
    expect(await page.locator(".hdl-completion-list").count()).toBe(0);
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nassign x = re");
    const list = page.locator(".hdl-completion-list");
    await list.waitFor();
    const options = await list.locator(".hdl-completion-option .hdl-completion-label").allTextContents();
    expect(options[0]).toBe("ready");
    expect(options).toContain("repeat");
    expect(await editor.getAttribute("aria-expanded")).toBe("true");
    expect(await editor.getAttribute("aria-activedescendant")).toBe(`${await list.getAttribute("id")}-0`);
    await page.screenshot({ path: resolve(screenshots, "editor-aids-completion.png") });
    await page.keyboard.press("Enter");
    expect(await page.locator(".cm-line", { hasText: "assign x = ready" }).count()).toBe(1);
    expect(await list.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("renames a port across two opened files in one step that one undo takes back", async () => {
    const { page, errors } = await openWorkspace();
    const example = (name: string) => readFileSync(resolve(import.meta.dirname, "../../examples", name));
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await (await chooser).setFiles([
      { name: "top.sv", mimeType: "text/plain", buffer: Buffer.from(example("top.sv").toString("utf8").replaceAll("counter #(", "gated_counter #(")) },
      { name: "gated_counter.sv", mimeType: "text/plain", buffer: Buffer.from(example("counter.sv").toString("utf8").replace("module counter", "module gated_counter")) },
    ]);
    await page.getByRole("tab", { name: "top.sv" }).waitFor();
    await page.getByRole("tab", { name: "gated_counter.sv" }).click();
    await waitCurrent(page);
    await page.locator(".cm-line", { hasText: "input  logic             en," }).locator("[data-symbol-name='en']").click();
    await page.keyboard.press("F2");
    const panel = page.getByRole("dialog", { name: "Rename variable" });
    await panel.waitFor();
    await panel.getByLabel("New variable name").fill("enable");
    await panel.getByRole("button", { name: "Entire design" }).click();
    await panel.getByText(/references · 2 files/).waitFor();
    await page.screenshot({ path: resolve(screenshots, "editor-aids-rename.png") });
    await panel.getByRole("button", { name: "Apply changes" }).click();
    await panel.waitFor({ state: "detached" });
    await page.locator(".cm-line", { hasText: "else if (enable)" }).waitFor();
    await page.getByRole("tab", { name: "top.sv" }).click();
    await page.locator(".cm-line", { hasText: ".enable(gate)" }).waitFor();
    await page.getByRole("tab", { name: "gated_counter.sv" }).click();
    // One undo takes back both files.
    await page.getByLabel("HDL source editor").focus();
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: "else if (en)" }).waitFor();
    await page.getByRole("tab", { name: "top.sv" }).click();
    await page.locator(".cm-line", { hasText: ".en(gate)" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("groups a source selection into a named block from the tools below it", async () => {
    const { page, errors } = await openWorkspace();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    // A caret alone offers no grouping.
    await page.locator(".cm-line", { hasText: "always @(posedge clk" }).click();
    expect(await page.locator(".source-block-tools").count()).toBe(0);
    await page.keyboard.press("Home");
    await page.keyboard.press("Home");
    for (let i = 0; i < 6; i++) await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+End");
    const group = page.locator(".source-block-tools [data-action='group']");
    await group.waitFor();
    await expect.poll(() => group.isDisabled()).toBe(false);
    await group.click();
    const form = page.getByRole("form", { name: "Group HDL selection" });
    await form.waitFor();
    await form.getByLabel("Block name").fill("Count stage");
    await page.screenshot({ path: resolve(screenshots, "editor-aids-block-tools.png") });
    await form.getByRole("button", { name: "Group" }).click();
    await form.waitFor({ state: "detached" });
    await waitCurrent(page);
    await page.locator(".cm-editor").getByText("◇", { exact: false }).first().waitFor();
    await page.screenshot({ path: resolve(screenshots, "editor-aids-grouped.png") });
    expect(errors).toEqual([]);
  });
});
