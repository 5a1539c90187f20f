// Orthogonal wire routing of structure views: one leg by A* over a sparse grid of candidate
// coordinates, a wire through its waypoints, and the insertion of a waypoint at a clicked point.
// Nothing here throws: every impossible case is "no route" (null).
import type { Point } from "../records/presentation.ts";

export interface XY {
  readonly x: number;
  readonly y: number;
}

/** A wire end with its optional outward direction (a unit axis vector) and lead length. */
export interface Endpoint extends XY {
  readonly dx?: number;
  readonly dy?: number;
  readonly lead?: number;
}

/** A rectangle around its centre. */
export interface Obstacle extends XY {
  readonly width: number;
  readonly height: number;
}

export interface Segment {
  readonly from: XY;
  readonly to: XY;
  readonly net: string;
  readonly startTerminal: boolean;
  readonly endTerminal: boolean;
}

export interface RouteGeometry {
  readonly from: Endpoint;
  readonly to: Endpoint;
  readonly obstacles: readonly Obstacle[];
  readonly fromBlock?: Obstacle | null;
  readonly toBlock?: Obstacle | null;
  readonly lane?: number;
  readonly grid?: number;
  readonly net?: string;
  readonly occupied?: readonly Segment[];
  readonly blockedPoints?: readonly XY[];
  readonly preferredPath?: string | null;
  readonly preferredPoints?: readonly Point[] | null;
  /** The leads of every wire of the view, as the view's routing reserved them, when given. */
  readonly leads?: OccupiedIndex | null;
  /** The view was routed with `leads` kept clear in a small view too: edits are judged the same way. */
  readonly reserveAlways?: boolean;
}

export const MAX_WAYPOINTS = 128;
export const MAX_ROUTES = 128;
export const MAX_CELLS = 40_000;
export const DEFAULT_LEAD = 18;
export const TOO_MANY_ROUTES_SENTENCE = "An object may have at most 128 custom signal routes.";
export const WAYPOINTS_SENTENCE = "A signal route may contain at most 128 finite waypoints.";

const EPSILON = 0.000001;
const fin = Number.isFinite;
/** Beyond this magnitude grid arithmetic is no longer exact: such coordinates have no route. */
const LIMIT = 1e9;
/**
 * The most cells of a grid that keeps only some blocks' lines (see `thinnedBlocks`): every wire
 * into a long chain of blocks takes one, searches near the full limit would cost most of such a
 * view's routing, and a quarter of it still holds the lines around the leg's ends.
 */
const THINNED_BLOCK_CELLS = MAX_CELLS / 4;
const inRange = (v: number) => fin(v) && Math.abs(v) <= LIMIT;

// Move directions: 1 right (+x), 2 left, 3 down (+y), 4 up, 0 none.
export function direction(a: XY, b: XY): number {
  if (b.x > a.x) return 1;
  if (b.x < a.x) return 2;
  if (b.y > a.y) return 3;
  if (b.y < a.y) return 4;
  return 0;
}
const OPPOSITE = [0, 2, 1, 4, 3] as const;

const left = (o: Obstacle) => o.x - o.width / 2;
const right = (o: Obstacle) => o.x + o.width / 2;
const top = (o: Obstacle) => o.y - o.height / 2;
const bottom = (o: Obstacle) => o.y + o.height / 2;

function hasDirection(e: Endpoint): boolean {
  return (e.dx !== undefined && e.dx !== 0) || (e.dy !== undefined && e.dy !== 0);
}

/** Where a wire leaves an endpoint: past its block's edge by the lead, rounded up to the grid. */
export function leadPoint(end: Endpoint, block: Obstacle | null | undefined, grid: number): XY {
  if (!hasDirection(end)) return { x: end.x, y: end.y };
  const dx = end.dx ?? 0;
  const dy = end.dy ?? 0;
  const distance = Math.ceil((end.lead ?? DEFAULT_LEAD) / grid) * grid;
  let toEdge = 0;
  if (block) {
    let best = Infinity;
    if (dx !== 0) {
      const v = ((dx > 0 ? right(block) : left(block)) - end.x) / dx;
      if (v >= -0.001 && v < best) best = v;
    }
    if (dy !== 0) {
      const v = ((dy > 0 ? bottom(block) : top(block)) - end.y) / dy;
      if (v >= -0.001 && v < best) best = v;
    }
    toEdge = best === Infinity ? 0 : Math.max(0, best);
  }
  const along = distance + toEdge;
  return { x: end.x + dx * along, y: end.y + dy * along };
}

/** Whether a segment touches a blocked point or crosses an obstacle other than the excepted ones. */
export function segmentBlocked(
  a: XY,
  b: XY,
  obstacles: readonly Obstacle[],
  blockedPoints: readonly XY[],
  except: Obstacle | null | undefined,
  alsoExcept: Obstacle | null = null,
): boolean {
  const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x);
  const y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
  for (const p of blockedPoints) if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return true;
  if (x0 === x1 && y0 === y1) return false;
  for (const o of obstacles) {
    if (o === except || o === alsoExcept) continue;
    if (a.x === b.x) {
      if (left(o) <= a.x && a.x <= right(o) && y0 < bottom(o) && y1 > top(o)) return true;
    } else if (a.y === b.y) {
      if (top(o) <= a.y && a.y <= bottom(o) && x0 < right(o) && x1 > left(o)) return true;
    }
  }
  return false;
}

interface Run {
  readonly lo: number;
  readonly hi: number;
  readonly segment: Segment;
  /** The segment's net as a number of this index. */
  readonly net: number;
  /** Where along its line the segment's contact stub ends are, or NaN. */
  readonly stubA: number;
  readonly stubB: number;
}

/** Where an index stood: `rollback` takes it back there. */
export interface OccupiedMark {
  readonly index: OccupiedIndex;
  readonly segments: number;
  readonly nets: number;
  readonly extent: { readonly x0: number; readonly y0: number; readonly x1: number; readonly y1: number };
}

/** Occupied segments by line: horizontal runs keyed by y, vertical ones by x. */
export class OccupiedIndex {
  private readonly horizontal = new Map<number, Run[]>();
  private readonly vertical = new Map<number, Run[]>();
  private verticalKeys: number[] = [];
  private horizontalKeys: number[] = [];
  /** Lines new since the keys were last read, in the order they came. */
  private newVertical: number[] = [];
  private newHorizontal: number[] = [];
  readonly segments: Segment[] = [];
  /** The box around every segment added. */
  readonly extent = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  private readonly nets = new Map<string, number>();
  /** The nets by number, so that a rollback forgets the ones it takes away. */
  private readonly netNames: string[] = [];

  constructor(segments: readonly Segment[] = []) {
    for (const s of segments) this.add(s);
  }

  /** Where the index stands now, for `rollback`. */
  mark(): OccupiedMark {
    return { index: this, segments: this.segments.length, nets: this.netNames.length, extent: { ...this.extent } };
  }

  /**
   * Takes away every segment added since the mark: the index then answers as one built from the
   * segments before it. A routing that keeps the same wires as the last one places them once, and
   * only the wires it routes anew come and go.
   */
  rollback(mark: OccupiedMark): void {
    if (mark.index !== this || mark.segments > this.segments.length) throw new Error("The mark belongs to another state of the index.");
    const removed = this.segments.splice(mark.segments);
    if (removed.length === 0) return;
    const dropHorizontal = new Map<number, number>(), dropVertical = new Map<number, number>();
    // Runs go in the order placed, so the newest of each line is last: taken away newest first.
    for (let i = removed.length - 1; i >= 0; i--) {
      const { from: a, to: b } = removed[i]!;
      if (a.y === b.y) this.unput(true, a.y, removed[i]!, dropHorizontal);
      else if (a.x === b.x) this.unput(false, a.x, removed[i]!, dropVertical);
    }
    this.flatHorizontal.drop(dropHorizontal);
    this.flatVertical.drop(dropVertical);
    this.flat = null;
    while (this.netNames.length > mark.nets) this.nets.delete(this.netNames.pop()!);
    Object.assign(this.extent, mark.extent);
  }

  private unput(horizontal: boolean, line: number, s: Segment, drop: Map<number, number>) {
    const map = horizontal ? this.horizontal : this.vertical;
    const runs = map.get(line);
    if (!runs || runs[runs.length - 1]!.segment !== s) throw new Error("The index lost the order its runs were placed in.");
    runs.pop();
    drop.set(line, (drop.get(line) ?? 0) + 1);
    if (runs.length > 0) return;
    map.delete(line);
    const waiting = horizontal ? this.newHorizontal : this.newVertical;
    const at = waiting.lastIndexOf(line);
    if (at >= 0) {
      waiting.splice(at, 1);
      return;
    }
    const keys = horizontal ? this.horizontalKeys : this.verticalKeys;
    const k = lowerBound(keys, line);
    if (keys[k] === line) keys.splice(k, 1);
  }

  add(s: Segment): void {
    const { from: a, to: b } = s;
    if (!fin(a.x) || !fin(a.y) || !fin(b.x) || !fin(b.y)) return;
    if (a.x === b.x && a.y === b.y) return;
    this.segments.push(s);
    const e = this.extent;
    e.x0 = Math.min(e.x0, a.x, b.x); e.x1 = Math.max(e.x1, a.x, b.x);
    e.y0 = Math.min(e.y0, a.y, b.y); e.y1 = Math.max(e.y1, a.y, b.y);
    if (a.y === b.y) this.put(this.horizontal, this.newHorizontal, a.y, Math.min(a.x, b.x), Math.max(a.x, b.x), s);
    else if (a.x === b.x) this.put(this.vertical, this.newVertical, a.x, Math.min(a.y, b.y), Math.max(a.y, b.y), s);
  }

  /**
   * The lines of horizontal (else vertical) runs, sorted. New lines wait until read: a view's
   * wires add a few lines each with queries between, put into place one by one, while a
   * routing's reused wires add thousands before any query, sorted in once.
   */
  private keysOf(horizontal: boolean): number[] {
    const waiting = horizontal ? this.newHorizontal : this.newVertical;
    const keys = horizontal ? this.horizontalKeys : this.verticalKeys;
    if (waiting.length === 0) return keys;
    if (waiting.length <= 16) {
      for (const line of waiting) keys.splice(lowerBound(keys, line), 0, line);
    } else {
      for (const line of waiting) keys.push(line);
      keys.sort((p, q) => p - q);
    }
    waiting.length = 0;
    return keys;
  }

  private put(map: Map<number, Run[]>, waiting: number[], line: number, lo: number, hi: number, s: Segment) {
    let runs = map.get(line);
    if (!runs) {
      runs = [];
      map.set(line, runs);
      waiting.push(line);
    }
    let net = this.nets.get(s.net);
    if (net === undefined) {
      this.nets.set(s.net, (net = this.nets.size));
      this.netNames.push(s.net);
    }
    const horizontal = map === this.horizontal;
    const run = {
      lo, hi, segment: s, net,
      stubA: s.startTerminal ? (horizontal ? s.from.x : s.from.y) : NaN,
      stubB: s.endTerminal ? (horizontal ? s.to.x : s.to.y) : NaN,
    };
    runs.push(run);
    (horizontal ? this.flatHorizontal : this.flatVertical).insert(line, run);
  }

  /**
   * Visits every horizontal (else vertical) run that meets the box, by line and in the order
   * placed, until the visit answers false; answers whether all were visited.
   */
  eachRunWithin(
    horizontal: boolean, x0: number, y0: number, x1: number, y1: number,
    visit: (line: number, lo: number, hi: number, stubA: number, stubB: number, net: string) => boolean,
  ): boolean {
    const keys = this.keysOf(horizontal), map = horizontal ? this.horizontal : this.vertical;
    const first = horizontal ? y0 : x0, last = horizontal ? y1 : x1, lo = horizontal ? x0 : y0, hi = horizontal ? x1 : y1;
    for (let k = lowerBound(keys, first); k < keys.length && keys[k]! <= last; k++) {
      for (const r of map.get(keys[k]!)!) {
        if (r.hi < lo || r.lo > hi) continue;
        if (!visit(keys[k]!, r.lo, r.hi, r.stubA, r.stubB, r.segment.net)) return false;
      }
    }
    return true;
  }

  private flat: FlatOccupied | null = null;
  private readonly flatHorizontal = new GrowingLines();
  private readonly flatVertical = new GrowingLines();

  /** The runs in flat arrays for the leg search, kept as runs are added. */
  flatRuns(): FlatOccupied {
    if (this.flat && this.flat.count === this.segments.length) return this.flat;
    this.flat = {
      count: this.segments.length,
      nets: this.nets,
      horizontal: this.flatHorizontal.lines(),
      vertical: this.flatVertical.lines(),
    };
    return this.flat;
  }

  /**
   * What a move from a to b pays against other nets' wires: infinite for a shared run or for
   * meeting another net's contact stub at its end, else 3 grid steps per distinct crossing.
   */
  cost(a: XY, b: XY, net: string, grid: number): number {
    return this.costOf(a.x, a.y, b.x, b.y, net, grid);
  }

  /** `cost` of the move from (ax, ay) to (bx, by). */
  costOf(ax: number, ay: number, bx: number, by: number, net: string, grid: number): number {
    if (this.segments.length === 0) return 0;
    const horizontal = ay === by;
    if (!horizontal && ax !== bx) return 0;
    const line = horizontal ? ay : ax;
    const lo = horizontal ? Math.min(ax, bx) : Math.min(ay, by);
    const hi = horizontal ? Math.max(ax, bx) : Math.max(ay, by);
    const same = (horizontal ? this.horizontal : this.vertical).get(line);
    if (same) {
      for (const r of same) {
        if (r.segment.net === net) continue;
        if (Math.min(hi, r.hi) - Math.max(lo, r.lo) > EPSILON) return Infinity;
      }
    }
    const keys = this.keysOf(!horizontal);
    const across = horizontal ? this.vertical : this.horizontal;
    // Distinct (net, point) pairs; crossings at one key share the point, so compare within it.
    let count = 0;
    for (let k = lowerBound(keys, lo); k < keys.length && keys[k]! <= hi; k++) {
      const at = keys[k]!;
      const px = horizontal ? at : line;
      const py = horizontal ? line : at;
      const atStart = px === ax && py === ay;
      let netsHere = 0;
      for (const r of across.get(at)!) {
        const s = r.segment;
        if (s.net === net || line < r.lo || line > r.hi) continue;
        if ((s.startTerminal && s.from.x === px && s.from.y === py) || (s.endTerminal && s.to.x === px && s.to.y === py)) {
          return Infinity;
        }
        if (atStart) continue;
        let seen = false;
        for (let q = 0; q < netsHere && !seen; q++) seen = crossedNets[q] === s.net;
        if (!seen) crossedNets[netsHere++] = s.net;
      }
      count += netsHere;
    }
    return count * 3 * grid;
  }
}

const crossedNets: string[] = [];

/** The runs of one orientation: sorted line keys, and per key a slice of the run arrays. */
interface FlatLines {
  readonly keys: Float64Array;
  /** Runs of key k are start[k] .. start[k + 1] - 1. */
  readonly start: Int32Array;
  readonly lo: Float64Array;
  readonly hi: Float64Array;
  readonly net: Int32Array;
  /** Where along the line a contact stub ends: its start when it has startTerminal, its end when endTerminal; NaN otherwise. */
  readonly stubA: Float64Array;
  readonly stubB: Float64Array;
}

interface FlatOccupied {
  readonly count: number;
  readonly nets: ReadonlyMap<string, number>;
  readonly horizontal: FlatLines;
  readonly vertical: FlatLines;
}

const grownInt = (a: Int32Array, n: number, fill?: number) => {
  const b = new Int32Array(Math.max(n, 2 * a.length));
  b.set(a);
  if (fill !== undefined) b.fill(fill, a.length);
  return b;
};
const grownFloat = (a: Float64Array, n: number) => {
  const b = new Float64Array(Math.max(n, 2 * a.length));
  b.set(a);
  return b;
};

/**
 * The flat runs of one orientation, each run put into place (by key, and within a key in the
 * order placed), so a view's wires do not rebuild them after each wire. Runs wait until the
 * arrays are next read: a few are put into place one by one, many (the wires a routing reuses)
 * are merged in one pass.
 */
class GrowingLines {
  private keys = new Float64Array(64);
  private start = new Int32Array(65);
  private lo = new Float64Array(256);
  private hi = new Float64Array(256);
  private net = new Int32Array(256);
  private stubA = new Float64Array(256);
  private stubB = new Float64Array(256);
  private keyCount = 0;
  private runCount = 0;
  private view: FlatLines | null = null;
  /** Runs not yet in place, in the order placed. */
  private waiting: { line: number; lo: number; hi: number; net: number; stubA: number; stubB: number }[] = [];

  insert(line: number, run: { lo: number; hi: number; net: number; stubA: number; stubB: number }): void {
    this.waiting.push({ line, lo: run.lo, hi: run.hi, net: run.net, stubA: run.stubA, stubB: run.stubB });
    this.view = null;
  }

  private grow(runs: number): void {
    if (runs <= this.lo.length) return;
    this.lo = grownFloat(this.lo, runs);
    this.hi = grownFloat(this.hi, runs);
    this.net = grownInt(this.net, runs);
    this.stubA = grownFloat(this.stubA, runs);
    this.stubB = grownFloat(this.stubB, runs);
  }

  /** Puts one run into place, shifting the runs after it. */
  private place(line: number, run: { lo: number; hi: number; net: number; stubA: number; stubB: number }): void {
    const nk = this.keyCount;
    let k = 0;
    for (let hi = nk; k < hi; ) {
      const mid = (k + hi) >>> 1;
      if (this.keys[mid]! < line) k = mid + 1;
      else hi = mid;
    }
    if (k === nk || this.keys[k] !== line) {
      if (nk + 1 >= this.keys.length) {
        this.keys = grownFloat(this.keys, nk + 2);
        this.start = grownInt(this.start, nk + 3);
      }
      this.keys.copyWithin(k + 1, k, nk);
      this.keys[k] = line;
      // The new key's slice is empty, where the next key's begins.
      this.start.copyWithin(k + 1, k, nk + 1);
      this.keyCount = nk + 1;
    }
    const n = this.runCount;
    this.grow(n + 1);
    const at = this.start[k + 1]!;
    this.lo.copyWithin(at + 1, at, n);
    this.hi.copyWithin(at + 1, at, n);
    this.net.copyWithin(at + 1, at, n);
    this.stubA.copyWithin(at + 1, at, n);
    this.stubB.copyWithin(at + 1, at, n);
    this.lo[at] = run.lo;
    this.hi[at] = run.hi;
    this.net[at] = run.net;
    this.stubA[at] = run.stubA;
    this.stubB[at] = run.stubB;
    for (let q = k + 1; q <= this.keyCount; q++) this.start[q]!++;
    this.runCount = n + 1;
  }

  /** Merges the waiting runs into place: by key, each key's runs after those already there. */
  private merge(): void {
    const waiting = this.waiting;
    // Stable: within a line the order placed stays.
    waiting.sort((a, b) => a.line - b.line);
    const nk = this.keyCount, n = this.runCount, m = waiting.length;
    const keys = new Float64Array(Math.max(64, nk + m + 1)), start = new Int32Array(keys.length + 1);
    const size = Math.max(this.lo.length, n + m);
    const lo = new Float64Array(size), hi = new Float64Array(size), net = new Int32Array(size);
    const stubA = new Float64Array(size), stubB = new Float64Array(size);
    let k = 0, w = 0, keyOut = 0, runOut = 0;
    const take = (from: number) => {
      lo[runOut] = this.lo[from]!; hi[runOut] = this.hi[from]!; net[runOut] = this.net[from]!;
      stubA[runOut] = this.stubA[from]!; stubB[runOut] = this.stubB[from]!;
      runOut++;
    };
    while (k < nk || w < m) {
      const line = k < nk && (w === m || !(waiting[w]!.line < this.keys[k]!)) ? this.keys[k]! : waiting[w]!.line;
      keys[keyOut] = line;
      start[keyOut++] = runOut;
      if (k < nk && this.keys[k] === line) {
        for (let r = this.start[k]!; r < this.start[k + 1]!; r++) take(r);
        k++;
      }
      for (; w < m && waiting[w]!.line === line; w++) {
        const run = waiting[w]!;
        lo[runOut] = run.lo; hi[runOut] = run.hi; net[runOut] = run.net; stubA[runOut] = run.stubA; stubB[runOut] = run.stubB;
        runOut++;
      }
    }
    start[keyOut] = runOut;
    this.keys = keys; this.start = start;
    this.lo = lo; this.hi = hi; this.net = net; this.stubA = stubA; this.stubB = stubB;
    this.keyCount = keyOut;
    this.runCount = runOut;
  }

  /**
   * Takes away the newest runs: `drop` counts them per line. The newest are the last waiting, else
   * the last of their line's slice.
   */
  drop(drop: Map<number, number>): void {
    if (drop.size === 0) return;
    this.view = null;
    let total = 0;
    for (const n of drop.values()) total += n;
    const waiting = this.waiting;
    for (; total > 0 && waiting.length > 0; total--) {
      const line = waiting.pop()!.line;
      drop.set(line, drop.get(line)! - 1);
    }
    if (total === 0) return;
    const nk = this.keyCount;
    let keyOut = 0, runOut = 0;
    for (let k = 0; k < nk; k++) {
      const from = this.start[k]!, to = this.start[k + 1]!;
      const keep = to - from - (drop.get(this.keys[k]!) ?? 0);
      if (keep <= 0) continue;
      this.keys[keyOut] = this.keys[k]!;
      this.start[keyOut++] = runOut;
      if (runOut !== from) {
        this.lo.copyWithin(runOut, from, from + keep);
        this.hi.copyWithin(runOut, from, from + keep);
        this.net.copyWithin(runOut, from, from + keep);
        this.stubA.copyWithin(runOut, from, from + keep);
        this.stubB.copyWithin(runOut, from, from + keep);
      }
      runOut += keep;
    }
    this.start[keyOut] = runOut;
    this.keyCount = keyOut;
    this.runCount = runOut;
  }

  /** Views of the arrays as they stand. */
  lines(): FlatLines {
    if (this.view) return this.view;
    if (this.waiting.length > 16) this.merge();
    else for (const run of this.waiting) this.place(run.line, run);
    this.waiting.length = 0;
    const nk = this.keyCount, n = this.runCount;
    this.view = {
      keys: this.keys.subarray(0, nk), start: this.start.subarray(0, nk + 1),
      lo: this.lo.subarray(0, n), hi: this.hi.subarray(0, n), net: this.net.subarray(0, n),
      stubA: this.stubA.subarray(0, n), stubB: this.stubB.subarray(0, n),
    };
    return this.view;
  }
}

/** The first index whose value is not below `v`, in any array of numbers. */
function lowerBoundIn(values: ArrayLike<number>, v: number): number {
  let lo = 0, hi = values.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (values[mid]! < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Index of `v` among sorted keys, or -1. */
function keyIndex(keys: ArrayLike<number>, v: number): number {
  const k = lowerBoundIn(keys, v);
  return k < keys.length && keys[k] === v ? k : -1;
}

const crossedIds: number[] = [];
/** Per grid line, the crossing runs of the other orientation (run indices, by key): kept between legs. */
let incidenceStart = new Int32Array(256);
let incidences = new Int32Array(4096);
let incidenceAt = new Float64Array(4096);
let firstLines = new Int32Array(4096);

/**
 * Only the infinite crossing costs of one orientation's moves, as `priceAll` finds them (the
 * other slots left as they are): a move through another net's stub end, or sharing a run.
 */
function priceInfinite(
  costs: Float64Array, offset: number, lines: ArrayLike<number>, along: ArrayLike<number>, lineStride: number, alongStride: number,
  same: FlatLines, across: FlatLines, net: number,
): void {
  const na = along.length;
  if (na < 2) return;
  const aMin = along[0]!, aMax = along[na - 1]!;
  const { keys } = across;
  const infinite = (l: number, a: number) => {
    const slot = 4 * (l * lineStride + a * alongStride) + offset;
    costs[slot] = costs[slot + 1] = Infinity;
  };
  for (let k = lowerBoundIn(keys, aMin); k < keys.length && keys[k]! <= aMax; k++) {
    const at = keys[k]!;
    const a = lowerBoundIn(along, at);
    for (let r = across.start[k]!, end = across.start[k + 1]!; r < end; r++) {
      if (across.net[r] === net) continue;
      for (let end2 = 0; end2 < 2; end2++) {
        const stub = end2 === 0 ? across.stubA[r]! : across.stubB[r]!;
        if (stub !== stub) continue;
        const l = keyIndex(lines, stub);
        if (l < 0 || stub < across.lo[r]! || stub > across.hi[r]!) continue;
        // The moves whose span holds the stub's position along the line.
        if (along[a] === at) {
          if (a > 0) infinite(l, a - 1);
          if (a + 1 < na) infinite(l, a);
        } else if (a > 0) {
          infinite(l, a - 1);
        }
      }
    }
  }
  sharedRuns(costs, offset, lines, along, lineStride, alongStride, same, net);
}

/** Marks the moves on the lines that share a run with another net's as infinite. */
function sharedRuns(
  costs: Float64Array, offset: number, lines: ArrayLike<number>, along: ArrayLike<number>, lineStride: number, alongStride: number,
  same: FlatLines, net: number,
): void {
  const nl = lines.length, na = along.length, keys = same.keys;
  if (nl === 0 || na < 2) return;
  // Lines and keys both rise: one walk pairs them.
  for (let l = 0, sk = lowerBoundIn(keys, lines[0]!); l < nl && sk < keys.length; l++) {
    const line = lines[l]!;
    while (sk < keys.length && keys[sk]! < line) sk++;
    if (sk === keys.length || keys[sk] !== line) continue;
    for (let r = same.start[sk]!, end = same.start[sk + 1]!; r < end; r++) {
      if (same.net[r] === net) continue;
      const rLo = same.lo[r]!, rHi = same.hi[r]!;
      for (let a = Math.max(0, lowerBoundIn(along, rLo) - 1); a + 1 < na && along[a]! < rHi; a++) {
        if (Math.min(along[a + 1]!, rHi) - Math.max(along[a]!, rLo) > EPSILON) {
          const slot = 4 * (l * lineStride + a * alongStride) + offset;
          costs[slot] = costs[slot + 1] = Infinity;
        }
      }
    }
  }
}

/**
 * The crossing costs of every move of one orientation in a grid against the other nets' runs,
 * as `OccupiedIndex.costOf` answers them, both ways: slot 2 × edge is the way from the lower
 * coordinate, the next one the way back (a crossing at a move's start is free). The moves lie on
 * `lines` between neighbouring values of `along`; the move between along[a] and along[a + 1] on
 * line l is edge l × lineStride + a × alongStride. `same` holds the runs of the moves'
 * orientation, `across` the perpendicular ones. Each line gathers the runs crossing it once, by
 * key, and the moves take them in one sweep. The slots start cleared: a move no crossing touches
 * is not written.
 */
function priceAll(
  costs: Float64Array, offset: number, lines: ArrayLike<number>, along: ArrayLike<number>, lineStride: number, alongStride: number,
  same: FlatLines, across: FlatLines, net: number, grid: number,
): void {
  const nl = lines.length, na = along.length;
  if (na < 2) return;
  const aMin = along[0]!, aMax = along[na - 1]!;
  const keys = across.keys, runStart = across.start, runLo = across.lo, runHi = across.hi, runNet = across.net;
  const stubA = across.stubA, stubB = across.stubB;
  if (incidenceStart.length < nl + 1) incidenceStart = new Int32Array(2 * (nl + 1));
  const start = incidenceStart;
  start.fill(0, 0, nl + 1);
  const kFirst = lowerBoundIn(keys, aMin);
  const lineMin = nl > 0 ? lines[0]! : Infinity, lineMax = nl > 0 ? lines[nl - 1]! : -Infinity;
  let total = 0;
  // Per run of the window's keys its first line, or -1 when it crosses none (or is the leg's own net's).
  const r0 = runStart[kFirst]!;
  let kEnd = kFirst;
  while (kEnd < keys.length && keys[kEnd]! <= aMax) kEnd++;
  const r1 = runStart[kEnd]!;
  if (firstLines.length < r1 - r0) firstLines = new Int32Array(2 * (r1 - r0));
  const firstLine = firstLines;
  for (let r = r0; r < r1; r++) {
    firstLine[r - r0] = -1;
    if (runNet[r] === net) continue;
    const hi = runHi[r]!;
    if (hi < lineMin || runLo[r]! > lineMax) continue;
    const l0 = lowerBoundIn(lines, runLo[r]!);
    let l = l0;
    for (; l < nl && lines[l]! <= hi; l++) start[l + 1]!++;
    total += l - l0;
    if (l > l0) firstLine[r - r0] = l0;
  }
  for (let l = 0; l < nl; l++) start[l + 1]! += start[l]!;
  if (incidences.length < total) {
    incidences = new Int32Array(2 * total);
    incidenceAt = new Float64Array(2 * total);
  }
  const inc = incidences, incAt = incidenceAt;
  // Filled in key order, so each line's runs come by key; start[l] walks up to line l + 1's start.
  // Each holds the run's net, or -1 when the run's contact stub ends on that line.
  for (let k = kFirst; k < kEnd; k++) {
    const at = keys[k]!;
    for (let r = runStart[k]!, end = runStart[k + 1]!; r < end; r++) {
      const l0 = firstLine[r - r0]!;
      if (l0 < 0) continue;
      const hi = runHi[r]!, a = stubA[r]!, b = stubB[r]!, id = runNet[r]!;
      for (let l = l0; l < nl && lines[l]! <= hi; l++) {
        const e = start[l]!++;
        const line = lines[l]!;
        inc[e] = a === line || b === line ? -1 : id;
        incAt[e] = at;
      }
    }
  }
  // Each line's runs at one key become one entry: the key, and the number of distinct nets
  // crossing there, or -1 when another net's stub ends on the line there. Written over the
  // incidences in place (an entry never lies past the first run it stands for).
  let written = 0;
  for (let l = 0; l < nl; l++) {
    const first = l === 0 ? 0 : start[l - 1]!, last = start[l]!;
    if (l > 0) start[l - 1] = written;
    for (let t = first; t < last; ) {
      const at = incAt[t]!;
      let netsHere = 0, stub = false;
      for (; t < last && incAt[t] === at; t++) {
        const id = inc[t]!;
        if (id < 0) stub = true;
        if (stub) continue;
        let seen = false;
        for (let u = 0; u < netsHere && !seen; u++) seen = crossedIds[u] === id;
        if (!seen) crossedIds[netsHere++] = id;
      }
      incAt[written] = at;
      inc[written++] = stub ? -1 : netsHere;
    }
  }
  if (nl > 0) start[nl - 1] = written;
  const step = 3 * grid;
  // Only the moves a crossing touches are written: the others' slots were cleared before.
  for (let l = 0; l < nl; l++) {
    const first = l === 0 ? 0 : start[l - 1]!, last = start[l]!;
    let q = first;
    for (let a = q < last ? Math.max(0, lowerBoundIn(along, incAt[q]!) - 1) : na; q < last && a + 1 < na; ) {
      const lo = along[a]!, hi = along[a + 1]!;
      while (q < last && incAt[q]! < lo) q++;
      if (q === last) break;
      if (incAt[q]! > hi) {
        // On to the move that holds the next crossing.
        a = Math.max(a + 1, lowerBoundIn(along, incAt[q]!) - 1);
        continue;
      }
      const slot = 4 * (l * lineStride + a * alongStride) + offset;
      let count = 0, atLo = 0, atHi = 0, infinite = false;
      for (let t = q; t < last; t++) {
        const at = incAt[t]!;
        if (at > hi) break;
        const netsHere = inc[t]!;
        if (netsHere < 0) {
          infinite = true;
          break;
        }
        count += netsHere;
        if (at === lo) atLo = netsHere;
        if (at === hi) atHi = netsHere;
      }
      if (infinite) {
        costs[slot] = costs[slot + 1] = Infinity;
      } else {
        costs[slot] = (count - atLo) * step;
        costs[slot + 1] = (count - atHi) * step;
      }
      a++;
    }
  }
  // A run of another net along the same line, overlapping a move, is a shared run.
  sharedRuns(costs, offset, lines, along, lineStride, alongStride, same, net);
}

/** The first index whose value is not below `v`. */
export function lowerBound(values: readonly number[], v: number): number {
  return lowerBoundIn(values, v);
}

/** A growing list of coordinates in a typed array, kept between legs. */
class Coordinates {
  private values = new Float64Array(1024);
  private integers = new Int32Array(1024);
  private integral = true;
  length = 0;

  push(v: number) {
    if (!inRange(v)) return;
    if (this.length === this.values.length) {
      const more = new Float64Array(2 * this.values.length);
      more.set(this.values);
      this.values = more;
      this.integers = new Int32Array(more.length);
    }
    this.values[this.length++] = v;
    if (this.integral && !Number.isInteger(v)) this.integral = false;
  }

  reset() {
    this.length = 0;
    this.integral = true;
  }

  /** The values sorted, each once (-0 written as 0). */
  sortedUnique(): Float64Array {
    // Typed arrays sort numerically without a comparator call per step; integers (all within
    // the coordinate limit, below 2^31) sort faster as such.
    let sorted: Float64Array | Int32Array = this.values.subarray(0, this.length);
    if (this.integral) {
      const integers = this.integers.subarray(0, this.length);
      integers.set(sorted);
      sorted = integers;
    }
    sorted.sort();
    const out = new Float64Array(this.length);
    let kept = 0;
    for (let i = 0; i < sorted.length; i++) {
      if (i === 0 || sorted[i] !== sorted[i - 1]) out[kept++] = sorted[i]! === 0 ? 0 : sorted[i]!;
    }
    this.length = 0;
    this.integral = true;
    return out.subarray(0, kept);
  }
}

const candidateXs = new Coordinates();
const candidateYs = new Coordinates();

export interface Box {
  readonly x0: number;
  readonly x1: number;
  readonly y0: number;
  readonly y1: number;
}

/** Which lines beside blocked points and runs a thinned grid keeps (see `candidates`). */
interface Thinning {
  /** Within these distances of a lead point along their axis. */
  readonly x: number;
  readonly y: number;
  /** Beyond this box, whatever their distance. */
  readonly hull?: Box;
  /** Also where these answer true. */
  readonly alsoX?: (v: number) => boolean;
  readonly alsoY?: (v: number) => boolean;
  /** Lines taken as they are. */
  readonly extraX?: readonly number[];
  readonly extraY?: readonly number[];
  /** Thins the lines beside blocks too: kept within the distances, and on the hull's edges. */
  readonly blocks?: boolean;
}

/**
 * Candidate coordinates of a leg; with a box, only from what intersects it. With `near`, the
 * lines beside blocked points and other wires' runs count only within those distances of a lead
 * point along their axis (a thinned grid).
 */
function candidates(
  l1: XY,
  l2: XY,
  c: number,
  grid: number,
  obstacles: readonly Obstacle[],
  blockedPoints: readonly XY[],
  occupied: OccupiedIndex,
  box: Box | null,
  near: Thinning | null = null,
): [Float64Array, Float64Array] | null {
  const dx = near ? near.x : Infinity, dy = near ? near.y : Infinity;
  // Lines beside runs beyond the hull are kept whatever their distance.
  const hull = near?.hull;
  const nearX = (v: number) => dx === Infinity || Math.abs(v - l1.x) <= dx || Math.abs(v - l2.x) <= dx;
  const nearY = (v: number) => dy === Infinity || Math.abs(v - l1.y) <= dy || Math.abs(v - l2.y) <= dy;
  const alsoX = near?.alsoX, alsoY = near?.alsoY;
  const keptX = hull ? (v: number) => nearX(v) || v < hull.x0 || v > hull.x1 || (alsoX !== undefined && alsoX(v)) : nearX;
  const keptY = hull ? (v: number) => nearY(v) || v < hull.y0 || v > hull.y1 || (alsoY !== undefined && alsoY(v)) : nearY;
  const xs = candidateXs, ys = candidateYs;
  // The whole view's grid has a column beside every vertical run's line and a row beside every
  // horizontal one's: when those alone exceed the cell limit, nothing else need be gathered.
  if (!box && !near) {
    const flat = occupied.flatRuns();
    if (flat.vertical.keys.length * flat.horizontal.keys.length > MAX_CELLS) return null;
  }
  xs.push(l1.x); xs.push(l2.x); xs.push(Math.min(l1.x, l2.x) - c); xs.push(Math.max(l1.x, l2.x) + c);
  ys.push(l1.y); ys.push(l2.y); ys.push(Math.min(l1.y, l2.y) - c); ys.push(Math.max(l1.y, l2.y) + c);
  if (near?.blocks) {
    // Of the blocks' lines only those near a lead point, and the outermost (around everything).
    const edgeX = (v: number) => nearX(v) || (hull !== undefined && (v <= hull.x0 || v >= hull.x1));
    const edgeY = (v: number) => nearY(v) || (hull !== undefined && (v <= hull.y0 || v >= hull.y1));
    for (const o of obstacles) {
      if (box && (right(o) < box.x0 || left(o) > box.x1 || bottom(o) < box.y0 || top(o) > box.y1)) continue;
      const l = left(o) - c, r = right(o) + c, t = top(o) - c, b = bottom(o) + c;
      if (edgeX(l)) xs.push(l);
      if (edgeX(r)) xs.push(r);
      if (edgeY(t)) ys.push(t);
      if (edgeY(b)) ys.push(b);
    }
  } else {
    for (const o of obstacles) {
      if (box && (right(o) < box.x0 || left(o) > box.x1 || bottom(o) < box.y0 || top(o) > box.y1)) continue;
      xs.push(left(o) - c); xs.push(right(o) + c);
      ys.push(top(o) - c); ys.push(bottom(o) + c);
    }
  }
  for (const v of near?.extraX ?? []) if (!box || (v >= box.x0 && v <= box.x1)) xs.push(v);
  for (const v of near?.extraY ?? []) if (!box || (v >= box.y0 && v <= box.y1)) ys.push(v);
  for (const p of blockedPoints) {
    if (box && (p.x < box.x0 || p.x > box.x1 || p.y < box.y0 || p.y > box.y1)) continue;
    if (nearX(p.x)) { xs.push(p.x - grid); xs.push(p.x + grid); }
    if (nearY(p.y)) { ys.push(p.y - grid); ys.push(p.y + grid); }
  }
  // Every line of another wire's runs once; with a box, when one of its runs meets the box.
  const flat = occupied.flatRuns();
  const columns = lineCandidates(flat.vertical, box && box.x0, box && box.x1, box && box.y0, box && box.y1, grid, xs, keptX);
  const rows = lineCandidates(flat.horizontal, box && box.y0, box && box.y1, box && box.x0, box && box.x1, grid, ys, keptY);
  // Each occupied line gives a value of its own (its line + grid), so a grid that surely exceeds
  // the cell limit is known before sorting.
  if (columns * rows > MAX_CELLS) {
    xs.reset();
    ys.reset();
    return null;
  }
  return [xs.sortedUnique(), ys.sortedUnique()];
}

/** Pushes each line's neighbours at one grid step; answers how many lines gave them. */
function lineCandidates(
  runs: FlatLines, from: number | null, to: number | null, lo: number | null, hi: number | null, grid: number, out: Coordinates,
  kept: (line: number) => boolean,
): number {
  const { keys, start } = runs;
  let lines = 0;
  for (let k = from === null ? 0 : lowerBoundIn(keys, from); k < keys.length; k++) {
    const at = keys[k]!;
    if (to !== null && at > to) break;
    if (!kept(at)) continue;
    let meets = lo === null;
    for (let r = start[k]!; !meets && r < start[k + 1]!; r++) meets = !(runs.hi[r]! < lo! || runs.lo[r]! > hi!);
    if (meets) {
      out.push(at - grid);
      out.push(at + grid);
      lines++;
    }
  }
  return lines;
}

// Per obstacle list and clearance: whether the obstacles' candidates alone exceed the cell limit.
// They are a subset of the whole view's, so the whole grid exceeds it too; views share one list.
const obstacleGrids = new WeakMap<readonly Obstacle[], Map<number, boolean>>();

function obstacleGridExceeds(obstacles: readonly Obstacle[], c: number): boolean {
  let byClearance = obstacleGrids.get(obstacles);
  if (!byClearance) obstacleGrids.set(obstacles, (byClearance = new Map()));
  let exceeds = byClearance.get(c);
  if (exceeds === undefined) {
    const xs = new Set<number>(), ys = new Set<number>();
    for (const o of obstacles) {
      const l = left(o) - c, r = right(o) + c, t = top(o) - c, b = bottom(o) + c;
      if (inRange(l)) xs.add(l);
      if (inRange(r)) xs.add(r);
      if (inRange(t)) ys.add(t);
      if (inRange(b)) ys.add(b);
    }
    exceeds = xs.size * ys.size > MAX_CELLS;
    byClearance.set(c, exceeds);
  }
  return exceeds;
}

/** A binary heap of open states keyed on (estimate, insertion sequence), in typed arrays kept between legs. */
class OpenHeap {
  private f = new Float64Array(1024);
  private seq = new Float64Array(1024);
  private state = new Int32Array(1024);
  size = 0;

  clear(_base?: number) {
    this.size = 0;
  }

  push(f: number, seq: number, state: number) {
    if (this.size === this.f.length) {
      const grow = <T extends Float64Array | Int32Array>(a: T, make: (n: number) => T): T => {
        const b = make(a.length * 2);
        b.set(a);
        return b;
      };
      this.f = grow(this.f, (n) => new Float64Array(n));
      this.seq = grow(this.seq, (n) => new Float64Array(n));
      this.state = grow(this.state, (n) => new Int32Array(n));
    }
    const F = this.f, Q = this.seq, S = this.state;
    let i = this.size++;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      const pf = F[parent]!;
      if (pf < f || (pf === f && Q[parent]! < seq)) break;
      F[i] = pf;
      Q[i] = Q[parent]!;
      S[i] = S[parent]!;
      i = parent;
    }
    F[i] = f;
    Q[i] = seq;
    S[i] = state;
  }

  /** Removes the least entry; answers its state, its key and sequence in `out`. */
  pop(out: { f: number; seq: number }): number {
    const F = this.f, Q = this.seq, S = this.state;
    const state = S[0]!;
    out.f = F[0]!;
    out.seq = Q[0]!;
    const last = --this.size;
    const f = F[last]!, q = Q[last]!, st = S[last]!;
    let i = 0;
    for (;;) {
      const l = 2 * i + 1;
      if (l >= last) break;
      let m = l;
      const r = l + 1;
      if (r < last && (F[r]! < F[l]! || (F[r] === F[l] && Q[r]! < Q[l]!))) m = r;
      if (F[m]! > f || (F[m] === f && Q[m]! > q)) break;
      F[i] = F[m]!;
      Q[i] = Q[m]!;
      S[i] = S[m]!;
      i = m;
    }
    F[i] = f;
    Q[i] = q;
    S[i] = st;
    return state;
  }
}

const heap = new OpenHeap();

/** Offsets of f beyond this leave the bucket queue for the heap. */
const MAX_BUCKETS = 1 << 18;

// The open set of the integer search (see `searchIntegers`), in typed arrays kept between legs.
// One bucket per value of f above the first, each a queue of entries in rising sequence: fresh
// states take the next sequence, so they arrive in order. An entry whose state's cost dropped
// while open keeps an older sequence; when that would break its bucket's order it goes to one
// heap on (f, sequence) shared by all buckets (few do).
let bucketHead = new Int32Array(256);
let bucketTail = new Int32Array(256);
let bucketLast = new Int32Array(256);
let entryState = new Int32Array(4096);
let entrySeq = new Int32Array(4096);
let entryNext = new Int32Array(4096);
let sideBucket = new Int32Array(256);
let sideSeq = new Int32Array(256);
let sideState = new Int32Array(256);

/**
 * Entries (cells or states) filed under integer values, first in first out within a value; the
 * estimating search's open sets. Its arrays are kept between legs.
 */
class Buckets {
  head = new Int32Array(256);
  tail = new Int32Array(256);
  entry = new Int32Array(4096);
  next = new Int32Array(4096);
  /** Values 0 .. used - 1 are in use (empty ones have head -1). */
  used = 0;
  /** The value of the entry last taken; no entry lies below it. */
  cursor = 0;
  entries = 0;

  /** Empties the queue and files the first entry under 0 (values above are cleared as they come into use). */
  start(entry: number): void {
    this.used = 1;
    this.cursor = 0;
    this.entries = 1;
    this.head[0] = this.tail[0] = 0;
    this.entry[0] = entry;
    this.next[0] = -1;
  }

  /** Files an entry under a value; false beyond the range of values. */
  push(value: number, entry: number): boolean {
    if (!(value >= 0 && value < MAX_BUCKETS)) return false;
    if (value >= this.used) {
      if (value >= this.head.length) {
        this.head = grownInt(this.head, value + 1);
        this.tail = grownInt(this.tail, value + 1);
      }
      this.head.fill(-1, this.used, value + 1);
      this.used = value + 1;
    }
    if (value < this.cursor) this.cursor = value;
    if (this.entries === this.entry.length) {
      this.entry = grownInt(this.entry, this.entries + 1);
      this.next = grownInt(this.next, this.entries + 1);
    }
    const e = this.entries++;
    this.entry[e] = entry;
    this.next[e] = -1;
    if (this.head[value]! < 0) this.head[value] = e;
    else this.next[this.tail[value]!] = e;
    this.tail[value] = e;
    return true;
  }

  /** Takes the first entry of least value (its value then in `cursor`); -1 when none is left. */
  pop(): number {
    const head = this.head, used = this.used;
    let cursor = this.cursor;
    while (cursor < used && head[cursor]! < 0) cursor++;
    this.cursor = cursor;
    if (cursor >= used) return -1;
    const e = head[cursor]!;
    head[cursor] = this.next[e]!;
    return this.entry[e]!;
  }
}

const buckets = new Buckets();


/**
 * Whether a leg that came as far as its grid would search the whole view's grid (a small view,
 * or few wires yet): its result then depends on everything.
 */
export function wholeGridFits(leg: LegInput): boolean {
  const { grid } = leg;
  const l1 = leadPoint(leg.from, leg.fromBlock, grid), l2 = leadPoint(leg.to, leg.toBlock, grid);
  const lane = fin(leg.lane ?? 0) ? (leg.lane ?? 0) : 0;
  const c = Math.ceil((18 + 8 * lane) / grid) * grid;
  if (!fin(c) || obstacleGridExceeds(leg.obstacles, c)) return false;
  const lists = candidates(l1, l2, c, grid, leg.obstacles, leg.blockedPoints, leg.occupied, null);
  return lists !== null && lists[0].length * lists[1].length <= MAX_CELLS;
}

/** Whether a window of a leg still has a grid beyond the cell limit. */
export function windowExceeds(leg: LegInput, box: Box): boolean {
  const { grid } = leg;
  const l1 = leadPoint(leg.from, leg.fromBlock, grid), l2 = leadPoint(leg.to, leg.toBlock, grid);
  const lane = fin(leg.lane ?? 0) ? (leg.lane ?? 0) : 0;
  const c = Math.ceil((18 + 8 * lane) / grid) * grid;
  const lists = candidates(l1, l2, c, grid, leg.obstacles, leg.blockedPoints, leg.occupied, box);
  return lists === null || lists[0].length * lists[1].length > MAX_CELLS;
}

const allIntegers = (values: ArrayLike<number>) => {
  for (let i = 0; i < values.length; i++) if (!Number.isInteger(values[i])) return false;
  return true;
};

/** One leg: the geometry's ends, blocks and lane, with every other input required. */
export interface LegInput extends Pick<RouteGeometry, "from" | "to" | "obstacles" | "fromBlock" | "toBlock" | "lane"> {
  readonly grid: number;
  readonly occupied: OccupiedIndex;
  readonly net: string;
  readonly blockedPoints: readonly XY[];
  /** Filled with the box the leg's search read, when given. */
  readonly read?: LegRead;
  /** The leads of every wire of the view (contact to lead point), by net, when routing a whole view. */
  readonly leads?: OccupiedIndex | null;
  /** Keeps `leads` clear of other nets in a small view too, not only where the leg takes a window. */
  readonly reserveAlways?: boolean;
  /** Searches every widened window without first asking whether the widest reaches (for comparison). */
  readonly everyWindow?: boolean;
}

/**
 * The box holding everything a leg's search read of the obstacles, blocked points and occupied
 * runs; `whole` when it read the whole view (its grid came from everything), `box` false when
 * the leg failed before it read anything by place, `gridded` when it came as far as its grid
 * (before, it read only its lead segments).
 */
export interface LegRead {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  whole: boolean;
  box: boolean;
  gridded: boolean;
  /** Given by the caller: the last routing of this leg found no route. */
  failedBefore?: boolean;
  /** Whether the search looked beyond its first window. */
  widened?: boolean;
  /** Windows whose grids exceeded the cell limit: the search read that they do, and nothing else in them. */
  exceeding: Box[];
}

function readAlso(read: LegRead | undefined, x0: number, y0: number, x1: number, y1: number) {
  if (!read) return;
  if (!read.box) {
    read.x0 = x0; read.y0 = y0; read.x1 = x1; read.y1 = y1;
    read.box = true;
    return;
  }
  read.x0 = Math.min(read.x0, x0); read.y0 = Math.min(read.y0, y0);
  read.x1 = Math.max(read.x1, x1); read.y1 = Math.max(read.y1, y1);
}

const pointFinite = (p: XY) => inRange(p.x) && inRange(p.y);

/** One leg against a prepared occupied index; the path text, or null. */
export function routeLegIndexed(leg: LegInput): string | null {
  const { from, to, obstacles, grid, occupied, net, blockedPoints, read } = leg;
  if (read) {
    read.whole = false;
    read.box = false;
    read.gridded = false;
    read.widened = false;
    read.exceeding = [];
  }
  if (!(typeof grid === "number" && fin(grid) && grid > 0)) return null;
  if (!pointFinite(from) || !pointFinite(to)) return null;
  const l1 = leadPoint(from, leg.fromBlock, grid);
  const l2 = leadPoint(to, leg.toBlock, grid);
  if (!pointFinite(l1) || !pointFinite(l2)) return null;
  readAlso(read, Math.min(from.x, to.x, l1.x, l2.x), Math.min(from.y, to.y, l1.y, l2.y), Math.max(from.x, to.x, l1.x, l2.x), Math.max(from.y, to.y, l1.y, l2.y));
  if (segmentBlocked(from, l1, obstacles, blockedPoints, leg.fromBlock)) return null;
  if (segmentBlocked(l2, to, obstacles, blockedPoints, leg.toBlock)) return null;
  if (occupied.cost(from, l1, net, grid) === Infinity || occupied.cost(l2, to, net, grid) === Infinity) return null;
  const lane = fin(leg.lane ?? 0) ? (leg.lane ?? 0) : 0;
  const c = Math.ceil((18 + 8 * lane) / grid) * grid;
  if (!fin(c)) return null;

  const fits = (lists: [Float64Array, Float64Array] | null): lists is [Float64Array, Float64Array] =>
    lists !== null && lists[0].length * lists[1].length <= MAX_CELLS;
  let lists = obstacleGridExceeds(obstacles, c) ? null : candidates(l1, l2, c, grid, obstacles, blockedPoints, occupied, null);
  if (read) {
    read.gridded = true;
    read.whole = fits(lists);
  }
  const startDir = direction(from, l1), finalDir = direction(l2, to);
  let reserve: OccupiedIndex | null = leg.reserveAlways ? (leg.leads ?? null) : null;
  const searched = (xs: Float64Array, ys: Float64Array): string | null => {
    readAlso(read, xs[0]!, ys[0]!, xs[xs.length - 1]!, ys[ys.length - 1]!);
    const cells = search({ l1, l2, startDir, finalDir, xs, ys, leg, reserve });
    return cells ? simplifiedPath([from, ...cells, to]) : null;
  };
  if (fits(lists)) return searched(lists[0], lists[1]);
  // In a large view no other net's wire runs along a contact's lead: the leg would take the
  // only way out of that contact before its own wire is routed.
  reserve = leg.leads ?? null;
  // A large view: only what lies near the leg shapes its grid. A wide clearance (a late lane)
  // can make that window the whole view again; then the window is the leg's box and one step.
  // Of a window whose grid exceeds the limit the search reads only that it does.
  const window = (grow: number) => {
    const box = { x0: Math.min(l1.x, l2.x) - grow, x1: Math.max(l1.x, l2.x) + grow, y0: Math.min(l1.y, l2.y) - grow, y1: Math.max(l1.y, l2.y) + grow };
    const lists = candidates(l1, l2, c, grid, obstacles, blockedPoints, occupied, box);
    if (fits(lists)) readAlso(read, box.x0, box.y0, box.x1, box.y1);
    else read?.exceeding.push(box);
    return lists;
  };
  let grow = c + grid;
  lists = window(grow);
  if (!fits(lists) && c > grid) lists = window((grow = grid));
  // Past the windows within the cell limit: thinned grids (see `thinned`) of windows twice as
  // wide each, up to one holding everything, the narrowest that routes first. Each is walked
  // first: a thinned grid need not hold every line of a narrower one, so each is tried.
  const thinnedWindows = (from: number): string | null => {
    let widest: [Float64Array, Float64Array] | null = null;
    const path = thinnedEach(from, thinned, (thin) => (widest = thin));
    if (path !== null) return path;
    if (widest !== null) return corridor(widest);
    // Not even the leg's own window fits thinned: blocks between its ends (a long row or
    // staircase of them) whose lines alone come near the limit. Their lines too are thinned. A
    // leg that met such blocks only by widening (walled in, say) is left without a route.
    return from === c + grid ? thinnedEach(from, thinnedBlocks, () => {}) : null;
  };
  // Where every thinned window is closed, the lines they dropped far from the leg's ends are
  // what it lacks: most likely beside the runs of a busy corridor, which a thinned grid holds
  // only as taken. A search of the widest thinned grid that pays for shared runs instead of
  // refusing them finds the corridors the leg would take. A grid around that path keeps the
  // lines beside runs near its corridors, as wide a band as fits, and the nearest free track
  // beside each run it shares; it is walked and searched.
  const corridor = (thin: [Float64Array, Float64Array]): string | null => {
    const coarse = search({ l1, l2, startDir, finalDir, xs: thin[0], ys: thin[1], leg, reserve, relaxed: 1000 * grid });
    if (!coarse) return null;
    const columns: number[] = [], rows: number[] = [];
    const extraX: number[] = [], extraY: number[] = [];
    const corners = pathPoints(simplifiedPath(coarse))![0]!;
    for (let k = 1; k < corners.length; k++) {
      const a = corners[k - 1]!, b = corners[k]!;
      const vertical = a.x === b.x;
      (vertical ? columns : rows).push(vertical ? a.x : a.y);
      if (occupied.cost(a, b, net, grid) !== Infinity) continue;
      // A run it shares: the nearest tracks beside it on either side free along the whole run.
      for (const side of [-1, 1]) {
        for (let step = 1; step <= 256; step++) {
          const d = side * step * grid;
          const p = vertical ? { x: a.x + d, y: a.y } : { x: a.x, y: a.y + d }, q = vertical ? { x: b.x + d, y: b.y } : { x: b.x, y: b.y + d };
          const free = occupied.cost(p, q, net, grid) !== Infinity;
          // What the scan read, up to the track it found or its end.
          if (free || step === 256) readAlso(read, Math.min(a.x, b.x, p.x), Math.min(a.y, b.y, p.y), Math.max(a.x, b.x, q.x), Math.max(a.y, b.y, q.y));
          if (!free) continue;
          (vertical ? extraX : extraY).push(vertical ? p.x : p.y);
          break;
        }
      }
    }
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const p of coarse) {
      x0 = Math.min(x0, p.x); x1 = Math.max(x1, p.x);
      y0 = Math.min(y0, p.y); y1 = Math.max(y1, p.y);
    }
    const hull = obstacleHull(obstacles, c);
    // The bands start wide and the one along the axis with more lines halves until the grid fits.
    let bx = 128 * grid, by = 128 * grid;
    for (;;) {
      const box = { x0: x0 - bx - c - grid, y0: y0 - by - c - grid, x1: x1 + bx + c + grid, y1: y1 + by + c + grid };
      const close = (lines: number[], band: number) => (v: number) => lines.some((w) => Math.abs(v - w) <= band);
      const lists = candidates(l1, l2, c, grid, obstacles, blockedPoints, occupied, box, { x: bx, y: by, hull, alsoX: close(columns, bx), alsoY: close(rows, by), extraX, extraY });
      if (lists === null || lists[0].length * lists[1].length > MAX_CELLS) {
        if (bx < grid && by < grid) return null;
        // Without lists (beyond the limit before sorting), the wider band gives way.
        if (by < grid || (bx >= grid && (lists ? lists[0].length >= lists[1].length : bx >= by))) bx /= 2;
        else by /= 2;
        continue;
      }
      read?.exceeding.push(box);
      readAlso(read, box.x0, box.y0, box.x1, box.y1);
      const [xs, ys] = lists;
      if (!leg.everyWindow && !reachable({ l1, l2, startDir, finalDir, xs, ys, leg, reserve })) return null;
      return searched(xs, ys);
    }
  };
  const thinnedEach = (from: number, thinOf: typeof thinned, tried: (thin: [Float64Array, Float64Array]) => void): string | null => {
    const bounds = viewBounds(leg);
    const level = { both: false, k: 0 };
    let last: [Float64Array, Float64Array] | null = null;
    let tries = leg.read?.failedBefore ? 1 : 0;
    for (let g = from; g <= LIMIT; g *= 2) {
      const box = { x0: Math.min(l1.x, l2.x) - g, x1: Math.max(l1.x, l2.x) + g, y0: Math.min(l1.y, l2.y) - g, y1: Math.max(l1.y, l2.y) + g };
      const thin = thinOf(leg, l1, l2, c, box, level);
      if (!thin) return null;
      read?.exceeding.push(box);
      readAlso(read, box.x0, box.y0, box.x1, box.y1);
      if (read) read.widened = true;
      if (!last || !sameLists(thin, last)) {
        last = thin;
        tried(thin);
        const [xs, ys] = thin;
        readAlso(read, xs[0]!, ys[0]!, xs[xs.length - 1]!, ys[ys.length - 1]!);
        // The first is searched straight away: the estimating search finds a closed grid out
        // soon enough. A leg that found one closed most likely finds the next closed too, which
        // a walk answers sooner.
        const first = tries++ === 0 && bendsApply(leg, xs, ys);
        if (leg.everyWindow || first || reachable({ l1, l2, startDir, finalDir, xs, ys, leg, reserve })) {
          const path = searched(xs, ys);
          if (path !== null) return path;
        }
      }
      if (box.x0 <= bounds.x0 && box.y0 <= bounds.y0 && box.x1 >= bounds.x1 && box.y1 >= bounds.y1) return null;
    }
    return null;
  };
  if (!fits(lists)) return thinnedWindows(c + grid);
  // A search that finds its window closed looks again in one twice as wide, for a detour around
  // what stands across the leg's box, while the wider grid keeps within the cell limit. A window
  // holding everything is the whole view's grid, which exceeds the limit here: the widening ends.
  // A leg that found no route last time most likely finds none again: the walk answers that sooner.
  const walkFirst = read?.failedBefore === true && !leg.everyWindow;
  const walked = (xs: Float64Array, ys: Float64Array) => {
    readAlso(read, xs[0]!, ys[0]!, xs[xs.length - 1]!, ys[ys.length - 1]!);
    return reachable({ l1, l2, startDir, finalDir, xs, ys, leg, reserve });
  };
  // The windows after the first, each the next one twice as wide with other lines, up to the
  // widest that fits. A wider window holds every line of a narrower one, and the moves between
  // them are blocked alike: what the widest cannot reach, none can.
  let windows: [Float64Array, Float64Array][] | null = null;
  // The first widening whose window exceeded the cell limit.
  let beyond = 0;
  const wider = () => {
    if (windows) return windows;
    windows = [];
    for (let last = lists; grow <= LIMIT; ) {
      const next = window((grow *= 2));
      if (!fits(next)) {
        beyond = grow;
        break;
      }
      if (!sameLists(next, last)) windows.push((last = next));
    }
    return windows;
  };
  const widest = () => wider()[wider().length - 1] ?? lists;
  if (walkFirst && !walked(...widest())) return beyond > 0 ? thinnedWindows(beyond) : null;
  let path = walkFirst && wider().length > 0 && !walked(lists[0], lists[1]) ? null : searched(lists[0], lists[1]);
  if (path !== null) return path;
  if (read) read.widened = true;
  // A search fails exactly where the walk does not reach: the first window the walk reaches
  // through is the first whose search finds a path. (After a walk through the widest, the
  // search there needs no walk ahead of it.)
  const all = wider();
  for (let k = 0; k < all.length; k++) {
    const [xs, ys] = all[k]!;
    if (!leg.everyWindow && !(walkFirst && k === all.length - 1) && !walked(xs, ys)) continue;
    if ((path = searched(xs, ys)) !== null) return path;
  }
  return beyond > 0 ? thinnedWindows(beyond) : null;
}

/**
 * The grid of a window beyond the cell limit, thinned: the lines beside terminals and other
 * wires' runs kept only near the leg's lead points along its long axis (then along the other
 * too), at the nearest of halving distances the limit asks; every block's clearance lines stay,
 * so the leg can still turn around each block away from its ends, and so do the lines beside runs
 * outside every block's clearance: long wires that go around the whole drawing run there side by
 * side, and a later one needs the track beside the outermost. Null when even the plainest
 * grid exceeds the limit. `level` starts the scan, and is left at the level that fitted: a wider
 * window of the same leg holds at least as many lines at each level.
 */
function thinned(leg: LegInput, l1: XY, l2: XY, c: number, box: Box, level: { both: boolean; k: number }): [Float64Array, Float64Array] | null {
  const { grid, obstacles, blockedPoints, occupied } = leg;
  // Every grid here holds the lines of the blocks that meet the box: when those alone exceed the
  // limit, no thinning of the runs' lines fits.
  if (blockLinesExceed(obstacles, c, box)) return null;
  const tall = box.y1 - box.y0 >= box.x1 - box.x0;
  const hull = obstacleHull(obstacles, c);
  for (const both of [false, true]) {
    if (level.both && !both) continue;
    if (both && !level.both) {
      level.both = true;
      level.k = 0;
    }
    // Distances from the largest down to 0, by their index: the axis's extent / 2^(k + 1), 0 last.
    const extent = tall !== both ? box.y1 - box.y0 : box.x1 - box.x0;
    let levels = 0;
    for (let near = extent / 2; near >= grid; near /= 2) levels++;
    const nearAt = (k: number) => (k >= levels ? 0 : extent / 2 ** (k + 1));
    for (let k = level.k; k <= levels; k++) {
      const near = nearAt(k);
      const long = both ? 0 : near, short = both ? near : Infinity;
      const lists = candidates(l1, l2, c, grid, obstacles, blockedPoints, occupied, box, tall ? { x: short, y: long, hull } : { x: long, y: short, hull });
      if (lists !== null && lists[0].length * lists[1].length <= MAX_CELLS) {
        level.k = k;
        return lists;
      }
    }
  }
  return null;
}

/**
 * `thinned` for a leg whose window holds blocks whose lines alone exceed the limit (a long row or
 * staircase of blocks between its ends): the blocks' lines too are kept only near the lead
 * points, with the runs' lines, along both axes at halving distances, and on the edges of the
 * hull around all blocks, so the leg can go around everything. Moves are still checked against
 * every block: the leg goes around those whose lines it lacks. Each level keeps a subset of the
 * lines of the one before, so the first that fits is found by halving the range of levels.
 */
function thinnedBlocks(leg: LegInput, l1: XY, l2: XY, c: number, box: Box, level: { both: boolean; k: number }): [Float64Array, Float64Array] | null {
  const { grid, obstacles, blockedPoints, occupied } = leg;
  const hull = obstacleHull(obstacles, c);
  const wide = box.x1 - box.x0, high = box.y1 - box.y0;
  let levels = 0;
  for (let near = Math.max(wide, high) / 2; near >= grid; near /= 2) levels++;
  const nearAt = (extent: number, k: number) => {
    const near = extent / 2 ** (k + 1);
    return k >= levels || near < grid ? 0 : near;
  };
  const at = (k: number) => {
    const lists = candidates(l1, l2, c, grid, obstacles, blockedPoints, occupied, box, { x: nearAt(wide, k), y: nearAt(high, k), hull, blocks: true });
    return lists !== null && lists[0].length * lists[1].length <= THINNED_BLOCK_CELLS ? lists : null;
  };
  let lo = level.k, hi = levels + 1, found: [Float64Array, Float64Array] | null = null;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const lists = at(mid);
    if (lists) {
      found = lists;
      hi = mid;
    } else lo = mid + 1;
  }
  if (found === null) return null;
  level.k = lo;
  return found;
}

/** Whether the clearance lines of the blocks that meet a box alone make a grid beyond the cell limit. */
function blockLinesExceed(obstacles: readonly Obstacle[], c: number, box: Box): boolean {
  const xs = new Set<number>(), ys = new Set<number>();
  for (const o of obstacles) {
    if (right(o) < box.x0 || left(o) > box.x1 || bottom(o) < box.y0 || top(o) > box.y1) continue;
    // As the grid takes them: only coordinates in range.
    for (const v of [left(o) - c, right(o) + c]) if (inRange(v)) xs.add(v);
    for (const v of [top(o) - c, bottom(o) + c]) if (inRange(v)) ys.add(v);
  }
  return xs.size * ys.size > MAX_CELLS;
}

/** The box around every obstacle grown by the clearance. */
function obstacleHull(obstacles: readonly Obstacle[], c: number): Box {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const o of obstacles) {
    x0 = Math.min(x0, left(o) - c); x1 = Math.max(x1, right(o) + c);
    y0 = Math.min(y0, top(o) - c); y1 = Math.max(y1, bottom(o) + c);
  }
  return { x0, y0, x1, y1 };
}

/** The box around everything a leg's grid can come from. */
function viewBounds(leg: LegInput): Box {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  const take = (xa: number, ya: number, xb: number, yb: number) => {
    if (xa < x0) x0 = xa;
    if (ya < y0) y0 = ya;
    if (xb > x1) x1 = xb;
    if (yb > y1) y1 = yb;
  };
  for (const o of leg.obstacles) take(left(o), top(o), right(o), bottom(o));
  for (const p of leg.blockedPoints) take(p.x, p.y, p.x, p.y);
  const e = leg.occupied.extent;
  take(e.x0, e.y0, e.x1, e.y1);
  return { x0, y0, x1, y1 };
}

const sameValues = (a: Float64Array, b: Float64Array) => {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};
/** Whether two candidate grids are the same lines: a search over them answers the same. */
const sameLists = (a: [Float64Array, Float64Array], b: [Float64Array, Float64Array]) => sameValues(a[0], b[0]) && sameValues(a[1], b[1]);

// Search arrays kept between legs. The search clears what it uses; a walk's mark (and a cell the
// estimating search's backward pass settled) counts only when its stamp is the current generation's.
interface Scratch {
  cells: number;
  lines: number;
  gen: number;
  /** Per cell the cost of the moves to its right neighbour both ways, then to the one below. */
  cost: Float64Array;
  /** Per search state (four a cell and one more) its cost and sequence while open. */
  g: Float64Array;
  seqOf: Int32Array;
  /** The estimating search's per state stamps: its cost is known, it is closed (see `searchBends`). */
  known: Uint32Array;
  shut: Uint32Array;
  /** A search state's parent; a walk's queue of states (eight slots a cell). */
  parent: Int32Array;
  stamp: Uint32Array;
  /** A walk's one entering direction of each cell it reached, or 0 for more (see `reachable`). */
  heading: Uint8Array;
  hx: Float64Array;
  hy: Float64Array;
  /** Per column and row the distance to the start's, along x and y. */
  sx: Float64Array;
  sy: Float64Array;
}

let scratch: Scratch | null = null;

function scratchFor(n: number, nx: number, ny: number): Scratch {
  const lines = Math.max(nx, ny);
  if (!scratch || scratch.cells < n || scratch.lines < lines || scratch.gen >= 0xfffffff0) {
    const fresh = scratch && scratch.gen < 0xfffffff0;
    const cells = Math.max(n, fresh ? scratch!.cells : 0, 1024);
    const width = Math.max(lines, fresh ? scratch!.lines : 0, 256);
    scratch = {
      cells, lines: width, gen: 0,
      cost: new Float64Array(4 * cells),
      g: new Float64Array(4 * cells + 1), seqOf: new Int32Array(4 * cells + 1), parent: new Int32Array(8 * cells),
      known: new Uint32Array(4 * cells + 1), shut: new Uint32Array(4 * cells + 1),
      stamp: new Uint32Array(cells), heading: new Uint8Array(cells),
      hx: new Float64Array(width), hy: new Float64Array(width), sx: new Float64Array(width), sy: new Float64Array(width),
    };
  }
  scratch.gen++;
  return scratch;
}

/** What one leg's search runs on: its lead points and directions, candidate lines and inputs. */
interface SearchInput {
  readonly l1: XY;
  readonly l2: XY;
  readonly startDir: number;
  readonly finalDir: number;
  readonly xs: ArrayLike<number>;
  readonly ys: ArrayLike<number>;
  readonly leg: LegInput;
  /** Runs no other net may run along (every wire's leads), or null. */
  readonly reserve?: OccupiedIndex | null;
  /** What a shared run or another net's stub end costs instead of infinitely much (blocks still block). */
  readonly relaxed?: number;
}

/** Whether a search of this grid runs the estimating search first (see `searchBends`). */
const bendsApply = (leg: LegInput, xs: ArrayLike<number>, ys: ArrayLike<number>) => Number.isInteger(leg.grid) && allIntegers(xs) && allIntegers(ys);

/** A* over (cell, entering direction); the cells from L1 to L2, or null. */
function search(input: SearchInput): XY[] | null {
  // Integer coordinates make every cost an integer: the bucket queue serves, else the heap.
  if (bendsApply(input.leg, input.xs, input.ys)) {
    if (input.relaxed === undefined) {
      const cells = searchBends(input);
      if (cells !== OVERFLOW && cells !== TIE) return cells;
    }
    const cells = searchIntegers(input);
    if (cells !== OVERFLOW) return cells;
  }
  const cells = searchWith(heap, input);
  return cells === OVERFLOW ? null : cells;
}

const OVERFLOW = "overflow";

interface OpenSet {
  size: number;
  readonly overflow?: boolean;
  clear(base: number): void;
  push(f: number, seq: number, state: number): void;
  pop(out: { f: number; seq: number }): number;
}

/** A prepared search grid: its blocked moves marked, its rows and columns keyed to the occupied runs. */
interface Grid {
  readonly S: Scratch;
  readonly gen: number;
  readonly nx: number;
  readonly ny: number;
}

// The search input whose full grid the scratch arrays hold, if any.
let preparedFor: SearchInput | null = null;
let preparedIn: Scratch | null = null;

function prepareGrid(input: SearchInput, full: boolean): Grid {
  const { l2, xs, ys, leg, reserve } = input;
  const nx = xs.length, ny = ys.length, n = nx * ny;
  const { occupied, obstacles, blockedPoints, grid } = leg;
  const S = scratchFor(n, nx, ny);
  const gen = S.gen;
  // The plain search after an estimating one that left the path to it runs on the same prices.
  if (full && preparedFor === input && preparedIn === S) return { S, gen, nx, ny };
  preparedFor = full ? input : null;
  preparedIn = S;
  const { cost } = S;
  // Crossing costs against the other wires. A move's cost depends on where it starts (a
  // crossing at its start is free): one slot per way. Cell c's slots are 4c, 4c + 1 for the
  // move to its right neighbour (from the left, from the right), 4c + 2, 4c + 3 for the one below.
  const flat = occupied.flatRuns();
  const net = flat.nets.get(leg.net) ?? -1;
  const { horizontal: hRuns, vertical: vRuns } = flat;
  cost.fill(0, 0, 4 * n);
  if (full) {
    priceAll(cost, 0, ys, xs, nx, 1, hRuns, vRuns, net, grid);
    priceAll(cost, 2, xs, ys, 1, nx, vRuns, hRuns, net, grid);
  } else {
    // A walk asks only which moves are infinite.
    priceInfinite(cost, 0, ys, xs, nx, 1, hRuns, vRuns, net);
    priceInfinite(cost, 2, xs, ys, 1, nx, vRuns, hRuns, net);
  }
  if (reserve) {
    const leads = reserve.flatRuns();
    const own = leads.nets.get(leg.net) ?? -1;
    sharedRuns(cost, 0, ys, xs, nx, 1, leads.horizontal, own);
    sharedRuns(cost, 2, xs, ys, 1, nx, leads.vertical, own);
  }
  const { relaxed } = input;
  if (relaxed !== undefined) {
    for (let k = 0; k < 4 * n; k++) if (cost[k] === Infinity) cost[k] = relaxed;
  }
  // A blocked move costs infinitely much both ways: no search takes it.
  const blockRight = (c: number) => (cost[4 * c] = cost[4 * c + 1] = Infinity);
  const blockDown = (c: number) => (cost[4 * c + 2] = cost[4 * c + 3] = Infinity);
  // What lies wholly outside the grid's lines blocks no move of it.
  const xMin = xs[0]!, xMax = xs[nx - 1]!, yMin = ys[0]!, yMax = ys[ny - 1]!;
  for (const o of obstacles) {
    const l = left(o), r = right(o), t = top(o), b = bottom(o);
    if (!(l <= r && t <= b) || r < xMin || l > xMax || b < yMin || t > yMax) continue;
    const i0 = lowerBoundIn(xs, l);
    const jt = lowerBoundIn(ys, t);
    for (let i = i0; i < nx && xs[i]! <= r; i++) {
      for (let j = Math.max(0, jt - 1); j + 1 < ny && ys[j]! < b; j++) {
        if (ys[j + 1]! > t) blockDown(j * nx + i);
      }
    }
    for (let j = jt; j < ny && ys[j]! <= b; j++) {
      for (let i = Math.max(0, i0 - 1); i + 1 < nx && xs[i]! < r; i++) {
        if (xs[i + 1]! > l) blockRight(j * nx + i);
      }
    }
  }
  for (const p of blockedPoints) {
    if (!pointFinite(p) || p.x < xMin || p.x > xMax || p.y < yMin || p.y > yMax) continue;
    const j = lowerBoundIn(ys, p.y);
    if (j < ny && ys[j] === p.y) {
      for (let i = Math.max(0, lowerBoundIn(xs, p.x) - 1); i + 1 < nx && xs[i]! <= p.x; i++) {
        if (xs[i + 1]! >= p.x) blockRight(j * nx + i);
      }
    }
    const i = lowerBoundIn(xs, p.x);
    if (i < nx && xs[i] === p.x) {
      for (let jj = Math.max(0, lowerBoundIn(ys, p.y) - 1); jj + 1 < ny && ys[jj]! <= p.y; jj++) {
        if (ys[jj + 1]! >= p.y) blockDown(jj * nx + i);
      }
    }
  }
  const { hx, hy } = S;
  for (let j = 0; j < ny; j++) hy[j] = Math.abs(ys[j]! - l2.y);
  for (let i = 0; i < nx; i++) hx[i] = Math.abs(xs[i]! - l2.x);
  return { S, gen, nx, ny };
}

/**
 * Whether the search would reach the goal at all: a walk over the same states and moves, with
 * no costs but the infinite ones. Cheaper than the search when there is no route.
 */
function reachable(input: SearchInput): boolean {
  const { l1, l2, startDir, finalDir, xs, ys } = input;
  const { S, gen, nx, ny } = prepareGrid(input, false);
  const { cost, stamp, heading } = S;
  // A cell's states matter to the walk only by the moves they allow: entered in one direction,
  // every move but back; in two or more, every move. So a cell is taken at most twice: when first
  // reached, for its moves but back, and when reached in another direction, for the move back.
  // stamp[c] is the generation once cell c is reached, heading[c] its one direction, or 0 for
  // more (the start entered from nowhere counts as more). The directions keep an array of their
  // own: among the stamps they would pass for one of the first generations after the arrays are
  // made. A queue entry is 16 × cell + what it opens: a direction d for every move but against
  // it, 4 + d for the move against d alone.
  const queue = S.parent;
  const goal = lowerBoundIn(ys, l2.y) * nx + lowerBoundIn(xs, l2.x);
  const finalOpposite = OPPOSITE[finalDir]!;
  const startCell = lowerBoundIn(ys, l1.y) * nx + lowerBoundIn(xs, l1.x);
  if (startCell === goal && (finalDir === 0 || startDir !== finalOpposite)) return true;
  stamp[startCell] = gen;
  heading[startCell] = startDir;
  queue[0] = (startCell << 4) | startDir;
  for (let head = 0, tail = 1; head < tail; head++) {
    const entry = queue[head]!;
    const cell = entry >> 4, opens = entry & 15;
    const j = (cell / nx) | 0, i = cell - j * nx;
    // The moves right, left, down and up; the order of a walk does not matter.
    for (let moveDir = 1; moveDir <= 4; moveDir++) {
      if (opens > 4 ? moveDir !== OPPOSITE[opens - 4] : moveDir === OPPOSITE[opens]) continue;
      const vertical = moveDir >= 3;
      const ni = i + (moveDir === 1 ? 1 : moveDir === 2 ? -1 : 0), nj = j + (moveDir === 3 ? 1 : moveDir === 4 ? -1 : 0);
      if (ni < 0 || ni >= nx || nj < 0 || nj >= ny) continue;
      const next = nj * nx + ni;
      // A blocked move, a shared run or another net's stub end is infinite both ways.
      if (cost[4 * Math.min(next, cell) + (vertical ? 2 : 0)] === Infinity) continue;
      let what: number;
      if (stamp[next] !== gen) {
        stamp[next] = gen;
        heading[next] = what = moveDir;
      } else {
        const was = heading[next]!;
        if (was === 0 || was === moveDir) continue;
        heading[next] = 0;
        what = 4 + was;
      }
      if (next === goal && (finalDir === 0 || moveDir !== finalOpposite)) return true;
      queue[tail++] = (next << 4) | what;
    }
  }
  return false;
}

function searchWith(queue: OpenSet, input: SearchInput): XY[] | null | typeof OVERFLOW {
  const { l1, l2, startDir, finalDir, xs, ys, leg } = input;
  const { grid } = leg;
  const { S, nx, ny } = prepareGrid(input, true);
  const { hx, hy, cost: costs, g, parent, seqOf } = S;

  const si = lowerBoundIn(xs, l1.x), sj = lowerBoundIn(ys, l1.y);
  const gi = lowerBoundIn(xs, l2.x), gj = lowerBoundIn(ys, l2.y);
  const goal = gj * nx + gi;
  // States are cell × 4 + entering direction − 1; a start entered from nowhere is the one state
  // after them. Per state its cost, parent, and its sequence while open (−1 when not open).
  const n = nx * ny;
  const startCell = sj * nx + si;
  const free = startDir === 0 ? 4 * n : -1;
  const start = startDir === 0 ? free : 4 * startCell + startDir - 1;
  g.fill(Infinity, 0, 4 * n + 1);
  seqOf.fill(-1, 0, 4 * n + 1);
  queue.clear(hx[si]! + hy[sj]!);
  let seq = 0;
  g[start] = 0;
  parent[start] = -1;
  seqOf[start] = seq;
  queue.push(hx[si]! + hy[sj]!, seq++, start);
  const popped = { f: 0, seq: 0 };
  const bendCost = 8 * grid;
  const finalOpposite = OPPOSITE[finalDir]!;

  while (queue.size > 0) {
    if (queue.overflow) return OVERFLOW;
    const state = queue.pop(popped);
    // Not open any more, or open again since under a later sequence.
    if (popped.seq !== seqOf[state]) continue;
    const cell = state === free ? startCell : state >> 2;
    const dir = state === free ? 0 : (state & 3) + 1;
    const j = (cell / nx) | 0, i = cell - j * nx;
    const base = g[state]!;
    if (popped.f !== base + (hx[i]! + hy[j]!)) continue;
    if (cell === goal && (finalDir === 0 || dir !== finalOpposite)) {
      const cells: XY[] = [];
      for (let st = state; st >= 0; st = parent[st]!) {
        const c = st === free ? startCell : st >> 2;
        const cj = (c / nx) | 0;
        cells.push({ x: xs[c - cj * nx]!, y: ys[cj]! });
      }
      return cells.reverse();
    }
    seqOf[state] = -1;
    const x = xs[i]!, y = ys[j]!;
    // Neighbours: left, right, up, down.
    for (let k = 0; k < 4; k++) {
      let ni = i, nj = j, moveDir: number, edge: number;
      const vertical = k >= 2;
      if (k === 0) { if (i === 0) continue; ni = i - 1; moveDir = 2; edge = cell - 1; }
      else if (k === 1) { if (i + 1 >= nx) continue; ni = i + 1; moveDir = 1; edge = cell; }
      else if (k === 2) { if (j === 0) continue; nj = j - 1; moveDir = 4; edge = cell - nx; }
      else { if (j + 1 >= ny) continue; nj = j + 1; moveDir = 3; edge = cell; }
      if (dir !== 0 && moveDir === OPPOSITE[dir]) continue;
      const next = nj * nx + ni;
      let bends = dir !== 0 && moveDir !== dir ? 1 : 0;
      if (next === goal && finalDir !== 0 && moveDir !== finalDir) bends++;
      const partial = base + (vertical ? Math.abs(ys[nj]! - y) : Math.abs(xs[ni]! - x)) + bends * bendCost;
      const ns = 4 * next + moveDir - 1;
      // Slot 4 × edge (+ 2 down) is the way from the lower coordinate, the next one the way back;
      // a blocked move costs infinitely much, and never improves a state.
      const cost = partial + costs[4 * edge + (vertical ? 2 : 0) + (k === 0 || k === 2 ? 1 : 0)]!;
      if (cost < g[ns]!) {
        g[ns] = cost;
        parent[ns] = state;
        if (seqOf[ns]! < 0) seqOf[ns] = seq++;
        queue.push(cost + (hx[ni]! + hy[nj]!), seqOf[ns]!, ns);
      }
    }
  }
  return queue.overflow ? OVERFLOW : null;
}

// The fewest direction changes (and entries into the goal cell against the final direction) a
// path still needs in the open plane, by final direction, the signs of the goal's offset along
// x and y (-1, 0, 1) and the entering direction: slot 45 × final + 15 × (sx + 1) + 5 × (sy + 1) + dir.
const BEND_BOUNDS = (() => {
  const table = new Uint8Array(5 * 45);
  const key = (sx: number, sy: number, d: number) => 15 * (sx + 1) + 5 * (sy + 1) + d;
  // The signs a move can leave the goal's offset with along its axis: moving right or down
  // lowers the offset (goal minus position), left or up raises it.
  const signsAfter = (sign: number, lowers: boolean) => (lowers ? (sign > 0 ? [1, 0, -1] : [-1]) : sign < 0 ? [-1, 0, 1] : [1]);
  for (let final = 0; final <= 4; final++) {
    const best = new Float64Array(45).fill(Infinity);
    // Backwards from the accepted states: the goal cell entered in any direction but against the final one.
    for (let d = 0; d <= 4; d++) if (final === 0 || d !== OPPOSITE[final]) best[key(0, 0, d)] = 0;
    for (let changed = true; changed; ) {
      changed = false;
      for (let sx = -1; sx <= 1; sx++) for (let sy = -1; sy <= 1; sy++) for (let d = 0; d <= 4; d++) {
        const k = key(sx, sy, d);
        for (let m = 1; m <= 4; m++) {
          if (d !== 0 && m === OPPOSITE[d]) continue;
          const bend = d !== 0 && m !== d ? 1 : 0;
          const horizontal = m <= 2;
          for (const ns of signsAfter(horizontal ? sx : sy, m === 1 || m === 3)) {
            const nsx = horizontal ? ns : sx, nsy = horizontal ? sy : ns;
            const entry = nsx === 0 && nsy === 0 && final !== 0 && m !== final ? 1 : 0;
            const v = bend + entry + best[key(nsx, nsy, m)]!;
            if (v < best[k]!) {
              best[k] = v;
              changed = true;
            }
          }
        }
      }
    }
    for (let k = 0; k < 45; k++) table[45 * final + k] = best[k] === Infinity ? 0 : best[k]!;
  }
  return table;
})();

const TIE = "tie";

// Per cell, the least length and crossing cost from it to the goal (see `searchBends`).
let toGoal = new Float64Array(1024);
let boundsX = new Int32Array(256);
let boundsY = new Int32Array(256);

/**
 * The path `searchIntegers` finds, found with fewer states when it is the only one the rules on
 * ties can give. An A* whose estimate adds the bends a state still needs in the open plane
 * (consistent: each move pays at least the bends it saves) settles every state it can reach for
 * at most the least cost C. In the plain search a state's parent is the first taken of its
 * predecessors through which it costs least; those lie on one cell and differ in the direction
 * they entered it, and one that must turn into the state's direction sits a bend cheaper, so it
 * is taken before the one that goes straight on. So the plain search's path follows, back from
 * its goal, a turning predecessor of least cost where there is one, else the straight one: this
 * one's whenever no cell offers two turning predecessors of least cost and only one way into the
 * goal cell costs C. Else TIE: the order of insertion decides, which only the plain search keeps.
 */
function searchBends(input: SearchInput): XY[] | null | typeof OVERFLOW | typeof TIE {
  const { l1, l2, startDir, finalDir, leg } = input;
  const xs = input.xs as Float64Array, ys = input.ys as Float64Array;
  const { grid } = leg;
  const { S, nx, ny } = prepareGrid(input, true);
  // A state's cost counts only once `known` holds this search's generation, and it is closed
  // when `shut` does: the search takes few of a grid's states, so nothing is cleared for it.
  const { cost: costs, g, known, shut } = S;
  const si = lowerBoundIn(xs, l1.x), sj = lowerBoundIn(ys, l1.y);
  const gi = lowerBoundIn(xs, l2.x), gj = lowerBoundIn(ys, l2.y);

  const goal = gj * nx + gi;
  const n = nx * ny;
  const startCell = sj * nx + si;
  const free = startDir === 0 ? 4 * n : -1;
  const start = startDir === 0 ? free : 4 * startCell + startDir - 1;
  const bendCost = 8 * grid;
  const finalOpposite = OPPOSITE[finalDir]!;
  const bounds = 45 * finalDir;
  // First, backwards from the goal over the cells, the least length and crossing cost to it
  // (bends left out): with the bends still needed, a consistent estimate. The pass is itself an
  // A* towards the start (the distance to it along x and y is a consistent estimate there) and
  // stops once it has settled every cell of the start's value: a cell it did not settle lies at
  // least as far from the goal as the last value taken less its distance to the start, which
  // keeps the estimate consistent. Where the cells between the ends are free, that bound is
  // their cost; settling further only sharpens it for detours, and costs more than it saves.
  if (toGoal.length < n) toGoal = new Float64Array(Math.max(n, 2 * toGoal.length));
  const rest = toGoal;
  rest.fill(Infinity, 0, n);
  const { stamp, hx, hy, sx, sy } = S;
  const gen = S.gen;
  const x0 = xs[si]!, y0 = ys[sj]!;
  for (let i = 0; i < nx; i++) sx[i] = Math.abs(xs[i]! - x0);
  for (let j = 0; j < ny; j++) sy[j] = Math.abs(ys[j]! - y0);
  // Values are the cost to the goal plus the distance to the start, less that of the goal.
  const offset = sx[gi]! + sy[gj]!;
  const q = buckets;
  // The bucket queue's filing, inline: the pass takes most of a grid's cells, four moves each.
  let head = q.head, tail = q.tail, entry = q.entry, next = q.next;
  let used = 1, cursor = 0, entries = 1;
  head[0] = tail[0] = 0;
  entry[0] = goal;
  next[0] = -1;
  rest[goal] = 0;
  // The value past which the pass stops, once the start is settled; every value below the
  // cursor where it stopped was settled.
  let stop = Infinity;
  for (;;) {
    while (cursor < used && head[cursor]! < 0) cursor++;
    if (cursor >= used || cursor > stop) break;
    const e = head[cursor]!;
    head[cursor] = next[e]!;
    const cell = entry[e]!;
    if (stamp[cell] === gen) continue;
    const here = rest[cell]!;
    const j = (cell / nx) | 0, i = cell - j * nx;
    if (here + sx[i]! + sy[j]! - offset !== cursor) continue;
    stamp[cell] = gen;
    if (cell === startCell) stop = cursor;
    // Each neighbour's move into this cell, by its cost slot; a neighbour whose cost it lowers
    // is filed under its new value.
    for (let k = 0; k < 4; k++) {
      let value: number, nb: number, h: number;
      if (k === 0) { if (i === 0) continue; nb = cell - 1; value = here + xs[i]! - xs[i - 1]! + costs[4 * nb]!; h = sx[i - 1]! + sy[j]!; }
      else if (k === 1) { if (i + 1 >= nx) continue; nb = cell + 1; value = here + xs[i + 1]! - xs[i]! + costs[4 * cell + 1]!; h = sx[i + 1]! + sy[j]!; }
      else if (k === 2) { if (j === 0) continue; nb = cell - nx; value = here + ys[j]! - ys[j - 1]! + costs[4 * nb + 2]!; h = sx[i]! + sy[j - 1]!; }
      else { if (j + 1 >= ny) continue; nb = cell + nx; value = here + ys[j + 1]! - ys[j]! + costs[4 * cell + 3]!; h = sx[i]! + sy[j + 1]!; }
      if (!(value < rest[nb]!)) continue;
      rest[nb] = value;
      const v = value + h - offset;
      if (!(v >= 0 && v < MAX_BUCKETS)) return OVERFLOW;
      if (v >= used) {
        if (v >= head.length) {
          head = q.head = grownInt(head, v + 1);
          tail = q.tail = grownInt(tail, v + 1);
        }
        head.fill(-1, used, v + 1);
        used = v + 1;
      }
      if (v < cursor) cursor = v;
      if (entries === entry.length) {
        entry = q.entry = grownInt(entry, entries + 1);
        next = q.next = grownInt(next, entries + 1);
      }
      const en = entries++;
      entry[en] = nb;
      next[en] = -1;
      if (head[v]! < 0) head[v] = en;
      else next[tail[v]!] = en;
      tail[v] = en;
    }
  }
  q.used = used;
  q.cursor = cursor;
  q.entries = entries;
  if (stamp[startCell] !== gen) return null;
  // With the queue run dry every cell that reaches the goal is settled.
  const bound = q.cursor >= q.used ? Infinity : q.cursor + offset;
  const toGo = (i: number, j: number) => {
    const cell = j * nx + i;
    if (stamp[cell] === gen) return rest[cell]!;
    return bound === Infinity ? Infinity : Math.max(bound - sx[i]! - sy[j]!, hx[i]! + hy[j]!);
  };
  // The bend table's slot by column and by row (see BEND_BOUNDS).
  if (boundsX.length < nx) boundsX = new Int32Array(Math.max(nx, 2 * boundsX.length));
  if (boundsY.length < ny) boundsY = new Int32Array(Math.max(ny, 2 * boundsY.length));
  const bx = boundsX, by = boundsY;
  for (let i = 0; i < nx; i++) bx[i] = bounds + 15 * (Math.sign(gi - i) + 1);
  for (let j = 0; j < ny; j++) by[j] = 5 * (Math.sign(gj - j) + 1);
  const estimate = (i: number, j: number, dir: number) => toGo(i, j) + bendCost * BEND_BOUNDS[bx[i]! + by[j]! + dir]!;
  const base = estimate(si, sj, startDir);
  // Then the A*, with the same bucket queue, in any order within a bucket.
  q.start(start);
  g[start] = 0;
  known[start] = gen;
  let best = Infinity;
  for (;;) {
    const state = q.pop();
    if (state < 0 || base + q.cursor > best) break;
    const cursor = q.cursor;
    if (shut[state] === gen) continue;
    const cell = state === free ? startCell : state >> 2;
    const dir = state === free ? 0 : (state & 3) + 1;
    const j = (cell / nx) | 0, i = cell - j * nx;
    const here = g[state]!;
    if (base + cursor !== here + estimate(i, j, dir)) continue;
    shut[state] = gen;
    if (cell === goal && (finalDir === 0 || dir !== finalOpposite)) {
      if (here < best) best = here;
      continue;
    }
    const x = xs[i]!, y = ys[j]!;
    const back = dir === 0 ? 0 : OPPOSITE[dir]!;
    for (let k = 0; k < 4; k++) {
      let ni = i, nj = j, moveDir: number, slot: number, length: number;
      if (k === 0) { if (i === 0 || back === 2) continue; ni = i - 1; moveDir = 2; slot = 4 * (cell - 1) + 1; length = x - xs[ni]!; }
      else if (k === 1) { if (i + 1 >= nx || back === 1) continue; ni = i + 1; moveDir = 1; slot = 4 * cell; length = xs[ni]! - x; }
      else if (k === 2) { if (j === 0 || back === 4) continue; nj = j - 1; moveDir = 4; slot = 4 * (cell - nx) + 3; length = y - ys[nj]!; }
      else { if (j + 1 >= ny || back === 3) continue; nj = j + 1; moveDir = 3; slot = 4 * cell + 2; length = ys[nj]! - y; }
      const next = nj * nx + ni;
      let bends = dir !== 0 && moveDir !== dir ? 1 : 0;
      if (next === goal && finalDir !== 0 && moveDir !== finalDir) bends++;
      const c = here + length + bends * bendCost + costs[slot]!;
      const ns = 4 * next + moveDir - 1;
      if (known[ns] === gen && !(c < g[ns]!)) continue;
      const nb = c + estimate(ni, nj, moveDir) - base;
      // A cell that cannot reach the goal takes no state.
      if (nb === Infinity) continue;
      g[ns] = c;
      known[ns] = gen;
      if (!q.push(nb, ns)) return OVERFLOW;
    }
  }
  if (best === Infinity) return null;
  // Back from the one way into the goal cell that costs C.
  let state = -1;
  for (let d = 1; d <= 4; d++) {
    const st = 4 * goal + d - 1;
    if ((finalDir === 0 || d !== finalOpposite) && shut[st] === gen && g[st] === best) {
      if (state >= 0) return TIE;
      state = st;
    }
  }
  if (state < 0) return TIE;
  const cells: XY[] = [];
  for (let steps = 0; ; steps++) {
    if (steps > 4 * n + 1) return TIE;
    const cell = state === free ? startCell : state >> 2;
    const cj = (cell / nx) | 0, ci = cell - cj * nx;
    cells.push({ x: xs[ci]!, y: ys[cj]! });
    if (state === start) break;
    if (state === free) return TIE;
    const dir = (state & 3) + 1;
    // The cell it came from, and the move's cost slot (see `prepareGrid`).
    let from: number, slot: number, length: number;
    if (dir === 1) { from = cell - 1; slot = 4 * from; length = xs[ci]! - xs[ci - 1]!; }
    else if (dir === 2) { from = cell + 1; slot = 4 * cell + 1; length = xs[ci + 1]! - xs[ci]!; }
    else if (dir === 3) { from = cell - nx; slot = 4 * from + 2; length = ys[cj]! - ys[cj - 1]!; }
    else { from = cell + nx; slot = 4 * cell + 3; length = ys[cj + 1]! - ys[cj]!; }
    const entry = cell === goal && finalDir !== 0 && dir !== finalDir ? 1 : 0;
    const move = length + costs[slot]!;
    let turning = -1, straight = -1;
    for (let d = 1; d <= 4; d++) {
      if (d === OPPOSITE[dir]) continue;
      const p = 4 * from + d - 1;
      if (shut[p] !== gen || g[p]! + move + bendCost * ((d !== dir ? 1 : 0) + entry) !== g[state]) continue;
      if (d === dir) straight = p;
      else if (turning >= 0) return TIE;
      else turning = p;
    }
    let p = turning >= 0 ? turning : straight;
    if (p < 0 && free >= 0 && from === startCell && g[state] === move + bendCost * entry) p = free;
    if (p < 0) return TIE;
    state = p;
  }
  return cells.reverse();
}

/**
 * `searchWith` when every coordinate and the grid are integers, so every cost is: the open set is
 * the bucket queue above, inline. It takes states in the same (f, sequence) order as the heap,
 * so it finds the same path; OVERFLOW when f leaves the buckets' range.
 */
function searchIntegers(input: SearchInput): XY[] | null | typeof OVERFLOW {
  const { l1, l2, startDir, finalDir, leg } = input;
  const xs = input.xs as Float64Array, ys = input.ys as Float64Array;
  const { grid } = leg;
  const { S, nx, ny } = prepareGrid(input, true);
  const { hx, hy, cost: costs, g, parent, seqOf } = S;

  const si = lowerBoundIn(xs, l1.x), sj = lowerBoundIn(ys, l1.y);
  const gi = lowerBoundIn(xs, l2.x), gj = lowerBoundIn(ys, l2.y);
  const goal = gj * nx + gi;
  const n = nx * ny;
  const startCell = sj * nx + si;
  const free = startDir === 0 ? 4 * n : -1;
  const start = startDir === 0 ? free : 4 * startCell + startDir - 1;
  g.fill(Infinity, 0, 4 * n + 1);
  seqOf.fill(-1, 0, 4 * n + 1);
  const base = hx[si]! + hy[sj]!;
  // Buckets 0 .. used - 1 are in use (empty ones have head -1); the cursor is the least that may hold an entry.
  let used = 1, cursor = 0, entries = 0, side = 0;
  let head = bucketHead, tail = bucketTail, last = bucketLast;
  let eState = entryState, eSeq = entrySeq, eNext = entryNext;
  let sB = sideBucket, sQ = sideSeq, sS = sideState;
  head[0] = -1;
  last[0] = -1;
  let seq = 0;
  g[start] = 0;
  parent[start] = -1;
  seqOf[start] = seq;
  eState[0] = start; eSeq[0] = seq++; eNext[0] = -1;
  head[0] = tail[0] = 0; last[0] = 0; entries = 1;
  const bendCost = 8 * grid;
  const finalOpposite = OPPOSITE[finalDir]!;
  let result: XY[] | null | typeof OVERFLOW = null;

  search: for (;;) {
    while (cursor < used && head[cursor]! < 0) cursor++;
    let state: number, b: number, popSeq: number;
    if (side > 0 && (cursor >= used || sB[0]! < cursor || (sB[0] === cursor && sQ[0]! < eSeq[head[cursor]!]!))) {
      b = sB[0]!; popSeq = sQ[0]!; state = sS[0]!;
      // Take the heap's least and sift its last entry down.
      const lb = sB[--side]!, lq = sQ[side]!, ls = sS[side]!;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        if (l >= side) break;
        let m = l;
        const r = l + 1;
        if (r < side && (sB[r]! < sB[l]! || (sB[r] === sB[l] && sQ[r]! < sQ[l]!))) m = r;
        if (sB[m]! > lb || (sB[m] === lb && sQ[m]! > lq)) break;
        sB[i] = sB[m]!; sQ[i] = sQ[m]!; sS[i] = sS[m]!;
        i = m;
      }
      sB[i] = lb; sQ[i] = lq; sS[i] = ls;
    } else if (cursor < used) {
      const e = head[cursor]!;
      head[cursor] = eNext[e]!;
      b = cursor; popSeq = eSeq[e]!; state = eState[e]!;
    } else {
      break;
    }
    // Not open any more, or open again since under a later sequence, or a cost since lowered.
    if (popSeq !== seqOf[state]) continue;
    const cell = state === free ? startCell : state >> 2;
    const dir = state === free ? 0 : (state & 3) + 1;
    const j = (cell / nx) | 0, i = cell - j * nx;
    const here = g[state]!;
    if (base + b !== here + (hx[i]! + hy[j]!)) continue;
    if (cell === goal && (finalDir === 0 || dir !== finalOpposite)) {
      const cells: XY[] = [];
      for (let st = state; st >= 0; st = parent[st]!) {
        const c = st === free ? startCell : st >> 2;
        const cj = (c / nx) | 0;
        cells.push({ x: xs[c - cj * nx]!, y: ys[cj]! });
      }
      result = cells.reverse();
      break;
    }
    seqOf[state] = -1;
    const x = xs[i]!, y = ys[j]!;
    const back = dir === 0 ? 0 : OPPOSITE[dir]!;
    // Neighbours: left, right, up, down.
    for (let k = 0; k < 4; k++) {
      let ni = i, nj = j, moveDir: number, slot: number, length: number;
      if (k === 0) { if (i === 0 || back === 2) continue; ni = i - 1; moveDir = 2; slot = 4 * (cell - 1) + 1; length = x - xs[ni]!; }
      else if (k === 1) { if (i + 1 >= nx || back === 1) continue; ni = i + 1; moveDir = 1; slot = 4 * cell; length = xs[ni]! - x; }
      else if (k === 2) { if (j === 0 || back === 4) continue; nj = j - 1; moveDir = 4; slot = 4 * (cell - nx) + 3; length = y - ys[nj]!; }
      else { if (j + 1 >= ny || back === 3) continue; nj = j + 1; moveDir = 3; slot = 4 * cell + 2; length = ys[nj]! - y; }
      const next = nj * nx + ni;
      let bends = dir !== 0 && moveDir !== dir ? 1 : 0;
      if (next === goal && finalDir !== 0 && moveDir !== finalDir) bends++;
      // A blocked move costs infinitely much, and never improves a state.
      const c = here + length + bends * bendCost + costs[slot]!;
      const ns = 4 * next + moveDir - 1;
      if (!(c < g[ns]!)) continue;
      g[ns] = c;
      parent[ns] = state;
      let q = seqOf[ns]!;
      if (q < 0) seqOf[ns] = q = seq++;
      const nb = c + (hx[ni]! + hy[nj]!) - base;
      if (!(nb >= 0 && nb < MAX_BUCKETS)) {
        result = OVERFLOW;
        break search;
      }
      if (nb >= used) {
        if (nb >= head.length) {
          head = bucketHead = grownInt(head, nb + 1);
          tail = bucketTail = grownInt(tail, nb + 1);
          last = bucketLast = grownInt(last, nb + 1);
        }
        head.fill(-1, used, nb + 1);
        last.fill(-1, used, nb + 1);
        used = nb + 1;
      }
      if (nb < cursor) cursor = nb;
      if (q > last[nb]!) {
        if (entries === eState.length) {
          eState = entryState = grownInt(eState, entries + 1);
          eSeq = entrySeq = grownInt(eSeq, entries + 1);
          eNext = entryNext = grownInt(eNext, entries + 1);
        }
        const e = entries++;
        eState[e] = ns; eSeq[e] = q; eNext[e] = -1;
        if (head[nb]! < 0) head[nb] = e;
        else eNext[tail[nb]!] = e;
        tail[nb] = e;
        last[nb] = q;
      } else {
        if (side === sB.length) {
          sB = sideBucket = grownInt(sB, side + 1);
          sQ = sideSeq = grownInt(sQ, side + 1);
          sS = sideState = grownInt(sS, side + 1);
        }
        let h = side++;
        while (h > 0) {
          const up = (h - 1) >> 1;
          if (sB[up]! < nb || (sB[up] === nb && sQ[up]! < q)) break;
          sB[h] = sB[up]!; sQ[h] = sQ[up]!; sS[h] = sS[up]!;
          h = up;
        }
        sB[h] = nb; sQ[h] = q; sS[h] = ns;
      }
    }
  }
  return result;
}

/** The orthogonal path of one leg, or null. */
export function routeLeg(
  from: Endpoint,
  to: Endpoint,
  obstacles: readonly Obstacle[],
  fromBlock: Obstacle | null | undefined,
  toBlock: Obstacle | null | undefined,
  lane: number,
  grid: number,
  occupied: readonly Segment[],
  net: string,
  blockedPoints: readonly XY[],
): string | null {
  try {
    return routeLegIndexed({
      from, to, obstacles, fromBlock, toBlock, lane, grid,
      occupied: new OccupiedIndex(occupied), net, blockedPoints,
    });
  } catch {
    return null;
  }
}

/** Path text of a point list: duplicates and straight-through points dropped. */
export function simplifiedPath(points: readonly XY[]): string {
  const kept: XY[] = [];
  for (const p of points) {
    const last = kept[kept.length - 1];
    if (last && last.x === p.x && last.y === p.y) continue;
    if (kept.length >= 2) {
      const before = kept[kept.length - 2]!;
      if (direction(before, last!) === direction(last!, p)) kept.pop();
    }
    kept.push(p);
  }
  return kept.map((p, i) => `${i === 0 ? "M" : "L"}${coordinateText(p.x)},${coordinateText(p.y)}`).join(" ");
}

/** A coordinate as path text writes it (never "-0"). */
export const coordinateText = (v: number) => String(v === 0 ? 0 : v);

/** The points of a path's subpaths; null for text that is not M/L path text. */
export function pathPoints(path: string): XY[][] | null {
  const subpaths: XY[][] = [];
  for (const token of path.split(/\s+/)) {
    if (token === "") continue;
    const command = token[0];
    const comma = token.indexOf(",");
    if ((command !== "M" && command !== "L") || comma < 0) return null;
    const x = Number(token.slice(1, comma)), y = Number(token.slice(comma + 1));
    if (token.length === 1 || comma === 1 || comma === token.length - 1 || Number.isNaN(x) || Number.isNaN(y)) return null;
    if (command === "M" || subpaths.length === 0) subpaths.push([]);
    subpaths[subpaths.length - 1]!.push({ x, y });
  }
  return subpaths;
}

/** A path read as segments: one per line-to; the first of each subpath and the last ends mark stub ends. */
export function pathSegments(path: string, net: string): Segment[] {
  const subpaths = pathPoints(path) ?? [];
  const out: Segment[] = [];
  for (const points of subpaths) {
    const first = out.length;
    for (let i = 1; i < points.length; i++) {
      out.push({ from: points[i - 1]!, to: points[i]!, net, startTerminal: i === 1, endTerminal: false });
    }
    if (out.length > first) out[out.length - 1] = { ...out[out.length - 1]!, endTerminal: true };
  }
  return out;
}

const waypointFinite = (w: unknown): w is Point =>
  Array.isArray(w) && w.length === 2 && inRange(w[0]) && inRange(w[1]);

function insideAny(p: XY, obstacles: readonly Obstacle[]): boolean {
  for (const o of obstacles) if (p.x >= left(o) && p.x <= right(o) && p.y >= top(o) && p.y <= bottom(o)) return true;
  return false;
}

const within = (p: XY, a: XY, b: XY) =>
  p.x >= Math.min(a.x, b.x) && p.x <= Math.max(a.x, b.x) && p.y >= Math.min(a.y, b.y) && p.y <= Math.max(a.y, b.y);

/** The preferred path cut at the waypoints, in order; null when one is not met. */
function splitPreferred(path: string, waypoints: readonly Point[]): string[] | null {
  const subpaths = pathPoints(path);
  if (!subpaths || subpaths.length === 0) return null;
  const points = subpaths.flat();
  const legs: string[] = [];
  let current: XY[] = [points[0]!];
  let w = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1]!, b = points[i]!;
    while (w < waypoints.length) {
      const p = { x: waypoints[w]![0], y: waypoints[w]![1] };
      if (!within(p, a, b)) break;
      current.push(p);
      legs.push(simplifiedPath(current));
      current = [p];
      w++;
    }
    current.push(b);
  }
  if (w < waypoints.length) return null;
  legs.push(simplifiedPath(current));
  return legs;
}

/** Whether the wire's preferred path stands for these waypoints (no search then). */
export function preferredApplies(geometry: RouteGeometry, waypoints: readonly Point[]): boolean {
  return (
    typeof geometry.preferredPath === "string" &&
    geometry.preferredPoints != null &&
    JSON.stringify(geometry.preferredPoints) === JSON.stringify(waypoints)
  );
}

function waypointsRoutable(geometry: RouteGeometry, waypoints: readonly Point[]): boolean {
  if (!Array.isArray(waypoints) || waypoints.length > MAX_WAYPOINTS) return false;
  for (const w of waypoints) {
    if (!waypointFinite(w) || insideAny({ x: w[0], y: w[1] }, geometry.obstacles)) return false;
  }
  return true;
}

/** The legs of a wire with a prepared occupied index. */
export function routeWireIndexed(geometry: RouteGeometry, waypoints: readonly Point[], occupied: OccupiedIndex, read?: LegRead, leads?: OccupiedIndex, reserveAlways = false): string[] | null {
  if (!waypointsRoutable(geometry, waypoints)) return null;
  if (preferredApplies(geometry, waypoints)) return splitPreferred(geometry.preferredPath!, waypoints);
  const grid = geometry.grid ?? 1;
  const snapped = (v: number) => (geometry.grid !== undefined && fin(grid) && grid > 0 ? Math.round(v / grid) * grid : v);
  const stops: Endpoint[] = [geometry.from, ...waypoints.map((w) => ({ x: snapped(w[0]), y: snapped(w[1]) })), geometry.to];
  const legs: string[] = [];
  const last = stops.length - 2;
  for (let k = 0; k <= last; k++) {
    const a = stops[k]!, b = stops[k + 1]!;
    const path = routeLegIndexed({
      from: k === 0 ? a : { x: a.x, y: a.y },
      to: k === last ? b : { x: b.x, y: b.y },
      obstacles: geometry.obstacles,
      fromBlock: k === 0 ? geometry.fromBlock : null,
      toBlock: k === last ? geometry.toBlock : null,
      lane: geometry.lane ?? 0,
      grid,
      occupied,
      net: geometry.net ?? "",
      blockedPoints: geometry.blockedPoints ?? [],
      ...(read && last === 0 ? { read } : {}),
      ...(leads ? { leads } : {}),
      ...(leads && reserveAlways ? { reserveAlways } : {}),
    });
    if (path === null) return null;
    legs.push(path);
  }
  return legs;
}

/** The leg paths of a wire through its waypoints, or null. */
export function routeWire(geometry: RouteGeometry, waypoints: readonly Point[]): string[] | null {
  try {
    return routeWireIndexed(geometry, waypoints, new OccupiedIndex(geometry.occupied ?? []), undefined, geometry.leads ?? undefined, geometry.reserveAlways === true);
  } catch {
    return null;
  }
}

/** Legs joined into one path: every leg after the first continues with a line-to. */
export function joinLegs(legs: readonly string[]): string {
  return legs.map((leg, i) => (i === 0 ? leg : "L" + leg.slice(1))).join(" ");
}

export function wirePathIndexed(geometry: RouteGeometry, waypoints: readonly Point[], occupied: OccupiedIndex, read?: LegRead, leads?: OccupiedIndex, reserveAlways = false): string | null {
  if (waypointsRoutable(geometry, waypoints) && preferredApplies(geometry, waypoints)) {
    return splitPreferred(geometry.preferredPath!, waypoints) ? geometry.preferredPath! : null;
  }
  const legs = routeWireIndexed(geometry, waypoints, occupied, read, leads, reserveAlways);
  return legs ? joinLegs(legs) : null;
}

/** The whole path of a wire, or null. */
export function wirePath(geometry: RouteGeometry, waypoints: readonly Point[]): string | null {
  try {
    return wirePathIndexed(geometry, waypoints, new OccupiedIndex(geometry.occupied ?? []), undefined, geometry.leads ?? undefined, geometry.reserveAlways === true);
  } catch {
    return null;
  }
}

/** The waypoint list with a new point where the wire passes nearest, or null when refused. */
export function insertWaypoint(geometry: RouteGeometry, waypoints: readonly Point[], point: XY): Point[] | null {
  try {
    if (!Array.isArray(waypoints) || waypoints.length >= MAX_WAYPOINTS || !pointFinite(point)) return null;
    // Editing geometry gathers other wires and blocked ends when read: both checks read them once.
    const occupied = new OccupiedIndex(geometry.occupied ?? []);
    const leads = geometry.leads ?? undefined;
    const reserveAlways = geometry.reserveAlways === true;
    const legs = routeWireIndexed(geometry, waypoints, occupied, undefined, leads, reserveAlways);
    if (!legs) return null;
    const grid = geometry.grid ?? 1;
    if (!(fin(grid) && grid > 0)) return null;
    let best: { index: number; x: number; y: number; distance: number } | null = null;
    legs.forEach((leg, index) => {
      for (const points of pathPoints(leg) ?? []) {
        for (let i = 1; i < points.length; i++) {
          const a = points[i - 1]!, b = points[i]!;
          const dx = b.x - a.x, dy = b.y - a.y;
          const length2 = dx * dx + dy * dy;
          const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((point.x - a.x) * dx + (point.y - a.y) * dy) / length2));
          const x = Math.round((a.x + t * dx) / grid) * grid;
          const y = Math.round((a.y + t * dy) / grid) * grid;
          const distance = Math.hypot(point.x - x, point.y - y);
          if (!best || distance < best.distance) best = { index, x, y, distance };
        }
      }
    });
    if (!best) return null;
    const { index, x, y } = best;
    const same = (p: XY) => p.x === x && p.y === y;
    if (waypoints.some((w) => w[0] === x && w[1] === y) || same(geometry.from) || same(geometry.to)) return null;
    const next: Point[] = [...waypoints.slice(0, index), [x, y], ...waypoints.slice(index)];
    const plain = { ...geometry, blockedPoints: geometry.blockedPoints ?? [], preferredPath: null, preferredPoints: null };
    return routeWireIndexed(plain, next, occupied, undefined, leads, reserveAlways) ? next : null;
  } catch {
    return null;
  }
}
