// The ring search of the automatic annotation boxes: where a box's leader starts and ends, the
// scene the boxes keep clear of (indexed by place), the search of one box, and what of the last
// layout's searches a layout carries (the memo's part of it).
import type { Point } from "../records/presentation.ts";
import type { Annotation, Draft } from "./annotations.ts";
import { BoxGrid } from "./box-grid.ts";
import { boundaryPoint, usableState, type Box, type Segment, type StateGeometry } from "./fsm-geometry.ts";
import { boxesNear, segmentCrossesBox, segmentsTouch, TOUCH } from "./fsm-labels.ts";
import {
  CANDIDATE_RINGS,
  candidateGroup,
  REGION,
  SceneChanges,
  sceneChanges,
  SEGMENT_REACH,
  type BoxMemo,
  type CandidateRecord,
  type MachineMemo,
  type PlacedItems,
  type SceneItem,
} from "./machine-memo.ts";
import { finite } from "./shapes.ts";

export const RINGS = CANDIDATE_RINGS;
export const CLEARANCE = 8;
const CONTROL_DIRECTIONS: readonly Point[] = [[-1, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [1, 1], [0, -1], [0, 1]];
const BOX_DIRECTIONS: readonly Point[] = [[0, 1], [-1, 1], [1, 1], [-1, 0], [1, 0], [0, -1]];
/** Room kept around a box for its outline and leader. */
export const boxPadding = (t: number) => Math.max(5, 0.4 * t);

/** Where the line from a box's centre towards `p` leaves the box grown by `grow`. */
function boxExit(box: Box, p: Point, grow = 0): Point {
  const hw = box.width / 2 + grow;
  const hh = box.height / 2 + grow;
  const dx = p[0] - box.x;
  const dy = p[1] - box.y;
  if (dx === 0 && dy === 0) return [box.x, box.y + hh];
  const scale = Math.min(dx !== 0 ? hw / Math.abs(dx) : Infinity, dy !== 0 ? hh / Math.abs(dy) : Infinity);
  return [box.x + dx * scale, box.y + dy * scale];
}

export interface AttachGeometry {
  states: ReadonlyMap<string, StateGeometry>;
  /** Sampled curve of each transition, by edge id. */
  samples: ReadonlyMap<string, Point[]>;
  t: number;
  /** Per transition, the box of every run of `SAMPLE_RUN` samples, so a nearest-point search skips far runs. */
  sampleRuns?: ReadonlyMap<string, Float64Array>;
}

const SAMPLE_RUN = 16;

/** The boxes (min x, min y, max x, max y) of consecutive runs of samples. */
export function sampleRunBoxes(samples: readonly Point[]): Float64Array {
  const runs = new Float64Array(4 * Math.ceil(samples.length / SAMPLE_RUN));
  for (let i = 0, r = 0; i < samples.length; i += SAMPLE_RUN, r += 4) {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let k = i; k < Math.min(samples.length, i + SAMPLE_RUN); k++) {
      const [x, y] = samples[k]!;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    runs[r] = minX;
    runs[r + 1] = minY;
    runs[r + 2] = maxX;
    runs[r + 3] = maxY;
  }
  return runs;
}

/** Where an action box's leader starts: on its owner state, or on its transition's curve. */
export function attachPoint(box: Annotation, geometry: AttachGeometry): Point | null {
  if (box.actionEdge !== undefined) {
    const samples = geometry.samples.get(box.actionEdge);
    return samples && samples.length > 0 ? nearestSample(samples, [box.x, box.y], geometry.sampleRuns?.get(box.actionEdge)) : null;
  }
  if (box.kind === "control" || box.ownerStateId === undefined) return null;
  const s = geometry.states.get(box.ownerStateId);
  return usableState(s) ? boundaryPoint(s, [box.x, box.y]) : null;
}

/**
 * The sample nearest to `p`, the first on ties. With run boxes, the run whose box lies nearest is
 * searched first, and then only the runs whose box could hold a nearer sample, or an equally near
 * one that comes earlier.
 */
function nearestSample(samples: readonly Point[], p: Point, runs?: Float64Array): Point {
  const [px, py] = p;
  const count = Math.ceil(samples.length / SAMPLE_RUN);
  let bestIndex = 0;
  let distance = Infinity;
  const scan = (from: number) => {
    const end = Math.min(samples.length, from + SAMPLE_RUN);
    for (let k = from; k < end; k++) {
      const q = samples[k]!;
      const d = (q[0] - px) ** 2 + (q[1] - py) ** 2;
      if (d < distance || (d === distance && k < bestIndex)) {
        distance = d;
        bestIndex = k;
      }
    }
  };
  if (runs === undefined || runs.length !== 4 * count) {
    for (let i = 0; i < samples.length; i += SAMPLE_RUN) scan(i);
    return samples[distance < Infinity ? bestIndex : 0]!;
  }
  // Rounding is monotone, so no sample of a run lies nearer than its box does.
  const bound = (r: number) => {
    const dx = Math.max(0, runs[4 * r]! - px, px - runs[4 * r + 2]!);
    const dy = Math.max(0, runs[4 * r + 1]! - py, py - runs[4 * r + 3]!);
    return dx * dx + dy * dy;
  };
  let first = 0;
  let firstBound = Infinity;
  for (let r = 0; r < count; r++) {
    const b = bound(r);
    if (b < firstBound) {
      firstBound = b;
      first = r;
    }
  }
  distance = Infinity;
  bestIndex = first * SAMPLE_RUN;
  scan(first * SAMPLE_RUN);
  for (let r = 0; r < count; r++) {
    if (r === first) continue;
    const b = bound(r);
    if (b > distance || (b === distance && r * SAMPLE_RUN > bestIndex)) continue;
    scan(r * SAMPLE_RUN);
  }
  // With no sample nearer than infinity, the first one, as a plain scan gives.
  return samples[distance < Infinity ? bestIndex : 0]!;
}

/** A control box's arrow: its origin just outside the box towards the state, and the state's boundary point. */
export function controlArrow(box: Annotation, geometry: AttachGeometry): { origin: Point; target: Point } | null {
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
  segments: Segment[];
  chunks: Chunk[];
}

/** A run of consecutive curve segments with the box around them, to skip far ones at once. */
interface Chunk {
  box: Box;
  segments: Segment[];
}

const CHUNK = 16;

export function chunked(segments: readonly Segment[]): Chunk[] {
  const chunks: Chunk[] = [];
  for (let i = 0; i < segments.length; i += CHUNK) {
    const part = segments.slice(i, i + CHUNK);
    let [minX, minY] = part[0]![0];
    let [maxX, maxY] = part[0]![0];
    for (const [a, b] of part) {
      minX = Math.min(minX, a[0], b[0]);
      maxX = Math.max(maxX, a[0], b[0]);
      minY = Math.min(minY, a[1], b[1]);
      maxY = Math.max(maxY, a[1], b[1]);
    }
    chunks.push({ box: { x: (minX + maxX) / 2, y: (minY + maxY) / 2, width: maxX - minX, height: maxY - minY }, segments: part });
  }
  return chunks;
}


interface CurveChunk {
  transition: TransitionShape;
  /** The transition's position in the scene. */
  index: number;
  chunk: Chunk;
  /** The chunk's box grown by more than the touch distance. */
  near: Box;
}

/** Whether a transition's sampled curve crosses a box. */
function curveCrosses(chunks: readonly Chunk[], box: Box): boolean {
  for (let i = 0; i < chunks.length; i++) {
    const c = chunks[i]!;
    if (!boxesNear(c.box, box, 1e-9)) continue;
    const list = c.segments;
    for (let k = 0; k < list.length; k++) if (segmentCrossesBox(list[k]!, box)) return true;
  }
  return false;
}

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
      dirty.addPlaced(old.placed);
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
      const extra = new SceneChanges();
      for (const other of shifting) {
        const then = was.get(other);
        const current = placedNow.get(other);
        const wasThere = then !== undefined && (then.manual || then.position < old.position);
        const nowThere = current !== undefined && (manual.has(other) || now.get(other)! < position);
        if (wasThere && nowThere && then.placed.key === current.key) continue;
        if (wasThere) extra.addPlaced(then.placed);
        if (nowThere) extra.addPlaced(current);
      }
      return { memo: old, extra };
    },
    /** A box placed now: where it differs from its last placement, the boxes after it see a change. */
    placed(id: string, items: PlacedItems): void {
      placedNow.set(id, items);
      const old = was.get(id);
      if (old && !old.manual && old.placed.key !== items.key) {
        dirty.addPlaced(old.placed);
        dirty.addPlaced(items);
      }
    },
  };
}

interface Obstacle {
  box: Box;
  /** The state it is, when it is one: a box's own state does not block its leader. */
  state?: string;
}

interface Leader {
  segment: Segment;
  control?: number;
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
  private readonly curves: BoxGrid<TransitionShape> = new BoxGrid<TransitionShape>();
  /** The chunks of every curve, so that a leader looks only at the parts of curves it passes. */
  private readonly curveChunks: BoxGrid<CurveChunk> = new BoxGrid<CurveChunk>();
  /** Per transition, during one touch query: 1 its bounds are not entered, 2 counted. */
  private readonly touchState: Uint8Array;
  private readonly touchStamp: Uint32Array;
  private touchQuery = 0;
  /** The right edge of every obstacle, and at least 0. */
  right = 0;

  constructor(transitions: readonly TransitionShape[], memo?: MachineMemo) {
    this.touchState = new Uint8Array(transitions.length);
    this.touchStamp = new Uint32Array(transitions.length);
    // The same curves as the last layout's, in the same order: their index stands as it was.
    const kept = memo?.curveIndex as { shapes: readonly TransitionShape[]; curves: BoxGrid<TransitionShape>; chunks: BoxGrid<CurveChunk> } | undefined;
    if (kept && kept.shapes.length === transitions.length && kept.shapes.every((tr, i) => tr === transitions[i])) {
      this.curves = kept.curves;
      this.curveChunks = kept.chunks;
      return;
    }
    if (memo) memo.curveIndex = { shapes: [...transitions], curves: this.curves, chunks: this.curveChunks };
    transitions.forEach((tr, index) => {
      this.curves.add(tr, ...boxExtent(tr.reach));
      for (const chunk of tr.chunks) {
        const near = { ...chunk.box, width: chunk.box.width + 2 * (TOUCH + 1), height: chunk.box.height + 2 * (TOUCH + 1) };
        this.curveChunks.add({ transition: tr, index, chunk, near }, ...boxExtent(chunk.box));
      }
    });
  }

  addObstacle(o: Obstacle): void {
    this.obstacles.add(o, ...boxExtent(o.box));
    if (finite(o.box.x + o.box.width / 2)) this.right = Math.max(this.right, o.box.x + o.box.width / 2);
  }

  addLeader(l: Leader): void {
    this.leaders.add(l, ...segmentExtent(l.segment));
  }

  // The query of the test running now, read by visitors made once: a test allocates nothing.
  private qBox: Box = { x: 0, y: 0, width: 0, height: 0 };
  private qGap = 0;
  private qSegment: Segment = [[0, 0], [0, 0]];
  private qOwn: string | undefined;
  private qControl: number | undefined;
  private qBoxes: readonly Box[] = [];
  private qReach: Box = { x: 0, y: 0, width: 0, height: 0 };
  private qCount = 0;
  private qLimit = 0;
  private qQuery = 0;
  /**
   * What the last blocking test found in the way: a box as min x, min y, max x, max y, or a
   * leader as its two ends (then `blockerIsSegment`).
   */
  readonly blocker = [0, 0, 0, 0];
  blockerIsSegment = false;
  private hitBox(b: Box): true {
    this.blockerIsSegment = false;
    this.blocker[0] = b.x - b.width / 2;
    this.blocker[1] = b.y - b.height / 2;
    this.blocker[2] = b.x + b.width / 2;
    this.blocker[3] = b.y + b.height / 2;
    return true;
  }
  private hitSegment([a, b]: Segment): true {
    this.blockerIsSegment = true;
    this.blocker[0] = a[0];
    this.blocker[1] = a[1];
    this.blocker[2] = b[0];
    this.blocker[3] = b[1];
    return true;
  }
  private readonly nearObstacle = (o: Obstacle) => boxesNear(this.qBox, o.box, this.qGap) && this.hitBox(o.box);
  private readonly crossedObstacle = (o: Obstacle) =>
    (o.state === undefined || o.state !== this.qOwn) && segmentCrossesBox(this.qSegment, o.box) && this.hitBox(o.box);
  private readonly crossingLeader = (l: Leader) => segmentCrossesBox(l.segment, this.qBox) && this.hitSegment(l.segment);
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
      const list = chunk.segments;
      for (let i = 0; i < list.length; i++) {
        if (segmentsTouch(segment, list[i]!)) {
          touchState[index] = 2;
          this.qCount += 1;
          break;
        }
      }
    }
    return this.qCount >= this.qLimit;
  };
  private readonly crossingCurve = (tr: TransitionShape) => {
    const boxes = this.qBoxes;
    for (let i = 0; i < boxes.length; i++) {
      const p = boxes[i]!;
      if (boxesNear(p, tr.bounds, 0) && curveCrosses(tr.chunks, p)) {
        this.qCount += 1;
        break;
      }
    }
    return this.qCount >= this.qLimit;
  };

  /** Whether a box comes within `gap` of an obstacle. */
  boxBlocked(box: Box, gap: number): boolean {
    const hw = box.width / 2 + gap;
    const hh = box.height / 2 + gap;
    this.qBox = box;
    this.qGap = gap;
    return this.obstacles.some(box.x - hw, box.y - hh, box.x + hw, box.y + hh, this.nearObstacle);
  }

  /** Whether a segment crosses an obstacle other than the state `own`. */
  segmentBlocked(segment: Segment, own: string | undefined): boolean {
    const [[x0, y0], [x1, y1]] = segment;
    this.qSegment = segment;
    this.qOwn = own;
    return this.obstacles.someAlong(x0, y0, x1, y1, 0, this.crossedObstacle);
  }

  /** Whether a placed box's leader crosses a box. */
  leaderCrosses(box: Box): boolean {
    const hw = box.width / 2;
    const hh = box.height / 2;
    this.qBox = box;
    return this.leaders.some(box.x - hw, box.y - hh, box.x + hw, box.y + hh, this.crossingLeader);
  }

  /** Transitions (other than `own`) whose grown bounds a segment enters and whose curve it touches. */
  touchedCurves(segment: Segment, own: string | undefined, limit: number): number {
    const [[x0, y0], [x1, y1]] = segment;
    const reach = this.qReach;
    reach.x = (x0 + x1) / 2;
    reach.y = (y0 + y1) / 2;
    reach.width = Math.abs(x0 - x1) + 2 * TOUCH;
    reach.height = Math.abs(y0 - y1) + 2 * TOUCH;
    this.qSegment = segment;
    this.qOwn = own;
    this.qCount = 0;
    this.qLimit = limit;
    this.qQuery = ++this.touchQuery;
    // Every chunk with a sample segment within the touch distance lies in a cell this visits.
    this.curveChunks.someAlong(x0, y0, x1, y1, TOUCH, this.touchingChunk);
    return this.qCount;
  }

  /** Placed leaders (other than those of control `own`) that a segment touches. */
  touchedLeaders(segment: Segment, own: number | undefined, limit: number): number {
    const [[x0, y0], [x1, y1]] = segment;
    this.qSegment = segment;
    this.qControl = own;
    this.qCount = 0;
    this.qLimit = limit;
    this.leaders.someAlong(x0, y0, x1, y1, TOUCH, this.touchingLeader);
    return this.qCount;
  }

  /** Transitions whose bounds overlap one of the boxes and whose curve crosses it. */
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
    this.curves.some(x0, y0, x1, y1, this.crossingCurve);
    return this.qCount;
  }
}

const NO_LEADER: readonly Segment[] = [];

const sameSegment = (a: Segment, b: Segment) => a[0][0] === b[0][0] && a[0][1] === b[0][1] && a[1][0] === b[1][0] && a[1][1] === b[1][1];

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
  const { record, curves, blocking } = reuse;
  const meets = (x0: number, y0: number, x1: number, y1: number) => curves.meetsBox(x0, y0, x1, y1) || blocking.some((d) => d.meetsBox(x0, y0, x1, y1));
  const [x0, y0, x1, y1] = record.union;
  if (!meets(x0!, y0!, x1!, y1!)) return true;
  const v = record.groups;
  for (let o = 0; o < v.length; o += 4) {
    // A group none of whose candidates was recorded holds no outcome to keep.
    if (v[o] === Infinity && v[o + 1] === Infinity && v[o + 2] === -Infinity && v[o + 3] === -Infinity) continue;
    if (meets(v[o]!, v[o + 1]!, v[o + 2]!, v[o + 3]!)) return false;
  }
  return true;
}

export interface Reuse {
  readonly record: CandidateRecord;
  /** Where obstacles or leaders changed since that search: any candidate may be rejected or not. */
  readonly blocking: readonly SceneChanges[];
  /** Where curves changed: only penalties can differ, rejected candidates stay rejected. */
  readonly curves: SceneChanges;
}

/**
 * The first candidate of least penalty, a penalty of 0 ending the search. With the record of the
 * box's last search, a candidate whose region no change meets keeps its outcome; `record` gets
 * every candidate's outcome and region.
 */
export function searchPlace(box: Draft, scene: Scene, geometry: AttachGeometry, r: number, reuse: Reuse | null = null, record: CandidateRecord | null = null): Point | null {
  const directions = directionsOf(box);
  const own = box.ownerStateId;
  const t = geometry.t;
  let best: Point | null = null;
  let bestPenalty = Infinity;
  const candidate: Draft = { ...box };
  const pad = boxPadding(t);
  const side = 16 + 2 * pad;
  const main: Box = { x: 0, y: 0, width: box.width + 2 * pad, height: box.height + 2 * pad };
  const square: Box = { x: 0, y: 0, width: side, height: side };
  const alone: readonly Box[] = [main];
  const both: readonly Box[] = [main, square];
  // What a candidate's tests read: obstacles within the clearance of its padded boxes (a unit
  // more, against rounding), and whatever comes within the touch distance of its segments.
  const region = new Float32Array(REGION);
  let segmentsRead = 0;
  const readsBox = (slot: number, b: Box) => {
    const hw = b.width / 2 + CLEARANCE + 1, hh = b.height / 2 + CLEARANCE + 1;
    region[4 * slot] = b.x - hw;
    region[4 * slot + 1] = b.y - hh;
    region[4 * slot + 2] = b.x + hw;
    region[4 * slot + 3] = b.y + hh;
  };
  const reads = ([a, b]: Segment) => {
    if (segmentsRead === 2) {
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
    const o = 8 + 4 * segmentsRead++;
    region[o] = a[0];
    region[o + 1] = a[1];
    region[o + 2] = b[0];
    region[o + 3] = b[1];
  };
  /** The box around both boxes and the segments' reach. */
  const enclose = () => {
    let x0 = Math.min(region[0]!, region[4]!), y0 = Math.min(region[1]!, region[5]!);
    let x1 = Math.max(region[2]!, region[6]!), y1 = Math.max(region[3]!, region[7]!);
    for (let k = 0; k < segmentsRead; k++) {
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
  };
  // A rejected candidate stays rejected while what stood in its way stands there: its region is
  // that item's extent (a unit more, against rounding). Changed or gone, the item's old extent is
  // among the changes and meets it.
  const rejected = (): number => {
    const [x0, y0, x1, y1] = scene.blocker;
    region[4] = region[5] = Infinity;
    region[6] = region[7] = -Infinity;
    if (scene.blockerIsSegment) {
      // A leader: its ends, read as a segment is.
      region[0] = region[1] = Infinity;
      region[2] = region[3] = -Infinity;
      region[8] = x0!;
      region[9] = y0!;
      region[10] = x1!;
      region[11] = y1!;
      segmentsRead = 1;
    } else {
      region[0] = x0! - 1;
      region[1] = y0! - 1;
      region[2] = x1! + 1;
      region[3] = y1! + 1;
      segmentsRead = 0;
    }
    return -1;
  };
  /** The candidate's outcome: -1 when rejected, else its penalty counted up to the best so far. */
  const evaluate = (): number => {
    // Cleared, not deleted: the candidate keeps its shape through the whole search.
    candidate.origin = undefined;
    candidate.target = undefined;
    let reach: Segment | null = null;
    if (box.kind === "control") {
      const arrow = controlArrow(candidate, geometry);
      if (arrow) {
        candidate.origin = arrow.origin;
        reach = [arrow.origin, arrow.target];
      }
    }
    // The padded boxes as `paddedBoxes` gives them, in boxes kept through the search.
    main.x = candidate.x;
    main.y = candidate.y;
    const padded = candidate.kind === "control" && candidate.origin ? both : alone;
    if (padded === both) {
      square.x = candidate.origin![0];
      square.y = candidate.origin![1];
    }
    segmentsRead = 0;
    readsBox(0, main);
    if (padded === both) readsBox(1, square);
    else {
      region[4] = region[5] = Infinity;
      region[6] = region[7] = -Infinity;
    }
    if (reach) reads(reach);
    if (scene.boxBlocked(main, CLEARANCE) || (padded === both && scene.boxBlocked(square, CLEARANCE))) return rejected();
    if (reach && scene.segmentBlocked(reach, own)) return rejected();
    if (scene.leaderCrosses(main) || (padded === both && scene.leaderCrosses(square))) return rejected();
    const leader = box.actionControl !== undefined ? NO_LEADER : annotationLeader(candidate, geometry);
    // An automatic control box's leader is its reach, already read.
    for (const s of leader) if (!reach || !sameSegment(s, reach)) reads(s);
    for (let i = 0; i < leader.length; i++) if (scene.segmentBlocked(leader[i]!, own)) return rejected();
    // Counted until it can no longer beat the best candidate so far; the parts add up in any
    // order, so the cheap ones come first.
    let penalty = scene.crossedCurves(padded, bestPenalty);
    for (const s of leader) {
      if (penalty < bestPenalty) penalty += 4 * scene.touchedLeaders(s, box.actionControl, Math.ceil((bestPenalty - penalty) / 4));
      if (penalty < bestPenalty) penalty += 4 * scene.touchedCurves(s, box.actionEdge, Math.ceil((bestPenalty - penalty) / 4));
    }
    return penalty;
  };
  const kept = reuse?.record ?? null;
  const blocking = reuse?.blocking ?? [];
  // Per group of candidates: 0 not looked at yet, 1 a change may lie in it, 2 none does.
  const groups = kept ? new Uint8Array(kept.groups.length / 4) : null;
  const groupMet = (g: number): boolean => {
    if (groups![g] === 0) {
      const v = kept!.groups, o = 4 * g;
      const x0 = v[o]!, y0 = v[o + 1]!, x1 = v[o + 2]!, y1 = v[o + 3]!;
      // A group none of whose candidates was recorded holds no outcome to keep.
      const empty = x0 === Infinity && y0 === Infinity && x1 === -Infinity && y1 === -Infinity;
      groups![g] = !empty && (reuse!.curves.meetsBox(x0, y0, x1, y1) || blocking.some((d) => d.meetsBox(x0, y0, x1, y1))) ? 1 : 2;
    }
    return groups![g] === 1;
  };
  if (kept && kept === record && searchStands(reuse!)) return kept.spot;
  const changed = (index: number, outcome: number) => {
    if (!groupMet(candidateGroup(kept!.outcome.length, index))) return false;
    for (let i = 0; i < blocking.length; i++) if (blocking[i]!.meets(kept!, index)) return true;
    return outcome >= 0 && reuse!.curves.meets(kept!, index);
  };
  const finish = (index: number, spot: Point | null): Point | null => {
    if (record) {
      // Candidates after the last one tried are unknown now.
      if (record.last > index) record.outcome.fill(Number.NaN, index + 1, record.last + 1);
      record.last = index;
      record.spot = spot ? [spot[0], spot[1]] : null;
    }
    return spot;
  };
  let index = -1;
  for (let k = 0; k < RINGS; k++) {
    // Ring 0 is one place whatever the direction: it is tried once.
    for (let d = 0; d < (k === 0 ? 1 : directions.length); d++) {
      const [ux, uy] = directions[d]!;
      index += 1;
      candidate.x = box.preferred[0] + ux * k * r;
      candidate.y = box.preferred[1] + uy * k * r;
      let outcome = Number.NaN;
      if (kept && index <= kept.last && !Number.isNaN(kept.outcome[index]!) && !changed(index, kept.outcome[index]!)) {
        outcome = kept.outcome[index]!;
        // A count that stopped early is only a bound: worth counting again when it might now win.
        if (outcome >= 0 && kept.exact[index] !== 1 && outcome < bestPenalty) outcome = Number.NaN;
        else if (record && record !== kept) {
          record.outcome[index] = outcome;
          record.exact[index] = kept.exact[index]!;
          record.regions.set(kept.regions.subarray(REGION * index, REGION * (index + 1)), REGION * index);
          record.segments[index] = kept.segments[index]!;
          grow(record, index);
        }
      }
      if (Number.isNaN(outcome)) {
        outcome = evaluate();
        if (record) {
          record.outcome[index] = outcome;
          record.exact[index] = outcome >= 0 && outcome < bestPenalty ? 1 : 0;
          enclose();
          record.regions.set(region, REGION * index);
          grow(record, index);
          record.segments[index] = segmentsRead;
        }
      }
      if (outcome < 0) continue;
      if (outcome < bestPenalty) {
        bestPenalty = outcome;
        best = [candidate.x, candidate.y];
        if (outcome === 0) return finish(index, best);
      }
    }
  }
  return finish(index, best);
}
