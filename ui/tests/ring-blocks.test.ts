// @vitest-environment node
// What rules out each candidate of a box's ring search, worked out for all rings at once, against
// the search's own tests run candidate by candidate: random scenes, items whose edges fall exactly
// on a ring, leaders along a direction, and items of no size, not finite or very far.
import { describe, expect, it } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import type { Box, Segment } from "../src/diagram/fsm-geometry.ts";
import { boxesNear, segmentCrossesBox } from "../src/diagram/fsm-labels.ts";
import { ringBlocks, type RingWalk } from "../src/diagram/ring-blocks.ts";
import { generator, type Gen } from "./support/random.ts";

const BOX_DIRECTIONS: readonly Point[] = [[0, 1], [-1, 1], [1, 1], [-1, 0], [1, 0], [0, -1]];
const CONTROL_DIRECTIONS: readonly Point[] = [[-1, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [1, 1], [0, -1], [0, 1]];
const GAP = 8;

/** Per candidate, in the search's order, whether the box tests rule it out. */
function plain(walk: RingWalk, obstacles: readonly { box: Box }[], leaders: readonly { segment: Segment }[]): boolean[] {
  const out: boolean[] = [];
  for (let k = 0; k < walk.rings; k++) {
    for (let d = 0; d < (k === 0 ? 1 : walk.directions.length); d++) {
      const [ux, uy] = walk.directions[d]!;
      const box = { ...walk.box, x: walk.x + ux * k * walk.r, y: walk.y + uy * k * walk.r };
      out.push(obstacles.some((o) => boxesNear(box, o.box, walk.gap)) || leaders.some((l) => segmentCrossesBox(l.segment, box)));
    }
  }
  return out;
}

/** Checks every candidate, and that what is named as ruling one out really does. */
function expectSame(walk: RingWalk, obstacles: readonly { box: Box }[], leaders: readonly { segment: Segment }[]) {
  const count = 1 + (walk.rings - 1) * walk.directions.length;
  const out = new Int32Array(count);
  ringBlocks(walk, obstacles, leaders, out);
  const expected = plain(walk, obstacles, leaders);
  expect([...out].map((v) => v !== 0)).toEqual(expected);
  out.forEach((by, index) => {
    if (by === 0) return;
    const k = index === 0 ? 0 : Math.floor((index - 1) / walk.directions.length) + 1;
    const [ux, uy] = walk.directions[index === 0 ? 0 : (index - 1) % walk.directions.length]!;
    const box = { ...walk.box, x: walk.x + ux * k * walk.r, y: walk.y + uy * k * walk.r };
    expect(by > 0 ? boxesNear(box, obstacles[by - 1]!.box, walk.gap) : segmentCrossesBox(leaders[-by - 1]!.segment, box), `candidate ${index}`).toBe(true);
  });
  return expected.filter(Boolean).length;
}

function randomScene(g: Gen) {
  const obstacles = Array.from({ length: g.int(5, 40) }, () => ({
    box: { x: g.int(-900, 900) + g.int(0, 99) / 100, y: g.int(-900, 900), width: g.int(0, 300), height: g.int(0, 200) },
  }));
  const leaders = Array.from({ length: g.int(0, 20) }, () => {
    const a: Point = [g.int(-900, 900), g.int(-900, 900)];
    const b: Point = g.chance(0.2) ? [a[0], a[1] + g.int(-300, 300)] : g.chance(0.2) ? [a[0] + g.int(-300, 300), a[1]] : [a[0] + g.int(-500, 500), a[1] + g.int(-500, 500)];
    return { segment: [a, b] as Segment };
  });
  return { obstacles, leaders };
}

describe("the candidates a box's padded box rules out", () => {
  it.each([1, 2, 3, 4, 5, 6])("agree with the tests run candidate by candidate in random scene %i", (seed) => {
    const g = generator(seed);
    const { obstacles, leaders } = randomScene(g);
    const walk: RingWalk = {
      x: g.int(-200, 200), y: g.int(-200, 200), r: 1.5 * g.int(12, 26), rings: 96,
      directions: seed % 2 ? BOX_DIRECTIONS : CONTROL_DIRECTIONS, box: { x: 0, y: 0, width: g.int(40, 240), height: g.int(20, 120) }, gap: GAP,
    };
    expect(expectSame(walk, obstacles, leaders)).toBeGreaterThan(0);
    // Worked out a range of rings at a time, from items that know their index, it is the same.
    const whole = new Int32Array(1 + 95 * walk.directions.length);
    ringBlocks(walk, obstacles, leaders, whole);
    const pieces = new Int32Array(whole.length).fill(7);
    const indexed = (list: readonly object[]) => list.map((item, index) => ({ ...item, index })).reverse();
    for (const [from, to] of [[0, 0], [1, 7], [8, 23], [24, 95]]) {
      ringBlocks({ ...walk, from, to }, indexed(obstacles) as unknown as typeof obstacles, indexed(leaders) as unknown as typeof leaders, pieces);
    }
    expect([...pieces].map((v) => v !== 0)).toEqual([...whole].map((v) => v !== 0));
  });

  it("decides the rings that fall exactly on an item's edge as the tests do", () => {
    // r = 21: a box 40 wide, gap 8 and an obstacle 20 wide keep clear only beyond 38 units; the
    // obstacles sit so that a ring's centre lands exactly on that distance, or a leader exactly
    // on the box's side.
    const walk: RingWalk = { x: 0, y: 0, r: 21, rings: 96, directions: BOX_DIRECTIONS, box: { x: 0, y: 0, width: 40, height: 30 }, gap: GAP };
    const obstacles = [
      { box: { x: 4 * 21 + 38, y: 0, width: 20, height: 10 } },
      { box: { x: 0, y: 10 * 21 + 38 - 5, width: 20, height: 30 } },
      { box: { x: -7 * 21, y: 7 * 21 + 19 + 8, width: 0, height: 0 } },
    ];
    const leaders: { segment: Segment }[] = [
      { segment: [[20 + 30 * 21, -50], [20 + 30 * 21, 50]] },
      // A hair beyond the box's side at ring 50: not crossed.
      { segment: [[20 + 50 * 21 + 1e-4, -50], [20 + 50 * 21 + 1e-4, 50]] },
      { segment: [[-100, 15 + 40 * 21], [100, 15 + 40 * 21]] },
      { segment: [[0, 0], [0, 0]] },
      { segment: [[300, 300], [300, 300]] },
      // Along the down direction, on the line of the ring centres.
      { segment: [[0, 60 * 21], [0, 70 * 21]] },
    ];
    expectSame(walk, obstacles, leaders);
  });

  it.each([
    ["no size", { box: { x: 100, y: 0, width: 0, height: 0 } }],
    ["not finite", { box: { x: Number.NaN, y: 0, width: 50, height: 50 } }],
    ["infinite", { box: { x: 0, y: 0, width: Infinity, height: 50 } }],
    ["far away", { box: { x: 1e300, y: -1e300, width: 1e299, height: 10 } }],
    ["huge", { box: { x: 0, y: 0, width: 1e12, height: 1e12 } }],
  ])("handles an obstacle of %s", (_, obstacle) => {
    const walk: RingWalk = { x: 10, y: 20, r: 21, rings: 96, directions: BOX_DIRECTIONS, box: { x: 0, y: 0, width: 60, height: 40 }, gap: GAP };
    const leaders: { segment: Segment }[] = [
      { segment: [[Number.NaN, 0], [100, 100]] },
      { segment: [[-1e300, 50], [1e300, 50]] },
      // A leader whose line the diagonal directions follow to within a number too small to divide by.
      { segment: [[10, 1e-310], [10 + 1e-310, 0]] },
    ];
    expectSame(walk, [obstacle, { box: { x: 0, y: 300, width: 100, height: 60 } }], leaders);
  });

  it("handles a search placed far out", () => {
    const walk: RingWalk = { x: 3e9, y: -3e9, r: 21, rings: 96, directions: BOX_DIRECTIONS, box: { x: 0, y: 0, width: 60, height: 40 }, gap: GAP };
    expectSame(walk, [{ box: { x: 3e9, y: -3e9 + 200, width: 100, height: 60 } }], [{ segment: [[3e9 - 500, -3e9 + 400], [3e9 + 500, -3e9 + 400]] }]);
  });
});
