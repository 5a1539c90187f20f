// Shared by the router's tests: path checks, and a direct reading of the leg search kept as the
// reference the heap search is compared with: every candidate of the view, naive crossing costs,
// and an open list scanned linearly in insertion order.
import { expect } from "vitest";
import { type Endpoint, type Obstacle, pathSegments, type Segment, type XY } from "../src/diagram/router.ts";
import type { RouteCache, WireRequest } from "../src/diagram/wires.ts";
import { generator } from "./support/random.ts";

export { generator } from "./support/random.ts";

const dirOf = (a: XY, b: XY) => (b.x > a.x ? 1 : b.x < a.x ? 2 : b.y > a.y ? 3 : b.y < a.y ? 4 : 0);
const opposite = [0, 2, 1, 4, 3];
const L = (o: Obstacle) => o.x - o.width / 2;
const R = (o: Obstacle) => o.x + o.width / 2;
const T = (o: Obstacle) => o.y - o.height / 2;
const B = (o: Obstacle) => o.y + o.height / 2;

function lead(e: Endpoint, block: Obstacle | null, grid: number): XY {
  const dx = e.dx ?? 0, dy = e.dy ?? 0;
  if (dx === 0 && dy === 0) return { x: e.x, y: e.y };
  let extra = Infinity;
  if (block) {
    if (dx !== 0) { const v = ((dx > 0 ? R(block) : L(block)) - e.x) / dx; if (v >= -0.001) extra = Math.min(extra, v); }
    if (dy !== 0) { const v = ((dy > 0 ? B(block) : T(block)) - e.y) / dy; if (v >= -0.001) extra = Math.min(extra, v); }
  }
  const d = Math.ceil((e.lead ?? 18) / grid) * grid + (extra === Infinity ? 0 : Math.max(0, extra));
  return { x: e.x + dx * d, y: e.y + dy * d };
}

function blocked(a: XY, b: XY, obstacles: readonly Obstacle[], points: readonly XY[], except: Obstacle | null): boolean {
  const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x), y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
  if (points.some((p) => p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)) return true;
  if (x0 === x1 && y0 === y1) return false;
  return obstacles.some((o) =>
    o !== except &&
    (x0 === x1
      ? L(o) <= x0 && x0 <= R(o) && y0 < B(o) && y1 > T(o)
      : T(o) <= y0 && y0 <= B(o) && x0 < R(o) && x1 > L(o)));
}

function crossing(a: XY, b: XY, occupied: readonly Segment[], net: string, grid: number): number {
  const pairs = new Set<string>();
  const aH = a.y === b.y;
  for (const s of occupied) {
    if (s.net === net) continue;
    const sH = s.from.y === s.to.y, sV = s.from.x === s.to.x;
    if (sH && sV) continue;
    if ((aH && sH) || (!aH && sV)) {
      const same = aH ? a.y === s.from.y : a.x === s.from.x;
      const k = aH ? "x" : "y";
      const overlap = Math.min(Math.max(a[k], b[k]), Math.max(s.from[k], s.to[k])) - Math.max(Math.min(a[k], b[k]), Math.min(s.from[k], s.to[k]));
      if (same && overlap > 0.000001) return Infinity;
      continue;
    }
    const p = aH ? { x: s.from.x, y: a.y } : { x: a.x, y: s.from.y };
    const inBox = (q: XY, u: XY, v: XY) => q.x >= Math.min(u.x, v.x) && q.x <= Math.max(u.x, v.x) && q.y >= Math.min(u.y, v.y) && q.y <= Math.max(u.y, v.y);
    if (!inBox(p, a, b) || !inBox(p, s.from, s.to)) continue;
    if ((s.startTerminal && p.x === s.from.x && p.y === s.from.y) || (s.endTerminal && p.x === s.to.x && p.y === s.to.y)) return Infinity;
    if (p.x === a.x && p.y === a.y) continue;
    pairs.add(`${s.net}|${p.x},${p.y}`);
  }
  return pairs.size * 3 * grid;
}

export function referenceLeg(
  from: Endpoint, to: Endpoint, obstacles: readonly Obstacle[], fromBlock: Obstacle | null, toBlock: Obstacle | null,
  lane: number, grid: number, occupied: readonly Segment[], net: string, points: readonly XY[],
): string | null {
  const l1 = lead(from, fromBlock, grid), l2 = lead(to, toBlock, grid);
  if (blocked(from, l1, obstacles, points, fromBlock) || blocked(l2, to, obstacles, points, toBlock)) return null;
  if (crossing(from, l1, occupied, net, grid) === Infinity || crossing(l2, to, occupied, net, grid) === Infinity) return null;
  const c = Math.ceil((18 + 8 * lane) / grid) * grid;
  const xs = [l1.x, l2.x, Math.min(l1.x, l2.x) - c, Math.max(l1.x, l2.x) + c];
  const ys = [l1.y, l2.y, Math.min(l1.y, l2.y) - c, Math.max(l1.y, l2.y) + c];
  for (const o of obstacles) { xs.push(L(o) - c, R(o) + c); ys.push(T(o) - c, B(o) + c); }
  for (const p of points) { xs.push(p.x - grid, p.x + grid); ys.push(p.y - grid, p.y + grid); }
  for (const s of occupied) {
    if (s.from.x === s.to.x && s.from.y !== s.to.y) xs.push(s.from.x - grid, s.from.x + grid);
    if (s.from.y === s.to.y && s.from.x !== s.to.x) ys.push(s.from.y - grid, s.from.y + grid);
  }
  const X = [...new Set(xs)].sort((p, q) => p - q), Y = [...new Set(ys)].sort((p, q) => p - q);
  if (X.length * Y.length > 40000) return null;
  const F = dirOf(l2, to);
  const key = (i: number, j: number, d: number) => `${i},${j},${d}`;
  const g = new Map<string, number>();
  const parent = new Map<string, string>();
  const startKey = key(X.indexOf(l1.x), Y.indexOf(l1.y), dirOf(from, l1));
  g.set(startKey, 0);
  const open = new Set<string>([startKey]);
  const gi = X.indexOf(l2.x), gj = Y.indexOf(l2.y);
  while (open.size > 0) {
    let best: string | null = null, bestF = Infinity;
    for (const s of open) {
      const [i, j] = s.split(",").map(Number) as [number, number];
      const f = g.get(s)! + Math.abs(X[i]! - l2.x) + Math.abs(Y[j]! - l2.y);
      if (f < bestF) { bestF = f; best = s; }
    }
    const [i, j, d] = best!.split(",").map(Number) as [number, number, number];
    if (i === gi && j === gj && (F === 0 || d !== opposite[F])) {
      const cells: XY[] = [];
      for (let s: string | undefined = best!; s; s = parent.get(s)) {
        const [a, b] = s.split(",").map(Number) as [number, number];
        cells.unshift({ x: X[a]!, y: Y[b]! });
      }
      const pts = [from, ...cells, to];
      const kept: XY[] = [];
      for (const p of pts) {
        const last = kept[kept.length - 1];
        if (last && last.x === p.x && last.y === p.y) continue;
        if (kept.length >= 2 && dirOf(kept[kept.length - 2]!, last!) === dirOf(last!, p)) kept.pop();
        kept.push(p);
      }
      return kept.map((p, k) => `${k ? "L" : "M"}${p.x},${p.y}`).join(" ");
    }
    open.delete(best!);
    for (const [ni, nj] of [[i - 1, j], [i + 1, j], [i, j - 1], [i, j + 1]] as const) {
      if (ni < 0 || nj < 0 || ni >= X.length || nj >= Y.length) continue;
      const a = { x: X[i]!, y: Y[j]! }, b = { x: X[ni]!, y: Y[nj]! };
      const md = dirOf(a, b);
      if (d !== 0 && md === opposite[d]) continue;
      if (blocked(a, b, obstacles, points, null)) continue;
      let bends = d !== 0 && md !== d ? 1 : 0;
      if (ni === gi && nj === gj && F !== 0 && md !== F) bends++;
      const cost = g.get(best!)! + Math.abs(b.x - a.x) + Math.abs(b.y - a.y) + bends * 8 * grid + crossing(a, b, occupied, net, grid);
      const nk = key(ni, nj, md);
      if (cost < (g.get(nk) ?? Infinity)) { g.set(nk, cost); parent.set(nk, best!); open.add(nk); }
    }
  }
  return null;
}


const onGridLine = (v: number, grid: number) => Number.isFinite(v) && Math.abs(v / grid - Math.round(v / grid)) <= 0.000001;
const within = (p: XY, s: Segment) =>
  p.x >= Math.min(s.from.x, s.to.x) && p.x <= Math.max(s.from.x, s.to.x) && p.y >= Math.min(s.from.y, s.to.y) && p.y <= Math.max(s.from.y, s.to.y);

/**
 * A direct reading of the whole-view routing for views without waypoints, small enough for the
 * reference leg search: the reuse pass in wire order (same signature, and the cached path still
 * valid against what was placed before it and every terminal), then the routing pass over the
 * other wires in wire order, each against everything placed so far.
 */
export function referenceRouting(wires: readonly WireRequest[], previous: RouteCache | null, signature: (w: WireRequest) => string): { paths: Map<string, string | null>; reused: string[] } {
  const occupied: Segment[] = [];
  const terminals = wires.flatMap((w) => [{ p: w.geometry.from as XY, net: w.geometry.net ?? "" }, { p: w.geometry.to as XY, net: w.geometry.net ?? "" }]);
  const paths = new Map<string, string | null>();
  const reused: string[] = [];
  const valid = (w: WireRequest, path: string) => {
    const g = w.geometry, grid = g.grid ?? 1, net = g.net ?? "";
    const segments = pathSegments(path, net);
    if (!(Number.isFinite(grid) && grid > 0) || segments.length === 0) return false;
    const first = segments[0]!, last = segments[segments.length - 1]!;
    if (first.from.x !== g.from.x || first.from.y !== g.from.y || last.to.x !== g.to.x || last.to.y !== g.to.y) return false;
    if (!within(lead(g.from, g.fromBlock ?? null, grid), first) || !within(lead(g.to, g.toBlock ?? null, grid), last)) return false;
    return segments.every((s, k) => {
      if (s.from.x !== s.to.x && s.from.y !== s.to.y) return false;
      if (![s.from.x, s.from.y, s.to.x, s.to.y].every((v) => onGridLine(v, grid))) return false;
      if (crossing(s.from, s.to, occupied, net, grid) === Infinity) return false;
      if (terminals.some((t) => t.net !== net && within(t.p, s))) return false;
      const except = [k === 0 ? g.fromBlock : null, k === segments.length - 1 ? g.toBlock : null];
      return !blocked(s.from, s.to, g.obstacles.filter((o) => !except.includes(o)), [], null);
    });
  };
  for (const w of wires) {
    expect(w.waypoints).toEqual([]);
    const entry = previous?.get(w.id);
    if (!entry || entry.signature !== signature(w) || entry.path === null || !valid(w, entry.path)) continue;
    paths.set(w.id, entry.path);
    reused.push(w.id);
    occupied.push(...pathSegments(entry.path, w.geometry.net ?? ""));
  }
  for (const w of wires) {
    if (paths.has(w.id)) continue;
    const g = w.geometry, net = g.net ?? "";
    const points = terminals.filter((t) => t.net !== net).map((t) => t.p);
    const path = referenceLeg(g.from, g.to, g.obstacles, g.fromBlock ?? null, g.toBlock ?? null, g.lane ?? 0, g.grid ?? 1, occupied, net, points);
    paths.set(w.id, path);
    if (path !== null) occupied.push(...pathSegments(path, net));
  }
  return { paths: new Map(wires.map((w) => [w.id, paths.get(w.id)!])), reused };
}

/** Every segment of a path, checked to be axis-aligned on the grid; the path holds only M and L. */
export function checkedSegments(path: string, grid: number): Segment[] {
  expect(path).toMatch(/^M-?\d+(\.\d+)?,-?\d+(\.\d+)?( [ML]-?\d+(\.\d+)?,-?\d+(\.\d+)?)*$/);
  const segments = pathSegments(path, "");
  for (const s of segments) {
    expect(s.from.x === s.to.x || s.from.y === s.to.y).toBe(true);
    for (const v of [s.from.x, s.from.y, s.to.x, s.to.y]) expect(Math.abs(v / grid - Math.round(v / grid))).toBeLessThan(1e-6);
  }
  return segments;
}

export function crossesObstacle(s: Segment, o: Obstacle): boolean {
  const l = o.x - o.width / 2, r = o.x + o.width / 2, t = o.y - o.height / 2, b = o.y + o.height / 2;
  if (s.from.x === s.to.x) return l < s.from.x && s.from.x < r && Math.min(s.from.y, s.to.y) < b && Math.max(s.from.y, s.to.y) > t;
  return t < s.from.y && s.from.y < b && Math.min(s.from.x, s.to.x) < r && Math.max(s.from.x, s.to.x) > l;
}

export function sharesRun(a: Segment, b: Segment): boolean {
  const ah = a.from.y === a.to.y, bh = b.from.y === b.to.y;
  if (ah !== bh) return false;
  if (ah ? a.from.y !== b.from.y : a.from.x !== b.from.x) return false;
  const k = ah ? "x" : "y";
  return Math.min(Math.max(a.from[k], a.to[k]), Math.max(b.from[k], b.to[k])) - Math.max(Math.min(a.from[k], a.to[k]), Math.min(b.from[k], b.to[k])) > 1e-6;
}


const box = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });

/** A seeded view of blocks in columns with wires from right contacts to left ones. */
export function generatedWires(seed: number, columns: number, rows: number): { wires: WireRequest[]; obstacles: Obstacle[] } {
  const rand = generator(seed);
  const obstacles: Obstacle[] = [];
  const grid = 8;
  for (let c = 0; c < columns; c++) {
    for (let r = 0; r < rows; r++) {
      if (rand.chance(0.2)) continue;
      const h = 16 * rand.int(3, 8);
      obstacles.push(box(256 + 288 * c, 96 + 160 * r + 8 * rand.int(-2, 2), 64, h));
    }
  }
  const wires: WireRequest[] = [];
  const pins = new Map<string, string>();
  for (let i = 0; i < obstacles.length * 2; i++) {
    // Most wires run to a block at most two columns away, as signals flow in real views.
    const a = obstacles[rand.int(0, obstacles.length - 1)]!;
    const near = obstacles.filter((o) => o !== a && Math.abs(o.x - a.x) <= 2 * 288);
    const b = rand.chance(0.9) && near.length > 0 ? near[rand.int(0, near.length - 1)]! : obstacles[rand.int(0, obstacles.length - 1)]!;
    if (a === b) continue;
    const pinA = 8 * rand.int(-(a.height / 16 - 1), a.height / 16 - 1);
    const pinB = 8 * rand.int(-(b.height / 16 - 1), b.height / 16 - 1);
    const label = `s${rand.int(0, obstacles.length)}`;
    // A contact carries one net.
    const keyA = `${a.x + a.width / 2},${a.y + pinA}`, keyB = `${b.x - b.width / 2},${b.y + pinB}`;
    if ((pins.get(keyA) ?? label) !== label || (pins.get(keyB) ?? label) !== label) continue;
    pins.set(keyA, label).set(keyB, label);
    wires.push({
      id: `w${i}`,
      waypoints: [],
      geometry: {
        from: { x: a.x + a.width / 2, y: a.y + pinA, dx: 1, dy: 0 },
        to: { x: b.x - b.width / 2, y: b.y + pinB, dx: -1, dy: 0 },
        fromBlock: a, toBlock: b, obstacles, grid, net: JSON.stringify(["signal", label]), lane: wires.length % 4,
      },
    });
  }
  return { wires, obstacles };
}

/** The same paths in new entries: a routing from it reads no earlier routing's decisions. */
export const freshCache = (cache: RouteCache): RouteCache => new Map([...cache].map(([id, e]) => [id, { ...e }]));

/** The wires with one block moved down by dy, and with its list of obstacles changed so. */
export function moving(wires: readonly WireRequest[], list: readonly Obstacle[], target: Obstacle, dy: number, also: (o: Obstacle) => Obstacle = (o) => o): WireRequest[] {
  const moved = { ...target, y: target.y + dy };
  const obstacles = list.map((o) => (o === target ? moved : also(o)));
  return wires.map((w) => {
    const g = w.geometry;
    return {
      ...w,
      geometry: {
        ...g, obstacles,
        ...(g.fromBlock === target ? { fromBlock: moved, from: { ...g.from, y: g.from.y + dy } } : {}),
        ...(g.toBlock === target ? { toBlock: moved, to: { ...g.to, y: g.to.y + dy } } : {}),
      },
    };
  });
}
