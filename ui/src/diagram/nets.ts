// What is drawn where wires meet: junction dots of one net's branches and the gaps of a wire that
// crosses another net; and the two labelled stubs that stand for a local net's wire.
import { coordinateText, DEFAULT_LEAD, leadPoint, lowerBound, type Obstacle, pathSegments, type RouteGeometry, type XY } from "./router.ts";

export interface LocalStubs {
  readonly path: string | null;
  readonly from: XY;
  readonly to: XY;
}

const pointText = (p: XY) => `${coordinateText(p.x)},${coordinateText(p.y)}`;

function stubCrosses(a: XY, b: XY, obstacles: readonly Obstacle[], own: Obstacle | null | undefined): boolean {
  for (const o of obstacles) {
    if (o === own) continue;
    const l = o.x - o.width / 2, r = o.x + o.width / 2, t = o.y - o.height / 2, btm = o.y + o.height / 2;
    if (a.x === b.x) {
      if (l < a.x && a.x < r && Math.min(a.y, b.y) < btm && Math.max(a.y, b.y) > t) return true;
    } else if (t < a.y && a.y < btm && Math.min(a.x, b.x) < r && Math.max(a.x, b.x) > l) {
      return true;
    }
  }
  return false;
}

/** A local net's wire as two stubs, one out of each end; no path when a stub runs into a block. */
export function localNetStubs(geometry: RouteGeometry): LocalStubs | null {
  const grid = geometry.grid ?? 1;
  const { from, to } = geometry;
  if (!(Number.isFinite(grid) && grid > 0)) return null;
  if (![from.x, from.y, to.x, to.y].every(Number.isFinite)) return null;
  const withDefault = (e: typeof from, dx: number) => {
    const directed = (e.dx ?? 0) !== 0 || (e.dy ?? 0) !== 0;
    return {
      x: e.x, y: e.y,
      dx: directed ? (e.dx ?? 0) : dx, dy: directed ? (e.dy ?? 0) : 0,
      lead: Math.max(6 * grid, Number.isFinite(e.lead) ? e.lead! : DEFAULT_LEAD, DEFAULT_LEAD),
    };
  };
  const start = withDefault(from, 1);
  const end = withDefault(to, -1);
  const a = leadPoint(start, geometry.fromBlock, grid);
  const b = leadPoint(end, geometry.toBlock, grid);
  const blocked =
    stubCrosses(from, a, geometry.obstacles, geometry.fromBlock) || stubCrosses(b, to, geometry.obstacles, geometry.toBlock);
  const path = blocked ? null : `M${pointText(from)} L${pointText(a)} M${pointText(b)} L${pointText(to)}`;
  return { path, from: a, to: b };
}

export interface WirePathEntry {
  readonly id: string;
  readonly path: string | null;
  readonly net: string;
  readonly resolved: boolean;
}

export interface Junction {
  readonly x: number;
  readonly y: number;
  readonly net: string;
  readonly routes: readonly string[];
}

export interface NetMeetings {
  readonly junctions: readonly Junction[];
  readonly gaps: ReadonlyMap<string, readonly XY[]>;
}

interface Piece {
  readonly lo: number;
  readonly hi: number;
  readonly line: number;
  readonly wire: Slot;
}

interface Slot {
  readonly id: string;
  readonly path: string | null;
  readonly net: string;
  readonly resolved: boolean;
  /** Horizontal pieces, then vertical ones. */
  readonly horizontal: readonly Piece[];
  readonly vertical: readonly Piece[];
  /** Where the wire is drawn broken, by point key; its list sorted when asked. */
  readonly gaps: Map<PointKey, XY>;
  sorted: XY[] | null;
  /** The list as last listed while it is to be sorted again, and the gaps gone and come since. */
  prior: XY[] | null;
  gone: XY[];
  came: XY[];
}

/** How a wire's gap list was made: the list it replaces and the gaps gone from it and come to it. */
export interface GapListChange {
  readonly from: readonly XY[];
  readonly gone: readonly XY[];
  readonly came: readonly XY[];
}

const listChanges = new WeakMap<readonly XY[], GapListChange>();

/**
 * What an index's update changed of a wire's gaps to give this list, when it replaced one: a
 * drawing that cut the old list's line cuts it again about those gaps alone.
 */
export const gapListChange = (list: readonly XY[]): GapListChange | undefined => listChanges.get(list);

/** What meets at one point: its junction dot and the wires broken there. */
interface PointMeeting {
  readonly junction: Junction | null;
  readonly broken: readonly Slot[];
}

const LEFT = 1, RIGHT = 2, UP = 4, DOWN = 8;
const bits = (m: number) => (m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1);
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
// One key per point (0 and -0 are one point): a number for whole coordinates of the drawing's
// size, which every grid gives, else text.
const HALF = 2 ** 25;
type PointKey = number | string;
const pointKey = (x: number, y: number): PointKey =>
  Number.isInteger(x) && Number.isInteger(y) && Math.abs(x) < HALF && Math.abs(y) < HALF ? (x + HALF) * 2 * HALF + (y + HALF) : `${x},${y}`;

interface Change {
  readonly before: Slot | undefined;
  readonly after: WirePathEntry | undefined;
  /** The wire's place in the list (-1 for one no longer listed). */
  readonly at: number;
}

const sameJunction = (a: Junction, b: Junction) =>
  a.x === b.x && a.y === b.y && a.net === b.net && a.routes.length === b.routes.length && a.routes.every((r, i) => r === b.routes[i]);

const NO_SLOTS: readonly Slot[] = [];
const scratch = { nets: [] as string[], dirs: [] as number[], resolved: [] as boolean[], slots: [] as Slot[], slotNet: [] as number[] };

/** Lines of pieces with their coordinates kept sorted, for the lines a segment crosses. */
class Lines {
  readonly byLine = new Map<number, Piece[]>();
  readonly keys: number[] = [];

  add(p: Piece) {
    let list = this.byLine.get(p.line);
    if (!list) {
      this.byLine.set(p.line, (list = []));
      this.keys.splice(lowerBound(this.keys, p.line), 0, p.line);
    }
    list.push(p);
  }

  remove(p: Piece) {
    const list = this.byLine.get(p.line);
    if (!list) return;
    const i = list.indexOf(p);
    if (i >= 0) list.splice(i, 1);
    if (list.length === 0) {
      this.byLine.delete(p.line);
      const k = lowerBound(this.keys, p.line);
      if (this.keys[k] === p.line) this.keys.splice(k, 1);
    }
  }

  /** Whether a piece of this line covers the position. */
  covers(line: number, at: number): boolean {
    for (const p of this.byLine.get(line) ?? []) if (p.lo <= at && at <= p.hi) return true;
    return false;
  }
}

/**
 * A point met again breaks `after` where it broke `before`: only the wires that gained or lost its
 * gap get their sorted list anew, so a wire whose gaps are as they were keeps the same list.
 */
function settle(before: readonly Slot[], after: readonly Slot[], was: XY | undefined, now: XY) {
  for (const s of before) if (!after.includes(s)) changing(s).gone.push(was ?? now);
  for (const s of after) if (!before.includes(s)) changing(s).came.push(was ?? now);
}

/** The slot with its list to be sorted again, noting the list it had (its gaps gone and come are none since). */
function changing(s: Slot): Slot {
  if (s.sorted !== null) {
    s.prior = s.sorted;
    s.sorted = null;
  }
  return s;
}

/**
 * Junction dots and crossing gaps kept across layouts: a new set of wire paths changes only the
 * points that lie on the pieces of wires whose path, net or resolution changed. What meets at a
 * point depends only on the pieces through it, so the answer is the one found from nothing.
 */
export class JunctionIndex {
  private readonly slots = new Map<string, Slot>();
  private horizontal = new Lines();
  private vertical = new Lines();
  private readonly points = new Map<PointKey, PointMeeting>();
  /** The points of `points` that hold a junction dot. */
  private readonly dots = new Map<PointKey, Junction>();

  /** The meetings of these wires. Ids must be distinct (else use `findJunctions`). */
  update(wires: readonly WirePathEntry[]): NetMeetings {
    const steps = this.updateSteps(wires);
    for (;;) {
      const next = steps.next();
      if (next.done) return next.value;
    }
  }

  /** Whether `update` would find every meeting anew rather than only those of the changed wires. */
  startsAfresh(wires: readonly WirePathEntry[]): boolean {
    const changed = this.changes(wires);
    // The update that follows reads the same changes.
    this.asked = { wires, changed };
    return this.afresh(wires, changed);
  }

  private asked: { readonly wires: readonly WirePathEntry[]; readonly changed: Change[] } | null = null;
  /** The sorted dots as last listed, until a dot comes or goes. */
  private listed: readonly Junction[] | null = null;

  /** Each listed wire's slot by its place, for the wires last listed (the gaps are read in their order). */
  private placed: { wires: readonly WirePathEntry[]; slots: (Slot | undefined)[] } | null = null;

  private changes(wires: readonly WirePathEntry[]): Change[] {
    const changed: Change[] = [];
    let kept = 0;
    const slots: (Slot | undefined)[] = new Array(wires.length);
    for (let i = 0; i < wires.length; i++) {
      const w = wires[i]!;
      const slot = this.slots.get(w.id);
      slots[i] = slot;
      if (slot) kept++;
      if (!slot || slot.path !== w.path || slot.net !== w.net || slot.resolved !== w.resolved) changed.push({ before: slot, after: w, at: i });
    }
    this.placed = { wires, slots };
    // Ids are distinct: every slot is still listed when each was found.
    if (kept === this.slots.size) return changed;
    const ids = new Set<string>();
    for (const w of wires) ids.add(w.id);
    for (const [id, slot] of this.slots) if (!ids.has(id)) changed.push({ before: slot, after: undefined, at: -1 });
    return changed;
  }

  // Most wires changed (another view): starting afresh is quicker than undoing the old ones.
  private afresh(wires: readonly WirePathEntry[], changed: readonly unknown[]): boolean {
    return this.slots.size === 0 || (changed.length > 16 && 2 * changed.length > wires.length);
  }

  /**
   * `update` with a break after each wire while the meetings are found anew, so that a large view's
   * can be found across tasks; nothing else may update this index until it is done.
   */
  *updateSteps(wires: readonly WirePathEntry[]): Generator<void, NetMeetings> {
    const asked = this.asked;
    this.asked = null;
    const changed = asked && asked.wires === wires ? asked.changed : this.changes(wires);
    if (this.afresh(wires, changed)) {
      this.clear();
      for (const w of wires) {
        this.addSlot(w);
        yield;
      }
      // Every crossing has a horizontal piece: from those alone each is found (a point found
      // twice is looked at twice, to the same answer).
      for (const slot of this.slots.values()) {
        for (const s of slot.horizontal) {
          const keys = this.vertical.keys;
          for (let k = lowerBound(keys, s.lo); k < keys.length && keys[k]! <= s.hi; k++) {
            const x = keys[k]!;
            if (this.vertical.covers(x, s.line)) this.meet(pointKey(x, s.line), { x: x === 0 ? 0 : x, y: s.line === 0 ? 0 : s.line });
          }
        }
        yield;
      }
      return this.meetings(wires);
    }
    if (changed.length > 0) {
      const touched = new Map<PointKey, XY>();
      for (const { before } of changed) if (before) this.pointsOn(before, touched);
      const placed = this.placed?.wires === wires ? this.placed.slots : null;
      for (const { before, after, at } of changed) {
        if (before) this.removeSlot(before);
        if (!after) continue;
        const slot = this.addSlot(after);
        if (placed) placed[at] = slot;
        this.pointsOn(slot, touched);
      }
      for (const [key, p] of touched) this.meet(key, p);
    }
    return this.meetings(wires);
  }

  private clear() {
    this.listed = null;
    this.placed = null;
    this.slots.clear();
    this.points.clear();
    this.dots.clear();
    this.horizontal = new Lines();
    this.vertical = new Lines();
  }

  private addSlot(w: WirePathEntry): Slot {
    const horizontal: Piece[] = [], vertical: Piece[] = [];
    const slot: Slot = { id: w.id, path: w.path, net: w.net, resolved: w.resolved, horizontal, vertical, gaps: new Map(), sorted: null, prior: null, gone: [], came: [] };
    if (typeof w.path === "string") {
      for (const { from: a, to: b } of pathSegments(w.path, w.net)) {
        if (![a.x, a.y, b.x, b.y].every(Number.isFinite)) continue;
        if (a.x === b.x && a.y === b.y) continue;
        if (a.y === b.y) horizontal.push({ lo: Math.min(a.x, b.x), hi: Math.max(a.x, b.x), line: a.y, wire: slot });
        else if (a.x === b.x) vertical.push({ lo: Math.min(a.y, b.y), hi: Math.max(a.y, b.y), line: a.x, wire: slot });
      }
    }
    for (const p of horizontal) this.horizontal.add(p);
    for (const p of vertical) this.vertical.add(p);
    this.slots.set(w.id, slot);
    return slot;
  }

  private removeSlot(slot: Slot) {
    for (const p of slot.horizontal) this.horizontal.remove(p);
    for (const p of slot.vertical) this.vertical.remove(p);
    if (this.slots.get(slot.id) === slot) this.slots.delete(slot.id);
  }

  /**
   * Every point of a wire's pieces where something could meet: where a piece of the other
   * direction covers it (along one line alone no more than two directions meet, and no gap).
   */
  private pointsOn(slot: Slot, out: Map<PointKey, XY>) {
    const put = (x: number, y: number) => {
      const key = pointKey(x, y);
      if (!out.has(key)) out.set(key, { x: x === 0 ? 0 : x, y: y === 0 ? 0 : y });
    };
    for (const s of slot.horizontal) {
      const keys = this.vertical.keys;
      for (let k = lowerBound(keys, s.lo); k < keys.length && keys[k]! <= s.hi; k++) if (this.vertical.covers(keys[k]!, s.line)) put(keys[k]!, s.line);
    }
    for (const s of slot.vertical) {
      const keys = this.horizontal.keys;
      for (let k = lowerBound(keys, s.lo); k < keys.length && keys[k]! <= s.hi; k++) if (this.horizontal.covers(keys[k]!, s.line)) put(s.line, keys[k]!);
    }
  }

  /** What meets at a point now, replacing what met there before. */
  private meet(key: PointKey, p: XY) {
    const old = this.points.get(key);
    const before = old ? old.broken : NO_SLOTS;
    const oldDot = old?.junction ?? null;
    // A gap met again at its place keeps its point: the drawing tells the gaps that moved by it.
    const kept = before.length > 0 ? before[0]!.gaps.get(key) : undefined;
    if (old) {
      for (const s of before) s.gaps.delete(key);
      this.points.delete(key);
      this.dots.delete(key);
    }
    // The nets through the point (few), each with its directions, resolution and wires.
    const { nets, dirs, resolved, slots, slotNet } = scratch;
    nets.length = 0; dirs.length = 0; resolved.length = 0; slots.length = 0; slotNet.length = 0;
    let along = false, across = false;
    const visit = (piece: Piece, at: number, low: number, high: number) => {
      const w = piece.wire;
      let n = nets.indexOf(w.net);
      if (n < 0) {
        n = nets.length;
        nets.push(w.net);
        dirs.push(0);
        resolved.push(true);
      }
      dirs[n] = dirs[n]! | (piece.lo < at ? low : 0) | (piece.hi > at ? high : 0);
      if (!w.resolved) resolved[n] = false;
      if (!slots.includes(w)) {
        slots.push(w);
        slotNet.push(n);
      }
    };
    for (const h of this.horizontal.byLine.get(p.y) ?? []) {
      if (h.lo <= p.x && p.x <= h.hi) {
        along = true;
        visit(h, p.x, LEFT, RIGHT);
      }
    }
    for (const v of this.vertical.byLine.get(p.x) ?? []) {
      if (v.lo <= p.y && p.y <= v.hi) {
        across = true;
        visit(v, p.y, UP, DOWN);
      }
    }
    if (!(along && across)) {
      settle(before, NO_SLOTS, kept, p);
      if (oldDot) this.listed = null;
      return;
    }
    let dominant = -1, last = 0;
    for (let n = 0; n < nets.length; n++) {
      if (byText(nets[n]!, nets[last]!) > 0) last = n;
      if (resolved[n] && bits(dirs[n]!) >= 3 && (dominant < 0 || byText(nets[n]!, nets[dominant]!) < 0)) dominant = n;
    }
    if (dominant < 0) dominant = last;
    let junction: Junction | null = null;
    if (resolved[dominant] && bits(dirs[dominant]!) >= 3) {
      const routes: string[] = [];
      for (let k = 0; k < slots.length; k++) if (slotNet[k] === dominant) routes.push(slots[k]!.id);
      junction = { x: p.x, y: p.y, net: nets[dominant]!, routes: routes.sort(byText) };
      // The same dot again keeps its record, and the list it stands in.
      if (oldDot && sameJunction(oldDot, junction)) junction = oldDot;
    }
    if (junction !== oldDot) this.listed = null;
    let broken: readonly Slot[] = NO_SLOTS;
    if (nets.length >= 2) {
      let all = 0;
      for (const d of dirs) all |= d;
      if ((all & (LEFT | RIGHT)) && (all & (UP | DOWN))) {
        const list: Slot[] = [];
        broken = list;
        for (let k = 0; k < slots.length; k++) {
          if (slotNet[k] === dominant) continue;
          const w = slots[k]!;
          list.push(w);
          w.gaps.set(key, kept ?? p);
        }
      }
    }
    settle(before, broken, kept, p);
    if (junction || broken.length > 0) this.points.set(key, { junction, broken });
    if (junction) this.dots.set(key, junction);
  }

  private meetings(wires: readonly WirePathEntry[]): NetMeetings {
    let junctions = this.listed;
    if (!junctions) {
      const list: Junction[] = [];
      for (const j of this.dots.values()) list.push(j);
      junctions = this.listed = list.sort((a, b) => a.x - b.x || a.y - b.y || byText(a.net, b.net));
    }
    const gaps = new Map<string, XY[]>();
    const placed = this.placed?.wires === wires ? this.placed.slots : null;
    for (let i = 0; i < wires.length; i++) {
      const w = wires[i]!;
      const slot = placed ? placed[i]! : this.slots.get(w.id)!;
      if (slot.gaps.size === 0) continue;
      if (slot.sorted === null) {
        slot.sorted = [...slot.gaps.values()].sort((a, b) => a.x - b.x || a.y - b.y);
        if (slot.prior !== null) listChanges.set(slot.sorted, { from: slot.prior, gone: slot.gone, came: slot.came });
        slot.prior = null;
        slot.gone = [];
        slot.came = [];
      }
      gaps.set(w.id, slot.sorted);
    }
    return { junctions, gaps };
  }
}

/**
 * Junction dots and crossing gaps over all wire paths of a view: a dot where three or more
 * directions of one resolved net meet; at a crossing of nets every net but the dominant one (the
 * first with a dot, else the last by key) is broken. Gaps are listed by wire, in point order.
 */
export function findJunctions(wires: readonly WirePathEntry[]): NetMeetings {
  const index = new JunctionIndex();
  const seen = new Set<string>();
  const distinct = wires.every((w) => !seen.has(w.id) && seen.add(w.id));
  if (distinct) return index.update(wires);
  // Wires of one id are told apart by their place in the list.
  const renamed = wires.map((w, i) => ({ ...w, id: `${i}` }));
  const m = index.update(renamed);
  const gaps = new Map<string, XY[]>();
  for (const [i, list] of m.gaps) {
    const id = wires[Number(i)]!.id;
    gaps.set(id, [...(gaps.get(id) ?? []), ...list].sort((a, b) => a.x - b.x || a.y - b.y));
  }
  return { junctions: m.junctions.map((j) => ({ ...j, routes: j.routes.map((i) => wires[Number(i)]!.id).sort(byText) })), gaps };
}
