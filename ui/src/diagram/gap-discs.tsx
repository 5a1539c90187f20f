// The black discs of a wire's crossing gaps inside its mask. A long wire of a large view crosses
// hundreds of others; when a dragged block's wires move, a few of its gaps come and go. The discs
// are cut into runs whose ends depend on the gaps themselves (not on their count before them), so
// a gap added or removed changes the one run it falls in and every other run keeps its text, and
// with it its element untouched. Each disc is a zero-length stroke with round caps: a few bytes of
// path per gap for the browser to read again, where two arcs took four times as many.
import { type ReactElement, memo, useLayoutEffect, useRef } from "react";

interface XY {
  readonly x: number;
  readonly y: number;
}

export interface GapRun {
  /** The run's last gap: distinct within a wire, and kept while the run's end stays. */
  readonly key: string;
  readonly d: string;
  /** The run's last gap, by which runs follow each other as the gaps do. */
  readonly x: number;
  readonly y: number;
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
    runs.push({ key: `${last.x},${last.y}`, d, x: last.x, y: last.y });
    start = i + 1;
  }
  byList.set(gaps, runs);
  return runs;
}

const SVG = "http://www.w3.org/2000/svg";
const NO_GAPS: readonly XY[] = [];

interface Held {
  readonly run: GapRun;
  readonly path: SVGPathElement;
}

interface Written {
  readonly element: SVGGElement;
  gaps: readonly XY[];
  /** The run paths in the element, in order, each with the run it holds. */
  held: Held[];
}

/** Whether run `a` comes before run `b` along a wire's gaps (sorted by x, then y). */
const before = (a: GapRun, b: GapRun) => a.x < b.x || (a.x === b.x && a.y < b.y);

/**
 * The gap discs of a drawing's wires, written into their elements outside React. A dragged
 * block's wires shift the gaps of hundreds of wires whose own drawing is unchanged: those wires
 * are not rendered again, only the runs whose text changed are written, after each commit.
 */
export class GapWriter {
  readonly #wires = new Map<string, Written>();

  attach(key: string, element: SVGGElement): void {
    // An element taken over under another key starts empty, as its runs are not known here.
    element.replaceChildren();
    this.#wires.set(key, { element, gaps: NO_GAPS, held: [] });
  }

  detach(key: string, element: SVGGElement): void {
    if (this.#wires.get(key)?.element === element) this.#wires.delete(key);
  }

  /** Draws a wire's gaps into its element, when it has one; runs left unchanged keep their elements. */
  write(key: string, gaps: readonly XY[]): void {
    const wire = this.#wires.get(key);
    if (wire === undefined || wire.gaps === gaps) return;
    wire.gaps = gaps;
    const { element, held: old } = wire;
    const runs = gapRuns(gaps);
    const held: Held[] = [];
    // Both lists follow the gaps' order: one pass pairs the runs that end at the same gap.
    let i = 0;
    for (let j = 0; j < runs.length; j++) {
      const run = runs[j]!;
      // Of the written runs that end before this one, the last may become it; the others go.
      while (i + 1 < old.length && !before(run, old[i + 1]!.run)) old[i++]!.path.remove();
      const at = old[i];
      const next = runs[j + 1];
      // A run whose end moved takes the element of the run it replaces, when no later run ends
      // there: its text is written, and the mask's list of elements stays as it was.
      if (at !== undefined && (at.run.key === run.key || before(at.run, run) || next === undefined || before(at.run, next))) {
        if (at.run.d !== run.d) at.path.setAttribute("d", run.d);
        held.push({ run, path: at.path });
        i++;
      } else {
        const path = element.ownerDocument.createElementNS(SVG, "path") as SVGPathElement;
        path.setAttribute("d", run.d);
        element.insertBefore(path, at?.path ?? null);
        held.push({ run, path });
      }
    }
    while (i < old.length) old[i++]!.path.remove();
    wire.held = held;
  }
}

/** The discs of radius `r` of one wire's gaps, one path per run, which `writer` draws after each commit. */
export const GapDiscs = memo(function GapDiscs({ id, r, writer }: { readonly id: string; readonly r: number; readonly writer: GapWriter }): ReactElement {
  const element = useRef<SVGGElement>(null);
  useLayoutEffect(() => {
    const g = element.current!;
    writer.attach(id, g);
    return () => writer.detach(id, g);
  }, [id, writer]);
  return <g ref={element} fill="none" stroke="black" strokeWidth={2 * r} strokeLinecap="round" />;
});
