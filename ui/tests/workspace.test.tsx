// The workspace application in a page: start-up in its order, the tabs, the new-file dialog with its
// example picker, and the About dialog.
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest } from "../src/records/requests.ts";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { exampleById } from "../src/workspace/examples.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import type { DraftRecord } from "../src/workspace/draft-store.ts";
import { WorkspaceApp, type WorkspaceEnvironment } from "../src/workspace/WorkspaceApp.tsx";
import { fetchEngine } from "./support/engines.ts";
import { until } from "./support/until.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

function environment(overrides: Partial<WorkspaceEnvironment> = {}) {
  const posted: ChangeRequest[] = [];
  const disposed = vi.fn();
  const env: WorkspaceEnvironment = {
    createClient: () => EngineClient.create(fetchEngine),
    connect: (client) => ({
      client,
      analyze: (request) => posted.push(request),
      intake: new IntakeDriver({ frame: () => undefined, task: () => undefined }),
      dispose: disposed,
    }),
    readDraft: async () => undefined,
    writeDraft: null,
    platform: { desktop: false, invoke: async () => undefined as never, chooseWithInput: () => undefined, download: () => undefined },
    listen: async () => () => undefined,
    hasLayout: () => true,
    ...overrides,
  };
  return { env, posted, disposed };
}

async function show(env: WorkspaceEnvironment, shown = (page: Element) => page.querySelector('[role="tab"]') !== null) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => root.render(<StrictMode><WorkspaceApp environment={env} /></StrictMode>));
  await until(() => shown(element), "the workspace to start its engine and open its documents");
  unmount = () => {
    act(() => root.unmount());
    element.remove();
  };
  return element;
}

const tabs = (page: Element) => [...page.querySelectorAll('[role="tab"]')].map((tab) => [tab.textContent, tab.getAttribute("aria-selected")]);
const status = (page: Element) => page.querySelector(".statusbar .status-text")?.textContent;
const button = (page: Element, name: string) =>
  [...page.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent === name) as HTMLButtonElement;
const click = (element: HTMLElement) => act(async () => element.click());

function typeInto(input: HTMLInputElement | HTMLSelectElement, value: string) {
  return act(async () => {
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe("WorkspaceApp", () => {
  it("waits on its engine, and stays on 'Workspace could not open' when it fails", async () => {
    const waiting = await show(environment({ createClient: () => new Promise(() => undefined) }).env, () => true);
    expect(waiting.querySelector(".loading-state")?.textContent).toBe("Opening workspace…Restoring your documents.");
    expect(status(waiting)).toBe("Opening local draft");
    expect(waiting.querySelector(".statusbar")?.getAttribute("data-draft-state")).toBe("loading");
    unmount();
    const failed = await show(environment({ createClient: () => Promise.reject(new Error("HDL engine is unavailable.")) }).env, (page) =>
      page.querySelector(".error-banner") !== null);
    expect(failed.querySelector('[role="alert"]')?.textContent).toBe("Error: HDL engine is unavailable.×");
    expect(failed.querySelector(".loading-state")?.textContent).toBe("Workspace could not openThe error above contains the recovery details.");
  });

  it("opens the five examples at first start with controller.sv active, in both engines", async () => {
    const { env, posted, disposed } = environment();
    const page = await show(env);
    expect(tabs(page)).toEqual([
      ["controller.sv", "true"], ["controller.vhd", "false"], ["counter.sv", "false"], ["address_decode.vhd", "false"], ["clock_divider.vhd", "false"],
    ]);
    expect(status(page)).toBe("Example workspace");
    expect(page.querySelector('[aria-label="HDL editing workspace"]')?.getAttribute("data-analysis-state")).toBe("updating");
    expect(page.querySelector(".diagram-pane")?.textContent).toBe("◇Updating diagram…You can keep editing.");
    expect(page.querySelector(".statusbar")?.textContent).toBe("Example workspaceSystemVerilog ·  Ln 1 ·  UTF-8");
    expect(posted.map((request) => request.op)).toEqual(["project", "source"]);
    await click(button(page, "controller.vhd"));
    expect(tabs(page)[1]).toEqual(["controller.vhd", "true"]);
    expect(posted.map((request) => request.op)).toEqual(["project", "source", "source"]);
    unmount();
    unmount = () => {};
    // Strict mode's first mount ends before its engine is up and never starts a worker.
    expect(disposed).toHaveBeenCalledTimes(1);
  });

  it("restores the draft's documents and active one, and reads a failed draft as none", async () => {
    const files: WorkspaceDocument[] = [
      { id: "a", name: "a.sv", language: "sv", text: "module a; endmodule\n" },
      { id: "b", name: "b.vhd", language: "vhdl", text: "entity b is end entity;\n" },
    ];
    const restored = await show(environment({ readDraft: async (): Promise<DraftRecord> => ({ files, active: "b", blend: 100, layout: defaultPreferences.workspace }) }).env);
    expect(tabs(restored)).toEqual([["a.sv", "false"], ["b.vhd", "true"]]);
    expect(status(restored)).toBe("Local draft restored");
    expect(restored.querySelector(".statusbar")?.textContent).toContain("VHDL");
    unmount();
    const broken = await show(environment({ readDraft: () => Promise.reject(new Error("QuotaExceededError")) }).env);
    expect(tabs(broken)[0]).toEqual(["controller.sv", "true"]);
    expect(broken.querySelector('[role="alert"] span')?.textContent).toBe("Local draft could not be restored: QuotaExceededError");
  });

  it("creates files through the new-file dialog, refusing a slash and an open name", async () => {
    const page = await show(environment().env);
    await click(button(page, "Create new HDL file"));
    const dialog = page.querySelector("dialog")!;
    expect(dialog.querySelector("h2")?.textContent).toBe("New HDL file");
    const name = dialog.querySelector("input")!;
    const create = button(dialog, "Create file");
    expect(name.value).toBe("design.sv");
    expect(create.disabled).toBe(false);
    await typeInto(name, "rtl/top.sv");
    expect(button(dialog, "Create file").disabled).toBe(true);
    await typeInto(name, "counter.sv");
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe("A file with this name is already open.");
    expect(button(dialog, "Create file").disabled).toBe(true);
    await typeInto(name, "design.sv");
    await typeInto(dialog.querySelector("select")!, "vhdl");
    expect(name.value).toBe("design.vhd");
    await typeInto(dialog.querySelector("select")!, "sv");
    expect(name.value).toBe("design.sv");
    await typeInto(dialog.querySelector("select")!, "vhdl");
    await click(button(dialog, "Create file"));
    expect(page.querySelector("dialog")?.open).toBe(false);
    expect(tabs(page).at(-1)).toEqual(["design.vhd", "true"]);
    expect([...page.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\n")).toBe(
      "entity design is\nend entity;\n\narchitecture rtl of design is\nbegin\nend architecture;\n",
    );
  });

  it("offers the examples in the dialog and activates an open, edited one", async () => {
    const divider = exampleById("example-divider");
    const files = [{ ...divider, text: `${divider.text}-- tuned\n` }, { id: "x", name: "x.sv", language: "sv" as const, text: "module x; endmodule\n" }];
    const page = await show(environment({ readDraft: async () => ({ files, active: "x", blend: 100, layout: defaultPreferences.workspace }) }).env);
    await click(button(page, "Create new HDL file"));
    const picker = page.querySelector(".example-picker")!;
    expect([...picker.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(["UART tutorial", "Basics"]);
    expect([...picker.querySelectorAll("button")].map((b) => [b.getAttribute("aria-label"), b.textContent])).toEqual([
      [null, "Open UART tutorialComplete design and testbench · 10 files"],
      ["Open address_decode.vhd", "Address decoderaddress_decode.vhd"],
      ["Open clock_divider.vhd", "Clock dividerclock_divider.vhd"],
      ["Open controller.sv", "Open controller.sv"],
      ["Open controller.vhd", "Open controller.vhd"],
      ["Open counter.sv", "Open counter.sv"],
    ]);
    await click(button(page, "Open clock_divider.vhd"));
    expect(tabs(page)).toEqual([["clock_divider.vhd", "true"], ["x.sv", "false"]]);
    expect(page.querySelector("dialog")?.open).toBe(false);
    await click(button(page, "Create new HDL file"));
    await click(button(page, "Open address_decode.vhd"));
    expect(tabs(page).map(([name]) => name)).toEqual(["clock_divider.vhd", "x.sv", "address_decode.vhd"]);
  });

  it("opens the UART tutorial once, adding only what is not open, and activates its top level", async () => {
    const decoder = exampleById("example-decoder");
    const files = [{ ...decoder }, { id: "x", name: "x.sv", language: "sv" as const, text: "module x; endmodule\n" }];
    const page = await show(environment({ readDraft: async () => ({ files, active: "x", blend: 100, layout: defaultPreferences.workspace }) }).env);
    const openTutorial = async () => {
      await click(button(page, "Create new HDL file"));
      await click(button(page, "Open UART tutorialComplete design and testbench · 10 files"));
    };
    await openTutorial();
    expect(page.querySelector("dialog")?.open).toBe(false);
    const names = tabs(page).map(([name]) => name);
    expect(names).toEqual([
      "address_decode.vhd", "x.sv", "clock_divider.vhd", "control_operation.vhd", "cpu_interface.vhd", "serial_interface.vhd",
      "status_registers.vhd", "tester.vhd", "uart_tb.vhd", "uart_top.vhd", "xmit_rcv_control.vhd",
    ]);
    expect(tabs(page).find(([, selected]) => selected === "true")?.[0]).toBe("uart_top.vhd");
    await click(button(page, "x.sv"));
    await openTutorial();
    expect(tabs(page).map(([name]) => name)).toEqual(names);
    expect(tabs(page).find(([, selected]) => selected === "true")?.[0]).toBe("uart_top.vhd");
  });

  it("shows About this build in the browser preview", async () => {
    const page = await show(environment().env);
    expect(page.querySelector(".preview-label")?.textContent).toBe("Browser preview");
    await click(button(page, "About this build"));
    const dialog = page.querySelector("dialog")!;
    expect(dialog.querySelector("h2")?.textContent).toBe("HDL Vorlen · preliminary");
    expect(dialog.querySelector(".about-coverage summary")?.textContent).toBe("Current preview coverage");
    await click(button(dialog, "Back to source"));
    expect(page.querySelector("dialog")?.open).toBe(false);
  });

  it("takes the draft's layout into preferences that have none", async () => {
    localStorage.clear();
    const layout = { paneVisible: false, diagramOnly: false, split: 0.4, fade: { left: 0.1, right: 0.9, curve: 1 } };
    const files = [{ id: "a", name: "a.sv", language: "sv" as const, text: "module a; endmodule\n" }];
    const storedLayout = () => JSON.parse(localStorage.getItem("zuzuzoviz.preferences.v1") ?? "{}").workspace !== undefined;
    await show(environment({ hasLayout: () => false, readDraft: async () => ({ files, active: "a", blend: 0, layout }) }).env,
      (page) => page.querySelector('[role="tab"]') !== null && storedLayout());
    const stored = JSON.parse(localStorage.getItem("zuzuzoviz.preferences.v1") ?? "{}");
    expect(stored.workspace).toMatchObject({ paneVisible: false, split: 0.4 });
    localStorage.clear();
  });

  it("follows the desktop menu's file actions, and says so when it cannot listen", async () => {
    const invoked: string[] = [];
    let menu: ((event: { event: string; payload: unknown }) => void) | undefined;
    const desktop = (listen: WorkspaceEnvironment["listen"]) =>
      environment({
        platform: { desktop: true, invoke: async (command: string) => (invoked.push(command), null) as never, chooseWithInput: () => undefined, download: () => undefined },
        listen,
      }).env;
    const page = await show(desktop(async (_, handler) => ((menu = handler), () => undefined)));
    expect(page.querySelector(".preview-label")).toBeNull();
    await act(async () => menu!({ event: "desktop-file-action", payload: "open-source" }));
    await act(async () => menu!({ event: "desktop-file-action", payload: "save-source" }));
    expect(invoked).toEqual(["open_hdl_files", "save_hdl_as"]);
    unmount();
    const refused = await show(desktop(() => Promise.reject("no menu")), (p) => p.querySelector('[role="alert"]') !== null);
    expect(refused.querySelector('[role="alert"] span')?.textContent).toBe("Native menu could not connect: no menu");
  });

  it("undoes the last source edit with Ctrl+Z from outside the editor, and leaves text fields their own keys", async () => {
    const page = await show(environment().env);
    const view = EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!;
    const before = view.state.doc.toString();
    await act(async () => view.dispatch({ changes: { from: 0, insert: "// note\n" }, userEvent: "input.type" }));
    expect(view.state.doc.toString()).toBe(`// note\n${before}`);
    expect(button(page, "Undo source edit").disabled).toBe(false);
    const press = (target: EventTarget) =>
      act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true })));
    const field = document.createElement("input");
    page.append(field);
    await press(field);
    expect(view.state.doc.toString()).toBe(`// note\n${before}`);
    await press(document.body);
    expect(view.state.doc.toString()).toBe(before);
    expect(button(page, "Undo source edit").disabled).toBe(true);
    // Nothing left to undo: the key is not taken.
    const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });
    await act(async () => void document.body.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(false);
  });
});
