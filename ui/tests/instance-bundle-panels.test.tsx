// The instance editor, the bundle inspector and editor, and the module library under happy-dom:
// what each sends, what it refuses, and how it shows staleness and the state of connect targets.
import { act, type ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { BundleEditor, BundleInspector } from "../src/diagram/BundlePanels.tsx";
import { bundleSignals, type ConnectTarget } from "../src/diagram/bundle-editor.ts";
import { EDIT_NOT_APPLIED, STALE_INSTANCE, type InstanceEdit } from "../src/diagram/instance-editor.ts";
import { InstanceEditor, type InstanceEditorProps } from "../src/diagram/InstanceEditor.tsx";
import { ModuleLibrary } from "../src/diagram/ModuleLibrary.tsx";
import type { Bundle, Definition, ViewNode } from "../src/records/snapshot.ts";
import { mount } from "./support/mount.ts";

function mounted(element: ReactElement) {
  const view = mount(element);
  const button = (name: string) =>
    [...document.body.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name);
  return { ...view, button };
}

const type = (input: HTMLInputElement, text: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

const span = (start: number, end: number) => ({ start, end });
const definition = (over: Partial<Definition> = {}): Definition => ({
  document: "lanes.sv", name: "lane", language: "sv", span: span(0, 300), complete: true, ports: [{}, {}], parameters: [{}], architectures: [],
  spellings: {}, bundles: [], symbol: null, ...over,
});
const node = (def: Definition = definition()): ViewNode => ({
  id: "region:9", kind: "instance", label: "u_second", display_name: "u_second", span: span(400, 470), metadata_id: null, operation: null, presentation: null,
  instance: {
    unit: "lane", architecture: null, definition: def, issues: ["Port err is unconnected."], parameters_editable: true, connections_editable: true,
    parameters: [{ name: "INV", type_text: "bit", default: "1'b0", value: "1'b0", overridden: false }],
    pins: [{ name: "d", value: "m_d", direction: "input", type_text: "logic [7:0]", actual_identifier: "m_d", connected: true, valid: true, signals: ["m_d"], span: null, width: null }],
  },
});

describe("InstanceEditor", () => {
  const editor = (over: Partial<InstanceEditorProps> & { sent: InstanceEdit[]; answer?: boolean }) => {
    const props: InstanceEditorProps = {
      node: node(), anchor: null, revision: 4, stale: false, onClose: () => undefined,
      onEdit: (edit) => (over.sent.push(edit), over.answer ?? false), ...over,
    };
    return { props, view: mounted(<InstanceEditor {...props} />) };
  };
  const field = (name: string) => [...document.querySelectorAll<HTMLFormElement>("form.instance-value")].find((f) => f.textContent?.startsWith(name))!.querySelector("input")!;

  it("overrides a defaulted parameter with its default's own text and says when the host refuses", () => {
    const sent: InstanceEdit[] = [];
    const { view } = editor({ sent });
    expect(view.button("Override INV")!.disabled).toBe(false);
    act(() => view.button("Override INV")!.click());
    expect(sent).toEqual([{ action: "parameter", span: span(400, 470), name: "INV", value: "1'b0", expected_definition: definition() }]);
    expect(document.querySelector(".instance-editor [role=alert]")?.textContent).toBe(EDIT_NOT_APPLIED);
    expect(document.querySelector(".instance-issues summary")?.textContent).toBe("1 instance issue");
  });

  it("sends an empty connection to leave a port open, and cannot apply a cleared parameter", () => {
    const sent: InstanceEdit[] = [];
    const { view } = editor({ sent });
    type(field("INV"), " ");
    expect(view.button("Override INV")!.disabled).toBe(true);
    type(field("d"), "");
    act(() => view.button("Apply d")!.click());
    expect(sent.map((e) => [e.action, e.name, e.value])).toEqual([["connect", "d", ""]]);
  });

  it("shows VHDL names as the source spells them and sends their keys", () => {
    const sent: InstanceEdit[] = [];
    const vhdl = node(definition({ language: "vhdl", spellings: { inv: "INV" } }));
    vhdl.instance!.parameters = [{ name: "inv", type_text: "boolean", default: "false", value: "true", overridden: true }];
    const { view } = editor({ sent, node: vhdl });
    expect(document.querySelector("form.instance-value label span")?.textContent).toBe("INV");
    act(() => view.button("Reset INV to default")!.click());
    expect(sent.map((e) => [e.action, e.name, e.value])).toEqual([["parameter", "inv", null]]);
  });

  it("turns stale when the module's declaration changes at the same revision", () => {
    const sent: InstanceEdit[] = [];
    const { props, view } = editor({ sent });
    view.render(<InstanceEditor {...props} node={node(definition({ ports: [{}] }))} />);
    expect(document.querySelector(".instance-editor [role=alert]")?.textContent).toBe(STALE_INSTANCE);
    expect(view.button("Open definition")).toBeUndefined();
    expect(document.querySelector<HTMLFieldSetElement>(".instance-group")!.disabled).toBe(true);
  });
});

const bundle: Bundle = {
  id: "src_bus", name: "src bus", members: [{ member_id: "d", name: "d", signal: "a_d" }, { member_id: "v", name: "v", signal: "a_v" }],
  member_signals: { d: "a_d", v: "a_v" }, source: { document: "lanes.sv", span: span(300, 900) }, complete: true, issues: [],
};

describe("BundleInspector", () => {
  it("shows a connected interface only as disconnectable, and one connected elsewhere as connectable", () => {
    const target = (label: string, connected: boolean, disconnectable: boolean): ConnectTarget => ({
      key: label, node: node(), definition: definition(), group: bundle, label, enabled: true, connected, disconnectable, reason: "",
    });
    const targets = [target("u_first · lane_in", true, true), target("u_second · lane_in", false, false)];
    const asked: string[] = [];
    const view = mounted(
      <BundleInspector
        bundle={bundle} connection={null} nodes={[]} anchor={null} stale={false} targets={targets}
        onConnect={(t) => (asked.push(`connect ${t.label}`), { ok: false, error: "" })}
        onDisconnect={(t) => (asked.push(`disconnect ${t.label}`), { ok: true })}
        onOpenDefinition={() => undefined} onClose={() => undefined}
      />,
    );
    expect(view.button("u_first · lane_in · Connected")!.disabled).toBe(true);
    expect(view.button("Disconnect u_first · lane_in")).toBeDefined();
    expect(view.button("u_second · lane_in")!.disabled).toBe(false);
    expect(view.button("Disconnect u_second · lane_in")).toBeUndefined();
    act(() => view.button("u_second · lane_in")!.click());
    expect(asked).toEqual(["connect u_second · lane_in"]);
    expect(document.querySelector(".bundle-inspector [role=alert]")?.textContent).toBe("The bundle could not be connected.");
  });
});

describe("BundleEditor", () => {
  const signals = (n: number) =>
    bundleSignals(Array.from({ length: n }, (_, i) => ({ kind: "signal", name: `s${i}`, key: `s${i}`, width: null, module_span: span(300, 900) })))[0]!.signals;
  const context = { document: "lanes.sv", revision: 2, source: "module lanes_top; endmodule" };
  const editor = (n: number, current = context, sent: unknown[] = [], existing: Bundle | null = null) => (
    <BundleEditor
      scope={span(300, 900)} scopeName="lanes_top" signals={signals(n)} selected={["s0", "s1"]} existing={existing} context={context}
      current={current} stale={false} anchor={null} onEdit={(edit) => (sent.push(edit), { ok: false, error: "Bundle member names must be distinct." })}
      onClose={() => undefined}
    />
  );

  it.each([[13, true], [12, false]])("with %i signals shows the filter: %s", (n, shown) => {
    mounted(editor(n));
    expect(document.querySelector(".bundle-editor input[type=search]") !== null).toBe(shown);
  });

  it("creates with the name's readable id and keeps the panel open with the engine's sentence", () => {
    const sent: unknown[] = [];
    const view = mounted(editor(3, context, sent));
    type(document.querySelector<HTMLInputElement>(".bundle-editor input[type=text]")!, "my bus!");
    act(() => view.button("Create")!.click());
    expect(sent).toEqual([{
      action: "put", scope: span(300, 900), scope_id: "lanes_top",
      bundle: { id: "my_bus", name: "my bus!", members: [{ member_id: "s0", name: "s0", signal: "s0" }, { member_id: "s1", name: "s1", signal: "s1" }] },
    }]);
    expect(document.querySelector(".bundle-editor [role=alert]")?.textContent).toBe("Bundle member names must be distinct.");
  });

  it("removes an existing bundle by its id, keeping its signals", () => {
    const sent: unknown[] = [];
    const existing = { ...bundle, members: [{ member_id: "a", name: "a", signal: "s0" }], member_signals: { a: "s0" } };
    const view = mounted(editor(3, context, sent, existing));
    const remove = view.button("Remove src bus bundle")!;
    expect(remove.title).toBe("Remove this grouping; keep HDL signals and connections");
    act(() => remove.click());
    expect(sent).toEqual([{ action: "remove", scope: span(300, 900), id: "src_bus" }]);
  });

  it("disables Apply once the source is edited elsewhere", () => {
    const existing = { ...bundle, members: [{ member_id: "a", name: "a", signal: "s0" }], member_signals: { a: "s0" } };
    const view = mounted(editor(3, context, [], existing));
    expect(view.button("Apply")!.disabled).toBe(false);
    view.render(editor(3, { ...context, source: `${context.source}\n` }, [], existing));
    expect(view.button("Apply")!.disabled).toBe(true);
    expect(document.querySelector(".bundle-editor [role=alert]")?.textContent).toBe("Source changed. Close and reopen the bundle.");
  });
});

describe("ModuleLibrary", () => {
  it("lists two definitions of one name and language as unavailable, not draggable", () => {
    const library = [definition({ document: "a.sv", name: "fifo" }), definition({ document: "b.sv", name: "fifo" }), definition()];
    const chosen: string[] = [];
    const view = mounted(<ModuleLibrary library={library} language="sv" stale={false} fileNames={{ "a.sv": "a.sv", "b.sv": "b.sv", "lanes.sv": "lanes.sv" }} onChoose={(d) => chosen.push(d.name)} />);
    act(() => view.button("Modules")!.click());
    const entries = [...document.querySelectorAll<HTMLButtonElement>(".module-library-list button")];
    expect(entries.map((b) => [b.textContent, b.disabled, b.getAttribute("draggable")])).toEqual([
      ["fifoa.sv2 pins · 1 parameters · unavailable", true, "false"],
      ["fifob.sv2 pins · 1 parameters · unavailable", true, "false"],
      ["lanelanes.sv2 pins · 1 parameters", false, "true"],
    ]);
    act(() => entries[2]!.click());
    expect(chosen).toEqual(["lane"]);
    expect(document.querySelector(".module-library-panel")).toBeNull();
  });

  it("puts its button into the toolbar host, and keeps its panel open by the anchor once the host folds away", () => {
    const host = document.createElement("span");
    const anchor = document.createElement("div");
    anchor.tabIndex = 0;
    document.body.append(host, anchor);
    const names = { "lanes.sv": "lanes.sv" };
    const library = (h: HTMLElement | null) => <ModuleLibrary library={[definition()]} language="sv" stale={false} fileNames={names} host={h} anchor={anchor} onChoose={() => undefined} />;
    const view = mounted(library(host));
    expect(host.querySelector("button[data-action=modules]")).not.toBeNull();
    act(() => host.querySelector<HTMLButtonElement>("button[data-action=modules]")!.click());
    view.render(library(null));
    expect(document.querySelector("button[data-action=modules]")).toBeNull();
    const panel = document.querySelector<HTMLElement>(".module-library-panel")!;
    expect(panel.style.visibility).not.toBe("hidden");
    act(() => void panel.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(document.querySelector(".module-library-panel")).toBeNull();
    expect(document.activeElement).toBe(anchor);
    host.remove();
    anchor.remove();
  });
});
