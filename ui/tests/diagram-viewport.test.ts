// @vitest-environment node
// The diagram viewport's arithmetic: scale limits, wheel input, bounds growth, anchored zoom, fit and
// the first placement of a new view.
import { describe, expect, it } from "vitest";
import {
  INITIAL_BOUNDS,
  fit,
  followAnchor,
  growForExtents,
  growForScroll,
  initialAnchor,
  placeAnchor,
  revealScroll,
  scaleBy,
  scrollFor,
  visibleArea,
  wheelHorizontalScroll,
  wheelZoomFactor,
  worldAt,
  zoomAnchor,
} from "../src/diagram/viewport.ts";

describe("scale limits", () => {
  it.each([
    ["zooming in stops at 300 %", 2.8, 1.2, 0.25, 3],
    ["zooming out stops at 25 %", 0.27, 1 / 1.2, 0.25, 0.25],
    ["after a lower fit, out stops at the fit scale", 0.15, 1 / 1.2, 0.15, 0.15],
    ["a scale already below the minimum is kept", 0.1, 1 / 1.2, 0.25, 0.1],
    ["a NaN factor changes nothing", 1, Number.NaN, 0.25, 1],
    ["a zero factor changes nothing", 1, 0, 0.25, 1],
    ["a huge factor is held at 3", 1, Number.MAX_VALUE, 0.25, 3],
  ])("%s", (_, scale, factor, minimum, expected) => {
    expect(scaleBy(scale, factor, minimum)).toBeCloseTo(expected, 10);
  });

  it("reads wheel deltas in pixels, lines and pages", () => {
    expect(wheelZoomFactor(-100, 0, 600)).toBeCloseTo(Math.exp(0.2), 10);
    expect(wheelZoomFactor(3, 1, 600)).toBeCloseTo(Math.exp(-0.002 * 48), 10);
    expect(wheelZoomFactor(1, 2, 600)).toBeCloseTo(Math.exp(-1.2), 10);
    expect(wheelZoomFactor(Number.NaN, 0, 600)).toBe(1);
    expect(wheelZoomFactor(Infinity, 0, 600)).toBe(1);
    // Huge but finite deltas clamp through the scale limits, never to 0 or NaN.
    expect(scaleBy(1, wheelZoomFactor(1e9, 0, 600), 0.25)).toBe(0.25);
    expect(scaleBy(1, wheelZoomFactor(-1e9, 0, 600), 0.25)).toBe(3);
  });

  it("scrolls sideways by the horizontal delta, or the vertical one with Shift", () => {
    expect(wheelHorizontalScroll(30, 5, 0, false, 800)).toBe(30);
    expect(wheelHorizontalScroll(0, 2, 1, true, 800)).toBe(32);
    expect(wheelHorizontalScroll(0, 1, 2, true, 800)).toBe(800);
    expect(wheelHorizontalScroll(0, 40, 0, false, 800)).toBeNull();
    expect(wheelHorizontalScroll(Number.NaN, 40, 0, false, 800)).toBeNull();
  });
});

describe("world bounds", () => {
  it("grow around the extents and never shrink, and stay the same record when the extents lie within them", () => {
    const grown = growForExtents(INITIAL_BOUNDS, [{ x: 2000, y: 100, width: 300, height: 50 }, { x: -400, y: 10, width: 0, height: 0 }]);
    expect(grown).toEqual({ left: -628, top: -256, right: 2428, bottom: 2048 });
    // The same record: the drawing is not rendered again for a layout that did not grow them.
    expect(growForExtents(grown, [{ x: 0, y: 0, width: 10, height: 10 }])).toBe(grown);
  });

  it("extend by 1024 each time scrolling reaches an edge", () => {
    let bounds = INITIAL_BOUNDS;
    for (let i = 0; i < 3; i++) {
      const width = bounds.right - bounds.left;
      bounds = growForScroll(bounds, width - 800, 500, 800, 600, 1);
    }
    expect(bounds.right).toBe(2048 + 3 * 1024);
    expect(bounds.left).toBe(-256);
  });

  it("hold the view at a zero-size viewport as 1 by 1", () => {
    expect(visibleArea(0, 0, 40, 30, 16)).toEqual({ left: 40, top: 30, width: 1, height: 1 });
    expect(visibleArea(800, 600, -5, 30, 16)).toEqual({ left: 0, top: 30, width: 800, height: 554 });
  });
});

describe("zoom about a point", () => {
  it("keeps the object under the pointer, also when the bounds have to grow", () => {
    const pointer = { x: 120, y: 90 };
    for (const [scale, next] of [[1, 1.2], [1, 0.25], [0.5, 3]] as const) {
      const anchor = zoomAnchor(INITIAL_BOUNDS, scale, 0, 0, pointer);
      const placed = placeAnchor(INITIAL_BOUNDS, next, anchor, 800, 600);
      const under = worldAt(placed.bounds, next, placed.scrollLeft, placed.scrollTop, pointer);
      expect(under.x).toBeCloseTo(anchor.world.x, 9);
      expect(under.y).toBeCloseTo(anchor.world.y, 9);
      // The bounds grow so the scroll position is never negative.
      expect(placed.scrollLeft).toBeGreaterThanOrEqual(0);
      expect(placed.scrollTop).toBeGreaterThanOrEqual(0);
      expect((placed.bounds.left % 1024 + 1024) % 1024 === 0 || placed.bounds.left === INITIAL_BOUNDS.left).toBe(true);
    }
  });
});

describe("fit and first placement", () => {
  const visible = visibleArea(1000, 700, 0, 40, 16);

  it("fits at most at scale 1 and lowers the minimum when it must", () => {
    const big = fit([{ x: 0, y: 0, width: 4000, height: 1000 }], visible, 0.25);
    expect(big?.scale).toBeCloseTo(1000 / 4080, 10);
    expect(big?.minimum).toBeCloseTo(1000 / 4080, 10);
    expect(big?.anchor).toEqual({ screen: { x: 0, y: 40 }, world: { x: -40, y: -40 } });
    expect(fit([{ x: 0, y: 0, width: 100, height: 100 }], visible, 0.25)?.scale).toBe(1);
    expect(fit([], visible, 0.25)).toBeNull();
  });

  it("opens a view that fits at scale 1 right-aligned with its top at the visible top", () => {
    const anchor = initialAnchor([{ x: 0, y: 0, width: 400, height: 300 }], visible, 1000);
    expect(anchor).toEqual({ screen: { x: 1000 - 464, y: 40 }, world: { x: -32, y: -32 } });
    const placed = placeAnchor(INITIAL_BOUNDS, 1, anchor!, 1000, 700);
    // The box's right edge (world 432) sits on the viewport's right edge, its top at the visible top.
    const corner = scrollFor(placed.bounds, 1, { x: 432, y: -32 }, { x: 1000, y: 40 });
    expect(corner.x).toBeCloseTo(placed.scrollLeft, 9);
    expect(corner.y).toBeCloseTo(placed.scrollTop, 9);
    expect(initialAnchor([{ x: 0, y: 0, width: 3000, height: 300 }], visible, 1000)).toBeNull();
  });

  it("opens a large view on the follow target, left of its primary block", () => {
    expect(followAnchor({ x: 2000, y: 900 }, 1400, visible).world).toEqual({ x: 1384, y: 900 - 644 / 2 });
    expect(followAnchor({ x: 2000, y: 900 }, null, visible).world.x).toBe(1500);
  });
});

describe("bringing the focused region into view", () => {
  // Bounds from 0, scale 2, a 1000 by 600 viewport whose top 40 pixels are covered.
  const bounds = { left: 0, top: 0, right: 4096, bottom: 4096 };
  const visible = visibleArea(1000, 600, 0, 40, 0);
  it.each([
    ["inside: nothing moves", { x: 200, y: 150, width: 100, height: 60 }, { x: 100, y: 100 }],
    ["left of the visible area: only x moves", { x: 20, y: 150, width: 100, height: 60 }, { x: 40 - 70, y: 100 }],
    ["below it: only y moves", { x: 200, y: 500, width: 100, height: 60 }, { x: 100, y: 1000 - 40 - 55 }],
    ["under the covered strip: y moves", { x: 200, y: 60, width: 100, height: 60 }, { x: 100, y: 120 - 40 - 55 }],
  ])("%s", (_, box, scroll) => {
    expect(revealScroll(bounds, 2, box, 100, 100, visible)).toEqual(scroll);
  });
});
