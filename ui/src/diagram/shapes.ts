// Block symbol shapes: the catalogue, every kind's outline in the unit square, rotation and
// mirroring, composite flattening and outline path text. Total over any record: previews never
// pass the engine's checks, so unknown kinds, short point lists and non-finite numbers fall back.
import type { Point, Shape, ShapeKind, ShapeKnot, ShapePart } from "../records/presentation.ts";

/** The shape picker's list, in its order. */
export const SHAPE_CATALOGUE: readonly (readonly [ShapeKind, string])[] = [
  ["rectangle", "Rectangle"],
  ["rounded-rectangle", "Rounded rectangle"],
  ["double-rectangle", "Double rectangle"],
  ["mux", "Mux"],
  ["alu", "ALU"],
  ["and", "AND"],
  ["or", "OR"],
  ["xor", "XOR"],
  ["nand", "NAND"],
  ["nor", "NOR"],
  ["xnor", "XNOR"],
  ["buffer", "Buffer"],
  ["inverter", "Inverter"],
  ["ellipse", "Ellipse"],
  ["diamond", "Diamond"],
  ["pentagon", "Pentagon"],
  ["octagon", "Octagon"],
  ["ground", "Ground"],
  ["arc", "Arc"],
  ["polygon", "Custom polygon"],
];

/** Every kind the engine stores; the last four are drawn but not offered in the catalogue. */
export const SHAPE_KINDS: readonly ShapeKind[] = [
  ...SHAPE_CATALOGUE.map(([kind]) => kind),
  "triangle",
  "polyline",
  "path",
  "composite",
];

export const DEFAULT_POLYGON: readonly Point[] = [[0, 0], [0.7, 0], [1, 0.5], [0.7, 1], [0, 1], [0.18, 0.5]];

/** Samples of one arc, one quadratic curve and one cubic segment; stored knots and hit tests rely on them. */
export const ARC_SAMPLES = 65;
export const QUADRATIC_SAMPLES = 49;
export const CUBIC_SAMPLES = 64;
/** Nesting levels below the root composite that are still drawn. */
export const MAX_SHAPE_DEPTH = 8;

/** The kinds drawn with an inversion bubble at their output. */
export const BUBBLE_KINDS: ReadonlySet<string> = new Set(["nand", "nor", "xnor", "inverter"]);
/** The bubble's circle, and how far the body is squeezed to make room for it. */
export const BUBBLE = { x: 0.94, y: 0.5, radius: 0.06, squeeze: 0.88 } as const;

export interface Outline {
  readonly outline: readonly Point[];
  /** Open polylines drawn over the outline. */
  readonly details: readonly (readonly Point[])[];
  readonly closed: boolean;
}

/** One drawn piece of a flattened shape: an outline in the block's unit square with its paint. */
export interface DrawnPart extends Outline {
  readonly fill?: string;
  readonly stroke?: string;
  readonly strokeWidth?: number;
  /** The knot path, kept for path text with curves (its knots mapped like the outline). */
  readonly knots?: readonly ShapeKnot[];
}

const KNOWN_KINDS: ReadonlySet<string> = new Set(SHAPE_KINDS);

export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const finitePoint = (p: unknown): p is Point =>
  Array.isArray(p) && p.length >= 2 && finite(p[0]) && finite(p[1]);

/** The kind a shape is drawn as: an unknown kind or a missing shape is a rectangle. */
export function shapeKind(shape: Shape | null | undefined): ShapeKind {
  const kind = shape?.kind;
  return typeof kind === "string" && KNOWN_KINDS.has(kind) ? kind : "rectangle";
}

/** The shape's finite points, in order. */
export function shapePoints(shape: Shape | null | undefined): Point[] {
  const points = shape?.points;
  return Array.isArray(points) ? points.filter(finitePoint).map(([x, y]) => [x, y] as Point) : [];
}

/** The shape's knots with finite points; a non-finite handle is left out. */
export function shapeKnots(shape: Shape | null | undefined): ShapeKnot[] {
  const knots = shape?.knots;
  if (!Array.isArray(knots)) return [];
  const result: ShapeKnot[] = [];
  for (const knot of knots) {
    if (!knot || !finitePoint(knot.point)) continue;
    const copy: { point: Point; incoming?: Point; outgoing?: Point } = { point: [knot.point[0], knot.point[1]] };
    if (finitePoint(knot.incoming)) copy.incoming = [knot.incoming[0], knot.incoming[1]];
    if (finitePoint(knot.outgoing)) copy.outgoing = [knot.outgoing[0], knot.outgoing[1]];
    result.push(copy);
  }
  return result;
}

export function rotationOf(shape: Shape | null | undefined): number {
  return finite(shape?.rotation) ? shape.rotation : 0;
}

/** Whether a block draws a shape other than an unrotated, unmirrored rectangle. */
export const isShaped = (shape: Shape | null | undefined): boolean =>
  shapeKind(shape) !== "rectangle" || rotationOf(shape) !== 0 || shape?.mirror_x === true || shape?.mirror_y === true;

/** Points of an elliptic arc from `from` to `to` degrees, both ends included. */
export function arcPoints(cx: number, cy: number, rx: number, ry: number, from: number, to: number): Point[] {
  const points: Point[] = [];
  for (let i = 0; i < ARC_SAMPLES; i++) {
    const angle = ((from + ((to - from) * i) / (ARC_SAMPLES - 1)) * Math.PI) / 180;
    points.push([cx + rx * Math.cos(angle), cy + ry * Math.sin(angle)]);
  }
  return points;
}

/** Points of a quadratic Bézier curve, both ends included. */
export function quadraticPoints(a: Point, via: Point, b: Point): Point[] {
  const points: Point[] = [];
  for (let i = 0; i < QUADRATIC_SAMPLES; i++) {
    const t = i / (QUADRATIC_SAMPLES - 1);
    const u = 1 - t;
    points.push([u * u * a[0] + 2 * u * t * via[0] + t * t * b[0], u * u * a[1] + 2 * u * t * via[1] + t * t * b[1]]);
  }
  return points;
}

export function cubicPoint(a: Point, c1: Point, c2: Point, b: Point, t: number): Point {
  const u = 1 - t;
  // Plain constants, not a destructured array: curves are sampled 64 times a segment.
  const w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return [w0 * a[0] + w1 * c1[0] + w2 * c2[0] + w3 * b[0], w0 * a[1] + w1 * c1[1] + w2 * c2[1] + w3 * b[1]];
}

/** Whether the segment from knot `a` to knot `b` is a curve. */
export const curvedSegment = (a: ShapeKnot, b: ShapeKnot) => a.outgoing != null || b.incoming != null;

/**
 * A knot path's samples: each segment contributes its start point, a curved one also the 63
 * points inside it (64 in all); an open path ends with its last knot.
 */
export function knotOutline(knots: readonly ShapeKnot[], closed: boolean): Point[] {
  const points: Point[] = [];
  const n = knots.length;
  const segments = closed ? n : n - 1;
  for (let i = 0; i < segments; i++) {
    const a = knots[i]!;
    const b = knots[(i + 1) % n]!;
    points.push(a.point);
    if (!curvedSegment(a, b)) continue;
    const c1 = a.outgoing ?? a.point;
    const c2 = b.incoming ?? b.point;
    for (let k = 1; k < CUBIC_SAMPLES; k++) points.push(cubicPoint(a.point, c1, c2, b.point, k / CUBIC_SAMPLES));
  }
  if (!closed && n > 0) points.push(knots[n - 1]!.point);
  return points;
}

const squeezeX = (points: readonly Point[], scale: number, shift = 0): Point[] =>
  points.map(([x, y]) => [shift + scale * x, y] as Point);

function orOutline(): Point[] {
  return [
    ...quadraticPoints([0, 0], [0.7, -0.02], [1, 0.5]),
    ...quadraticPoints([1, 0.5], [0.7, 1.02], [0, 1]),
    ...quadraticPoints([0, 1], [0.45, 0.5], [0, 0]),
  ];
}

/** Whether a shape's outline is closed: all but polylines, arcs and open paths. */
export function closedKind(shape: Shape | null | undefined): boolean {
  const kind = shapeKind(shape);
  if (kind === "polyline" || kind === "arc") return false;
  if (kind === "path") return shape?.closed !== false;
  return true;
}

/** The outline of a shape's own kind in the unit square, before rotation and mirroring. */
export function kindOutline(shape: Shape | null | undefined): Outline {
  const kind = shapeKind(shape);
  let outline: Point[];
  let details: Point[][] = [];
  switch (kind) {
    case "rounded-rectangle": {
      const r = 0.16;
      outline = [
        ...arcPoints(r, r, r, r, 180, 270),
        ...arcPoints(1 - r, r, r, r, 270, 360),
        ...arcPoints(1 - r, 1 - r, r, r, 0, 90),
        ...arcPoints(r, 1 - r, r, r, 90, 180),
      ];
      break;
    }
    case "double-rectangle":
      outline = [[0, 0], [1, 0], [1, 1], [0, 1]];
      details = [[[0.1, 0.1], [0.9, 0.1], [0.9, 0.9], [0.1, 0.9], [0.1, 0.1]]];
      break;
    case "mux":
      outline = [[0, 0], [1, 0.2], [1, 0.8], [0, 1]];
      break;
    case "alu":
      outline = [[0, 0], [1, 0.2], [1, 0.8], [0, 1], [0, 0.62], [0.2, 0.5], [0, 0.38]];
      break;
    case "and":
    case "nand":
      outline = [[0, 0], ...arcPoints(0.45, 0.5, 0.55, 0.5, -90, 90), [0, 1]];
      break;
    case "or":
    case "nor":
    case "xor":
    case "xnor":
      outline = orOutline();
      if (kind === "xor" || kind === "xnor") {
        outline = squeezeX(outline, 0.92, 0.08);
        details = [quadraticPoints([0, 0], [0.44, 0.5], [0, 1])];
      }
      break;
    case "buffer":
    case "inverter":
    case "triangle":
    case "ground":
      outline = [[0, 0], [1, 0.5], [0, 1]];
      break;
    case "pentagon":
    case "octagon": {
      const [count, start] = kind === "pentagon" ? [5, -90] : [8, 22.5];
      outline = [];
      for (let i = 0; i < count; i++) {
        const angle = ((start + (360 * i) / count) * Math.PI) / 180;
        outline.push([0.5 + 0.5 * Math.cos(angle), 0.5 + 0.5 * Math.sin(angle)]);
      }
      break;
    }
    case "ellipse":
      outline = arcPoints(0.5, 0.5, 0.5, 0.5, 0, 360);
      break;
    case "diamond":
      outline = [[0, 0.5], [0.5, 0], [1, 0.5], [0.5, 1]];
      break;
    case "polygon": {
      const points = shapePoints(shape);
      outline = points.length >= 3 ? points : DEFAULT_POLYGON.map(([x, y]) => [x, y] as Point);
      break;
    }
    case "arc": {
      const points = shapePoints(shape);
      outline = points.length >= 2 ? points : arcPoints(0.5, 0.5, 0.5, 0.5, 180, 360);
      break;
    }
    case "polyline":
      outline = shapePoints(shape);
      break;
    case "path":
      outline = knotOutline(shapeKnots(shape), shape?.closed !== false);
      break;
    default:
      outline = [[0, 0], [1, 0], [1, 1], [0, 1]];
  }
  if (BUBBLE_KINDS.has(kind)) {
    outline = squeezeX(outline, BUBBLE.squeeze);
    details = details.map((detail) => squeezeX(detail, BUBBLE.squeeze));
    details.push(arcPoints(BUBBLE.x, BUBBLE.y, BUBBLE.radius, BUBBLE.radius, 0, 360));
  }
  return { outline, details, closed: closedKind(shape) };
}

/** A unit-square map: rotation and mirroring about the centre, shrunk to stay inside the square. */
export type UnitMap = (p: Point) => Point;

export const identityMap: UnitMap = (p) => p;

export function transformMap(shape: Shape | null | undefined): UnitMap {
  const rotation = rotationOf(shape);
  const mirrorX = shape?.mirror_x === true;
  const mirrorY = shape?.mirror_y === true;
  if (rotation === 0 && !mirrorX && !mirrorY) return identityMap;
  // Quarter turns are exact, so turned pins and outlines land on whole units.
  const quarter = rotation % 90 === 0 ? (((rotation / 90) % 4) + 4) % 4 : -1;
  const angle = (rotation * Math.PI) / 180;
  const cos = quarter >= 0 ? [1, 0, -1, 0][quarter]! : Math.cos(angle);
  const sin = quarter >= 0 ? [0, 1, 0, -1][quarter]! : Math.sin(angle);
  const shrink = Math.abs(cos) + Math.abs(sin);
  return ([x, y]) => {
    const dx = (x - 0.5) * (mirrorX ? -1 : 1);
    const dy = (y - 0.5) * (mirrorY ? -1 : 1);
    return [0.5 + (dx * cos - dy * sin) / shrink, 0.5 + (dx * sin + dy * cos) / shrink];
  };
}

/** The map of a part's unit square into its bounds; non-finite bounds count as the whole square. */
export function boundsMap(bounds: unknown): UnitMap {
  const valid = Array.isArray(bounds) && bounds.length >= 4 && bounds.slice(0, 4).every(finite);
  const [x0, y0, x1, y1] = valid ? (bounds as number[]) : [0, 0, 1, 1];
  return ([x, y]) => [x0! + x * (x1! - x0!), y0! + y * (y1! - y0!)];
}

const compose = (outer: UnitMap, inner: UnitMap): UnitMap =>
  outer === identityMap ? inner : inner === identityMap ? outer : (p) => outer(inner(p));

const mapKnot = (map: UnitMap, knot: ShapeKnot): ShapeKnot => {
  const mapped: { point: Point; incoming?: Point; outgoing?: Point } = { point: map(knot.point) };
  if (knot.incoming) mapped.incoming = map(knot.incoming);
  if (knot.outgoing) mapped.outgoing = map(knot.outgoing);
  return mapped;
};

const colour = (v: unknown) => (typeof v === "string" ? v : undefined);

interface Paint {
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
}

function collectParts(shape: Shape | null | undefined, map: UnitMap, paint: Paint, depth: number, out: DrawnPart[]): void {
  if (depth > MAX_SHAPE_DEPTH) return;
  const own = compose(map, transformMap(shape));
  if (shapeKind(shape) === "composite") {
    const parts = Array.isArray(shape?.parts) ? shape.parts : [];
    for (const part of parts as readonly ShapePart[]) {
      if (!part) continue;
      const inner: Paint = {
        fill: colour(part.fill) ?? paint.fill,
        stroke: colour(part.stroke) ?? paint.stroke,
        strokeWidth: finite(part.stroke_width) ? part.stroke_width : paint.strokeWidth,
      };
      collectParts(part.shape, compose(own, boundsMap(part.bounds)), inner, depth + 1, out);
    }
    return;
  }
  const { outline, details, closed } = kindOutline(shape);
  const drawn: { -readonly [K in keyof DrawnPart]: DrawnPart[K] } = {
    outline: outline.map(own),
    details: details.map((detail) => detail.map(own)),
    closed,
  };
  if (shapeKind(shape) === "path") drawn.knots = shapeKnots(shape).map((knot) => mapKnot(own, knot));
  if (paint.fill !== undefined) drawn.fill = paint.fill;
  if (paint.stroke !== undefined) drawn.stroke = paint.stroke;
  if (paint.strokeWidth !== undefined) drawn.strokeWidth = paint.strokeWidth;
  out.push(drawn);
}

/**
 * Every drawn piece of a shape in the block's unit square. A composite's parts are mapped into
 * their bounds and through the composite's rotation and mirroring; an outer part's paint applies
 * to inner outlines that have none of their own. Shapes more than eight levels deep are left out.
 */
export function shapeParts(shape: Shape | null | undefined, transformed = true): DrawnPart[] {
  const out: DrawnPart[] = [];
  const root = transformed ? shape : shape ? { ...shape, rotation: 0, mirror_x: false, mirror_y: false } : shape;
  collectParts(root, identityMap, {}, 0, out);
  return out;
}

/**
 * The outline of a shape in the unit square, rotated and mirrored unless asked otherwise; a
 * composite's first piece is its outline and the others' outlines join its details.
 */
export function shapeOutline(shape: Shape | null | undefined, transformed = true): Outline {
  const parts = shapeParts(shape, transformed);
  const [first, ...rest] = parts;
  if (!first) return { outline: [], details: [], closed: false };
  if (rest.length === 0) return first;
  return {
    outline: first.outline,
    details: [...first.details, ...rest.flatMap((part) => [part.outline, ...part.details])],
    closed: first.closed,
  };
}

/** A block size as drawn: previews may carry any number, and one that is not a positive finite number counts as the least size. */
export const drawnSize = (v: number) => (finite(v) && v > 0 ? v : 16);

/** A coordinate to three decimals, trailing zeros dropped, written without floating-point printing. */
export const coordinateText = (v: number): string => {
  const thousandths = Math.round(v * 1000);
  if (thousandths === 0) return "0";
  if (thousandths % 1000 === 0) return String(thousandths / 1000);
  const whole = Math.abs(thousandths);
  let fraction = whole % 1000;
  let digits = 3;
  while (fraction % 10 === 0) {
    fraction /= 10;
    digits -= 1;
  }
  return `${thousandths < 0 ? "-" : ""}${Math.floor(whole / 1000)}.${String(fraction).padStart(digits, "0")}`;
};
const at = ([x, y]: Point, width: number, height: number) => `${coordinateText((x - 0.5) * width)} ${coordinateText((y - 0.5) * height)}`;

/**
 * Path text of an outline at block coordinates around the block's centre; a knot path (given
 * as its knots) draws its curved segments with "C".
 */
export function outlinePath(
  outline: readonly Point[] | readonly ShapeKnot[],
  width: number,
  height: number,
  closed: boolean,
): string {
  if (outline.length === 0) return "";
  width = drawnSize(width);
  height = drawnSize(height);
  const first = outline[0]!;
  if (!Array.isArray(first)) return knotPath(outline as readonly ShapeKnot[], width, height, closed);
  const points = outline as readonly Point[];
  const parts = points.map((p, i) => `${i === 0 ? "M" : "L"}${at(p, width, height)}`);
  return closed ? `${parts.join(" ")} Z` : parts.join(" ");
}

function knotPath(knots: readonly ShapeKnot[], width: number, height: number, closed: boolean): string {
  const parts = [`M${at(knots[0]!.point, width, height)}`];
  const segments = closed ? knots.length : knots.length - 1;
  for (let i = 0; i < segments; i++) {
    const a = knots[i]!;
    const b = knots[(i + 1) % knots.length]!;
    if (curvedSegment(a, b)) {
      parts.push(`C${at(a.outgoing ?? a.point, width, height)} ${at(b.incoming ?? b.point, width, height)} ${at(b.point, width, height)}`);
    } else if (!(closed && i === knots.length - 1)) {
      parts.push(`L${at(b.point, width, height)}`);
    }
  }
  return closed ? `${parts.join(" ")} Z` : parts.join(" ");
}

/** Path text of one drawn piece: its knots when it is a knot path, else its sampled outline. */
export function partPath(part: DrawnPart, width: number, height: number): string {
  return part.knots && part.knots.length > 0
    ? outlinePath(part.knots, width, height, part.closed)
    : outlinePath(part.outline, width, height, part.closed);
}
