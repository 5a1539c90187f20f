// The reuse pass's own index of placed runs: it must forbid exactly the moves the router's
// crossing cost makes infinite, or a cached path would be kept (or dropped) where a fresh
// routing disagrees.
import { describe, expect, it } from "vitest";
import { OccupiedIndex, type Segment, type XY } from "../src/diagram/router.ts";
import { BlockingRuns } from "../src/diagram/route-reuse.ts";
import { generator } from "./router-support.ts";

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
