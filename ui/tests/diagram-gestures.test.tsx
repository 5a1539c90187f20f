// The canvas's keyboard gestures on a real derived view: a two-block selection moved by an arrow
// key sends one batch of both blocks' changes (or says the engine cannot take one), the shortcut
// sheet lists the structure view's keys, a view opened from the canvas keeps the keyboard, and a block
// drag leaves the viewport's world bounds alone until it ends.
import { act, useState } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { SELECTION_NEEDS_UPDATE } from "../src/diagram/editing.tsx";
import type { PresentationChange } from "../src/diagram/layout.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { derivedLink } from "./support/link-core.ts";
import { mount, unmountAll } from "./support/mounted.ts";

let snapshot: Snapshot;
let view: Graphic;
beforeAll(async () => {
  ({ snapshot, view } = await derivedLink());
});

const render = (batch: boolean, sent: PresentationChange[][]): HTMLElement =>
  mount(
    <DiagramCanvas
      graphic={view}
      graphics={snapshot.views}
      multiMoveAvailable={batch}
      onPresentations={(changes) => (sent.push([...changes]), true)}
      onPresentation={(node, presentation) => (sent.push([{ node, presentation }]), true)}
    />,
  );

const instance = (page: HTMLElement, name: string) => page.querySelector<SVGGElement>(`.graph-node.kind-instance[aria-label="Go to ${name} in source"]`)!;
const click = (element: Element, init: MouseEventInit = {}) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const key = (element: Element, init: KeyboardEventInit) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
const selected = (page: HTMLElement) => [...page.querySelectorAll("[data-selected-key]")].map((m) => JSON.parse(m.getAttribute("data-selected-key")!));

describe("keyboard gestures", () => {
  it("moves a two-block selection as one batch, or says the engine cannot take one", () => {
    for (const batch of [true, false]) {
      const sent: PresentationChange[][] = [];
      const page = render(batch, sent);
      click(instance(page, "u_first"));
      click(instance(page, "u_second"), { ctrlKey: true });
      expect(selected(page).map((k) => k[0])).toEqual(["node", "node"]);
      const svg = page.querySelector("svg.diagram-drawing")!;
      key(svg, { key: "ArrowDown", shiftKey: true });
      if (batch) {
        expect(sent).toHaveLength(1);
        const moved = sent[0]!.filter((c) => c.node.kind === "instance");
        expect(moved.map((c) => c.node.label).sort()).toEqual(["u_first", "u_second"]);
        for (const c of moved) {
          const y = Number(instance(page, c.node.label).getAttribute("data-world-y"));
          expect(c.presentation.y).toBe(y + 40);
        }
        expect(page.querySelector('[role="alert"]')).toBeNull();
      } else {
        expect(sent).toEqual([]);
        expect(page.querySelector('[role="alert"]')?.textContent).toBe(SELECTION_NEEDS_UPDATE);
      }
      unmountAll();
    }
  });

  it("lists the structure view's shortcuts and closes the sheet with Escape", () => {
    const page = render(true, []);
    const svg = page.querySelector("svg.diagram-drawing")!;
    key(svg, { key: "?" });
    const sheet = page.querySelector('[role="dialog"][aria-label="Diagram shortcuts"]')!;
    expect([...sheet.querySelectorAll("dt")].map((d) => d.textContent)).toContain("Ctrl / Cmd + G");
    expect([...sheet.querySelectorAll("dt")].map((d) => d.textContent)).not.toContain("S / I");
    key(svg, { key: "Escape" });
    expect(page.querySelector('[aria-label="Diagram shortcuts"]')).toBeNull();
  });
});

describe("opening another view from the canvas", () => {
  it("puts the keyboard on the new view's drawing in the next frame", async () => {
    const machine: Graphic = { ...view, id: "fsm:state_q", kind: "fsm", title: "link_top · state_q", nodes: [], edges: [] };
    const block: Graphic = { ...view, id: "block:b1", block: { id: "b1", parent: view.id, scope: view.span, body: view.span, machines: [machine.id] } };
    function Host() {
      const [shown, setShown] = useState<Graphic>(machine);
      return <DiagramCanvas key={shown.id} graphic={shown} graphics={[machine, block]} onOpenGraphic={setShown} />;
    }
    const host = mount(<Host />);
    const link = host.querySelector<HTMLButtonElement>(".diagram-view-links button")!;
    link.focus();
    act(() => link.click());
    await act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    expect(host.querySelector("section")?.getAttribute("aria-label")).toBe("Structure diagram");
    expect(document.activeElement).toBe(host.querySelector("svg.diagram-drawing"));
  });
});

// The world bounds hold still while a block is dragged: the canvas reports the drag's extents to the
// viewport only once the drag has ended.
const fire = (target: Element, type: string, x: number, y: number) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: x, clientY: y })));

describe("extents during a drag", () => {
  it("are reported when the drag ends, not while it runs", () => {
    const reported: { x: number; y: number; width: number; height: number }[][] = [];
    const page = mount(
      <DiagramCanvas graphic={view} graphics={snapshot.views} onPresentation={() => true} onExtents={(extents) => void reported.push([...extents])} />,
    );
    const block = page.querySelector<SVGGElement>('.graph-node.kind-instance[aria-label="Go to u_first in source"]')!;
    const x = Number(block.getAttribute("data-world-x"));
    const y = Number(block.getAttribute("data-world-y"));
    const before = reported.length;
    expect(before).toBeGreaterThan(0);
    fire(block, "pointerdown", x, y);
    fire(block, "pointermove", x + 400, y + 400);
    fire(block, "pointermove", x + 800, y + 800);
    // The preview moved the block far out, yet the viewport heard nothing of it.
    expect(Number(page.querySelector('.graph-node.kind-instance[aria-label="Go to u_first in source"]')!.getAttribute("data-world-x"))).not.toBe(x);
    expect(reported.length).toBe(before);
    fire(block, "pointerup", x + 800, y + 800);
    expect(reported.length).toBeGreaterThan(before);
  });
});

// The resize handle is part of the block: 10 by 10 world units on its bottom-right corner at any zoom,
// so it shrinks and grows with the block instead of keeping a screen size.
describe("the resize handle", () => {
  it("stays 10 world units on the primary block's corner at every scale", () => {
    for (const scale of [0.5, 1, 2.5]) {
      const page = mount(
        <DiagramCanvas
          graphic={view}
          graphics={snapshot.views}
          world={{ bounds: { left: -2000, top: -2000, right: 4000, bottom: 4000 }, scale }}
          onPresentation={() => true}
        />,
      );
      click(instance(page, "u_first"));
      const handle = page.querySelector<SVGRectElement>('.resize-handle[aria-label="Resize u_first"]')!;
      expect(handle).not.toBeNull();
      expect([Number(handle.getAttribute("width")), Number(handle.getAttribute("height"))]).toEqual([10, 10]);
      // The selection mark stands 4 screen pixels outside the block; the handle is centred on the corner.
      const mark = page.querySelector<SVGRectElement>("rect.selection-mark")!;
      const pad = 4 / scale;
      const right = Number(mark.getAttribute("x")) + Number(mark.getAttribute("width")) - pad;
      const bottom = Number(mark.getAttribute("y")) + Number(mark.getAttribute("height")) - pad;
      expect(Number(handle.getAttribute("x")) + 5).toBeCloseTo(right, 6);
      expect(Number(handle.getAttribute("y")) + 5).toBeCloseTo(bottom, 6);
      unmountAll();
    }
  });
});
