// What the reuse of cached paths asks of every segment of every wire: whether a placed run
// forbids it (a run shared with another net, or another net's contact stub end on it), and
// whether it crosses a block. The occupied index answers the whole crossing cost, which walks
// every line across a segment, and a view has hundreds of blocks: both get indexes by place.
import { type Obstacle, type RouteGeometry, type Segment, segmentBlocked, type XY } from "./router.ts";

/** Overlaps up to this length are touching ends, not a shared run (as the router counts them). */
const EPSILON = 0.000001;

interface Run {
  readonly lo: number;
  readonly hi: number;
  readonly net: string;
}

interface Stub {
  /** The stub end's place along the line it is keyed by. */
  readonly at: number;
  readonly net: string;
}

function push<T>(map: Map<number, T[]>, key: number, item: T) {
  const list = map.get(key);
  if (list) list.push(item);
  else map.set(key, [item]);
}

/**
 * Placed segments by line, with the contact stub ends of vertical runs by y and of horizontal
 * ones by x: a horizontal segment meets a vertical run's stub end only on its own line.
 */
export class BlockingRuns {
  private readonly horizontal = new Map<number, Run[]>();
  private readonly vertical = new Map<number, Run[]>();
  private readonly verticalStubs = new Map<number, Stub[]>();
  private readonly horizontalStubs = new Map<number, Stub[]>();

  constructor(segments: readonly Segment[] = []) {
    for (const s of segments) this.add(s);
  }

  add(s: Segment): void {
    const { from: a, to: b } = s;
    if (!Number.isFinite(a.x) || !Number.isFinite(a.y) || !Number.isFinite(b.x) || !Number.isFinite(b.y)) return;
    if (a.x === b.x && a.y === b.y) return;
    if (a.y === b.y) {
      push(this.horizontal, a.y, { lo: Math.min(a.x, b.x), hi: Math.max(a.x, b.x), net: s.net });
      if (s.startTerminal) push(this.horizontalStubs, a.x, { at: a.y, net: s.net });
      if (s.endTerminal) push(this.horizontalStubs, b.x, { at: b.y, net: s.net });
    } else if (a.x === b.x) {
      push(this.vertical, a.x, { lo: Math.min(a.y, b.y), hi: Math.max(a.y, b.y), net: s.net });
      if (s.startTerminal) push(this.verticalStubs, a.y, { at: a.x, net: s.net });
      if (s.endTerminal) push(this.verticalStubs, b.y, { at: b.x, net: s.net });
    }
  }

  /** Whether the move from a to b has an infinite crossing cost against other nets' runs. */
  blocks(a: XY, b: XY, net: string): boolean {
    const horizontal = a.y === b.y;
    if (!horizontal && a.x !== b.x) return false;
    const line = horizontal ? a.y : a.x;
    const lo = horizontal ? Math.min(a.x, b.x) : Math.min(a.y, b.y);
    const hi = horizontal ? Math.max(a.x, b.x) : Math.max(a.y, b.y);
    for (const r of (horizontal ? this.horizontal : this.vertical).get(line) ?? []) {
      if (r.net !== net && Math.min(hi, r.hi) - Math.max(lo, r.lo) > EPSILON) return true;
    }
    // A perpendicular run's stub end lies on its own line, so on this segment only at this line.
    for (const t of (horizontal ? this.verticalStubs : this.horizontalStubs).get(line) ?? []) {
      if (t.net !== net && t.at >= lo && t.at <= hi) return true;
    }
    return false;
  }
}

/**
 * Obstacles of one list by place: a segment can only be blocked by one whose box meets the
 * segment's, so the check looks at those alone (a list is never changed once routing starts).
 */
export class ObstacleIndex {
  private static readonly SIZE = 256;
  private readonly cells = new Map<number, number[]>();
  /** Obstacles too large, or too far out, for cells: looked at for every segment. */
  private readonly always: number[] = [];
  private readonly stamp: Uint32Array;
  private round = 0;

  constructor(private readonly list: readonly Obstacle[]) {
    this.stamp = new Uint32Array(list.length);
    const S = ObstacleIndex.SIZE;
    list.forEach((o, i) => {
      const l = o.x - o.width / 2, r = o.x + o.width / 2, t = o.y - o.height / 2, b = o.y + o.height / 2;
      if (![l, r, t, b].every(Number.isFinite)) {
        // NaN blocks nothing; an infinite side may block anything.
        if (![l, r, t, b].some(Number.isNaN)) this.always.push(i);
        return;
      }
      const cx0 = Math.floor(l / S), cx1 = Math.floor(r / S), cy0 = Math.floor(t / S), cy1 = Math.floor(b / S);
      if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 64 || Math.abs(cx0) > 1 << 20 || Math.abs(cy0) > 1 << 20 || Math.abs(cx1) > 1 << 20 || Math.abs(cy1) > 1 << 20) {
        this.always.push(i);
        return;
      }
      for (let cx = cx0; cx <= cx1; cx++) for (let cy = cy0; cy <= cy1; cy++) {
        const key = cx * 4_194_304 + cy;
        const cell = this.cells.get(key);
        if (cell) cell.push(i);
        else this.cells.set(key, [i]);
      }
    });
  }

  /**
   * Whether the segment a–b crosses an obstacle of the list other than the excepted ones, as
   * `segmentBlocked` finds (looking only at those whose cells its box meets), or null when that
   * box is too large to ask by cell.
   */
  crosses(a: XY, b: XY, except: Obstacle | null, alsoExcept: Obstacle | null): boolean | null {
    const S = ObstacleIndex.SIZE;
    const cx0 = Math.floor(Math.min(a.x, b.x) / S), cx1 = Math.floor(Math.max(a.x, b.x) / S);
    const cy0 = Math.floor(Math.min(a.y, b.y) / S), cy1 = Math.floor(Math.max(a.y, b.y) / S);
    if (!((cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= 256)) return null;
    if (a.x === b.x && a.y === b.y) return false;
    const list = this.list;
    for (const i of this.always) if (list[i] !== except && list[i] !== alsoExcept && meets(list[i]!, a, b)) return true;
    if (++this.round === 0xffffffff) {
      this.stamp.fill(0);
      this.round = 1;
    }
    for (let cx = cx0; cx <= cx1; cx++) for (let cy = cy0; cy <= cy1; cy++) {
      const cell = this.cells.get(cx * 4_194_304 + cy);
      if (!cell) continue;
      for (const i of cell) {
        if (this.stamp[i] === this.round) continue;
        this.stamp[i] = this.round;
        const o = list[i]!;
        if (o !== except && o !== alsoExcept && meets(o, a, b)) return true;
      }
    }
    return false;
  }
}

/** Whether a vertical or horizontal segment of non-zero length runs through an obstacle's inside, edges along it included. */
function meets(o: Obstacle, a: XY, b: XY): boolean {
  const hw = o.width / 2, hh = o.height / 2;
  if (a.x === b.x) return o.x - hw <= a.x && a.x <= o.x + hw && Math.min(a.y, b.y) < o.y + hh && Math.max(a.y, b.y) > o.y - hh;
  if (a.y === b.y) return o.y - hh <= a.y && a.y <= o.y + hh && Math.min(a.x, b.x) < o.x + hw && Math.max(a.x, b.x) > o.x - hw;
  return false;
}

interface Extent {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const emptyBox = (): Extent => ({ x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity });

/** Takes a finite point into the box: what is not finite is never indexed, so never met. */
function grow(e: Extent, p: XY) {
  if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
  e.x0 = Math.min(e.x0, p.x); e.x1 = Math.max(e.x1, p.x);
  e.y0 = Math.min(e.y0, p.y); e.y1 = Math.max(e.y1, p.y);
}

/** Whether the segment a–b lies wholly outside the box (a NaN end never does). */
const outside = (a: XY, b: XY, e: Extent) =>
  Math.max(a.x, b.x) < e.x0 || Math.min(a.x, b.x) > e.x1 || Math.max(a.y, b.y) < e.y0 || Math.min(a.y, b.y) > e.y1;

/** The places where two lists of one length differ, or null when their lengths differ. */
export function changedAt<T>(now: readonly T[], then: readonly T[], same: (a: T, b: T) => boolean): number[] | null {
  if (now.length !== then.length) return null;
  const out: number[] = [];
  for (let k = 0; k < now.length; k++) if (now[k] !== then[k] && !same(now[k]!, then[k]!)) out.push(k);
  return out;
}

export const sameBox = (p: Obstacle, q: Obstacle) => p.x === q.x && p.y === q.y && p.width === q.width && p.height === q.height;

const sameObjects = <T>(a: readonly T[], b: readonly T[]) => {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
};

interface ListPair {
  readonly now: readonly Obstacle[];
  readonly then: readonly Obstacle[];
  readonly boxes: readonly Obstacle[] | null;
}

/**
 * The boxes changed in place between each wire's obstacle list and its earlier one, or null for
 * lists that cannot be compared so. Each pair is compared once; and lists made apart for each
 * wire mostly hold the very same boxes, so a pair holding, place by place, the same objects as
 * a pair of its length compared before has that pair's changes without a box compared.
 */
export class ListChanges {
  private readonly known = new Map<readonly Obstacle[], ListPair>();
  private readonly byLength = new Map<number, ListPair>();

  boxes(now: readonly Obstacle[], then: readonly Obstacle[]): readonly Obstacle[] | null {
    const known = this.known.get(now);
    if (known && known.then === then) return known.boxes;
    const arrays = Array.isArray(now) && Array.isArray(then);
    const like = arrays ? this.byLength.get(now.length) : undefined;
    let boxes: readonly Obstacle[] | null;
    if (like && sameObjects(now, like.now) && sameObjects(then, like.then)) boxes = like.boxes;
    else {
      const at = now === then ? [] : arrays ? changedAt(now, then, sameBox) : null;
      boxes = at && at.map((k) => now[k]!);
      if (arrays) this.byLength.set(now.length, { now, then, boxes });
    }
    this.known.set(now, { now, then, boxes });
    return boxes;
  }
}

/**
 * What stands in a routing and did not in an earlier one of the same wires: a path found valid
 * then, against more than what stands before it now, can only be blocked by these.
 */
export class Changes {
  /** Other nets' leads new since, which a path may not run along unasked. */
  private readonly leads = new BlockingRuns();
  /** Fixed segments new since, and wires placed now that were not placed then with their path. */
  private readonly anew = new BlockingRuns();
  /** Wires placed now with the path they had then but placed then after every reused wire. */
  private readonly later = new BlockingRuns();
  private readonly byY = new Map<number, Stub[]>();
  private readonly byX = new Map<number, Stub[]>();
  // Most routings change little: what holds nothing is not asked.
  private anyLead = false;
  private anyAnew = false;
  private anyLater = false;
  private anyPoint = false;
  // The box around the new leads, and around all else new: a segment outside it meets none of it.
  private readonly leadBox = emptyBox();
  private readonly newBox = emptyBox();

  addLead(s: Segment) {
    this.leads.add(s);
    grow(this.leadBox, s.from);
    grow(this.leadBox, s.to);
    this.anyLead = true;
  }

  addFixed(s: Segment) {
    this.anew.add(s);
    grow(this.newBox, s.from);
    grow(this.newBox, s.to);
    this.anyAnew = true;
  }

  /** A wire end (or fixed segment end) new since. */
  addTerminal(p: XY, net: string) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
    push(this.byY, p.y, { at: p.x, net });
    push(this.byX, p.x, { at: p.y, net });
    grow(this.newBox, p);
    this.anyPoint = true;
  }

  placedAnew(segments: readonly Segment[]) {
    for (const s of segments) {
      this.anew.add(s);
      grow(this.newBox, s.from);
      grow(this.newBox, s.to);
    }
    this.anyAnew ||= segments.length > 0;
  }

  placedLater(segments: readonly Segment[]) {
    for (const s of segments) {
      this.later.add(s);
      grow(this.newBox, s.from);
      grow(this.newBox, s.to);
    }
    this.anyLater ||= segments.length > 0;
  }

  /** Whether a path runs along another net's new lead. */
  alongNewLeads(segments: readonly Segment[], net: string): boolean {
    if (!this.anyLead) return false;
    for (const s of segments) if (!outside(s.from, s.to, this.leadBox) && this.leads.blocks(s.from, s.to, net)) return true;
    return false;
  }

  /**
   * Whether something new blocks a path valid then: a new run or stub end of another net, a new
   * terminal of another net on it, or a changed block across it (its end blocks excepted at its
   * ends, as the validity check excepts them). A path placed then among the reused wires also
   * meets the wires that were searched then and are reused now.
   */
  blocks(geometry: RouteGeometry, segments: readonly Segment[], boxes: readonly Obstacle[], early: boolean, net: string): boolean {
    const later = early && this.anyLater;
    if (!this.anyAnew && !later && !this.anyPoint && boxes.length === 0) return false;
    const lastAt = segments.length - 1;
    for (let k = 0; k <= lastAt; k++) {
      const { from: a, to: b } = segments[k]!;
      if (!outside(a, b, this.newBox)) {
        if ((this.anyAnew && this.anew.blocks(a, b, net)) || (later && this.later.blocks(a, b, net))) return true;
        if (this.anyPoint && this.pointOn(a, b, net)) return true;
      }
      if (boxes.length > 0 && segmentBlocked(a, b, boxes, [], k === 0 ? geometry.fromBlock : null, k === lastAt ? (geometry.toBlock ?? null) : null)) return true;
    }
    return false;
  }

  private pointOn(a: XY, b: XY, net: string): boolean {
    if (a.y === b.y) {
      const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x);
      for (const t of this.byY.get(a.y) ?? []) if (t.net !== net && t.at >= x0 && t.at <= x1) return true;
    } else {
      const y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
      for (const t of this.byX.get(a.x) ?? []) if (t.net !== net && t.at >= y0 && t.at <= y1) return true;
    }
    return false;
  }
}
