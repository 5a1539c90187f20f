// State-machine geometry: state boundaries and anchors, transition curves with exact bounds,
// sampling, self-loop angles, badges and the style helpers the state-machine drawing shares.
import type { Point, ShapeKind, StrokeStyle } from "../records/presentation.ts";
import type { Edge } from "../records/snapshot.ts";
import { coordinateText, cubicPoint, finite } from "./shapes.ts";

/** A placed state: centre, size and the catalogue shape it is drawn with. */
export interface StateGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  shapeKind: Extract<ShapeKind, "ellipse" | "triangle">;
}

/** A box by its centre and size. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Curve {
  points: Point[];
  route: Point[];
  path: string;
  bounds: Bounds;
  anchor: Point;
}

export type Segment = readonly [Point, Point];

/** A curve segment's samples: 64 per segment, plus the very first start. */
export const CURVE_SAMPLES = 64;
/** Self-loop points sit this far beyond the state's half size. */
const LOOP_REACH = 48;
const LOOP_SPREAD = 0.3;
const UP = -Math.PI / 2;
const TAU = 2 * Math.PI;

const isPoint = (p: unknown): p is Point => Array.isArray(p) && p.length === 2 && finite(p[0]) && finite(p[1]);
/** A state that can be drawn: a finite centre and a positive finite size. */
export const usableState = (s: StateGeometry | null | undefined): s is StateGeometry =>
  s != null && finite(s.x) && finite(s.y) && finite(s.width) && finite(s.height) && s.width > 0 && s.height > 0;

/** The points of a stored list that are finite pairs; anything else yields none. */
export function pointList(value: unknown): Point[] {
  return Array.isArray(value) ? value.filter(isPoint).map((p) => [p[0], p[1]] as Point) : [];
}

/** Where the ray from a state's centre towards `p` leaves the state. */
export function boundaryPoint(state: StateGeometry, p: Point): Point {
  return isPoint(p) ? boundaryPointAt(state, p[0], p[1]) : [finite(state.x) ? state.x : 0, finite(state.y) ? state.y : 0];
}

/** `boundaryPoint` towards (px, py), for callers that hold no point. */
export function boundaryPointAt(state: StateGeometry, px: number, py: number): Point {
  return boundaryPointInto(state, px, py, [0, 0]);
}

/** `boundaryPointAt` written into `out`, for callers that ask for many and keep none. */
export function boundaryPointInto(state: StateGeometry, px: number, py: number, out: [number, number]): Point {
  const { x, y } = state;
  const hw = state.width / 2;
  const hh = state.height / 2;
  if (!usableState(state) || !finite(px) || !finite(py)) return put(out, finite(x) ? x : 0, finite(y) ? y : 0);
  const dx = px - x;
  const dy = py - y;
  if (state.shapeKind === "triangle") {
    const corners: Point[] = [[x, y - hh], [x + hw, y + hh], [x - hw, y + hh]];
    let best = Infinity;
    for (let i = 0; i < 3; i++) {
      const a = corners[i]!;
      const b = corners[(i + 1) % 3]!;
      const ex = b[0] - a[0];
      const ey = b[1] - a[1];
      const denominator = dx * ey - dy * ex;
      if (Math.abs(denominator) < 1e-12) continue;
      const t = ((a[0] - x) * ey - (a[1] - y) * ex) / denominator;
      const u = ((a[0] - x) * dy - (a[1] - y) * dx) / denominator;
      if (t >= 0 && u >= -1e-12 && u <= 1 + 1e-12 && t < best) best = t;
    }
    return best === Infinity ? put(out, corners[0]![0], corners[0]![1]) : put(out, x + dx * best, y + dy * best);
  }
  const k = Math.hypot(dx / hw, dy / hh);
  if (!(k > 0) || !Number.isFinite(k)) return put(out, x + hw, y);
  return put(out, x + dx / k, y + dy / k);
}

const put = (out: [number, number], x: number, y: number): Point => {
  out[0] = x;
  out[1] = y;
  return out;
};

/** The point an anchor (unit offsets of the half size) names on a state. */
export const anchorPoint = (state: StateGeometry, anchor: Point): Point => [
  state.x + anchor[0] * (state.width / 2),
  state.y + anchor[1] * (state.height / 2),
];

/** The anchor of a point on a state: the inverse of `anchorPoint`. */
export const anchorOf = (state: StateGeometry, p: Point): Point => [
  state.width > 0 ? (p[0] - state.x) / (state.width / 2) : 0,
  state.height > 0 ? (p[1] - state.y) / (state.height / 2) : 0,
];

/** How far the transition at `index` of its view bows away from the straight line. */
export const bowDistance = (index: number) => 32 + 20 * (((Math.trunc(index) % 4) + 4) % 4);

function defaultPoints(source: StateGeometry, target: StateGeometry, selfLoop: boolean, index: number, hold: number): Point[] {
  if (selfLoop) {
    const rx = source.width / 2 + LOOP_REACH;
    const ry = source.height / 2 + LOOP_REACH;
    return [hold - LOOP_SPREAD, hold + LOOP_SPREAD].map((a) => [source.x + rx * Math.cos(a), source.y + ry * Math.sin(a)] as Point);
  }
  const dx = target.x - source.x;
  const dy = target.y - source.y;
  const length = Math.hypot(dx, dy);
  const bow = bowDistance(index);
  const nx = length > 0 ? (-dy / length) * bow : 0;
  const ny = length > 0 ? (dx / length) * bow : 0;
  return [1 / 3, 2 / 3].map((f) => [source.x + dx * f + nx, source.y + dy * f + ny] as Point);
}

interface EdgeLook {
  points?: unknown;
  anchors?: unknown;
  endpoint_locks?: unknown;
}

/** The locks of both ends: stored, else both on where anchors exist. */
export function endpointLocks(look: EdgeLook | null | undefined): [boolean, boolean] {
  const locks = look?.endpoint_locks;
  if (Array.isArray(locks) && locks.length === 2 && typeof locks[0] === "boolean" && typeof locks[1] === "boolean") {
    return [locks[0], locks[1]];
  }
  const on = edgeAnchors(look) != null;
  return [on, on];
}

export function edgeAnchors(look: EdgeLook | null | undefined): [Point, Point] | null {
  const anchors = look?.anchors;
  return Array.isArray(anchors) && anchors.length === 2 && isPoint(anchors[0]) && isPoint(anchors[1]) ? [anchors[0], anchors[1]] : null;
}

/** Whether a transition is a self-loop whose points the layout chooses. */
export const automaticSelfLoop = (edge: Pick<Edge, "from" | "to" | "presentation">) =>
  edge.from === edge.to && pointList((edge.presentation as EdgeLook | null)?.points).length === 0;

/**
 * The curve of a transition: control points (override, stored, else automatic), ends on the
 * states' boundaries or locked anchors, the drawn path with its bounds and the label's anchor.
 */
export function transitionGeometry(
  edge: Pick<Edge, "from" | "to" | "presentation">,
  source: StateGeometry,
  target: StateGeometry,
  index: number,
  override?: readonly Point[] | null,
  holdAngle: number = UP,
): Curve {
  const look = edge.presentation as EdgeLook | null;
  const selfLoop = edge.from === edge.to;
  const stored = pointList(look?.points);
  const hold = finite(holdAngle) ? holdAngle : UP;
  const points = override != null ? pointList(override) : stored.length > 0 ? stored : defaultPoints(source, target, selfLoop, index, hold);
  const anchors = edgeAnchors(look);
  const locks = endpointLocks(look);
  const centre = (s: StateGeometry): Point => [s.x, s.y];
  const start = anchors && locks[0] ? anchorPoint(source, anchors[0]) : boundaryPoint(source, points[0] ?? centre(target));
  const end = anchors && locks[1] ? anchorPoint(target, anchors[1]) : boundaryPoint(target, points[points.length - 1] ?? centre(source));
  const route: Point[] = [start, ...points, end];
  const { path, bounds } = splinePath(route);
  return { points, route, path, bounds, anchor: labelAnchor(route) };
}

/** The middle route point, or the middle of the two middle ones pushed outward. */
export function labelAnchor(route: readonly Point[]): Point {
  const n = route.length;
  if (n === 0) return [0, 0];
  if (n % 2 === 1) return route[(n - 1) / 2]!;
  const at = (i: number) => route[Math.min(n - 1, Math.max(0, i))]!;
  const a = n / 2 - 1;
  const b = n / 2;
  const pa = at(a);
  const pb = at(b);
  const before = at(a - 1);
  const after = at(b + 1);
  return [
    (pa[0] + pb[0]) / 2 + (pa[0] + pb[0] - before[0] - after[0]) / 16,
    (pa[1] + pb[1]) / 2 + (pa[1] + pb[1] - before[1] - after[1]) / 16,
  ];
}

/** The Bézier control points of the spline segment from route point `a` to `a + 1`. */
function segmentControls(route: readonly Point[], a: number): [Point, Point, Point, Point] {
  const n = route.length;
  const at = (i: number) => route[Math.min(n - 1, Math.max(0, i))]!;
  const p0 = at(a);
  const p1 = at(a + 1);
  const before = at(a - 1);
  const after = at(a + 2);
  return [
    p0,
    [p0[0] + (p1[0] - before[0]) / 6, p0[1] + (p1[1] - before[1]) / 6],
    [p1[0] - (after[0] - p0[0]) / 6, p1[1] - (after[1] - p0[1]) / 6],
    p1,
  ];
}

/** Where `turnsInto` writes the parameters it finds. */
const TURNS = new Float64Array(2);
/** Parameters in (0, 1) where one axis of a cubic turns, written into `TURNS`: how many. */
function turnsInto(p0: number, c1: number, c2: number, p1: number): number {
  const a = -p0 + 3 * c1 - 3 * c2 + p1;
  const b = 2 * (p0 - 2 * c1 + c2);
  const c = c1 - p0;
  let count = 0;
  if (Math.abs(a) < 1e-12) {
    const t = b !== 0 ? -c / b : Number.NaN;
    if (t > 0 && t < 1) TURNS[count++] = t;
  } else {
    const discriminant = b * b - 4 * a * c;
    if (discriminant >= 0) {
      const root = Math.sqrt(discriminant);
      const t0 = (-b + root) / (2 * a), t1 = (-b - root) / (2 * a);
      if (t0 > 0 && t0 < 1) TURNS[count++] = t0;
      if (t1 > 0 && t1 < 1) TURNS[count++] = t1;
    }
  }
  return count;
}

/**
 * Path text and exact bounds of the smooth curve through every route point. Its numbers are
 * worked out as `segmentControls` and `cubicPoint` work them out, without the arrays they make:
 * every curve of a layout is made here.
 */
export function splinePath(route: readonly Point[]): { path: string; bounds: Bounds } {
  const clean = route.filter(isPoint);
  const n = clean.length;
  if (n === 0) return { path: "", bounds: { x: 0, y: 0, width: 0, height: 0 } };
  const first = clean[0]!;
  let minX = first[0], minY = first[1];
  let maxX = minX, maxY = minY;
  let path = `M${coordinateText(first[0])} ${coordinateText(first[1])}`;
  for (let a = 0; a + 1 < n; a++) {
    const p0 = clean[a]!, p1 = clean[a + 1]!, before = clean[Math.max(0, a - 1)]!, after = clean[Math.min(n - 1, a + 2)]!;
    const ax = p0[0], ay = p0[1], dx = p1[0], dy = p1[1];
    const bx = ax + (dx - before[0]) / 6, by = ay + (dy - before[1]) / 6;
    const cx = dx - (after[0] - ax) / 6, cy = dy - (after[1] - ay) / 6;
    path += ` C${coordinateText(bx)} ${coordinateText(by)} ${coordinateText(cx)} ${coordinateText(cy)} ${coordinateText(dx)} ${coordinateText(dy)}`;
    minX = Math.min(minX, dx);
    maxX = Math.max(maxX, dx);
    minY = Math.min(minY, dy);
    maxY = Math.max(maxY, dy);
    for (let axis = 0; axis < 2; axis++) {
      const count = axis === 0 ? turnsInto(ax, bx, cx, dx) : turnsInto(ay, by, cy, dy);
      for (let i = 0; i < count; i++) {
        const t = TURNS[i]!, u = 1 - t;
        const w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        const x = w0 * ax + w1 * bx + w2 * cx + w3 * dx, y = w0 * ay + w1 * by + w2 * cy + w3 * dy;
        minX = Math.min(minX, x);
        maxX = Math.max(maxX, x);
        minY = Math.min(minY, y);
        maxY = Math.max(maxY, y);
      }
    }
  }
  return { path, bounds: { x: minX, y: minY, width: maxX - minX, height: maxY - minY } };
}

/**
 * The weights of `cubicPoint` at each sample's parameter k / 64, worked out as it works them out
 * (so each sample comes out to the same number), four per k from 0.
 */
const SAMPLE_WEIGHTS = (() => {
  const weights = new Float64Array(4 * (CURVE_SAMPLES + 1));
  for (let k = 0; k <= CURVE_SAMPLES; k++) {
    const t = k / CURVE_SAMPLES;
    const u = 1 - t;
    weights[4 * k] = u * u * u;
    weights[4 * k + 1] = 3 * u * u * t;
    weights[4 * k + 2] = 3 * u * t * t;
    weights[4 * k + 3] = t * t * t;
  }
  return weights;
})();

/** Points along the curve: 64 per segment, the first segment also giving its start. */
export function sampleCurve(route: readonly Point[]): Point[] {
  const clean = route.filter(isPoint);
  if (clean.length < 2) return clean.slice();
  const samples: Point[] = [clean[0]!];
  const w = SAMPLE_WEIGHTS;
  for (let a = 0; a + 1 < clean.length; a++) {
    const [p0, c1, c2, p1] = segmentControls(clean, a);
    const ax = p0[0], ay = p0[1], bx = c1[0], by = c1[1], cx = c2[0], cy = c2[1], dx = p1[0], dy = p1[1];
    for (let k = 1, o = 4; k <= CURVE_SAMPLES; k++, o += 4) {
      const w0 = w[o]!, w1 = w[o + 1]!, w2 = w[o + 2]!, w3 = w[o + 3]!;
      samples.push([w0 * ax + w1 * bx + w2 * cx + w3 * dx, w0 * ay + w1 * by + w2 * cy + w3 * dy]);
    }
  }
  return samples;
}

/** How many samples `sampleCurve` gives for a route. */
export function sampleCount(route: readonly Point[]): number {
  const clean = route.filter(isPoint).length;
  return clean < 2 ? clean : 1 + (clean - 1) * CURVE_SAMPLES;
}

/**
 * `sampleCurve`'s samples as x and y in turn, written into `out` from `at` (room for
 * `sampleCount` samples): the same numbers, without an array per sample.
 */
export function sampleCurveInto(route: readonly Point[], out: Float64Array, at: number): void {
  const clean = route.filter(isPoint);
  if (clean.length === 0) return;
  out[at] = clean[0]![0];
  out[at + 1] = clean[0]![1];
  const w = SAMPLE_WEIGHTS;
  let o = at + 2;
  for (let a = 0; a + 1 < clean.length; a++) {
    const [p0, c1, c2, p1] = segmentControls(clean, a);
    const ax = p0[0], ay = p0[1], bx = c1[0], by = c1[1], cx = c2[0], cy = c2[1], dx = p1[0], dy = p1[1];
    for (let k = 1, q = 4; k <= CURVE_SAMPLES; k++, q += 4, o += 2) {
      const w0 = w[q]!, w1 = w[q + 1]!, w2 = w[q + 2]!, w3 = w[q + 3]!;
      out[o] = w0 * ax + w1 * bx + w2 * cx + w3 * dx;
      out[o + 1] = w0 * ay + w1 * by + w2 * cy + w3 * dy;
    }
  }
}

/** Consecutive samples as segments, for touch and crossing tests. */
export function curveSegments(samples: readonly Point[]): Segment[] {
  const segments: Segment[] = [];
  for (let i = 0; i + 1 < samples.length; i++) segments.push([samples[i]!, samples[i + 1]!]);
  return segments;
}

export interface NearestPoint {
  point: Point;
  /** The route segment it lies on: a new control point goes after route point `segment`. */
  segment: number;
  distance: number;
}

/** The sample of the curve nearest to `p`, 65 per segment, the first on ties. */
export function nearestCurvePoint(route: readonly Point[], p: Point): NearestPoint | null {
  const clean = route.filter(isPoint);
  if (clean.length === 0 || !isPoint(p)) return null;
  let best: NearestPoint = { point: clean[0]!, segment: 0, distance: Math.hypot(clean[0]![0] - p[0], clean[0]![1] - p[1]) };
  for (let a = 0; a + 1 < clean.length; a++) {
    const [p0, c1, c2, p1] = segmentControls(clean, a);
    for (let k = 0; k <= CURVE_SAMPLES; k++) {
      const q = cubicPoint(p0, c1, c2, p1, k / CURVE_SAMPLES);
      const distance = Math.hypot(q[0] - p[0], q[1] - p[1]);
      if (distance < best.distance) best = { point: q, segment: a, distance };
    }
  }
  return best;
}

const normalised = (angle: number) => ((angle % TAU) + TAU) % TAU;

/** The angle at which a point meets a state, on the state's own proportions. */
export const meetingAngle = (state: StateGeometry, p: Point) =>
  normalised(Math.atan2((p[1] - state.y) / state.height, (p[0] - state.x) / state.width));

/** Something that meets a state besides its transitions: a manual annotation's leader end. */
export interface StateContact {
  state: string;
  point: Point;
}

/**
 * Hold angles of the automatic self-loops: each state's loops share out the largest arc free
 * of the transitions and manual annotations that meet it (the upper half when nothing does).
 */
export function selfLoopAngles(
  edges: readonly Pick<Edge, "id" | "from" | "to" | "presentation">[],
  states: ReadonlyMap<string, StateGeometry>,
  contacts: readonly StateContact[] = [],
  /** The route of a transition that is not an automatic self-loop, where the caller has it already. */
  routeOf?: (edge: Pick<Edge, "id" | "from" | "to" | "presentation">, index: number, source: StateGeometry, target: StateGeometry) => readonly Point[],
): Map<string, number> {
  const meetings = new Map<string, number[]>();
  const meet = (id: string, p: Point) => {
    const state = states.get(id);
    if (!usableState(state) || !isPoint(p)) return;
    const list = meetings.get(id) ?? [];
    list.push(meetingAngle(state, p));
    meetings.set(id, list);
  };
  const loops = new Map<string, string[]>();
  edges.forEach((edge, index) => {
    const source = states.get(edge.from);
    const target = states.get(edge.to);
    if (!usableState(source) || !usableState(target)) return;
    if (automaticSelfLoop(edge)) {
      loops.set(edge.from, [...(loops.get(edge.from) ?? []), edge.id]);
      return;
    }
    const route = routeOf ? routeOf(edge, index, source, target) : transitionGeometry(edge, source, target, index).route;
    meet(edge.from, route[0]!);
    meet(edge.to, route[route.length - 1]!);
  });
  for (const contact of contacts) meet(contact.state, contact.point);
  const angles = new Map<string, number>();
  for (const [state, ids] of loops) {
    const { start, width } = freeArc(meetings.get(state) ?? []);
    ids.forEach((id, k) => angles.set(id, start + (width * (k + 1)) / (ids.length + 1)));
  }
  return angles;
}

/** The largest gap between sorted angles, the wrap-around included; the upper half without any. */
export function freeArc(angles: readonly number[]): { start: number; width: number } {
  if (angles.length === 0) return { start: -Math.PI, width: Math.PI };
  const sorted = [...angles].sort((a, b) => a - b);
  let start = sorted[sorted.length - 1]!;
  let width = -1;
  for (let i = 0; i < sorted.length; i++) {
    const gap = i + 1 < sorted.length ? sorted[i + 1]! - sorted[i]! : sorted[0]! + TAU - sorted[i]!;
    if (gap > width) {
      width = gap;
      start = sorted[i]!;
    }
  }
  return { start, width };
}

const BADGE_STEP = 19;
const BADGE_CLEARANCE = 14;
const BADGE_DIRECTIONS: readonly Point[] = [[1, -1], [1, 1], [-1, 1], [-1, -1]];

/** Where a curve point's badge goes: the first nearby spot clear of the label and both states. */
export function badgePosition(point: Point, boxes: readonly Box[]): Point {
  const clear = (q: Point) =>
    boxes.every(
      (b) => Math.abs(q[0] - b.x) >= b.width / 2 + BADGE_CLEARANCE || Math.abs(q[1] - b.y) >= b.height / 2 + BADGE_CLEARANCE,
    );
  for (let step = 1; step <= 8; step++) {
    const d = step * BADGE_STEP;
    for (const [ux, uy] of BADGE_DIRECTIONS) {
      const q: Point = [point[0] + ux * d, point[1] + uy * d];
      if (clear(q)) return q;
    }
  }
  const right = boxes.reduce((m, b) => Math.max(m, b.x + b.width / 2 + 15), point[0] + BADGE_STEP);
  return [right, point[1] + BADGE_STEP];
}

export interface FontLook {
  font_family?: unknown;
  bold?: unknown;
  italic?: unknown;
}

export interface FontStyle {
  fontFamily: string;
  fontWeight: 400 | 700;
  fontStyle: "italic" | "normal";
}

export const DEFAULT_FONT_FAMILY = '"Segoe UI", sans-serif';

export function fontStyle(look: FontLook | null | undefined): FontStyle {
  const family = look?.font_family;
  return {
    fontFamily: typeof family === "string" && family.trim() !== "" ? `${JSON.stringify(family)}, sans-serif` : DEFAULT_FONT_FAMILY,
    fontWeight: look?.bold === true ? 700 : 400,
    fontStyle: look?.italic === true ? "italic" : "normal",
  };
}

const DASHES: Readonly<Record<string, string>> = {
  dotted: "2 4",
  dashed: "8 5",
  "dash-dot": "8 4 2 4",
  "dash-dot-dot": "8 4 2 4 2 4",
};

export const dashPattern = (style: StrokeStyle | string | null | undefined): string | undefined =>
  typeof style === "string" && Object.hasOwn(DASHES, style) ? DASHES[style] : undefined;

/** Black or white, whichever reads better on a "#rrggbb" fill; none for other colour texts. */
export function contrastText(fill: string | null | undefined): "#000000" | "#ffffff" | undefined {
  if (typeof fill !== "string" || !/^#[0-9a-fA-F]{6}$/.test(fill)) return undefined;
  const channel = (offset: number) => {
    const c = parseInt(fill.slice(offset, offset + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  return (luminance + 0.05) / 0.05 >= 1.05 / (luminance + 0.05) ? "#000000" : "#ffffff";
}
