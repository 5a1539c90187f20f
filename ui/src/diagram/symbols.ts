// The symbols of terminals and bundle contacts, relative to the point where the wire attaches.
import type { Point } from "../records/presentation.ts";
import type { Extent } from "./snap.ts";

export interface TerminalSymbol {
  /** The polygon, or empty for a dot. */
  readonly points: readonly Point[];
  /** The radius of a dot, when the symbol is one. */
  readonly dot?: number;
  readonly extent: Extent;
}

const INPUT: TerminalSymbol = {
  points: [[-34, -5], [-8, -5], [0, 0], [-8, 5], [-34, 5]],
  extent: { left: -34, right: 0, top: -5, bottom: 5 },
};
const OUTPUT: TerminalSymbol = {
  points: [[0, -5], [26, -5], [34, 0], [26, 5], [0, 5]],
  extent: { left: 0, right: 34, top: -5, bottom: 5 },
};
const TWO_WAY: TerminalSymbol = {
  points: [[-34, 0], [-26, -5], [-8, -5], [0, 0], [-8, 5], [-26, 5]],
  extent: { left: -34, right: 0, top: -5, bottom: 5 },
};
const FLOATING: TerminalSymbol = { points: [], dot: 4, extent: { left: -4, right: 4, top: -4, bottom: 4 } };

/** The symbol of a terminal node by its kind; any other kind is a floating signal's dot. */
export function terminalSymbol(kind: string): TerminalSymbol {
  switch (kind) {
    case "input":
    case "in":
      return INPUT;
    case "output":
    case "out":
    case "buffer":
      return OUTPUT;
    case "inout":
    case "linkage":
      return TWO_WAY;
    default:
      return FLOATING;
  }
}

/** What a bundle carries: only outputs, inputs and outputs, only inputs, or no directed signal. */
export type BundleDirection = "out" | "both" | "in" | "none";

const BUNDLE_BASES: Readonly<Record<BundleDirection, readonly Point[]>> = {
  out: [[0, -9], [21, -9], [28, 0], [21, 9], [0, 9]],
  both: [[-28, 0], [-21, -9], [-7, -9], [0, 0], [-7, 9], [-21, 9]],
  in: [[-28, -9], [-7, -9], [0, 0], [-7, 9], [-28, 9]],
  none: [[0, -5], [5, 0], [0, 5], [-5, 0]],
};

/** A bundle contact's symbol at width w and height h, the base polygon scaled to them. */
export function bundleSymbol(direction: BundleDirection, width = 28, height = 18): TerminalSymbol {
  const w = Number.isFinite(width) ? width : 28;
  const h = Number.isFinite(height) ? height : 18;
  const sx = w / 28;
  const sy = h / 18;
  const points = (BUNDLE_BASES[direction] ?? BUNDLE_BASES.none).map(([x, y]) => [x * sx, y * sy] as Point);
  const extent: Extent =
    direction === "out"
      ? { left: 0, right: w, top: -h / 2, bottom: h / 2 }
      : direction === "both" || direction === "in"
        ? { left: -w, right: 0, top: -h / 2, bottom: h / 2 }
        : { left: -5 * sx, right: 5 * sx, top: -5 * sy, bottom: 5 * sy };
  return { points, extent };
}
