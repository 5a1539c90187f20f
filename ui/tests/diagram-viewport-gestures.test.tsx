// The viewport's gestures under happy-dom: Ctrl+wheel zooms within the limits and ignores bad deltas,
// "H" and "V" switch the tool, a new scope resets the scale, and the horizontal bar follows the viewport.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DiagramViewport } from "../src/diagram/DiagramViewport.tsx";
import { sizeElements } from "./support/element-size.ts";
import { ScaledDrawing } from "./support/scaled-drawing.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

async function show(scope: string, react = createRoot(document.body.appendChild(document.createElement("div")))) {
  await act(async () =>
    react.render(
      <DiagramViewport scope={scope}>
        {(world) => <ScaledDrawing world={world} />}
      </DiagramViewport>,
    ),
  );
  unmount = () => act(() => react.unmount());
  return react;
}

const viewport = () => document.querySelector<HTMLElement>(".schematic-viewport")!;
// The modifier keys are set by hand: happy-dom's WheelEvent leaves them out.
const wheel = (init: WheelEventInit) =>
  act(async () => {
    const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
    for (const k of ["ctrlKey", "metaKey", "shiftKey"] as const) Object.defineProperty(e, k, { value: init[k] === true });
    viewport().dispatchEvent(e);
  });
const key = (k: string) => act(async () => void viewport().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("viewport gestures", () => {
  it("zooms with Ctrl+wheel between 25 % and 300 % and ignores deltas that are not numbers", async () => {
    const react = await show("a.sv:view");
    await wheel({ ctrlKey: true, deltaY: -100 });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.2), 9);
    await wheel({ ctrlKey: true, deltaY: Number.NaN });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.2), 9);
    await wheel({ ctrlKey: true, deltaY: -1e9 });
    expect(viewport().dataset.scale).toBe("3");
    await wheel({ metaKey: true, deltaY: 1e9 });
    expect(viewport().dataset.scale).toBe("0.25");
    // The drawing is drawn at the scale over world bounds that only grew.
    const width = Number(document.querySelector(".drawing")!.getAttribute("width"));
    expect(width).toBeLessThan(2304);
    expect(width / 0.25).toBeGreaterThanOrEqual(2304);
    // Another view starts again at scale 1.
    await show("a.sv:other", react);
    expect(viewport().dataset.scale).toBe("1");
  });

  it("counts every notch of a wheel burst that comes before the viewport renders again", async () => {
    await show("a.sv:view");
    await act(async () => {
      for (let i = 0; i < 3; i++) {
        const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -100 });
        Object.defineProperty(e, "ctrlKey", { value: true });
        viewport().dispatchEvent(e);
      }
    });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.6), 9);
  });

  it("chooses the pan tool with H and the select tool with V", async () => {
    await show("a.sv:view");
    expect(viewport().classList.contains("selection-tool")).toBe(true);
    await key("h");
    expect(viewport().classList.contains("pan-tool")).toBe(true);
    await key("V");
    expect(viewport().classList.contains("selection-tool")).toBe(true);
  });

  it("keeps what is shown in place when a new layout grows the bounds to the left", async () => {
    let report: (extents: readonly { x: number; y: number; width: number; height: number }[]) => void = () => {};
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    const render = () =>
      act(async () =>
        react.render(
          <DiagramViewport scope="a.sv:view">
            {(world, onExtents) => {
              report = onExtents;
              return <svg className="drawing" data-left={world.bounds.left} />;
            }}
          </DiagramViewport>,
        ),
      );
    // happy-dom lays nothing out: give the viewport a size so that the view is placed.
    const unsize = sizeElements(600, 600);
    await render();
    unmount = () => {
      unsize();
      act(() => react.unmount());
    };
    await act(async () => report([{ x: 0, y: 0, width: 100, height: 100 }]));
    // The first placement right-aligns the box, growing the bounds to -1024 to make room on the left.
    expect(document.querySelector(".drawing")!.getAttribute("data-left")).toBe("-1024");
    viewport().scrollLeft = 300;
    await act(async () => report([{ x: -1000, y: 0, width: 100, height: 100 }]));
    expect(document.querySelector(".drawing")!.getAttribute("data-left")).toBe(String(-1128));
    expect(viewport().scrollLeft).toBe(300 + (1128 - 1024));
  });

  it("keeps the viewport where it was placed when the bar's scroll event comes late, and follows a move of the bar", async () => {
    await show("a.sv:view");
    const bar = document.querySelector<HTMLElement>(".diagram-horizontal-scroll")!;
    const scrolled = (el: HTMLElement) => act(async () => void el.dispatchEvent(new Event("scroll")));
    viewport().scrollLeft = 313;
    await scrolled(viewport());
    expect(bar.scrollLeft).toBe(313);
    // The viewport is placed again before the engine reports the bar's scroll to 313.
    viewport().scrollLeft = 1133;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
    expect(bar.scrollLeft).toBe(1133);
    await scrolled(viewport());
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
    // A move of the bar itself moves the viewport, also back to where the viewport was.
    bar.scrollLeft = 600;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(600);
    await scrolled(viewport());
    bar.scrollLeft = 1133;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
  });
});
