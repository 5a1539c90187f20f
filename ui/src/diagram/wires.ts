// Routing every wire of a view at once: cached paths are kept while they stay valid against the
// wires placed before them, the rest are routed in order. Also the checks the engine applies to
// stored routes, so an editor can refuse what the engine would.
import type { Point, SignalRoutes } from "../records/presentation.ts";
import {
  type Box,
  leadPoint,
  type LegInput,
  type LegRead,
  wholeGridFits,
  MAX_ROUTES,
  MAX_WAYPOINTS,
  type Obstacle,
  OccupiedIndex,
  type OccupiedMark,
  pathSegments,
  preferredApplies,
  type RouteGeometry,
  segmentBlocked,
  type Segment,
  TOO_MANY_ROUTES_SENTENCE,
  WAYPOINTS_SENTENCE,
  wirePathIndexed,
  windowExceeds,
  type XY,
} from "./router.ts";
import { BlockingRuns, Changes, changedAt, ListChanges, ObstacleIndex } from "./route-reuse.ts";

export interface WireRequest {
  readonly id: string;
  readonly geometry: RouteGeometry;
  readonly waypoints: readonly Point[];
}

export interface CachedRoute {
  readonly signature: string;
  readonly path: string;
}

export type RouteCache = ReadonlyMap<string, CachedRoute>;

export interface RoutedWires {
  readonly paths: ReadonlyMap<string, string | null>;
  /** Each wire's geometry for editing: its path preferred, every other wire occupied. */
  readonly geometry: ReadonlyMap<string, RouteGeometry>;
  readonly cache: RouteCache;
  readonly reused: readonly string[];
  /** Wires whose earlier "no route" held because nothing the search reads had changed. */
  readonly keptFailures: readonly string[];
}

/**
 * A wire that found no route, with everything its search read besides its signature: the
 * search reads the obstacles, the clearance lane, the terminals of other nets and every wire
 * placed before it, and those lie outside the signature, so a failure is kept only while all of
 * them are equal.
 */
interface Failure {
  readonly signature: string;
  readonly extras: string;
  readonly obstacles: readonly Obstacle[];
  readonly placed: Placed;
  /** A search that read only near its leg: the box it read and all it found there. */
  readonly region?: Box;
  readonly world?: Float64Array;
  /** The wires placed before it with a piece in that box, in the order placed, and the fixed segments there. */
  readonly wiresWithin?: readonly PlacedWire[];
  readonly fixed?: readonly Segment[];
  /** Whether that search came as far as its grid, which it took from near the leg. */
  readonly gridded?: boolean;
  /** Windows whose grids exceeded the cell limit: the failure holds while they still do. */
  readonly exceeding?: readonly Box[];
  /** The leads with a run in that box, whichever side of it their contacts lie. */
  readonly leads?: string;
}

/** The numbers of a box's world, written down, or compared with written ones as they come. */
class WorldCursor {
  readonly out: number[] = [];
  private against: Float64Array | null = null;
  private i = 0;
  same = true;

  reset(against: Float64Array | null) {
    this.out.length = 0;
    this.against = against;
    this.i = 0;
    this.same = true;
  }

  put(v: number): boolean {
    if (!this.against) {
      this.out.push(v);
      return true;
    }
    const w = this.against[this.i++];
    if (!(w === v || (w !== w && v !== v && w !== undefined))) this.same = false;
    return this.same;
  }

  /** Whether the world compared equals the written one to its end. */
  get complete(): boolean {
    return this.same && this.against !== null && this.i === this.against.length;
  }
}

const cursor = new WorldCursor();

/** Puts the obstacles and other nets' terminals that meet a box; false on a difference. */
function putWorld(r: Box, obstacles: readonly Obstacle[], terminals: TerminalIndex, net: string): boolean {
  const c = cursor;
  for (const o of obstacles) {
    if (o.x + o.width / 2 < r.x0 || o.x - o.width / 2 > r.x1 || o.y + o.height / 2 < r.y0 || o.y - o.height / 2 > r.y1) continue;
    if (!(c.put(o.x) && c.put(o.y) && c.put(o.width) && c.put(o.height))) return false;
  }
  if (!c.put(Infinity)) return false;
  const { order, xs } = terminals.byPlace();
  for (let k = firstAtLeast(xs, r.x0); k < order.length && xs[k]! <= r.x1; k++) {
    const t = order[k]!;
    if (t.net !== net && t.y >= r.y0 && t.y <= r.y1 && !(c.put(t.x) && c.put(t.y))) return false;
  }
  return true;
}

/** The first index whose value is at least v in ascending values. */
function firstAtLeast(values: Float64Array, v: number): number {
  let lo = 0, hi = values.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid]! < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const obstacleIndexes = new WeakMap<readonly Obstacle[], ObstacleIndex>();

/** Whether a segment crosses an obstacle of the list (but the excepted ones), as `segmentBlocked` answers. */
function crossesObstacle(a: XY, b: XY, obstacles: readonly Obstacle[], except: Obstacle | null, alsoExcept: Obstacle | null): boolean {
  let index = obstacleIndexes.get(obstacles);
  if (!index && obstacles.length > 64) obstacleIndexes.set(obstacles, (index = new ObstacleIndex(obstacles)));
  return index?.crosses(a, b, except, alsoExcept) ?? segmentBlocked(a, b, obstacles, [], except, alsoExcept);
}

/** The obstacles and terminals of a box, written down. */
function worldWithin(r: Box, obstacles: readonly Obstacle[], terminals: TerminalIndex, net: string): Float64Array {
  cursor.reset(null);
  putWorld(r, obstacles, terminals, net);
  return Float64Array.from(cursor.out);
}

/** Whether the obstacles and terminals of a box are the ones written down. */
function sameWorld(r: Box, world: Float64Array, obstacles: readonly Obstacle[], terminals: TerminalIndex, net: string): boolean {
  cursor.reset(world);
  return putWorld(r, obstacles, terminals, net) && cursor.complete;
}

/**
 * A wire placed during a routing, with the box of its pieces. What a search reads of the occupied
 * runs in a box comes from the fixed segments and, in the order placed, the placed wires with a
 * piece in the box: the same such wires with the same paths give the same runs there.
 */
class PlacedWire {
  #box: Box | null = null;

  constructor(readonly id: string, readonly net: string, readonly path: string, readonly segments: readonly Segment[]) {}

  /** Found once a failure's box is compared with it: most routings have none. */
  get box(): Box {
    if (this.#box) return this.#box;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const { from: a, to: b } of this.segments) {
      if (!(Number.isFinite(a.x) && Number.isFinite(a.y) && Number.isFinite(b.x) && Number.isFinite(b.y))) continue;
      x0 = Math.min(x0, a.x, b.x); y0 = Math.min(y0, a.y, b.y); x1 = Math.max(x1, a.x, b.x); y1 = Math.max(y1, a.y, b.y);
    }
    return (this.#box = { x0, y0, x1, y1 });
  }
}

/** The runs of an index meeting a box, written down. */
function runsWithin(index: OccupiedIndex, r: Box): string {
  const out: (string | number)[] = [];
  for (const horizontal of [true, false]) {
    index.eachRunWithin(horizontal, r.x0, r.y0, r.x1, r.y1, (line, lo, hi, _a, _b, net) => {
      out.push(horizontal ? 1 : 0, line, lo, hi, net);
      return true;
    });
  }
  return JSON.stringify(out);
}

/** Whether a segment has a run meeting the box, as the occupied index finds runs. */
function segmentMeets(s: Segment, r: Box): boolean {
  const { from: a, to: b } = s;
  if (!(Number.isFinite(a.x) && Number.isFinite(a.y) && Number.isFinite(b.x) && Number.isFinite(b.y))) return false;
  if (a.x === b.x && a.y === b.y) return false;
  return Math.max(a.x, b.x) >= r.x0 && Math.min(a.x, b.x) <= r.x1 && Math.max(a.y, b.y) >= r.y0 && Math.min(a.y, b.y) <= r.y1;
}

function placedMeets(w: PlacedWire, r: Box): boolean {
  const b = w.box;
  if (b.x1 < r.x0 || b.x0 > r.x1 || b.y1 < r.y0 || b.y0 > r.y1) return false;
  for (const s of w.segments) if (segmentMeets(s, r)) return true;
  return false;
}

/** The placed wires with a piece in the box, in the order placed. */
function wiresWithin(placed: readonly PlacedWire[], r: Box): PlacedWire[] {
  const out: PlacedWire[] = [];
  for (const w of placed) if (placedMeets(w, r)) out.push(w);
  return out;
}

/** Whether the placed wires with a piece in the box are the ones written down, paths and order. */
function sameWiresWithin(placed: readonly PlacedWire[], r: Box, written: readonly PlacedWire[]): boolean {
  let k = 0;
  for (const w of placed) {
    if (!placedMeets(w, r)) continue;
    const v = written[k++];
    if (!v || !(v === w || (v.id === w.id && v.net === w.net && v.path === w.path))) return false;
  }
  return k === written.length;
}

/** The wires placed so far, id to net and path: with the fixed segments, the occupied list. */
type Placed = ReadonlyMap<string, string>;

interface Failures {
  readonly terminals: readonly Terminal[];
  readonly fixed: readonly Segment[];
  readonly entries: ReadonlyMap<string, Failure>;
  /**
   * Failures of searches that read only near their leg, newest first: each holds whatever else
   * changed, so the layouts of one gesture share them, whichever cache they start from.
   */
  readonly nearby: Map<string, Failure[]>;
}

/** Failures kept per wire across the layouts of a gesture. */
const NEARBY_PER_WIRE = 4;

/** Failures ride beside the cache they were found with, so the cache's entries stay paths. */
const failuresOf = new WeakMap<RouteCache, Failures>();

/** What the search of a wire reads of its geometry that its signature leaves out. */
function failureExtras(geometry: RouteGeometry): string {
  return JSON.stringify([
    geometry.lane ?? 0, geometry.grid === undefined, geometry.preferredPath ?? null, geometry.preferredPoints ?? null,
  ]);
}

function sameObstacles(a: readonly Obstacle[], b: readonly Obstacle[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const p = a[i]!, q = b[i]!;
    if (p.x !== q.x || p.y !== q.y || p.width !== q.width || p.height !== q.height) return false;
  }
  return true;
}

const sameTerminal = (p: Terminal, q: Terminal) => p.x === q.x && p.y === q.y && p.net === q.net;

function sameTerminals(a: readonly Terminal[], b: readonly Terminal[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !sameTerminal(a[i]!, b[i]!)) return false;
  return true;
}

const sameXY = (a: XY, b: XY) => a.x === b.x && a.y === b.y;
const sameSegment = (p: Segment, q: Segment) =>
  sameXY(p.from, q.from) && sameXY(p.to, q.to) && p.net === q.net && p.startTerminal === q.startTerminal && p.endTerminal === q.endTerminal;

function sameSegments(a: readonly Segment[], b: readonly Segment[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !sameSegment(a[i]!, b[i]!)) return false;
  return true;
}

function samePlaced(a: Placed, b: Placed): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [id, text] of a) if (b.get(id) !== text) return false;
  return true;
}

const box = (o: Obstacle | null | undefined) => (o ? [o.x, o.y, o.width, o.height] : null);

/** What a cached path depends on besides the wires and blocks around it. */
export function routeSignature(geometry: RouteGeometry, waypoints: readonly Point[]): string {
  return JSON.stringify([
    geometry.from, geometry.to, box(geometry.fromBlock), box(geometry.toBlock),
    geometry.grid ?? null, geometry.net ?? "", waypoints,
  ]);
}

interface Terminal {
  readonly x: number;
  readonly y: number;
  readonly net: string;
}

/** Per terminal index, the terminals of all nets but one, by that net (kept beside it, as answers are not contents). */
const otherNetsOf = new WeakMap<TerminalIndex, Map<string, readonly XY[]>>();

/** Wire ends by line, to find another net's terminal on a segment without scanning them all. */
class TerminalIndex {
  private readonly byY = new Map<number, Terminal[]>();
  private readonly byX = new Map<number, Terminal[]>();
  readonly all: Terminal[] = [];

  add(t: Terminal) {
    if (!Number.isFinite(t.x) || !Number.isFinite(t.y)) return;
    this.sorted = null;
    otherNetsOf.delete(this);
    this.all.push(t);
    for (const [map, key] of [[this.byY, t.y], [this.byX, t.x]] as const) {
      const list = map.get(key);
      if (list) list.push(t);
      else map.set(key, [t]);
    }
  }

  private sorted: { order: Terminal[]; xs: Float64Array } | null = null;

  /** All terminals by x, ties in the order added (once every terminal is in). */
  byPlace(): { order: Terminal[]; xs: Float64Array } {
    if (!this.sorted) {
      const order = [...this.all].sort((p, q) => p.x - q.x);
      this.sorted = { order, xs: Float64Array.from(order, (t) => t.x) };
    }
    return this.sorted;
  }

  /** The terminals of every other net (the same list for a net while no terminal is added). */
  otherNets(net: string): readonly XY[] {
    let lists = otherNetsOf.get(this);
    if (!lists) otherNetsOf.set(this, (lists = new Map()));
    let list = lists.get(net);
    if (!list) {
      const others: Terminal[] = [];
      for (const t of this.all) if (t.net !== net) others.push(t);
      lists.set(net, (list = others));
    }
    return list;
  }

  /** Whether a terminal of another net lies on the axis-aligned segment a–b. */
  onSegment(a: XY, b: XY, net: string): boolean {
    const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x), y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
    if (a.y === b.y) {
      for (const t of this.byY.get(a.y) ?? []) if (t.net !== net && t.x >= x0 && t.x <= x1) return true;
    } else {
      for (const t of this.byX.get(a.x) ?? []) if (t.net !== net && t.y >= y0 && t.y <= y1) return true;
    }
    return false;
  }
}

const onGrid = (v: number, grid: number) => Number.isFinite(v) && Math.abs(v / grid - Math.round(v / grid)) <= 0.000001;
const inBox = (p: XY, s: Segment) =>
  p.x >= Math.min(s.from.x, s.to.x) && p.x <= Math.max(s.from.x, s.to.x) && p.y >= Math.min(s.from.y, s.to.y) && p.y <= Math.max(s.from.y, s.to.y);

/** Whether a cached path still holds against the wires placed so far. */
function stillValid(geometry: RouteGeometry, segments: readonly Segment[], occupied: Pick<BlockingRuns, "blocks">, terminals: TerminalIndex): boolean {
  const grid = geometry.grid ?? 1;
  if (!(Number.isFinite(grid) && grid > 0) || segments.length === 0) return false;
  const { from, to } = geometry;
  const first = segments[0]!, last = segments[segments.length - 1]!;
  if (first.from.x !== from.x || first.from.y !== from.y || last.to.x !== to.x || last.to.y !== to.y) return false;
  if (!inBox(leadPoint(from, geometry.fromBlock, grid), first) || !inBox(leadPoint(to, geometry.toBlock, grid), last)) return false;
  const net = geometry.net ?? "";
  for (let i = 0; i < segments.length; i++) {
    const { from: a, to: b } = segments[i]!;
    if (a.x !== b.x && a.y !== b.y) return false;
    if (!onGrid(a.x, grid) || !onGrid(a.y, grid) || !onGrid(b.x, grid) || !onGrid(b.y, grid)) return false;
    if (occupied.blocks(a, b, net)) return false;
    if (terminals.onSegment(a, b, net)) return false;
    const fromBlock = i === 0 ? geometry.fromBlock : null;
    const toBlock = i === segments.length - 1 ? geometry.toBlock : null;
    if (crossesObstacle(a, b, geometry.obstacles, fromBlock ?? null, toBlock ?? null)) return false;
  }
  return true;
}

/** The legs of a wire through its snapped waypoints, as its search takes them. */
function legsOf(w: WireRequest, occupied: OccupiedIndex, blockedPoints: readonly XY[]): LegInput[] {
  const g = w.geometry, grid = g.grid ?? 1, net = g.net ?? "";
  const snapped = (v: number) => (g.grid !== undefined ? Math.round(v / grid) * grid : v);
  const stops: XY[] = [g.from, ...w.waypoints.map((p) => ({ x: snapped(p[0]), y: snapped(p[1]) })), g.to];
  const legs: LegInput[] = [];
  for (let k = 0; k + 1 < stops.length; k++) {
    legs.push({
      from: k === 0 ? g.from : stops[k]!, to: k + 2 === stops.length ? g.to : stops[k + 1]!, obstacles: g.obstacles,
      fromBlock: k === 0 ? g.fromBlock : null, toBlock: k + 2 === stops.length ? g.toBlock : null,
      lane: g.lane ?? 0, grid, net, occupied, blockedPoints,
    });
  }
  return legs;
}

const alongOtherLeads = (segments: readonly Segment[], leads: BlockingRuns, net: string) => segments.some((s) => leads.blocks(s.from, s.to, net));

/**
 * Whether a cached path that runs along another net's lead is refused there, as the layout keeps
 * leads clear: in a large view, where a leg's search takes a window, or everywhere when the view
 * is routed with every lead reserved. Else a small view's paths may run there, as its search lets them.
 */
function onOtherLeads(w: WireRequest, occupied: OccupiedIndex, terminals: TerminalIndex, reserving: boolean): boolean {
  const net = w.geometry.net ?? "";
  if (reserving) return true;
  // Which leg holds the run matters not: the grid of a whole view is the same for all its legs but for their ends.
  return legsOf(w, occupied, terminals.otherNets(net)).some((leg) => !wholeGridFits(leg));
}

/** Editing geometry: the occupied wires and blocked ends are gathered only when read. */
class EditingGeometry implements RouteGeometry {
  private occupiedList: Segment[] | null = null;
  private blockedList: readonly XY[] | null = null;
  readonly from; readonly to; readonly obstacles; readonly fromBlock; readonly toBlock;
  readonly lane; readonly grid; readonly net;

  constructor(
    private readonly base: RouteGeometry,
    readonly preferredPath: string | null,
    readonly preferredPoints: readonly Point[],
    private readonly index: number,
    private readonly fixed: readonly Segment[],
    private readonly wireSegments: readonly (readonly Segment[])[],
    private readonly terminals: TerminalIndex,
    readonly leads: OccupiedIndex,
    readonly reserveAlways: boolean,
  ) {
    this.from = base.from; this.to = base.to; this.obstacles = base.obstacles;
    this.fromBlock = base.fromBlock; this.toBlock = base.toBlock;
    this.lane = base.lane; this.grid = base.grid; this.net = base.net;
  }

  get occupied(): readonly Segment[] {
    if (!this.occupiedList) {
      const list = [...this.fixed];
      this.wireSegments.forEach((segments, i) => { if (i !== this.index) list.push(...segments); });
      this.occupiedList = list;
    }
    return this.occupiedList;
  }

  get blockedPoints(): readonly XY[] {
    return (this.blockedList ??= this.terminals.otherNets(this.net ?? ""));
  }

  /**
   * Whether a routing's search of wire `g` reads what a search against this geometry reads: the
   * same ends, blocks, lane and net, the same other nets' terminals and leads, and an occupied
   * index of the same fixed segments and then the same paths of the other wires in the same
   * order (an index answers by the segments put in and their order alone).
   */
  readsAs(g: RouteGeometry, fixed: readonly Segment[], placed: readonly (readonly Segment[])[], terminals: TerminalIndex, leads: OccupiedIndex, reserving: boolean): boolean {
    const b = this.base;
    if (g !== b && !(
      g.from === b.from && g.to === b.to && g.obstacles === b.obstacles && (g.fromBlock ?? null) === (b.fromBlock ?? null) &&
      (g.toBlock ?? null) === (b.toBlock ?? null) && g.lane === b.lane && g.grid === b.grid && g.net === b.net
    )) return false;
    if (reserving !== this.reserveAlways) return false;
    if (leads !== this.leads && !sameSegments(leads.segments, this.leads.segments)) return false;
    if (terminals !== this.terminals && !sameTerminals(terminals.all, this.terminals.all)) return false;
    if (fixed !== this.fixed && !sameSegments(fixed, this.fixed)) return false;
    // Wires without a path add nothing to either.
    let k = 0;
    for (let j = 0; j < this.wireSegments.length; j++) {
      const own = this.wireSegments[j]!;
      if (j === this.index || own.length === 0) continue;
      while (k < placed.length && placed[k]!.length === 0) k++;
      const now = placed[k++];
      if (now === undefined || (now !== own && !sameSegments(now, own))) return false;
    }
    while (k < placed.length && placed[k]!.length === 0) k++;
    return k === placed.length;
  }
}

/**
 * The route editor checks each move of a drag against the geometry the drag started with, and the
 * preview's routing then searches the same wire through the same waypoints: while that routing
 * reads what the geometry holds (`readsAs`), one search answers both. The geometry checked last
 * is the one a routing looks at; per geometry, the last search through waypoints is kept.
 */
const searchedThrough = new WeakMap<EditingGeometry, { readonly points: string; readonly path: string | null }>();
let checkedLast: WeakRef<EditingGeometry> | null = null;

/** The path a search through `points` found against this geometry's wires, or undefined when none is known. */
export function searchedPath(geometry: RouteGeometry, waypoints: readonly Point[], points: string): string | null | undefined {
  if (!(geometry instanceof EditingGeometry)) return undefined;
  if (checkedLast?.deref() !== geometry) checkedLast = new WeakRef(geometry);
  const known = searchedThrough.get(geometry);
  return known?.points === points && !preferredApplies(geometry, waypoints) ? known.path : undefined;
}

/** A routing's search of wire `w`, answered by the check's search when the routing reads what the check read. */
function searchAsChecked(
  editing: EditingGeometry, w: WireRequest, fixed: readonly Segment[], placed: readonly (readonly Segment[])[],
  terminals: TerminalIndex, leads: OccupiedIndex, reserving: boolean, search: () => string | null,
): string | null {
  if (preferredApplies(w.geometry, w.waypoints) || !editing.readsAs(w.geometry, fixed, placed, terminals, leads, reserving)) return search();
  const points = JSON.stringify(w.waypoints);
  const known = searchedThrough.get(editing);
  if (known?.points === points) return known.path;
  const path = search();
  noteSearchedPath(editing, w.waypoints, points, path);
  return path;
}

/** Keeps what a search through `points` found against this geometry's wires (not its preferred path). */
export function noteSearchedPath(geometry: RouteGeometry, waypoints: readonly Point[], points: string, path: string | null): void {
  if (geometry instanceof EditingGeometry && !preferredApplies(geometry, waypoints)) searchedThrough.set(geometry, { points, path });
}

/**
 * A routing and all it read: the routability check of a dropped block asks again for the routing
 * the drag's last frame did, from the same cache with the same wires.
 */
interface LastRun {
  readonly previous: RouteCache | null | undefined;
  readonly fixed: readonly Segment[];
  readonly keys: readonly string[];
  readonly obstacles: readonly (readonly Obstacle[])[];
  readonly result: RoutedWires;
  readonly wireSegments: readonly (readonly Segment[])[];
  readonly terminals: TerminalIndex;
  readonly leads: OccupiedIndex;
  readonly reserving: boolean;
}

/** What a routing placed, wire by wire, and what it read besides the placed wires. */
interface ReuseMemo {
  readonly ids: readonly string[];
  readonly signatures: readonly string[];
  readonly obstacles: readonly (readonly Obstacle[])[];
  /** The wires' geometry objects, as given. */
  readonly geometries: readonly RouteGeometry[];
  readonly excepted: readonly string[];
  /** Valid against all placed before it, by a check that read no placed wire but through the blocking runs. */
  readonly kept: readonly boolean[];
  /** Routed by search, so placed after every reused wire. */
  readonly late: readonly boolean[];
  /** The place of the last wire reused (-1 for none): only wires before it were placed early. */
  readonly lastEarly: number;
  /** The cache entry whose path it placed, or null. */
  readonly entries: readonly (CachedRoute | null)[];
  /** The paths placed, as segments (none for a wire not placed). */
  readonly segments: readonly (readonly Segment[])[];
  readonly fixed: readonly Segment[];
  readonly terminals: readonly Terminal[];
  readonly terminalIndex: TerminalIndex;
  readonly leads: readonly Segment[];
  readonly leadRuns: LeadRuns;
  /**
   * The routing's occupied index, for the next routing that places the same wires in its reuse
   * pass to take over (once: it goes on to change it). Marked where the reuse pass ended.
   */
  handoff: OccupiedHandoff | null;
}

interface OccupiedHandoff {
  readonly mark: OccupiedMark;
  readonly fixed: readonly Segment[];
  /** The paths the reuse pass placed, in the order placed. */
  readonly placed: readonly (readonly Segment[])[];
}

/** Whether two reuse passes placed the same paths in the same order. */
function samePlacedPaths(a: readonly (readonly Segment[])[], b: readonly (readonly Segment[])[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !sameSegments(a[i]!, b[i]!)) return false;
  return true;
}

const placesInLists = new WeakMap<readonly Obstacle[], Map<Obstacle, number>>();

/** Where in its obstacle list a wire's end blocks stand: the validity check excepts them there alone. */
function exceptedAt(g: RouteGeometry): string {
  const list = g.obstacles;
  if (!Array.isArray(list)) return "";
  let places = placesInLists.get(list);
  if (!places) placesInLists.set(list, (places = new Map()));
  const at = (o: Obstacle | null | undefined) => {
    if (!o) return -1;
    let k = places!.get(o);
    if (k === undefined) places!.set(o, (k = list.indexOf(o)));
    return k;
  };
  return `${at(g.fromBlock)} ${at(g.toBlock)}`;
}

/** Per route cache, the last routing from it in each mode. */
const reuseMemos = new WeakMap<RouteCache, { readonly plain?: ReuseMemo; readonly reserved?: ReuseMemo }>();
/** Per route cache, the routing that made it. */
const madeBy = new WeakMap<RouteCache, ReuseMemo>();
/**
 * Per cache entry, the routing that found its path: a cache copied entry by entry (or built
 * from several) still leads to a routing that placed its paths, while that routing is kept for
 * a cache (an entry can outlive many routings, and must not keep each alive).
 */
const foundBy = new WeakMap<CachedRoute, WeakRef<ReuseMemo>>();

function rememberRouting(previous: RouteCache | null | undefined, made: RouteCache, reserving: boolean, memo: ReuseMemo) {
  if (previous) {
    const slot = reuseMemos.get(previous) ?? {};
    reuseMemos.set(previous, reserving ? { ...slot, reserved: memo } : { ...slot, plain: memo });
  }
  madeBy.set(made, memo);
  let link: WeakRef<ReuseMemo> | null = null;
  memo.entries.forEach((e, i) => {
    if (e && memo.late[i] && !foundBy.get(e)?.deref()) foundBy.set(e, (link ??= new WeakRef(memo)));
  });
}

/** What stands now and did not in an earlier routing, or null when the two cannot be compared. */
function changesSince(last: ReuseMemo, fixed: readonly Segment[], terminals: readonly Terminal[], leads: readonly Segment[]): Changes | null {
  // Lists taken over from that routing are the same lists.
  const terminalsAt = terminals === last.terminals ? [] : changedAt(terminals, last.terminals, sameTerminal);
  const leadsAt = leads === last.leads ? [] : changedAt(leads, last.leads, sameSegment);
  const fixedAt = changedAt(fixed, last.fixed, sameSegment);
  if (!terminalsAt || !leadsAt || !fixedAt) return null;
  const changes = new Changes();
  for (const k of terminalsAt) changes.addTerminal(terminals[k]!, terminals[k]!.net);
  for (const k of leadsAt) changes.addLead(leads[k]!);
  for (const k of fixedAt) changes.addFixed(fixed[k]!);
  return changes;
}

/** The routing of as many wires that a routing from this cache can read its decisions from. */
function earlierRouting(previous: RouteCache, reserving: boolean, count: number): ReuseMemo | null {
  const slot = reuseMemos.get(previous);
  let memo = (reserving ? slot?.reserved : slot?.plain) ?? madeBy.get(previous);
  if (!memo) {
    for (const e of previous.values()) {
      if ((memo = foundBy.get(e)?.deref())) break;
    }
  }
  return memo && memo.ids.length === count ? memo : null;
}

/** Per route cache, the last routing that started from it. */
const lastRuns = new WeakMap<RouteCache, LastRun>();

// A layout that takes over the last one's wire plan passes the same geometry and waypoints again.
const signatures = new WeakMap<RouteGeometry, { readonly waypoints: readonly Point[]; readonly signature: string; key?: { readonly id: string; readonly text: string } }>();

/** A wire's signature, or "" when its geometry cannot be written down. */
function signatureOf(w: WireRequest): string {
  const known = signatures.get(w.geometry);
  if (known && known.waypoints === w.waypoints) return known.signature;
  let signature: string;
  try {
    signature = routeSignature(w.geometry, w.waypoints);
  } catch {
    signature = "";
  }
  signatures.set(w.geometry, { waypoints: w.waypoints, signature });
  return signature;
}

/** Each wire's signature and run key, as `signatureOf` and `runKey` give them. */
function signaturesAndKeys(wires: readonly WireRequest[]): { signatures: string[]; keys: string[] } {
  const out = { signatures: [] as string[], keys: [] as string[] };
  for (const w of wires) {
    // The next layout's wires mostly come again with the same geometry, waypoints and id.
    const known = signatures.get(w.geometry);
    if (known?.key && known.waypoints === w.waypoints && known.key.id === w.id) {
      out.signatures.push(known.signature);
      out.keys.push(known.key.text);
      continue;
    }
    const signature = signatureOf(w);
    out.signatures.push(signature);
    out.keys.push(runKey(w, signature));
  }
  return out;
}

/** A wire's id, signature and the rest of what its routing reads but its obstacles. */
function runKey(w: WireRequest, signature: string): string {
  if (signature === "") return "";
  // Kept beside the signature it was made with: the next layout's wires mostly come again.
  const known = signatures.get(w.geometry);
  const kept = known && known.waypoints === w.waypoints && known.signature === signature ? known : null;
  if (kept?.key && kept.key.id === w.id) return kept.key.text;
  let text: string;
  try {
    text = `${w.id}\n${signature}\n${failureExtras(w.geometry)}`;
  } catch {
    return "";
  }
  if (kept) kept.key = { id: w.id, text };
  return text;
}

function sameRun(last: Pick<LastRun, "previous" | "fixed" | "keys" | "obstacles">, wires: readonly WireRequest[], keys: readonly string[], previous: RouteCache | null | undefined, fixed: readonly Segment[]): boolean {
  if (last.previous !== previous || last.keys.length !== keys.length || !sameSegments(last.fixed, fixed)) return false;
  // Views share a few obstacle lists among all their wires: each pair is compared once.
  const equal = new Map<readonly Obstacle[], readonly Obstacle[]>();
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] === "" || keys[i] !== last.keys[i]) return false;
    const now = wires[i]!.geometry.obstacles, then = last.obstacles[i]!;
    if (equal.get(now) === then) continue;
    if (!Array.isArray(now) || !sameObstacles(now, then)) return false;
    equal.set(now, then);
  }
  return true;
}

/** Routes all wires of a view in order, keeping every cached path that is still valid. */
export function routeAllWires(
  wires: readonly WireRequest[],
  previous: RouteCache | null | undefined,
  fixed: readonly Segment[],
): RoutedWires {
  return drain(routeAllWiresSteps(wires, previous, fixed));
}

/** `routeAllWires` one wire at a time: it yields between wires, and returns the same routing. */
function* routeAllWiresSteps(
  wires: readonly WireRequest[],
  previous: RouteCache | null | undefined,
  fixed: readonly Segment[],
): Generator<void, RoutedWires> {
  // Only a routing that starts from a cache is asked again; one from nothing is a first layout.
  if (!previous) return (yield* routeView(wires, previous, fixed, false)).result;
  const { signatures, keys } = signaturesAndKeys(wires);
  const last = lastRuns.get(previous);
  if (last && sameRun(last, wires, keys, previous, fixed)) return sameRouting(last, wires);
  const routed = yield* routeView(wires, previous, fixed, false, signatures);
  lastRuns.set(previous, {
    previous, fixed: [...fixed], keys, obstacles: wires.map((w) => w.geometry.obstacles), result: routed.result,
    wireSegments: routed.wireSegments, terminals: routed.terminals, leads: routed.leads, reserving: routed.reserving,
  });
  return routed.result;
}

/** The paths of a routing already made for the same inputs, with editing geometry over these wires. */
function sameRouting(last: Pick<LastRun, "result" | "fixed" | "wireSegments" | "terminals" | "leads" | "reserving">, wires: readonly WireRequest[]): RoutedWires {
  const geometry = new Map<string, RouteGeometry>();
  wires.forEach((w, i) => {
    const paths = last.result.paths;
    geometry.set(w.id, new EditingGeometry(w.geometry, paths.get(w.id) ?? null, w.waypoints, i, last.fixed, last.wireSegments, last.terminals, last.leads, last.reserving));
  });
  return { ...last.result, geometry };
}

function drain<T>(steps: Generator<void, T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/**
 * Routes a large view's wires (`fromWires` or more) in slices of about `sliceMs` each, so that
 * its first routing (seconds of work) never holds the page in one task: a slice stays well
 * inside a frame, and the next is posted as a task of its own (not a timer, which browsers hold
 * back to 4 ms once nested), so input and drawing go between slices. `route` answers at once
 * for a smaller view, when the routing fits in one slice, or when it was made for the same
 * inputs; else it goes on in later tasks, answers null meanwhile, and calls `ready` once done.
 * The routing is the one `routeAllWires` makes: the same wires in the same order, only with
 * breaks between them. `prepare` runs what comes before a large view's routing the same way.
 * With `firstLater`, a large view's routing from nothing (no cache: seconds of work, which no
 * slice holds) starts in a posted task rather than in the caller, so a render that asks for it
 * only sets it going.
 */
interface RoutingJob {
  readonly wires: readonly WireRequest[];
  readonly run: Pick<LastRun, "previous" | "fixed" | "keys" | "obstacles">;
  readonly steps: Generator<void, Routed>;
  done: LastRun | null;
}

interface PreparingJob {
  readonly input: unknown;
  readonly steps: Generator<void, unknown>;
  done: { readonly value: unknown } | null;
}

export class SlicedRouting {
  #job: RoutingJob | null = null;
  #preparing: PreparingJob | null = null;
  #finishing: PreparingJob | null = null;
  #timer: { cancel(): void } | null = null;

  constructor(
    private readonly ready: () => void,
    private readonly sliceMs = 8,
    private readonly fromWires = 128,
    private readonly firstLater = false,
  ) {}

  /** Whether a routing is going on in later tasks. */
  get pending(): boolean {
    return [this.#job, this.#preparing, this.#finishing].some((job) => job !== null && job.done === null);
  }

  /**
   * What comes before routing a view of `size` wires, from `input`: at once for a smaller view,
   * when it fits in one slice, or when it was made from inputs `alike` calls the same; else it
   * goes on in later tasks, answers null meanwhile, and calls `ready` once done.
   */
  prepare<T>(size: number, input: unknown, alike: (made: unknown) => boolean, steps: () => Generator<void, T>): T | null {
    if (size < this.fromWires) return drain(steps());
    const job = this.#preparing;
    if (job && alike(job.input)) return job.done ? (job.done.value as T) : null;
    this.stop();
    return this.#start(steps, input, (started) => (this.#preparing = started), () => this.#preparing);
  }

  /**
   * Work that no slice divides (a large machine's whole layout) in a task of its own: started by
   * the first call, answered by the first call after it is done with inputs `alike` calls the
   * same; null meanwhile, and `ready` is called once done. It runs whole, so a render that asks
   * for it only sets it going and the commit that shows its result does none of it.
   */
  later<T>(input: unknown, alike: (made: unknown) => boolean, compute: () => T): T | null {
    const job = this.#preparing;
    if (job && alike(job.input)) return job.done ? (job.done.value as T) : null;
    this.stop();
    const started: PreparingJob = { input, steps: (function* () { return compute(); })(), done: null };
    this.#preparing = started;
    this.#schedule(() => this.#preparing === started, () => this.#slice(started.steps, (value) => (started.done = { value })));
    return null;
  }

  /** As `prepare`, for what comes after the routing (a job of its own, which the preparation's leaves alone). */
  finish<T>(size: number, input: unknown, alike: (made: unknown) => boolean, steps: () => Generator<void, T>): T | null {
    if (size < this.fromWires) return drain(steps());
    const job = this.#finishing;
    if (job && alike(job.input)) return job.done ? (job.done.value as T) : null;
    if (this.#finishing && this.#finishing.done === null) this.stop();
    return this.#start(steps, input, (started) => (this.#finishing = started), () => this.#finishing);
  }

  #start<T>(steps: () => Generator<void, T>, input: unknown, keep: (job: PreparingJob) => void, kept: () => PreparingJob | null): T | null {
    const started: PreparingJob = { input, steps: steps(), done: null };
    keep(started);
    const finish = (value: unknown) => (started.done = { value });
    if (this.#slice(started.steps, finish)) return started.done!.value as T;
    this.#schedule(() => kept() === started, () => this.#slice(started.steps, finish));
    return null;
  }

  route(wires: readonly WireRequest[], previous: RouteCache | null | undefined, fixed: readonly Segment[]): RoutedWires | null {
    // A small view routes in one go, as it always did: what it draws never waits for a later task.
    if (wires.length < this.fromWires) {
      this.stop();
      return routeAllWires(wires, previous, fixed);
    }
    const { signatures, keys } = signaturesAndKeys(wires);
    const last = previous ? lastRuns.get(previous) : undefined;
    if (last && sameRun(last, wires, keys, previous, fixed)) return sameRouting(last, wires);
    const job = this.#job;
    if (job && sameRun(job.run, wires, keys, previous ?? null, fixed)) {
      if (!job.done) return null;
      return job.wires === wires ? job.done.result : sameRouting(job.done, wires);
    }
    this.stop();
    // Wires that cannot be keyed could not be told apart from the next call's: routed at once.
    if (keys.some((k) => k === "")) return routeAllWires(wires, previous, fixed);
    const started: RoutingJob = {
      wires, run: { previous: previous ?? null, fixed: [...fixed], keys, obstacles: wires.map((w) => w.geometry.obstacles) },
      steps: routeView(wires, previous, fixed, true, signatures), done: null,
    };
    this.#job = started;
    const finish = (routed: Routed) => {
      started.done = { ...started.run, result: routed.result, wireSegments: routed.wireSegments, terminals: routed.terminals, leads: routed.leads, reserving: routed.reserving };
      // As `routeAllWires` records it: a later routing from the same cache finds it.
      if (started.run.previous) lastRuns.set(started.run.previous, started.done);
    };
    if (!(this.firstLater && !previous) && this.#slice(started.steps, finish)) return started.done!.result;
    this.#schedule(() => this.#job === started, () => this.#slice(started.steps, finish));
    return null;
  }

  /** Drops a routing going on. */
  stop(): void {
    this.#timer?.cancel();
    this.#timer = null;
    if (this.#job && this.#job.done === null) this.#job = null;
    if (this.#preparing && this.#preparing.done === null) this.#preparing = null;
    if (this.#finishing && this.#finishing.done === null) this.#finishing = null;
  }

  /** Runs `steps` for one slice; true once they are done (and `finish` has their result). */
  #slice<T>(steps: Generator<void, T>, finish: (value: T) => void): boolean {
    const end = performance.now() + this.sliceMs;
    for (;;) {
      const next = steps.next();
      if (next.done) {
        finish(next.value);
        return true;
      }
      if (performance.now() >= end) return false;
    }
  }

  #schedule(current: () => boolean, slice: () => boolean): void {
    this.#timer = postTask(() => {
      this.#timer = null;
      if (!current()) return;
      if (slice()) this.ready();
      else this.#schedule(current, slice);
    });
  }
}

interface TaskScheduler {
  postTask(task: () => void, options: { signal: AbortSignal; priority: "user-visible" }): Promise<void>;
}

/** Runs `task` in a task of its own soon; `cancel` keeps it from running. */
function postTask(task: () => void): { cancel(): void } {
  const scheduler = (globalThis as { scheduler?: TaskScheduler }).scheduler;
  if (typeof scheduler?.postTask === "function") {
    const abort = new AbortController();
    // A cancelled task's promise rejects: nothing waits for it.
    scheduler.postTask(task, { signal: abort.signal, priority: "user-visible" }).catch(() => {});
    return { cancel: () => abort.abort() };
  }
  const timer = setTimeout(task, 0);
  return { cancel: () => clearTimeout(timer) };
}

const unroutedOf = (routed: RoutedWires) => [...routed.paths.values()].filter((p) => p === null).length;

/**
 * A view's routing. A small view's search lets a wire run along another net's lead, and the
 * wire of that lead may then find no way into its contact: a small view left so with a wire
 * unrouted is routed again with every lead reserved, and that
 * routing is kept only if it leaves fewer wires unrouted. The signatures of its cache entries
 * and failures say so, and a routing reuses only what was found the same way.
 */
function* routeView(
  wires: readonly WireRequest[], previous: RouteCache | null | undefined, fixed: readonly Segment[], breaks: boolean, signatures = wires.map(signatureOf),
): Generator<void, Routed> {
  const plain = yield* routeAll(wires, previous, fixed, false, signatures, breaks);
  const failed = unroutedOf(plain.result);
  if (failed === 0) return plain;
  // Only where a wire lost its way into a contact: another net's wire runs along its lead.
  const occupied = new OccupiedIndex([...fixed, ...plain.wireSegments.flat()]);
  const leadTaken = wires.some((w) => {
    if (plain.result.paths.get(w.id) !== null) return false;
    const g = w.geometry, grid = g.grid ?? 1, net = g.net ?? "";
    try {
      return occupied.cost(g.from, leadPoint(g.from, g.fromBlock, grid), net, grid) === Infinity
        || occupied.cost(leadPoint(g.to, g.toBlock, grid), g.to, net, grid) === Infinity;
    } catch {
      return false;
    }
  });
  if (!leadTaken) return plain;
  // Only a small view: each leg of a large one that takes a window keeps leads clear already.
  const small = wires.every((w) => {
    try {
      return legsOf(w, occupied, plain.terminals.otherNets(w.geometry.net ?? "")).every((leg) => wholeGridFits(leg));
    } catch {
      return false;
    }
  });
  if (!small) return plain;
  const reserved = yield* routeAll(wires, previous, fixed, true, signatures, breaks);
  return unroutedOf(reserved.result) < failed ? reserved : plain;
}

interface Routed {
  readonly result: RoutedWires;
  readonly wireSegments: readonly (readonly Segment[])[];
  readonly terminals: TerminalIndex;
  readonly leads: OccupiedIndex;
  /** Whether every lead was kept clear, as the editing geometry then keeps them. */
  readonly reserving: boolean;
}

/** What a routing reads of a wire's geometry alone: its ends as terminals, its leads, where its end blocks stand. */
interface WireFacts {
  readonly ends: readonly [Terminal, Terminal];
  leads: readonly Segment[] | null;
  excepted: string | null;
}

/** Per geometry, which the next layout's wires mostly bring again. */
const factsOf = new WeakMap<RouteGeometry, WireFacts>();

function wireFacts(g: RouteGeometry): WireFacts {
  let facts = factsOf.get(g);
  if (!facts) {
    const net = g.net ?? "";
    factsOf.set(g, (facts = { ends: [{ x: g.from.x, y: g.from.y, net }, { x: g.to.x, y: g.to.y, net }], leads: null, excepted: null }));
  }
  return facts;
}

/** Every wire's leads, from each contact to its lead point, as the occupied index keeps them. */
function leadSegments(wires: readonly WireRequest[], facts: readonly WireFacts[]): Segment[] {
  const list: Segment[] = [];
  for (let i = 0; i < wires.length; i++) {
    const f = facts[i]!;
    const own = (f.leads ??= wireLeads(wires[i]!.geometry));
    for (const s of own) list.push(s);
  }
  return list;
}

function wireLeads(g: RouteGeometry): Segment[] {
  const list: Segment[] = [];
  const put = (s: Segment) => {
    const { from: a, to: b } = s;
    if (!Number.isFinite(a.x) || !Number.isFinite(a.y) || !Number.isFinite(b.x) || !Number.isFinite(b.y)) return;
    if (a.x !== b.x || a.y !== b.y) list.push(s);
  };
  const grid = g.grid ?? 1;
  if (!(Number.isFinite(grid) && grid > 0)) return list;
  const net = g.net ?? "";
  try {
    put({ from: g.from, to: leadPoint(g.from, g.fromBlock, grid), net, startTerminal: false, endTerminal: false });
    put({ from: leadPoint(g.to, g.toBlock, grid), to: g.to, net, startTerminal: false, endTerminal: false });
  } catch {
    // A malformed end reserves nothing.
  }
  return list;
}

/** The leads of a view by line, and (once asked) by the runs they forbid. */
class LeadRuns {
  readonly index: OccupiedIndex;
  private runs: BlockingRuns | null = null;

  constructor(private readonly list: readonly Segment[]) {
    this.index = new OccupiedIndex(list);
  }

  blocks(): BlockingRuns {
    return (this.runs ??= new BlockingRuns(this.list));
  }
}

/** Reused wires checked between breaks of a routing in slices. */
const REUSED_PER_BREAK = 16;

function* routeAll(
  wires: readonly WireRequest[],
  previous: RouteCache | null | undefined,
  fixed: readonly Segment[],
  reserving: boolean,
  /** Each wire's signature, "" for one that cannot be written down. */
  plainSignatures: readonly string[],
  /**
   * Whether it yields between wires, for a routing in slices. One drained at once never does:
   * each resume restores this generator's large frame, a few microseconds a break.
   */
  breaks: boolean,
): Generator<void, Routed> {
  // The wires the reuse pass keeps go into the index once it is over (or before anything reads
  // it): the same wires as the last routing's reuse pass take over that routing's index instead.
  let occupied = new OccupiedIndex(fixed);
  const reusePlaced: (readonly Segment[])[] = [];
  let indexed = 0;
  const indexPlaced = () => {
    for (; indexed < reusePlaced.length; indexed++) for (const s of reusePlaced[indexed]!) occupied.add(s);
  };
  // Built only once a check reads it: most cached paths are kept by what changed alone, and a
  // path just searched is judged by the occupied index, which forbids the same moves.
  let blockingRuns: BlockingRuns | null = null;
  // The fixed segments, then each placed path.
  const placedRuns: (readonly Segment[])[] = [fixed];
  // Once built it takes the runs placed since only when read again: most reads come early.
  let blockingHas = 0;
  const blocking = () => {
    blockingRuns ??= new BlockingRuns();
    for (; blockingHas < placedRuns.length; blockingHas++) for (const s of placedRuns[blockingHas]!) blockingRuns.add(s);
    return blockingRuns;
  };
  const occupiedBlocks = { blocks: (a: XY, b: XY, net: string) => occupied.cost(a, b, net, 1) === Infinity };
  const last = previous ? earlierRouting(previous, reserving, wires.length) : null;
  const facts: WireFacts[] = [];
  const geometries: RouteGeometry[] = [];
  let sameGeometries = last !== null && last.geometries.length === wires.length && sameSegments(last.fixed, fixed);
  for (let i = 0; i < wires.length; i++) {
    const g = wires[i]!.geometry;
    geometries.push(g);
    facts.push(wireFacts(g));
    if (sameGeometries && last!.geometries[i] !== g) sameGeometries = false;
  }
  const ends: Terminal[] = [];
  for (const f of facts) ends.push(f.ends[0], f.ends[1]);
  for (const s of fixed) ends.push({ x: s.from.x, y: s.from.y, net: s.net }, { x: s.to.x, y: s.to.y, net: s.net });
  // The terminals of an earlier routing, when they are the same: never changed once built.
  let terminals = last?.terminalIndex ?? null;
  if (!terminals || !sameTerminals(terminals.all, ends.filter((t) => Number.isFinite(t.x) && Number.isFinite(t.y)))) {
    terminals = new TerminalIndex();
    for (const t of ends) terminals.add(t);
  }
  // The leads of an earlier routing, when they are the same (the very geometry objects of that
  // routing bring the same leads): never changed once built.
  let leadRuns: LeadRuns;
  if (sameGeometries) leadRuns = last!.leadRuns;
  else {
    const leadList = leadSegments(wires, facts);
    leadRuns = last && sameSegments(last.leads, leadList) ? last.leadRuns : new LeadRuns(leadList);
  }
  const leads = leadRuns.index;
  const paths = new Map<string, string | null>();
  const cache = new Map<string, CachedRoute>();
  const reused: string[] = [];
  const keptFailures: string[] = [];
  const signatures: string[] = [];
  const wireSegments: (readonly Segment[])[] = wires.map(() => []);
  const done: boolean[] = wires.map(() => false);
  // The cache entry whose path each wire placed, or null.
  const entries: (CachedRoute | null)[] = wires.map(() => null);

  // The occupied list as placed wires, snapshotted when a failure needs it; a snapshot compares
  // once with each earlier snapshot while no wire is placed.
  let snapshot: Map<string, string> | null = null;
  let compared = new Map<Placed, boolean>();
  const placedList: PlacedWire[] = [];
  const fixedWithin = (r: Box) => fixed.filter((f) => segmentMeets(f, r));
  const place = (id: string, net: string, path: string, segments: readonly Segment[], reusing = false) => {
    placedList.push(new PlacedWire(id, net, path, segments));
    if (reusing) reusePlaced.push(segments);
    else for (const s of segments) occupied.add(s);
    placedRuns.push(segments);
    snapshot = null;
    if (compared.size > 0) compared = new Map();
  };
  // Written out only when a failure needs it: most routings have none.
  const placed = (): Placed => (snapshot ??= new Map(placedList.map((w) => [w.id, `${w.net}\n${w.path}`])));
  const earlier = previous ? failuresOf.get(previous) : undefined;
  const whole = earlier !== undefined && sameTerminals(earlier.terminals, terminals.all) && sameSegments(earlier.fixed, fixed);
  const failures = new Map<string, Failure>();
  const nearby = earlier && earlier.nearby.size <= NEARBY_PER_WIRE * wires.length + 1024 ? earlier.nearby : new Map<string, Failure[]>();
  const remember = (id: string, f: Failure) => {
    const list = (nearby.get(id) ?? []).filter((g) => g !== f);
    list.unshift(f);
    nearby.set(id, list.slice(0, NEARBY_PER_WIRE));
  };
  // A failed search fails again when it would read the same: for one that read only near its
  // leg, everything in the box it read; else the whole view.
  const stillFails = (w: WireRequest, signature: string, extras: string): Failure | null => {
    const net = w.geometry.net ?? "";
    let wholeFits: boolean | null = null;
    let leg: LegInput | null = null;
    const legNow = () => (leg ??= { ...w.geometry, grid: w.geometry.grid ?? 1, net, occupied, blockedPoints: terminals.otherNets(net) });
    for (const f of nearby.get(w.id) ?? []) {
      if (f.signature !== signature || f.extras !== extras) continue;
      // What lies in the box first: it is the cheapest to find changed.
      if (!sameWorld(f.region!, f.world!, w.geometry.obstacles, terminals, net)) continue;
      if (!sameSegments(fixedWithin(f.region!), f.fixed!) || !sameWiresWithin(placedList, f.region!, f.wiresWithin!)) continue;
      if (runsWithin(leads, f.region!) !== f.leads) continue;
      if (f.gridded) {
        wholeFits ??= wholeGridFits(legNow());
        if (wholeFits) continue;
      }
      if ((f.exceeding ?? []).every((b) => windowExceeds(legNow(), b))) return f;
    }
    const entry = earlier?.entries.get(w.id);
    if (!entry || entry.signature !== signature || entry.extras !== extras || entry.region) return null;
    if (!whole || !sameObstacles(entry.obstacles, w.geometry.obstacles)) return null;
    let same = compared.get(entry.placed);
    if (same === undefined) compared.set(entry.placed, (same = samePlaced(entry.placed, placed())));
    return same ? { signature, extras, obstacles: w.geometry.obstacles, placed: placed() } : null;
  };
  const read: LegRead = { x0: 0, y0: 0, x1: 0, y1: 0, whole: false, box: false, gridded: false, exceeding: [] };

  // An earlier routing of these wires (the last one from this cache, else the one that made
  // it): a wire it placed with the same entry and found valid then, with the same inputs, holds
  // now unless something new stands in its way: a wire placed before it now but not before it
  // then, a changed fixed segment, terminal or block, or another net's lead that moved onto it.
  const delta = last ? changesSince(last, fixed, terminals.all, leads.segments) : null;
  const kept: boolean[] = wires.map(() => false);
  const excepted: string[] = wires.map(() => "");
  const listChanges = new ListChanges();
  let sinceBreak = 0;

  for (let i = 0; i < wires.length; i++) {
    const w = wires[i]!;
    const plainSignature = plainSignatures[i]!;
    const signature = plainSignature !== "" && reserving ? `leads reserved\n${plainSignature}` : plainSignature;
    signatures.push(signature);
    const entry = previous?.get(w.id);
    if (!entry || signature === "" || entry.signature !== signature) continue;
    try {
      const net = w.geometry.net ?? "";
      let segments: readonly Segment[] | null = null;
      excepted[i] = (facts[i]!.excepted ??= exceptedAt(w.geometry));
      const same = last !== null && delta !== null && last.ids[i] === w.id && last.entries[i] === entry;
      const boxes = same && last.kept[i] && last.signatures[i] === signature && last.excepted[i] === excepted[i]
        ? listChanges.boxes(w.geometry.obstacles, last.obstacles[i]!) : null;
      if (boxes && !delta!.alongNewLeads(last!.segments[i]!, net)) {
        // Valid then against all that stood before it then: only what is new can block it.
        segments = last!.segments[i]!;
        if (delta!.blocks(w.geometry, segments, boxes, !last!.late[i], net)) continue;
        kept[i] = true;
      } else {
        segments = pathSegments(entry.path, net);
        if (!stillValid(w.geometry, segments, blocking(), terminals)) continue;
        const along = alongOtherLeads(segments, leadRuns.blocks(), net);
        if (along) indexPlaced();
        if (along && onOtherLeads(w, occupied, terminals, reserving)) continue;
        // Its lead check read the wires placed before it: asked again in full next time.
        kept[i] = !along;
      }
      // Placed before the wires after it then too, with this path, it is nothing new for them.
      if (delta && !same) delta.placedAnew(segments);
      else if (delta && last!.late[i] && i < last!.lastEarly) delta.placedLater(segments);
      paths.set(w.id, entry.path);
      cache.set(w.id, entry);
      reused.push(w.id);
      wireSegments[i] = segments;
      place(w.id, w.geometry.net ?? "", entry.path, segments, true);
      done[i] = true;
      entries[i] = entry;
    } catch {
      // An unreadable cache entry is routed again.
    }
    // A kept path costs little to check: a break after every few keeps the slices short enough.
    if (breaks && ++sinceBreak === REUSED_PER_BREAK) {
      sinceBreak = 0;
      yield;
    }
  }
  const handoff = last?.handoff;
  if (handoff && indexed === 0 && sameSegments(handoff.fixed, fixed) && samePlacedPaths(handoff.placed, reusePlaced)) {
    // Taken once: this routing goes on to place its own wires in it.
    last!.handoff = null;
    try {
      handoff.mark.index.rollback(handoff.mark);
      occupied = handoff.mark.index;
      indexed = reusePlaced.length;
    } catch {
      // An index that cannot go back is left; the reuse pass's wires go into this one.
    }
  }
  indexPlaced();
  const reusedMark = occupied.mark();
  const late: boolean[] = wires.map(() => false);
  // The geometry the route editor checked last: its wire's search may answer for its check.
  const editing = checkedLast?.deref() ?? null;

  for (let i = 0; i < wires.length; i++) {
    const w = wires[i]!;
    if (done[i]) continue;
    const signature = signatures[i]!;
    let extras = "";
    try {
      if (signature !== "") extras = failureExtras(w.geometry);
    } catch {
      extras = "";
    }
    const net = w.geometry.net ?? "";
    const failure = extras !== "" ? stillFails(w, signature, extras) : null;
    if (failure) {
      paths.set(w.id, null);
      keptFailures.push(w.id);
      if (failure.region) remember(w.id, failure);
      else failures.set(w.id, failure);
      continue;
    }
    let path: string | null = null;
    read.box = false;
    // The cache holds the wires that had a path: one it lacks most likely has none again.
    read.failedBefore = previous != null && !previous.has(w.id);
    const oneLeg = Array.isArray(w.waypoints) && w.waypoints.length === 0 && w.geometry.preferredPath == null;
    try {
      const geometry = { ...w.geometry, blockedPoints: terminals.otherNets(net) };
      const search = () => wirePathIndexed(geometry, w.waypoints, occupied, oneLeg ? read : undefined, leads, reserving);
      // The wire the route editor checks, searched through the same waypoints against the same
      // wires as its check: one search answers both.
      path = !oneLeg && editing !== null && placedList.length === reusePlaced.length
        ? searchAsChecked(editing, w, fixed, reusePlaced, terminals, leads, reserving, search)
        : search();
    } catch {
      path = null;
      read.box = false;
    }
    paths.set(w.id, path);
    if (path === null) {
      if (extras === "" || !Array.isArray(w.geometry.obstacles)) continue;
      if (oneLeg && read.box && !read.whole) {
        const region = { x0: read.x0, y0: read.y0, x1: read.x1, y1: read.y1 };
        const world = worldWithin(region, w.geometry.obstacles, terminals, net);
        remember(w.id, {
          signature, extras, obstacles: [], placed: new Map(), region, world, wiresWithin: wiresWithin(placedList, region), fixed: fixedWithin(region),
          gridded: read.gridded, exceeding: [...read.exceeding], leads: runsWithin(leads, region),
        });
      } else {
        failures.set(w.id, { signature, extras, obstacles: w.geometry.obstacles, placed: placed() });
      }
      continue;
    }
    const segments = pathSegments(path, net);
    if (signature !== "") {
      const created = { signature, path };
      cache.set(w.id, created);
      entries[i] = created;
      late[i] = true;
      // Whether the reuse pass would keep it against what stands before it now, as it is placed
      // after every reused wire; asked once here so that the next routing need not.
      try {
        excepted[i] = (facts[i]!.excepted ??= exceptedAt(w.geometry));
        kept[i] = stillValid(w.geometry, segments, blockingRuns ? blocking() : occupiedBlocks, terminals) && !alongOtherLeads(segments, leadRuns.blocks(), net);
      } catch {
        kept[i] = false;
      }
    }
    wireSegments[i] = segments;
    place(w.id, net, path, segments);
    if (breaks) yield;
  }
  failuresOf.set(cache, { terminals: terminals.all, fixed: [...fixed], entries: failures, nearby });
  rememberRouting(previous, cache, reserving, {
    ids: wires.map((w) => w.id), signatures, obstacles: wires.map((w) => w.geometry.obstacles), geometries, excepted, kept, late, entries, lastEarly: done.lastIndexOf(true),
    segments: wireSegments.slice(), fixed: [...fixed], terminals: terminals.all, terminalIndex: terminals, leads: leads.segments, leadRuns,
    handoff: { mark: reusedMark, fixed: [...fixed], placed: reusePlaced },
  });

  const geometry = new Map<string, RouteGeometry>();
  wires.forEach((w, i) => {
    geometry.set(w.id, new EditingGeometry(w.geometry, paths.get(w.id) ?? null, w.waypoints, i, fixed, wireSegments, terminals, leads, reserving));
  });
  return { result: { paths, geometry, cache, reused, keptFailures }, wireSegments, terminals, leads, reserving };
}

const NAME_LIMIT = 512;
const utf8Length = (s: string) => new TextEncoder().encode(s).length;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
const validName = (s: unknown) => typeof s === "string" && s.trim() !== "" && !CONTROL.test(s) && utf8Length(s) <= NAME_LIMIT;

/** The sentence the engine would refuse stored routes with, or null; strokes are its own check. */
export function signalRoutesProblem(routes: SignalRoutes): string | null {
  const keys = Object.keys(routes);
  if (keys.length > MAX_ROUTES) return TOO_MANY_ROUTES_SENTENCE;
  for (const key of keys) {
    const route = routes[key]!;
    if (!validName(key) || !validName(route.signal)) return "A signal route must name its receiving terminal and HDL signal.";
    const points = route.points;
    if (!Array.isArray(points) || points.length > MAX_WAYPOINTS) return WAYPOINTS_SENTENCE;
    for (const p of points) {
      if (!Array.isArray(p) || p.length !== 2 || !Number.isFinite(p[0]) || !Number.isFinite(p[1])) return WAYPOINTS_SENTENCE;
    }
  }
  return null;
}
