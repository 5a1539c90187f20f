// The canvas hosting the outline editor and the route editor on the engine's views of
// controller.sv: the toolbar's Edit shape on a selected block with its preview and apply, the editor closed with
// the canvas's sentence when the source changes, and a wire's context menu opening its route menu.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { LayoutModel, type LayoutInput, type PresentationChange } from "../src/diagram/layout.ts";
import { SOURCE_CHANGED } from "../src/diagram/route-outline-host.tsx";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Presentation, Snapshot } from "../src/records/snapshot.ts";
import { exampleById } from "../src/workspace/examples.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { render, rerender } from "./support/react-root.ts";

let snapshot: Snapshot;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  const example = exampleById("example-sv");
  snapshot = derived(client, example.name, example.language, example.text);
});

const key = (element: Element, init: KeyboardEventInit) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
const click = (element: Element) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true })));

describe("the canvas's route and outline editors", () => {
  it("opens the outline editor from Edit shape, previews on the block, applies, and closes when the source changes", () => {
    const editShape = () => page.querySelector<HTMLButtonElement>('[aria-label="Selected object actions"] button[data-action="edit-shape"]');
    const sent: [string, Presentation][] = [];
    const graphic = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const props = {
      graphic, graphics: snapshot.views, counters: snapshot.counters,
      onPresentation: (n: { label: string }, p: Presentation) => (sent.push([n.label, p]), true),
      onPresentations: (changes: readonly PresentationChange[]) => (sent.push(...changes.map((c): [string, Presentation] => [c.node.label, c.presentation])), true),
    };
    const page = render(<DiagramCanvas {...props} revision={1} />);
    const block = page.querySelector<SVGGElement>('.graph-node[aria-label="Go to state_next_logic in source"]')!;
    const before = block.querySelector(".block-shape")?.getAttribute("data-shape");
    expect(editShape()).toBeNull();
    click(block);
    click(editShape()!);
    const toolbar = () => page.querySelector('[role="toolbar"][aria-label="Edit symbol outline"]');
    expect(toolbar()).not.toBeNull();
    const knots = () => [...page.querySelectorAll(".diagram-edit-overlay .shape-point")];
    expect(knots()).toHaveLength(4);
    // The actions step aside while the shape is edited.
    expect(page.querySelector('[aria-label="Selected object actions"]')).toBeNull();
    key(knots()[0]!, { key: "ArrowRight" });
    // The block is drawn with the working outline while it is edited.
    expect(page.querySelector('.graph-node[aria-label="Go to state_next_logic in source"] .block-shape')!.getAttribute("data-shape")).toBe("path");
    expect(before).not.toBe("path");
    click([...toolbar()!.querySelectorAll("button")].find((b) => b.textContent === "Apply shape")!);
    expect(sent).toHaveLength(1);
    expect(sent[0]![0]).toBe("always_comb 2");
    expect(sent[0]![1].shape!.knots![0]!.point).toEqual([0.01, 0]);
    expect(toolbar()).toBeNull();

    click(editShape()!);
    expect(toolbar()).not.toBeNull();
    rerender(<DiagramCanvas {...props} revision={2} />);
    expect(toolbar()).toBeNull();
    expect(page.querySelector(".shape-edit-message")!.textContent).toBe(SOURCE_CHANGED);
  });

  it("opens a wire's route menu from its context menu, and Escape closes it", () => {
    const graphic = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const page = render(<DiagramCanvas graphic={graphic} graphics={snapshot.views} counters={snapshot.counters} revision={3} onPresentation={() => true} />);
    const wire = page.querySelector('.graph-edge[data-signal="clk"] .signal-hit')!;
    act(() => void wire.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 })));
    const menu = document.querySelector('.wire-context-popup[role="menu"]');
    expect(menu?.getAttribute("aria-label")).toBe("Signal clk");
    expect(page.querySelector('.signal-route-editor[data-waypoint-wire]')).not.toBeNull();
    key(menu!, { key: "Escape" });
    expect(document.querySelector(".wire-context-popup")).toBeNull();
  });

  it("lays out a drag's first previews of the opened wire while idle, drawing none of them", async () => {
    const graphic = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const prepared: LayoutInput[] = [];
    const model = new (class extends LayoutModel {
      override prepare(input: LayoutInput) {
        prepared.push(input);
        super.prepare(input);
      }
    })();
    const page = render(<DiagramCanvas graphic={graphic} graphics={snapshot.views} counters={snapshot.counters} revision={3} model={model} onPresentation={() => true} />);
    const drawn = () => [...page.querySelectorAll(".graph-edge path")].map((p) => p.getAttribute("d"));
    const before = drawn();
    const wire = page.querySelector('.graph-edge[data-signal="clk"] .signal-hit')!;
    act(() => void wire.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 })));
    for (let i = 0; i < 8; i++) await act(() => new Promise((done) => setTimeout(done, 0)));
    // clk has no waypoints: one at its middle, then moved a few grid steps.
    expect(prepared.map((p) => p.routePreview?.route?.points.length)).toEqual([1, 1, 1, 1, 1, 1]);
    expect(new Set(prepared.map((p) => p.routePreview?.wire)).size).toBe(1);
    expect(drawn()).toEqual(before);
    expect(model.layout(prepared[0]!, { dragging: true }).allRoutes.find((w) => w.edge.id === prepared[0]!.routePreview!.wire)?.route?.points).toHaveLength(1);
  });
});

describe("the route editor opened by the canvas's own gestures", () => {
  const structure = () => snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
  const firstWire = (page: HTMLElement) => page.querySelector<SVGGElement>(".graph-edge[data-signal]:not(.bundle-edge)")!;
  type Routes = Record<string, { signal: string; points: number[][] }>;
  /** The route of `signal` in one send, and the view with that send's records stored. */
  const routeOf = (changes: readonly PresentationChange[], signal: string) =>
    changes.flatMap((c) => Object.values((c.presentation.routes ?? {}) as Routes)).find((r) => r.signal === signal)!;
  const stored = (view: Graphic, changes: readonly PresentationChange[]): Graphic => ({
    ...view,
    nodes: view.nodes.map((n) => changes.filter((c) => c.node.id === n.id).reduce((m, c) => ({ ...m, presentation: { ...m.presentation, ...c.presentation } }), n)),
  });

  it("takes Insert, Shift+F10 and Home on a focused wire, the waypoint landing and going through the layout", () => {
    const sent: (readonly PresentationChange[])[] = [];
    let graphic = structure();
    const props = () => ({
      graphic, graphics: snapshot.views, counters: snapshot.counters,
      onPresentation: (node: PresentationChange["node"], presentation: Presentation, clear: readonly string[]) => (sent.push([{ node, presentation, clear }]), true),
      onPresentations: (changes: readonly PresentationChange[]) => (sent.push(changes), true),
    });
    const page = render(<DiagramCanvas {...props()} revision={1} />);
    const signal = firstWire(page).getAttribute("data-signal")!;
    act(() => firstWire(page).focus());
    key(firstWire(page), { key: "Insert" });
    expect(sent).toHaveLength(1);
    expect(routeOf(sent[0]!, signal).points).toHaveLength(1);

    // The engine's edit comes back: the stored route is drawn, and Home routes the wire automatically again.
    graphic = stored(graphic, sent[0]!);
    rerender(<DiagramCanvas {...props()} revision={2} />);
    // The new waypoint is drawn, and selected in the canvas's selection as well.
    expect(page.querySelectorAll(".signal-waypoint.selected")).toHaveLength(1);
    expect(page.querySelectorAll(`.diagram-selection [data-selected-key^='["point"']`)).toHaveLength(1);
    act(() => firstWire(page).focus());
    key(firstWire(page), { key: "F10", shiftKey: true });
    expect(document.querySelector('.wire-context-popup[role="menu"]')?.getAttribute("aria-label")).toBe(`Signal ${signal}`);
    key(document.querySelector(".wire-context-popup")!, { key: "Escape" });
    key(firstWire(page), { key: "Home" });
    expect(sent).toHaveLength(2);
    expect(routeOf(sent[1]!, signal).points).toEqual([]);
  });

  it("selects a waypoint cycled to under the pointer in the route editor and the canvas's selection", () => {
    const sent: (readonly PresentationChange[])[] = [];
    let graphic = structure();
    const props = () => ({
      graphic, graphics: snapshot.views, counters: snapshot.counters,
      onPresentations: (changes: readonly PresentationChange[]) => (sent.push(changes), true),
    });
    const page = render(<DiagramCanvas {...props()} revision={1} />);
    act(() => firstWire(page).focus());
    key(firstWire(page), { key: "Insert" });
    graphic = stored(graphic, sent[0]!);
    rerender(<DiagramCanvas {...props()} revision={2} />);
    const handle = () => page.querySelector(".signal-waypoint")!;
    // Selected by the insertion; a click on the drawing's background clears the canvas's selection.
    const svg = page.querySelector("svg.diagram-drawing")!;
    act(() => void svg.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    act(() => void svg.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0 })));
    expect(handle().classList.contains("selected")).toBe(false);
    const original = document.elementsFromPoint;
    document.elementsFromPoint = () => [handle(), firstWire(page).querySelector(".signal-hit") ?? firstWire(page)];
    try {
      act(() => void svg.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 5, clientY: 5 })));
      key(svg, { key: "]" });
      expect(handle().classList.contains("selected")).toBe(true);
      expect(page.querySelectorAll(`.diagram-selection [data-selected-key^='["point"']`)).toHaveLength(1);
    } finally {
      document.elementsFromPoint = original;
    }
  });
});
