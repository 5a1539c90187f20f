// The canvas's instance and bundle editing under happy-dom, on views the real engine derives:
// one instance editor at a time from the badges, the inspector from a bundle contact, and
// placement mode ended by a new revision.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import type { DiagramEditing } from "../src/diagram/DiagramEditors.tsx";
import { EngineClient } from "../src/engine/client.ts";
import { bundleSignals } from "../src/diagram/bundle-editor.ts";
import type { Bindings, Graphic, Snapshot } from "../src/records/snapshot.ts";
import { applied, derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { LANES_SV } from "./support/lanes.ts";
import { mount } from "./support/mount.ts";

let snapshot: Snapshot;
let bundled: Snapshot;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  snapshot = derived(client, "lanes.sv", "sv", LANES_SV);
  const top = snapshot.views.find((v) => v.title === "lanes_top")!;
  const put = client.request<{ edits: { span: { start: number; end: number }; text: string }[] }>({
    op: "bundle", document: "lanes.sv", revision: snapshot.revision, bundle_source: LANES_SV,
    bundle: { action: "put", scope: top.span, scope_id: "lanes_top", bundle: { id: "src_bus", name: "src bus", members: [{ name: "d", signal: "a_d" }, { name: "v", signal: "a_v" }] } },
  });
  bundled = derived(client, "lanes.sv", "sv", applied(LANES_SV, put.edits));
});

const topOf = (s: Snapshot) => s.views.find((v) => v.kind === "structure" && v.title === "lanes_top")!;

let shown: ReturnType<typeof mount> | null = null;
function draw(graphic: Graphic, views: readonly Graphic[], revision: number, editing: DiagramEditing) {
  const element = <DiagramCanvas graphic={graphic} graphics={views} revision={revision} library={snapshot.library} language="sv" editing={editing} />;
  if (shown?.host.isConnected) shown.render(element);
  else shown = mount(element);
}

const context = { document: "lanes.sv", revision: 0, source: LANES_SV };

describe("instance and bundle editing on the canvas", () => {
  it("keeps one instance editor open, the last badge's", () => {
    draw(topOf(snapshot), snapshot.views, 0, { onInstanceEdit: () => false });
    const badge = (label: string) => document.querySelector<SVGElement>(`[aria-label="Edit parameters and connections of ${label}"]`)!;
    act(() => badge("u_first").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect([...document.querySelectorAll("section.instance-editor")].map((e) => e.getAttribute("aria-label"))).toEqual(["Edit instance u_first"]);
    act(() => badge("u_second").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect([...document.querySelectorAll("section.instance-editor")].map((e) => e.getAttribute("aria-label"))).toEqual(["Edit instance u_second"]);
  });

  it("opens the inspector from a bundle contact, with the instance interfaces to connect to", () => {
    draw(topOf(bundled), bundled.views, 0, { onBundleEdit: () => ({ ok: true }), onBundleConnect: () => ({ ok: true }), bundleContext: () => context });
    const contact = document.querySelector('[data-bundle-node="src_bus"]')!;
    act(() => contact.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    const inspector = document.querySelector(".bundle-inspector")!;
    expect(inspector.getAttribute("aria-label")).toBe("src bus bundle");
    expect([...inspector.querySelectorAll("th")].map((t) => t.textContent)).toEqual(["Member", "Signal"]);
    expect([...inspector.querySelectorAll(".bundle-target button")].map((b) => b.textContent)).toEqual(["u_first · lane_in · Connected", "Disconnect", "u_second · lane_in"]);
  });

  it("selects a bundle contact with Ctrl and shows it selected", () => {
    draw(topOf(bundled), bundled.views, 0, { onBundleEdit: () => ({ ok: true }), onBundleConnect: () => ({ ok: true }), bundleContext: () => context });
    const contact = () => document.querySelector('[data-bundle-node="src_bus"]')!;
    expect(contact().classList.contains("selected-signal")).toBe(false);
    act(() => contact().dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })));
    expect(contact().classList.contains("selected-signal")).toBe(true);
  });

  it("opens Create bundle with the selected signals chosen, and a successful create clears the selection", () => {
    const signals = bundleSignals((snapshot as unknown as { bindings: Bindings }).bindings.declarations);
    const sent: unknown[] = [];
    let accept = false;
    draw(topOf(snapshot), snapshot.views, 0, {
      onBundleEdit: (edit) => (sent.push(edit), accept ? { ok: true } : { ok: false, error: "Bundle member names must be distinct." }),
      bundleContext: () => context, bundleSignals: signals,
    });
    const top = topOf(snapshot);
    const terminal = top.nodes.find((n) => n.kind === "input" && n.label === "a_d")!;
    const block = top.nodes.find((n) => n.label === "u_first")!;
    const click = (element: Element, init: MouseEventInit = {}) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
    // No new bundle while a block's shape is edited.
    const createButton = () => document.querySelector<HTMLButtonElement>('button[data-action="create-bundle"]')!;
    click(document.querySelector(`.graph-node[data-node-id="${block.id}"]`)!);
    expect(createButton().disabled).toBe(false);
    act(() => document.querySelector<HTMLButtonElement>('button[data-action="edit-shape"]')!.click());
    expect(createButton().disabled).toBe(true);
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".shape-canvas-tools button")].find((b) => b.textContent === "Cancel")!.click());
    expect(createButton().disabled).toBe(false);

    click(document.querySelector(`.graph-node[data-node-id="${terminal.id}"]`)!);
    click(document.querySelector('.graph-edge[data-signal="m_v"] .signal-hit')!, { ctrlKey: true });
    click(document.querySelector(`.graph-node[data-node-id="${block.id}"]`)!, { ctrlKey: true });
    const selected = () => document.querySelectorAll("[data-selected-key]").length;
    expect(selected()).toBe(3);
    act(() => document.querySelector<HTMLButtonElement>('button[data-action="create-bundle"]')!.click());
    const editor = document.querySelector(".bundle-editor")!;
    const checked = [...editor.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].filter((c) => c.checked).map((c) => c.getAttribute("aria-label"));
    expect(checked).toEqual(["Include a_d", "Include m_v"]);
    const name = editor.querySelector<HTMLInputElement>('input[aria-label="Name"]') ?? editor.querySelector<HTMLInputElement>("input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "pair");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const create = [...editor.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "Create")!;
    // A refusal keeps the panel and the selection.
    act(() => create.click());
    expect(document.querySelector(".bundle-editor")).not.toBeNull();
    expect(selected()).toBe(3);
    accept = true;
    act(() => create.click());
    expect(sent).toHaveLength(2);
    expect((sent[1] as { bundle: { members: { signal: string }[] } }).bundle.members.map((m) => m.signal)).toEqual(["a_d", "m_v"]);
    expect(document.querySelector(".bundle-editor")).toBeNull();
    expect(selected()).toBe(0);
  });

  it("ends placement when the revision moves", () => {
    const editing: DiagramEditing = { onInstanceEdit: () => true };
    draw(topOf(snapshot), snapshot.views, 0, editing);
    act(() => document.querySelector<HTMLButtonElement>("button[data-action=modules]")!.click());
    const lane = [...document.querySelectorAll<HTMLButtonElement>(".module-library-list button")].find((b) => b.textContent?.startsWith("lane"))!;
    act(() => lane.click());
    expect(document.querySelector(".diagram-placement")?.textContent).toContain("Place lane");
    draw(topOf(snapshot), snapshot.views, 1, editing);
    expect(document.querySelector(".diagram-placement")).toBeNull();
  });
});
