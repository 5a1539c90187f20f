// The toolbar's "Selected object actions" on the engine's views of controller.sv: which object they
// act on, "Appearance" opening the node's, the transition's or (through the route editor) the wire's
// form, "Edit shape" only for a structure block, and the group stepping aside while a shape is edited.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { LayoutModel } from "../src/diagram/layout.ts";
import { objectTarget } from "../src/diagram/object-actions.ts";
import { editableShape } from "../src/diagram/outline-edit.ts";
import { currentPiece, openOutline } from "../src/diagram/outline-editing.ts";
import { NO_PRIMARIES, type Primaries, type SelectionItem } from "../src/diagram/selection.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { exampleById } from "../src/workspace/examples.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { render, rerender } from "./support/react-root.ts";

let client: EngineClient;
let snapshot: Snapshot;
let structure: Graphic;
let machine: Graphic;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
  const example = exampleById("example-sv");
  snapshot = derived(client, example.name, example.language, example.text);
  structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
  machine = snapshot.views.find((v) => v.kind === "fsm" && !v.block)!;
});

const click = (element: Element, init: MouseEventInit = {}) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const group = (page: Element) => page.querySelector('[role="group"][aria-label="Selected object actions"]');
const action = (page: Element, name: string) => group(page)?.querySelector<HTMLButtonElement>(`button[data-action="${name}"]`) ?? null;

describe("the object the actions act on", () => {
  it("takes the primary still selected, the latest first, and only an editable wire", () => {
    const layout = new LayoutModel().layout({ view: structure, views: snapshot.views, counters: snapshot.counters, childMachines: new Map(), preferences: { grid: 20, fontScale: 1, showHidden: false } });
    const block = structure.nodes.find((n) => n.label === "always_comb 2")!;
    const terminal = structure.nodes.find((n) => n.kind === "input")!;
    const editable = layout.allRoutes.find((w) => w.editable)!;
    const fixed = layout.allRoutes.find((w) => !w.editable);
    const at = (selection: SelectionItem[], primaries: Partial<Primaries>) => objectTarget(structure, layout, selection, { ...NO_PRIMARIES, ...primaries });
    const cases: [string, SelectionItem[], Partial<Primaries>, unknown][] = [
      ["nothing primary", [], {}, null],
      ["a block", [{ kind: "node", id: block.id }], { node: block.id }, { kind: "node", node: block.id, shape: true }],
      ["a terminal, no shape", [{ kind: "node", id: terminal.id }], { node: terminal.id }, { kind: "node", node: terminal.id, shape: false }],
      ["a node gone from the view", [], { node: "gone" }, null],
      ["an editable wire", [{ kind: "wire", id: editable.edge.id }], { wire: editable.edge.id }, { kind: "wire", wire: editable }],
      [
        "the wire selected after the block",
        [{ kind: "node", id: block.id }, { kind: "wire", id: editable.edge.id }],
        { node: block.id, wire: editable.edge.id },
        { kind: "wire", wire: editable },
      ],
      ["a primary wire no longer selected: the block", [{ kind: "node", id: block.id }], { node: block.id, wire: editable.edge.id }, { kind: "node", node: block.id, shape: true }],
      ...(fixed ? [["a wire that cannot be edited", [{ kind: "wire", id: fixed.edge.id }], { wire: fixed.edge.id }, null] as [string, SelectionItem[], Partial<Primaries>, unknown]] : []),
    ];
    for (const [name, selection, primaries, expected] of cases) expect(at(selection, primaries), name).toEqual(expected);
  });
});

describe("the toolbar's selected object actions", () => {
  it("open a block's appearance form and its outline editor, and step aside while the shape is edited", async () => {
    const page = render(<DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} revision={1} onPresentation={() => true} onPresentations={() => true} />);
    expect(group(page)).toBeNull();
    const block = page.querySelector<SVGGElement>('.graph-node[aria-label="Go to state_next_logic in source"]')!;
    click(block);
    expect([...group(page)!.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual(["Appearance", "Edit shape"]);
    click(action(page, "appearance")!);
    expect(page.querySelector('form[aria-label="Appearance of state_next_logic"]')).not.toBeNull();
    click(action(page, "edit-shape")!);
    expect(page.querySelector('[role="toolbar"][aria-label="Edit symbol outline"]')).not.toBeNull();
    expect(group(page)).toBeNull();
    click([...page.querySelectorAll<HTMLButtonElement>(".shape-canvas-tools button")].find((b) => b.textContent === "Cancel")!);
    expect(group(page)).not.toBeNull();
    // The keyboard goes back to the block in the next frame.
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(document.activeElement).toBe(block);
  });

  it("open a terminal's form without Edit shape, and a wire's appearance through its route editor", () => {
    const page = render(<DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} revision={1} onPresentation={() => true} onPresentations={() => true} />);
    const terminal = structure.nodes.find((n) => n.kind === "input" && n.label === "clk")!;
    click(page.querySelector(`.graph-node[data-node-id="${terminal.id}"]`)!);
    expect(action(page, "edit-shape")).toBeNull();
    click(action(page, "appearance")!);
    expect(page.querySelector('form[aria-label="Appearance of clk"]')).not.toBeNull();

    const wire = page.querySelector('.graph-edge[data-signal="clk"] .signal-hit')!;
    click(wire);
    click(action(page, "appearance")!);
    const form = document.querySelector('.wire-context-popup[role="dialog"]');
    expect(form?.getAttribute("aria-label")).toBe("Appearance of signal clk");
    expect(page.querySelector(".signal-route-editor[data-waypoint-wire]")).not.toBeNull();
  });

  it("open a transition's form in a state-machine view, with no Edit shape for a state", () => {
    const page = render(<DiagramCanvas graphic={machine} graphics={snapshot.views} counters={snapshot.counters} revision={1} onPresentation={() => true} onPresentations={() => true} />);
    const state = page.querySelector(`.graph-node[data-node-id="${machine.nodes.find((n) => n.kind === "state")!.id}"]`)!;
    click(state);
    expect([...group(page)!.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual(["Appearance"]);
    click(page.querySelector(".transition-hit")!);
    click(action(page, "appearance")!);
    expect(page.querySelector(".transition-appearance")?.getAttribute("aria-label")).toMatch(/^Appearance of transition \w+ to \w+$/);
  });

  it("open the outline editor on the shape a block is drawn with: an inverter's, not a rectangle", () => {
    const source = String.raw`module invert_demo (
  input  logic [3:0] a,
  output logic [3:0] y
);
  assign y = ~a;
endmodule
`;
    const demo = derived(client, "invert_demo.sv", "sv", source);
    const view = demo.views.find((v) => v.kind === "structure")!;
    const page = render(<DiagramCanvas graphic={view} graphics={demo.views} revision={1} onPresentation={() => true} onPresentations={() => true} />);
    const block = page.querySelector('.block-shape[data-shape="inverter"]')!.closest(".graph-node")!;
    click(block);
    click(action(page, "edit-shape")!);
    const expected = openOutline(editableShape({ kind: "inverter" }));
    expect(page.querySelectorAll(".diagram-edit-overlay .shape-point")).toHaveLength(currentPiece(expected)!.shape.knots!.length);
    expect(page.querySelectorAll(".diagram-edit-overlay .shape-point").length).not.toBe(4);
  });

  it("are disabled while the view is stale", () => {
    const props = { graphic: structure, graphics: snapshot.views, counters: snapshot.counters, onPresentation: () => true };
    const page = render(<DiagramCanvas {...props} revision={1} />);
    click(page.querySelector('.graph-node[aria-label="Go to state_next_logic in source"]')!);
    expect(action(page, "appearance")!.disabled).toBe(false);
    rerender(<DiagramCanvas {...props} revision={1} stale />);
    expect(action(page, "appearance")!.disabled).toBe(true);
    expect(action(page, "edit-shape")!.disabled).toBe(true);
  });
});
