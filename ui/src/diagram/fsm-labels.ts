// State-machine texts: the one text measurer, transition label text, fitting and placement of
// labels, and state names fitted into their ellipses.
import type { Point } from "../records/presentation.ts";
import type { Edge } from "../records/snapshot.ts";
import {
  DEFAULT_FONT_FAMILY,
  transitionGeometry,
  usableState,
  type Box,
  type Segment,
  type StateGeometry,
} from "./fsm-geometry.ts";
import { BoxGrid } from "./box-grid.ts";
import { type IndexEntry, OrderedIndex, removeEntry, type Visited } from "./label-index.ts";
import { finite } from "./shapes.ts";

/**
 * Width of a text at a size in a font (a CSS family list); the same function measures every text.
 * `estimate` is the caller's width of one character per unit of size where nothing can measure.
 */
export type Measure = (text: string, size: number, font?: string, estimate?: number) => number;

/** What the measurer needs of a 2D canvas context. */
export interface MeasuringContext {
  font: string;
  measureText(text: string): { width: number };
}

/** Estimated width of one character, per unit of size, where there is nothing to measure with. */
export const CHARACTER_WIDTH = 0.61;
const REFERENCE_SIZE = 100;

/**
 * The text measurer: a canvas context when there is one, else the per-character estimate.
 * Widths are measured once per font and text at a reference size and scaled.
 */
export function createMeasure(context?: MeasuringContext | null): Measure {
  const cache = new Map<string, Map<string, number>>();
  return (text, size, font = DEFAULT_FONT_FAMILY, estimate = CHARACTER_WIDTH) => {
    if (!finite(size) || size <= 0 || text === "") return 0;
    if (!context) return [...text].length * estimate * size;
    let widths = cache.get(font);
    if (!widths) cache.set(font, (widths = new Map()));
    let unit = widths.get(text);
    if (unit === undefined) {
      context.font = `${REFERENCE_SIZE}px ${font}`;
      const measured = context.measureText(text).width / REFERENCE_SIZE;
      unit = Number.isFinite(measured) && measured >= 0 ? measured : [...text].length * estimate;
      widths.set(text, unit);
    }
    return unit * size;
  };
}

/** The estimate alone: what the functions use when no measurer is given. */
export const estimateMeasure: Measure = createMeasure(null);

let pageMeasurer: Measure | undefined;

/**
 * The page's measurer: one 2D context of an offscreen canvas for every machine the page draws,
 * made at the first call that gets one and kept (so its widths stay cached); the estimate where
 * the page has no such canvas or it gives no context.
 */
export function pageMeasure(): Measure {
  if (pageMeasurer) return pageMeasurer;
  let context: MeasuringContext | null = null;
  try {
    context = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;
  } catch {
    context = null;
  }
  if (!context) return estimateMeasure;
  return (pageMeasurer = createMeasure(context));
}

/** The label a transition shows: none for an unconditional one. */
export function labelText(edge: Pick<Edge, "label" | "display_label">): string {
  const text = typeof edge.display_label === "string" ? edge.display_label : typeof edge.label === "string" ? edge.label : "";
  const trimmed = text.trim();
  return trimmed === "" || trimmed.toLowerCase() === "always" ? "" : text;
}

/** The label layout fields the geometry reads (a stored label presentation). */
export interface LabelLayout {
  x?: unknown;
  y?: unknown;
  width?: unknown;
  height?: unknown;
  auto_size?: unknown;
  auto_place?: unknown;
  font_size?: unknown;
  font_scale?: unknown;
  font_family?: unknown;
}

export interface FittedLabel {
  width: number;
  height: number;
  fontSize: number;
  lines: string[];
}

const positive = (v: unknown): v is number => finite(v) && v > 0;
const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
const LINE_HEIGHT = 1.2;
const BOX_LEADING = 0.7;
const HALVINGS = 24;

/** The size a layout asks for: its font size (else the default) times its scale. */
export function layoutSize(layout: LabelLayout | null | undefined, fallback: number): number {
  const base = positive(layout?.font_size) ? layout.font_size : fallback;
  const scale = positive(layout?.font_scale) ? layout.font_scale : 1;
  return base * scale;
}

/** Cuts one line into pieces no wider than `width` at size `g`, preferring cuts at blanks. */
export function wrapLine(line: string, width: number, g: number, measure: Measure, font?: string): string[] {
  const pieces: string[] = [];
  let i = 0;
  while (i < line.length) {
    // The longest prefix that fits, at least one character.
    let low = i + 1;
    let high = line.length;
    // Most lines fit whole: one measurement (of a text measured already for the box's width)
    // in place of a prefix per halving, each a text of its own to measure.
    if (low < high && measure(i === 0 ? line : line.slice(i), g, font) <= width) low = high;
    while (low < high) {
      const mid = Math.ceil((low + high) / 2);
      if (measure(line.slice(i, mid), g, font) <= width) low = mid;
      else high = mid - 1;
    }
    let cut = low;
    if (cut < line.length) {
      const blank = line.lastIndexOf(" ", cut - 1);
      if (blank >= i && blank - i >= (cut - i) / 2) cut = blank + 1;
      else {
        const next = line.indexOf(" ", cut);
        if (next >= 0) cut = next + 1;
      }
    }
    const piece = line.slice(i, cut).trimEnd();
    pieces.push(piece === "" ? line.slice(i, cut) : piece);
    i = cut;
  }
  return pieces.length > 0 ? pieces : [""];
}

/** Fitted labels by measuring function and what the fitting reads: a layout refits every label. */
const fittings = new WeakMap<Measure, Map<string, FittedLabel>>();
const MAX_FITTINGS = 20_000;

/**
 * Fits a label's text into its box: wrapping, and shrinking a fixed-size box's font until it fits.
 * The result is shared by every fitting of the same text, size and layout: it is not to be changed.
 */
export function fitLabel(text: string, layout: LabelLayout | null | undefined, defaultSize = 11, measure: Measure = estimateMeasure): FittedLabel {
  // What the fitting reads of its inputs, and the text last: each part before it ends where it must.
  const read = (v: unknown) => (positive(v) ? String(v) : "-");
  const font = typeof layout?.font_family === "string" ? JSON.stringify(layout.font_family) : "-";
  const key = `${read(defaultSize)}|${read(layout?.width)}|${read(layout?.height)}|${layout?.auto_size === false}|${read(layout?.font_size)}|${read(layout?.font_scale)}|${font}|${text}`;
  let known = fittings.get(measure);
  if (!known || known.size >= MAX_FITTINGS) fittings.set(measure, (known = new Map()));
  let fitted = known.get(key);
  if (!fitted) known.set(key, (fitted = fitLabelOnce(text, layout, defaultSize, measure)));
  return fitted;
}

function fitLabelOnce(text: string, layout: LabelLayout | null | undefined, defaultSize: number, measure: Measure): FittedLabel {
  const font = typeof layout?.font_family === "string" ? layout.font_family : undefined;
  const s = layoutSize(layout, positive(defaultSize) ? defaultSize : 11);
  const lines = String(text).split("\n");
  const widest = Math.max(0, ...lines.map((line) => measure(line, s, font)));
  const width = positive(layout?.width) ? layout.width : clamp(widest + 1.4 * s, 4 * s, 48 * s);
  const textWidth = Math.max(0.88 * width, width - 1.4 * s);
  const storedHeight = positive(layout?.height) ? layout.height : undefined;
  const wrap = (g: number) => lines.flatMap((line) => wrapLine(line, textWidth, g, measure, font));
  const fits = (g: number) => {
    const pieces = wrap(g);
    if (pieces.some((p) => measure(p, g, font) > textWidth)) return false;
    return storedHeight === undefined || (pieces.length * LINE_HEIGHT + BOX_LEADING) * g <= storedHeight;
  };
  const fixed = layout?.auto_size === false;
  let size = s;
  if (fixed && !fits(s)) {
    let low = 0;
    let high = s;
    for (let i = 0; i < HALVINGS; i++) {
      const mid = (low + high) / 2;
      if (fits(mid)) low = mid;
      else high = mid;
    }
    size = low;
  }
  const pieces = wrap(size);
  const natural = (pieces.length * LINE_HEIGHT + BOX_LEADING) * size;
  const height = fixed ? (storedHeight ?? natural) : Math.max(storedHeight ?? 0, natural);
  return { width, height, fontSize: size, lines: pieces };
}

export interface LabelBox extends Box {
  fontSize: number;
  lines: string[];
  anchor: Point;
}

/** Clearance kept between a placed label or box and every obstacle. */
export const CLEARANCE = 8;
const LABEL_STEP = 16;
const LABEL_RINGS = 65;
const SEGMENT_MARGIN = 16;
const LABEL_OFFSETS: readonly Point[] = [[0, -1], [0, 1], [-1, 0], [1, 0], [-1, -1], [1, -1], [-1, 1], [1, 1]];

/** Whether two boxes come closer than `gap` on both axes. */
export const boxesNear = (a: Box, b: Box, gap: number) =>
  Math.abs(a.x - b.x) < (a.width + b.width) / 2 + gap && Math.abs(a.y - b.y) < (a.height + b.height) / 2 + gap;

/** Whether a segment crosses or lies in a box given by its centre and size. */
export function segmentCrossesBox(segment: Segment, box: Box): boolean {
  return pointsCrossBox(segment[0], segment[1], box);
}

/** `segmentCrossesBox` of the segment from `p` to `q`, for callers that hold its ends alone. */
export function pointsCrossBox(p: Point, q: Point, box: Box): boolean {
  // Read by index: destructuring would allocate on every call of this hot test.
  const v = ENDS;
  v[0] = p[0];
  v[1] = p[1];
  v[2] = q[0];
  v[3] = q[1];
  return samplesCrossBox(v, 0, box);
}

/**
 * Numbers for the hot tests to hand on: numbers passed to a call the engine does not inline are
 * boxed, one allocation each, where an array of them is passed as it is.
 */
const ENDS = new Float64Array(4);
const NEAR = new Float64Array(9);

/**
 * `segmentCrossesBox` of the segment from sample `k` to `k + 1`, of samples given as x and y of
 * each in turn.
 */
export function samplesCrossBox(xy: Float64Array, k: number, box: Box): boolean {
  const left = box.x - box.width / 2;
  const right = box.x + box.width / 2;
  const top = box.y - box.height / 2;
  const bottom = box.y + box.height / 2;
  const o = 2 * k;
  const x0 = xy[o]!, y0 = xy[o + 1]!, x1 = xy[o + 2]!, y1 = xy[o + 3]!;
  if (Math.max(x0, x1) < left || Math.min(x0, x1) > right || Math.max(y0, y1) < top || Math.min(y0, y1) > bottom) return false;
  // Liang–Barsky clipping against the box: the part of the segment within each pair of edges.
  const dx = x1 - x0;
  const dy = y1 - y0;
  let t0 = 0;
  let t1 = 1;
  if (dx !== 0) {
    const a = (left - x0) / dx;
    const b = (right - x0) / dx;
    t0 = Math.max(t0, Math.min(a, b));
    t1 = Math.min(t1, Math.max(a, b));
  }
  if (dy !== 0) {
    const a = (top - y0) / dy;
    const b = (bottom - y0) / dy;
    t0 = Math.max(t0, Math.min(a, b));
    t1 = Math.min(t1, Math.max(a, b));
  }
  // A segment along an axis lies within that axis's edges already: the quick test above saw to it.
  return t0 <= t1;
}

export const stateBox = (s: StateGeometry): Box => ({ x: s.x, y: s.y, width: s.width, height: s.height });

/**
 * Places every transition's label: pinned ones where stored, the rest on rings around their
 * preferred spot, clear of states, reserved boxes and each other, and off reserved segments.
 */
export function placeTransitionLabels(
  edges: readonly Pick<Edge, "id" | "from" | "to" | "label" | "display_label" | "presentation">[],
  states: ReadonlyMap<string, StateGeometry>,
  reservedBoxes: readonly Box[] = [],
  reservedSegments: readonly Segment[] = [],
  baseSize = 11,
  holdAngles: ReadonlyMap<string, number> = new Map(),
  measure: Measure = estimateMeasure,
  /** The transitions' curves with these hold angles, where the caller has them already. */
  curves?: ReadonlyMap<string, { readonly anchor: Point }>,
  /** The last placement of these labels: a label whose surroundings did not change keeps its place. */
  memo?: LabelMemo,
): Map<string, LabelBox> {
  const obstacles: Box[] = [];
  for (const s of states.values()) if (usableState(s)) obstacles.push(stateBox(s));
  for (const b of reservedBoxes) if (finite(b.x) && finite(b.y) && finite(b.width) && finite(b.height)) obstacles.push(b);
  const segments = reservedSegments.filter((s) => s.every((p) => finite(p[0]) && finite(p[1])));
  const placed = new Map<string, LabelBox>();
  const pending: LabelBox[] = [];
  const pendingIds: string[] = [];
  const pinned: [string, Box][] = [];
  edges.forEach((edge, index) => {
    const source = states.get(edge.from);
    const target = states.get(edge.to);
    if (!usableState(source) || !usableState(target)) return;
    const { anchor } = curves?.get(edge.id) ?? transitionGeometry(edge, source, target, index, null, holdAngles.get(edge.id));
    const text = labelText(edge);
    const layout = ((edge.presentation as { label?: unknown } | null)?.label ?? null) as LabelLayout | null;
    const look = layout !== null && typeof layout === "object" ? layout : null;
    if (text === "") {
      placed.set(edge.id, { x: anchor[0], y: anchor[1], width: 0, height: 0, fontSize: layoutSize(look, baseSize), lines: [], anchor });
      return;
    }
    const fitted = edgeFitting(edge, text, look, baseSize, measure);
    // Written out, not spread: one shape for every label, made without copying by key.
    const box: LabelBox = {
      x: finite(look?.x) ? look.x : anchor[0],
      y: finite(look?.y) ? look.y : anchor[1] - 1.6 * fitted.fontSize,
      width: fitted.width,
      height: fitted.height,
      fontSize: fitted.fontSize,
      lines: fitted.lines,
      anchor,
    };
    placed.set(edge.id, box);
    if (look?.auto_place !== true && (finite(look?.x) || finite(look?.y))) {
      obstacles.push(box);
      pinned.push([edge.id, box]);
    } else {
      pending.push(box);
      pendingIds.push(edge.id);
    }
  });
  // Indexed at the first label that searches: a carried layout may need none.
  let grids: { blocking: BoxGrid<Box>; crossing: BoxGrid<Segment> } | null = null;
  const index = () => {
    if (grids) return grids;
    const blocking = new BoxGrid<Box>();
    for (const o of obstacles) blocking.add(o, ...boxExtent(o));
    const crossing = new BoxGrid<Segment>();
    for (const segment of segments) crossing.add(segment, ...segmentExtent(segment));
    return (grids = { blocking, crossing });
  };
  const carry = memo?.carry(states, reservedBoxes, segments, pinned, pendingIds) ?? null;
  pending.forEach((box, i) => {
    const id = pendingIds[i]!;
    const preferred: Point = [box.x, box.y];
    let spot: Point | null = null;
    let ring = LABEL_RINGS;
    const kept = carry?.kept(id, box);
    if (kept) [spot, ring] = [kept.spot, kept.ring];
    else {
      // With a memo, its indexes kept from the last layout; else made for this one.
      const found = carry ? carry.search(id, box) : ringSearch(box, index().blocking, index().crossing);
      if (found) [spot, ring] = found;
    }
    if (spot) [box.x, box.y] = spot;
    else box.x = rightOfAll(obstacles, segments) + box.width / 2 + LABEL_STEP;
    carry?.placed(id, preferred, box, spot, ring);
    obstacles.push(box);
    grids?.blocking.add(box, ...boxExtent(box));
  });
  carry?.finish();
  memo?.keepBoxes(placed);
  // In the transitions' order already: each label was set there first.
  return placed;
}

/** Whether two label boxes hold the same place, size, font size, lines and anchor. */
function sameLabelBox(a: LabelBox, b: LabelBox): boolean {
  if (!(Object.is(a.x, b.x) && Object.is(a.y, b.y) && Object.is(a.width, b.width) && Object.is(a.height, b.height) && Object.is(a.fontSize, b.fontSize))) return false;
  if (a.anchor !== b.anchor && !(Object.is(a.anchor[0], b.anchor[0]) && Object.is(a.anchor[1], b.anchor[1]))) return false;
  if (a.lines === b.lines) return true;
  return a.lines.length === b.lines.length && a.lines.every((line, i) => line === b.lines[i]);
}

/** Whether a label box holds only the fields `sameLabelBox` compares. */
const LABEL_FIELDS = 7;
const plainLabelBox = (b: LabelBox) => {
  let n = 0;
  for (const _ in b) n++;
  return n === LABEL_FIELDS;
};

// By transition record: a carried layout keeps its records, and with them their fitting, without
// writing the fitting's key again for every label.
const edgeFittings = new WeakMap<object, { text: string; look: LabelLayout | null; size: number; measure: Measure; fitted: FittedLabel }>();

function edgeFitting(edge: object, text: string, look: LabelLayout | null, size: number, measure: Measure): FittedLabel {
  const kept = edgeFittings.get(edge);
  if (kept && kept.text === text && kept.look === look && Object.is(kept.size, size) && kept.measure === measure) return kept.fitted;
  const fitted = fitLabel(text, look, size, measure);
  edgeFittings.set(edge, { text, look, size, measure, fitted });
  return fitted;
}

const boxExtent = (b: Box): [number, number, number, number] => [b.x - b.width / 2, b.y - b.height / 2, b.x + b.width / 2, b.y + b.height / 2];
const segmentExtent = ([a, b]: Segment): [number, number, number, number] => [
  Math.min(a[0], b[0]),
  Math.min(a[1], b[1]),
  Math.max(a[0], b[0]),
  Math.max(a[1], b[1]),
];

/** The first place on the rings that keeps clear of every obstacle and reserved segment, and its ring. */
function ringSearch(box: Box, obstacles: Visited<Box>, segments: Visited<Segment>): [Point, number] | null {
  const candidate: Box = { x: 0, y: 0, width: box.width, height: box.height };
  const grown: Box = { x: 0, y: 0, width: box.width + 2 * SEGMENT_MARGIN, height: box.height + 2 * SEGMENT_MARGIN };
  // Per offset, what rejected its place on the last ring: tried first, as it often rejects the
  // place a ring further out too. Any one obstacle or segment in the way rejects a place.
  const lastBox: (Box | undefined)[] = [];
  const lastSegment: (Segment | undefined)[] = [];
  let hitBox: Box | undefined;
  let hitSegment: Segment | undefined;
  const near = (o: Box) => boxesNear(candidate, o, CLEARANCE) && ((hitBox = o), true);
  const crosses = (s: Segment) => segmentCrossesBox(s, grown) && ((hitSegment = s), true);
  const hw = box.width / 2 + CLEARANCE;
  const hh = box.height / 2 + CLEARANCE;
  for (let k = 0; k < LABEL_RINGS; k++) {
    const d = LABEL_STEP * k;
    for (let o = 0; o < LABEL_OFFSETS.length; o++) {
      const u = LABEL_OFFSETS[o]!, ux = u[0], uy = u[1];
      const x = box.x + ux * d;
      const y = box.y + uy * d;
      candidate.x = grown.x = x;
      candidate.y = grown.y = y;
      const tried = lastBox[o], crossed = lastSegment[o];
      if ((tried !== undefined && near(tried)) || (crossed !== undefined && crosses(crossed))) continue;
      // Only obstacles within the clearance, and segments meeting the grown box, can reject it.
      if (obstacles.some(x - hw, y - hh, x + hw, y + hh, near)) {
        lastBox[o] = hitBox;
        continue;
      }
      if (segments.some(x - grown.width / 2, y - grown.height / 2, x + grown.width / 2, y + grown.height / 2, crosses)) {
        lastSegment[o] = hitSegment;
        continue;
      }
      return [[x, y], k];
    }
  }
  return null;
}

/** An index entry that rejected a place: a box the label came too near, or a segment it crossed. */
type Rejecting = IndexEntry<Box> | IndexEntry<Segment>;

/**
 * `ringSearch` over the indexes' entries, noting per place tried the entry that rejected it into
 * `rejects`. With the notes of the last search around the same box, a place whose rejecting entry
 * still stands, and is still seen by this label, is rejected without a look: its entry lies where
 * it lay, and any one entry in the way rejects a place. Every other place is tested as
 * `ringSearch` tests it, so the place found is the one `ringSearch` finds.
 */
function recordedSearch(
  box: Box,
  obstacles: Visited<IndexEntry<Box>>,
  segments: Visited<IndexEntry<Segment>>,
  position: number,
  last: readonly Rejecting[] | null,
  rejects: Rejecting[],
): [Point, number] | null {
  const candidate: Box = { x: 0, y: 0, width: box.width, height: box.height };
  const grown: Box = { x: 0, y: 0, width: box.width + 2 * SEGMENT_MARGIN, height: box.height + 2 * SEGMENT_MARGIN };
  const lastBox: (IndexEntry<Box> | undefined)[] = [];
  const lastSegment: (IndexEntry<Segment> | undefined)[] = [];
  let hitBox: IndexEntry<Box> | undefined;
  let hitSegment: IndexEntry<Segment> | undefined;
  const near = (e: IndexEntry<Box>) => boxesNear(candidate, e.item, CLEARANCE) && ((hitBox = e), true);
  const crosses = (e: IndexEntry<Segment>) => segmentCrossesBox(e.item, grown) && ((hitSegment = e), true);
  const standing = (e: Rejecting | undefined): e is Rejecting => e !== undefined && e.alive && e.order < position;
  const hw = box.width / 2 + CLEARANCE;
  const hh = box.height / 2 + CLEARANCE;
  const known = last?.length ?? 0;
  for (let k = 0; k < LABEL_RINGS; k++) {
    const d = LABEL_STEP * k;
    for (let o = 0; o < LABEL_OFFSETS.length; o++) {
      const at = rejects.length;
      const noted = at < known ? last![at] : undefined;
      if (standing(noted)) {
        rejects.push(noted);
        continue;
      }
      const u = LABEL_OFFSETS[o]!, ux = u[0], uy = u[1];
      const x = box.x + ux * d;
      const y = box.y + uy * d;
      candidate.x = grown.x = x;
      candidate.y = grown.y = y;
      const tried = lastBox[o], crossed = lastSegment[o];
      if (standing(tried) && near(tried)) {
        rejects.push(tried);
        continue;
      }
      if (standing(crossed) && crosses(crossed)) {
        rejects.push(crossed);
        continue;
      }
      if (obstacles.some(x - hw, y - hh, x + hw, y + hh, near)) {
        rejects.push((lastBox[o] = hitBox!));
        continue;
      }
      if (segments.some(x - grown.width / 2, y - grown.height / 2, x + grown.width / 2, y + grown.height / 2, crosses)) {
        rejects.push((lastSegment[o] = hitSegment!));
        continue;
      }
      return [[x, y], k];
    }
  }
  return null;
}

interface KeptLabel {
  /** Its place, or null where it went right of everything. */
  readonly spot: Point | null;
  readonly ring: number;
  /** Per place its search tried before the one it took, the entry that rejected it. */
  readonly rejects: readonly Rejecting[] | null;
  /** Where its rings are centred, and its size. */
  readonly preferred: Point;
  readonly size: Point;
  /** The box it took. */
  readonly box: readonly number[];
}

/**
 * The last placement of a machine's labels. The search of a label looks at the obstacles and
 * segments near the rings it tried: it keeps its place while its own box is unchanged and
 * nothing that changed (an obstacle, a segment, a label placed before it) comes that near.
 */
/**
 * An item the labels keep clear of, by the values its key is made of (a box's centre and size, a
 * segment's ends) and the object it came from: the same object, or the same values, is unchanged.
 */
interface LabelSceneItem {
  readonly from: object;
  readonly v0: number;
  readonly v1: number;
  readonly v2: number;
  readonly v3: number;
  readonly rect: readonly number[];
  /** The carry that last took it over. */
  taken: number;
  /** Its entry in the index it went into, none for a box the labels pass. */
  entry: IndexEntry<Box> | IndexEntry<Segment> | null;
}

/** The items of one layout by where they came from: states by id, reserved boxes and segments by place, pinned labels by transition. */
interface LabelScene {
  readonly states: Map<string, LabelSceneItem>;
  readonly reserved: LabelSceneItem[];
  readonly segments: LabelSceneItem[];
  readonly pinned: Map<string, LabelSceneItem>;
}

const emptyScene = (): LabelScene => ({ states: new Map(), reserved: [], segments: [], pinned: new Map() });

/** Every item of a scene, in its lists' order: by callback, not a generator, as every carry walks them. */
function eachItem(scene: LabelScene, visit: (item: LabelSceneItem) => void): void {
  scene.states.forEach(visit);
  scene.reserved.forEach(visit);
  scene.segments.forEach(visit);
  scene.pinned.forEach(visit);
}

const sceneSize = (scene: LabelScene) => scene.states.size + scene.reserved.length + scene.segments.length + scene.pinned.size;

const samePair = (a: readonly number[], b: readonly number[]) => Object.is(a[0], b[0]) && Object.is(a[1], b[1]);

/** The rectangle of an item: a box from its centre and size, a segment from its ends. */
const itemRect = (segment: boolean, v0: number, v1: number, v2: number, v3: number): number[] =>
  segment ? [Math.min(v0, v2), Math.min(v1, v3), Math.max(v0, v2), Math.max(v1, v3)] : [v0 - v2 / 2, v1 - v3 / 2, v0 + v2 / 2, v1 + v3 / 2];

export class LabelMemo {
  /** The label boxes the last layout gave, by transition id. */
  private boxes: ReadonlyMap<string, LabelBox> = new Map();
  private scene: LabelScene = emptyScene();
  private labels = new Map<string, KeptLabel>();
  private order: string[] = [];
  /** What the labels keep clear of, indexed across layouts, and each item's and label's entry. */
  private blocking = new OrderedIndex<Box>();
  private crossing = new OrderedIndex<Segment>();
  private labelEntries = new Map<string, IndexEntry<Box>>();
  /** Whether the indexes hold what the entries say: not so after a layout that stopped halfway. */
  private whole = true;
  /** Counts the carries, to mark the items each takes over. */
  private carries = 0;

  /**
   * Whether the labels searched now keep their last places: each sees the same labels before it
   * as last time, but for labels no longer searched (a label pinned since), whose boxes go into
   * `dirty`, and labels searched anew, whose boxes go there once placed. That holds while the
   * labels searched both times come in the same order. Entries of labels gone from the search,
   * or now at another place in the order, leave the index: a label at a later place in the last
   * order must not be seen by the labels now before it.
   */
  private keptInOrder(pending: readonly string[], dirty: number[]): boolean {
    const order = this.order;
    if (pending.length === order.length && pending.every((id, i) => order[i] === id)) return true;
    const lastAt = new Map<string, number>();
    order.forEach((id, i) => lastAt.set(id, i));
    const nowAt = new Map<string, number>();
    pending.forEach((id, i) => nowAt.set(id, i));
    // A transition's id again (ids may repeat): the labels cannot be told apart by id.
    if (lastAt.size !== order.length || nowAt.size !== pending.length) return false;
    let last = -1;
    for (const id of pending) {
      const at = lastAt.get(id);
      if (at === undefined) continue;
      if (at < last) return false;
      last = at;
    }
    for (const [id, entry] of this.labelEntries) {
      const at = nowAt.get(id);
      if (at === undefined) {
        removeEntry(entry);
        const gone = this.labels.get(id);
        if (gone) dirty.push(...gone.box);
      } else if (entry.order !== at) removeEntry(entry);
    }
    return true;
  }

  /**
   * The last layout's box in place of every equal one of `placed`: a label that stayed where it
   * was is then the same object, which what draws it and what compares layouts find at once.
   */
  keepBoxes(placed: Map<string, LabelBox>): void {
    const was = this.boxes;
    if (was.size > 0) {
      for (const [id, box] of placed) {
        const old = was.get(id);
        if (old !== undefined && old !== box && sameLabelBox(old, box) && plainLabelBox(box) && plainLabelBox(old)) placed.set(id, old);
      }
    }
    this.boxes = new Map(placed);
  }

  carry(
    states: ReadonlyMap<string, StateGeometry>,
    reserved: readonly Box[],
    segments: readonly Segment[],
    pinned: readonly [string, Box][],
    pending: readonly string[],
  ) {
    const scene = emptyScene();
    if (!this.whole) {
      this.scene = emptyScene();
      this.labels = new Map();
      this.order = [];
      this.blocking = new OrderedIndex();
      this.crossing = new OrderedIndex();
      this.labelEntries = new Map();
    }
    this.whole = false;
    const last = this.scene;
    const dirty: number[] = [];
    const { blocking, crossing } = this;
    const stamp = ++this.carries;
    let takenCount = 0;
    /** An item's entry in the index, taken over from the item it equals or made for it. */
    const enter = (item: LabelSceneItem, was: LabelSceneItem | null, kind: "box" | "segment" | null) => {
      if (was?.entry) item.entry = was.entry;
      else if (kind === "box") item.entry = blocking.add(item.from as Box, item.rect[0]!, item.rect[1]!, item.rect[2]!, item.rect[3]!, -1);
      else if (kind === "segment") item.entry = crossing.add(item.from as Segment, item.rect[0]!, item.rect[1]!, item.rect[2]!, item.rect[3]!, -1);
    };
    // The labels keep clear of these items wherever they stand in the lists: the very object of
    // the last layout is unchanged under any id (a box before it that gained a leader shifts the
    // ids, not the places); else the item under the same id with the same values. Whatever of the
    // last items is not taken over has changed or gone. The same object under the same id, the
    // common case, is found without the lookup by object, which is made only when first needed.
    let byObject: Map<object, LabelSceneItem> | null = null;
    const take = (item: LabelSceneItem) => {
      item.taken = stamp;
      takenCount++;
    };
    // `kind`: the index the item goes into (the boxes the labels keep clear of, the segments
    // they keep off), none for a box of numbers that are not finite, which the labels pass. The
    // values are read from the item only past the lookup by object, which most items meet.
    const add = (old: LabelSceneItem | undefined, from: object, kind: "box" | "segment" | null): LabelSceneItem => {
      let same = old !== undefined && old.from === from ? old : undefined;
      if (same === undefined) {
        if (!byObject) {
          byObject = new Map();
          const into = byObject;
          eachItem(last, (item) => into.set(item.from, item));
        }
        same = byObject.get(from);
      }
      if (same && same.taken !== stamp) {
        take(same);
        return same;
      }
      const segment = kind === "segment" ? (from as Segment) : null, box = from as Box;
      const v0 = segment ? segment[0][0] : box.x, v1 = segment ? segment[0][1] : box.y;
      const v2 = segment ? segment[1][0] : box.width, v3 = segment ? segment[1][1] : box.height;
      if (old && old.taken !== stamp && Object.is(old.v0, v0) && Object.is(old.v1, v1) && Object.is(old.v2, v2) && Object.is(old.v3, v3)) {
        take(old);
        const item: LabelSceneItem = { from, v0, v1, v2, v3, rect: old.rect, taken: stamp, entry: null };
        enter(item, old, kind);
        return item;
      }
      const item: LabelSceneItem = { from, v0, v1, v2, v3, rect: itemRect(kind === "segment", v0, v1, v2, v3), taken: 0, entry: null };
      enter(item, null, kind);
      dirty.push(...item.rect);
      return item;
    };
    const finiteBox = (b: Box) => finite(b.x) && finite(b.y) && finite(b.width) && finite(b.height);
    // Walked by forEach: no entry pair per state.
    states.forEach((s, id) => {
      if (usableState(s)) scene.states.set(id, add(last.states.get(id), s, "box"));
    });
    reserved.forEach((b, i) => scene.reserved.push(add(last.reserved[i], b, finiteBox(b) ? "box" : null)));
    segments.forEach((segment, i) => scene.segments.push(add(last.segments[i], segment, "segment")));
    for (const [id, b] of pinned) {
      // A transition's id again (ids may repeat): told apart by its count, so that every item stays in the scene.
      let key = id;
      for (let n = 2; scene.pinned.has(key); n++) key = `${id}\u0000${n}`;
      scene.pinned.set(key, add(last.pinned.get(key), b, "box"));
    }
    eachItem(last, (item) => {
      if (item.taken !== stamp && item.entry) removeEntry<unknown>(item.entry);
    });
    // A label's entry is seen by the labels after it: kept while its place in the order is the same.
    const lastLabels = this.labelEntries;
    const was = this.keptInOrder(pending, dirty) ? this.labels : new Map<string, KeptLabel>();
    if (was !== this.labels) for (const entry of lastLabels.values()) removeEntry(entry);
    const labelEntries = new Map<string, IndexEntry<Box>>();
    let position = 0;
    if (takenCount !== sceneSize(last)) {
      eachItem(last, (old) => {
        if (old.taken !== stamp) dirty.push(...old.rect);
      });
    }
    const labels = new Map<string, KeptLabel>();
    /** What the search of the label being placed noted, until it is placed. */
    let searched: Rejecting[] | null = null;
    const meets = (x0: number, y0: number, x1: number, y1: number) => {
      if (!(Number.isFinite(x0) && Number.isFinite(y0) && Number.isFinite(x1) && Number.isFinite(y1))) return true;
      for (let i = 0; i < dirty.length; i += 4) {
        // Unknown numbers of a change meet everything.
        if (!(dirty[i + 2]! < x0 || dirty[i]! > x1 || dirty[i + 3]! < y0 || dirty[i + 1]! > y1)) return true;
      }
      return false;
    };
    return {
      /** The label's last place, when its own box (centred where its rings are) and nothing its search looked at changed. */
      kept: (id: string, own: Box): KeptLabel | null => {
        const old = was.get(id);
        if (!old || old.spot === null || old.ring >= LABEL_RINGS) return null;
        if (!Object.is(old.preferred[0], own.x) || !Object.is(old.preferred[1], own.y) || !Object.is(old.size[0], own.width) || !Object.is(old.size[1], own.height)) return null;
        // Every candidate tried lies within `ring` steps of the preferred place; what its tests
        // read lies within the clearance or the segment margin of it (a unit more, against rounding).
        const [px, py] = old.preferred;
        const hw = old.size[0] / 2 + LABEL_STEP * old.ring + Math.max(CLEARANCE, SEGMENT_MARGIN) + 1;
        const hh = old.size[1] / 2 + LABEL_STEP * old.ring + Math.max(CLEARANCE, SEGMENT_MARGIN) + 1;
        return meets(px - hw, py - hh, px + hw, py + hh) ? null : old;
      },
      placed: (id: string, preferred: Point, b: Box, spot: Point | null, ring: number) => {
        const x0 = b.x - b.width / 2, y0 = b.y - b.height / 2, x1 = b.x + b.width / 2, y1 = b.y + b.height / 2;
        const old = was.get(id);
        const moved = !old || !(Object.is(old.box[0], x0) && Object.is(old.box[1], y0) && Object.is(old.box[2], x1) && Object.is(old.box[3], y1));
        if (moved) {
          dirty.push(x0, y0, x1, y1);
          if (old) dirty.push(...old.box);
        }
        // The entry of the same box at the same place in the order stays; else a new one.
        const entry = lastLabels.get(id);
        if (entry && entry.alive && !moved && entry.order === position) labelEntries.set(id, entry);
        else {
          if (entry) removeEntry(entry);
          labelEntries.set(id, blocking.add(b, x0, y0, x1, y1, position));
        }
        position++;
        // A label placed as before, without a search, keeps its record; a search's notes are its own.
        const rejects = searched;
        searched = null;
        const unchanged = old !== undefined && !moved && rejects === null && old.ring === ring && samePair(old.preferred, preferred) && Object.is(old.size[0], b.width) && Object.is(old.size[1], b.height) &&
          (old.spot === null ? spot === null : spot !== null && samePair(old.spot, spot));
        labels.set(id, unchanged ? old : { preferred, size: [b.width, b.height], spot: spot ? [spot[0], spot[1]] : null, ring, rejects, box: moved ? [x0, y0, x1, y1] : old.box });
      },
      /**
       * The label's search among every item and the labels before it, taking what rejected each
       * place last time from the last search around the same box.
       */
      search: (id: string, own: Box): [Point, number] | null => {
        const old = was.get(id);
        const notes = old && samePair(old.preferred, [own.x, own.y]) && Object.is(old.size[0], own.width) && Object.is(old.size[1], own.height) ? old.rejects : null;
        const rejects: Rejecting[] = [];
        const found = recordedSearch(own, blocking.entriesBefore(position), crossing.entriesBefore(Infinity), position, notes, rejects);
        searched = rejects;
        return found;
      },
      finish: () => {
        this.scene = scene;
        this.labels = labels;
        this.order = [...pending];
        this.labelEntries = labelEntries;
        this.whole = true;
      },
    };
  }
}

function rightOfAll(obstacles: readonly Box[], segments: readonly Segment[]): number {
  let right = 0;
  for (const o of obstacles) right = Math.max(right, o.x + o.width / 2);
  for (const s of segments) right = Math.max(right, s[0][0], s[1][0]);
  return right;
}

/** How close a leader may come to a curve or another leader before it counts as touching. */
export const TOUCH = 4;

/** Whether two segments come within `tolerance` of each other. */
export function segmentsTouch(a: Segment, b: Segment, tolerance = TOUCH): boolean {
  return touchesPoints(a, b[0], b[1], tolerance);
}

/** `segmentsTouch` of `a` and the segment from `b0` to `b1`, for callers that hold its ends alone. */
export function touchesPoints(a: Segment, b0: Point, b1: Point, tolerance = TOUCH): boolean {
  const v = ENDS;
  v[0] = b0[0];
  v[1] = b0[1];
  v[2] = b1[0];
  v[3] = b1[1];
  return touchesSamples(a, v, 0, tolerance);
}

/** `segmentsTouch` of `a` and the segment from sample `k` to `k + 1` (as for `samplesCrossBox`). */
export function touchesSamples(a: Segment, xy: Float64Array, k: number, tolerance = TOUCH): boolean {
  // Coordinates read by index and the side tests written out: nothing is allocated per call.
  const a0 = a[0], a1 = a[1];
  const ax0 = a0[0], ay0 = a0[1], ax1 = a1[0], ay1 = a1[1];
  const o = 2 * k;
  const bx0 = xy[o]!, by0 = xy[o + 1]!, bx1 = xy[o + 2]!, by1 = xy[o + 3]!;
  if (Math.min(ax0, ax1) - tolerance > Math.max(bx0, bx1) || Math.min(bx0, bx1) - tolerance > Math.max(ax0, ax1)) return false;
  if (Math.min(ay0, ay1) - tolerance > Math.max(by0, by1) || Math.min(by0, by1) - tolerance > Math.max(ay0, ay1)) return false;
  const d1 = (ax1 - ax0) * (by0 - ay0) - (ay1 - ay0) * (bx0 - ax0);
  const d2 = (ax1 - ax0) * (by1 - ay0) - (ay1 - ay0) * (bx1 - ax0);
  const d3 = (bx1 - bx0) * (ay0 - by0) - (by1 - by0) * (ax0 - bx0);
  const d4 = (bx1 - bx0) * (ay1 - by0) - (by1 - by0) * (ax1 - bx0);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  const w = NEAR;
  w[0] = ax0;
  w[1] = ay0;
  w[2] = ax1;
  w[3] = ay1;
  w[4] = bx0;
  w[5] = by0;
  w[6] = bx1;
  w[7] = by1;
  w[8] = tolerance * tolerance;
  // Each end of one segment against the other.
  return near(w, 0, 4) || near(w, 2, 4) || near(w, 4, 0) || near(w, 6, 0);
}

/**
 * Whether the point at `p` of `w` lies closer to the segment of the two points from `s` than the
 * square root of `w[8]`.
 */
function near(w: Float64Array, p: number, s: number): boolean {
  const px = w[p]!, py = w[p + 1]!, ax = w[s]!, ay = w[s + 1]!, bx = w[s + 2]!, by = w[s + 3]!, reach = w[8]!;
  const dx = bx - ax;
  const dy = by - ay;
  const length = dx * dx + dy * dy;
  // The clamp written out: a call would box its numbers.
  const u = length > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / length)) : 0;
  const ex = px - (ax + u * dx);
  const ey = py - (ay + u * dy);
  return ex * ex + ey * ey < reach;
}

export interface FittedName {
  lines: string[];
  fontSize: number;
  /** Each line's vertical offset from the state's centre, world units. */
  offsets: number[];
}

const NAME_FILL = 0.88;
const MAX_NAME_LINES = 12;

/** Positions right after a "_" that another character other than "_" follows. */
function nameBreaks(name: string): number[] {
  const breaks: number[] = [];
  for (let i = 0; i + 1 < name.length; i++) if (name[i] === "_" && name[i + 1] !== "_") breaks.push(i + 1);
  return breaks;
}

function nameLines(name: string, u: number, breaks: readonly number[]): string[] {
  const length = name.length / u;
  const reach = Math.max(1, 0.4 * length);
  const cuts: number[] = [];
  for (let j = 1; j < u; j++) {
    const even = Math.round(j * length);
    let cut = even;
    let distance = Infinity;
    for (const b of breaks) {
      const d = Math.abs(b - even);
      if (d <= reach && d < distance) {
        distance = d;
        cut = b;
      }
    }
    const previous = cuts[cuts.length - 1] ?? 0;
    cuts.push(cut > previous && cut < name.length ? cut : Math.min(name.length, Math.max(previous + 1, even)));
  }
  const lines: string[] = [];
  let from = 0;
  for (const cut of [...cuts, name.length]) {
    lines.push(name.slice(from, cut));
    from = cut;
  }
  return lines.filter((line) => line !== "");
}

/** Fits a state's name into its ellipse: one line or several broken after underscores, as large as fits. */
export function fitStateName(
  name: string,
  size: { width: number; height: number },
  nominal: number,
  measure: Measure = estimateMeasure,
  nested = false,
  font?: string,
): FittedName {
  const t = positive(nominal) ? nominal : 16;
  if (name === "" || !positive(size.width) || !positive(size.height)) return { lines: name === "" ? [] : [name], fontSize: t, offsets: name === "" ? [] : [0] };
  const breaks = nameBreaks(name);
  const lift = nested ? 0.5 : 0;
  const candidate = (u: number) => {
    const lines = nameLines(name, u, breaks);
    const ems = lines.map((_, i) => (i - (lines.length - 1) / 2) * LINE_HEIGHT - lift);
    let fontSize = t;
    lines.forEach((line, i) => {
      const across = measure(line, 1, font) / size.width;
      const down = ((Math.abs(ems[i]!) + 0.65) * 2) / size.height;
      fontSize = Math.min(fontSize, NAME_FILL / Math.hypot(across, down));
    });
    return { lines, ems, fontSize };
  };
  const finish = (c: ReturnType<typeof candidate>): FittedName => ({
    lines: c.lines,
    fontSize: c.fontSize,
    offsets: c.ems.map((em) => em * c.fontSize),
  });
  const candidates: ReturnType<typeof candidate>[] = [];
  let best: ReturnType<typeof candidate> | null = null;
  const most = Math.min(MAX_NAME_LINES, [...name].length);
  for (let u = 1; u <= most; u++) {
    const c = candidate(u);
    if (u === 1 && breaks.length === 0 && c.fontSize >= 0.65 * t && c.fontSize >= 10) return finish(c);
    if (c.fontSize >= 0.85 * t) return finish(c);
    candidates.push(c);
    if (best === null || c.fontSize > best.fontSize + 0.01) best = c;
  }
  const good = candidates.find((c) => c.fontSize >= 0.85 * best!.fontSize);
  return finish(good ?? best!);
}
