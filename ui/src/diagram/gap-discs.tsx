// The black discs of a wire's crossing gaps inside its mask. A long wire of a large view crosses
// hundreds of others; when a dragged block's wires move, a few of its gaps come and go. The discs
// are cut into runs whose ends depend on the gaps themselves (not on their count before them), so
// a gap added or removed changes the one run it falls in and every other run keeps its text, and
// with it its element untouched. Each disc is a zero-length stroke with round caps: a few bytes of
// path per gap for the browser to read again, where two arcs took four times as many.
import { type ReactElement, memo } from "react";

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
