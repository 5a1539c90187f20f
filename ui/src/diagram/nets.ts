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
  readonly wire: number;
}

const LEFT = 1, RIGHT = 2, UP = 4, DOWN = 8;
const bits = (m: number) => (m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1);


/** Junction dots and crossing gaps over all wire paths of a view. */
export function findJunctions(wires: readonly WirePathEntry[]): NetMeetings {
  const horizontal = new Map<number, Piece[]>();
  const vertical = new Map<number, Piece[]>();
  const candidates = new Map<string, XY>();
  const addCandidate = (x: number, y: number) => {
    const key = `${x},${y}`;
    if (!candidates.has(key)) candidates.set(key, { x, y });
  };
  wires.forEach((w, wire) => {
    if (typeof w.path !== "string") return;
    for (const s of pathSegments(w.path, w.net)) {
      const { from: a, to: b } = s;
      if (![a.x, a.y, b.x, b.y].every(Number.isFinite)) continue;
      if (a.x === b.x && a.y === b.y) continue;
      if (a.y === b.y) {
        const list = horizontal.get(a.y) ?? [];
        list.push({ lo: Math.min(a.x, b.x), hi: Math.max(a.x, b.x), line: a.y, wire });
        horizontal.set(a.y, list);
      } else if (a.x === b.x) {
        const list = vertical.get(a.x) ?? [];
        list.push({ lo: Math.min(a.y, b.y), hi: Math.max(a.y, b.y), line: a.x, wire });
        vertical.set(a.x, list);
      } else {
        continue;
      }
      addCandidate(a.x, a.y);
      addCandidate(b.x, b.y);
    }
  });
  const verticalXs = [...vertical.keys()].sort((p, q) => p - q);
  for (const pieces of horizontal.values()) {
    for (const h of pieces) {
      for (let k = lowerBound(verticalXs, h.lo); k < verticalXs.length && verticalXs[k]! <= h.hi; k++) {
        const x = verticalXs[k]!;
        if (vertical.get(x)!.some((v) => v.lo <= h.line && h.line <= v.hi)) addCandidate(x, h.line);
      }
    }
  }

  const junctions: Junction[] = [];
  const gaps = new Map<string, XY[]>();
  for (const p of candidates.values()) {
    const nets = new Map<string, { dirs: number; wires: Set<number>; resolved: boolean }>();
    const meet = (wire: number, dirs: number) => {
      const w = wires[wire]!;
      let entry = nets.get(w.net);
      if (!entry) nets.set(w.net, (entry = { dirs: 0, wires: new Set(), resolved: true }));
      entry.dirs |= dirs;
      entry.wires.add(wire);
      if (!w.resolved) entry.resolved = false;
    };
    for (const h of horizontal.get(p.y) ?? []) {
      if (h.lo <= p.x && p.x <= h.hi) meet(h.wire, (h.lo < p.x ? LEFT : 0) | (h.hi > p.x ? RIGHT : 0));
    }
    for (const v of vertical.get(p.x) ?? []) {
      if (v.lo <= p.y && p.y <= v.hi) meet(v.wire, (v.lo < p.y ? UP : 0) | (v.hi > p.y ? DOWN : 0));
    }
    const keys = [...nets.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    if (keys.length === 0) continue;
    const dominant = keys.find((k) => nets.get(k)!.resolved && bits(nets.get(k)!.dirs) >= 3) ?? keys[keys.length - 1]!;
    const top = nets.get(dominant)!;
    if (top.resolved && bits(top.dirs) >= 3) {
      const routes = [...top.wires].map((i) => wires[i]!.id).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
      junctions.push({ x: p.x, y: p.y, net: dominant, routes });
    }
    if (keys.length < 2) continue;
    let all = 0;
    for (const entry of nets.values()) all |= entry.dirs;
    if (!((all & (LEFT | RIGHT)) && (all & (UP | DOWN)))) continue;
    for (const key of keys) {
      if (key === dominant) continue;
      for (const i of nets.get(key)!.wires) {
        const id = wires[i]!.id;
        const list = gaps.get(id) ?? [];
        if (!list.some((q) => q.x === p.x && q.y === p.y)) list.push(p);
        gaps.set(id, list);
      }
    }
  }
  junctions.sort((a, b) => a.x - b.x || a.y - b.y || (a.net < b.net ? -1 : a.net > b.net ? 1 : 0));
  return { junctions, gaps };
}
