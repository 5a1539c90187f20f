// @vitest-environment node
// Routing whole views: the cache and its reuse, junctions and crossing gaps, local-net stubs, the
// checks of stored routes, and invariants over generated views small and large.
import { describe, expect, it } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import { findJunctions, gapListChange, JunctionIndex, localNetStubs, type WirePathEntry } from "../src/diagram/nets.ts";
import {
  type Endpoint,
  type LegRead,
  type Obstacle,
  OccupiedIndex,
  pathSegments,
  type RouteGeometry,
  routeLegIndexed,
  type Segment,
  wholeGridFits,
} from "../src/diagram/router.ts";
import { insertPoint, movePoints, pathMiddle, routePath } from "../src/diagram/route-edit.ts";
import { routeAllWires, routeSignature, signalRoutesProblem, type WireRequest } from "../src/diagram/wires.ts";
import { checkedSegments, crossesObstacle, freshCache, generatedWires, generator, moving, referenceRouting, sharesRun } from "./router-support.ts";

const block = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });
const net = (label: string) => JSON.stringify(["signal", label]);
const out = (o: Obstacle, dy = 0): Endpoint => ({ x: o.x + o.width / 2, y: o.y + dy, dx: 1, dy: 0 });
const inp = (o: Obstacle, dy = 0): Endpoint => ({ x: o.x - o.width / 2, y: o.y + dy, dx: -1, dy: 0 });

function wire(id: string, from: Endpoint, to: Endpoint, fromBlock: Obstacle, toBlock: Obstacle, obstacles: Obstacle[], label: string, lane: number, waypoints: Point[] = []): WireRequest {
  return { id, waypoints, geometry: { from, to, fromBlock, toBlock, obstacles, grid: 8, net: net(label), lane } };
}

/** Three blocks in a row and one below, four wires of three nets. */
function smallView(dx = 0) {
  const a = block(96, 96, 64, 64), b = block(320, 96, 64, 64), c = block(544, 96, 64, 64), d = block(320 + dx, 320, 64, 64);
  const obstacles = [a, b, c, d];
  return [
    wire("a-b", out(a, -16), inp(b, -16), a, b, obstacles, "x", 0),
    wire("b-c", out(b), inp(c), b, c, obstacles, "y", 1),
    wire("a-d", out(a, 16), inp(d), a, d, obstacles, "z", 2),
    wire("a-c", out(a, -16), inp(c, 16), a, c, obstacles, "x", 3),
  ];
}

describe("routeAllWires", () => {
  it("routes every wire, shares no run between nets, and reuses valid paths after a block moves", () => {
    const first = routeAllWires(smallView(), null, []);
    expect([...first.paths.values()].every((p) => p !== null)).toBe(true);
    expect(first.reused).toEqual([]);
    const segments = smallView().map((w) => pathSegments(first.paths.get(w.id)!, w.geometry.net!));
    for (let i = 0; i < segments.length; i++) {
      for (let j = i + 1; j < segments.length; j++) {
        if (smallView()[i]!.geometry.net === smallView()[j]!.geometry.net) continue;
        for (const s of segments[i]!) for (const t of segments[j]!) expect(sharesRun(s, t)).toBe(false);
      }
    }
    const again = routeAllWires(smallView(), first.cache, []);
    expect(again.reused).toEqual(["a-b", "b-c", "a-d", "a-c"]);
    expect(again.paths).toEqual(first.paths);
    const moved = routeAllWires(smallView(40), first.cache, []);
    expect(moved.reused).toEqual(["a-b", "b-c", "a-c"]);
    expect(moved.paths.get("a-d")).not.toBe(first.paths.get("a-d"));
    // A cached path that now runs through a block is routed again.
    const view = smallView();
    const wall = block(208, 56, 16, 160);
    const walled = view.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: [...w.geometry.obstacles, wall] } }));
    const rerouted = routeAllWires(walled, first.cache, []);
    expect(rerouted.reused).not.toContain("a-b");
    expect(rerouted.paths.get("a-b")).not.toBeNull();
  });

  it("gives each wire an editing geometry that prefers its own path and occupies all others", () => {
    const view = smallView();
    const routed = routeAllWires(view, null, pathSegments("M0,400 L40,400", net("q")));
    const g = routed.geometry.get("b-c")!;
    expect(g.preferredPath).toBe(routed.paths.get("b-c"));
    expect(g.preferredPoints).toEqual([]);
    const own = pathSegments(routed.paths.get("b-c")!, net("y"));
    expect(g.occupied!.length).toBe(
      1 + view.filter((w) => w.id !== "b-c").reduce((n, w) => n + pathSegments(routed.paths.get(w.id)!, "").length, 0),
    );
    expect(g.occupied!.some((s) => own.some((o) => o.from.x === s.from.x && o.from.y === s.from.y && o.to.x === s.to.x && o.to.y === s.to.y && s.net === net("y")))).toBe(false);
    expect(g.blockedPoints).toContainEqual({ x: 0, y: 400, net: net("q") });
    expect(g.blockedPoints!.every((p) => (p as { net?: string }).net !== net("y"))).toBe(true);
  });

  it("answers no route for hostile wires and keeps routing the others", () => {
    const view = smallView();
    const bad: WireRequest[] = [
      { id: "nan", waypoints: [], geometry: { ...view[0]!.geometry, from: { x: NaN, y: 0 } } },
      { id: "grid", waypoints: [], geometry: { ...view[0]!.geometry, grid: 0 } },
      { id: "huge", waypoints: [[1e300, 0]], geometry: view[0]!.geometry },
      { id: "many", waypoints: Array.from({ length: 129 }, (_, i) => [0, 8 * i] as const), geometry: view[0]!.geometry },
      { id: "inside", waypoints: [[320, 96]], geometry: view[0]!.geometry },
    ];
    const routed = routeAllWires([...bad, view[1]!], new Map([["nan", { signature: "x", path: "M0,0 Lq" }]]), []);
    for (const w of bad) expect([w.id, routed.paths.get(w.id)]).toEqual([w.id, null]);
    expect(routed.paths.get("b-c")).not.toBeNull();
  });
  it("keeps a wire's failure while nothing its search reads changes, and searches again on any change", () => {
    const a = block(96, 96, 64, 64), b = block(320, 96, 64, 64), c = block(96, 320, 64, 64), d = block(544, 320, 64, 64);
    const wall = block(276, 96, 8, 8);
    // Far blocks on a diagonal make the whole view's grid too large, so each leg searches a window.
    const far = Array.from({ length: 101 }, (_, i) => block(4000 + 56 * i, 4000 + 56 * i, 16, 16));
    // Blocks beyond every window a search widens to before the far blocks exceed the cell limit;
    // alone they keep the whole view's grid beyond the limit.
    const beyond = Array.from({ length: 101 }, (_, i) => block(40_000 + 56 * i, 40_000 + 56 * i, 16, 16));
    const ring = [block(232, 96, 8, 120), block(408, 96, 8, 120), block(320, 36, 184, 8), block(320, 156, 184, 8)];
    const view = (obstacles: Obstacle[], lane = 1, firstWaypoints: Point[] = []) => [
      wire("c-d", out(c), inp(d), c, d, obstacles, "y", 0, firstWaypoints),
      wire("a-b", out(a), inp(b), a, b, obstacles, "x", lane),
    ];
    const moved = (list: Obstacle[], from: Obstacle, to: Obstacle) => list.map((o) => (o === from ? to : o));
    for (const [shape, walls, extra] of [["small", [wall], []], ["windowed", [wall], far], ["windowed, walled in", ring, far]] as const) {
      const rest = extra.length > 0 ? [...extra, ...beyond] : [];
      const walled = [a, b, c, d, ...walls, ...rest];
      const first = routeAllWires(view(walled), null, []);
      expect([shape, first.paths.get("a-b"), first.paths.get("c-d") !== null]).toEqual([shape, null, true]);
      const again = routeAllWires(view(walled), first.cache, []);
      expect([shape, again.keptFailures]).toEqual([shape, ["a-b"]]);
      expect(again.paths).toEqual(first.paths);
      // Every change to what the search reads searches again; a failure that read only near its
      // leg (its lead, or its windows) is kept across changes beyond what it read. The walled-in
      // leg widens its window until the far blocks exceed the cell limit: it read all up to them,
      // and of the window that took them in, only that its grid exceeds the limit.
      const cases: [string, WireRequest[], Segment[], boolean, [boolean, boolean, boolean]][] = [
        ["a block beyond every window moved", view(moved(walled, beyond[0]!, { ...beyond[0]!, y: beyond[0]!.y + 8 })), [], false, [true, true, true]],
        ["every other far block beyond the windows removed", view(walled.filter((o) => extra.indexOf(o as never) < 30 || extra.indexOf(o as never) % 2 === 0)), [], false, [true, true, false]],
        ["the walls removed", view([a, b, c, d, ...rest]), [], true, [false, false, false]],
        ["a wall moved by one step", view(moved(walled, walls[0]!, { ...walls[0]!, x: walls[0]!.x + 8 })), [], false, [false, false, false]],
        ["another lane", view(walled, 2), [], false, [false, false, false]],
        ["a fixed segment beside the leg", view(walled), pathSegments("M200,80 L200,112", net("q")), false, [false, false, false]],
        ["an earlier wire placed elsewhere", view(walled, 1, [[320, 400]]), [], false, [true, true, false]],
        ["a fixed segment far away", view(walled), pathSegments("M0,600 L40,600", net("q")), false, [true, true, false]],
        ["another net's end moved", view(walled).map((w) => (w.id === "c-d" ? { ...w, geometry: { ...w.geometry, from: out(c, 8) } } : w)), [], false, [true, true, false]],
        ["a far block moved", view(moved(walled, extra[50] ?? d, { ...(extra[50] ?? d), y: (extra[50] ?? d).y + 8 })), [], false, [true, true, true]],
      ];
      const column = shape === "small" ? 0 : shape === "windowed" ? 1 : 2;
      for (const [name, wires, fixed, routes, keeps] of cases) {
        // Each change from the same memory: a failure searched again is remembered too, and a
        // wire keeps only its last few.
        const quiet = routeAllWires(view(walled), routeAllWires(view(walled), null, []).cache, []);
        const next = routeAllWires(wires, quiet.cache, fixed);
        expect([shape, name, next.keptFailures]).toEqual([shape, name, keeps[column] ? ["a-b"] : []]);
        if (routes) expect([shape, name, next.paths.get("a-b")]).not.toEqual([shape, name, null]);
        // From scratch, the same answer: keeping or searching never changes a result.
        expect([shape, name, next.paths]).toEqual([shape, name, routeAllWires(wires, null, fixed).paths]);
      }
    }
  });
  it("searches a remembered failure again when a lead reaches into the box it read from a contact outside it", () => {
    // The walled-in leg reads everything up to the far blocks; z's contact lies just above that
    // box, its lead (facing down) reaches into it. z is routed last, so only its lead is reserved there.
    const a = block(96, 96, 64, 64), b = block(320, 96, 64, 64), c = block(96, 320, 64, 64), d = block(544, 320, 64, 64);
    const far = Array.from({ length: 101 }, (_, i) => block(4000 + 56 * i, 4000 + 56 * i, 16, 16));
    const beyond = Array.from({ length: 101 }, (_, i) => block(40_000 + 56 * i, 40_000 + 56 * i, 16, 16));
    const ring = [block(232, 96, 8, 120), block(408, 96, 8, 120), block(320, 36, 184, 8), block(320, 156, 184, 8)];
    const obstacles = [a, b, c, d, ...ring, ...far, ...beyond];
    const view = (y: number): WireRequest[] => [
      wire("c-d", out(c), inp(d), c, d, obstacles, "y", 0),
      wire("a-b", out(a), inp(b), a, b, obstacles, "x", 1),
      { id: "z", waypoints: [], geometry: { from: { x: 320, y, dx: 0, dy: 1 }, to: { x: 320, y: y - 2000, dx: 0, dy: -1 }, obstacles, grid: 8, net: net("z"), lane: 2 } },
    ];
    for (const [y, kept] of [[-60_000, true], [-5040, false]] as const) {
      const quiet = routeAllWires(view(-60_000), routeAllWires(view(-60_000), null, []).cache, []);
      expect(quiet.keptFailures).toEqual(["a-b"]);
      const next = routeAllWires(view(y), quiet.cache, []);
      expect([y, next.keptFailures]).toEqual([y, kept ? ["a-b"] : []]);
      expect(next.paths).toEqual(routeAllWires(view(y), null, []).paths);
    }
  });
});

describe("findJunctions", () => {
  it("dots three branches of one resolved net but not a corner, and gaps the net that sorts first", () => {
    const t = findJunctions([
      { id: "w2", path: "M0,0 L80,0", net: net("a"), resolved: true },
      { id: "w1", path: "M40,0 L40,80", net: net("a"), resolved: true },
      { id: "corner", path: "M200,0 L240,0 L240,40", net: net("a"), resolved: true },
    ]);
    expect(t.junctions).toEqual([{ x: 40, y: 0, net: net("a"), routes: ["w1", "w2"] }]);
    expect(t.gaps.size).toBe(0);
    // An unresolved net gets no dot.
    expect(findJunctions([
      { id: "u", path: "M0,0 L80,0 M40,0 L40,80", net: JSON.stringify(["unresolved", "e1"]), resolved: false },
    ]).junctions).toEqual([]);

    const crossing = findJunctions([
      { id: "h", path: "M0,40 L80,40", net: net("a"), resolved: true },
      { id: "v", path: "M40,0 L40,80", net: net("b"), resolved: true },
    ]);
    expect(crossing.junctions).toEqual([]);
    expect([...crossing.gaps]).toEqual([["h", [{ x: 40, y: 40 }]]]);
    // A junction of the later net keeps its dot; the wire of the other net is broken there.
    const tee = findJunctions([
      { id: "h", path: "M0,40 L80,40", net: net("b"), resolved: true },
      { id: "t", path: "M40,40 L40,80", net: net("b"), resolved: true },
      { id: "v", path: "M40,0 L40,40", net: net("a"), resolved: true },
    ]);
    expect(tee.junctions).toEqual([{ x: 40, y: 40, net: net("b"), routes: ["h", "t"] }]);
    expect([...tee.gaps]).toEqual([["v", [{ x: 40, y: 40 }]]]);
  });

  it("ignores unreadable, diagonal and empty paths and sorts junctions", () => {
    const r = findJunctions([
      { id: "x", path: "M0,0 L10,10", net: "n", resolved: true },
      { id: "y", path: null, net: "n", resolved: true },
      { id: "z", path: "garbage", net: "n", resolved: true },
      { id: "b", path: "M80,0 L80,80 M40,40 L120,40", net: "n", resolved: true },
      { id: "a", path: "M0,0 L0,80 M-40,40 L40,40", net: "n", resolved: true },
    ]);
    expect(r.junctions.map((j) => [j.x, j.y])).toEqual([[0, 40], [80, 40]]);
  });
});

describe("JunctionIndex", () => {
  // Orthogonal paths on a small grid, so that wires cross, touch, overlap and share ends often.
  function randomPath(g: ReturnType<typeof generator>): string | null {
    if (g.chance(0.08)) return g.pick([null, "garbage", "M0,0 L8,8", "M-0,16 L0,16 L0,-0"]);
    const at = () => 8 * g.int(-1, 8);
    let x = at(), y = at();
    let text = `M${x},${y}`;
    for (let k = g.int(1, 4); k > 0; k--) {
      if (g.chance(0.5)) x = at();
      else y = at();
      text += ` L${x},${y}`;
      if (g.chance(0.1)) text += ` M${(x = at())},${(y = at())}`;
    }
    return text;
  }

  it("answers after every change of paths, nets and wires what a layout from nothing answers", () => {
    const g = generator(67);
    for (let run = 0; run < 12; run++) {
      const index = new JunctionIndex();
      let wires: WirePathEntry[] = [];
      let next = 0;
      const fresh = () => ({ id: `w${next++}`, path: randomPath(g), net: net(g.pick(["a", "b", "c", "d"])), resolved: g.chance(0.85) });
      for (let k = g.int(4, 30); k > 0; k--) wires.push(fresh());
      let last = index.update(wires);
      let earlier = new Map(wires.map((w) => [w.id, w]));
      for (let step = 0; step < 40; step++) {
        const kind = g.int(0, 9);
        if (kind < 5) {
          // A drag frame: a few paths change.
          for (let k = g.int(1, 3); k > 0 && wires.length > 0; k--) {
            const i = g.int(0, wires.length - 1);
            wires[i] = { ...wires[i]!, path: randomPath(g) };
          }
        } else if (kind === 5 && wires.length > 0) {
          const i = g.int(0, wires.length - 1);
          wires[i] = { ...wires[i]!, net: net(g.pick(["a", "b", "e"])), resolved: g.chance(0.5) };
        } else if (kind === 6) {
          wires.splice(g.int(0, wires.length), 0, fresh());
        } else if (kind === 7 && wires.length > 0) {
          wires.splice(g.int(0, wires.length - 1), 1);
        } else if (kind === 8) {
          wires = [...wires].reverse();
        } else {
          // Another view: nearly everything new.
          wires = wires.map((w) => (g.chance(0.8) ? fresh() : w));
        }
        const before = last;
        const kept = new Set(wires.filter((w) => earlier.get(w.id) === w).map((w) => w.id));
        earlier = new Map(wires.map((w) => [w.id, w]));
        last = index.update(wires);
        expect([run, step, last]).toEqual([run, step, findJunctions(wires)]);
        // A drag frame leaves every unchanged wire whose gaps are as they were its very list: the
        // drawing tells what to redraw by it.
        if (kind < 5) {
          for (const [id, gaps] of last.gaps) {
            const old = before.gaps.get(id);
            if (kept.has(id) && old !== undefined && JSON.stringify(old) === JSON.stringify(gaps)) expect([run, step, id, old === gaps]).toEqual([run, step, id, true]);
          }
        }
        // A list that replaced one tells the gaps gone and come: the old list without the one and
        // with the other holds the new one's points.
        for (const [id, gaps] of last.gaps) {
          const told = gapListChange(gaps);
          if (told === undefined) continue;
          const points = (list: readonly { x: number; y: number }[]) => list.map((p) => `${p.x},${p.y}`).sort();
          const left = points(told.from);
          for (const p of points(told.gone)) {
            const at = left.indexOf(p);
            expect([run, step, id, p, at >= 0]).toEqual([run, step, id, p, true]);
            left.splice(at, 1);
          }
          expect([run, step, id, [...left, ...points(told.came)].sort()]).toEqual([run, step, id, points(gaps)]);
        }
      }
    }
  });

  it("tells wires of one id apart", () => {
    const twice = findJunctions([
      { id: "w", path: "M0,40 L80,40", net: net("a"), resolved: true },
      { id: "w", path: "M40,0 L40,80", net: net("b"), resolved: true },
      { id: "v", path: "M60,0 L60,80", net: net("b"), resolved: true },
    ]);
    expect([...twice.gaps]).toEqual([["w", [{ x: 40, y: 40 }, { x: 60, y: 40 }]]]);
  });
});

describe("localNetStubs", () => {
  it("draws a stub out of each end at least six grid steps long, and none into another block", () => {
    const a = block(96, 96, 64, 64), b = block(400, 96, 64, 64);
    const g: RouteGeometry = { from: out(a), to: inp(b), fromBlock: a, toBlock: b, obstacles: [a, b], grid: 8 };
    expect(localNetStubs(g)).toEqual({ path: "M128,96 L176,96 M320,96 L368,96", from: { x: 176, y: 96 }, to: { x: 320, y: 96 } });
    const bare = localNetStubs({ from: { x: 0, y: 0 }, to: { x: 400, y: 0 }, obstacles: [], grid: 2 });
    expect(bare!.path).toBe("M0,0 L18,0 M382,0 L400,0");
    expect(localNetStubs({ ...g, obstacles: [a, b, block(160, 96, 16, 16)] })!.path).toBeNull();
    expect(localNetStubs({ ...g, grid: 0 })).toBeNull();
    expect(localNetStubs({ ...g, from: { x: Infinity, y: 0 } })).toBeNull();
  });
});

describe("signalRoutesProblem", () => {
  it("refuses what the engine refuses, with its sentences", () => {
    const route = (points: Point[]) => ({ signal: "data", points });
    const many = Object.fromEntries(Array.from({ length: 129 }, (_, i) => [`t${i}`, route([])]));
    const cases: [string, Parameters<typeof signalRoutesProblem>[0], string | null][] = [
      ["fine", { d: route([[0, 8]]) }, null],
      ["128 routes", Object.fromEntries(Object.entries(many).slice(1)), null],
      ["129 routes", many, "An object may have at most 128 custom signal routes."],
      ["128 points", { d: route(Array.from({ length: 128 }, () => [0, 0] as const)) }, null],
      ["129 points", { d: route(Array.from({ length: 129 }, () => [0, 0] as const)) }, "A signal route may contain at most 128 finite waypoints."],
      ["NaN", { d: route([[NaN, 0]]) }, "A signal route may contain at most 128 finite waypoints."],
      ["blank signal", { d: { signal: " ", points: [] } }, "A signal route must name its receiving terminal and HDL signal."],
    ];
    for (const [name, routes, sentence] of cases) expect([name, signalRoutesProblem(routes)]).toEqual([name, sentence]);
  });
});

function checkView(wires: readonly WireRequest[], paths: ReadonlyMap<string, string | null>) {
  const all: { s: Segment; wire: WireRequest }[] = [];
  for (const w of wires) {
    const path = paths.get(w.id);
    if (!path) continue;
    const segments = checkedSegments(path, 8);
    segments.forEach((s, i) => {
      for (const o of w.geometry.obstacles) {
        if ((i === 0 && o === w.geometry.fromBlock) || (i === segments.length - 1 && o === w.geometry.toBlock)) continue;
        expect(crossesObstacle(s, o)).toBe(false);
      }
      all.push({ s, wire: w });
    });
  }
  const terminals = wires.flatMap((w) => [{ p: w.geometry.from, net: w.geometry.net }, { p: w.geometry.to, net: w.geometry.net }]);
  for (let i = 0; i < all.length; i++) {
    const { s, wire } = all[i]!;
    for (let j = i + 1; j < all.length; j++) if (all[j]!.wire.geometry.net !== wire.geometry.net) expect(sharesRun(s, all[j]!.s)).toBe(false);
    for (const t of terminals) {
      if (t.net === wire.geometry.net) continue;
      const on = t.p.x >= Math.min(s.from.x, s.to.x) && t.p.x <= Math.max(s.from.x, s.to.x) && t.p.y >= Math.min(s.from.y, s.to.y) && t.p.y <= Math.max(s.from.y, s.to.y);
      expect(on).toBe(false);
    }
  }
}

describe("whole views over generated blocks", () => {
  it("hold the routing invariants, small and windowed, and give the same paths for the same input", () => {
    for (const [seed, columns, rows] of [[1, 3, 2], [2, 4, 3], [3, 3, 4], [4, 10, 6]] as const) {
      const { wires } = generatedWires(seed, columns, rows);
      const routed = routeAllWires(wires, null, []);
      checkView(wires, routed.paths);
      const unrouted = [...routed.paths.values()].filter((p) => p === null).length;
      expect(unrouted).toBeLessThanOrEqual(Math.floor(wires.length / 10));
      const again = routeAllWires(wires, null, []);
      expect(again.paths).toEqual(routed.paths);
      const cached = routeAllWires(wires, routed.cache, []);
      expect(cached.paths).toEqual(routed.paths);
      expect(cached.reused.length).toBe(wires.length - unrouted);
    }
  });

  it("after a block moves, keep and route the very paths of a direct reading of the routing", () => {
    // Each move puts the block across a path that does not touch it.
    for (const [seed, columns, rows, steps] of [[5, 4, 3, 3]] as const) {
      const { wires, obstacles } = generatedWires(seed, columns, rows);
      const signature = (w: WireRequest) => routeSignature(w.geometry, w.waypoints);
      const quiet = routeAllWires(wires, null, []);
      const touching = (o: Obstacle) => wires.filter((w) => w.geometry.fromBlock === o || w.geometry.toBlock === o).length;
      const busiest = [...obstacles].sort((p, q) => touching(q) - touching(p))[0]!;
      const frame = moving(wires, obstacles, busiest, 8 * steps);
      const routed = routeAllWires(frame, quiet.cache, []);
      const reference = referenceRouting(frame, quiet.cache, signature);
      expect([seed, steps, routed.paths]).toEqual([seed, steps, reference.paths]);
      expect([seed, steps, routed.reused]).toEqual([seed, steps, reference.reused]);
      // Both passes ran: the moved block's wires were routed again, and one other too.
      expect(routed.reused.length).toBeLessThan(wires.length - touching(busiest));
      expect(routed.reused.length).toBeGreaterThan(0);
    }
  });
});

describe("a drag over a large view", () => {
  it("routes each frame as the route cache alone would, keeping the failures nothing near them changed", () => {
    const generated = generatedWires(6, 12, 8);
    const { obstacles } = generated;
    // Wires far from the drag that find no route: each ends inside a block of the first column.
    const plugged = obstacles.filter((o) => o.x === obstacles[0]!.x).slice(1).map((o, i): WireRequest => ({
      id: `plugged${i}`, waypoints: [],
      geometry: { ...generated.wires[0]!.geometry, from: { x: o.x - 64, y: o.y, dx: 1, dy: 0 }, to: { x: o.x, y: o.y, dx: -1, dy: 0 }, fromBlock: null, toBlock: null, net: net(`plugged${i}`), lane: 0 },
    }));
    const wires = [...generated.wires, ...plugged];
    const quiet = routeAllWires(wires, null, []);
    const failed = [...quiet.paths.values()].filter((p) => p === null).length;
    expect(failed).toBeGreaterThan(0);
    const busiest = obstacles[Math.floor(obstacles.length / 2)]!;
    let kept = 0;
    // A gesture back and forth: each frame starts from the quiet layout's cache.
    for (const steps of [1, 2, 3, 2, 1, 0]) {
      const frame = moving(wires, obstacles, busiest, 8 * steps);
      const routed = routeAllWires(frame, quiet.cache, []);
      kept += routed.keptFailures.length;
      // The same paths without the failures found so far, nor any earlier routing's decisions.
      expect(routed.paths).toEqual(routeAllWires(frame, freshCache(quiet.cache), []).paths);
    }
    expect(kept).toBeGreaterThan(0);
  });
});

describe("a cached path in a view of many blocks", () => {
  it("is not reused once a block stands across one of its segments, whatever segment", () => {
    const { wires, obstacles } = generatedWires(6, 12, 8);
    expect(obstacles.length).toBeGreaterThan(64);
    const quiet = routeAllWires(wires, null, []);
    let checked = 0;
    for (const w of wires.filter((v) => quiet.paths.get(v.id)).slice(0, 12)) {
      const segments = pathSegments(quiet.paths.get(w.id)!, w.geometry.net!);
      // The middle of each inner segment, and of the longest: a small block dropped there.
      const inner = segments.slice(1, -1).filter((s) => Math.abs(s.from.x - s.to.x) + Math.abs(s.from.y - s.to.y) >= 32);
      for (const s of inner) {
        const stone = block((s.from.x + s.to.x) / 2, (s.from.y + s.to.y) / 2, 8, 8);
        const list = [...obstacles, stone];
        const frame = wires.map((v) => ({ ...v, geometry: { ...v.geometry, obstacles: list } }));
        const routed = routeAllWires(frame, quiet.cache, []);
        expect([w.id, routed.reused.includes(w.id)]).toEqual([w.id, false]);
        checked++;
      }
    }
    expect(checked).toBeGreaterThan(5);
  });
});

describe("asking again", () => {
  it("answers the last routing again for equal wires and cache, on the new wires, and routes anew on any change", () => {
    const { wires, obstacles } = generatedWires(2, 4, 3);
    const quiet = routeAllWires(wires, null, []);
    const first = routeAllWires(wires, quiet.cache, []);
    const copy = JSON.parse(JSON.stringify(wires)) as WireRequest[];
    const again = routeAllWires(copy, quiet.cache, []);
    expect(again.paths).toEqual(first.paths);
    expect(again.reused).toEqual(first.reused);
    expect(again.geometry.get(copy[0]!.id)!.from).toBe(copy[0]!.geometry.from);
    // The very geometry and waypoints under other ids: routed for those ids, not answered as the last routing.
    const renamed = wires.map((w) => ({ ...w, id: `${w.id}'` }));
    expect([...routeAllWires(renamed, quiet.cache, []).paths.keys()].sort()).toEqual(renamed.map((w) => w.id).sort());
    // One obstacle moved into the first wire's way: the answer is routed, as with a fresh cache.
    const [a, b] = [first.paths.get(wires[0]!.id)!, wires[0]!];
    const corner = pathSegments(a, "")[1] ?? pathSegments(a, "")[0]!;
    const wall = block((corner.from.x + corner.to.x) / 2, (corner.from.y + corner.to.y) / 2, 8, 8);
    const walled = [...obstacles, wall];
    const moved = copy.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: walled } }));
    const routed = routeAllWires(moved, quiet.cache, []);
    expect(routed.paths.get(b.id)).not.toBe(a);
    expect(routed.paths).toEqual(routeAllWires(moved, freshCache(quiet.cache), []).paths);
  });
});

describe("a route editor's drag preview", () => {
  // The editor checks each move against the geometry the drag started with; the preview's routing
  // then searches the same wire through the same waypoints. Whichever runs first, both give the
  // path a search of their own gives, and a routing that reads other wires or blocks than the
  // check's does not take (nor give) its answer.
  const cases: { name: string; layoutFirst: boolean; change: "none" | "wire" | "fixed" | "block" }[] = [
    { name: "check first, nothing else changed", layoutFirst: false, change: "none" },
    { name: "preview first, nothing else changed", layoutFirst: true, change: "none" },
    { name: "check first, another wire rerouted", layoutFirst: false, change: "wire" },
    { name: "preview first, another wire rerouted", layoutFirst: true, change: "wire" },
    { name: "check first, another net's segment on the checked path", layoutFirst: false, change: "fixed" },
    { name: "preview first, another net's segment on the checked path", layoutFirst: true, change: "fixed" },
    { name: "check first, a block on the checked path", layoutFirst: false, change: "block" },
    { name: "preview first, a block on the checked path", layoutFirst: true, change: "block" },
  ];
  it.each(cases)("$name", ({ layoutFirst, change }) => {
    const { wires } = generatedWires(3, 6, 4);
    const quiet = routeAllWires(wires, null, []);
    // The first wire in order: no wire is searched before it, so only what it reads tells.
    const edited = wires[0]!;
    const geometry = quiet.geometry.get(edited.id)!;
    const middle = pathMiddle(quiet.paths.get(edited.id)!)!;
    const route = movePoints(insertPoint({ signal: "s", points: [] }, geometry, middle)!.route, [0], 16, 8);
    // A search of its own: the wire's geometry copied (ends, blocks and obstacle list alike).
    const alone = (routed: readonly WireRequest[], fixed: readonly Segment[]) =>
      routeAllWires(structuredClone(routed), freshCache(quiet.cache), structuredClone(fixed)).paths.get(edited.id);
    const copied = { ...structuredClone({ ...geometry, occupied: geometry.occupied, blockedPoints: geometry.blockedPoints, leads: null }), leads: geometry.leads };
    const expected = routePath(copied, route);
    expect(expected).not.toBeNull();
    let fixed: Segment[] = [];
    let frame = wires.map((w) => (w === edited ? { ...w, waypoints: route.points } : w));
    const longest = pathSegments(expected!, "").sort((a, b) => Math.abs(b.to.x - b.from.x) + Math.abs(b.to.y - b.from.y) - Math.abs(a.to.x - a.from.x) - Math.abs(a.to.y - a.from.y))[0]!;
    if (change === "fixed") {
      // One grid step of it, so that no other wire's path meets it: only the edited wire's search reads it.
      const horizontal = longest.from.y === longest.to.y;
      const at = { x: Math.round((longest.from.x + longest.to.x) / 16) * 8, y: Math.round((longest.from.y + longest.to.y) / 16) * 8 };
      fixed = [{ from: at, to: horizontal ? { x: at.x + 8, y: at.y } : { x: at.x, y: at.y + 8 }, net: net("elsewhere"), startTerminal: false, endTerminal: false }];
    }
    if (change === "wire") {
      // Another wire given a waypoint: routed after the edited one, its old path (which the check
      // read) is not in the way of the preview's search; one whose old path shaped the checked one.
      const other = wires.slice(1).find((w) => {
        const p = pathMiddle(quiet.paths.get(w.id) ?? null);
        if (!p) return false;
        const moved = frame.map((v) => (v === w ? { ...v, waypoints: [[p.x, p.y + 8]] as Point[] } : v));
        if (alone(moved, fixed) === expected) return false;
        frame = moved;
        return true;
      });
      expect(other).toBeDefined();
    }
    if (change === "block") {
      const wall = block((longest.from.x + longest.to.x) / 2, (longest.from.y + longest.to.y) / 2, 8, 8);
      frame = frame.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: [...w.geometry.obstacles, wall] } }));
    }
    // The editor checks the route as it opens, before the drag.
    routePath(geometry, { signal: "s", points: [] });
    const checked = layoutFirst ? null : routePath(geometry, route);
    const preview = routeAllWires(frame, quiet.cache, fixed).paths.get(edited.id);
    expect(preview).toBe(alone(frame, fixed));
    expect(layoutFirst ? routePath(geometry, route) : checked).toBe(expected);
    if (change !== "none") expect(preview).not.toBe(expected);
    // The next move, previewed and then checked: neither takes the last move's answer.
    const further = movePoints(route, [0], 24, 24);
    const next = frame.map((w) => (w.id === edited.id ? { ...w, waypoints: further.points } : w));
    expect(alone(next, fixed)).not.toBe(preview);
    expect(routeAllWires(next, quiet.cache, fixed).paths.get(edited.id)).toBe(alone(next, fixed));
    expect(routePath(geometry, further)).toBe(routePath(copied, further));
  });
});

describe("contact leads in a large view", () => {
  it("are kept clear of other nets' wires, so a wire routed later still leaves its contact", () => {
    // Wire a runs left along y 100 and up into a block above; the shortest way turns at x 208,
    // on the lead of b's contact (192, 100), which leaves rightwards to x 216. Routed first, a
    // takes another way; b, routed after it, still leaves its contact. A core far off makes the
    // view large.
    const source = block(160, 100, 64, 64), from = block(600, 100, 64, 64), above = block(208, -100, 64, 64), sink = block(400, 300, 64, 64);
    const core = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
    const obstacles = [source, from, above, sink, ...core];
    const wires = [
      wire("a", inp(from), { x: 208, y: -68, dx: 0, dy: 1 }, from, above, obstacles, "a", 0),
      wire("b", out(source), inp(sink), source, sink, obstacles, "b", 1),
    ];
    const routed = routeAllWires(wires, null, []);
    expect(routed.paths.get("a")).not.toBeNull();
    expect(routed.paths.get("b")).not.toBeNull();
    const lead: Segment = { from: { x: 192, y: 100 }, to: { x: 216, y: 100 }, net: net("b"), startTerminal: true, endTerminal: false };
    for (const s of pathSegments(routed.paths.get("a")!, net("a"))) expect(sharesRun(s, lead)).toBe(false);
    // The same blocks alone are a small view: its search lets a take the lead's row, which
    // leaves b no way out; such a view is routed again with every lead kept clear.
    const small = routeAllWires(wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: obstacles.slice(0, 4) } })), null, []);
    expect(small.paths.get("a")).toBe("M568,100 L216,100 L216,-44 L208,-44 L208,-68");
    expect(small.paths.get("b")).not.toBeNull();
    for (const s of pathSegments(small.paths.get("a")!, net("a"))) expect(sharesRun(s, lead)).toBe(false);
    // A later frame from the kept routing's cache, or a copy of it, draws that routing again.
    for (const cache of [small.cache, new Map(small.cache)]) {
      const next = routeAllWires(wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: obstacles.slice(0, 4) } })), cache, []);
      expect(next.paths).toEqual(small.paths);
    }
  });
});

describe("the route editor in a small view", () => {
  // The small view of "contact leads in a large view", with a wire c whose target is plugged:
  // a takes b's lead (192..216 on y 100) there, so the view is routed again with every lead kept
  // clear, and c, still without a path, keeps its lead (416..440 on y -40) clear of a.
  function leadView(withC: boolean) {
    const source = block(160, 100, 64, 64), from = block(600, 100, 64, 64), above = block(208, -100, 64, 64), sink = block(400, 300, 64, 64);
    const cSource = block(400, -40, 32, 32), cSink = block(700, 300, 64, 64), plug = block(660, 300, 8, 8);
    const obstacles = [source, from, above, sink, ...(withC ? [cSource, cSink, plug] : [])];
    return [
      wire("a", inp(from), { x: 208, y: -68, dx: 0, dy: 1 }, from, above, obstacles, "a", 0),
      wire("b", out(source), inp(sink), source, sink, obstacles, "b", 1),
      ...(withC ? [wire("c", out(cSource), inp(cSink), cSource, cSink, obstacles, "c", 2)] : []),
    ];
  }
  const cLead: Segment = { from: { x: 416, y: -40 }, to: { x: 440, y: -40 }, net: net("c"), startTerminal: true, endTerminal: false };
  const route = { signal: "a", points: [[448, -40], [424, -40]] as Point[] };
  const along = (path: string | null) => pathSegments(path!, net("a")).some((s) => sharesRun(s, cLead));

  it("judges an edit as a view routed with its leads kept clear was, keeping other nets' leads clear", () => {
    const wires = leadView(true);
    const routed = routeAllWires(wires, null, []);
    expect(routed.paths.get("a")).toBe("M568,100 L216,100 L216,-44 L208,-44 L208,-68");
    expect(routed.paths.get("b")).not.toBeNull();
    expect(routed.paths.get("c")).toBeNull();
    // The same routing asked again from its cache hands out the same editing geometry.
    routeAllWires(wires, routed.cache, []);
    for (const geometry of [routed.geometry.get("a")!, routeAllWires(wires, routed.cache, []).geometry.get("a")!]) {
      const edited = routePath(geometry, route);
      expect(edited).not.toBeNull();
      expect(along(edited)).toBe(false);
      const inserted = insertPoint(route, geometry, { x: 436, y: -40 });
      expect(inserted).not.toBeNull();
      expect(along(routePath(geometry, inserted!.route))).toBe(false);
    }
  });

  it("judges an edit of a view routed the ordinary way as before, though it runs along a lead", () => {
    // Without b, no wire loses its lead to another and the view is routed once: a through the
    // same waypoints is judged as ever, and may run along c's lead.
    const plain = routeAllWires(leadView(true).filter((w) => w.id !== "b"), null, []);
    expect(plain.paths.get("c")).toBeNull();
    const edited = routePath(plain.geometry.get("a")!, route);
    expect(edited).not.toBeNull();
    expect(along(edited)).toBe(true);
  });
});

describe("the route editor in a large view", () => {
  // Wire a runs left to a block above; b's target is plugged, so b has no path, but the layout
  // still keeps b's lead (192..216 on y 96) clear. The core far off makes the view large.
  function leadView() {
    const source = block(160, 96, 64, 64), from = block(600, 96, 64, 64), above = block(208, -96, 64, 64), sink = block(400, 300, 64, 64);
    const plug = block(360, 300, 8, 8);
    const core = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
    const obstacles = [source, from, above, sink, plug, ...core];
    return [
      wire("a", inp(from), { x: 208, y: -64, dx: 0, dy: 1 }, from, above, obstacles, "a", 0),
      wire("b", out(source), inp(sink), source, sink, obstacles, "b", 1),
    ];
  }
  const lead: Segment = { from: { x: 192, y: 96 }, to: { x: 216, y: 96 }, net: net("b"), startTerminal: true, endTerminal: false };

  it("reuses no cached path that a lead has moved onto, but a small view's path along a lead it keeps", () => {
    // b's source moves right by a grid step: its lead (200..224) now lies along a's first run.
    const wires = leadView();
    const first = routeAllWires(wires, null, []);
    expect(first.paths.get("a")!.startsWith("M568,96 L216,96")).toBe(true);
    const source = block(168, 96, 64, 64);
    const obstacles = [source, ...wires[1]!.geometry.obstacles.slice(1)];
    const moved: WireRequest[] = wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles } }));
    moved[1] = wire("b", out(source), wires[1]!.geometry.to, source, wires[1]!.geometry.toBlock!, obstacles, "b", 1);
    const again = routeAllWires(moved, first.cache, []);
    expect(again.reused).not.toContain("a");
    const lead: Segment = { from: { x: 200, y: 96 }, to: { x: 224, y: 96 }, net: net("b"), startTerminal: true, endTerminal: false };
    for (const s of pathSegments(again.paths.get("a")!, net("a"))) expect(sharesRun(s, lead)).toBe(false);
    expect(again.paths).toEqual(routeAllWires(moved, null, []).paths);
    // The same blocks alone are a small view: a runs along b's lead there, and is reused.
    const small = wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: w.geometry.obstacles.slice(0, 5) } }));
    const cached = routeAllWires(small, null, []);
    expect(cached.paths.get("a")).toBe("M568,96 L208,96 L208,-64");
    expect(routeAllWires(small, new Map(cached.cache), []).reused).toContain("a");
  });

  it("judges an edited route as the layout does, keeping other nets' leads clear", () => {
    const wires = leadView();
    const routed = routeAllWires(wires, null, []);
    expect(routed.paths.get("b")).toBeNull();
    const points: Point[] = [[400, 96], [208, 96]];
    const edited = routePath(routed.geometry.get("a")!, { signal: "a", points });
    const laid = routeAllWires([{ ...wires[0]!, waypoints: points }, wires[1]!], null, []).paths.get("a");
    expect(laid).not.toBeNull();
    expect(edited).toBe(laid);
    for (const s of pathSegments(edited!, net("a"))) expect(sharesRun(s, lead)).toBe(false);
  });
});

describe("late lanes in a large view", () => {
  it("still route: a clearance wider than the view falls back to the leg's own box", () => {
    // The whole view's grid exceeds the cell limit, and so does every late lane's window.
    const { wires } = generatedWires(5, 20, 10);
    const late = wires.slice(0, 60).map((w, i) => ({ ...w, geometry: { ...w.geometry, lane: 300 + i } }));
    const routed = routeAllWires(late, null, []);
    checkView(late, routed.paths);
    const unrouted = [...routed.paths.values()].filter((p) => p === null).length;
    expect(unrouted).toBeLessThanOrEqual(Math.floor(late.length / 10));
  });
});

describe("widened windows", () => {
  it("give every leg the path a search of each window in turn gives, whatever the walk ahead of it answers", () => {
    // The routing of a large view, each leg searched three ways against the same wires before it.
    const { wires } = generatedWires(8, 20, 10);
    const occupied = new OccupiedIndex();
    let routed = 0, failed = 0, windowed = 0, widened = 0;
    for (const w of wires) {
      const g = w.geometry;
      const blockedPoints = wires.filter((o) => o.geometry.net !== g.net).flatMap((o) => [o.geometry.from, o.geometry.to]);
      const leg = { ...g, grid: 8, net: g.net!, occupied, blockedPoints };
      if (!wholeGridFits(leg)) windowed++;
      const reads = [0, 1, 2].map((): LegRead => ({ x0: 0, y0: 0, x1: 0, y1: 0, whole: false, box: false, gridded: false, exceeding: [] }));
      reads[2]!.failedBefore = true;
      const plain = routeLegIndexed({ ...leg, everyWindow: true, read: reads[0] });
      expect(routeLegIndexed({ ...leg, read: reads[1] })).toBe(plain);
      expect(routeLegIndexed({ ...leg, read: reads[2] })).toBe(plain);
      if (plain === null) {
        // A failure read the same, so the memory of it holds as long.
        failed++;
        for (const r of reads.slice(1)) expect([r.x0, r.y0, r.x1, r.y1, r.exceeding]).toEqual([reads[0]!.x0, reads[0]!.y0, reads[0]!.x1, reads[0]!.y1, reads[0]!.exceeding]);
        continue;
      }
      routed++;
      if (reads[0]!.widened) widened++;
      for (const s of pathSegments(plain, g.net!)) occupied.add(s);
    }
    expect([routed > 100, failed > 0, windowed > 100, widened > 0]).toEqual([true, true, true, true]);
  });
});
