// What one layout of a state machine leaves for the next of the same machine, so that a drag
// frame or the view after an edit redoes only what its changes reach: each transition's curve by
// its inputs, and each annotation box's ring search, candidate by candidate, with the places each
// candidate's tests looked at (for a rejected one, only what stood in its way). A candidate is
// tried again only when something it looked at changed; everything else keeps its outcome, so
// the result equals a layout from scratch. Labels keep theirs the same way (`LabelMemo`).
import type { Point } from "../records/presentation.ts";
import type { Box, Curve, Segment, StateGeometry } from "./fsm-geometry.ts";
import { LabelMemo, TOUCH } from "./fsm-labels.ts";
import type { KeptAnnotation } from "./annotations.ts";
import type { HoldMemo } from "./hold-carry.ts";
import type { BlockGeometry } from "./layout.ts";

/** A transition's curve with what the box search reads of it. */
export interface CurveEntry {
  readonly key: string;
  readonly curve: Curve;
  readonly samples: Point[];
  readonly segments: Segment[];
  /** The box of every run of curve segments the search indexes. */
  readonly chunkBoxes: readonly Box[];
  readonly shape: unknown;
  readonly runs: Float64Array;
  /**
   * What the entry was made of, by object: the same edge record, the same state geometry objects,
   * place in the list and hold angle give the same key without writing it. Renewed in place when
   * an entry is kept for an equal key.
   */
  made?: CurveInputs;
}

export interface CurveInputs {
  readonly edge: object;
  readonly source: object;
  readonly target: object;
  readonly index: number;
  readonly hold: number | undefined;
}

/** Numbers per candidate in a record's regions: two boxes, two segments and the box around all. */
export const REGION = 20;

/** One box's search: per candidate its outcome and the places its tests looked at. */
export interface CandidateRecord {
  /** NaN: not tried; -1: rejected; else its penalty. */
  readonly outcome: Float64Array;
  /** 1 where the penalty is the whole count, 0 where counting stopped once it could not win. */
  readonly exact: Uint8Array;
  /**
   * Per candidate two boxes (min x, min y, max x, max y) and two segments (x0, y0, x1, y1) its
   * tests read around, the boxes already grown by what the tests reach and a unit more (segments
   * are read within `SEGMENT_REACH`), so that single precision loses nothing that matters; then
   * the box around all four.
   */
  readonly regions: Float32Array;
  /** How many of the two segments each candidate has. */
  readonly segments: Uint8Array;
  /** Where the search ended: the place it chose (none: right of everything) and the last candidate it tried. */
  spot: [number, number] | null;
  last: number;
  /** The box around every region recorded (it only grows). */
  readonly union: Float64Array;
  /**
   * The same per group of candidates (`candidateGroup`): a few rings along one direction, whose
   * regions lie close together, so that a change far from them passes the group unread.
   */
  readonly groups: Float64Array;
  /**
   * Per band (the rings of one block of groups through every direction, one run of candidates in
   * the search's order), what its candidates' outcomes come to: the least whole count and the
   * first candidate with it, then the least count that stopped early (Infinity where there is
   * none; NaN first where a candidate of the band was not tried). A search that finds no change
   * in any of a band's groups takes the band as a whole. Made when a search first carries the
   * record (a layout from scratch makes none), and kept up to date from then on.
   */
  bands: Float64Array | null;
  /** 1 where a band's outcomes changed since its summary was made. */
  staleBands: Uint8Array | null;
  /** Per rejected candidate, the scene item that stood in its way, where it is known. */
  readonly blockers: (SceneOwner | undefined)[];
}

/**
 * A scene item as the box search knows it from one layout to the next: a box (by its id) or
 * another item (by its scene id), and the key of its values then.
 */
export interface SceneOwner {
  readonly box: boolean;
  readonly id: string;
  readonly key: string;
}

/** How many rings the box search walks. */
export const CANDIDATE_RINGS = 96;
/** Rings per candidate group. */
export const GROUP_RINGS = 8;
/** Groups per direction, and bands: ring 0 stands alone, the other rings go by `GROUP_RINGS`. */
export const GROUP_BLOCKS = Math.ceil((CANDIDATE_RINGS - 1) / GROUP_RINGS);
/** Numbers per band in a record's `bands`. */
export const BAND = 3;

const groupCount = (count: number) => 1 + Math.max(1, Math.round((count - 1) / (CANDIDATE_RINGS - 1))) * GROUP_BLOCKS;

/**
 * The group of candidate `index` of a search of `count`: ring 0 alone, then per direction the
 * rings in blocks (candidates go ring by ring, each ring through every direction).
 */
export function candidateGroup(count: number, index: number): number {
  if (index <= 0) return 0;
  const directions = Math.max(1, Math.round((count - 1) / (CANDIDATE_RINGS - 1)));
  const ring = Math.floor((index - 1) / directions);
  return 1 + ((index - 1) % directions) * GROUP_BLOCKS + Math.floor(ring / GROUP_RINGS);
}

export function candidateRecord(count: number): CandidateRecord {
  const groups = new Float64Array(4 * groupCount(count));
  for (let g = 0; g < groups.length; g += 4) groups.set([Infinity, Infinity, -Infinity, -Infinity], g);
  return {
    outcome: new Float64Array(count).fill(Number.NaN),
    exact: new Uint8Array(count),
    regions: new Float32Array(REGION * count),
    segments: new Uint8Array(count),
    spot: null,
    last: -1,
    union: Float64Array.of(Infinity, Infinity, -Infinity, -Infinity),
    groups,
    bands: null,
    staleBands: null,
    blockers: new Array<SceneOwner | undefined>(count),
  };
}

/** The band of candidate `index` (ring 0, alone, has none: -1) in a search of `count`. */
export function candidateBand(count: number, index: number): number {
  if (index <= 0) return -1;
  const directions = Math.max(1, Math.round((count - 1) / (CANDIDATE_RINGS - 1)));
  return Math.floor((index - 1) / directions / GROUP_RINGS);
}

/** The candidates of band `band` in a search of `count`: from the first to before the end. */
export function bandRange(count: number, band: number): [number, number] {
  const directions = Math.max(1, Math.round((count - 1) / (CANDIDATE_RINGS - 1)));
  const first = 1 + band * GROUP_RINGS * directions;
  return [first, Math.min(count, first + GROUP_RINGS * directions)];
}

/** Makes the summary of every band whose outcomes changed, and of every band at first. */
export function refreshBands(record: CandidateRecord): void {
  if (record.bands === null || record.staleBands === null) {
    record.bands = new Float64Array(BAND * GROUP_BLOCKS);
    record.staleBands = new Uint8Array(GROUP_BLOCKS).fill(1);
  }
  const { outcome, exact, bands, staleBands } = record;
  for (let b = 0; b < staleBands.length; b++) {
    if (staleBands[b] === 0) continue;
    staleBands[b] = 0;
    const [first, end] = bandRange(outcome.length, b);
    let least = Infinity, at = -1, bound = Infinity, untried = false;
    for (let i = first; i < end; i++) {
      const o = outcome[i]!;
      if (Number.isNaN(o)) {
        untried = true;
        break;
      }
      if (o < 0) continue;
      if (exact[i] === 1) {
        if (o < least) {
          least = o;
          at = i;
        }
      } else if (o < bound) bound = o;
    }
    bands[BAND * b] = untried ? Number.NaN : least;
    bands[BAND * b + 1] = at;
    bands[BAND * b + 2] = bound;
  }
}

/** What a box puts into the scene once placed: padded boxes as rectangles, leaders as segments. */
export interface PlacedItems {
  readonly key: string;
  readonly rects: readonly number[];
  readonly segments: readonly number[];
}

/** What a box placed at `spot` put into the scene, and the ends its leader or arrow attaches at. */
export interface Settled {
  readonly spot: Point;
  readonly origin?: Point;
  readonly target?: Point;
  readonly leaders: readonly Segment[];
  readonly padded: readonly Box[];
  readonly placed: PlacedItems;
}

export interface BoxMemo {
  readonly manual: boolean;
  /** Position among the automatic boxes, -1 for a manual one. */
  readonly position: number;
  readonly placed: PlacedItems;
  /** Where an automatic box went and what it put into the scene there. */
  readonly settled?: Settled;
  /** The inputs of its search other than the scene, and the search's record (automatic boxes). */
  readonly own?: readonly unknown[];
  readonly record?: CandidateRecord;
}

/** A scene item that is not a box: a state, a pinned label or a curve (the boxes of its sample runs). */
export interface SceneItem {
  readonly key: string;
  readonly rects: readonly number[];
}

export class MachineMemo {
  readonly labels = new LabelMemo();
  /** The last layout's state geometry and transitions: the next one takes each over where equal. */
  states: ReadonlyMap<string, StateGeometry> = new Map();
  edges: readonly unknown[] = [];
  nodes: readonly unknown[] = [];
  /**
   * The lists of the snapshot those were carried from: a layout of the same snapshot again (a drag's
   * frames, a pending appearance change) takes the carried lists without comparing anything.
   */
  edgesFrom: readonly unknown[] | null = null;
  nodesFrom: readonly unknown[] | null = null;
  actionsFrom: readonly unknown[] | null = null;
  /** The last layout's state blocks by state id. */
  blocks: ReadonlyMap<string, BlockGeometry> = new Map();
  actions: readonly unknown[] = [];
  /** The machine's last record and what the carry made of it. */
  fsm: { readonly from: object; readonly carried: object } | null = null;
  curves = new Map<string, CurveEntry>();
  /** The last layout's curves by transition (`CurveLayer`), kept while every entry is the same. */
  curveLayer: unknown = null;
  /** The index of the last layout's curves, kept while they are the same. */
  curveIndex: unknown = null;
  scene = new Map<string, SceneItem>();
  boxes = new Map<string, BoxMemo>();
  /** What the last layout's hold angles were made of. */
  holds: HoldMemo | null = null;
  /** The last layout's extents: kept while every rectangle in them is the same. */
  extents: readonly { x: number; y: number; width: number; height: number }[] = [];
  /** The last layout's annotation of each box, by box id. */
  annotations = new Map<string, KeptAnnotation>();
}

const NONE: readonly number[] = [];

/** Where the scene differs from the last layout's: rectangles and segments. */
export class SceneChanges {
  /**
   * Of the changes, the last layout's versions of the items that changed or went: only those can
   * take away what rejected a candidate (an item that came or moved there adds reasons to reject).
   */
  readonly gone: SceneChanges | null;
  /**
   * Of the changes, the current versions of the items that changed or came, and every changed
   * leader: what can reject a candidate that passed, or change its count (which obstacles do not
   * enter: an obstacle that went changes nothing for it).
   */
  readonly arrived: SceneChanges | null;
  private readonly rects: number[] = [];
  private readonly lines: number[] = [];
  /** The box around every change. */
  private x0 = Infinity;
  private y0 = Infinity;
  private x1 = -Infinity;
  private y1 = -Infinity;
  /** Whether a change has numbers that are not finite: it then meets everything. */
  private unknown = false;

  /** `parts`: whether it keeps the changes apart as `gone` and `arrived` too. */
  constructor(parts = true) {
    this.gone = parts ? new SceneChanges(false) : null;
    this.arrived = parts ? new SceneChanges(false) : null;
  }

  get empty(): boolean {
    return this.rects.length === 0 && this.lines.length === 0 && !this.unknown;
  }

  private cover(x0: number, y0: number, x1: number, y1: number): void {
    if (!(Number.isFinite(x0) && Number.isFinite(y0) && Number.isFinite(x1) && Number.isFinite(y1))) this.unknown = true;
    this.x0 = Math.min(this.x0, x0);
    this.y0 = Math.min(this.y0, y0);
    this.x1 = Math.max(this.x1, x1);
    this.y1 = Math.max(this.y1, y1);
  }

  /** Rectangles (min x, min y, max x, max y) and segments (x0, y0, x1, y1), one after another. */
  private put(rects: readonly number[], segments: readonly number[]): void {
    for (let i = 0; i + 3 < rects.length; i += 4) {
      this.rects.push(rects[i]!, rects[i + 1]!, rects[i + 2]!, rects[i + 3]!);
      this.cover(rects[i]!, rects[i + 1]!, rects[i + 2]!, rects[i + 3]!);
    }
    for (let i = 0; i + 3 < segments.length; i += 4) {
      const x0 = segments[i]!, y0 = segments[i + 1]!, x1 = segments[i + 2]!, y1 = segments[i + 3]!;
      this.lines.push(x0, y0, x1, y1);
      this.cover(Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1));
    }
  }

  /** The current version of an item that changed or came: rectangles and segments. */
  add(rects: readonly number[], segments: readonly number[] = NONE): void {
    this.put(rects, segments);
    this.arrived?.put(rects, segments);
  }

  addPlaced(items: PlacedItems): void {
    this.add(items.rects, items.segments);
  }

  /** The last layout's version of an item that changed or went. */
  addGone(rects: readonly number[], segments: readonly number[] = NONE): void {
    this.put(rects, segments);
    this.gone?.put(rects, segments);
    this.arrived?.put(NONE, segments);
  }

  addGonePlaced(items: PlacedItems): void {
    this.addGone(items.rects, items.segments);
  }

  /**
   * Whether a change may lie in the box (min x, min y, max x, max y) at `o` of `box`; unknown
   * numbers count as changed. The box is read where it lies: numbers handed one by one to a call
   * that is not inlined are boxed, and this runs for every group of every search.
   */
  meetsBoxAt(box: Float64Array, o: number): boolean {
    if (this.rects.length === 0 && this.lines.length === 0) return this.unknown;
    const x0 = box[o]!, y0 = box[o + 1]!, x1 = box[o + 2]!, y1 = box[o + 3]!;
    if (this.unknown || !(Number.isFinite(x0) && Number.isFinite(y0) && Number.isFinite(x1) && Number.isFinite(y1))) return true;
    if (x1 < this.x0 || x0 > this.x1 || y1 < this.y0 || y0 > this.y1) return false;
    const r = this.rects;
    for (let at = 0; at < r.length; at += 4) if (!(r[at + 2]! < x0 || r[at]! > x1 || r[at + 3]! < y0 || r[at + 1]! > y1)) return true;
    const l = this.lines;
    for (let at = 0; at < l.length; at += 4) {
      if (!(Math.max(l[at]!, l[at + 2]!) < x0 || Math.min(l[at]!, l[at + 2]!) > x1 || Math.max(l[at + 1]!, l[at + 3]!) < y0 || Math.min(l[at + 1]!, l[at + 3]!) > y1)) return true;
    }
    return false;
  }

  /** Whether a change lies in the regions of candidate `index` of a record; unknown numbers count as changed. */
  meets(record: CandidateRecord, index: number): boolean {
    if (this.rects.length === 0 && this.lines.length === 0) return this.unknown;
    const g = record.regions;
    const o = REGION * index;
    // The box around all the candidate read, against the box around all changes, first.
    const ax0 = g[o + 16]!, ay0 = g[o + 17]!, ax1 = g[o + 18]!, ay1 = g[o + 19]!;
    if (!(Number.isFinite(ax0) && Number.isFinite(ay0) && Number.isFinite(ax1) && Number.isFinite(ay1)) || this.unknown) return true;
    if (ax1 < this.x0 || ax0 > this.x1 || ay1 < this.y0 || ay0 > this.y1) return false;
    // Each change is passed by where it lies, as in `meetsBoxAt`: this runs for every candidate a search walks.
    const r = this.rects;
    for (let at = 0; at < r.length; at += 4) {
      const rx0 = r[at]!, ry0 = r[at + 1]!, rx1 = r[at + 2]!, ry1 = r[at + 3]!;
      if (rx1 < ax0 || rx0 > ax1 || ry1 < ay0 || ry0 > ay1) continue;
      if (this.rectMeets(g, o, at, record.segments[index]!)) return true;
    }
    const l = this.lines;
    for (let at = 0; at < l.length; at += 4) {
      const lx0 = l[at]!, ly0 = l[at + 1]!, lx1 = l[at + 2]!, ly1 = l[at + 3]!;
      if (Math.max(lx0, lx1) < ax0 || Math.min(lx0, lx1) > ax1 || Math.max(ly0, ly1) < ay0 || Math.min(ly0, ly1) > ay1) continue;
      if (this.lineMeets(g, o, at, record.segments[index]!)) return true;
    }
    return false;
  }

  /** Whether the change rectangle at `at` meets the candidate's region at `o`. */
  private rectMeets(g: Float32Array, o: number, at: number, segments: number): boolean {
    const r = this.rects;
    const rx0 = r[at]!, ry0 = r[at + 1]!, rx1 = r[at + 2]!, ry1 = r[at + 3]!;
    for (let b = 0; b < 2; b++) {
      const x0 = g[o + 4 * b]!, y0 = g[o + 4 * b + 1]!, x1 = g[o + 4 * b + 2]!, y1 = g[o + 4 * b + 3]!;
      if (!(x1 < rx0 || x0 > rx1 || y1 < ry0 || y0 > ry1)) return true;
    }
    const reach = SEGMENT_REACH;
    for (let k = 0; k < segments; k++) {
      const p = o + 8 + 4 * k;
      if (segmentMeetsRect(g[p]!, g[p + 1]!, g[p + 2]!, g[p + 3]!, rx0 - reach, ry0 - reach, rx1 + reach, ry1 + reach)) return true;
    }
    return false;
  }

  /** Whether the change segment at `at` meets the candidate's region at `o`. */
  private lineMeets(g: Float32Array, o: number, at: number, segments: number): boolean {
    const l = this.lines;
    const lx0 = l[at]!, ly0 = l[at + 1]!, lx1 = l[at + 2]!, ly1 = l[at + 3]!;
    for (let b = 0; b < 2; b++) {
      const x0 = g[o + 4 * b]!, y0 = g[o + 4 * b + 1]!, x1 = g[o + 4 * b + 2]!, y1 = g[o + 4 * b + 3]!;
      if (x0 > x1 || y0 > y1) continue;
      if (segmentMeetsRect(lx0, ly0, lx1, ly1, x0, y0, x1, y1)) return true;
    }
    for (let k = 0; k < segments; k++) {
      const p = o + 8 + 4 * k;
      if (segmentsNear(g[p]!, g[p + 1]!, g[p + 2]!, g[p + 3]!, lx0, ly0, lx1, ly1, SEGMENT_REACH)) return true;
    }
    return false;
  }
}

/** Whether the segment (ax, ay)–(bx, by) meets the closed rectangle [x0, x1] × [y0, y1]. */
function segmentMeetsRect(ax: number, ay: number, bx: number, by: number, x0: number, y0: number, x1: number, y1: number): boolean {
  if (Math.max(ax, bx) < x0 || Math.min(ax, bx) > x1 || Math.max(ay, by) < y0 || Math.min(ay, by) > y1) return false;
  let t0 = 0;
  let t1 = 1;
  const dx = bx - ax;
  const dy = by - ay;
  if (dx !== 0) {
    const p = (x0 - ax) / dx, q = (x1 - ax) / dx;
    t0 = Math.max(t0, Math.min(p, q));
    t1 = Math.min(t1, Math.max(p, q));
  }
  if (dy !== 0) {
    const p = (y0 - ay) / dy, q = (y1 - ay) / dy;
    t0 = Math.max(t0, Math.min(p, q));
    t1 = Math.min(t1, Math.max(p, q));
  }
  // A unit of slack on the parameters' rounding: a change counts as meeting when in doubt.
  return t0 <= t1 + 1e-9;
}

const side = (px: number, py: number, qx: number, qy: number, rx: number, ry: number) => (qx - px) * (ry - py) - (qy - py) * (rx - px);

/** Squared distance from a point to a segment. */
function pointSegment(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax, dy = by - ay;
  const length = dx * dx + dy * dy;
  const u = length > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / length)) : 0;
  const ex = px - (ax + u * dx), ey = py - (ay + u * dy);
  return ex * ex + ey * ey;
}

/** Whether two segments cross or come closer than `tolerance`. */
function segmentsNear(ax: number, ay: number, bx: number, by: number, cx: number, cy: number, ex: number, ey: number, tolerance: number): boolean {
  const d1 = side(ax, ay, bx, by, cx, cy), d2 = side(ax, ay, bx, by, ex, ey);
  const d3 = side(cx, cy, ex, ey, ax, ay), d4 = side(cx, cy, ex, ey, bx, by);
  if (((d1 >= 0 && d2 <= 0) || (d1 <= 0 && d2 >= 0)) && ((d3 >= 0 && d4 <= 0) || (d3 <= 0 && d4 >= 0))) return true;
  const reach = tolerance * tolerance;
  return pointSegment(ax, ay, cx, cy, ex, ey) < reach || pointSegment(bx, by, cx, cy, ex, ey) < reach ||
    pointSegment(cx, cy, ax, ay, bx, by) < reach || pointSegment(ex, ey, ax, ay, bx, by) < reach;
}

/** How far a candidate's segment reads around it: the touch distance and a unit more. */
export const SEGMENT_REACH = TOUCH + 1;

/** Min x, min y, max x, max y of a box grown by `grow`, appended to `into`. */
export function pushBox(into: number[], b: Box, grow = 0): void {
  into.push(b.x - b.width / 2 - grow, b.y - b.height / 2 - grow, b.x + b.width / 2 + grow, b.y + b.height / 2 + grow);
}

export function pushSegment(into: number[], [a, b]: Segment): void {
  into.push(a[0], a[1], b[0], b[1]);
}

/**
 * The scene items whose key or presence differs between two layouts, as rectangles of both
 * versions: what a candidate must not have looked at to keep its outcome.
 */
export function sceneChanges(was: ReadonlyMap<string, SceneItem>, now: ReadonlyMap<string, SceneItem>, blocking: SceneChanges, curves: SceneChanges): void {
  const into = (id: string) => (id.startsWith(CURVE_ITEM) ? curves : blocking);
  for (const [id, item] of now) {
    const old = was.get(id);
    if (old && old.key === item.key) continue;
    into(id).add(item.rects);
    if (old) into(id).addGone(old.rects);
  }
  for (const [id, old] of was) if (!now.has(id)) into(id).addGone(old.rects);
}

/** The id prefix of a curve among the scene items: curves decide penalties, never rejections. */
export const CURVE_ITEM = "curve:";
