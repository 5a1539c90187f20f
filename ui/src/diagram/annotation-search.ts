// The ring search of the automatic annotation boxes: where a box's leader starts and ends, the
// scene the boxes keep clear of (indexed by place), the search of one box, and what of the last
// layout's searches a layout carries (the memo's part of it).
import type { Point } from "../records/presentation.ts";
import type { Annotation, Draft } from "./annotations.ts";
import { BoxGrid } from "./box-grid.ts";
import { boundaryPoint, boundaryPointAt, boundaryPointInto, usableState, type Box, type Segment, type StateGeometry } from "./fsm-geometry.ts";
import { boxesNear, pointsCrossBox, samplesCrossBox, segmentCrossesBox, segmentsTouch, touchesSamples, TOUCH } from "./fsm-labels.ts";
import {
  BAND,
  bandRange,
  CANDIDATE_RINGS,
  candidateBand,
  candidateGroup,
  GROUP_BLOCKS,
  GROUP_RINGS,
  refreshBands,
  REGION,
  SceneChanges,
  sceneChanges,
  SEGMENT_REACH,
  type BoxMemo,
  type CandidateRecord,
  type MachineMemo,
  type PlacedItems,
  type SceneItem,
  type SceneOwner,
} from "./machine-memo.ts";
import { ringBlocks } from "./ring-blocks.ts";
import { finite } from "./shapes.ts";

export const RINGS = CANDIDATE_RINGS;
export const CLEARANCE = 8;
const CONTROL_DIRECTIONS: readonly Point[] = [[-1, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [1, 1], [0, -1], [0, 1]];
const BOX_DIRECTIONS: readonly Point[] = [[0, 1], [-1, 1], [1, 1], [-1, 0], [1, 0], [0, -1]];
/** Room kept around a box for its outline and leader. */
export const boxPadding = (t: number) => Math.max(5, 0.4 * t);

/** Where the line from a box's centre towards `p` leaves the box grown by `grow`. */
function boxExit(box: Box, p: Point, grow = 0): Point {
  return boxExitInto(box.x, box.y, box.width / 2 + grow, box.height / 2 + grow, p, [0, 0]);
}

/**
 * `boxExit` of the box centred at (x, y) with half sizes `hw` and `hh`, written into `out`: the
 * search reads its candidate's numbers itself, so this reads no box of whatever shape.
 */
function boxExitInto(x: number, y: number, hw: number, hh: number, p: Point, out: [number, number]): Point {
  const dx = p[0] - x;
  const dy = p[1] - y;
  if (dx === 0 && dy === 0) {
    out[0] = x;
    out[1] = y + hh;
    return out;
  }
  const scale = Math.min(dx !== 0 ? hw / Math.abs(dx) : Infinity, dy !== 0 ? hh / Math.abs(dy) : Infinity);
  out[0] = x + dx * scale;
  out[1] = y + dy * scale;
  return out;
}

export interface AttachGeometry {
  states: ReadonlyMap<string, StateGeometry>;
  /** Sampled curve of each transition, by edge id. */
  samples: ReadonlyMap<string, Point[]>;
  t: number;
  /**
   * Per transition, the box of every run of `SAMPLE_RUN` samples and then every sample's x and y,
   * so a nearest-point search skips far runs and reads the near ones in place.
   */
  sampleRuns?: ReadonlyMap<string, Float64Array>;
  /**
   * Per transition, how many samples its run boxes hold: where it is given, the samples are read
   * from the runs' numbers, and `samples` is not looked at.
   */
  sampleCounts?: ReadonlyMap<string, number>;
}

/** The coordinates of a transition's samples in its run boxes' numbers, and their count, where both are given. */
function indexedSamples(geometry: AttachGeometry, edge: string): { runs: Float64Array; xy: Float64Array; n: number } | null {
  const n = geometry.sampleCounts?.get(edge), runs = geometry.sampleRuns?.get(edge);
  return n !== undefined && runs !== undefined && runs.length === runLength(n) ? { runs, xy: sampleCoordinates(runs, n), n } : null;
}

const SAMPLE_RUN = 16;
/** Runs per group: a group's box bounds its runs, so that far groups pass unread. */
const RUN_GROUP = 4;

const runCount = (n: number) => Math.ceil(n / SAMPLE_RUN);
const groupCountOf = (runs: number) => Math.ceil(runs / RUN_GROUP);
/** Numbers `sampleRunBoxes` gives for `n` samples. */
const runLength = (n: number) => 4 * runCount(n) + 2 * n + 4 * groupCountOf(runCount(n));

/**
 * The boxes (min x, min y, max x, max y) of consecutive runs of samples, then the samples'
 * coordinates, then the boxes of consecutive groups of runs.
 */
export function sampleRunBoxes(samples: readonly Point[], into?: Float64Array): Float64Array {
  const n = samples.length;
  // Every number is written below: an array given to write into needs no clearing.
  const runs = into !== undefined && into.length === runLength(n) ? into : new Float64Array(runLength(n));
  const xy = 4 * runCount(n);
  for (let k = 0; k < n; k++) {
    // Read by index: destructuring would allocate for every sample.
    const p = samples[k]!;
    runs[xy + 2 * k] = p[0];
    runs[xy + 2 * k + 1] = p[1];
  }
  runBoxesInPlace(runs, n);
  return runs;
}

/** What a placed box's leader and arrow read. */
export type Placement = Pick<Annotation, "kind" | "x" | "y" | "width" | "height" | "control" | "ownerStateId" | "actionEdge" | "manual" | "origin">;

/** Where an action box's leader starts: on its owner state, or on its transition's curve. */
export function attachPoint(box: Placement, geometry: AttachGeometry): Point | null {
  if (box.actionEdge !== undefined) {
    const indexed = indexedSamples(geometry, box.actionEdge);
    if (indexed) {
      if (indexed.n === 0) return null;
      const k = nearestSampleClearly(indexed.n, box.x, box.y, indexed.runs, -1);
      return [indexed.xy[2 * k]!, indexed.xy[2 * k + 1]!];
    }
    const samples = geometry.samples.get(box.actionEdge);
    return samples && samples.length > 0 ? samples[nearestSample(samples, box.x, box.y, geometry.sampleRuns?.get(box.actionEdge))]! : null;
  }
  if (box.kind === "control" || box.ownerStateId === undefined) return null;
  const s = geometry.states.get(box.ownerStateId);
  return usableState(s) ? boundaryPointAt(s, box.x, box.y) : null;
}

/** The squared distance from (px, py) to a box given as min x, min y, max x, max y at `o` (0 inside). */
function boxBound(v: Float64Array, o: number, px: number, py: number): number {
  const left = v[o]! - px, right = px - v[o + 2]!, above = v[o + 1]! - py, below = py - v[o + 3]!;
  const dx = left > 0 ? left : right > 0 ? right : 0;
  const dy = above > 0 ? above : below > 0 ? below : 0;
  return dx * dx + dy * dy;
}

/**
 * The index of the sample nearest to (px, py), the first on ties. With run boxes, the run of
 * sample `guess` (else the nearest run of the nearest group) is searched first, and then only
 * the groups and runs whose box could hold a nearer sample, or an equally near one that comes
 * earlier.
 */
export function nearestSample(samples: readonly Point[], px: number, py: number, runs?: Float64Array, guess = -1): number {
  const n = samples.length;
  let bestIndex = 0;
  let distance = Infinity;
  if (runs === undefined || runs.length !== runLength(n)) {
    for (let k = 0; k < n; k++) {
      const q = samples[k]!;
      const ex = q[0] - px, ey = q[1] - py;
      const d = ex * ex + ey * ey;
      if (d < distance) {
        distance = d;
        bestIndex = k;
      }
    }
    return distance < Infinity ? bestIndex : 0;
  }
  return nearestSampleClearly(samples, px, py, runs, guess);
}

/**
 * `nearestSample` that also tells whether every other sample lies clearly farther (by far more
 * than rounding can make up; what it passes over counts at its run's bound): then
 * `clearlyNearest[0]` is 1, else 0. The squared distance to a
 * sample, less that to the nearest, is an affine function of the point, so its least value over
 * the other samples is concave: clearly nearest at both ends of a segment, the same sample is
 * clearly nearest at every point between, and the search's answer there is known.
 */
export function nearestSampleClearly(samples: readonly Point[] | number, px: number, py: number, runs: Float64Array, guess: number): number {
  // A count alone where the runs hold the samples.
  const n = typeof samples === "number" ? samples : samples.length;
  clearlyNearest[0] = 0;
  if (runs.length !== runLength(n)) return typeof samples === "number" ? 0 : nearestSample(samples, px, py, undefined, guess);
  // Rounding is monotone, so no sample of a run lies nearer than its box does, nor of a group.
  const count = runCount(n);
  const groups = groupCountOf(count);
  const xy = 4 * count, at = xy + 2 * n;
  let first = guess >= 0 && guess < n ? Math.floor(guess / SAMPLE_RUN) : -1;
  if (first < 0) {
    // The nearest run of the nearest group.
    let nearest = Infinity;
    first = 0;
    for (let g = 0; g < groups; g++) {
      const b = boxBound(runs, at + 4 * g, px, py);
      if (b < nearest) {
        nearest = b;
        first = g * RUN_GROUP;
      }
    }
    nearest = Infinity;
    for (let r = first, end = Math.min(count, first + RUN_GROUP); r < end; r++) {
      const b = boxBound(runs, 4 * r, px, py);
      if (b < nearest) {
        nearest = b;
        first = r;
      }
    }
  }
  let distance = Infinity, second = Infinity, bestIndex = first * SAMPLE_RUN;
  // The least bound of what was passed over: no sample there lies nearer.
  let passed = Infinity;
  for (let g = -1; g < groups; g++) {
    let from = first, end = first + 1;
    if (g >= 0) {
      from = g * RUN_GROUP;
      const b = boxBound(runs, at + 4 * g, px, py);
      if (b > distance || (b === distance && from * SAMPLE_RUN > bestIndex)) {
        if (b < passed) passed = b;
        continue;
      }
      end = Math.min(count, from + RUN_GROUP);
    }
    for (let r = from; r < end; r++) {
      if (g >= 0) {
        if (r === first) continue;
        const b = boxBound(runs, 4 * r, px, py);
        if (b > distance || (b === distance && r * SAMPLE_RUN > bestIndex)) {
          if (b < passed) passed = b;
          continue;
        }
      }
      for (let k = r * SAMPLE_RUN, last = Math.min(n, k + SAMPLE_RUN); k < last; k++) {
        const ex = runs[xy + 2 * k]! - px, ey = runs[xy + 2 * k + 1]! - py;
        const d = ex * ex + ey * ey;
        if (d < distance || (d === distance && k < bestIndex)) {
          second = distance;
          distance = d;
          bestIndex = k;
        } else if (d < second) second = d;
      }
    }
  }
  if (passed < second) second = passed;
  // With no sample nearer than infinity, the first one, as a plain scan gives.
  if (!(distance < Infinity)) return 0;
  clearlyNearest[0] = second - distance > CLEAR_MARGIN * (second + 1) ? 1 : 0;
  return bestIndex;
}

/** Relative to the squared distances, by how much the nearest must win to win clearly. */
const CLEAR_MARGIN = 1e-9;
/** Whether the last `nearestSampleClearly` found its sample clearly nearest. */
export const clearlyNearest = new Uint8Array(1);

/**
 * The nearest sample of a curve to each candidate of a ring search (ring k of direction d at
 * (x, y) + k·r·direction, as the search places it), in any order. Along one direction the same
 * sample is most often nearest for many rings: where it is clearly nearest at a ring and again a
 * few rings on, the rings between are known without a search.
 */
export class RayNearest {
  /** Per direction, rings `from` to `to` whose nearest sample is `sample`. */
  private readonly from: Int32Array;
  private readonly to: Int32Array;
  private readonly sample: Int32Array;
  /** Per direction, the sample last found: where the next search starts. */
  private readonly last: Int32Array;
  /**
   * Per direction, the ring last looked ahead to where that did not extend a run, with its
   * sample and whether it is clearly nearest: a search that gets there finds it done.
   */
  private readonly aheadRing: Int32Array;
  private readonly aheadSample: Int32Array;
  private readonly aheadClear: Uint8Array;

  constructor(
    /** The samples, or their count where the runs hold them. */
    private readonly samples: readonly Point[] | number,
    private readonly runs: Float64Array,
    private readonly x: number,
    private readonly y: number,
    private readonly r: number,
    private readonly directions: readonly Point[],
    /** Which rings the search will ask about: looking ahead to them, no search is wasted. */
    private readonly rings?: OpenRings,
  ) {
    const n = directions.length;
    this.from = new Int32Array(n);
    this.to = new Int32Array(n).fill(-1);
    this.sample = new Int32Array(n);
    this.last = new Int32Array(n).fill(-1);
    this.aheadRing = new Int32Array(n).fill(-1);
    this.aheadSample = new Int32Array(n);
    this.aheadClear = new Uint8Array(n);
  }

  /** The last ring of the run of rings known to share ring `k`'s sample in direction `d`, else -1. */
  knownTo(d: number, k: number): number {
    return k >= this.from[d]! && k <= this.to[d]! ? this.to[d]! : -1;
  }

  at(d: number, k: number): number {
    if (k >= this.from[d]! && k <= this.to[d]!) return this.sample[d]!;
    const u = this.directions[d]!, ux = u[0], uy = u[1];
    let index: number, clear: boolean;
    const px = this.x + ux * k * this.r, py = this.y + uy * k * this.r;
    if (this.aheadRing[d] === k) {
      index = this.aheadSample[d]!;
      clear = this.aheadClear[d] === 1;
    } else {
      index = this.nearest(ux, uy, px, py, this.last[d]!);
      clear = clearlyNearest[0] === 1;
    }
    this.last[d] = index;
    if (!clear) return index;
    // Looked ahead to the last ring the search will try before another sample may come nearer:
    // where it is clearly nearest there too, it is at every ring between.
    const shared = this.lastShared(ux, uy, px, py, index, k);
    const ahead = shared <= k ? k : this.rings ? this.rings.openWithin(d, k, shared) : shared;
    if (ahead > k) {
      const next = this.nearest(ux, uy, this.x + ux * ahead * this.r, this.y + uy * ahead * this.r, index);
      if (next === index && clearlyNearest[0] === 1) {
        this.from[d] = k;
        this.to[d] = ahead;
        this.sample[d] = index;
        return index;
      }
      this.aheadRing[d] = ahead;
      this.aheadSample[d] = next;
      this.aheadClear[d] = clearlyNearest[0]!;
    }
    return index;
  }

  /**
   * The last ring after `k` (at (px, py), where sample `index` is nearest) before which no other
   * sample comes as near on the way out along (ux, uy): the squared distance to a sample less that
   * to the nearest falls linearly with the distance travelled, for a sample further along the ray,
   * and reaches 0 at its crossing. Worked out as the search's scans are not, so only where to look.
   * The nearest sample's own run first, where a neighbour most often crosses before the next
   * ring; a run no sample of which could cross sooner than one found is passed over by its box.
   */
  private lastShared(ux: number, uy: number, px: number, py: number, index: number, k: number): number {
    const { samples, runs } = this;
    const n = typeof samples === "number" ? samples : samples.length, count = runCount(n), at = 4 * count;
    if (runs.length !== runLength(n)) return Math.min(RINGS - 1, k + 1);
    const ix = runs[at + 2 * index]!, iy = runs[at + 2 * index + 1]!;
    const ex = ix - px, ey = iy - py;
    const near = ex * ex + ey * ey, along = ux * ix + uy * iy;
    // Rings travelled until the first crossing, times 2r.
    let first = Infinity;
    const twice = 2 * this.r, own = Math.floor(index / SAMPLE_RUN);
    for (let i = 0; i < count; i++) {
      const run = i === 0 ? own : i <= own ? i - 1 : i, o = 4 * run;
      if (i > 0) {
        // No sample of the run lies nearer than its box, nor further along than its far corner.
        const gain = (ux > 0 ? ux * runs[o + 2]! : ux * runs[o]!) + (uy > 0 ? uy * runs[o + 3]! : uy * runs[o + 1]!) - along;
        if (!(gain > 0) || (boxBound(runs, o, px, py) - near) / (twice * gain) >= first) continue;
      }
      for (let j = run * SAMPLE_RUN, last = Math.min(n, j + SAMPLE_RUN), q = at + 2 * j; j < last; j++, q += 2) {
        const qx = runs[q]!, qy = runs[q + 1]!;
        const gain = ux * qx + uy * qy - along;
        if (!(gain > 0)) continue;
        const fx = qx - px, fy = qy - py;
        const t = (fx * fx + fy * fy - near) / (twice * gain);
        if (t < first) first = t;
      }
      // Crossed before the next ring: no ring after this one shares it.
      if (!(first > 1)) return k;
    }
    return first >= RINGS ? RINGS - 1 : Math.min(RINGS - 1, k + Math.ceil(first) - 1);
  }

  /**
   * `nearestSampleClearly` at (px, py), a point of direction (ux, uy)'s ray. Along a ray parallel
   * to an axis, a later sample level with the nearest one (the same other coordinate) and no
   * nearer the ray's line, to the last bit, is at every point of the ray no nearer than it as
   * the scan works distances out (rounding keeps order): its mirror image across the line, a
   * copy, or one a rounding further out. Such samples are left out when asking whether the
   * nearest is clearly nearest, so that a curve lying evenly about the ray still has its runs.
   */
  private nearest(ux: number, uy: number, px: number, py: number, guess: number): number {
    const { samples, runs } = this;
    const index = nearestSampleClearly(samples, px, py, runs, guess);
    if (clearlyNearest[0] === 1 || (ux !== 0 && uy !== 0)) return index;
    // The samples' coordinates within the run boxes' numbers (`sampleCoordinates`), read in place.
    const n = typeof samples === "number" ? samples : samples.length, at = 4 * runCount(n);
    if (runs.length !== runLength(n) || n === 0) return index;
    // The ray's line: x = px where it runs along y (every point of it has exactly that x), else
    // y = py: each sample's distance from it is the same number at every ring.
    const mirrored = ux === 0 ? 0 : 1, kept = 1 - mirrored, line = mirrored === 0 ? px : py;
    const bx = runs[at + 2 * index]! - px, by = runs[at + 2 * index + 1]! - py;
    const distance = bx * bx + by * by;
    const offset = Math.abs(runs[at + 2 * index + mirrored]! - line), level = runs[at + 2 * index + kept]!;
    let second = Infinity;
    for (let k = 0, o = at; k < n; k++, o += 2) {
      if (k === index) continue;
      const ex = runs[o]! - px, ey = runs[o + 1]! - py;
      const d = ex * ex + ey * ey;
      if (d < second && !(k > index && runs[o + kept] === level && Math.abs(runs[o + mirrored]! - line) >= offset)) second = d;
    }
    clearlyNearest[0] = second - distance > CLEAR_MARGIN * (second + 1) ? 1 : 0;
    return index;
  }
}

/** The rings of a search that it will try in full, where it knows them. */
export interface OpenRings {
  /**
   * The farthest ring after `k`, up to `last`, in direction `d` that the search will try (k when
   * none is); `last` where it does not know them yet.
   */
  openWithin(d: number, k: number, last: number): number;
}

/** A control box's arrow: its origin just outside the box towards the state, and the state's boundary point. */
export function controlArrow(box: Placement, geometry: AttachGeometry): { origin: Point; target: Point } | null {
  const id = box.control?.target;
  const s = id !== undefined ? geometry.states.get(id) : undefined;
  if (!usableState(s)) return null;
  const origin = box.manual && box.origin ? box.origin : boxExit(box, [s.x, s.y], CLEARANCE + boxPadding(geometry.t));
  return { origin, target: boundaryPoint(s, origin) };
}

/** The segments of a box's leader. */
export function annotationLeader(box: Annotation, geometry: AttachGeometry): Segment[] {
  if (box.kind === "control") {
    const arrow = controlArrow(box, geometry);
    if (!arrow) return [];
    const reach: Segment = [arrow.origin, arrow.target];
    return box.manual ? [[boxExit(box, arrow.origin), arrow.origin], reach] : [reach];
  }
  const from = attachPoint(box, geometry);
  return from ? [[from, boxExit(box, from)]] : [];
}

/** A box grown by its padding, and for a control box a square around its arrow's origin. */
export function paddedBoxes(box: Annotation, t: number): Box[] {
  const pad = boxPadding(t);
  const boxes: Box[] = [{ x: box.x, y: box.y, width: box.width + 2 * pad, height: box.height + 2 * pad }];
  if (box.kind === "control" && box.origin) {
    const side = 16 + 2 * pad;
    boxes.push({ x: box.origin[0], y: box.origin[1], width: side, height: side });
  }
  return boxes;
}

export interface TransitionShape {
  id: string;
  bounds: Box;
  /** The bounds grown by the clearance, for the leader test. */
  reach: Box;
  chunks: Chunk[];
}

/** A run of consecutive curve segments with the box around them, to skip far ones at once. */
interface Chunk {
  box: Box;
  /**
   * The curve's samples, x and y of each in turn: segment i runs from sample i to i + 1, and this
   * chunk's are `count` from `from`.
   */
  xy: Float64Array;
  from: number;
  count: number;
  /** Per segment of the curve its min x, max x, min y and max y, so far segments are passed over at once. */
  extents: Float64Array;
}

/**
 * Sample segments per chunk. Longer chunks mean fewer grid entries and visits per query against
 * more segments read in a chunk met; 32 did the least work of 8, 16, 32 and 64 on the bench machines.
 */
const CHUNK = 32;

/** The coordinates of the samples within `sampleRunBoxes`' numbers. */
export function sampleCoordinates(runs: Float64Array, n: number): Float64Array {
  const at = 4 * runCount(n);
  return runs.subarray(at, at + 2 * n);
}

/**
 * The chunks of the segments between consecutive samples of a curve, with the samples' x and y
 * in turn where the caller has them already.
 */
export function chunked(points: readonly Point[] | number, coordinates?: Float64Array, into?: Float64Array): Chunk[] {
  const chunks: Chunk[] = [];
  // A count alone: the coordinates are given.
  const n = typeof points === "number" ? points : points.length;
  const segments = Math.max(0, n - 1);
  let xy = coordinates;
  if (xy === undefined || xy.length !== 2 * n) {
    xy = new Float64Array(2 * n);
    if (typeof points !== "number") {
      for (let k = 0; k < n; k++) {
        xy[2 * k] = points[k]![0];
        xy[2 * k + 1] = points[k]![1];
      }
    }
  }
  // Every segment's four numbers are written below.
  const extents = into !== undefined && into.length === 4 * segments ? into : new Float64Array(4 * segments);
  for (let i = 0; i < segments; i += CHUNK) {
    const count = Math.min(CHUNK, segments - i);
    let minX = xy[2 * i]!, minY = xy[2 * i + 1]!;
    let maxX = minX, maxY = minY;
    for (let k = i; k < i + count; k++) {
      const ax = xy[2 * k]!, ay = xy[2 * k + 1]!, bx = xy[2 * k + 2]!, by = xy[2 * k + 3]!;
      const x0 = Math.min(ax, bx), x1 = Math.max(ax, bx), y0 = Math.min(ay, by), y1 = Math.max(ay, by);
      minX = Math.min(minX, x0);
      maxX = Math.max(maxX, x1);
      minY = Math.min(minY, y0);
      maxY = Math.max(maxY, y1);
      extents[4 * k] = x0;
      extents[4 * k + 1] = x1;
      extents[4 * k + 2] = y0;
      extents[4 * k + 3] = y1;
    }
    chunks.push({ box: { x: (minX + maxX) / 2, y: (minY + maxY) / 2, width: maxX - minX, height: maxY - minY }, xy, from: i, count, extents });
  }
  return chunks;
}

/**
 * A curve's run boxes and chunks, their numbers in one array: each typed array of more than a few
 * numbers is a separate allocation outside the heap, slow to make.
 */
export function sampleIndex(samples: readonly Point[]): { runs: Float64Array; chunks: Chunk[] } {
  const n = samples.length, length = runLength(n);
  const numbers = new Float64Array(length + 4 * Math.max(0, n - 1));
  const runs = sampleRunBoxes(samples, numbers.subarray(0, length));
  return { runs, chunks: chunked(samples, sampleCoordinates(runs, n), numbers.subarray(length)) };
}

/** Numbers handed out in consecutive pieces of large blocks: one allocation serves many curves. */
export class NumberArena {
  private block = new Float64Array(0);
  private used = 0;

  take(count: number): Float64Array {
    if (this.used + count > this.block.length) {
      this.block = new Float64Array(Math.max(ARENA_BLOCK, count));
      this.used = 0;
    }
    const piece = this.block.subarray(this.used, this.used + count);
    this.used += count;
    return piece;
  }
}

const ARENA_BLOCK = 1 << 14;

/**
 * `sampleIndex` of a curve's `n` samples, which `write` puts as x and y in turn into the array it
 * is given from the index it is given, with the numbers from `arena`.
 */
export function sampleIndexInto(n: number, write: (xy: Float64Array, at: number) => void, arena: NumberArena): { runs: Float64Array; chunks: Chunk[] } {
  const length = runLength(n);
  const numbers = arena.take(length + 4 * Math.max(0, n - 1));
  const runs = numbers.subarray(0, length);
  write(runs, 4 * runCount(n));
  runBoxesInPlace(runs, n);
  return { runs, chunks: chunked(n, sampleCoordinates(runs, n), numbers.subarray(length)) };
}

/** `sampleRunBoxes` of numbers whose samples' coordinates are written already. */
function runBoxesInPlace(runs: Float64Array, n: number): void {
  const count = runCount(n);
  const groups = groupCountOf(count);
  const xy = 4 * count, at = xy + 2 * n;
  for (let g = 0; g < groups; g++) {
    runs[at + 4 * g] = runs[at + 4 * g + 1] = Infinity;
    runs[at + 4 * g + 2] = runs[at + 4 * g + 3] = -Infinity;
  }
  for (let i = 0, r = 0; i < n; i += SAMPLE_RUN, r += 4) {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let k = i; k < Math.min(n, i + SAMPLE_RUN); k++) {
      const x = runs[xy + 2 * k]!, y = runs[xy + 2 * k + 1]!;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    runs[r] = minX;
    runs[r + 1] = minY;
    runs[r + 2] = maxX;
    runs[r + 3] = maxY;
    // Comparisons, not Math.min: a coordinate that is not a number leaves the box as it is, as it
    // leaves the run's.
    const g = at + 4 * Math.floor(r / 4 / RUN_GROUP);
    if (minX < runs[g]!) runs[g] = minX;
    if (minY < runs[g + 1]!) runs[g + 1] = minY;
    if (maxX > runs[g + 2]!) runs[g + 2] = maxX;
    if (maxY > runs[g + 3]!) runs[g + 3] = maxY;
  }
}

interface CurveChunk {
  transition: TransitionShape;
  /** The transition's position in the scene. */
  index: number;
  chunk: Chunk;
  /** The chunk's box grown by more than the touch distance. */
  near: Box;
}

/** No change at all: shared, and never added to. */
const NO_CHANGES = new SceneChanges();

/**
 * What of the last layout's box searches still holds. The scene a box searches is every item that
 * is not a box, every manual box and the automatic boxes before it; a candidate keeps its outcome
 * unless a place it looked at holds an item that differs between that scene last time and now.
 */
export function carriedSearches(memo: MachineMemo, items: ReadonlyMap<string, SceneItem>, manual: ReadonlyMap<string, BoxMemo>, automatic: readonly Draft[]) {
  const was = memo.boxes;
  const now = new Map<string, number>(automatic.map((b, i) => [b.id, i]));
  const automaticThen = (id: string) => (was.get(id)?.position ?? -1) >= 0;
  // Automatic in both layouts: in the same order, such a box lies before another in both or in neither.
  const common = automatic.filter((b) => automaticThen(b.id));
  for (let i = 1; i < common.length; i++) if (was.get(common[i - 1]!.id)!.position > was.get(common[i]!.id)!.position) return null;
  const dirty = new SceneChanges();
  const curves = new SceneChanges();
  sceneChanges(memo.scene, items, dirty, curves);
  // Manual in both: in every box's scene. Any other box changed its kind, came or went: it is in
  // some scenes and not others.
  const shifting: string[] = [];
  for (const [id, box] of manual) {
    const old = was.get(id);
    if (!old?.manual) shifting.push(id);
    else if (old.placed.key !== box.placed.key) {
      dirty.addGonePlaced(old.placed);
      dirty.addPlaced(box.placed);
    }
  }
  for (const [id, old] of was) if (!manual.has(id) && (old.manual || !now.has(id))) shifting.push(id);
  for (const id of now.keys()) if (!was.has(id)) shifting.push(id);
  const placedNow = new Map<string, PlacedItems>([...manual].map(([id, b]) => [id, b.placed]));
  return {
    /** Changed obstacles and leaders every box sees. */
    dirty,
    /** Changed curves: they change only the penalties. */
    curves,
    /** The last search of the box at `position` and the changes of its scene beyond `dirty`. */
    before(id: string, position: number): { memo: BoxMemo; extra: SceneChanges } | null {
      const old = was.get(id);
      if (!old || old.manual || !old.record) return null;
      // Made only when some box shifted: most carried layouts have none, and every box asks.
      let extra: SceneChanges | null = null;
      for (const other of shifting) {
        const then = was.get(other);
        const current = placedNow.get(other);
        const wasThere = then !== undefined && (then.manual || then.position < old.position);
        const nowThere = current !== undefined && (manual.has(other) || now.get(other)! < position);
        if (wasThere && nowThere && then.placed.key === current.key) continue;
        if (!wasThere && !nowThere) continue;
        extra ??= new SceneChanges();
        if (wasThere) extra.addGonePlaced(then.placed);
        if (nowThere) extra.addPlaced(current);
      }
      return { memo: old, extra: extra ?? NO_CHANGES };
    },
    /**
     * Whether a scene item stands as it stood for the box searching now: an item that is not a
     * box with the same values, or a box in the scene so far (manual, or placed before this one)
     * put there with the same values.
     */
    stands(owner: SceneOwner): boolean {
      if (owner.box) return placedNow.get(owner.id)?.key === owner.key;
      return items.get(owner.id)?.key === owner.key;
    },
    /** A box placed now: where it differs from its last placement, the boxes after it see a change. */
    placed(id: string, items: PlacedItems): void {
      placedNow.set(id, items);
      const old = was.get(id);
      if (old && !old.manual && old.placed.key !== items.key) {
        dirty.addGonePlaced(old.placed);
        dirty.addPlaced(items);
      }
    },
  };
}

interface Obstacle {
  box: Box;
  /** The state it is, when it is one: a box's own state does not block its leader. */
  state?: string | undefined;
  /** Its place among the scene's obstacles. */
  index?: number;
  /** The scene item it belongs to, where the next layout is to know whether it still stands. */
  owner?: SceneOwner | undefined;
}

interface Leader {
  segment: Segment;
  control?: number | undefined;
  index?: number;
  owner?: SceneOwner | undefined;
}

const segmentExtent = ([a, b]: Segment, grow = 0): [number, number, number, number] => [
  Math.min(a[0], b[0]) - grow,
  Math.min(a[1], b[1]) - grow,
  Math.max(a[0], b[0]) + grow,
  Math.max(a[1], b[1]) + grow,
];
const boxExtent = (b: Box, grow = 0): [number, number, number, number] => [
  b.x - b.width / 2 - grow,
  b.y - b.height / 2 - grow,
  b.x + b.width / 2 + grow,
  b.y + b.height / 2 + grow,
];

/** What the automatic boxes must keep clear of, indexed by place. */
export class Scene {
  private readonly obstacles = new BoxGrid<Obstacle>();
  private readonly leaders = new BoxGrid<Leader>();
  /** The chunks of every curve, so that a box or leader looks only at the parts of curves it passes. */
  private readonly curveChunks: BoxGrid<CurveChunk> = new BoxGrid<CurveChunk>();
  /**
   * Per transition, during one query of the curves: for a touch, 1 its bounds are not entered, 2
   * counted; for a crossing, the boxes that meet its bounds, or counted.
   */
  private readonly touchState: Uint8Array;
  private readonly touchStamp: Uint32Array;
  private touchQuery = 0;
  /** The right edge of every obstacle, and at least 0. */
  right = 0;

  /** Every curve, in the scene's order. */
  readonly curves: readonly TransitionShape[];
  /**
   * The curves the last `touchedCurves` found touching its segment (`touchesFound` of them), each
   * with the first of its sample segments found doing so.
   */
  readonly touchCurves: Int32Array;
  readonly touchSegments: Int32Array;
  touchesFound = 0;

  constructor(transitions: readonly TransitionShape[], memo?: MachineMemo) {
    this.curves = transitions;
    this.touchCurves = new Int32Array(transitions.length);
    this.touchSegments = new Int32Array(transitions.length);
    this.touchState = new Uint8Array(transitions.length);
    this.touchStamp = new Uint32Array(transitions.length);
    // The same curves as the last layout's, in the same order: their index stands as it was.
    const kept = memo?.curveIndex as { shapes: readonly TransitionShape[]; chunks: BoxGrid<CurveChunk> } | undefined;
    if (kept && kept.shapes.length === transitions.length && kept.shapes.every((tr, i) => tr === transitions[i])) {
      this.curveChunks = kept.chunks;
      return;
    }
    if (memo) memo.curveIndex = { shapes: [...transitions], chunks: this.curveChunks };
    transitions.forEach((tr, index) => {
      for (const chunk of tr.chunks) {
        // Written out, not spread: a box made by spreading has a shape of its own, and the tests
        // that read boxes of many shapes read each number through a slow path that allocates.
        const near = { x: chunk.box.x, y: chunk.box.y, width: chunk.box.width + 2 * (TOUCH + 1), height: chunk.box.height + 2 * (TOUCH + 1) };
        this.curveChunks.add({ transition: tr, index, chunk, near }, ...boxExtent(chunk.box));
      }
    });
  }

  /** Every obstacle and leader in the order they came, each knowing its place in the list. */
  private readonly obstacleList: Obstacle[] = [];
  private readonly leaderList: Leader[] = [];

  addObstacle(o: Obstacle): void {
    const item: Obstacle = { box: o.box, state: o.state, index: this.obstacleList.length, owner: o.owner };
    this.obstacles.add(item, ...boxExtent(o.box));
    this.obstacleList.push(item);
    if (finite(o.box.x + o.box.width / 2)) this.right = Math.max(this.right, o.box.x + o.box.width / 2);
  }

  addLeader(l: Leader): void {
    const item: Leader = { segment: l.segment, control: l.control, index: this.leaderList.length, owner: l.owner };
    this.leaders.add(item, ...segmentExtent(l.segment));
    this.leaderList.push(item);
  }

  /** Makes obstacle `i` of the list what last blocked a test. */
  blockedByObstacle(i: number): void {
    const o = this.obstacleList[i]!;
    this.hitBox(o.box, o.owner);
  }

  /** Makes leader `i` of the list what last blocked a test. */
  blockedByLeader(i: number): void {
    const l = this.leaderList[i]!;
    this.hitSegment(l.segment, l.owner);
  }

  private collected: (Obstacle | Leader)[] = [];
  private readonly collect = (item: Obstacle | Leader) => (this.collected.push(item), false);

  /**
   * The obstacles and leaders whose cells meet a rectangle (min x, min y, max x, max y), into the
   * lists given; for a rectangle of more cells than there are items, every item.
   */
  near(x0: number, y0: number, x1: number, y1: number, obstacles: Obstacle[], leaders: Leader[]): void {
    obstacles.length = leaders.length = 0;
    const cells = ((x1 - x0) / BOX_CELL + 1) * ((y1 - y0) / BOX_CELL + 1);
    if (!(cells <= this.obstacleList.length + this.leaderList.length)) {
      obstacles.push(...this.obstacleList);
      leaders.push(...this.leaderList);
      return;
    }
    this.collected = obstacles;
    this.obstacles.some(x0, y0, x1, y1, this.collect);
    this.collected = leaders;
    this.leaders.some(x0, y0, x1, y1, this.collect);
    this.collected = [];
  }

  // The query of the test running now, read by visitors made once: a test allocates nothing.
  private qBox: Box = { x: 0, y: 0, width: 0, height: 0 };
  private qGap = 0;
  private qSegment: Segment = [[0, 0], [0, 0]];
  private qOwn: string | undefined;
  private qControl: number | undefined;
  private qBoxes: readonly Box[] = [];
  private qReach: Box = { x: 0, y: 0, width: 0, height: 0 };
  /** The touch distance and a unit more, times the length of the segment being tested (Infinity: not usable). */
  private qSide = Infinity;
  private qCount = 0;
  private qLimit = 0;
  private qQuery = 0;
  /**
   * What the last blocking test found in the way: a box as min x, min y, max x, max y, or a
   * leader as its two ends (then `blockerIsSegment`).
   */
  readonly blocker = [0, 0, 0, 0];
  blockerIsSegment = false;
  /** The scene item what last blocked a test belongs to, where it has one. */
  blockerOwner: SceneOwner | undefined = undefined;
  private hitBox(b: Box, owner: SceneOwner | undefined): true {
    this.blockerIsSegment = false;
    this.blockerOwner = owner;
    this.blocker[0] = b.x - b.width / 2;
    this.blocker[1] = b.y - b.height / 2;
    this.blocker[2] = b.x + b.width / 2;
    this.blocker[3] = b.y + b.height / 2;
    return true;
  }
  private hitSegment([a, b]: Segment, owner: SceneOwner | undefined): true {
    this.blockerIsSegment = true;
    this.blockerOwner = owner;
    this.blocker[0] = a[0];
    this.blocker[1] = a[1];
    this.blocker[2] = b[0];
    this.blocker[3] = b[1];
    return true;
  }
  /**
   * Per slot of the search running now, the item that last blocked a test in that slot: tried
   * first, since the next candidate of the same direction lies a ring further out and is often
   * kept away by the same item. Items are only ever added, so a hint stays in the scene.
   */
  private readonly boxHints: (Obstacle | undefined)[] = [];
  private readonly segmentHints: (Obstacle | undefined)[] = [];
  private readonly leaderHints: (Leader | undefined)[] = [];
  private qHit: Obstacle | undefined;
  private qLeaderHit: Leader | undefined;
  /** Forgets the last search's hints. */
  beginSearch(): void {
    this.boxHints.length = 0;
    this.segmentHints.length = 0;
    this.leaderHints.length = 0;
  }
  private readonly nearObstacle = (o: Obstacle) => boxesNear(this.qBox, o.box, this.qGap) && ((this.qHit = o), this.hitBox(o.box, o.owner));
  private readonly crossedObstacle = (o: Obstacle) =>
    (o.state === undefined || o.state !== this.qOwn) && segmentCrossesBox(this.qSegment, o.box) && ((this.qHit = o), this.hitBox(o.box, o.owner));
  private readonly crossingLeader = (l: Leader) => segmentCrossesBox(l.segment, this.qBox) && ((this.qLeaderHit = l), this.hitSegment(l.segment, l.owner));
  private readonly touchingLeader = (l: Leader) => {
    if ((l.control === undefined || l.control !== this.qControl) && segmentsTouch(this.qSegment, l.segment)) this.qCount += 1;
    return this.qCount >= this.qLimit;
  };
  private readonly touchingChunk = ({ transition: tr, index, chunk, near }: CurveChunk) => {
    const { touchState, touchStamp } = this;
    const segment = this.qSegment;
    if (touchStamp[index] !== this.qQuery) {
      touchStamp[index] = this.qQuery;
      touchState[index] = tr.id === this.qOwn || !segmentCrossesBox(segment, tr.reach) ? 1 : 0;
    }
    if (touchState[index] !== 0) return false;
    // A sample segment the leader touches lies within the touch distance of it, so the leader
    // crosses the chunk's box grown by that distance (and a unit more, against rounding).
    if (boxesNear(chunk.box, this.qReach, 1e-9) && segmentCrossesBox(segment, near)) {
      const xy = chunk.xy, e = chunk.extents, end = chunk.from + chunk.count;
      // The first test of `segmentsTouch`, on the kept extents: what it passes over cannot touch.
      const ax = segment[0][0], ay = segment[0][1], adx = segment[1][0] - ax, ady = segment[1][1] - ay;
      const aMinX = Math.min(ax, segment[1][0]) - TOUCH, aMaxX = Math.max(ax, segment[1][0]);
      const aMinY = Math.min(ay, segment[1][1]) - TOUCH, aMaxY = Math.max(ay, segment[1][1]);
      // Its side tests, as it computes them: a sample segment whose ends lie on one side of the
      // leader's line, clearly beyond the touch distance, neither crosses nor comes near it. Only
      // where the numbers are small enough for that margin to outweigh rounding.
      const side = this.qSide < Infinity && chunk.box.width < SIDE_RANGE && chunk.box.height < SIDE_RANGE ? this.qSide : Infinity;
      for (let i = chunk.from, o = 4 * chunk.from; i < end; i++, o += 4) {
        if (aMinX > e[o + 1]! || e[o]! - TOUCH > aMaxX || aMinY > e[o + 3]! || e[o + 2]! - TOUCH > aMaxY) continue;
        const px = xy[2 * i]!, py = xy[2 * i + 1]!, qx = xy[2 * i + 2]!, qy = xy[2 * i + 3]!;
        if (side < Infinity) {
          const d1 = adx * (py - ay) - ady * (px - ax);
          const d2 = adx * (qy - ay) - ady * (qx - ax);
          if ((d1 > side && d2 > side) || (d1 < -side && d2 < -side)) continue;
        }
        if (touchesSamples(segment, xy, i)) {
          touchState[index] = 2;
          this.touchCurves[this.qCount] = index;
          this.touchSegments[this.qCount] = i;
          this.qCount += 1;
          this.touchesFound = this.qCount;
          break;
        }
      }
    }
    return this.qCount >= this.qLimit;
  };
  private readonly crossingChunk = ({ transition: tr, index, chunk }: CurveChunk) => {
    const { touchState, touchStamp } = this;
    const boxes = this.qBoxes;
    if (touchStamp[index] !== this.qQuery) {
      // Bit i: box i meets the transition's bounds, so its crossings count.
      let meets = 0;
      for (let i = 0; i < boxes.length; i++) if (boxesNear(boxes[i]!, tr.bounds, 0)) meets |= 1 << i;
      touchStamp[index] = this.qQuery;
      touchState[index] = meets;
    }
    const meets = touchState[index]!;
    if (meets === 0 || meets === COUNTED) return false;
    const xy = chunk.xy, e = chunk.extents, end = chunk.from + chunk.count;
    for (let i = 0; i < boxes.length; i++) {
      if ((meets & (1 << i)) === 0) continue;
      const p = boxes[i]!;
      if (!boxesNear(chunk.box, p, 1e-9)) continue;
      // The first test of `segmentCrossesBox`, on the kept extents.
      const left = p.x - p.width / 2, right = p.x + p.width / 2, top = p.y - p.height / 2, bottom = p.y + p.height / 2;
      for (let k = chunk.from, o = 4 * chunk.from; k < end; k++, o += 4) {
        if (e[o + 1]! < left || e[o]! > right || e[o + 3]! < top || e[o + 2]! > bottom) continue;
        if (samplesCrossBox(xy, k, p)) {
          touchState[index] = COUNTED;
          this.qCount += 1;
          return this.qCount >= this.qLimit;
        }
      }
    }
    return false;
  };

  /** Whether what last blocked a test of slot `hint` keeps a box within `gap` of it. */
  boxHinted(box: Box, gap: number, hint: number): boolean {
    const tried = this.boxHints[hint];
    if (tried === undefined) return false;
    this.qBox = box;
    this.qGap = gap;
    return this.nearObstacle(tried);
  }

  /** Whether a box comes within `gap` of an obstacle; what does becomes the hint of slot `hint`. */
  boxBlocked(box: Box, gap: number, hint = -1): boolean {
    this.qBox = box;
    this.qGap = gap;
    if (!this.obstacles.someIn(boxQuery(box, gap), this.nearObstacle)) return false;
    if (hint >= 0) this.boxHints[hint] = this.qHit;
    return true;
  }

  /** The box of what last blocked a segment test of slot `hint`, if anything did. */
  segmentHintBox(hint: number): Box | undefined {
    return this.segmentHints[hint]?.box;
  }

  /** Makes what last blocked a segment test of slot `hint` what last blocked a test, as `segmentHinted` finding it does. */
  blockedBySegmentHint(hint: number): void {
    const tried = this.segmentHints[hint]!;
    this.qHit = tried;
    this.hitBox(tried.box, tried.owner);
  }

  /** Whether what last blocked a test of slot `hint` is crossed by a segment (and not the state `own`). */
  segmentHinted(segment: Segment, own: string | undefined, hint: number): boolean {
    const tried = this.segmentHints[hint];
    if (tried === undefined) return false;
    this.qSegment = segment;
    this.qOwn = own;
    return this.crossedObstacle(tried);
  }

  /** Whether a segment crosses an obstacle other than the state `own`; `hint` as for `boxBlocked`. */
  segmentBlocked(segment: Segment, own: string | undefined, hint = -1): boolean {
    this.qSegment = segment;
    this.qOwn = own;
    if (!this.obstacles.someAlongIn(along(segment, 0), this.crossedObstacle)) return false;
    if (hint >= 0) this.segmentHints[hint] = this.qHit;
    return true;
  }

  /** Whether the leader that last crossed a box of slot `hint` crosses this one. */
  leaderHinted(box: Box, hint: number): boolean {
    const tried = this.leaderHints[hint];
    if (tried === undefined) return false;
    this.qBox = box;
    return this.crossingLeader(tried);
  }

  /** Whether a placed box's leader crosses a box; `hint` as for `boxBlocked`. */
  leaderCrosses(box: Box, hint = -1): boolean {
    this.qBox = box;
    if (!this.leaders.someIn(boxQuery(box, 0), this.crossingLeader)) return false;
    if (hint >= 0) this.leaderHints[hint] = this.qLeaderHit;
    return true;
  }

  /** Transitions (other than `own`) whose grown bounds a segment enters and whose curve it touches. */
  touchedCurves(segment: Segment, own: string | undefined, limit: number): number {
    const x0 = segment[0][0], y0 = segment[0][1], x1 = segment[1][0], y1 = segment[1][1];
    const reach = this.qReach;
    reach.x = (x0 + x1) / 2;
    reach.y = (y0 + y1) / 2;
    reach.width = Math.abs(x0 - x1) + 2 * TOUCH;
    reach.height = Math.abs(y0 - y1) + 2 * TOUCH;
    this.qSegment = segment;
    this.qOwn = own;
    this.qCount = 0;
    this.touchesFound = 0;
    this.qLimit = limit;
    this.qQuery = ++this.touchQuery;
    const length = Math.sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    this.qSide = length > 1e-6 && length < SIDE_RANGE ? (TOUCH + 1) * length : Infinity;
    // Every chunk with a sample segment within the touch distance lies in a cell this visits.
    this.curveChunks.someAlongIn(along(segment, TOUCH), this.touchingChunk);
    return this.qCount;
  }

  /** Placed leaders (other than those of control `own`) that a segment touches. */
  touchedLeaders(segment: Segment, own: number | undefined, limit: number): number {
    this.qSegment = segment;
    this.qControl = own;
    this.qCount = 0;
    this.qLimit = limit;
    this.leaders.someAlongIn(along(segment, TOUCH), this.touchingLeader);
    return this.qCount;
  }

  /** Transitions whose bounds overlap one of the boxes (at most two) and whose curve crosses it. */
  crossedCurves(boxes: readonly Box[], limit: number): number {
    if (boxes.length === 0) return 0;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i < boxes.length; i++) {
      const b = boxes[i]!;
      x0 = Math.min(x0, b.x - b.width / 2);
      y0 = Math.min(y0, b.y - b.height / 2);
      x1 = Math.max(x1, b.x + b.width / 2);
      y1 = Math.max(y1, b.y + b.height / 2);
    }
    this.qBoxes = boxes;
    this.qCount = 0;
    this.qLimit = limit;
    this.qQuery = ++this.touchQuery;
    // Only the chunks near a box can cross it: those of the cells around the boxes (a unit more,
    // against rounding), each transition counted once.
    const q = QUERY;
    q[0] = x0 - 1;
    q[1] = y0 - 1;
    q[2] = x1 + 1;
    q[3] = y1 + 1;
    this.curveChunks.someIn(q, this.crossingChunk);
    return this.qCount;
  }
}

/**
 * The numbers of a grid query, in one array: passed one by one to a query the engine does not
 * inline, each would be boxed (an allocation each); written here where they are worked out.
 */
const QUERY = new Float64Array(5);
/** A box grown by `grow` on each side (a small integer, never boxed) as a query. */
function boxQuery(box: Box, grow: number): Float64Array {
  const hw = box.width / 2 + grow, hh = box.height / 2 + grow;
  const q = QUERY;
  q[0] = box.x - hw;
  q[1] = box.y - hh;
  q[2] = box.x + hw;
  q[3] = box.y + hh;
  return q;
}

/** A segment and a growth (a small integer, never boxed) as a query along it. */
function along(segment: Segment, grow: number): Float64Array {
  const q = QUERY;
  q[0] = segment[0][0];
  q[1] = segment[0][1];
  q[2] = segment[1][0];
  q[3] = segment[1][1];
  q[4] = grow;
  return q;
}

/** The region of the candidate being tested, reused from one search to the next (one runs at a time). */
const regionBuffer = new Float32Array(REGION);

/** The blocks of the search running now, reused from one search to the next. */
let blockBuffer = new Int32Array(0);
/** The rings whose blocks are worked out first. */
const NEAR_RINGS = 8;

/** What lies near the rings whose blocks are being worked out. */
const nearObstacles: Obstacle[] = [];
const nearLeaders: Leader[] = [];

/** About the side of a cell of the scene's index. */
const BOX_CELL = 128;

/** Lengths and chunk sizes below which the side test's margin outweighs its rounding by far. */
const SIDE_RANGE = 1e7;

/**
 * How far inside a box a segment must pass to cross it clearly, in world units: many orders above
 * the rounding of the tests where every number is moderate.
 */
const CROSS_MARGIN = 1e-3;
const MODERATE = 1e9;

/** Whether a state's bounds and a box lie apart by more than the margin on an axis. */
const clearlyApart = (s: StateGeometry, b: Box) =>
  Math.abs(s.x - b.x) > (s.width + b.width) / 2 + CROSS_MARGIN || Math.abs(s.y - b.y) > (s.height + b.height) / 2 + CROSS_MARGIN;

/** Whether the segment from `p` to (x, y) passes through the box shrunk by the margin, all numbers moderate. */
function clearlyCrosses(p: Point, x: number, y: number, box: Box): boolean {
  const w = box.width - 2 * CROSS_MARGIN, h = box.height - 2 * CROSS_MARGIN;
  if (!(w > 0 && h > 0)) return false;
  const moderate = Math.abs(p[0]) < MODERATE && Math.abs(p[1]) < MODERATE && Math.abs(x) < MODERATE && Math.abs(y) < MODERATE &&
    Math.abs(box.x) < MODERATE && Math.abs(box.y) < MODERATE && box.width < MODERATE && box.height < MODERATE;
  return moderate && pointsCrossBox(p, [x, y], { x: box.x, y: box.y, width: w, height: h });
}

const moderateAll = (a: number, b: number, c: number, d: number) =>
  Math.abs(a) < MODERATE && Math.abs(b) < MODERATE && Math.abs(c) < MODERATE && Math.abs(d) < MODERATE;

/**
 * Whether the segments from (ax, ay) to (bx, by) and from (px, py) to (qx, qy) cross, each one's
 * ends lying on either side of the other's line by more than the margin (all numbers moderate).
 */
function crossClearly(ax: number, ay: number, bx: number, by: number, px: number, py: number, qx: number, qy: number): boolean {
  const ex = bx - ax, ey = by - ay, fx = qx - px, fy = qy - py;
  const e = CROSS_MARGIN * Math.sqrt(ex * ex + ey * ey), f = CROSS_MARGIN * Math.sqrt(fx * fx + fy * fy);
  const d1 = ex * (py - ay) - ey * (px - ax), d2 = ex * (qy - ay) - ey * (qx - ax);
  const d3 = fx * (ay - py) - fy * (ax - px), d4 = fx * (by - py) - fy * (bx - px);
  return ((d1 > e && d2 < -e) || (d1 < -e && d2 > e)) && ((d3 > f && d4 < -f) || (d3 < -f && d4 > f));
}

/**
 * Whether the segment from (px, py) to (qx, qy) lies clearly apart from the box of half sizes hw
 * and hh swept from centre (x0, y0) to (x1, y1): apart by more than the margin along an axis, its
 * sweep's normal or the segment's normal (the sides of both, so one of them parts them if anything does).
 */
function sweepApart(px: number, py: number, qx: number, qy: number, x0: number, y0: number, x1: number, y1: number, hw: number, hh: number): boolean {
  const m = CROSS_MARGIN;
  if (Math.max(px, qx) < Math.min(x0, x1) - hw - m || Math.min(px, qx) > Math.max(x0, x1) + hw + m) return true;
  if (Math.max(py, qy) < Math.min(y0, y1) - hh - m || Math.min(py, qy) > Math.max(y0, y1) + hh + m) return true;
  return apartAlong(y0 - y1, x1 - x0, px, py, qx, qy, x0, y0, x1, y1, hw, hh) || apartAlong(py - qy, qx - px, px, py, qx, qy, x0, y0, x1, y1, hw, hh);
}

/** `sweepApart` along the normal (nx, ny) alone. */
function apartAlong(nx: number, ny: number, px: number, py: number, qx: number, qy: number, x0: number, y0: number, x1: number, y1: number, hw: number, hh: number): boolean {
  const reach = Math.abs(nx) * hw + Math.abs(ny) * hh, margin = CROSS_MARGIN * Math.sqrt(nx * nx + ny * ny);
  const c0 = nx * x0 + ny * y0, c1 = nx * x1 + ny * y1, s0 = nx * px + ny * py, s1 = nx * qx + ny * qy;
  return Math.max(s0, s1) < Math.min(c0, c1) - reach - margin || Math.min(s0, s1) > Math.max(c0, c1) + reach + margin;
}

/** Whether (px, py) lies within the touch distance of the segment from (ax, ay) to (bx, by), by more than the margin. */
function pointNear(px: number, py: number, ax: number, ay: number, bx: number, by: number): boolean {
  const dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
  const u = length > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / length)) : 0;
  const ex = px - (ax + u * dx), ey = py - (ay + u * dy);
  const reach = TOUCH - CROSS_MARGIN;
  return ex * ex + ey * ey < reach * reach;
}

/** Whether the segment from (px, py) to (qx, qy) lies clearly apart from a state's bounds on an axis. */
function stateApart(s: StateGeometry, px: number, py: number, qx: number, qy: number): boolean {
  const hw = s.width / 2 + CROSS_MARGIN, hh = s.height / 2 + CROSS_MARGIN;
  return Math.max(px, qx) < s.x - hw || Math.min(px, qx) > s.x + hw || Math.max(py, qy) < s.y - hh || Math.min(py, qy) > s.y + hh;
}

/**
 * Whether (qx, qy) lies within the touch distance of the line from (ax, ay) towards (cx, cy), by
 * more than the margin, beside it further from (ax, ay) than `start` (and the margin).
 */
function nearLine(ax: number, ay: number, cx: number, cy: number, qx: number, qy: number, start: number): boolean {
  const vx = cx - ax, vy = cy - ay, wx = qx - ax, wy = qy - ay;
  const length = Math.sqrt(vx * vx + vy * vy);
  if (!(length > 0)) return false;
  const along = (vx * wx + vy * wy) / length, beside = (vx * wy - vy * wx) / length;
  const reach = TOUCH - CROSS_MARGIN;
  return along > start + CROSS_MARGIN && Math.abs(beside) < reach;
}

/**
 * Whether (qx, qy) lies within the touch distance of the leader of every box of half sizes hw
 * and hh centred between (x0, y0) and (x1, y1), each leader on the line from (ax, ay) to its
 * box's centre, from no further than `start` from (ax, ay) to where it leaves the box. Beside the
 * lines to both ends (`nearLine`), the point is beside every line between: the direction to the
 * centre turns one way through less than half a turn, and the distance from a line through
 * (ax, ay), like the foot's place on it, changes monotonically with the angle while the point
 * stays in front. The foot lies on each leader where every leader reaches past the point: a box
 * reaches no further towards (ax, ay) than its half diagonal from its centre.
 */
function nearEvery(ax: number, ay: number, start: number, qx: number, qy: number, x0: number, y0: number, x1: number, y1: number, hw: number, hh: number): boolean {
  if (!nearLine(ax, ay, x1, y1, qx, qy, start)) return false;
  const dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
  const u = length > 0 ? Math.min(1, Math.max(0, ((ax - x0) * dx + (ay - y0) * dy) / length)) : 0;
  const nearest = Math.hypot(ax - (x0 + u * dx), ay - (y0 + u * dy));
  return nearest - Math.hypot(hw, hh) > Math.hypot(qx - ax, qy - ay) + CROSS_MARGIN;
}

/** Segments of a touching curve tried for a sure touch, from the first found touching on. */
const SEGMENTS_TRIED = 4;

/** Curves kept per direction as touching every leader of a stretch of rings. */
const SURE_TOUCHES = 16;

/**
 * What a search keeps per direction, reused from one search to the next (one runs at a time,
 * and each starts them afresh): typed arrays are slow to make, and a layout runs many searches.
 */
const searchNumbers = {
  lastNearest: new Int32Array(8),
  crossFrom: new Int32Array(8),
  crossTo: new Int32Array(8),
  sureCurve: new Int32Array(8 * SURE_TOUCHES),
  sureTo: new Int32Array(8 * SURE_TOUCHES),
  sureCount: new Int32Array(8),
};

/** A transition's state in a crossing query once one of its chunks crossed a box. */
const COUNTED = 0x80;

const NO_LEADER: readonly Segment[] = [];


const directionsOf = (box: Draft) => (box.kind === "control" ? CONTROL_DIRECTIONS : BOX_DIRECTIONS);

/** Candidates of a box's search: ring 0 once, then every direction of each further ring. */
export const candidateCount = (box: Draft) => 1 + (RINGS - 1) * directionsOf(box).length;

/** A record's union and its group's grown by the box around candidate `index`'s region. */
function grow(record: CandidateRecord, index: number): void {
  const u = record.union, g = record.regions, at = REGION * index + 16;
  u[0] = Math.min(u[0]!, g[at]!);
  u[1] = Math.min(u[1]!, g[at + 1]!);
  u[2] = Math.max(u[2]!, g[at + 2]!);
  u[3] = Math.max(u[3]!, g[at + 3]!);
  const v = record.groups, o = 4 * candidateGroup(record.outcome.length, index);
  v[o] = Math.min(v[o]!, g[at]!);
  v[o + 1] = Math.min(v[o + 1]!, g[at + 1]!);
  v[o + 2] = Math.max(v[o + 2]!, g[at + 2]!);
  v[o + 3] = Math.max(v[o + 3]!, g[at + 3]!);
}

/** Whether nothing changed where any candidate of the last search looked: that search stands. */
export function searchStands(reuse: Reuse): boolean {
  const u = reuse.record.union;
  if (!changeMeets(reuse, u, 0)) return true;
  const v = reuse.record.groups;
  for (let o = 0; o < v.length; o += 4) {
    // A group none of whose candidates was recorded holds no outcome to keep.
    if (v[o] === Infinity && v[o + 1] === Infinity && v[o + 2] === -Infinity && v[o + 3] === -Infinity) continue;
    if (changeMeets(reuse, v, o)) return false;
  }
  return true;
}

/** Whether any change of a reused search may lie in the box (min x, min y, max x, max y) at `at` of `box`. */
function changeMeets(reuse: Reuse, box: Float64Array, at: number): boolean {
  // Loops rather than closures: this runs for every group of every box's search. The box is
  // passed where it lies: numbers handed one by one to a call that is not inlined are boxed.
  if (reuse.curves.meetsBoxAt(box, at)) return true;
  const blocking = reuse.blocking;
  for (let i = 0; i < blocking.length; i++) if (blocking[i]!.meetsBoxAt(box, at)) return true;
  return false;
}

export interface Reuse {
  readonly record: CandidateRecord;
  /** Where obstacles or leaders changed since that search: any candidate may be rejected or not. */
  readonly blocking: readonly SceneChanges[];
  /** Where curves changed: only penalties can differ, rejected candidates stay rejected. */
  readonly curves: SceneChanges;
  /** Whether a scene item stands in this box's scene as it stood when it rejected a candidate. */
  readonly stands?: (owner: SceneOwner) => boolean;
}

/**
 * The first candidate of least penalty, a penalty of 0 ending the search. With the record of the
 * box's last search, a candidate whose region no change meets keeps its outcome; `record` gets
 * every candidate's outcome and region.
 */
export function searchPlace(box: Draft, scene: Scene, geometry: AttachGeometry, r: number, reuse: Reuse | null = null, record: CandidateRecord | null = null): Point | null {
  return new BoxSearch(box, scene, geometry, r, reuse, record).run();
}

/**
 * One box's ring search. Its steps are methods, not closures made per search, so that the code
 * the engine optimizes for one search holds for the next.
 */
class BoxSearch implements OpenRings {
  private readonly directions: readonly Point[];
  /** Candidates per band. */
  private readonly perBand: number;
  private readonly own: string | undefined;
  // Read once: boxes differ in which optional fields they have.
  private readonly isControl: boolean;
  private readonly actionControl: number | undefined;
  private readonly actionEdge: string | undefined;
  private readonly preferredX: number;
  private readonly preferredY: number;
  /** What `attachPoint` looks up for the box, looked up once: its curve's samples and runs, or its state. */
  private readonly edgeSamples: readonly Point[] | undefined;
  /** The curve's samples' coordinates and count, where the runs hold them: then `edgeSamples` is not looked up. */
  private readonly edgeXY: Float64Array | undefined;
  private readonly edgeCount: number;
  /** A sample read from `edgeXY`, one for the leader's start and one for the crossing test. */
  private readonly edgePoint: [number, number] = [0, 0];
  private readonly crossPoint: [number, number] = [0, 0];
  private readonly edgeRuns: Float64Array | undefined;
  private readonly ownerState: StateGeometry | undefined;
  private best: Point | null = null;
  private bestPenalty = Infinity;
  /** One shape for every box's candidates, whatever optional fields the box has: the tests that read it stay monomorphic. */
  private readonly candidate: Placement;
  /** The padded boxes as `paddedBoxes` gives them, kept through the search. */
  private readonly main: Box;
  private readonly square: Box;
  private readonly alone: readonly Box[];
  private readonly both: readonly Box[];
  /**
   * What a candidate's tests read: obstacles within the clearance of its padded boxes (a unit
   * more, against rounding), and whatever comes within the touch distance of its segments. Kept
   * only for a record: a search without one reads nothing of it.
   */
  private readonly region = regionBuffer.fill(0);
  private readonly recording: boolean;
  private segmentsRead = 0;
  private direction = 0;
  /** The leader as `annotationLeader` gives it, in a segment kept through the search. */
  private readonly leaderEnd: [number, number] = [0, 0];
  private readonly leaderSegment: [Point, Point];
  private readonly ownLeader: readonly Segment[];
  private readonly reachLeader: Segment[];
  private readonly kept: CandidateRecord | null;
  private readonly blocking: readonly SceneChanges[];
  /** Per group of candidates: 0 not looked at yet, 1 a change may lie in it, 2 none does. */
  private readonly groups: Uint8Array | null;
  /**
   * For a search with no last one to carry, what keeps each candidate's padded box off (as
   * `ringBlocks` writes it), worked out for all candidates before the first is tried.
   */
  private blocks: Int32Array | null = null;
  /** The last ring `blocks` holds: rings further out are worked out when the search gets there. */
  private blocksTo = -1;
  private index = 0;
  private readonly stateAttach: [number, number] = [0, 0];
  /** The nearest samples of the box's curve for its candidates, when it has one with run boxes. */
  private readonly rays: RayNearest | null;
  private readonly lastNearest = searchNumbers.lastNearest.fill(-1);
  private ring = 0;
  /**
   * Per direction, rings whose leader is known to cross what blocked this direction's last leader
   * (`crossFrom` to `crossTo`, -1 none), once their box passes the box tests.
   */
  private readonly crossFrom = searchNumbers.crossFrom.fill(0);
  private readonly crossTo = searchNumbers.crossTo.fill(-1);
  /**
   * Per direction, up to `SURE_TOUCHES` curves known to touch the leader of every ring up to a
   * ring (`sureCurve` and `sureTo`, `sureCount` of them): each adds four to the penalty there.
   */
  private readonly sureCurve = searchNumbers.sureCurve;
  private readonly sureTo = searchNumbers.sureTo;
  private readonly sureCount = searchNumbers.sureCount.fill(0);

  constructor(
    box: Draft,
    private readonly scene: Scene,
    private readonly geometry: AttachGeometry,
    private readonly r: number,
    private readonly reuse: Reuse | null,
    private readonly record: CandidateRecord | null,
  ) {
    this.directions = directionsOf(box);
    this.perBand = this.directions.length * GROUP_RINGS;
    this.own = box.ownerStateId;
    this.isControl = box.kind === "control";
    this.actionControl = box.actionControl;
    this.actionEdge = box.actionEdge;
    this.preferredX = box.preferred[0];
    this.preferredY = box.preferred[1];
    const edge = box.actionEdge;
    const indexed = edge !== undefined ? indexedSamples(geometry, edge) : null;
    this.edgeXY = indexed?.xy;
    this.edgeSamples = edge !== undefined && !indexed ? geometry.samples.get(edge) : undefined;
    this.edgeCount = indexed ? indexed.n : this.edgeSamples?.length ?? 0;
    this.edgeRuns = edge !== undefined ? geometry.sampleRuns?.get(edge) : undefined;
    this.ownerState = box.ownerStateId !== undefined ? geometry.states.get(box.ownerStateId) : undefined;
    // Only a search that tries every candidate gains by knowing rings ahead; one that carries the
    // last search's outcomes tries few.
    this.rays = !reuse && this.edgeCount > 0 && this.edgeRuns ? new RayNearest(this.edgeXY ? this.edgeCount : this.edgeSamples!, this.edgeRuns, this.preferredX, this.preferredY, r, this.directions, this) : null;
    this.candidate = {
      kind: box.kind, x: box.x, y: box.y, width: box.width, height: box.height, control: box.control,
      ownerStateId: box.ownerStateId, actionEdge: box.actionEdge, manual: box.manual, origin: undefined,
    };
    const pad = boxPadding(geometry.t);
    const side = 16 + 2 * pad;
    this.main = { x: 0, y: 0, width: box.width + 2 * pad, height: box.height + 2 * pad };
    this.square = { x: 0, y: 0, width: side, height: side };
    this.alone = [this.main];
    this.both = [this.main, this.square];
    this.recording = record !== null;
    this.leaderSegment = [[0, 0], this.leaderEnd];
    this.ownLeader = [this.leaderSegment];
    this.reachLeader = [this.leaderSegment];
    this.kept = reuse?.record ?? null;
    this.blocking = reuse?.blocking ?? [];
    this.groups = this.kept ? new Uint8Array(this.kept.groups.length / 4) : null;
  }

  private readsBox(slot: number, b: Box): void {
    if (!this.recording) return;
    const region = this.region;
    const hw = b.width / 2 + CLEARANCE + 1, hh = b.height / 2 + CLEARANCE + 1;
    region[4 * slot] = b.x - hw;
    region[4 * slot + 1] = b.y - hh;
    region[4 * slot + 2] = b.x + hw;
    region[4 * slot + 3] = b.y + hh;
  }

  private reads(segment: Segment): void {
    if (!this.recording) return;
    const region = this.region;
    const a = segment[0], b = segment[1];
    if (this.segmentsRead === 2) {
      // Never more than a reach and one leader segment; a third widens the second to cover both.
      const o = 12;
      const x0 = Math.min(region[o]!, region[o + 2]!, a[0], b[0]), y0 = Math.min(region[o + 1]!, region[o + 3]!, a[1], b[1]);
      const x1 = Math.max(region[o]!, region[o + 2]!, a[0], b[0]), y1 = Math.max(region[o + 1]!, region[o + 3]!, a[1], b[1]);
      region[4] = Math.min(region[4]!, x0 - SEGMENT_REACH);
      region[5] = Math.min(region[5]!, y0 - SEGMENT_REACH);
      region[6] = Math.max(region[6]!, x1 + SEGMENT_REACH);
      region[7] = Math.max(region[7]!, y1 + SEGMENT_REACH);
      return;
    }
    const o = 8 + 4 * this.segmentsRead++;
    region[o] = a[0];
    region[o + 1] = a[1];
    region[o + 2] = b[0];
    region[o + 3] = b[1];
  }

  /** The box around both boxes and the segments' reach. */
  private enclose(): void {
    const region = this.region;
    let x0 = Math.min(region[0]!, region[4]!), y0 = Math.min(region[1]!, region[5]!);
    let x1 = Math.max(region[2]!, region[6]!), y1 = Math.max(region[3]!, region[7]!);
    for (let k = 0; k < this.segmentsRead; k++) {
      const o = 8 + 4 * k;
      x0 = Math.min(x0, region[o]! - SEGMENT_REACH, region[o + 2]! - SEGMENT_REACH);
      y0 = Math.min(y0, region[o + 1]! - SEGMENT_REACH, region[o + 3]! - SEGMENT_REACH);
      x1 = Math.max(x1, region[o]! + SEGMENT_REACH, region[o + 2]! + SEGMENT_REACH);
      y1 = Math.max(y1, region[o + 1]! + SEGMENT_REACH, region[o + 3]! + SEGMENT_REACH);
    }
    region[16] = x0;
    region[17] = y0;
    region[18] = x1;
    region[19] = y1;
  }

  /**
   * A rejected candidate stays rejected while what stood in its way stands there: its region is
   * that item's extent (a unit more, against rounding). Changed or gone, the item's old extent is
   * among the changes and meets it.
   */
  private rejected(): number {
    if (!this.recording) return -1;
    const region = this.region;
    const b = this.scene.blocker, x0 = b[0]!, y0 = b[1]!, x1 = b[2]!, y1 = b[3]!;
    region[4] = region[5] = Infinity;
    region[6] = region[7] = -Infinity;
    if (this.scene.blockerIsSegment) {
      // A leader: its ends, read as a segment is.
      region[0] = region[1] = Infinity;
      region[2] = region[3] = -Infinity;
      region[8] = x0;
      region[9] = y0;
      region[10] = x1;
      region[11] = y1;
      this.segmentsRead = 1;
    } else {
      region[0] = x0 - 1;
      region[1] = y0 - 1;
      region[2] = x1 + 1;
      region[3] = y1 + 1;
      this.segmentsRead = 0;
    }
    return -1;
  }

  /**
   * The candidate's outcome: -1 when rejected, else its penalty counted up to the best so far.
   * `clear`: the candidate is known to pass every rejecting test, only its penalty is wanted.
   */
  private evaluate(clear: boolean): number {
    const { candidate, scene, geometry, main, square, own } = this;
    candidate.origin = undefined;
    let reach: Segment | null = null;
    if (this.isControl) {
      const arrow = controlArrow(candidate, geometry);
      if (arrow) {
        candidate.origin = arrow.origin;
        reach = [arrow.origin, arrow.target];
      }
    }
    main.x = candidate.x;
    main.y = candidate.y;
    const two = candidate.kind === "control" && candidate.origin !== undefined;
    const padded = two ? this.both : this.alone;
    if (two) {
      square.x = candidate.origin![0];
      square.y = candidate.origin![1];
    }
    this.segmentsRead = 0;
    this.readsBox(0, main);
    if (two) this.readsBox(1, square);
    else if (this.recording) {
      const region = this.region;
      region[4] = region[5] = Infinity;
      region[6] = region[7] = -Infinity;
    }
    if (reach) this.reads(reach);
    // A candidate is rejected when any test fails, whatever their order: the cheap ones come
    // first, trying what blocked the same test of this direction's last candidate (a ring in).
    const slot = 4 * this.direction;
    const blocks = this.blocks;
    if (!clear && blocks !== null) {
      if (this.ring > this.blocksTo) this.extendBlocks(this.ring);
      const by = blocks[this.index]!;
      if (by !== 0) {
        if (by > 0) scene.blockedByObstacle(by - 1);
        else scene.blockedByLeader(-by - 1);
        return this.rejected();
      }
    }
    if (!clear && ((blocks === null && scene.boxHinted(main, CLEARANCE, slot)) || (two && scene.boxHinted(square, CLEARANCE, slot + 1)))) return this.rejected();
    if (!clear && blocks !== null && this.crossTo[this.direction]! >= this.ring && this.crossFrom[this.direction]! <= this.ring) {
      scene.blockedBySegmentHint(slot + 3);
      return this.rejected();
    }
    // An automatic control box's leader is its reach, read and tested already.
    let leader: readonly Segment[] = NO_LEADER;
    if (this.actionControl !== undefined) leader = NO_LEADER;
    else if (this.isControl) {
      if (reach) {
        this.reachLeader[0] = reach;
        leader = this.reachLeader;
      }
    } else {
      const from = this.attach();
      if (from) {
        this.leaderSegment[0] = from;
        // Half sizes as `boxExit` makes them with no growth (+ 0).
        boxExitInto(candidate.x, candidate.y, candidate.width / 2 + 0, candidate.height / 2 + 0, from, this.leaderEnd);
        leader = this.ownLeader;
        this.reads(this.leaderSegment);
      }
    }
    const ownSegment = leader === this.ownLeader;
    if (!clear) {
      const segment = this.leaderSegment;
      if (reach && scene.segmentHinted(reach, own, slot + 2)) return this.rejected();
      if (ownSegment && scene.segmentHinted(segment, own, slot + 3)) return this.leaderRejected(slot + 3);
      const mainTested = blocks !== null;
      if ((!mainTested && scene.leaderHinted(main, slot)) || (two && scene.leaderHinted(square, slot + 1))) return this.rejected();
      if ((!mainTested && scene.boxBlocked(main, CLEARANCE, slot)) || (two && scene.boxBlocked(square, CLEARANCE, slot + 1))) return this.rejected();
      if (reach && scene.segmentBlocked(reach, own, slot + 2)) return this.rejected();
      if ((!mainTested && scene.leaderCrosses(main, slot)) || (two && scene.leaderCrosses(square, slot + 1))) return this.rejected();
      if (ownSegment && scene.segmentBlocked(segment, own, slot + 3)) return this.leaderRejected(slot + 3);
    }
    // Counted until it can no longer beat the best candidate so far; the parts add up in any
    // order. A curve the leader touches counts four crossings: most candidates that cannot win
    // reach the best that way, before their boxes' crossings are counted at all.
    const bestPenalty = this.bestPenalty;
    let penalty = 0;
    for (let i = 0; i < leader.length; i++) {
      const s = leader[i]!;
      if (penalty < bestPenalty) penalty += 4 * scene.touchedCurves(s, this.actionEdge, Math.ceil((bestPenalty - penalty) / 4));
      if (penalty < bestPenalty) penalty += 4 * scene.touchedLeaders(s, this.actionControl, Math.ceil((bestPenalty - penalty) / 4));
    }
    if (ownSegment && blocks !== null && !this.recording && scene.touchesFound > 0 && (this.rays !== null || this.actionEdge === undefined)) this.learnTouches();
    if (penalty < bestPenalty) penalty += scene.crossedCurves(padded, bestPenalty - penalty);
    return penalty;
  }

  /**
   * A candidate whose leader crossed what now is slot `hint`'s hint. The segments from one point
   * to points along a line that meet a box are those to one stretch of the line: where the first
   * and a later ring's segments clearly cross it, so do those of every ring between. A leader
   * from a curve runs from its sample (the same for rings whose nearest sample is known to be)
   * to where it leaves its box, a state's from where the line from the state's centre leaves the
   * state: only the parts inside the box or the state are left out. A box that passes the box
   * tests keeps clear of what blocked (and so holds neither the sample, whose segment to the
   * box's centre crosses it, nor any of its part); where the state does too, clearly, the leader
   * crosses it.
   */
  private leaderRejected(hint: number): number {
    const rays = this.rays, d = this.direction, k = this.ring;
    const box = this.blocks !== null && !this.isControl ? this.scene.segmentHintBox(hint) : undefined;
    if (box === undefined) return this.rejected();
    const u = this.directions[d]!, ux = u[0], uy = u[1];
    const r = this.r, px = this.preferredX, py = this.preferredY;
    if (rays !== null) {
      const last = rays.knownTo(d, k);
      if (last > k) {
        const index = rays.at(d, k);
        const from = this.sampleAt(index, this.crossPoint);
        if (clearlyCrosses(from, px + ux * k * r, py + uy * k * r, box) && clearlyCrosses(from, px + ux * last * r, py + uy * last * r, box)) {
          this.crossFrom[d] = k + 1;
          this.crossTo[d] = last;
        }
      }
    } else if (this.actionEdge === undefined && usableState(this.ownerState) && clearlyApart(this.ownerState, box)) {
      const s = this.ownerState, from: Point = [s.x, s.y];
      if (!clearlyCrosses(from, px + ux * k * r, py + uy * k * r, box)) return this.rejected();
      for (const ahead of [RINGS - 1, k + 16, k + 4]) {
        if (ahead <= k || ahead >= RINGS || !clearlyCrosses(from, px + ux * ahead * r, py + uy * ahead * r, box)) continue;
        this.crossFrom[d] = k + 1;
        this.crossTo[d] = ahead;
        break;
      }
    }
    return this.rejected();
  }

  /** How many curves touch the leader of ring `k` of direction `d` for certain (forgetting those known only for rings before). */
  private sureTouches(d: number, k: number): number {
    const o = SURE_TOUCHES * d, curve = this.sureCurve, to = this.sureTo;
    let n = this.sureCount[d]!, kept = 0;
    for (let i = 0; i < n; i++) {
      if (to[o + i]! < k) continue;
      curve[o + kept] = curve[o + i]!;
      to[o + kept] = to[o + i]!;
      kept += 1;
    }
    this.sureCount[d] = n = kept;
    return n;
  }

  /**
   * After the leader of the candidate at hand was found touching curves: those that touch the
   * leader of every later ring of its direction up to some ring. A leader from a curve starts at
   * the curve's nearest sample, the same for the rings of a `RayNearest` run: a curve within the
   * touch distance of that sample touches each of their leaders. A state's leader lies on the
   * segment from the state's centre to the box's centre, between where it leaves the state and
   * where it enters the box. The segments from one point to the points of a line segment fill a
   * triangle: a curve segment that clearly crosses the segments to the first and the last of some
   * rings' centres crosses the one to every centre between, and where it keeps clear of every box
   * of those rings (of the box swept from the first centre to the last) and of the state, it
   * crosses that leader, not the inside of the box or of the state. A curve segment that only
   * comes near has an end within the touch distance of every one of those leaders where that end
   * lies so near beside the lines to the first and the last centre, past the start (`nearEvery`).
   */
  private learnTouches(): void {
    const d = this.direction, k = this.ring;
    const u = this.directions[d]!, r = this.r;
    const x0 = this.preferredX + u[0] * k * r, y0 = this.preferredY + u[1] * k * r;
    const hw = this.candidate.width / 2, hh = this.candidate.height / 2;
    const fromCurve = this.actionEdge !== undefined;
    let ax: number, ay: number, last: number;
    const s = this.ownerState;
    if (fromCurve) {
      last = this.rays!.knownTo(d, k);
      if (last <= k) return;
      const a = this.leaderSegment[0];
      ax = a[0];
      ay = a[1];
    } else {
      if (this.isControl || !usableState(s) || s.shapeKind === "triangle") return;
      ax = s.x;
      ay = s.y;
      last = RINGS - 1;
      if (last <= k) return;
    }
    if (!(moderateAll(ax, ay, x0, y0) && moderateAll(hw, hh, r, this.preferredX) && Math.abs(this.preferredY) < MODERATE)) return;
    // How far from (ax, ay) a leader may start: at the sample itself, or anywhere within a state's bounds.
    const start = fromCurve ? 0 : Math.hypot(s!.width / 2, s!.height / 2);
    if (!(start < MODERATE)) return;
    const scene = this.scene;
    const o = SURE_TOUCHES * d;
    for (let t = 0; t < scene.touchesFound; t++) {
      const c = scene.touchCurves[t]!, i = scene.touchSegments[t]!;
      const xy = scene.curves[c]!.chunks[0]!.xy;
      // The segment found touching first, and else a few after it: the walk stops at a segment
      // that comes near, where the curve most often crosses the leaders a little further on.
      let to = -1;
      for (let m = i, end = Math.min(xy.length / 2 - 1, i + SEGMENTS_TRIED); m < end && to < last; m++) {
        to = Math.max(to, this.settles(xy, m, ax, ay, x0, y0, hw, hh, last, start, fromCurve));
      }
      if (to <= k) continue;
      let n = this.sureCount[d]!, j = 0;
      while (j < n && this.sureCurve[o + j] !== c) j++;
      if (j === n) {
        if (n === SURE_TOUCHES) continue;
        this.sureCurve[o + n] = c;
        this.sureTo[o + n] = to;
        this.sureCount[d] = n + 1;
      } else if (this.sureTo[o + j]! < to) this.sureTo[o + j] = to;
    }
  }

  /**
   * The farthest ring up to `last` (a few rings tried) whose leaders, and those of every ring
   * from the one in hand, segment `i` of the curve of samples `xy` touches for certain (as
   * `learnTouches` tells), else -1. The leaders start at (ax, ay) or within `start` of it (a
   * state's centre), the box in hand of half sizes hw and hh at (x0, y0).
   */
  private settles(xy: Float64Array, i: number, ax: number, ay: number, x0: number, y0: number, hw: number, hh: number, last: number, start: number, fromCurve: boolean): number {
    const qx0 = xy[2 * i]!, qy0 = xy[2 * i + 1]!, qx1 = xy[2 * i + 2]!, qy1 = xy[2 * i + 3]!;
    if (!moderateAll(qx0, qy0, qx1, qy1)) return -1;
    if (fromCurve && pointNear(ax, ay, qx0, qy0, qx1, qy1)) return last;
    const s = this.ownerState, k = this.ring, u = this.directions[this.direction]!, r = this.r;
    const crosses = crossClearly(ax, ay, x0, y0, qx0, qy0, qx1, qy1) && (fromCurve || stateApart(s!, qx0, qy0, qx1, qy1));
    // An end of the segment near this leader, beside its line, is near every leader whose line
    // it lies as near beside (see `nearEvery`).
    const near0 = nearLine(ax, ay, x0, y0, qx0, qy0, start), near1 = nearLine(ax, ay, x0, y0, qx1, qy1, start);
    if (!(crosses || near0 || near1)) return -1;
    // The farthest of a few rings ahead that the segment settles (the run's last alone for a curve's leader).
    for (let tried = 0; tried < (fromCurve ? 1 : 3); tried++) {
      const ahead = tried === 0 ? last : tried === 1 ? k + 16 : k + 4;
      if (ahead <= k || ahead > last) continue;
      const x1 = this.preferredX + u[0] * ahead * r, y1 = this.preferredY + u[1] * ahead * r;
      if (
        (crosses && crossClearly(ax, ay, x1, y1, qx0, qy0, qx1, qy1) && sweepApart(qx0, qy0, qx1, qy1, x0, y0, x1, y1, hw, hh)) ||
        (near0 && nearEvery(ax, ay, start, qx0, qy0, x0, y0, x1, y1, hw, hh)) ||
        (near1 && nearEvery(ax, ay, start, qx1, qy1, x0, y0, x1, y1, hw, hh))
      ) return ahead;
    }
    return -1;
  }

  /**
   * Works out `blocks` for the rings after the last worked out, at least up to ring `k`, from
   * what lies near those rings: the first few rings, where most searches end, then the rest.
   */
  private extendBlocks(k: number): void {
    const from = this.blocksTo + 1;
    const to = Math.max(k, from === 0 ? NEAR_RINGS - 1 : RINGS - 1);
    const { main } = this;
    // Every candidate of those rings lies within `to` steps on each axis; what meets its padded
    // box, or comes within the clearance of it, meets this rectangle (a unit more, against rounding).
    const reachX = to * this.r + main.width / 2 + CLEARANCE + 1, reachY = to * this.r + main.height / 2 + CLEARANCE + 1;
    const px = this.preferredX, py = this.preferredY;
    this.scene.near(px - reachX, py - reachY, px + reachX, py + reachY, nearObstacles, nearLeaders);
    // A box of its own: the candidate's padded box is in use by the test running now.
    const box = { x: 0, y: 0, width: main.width, height: main.height };
    const walk = { x: px, y: py, r: this.r, rings: RINGS, directions: this.directions, box, gap: CLEARANCE, from, to };
    ringBlocks(walk, nearObstacles, nearLeaders, this.blocks!);
    nearObstacles.length = nearLeaders.length = 0;
    this.blocksTo = to;
  }

  openWithin(d: number, k: number, last: number): number {
    const blocks = this.blocks, count = this.directions.length;
    if (blocks === null || last > this.blocksTo) return last;
    for (let j = last; j > k; j--) if (blocks[1 + (j - 1) * count + d] === 0) return j;
    return k;
  }

  /** Sample `k` of the box's curve: read into `into` where the runs hold it (only read, never kept). */
  private sampleAt(k: number, into: [number, number]): Point {
    const xy = this.edgeXY;
    if (xy === undefined) return this.edgeSamples![k]!;
    into[0] = xy[2 * k]!;
    into[1] = xy[2 * k + 1]!;
    return into;
  }

  /** `attachPoint` of the candidate, with what it looks up looked up once. */
  private attach(): Point | null {
    const { candidate } = this;
    if (this.actionEdge !== undefined) {
      if (this.edgeCount === 0) return null;
      const rays = this.rays;
      if (rays === null) {
        // The sample this direction's last leader started at, a ring or more in, is most often near this one's.
        const guess = this.lastNearest[this.direction]!;
        const index = this.edgeXY ? nearestSampleClearly(this.edgeCount, candidate.x, candidate.y, this.edgeRuns!, guess) : nearestSample(this.edgeSamples!, candidate.x, candidate.y, this.edgeRuns, guess);
        this.lastNearest[this.direction] = index;
        return this.sampleAt(index, this.edgePoint);
      }
      return this.sampleAt(rays.at(this.direction, this.ring), this.edgePoint);
    }
    if (this.isControl || this.own === undefined) return null;
    const s = this.ownerState;
    // Written into one point kept through the search: a leader's start is read, never kept.
    return usableState(s) ? boundaryPointInto(s, candidate.x, candidate.y, this.stateAttach) : null;
  }

  private groupMet(g: number): boolean {
    const groups = this.groups!;
    if (groups[g] === 0) {
      const v = this.kept!.groups, o = 4 * g;
      const x0 = v[o]!, y0 = v[o + 1]!, x1 = v[o + 2]!, y1 = v[o + 3]!;
      // A group none of whose candidates was recorded holds no outcome to keep.
      const empty = x0 === Infinity && y0 === Infinity && x1 === -Infinity && y1 === -Infinity;
      groups[g] = !empty && changeMeets(this.reuse!, v, o) ? 1 : 2;
    }
    return groups[g] === 1;
  }

  /**
   * What changed where candidate `index` looked: 0 nothing, 1 curves alone (a counted candidate
   * still passes every rejecting test), 2 obstacles or leaders.
   */
  private changed(index: number, rejected: boolean): number {
    const kept = this.kept!;
    if (!this.groupMet(candidateGroup(kept.outcome.length, index))) return 0;
    // A rejected candidate's region is what stood in its way: it stays rejected unless that went.
    // One that passed stays passing, with the same count, unless something came where it looked
    // or a leader there moved (leaders enter the count).
    for (let i = 0; i < this.blocking.length; i++) {
      const b = this.blocking[i]!;
      if ((rejected ? b.gone ?? b : b.arrived ?? b).meets(kept, index)) return rejected && this.blockerStands(index) ? 0 : 2;
    }
    if (rejected) return 0;
    return this.reuse!.curves.meets(kept, index) ? 1 : 0;
  }

  /**
   * Where band `band` of the kept record holds the outcomes the walk would keep, one past its
   * last candidate, else -1: every candidate tried, no change in any of its groups, and no count
   * there that stopped early below the best so far (the walk would count that one again).
   */
  private bandStands(band: number): number {
    const kept = this.kept!, bands = kept.bands!;
    const [, end] = bandRange(kept.outcome.length, band);
    if (end - 1 > kept.last || kept.staleBands![band] !== 0 || Number.isNaN(bands[BAND * band]!)) return -1;
    if (bands[BAND * band + 2]! < this.bestPenalty) return -1;
    for (let d = 0; d < this.directions.length; d++) if (this.groupMet(1 + d * GROUP_BLOCKS + band)) return -1;
    return end;
  }

  /** An outcome of candidate `index` written into `record`: its band's summary is made again. */
  private wrote(record: CandidateRecord, index: number): void {
    const stale = record.staleBands;
    if (stale !== null && index > 0) stale[Math.floor((index - 1) / this.perBand)] = 1;
  }

  /**
   * Whether what rejected kept candidate `index` stands where it stood, in this box's scene: the
   * candidate and the test are the same (the box's inputs are), so it is rejected again.
   */
  private blockerStands(index: number): boolean {
    const owner = this.kept!.blockers[index];
    const stands = this.reuse!.stands;
    return owner !== undefined && stands !== undefined && stands(owner);
  }

  private finish(index: number, spot: Point | null): Point | null {
    const record = this.record;
    if (record) {
      // Candidates after the last one tried are unknown now.
      if (record.last > index) {
        record.outcome.fill(Number.NaN, index + 1, record.last + 1);
        const stale = record.staleBands;
        if (stale !== null) for (let b = Math.max(0, candidateBand(record.outcome.length, index + 1)); b <= candidateBand(record.outcome.length, record.last); b++) stale[b] = 1;
      }
      record.last = index;
      record.spot = spot ? [spot[0], spot[1]] : null;
    }
    return spot;
  }

  run(): Point | null {
    const { kept, record, candidate, directions, r } = this;
    this.scene.beginSearch();
    if (kept && kept === record && searchStands(this.reuse!)) return kept.spot;
    if (kept === null) {
      const count = 1 + (RINGS - 1) * directions.length;
      if (blockBuffer.length < count) blockBuffer = new Int32Array(count);
      this.blocks = blockBuffer.subarray(0, count);
      this.blocksTo = -1;
    }
    let index = -1;
    const blocks = this.blocks, recording = this.recording;
    // Bands are taken whole only from the record being brought up to date: one copied from
    // elsewhere gets every outcome written.
    const whole = kept !== null && kept === record;
    if (whole) refreshBands(kept);
    for (let k = 0; k < RINGS; k++) {
      if (whole && k > 0 && (k - 1) % GROUP_RINGS === 0) {
        const band = (k - 1) / GROUP_RINGS;
        const end = this.bandStands(band);
        if (end >= 0) {
          // Every candidate of the band keeps its outcome: the walk would end on the first least
          // whole count when it beats the best so far, and nothing else there could.
          const least = kept.bands![BAND * band]!;
          if (least < this.bestPenalty) {
            const at = kept.bands![BAND * band + 1]!;
            const u = directions[(at - 1) % directions.length]!, ring = 1 + Math.floor((at - 1) / directions.length);
            this.bestPenalty = least;
            this.best = [this.preferredX + u[0] * ring * r, this.preferredY + u[1] * ring * r];
            if (least === 0) return this.finish(at, this.best);
          }
          index = end - 1;
          k += GROUP_RINGS - 1;
          continue;
        }
      }
      // Ring 0 is one place whatever the direction: it is tried once.
      for (let d = 0; d < (k === 0 ? 1 : directions.length); d++) {
        // Read by index: destructuring allocates on some paths of the engine, and this runs per candidate.
        const u = directions[d]!, ux = u[0], uy = u[1];
        this.direction = d;
        this.ring = k;
        index += 1;
        this.index = index;
        candidate.x = this.preferredX + ux * k * r;
        candidate.y = this.preferredY + uy * k * r;
        // A candidate its padded box rules out, in a search that records nothing: nothing of
        // its tests is read, so it is passed over without them.
        if (blocks !== null && !recording) {
          if (k > this.blocksTo) this.extendBlocks(k);
          if (blocks[index] !== 0) continue;
          // Rejected, as `evaluate` would find first: its leader crosses what blocked this direction's last one.
          if (this.crossTo[d]! >= k && this.crossFrom[d]! <= k) continue;
          // Curves its leader touches for certain make a penalty no less than the best's: it cannot win.
          if (this.sureCount[d]! > 0 && this.sureTouches(d, k) * 4 >= this.bestPenalty) continue;
        }
        let outcome = Number.NaN;
        let clear = false;
        const change = kept && index <= kept.last && !Number.isNaN(kept.outcome[index]!) ? this.changed(index, kept.outcome[index]! < 0) : 2;
        if (change === 1) clear = true;
        else if (change === 0 && kept) {
          outcome = kept.outcome[index]!;
          clear = outcome >= 0;
          // A count that stopped early is only a bound: worth counting again when it might now win.
          if (outcome >= 0 && kept.exact[index] !== 1 && outcome < this.bestPenalty) outcome = Number.NaN;
          else if (record && record !== kept) {
            this.wrote(record, index);
            record.outcome[index] = outcome;
            record.exact[index] = kept.exact[index]!;
            record.regions.set(kept.regions.subarray(REGION * index, REGION * (index + 1)), REGION * index);
            record.segments[index] = kept.segments[index]!;
            record.blockers[index] = kept.blockers[index];
            grow(record, index);
          }
        }
        if (Number.isNaN(outcome)) {
          outcome = this.evaluate(clear);
          if (record) {
            this.wrote(record, index);
            record.outcome[index] = outcome;
            record.exact[index] = outcome >= 0 && outcome < this.bestPenalty ? 1 : 0;
            this.enclose();
            record.regions.set(this.region, REGION * index);
            grow(record, index);
            record.segments[index] = this.segmentsRead;
            record.blockers[index] = outcome < 0 ? this.scene.blockerOwner : undefined;
          }
        }
        if (outcome < 0) continue;
        if (outcome < this.bestPenalty) {
          this.bestPenalty = outcome;
          this.best = [candidate.x, candidate.y];
          if (outcome === 0) return this.finish(index, this.best);
        }
      }
    }
    return this.finish(index, this.best);
  }
}
