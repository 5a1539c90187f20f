// A wire's crossing gaps drawn as breaks in its own path. Each gap takes away what of the line lies
// within its radius, as a disc over the line would, so a gap at a corner cuts both segments there.
// The browser paints a path with breaks as cheaply as one without; a mask per wire made every tile
// under the wire's whole area paint the mask again, which held a pan's frames back.
import { gapListChange } from "./nets.ts";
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

/**
 * The parts of segment `a`-`b` that lie within `r` of a gap, as distances along its line from `offset` on, unmerged.
 * Gaps in point order are looked at only where their x can reach the segment.
 */
function cutsInto(a: XY, b: XY, length: number, gaps: readonly XY[], r: number, into: [number, number][], offset: number, ordered = false): void {
  const ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
  const left = Math.min(a.x, b.x) - r, right = Math.max(a.x, b.x) + r;
  const top = Math.min(a.y, b.y) - r, bottom = Math.max(a.y, b.y) + r;
  for (let k = ordered ? firstRightOf(gaps, left) : 0; k < gaps.length; k++) {
    const p = gaps[k]!;
    if (ordered && p.x >= right) break;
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

/** In gaps in point order, the index of the first whose x lies beyond `x`. */
function firstRightOf(gaps: readonly XY[], x: number): number {
  let lo = 0, hi = gaps.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (gaps[mid]!.x <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The parts of segment `a`-`b` (as distances from `a`) that lie within `r` of a gap, merged and in order. */
function cutsOn(a: XY, b: XY, length: number, gaps: readonly XY[], r: number): [number, number][] {
  const cuts: [number, number][] = [];
  cutsInto(a, b, length, gaps, r, cuts, 0);
  cuts.sort((p, q) => p[0] - q[0]);
  const merged: [number, number][] = [];
  for (const c of cuts) {
    const last = merged[merged.length - 1];
    if (last && c[0] <= last[1]) last[1] = Math.max(last[1], c[1]);
    else merged.push([c[0], c[1]]);
  }
  return merged;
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

/** One segment of a path, of non-zero length, and whether a subpath starts with it. */
interface Segment {
  readonly a: XY;
  readonly b: XY;
  readonly length: number;
  readonly first: boolean;
  /** The text of the coordinate all its points share, as `text` writes it: most segments run along an axis. */
  readonly xText: string | null;
  readonly yText: string | null;
}

/**
 * The text of the point at distance `t` along the segment, as `point` writes it. Along an axis the
 * shared coordinate comes out of the sum unchanged (a zero step added), so its text is the one kept.
 */
function pointAlong(s: Segment, t: number): string {
  const { a, b, length } = s;
  const x = s.xText ?? text(a.x + ((b.x - a.x) * t) / length);
  const y = s.yText ?? text(a.y + ((b.y - a.y) * t) / length);
  return `${x},${y}`;
}

/** A piece of a segment's ink: where along the segment it starts and ends, with the text of the move to its start and of the line to its end. */
interface Piece {
  readonly start: number;
  readonly end: number;
  readonly move: string;
  readonly line: string;
}

/**
 * A segment's text as last cut: its pieces, whether the pen came in down, and whether it leaves
 * down; with what every gap cuts of it, unmerged, by where each cut starts (start and end of each
 * in turn), so that a gap that moves changes only the pieces about it. A recut shares the pieces
 * it keeps with the cut before: a segment crossed by a hundred wires holds a hundred pieces, and
 * a drag frame moves a few of them. Its text is held only within the whole line's: a frame that
 * recuts a few hundred long lines would otherwise copy and keep each recut segment's text too.
 */
interface SegmentText {
  /** The length of its text in the line, 0 when it draws nothing. */
  readonly size: number;
  readonly pieces: readonly Piece[];
  readonly downIn: boolean;
  readonly downOut: boolean;
  readonly cuts: readonly number[];
}

/**
 * A path as read, and its last cut (for one radius and gap list): its segments' texts once it has
 * been cut twice (most lines are cut once, when first drawn, and never again).
 */
interface Known {
  readonly segments: readonly Segment[];
  /** `ordered` tells whether `gaps` is in point order, null until asked (a first cut needs not know). */
  last: { readonly r: number; readonly gaps: readonly XY[]; readonly ordered: boolean | null; readonly texts: readonly SegmentText[] | null; readonly line: string } | null;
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
      segments.push({ a, b, length, first, xText: a.x === b.x && Number.isFinite(a.x) ? text(a.x) : null, yText: a.y === b.y && Number.isFinite(a.y) ? text(a.y) : null });
      first = false;
    }
  }
  const made = { segments, last: null };
  if (known.size >= KNOWN_PATHS) known.delete(known.keys().next().value!);
  known.set(path, made);
  return made;
}

const before = (p: XY, q: XY) => p.x < q.x || (p.x === q.x && p.y < q.y);
// A layout hands over the same point for a gap it did not touch: most are told alike by identity.
const same = (p: XY, q: XY) => p === q || (p.x === q.x && p.y === q.y);

/** Whether the gaps are in point order (by x, then y), as a layout lists them. */
function inOrder(gaps: readonly XY[]): boolean {
  for (let k = 1; k < gaps.length; k++) if (before(gaps[k]!, gaps[k - 1]!)) return false;
  return true;
}

/** The gaps of the last cut that are gone, those that came, and whether the new list is in point order. */
interface GapChange {
  readonly gone: readonly XY[];
  readonly came: readonly XY[];
  readonly ordered: boolean;
}

/**
 * How `now` differs from `was`: all gaps alike at the same place from either end are left out,
 * and the rest is told apart by a walk in point order. Each gap of either list is matched with an
 * equal one of the other or counted as gone or come, so the change holds whatever the order; out
 * of order it is only longer. `now` is in order where `was` is and each new gap with its
 * neighbours (what it shares with an ordered `was` is in order).
 */
function gapChange(was: readonly XY[], now: readonly XY[], wasKnownOrdered: boolean | null): GapChange {
  // A layout's index tells what it changed of the list the line was last cut with; its lists are in point order.
  const told = gapListChange(now);
  if (told !== undefined && told.from === was) return { gone: told.gone, came: told.came, ordered: true };
  const wasOrdered = wasKnownOrdered ?? inOrder(was);
  if (was === now) return { gone: [], came: [], ordered: wasOrdered };
  let i = 0;
  while (i < was.length && i < now.length && same(was[i]!, now[i]!)) i++;
  let e = was.length, f = now.length;
  while (e > i && f > i && same(was[e - 1]!, now[f - 1]!)) {
    e--;
    f--;
  }
  const gone: XY[] = [], came: XY[] = [];
  let ordered = wasOrdered;
  // Whether now[j] is to be checked against now[j - 1]: at the first and after a new gap.
  let check = i > 0;
  let j = i, k = i;
  while (k < e || j < f) {
    const p = k < e ? was[k] : undefined, q = j < f ? now[j] : undefined;
    if (p !== undefined && q !== undefined && same(p, q)) {
      if (check && ordered && before(q, now[j - 1]!)) ordered = false;
      check = false;
      k++;
      j++;
    } else if (q === undefined || (p !== undefined && before(p, q))) {
      gone.push(p!);
      k++;
    } else {
      if (ordered && j > 0 && before(q, now[j - 1]!)) ordered = false;
      came.push(q);
      check = true;
      j++;
    }
  }
  if (check && ordered && f < now.length && before(now[f]!, now[f - 1]!)) ordered = false;
  return { gone, came, ordered: wasOrdered ? ordered : inOrder(now) };
}

/** Whether a gap lies where it could cut the segment (the test `cutsOn` starts with). */
const reaches = (s: Segment, p: XY, r: number) =>
  p.x > Math.min(s.a.x, s.b.x) - r && p.x < Math.max(s.a.x, s.b.x) + r && p.y > Math.min(s.a.y, s.b.y) - r && p.y < Math.max(s.a.y, s.b.y) + r;

const NONE: readonly XY[] = [];

/** The gaps of `list` that may cut the segment, in their order; `NONE` when none may (most segments of a moved line). */
function reachingOf(s: Segment, list: readonly XY[], r: number): readonly XY[] {
  let found: XY[] | null = null;
  for (const p of list) if (reaches(s, p, r)) (found ??= []).push(p);
  return found ?? NONE;
}

/** Where among `pieces`, from `i` on, `t` stands by `start` (or `end`): the index of the first not below it. */
function seekStart(pieces: readonly Piece[], i: number, t: number): number {
  while (i < pieces.length && pieces[i]!.start < t) i++;
  return i;
}
function seekEnd(pieces: readonly Piece[], i: number, t: number): number {
  while (i < pieces.length && pieces[i]!.end < t) i++;
  return i;
}

/** The length of a piece's text; the pen is down at the segment's start when `downIn`, so a piece from there goes on without a move. */
const pieceLength = (p: Piece, downIn: boolean) => (downIn && p.start === 0 ? p.line.length : p.move.length + 1 + p.line.length);

/** Pieces `from` to `to` as text into `out`. */
function writePieces(pieces: readonly Piece[], from: number, to: number, downIn: boolean, out: string[]): void {
  for (let k = from; k < to; k++) {
    const p = pieces[k]!;
    out.push(downIn && p.start === 0 ? p.line : `${p.move} ${p.line}`);
  }
}

/** A segment's new pieces being written: each piece's text is taken from the last cut where it starts or ends alike. */
class Pieces {
  readonly made: Piece[] = [];
  #m = 0;
  #l = 0;

  /** `from`: the first of the last pieces a new piece may start or end with (those before end before it). */
  constructor(private readonly s: Segment, private readonly last: SegmentText | undefined, from = 0) {
    this.#m = from;
    this.#l = from;
  }

  add(p0: number, p1: number): void {
    const { s, last } = this;
    let move: string | undefined, line: string | undefined;
    if (last !== undefined) {
      const kept = last.pieces;
      this.#m = seekStart(kept, this.#m, p0);
      if (kept[this.#m]?.start === p0) move = kept[this.#m]!.move;
      this.#l = seekEnd(kept, this.#l, p1);
      if (kept[this.#l]?.end === p1) line = kept[this.#l]!.line;
    }
    this.made.push({
      start: p0, end: p1,
      move: move ?? `M${p0 === 0 ? point(s.a.x, s.a.y) : pointAlong(s, p0)}`,
      line: line ?? `L${p1 === s.length ? point(s.b.x, s.b.y) : pointAlong(s, p1)}`,
    });
  }
}

/** The length of the text of the parts of `out` from `from` on, as joined with spaces. */
function sizeOf(out: readonly string[], from: number): number {
  let n = 0;
  for (let k = from; k < out.length; k++) n += out[k]!.length + 1;
  return n === 0 ? 0 : n - 1;
}

/** A segment's text from its pieces, written as parts of the line into `out`. */
function segmentOf(s: Segment, pieces: readonly Piece[], downIn: boolean, cuts: readonly number[], out: string[]): SegmentText {
  const from = out.length;
  writePieces(pieces, 0, pieces.length, downIn, out);
  return made(s, sizeOf(out, from), pieces, downIn, cuts);
}

const made = (s: Segment, size: number, pieces: readonly Piece[], downIn: boolean, cuts: readonly number[]): SegmentText =>
  ({ size, pieces, downIn, downOut: pieces.length > 0 && pieces[pieces.length - 1]!.end === s.length, cuts });

/**
 * `last`'s text with its pieces from `i0` to `i1` replaced by `middle`, which came in with the same
 * pen, written into `out`: the kept pieces' texts are taken over whole, as slices of the last
 * line, where the segment's text starts at `at`.
 */
function segmentAbout(s: Segment, last: SegmentText, i0: number, i1: number, middle: readonly Piece[], cuts: readonly number[], line: string, at: number, out: string[]): SegmentText {
  const { downIn } = last;
  const kept = last.pieces;
  // Where the text of the piece at `i0` and of the one at `i1` start in the last text, summed
  // from the nearer end.
  let head = 0, tail = 0;
  if (i0 <= kept.length - i1) {
    for (let k = 0; k < i0; k++) head += pieceLength(kept[k]!, downIn) + 1;
    tail = head;
    for (let k = i0; k < i1; k++) tail += pieceLength(kept[k]!, downIn) + 1;
  } else {
    tail = last.size + 1;
    for (let k = kept.length - 1; k >= i1; k--) tail -= pieceLength(kept[k]!, downIn) + 1;
    head = tail;
    for (let k = i1 - 1; k >= i0; k--) head -= pieceLength(kept[k]!, downIn) + 1;
  }
  const from = out.length;
  if (i0 > 0) out.push(line.slice(at, at + head - 1));
  writePieces(middle, 0, middle.length, downIn, out);
  if (i1 < kept.length) out.push(line.slice(at + tail, at + last.size));
  return made(s, sizeOf(out, from), replaced(kept, i0, i1, middle), downIn, cuts);
}

/**
 * `pieces` with those from `i0` to `i1` replaced by `middle`, in place: a segment's last pieces are
 * dropped for what its recut makes of them, and are read only before.
 */
function replaced(pieces: readonly Piece[], i0: number, i1: number, middle: readonly Piece[]): readonly Piece[] {
  const all = pieces as Piece[];
  const shift = middle.length - (i1 - i0);
  if (shift > 0) {
    all.length += shift;
    for (let k = all.length - 1; k >= i1 + shift; k--) all[k] = all[k - shift]!;
  } else if (shift < 0) {
    for (let k = i1 + shift; k < all.length + shift; k++) all[k] = all[k - shift]!;
    all.length += shift;
  }
  for (let k = 0; k < middle.length; k++) all[i0 + k] = middle[k]!;
  return all;
}

/** A segment's pieces between its cuts (their starts and ends in `cuts`, in order of start), walked as `cutsOn` merges them. */
function piecesBetween(cuts: readonly number[], from: number, to: number, pieces: Pieces, startInk: boolean, end: number): number {
  // `at` is where the ink starts again after the last merged cut; NaN while inside a cut.
  let at = startInk ? from : NaN;
  let m0 = NaN, m1 = NaN;
  // Cuts starting before `from` end before it: else they would cut the ink that ends there.
  for (let k = cutAt(cuts, from); k < cuts.length; k += 2) {
    const c0 = cuts[k]!, c1 = cuts[k + 1]!;
    if (c1 < from) continue;
    if (c0 > to) break;
    if (!Number.isNaN(m0) && c0 <= m1) m1 = Math.max(m1, c1);
    else {
      // The merged cut before ends: the ink up to it is a piece.
      if (!Number.isNaN(m0)) {
        if (!Number.isNaN(at) && m0 - at > EPSILON) pieces.add(at, m0);
        at = m1;
      }
      m0 = c0;
      m1 = c1;
    }
  }
  if (!Number.isNaN(m0)) {
    if (!Number.isNaN(at) && m0 - at > EPSILON) pieces.add(at, m0);
    at = m1;
  }
  if (end === to && !Number.isNaN(at) && end - at > EPSILON) pieces.add(at, end);
  return at;
}

/** Where the unmerged cuts of `gaps` on a segment start and end, in order of start. */
function cutList(s: Segment, gaps: readonly XY[], r: number, ordered: boolean): number[] {
  const cuts: [number, number][] = [];
  cutsInto(s.a, s.b, s.length, gaps, r, cuts, 0, ordered);
  cuts.sort((p, q) => p[0] - q[0]);
  const flat: number[] = [];
  for (const [c0, c1] of cuts) flat.push(c0, c1);
  return flat;
}

/**
 * A segment cut from its gaps: the pieces of `last` (the same segment's last cut) lend their
 * texts where they start or end at the same distance.
 */
function segmentText(s: Segment, gaps: readonly XY[], r: number, downIn: boolean, last: SegmentText | undefined, ordered: boolean, out: string[]): SegmentText {
  const cuts = cutList(s, gaps, r, ordered);
  const pieces = new Pieces(s, last);
  piecesBetween(cuts, 0, s.length, pieces, true, s.length);
  return segmentOf(s, pieces.made, downIn, cuts, out);
}

/** Where in `cuts` (start and end in turn, by start) the first cut starting at `t` or later stands. */
function cutAt(cuts: readonly number[], t: number): number {
  let lo = 0, hi = cuts.length / 2;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cuts[2 * mid]! < t) lo = mid + 1;
    else hi = mid;
  }
  return 2 * lo;
}

/** Where the cut `cutOf` found starts and ends along its segment. */
let cut0 = 0, cut1 = 0;

/** Whether one gap cuts the segment, the cut then in `cut0` and `cut1`: `cutsInto` for a single gap, without a list. */
function cutOf(s: Segment, p: XY, r: number): boolean {
  const { a, b, length } = s;
  const ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
  const left = Math.min(a.x, b.x) - r, right = Math.max(a.x, b.x) + r;
  const top = Math.min(a.y, b.y) - r, bottom = Math.max(a.y, b.y) + r;
  if (p.x <= left || p.x >= right || p.y <= top || p.y >= bottom) return false;
  const dx = p.x - a.x, dy = p.y - a.y;
  const across = Math.abs(dx * uy - dy * ux);
  if (across >= r) return false;
  const along = dx * ux + dy * uy;
  const half = Math.sqrt(r * r - across * across);
  const from = Math.max(0, along - half), to = Math.min(length, along + half);
  if (!(to > from)) return false;
  cut0 = from;
  cut1 = to;
  return true;
}

/**
 * `last` with the cuts of the gaps gone taken out and those of the gaps come put in, written into
 * `out` (its last text starts at `at` in `line`): only the pieces about them are worked out again,
 * the rest kept as they were. Null, with nothing written, when a gone gap's cut is not among the
 * last cuts (the segment is then cut whole).
 */
function recut(s: Segment, last: SegmentText, gone: readonly XY[], came: readonly XY[], r: number, downIn: boolean, line: string, at: number, out: string[]): SegmentText | null {
  // Taken over, not copied: the segment's last text is dropped for what this returns, and a
  // segment cut whole (after null) lists its cuts anew. A line crossed by a hundred wires holds
  // two hundred values here, of which a frame moves a few.
  const cuts = last.cuts as number[];
  let lo = Infinity, hi = -Infinity;
  for (const p of gone) {
    if (!cutOf(s, p, r)) continue;
    const c0 = cut0, c1 = cut1;
    let k = cutAt(cuts, c0);
    while (k < cuts.length && cuts[k] === c0 && cuts[k + 1] !== c1) k += 2;
    if (k >= cuts.length || cuts[k] !== c0) return null;
    cuts.splice(k, 2);
    lo = Math.min(lo, c0);
    hi = Math.max(hi, c1);
  }
  for (const p of came) {
    if (!cutOf(s, p, r)) continue;
    const c0 = cut0, c1 = cut1;
    // After the cuts starting where it does, as a stable sort of the gaps in order would place it.
    let k = cutAt(cuts, c0);
    while (k < cuts.length && cuts[k] === c0) k += 2;
    cuts.splice(k, 0, c0, c1);
    lo = Math.min(lo, c0);
    hi = Math.max(hi, c1);
  }
  const kept = last.pieces;
  // Only the pen changed: the pieces are the same, their text starts otherwise.
  if (lo > hi) {
    if (downIn !== last.downIn) return segmentOf(s, kept, downIn, cuts, out);
    if (last.size > 0) out.push(line.slice(at, at + last.size));
    return { ...last, cuts };
  }
  // The pieces wholly before and after what the gaps cut, which no change reaches.
  let i0 = 0, above = kept.length;
  while (i0 < above) {
    const mid = (i0 + above) >>> 1;
    if (kept[mid]!.end < lo) i0 = mid + 1;
    else above = mid;
  }
  let i1 = i0;
  while (i1 < kept.length && kept[i1]!.start <= hi) i1++;
  const pieces = new Pieces(s, last, i0);
  const from = i0 > 0 ? kept[i0 - 1]!.end : 0;
  const to = i1 < kept.length ? kept[i1]!.start : s.length;
  const ink = piecesBetween(cuts, from, to, pieces, i0 === 0, s.length);
  // The ink goes on where the kept piece after starts; else the cuts no longer agree with it.
  if (i1 < kept.length && ink !== to) return null;
  if (downIn === last.downIn) return segmentAbout(s, last, i0, i1, pieces.made, cuts, line, at, out);
  return segmentOf(s, replaced(kept, i0, i1, pieces.made), downIn, cuts, out);
}

/**
 * `path` (M/L path text) without what lies within `r` of each gap; text it cannot read is kept whole.
 * A dashed line's dashes run on past each break as they would along the whole line (the browser
 * starts the pattern again at every subpath); a line with end markers keeps its true ends.
 */
export function cutAtGaps(path: string, gaps: readonly XY[], r: number, look: LineLook = {}): string {
  if (gaps.length === 0) return path;
  // Most lines are plain: theirs is cut again where their gaps moved, from what the last cut kept.
  if (look.ends === true || dashPeriod(look.dash) !== null) return cutWithLook(path, gaps, r, look);
  const path_ = read(path);
  if (path_ === null) return path;
  const { segments } = path_;
  const last = path_.last !== null && path_.last.r === r ? path_.last : null;
  if (last === null) {
    // Cut once in one go; its segments' texts are kept from the next cut on.
    path_.last = { r, gaps, ordered: null, texts: null, line: "" };
    return cutWhole(segments, gaps, r);
  }
  // The segments a moved gap may reach are cut again about it; without their last texts, whole.
  const change = gapChange(last.gaps, gaps, last.ordered);
  const { line } = last;
  const texts: SegmentText[] = new Array<SegmentText>(segments.length);
  // The line's parts, joined with spaces once at the end; the text of segments kept as they were
  // is taken over from the last line, a stretch of kept segments as one slice (from `ps` to `pe`).
  const out: string[] = [];
  let ps = -1, pe = -1;
  const flush = () => {
    if (ps >= 0) out.push(line.slice(ps, pe));
    ps = -1;
  };
  // Where the last text of the segment at hand starts in the last line.
  let at = 0;
  let down = false;
  for (let k = 0; k < segments.length; k++) {
    const s = segments[k]!;
    // Whether the pen is down at the segment's start, so its first piece goes on from there.
    const downIn: boolean = s.first ? false : down;
    const kept = last.texts?.[k];
    let t: SegmentText | null = null;
    if (kept !== undefined) {
      const gone = reachingOf(s, change.gone, r), came = reachingOf(s, change.came, r);
      if (gone === NONE && came === NONE && kept.downIn === downIn) {
        t = kept;
        if (kept.size > 0) {
          // Right after the stretch: the space between them is the line's own.
          if (ps >= 0 && pe + 1 === at) pe = at + kept.size;
          else {
            flush();
            ps = at;
            pe = at + kept.size;
          }
        }
      } else {
        flush();
        t = recut(s, kept, gone, came, r, downIn, line, at, out);
      }
    }
    if (t === null) {
      flush();
      t = segmentText(s, gaps, r, downIn, kept, change.ordered, out);
    }
    if (kept !== undefined && kept.size > 0) at += kept.size + 1;
    texts[k] = t;
    down = t.downOut;
  }
  flush();
  const cut = out.join(" ");
  path_.last = { r, gaps, ordered: change.ordered, texts, line: cut };
  return cut;
}

/** A path's line cut at its gaps in one pass, keeping nothing. */
function cutWhole(segments: readonly Segment[], gaps: readonly XY[], r: number): string {
  const out: string[] = [];
  let down = false;
  for (const s of segments) {
    if (s.first) down = false;
    let from = 0;
    let end = -1;
    for (const [c0, c1] of cutsOn(s.a, s.b, s.length, gaps, r)) {
      if (c0 - from > EPSILON) {
        wholePiece(s, from, c0, down, out);
        end = c0;
      }
      from = c1;
    }
    if (s.length - from > EPSILON) {
      wholePiece(s, from, s.length, down, out);
      end = s.length;
    }
    down = end === s.length;
  }
  return out.join(" ");
}

/** A piece of a segment cut whole, into `out`: from its start it goes on without a move when the pen came in `down`. */
function wholePiece(s: Segment, p0: number, p1: number, down: boolean, out: string[]): void {
  if (!(down && p0 === 0)) out.push(`M${p0 === 0 ? point(s.a.x, s.a.y) : pointAlong(s, p0)}`);
  out.push(`L${p1 === s.length ? point(s.b.x, s.b.y) : pointAlong(s, p1)}`);
}

/**
 * `cutAtGaps` for a line whose look the breaks must keep.
 * A dashed line's dashes run on past each break as they would along the whole line (the browser
 * starts the pattern again at every subpath); a line with end markers keeps its true ends.
 */
function cutWithLook(path: string, gaps: readonly XY[], r: number, look: LineLook): string {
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
      if (length > 0) cutsInto(points[i - 1]!, points[i]!, length, gaps, r, cuts, line.along[i - 1]!);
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
