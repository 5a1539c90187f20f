// The readout while a handle is pressed and dragged: the press hides it and the drag shows none,
// even where the pressed handle's own handler stops the event (as every drag handle does).
import { act, type ReactElement, useState } from "react";
import { createPortal } from "react-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DiagramReadout } from "../src/diagram/DiagramReadout.tsx";
import { render } from "./support/react-root.ts";

const pointer = (target: Element, type: string, x = 40, y = 40) =>
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: x, clientY: y }));
  });

/** A viewport with a transition and, drawn through a portal as the canvas draws its handles, a curve point. */
function Fixture(): ReactElement {
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);
  const [overlay, setOverlay] = useState<SVGGElement | null>(null);
  return (
    <>
      <div className="viewport" ref={setViewport}>
        <svg>
          <g className="graph-edge fsm-transition" tabIndex={0}>
            <desc>IDLE to RUN</desc>
            <path className="transition-hit" d="M0 0 L80 0" />
          </g>
          <g className="diagram-edit-overlay" ref={setOverlay} />
        </svg>
      </div>
      {overlay
        ? createPortal(
            <g className="transition-points">
              <circle className="transition-point" r={6} tabIndex={0} onPointerDown={(event) => event.stopPropagation()} />
            </g>,
            overlay,
          )
        : null}
      <DiagramReadout viewport={viewport} visibleBounds={() => ({ left: 0, top: 0, width: 400, height: 300 })} enabled scale={1} revision={0} />
    </>
  );
}

describe("the readout during a drag", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, 0, 80, 20));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("hides at the press of a handle that stops the press, and shows nothing until the release", () => {
    const page = render(<Fixture />);
    const readout = () => page.querySelector(".diagram-readout")?.textContent ?? null;
    const transition = page.querySelector(".fsm-transition")!;
    const point = page.querySelector(".transition-point")!;
    pointer(transition.querySelector("path")!, "pointermove");
    expect(readout()).toBe("IDLE to RUN");
    pointer(point, "pointerdown");
    expect(readout()).toBeNull();
    // The drag passes over the transition and waits longer than the readout's leave delay.
    pointer(transition.querySelector("path")!, "pointermove", 60, 42);
    act(() => vi.advanceTimersByTime(500));
    expect(readout()).toBeNull();
    pointer(point, "pointerup");
    pointer(transition.querySelector("path")!, "pointermove", 62, 42);
    expect(readout()).toBe("IDLE to RUN");
  });
});
