// The HDL Designer import on the built page through an emulated desktop: the project's drawings,
// the review, the editable copy opened with its layout and saved with its archive as numbers.
// Screenshots of the dialog with its review and of the opened copy are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

// Runs in the page: the shell's global, answering the three import commands.
function shell() {
  const before = [
    "LIBRARY ieee;",
    "USE ieee.std_logic_1164.ALL;",
    "",
    "ENTITY control_operation IS",
    "  PORT (clk : IN std_logic; rd : IN std_logic; oe : OUT std_logic);",
    "END ENTITY control_operation;",
    "",
    "ARCHITECTURE fsm OF control_operation IS",
    "  TYPE state_type IS (idle, read_wait, read_end);",
    "  SIGNAL current_state : state_type;",
    "BEGIN",
    "  clocked_proc : PROCESS (clk)",
    "  BEGIN",
    "    IF clk'event AND clk = '1' THEN",
    "      CASE current_state IS",
    "        WHEN idle => IF rd = '1' THEN current_state <= read_wait; END IF;",
    "        WHEN read_wait => current_state <= read_end;",
    "        WHEN read_end => current_state <= idle;",
    "      END CASE;",
    "    END IF;",
    "  END PROCESS clocked_proc;",
    "  oe <= '1' WHEN current_state = read_wait ELSE '0';",
    "END ARCHITECTURE fsm;",
    "",
  ].join("\n");
  const note = "-- Layout imported from uart/hds/control_operation/fsm.sm\n";
  const at = new TextEncoder().encode(before.slice(0, before.indexOf("ARCHITECTURE"))).length;
  const after = before.slice(0, before.indexOf("ARCHITECTURE")) + note + before.slice(before.indexOf("ARCHITECTURE"));
  const calls: { command: string; args: unknown }[] = [];
  (window as unknown as Record<string, unknown>).__calls = calls;
  const choice = (over: object) => ({
    kind: "fsm", library: "uart", design_path: "uart/hds/control_operation/fsm.sm", machine_uid: "cop", name: "control_operation",
    source_path: "uart/hdl/control_operation.vhd", states: 3, unavailable: null, ...over,
  });
  (window as unknown as Record<string, unknown>).__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string, args: unknown) => {
      calls.push({ command, args });
      if (command === "open_designer_project") {
        return {
          name: "uart.hdp",
          choices: [
            choice({}),
            choice({ kind: "shape", machine_uid: "shape:12", name: "Module symbol", design_path: "uart/hds/uart_top/symbol.sb", source_path: "uart/hdl/uart_top.vhd", states: 0 }),
            choice({ machine_uid: "xr", name: "xmit_rcv_control", design_path: "uart/hds/xmit_rcv_control/fsm.sm", source_path: null, states: 15, unavailable: "A unique, complete HDL module or entity was not found." }),
          ],
          warnings: ["uart/hds/tester/flow.fc: unexpected end of the drawing"],
        };
      }
      if (command === "prepare_designer_import") {
        return {
          shapes: 0, name: "control_operation.imported.vhd", language: "vhdl", source_before: before, source_after: after,
          edits: [{ span: { start: at, end: at }, text: note }], state: "source-bound-layout-prepared-partial", states: 3, routes: 4,
          archive: {
            version: 1, format: "hdl-designer-source-copy", source_path: "uart/hdl/control_operation.vhd", machine_uid: "cop",
            world_scale: 0.02, world_origin: [0, 0],
            project_document: { path: "uart.hdp", bytes: [91, 104, 100, 108, 93, 10] },
            native_document: { path: "uart/hds/control_operation/fsm.sm", bytes: Array.from({ length: 4096 }, (_, i) => i % 256) },
            retained: ["Action boxes of read_wait stay in the drawing.", "The diagram's title block stays in the drawing."],
          },
        };
      }
      if (command === "save_designer_copy") {
        return { id: "copy-1", documentKey: "linux:Y29weQ", name: "control_operation.imported.vhd", text: (args as { text: string }).text, designerArchive: null, designerWarning: null };
      }
      return null;
    },
    listen: async () => () => undefined,
  };
}

describe("HDL Designer import on an emulated desktop", () => {
  it("reviews a drawing, opens its editable copy with the layout and saves it with its archive", async () => {
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(shell);
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${session.server.origin}/`);
    await page.getByRole("tab", { selected: true }).waitFor();

    await page.getByRole("button", { name: "Import HDL Designer…" }).click();
    const dialog = page.getByRole("dialog", { name: "Import HDL Designer" });
    await dialog.waitFor();
    expect(await dialog.locator(".import-source").textContent()).toBe("uart/hdl/control_operation.vhd · 3 states");
    expect(await dialog.locator("select").nth(1).locator("option").allTextContents()).toEqual([
      "Select a drawing",
      "control_operation · FSM · uart/hds/control_operation/fsm.sm",
      "Module symbol · Symbol · uart/hds/uart_top/symbol.sb",
      "xmit_rcv_control · FSM · uart/hds/xmit_rcv_control/fsm.sm",
    ]);
    // The library and drawing lists stand beside their labels, and under them at most 600 pixels wide.
    const columns = () =>
      dialog.locator(".import-selection").evaluate((grid) => {
        const [label, list] = [grid.querySelector("label")!, grid.querySelector("select")!].map((e) => e.getBoundingClientRect());
        return { beside: list!.left > label!.right, below: list!.top >= label!.bottom };
      });
    expect(await columns()).toEqual({ beside: true, below: false });
    await page.setViewportSize({ width: 560, height: 900 });
    await expect.poll(columns).toEqual({ beside: false, below: true });
    await dialog.screenshot({ path: resolve(screenshots, "designer-import-narrow.png") });
    await page.setViewportSize({ width: 1440, height: 900 });
    await dialog.getByRole("button", { name: "Review import" }).click();
    await dialog.locator(".import-review").waitFor();
    expect(await dialog.locator(".import-review p").first().textContent()).toBe("3 state shapes · 4 routes matched to HDL");
    await dialog.locator(".import-review summary").click();
    await dialog.locator(".import-warnings summary").click();
    await dialog.screenshot({ path: resolve(screenshots, "designer-import-review.png") });

    await dialog.getByRole("button", { name: "Open editable copy" }).click();
    await page.getByRole("tab", { name: "control_operation.imported.vhd", selected: true }).waitFor();
    await expect.poll(() => page.getByLabel("HDL source editor").textContent()).toContain("-- Layout imported from uart/hds/control_operation/fsm.sm");
    await waitCurrent(page);
    await page.screenshot({ path: resolve(screenshots, "designer-import-copy.png") });

    await page.getByRole("button", { name: "Save HDL file" }).click();
    await page.locator(".statusbar .status-text").getByText("Saved control_operation.imported.vhd to disk").waitFor();
    const saved = await page.evaluate(() => {
      const calls = (window as unknown as { __calls: { command: string; args: { archive?: { native_document: { bytes: unknown } }; text?: string } }[] }).__calls;
      const save = calls.find((c) => c.command === "save_designer_copy")!;
      const bytes = save.args.archive!.native_document.bytes as number[];
      return { isArray: Array.isArray(bytes), length: bytes.length, last: bytes[4095], text: save.args.text };
    });
    expect(saved).toMatchObject({ isArray: true, length: 4096, last: 255 });
    expect(saved.text).toContain("-- Layout imported from");
    expect(errors).toEqual([]);
    await context.close();
  });
});
