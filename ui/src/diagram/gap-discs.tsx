// The black discs of a wire's crossing gaps inside its mask. A long wire of a large view crosses
// hundreds of others; when a dragged block's wires move, a few of its gaps come and go. The discs
// are cut into runs whose ends depend on the gaps themselves (not on their count before them), so
// a gap added or removed changes the one run it falls in and every other run keeps its text, and
// with it its element untouched. The masks stand together in the drawing's definitions, apart from
// their wires: a wire whose gaps alone changed redraws its mask and nothing of the wire itself. Each disc is a zero-length stroke with round caps: a few bytes of
// path per gap for the browser to read again, where two arcs took four times as many.
import { type ReactElement, memo } from "react";
import type { DiagramLayout } from "./layout.ts";
import { pathPoints } from "./router.ts";

interface XY {
  readonly x: number;
  readonly y: number;
}

export interface GapRun {
  /** The run's last gap: distinct within a wire, and kept while the run's end stays. */
  readonly key: string;
  readonly d: string;
}

/** About one gap in this many ends a run; no run holds more than `LONGEST`. */
const SPREAD = 32;
const LONGEST = 4 * SPREAD;

/** Whether a run ends at this gap: a hash of its place, so that the same gap ends a run in any list. */
function endsRun(p: XY): boolean {
  const h = Math.imul(Math.round(p.x * 4) | 0, 73856093) ^ Math.imul(Math.round(p.y * 4) | 0, 19349663);
  return ((h >>> 7) & (SPREAD - 1)) === 0;
}

const disc = (p: XY): string => `M${p.x} ${p.y}h0`;

// Runs already written, by where they start and end, each with its own gaps: a new list with the
// same gaps in a run takes its text from here instead of writing it again.
const written = new Map<string, { readonly points: readonly XY[]; readonly d: string }>();
const WRITTEN_LIMIT = 20_000;
const byList = new WeakMap<readonly XY[], readonly GapRun[]>();

function sameRun(a: readonly XY[], from: number, b: readonly XY[], start: number, count: number): boolean {
  for (let i = 0; i < count; i++) {
    const p = a[from + i]!, q = b[start + i]!;
    if (p.x !== q.x || p.y !== q.y) return false;
  }
  return true;
}

/** A wire's gaps (in their point order) as runs of disc paths, drawn with round caps. */
export function gapRuns(gaps: readonly XY[]): readonly GapRun[] {
  const known = byList.get(gaps);
  if (known) return known;
  const runs: GapRun[] = [];
  let start = 0;
  for (let i = 0; i < gaps.length; i++) {
    if (i + 1 < gaps.length && i - start + 1 < LONGEST && !endsRun(gaps[i]!)) continue;
    const first = gaps[start]!, last = gaps[i]!;
    const count = i - start + 1;
    const id = `${count}|${first.x},${first.y}|${last.x},${last.y}`;
    const old = written.get(id);
    let d: string;
    if (old && sameRun(old.points, 0, gaps, start, count)) d = old.d;
    else {
      d = "";
      for (let k = start; k <= i; k++) d += disc(gaps[k]!);
      if (written.size >= WRITTEN_LIMIT) written.clear();
      written.set(id, { points: gaps.slice(start, i + 1), d });
    }
    runs.push({ key: `${last.x},${last.y}`, d });
    start = i + 1;
  }
  byList.set(gaps, runs);
  return runs;
}

/** The discs of radius `r` of one wire's gaps, one path per run. */
export const GapDiscs = memo(function GapDiscs({ gaps, r }: { readonly gaps: readonly XY[]; readonly r: number }): ReactElement {
  return (
    <g fill="none" stroke="black" strokeWidth={2 * r} strokeLinecap="round">
      {gapRuns(gaps).map((run) => (
        <path key={run.key} d={run.d} />
      ))}
    </g>
  );
});

interface Bounds {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

// By margin, then by the path itself: a path's text keeps its hash, a key built from it would not.
const boundsOfPaths = new Map<number, Map<string, Bounds | null>>();

/**
 * Where a wire's path can paint, with room for its stroke, end marks and markers: a crossing mask
 * over this area draws the same as one over the world, and stays put when another block moves.
 */
function pathBounds(path: string | null, margin: number): Bounds | null {
  if (path === null) return null;
  let known = boundsOfPaths.get(margin);
  if (known === undefined) boundsOfPaths.set(margin, (known = new Map()));
  let found = known.get(path);
  if (found !== undefined) return found;
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const points of pathPoints(path) ?? []) {
    for (const p of points) {
      left = Math.min(left, p.x);
      top = Math.min(top, p.y);
      right = Math.max(right, p.x);
      bottom = Math.max(bottom, p.y);
    }
  }
  found = Number.isFinite(left) ? { left: left - margin, top: top - margin, right: right + margin, bottom: bottom + margin } : null;
  if (known.size >= 50_000) known.clear();
  known.set(path, found);
  return found;
}

/** The id of the crossing mask of the wire at `index` of a drawing whose markers are `marker`. */
export const crossingMaskId = (marker: string, index: number): string => `${marker}-crossing-${index}`;

interface MaskProps {
  readonly id: string;
  readonly gaps: readonly XY[];
  readonly area: Bounds;
  readonly r: number;
}

function sameGaps(a: readonly XY[], b: readonly XY[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i]!.x !== b[i]!.x || a[i]!.y !== b[i]!.y) return false;
  return true;
}

const CrossingMask = memo(
  function CrossingMask({ id, gaps, area, r }: MaskProps): ReactElement {
    const width = area.right - area.left, height = area.bottom - area.top;
    return (
      <mask id={id} maskUnits="userSpaceOnUse" x={area.left} y={area.top} width={width} height={height}>
        <rect x={area.left} y={area.top} width={width} height={height} fill="white" />
        <GapDiscs gaps={gaps} r={r} />
      </mask>
    );
  },
  (a, b) =>
    a.id === b.id && a.r === b.r && a.area.left === b.area.left && a.area.top === b.area.top && a.area.right === b.area.right &&
    a.area.bottom === b.area.bottom && sameGaps(a.gaps, b.gaps),
);

export interface CrossingMasksProps {
  readonly layout: DiagramLayout;
  readonly marker: string;
  /** The world's bounds: the area of a wire whose own cannot be read from its path. */
  readonly bounds: Bounds;
  /** The room kept round a path in its area. */
  readonly margin: number;
  readonly radius: number;
}

/**
 * A luminance mask per wire with crossing gaps (its signal and bundle wires in drawing order):
 * white over the wire's area, black discs at its gaps.
 */
/** Whether two layouts' wires give the same masks: the same gaps, and the same wires in the same places. */
function sameMasks(a: CrossingMasksProps, b: CrossingMasksProps): boolean {
  if (a.marker !== b.marker || a.margin !== b.margin || a.radius !== b.radius || a.layout.nets.gaps !== b.layout.nets.gaps) return false;
  const p = a.bounds, q = b.bounds;
  if (p.left !== q.left || p.top !== q.top || p.right !== q.right || p.bottom !== q.bottom) return false;
  const sameWires = (x: DiagramLayout["routes"], y: DiagramLayout["routes"]) =>
    x === y || (x.length === y.length && x.every((w, i) => w.edge.id === y[i]!.edge.id && w.path === y[i]!.path));
  return sameWires(a.layout.routes, b.layout.routes) && sameWires(a.layout.bundleRoutes, b.layout.bundleRoutes);
}

export const CrossingMasks = memo(function CrossingMasks({ layout, marker, bounds, margin, radius }: CrossingMasksProps): ReactElement {
  const masks: ReactElement[] = [];
  const gapsOf = layout.nets.gaps;
  const add = (wires: DiagramLayout["routes"], first: number) => {
    for (let i = 0; i < wires.length; i++) {
      const wire = wires[i]!;
      const gaps = gapsOf.get(wire.edge.id);
      if (gaps === undefined) continue;
      const id = crossingMaskId(marker, first + i);
      masks.push(<CrossingMask key={id} id={id} gaps={gaps} area={pathBounds(wire.path, margin) ?? bounds} r={radius} />);
    }
  };
  add(layout.routes, 0);
  add(layout.bundleRoutes, layout.routes.length);
  return <>{masks}</>;
}, sameMasks);
