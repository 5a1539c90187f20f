// The diagram viewport's arithmetic: world bounds, scale limits, zooming about a point, fitting and
// first placement. Pure functions over plain numbers so the component stays a thin shell over them.

export interface Bounds {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

/** The part of the viewport not covered by the source column, the drawing header or the toolbar. */
export interface VisibleArea {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

/** A viewport pixel and the world point that must stay under it. */
export interface Anchor {
  readonly screen: Point;
  readonly world: Point;
}

export const INITIAL_BOUNDS: Bounds = { left: -256, top: -256, right: 2048, bottom: 2048 };
export const MIN_SCALE = 0.25;
export const MAX_SCALE = 3;
export const ZOOM_STEP = 1.2;
const GROWTH = 1024;
const GROWTH_MARGIN = 128;
const EDGE_DISTANCE = 100;
const LINE_PIXELS = 16;

/** The scale after multiplying by `factor`: out stops at the minimum (or the current, when lower), in at 3. */
export function scaleBy(scale: number, factor: number, minimum: number): number {
  if (!Number.isFinite(factor) || factor <= 0) return scale;
  return Math.max(Math.min(minimum, scale), Math.min(MAX_SCALE, scale * factor));
}

/** The zoom factor of a Ctrl/Cmd wheel event; non-finite deltas change nothing. */
export function wheelZoomFactor(deltaY: number, deltaMode: number, clientHeight: number): number {
  const pixels = deltaY * (deltaMode === 1 ? LINE_PIXELS : deltaMode === 2 ? clientHeight : 1);
  if (!Number.isFinite(pixels)) return 1;
  const factor = Math.exp(-0.002 * pixels);
  // Huge deltas saturate at 0 or Infinity; the scale limits then decide, but never through 0.
  return Number.isFinite(factor) && factor > 0 ? factor : pixels > 0 ? Number.MIN_VALUE : Number.MAX_VALUE;
}

/** The horizontal scroll of a plain wheel event, or null when it should scroll as usual. */
export function wheelHorizontalScroll(
  deltaX: number,
  deltaY: number,
  deltaMode: number,
  shift: boolean,
  clientWidth: number,
): number | null {
  if (!(deltaX !== 0 && Number.isFinite(deltaX)) && !shift) return null;
  const delta = deltaX !== 0 && Number.isFinite(deltaX) ? deltaX : deltaY;
  const pixels = delta * (deltaMode === 1 ? LINE_PIXELS : deltaMode === 2 ? clientWidth : 1);
  return Number.isFinite(pixels) ? pixels : null;
}

/** The visible area from the viewport's client size and the strips that cover it. */
export function visibleArea(clientWidth: number, clientHeight: number, left: number, top: number, bottom: number): VisibleArea {
  const l = Math.max(0, finite(left));
  const t = Math.max(0, finite(top));
  const b = Math.max(0, finite(bottom));
  return { left: l, top: t, width: Math.max(1, finite(clientWidth) - l), height: Math.max(1, finite(clientHeight) - t - b) };
}

const finite = (v: number) => (Number.isFinite(v) ? v : 0);

/** The box of `boxes`, sizeless ones counted as `pointWidth` by `pointHeight` about their point. */
export function boxOf(boxes: readonly Box[], pointWidth = 0, pointHeight = 0): Box | null {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const b of boxes) {
    if (![b.x, b.y, b.width, b.height].every(Number.isFinite)) continue;
    const sizeless = b.width <= 0 && b.height <= 0;
    const w = sizeless ? pointWidth : b.width;
    const h = sizeless ? pointHeight : b.height;
    const x = sizeless ? b.x - w / 2 : b.x;
    const y = sizeless ? b.y - h / 2 : b.y;
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x + w);
    bottom = Math.max(bottom, y + h);
  }
  return Number.isFinite(left) ? { x: left, y: top, width: right - left, height: bottom - top } : null;
}

export const grow = (b: Box, by: number): Box => ({ x: b.x - by, y: b.y - by, width: b.width + 2 * by, height: b.height + 2 * by });

export function union(a: Bounds, b: Bounds): Bounds {
  return { left: Math.min(a.left, b.left), top: Math.min(a.top, b.top), right: Math.max(a.right, b.right), bottom: Math.max(a.bottom, b.bottom) };
}

export const sameBounds = (a: Bounds, b: Bounds) => a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;

/** The bounds after a layout: the extents (sizeless ones as 200 by 80) grown by 128; they never shrink. */
export function growForExtents(bounds: Bounds, extents: readonly Box[]): Bounds {
  const box = boxOf(extents, 200, 80);
  if (box === null) return bounds;
  const g = grow(box, GROWTH_MARGIN);
  const grown = union(bounds, { left: g.x, top: g.y, right: g.x + g.width, bottom: g.y + g.height });
  // Unchanged bounds stay the same record: the drawing is not rendered again for them.
  return sameBounds(grown, bounds) ? bounds : grown;
}

/** Scrolling to within 100 pixels of an edge adds 1024 world units on that side. */
export function growForScroll(
  bounds: Bounds,
  scrollLeft: number,
  scrollTop: number,
  clientWidth: number,
  clientHeight: number,
  scale: number,
): Bounds {
  const width = (bounds.right - bounds.left) * scale;
  const height = (bounds.bottom - bounds.top) * scale;
  return {
    left: scrollLeft < EDGE_DISTANCE ? bounds.left - GROWTH : bounds.left,
    top: scrollTop < EDGE_DISTANCE ? bounds.top - GROWTH : bounds.top,
    right: scrollLeft + clientWidth > width - EDGE_DISTANCE ? bounds.right + GROWTH : bounds.right,
    bottom: scrollTop + clientHeight > height - EDGE_DISTANCE ? bounds.bottom + GROWTH : bounds.bottom,
  };
}

const down = (v: number) => Math.floor((v - GROWTH_MARGIN) / GROWTH) * GROWTH;
const up = (v: number) => Math.ceil((v + GROWTH_MARGIN) / GROWTH) * GROWTH;

/** The bounds grown, to multiples of 1024 with 128 to spare, to hold a world rectangle. */
export function growToHold(bounds: Bounds, r: Bounds): Bounds {
  return {
    left: r.left < bounds.left ? down(r.left) : bounds.left,
    top: r.top < bounds.top ? down(r.top) : bounds.top,
    right: r.right > bounds.right ? up(r.right) : bounds.right,
    bottom: r.bottom > bounds.bottom ? up(r.bottom) : bounds.bottom,
  };
}

/** The scroll position that puts `world` under viewport pixel `screen` at `scale`. */
export function scrollFor(bounds: Bounds, scale: number, world: Point, screen: Point): Point {
  return { x: (world.x - bounds.left) * scale - screen.x, y: (world.y - bounds.top) * scale - screen.y };
}

/** The world point under viewport pixel `screen`. */
export function worldAt(bounds: Bounds, scale: number, scrollLeft: number, scrollTop: number, screen: Point): Point {
  return { x: bounds.left + (scrollLeft + screen.x) / scale, y: bounds.top + (scrollTop + screen.y) / scale };
}

export interface Placement {
  readonly bounds: Bounds;
  readonly scrollLeft: number;
  readonly scrollTop: number;
}

/**
 * Places the anchor's world point under its pixel at `scale`, growing the bounds first when the visible
 * world rectangle would leave them, so that the anchor holds also at the drawing's edge.
 */
export function placeAnchor(bounds: Bounds, scale: number, anchor: Anchor, clientWidth: number, clientHeight: number): Placement {
  const left = anchor.world.x - anchor.screen.x / scale;
  const top = anchor.world.y - anchor.screen.y / scale;
  const seen: Bounds = { left, top, right: left + clientWidth / scale, bottom: top + clientHeight / scale };
  const grown = growToHold(bounds, seen);
  const s = scrollFor(grown, scale, anchor.world, anchor.screen);
  return { bounds: grown, scrollLeft: s.x, scrollTop: s.y };
}

/** The anchor of a zoom about viewport pixel `screen` from the current placement. */
export function zoomAnchor(bounds: Bounds, scale: number, scrollLeft: number, scrollTop: number, screen: Point): Anchor {
  return { screen, world: worldAt(bounds, scale, scrollLeft, scrollTop, screen) };
}

export interface Fit {
  readonly scale: number;
  readonly minimum: number;
  readonly anchor: Anchor;
}

/** Fits targets (sizeless as 200 by 80, grown by 40) into the visible area; null when nothing has a size. */
export function fit(targets: readonly Box[], visible: VisibleArea, minimum: number): Fit | null {
  const raw = boxOf(targets, 200, 80);
  if (raw === null) return null;
  const box = grow(raw, 40);
  if (!(box.width > 0 && box.height > 0 && visible.width > 0 && visible.height > 0)) return null;
  const scale = Math.min(1, visible.width / box.width, visible.height / box.height);
  return {
    scale,
    minimum: Math.min(minimum, MIN_SCALE, scale),
    anchor: { screen: { x: visible.left, y: visible.top }, world: { x: box.x, y: box.y } },
  };
}

/** The first placement of a new view whose extents fit at scale 1: right-aligned, top at the visible top. */
export function initialAnchor(extents: readonly Box[], visible: VisibleArea, clientWidth: number): Anchor | null {
  const raw = boxOf(extents);
  if (raw === null) return null;
  const box = grow(raw, 32);
  const width = Math.max(visible.width, 0.48 * clientWidth);
  if (box.width > width || box.height > visible.height) return null;
  return { screen: { x: clientWidth - box.width, y: visible.top }, world: { x: box.x, y: box.y } };
}

/** The placement of a new view too large to fit: the follow target in the middle of the visible area. */
export function followAnchor(target: Point, primaryLeft: number | null, visible: VisibleArea): Anchor {
  const left = Math.min(target.x - visible.width / 2, primaryLeft === null ? Infinity : primaryLeft - 16);
  const top = target.y - visible.height / 2;
  return { screen: { x: visible.left, y: visible.top }, world: { x: left, y: top } };
}

/** The scope of a view's memory: the bundle-context document and the view id. */
export const scopeKey = (document: string, viewId: string) => `${document}:${viewId}`;

/**
 * The scroll position that brings a world box into view: in each direction where it lies outside the
 * visible area, its edge less 70 (left) or 55 (top) screen pixels; elsewhere the scroll stays.
 */
export function revealScroll(bounds: Bounds, scale: number, box: Box, scrollLeft: number, scrollTop: number, visible: VisibleArea): Point {
  const left = (box.x - bounds.left) * scale;
  const top = (box.y - bounds.top) * scale;
  const right = left + box.width * scale;
  const bottom = top + box.height * scale;
  const outX = left < scrollLeft + visible.left || right > scrollLeft + visible.left + visible.width;
  const outY = top < scrollTop + visible.top || bottom > scrollTop + visible.top + visible.height;
  return { x: outX ? left - visible.left - 70 : scrollLeft, y: outY ? top - visible.top - 55 : scrollTop };
}
