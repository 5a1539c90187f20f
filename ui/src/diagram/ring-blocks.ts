// Which candidates of a box's ring search an obstacle or a placed leader rules out, for every ring
// of every direction at once. Along one direction the box's centre moves in equal steps, and the
// rings where it comes too near an item (or where a leader crosses it) form one run, found from the
// item's extent in a few operations; only rings close to either end of a run are decided by the
// search's own tests, so every answer is the one those tests give.
import type { Point } from "../records/presentation.ts";
import type { Box, Segment } from "./fsm-geometry.ts";
import { boxesNear, segmentCrossesBox } from "./fsm-labels.ts";

/**
 * How far within a run's ends, in world units, a ring is taken as inside or outside without a
 * test. Rounding in the tests is many orders smaller at the coordinates checked by `moderate`.
 */
const MARGIN = 1e-3;
/**
 * The numbers of a `within` test. Passed one by one to a call the engine does not inline, each
 * would be boxed (an allocation each, for every item and direction); `range` is small enough to
 * be inlined where it is called.
 */
const RANGE = new Float64Array(4);
function range(rate: number, low: number, high: number, margin: number): Float64Array {
  const q = RANGE;
  q[0] = rate;
  q[1] = low;
  q[2] = high;
  q[3] = margin;
  return q;
}

/** Coordinates up to this size are handled by runs; anything larger (or not finite) is tested ring by ring. */
const moderate = (v: number) => Math.abs(v) < 1e9;

/** The candidate index of ring `k` (from 0) in direction `d` of `count` directions. */
const candidateIndex = (k: number, d: number, count: number) => (k === 0 ? 0 : 1 + (k - 1) * count + d);

/**
 * The search's place and steps, and the box it moves: its centre is set for the tests made. Only
 * rings `from` to `to` are worked out (all without them).
 */
export interface RingWalk {
  x: number;
  y: number;
  r: number;
  rings: number;
  directions: readonly Point[];
  box: Box;
  gap: number;
  from?: number;
  to?: number;
}

/**
 * The rings where one item may rule a candidate out, per direction: k·r (the distance walked)
 * must lie within (low, high) on each axis that the direction moves along, and 0 must on an
 * axis it does not. Sure within the margin inside both ends, maybe within the margin outside.
 */
class Runs {
  sureFrom = 0;
  sureTo = 0;
  maybeFrom = 0;
  maybeTo = 0;

  constructor(
    private readonly last: number,
    private readonly inverse: number,
  ) {}

  /**
   * Starts with every ring of direction `d` from ring `start` on (ring 0 is direction 0's alone):
   * all maybe, and all sure unless the item is `usable` for runs. Answers the direction.
   */
  reset(walk: RingWalk, d: number, start: number, usable: boolean): Point {
    const first = d === 0 ? start : Math.max(1, start);
    this.sureFrom = this.maybeFrom = first;
    this.maybeTo = this.last;
    // An item whose numbers runs cannot take is tested at every ring.
    this.sureTo = usable ? this.last : first - 1;
    return walk.directions[d]!;
  }

  /**
   * Narrows to the rings where rate·k·r lies within (low, high) (rate -1, 0 or 1, or any factor
   * for a projection, with `margin` in the same units), given in `q` in that order. Answers
   * whether any ring may remain.
   */
  within(q: Float64Array): boolean {
    const rate = q[0]!, low = q[1]!, high = q[2]!, margin = q[3]!;
    if (rate === 0) {
      if (!(low < -margin && high > margin)) this.sureTo = this.sureFrom - 1;
      if (!(low <= margin && high >= -margin)) this.maybeTo = this.maybeFrom - 1;
      return this.maybeFrom <= this.maybeTo;
    }
    const scale = this.inverse / rate;
    const inward = scale > 0 ? margin : -margin;
    // From the lower end of k's range to the upper, whichever end of (low, high) each is.
    const from = (scale > 0 ? low : high) * scale, to = (scale > 0 ? high : low) * scale;
    const shrink = inward * scale;
    if (!(Number.isFinite(from) && Number.isFinite(to) && Number.isFinite(shrink))) {
      // A rate too small to divide by: every ring is left to the tests.
      this.sureTo = this.sureFrom - 1;
      return true;
    }
    // The maybe range is closed at its ends, the sure range open.
    const maybeFrom = Math.max(this.maybeFrom, Math.ceil(from - shrink));
    const maybeTo = Math.min(this.maybeTo, Math.floor(to + shrink));
    this.maybeFrom = maybeFrom;
    this.maybeTo = maybeTo;
    if (maybeFrom > maybeTo) return false;
    this.sureFrom = Math.max(this.sureFrom, Math.floor(from + shrink) + 1);
    this.sureTo = Math.min(this.sureTo, Math.ceil(to - shrink) - 1);
    return true;
  }

  /**
   * Writes `value` for the rings of direction `d` left: the sure ones at once, the others where
   * `meets` answers true with the walk's box placed at the ring. A candidate marked already keeps its mark.
   */
  mark(walk: RingWalk, d: number, value: number, out: Int32Array, meets: () => boolean): void {
    const { directions, box, r } = walk;
    const count = directions.length;
    const ux = directions[d]![0], uy = directions[d]![1];
    for (let k = this.maybeFrom; k <= this.maybeTo; k++) {
      const index = candidateIndex(k, d, count);
      if (out[index] !== 0) continue;
      if (k < this.sureFrom || k > this.sureTo) {
        box.x = walk.x + ux * k * r;
        box.y = walk.y + uy * k * r;
        if (!meets()) continue;
      }
      out[index] = value;
    }
  }
}

/**
 * Writes into `out` (one entry per candidate) what rules each candidate of the walk's rings out:
 * i + 1 for an obstacle of index i (its `index`, else its place in the list) when the box comes
 * within `gap` of it, -(j + 1) for a leader of index j when it crosses the box, 0 for neither.
 * Where several do, any one of them.
 */
export function ringBlocks(
  walk: RingWalk,
  obstacles: readonly { box: Box; index?: number }[],
  leaders: readonly { segment: Segment; index?: number }[],
  out: Int32Array,
): void {
  const { x: px, y: py, r, rings, directions, box, gap } = walk;
  const count = directions.length;
  const hw = box.width / 2, hh = box.height / 2;
  const start = Math.max(0, walk.from ?? 0);
  const last = Math.min(rings - 1, walk.to ?? rings - 1);
  if (start > last) return;
  out.fill(0, candidateIndex(start, 0, count), candidateIndex(last, count - 1, count) + 1);
  const usable = moderate(px) && moderate(py) && moderate(r * rings) && r > 0 && moderate(box.width) && moderate(box.height) && moderate(gap);
  const runs = new Runs(last, 1 / r);
  // The exact tests, of the item at hand with the box where `mark` places it.
  let obstacle = box;
  let leader: Segment = [[0, 0], [0, 0]];
  const nearObstacle = () => boxesNear(box, obstacle, gap);
  const crossesLeader = () => segmentCrossesBox(leader, box);
  for (let i = 0; i < obstacles.length; i++) {
    const o = obstacles[i]!.box;
    const usableItem = usable && moderate(o.x) && moderate(o.y) && moderate(o.width) && moderate(o.height);
    // |centre + walked - o| < half sizes + gap on each axis.
    const ax = (box.width + o.width) / 2 + gap, ay = (box.height + o.height) / 2 + gap;
    const dx = px - o.x, dy = py - o.y;
    // Beyond the farthest ring on an axis: no direction comes near.
    const span = last * r + MARGIN;
    if (usableItem && (Math.abs(dx) > ax + span || Math.abs(dy) > ay + span)) continue;
    for (let d = 0; d < count; d++) {
      // Read by index, not destructured: that would allocate for every item and direction.
      const u = runs.reset(walk, d, start, usableItem), ux = u[0], uy = u[1];
      if (usableItem) {
        if (!runs.within(range(ux, -ax - dx, ax - dx, MARGIN))) continue;
        if (!runs.within(range(uy, -ay - dy, ay - dy, MARGIN))) continue;
      }
      obstacle = o;
      runs.mark(walk, d, (obstacles[i]!.index ?? i) + 1, out, nearObstacle);
    }
  }
  for (let j = 0; j < leaders.length; j++) {
    const segment = leaders[j]!.segment;
    const a = segment[0], b = segment[1];
    const x0 = a[0], y0 = a[1], x1 = b[0], y1 = b[1];
    const usableItem = usable && moderate(x0) && moderate(y0) && moderate(x1) && moderate(y1);
    // The segment meets the box on both axes, and the box reaches across the segment's line.
    const left = Math.min(x0, x1) - hw - px, right = Math.max(x0, x1) + hw - px;
    const top = Math.min(y0, y1) - hh - py, bottom = Math.max(y0, y1) + hh - py;
    const nx = y0 - y1, ny = x1 - x0;
    const reach = Math.abs(nx) * hw + Math.abs(ny) * hh;
    const across = nx * (px - x0) + ny * (py - y0);
    const margin = MARGIN * (Math.abs(nx) + Math.abs(ny));
    const span = last * r + MARGIN;
    if (usableItem && (left > span || right < -span || top > span || bottom < -span)) continue;
    for (let d = 0; d < count; d++) {
      const u = runs.reset(walk, d, start, usableItem), ux = u[0], uy = u[1];
      if (usableItem) {
        if (!runs.within(range(ux, left, right, MARGIN))) continue;
        if (!runs.within(range(uy, top, bottom, MARGIN))) continue;
        if (!runs.within(range(nx * ux + ny * uy, -reach - across, reach - across, margin))) continue;
      }
      leader = segment;
      runs.mark(walk, d, -((leaders[j]!.index ?? j) + 1), out, crossesLeader);
    }
  }
}
