// Keys that tell apart every value a layout can tell apart: -0 from 0, NaN and the infinities,
// so that a layout kept for equal keys equals one made from scratch.
import type { Box } from "./fsm-geometry.ts";

/** A key of numbers and records that tells apart every value the layout can tell apart (-0, NaN, infinities). */
export function exactKey(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    typeof v === "number" ? (Object.is(v, -0) ? "-0" : Number.isFinite(v) ? v : String(v)) : v === undefined ? "~" : v,
  );
}

/** A number's text that keeps -0 apart from 0. */
export const numberKey = (n: number): string => (Object.is(n, -0) ? "-0" : String(n));

/** A state's place, size and shape as a key. */
export const stateKey = (s: { x: number; y: number; width: number; height: number; shapeKind?: string } | undefined): string =>
  s ? `${numberKey(s.x)},${numberKey(s.y)},${numberKey(s.width)},${numberKey(s.height)},${s.shapeKind ?? ""}` : "-";

/** Points as a key. */
export function pointsKey(points: readonly (readonly [number, number])[] | null | undefined): string {
  if (!points) return "-";
  let text = "";
  for (const p of points) text += `${numberKey(p[0])} ${numberKey(p[1])};`;
  return text;
}

/** Boxes as a key. */
export function boxesKey(boxes: readonly Box[]): string {
  let text = "";
  for (const b of boxes) text += `${numberKey(b.x)},${numberKey(b.y)},${numberKey(b.width)},${numberKey(b.height)};`;
  return text;
}

