// @vitest-environment node
// The reuse pass's own index of placed runs: it must forbid exactly the moves the router's
// crossing cost makes infinite, or a cached path would be kept (or dropped) where a fresh
// routing disagrees. And a reuse pass that reads an earlier routing's decisions decides as one
// that checks every path afresh.
import { describe, expect, it } from "vitest";
import { OccupiedIndex, type Obstacle, pathSegments, type RouteGeometry, type Segment, segmentBlocked, type XY } from "../src/diagram/router.ts";
import { BlockingRuns, ObstacleIndex } from "../src/diagram/route-reuse.ts";
import { type RouteCache, routeAllWires, routeSignature, type WireRequest } from "../src/diagram/wires.ts";
import { freshCache, generatedWires, generator, moving } from "./router-support.ts";

describe("BlockingRuns", () => {
  it("forbids exactly the moves whose crossing cost is infinite", () => {
    const rng = generator(7);
    const nets = ["a", "b", "c"];
    // Few lines on a small grid (a few just off it), so that runs share lines, overlap a little or
    // much, touch end to end and cross at stub ends.
    const at = () => rng.int(0, 6) * 8 + (rng.chance(0.1) ? 0.25 : 0);
    const point = (): XY => ({ x: at(), y: at() });
    const odd = [NaN, Infinity, 4];
    let forbidden = 0;
    for (let view = 0; view < 60; view++) {
      const placed: Segment[] = [];
      for (let k = rng.int(0, 14); k > 0; k--) {
        const a = point();
        const kind = rng.int(0, 9);
        // Mostly axis-aligned runs; now and then an empty, diagonal or non-finite one.
        const b = kind < 4 ? { x: at(), y: a.y } : kind < 8 ? { x: a.x, y: at() } : kind === 8 ? { ...a } : { x: rng.pick(odd), y: at() };
        placed.push({ from: a, to: b, net: rng.pick(nets), startTerminal: rng.chance(0.4), endTerminal: rng.chance(0.4) });
      }
      const occupied = new OccupiedIndex(placed);
      const blocking = new BlockingRuns(placed);
      for (let q = 0; q < 80; q++) {
        const a = point();
        const b = rng.chance(0.5) ? { x: at(), y: a.y } : rng.chance(0.9) ? { x: a.x, y: at() } : point();
        const net = rng.pick(nets);
        const infinite = occupied.cost(a, b, net, 8) === Infinity;
        if (infinite) forbidden++;
        expect([a, b, net, blocking.blocks(a, b, net)]).toEqual([a, b, net, infinite]);
      }
    }
    // Both answers are exercised.
    expect(forbidden).toBeGreaterThan(200);
  });
});

describe("ObstacleIndex", () => {
  it("finds a segment crossing a block exactly where the router's blocked-segment test does", () => {
    const rng = generator(11);
    const at = () => rng.int(-4, 40) * 8;
    let crossed = 0, unanswered = 0;
    for (let view = 0; view < 30; view++) {
      // Blocks on the grid, so that segments run along their edges; a few huge, infinite or NaN ones.
      const list: Obstacle[] = [];
      for (let k = rng.int(1, 60); k > 0; k--) list.push({ x: at(), y: at(), width: rng.int(1, 12) * 8, height: rng.int(1, 12) * 8 });
      if (rng.chance(0.3)) list.push({ x: 160, y: 160, width: rng.pick([Infinity, NaN, 40_000]), height: 64 });
      const index = new ObstacleIndex(list);
      for (let q = 0; q < 200; q++) {
        const a = { x: at(), y: at() };
        const b = rng.chance(0.45) ? { x: at(), y: a.y } : rng.chance(0.8) ? { x: a.x, y: at() } : rng.chance(0.5) ? { ...a } : { x: a.x, y: 1e12 };
        const except = rng.chance(0.5) ? rng.pick(list) : null, also = rng.chance(0.2) ? rng.pick(list) : null;
        const expected = segmentBlocked(a, b, list, [], except, also);
        const answer = index.crosses(a, b, except, also);
        if (answer === null) unanswered++;
        else expect([a, b, answer]).toEqual([a, b, expected]);
        if (expected) crossed++;
      }
    }
    expect(crossed).toBeGreaterThan(1000);
    expect(unanswered).toBeGreaterThan(0);
  });
});

describe("a reuse pass from a cache it started from before", () => {
  it("drops a path it kept last time once a wire before it is reused and stands in its way", () => {
    // A cache need not come from one routing: b's path shares a run with a's.
    const stone: Obstacle = { x: 24, y: 0, width: 8, height: 8 };
    const geometry = (net: string, from: XY, to: XY, obstacles: Obstacle[]): RouteGeometry => ({ from, to, obstacles, grid: 8, net, fromBlock: null, toBlock: null });
    const b: WireRequest = { id: "b", waypoints: [], geometry: geometry("b", { x: 48, y: 40 }, { x: 112, y: 40 }, []) };
    const a = (obstacles: Obstacle[]): WireRequest => ({ id: "a", waypoints: [], geometry: geometry("a", { x: 0, y: 0 }, { x: 160, y: 0 }, obstacles) });
    const cache: RouteCache = new Map([
      ["a", { signature: routeSignature(a([]).geometry, []), path: "M0,0 L160,0" }],
      ["b", { signature: routeSignature(b.geometry, []), path: "M48,40 L48,0 L112,0 L112,40" }],
    ]);
    // The stone stands across a's path: a is routed again, b is kept.
    const first = routeAllWires([a([stone]), b], cache, []);
    expect(first.reused).toEqual(["b"]);
    // The stone gone, a keeps its path and b may not share its run.
    const second = routeAllWires([a([]), b], cache, []);
    expect(second.reused).toEqual(["a"]);
    expect(second.paths).toEqual(routeAllWires([a([]), b], freshCache(cache), []).paths);
  });
});

describe("a reuse pass after an earlier routing of the same wires", () => {
  it("keeps and drops the paths a check of every path afresh keeps and drops, whichever routing it reads", () => {
    for (const [seed, columns, rows] of [[6, 12, 8], [2, 4, 3]] as const) {
      const { wires, obstacles } = generatedWires(seed, columns, rows);
      // A block far off that no wire ends at (every wire shares the list): a frame puts it elsewhere.
      const spare = { x: -800, y: -800, width: 32, height: 32 };
      obstacles.push(spare);
      const net = (label: string) => JSON.stringify(["signal", label]);
      // A stub of a net of its own far off: the frames below move it onto the wires.
      const aside = { from: { x: -400, y: -400 }, to: { x: -400, y: -360 }, net: net("stub"), startTerminal: true, endTerminal: false };
      const quiet = routeAllWires(wires, null, [aside]);
      const busiest = obstacles[Math.floor(obstacles.length / 2)]!;
      // A long run of a wire the moving block does not end: the frames below put things on it.
      const runs = wires.filter((w) => quiet.paths.get(w.id) && w.geometry.fromBlock !== busiest && w.geometry.toBlock !== busiest)
        .flatMap((w) => pathSegments(quiet.paths.get(w.id)!, "").map((r) => ({ ...r, owner: w.id })))
        .filter((r) => Math.abs(r.from.x - r.to.x) + Math.abs(r.from.y - r.to.y) >= 48);
      const run = runs[Math.floor(runs.length / 2)]!;
      const middle = { x: (run.from.x + run.to.x) / 2, y: (run.from.y + run.to.y) / 2 };
      const stone = { x: middle.x, y: middle.y, width: 8, height: 8 };
      const horizontal = run.from.y === run.to.y;
      // A stub that ends on a cached run, and one that runs along it.
      const onto = { ...aside, from: horizontal ? { x: middle.x, y: middle.y - 40 } : { x: middle.x - 40, y: middle.y }, to: middle };
      const along = { ...aside, from: run.from, to: middle, startTerminal: false };
      // Each wire with a list of its own, holding the same boxes; from the run's own wire on,
      // the lists hold the block across it in the far block's place.
      const owner = wires.findIndex((w) => w.id === run.owner);
      const apart = (frame: WireRequest[], across: boolean) => frame.map((w, i) => ({
        ...w, geometry: { ...w.geometry, obstacles: w.geometry.obstacles.map((o) => (across && i >= owner && o === spare ? stone : o)) },
      }));
      // Each frame, and whether what it puts on the run drops that run's path.
      const frames: [string, WireRequest[], Segment[], boolean][] = [
        ["a block moves one step", moving(wires, obstacles, busiest, 8), [aside], false],
        ["three steps", moving(wires, obstacles, busiest, 24), [aside], false],
        ["and back", moving(wires, obstacles, busiest, 0), [aside], false],
        ["a block stands across a path in another's place", moving(wires, obstacles, busiest, 8, (o) => (o === spare ? stone : o)), [aside], true],
        ["a stub ends on a path", moving(wires, obstacles, busiest, 16), [onto], true],
        ["a stub runs along a path", moving(wires, obstacles, busiest, 16), [along], true],
        ["one more stub", moving(wires, obstacles, busiest, 8), [aside, onto], true],
        ["one block more", moving(wires, [...obstacles, stone], busiest, 8), [aside], true],
        ["a list for each wire", apart(moving(wires, obstacles, busiest, 16), false), [aside], false],
        ["a list for each wire, some with a block across a path", apart(moving(wires, obstacles, busiest, 8), true), [aside], true],
      ];
      let last = quiet.cache;
      for (const [name, frame, fixed, drops] of frames) {
        const expected = routeAllWires(frame, freshCache(quiet.cache), fixed);
        // From the quiet cache (the routing that made it, then the last frame from it), from a
        // copy of it (the routing that found its paths), and from the last frame's own cache.
        for (const [from, cache] of [["quiet", quiet.cache], ["copy", new Map(quiet.cache)]] as const) {
          const routed = routeAllWires(frame, cache, fixed);
          expect([name, from, routed.paths, routed.reused]).toEqual([name, from, expected.paths, expected.reused]);
        }
        const next = routeAllWires(frame, last, fixed), anew = routeAllWires(frame, freshCache(last), fixed);
        expect([name, "last frame", next.paths, next.reused]).toEqual([name, "last frame", anew.paths, anew.reused]);
        last = next.cache;
        expect([name, !expected.reused.includes(run.owner)]).toEqual([name, drops]);
      }
    }
    // About fifty whole routings: 11 s alone, four to ten times that beside the other files on a
    // loaded machine.
  }, 300_000);
});
