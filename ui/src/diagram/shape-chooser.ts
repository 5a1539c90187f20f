// The shape chooser's logic: the kinds it offers, a kind chosen over the old shape, and the
// editing of a custom polygon's vertices (3 to 512, each within the unit square).
import type { Point, Shape, ShapeKind } from "../records/presentation.ts";
import { DEFAULT_POLYGON, SHAPE_CATALOGUE } from "./shapes.ts";

export const MIN_VERTICES = 3;
export const MAX_VERTICES = 512;
/** The preview draws the shape as a block of this size about the origin. */
export const PREVIEW_WIDTH = 180;
export const PREVIEW_HEIGHT = 100;

/** The options of the "Shape" select for a current kind: the catalogue, and the current kind when it is none of it. */
export function shapeOptions(current: string): readonly (readonly [string, string])[] {
  if (SHAPE_CATALOGUE.some(([kind]) => kind === current)) return SHAPE_CATALOGUE;
  const caption = current === "path" ? "Custom outline" : current === "polyline" ? "Open outline" : "Composite symbol";
  return [...SHAPE_CATALOGUE, [current, caption]];
}

/** The shape after choosing a kind: the old rotation and mirrors kept; a polygon keeps its old points or takes the default one. */
export function chooseKind(old: Shape, kind: ShapeKind): Shape {
  const next: { -readonly [K in keyof Shape]: Shape[K] } = { kind };
  if (old.rotation !== undefined) next.rotation = old.rotation;
  if (old.mirror_x !== undefined) next.mirror_x = old.mirror_x;
  if (old.mirror_y !== undefined) next.mirror_y = old.mirror_y;
  if (kind === "polygon") next.points = old.points && old.points.length > 0 ? old.points.map((p) => [p[0], p[1]] as Point) : [...DEFAULT_POLYGON];
  return next;
}

const clamp = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** The polygon's vertices, or the default polygon when it has none. */
export const vertices = (shape: Shape): readonly Point[] => (shape.points && shape.points.length > 0 ? shape.points : DEFAULT_POLYGON);

/** Where a vertex stands in the preview. */
export const previewPoint = (p: Point): Point => [(p[0] - 0.5) * PREVIEW_WIDTH, (p[1] - 0.5) * PREVIEW_HEIGHT];

/** The unit-square point under a preview point, clamped. */
export const unitPoint = (px: number, py: number): Point => [clamp((px + PREVIEW_WIDTH / 2) / PREVIEW_WIDTH), clamp((py + PREVIEW_HEIGHT / 2) / PREVIEW_HEIGHT)];

/** The shape with one vertex replaced. */
export function setVertex(shape: Shape, index: number, point: Point): Shape {
  const points = vertices(shape).slice();
  if (index < 0 || index >= points.length) return shape;
  points[index] = [clamp(point[0]), clamp(point[1])];
  return { ...shape, points };
}

/** The shape with one vertex moved by a step, clamped to the unit square. */
export function nudgeVertex(shape: Shape, index: number, dx: number, dy: number): Shape {
  const at = vertices(shape)[index];
  return at ? setVertex(shape, index, [at[0] + dx, at[1] + dy]) : shape;
}

/** A new vertex halfway to the next one (the first after the last), selected; null at the limit. */
export function addVertex(shape: Shape, selected: number): { shape: Shape; selected: number } | null {
  const points = vertices(shape).slice();
  if (points.length >= MAX_VERTICES) return null;
  const i = Math.min(Math.max(0, selected), points.length - 1);
  const a = points[i]!, b = points[(i + 1) % points.length]!;
  points.splice(i + 1, 0, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2]);
  return { shape: { ...shape, points }, selected: i + 1 };
}

/** The selected vertex removed and vertex 0 selected; null at 3 vertices or fewer. */
export function removeVertex(shape: Shape, selected: number): { shape: Shape; selected: number } | null {
  const points = vertices(shape).slice();
  if (points.length <= MIN_VERTICES || selected < 0 || selected >= points.length) return null;
  points.splice(selected, 1);
  return { shape: { ...shape, points }, selected: 0 };
}
