// The HDL Designer import: the dialog's choices and review against a scripted bridge, late answers
// dropped, the imported document opened with its layout as one undoable edit, and the UART
// tutorial's ten files through the real engine.
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { EngineClient } from "../src/engine/client.ts";
import type { ImportCatalogue, ImportChoice, PreparedImportRecord } from "../src/records/designer.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { applyImport, importNotApplied, importSourceChanged, initialImportState, reviewSummary, scaleValue, heldImport } from "../src/workspace/designer-import.ts";
import { DesignerImportDialog } from "../src/workspace/DesignerImportDialog.tsx";
import { exampleById } from "../src/workspace/examples.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { openTutorial, uartTutorial } from "../src/workspace/uart-tutorial.ts";
import { WorkspaceApp, type WorkspaceEnvironment } from "../src/workspace/WorkspaceApp.tsx";
import { fetchEngine } from "./support/engines.ts";
import { until } from "./support/until.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

const choice = (over: Partial<ImportChoice>): ImportChoice => ({
  kind: "fsm",
  library: "uart",
  design_path: "uart/hds/control/fsm.sm",
  machine_uid: "m1",
  name: "control",
  source_path: "uart/hdl/control.vhd",
  states: 5,
  unavailable: null,
  ...over,
});

const catalogue = (choices: ImportChoice[], warnings: string[] = []): ImportCatalogue => ({ name: "uart.hdp", choices, warnings });

const sourceBefore = "ENTITY control IS\nEND ENTITY control;\n";
const layoutNote = "-- @zuzuzoviz layout\n";
const prepared = (over: Partial<PreparedImportRecord> = {}): PreparedImportRecord => ({
  shapes: 0,
  name: "control.imported.vhd",
  language: "vhdl",
  source_before: sourceBefore,
  source_after: sourceBefore + layoutNote,
  edits: [{ span: { start: sourceBefore.length, end: sourceBefore.length }, text: layoutNote }],
  state: "source-bound-layout-prepared-partial",
  states: 5,
  routes: 7,
  archive: {
    version: 1,
    format: "hdl-designer-source-copy",
    source_path: "uart/hdl/control.vhd",
    machine_uid: "m1",
    world_scale: 0.02,
    world_origin: [0, 0],
    project_document: { path: "uart.hdp", bytes: [91, 104, 93] },
    native_document: { path: "uart/hds/control/fsm.sm", bytes: [68, 111, 99] },
    retained: ["Action boxes of RUN"],
  },
  ...over,
});

/** Answers that the test settles when it wants. */
function scripted<T>() {
  const calls: { args: unknown; resolve(value: T): void; reject(error: unknown): void }[] = [];
  const invoke = (args: unknown) => new Promise<T>((resolve, reject) => calls.push({ args, resolve, reject }));
  return { calls, invoke };
}

async function mount(node: React.ReactNode) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => root.render(<StrictMode>{node}</StrictMode>));
  unmount = () => {
    act(() => root.unmount());
    element.remove();
  };
  return element;
}

const button = (page: Element, name: string) =>
  [...page.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent === name) as HTMLButtonElement | undefined;
const click = (element: HTMLElement) => act(async () => element.click());
function change(input: HTMLInputElement | HTMLSelectElement, value: string) {
  return act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe("import dialog state", () => {
  it("chooses the first available drawing and its library, or none", () => {
    const mixed = catalogue([choice({ library: "a", unavailable: "No." }), choice({ library: "b" })]);
    expect(initialImportState(mixed)).toMatchObject({ library: "b", drawing: 1, scale: "0.02" });
    expect(initialImportState(catalogue([choice({ library: "a", unavailable: "No." })]))).toMatchObject({ library: "a", drawing: null });
    expect(initialImportState(catalogue([]))).toMatchObject({ library: "", drawing: null });
  });

  it.each([
    ["0.02", 0.02],
    ["1e-3", 0.001],
    ["0", null],
    ["-1", null],
    ["", null],
    ["  ", null],
    ["abc", null],
    ["Infinity", null],
  ])("reads the scale %j as %j", (text, value) => expect(scaleValue(text)).toBe(value));

  it("says what a review imports", () => {
    const held = (over: Partial<PreparedImportRecord>) => heldImport(prepared(over));
    expect(reviewSummary(held({ shapes: 1 }))).toBe("1 source-bound symbol");
    const composite = held({ archive: { ...prepared().archive, retained: ["Composite group geometry of busy", "Routes of busy"] } });
    expect(reviewSummary(composite)).toBe("Composite group geometry saved · 2 details retained");
    expect(reviewSummary(held({}))).toBe("5 state shapes · 7 routes matched to HDL");
  });

  it("applies a prepared import only to its unchanged source", () => {
    const import_ = heldImport(prepared());
    const editor = (text: string, applies = true) => {
      let current = text;
      const applyEdits = vi.fn(() => {
        if (applies) current = import_.source_after;
        return applies;
      });
      return { text: () => current, applyEdits };
    };
    const changed = editor("ENTITY other IS END;\n");
    expect(applyImport(changed, import_)).toBe(importSourceChanged);
    expect(changed.applyEdits).not.toHaveBeenCalled();
    expect(applyImport(editor(sourceBefore), import_)).toBeNull();
    expect(applyImport(editor(sourceBefore, false), import_)).toBe(importNotApplied);
  });
});

describe("DesignerImportDialog", () => {
  const render = (shown: ImportCatalogue, invoke: (args: unknown) => Promise<PreparedImportRecord>, onOpen = vi.fn()) =>
    mount(<DesignerImportDialog catalogue={shown} prepare={invoke} onOpen={onOpen} onClose={() => undefined} />);

  it("opens a project whose drawings are all unavailable with none chosen and no review", async () => {
    const page = await render(catalogue([choice({ unavailable: "The machine contains cyclic or unresolved references." })], ["lib/hds/bad.sm: unreadable"]), scripted<PreparedImportRecord>().invoke);
    const [library, drawing] = [...page.querySelectorAll("select")];
    expect(library!.value).toBe("uart");
    expect(drawing!.value).toBe("");
    expect([...drawing!.options].map((o) => [o.textContent, o.disabled])).toEqual([
      ["Select a drawing", true],
      ["control · FSM · uart/hds/control/fsm.sm", false],
    ]);
    expect(button(page, "Review import")!.disabled).toBe(true);
    expect(page.querySelector(".import-warnings summary")?.textContent).toBe("Project reading issues (1)");
    await change(drawing!, "0");
    expect(page.querySelector(".import-source")?.textContent).toBe("uart/hdl/control.vhd · 5 states");
    expect(page.querySelector(".import-unavailable")?.textContent).toBe("The machine contains cyclic or unresolved references.");
    expect(button(page, "Review import")!.disabled).toBe(true);
  });

  it("keeps Review import disabled for a scale that is not above 0", async () => {
    const page = await render(catalogue([choice({})]), scripted<PreparedImportRecord>().invoke);
    const scale = page.querySelector<HTMLInputElement>(".import-scale input")!;
    expect(scale.value).toBe("0.02");
    expect(button(page, "Review import")!.disabled).toBe(false);
    for (const typed of ["0", "-2", ""]) {
      await change(scale, typed);
      expect(button(page, "Review import")!.disabled, typed).toBe(true);
    }
    await change(scale, "0.5");
    expect(button(page, "Review import")!.disabled).toBe(false);
  });

  it("shows the composite hierarchy and the symbol's limit note", async () => {
    const composite = choice({
      hierarchy: { root_machine: "root", source_state: "state", groups: [{ name: "busy", members: ["RUN", "WAIT"], parent_machine: "root" }, { name: null, members: ["X"], parent_machine: null }] },
    });
    // A machine under a design record carries the hierarchy of its root alone: no groups, no section.
    const rootOnly = choice({ machine_uid: "m2", hierarchy: { root_machine: "m2", source_state: "state", groups: [] } });
    const page = await render(
      catalogue([composite, choice({ kind: "shape", machine_uid: "shape:7", name: "Module symbol", states: 0 }), rootOnly]),
      scripted<PreparedImportRecord>().invoke,
    );
    expect(page.querySelector(".import-hierarchy")?.textContent).toBe(
      "Composite FSM hierarchyOne HDL state register: state. Native groups are preserved as source-bound members.busy: RUN, WAITGroup: X",
    );
    expect(page.querySelector(".import-limit")?.textContent).toContain("composite group geometry");
    await change(page.querySelectorAll("select")[1]!, "2");
    expect(page.querySelector(".import-hierarchy")).toBeNull();
    expect(page.querySelector(".import-limit")?.textContent).toBe("Import FSM layout onto matching HDL. Other drawing details stay in the original document.");
    await change(page.querySelectorAll("select")[1]!, "1");
    expect(page.querySelector(".import-hierarchy")).toBeNull();
    expect(page.querySelector(".import-source")?.textContent).toBe("uart/hdl/control.vhd");
    expect(page.querySelector(".import-limit")?.textContent).toBe(
      "Import the selected symbol onto matching HDL. Other drawing objects and routes stay in the original document.",
    );
  });

  it("drops the review when the scale changes, and the earlier answer that arrives later", async () => {
    const bridge = scripted<PreparedImportRecord>();
    const onOpen = vi.fn();
    const page = await render(catalogue([choice({})]), bridge.invoke, onOpen);
    await click(button(page, "Review import")!);
    expect(bridge.calls.map((c) => c.args)).toEqual([{ library: "uart", designPath: "uart/hds/control/fsm.sm", machineUid: "m1", worldScale: 0.02 }]);
    expect(button(page, "Reading HDL and layout…")!.disabled).toBe(true);
    await act(async () => bridge.calls[0]!.resolve(prepared()));
    expect(page.querySelector(".import-review")?.textContent).toBe(
      "control.imported.vhd5 state shapes · 7 routes matched to HDLLayout is added as editable comments. Undo restores the original source.Details retained without conversion (1)Action boxes of RUN",
    );
    expect(button(page, "Open editable copy")).toBeDefined();

    await change(page.querySelector<HTMLInputElement>(".import-scale input")!, "0.5");
    expect(page.querySelector(".import-review")).toBeNull();
    await click(button(page, "Review import")!);
    await change(page.querySelector<HTMLInputElement>(".import-scale input")!, "0.25");
    await act(async () => bridge.calls[1]!.resolve(prepared({ name: "late.vhd" })));
    expect(page.querySelector(".import-review")).toBeNull();
    expect(button(page, "Review import")!.disabled).toBe(false);

    await click(button(page, "Review import")!);
    await act(async () => bridge.calls[2]!.reject(new Error("The project changed while importing. Reopen it and try again.")));
    expect(page.querySelector('[role="alert"]')?.textContent).toBe("The project changed while importing. Reopen it and try again.");
    expect(bridge.calls[2]!.args).toMatchObject({ worldScale: 0.25 });

    await click(button(page, "Review import")!);
    await act(async () => bridge.calls[3]!.resolve(prepared()));
    await click(button(page, "Open editable copy")!);
    const opened = onOpen.mock.calls[0]![0];
    expect(opened.archive.native_document.bytes).toBeInstanceOf(Blob);
    expect([...new Uint8Array(await opened.archive.native_document.bytes.arrayBuffer())]).toEqual([68, 111, 99]);
  });
});

describe("import in the workspace", () => {
  function desktop(invoke: (command: string, args?: object) => Promise<unknown>) {
    let menu: ((event: { event: string; payload: unknown }) => void) | undefined;
    const env: WorkspaceEnvironment = {
      createClient: () => EngineClient.create(fetchEngine),
      connect: (client) => ({ client, analyze: () => undefined, intake: new IntakeDriver({ frame: () => undefined, task: () => undefined }), dispose: () => undefined }),
      readDraft: async () => ({ files: [{ ...exampleById("example-decoder") }], active: "example-decoder", blend: 100, layout: defaultPreferences.workspace }),
      writeDraft: null,
      platform: { desktop: true, invoke: invoke as never, chooseWithInput: () => undefined, download: () => undefined },
      listen: async (_, handler) => ((menu = handler), () => undefined),
      hasLayout: () => true,
    };
    return { env, menu: (payload: string) => act(async () => menu!({ event: "desktop-file-action", payload })) };
  }

  async function show(env: WorkspaceEnvironment) {
    const page = await mount(<WorkspaceApp environment={env} />);
    await until(() => page.querySelector('[role="tab"]') !== null, "the workspace's first tab");
    return page;
  }

  const tabs = (page: Element) => [...page.querySelectorAll('[role="tab"]')].map((tab) => [tab.textContent, tab.getAttribute("aria-selected")]);
  const editorText = (page: Element) => EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!.state.doc.toString();

  it("reads the project from the header or the menu, and says so when it cannot", async () => {
    const project = scripted<ImportCatalogue | null>();
    const { env, menu } = desktop((command) => (command === "open_designer_project" ? project.invoke(undefined) : Promise.reject(command)));
    const page = await show(env);
    await click(button(page, "Import HDL Designer…")!);
    expect(button(page, "Reading project…")!.disabled).toBe(true);
    await menu("import-designer");
    expect(project.calls.length).toBe(1);
    await act(async () => project.calls[0]!.reject(new Error("Select a Designer project file.")));
    expect(page.querySelector(".error-banner span")?.textContent).toBe("Designer project was not opened: Select a Designer project file.");
    await menu("import-designer");
    await act(async () => project.calls[1]!.resolve(null));
    expect(page.querySelector("dialog")?.open).toBe(false);
    expect(button(page, "Import HDL Designer…")!.disabled).toBe(false);
  });

  it("opens the copy with the layout applied as one edit that Undo takes back, and drops an answer once closed", async () => {
    const project = scripted<ImportCatalogue | null>();
    const review = scripted<PreparedImportRecord>();
    const { env } = desktop((command, args) =>
      command === "open_designer_project" ? project.invoke(undefined) : command === "prepare_designer_import" ? review.invoke(args) : Promise.reject(command),
    );
    const page = await show(env);
    const header = button(page, "Import HDL Designer…")!;
    header.focus();
    await click(header);
    await act(async () => project.calls[0]!.resolve(catalogue([choice({})])));
    const dialog = page.querySelector("dialog")!;
    expect(dialog.open).toBe(true);
    expect(dialog.getAttribute("aria-label")).toBe("Import HDL Designer");
    expect(dialog.querySelector(".import-project")?.textContent).toBe("uart.hdp");

    // Closed while the review runs: its answer opens nothing.
    await click(button(dialog, "Review import")!);
    await click(button(dialog, "Close import")!);
    expect(dialog.open).toBe(false);
    expect(document.activeElement).toBe(header);
    await act(async () => review.calls[0]!.resolve(prepared()));
    expect(tabs(page)).toEqual([["address_decode.vhd", "true"]]);

    // Escape closes it too, and the focus goes back.
    await click(header);
    await act(async () => project.calls[1]!.resolve(catalogue([choice({})])));
    expect(dialog.open).toBe(true);
    await act(async () => void dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(dialog.open).toBe(false);
    expect(document.activeElement).toBe(header);

    await click(header);
    await act(async () => project.calls[2]!.resolve(catalogue([choice({})])));
    await click(button(dialog, "Review import")!);
    await act(async () => review.calls[1]!.resolve(prepared()));
    await click(button(dialog, "Open editable copy")!);
    await until(() => editorText(page) === prepared().source_after, "the imported copy in the editor");
    expect(tabs(page)).toEqual([["address_decode.vhd", "false"], ["control.imported.vhd", "true"]]);
    expect(editorText(page)).toBe(prepared().source_after);
    expect(page.querySelector(".error-banner")).toBeNull();
    await click(button(page, "Undo source edit")!);
    expect(editorText(page)).toBe(sourceBefore);
    expect(button(page, "Undo source edit")!.disabled).toBe(true);
  });
});

describe("UART tutorial", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  it("adds the nine other files after the decoder alone, and activates an edited one rather than replacing it", () => {
    const decoder = { ...exampleById("example-decoder"), text: `${exampleById("example-decoder").text}-- tuned\n` };
    const opened = openTutorial([decoder]);
    expect(opened.documents.length).toBe(10);
    expect(opened.documents[0]).toBe(decoder);
    expect(opened.active).toBe("example-uart-uart_top.vhd");
    const again = openTutorial(opened.documents);
    expect(again.documents).toEqual(opened.documents);
    // A top level opened under another id still counts by its name and text.
    const renamed = uartTutorial.map((file) => ({ ...file, id: `copy-${file.id}` }));
    expect(openTutorial(renamed)).toEqual({ documents: renamed, active: "copy-example-uart-uart_top.vhd" });
  });

  it("analyses as one design with no error and every instance resolved", () => {
    client.request({ op: "project", sources: uartTutorial.map(({ id, language, text }) => ({ document: id, language, text })) });
    let instances = 0;
    for (const file of uartTutorial) {
      client.request({ op: "source", document: file.id });
      let snapshot: Snapshot | undefined;
      for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: file.id, revision: 0 });
      expect(snapshot!.syntax!.diagnostics.filter((d) => d.severity === "error"), file.name).toEqual([]);
      for (const view of snapshot!.views) {
        for (const node of view.nodes) {
          if (node.kind !== "instance") continue;
          instances += 1;
          expect(node.instance?.definition, `${file.name}: ${node.label}`).not.toBeNull();
          expect(node.instance?.issues, `${file.name}: ${node.label}`).toEqual([]);
        }
      }
    }
    // cpu_interface 1, serial_interface 2, uart_top 4, uart_tb 2, each counted in its structure view.
    expect(instances).toBeGreaterThanOrEqual(9);
  });
});
