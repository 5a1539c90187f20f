// The diagram grid record: spacing in world units, what is drawn and how visibly.
import { isPlainObject, rangedNumber } from "./values.ts";

export type GridDisplay = "dots" | "lines" | "both" | "off";

export interface GridRecord {
  readonly spacing: number;
  readonly display: GridDisplay;
  readonly visibility: number;
}

export const defaultGrid: GridRecord = { spacing: 8, display: "dots", visibility: 0.6 };

const DISPLAYS: readonly string[] = ["dots", "lines", "both", "off"];

/** A valid grid record from a value of any shape; other keys are the caller's to keep. */
export function normalizeGrid(value: unknown): GridRecord {
  if (!isPlainObject(value)) return defaultGrid;
  const { spacing, display, visibility } = value;
  return {
    spacing: Number.isInteger(spacing) && (spacing as number) >= 2 && (spacing as number) <= 64 ? (spacing as number) : 8,
    display: typeof display === "string" && DISPLAYS.includes(display) ? (display as GridDisplay) : "dots",
    visibility: rangedNumber(visibility, 0.6, 0.1, 1),
  };
}
