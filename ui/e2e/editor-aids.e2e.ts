// The editor's aids in Chromium on the built page with the real engine and worker: the counter badge
// of counter.sv, an operation glyph, a block folded from the gutter, a diagnostic mark and the
// completion list; the corrections of a problem by shortcut and by context menu; the aids in the
// Light theme. Screenshots are kept.
import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { chainModule } from "../bench/designs.ts";
import { colourCounts, type Box } from "./support/pixels.ts";
import { pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

async function openWorkspace(theme?: "light"): Promise<{ page: Page; errors: string[] }> {
  const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
  if (theme) {
    await context.addInitScript((record) => {
      if (sessionStorage.getItem("seeded") === null) {
        localStorage.setItem("zuzuzoviz.preferences.v1", record);
        sessionStorage.setItem("seeded", "1");
      }
    }, JSON.stringify({ appearance: { selected: theme, custom: [] } }));
  }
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


/** counter.sv with two unresolved names after "assign ready": a misspelt one and one never declared. */
async function withProblems(page: Page) {
  await page.getByRole("tab", { name: "counter.sv" }).click();
  await waitCurrent(page);
  await page.locator(".cm-line", { hasText: "assign ready" }).click();
  await page.keyboard.press("End");
  await page.keyboard.type("\n  wire [WIDTH-1:0] twice;\n  assign twice = count + count2;\n  assign twice = cuont;");
  await waitCurrent(page);
  await page.locator(".hdl-source-problem", { hasText: "cuont" }).waitFor();
  await page.locator(".hdl-source-problem", { hasText: "count2" }).waitFor();
}

async function box(page: Page, selector: string): Promise<Box> {
  const found = await page.locator(selector).first().boundingBox();
  if (found === null) throw new Error(`${selector} is not shown.`);
  return { x: Math.round(found.x), y: Math.round(found.y), width: Math.round(found.width), height: Math.round(found.height) };
}

const rgb = (hex: string) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));

/** Whether the last context menu event that reached the window had its browser menu suppressed. */
const menuSuppressed = (page: Page) => page.evaluate(() => (window as { lastMenuSuppressed?: boolean }).lastMenuSuppressed);

describe("the editor's aids", () => {
  it("show a counter badge and an operation glyph, fold a block, mark a problem and complete a word", async () => {
    const { page, errors } = await openWorkspace();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    const badge = page.locator(".counter-recognition");
    await badge.waitFor();
    expect(await badge.getAttribute("aria-label")).toBe("Recognized counter count");
    expect(await badge.getAttribute("title")).toBe("count: counter with clock, asynchronous reset and enable");
    // The badge offers the quick simulation; the browser preview's panel says it runs no HDL.
    await page.locator(".quick-simulation-badge").click();
    const panel = page.getByRole("dialog", { name: "Quick simulation of count" });
    await panel.getByText("Quick simulation runs on your computer in the desktop app. The browser preview does not execute HDL.").waitFor();
    expect(await page.getByRole("main", { name: "HDL editing workspace" }).getAttribute("data-simulation-state")).toBe("unavailable");
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });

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

  it("marks and folds a long file beyond the first view once analysis is current", async () => {
    const { page, errors } = await openWorkspace();
    // The page's longest task from here on: drawing the 600-block view must never hold the page.
    await page.evaluate(() => {
      const seen = window as { longestTask?: number };
      seen.longestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) seen.longestTask = Math.max(seen.longestTask ?? 0, entry.duration);
      }).observe({ type: "longtask" });
    });
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await (await chooser).setFiles([{ name: "chain.sv", mimeType: "text/plain", buffer: Buffer.from(chainModule("chain", 600)) }]);
    await page.getByRole("tab", { name: "chain.sv" }).click();
    await waitCurrent(page);
    await page.locator(".hdl-resolved[data-symbol-name='r0']").first().waitFor();
    // The last lines were far out of view when the analysis came: their marks and folds are there too.
    await page.getByLabel("HDL source editor").click();
    await page.keyboard.press("Control+End");
    const last = page.locator(".cm-line", { hasText: "else r599 <= r598" });
    await last.waitFor();
    await last.locator(".hdl-resolved[data-symbol-name='r598']").waitFor();
    const toggles = await page.locator(".hdl-fold-gutter button[aria-label='Collapse HDL block']").count();
    expect(toggles).toBeGreaterThan(5);
    // The view's wires are routed between tasks (tens of seconds of work on a loaded machine) and
    // then drawn; one routing done in a single task held the page for about 30 s.
    const routing = page.locator(".diagram-routing-warning", { hasText: "Routing wires" });
    await routing.waitFor({ state: "detached", timeout: 120_000 });
    await page.locator("g[data-signal='din']").first().waitFor({ state: "attached" });
    // Every wire found its way, the clock and reset fanning out to all 600 registers too.
    expect(await page.locator(".diagram-routing-warning").count()).toBe(0);
    // Once routed, the structure pane shows blocks of the view, not the grid alone: a block in
    // sight changes the screenshot where it stands against the same screenshot with it hidden.
    const block = await page.evaluate(() => {
      const pane = document.querySelector(".schematic-viewport")!.getBoundingClientRect();
      for (const node of document.querySelectorAll(".diagram-drawing .graph-node[data-node-id]")) {
        const r = node.getBoundingClientRect();
        const x0 = Math.max(r.left, pane.left), y0 = Math.max(r.top, pane.top);
        const x1 = Math.min(r.right, pane.right, innerWidth), y1 = Math.min(r.bottom, pane.bottom, innerHeight);
        // In sight: the point amid the part of it inside the pane is its own.
        if (x1 - x0 < 48 || y1 - y0 < 48 || !node.contains(document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2))) continue;
        node.setAttribute("data-seen-block", "");
        return { x: Math.ceil(x0), y: Math.ceil(y0), width: Math.floor(x1 - x0), height: Math.floor(y1 - y0) };
      }
      return null;
    });
    expect(block).not.toBeNull();
    const shown = await page.screenshot({ path: resolve(screenshots, "editor-aids-long-file-end.png") });
    await page.evaluate(() => document.querySelector<SVGElement>("[data-seen-block]")!.style.setProperty("visibility", "hidden"));
    const hidden = await page.screenshot();
    await page.evaluate(() => document.querySelector<SVGElement>("[data-seen-block]")!.style.removeProperty("visibility"));
    const changed = await page.evaluate(
      async ({ shots, box }) => {
        const pixels = async (png: string) => {
          const image = new Image();
          image.src = `data:image/png;base64,${png}`;
          await image.decode();
          const canvas = new OffscreenCanvas(image.width, image.height);
          const context = canvas.getContext("2d")!;
          context.drawImage(image, 0, 0);
          return context.getImageData(box.x, box.y, box.width, box.height).data;
        };
        const [a, b] = await Promise.all(shots.map(pixels));
        let differ = 0;
        for (let i = 0; i < a!.length; i += 4) if (Math.abs(a![i]! - b![i]!) + Math.abs(a![i + 1]! - b![i + 1]!) + Math.abs(a![i + 2]! - b![i + 2]!) > 12) differ++;
        return differ / (box.width * box.height);
      },
      { shots: [shown.toString("base64"), hidden.toString("base64")], box: block! },
    );
    expect(changed).toBeGreaterThan(0.25);
    const longest = await page.evaluate(() => new Promise<number>((done) => setTimeout(() => done((window as { longestTask?: number }).longestTask ?? 0), 500)));
    expect(longest).toBeLessThan(5_000);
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

  it("groups a source selection from the tools right under it, and a diagram selection from the diagram toolbar", async () => {
    const { page, errors } = await openWorkspace();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    const sourceTools = page.locator(".cm-editor .source-block-tools");
    // A caret alone offers no grouping.
    await page.locator(".cm-line", { hasText: "always @(posedge clk" }).click();
    expect(await sourceTools.count()).toBe(0);
    await page.keyboard.press("Home");
    await page.keyboard.press("Home");
    for (let i = 0; i < 6; i++) await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+End");
    const group = sourceTools.locator("[data-action='group']");
    await group.waitFor();
    await expect.poll(() => group.isDisabled()).toBe(false);
    // Right under the selection's last line, from the selection's end.
    const lastLine = await page.locator(".cm-line", { hasText: "end" }).filter({ hasNotText: "endmodule" }).first().boundingBox();
    const tools = await sourceTools.boundingBox();
    expect(tools!.y).toBeGreaterThanOrEqual(lastLine!.y + lastLine!.height - 2);
    expect(tools!.y).toBeLessThan(lastLine!.y + lastLine!.height + 24);
    await page.screenshot({ path: resolve(screenshots, "editor-aids-selection-tools.png") });
    await group.click();
    const form = page.getByRole("form", { name: "Group HDL selection" });
    await form.waitFor();
    await form.getByLabel("Block name").fill("Count stage");
    await page.screenshot({ path: resolve(screenshots, "editor-aids-block-tools.png") });
    await form.getByRole("button", { name: "Group" }).click();
    await form.waitFor({ state: "detached" });
    await waitCurrent(page);
    await page.locator(".cm-editor").getByText("◇", { exact: false }).first().waitFor();
    // The new block's view is shown; its tools stand in the diagram toolbar.
    const toolbar = page.locator(".diagram-view-actions .diagram-authoring-actions");
    const ungroup = toolbar.locator("[data-action='ungroup']");
    await ungroup.waitFor();
    expect(await ungroup.getAttribute("title")).toBe("Ungroup Count stage; keep its HDL and child blocks");
    expect(await toolbar.locator("[data-action='rename-block']").isDisabled()).toBe(false);
    await page.screenshot({ path: resolve(screenshots, "editor-aids-grouped.png") });
    // Inside the block's view: its region selected on the drawing, Ctrl+G names a nested block.
    const region = page.locator("section.engineering-diagram .graph-node.kind-region").first();
    await region.click();
    // Clicking a node shows it in the source; the keyboard comes back to the drawing for the shortcut.
    await page.locator("section.engineering-diagram svg.diagram-drawing").focus();
    await page.keyboard.press("Control+g");
    const nested = page.getByRole("form", { name: "Group HDL selection" });
    await nested.waitFor();
    const button = await toolbar.locator("[data-action='group']").boundingBox();
    const placed = await nested.boundingBox();
    // Under the button unless the window ends first: the toolbar stands at the diagram's foot.
    expect(Math.abs(placed!.x - Math.max(8, Math.min(button!.x, 1440 - placed!.width - 8)))).toBeLessThan(1);
    expect(placed!.y).toBeCloseTo(Math.max(8, Math.min(button!.y + button!.height + 6, 900 - placed!.height - 8)), 0);
    await page.screenshot({ path: resolve(screenshots, "editor-aids-diagram-block-tools.png") });
    await nested.getByLabel("Block name").fill("Inner stage");
    await nested.getByRole("button", { name: "Group" }).click();
    await nested.waitFor({ state: "detached" });
    await waitCurrent(page);
    await expect.poll(() => toolbar.locator("[data-action='ungroup']").getAttribute("title")).toBe("Ungroup Inner stage; keep its HDL and child blocks");
    // Ungrouping it shows the enclosing block's view again.
    await toolbar.locator("[data-action='ungroup']").click();
    await waitCurrent(page);
    await expect.poll(() => toolbar.locator("[data-action='ungroup']").getAttribute("title")).toBe("Ungroup Count stage; keep its HDL and child blocks");
    expect(errors).toEqual([]);
  });

  it("offers a problem's corrections on Mod+. and applies the one chosen", async () => {
    const { page, errors } = await openWorkspace();
    await withProblems(page);
    // Away from any problem the shortcut opens nothing.
    await page.locator(".cm-line", { hasText: "wire [WIDTH-1:0] twice;" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("ControlOrMeta+.");
    expect(await page.locator(".source-action-panel").count()).toBe(0);
    // The caret inside "cuont": the line ends with "cuont;".
    await page.locator(".cm-line", { hasText: "assign twice = cuont;" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ControlOrMeta+.");
    const panel = page.getByRole("dialog", { name: "Source corrections" });
    await panel.waitFor();
    expect(await panel.locator(".source-action-message").textContent()).toBe("Unresolved signal or state: cuont");
    const choices = await panel.locator("button:not(.source-action-close)").allTextContents();
    expect(choices).toContain("Use count · output");
    expect(choices).toContain("Declare cuont…");
    // Placed below the mark it belongs to.
    const mark = await box(page, ".hdl-source-problem:has-text('cuont')");
    const placed = await panel.boundingBox();
    expect(placed!.y).toBeGreaterThanOrEqual(mark.y + mark.height);
    await page.screenshot({ path: resolve(screenshots, "editor-aids-corrections.png") });
    await panel.getByRole("button", { name: "Use count · output" }).click();
    await panel.waitFor({ state: "detached" });
    await page.locator(".cm-line", { hasText: "assign twice = count;" }).waitFor();
    expect(await page.locator(".cm-line", { hasText: "cuont" }).count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.classList.contains("cm-content"))).toBe(true);
    await waitCurrent(page);
    await expect.poll(() => page.locator(".hdl-source-problem", { hasText: "cuont" }).count()).toBe(0);
    expect(await page.locator(".hdl-source-problem", { hasText: "count2" }).count()).toBe(1);
    // The correction is one ordinary edit: one undo brings the misspelling back.
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: "assign twice = cuont;" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("offers the source actions on a right click on a problem or a name, and leaves plain text to the browser", async () => {
    const { page, errors } = await openWorkspace();
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    await page.evaluate(() => {
      window.addEventListener("contextmenu", (event) => {
        (window as { lastMenuSuppressed?: boolean }).lastMenuSuppressed = event.defaultPrevented;
      });
    });
    // A resolved name: a rename entry that turns into the rename form.
    await page.locator(".cm-line", { hasText: "input  wire             en," }).locator("[data-symbol-name='en']").click({ button: "right" });
    expect(await menuSuppressed(page)).toBe(true);
    const menu = page.getByRole("dialog", { name: "Rename variable" });
    await menu.waitFor();
    expect(await menu.locator("button:not(.source-action-close)").allTextContents()).toEqual(["Rename variable…"]);
    await menu.getByRole("button", { name: "Rename variable…" }).click();
    expect(await menu.getByLabel("New variable name").inputValue()).toBe("en");
    await menu.getByRole("button", { name: "Close source actions" }).click();
    await menu.waitFor({ state: "detached" });

    await withProblems(page);
    // Plain text, with problems elsewhere: the browser's own menu, no panel.
    await page.locator(".cm-line", { hasText: "assign twice = count + count2;" }).getByText("assign").first().click({ button: "right" });
    expect(await menuSuppressed(page)).toBe(false);
    expect(await page.locator(".source-action-panel").count()).toBe(0);
    await page.keyboard.press("Escape");

    // An undeclared name: its corrections, and declaring it.
    await page.locator(".hdl-source-problem", { hasText: "count2" }).click({ button: "right" });
    expect(await menuSuppressed(page)).toBe(true);
    const panel = page.getByRole("dialog", { name: "Source corrections" });
    await panel.waitFor();
    expect(await panel.locator(".source-action-message").textContent()).toBe("Unresolved signal or state: count2");
    await panel.getByRole("button", { name: "Declare count2…" }).click();
    const declare = page.getByRole("dialog", { name: "Declare variable" });
    await declare.getByText("Declare count2", { exact: true }).waitFor();
    expect(await declare.getByLabel("Variable type").inputValue()).toBe("logic");
    await declare.getByLabel("Variable type").fill("logic [WIDTH-1:0]");
    await declare.getByRole("button", { name: "Preview declaration" }).click();
    await declare.getByText(/· 1 file$/).waitFor();
    await page.screenshot({ path: resolve(screenshots, "editor-aids-declare.png") });
    await declare.getByRole("button", { name: "Apply changes" }).click();
    await declare.waitFor({ state: "detached" });
    await page.locator(".cm-line", { hasText: /logic \[WIDTH-1:0\]\s+count2/ }).waitFor();
    await waitCurrent(page);
    await expect.poll(() => page.locator(".hdl-source-problem", { hasText: "count2" }).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("draws badges, folds and problem marks in the Light theme's colours", async () => {
    const { page, errors } = await openWorkspace("light");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.getByRole("tab", { name: "counter.sv" }).click();
    await waitCurrent(page);
    await page.locator(".counter-recognition").waitFor();
    const collapse = page.locator(".hdl-fold-gutter .cm-gutterElement", { has: page.locator("button") }).nth(1).locator("button");
    await collapse.click();
    await page.locator(".folded-source").waitFor();
    // Nothing focused in the editor: no caret or selection over the aids.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const shot = await page.screenshot({ path: resolve(screenshots, "editor-aids-light.png") });
    const badge = await box(page, ".counter-recognition");
    const folded = await box(page, ".folded-source");
    const editor = await box(page, ".cm-editor");
    const empty = { x: editor.x + editor.width - 40, y: editor.y + editor.height - 40, width: 16, height: 16 };
    const [atBadge, atFolded, atEmpty] = await colourCounts(
      page, shot, [badge, folded, empty], ["#6540a2", "#e2e7f0", "#fafbfe"].map(rgb), 24,
    );
    expect(atBadge![0], "counter badge in the accent").toBeGreaterThan(10);
    expect(atFolded![1], "folded placeholder on the raised colour").toBeGreaterThan((folded.width * folded.height) / 3);
    expect(atEmpty![2], "editor background").toBe(256);

    await page.locator(".cm-line", { hasText: "assign ready" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("\n  assign ready = count2;");
    await waitCurrent(page);
    await page.locator(".hdl-source-problem", { hasText: "count2" }).waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const marked = await page.screenshot({ path: resolve(screenshots, "editor-aids-light-problem.png") });
    const problem = await box(page, ".hdl-source-problem:has-text('count2')");
    const underline = { x: problem.x, y: problem.y + problem.height - 4, width: problem.width, height: 8 };
    const [[atUnderline = 0] = []] = await colourCounts(page, marked, [underline], [rgb("#ab2636")], 24);
    expect(atUnderline, "error underline").toBeGreaterThan(problem.width / 2);
    // None of the Dark theme's colours in their place.
    const [[darkEditor = 0] = []] = await colourCounts(page, shot, [empty], [rgb("#151a24")], 24);
    expect(darkEditor).toBe(0);
    expect(errors).toEqual([]);
  });
});
