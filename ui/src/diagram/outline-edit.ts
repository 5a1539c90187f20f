// The editable form of any shape (knot paths, composites of them) and the operations of the
// outline editor. Every operation returns a new shape; coordinates stay within the unit square.
import type { Point, Shape, ShapeKnot, ShapePart } from "../records/presentation.ts";
import {
  BUBBLE_KINDS,
  closedKind,
  curvedSegment,
  finite,
  identityMap,
  kindOutline,
  MAX_SHAPE_DEPTH,
  shapeKind,
  shapeKnots,
  shapeParts,
  transformMap,
  boundsMap,
  type UnitMap,
} from "./shapes.ts";

/** The most knots an outline may have. */
export const MAX_KNOTS = 512;
/** Handle length of a quarter circle of radius 1 drawn as one cubic segment. */
export const CIRCLE_HANDLE = 0.5522847498307936;

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);
const clampPoint = ([x, y]: Point): Point => [clamp01(x), clamp01(y)];

type MutableKnot = { point: Point; incoming?: Point; outgoing?: Point };

const knot = (point: Point, incoming?: Point, outgoing?: Point): ShapeKnot => {
  const k: MutableKnot = { point };
  if (incoming) k.incoming = incoming;
  if (outgoing) k.outgoing = outgoing;
  return k;
};

const mapKnot = (k: ShapeKnot, map: (p: Point) => Point): ShapeKnot =>
  knot(map(k.point), k.incoming ? map(k.incoming) : undefined, k.outgoing ? map(k.outgoing) : undefined);

/** The form a shape keeps its rotation and mirroring in. */
function withTransform(from: Shape, to: Shape): Shape {
  const result: Shape = { ...to };
  if (finite(from.rotation) && from.rotation !== 0) result.rotation = from.rotation;
  if (from.mirror_x) result.mirror_x = true;
  if (from.mirror_y) result.mirror_y = true;
  return result;
}

function ellipseKnots(): ShapeKnot[] {
  const h = CIRCLE_HANDLE / 2;
  return [
    knot([1, 0.5], [1, 0.5 - h], [1, 0.5 + h]),
    knot([0.5, 1], [0.5 + h, 1], [0.5 - h, 1]),
    knot([0, 0.5], [0, 0.5 + h], [0, 0.5 - h]),
    knot([0.5, 0], [0.5 - h, 0], [0.5 + h, 0]),
  ];
}

function andKnots(): ShapeKnot[] {
  const hx = 0.55 * CIRCLE_HANDLE;
  const hy = 0.5 * CIRCLE_HANDLE;
  return [
    knot([0, 0]),
    knot([0.45, 0], undefined, [0.45 + hx, 0]),
    knot([1, 0.5], [1, 0.5 - hy], [1, 0.5 + hy]),
    knot([0.45, 1], [0.45 + hx, 1]),
    knot([0, 1]),
  ];
}

function orKnots(): ShapeKnot[] {
  return [
    knot([0, 0], [0.3, 1 / 3], [(0.7 * 2) / 3, 0]),
    knot([1, 0.5], [0.8, 1 / 6], [0.8, 5 / 6]),
    knot([0, 1], [(0.7 * 2) / 3, 1], [0.3, 2 / 3]),
  ];
}

const path = (knots: ShapeKnot[], closed: boolean): Shape =>
  closed ? { kind: "path", knots } : { kind: "path", knots, closed: false };

const squeeze = (scale: number, shift = 0) => ([x, y]: Point): Point => [shift + scale * x, y];

/** The main outline of a kind as a knot path, before its details. */
function mainPath(shape: Shape): Shape {
  const kind = shapeKind(shape);
  let knots: ShapeKnot[];
  if (kind === "ellipse") knots = ellipseKnots();
  else if (kind === "and" || kind === "nand") knots = andKnots();
  else if (kind === "or" || kind === "nor" || kind === "xor" || kind === "xnor") {
    knots = orKnots();
    if (kind === "xor" || kind === "xnor") knots = knots.map((k) => mapKnot(k, squeeze(0.92, 0.08)));
  } else {
    // Bubble kinds come out of kindOutline already squeezed.
    return path(kindOutline(shape).outline.map((p) => knot(p)), closedKind(shape));
  }
  if (BUBBLE_KINDS.has(kind)) knots = knots.map((k) => mapKnot(k, squeeze(0.88)));
  return path(knots, true);
}

const emptyBounds = (bounds: readonly number[]) => !(bounds[2]! > bounds[0]! && bounds[3]! > bounds[1]!);

function editableAt(shape: Shape | null | undefined, depth: number): Shape {
  const source: Shape = shape ?? { kind: "rectangle" };
  const kind = shapeKind(source);
  if (kind === "path") return { ...source, knots: shapeKnots(source) };
  if (kind === "composite") {
    const parts: ShapePart[] = [];
    for (const part of Array.isArray(source.parts) ? source.parts : []) {
      if (!part) continue;
      const bounds = Array.isArray(part.bounds) && part.bounds.every(finite) ? part.bounds : ([0, 0, 1, 1] as const);
      if (!emptyBounds(bounds)) {
        parts.push({ ...part, bounds, shape: depth < MAX_SHAPE_DEPTH ? editableAt(part.shape, depth + 1) : part.shape });
        continue;
      }
      // A part squashed to a line cannot be edited in its own square: its drawn outlines become
      // paths of the whole square.
      const map = boundsMap(bounds);
      for (const drawn of shapeParts(part.shape)) {
        const knots = drawn.outline.map((p) => knot(clampPoint(map(p))));
        if (knots.length === 0) continue;
        const replaced: ShapePart = { ...part, bounds: [0, 0, 1, 1], shape: path(knots, drawn.closed) };
        parts.push(replaced);
      }
    }
    return { ...source, parts };
  }
  const main = mainPath(source);
  const extra: ShapePart[] = [];
  if (kind === "double-rectangle") {
    extra.push({ bounds: [0, 0, 1, 1], fill: "none", shape: path(([[0.1, 0.1], [0.9, 0.1], [0.9, 0.9], [0.1, 0.9]] as Point[]).map((p) => knot(p)), true) });
  }
  if (kind === "xor" || kind === "xnor") {
    const back = path([knot([0, 0], undefined, [(0.44 * 2) / 3, 1 / 3]), knot([0, 1], [(0.44 * 2) / 3, 2 / 3])], false);
    extra.push({ bounds: [0, 0, kind === "xor" ? 1 : 0.88, 1], fill: "none", shape: back });
  }
  if (BUBBLE_KINDS.has(kind)) extra.push({ bounds: [0.88, 0.44, 1, 0.56], shape: path(ellipseKnots(), true) });
  if (extra.length === 0) return withTransform(source, main);
  return withTransform(source, { kind: "composite", parts: [{ bounds: [0, 0, 1, 1], shape: main }, ...extra] });
}

/** The editable form of a shape: knot paths, alone or as the parts of a composite. */
export function editableShape(shape: Shape | null | undefined): Shape {
  return editableAt(shape, 0);
}

/** One editable path of a shape tree: its index path and the maps to and from the root's square. */
export interface EditablePiece {
  readonly path: readonly number[];
  readonly shape: Shape;
  readonly toRoot: UnitMap;
  readonly fromRoot: UnitMap;
}

/** The inverse of an affine map of the unit square, through the two edge vectors of its image. */
export function inverseMap(map: UnitMap): UnitMap {
  const [ox, oy] = map([0, 0]);
  const [ax, ay] = map([1, 0]);
  const [bx, by] = map([0, 1]);
  const e1 = [ax - ox, ay - oy] as const;
  const e2 = [bx - ox, by - oy] as const;
  const det = e1[0] * e2[1] - e1[1] * e2[0];
  if (det === 0 || !Number.isFinite(det)) return () => [0, 0];
  return ([x, y]) => {
    const px = x - ox;
    const py = y - oy;
    return [(px * e2[1] - py * e2[0]) / det, (e1[0] * py - e1[1] * px) / det];
  };
}

/** Every path of a shape tree whose square is not empty, in drawing order. */
export function editablePieces(shape: Shape): EditablePiece[] {
  const pieces: EditablePiece[] = [];
  const visit = (node: Shape, at: number[], map: UnitMap, depth: number) => {
    if (depth > MAX_SHAPE_DEPTH) return;
    const kind = shapeKind(node);
    if (kind === "path") {
      const toRoot: UnitMap = depth === 0 ? identityMap : (p) => map(transformMap(node)(p));
      pieces.push({ path: at, shape: node, toRoot, fromRoot: inverseMap(toRoot) });
      return;
    }
    if (kind !== "composite") return;
    const own: UnitMap = depth === 0 ? identityMap : (p) => map(transformMap(node)(p));
    (node.parts ?? []).forEach((part, i) => {
      if (!part || !Array.isArray(part.bounds) || !part.bounds.every(finite) || emptyBounds(part.bounds)) return;
      const bounds = boundsMap(part.bounds);
      visit(part.shape, [...at, i], (p) => own(bounds(p)), depth + 1);
    });
  };
  visit(shape, [], identityMap, 0);
  return pieces;
}

/** The shape at an index path of a composite tree ([] is the root), or null. */
export function partAt(shape: Shape, at: readonly number[]): Shape | null {
  let node: Shape | undefined = shape;
  for (const i of at) node = node?.parts?.[i]?.shape;
  return node ?? null;
}

/** The tree with the part at an index path changed; an index path that leads nowhere changes nothing. */
export function patchPart(shape: Shape, at: readonly number[], patch: (part: ShapePart) => ShapePart): Shape {
  if (at.length === 0) return shape;
  const [i, ...rest] = at as [number, ...number[]];
  const part = shape.parts?.[i];
  if (!part) return shape;
  const parts = [...shape.parts!];
  parts[i] = rest.length === 0 ? patch(part) : { ...part, shape: patchPart(part.shape, rest, patch) };
  return { ...shape, parts };
}

/** The tree with the shape at an index path replaced. */
export function replacePart(shape: Shape, at: readonly number[], replacement: Shape): Shape {
  return at.length === 0 ? replacement : patchPart(shape, at, (part) => ({ ...part, shape: replacement }));
}

const isClosed = (shape: Shape) => shape.closed !== false;
const withKnots = (shape: Shape, knots: ShapeKnot[]): Shape => ({ ...shape, knots });

export type KnotHandle = "point" | "incoming" | "outgoing";

/** A knot's point moved with its handles, or one handle alone; everything clamped to the square. */
export function moveKnot(shape: Shape, index: number, handle: KnotHandle, to: Point): Shape {
  const knots = shapeKnots(shape);
  const k = knots[index];
  if (!k || !finite(to[0]) || !finite(to[1])) return shape;
  const target = clampPoint(to);
  let moved: ShapeKnot;
  if (handle === "point") {
    const dx = target[0] - k.point[0];
    const dy = target[1] - k.point[1];
    const shift = (p: Point): Point => clampPoint([p[0] + dx, p[1] + dy]);
    moved = knot(target, k.incoming ? shift(k.incoming) : undefined, k.outgoing ? shift(k.outgoing) : undefined);
  } else if (handle === "incoming") {
    moved = knot(k.point, target, k.outgoing ?? undefined);
  } else {
    moved = knot(k.point, k.incoming ?? undefined, target);
  }
  const next = [...knots];
  next[index] = moved;
  return withKnots(shape, next);
}

const mid = (a: Point, b: Point): Point => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];

/**
 * A knot inserted after knot i: a straight segment's midpoint, or a curve split at its middle
 * (de Casteljau). Null at 512 knots or after the last knot of an open path.
 */
export function insertKnot(shape: Shape, index: number): Shape | null {
  const knots = shapeKnots(shape);
  const n = knots.length;
  if (n >= MAX_KNOTS || n === 0 || index < 0 || index >= n) return null;
  if (!isClosed(shape) && index === n - 1) return null;
  const a = knots[index]!;
  const j = (index + 1) % n;
  const b = knots[j]!;
  const next = [...knots];
  if (!curvedSegment(a, b)) {
    next.splice(index + 1, 0, knot(mid(a.point, b.point)));
    return withKnots(shape, next);
  }
  const p1 = a.outgoing ?? a.point;
  const p2 = b.incoming ?? b.point;
  const q0 = mid(a.point, p1);
  const q1 = mid(p1, p2);
  const q2 = mid(p2, b.point);
  const r0 = mid(q0, q1);
  const r1 = mid(q1, q2);
  next[index] = knot(a.point, a.incoming ?? undefined, a.outgoing ? q0 : undefined);
  next[j] = knot(b.point, b.incoming ? q2 : undefined, b.outgoing ?? undefined);
  next.splice(index + 1, 0, knot(mid(r0, r1), r0, r1));
  return withKnots(shape, next);
}

/** Segment i (from knot i to the next) made a curve, or straight again when it is one. */
export function toggleCurve(shape: Shape, index: number): Shape {
  const knots = shapeKnots(shape);
  const n = knots.length;
  if (n < 2 || index < 0 || index >= n || (!isClosed(shape) && index === n - 1)) return shape;
  const j = (index + 1) % n;
  const a = knots[index]!;
  const b = knots[j]!;
  const next = [...knots];
  if (curvedSegment(a, b)) {
    next[index] = knot(a.point, a.incoming ?? undefined);
    next[j] = knot(b.point, undefined, b.outgoing ?? undefined);
  } else {
    const along = (t: number): Point => [a.point[0] + (b.point[0] - a.point[0]) * t, a.point[1] + (b.point[1] - a.point[1]) * t];
    next[index] = knot(a.point, a.incoming ?? undefined, along(1 / 3));
    next[j] = knot(b.point, along(2 / 3), b.outgoing ?? undefined);
  }
  return withKnots(shape, next);
}

/** How far a handle offset d from p may reach, both ways, before leaving the square (at most 1). */
function handleScale(p: Point, d: Point): number {
  let scale = 1;
  for (const axis of [0, 1] as const) {
    const v = d[axis];
    if (v === 0) continue;
    const room = Math.min(p[axis], 1 - p[axis]);
    scale = Math.min(scale, Math.max(0, room) / Math.abs(v));
  }
  return scale;
}

/** Every knot given handles along its neighbours' chord; an open path's ends get one handle each. */
export function smoothPath(shape: Shape): Shape {
  const knots = shapeKnots(shape);
  const n = knots.length;
  if (n < 2) return shape;
  const closed = isClosed(shape);
  const next = knots.map((k, i) => {
    const prev = closed ? knots[(i + n - 1) % n]! : knots[Math.max(0, i - 1)]!;
    const after = closed ? knots[(i + 1) % n]! : knots[Math.min(n - 1, i + 1)]!;
    const raw: Point = [(after.point[0] - prev.point[0]) / 6, (after.point[1] - prev.point[1]) / 6];
    const s = handleScale(k.point, raw);
    const d: Point = [raw[0] * s, raw[1] * s];
    const incoming: Point = clampPoint([k.point[0] - d[0], k.point[1] - d[1]]);
    const outgoing: Point = clampPoint([k.point[0] + d[0], k.point[1] + d[1]]);
    return knot(k.point, !closed && i === 0 ? undefined : incoming, !closed && i === n - 1 ? undefined : outgoing);
  });
  return withKnots(shape, next);
}
