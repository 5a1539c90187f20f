// Grid snapping of diagram coordinates and sizes, the grid layer's display metrics, and the grid
// boxes of terminals. Snapping is the one place diagram geometry fails: callers turn the
// sentence into their gesture's message.
import { normalizeGrid } from "../shared/grid.ts";

export const CONTACT_DIRECTION_SENTENCE = "A contact needs one orthogonal outward direction.";
export const FINITE_COORDINATE_SENTENCE = "A diagram coordinate must be finite.";

/** A failure of grid snapping; its message is one of the two sentences above. */
export class GeometryError extends Error {
  override readonly name = "GeometryError";
}

/** The grid spacing as the preferences read it: an integer 2..64, else 8. */
export const gridSpacing = (spacing: unknown): number =>
  Number.isInteger(spacing) && (spacing as number) >= 2 && (spacing as number) <= 64
    ? (spacing as number)
    : normalizeGrid({ spacing }).spacing;

const noNegativeZero = (v: number) => (v === 0 ? 0 : v);

/** A coordinate on the nearest grid line. */
export function snap(value: number, spacing: unknown): number {
  if (!Number.isFinite(value)) throw new GeometryError(FINITE_COORDINATE_SENTENCE);
  const s = gridSpacing(spacing);
  return noNegativeZero(Math.round(value / s) * s);
}

/** A size on an even multiple of the grid, at least the minimum rounded up to one. */
export function snapSize(value: number, minimum: number, spacing: unknown): number {
  if (!Number.isFinite(value) || !Number.isFinite(minimum)) throw new GeometryError(FINITE_COORDINATE_SENTENCE);
  const step = 2 * gridSpacing(spacing);
  return noNegativeZero(Math.max(Math.ceil(minimum / step) * step, Math.round(value / step) * step));
}

export interface GridMetrics {
  /** Spacing of the drawn minor points, world units. */
  readonly spacing: number;
  readonly major: number;
  readonly dotRadius: number;
  readonly majorDotRadius: number;
  readonly lineWidth: number;
}

/** What the grid layer draws at scale `zoom`: points never closer than 7 screen pixels. */
export function gridDisplay(spacing: unknown, zoom: number): GridMetrics {
  const s = gridSpacing(spacing);
  const k = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  const drawn = s * 2 ** Math.max(0, Math.ceil(Math.log2(7 / (s * k))));
  return { spacing: drawn, major: 4 * drawn, dotRadius: 0.85 / k, majorDotRadius: 1.15 / k, lineWidth: 0.6 / k };
}

export interface Extent {
  readonly left: number;
  readonly right: number;
  readonly top: number;
  readonly bottom: number;
}

export interface GridBox {
  /** Centre. */
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

/** The obstacle box of an extent around (x, y): one unit of room, widened out to grid lines. */
export function gridRect(x: number, y: number, extent: Extent, spacing: unknown): GridBox {
  const g = gridSpacing(spacing);
  const left = Math.floor((x + extent.left - 1) / g) * g;
  const right = Math.ceil((x + extent.right + 1) / g) * g;
  const top = Math.floor((y + extent.top - 1) / g) * g;
  const bottom = Math.ceil((y + extent.bottom + 1) / g) * g;
  return { x: (left + right) / 2, y: (top + bottom) / 2, width: right - left, height: bottom - top };
}

/**
 * Where a block's title stands, relative to its centre: inside the top of a plain block, above
 * a shaped one with room for the text on the grid.
 */
export function titleBaseline(height: number, shaped: boolean, spacing: unknown): number {
  if (!shaped) return -height / 2 + 20;
  const g = gridSpacing(spacing);
  return -height / 2 - Math.ceil((18 + g) / g) * g;
}
