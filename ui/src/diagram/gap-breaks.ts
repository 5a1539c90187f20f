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

/** One segment of a path, of non-zero length, and whether a subpath starts with it. */
interface Segment {
  readonly a: XY;
  readonly b: XY;
  readonly length: number;
  readonly first: boolean;
}

/**
 * A segment's text as last cut: its pieces (the distances along it where each starts and ends,
 * with the text of the move to the start and of the line to the end), whether the pen came in
 * down, and whether it leaves down.
 */
interface SegmentText {
  readonly text: string;
  readonly starts: readonly number[];
  readonly moves: readonly string[];
  readonly ends: readonly number[];
  readonly lines: readonly string[];
  readonly downIn: boolean;
  readonly downOut: boolean;
}

/**
 * A path as read, and its last cut (for one radius and gap list): its segments' texts once it has
 * been cut twice (most lines are cut once, when first drawn, and never again).
 */
interface Known {
  readonly segments: readonly Segment[];
  last: { readonly r: number; readonly gaps: readonly XY[]; readonly texts: readonly SegmentText[] | null } | null;
}

/**
 * Recently cut paths, by path text, the least recently cut first. A drag moves the gaps of a few
 * hundred long wires a little at each frame: a wire's segments that no moved gap reaches keep
 * their text, so the work follows the gaps that moved rather than every gap of the wire.
 */
const known = new Map<string, Known>();
const KNOWN_PATHS = 4096;

function read(path: string): Known | null {
  const found = known.get(path);
  if (found !== undefined) {
    known.delete(path);
    known.set(path, found);
    return found;
  }
  const subpaths = pathPoints(path);
  if (subpaths === null) return null;
  const segments: Segment[] = [];
  for (const points of subpaths) {
    let first = true;
    for (let i = 1; i < points.length; i++) {
      const a = points[i - 1]!, b = points[i]!;
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      if (length === 0) continue;
      segments.push({ a, b, length, first });
      first = false;
    }
  }
  const made = { segments, last: null };
  if (known.size >= KNOWN_PATHS) known.delete(known.keys().next().value!);
  known.set(path, made);
  return made;
}

const before = (p: XY, q: XY) => p.x < q.x || (p.x === q.x && p.y < q.y);
const same = (p: XY, q: XY) => p.x === q.x && p.y === q.y;

/**
 * The gaps in one list and not the other, or more of both where that is quicker to tell: all
 * gaps alike at the same place from either end are left out, and the rest is told apart where it
 * is in point order (as a layout lists them) and given whole where it is not.
 */
function movedGaps(was: readonly XY[], now: readonly XY[]): readonly XY[] {
  if (was === now) return [];
  let i = 0;
  while (i < was.length && i < now.length && same(was[i]!, now[i]!)) i++;
  let e = was.length, f = now.length;
  while (e > i && f > i && same(was[e - 1]!, now[f - 1]!)) {
    e--;
    f--;
  }
  const out: XY[] = [];
  for (let k = i + 1; k < e; k++) if (before(was[k]!, was[k - 1]!)) return [...was.slice(i, e), ...now.slice(i, f)];
  for (let k = i + 1; k < f; k++) if (before(now[k]!, now[k - 1]!)) return [...was.slice(i, e), ...now.slice(i, f)];
  let j = i;
  while (i < e || j < f) {
    const p = i < e ? was[i] : undefined, q = j < f ? now[j] : undefined;
    if (p !== undefined && q !== undefined && same(p, q)) {
      i++;
      j++;
    } else if (q === undefined || (p !== undefined && before(p, q))) {
      out.push(p!);
      i++;
    } else {
      out.push(q);
      j++;
    }
  }
  return out;
}

/** Whether a gap lies where it could cut the segment (the test `cutsOn` starts with). */
const reaches = (s: Segment, p: XY, r: number) =>
  p.x > Math.min(s.a.x, s.b.x) - r && p.x < Math.max(s.a.x, s.b.x) + r && p.y > Math.min(s.a.y, s.b.y) - r && p.y < Math.max(s.a.y, s.b.y) + r;

/** Where in the ascending `list`, from `i` on, `t` stands: the index of the first value not below it. */
function seek(list: readonly number[], i: number, t: number): number {
  while (i < list.length && list[i]! < t) i++;
  return i;
}

/**
 * A segment's pieces between its cuts, as text; the pen is down at its start when `downIn`. The
 * pieces of `last` (the same segment's last cut) lend their texts where they start or end at the
 * same distance: a gap that moved changes the pieces about it alone.
 */
function segmentText(s: Segment, gaps: readonly XY[], r: number, downIn: boolean, last: SegmentText | undefined): SegmentText {
  const { a, b, length } = s;
  const at = (t: number) => point(a.x + ((b.x - a.x) * t) / length, a.y + ((b.y - a.y) * t) / length);
  const starts: number[] = [], moves: string[] = [], ends: number[] = [], lines: string[] = [];
  const out: string[] = [];
  let from = 0;
  let m = 0, l = 0;
  const piece = (p0: number, p1: number) => {
    let move: string | undefined, line: string | undefined;
    if (last !== undefined) {
      m = seek(last.starts, m, p0);
      if (last.starts[m] === p0) move = last.moves[m];
      l = seek(last.ends, l, p1);
      if (last.ends[l] === p1) line = last.lines[l];
    }
    move ??= `M${p0 === 0 ? point(a.x, a.y) : at(p0)}`;
    line ??= `L${p1 === length ? point(b.x, b.y) : at(p1)}`;
    starts.push(p0);
    moves.push(move);
    ends.push(p1);
    lines.push(line);
    if (!(downIn && p0 === 0)) out.push(move);
    out.push(line);
  };
  for (const [c0, c1] of cutsOn(a, b, length, gaps, r)) {
    if (c0 - from > EPSILON) piece(from, c0);
    from = c1;
  }
  if (length - from > EPSILON) piece(from, length);
  return { text: out.join(" "), starts, moves, ends, lines, downIn, downOut: ends.length > 0 && ends[ends.length - 1] === length };
}

/** `path` (M/L path text) without what lies within `r` of each gap; text it cannot read is kept whole. */
export function cutAtGaps(path: string, gaps: readonly XY[], r: number): string {
  if (gaps.length === 0) return path;
  const path_ = read(path);
  if (path_ === null) return path;
  const { segments } = path_;
  const last = path_.last !== null && path_.last.r === r ? path_.last : null;
  if (last === null) {
    // Cut once in one go; its segments' texts are kept from the next cut on.
    path_.last = { r, gaps, texts: null };
    return cutWhole(segments, gaps, r);
  }
  // The segments a moved gap may reach are cut again; without their last texts, all are.
  const moved = last.texts === null ? null : movedGaps(last.gaps, gaps);
  const texts: SegmentText[] = [];
  const out: string[] = [];
  let down = false;
  for (let k = 0; k < segments.length; k++) {
    const s = segments[k]!;
    // Whether the pen is down at the segment's start, so its first piece goes on from there.
    const downIn: boolean = s.first ? false : down;
    const kept = last.texts?.[k];
    const again = moved === null || moved.some((p) => reaches(s, p, r));
    const t: SegmentText = !again && kept !== undefined && kept.downIn === downIn ? kept : segmentText(s, gaps, r, downIn, kept);
    texts.push(t);
    if (t.text !== "") out.push(t.text);
    down = t.downOut;
  }
  path_.last = { r, gaps, texts };
  return out.join(" ");
}

/** A path's line cut at its gaps in one pass, keeping nothing. */
function cutWhole(segments: readonly Segment[], gaps: readonly XY[], r: number): string {
  const out: string[] = [];
  let down = false;
  for (const s of segments) {
    const { a, b, length } = s;
    if (s.first) down = false;
    const at = (t: number) => point(a.x + ((b.x - a.x) * t) / length, a.y + ((b.y - a.y) * t) / length);
    let from = 0;
    let end = -1;
    const piece = (p0: number, p1: number) => {
      if (!(down && p0 === 0)) out.push(`M${p0 === 0 ? point(a.x, a.y) : at(p0)}`);
      out.push(`L${p1 === length ? point(b.x, b.y) : at(p1)}`);
      end = p1;
    };
    for (const [c0, c1] of cutsOn(a, b, length, gaps, r)) {
      if (c0 - from > EPSILON) piece(from, c0);
      from = c1;
    }
    if (length - from > EPSILON) piece(from, length);
    down = end === length;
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
