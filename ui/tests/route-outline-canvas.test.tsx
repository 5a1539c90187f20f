// The canvas hosting the outline editor and the route editor on the engine's views of
// controller.sv: the toolbar's Edit shape on a selected block with its preview and apply, the editor closed with
// the canvas's sentence when the source changes, and a wire's context menu opening its route menu.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import type { PresentationChange } from "../src/diagram/layout.ts";
import { SOURCE_CHANGED } from "../src/diagram/route-outline-host.tsx";
import { EngineClient } from "../src/engine/client.ts";
import type { Presentation, Snapshot } from "../src/records/snapshot.ts";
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
});
