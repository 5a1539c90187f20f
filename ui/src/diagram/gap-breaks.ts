// A wire's crossing gaps drawn as breaks in its own path. Each gap takes away what of the line lies
// within its radius, as a disc over the line would, so a gap at a corner cuts both segments there.
// The browser paints a path with breaks as cheaply as one without; a mask per wire made every tile
// under the wire's whole area paint the mask again, which held a pan's frames back.
import { coordinateText, pathPoints } from "./router.ts";

interface XY {
  readonly x: number;
  readonly y: number;
}

/** How a wire's line is drawn, beyond its path: what a break must not disturb. */
export interface LineLook {
  /** The line's dash pattern (stroke-dasharray text), when it is dashed. */
  readonly dash?: string | undefined;
  /** Whether the line carries markers at its ends: they must stay at the path's true ends. */
  readonly ends?: boolean;
}

/** Pieces shorter than this (in drawing units) are dropped: they would paint nothing. */
const EPSILON = 1e-6;
/**
 * The length of the stub a cut end keeps for its marker: the marker sits on a path's first or last
 * point, turned along its segment. Too short to show under a butt cap, long enough to keep its
 * direction through the coordinates' three decimals.
 */
const STUB = 0.01;

const text = (v: number) => coordinateText(Math.round(v * 1000) / 1000);
const point = (x: number, y: number) => `${text(x)},${text(y)}`;

/** The parts of segment `a`-`b` (as distances from `a`) that lie within `r` of a gap. */
function cutsOn(a: XY, b: XY, length: number, gaps: readonly XY[], r: number, into: [number, number][], offset: number): void {
  const ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
  const left = Math.min(a.x, b.x) - r, right = Math.max(a.x, b.x) + r;
  const top = Math.min(a.y, b.y) - r, bottom = Math.max(a.y, b.y) + r;
  for (const p of gaps) {
    if (p.x <= left || p.x >= right || p.y <= top || p.y >= bottom) continue;
    const dx = p.x - a.x, dy = p.y - a.y;
    const across = Math.abs(dx * uy - dy * ux);
    if (across >= r) continue;
    const along = dx * ux + dy * uy;
    const half = Math.sqrt(r * r - across * across);
    const from = Math.max(0, along - half), to = Math.min(length, along + half);
    if (to > from) into.push([offset + from, offset + to]);
  }
}

/**
 * The ink lengths of a dash pattern's period, as [start, end] within it, or null when it draws
 * no dashes the breaks could disturb. An odd list repeats once, as the browser reads it.
 */
function dashPeriod(dash: string | undefined): { readonly inks: readonly [number, number][]; readonly period: number; readonly first: number } | null {
  if (dash === undefined) return null;
  const values = dash.trim().split(/[\s,]+/).map(Number);
  if (values.length === 0 || values.some((v) => !Number.isFinite(v) || v < 0)) return null;
  const all = values.length % 2 === 1 ? [...values, ...values] : values;
  const inks: [number, number][] = [];
  let at = 0;
  for (let i = 0; i < all.length; i += 2) {
    if (all[i]! > 0) inks.push([at, at + all[i]!]);
    at += all[i]! + all[i + 1]!;
  }
  // A pattern starting with an empty dash, or without ink, is left to the browser.
  if (at <= 0 || all[0]! <= 0) return null;
  return { inks, period: at, first: all[0]! };
}

/** One subpath's points with the distance along it of each. */
class Polyline {
  readonly along: number[] = [];
  constructor(readonly points: readonly XY[]) {
    let sum = 0;
    this.along.push(0);
    for (let i = 1; i < points.length; i++) {
      sum += Math.hypot(points[i]!.x - points[i - 1]!.x, points[i]!.y - points[i - 1]!.y);
      this.along.push(sum);
    }
  }

  get length(): number {
    return this.along[this.along.length - 1]!;
  }

  /** The point at distance `s` along it: a vertex's own coordinates there. */
  at(s: number): string {
    const { points, along } = this;
    for (let i = 1; i < points.length; i++) {
      if (s > along[i]!) continue;
      if (s === along[i]) return point(points[i]!.x, points[i]!.y);
      const a = points[i - 1]!, b = points[i]!, t = s - along[i - 1]!, length = along[i]! - along[i - 1]!;
      if (t <= 0) return point(a.x, a.y);
      return point(a.x + ((b.x - a.x) * t) / length, a.y + ((b.y - a.y) * t) / length);
    }
    const last = points[points.length - 1]!;
    return point(last.x, last.y);
  }

  /** The piece from distance `from` to `to`, through the vertices between. */
  piece(from: number, to: number, out: string[]): void {
    out.push(`M${this.at(from)}`);
    for (let i = 1; i < this.points.length - 1; i++) {
      const s = this.along[i]!;
      if (s > from && s < to && s !== this.along[i + 1]) out.push(`L${point(this.points[i]!.x, this.points[i]!.y)}`);
    }
    out.push(`L${this.at(to)}`);
  }

  /** The unit direction of its first (or last) segment of some length, or null when it has none. */
  direction(last: boolean): XY | null {
    const n = this.points.length;
    for (let k = 1; k < n; k++) {
      const i = last ? n - k : k;
      const a = this.points[i - 1]!, b = this.points[i]!;
      const length = this.along[i]! - this.along[i - 1]!;
      if (length > 0) return { x: (b.x - a.x) / length, y: (b.y - a.y) / length };
    }
    return null;
  }
}

/**
 * `path` (M/L path text) without what lies within `r` of each gap; text it cannot read is kept whole.
 * A dashed line's dashes run on past each break as they would along the whole line (the browser
 * starts the pattern again at every subpath); a line with end markers keeps its true ends.
 */
export function cutAtGaps(path: string, gaps: readonly XY[], r: number, look: LineLook = {}): string {
  if (gaps.length === 0) return path;
  const subpaths = pathPoints(path);
  if (subpaths === null) return path;
  const dash = dashPeriod(look.dash);
  const out: string[] = [];
  subpaths.forEach((points, index) => {
    const line = new Polyline(points);
    const total = line.length;
    const cuts: [number, number][] = [];
    for (let i = 1; i < points.length; i++) {
      const length = line.along[i]! - line.along[i - 1]!;
      if (length > 0) cutsOn(points[i - 1]!, points[i]!, length, gaps, r, cuts, line.along[i - 1]!);
    }
    cuts.sort((p, q) => p[0] - q[0]);
    // What stays drawn: the stretches between the merged cuts.
    const kept: [number, number][] = [];
    let from = 0;
    for (const [c0, c1] of cuts) {
      if (c0 > from) {
        if (c0 - from > EPSILON) kept.push([from, c0]);
        from = c1;
      } else from = Math.max(from, c1);
    }
    if (total - from > EPSILON) kept.push([from, total]);
    const start = index === 0 && look.ends === true && total > 0 && (kept.length === 0 || kept[0]![0] > 0) ? line.direction(false) : null;
    if (start) out.push(`M${point(points[0]!.x, points[0]!.y)}`, `L${point(points[0]!.x + start.x * STUB, points[0]!.y + start.y * STUB)}`);
    for (const [s, e] of kept) {
      const phase = dash === null ? 0 : s % dash.period;
      if (dash === null || phase <= EPSILON || dash.period - phase <= EPSILON) {
        line.piece(s, e, out);
        continue;
      }
      // The rest of the pattern's period it starts in, dash by dash; from the next period on the
      // browser's own dashes are in step again. Each dash drawn here is a subpath no longer than
      // the pattern's first dash, which the browser's pattern draws whole.
      const base = s - phase, next = Math.min(e, base + dash.period);
      for (const [d0, d1] of dash.inks) {
        for (let a = Math.max(s, base + d0), b = Math.min(next, base + d1); b - a > EPSILON; a += dash.first) {
          line.piece(a, Math.min(b, a + dash.first), out);
        }
      }
      if (e - next > EPSILON) line.piece(next, e, out);
    }
    const last = points[points.length - 1]!;
    const end = index === subpaths.length - 1 && look.ends === true && total > 0 && (kept.length === 0 || kept[kept.length - 1]![1] < total) ? line.direction(true) : null;
    if (end) out.push(`M${point(last.x - end.x * STUB, last.y - end.y * STUB)}`, `L${point(last.x, last.y)}`);
  });
  return out.join(" ");
}

const cut = new WeakMap<readonly XY[], { readonly path: string; readonly r: number; readonly dash: string | undefined; readonly ends: boolean; readonly d: string }>();

/**
 * The line a wire draws with its gaps: kept per gap list, as a layout keeps the list of a wire
 * whose gaps did not change, and every wire's line is asked for after each preview frame.
 */
export function brokenLine(path: string, gaps: readonly XY[], r: number, look: LineLook = {}): string {
  if (gaps.length === 0) return path;
  const dash = look.dash, ends = look.ends === true;
  const known = cut.get(gaps);
  if (known && known.path === path && known.r === r && known.dash === dash && known.ends === ends) return known.d;
  const d = cutAtGaps(path, gaps, r, look);
  cut.set(gaps, { path, r, dash, ends, d });
  return d;
}
