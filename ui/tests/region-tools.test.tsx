// The region tools: the panel's actions as region edits, its stale rules and focus, opening from a
// region marker's event, and the session sending them to the real engine with the marker unfolded.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest, SourceEdit } from "../src/records/requests.ts";
import type { ViewNode } from "../src/records/snapshot.ts";
import type { RegionEdit } from "../src/workspace/region-naming.ts";
import { REGION_TOOLS_EVENT, RegionTools, regionAt, regionNodes, type RegionEditOutcome, type RegionToolsProps } from "../src/workspace/RegionTools.tsx";
import { emptyIntake } from "../src/workspace/intake.ts";
import { WorkspaceSession, type EditorHandle } from "../src/workspace/session.ts";
import { applied, derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

const region = (over: Partial<ViewNode> = {}): ViewNode => ({
  id: "r1", kind: "region", label: "always_ff 1", display_name: "count_register", name_source: undefined, span: { start: 40, end: 90 },
  metadata_id: null, instance: null, operation: null, presentation: null, ...over,
});

function mount(over: Partial<RegionToolsProps> = {}, outcome: RegionEditOutcome = "applied") {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const edits: [RegionEdit, number, boolean][] = [];
  let props: RegionToolsProps = {
    node: region(), nodes: [region()], markers: [], revision: 4, stale: false,
    onEdit: (edit, revision, unfold) => (edits.push([edit, revision, unfold]), outcome),
    ...over,
  };
  const render = (next: Partial<RegionToolsProps> = {}) => {
    props = { ...props, ...next };
    act(() => root.render(<RegionTools {...props} />));
  };
  render();
  unmount = () => {
    act(() => root.unmount());
    host.remove();
  };
  const button = (name: string) => [...host.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name) ?? null;
  const panel = () => host.querySelector<HTMLElement>('.region-tools-panel[role="dialog"]');
  const field = () => host.querySelector<HTMLInputElement>(".region-tools-panel input");
  const typeName = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field()!, text);
      field()!.dispatchEvent(new Event("input", { bubbles: true }));
    });
  return { host, render, button, panel, field, typeName, edits };
}

describe("the region tools panel", () => {
  it("renames from the toolbar button with the trimmed name and gives the focus back", () => {
    const view = mount();
    const opener = view.button("Region tools")!;
    expect(opener.getAttribute("aria-haspopup")).toBe("dialog");
    act(() => opener.focus());
    act(() => opener.click());
    expect(view.panel()?.getAttribute("aria-label")).toBe("Region tools");
    expect(view.panel()?.classList.contains("native-desktop")).toBe(true);
    expect(document.activeElement).toBe(view.field());
    expect([view.field()!.value, view.field()!.maxLength, view.field()!.required]).toEqual(["count_register", 80, true]);
    view.typeName("  tick counter ");
    act(() => view.host.querySelector("form")!.requestSubmit());
    expect(view.edits).toEqual([[{ span: { start: 40, end: 90 }, name: "tick counter", name_source: "user" }, 4, false]]);
    expect(view.panel()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each<[string, Partial<ViewNode>, boolean]>([
    ["an automatic name", {}, true],
    ["an AI name", { name_source: "ai" }, false],
    ["a user name", { name_source: "user" }, false],
  ])("offers 'Restore automatic name' for %s only when named", (_, over, disabled) => {
    const node = region(over);
    const view = mount({ node, nodes: [node] });
    act(() => view.button("Region tools")!.click());
    const restore = view.button("Restore automatic name")!;
    expect(restore.disabled).toBe(disabled);
    act(() => restore.click());
    expect(view.edits).toEqual(disabled ? [] : [[{ span: node.span, clear_name: true }, 4, false]]);
  });

  it("opens from a region marker's event, chooses compact or wrapping by the end marker, and says when a region changed", () => {
    const node = region({ metadata_id: "count_register" });
    const view = mount({ node: null, nodes: [region({ id: "other", metadata_id: "x" }), node], markers: [{ id: "count_register", begin: true }] }, "refused");
    expect(view.button("Region tools")).toBeNull();
    const marker = document.createElement("button");
    view.host.append(marker);
    act(() => void marker.dispatchEvent(new CustomEvent(REGION_TOOLS_EVENT, { bubbles: true, detail: { id: "a,count_register", x: 30, y: 50 } })));
    expect(view.field()?.value).toBe("count_register");
    act(() => view.button("Wrap region annotation")!.click());
    expect(view.edits).toEqual([[{ span: node.span, annotation: "range" }, 4, true]]);
    expect(view.panel()!.querySelector('[role="alert"]')?.textContent).toBe("The region changed. Close this panel and select it again.");
    view.render({ markers: [{ id: "count_register", begin: true }, { id: "count_register", begin: false }] });
    act(() => view.button("Use compact annotation")!.click());
    expect(view.edits[1]).toEqual([{ span: node.span, annotation: "line" }, 4, true]);
  });

  it("turns stale when the revision moves or analysis updates, and closes on Escape or a press outside", () => {
    const view = mount();
    act(() => view.button("Region tools")!.click());
    view.render({ revision: 5 });
    expect(view.panel()!.querySelector('[role="alert"]')?.textContent).toBe("Source changed. Close this panel and select the region again.");
    expect([...view.panel()!.querySelectorAll<HTMLButtonElement | HTMLInputElement>("input, form button, .region-tools-actions button")].every((c) => c.disabled)).toBe(true);
    act(() => view.button("Wrap region annotation")!.click());
    expect(view.edits).toEqual([]);
    act(() => void view.panel()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(view.panel()).toBeNull();

    view.render({ revision: 5, stale: true });
    expect(view.button("Region tools")!.disabled).toBe(true);
    view.render({ stale: false });
    act(() => view.button("Region tools")!.click());
    const outside = document.createElement("input");
    document.body.append(outside);
    act(() => void outside.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(view.panel()).toBeNull();
    outside.remove();
  });

  it("finds the innermost region at the cursor, each span once", () => {
    const outer = region({ id: "o", span: { start: 0, end: 100 } });
    const inner = region({ id: "i", span: { start: 40, end: 60 } });
    const nodes = regionNodes([
      { id: "m", kind: "structure", title: "m", span: { start: 0, end: 100 }, complete: true, nodes: [outer, inner], edges: [] },
      { id: "b", kind: "structure", title: "b", span: { start: 0, end: 100 }, complete: true, nodes: [{ ...inner, id: "copy" }], edges: [] },
    ]);
    expect(nodes.map((n) => n.id)).toEqual(["o", "i"]);
    expect([regionAt(nodes, 50)?.id, regionAt(nodes, 10)?.id, regionAt(nodes, 120), regionAt(nodes, null)]).toEqual(["i", "o", null, null]);
  });
});

describe("region edits through the session on the real engine", () => {
  const design = `module blink (
  input  logic clk,
  output logic led
);
  logic [23:0] count_q;
  always_ff @(posedge clk) count_q <= count_q + 24'd1;
  assign led = count_q[23];
endmodule
`;

  it("wraps a region's annotation, unfolds the returned identity's marker, and refuses a moved revision", async () => {
    const client = await EngineClient.create(fetchEngine);
    const snapshot = derived(client, "blink.sv", "sv", design);
    const node = snapshot.views.flatMap((v) => v.nodes).find((n) => n.kind === "region")!;
    let text = design;
    const unfolded: string[] = [];
    const session = new WorkspaceSession();
    session.attachEngines({
      client: { request: <T,>(request: EngineRequest) => client.request<T>(request) },
      analyze: () => {},
      intake: { get: () => emptyIntake, activate: () => {} },
    });
    session.attachEditor({
      text: () => text,
      applyEdits: (edits: readonly SourceEdit[]) => ((text = applied(text, edits)), true),
      showAnnotation: (id: string) => unfolded.push(id),
    } as unknown as EditorHandle);
    session.update({ active: "blink.sv", revision: snapshot.revision });
    expect(session.regionEdit([{ span: node.span, annotation: "range" }], snapshot.revision, { unfold: true })).toBe("applied");
    expect(unfolded).toEqual([node.display_name]);
    expect(text).toContain("@vorlen.begin");
    expect(session.regionEdit([{ span: node.span, annotation: "range" }], snapshot.revision - 1)).toBe("stale");
    // The engine's own stale-revision answer counts as a moved source too.
    session.update({ revision: snapshot.revision + 3 });
    expect(session.regionEdit([{ span: node.span, annotation: "range" }], snapshot.revision + 3)).toBe("stale");
  });
});
