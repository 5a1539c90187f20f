// @vitest-environment node
// The wire router: single legs, wires through waypoints, waypoint insertion, and invariants over
// generated obstacle fields compared with a direct reading of the search.
import { describe, expect, it, vi } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import {
  type Endpoint,
  insertWaypoint,
  type Obstacle,
  OccupiedIndex,
  pathPoints,
  pathSegments,
  routeLeg,
  type RouteGeometry,
  routeWire,
  type Segment,
  wholeGridFits,
  wirePath,
  type XY,
} from "../src/diagram/router.ts";
import { checkedSegments, crossesObstacle, generator, referenceLeg, sharesRun } from "./router-support.ts";

const block = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });

describe("routeLeg", () => {
  it("leaves a right-facing contact by its lead and enters a target on its left from the target's side", () => {
    const source = block(56, 96, 80, 64);
    const target = block(-96, 240, 80, 64);
    const from: Endpoint = { x: 96, y: 96, dx: 1, dy: 0 };
    const to: Endpoint = { x: -56, y: 240, dx: 1, dy: 0 };
    const path = routeLeg(from, to, [source, target], source, target, 0, 8, [], "n", []);
    expect(path).not.toBeNull();
    const segments = checkedSegments(path!, 8);
    expect(segments[0]!.from).toEqual({ x: 96, y: 96 });
    expect(segments[0]!.to.x).toBeGreaterThanOrEqual(120);
    expect(segments[0]!.to.y).toBe(96);
    const last = segments[segments.length - 1]!;
    expect(last.to).toEqual({ x: -56, y: 240 });
    expect(last.from.y).toBe(240);
    expect(last.from.x).toBeGreaterThan(-56);
    for (const s of segments) for (const o of [source, target]) expect(crossesObstacle(s, o)).toBe(false);
  });

  it("goes around a block between the ends with as few bends as the lead allows", () => {
    const wall = block(200, 96, 48, 128);
    const path = routeLeg({ x: 0, y: 96, dx: 1, dy: 0 }, { x: 400, y: 96, dx: -1, dy: 0 }, [wall], null, null, 0, 8, [], "n", []);
    const segments = checkedSegments(path!, 8);
    expect(segments.some((s) => crossesObstacle(s, wall))).toBe(false);
    expect(segments).toHaveLength(5);
  });

  it("never shares a run with another net, and may share with its own", () => {
    const other = pathSegments("M-100,96 L500,96", "a");
    const path = routeLeg({ x: 0, y: 96 }, { x: 400, y: 96 }, [], null, null, 0, 8, other, "b", []);
    // Both ends lie on the other net's wire: the path leaves it at once and comes back at the end.
    for (const s of checkedSegments(path!, 8)) for (const o of other) expect(sharesRun(s, o)).toBe(false);
    // Its stub end may not be crossed either.
    const stubs = pathSegments("M40,0 L40,96", "a");
    const across = routeLeg({ x: 0, y: 96, dx: 1, dy: 0 }, { x: 80, y: 96, dx: -1, dy: 0 }, [], null, null, 0, 8, stubs, "b", []);
    expect(across).not.toContain("L80,96 L");
    expect(pathSegments(across!, "b").some((s) => s.from.y === 96 && s.to.y === 96 && Math.min(s.from.x, s.to.x) <= 40 && Math.max(s.from.x, s.to.x) >= 40)).toBe(false);
    const own = routeLeg({ x: 0, y: 96 }, { x: 400, y: 96 }, [], null, null, 0, 8, pathSegments("M0,96 L400,96", "a"), "a", []);
    expect(own).toBe("M0,96 L400,96");
    const beside = routeLeg({ x: 0, y: 64, dx: 1, dy: 0 }, { x: 400, y: 64, dx: -1, dy: 0 }, [], null, null, 0, 8, pathSegments("M40,64 L360,64", "a"), "b", []);
    for (const s of checkedSegments(beside!, 8)) for (const o of pathSegments("M40,64 L360,64", "a")) expect(sharesRun(s, o)).toBe(false);
  });

  it("on a large view, detours around a stack across its box through a window wide enough to hold it", () => {
    // A source and a target block on one row, and between them three blocks stacked close (their
    // positions stored): the middle one stands across the row, the other two fence the rows its
    // clearance offers above and below. The rest of a large core lies far off, so the whole view's
    // grid exceeds the cell limit and the leg searches a window around its box.
    const source = block(96, 400, 128, 96), target = block(704, 400, 128, 96);
    const stack = [block(400, 280, 96, 128), block(400, 400, 96, 96), block(400, 520, 96, 128)];
    const core = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
    const obstacles = [source, target, ...stack, ...core];
    const from: Endpoint = { x: 160, y: 400, dx: 1, dy: 0 }, to: Endpoint = { x: 640, y: 400, dx: -1, dy: 0 };
    const path = routeLeg(from, to, obstacles, source, target, 0, 8, [], "n", []);
    expect(path).not.toBeNull();
    const segments = checkedSegments(path!, 8);
    segments.forEach((s, i) => {
      for (const o of obstacles) if (!(i === 0 && o === source) && !(i === segments.length - 1 && o === target)) expect(crossesObstacle(s, o)).toBe(false);
    });
    // Around the whole stack: past its top or its bottom, beyond the leg's box and one clearance.
    const ys = segments.flatMap((s) => [s.from.y, s.to.y]);
    expect(Math.min(...ys) < 216 || Math.max(...ys) > 584).toBe(true);
    // The same stack in a view small enough for one grid routes the same way round.
    expect(routeLeg(from, to, [source, target, ...stack], source, target, 0, 8, [], "n", [])).not.toBeNull();
  });

  it("routes a long leg whose window exceeds the cell limit on a grid thinned away from its ends", () => {
    // A source block at the top of a tall view and a target block 20,000 units below: between
    // them a column of another net's contacts every 16 units and 16 long vertical runs of other
    // nets. Lines beside every contact and run make the leg's window about 2,500 rows by 40
    // columns, beyond the limit; kept only near the ends, they leave the leg a way across.
    const source = block(64, 64, 128, 96), target = block(1200, 20064, 128, 96);
    const obstacles = [source, target];
    const contacts = Array.from({ length: 1240 }, (_, k) => ({ x: 640, y: 160 + 16 * k }));
    const runs: Segment[] = Array.from({ length: 16 }, (_, k) => ({
      from: { x: 200 + 48 * k, y: 0 }, to: { x: 200 + 48 * k, y: 20160 }, net: `r${k}`, startTerminal: false, endTerminal: false,
    }));
    const from: Endpoint = { x: 128, y: 64, dx: 1, dy: 0 }, to: Endpoint = { x: 1136, y: 20064, dx: -1, dy: 0 };
    const args = [from, to, obstacles, source, target, 0, 8, runs, "n", contacts] as const;
    const path = routeLeg(...args);
    expect(path).not.toBeNull();
    expect(routeLeg(...args)).toBe(path);
    const segments = checkedSegments(path!, 8);
    segments.forEach((s, i) => {
      for (const o of obstacles) if (!(i === 0 && o === source) && !(i === segments.length - 1 && o === target)) expect(crossesObstacle(s, o)).toBe(false);
      for (const r of runs) expect(sharesRun(s, r)).toBe(false);
      for (const p of contacts) {
        const on = p.x >= Math.min(s.from.x, s.to.x) && p.x <= Math.max(s.from.x, s.to.x) && p.y >= Math.min(s.from.y, s.to.y) && p.y <= Math.max(s.from.y, s.to.y);
        expect(on).toBe(false);
      }
    });
  });

  it("keeps the tracks beside other wires outside every block in a thinned window", () => {
    // A feedback wire from a block far right into the left side of a solid column of blocks: it
    // must pass above the column and come down outside it, where 200 earlier wires of other nets
    // already run side by side. A row of other nets' contacts across the view makes the window
    // exceed the cell limit; thinned near the ends only, its grid would lose the one free track
    // beside the outermost run, 1,600 units from the leg's ends.
    const column = Array.from({ length: 40 }, (_, k) => block(64, 64 + 144 * k, 128, 144));
    const target = column[20]!, source = block(12000, 784, 128, 96);
    const obstacles = [...column, source];
    const runs: Segment[] = Array.from({ length: 200 }, (_, k) => ({
      from: { x: -24 - 8 * k, y: -200 }, to: { x: -24 - 8 * k, y: 6000 }, net: `o${k}`, startTerminal: false, endTerminal: false,
    }));
    const contacts = Array.from({ length: 1400 }, (_, k) => ({ x: 400 + 8 * k, y: 4464 }));
    const from: Endpoint = { x: 12064, y: 784, dx: 1, dy: 0 }, to: Endpoint = { x: 0, y: target.y, dx: -1, dy: 0 };
    const path = routeLeg(from, to, obstacles, source, target, 0, 8, runs, "n", contacts);
    expect(path).toBe("M12064,784 L12088,784 L12088,-32 L-1624,-32 L-1624,2944 L0,2944");
    for (const s of checkedSegments(path!, 8)) for (const r of runs) expect(sharesRun(s, r)).toBe(false);
  });

  it("finds the free track of a busy corridor that every thinned window drops", () => {
    // A wall with one gap lets the leg reach its target only through the corridor behind the
    // wall, where 100 earlier wires of other nets run side by side from the target's lead
    // leftwards and one along the wall. Rows of other nets' contacts make every window exceed
    // the cell limit; thinned near the ends, no grid keeps the one free track, 800 units from the
    // target's lead, beside the last of them.
    const source = block(64, 10000, 128, 96), target = block(10064, 5000, 128, 96);
    const obstacles = [source, target, block(9000, 4950, 128, 9900), block(9000, 15050, 128, 9900)];
    const run = (x: number, net: string): Segment => ({ from: { x, y: 3000 }, to: { x, y: 12000 }, net, startTerminal: false, endTerminal: false });
    const runs = [...Array.from({ length: 100 }, (_, k) => run(9976 - 8 * k, `o${k}`)), run(9088, "w")];
    const contacts = [
      ...Array.from({ length: 950 }, (_, k) => ({ x: 400 + 8 * k, y: 7500 })),
      ...Array.from({ length: 300 }, (_, k) => ({ x: 5000, y: 3000 + 16 * k })),
    ];
    const from: Endpoint = { x: 128, y: 10000, dx: 1, dy: 0 }, to: Endpoint = { x: 10000, y: 5000, dx: -1, dy: 0 };
    const path = routeLeg(from, to, obstacles, source, target, 0, 8, runs, "n", contacts);
    expect(path).toBe("M128,10000 L9176,10000 L9176,5000 L10000,5000");
  });

  it("answers no route for every impossible input and never throws", () => {
    const ok: Endpoint = { x: 0, y: 0 };
    const far: Endpoint = { x: 80, y: 40 };
    const cases: [string, () => string | null][] = [
      ["grid 0", () => routeLeg(ok, far, [], null, null, 0, 0, [], "", [])],
      ["grid NaN", () => routeLeg(ok, far, [], null, null, 0, NaN, [], "", [])],
      ["grid infinite", () => routeLeg(ok, far, [], null, null, 0, Infinity, [], "", [])],
      ["start NaN", () => routeLeg({ x: NaN, y: 0 }, far, [], null, null, 0, 8, [], "", [])],
      ["end infinite", () => routeLeg(ok, { x: Infinity, y: 0 }, [], null, null, 0, 8, [], "", [])],
      ["huge", () => routeLeg({ x: 1.7e308, y: 0, dx: 1, dy: 0 }, far, [], null, null, 0, 8, [], "", [])],
      ["blocked start", () => routeLeg(ok, far, [], null, null, 0, 8, [], "", [{ x: 0, y: 0 }])],
      ["walled in", () => routeLeg({ x: 0, y: 0, dx: 1, dy: 0 }, far, [block(16, 0, 8, 400)], null, null, 0, 8, [], "", [])],
    ];
    for (const [name, run] of cases) expect([name, run()]).toEqual([name, null]);
    const hostile = routeLeg(ok, far, [block(NaN, 0, 10, 10), block(0, Infinity, 10, 10)], null, null, NaN, 8, [
      { from: { x: NaN, y: 0 }, to: { x: 1, y: Infinity }, net: "x", startTerminal: true, endTerminal: true },
    ], "", [{ x: NaN, y: NaN }]);
    expect(hostile === null || typeof hostile === "string").toBe(true);
  });
});

describe("routeWire and wirePath", () => {
  const from: Endpoint = { x: 0, y: 0, dx: 1, dy: 0 };
  const to: Endpoint = { x: 320, y: 160, dx: -1, dy: 0 };
  const geometry: RouteGeometry = { from, to, obstacles: [block(160, 80, 48, 48)], grid: 8, net: "n" };

  it("refuses a waypoint inside a block and snaps one off the grid", () => {
    expect(routeWire(geometry, [[160, 80]])).toBeNull();
    expect(routeWire(geometry, [[136, 80]])).toBeNull();
    const legs = routeWire(geometry, [[99, 203]]);
    expect(legs).toHaveLength(2);
    expect(legs![0]!.endsWith("L96,200")).toBe(true);
    expect(legs![1]!.startsWith("M96,200")).toBe(true);
    const path = wirePath(geometry, [[99, 203]])!;
    expect(path).toBe(`${legs![0]} L${legs![1]!.slice(1)}`);
    checkedSegments(path, 8);
  });

  it("accepts 128 waypoints and refuses a 129th, a non-finite one and a malformed one", () => {
    const many: Point[] = Array.from({ length: 128 }, (_, i) => [400 + 8 * (i % 2), -200 - 16 * i] as const);
    expect(routeWire(geometry, many)).toHaveLength(129);
    expect(insertWaypoint(geometry, many, { x: 200, y: 0 })).toBeNull();
    expect(routeWire(geometry, [...many, [600, 0]])).toBeNull();
    expect(routeWire(geometry, [[NaN, 0]])).toBeNull();
    expect(routeWire(geometry, [[Infinity, 0]])).toBeNull();
    expect(routeWire(geometry, [[1, 2, 3] as unknown as Point])).toBeNull();
    expect(wirePath({ ...geometry, grid: 0 }, [])).toBeNull();
  });

  it("cuts a preferred path at its waypoints without routing", () => {
    const preferredPath = "M0,0 L40,0 L40,160 L320,160";
    const legs = routeWire({ ...geometry, preferredPath, preferredPoints: [[40, 80]] }, [[40, 80]]);
    expect(legs).toEqual(["M0,0 L40,0 L40,80", "M40,80 L40,160 L320,160"]);
    expect(wirePath({ ...geometry, preferredPath, preferredPoints: [[40, 80]] }, [[40, 80]])).toBe(preferredPath);
    // Waypoints out of order, or other points than the preferred ones.
    expect(routeWire({ ...geometry, preferredPath, preferredPoints: [[200, 160], [40, 80]] }, [[200, 160], [40, 80]])).toBeNull();
    expect(wirePath({ ...geometry, preferredPath, preferredPoints: [[40, 80]] }, [[48, 80]])).not.toBe(preferredPath);
  });

  it("inserts a waypoint at the nearest point of the wire, snapped, at its leg's index", () => {
    const waypoints: Point[] = [[96, 200]];
    const legs = routeWire(geometry, waypoints)!;
    const second = pathPoints(legs[1]!)![0]!;
    const a = second[1]!, b = second[2]!;
    const click = { x: (a.x + b.x) / 2 + 3, y: (a.y + b.y) / 2 + 3 };
    const next = insertWaypoint(geometry, waypoints, click)!;
    expect(next).toHaveLength(2);
    expect(next[0]).toEqual([96, 200]);
    expect(next[1]![0] % 8).toBe(0);
    expect(next[1]![1] % 8).toBe(0);
    expect(insertWaypoint(geometry, waypoints, { x: 97, y: 201 })).toBeNull();
    expect(insertWaypoint(geometry, waypoints, { x: NaN, y: 0 })).toBeNull();
    expect(insertWaypoint(geometry, [[160, 80]], { x: 10, y: 0 })).toBeNull();
  });
});

/** A seeded view: blocks on the grid, contacts on their sides, some other nets' wires. */
function generatedView(seed: number, blocks: number) {
  const rand = generator(seed);
  const grid = rand.chance(0.5) ? 8 : 16;
  const obstacles: Obstacle[] = [];
  while (obstacles.length < blocks) {
    const o = block(grid * rand.int(0, 60), grid * rand.int(0, 40), 2 * grid * rand.int(2, 6), 2 * grid * rand.int(2, 6));
    if (obstacles.every((p) => Math.abs(p.x - o.x) > (p.width + o.width) / 2 + 4 * grid || Math.abs(p.y - o.y) > (p.height + o.height) / 2 + 4 * grid)) {
      obstacles.push(o);
    }
  }
  const contact = (o: Obstacle): Endpoint => {
    const side = rand.int(0, 3);
    if (side === 0) return { x: o.x + o.width / 2, y: o.y, dx: 1, dy: 0 };
    if (side === 1) return { x: o.x - o.width / 2, y: o.y, dx: -1, dy: 0 };
    if (side === 2) return { x: o.x, y: o.y + o.height / 2, dx: 0, dy: 1 };
    return { x: o.x, y: o.y - o.height / 2, dx: 0, dy: -1 };
  };
  return { rand, grid, obstacles, contact };
}

describe("OccupiedIndex", () => {
  it("keeps its flat runs by line and in the order placed while segments arrive between searches", () => {
    // The flat arrays grow run by run, or by many runs at once (later seeds, as a routing that
    // reuses wires adds them); the runs by line (eachRunWithin) are the plain record.
    for (let seed = 1; seed <= 10; seed++) {
      const rand = generator(seed);
      const index = new OccupiedIndex();
      for (let batch = 0; batch < 30; batch++) {
        for (let k = seed > 6 && rand.chance(0.3) ? rand.int(12, 60) : rand.int(1, 6); k > 0; k--) {
          const line = 8 * rand.int(-6, 6) || -0, a = 8 * rand.int(-20, 20), b = a + 8 * rand.int(1, 9) * (rand.chance(0.5) ? 1 : -1);
          const horizontal = rand.chance(0.5);
          const from = horizontal ? { x: a, y: line } : { x: line, y: a }, to = horizontal ? { x: b, y: line } : { x: line, y: b };
          index.add({ from, to, net: `n${rand.int(0, 4)}`, startTerminal: rand.chance(0.2), endTerminal: rand.chance(0.2) });
        }
        if (!rand.chance(0.6)) continue;
        const flat = index.flatRuns();
        for (const horizontal of [true, false]) {
          const lines = horizontal ? flat.horizontal : flat.vertical;
          const expected: string[] = [], actual: string[] = [];
          index.eachRunWithin(horizontal, -1e6, -1e6, 1e6, 1e6, (line, lo, hi, stubA, stubB, net) => {
            expected.push(`${line} ${lo} ${hi} ${stubA} ${stubB} ${flat.nets.get(net)}`);
            return true;
          });
          expect(lines.start.length).toBe(lines.keys.length + 1);
          for (let k = 0; k < lines.keys.length; k++) {
            if (k > 0) expect(lines.keys[k]).toBeGreaterThan(lines.keys[k - 1]!);
            for (let r = lines.start[k]!; r < lines.start[k + 1]!; r++) {
              actual.push(`${lines.keys[k]} ${lines.lo[r]} ${lines.hi[r]} ${lines.stubA[r]} ${lines.stubB[r]} ${lines.net[r]}`);
            }
          }
          expect(actual).toEqual(expected);
          expect(lines.lo.length).toBe(expected.length);
        }
      }
    }
  });
});

describe("OccupiedIndex taken back to a mark", () => {
  // Everything a search or a check reads of an index, written down.
  const state = (index: OccupiedIndex, rand: ReturnType<typeof generator>) => {
    const flat = index.flatRuns();
    const lines = (l: typeof flat.horizontal) => [l.keys, l.start, l.lo, l.hi, l.net, l.stubA, l.stubB].map((a) => [...a]);
    const runs: string[] = [];
    for (const horizontal of [true, false]) {
      index.eachRunWithin(horizontal, -1e6, -1e6, 1e6, 1e6, (line, lo, hi, a, b, net) => (runs.push(`${horizontal} ${line} ${lo} ${hi} ${a} ${b} ${net}`), true));
    }
    const costs: number[] = [];
    for (let q = 0; q < 40; q++) {
      const at = 8 * rand.int(-12, 12), a = 8 * rand.int(-30, 30), b = a + 8 * rand.int(1, 12);
      costs.push(rand.chance(0.5) ? index.cost({ x: a, y: at }, { x: b, y: at }, `n${rand.int(0, 7)}`, 8) : index.cost({ x: at, y: a }, { x: at, y: b }, `n${rand.int(0, 7)}`, 8));
    }
    return { horizontal: lines(flat.horizontal), vertical: lines(flat.vertical), nets: [...flat.nets], runs, costs, segments: [...index.segments], extent: { ...index.extent } };
  };
  const segment = (rand: ReturnType<typeof generator>, nets: number): Segment => {
    const line = 8 * rand.int(-10, 10), a = 8 * rand.int(-30, 30), b = a + 8 * rand.int(0, 9) * (rand.chance(0.5) ? 1 : -1);
    const shape = rand.int(0, 9);
    // Mostly runs; now and then a slanted or empty segment, which the index keeps no run for.
    const [from, to] = shape === 0 ? [{ x: a, y: line }, { x: b + 8, y: line + 8 }] : shape < 5 ? [{ x: a, y: line }, { x: b, y: line }] : [{ x: line, y: a }, { x: line, y: b }];
    return { from, to, net: `n${rand.int(0, nets)}`, startTerminal: rand.chance(0.2), endTerminal: rand.chance(0.2) };
  };

  it("answers as an index built from the segments before the mark, and goes on alike, over repeated rounds", () => {
    for (let seed = 1; seed <= 12; seed++) {
      const rand = generator(4200 + seed);
      const before: Segment[] = [];
      for (let k = rand.int(0, seed > 8 ? 80 : 20); k > 0; k--) before.push(segment(rand, 4));
      const index = new OccupiedIndex(before);
      // Read or not before the mark: the runs are then in place, or still waiting.
      if (rand.chance(0.5)) index.flatRuns();
      if (rand.chance(0.5)) index.cost({ x: 0, y: 0 }, { x: 80, y: 0 }, "n0", 8);
      for (let round = 0; round < 6; round++) {
        const mark = index.mark();
        // The wires of one round: new lines, lines already there, nets not seen before; read between.
        for (let batch = rand.int(1, 3); batch > 0; batch--) {
          for (let k = rand.chance(0.3) ? rand.int(17, 40) : rand.int(0, 6); k > 0; k--) index.add(segment(rand, 7));
          if (rand.chance(0.5)) index.flatRuns();
          if (rand.chance(0.5)) index.cost({ x: -40, y: 8 }, { x: 40, y: 8 }, "n1", 8);
        }
        index.rollback(mark);
        const fresh = new OccupiedIndex(before);
        expect(state(index, generator(seed * 100 + round))).toEqual(state(fresh, generator(seed * 100 + round)));
        // What comes after goes in alike, net numbers included.
        const more = Array.from({ length: rand.int(0, 5) }, () => segment(rand, 7));
        for (const s of more) { index.add(s); fresh.add(s); }
        before.push(...more);
        expect(state(index, generator(seed * 7 + round))).toEqual(state(fresh, generator(seed * 7 + round)));
      }
    }
  });
});

describe("OccupiedIndex built from many lines at once", () => {
  it("finds every run and crossing a segment-by-segment reading finds, after one batch or many", () => {
    for (let seed = 1; seed <= 6; seed++) {
      const rand = generator(900 + seed);
      const index = new OccupiedIndex();
      const all: Segment[] = [];
      // Batches of many new lines (as a routing's reused wires give) and of a few, queried between.
      for (let batch = 0; batch < 4; batch++) {
        for (let k = batch % 2 === 0 ? rand.int(40, 120) : rand.int(1, 10); k > 0; k--) {
          const line = 8 * rand.int(-200, 200), a = 8 * rand.int(-200, 200), b = a + 8 * rand.int(1, 30);
          const s: Segment = rand.chance(0.5)
            ? { from: { x: a, y: line }, to: { x: b, y: line }, net: `n${rand.int(0, 3)}`, startTerminal: false, endTerminal: false }
            : { from: { x: line, y: a }, to: { x: line, y: b }, net: `n${rand.int(0, 3)}`, startTerminal: false, endTerminal: false };
          index.add(s);
          all.push(s);
        }
        for (let q = 0; q < 20; q++) {
          const x0 = 8 * rand.int(-220, 180), y0 = 8 * rand.int(-220, 180), x1 = x0 + 8 * rand.int(0, 60), y1 = y0 + 8 * rand.int(0, 60);
          for (const horizontal of [true, false]) {
            let found = 0;
            index.eachRunWithin(horizontal, x0, y0, x1, y1, () => (found++, true));
            const expected = all.filter((s) => (s.from.y === s.to.y) === horizontal &&
              Math.max(s.from.x, s.to.x) >= x0 && Math.min(s.from.x, s.to.x) <= x1 && Math.max(s.from.y, s.to.y) >= y0 && Math.min(s.from.y, s.to.y) <= y1).length;
            expect(found).toBe(expected);
          }
          // A horizontal move pays 3 grid steps per distinct other net crossing it past its start.
          const a = { x: x0, y: y0 }, b = { x: x1 + 8, y: y0 };
          const crossings = new Set(all.filter((s) => s.from.x === s.to.x && s.net !== "m" && s.from.x > a.x && s.from.x <= b.x &&
            Math.min(s.from.y, s.to.y) <= y0 && Math.max(s.from.y, s.to.y) >= y0).map((s) => `${s.net} ${s.from.x}`));
          const shared = all.some((s) => s.from.y === s.to.y && s.from.y === y0 && Math.min(b.x, Math.max(s.from.x, s.to.x)) - Math.max(a.x, Math.min(s.from.x, s.to.x)) > 0);
          expect(index.cost(a, b, "m", 8)).toBe(shared ? Infinity : 24 * crossings.size);
        }
      }
    }
  });
});

describe("the whole view's grid", () => {
  it("is taken exactly while its lines fit the cell limit, however many occupied lines give them", () => {
    const grid = 8, c = 24;
    const from: Endpoint = { x: 0, y: 4 }, to: Endpoint = { x: 40, y: 4 };
    for (const [lines, spacing] of [[20, 16], [120, 16], [150, 24], [195, 16], [199, 16], [260, 16]] as const) {
      const occupied: Segment[] = [];
      for (let k = 0; k < lines; k++) {
        const at = 1000 + spacing * k;
        occupied.push({ from: { x: at, y: 0 }, to: { x: at, y: 8 }, net: "other", startTerminal: false, endTerminal: false });
        occupied.push({ from: { x: 0, y: at }, to: { x: 8, y: at }, net: "other", startTerminal: false, endTerminal: false });
      }
      // The candidate lines as the search gathers them from the ends and the runs.
      const values = (p: number, q: number, axis: "x" | "y") =>
        new Set([p, q, Math.min(p, q) - c, Math.max(p, q) + c, ...occupied.filter((s) => (axis === "x") === (s.from.x === s.to.x)).flatMap((s) => [s.from[axis] - grid, s.from[axis] + grid])]).size;
      const cells = values(from.x, to.x, "x") * values(from.y, to.y, "y");
      const leg = { from, to, obstacles: [], fromBlock: null, toBlock: null, lane: 0, grid, occupied: new OccupiedIndex(occupied), net: "n", blockedPoints: [] };
      expect(wholeGridFits(leg), `${lines} lines ${spacing} apart: ${cells} cells`).toBe(cells <= 40_000);
    }
  });
});

describe("routes over generated obstacle fields", () => {
  it("hold only axis-aligned grid segments clear of blocks, other nets' runs and terminals, and match the reference search", () => {
    let compared = 0, routed = 0;
    for (let seed = 1; seed <= 60; seed++) {
      const { rand, grid, obstacles, contact } = generatedView(seed, 2 + (seed % 5));
      const occupied: Segment[] = [];
      const terminals: { p: XY; net: string }[] = [];
      for (let w = 0; w < 4; w++) {
        const a = obstacles[rand.int(0, obstacles.length - 1)]!;
        const b = obstacles[rand.int(0, obstacles.length - 1)]!;
        if (a === b) continue;
        const from = contact(a), to = contact(b);
        const net = `n${w % 3}`;
        const blocked = terminals.filter((t) => t.net !== net).map((t) => t.p);
        const args = [from, to, obstacles, a, b, w, grid, occupied, net, blocked] as const;
        const path = routeLeg(...args);
        expect(routeLeg(...args)).toBe(path);
        if (compared < 40) {
          expect(path).toBe(referenceLeg(...args));
          compared++;
        }
        terminals.push({ p: from, net }, { p: to, net });
        if (path === null) continue;
        routed++;
        const segments = checkedSegments(path, grid);
        segments.forEach((s, i) => {
          for (const o of obstacles) {
            if ((i === 0 && o === a) || (i === segments.length - 1 && o === b)) continue;
            expect(crossesObstacle(s, o)).toBe(false);
          }
          for (const other of occupied) if (other.net !== net) expect(sharesRun(s, other)).toBe(false);
          for (const p of blocked) {
            const on = p.x >= Math.min(s.from.x, s.to.x) && p.x <= Math.max(s.from.x, s.to.x) && p.y >= Math.min(s.from.y, s.to.y) && p.y <= Math.max(s.from.y, s.to.y);
            expect(on).toBe(false);
          }
        });
        occupied.push(...pathSegments(path, net));
      }
    }
    expect(compared).toBe(40);
    expect(routed).toBeGreaterThan(100);
  });

  it("take the reference search's way among equal detours, turned and mirrored every way", () => {
    // A block across the leg's line and a channel on it further on: the ways round the block above
    // and below cost the same and meet at the channel (or at the goal, for ends that face away
    // from each other), so the order in which the search takes states decides.
    const turns: ((x: number, y: number) => [number, number])[] = [
      (x, y) => [x, y], (x, y) => [-y, x], (x, y) => [-x, -y], (x, y) => [y, -x],
      (x, y) => [-x, y], (x, y) => [y, x], (x, y) => [x, -y], (x, y) => [-y, -x],
    ];
    let ties = 0;
    for (const turn of turns) {
      const point = (x: number, y: number, dx = 0, dy = 0): Endpoint => {
        const [tx, ty] = turn(x, y), [tdx, tdy] = turn(dx, dy);
        return { x: tx, y: ty, dx: tdx === 0 ? 0 : tdx, dy: tdy === 0 ? 0 : tdy };
      };
      const box = (x: number, y: number, w: number, h: number) => {
        const [tx, ty] = turn(x, y), [tw, th] = turn(w, h);
        return block(tx, ty, Math.abs(tw), Math.abs(th));
      };
      for (const [from, to] of [[point(0, 0, 1, 0), point(1000, 0, -1, 0)], [point(0, 0, 1, 0), point(1000, 0, 1, 0)], [point(0, 0, -1, 0), point(1000, 0, -1, 0)]] as const) {
        const obstacles = [box(200, 0, 64, 64), box(750, -60, 300, 88), box(750, 60, 300, 88)];
        const args = [from, to, obstacles, null, null, 0, 8, [], "n", []] as const;
        const path = routeLeg(...args);
        expect(path).not.toBeNull();
        expect(path).toBe(referenceLeg(...args));
        ties++;
      }
    }
    expect(ties).toBe(24);
  });

  it("take the reference search's way round walls when the fewest bends lie far outside the ends' box", () => {
    // Walls hung from above and below in turn: the way between them turns twice at each, so the
    // least way goes round all of them, through cells whose cost to the goal only a bound stands
    // for. Other nets' wires across the way round make crossings part of the cost.
    const cases = [
      { height: 420, walls: 6, from: [1, 0], to: [-1, 0], wires: 0, round: true },
      { height: 360, walls: 8, from: [1, 0], to: [-1, 0], wires: 2, round: true },
      { height: 420, walls: 6, from: [0, -1], to: [0, -1], wires: 1, round: true },
      { height: 300, walls: 4, from: [1, 0], to: [1, 0], wires: 3, round: false },
    ];
    for (const { height, walls, from: [fx, fy], to: [tx, ty], wires, round } of cases) {
      const obstacles: Obstacle[] = [];
      for (let k = 1; k <= walls; k++) obstacles.push(block(64 * k, ((k % 2 ? -1 : 1) * (height - 16)) / 2, 16, height + 16));
      const end = 64 * (walls + 1);
      const occupied: Segment[] = [];
      for (let w = 0; w < wires; w++) {
        const x = 64 * (w + 1) + 32, y = (w % 2 ? 1 : -1) * (height + 64);
        occupied.push({ from: { x, y }, to: { x, y: y / 2 }, net: `w${w}`, startTerminal: false, endTerminal: false });
      }
      const from: Endpoint = { x: 0, y: 0, dx: fx, dy: fy }, to: Endpoint = { x: end, y: 0, dx: tx, dy: ty };
      const args = [from, to, obstacles, null, null, 0, 8, occupied, "n", []] as const;
      const path = routeLeg(...args);
      expect(path).not.toBeNull();
      expect(path).toBe(referenceLeg(...args));
      const farthest = Math.max(...pathPoints(path!)![0]!.map((p) => Math.abs(p.y)));
      expect(farthest > height).toBe(round);
    }
  });

  it("match the reference search with coordinates off the integers as well", () => {
    // Blocks a quarter unit off make every cost fractional, which the integer queue cannot hold.
    let routed = 0;
    for (let seed = 61; seed <= 80; seed++) {
      const { rand, grid, obstacles: aligned, contact } = generatedView(seed, 2 + (seed % 4));
      const obstacles = aligned.map((o, i) => (i % 2 === 0 ? block(o.x + 0.25, o.y - 0.25, o.width + 0.5, o.height) : o));
      const occupied: Segment[] = [];
      for (let w = 0; w < 3; w++) {
        const a = obstacles[rand.int(0, obstacles.length - 1)]!;
        const b = obstacles[rand.int(0, obstacles.length - 1)]!;
        if (a === b) continue;
        const args = [contact(a), contact(b), obstacles, a, b, w, grid, occupied, `n${w}`, []] as const;
        const path = routeLeg(...args);
        expect(path).toBe(referenceLeg(...args));
        if (path === null) continue;
        routed++;
        occupied.push(...pathSegments(path, `n${w}`));
      }
    }
    expect(routed).toBeGreaterThan(20);
  });
});

describe("the router's kept arrays", () => {
  it("give a router just loaded the path it gives once it has routed before", async () => {
    // The search keeps its arrays between legs and makes them anew for a larger grid; the first
    // searches after that must read nothing a walk of the same arrays left in them. A leg that
    // found no route last time walks its windows before it searches the first; in a large view
    // (the core far off) it takes a window, among blocks around its way down to the target.
    const source = block(96, 400, 128, 96), target = block(1152, 784, 128, 96);
    const between = [block(552, 304, 96, 64), block(496, 376, 64, 192), block(376, 496, 64, 96), block(528, 192, 80, 96), block(240, 224, 96, 48)];
    const core = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
    const obstacles = [source, target, ...between, ...core];
    vi.resetModules();
    const fresh = await import("../src/diagram/router.ts");
    const leg = () => ({
      from: { x: 160, y: 400, dx: 1, dy: 0 }, to: { x: 1088, y: 784, dx: -1, dy: 0 }, obstacles, fromBlock: source, toBlock: target,
      lane: 0, grid: 8, occupied: new fresh.OccupiedIndex(), net: "n", blockedPoints: [],
      read: { x0: 0, y0: 0, x1: 0, y1: 0, whole: false, box: false, gridded: false, exceeding: [], failedBefore: true },
    });
    const first = fresh.routeLegIndexed(leg());
    expect(first).not.toBeNull();
    expect(fresh.routeLegIndexed(leg())).toBe(first);
    expect(first).toBe("M160,400 L440,400 L440,784 L1088,784");
  });
});
