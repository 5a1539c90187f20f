// Following the source caret: the object the caret stands in, a terminal framed with what it is wired to,
// the whole view when the caret is in none, and the viewport putting the target at 72 % of its width.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DiagramViewport } from "../src/diagram/DiagramViewport.tsx";
import { type FollowPositions, followPoint } from "../src/diagram/follow.ts";
import type { Box } from "../src/diagram/viewport.ts";
import type { Edge, Graphic, ViewNode } from "../src/records/snapshot.ts";
import { sizeElements } from "./support/element-size.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const node = (id: string, start: number, end: number) => ({ id, kind: "instance", span: { start, end } }) as unknown as ViewNode;
const edge = (id: string, from: string, to: string, start: number, end: number, edit: [number, number] | null = null) =>
  ({ id, from, to, span: { start, end }, edit_span: edit && { start: edit[0], end: edit[1] } }) as unknown as Edge;

// module top: an input terminal "clk" wired to two blocks, the blocks wired to each other.
const view = {
  id: "top",
  kind: "structure",
  span: { start: 0, end: 900 },
  nodes: [node("clk", 20, 40), node("u_core", 100, 400), node("u_out", 420, 700), node("u_core.inner", 150, 200)],
  edges: [edge("w1", "clk", "u_core", 20, 40), edge("w2", "clk", "u_out", 20, 40), edge("w3", "u_core", "u_out", 800, 890, [300, 310])],
} as unknown as Graphic;

const positions: FollowPositions = {
  blocks: new Map([
    ["u_core", { x: 400, y: 200, width: 160, height: 120 }],
    ["u_out", { x: 1400, y: 260, width: 160, height: 120 }],
  ]),
  ports: new Map([["clk", { x: 100, y: 200 }]]),
};

describe("followPoint", () => {
  it.each([
    // offset, what it frames (as boxes' left edges), the scale
    ["inside a block, not in any of its wires", 350, [320], 1.6],
    ["on a wire's edit span, smaller than the block around it", 305, [320, 1320], 1],
    ["on a terminal, framed with the blocks wired to it", 30, [100, 320, 1320], 1],
  ])("%s", (_, offset, lefts, scale) => {
    const t = followPoint(view, positions, offset, 1200, 800)!;
    expect(t.targets.map((b) => b.x)).toEqual(lefts);
    expect(t.scale).toBeCloseTo(scale, 9);
  });

  it("takes every object without a candidate and centres on the primary block when they do not fit", () => {
    const t = followPoint(view, positions, 895, 600, 400)!;
    expect(t.targets).toHaveLength(3);
    expect(t.scale).toBe(1);
    // The box is 1520 wide with its margins: too wide for 0.48 × 600, so the first block is the point.
    expect({ x: t.x, y: t.y }).toEqual({ x: 400, y: 200 });
    expect(followPoint(view, positions, 30, 0, 400)).toBeNull();
    expect(followPoint(view, { blocks: new Map(), ports: new Map() }, 30, 600, 400)).toBeNull();
  });

  it("centres a machine without a candidate on the state its reset enters", () => {
    const machine = {
      ...view,
      kind: "fsm",
      fsm: { controls: [{ kind: "entry", target: "u_core" }, { kind: "reset", target: "u_out" }] },
    } as unknown as Graphic;
    expect(followPoint(machine, positions, 895, 600, 400)).toMatchObject({ x: 1400, y: 260 });
  });
});

let restore = () => {};
afterEach(() => restore());

/** A 1000 by 600 viewport over `view`; renders again with each call of the returned function. */
function viewport(active: boolean, onPanned?: (span: { start: number; end: number }) => void) {
  const unsize = sizeElements(1000, 600);
  const handle = { report: (_extents: readonly Box[], _p?: FollowPositions) => {} };
  const react = createRoot(document.body.appendChild(document.createElement("div")));
  const render = (offset: number) =>
    act(async () =>
      react.render(
        <DiagramViewport scope="a.sv:top" follow={{ view, offset, active }} {...(onPanned ? { onPanned } : {})}>
          {(world, onExtents) => {
            handle.report = onExtents;
            return <svg className="drawing" data-left={world.bounds.left} data-top={world.bounds.top} />;
          }}
        </DiagramViewport>,
      ),
    );
  restore = () => {
    act(() => react.unmount());
    unsize();
  };
  return { render, report: (extents: readonly Box[], p: FollowPositions) => act(async () => handle.report(extents, p)) };
}

describe("the viewport following the caret", () => {
  it("puts the caret's object at 72 % of the width and half the height, and follows the caret as it moves", async () => {
    const { render, report } = viewport(true);
    await render(350);
    await report([{ x: 100, y: 140, width: 1380, height: 180 }], positions);
    const el = document.querySelector<HTMLElement>(".schematic-viewport")!;
    const drawing = document.querySelector(".drawing")!;
    const shown = () => {
      const scale = Number(el.dataset.scale);
      return {
        x: Number(drawing.getAttribute("data-left")) + (el.scrollLeft + 720) / scale,
        y: Number(drawing.getAttribute("data-top")) + (el.scrollTop + 300) / scale,
      };
    };
    expect(Number(el.dataset.scale)).toBeCloseTo(1.6, 9);
    expect(shown().x).toBeCloseTo(400, 6);
    expect(shown().y).toBeCloseTo(200, 6);
    // The caret moves onto the terminal: with its blocks it is too wide to frame, so the terminal is
    // the point, at scale 1.
    await render(30);
    expect(el.dataset.scale).toBe("1");
    expect(shown().x).toBeCloseTo(100, 6);
    expect(shown().y).toBeCloseTo(200, 6);
  });

  it("selects the block nearest the middle in the source after a pan of more than 4 pixels", async () => {
    const panned: number[] = [];
    const { render, report } = viewport(false, (span) => panned.push(span.start));
    await render(0);
    await report([{ x: 100, y: 140, width: 1380, height: 180 }], positions);
    const el = document.querySelector<HTMLElement>(".schematic-viewport")!;
    const left = Number(document.querySelector(".drawing")!.getAttribute("data-left"));
    el.scrollLeft = 1300 - left - 500;
    const pan = (dx: number) =>
      act(async () => {
        el.dispatchEvent(new PointerEvent("pointerdown", { button: 1, clientX: 200, clientY: 200, bubbles: true }));
        el.dispatchEvent(new PointerEvent("pointermove", { clientX: 200 + dx, clientY: 200, bubbles: true }));
        el.dispatchEvent(new PointerEvent("pointerup", { button: 1, clientX: 200 + dx, clientY: 200, bubbles: true }));
      });
    await pan(-3);
    expect(panned).toEqual([]);
    // The middle moves from world x 1300 to 1350, nearer to u_out (1400) than to u_core (400).
    await pan(-50);
    expect(panned).toEqual([420]);
  });
});
