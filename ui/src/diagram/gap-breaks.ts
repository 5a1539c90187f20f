// A wire's crossing gaps drawn as breaks in its own path. Each gap takes away what of the line lies
// within its radius, as a disc over the line would, so a gap at a corner cuts both segments there.
// The browser paints a path with breaks as cheaply as one without; a mask per wire made every tile
// under the wire's whole area paint the mask again, which held a pan's frames back.
import { coordinateText, pathPoints } from "./router.ts";

interface XY {
  readonly x: number;
  readonly y: number;
}

/** Pieces shorter than this (in drawing units) are dropped: they would paint nothing. */
const EPSILON = 1e-6;

const text = (v: number) => coordinateText(Math.round(v * 1000) / 1000);
const point = (x: number, y: number) => `${text(x)},${text(y)}`;

/** The parts of segment `a`-`b` (as distances from `a`) that lie within `r` of a gap, merged and in order. */
function cutsOn(a: XY, b: XY, length: number, gaps: readonly XY[], r: number): [number, number][] {
  const ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
  const cuts: [number, number][] = [];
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
    if (to > from) cuts.push([from, to]);
  }
  cuts.sort((p, q) => p[0] - q[0]);
  const merged: [number, number][] = [];
  for (const c of cuts) {
    const last = merged[merged.length - 1];
    if (last && c[0] <= last[1]) last[1] = Math.max(last[1], c[1]);
    else merged.push([c[0], c[1]]);
  }
  return merged;
}

/** `path` (M/L path text) without what lies within `r` of each gap; text it cannot read is kept whole. */
export function cutAtGaps(path: string, gaps: readonly XY[], r: number): string {
  if (gaps.length === 0) return path;
  const subpaths = pathPoints(path);
  if (subpaths === null) return path;
  const out: string[] = [];
  for (const points of subpaths) {
    // Whether the pen is down at the current vertex, so the next piece goes on from it.
    let down = false;
    for (let i = 1; i < points.length; i++) {
      const a = points[i - 1]!, b = points[i]!;
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      if (length === 0) continue;
      const at = (t: number) => point(a.x + ((b.x - a.x) * t) / length, a.y + ((b.y - a.y) * t) / length);
      let from = 0;
      const pieces: [number, number][] = [];
      for (const [c0, c1] of cutsOn(a, b, length, gaps, r)) {
        if (c0 - from > EPSILON) pieces.push([from, c0]);
        from = c1;
      }
      if (length - from > EPSILON) pieces.push([from, length]);
      for (const [p0, p1] of pieces) {
        if (!(down && p0 === 0)) out.push(`M${p0 === 0 ? point(a.x, a.y) : at(p0)}`);
        out.push(`L${p1 === length ? point(b.x, b.y) : at(p1)}`);
      }
      down = pieces.length > 0 && pieces[pieces.length - 1]![1] === length;
    }
  }
  return out.join(" ");
}

const cut = new WeakMap<readonly XY[], { readonly path: string; readonly r: number; readonly d: string }>();

/**
 * The line a wire draws with its gaps: kept per gap list, as a layout keeps the list of a wire
 * whose gaps did not change, and every wire's line is asked for after each preview frame.
 */
export function brokenLine(path: string, gaps: readonly XY[], r: number): string {
  if (gaps.length === 0) return path;
  const known = cut.get(gaps);
  if (known && known.path === path && known.r === r) return known.d;
  const d = cutAtGaps(path, gaps, r);
  cut.set(gaps, { path, r, d });
  return d;
}
