// The workspace in Chromium on the built page: the examples at first start, typing through both
// engines to current analysis, diagnostics, the browser's file routes, and the desktop's commands
// through an emulated shell. Screenshots in Dark and Light are kept.
import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openWorkspace as openSession, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

const light = JSON.stringify({ appearance: { selected: "light", custom: [] } });

const openWorkspace = (init?: () => void, preferences?: string) => openSession(session, init, preferences);

const analysisState = (page: Page) => page.getByRole("main", { name: "HDL editing workspace" }).getAttribute("data-analysis-state");
const editor = (page: Page) => page.getByLabel("HDL source editor");

/** The editor's text as shown (line breaks may be missing). */
const editorText = (page: Page) =>
  page.evaluate(() => {
    const element = document.querySelector('[aria-label="HDL source editor"]');
    return element instanceof HTMLTextAreaElement ? element.value : (element?.textContent ?? "");
  });

describe("the workspace in the browser preview", () => {
  it("opens the examples, keeps analysis in step with typing and lists a syntax error", async () => {
    // Every status the bar shows, from the first: a draft save may follow start-up at once.
    const page = await openWorkspace(() => {
      const statuses: string[] = [];
      (window as unknown as { statuses: string[] }).statuses = statuses;
      new MutationObserver(() => {
        const text = document.querySelector(".statusbar .status-text")?.textContent ?? "";
        if (text !== "" && statuses[statuses.length - 1] !== text) statuses.push(text);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const tabs = await page.getByRole("tab").allTextContents();
    expect(tabs).toEqual(["controller.sv", "controller.vhd", "counter.sv", "address_decode.vhd", "clock_divider.vhd"]);
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("controller.sv");
    expect(await page.evaluate(() => (window as unknown as { statuses: string[] }).statuses)).toContain("Example workspace");
    await waitCurrent(page);

    await page.evaluate(() => {
      const main = document.querySelector("main[data-analysis-state]")!;
      const seen: string[] = [];
      (window as unknown as { analysisStates: string[] }).analysisStates = seen;
      new MutationObserver(() => seen.push(main.getAttribute("data-analysis-state") ?? "")).observe(main, {
        attributes: true, attributeFilter: ["data-analysis-state"],
      });
    });
    await editor(page).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nmodule broken (input logic a;\n");
    // Every keystroke moves the revision: analysis follows and becomes current again.
    await waitCurrent(page);
    const states = await page.evaluate(() => (window as unknown as { analysisStates: string[] }).analysisStates);
    expect(states[0]).toBe("updating");
    expect(await analysisState(page)).toBe("current");
    expect(await editorText(page)).toContain("module broken (input logic a;");

    const toggle = page.locator(".problems-toggle");
    expect(await toggle.getAttribute("aria-label")).toMatch(/^Diagnostics · \d+$/);
    await toggle.click();
    const inspector = page.getByRole("complementary", { name: "Diagnostics" });
    await inspector.locator(".diagnostic-error").first().waitFor();
    expect(await inspector.locator("li").count()).toBeGreaterThan(0);
    await page.screenshot({ path: resolve(screenshots, "workspace-dark.png") });
    expect((page as Page & { errors?: string[] }).errors).toEqual([]);
    await page.context().close();
  });

  it("brings the edit and a seeded document's archive back after a reload", async () => {
    const page = await openWorkspace();
    await waitCurrent(page);
    await page.locator(".cm-line", { hasText: "assign busy" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // kept across reloads");
    await page.locator('.statusbar[data-draft-state="saved"]').waitFor();
    await expect.poll(() => page.locator(".statusbar .status-text").textContent()).toBe("Local draft saved");
    // A document with retained Designer data, put into the draft as an import would leave it.
    const native = Array.from({ length: 4096 }, (_, i) => (i * 7) % 256);
    await page.evaluate(async (bytes) => {
      const database = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open("zuzuzoviz-workspace", 1);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const record = await new Promise<{ files: unknown[] }>((resolve) => {
        const get = database.transaction("workspace").objectStore("workspace").get("current");
        get.onsuccess = () => resolve(get.result);
      });
      record.files.push({
        id: "imported", name: "fsm.imported.sv", language: "sv", text: "module fsm; endmodule\n",
        designerArchive: {
          version: 1, format: "hdl-designer-source-copy", source_path: "fsm.sv", machine_uid: "m1", world_scale: 1,
          world_origin: [0, 0], retained: [],
          project_document: { path: "uart.hdp", bytes: new Blob([new Uint8Array([1, 2, 3])]) },
          native_document: { path: "fsm.sm", bytes: new Blob([new Uint8Array(bytes)]) },
        },
      });
      await new Promise<void>((resolve, reject) => {
        const transaction = database.transaction("workspace", "readwrite");
        transaction.objectStore("workspace").put(record, "current");
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error);
      });
      database.close();
    }, native);
    await page.reload();
    await page.getByRole("tab", { name: "controller.sv", selected: true }).waitFor();
    expect(await page.locator(".statusbar .status-text").textContent()).toBe("Local draft restored");
    expect(await editorText(page)).toContain("assign busy = (state != IDLE); // kept across reloads");
    expect(await page.getByRole("tab").allTextContents()).toContain("fsm.imported.sv");
    // The page's own save after the restart keeps the archive byte for byte, still as Blobs.
    await page.locator('.statusbar[data-draft-state="saved"]').waitFor();
    const kept = await page.evaluate(async () => {
      const database = await new Promise<IDBDatabase>((resolve) => {
        const request = indexedDB.open("zuzuzoviz-workspace", 1);
        request.onsuccess = () => resolve(request.result);
      });
      const record = await new Promise<{ files: { id: string; designerArchive?: { native_document: { bytes: Blob } } }[] }>((resolve) => {
        const get = database.transaction("workspace").objectStore("workspace").get("current");
        get.onsuccess = () => resolve(get.result);
      });
      database.close();
      const bytes = record.files.find((file) => file.id === "imported")?.designerArchive?.native_document.bytes;
      return bytes instanceof Blob ? Array.from(new Uint8Array(await bytes.arrayBuffer())) : null;
    });
    expect(kept).toEqual(native);
    await page.context().close();
  });

  it("shows the Light theme, the new-file dialog with its examples and About", async () => {
    const page = await openWorkspace(undefined, light);
    await waitCurrent(page);
    await page.screenshot({ path: resolve(screenshots, "workspace-light.png") });
    await page.getByRole("button", { name: "Create new HDL file" }).click();
    await page.locator(".example-picker summary").click();
    await page.getByRole("button", { name: "Open clock_divider.vhd" }).waitFor();
    await page.screenshot({ path: resolve(screenshots, "workspace-new-file.png") });
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "About this build" }).click();
    await page.getByRole("heading", { name: "HDL Vorlen · preliminary" }).waitFor();
    await page.screenshot({ path: resolve(screenshots, "workspace-about.png") });
    await page.getByRole("button", { name: "Back to source" }).click();
    expect(await page.locator("dialog[open]").count()).toBe(0);
    await page.context().close();
  });

  it("opens files through the hidden input, refuses a Latin-1 file, and saves by download", async () => {
    const page = await openWorkspace(() => {
      // Without the file-system pickers the page falls back to the hidden input and downloads.
      delete (window as { showOpenFilePicker?: unknown }).showOpenFilePicker;
      delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker;
    });
    const uart = "module uart_rx (input logic clk, input logic rxd, output logic [7:0] data);\nendmodule\n";
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await (await chooser).setFiles([{ name: "uart_rx.sv", mimeType: "text/plain", buffer: Buffer.from(uart) }]);
    await page.getByRole("tab", { name: "uart_rx.sv", selected: true }).waitFor();

    const second = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await (await second).setFiles([{ name: "latin1.vhd", mimeType: "text/plain", buffer: Buffer.from([0x2d, 0x2d, 0x20, 0x63, 0x61, 0x66, 0xe9, 0x0a]) }]);
    await page.getByRole("alert").getByText("File was not opened: stream did not contain valid UTF-8").waitFor();
    expect(await page.getByRole("tab").count()).toBe(6);

    const download = page.waitForEvent("download");
    await page.getByRole("button", { name: "Save HDL file" }).click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe("uart_rx.sv");
    expect(readFileSync(await saved.path()).toString("utf8")).toBe(uart);
    await page.locator(".statusbar .status-text").getByText("Exported uart_rx.sv").waitFor();
    await page.context().close();
  });
});

describe("the workspace on an emulated desktop", () => {
  const shell = () => {
    const fifo = "module fifo (input logic clk);\nendmodule\n";
    const calls: { command: string; args: unknown }[] = [];
    let refuse = false;
    (window as unknown as Record<string, unknown>).__calls = calls;
    (window as unknown as Record<string, unknown>).__refuseSaves = () => (refuse = true);
    (window as unknown as Record<string, unknown>).__HDL_VORLEN__ = {
      desktop: true,
      invoke: async (command: string, args: unknown) => {
        calls.push({ command, args });
        if (command === "open_hdl_files") {
          return [{ id: `id-${calls.length}`, documentKey: "linux:L3NyYy9maWZvLnN2", name: "fifo.sv", text: fifo, designerArchive: null, designerWarning: null }];
        }
        if (command === "save_hdl") {
          if (refuse) throw "This file changed outside HDL Vorlen. Reopen it before saving; your current edits are kept in the local draft.";
          return null;
        }
        return null;
      },
      listen: async () => () => undefined,
    };
  };
  const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: { command: string; args: { id?: string } }[] }).__calls);

  it("reconciles a reopened file and saves it with its record's id, by button and by Ctrl+S", async () => {
    const page = await openWorkspace(shell);
    expect(await page.getByRole("button", { name: "About this build" }).count()).toBe(0);
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await page.getByRole("tab", { name: "fifo.sv", selected: true }).waitFor();
    await page.getByRole("tab", { name: "controller.sv" }).click();
    await page.getByRole("button", { name: "Open HDL files" }).click();
    await page.getByRole("tab", { name: "fifo.sv", selected: true }).waitFor();
    expect(await page.getByRole("tab").count()).toBe(6);
    const opened = (await calls(page)).filter((c) => c.command === "open_hdl_files").length;
    expect(opened).toBe(2);

    await page.getByRole("button", { name: "Save HDL file" }).click();
    await page.locator(".statusbar .status-text").getByText("Saved fifo.sv to disk").waitFor();
    await editor(page).click();
    await page.keyboard.press("Control+s");
    await expect.poll(async () => (await calls(page)).filter((c) => c.command === "save_hdl").length).toBe(2);
    const saves = (await calls(page)).filter((c) => c.command === "save_hdl");
    const lastOpen = (await calls(page)).map((c, i) => [c.command, i] as const).filter(([c]) => c === "open_hdl_files").at(-1)![1];
    expect(saves.map((c) => c.args.id)).toEqual([`id-${lastOpen + 1}`, `id-${lastOpen + 1}`]);

    await page.evaluate(() => (window as unknown as { __refuseSaves(): void }).__refuseSaves());
    await page.getByRole("button", { name: "Save HDL file" }).click();
    await page
      .getByRole("alert")
      .getByText("File was not saved: This file changed outside HDL Vorlen. Reopen it before saving; your current edits are kept in the local draft.")
      .waitFor();
    await page.screenshot({ path: resolve(screenshots, "workspace-desktop.png") });
    await page.context().close();
  });
});
