// What the reuse of cached paths asks of the wires placed so far: only whether a segment is
// forbidden (a run shared with another net, or another net's contact stub end on it). The
// occupied index answers the whole crossing cost, which walks every line across a segment; a
// view's reuse pass asks this of every segment of every wire, so it gets an index of its own.
import type { Segment, XY } from "./router.ts";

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
