// A wire's crossing gaps as breaks in its own line: what lies within the gap's radius goes, on
// every segment it reaches, and the rest of the line stays as it was drawn.
import { describe, expect, it } from "vitest";
import { brokenLine, cutAtGaps } from "../src/diagram/gap-breaks.ts";

describe("crossing gaps cut into a wire's line", () => {
  it.each([
    ["no gaps", "M0,0 L80,0", [], "M0,0 L80,0"],
    ["a straight gap, the corner after it kept", "M0,0 L80,0 L80,40", [[30, 0]], "M0,0 L26,0 M34,0 L80,0 L80,40"],
    ["a gap on an upright segment", "M10,0 L10,50", [[10, 20]], "M10,0 L10,16 M10,24 L10,50"],
    ["a gap at a corner, cutting both segments", "M0,0 L80,0 L80,40", [[80, 0]], "M0,0 L76,0 M80,4 L80,40"],
    ["a gap near a corner, reaching round it", "M0,0 L80,0 L80,40", [[78, 0]], "M0,0 L74,0 M80,3.464 L80,40"],
    ["two gaps on one segment", "M0,0 L80,0", [[20, 0], [50, 0]], "M0,0 L16,0 M24,0 L46,0 M54,0 L80,0"],
    ["two gaps whose cuts overlap", "M0,0 L80,0", [[30, 0], [35, 0]], "M0,0 L26,0 M39,0 L80,0"],
    ["a gap at the wire's end", "M0,0 L80,0", [[80, 0]], "M0,0 L76,0"],
    ["a gap at the wire's start", "M0,0 L0,-40", [[0, 0]], "M0,-4 L0,-40"],
    ["gaps on a later subpath only", "M0,0 L40,0 M40,10 L40,60", [[40, 30]], "M0,0 L40,0 M40,10 L40,26 M40,34 L40,60"],
    ["a gap eating a whole short segment", "M0,0 L20,0 L20,3 L60,3", [[20, 1]], "M0,0 L16.127,0 M23.464,3 L60,3"],
  ] as const)("%s", (_what, path, gaps, expected) => {
    expect(cutAtGaps(path, gaps.map(([x, y]) => ({ x, y })), 4)).toBe(expected);
  });

  it("keeps path text it cannot read whole, and reads each gap list's line again when the path moves under it", () => {
    expect(cutAtGaps("M0 0 H80", [{ x: 30, y: 0 }], 4)).toBe("M0 0 H80");
    const gaps = [{ x: 30, y: 0 }];
    expect(brokenLine("M0,0 L80,0", gaps, 4)).toBe("M0,0 L26,0 M34,0 L80,0");
    expect(brokenLine("M0,0 L80,0", gaps, 6)).toBe("M0,0 L24,0 M36,0 L80,0");
    expect(brokenLine("M10,0 L80,0", gaps, 6)).toBe("M10,0 L24,0 M36,0 L80,0");
  });

  // A line cut again after its gaps moved takes over the texts of the pieces no moved gap reaches:
  // after each step it must read as the same line cut from nothing (the path text with spaces
  // added is read alike, and each count of them is cut once).
  let spaces = 0;
  const fresh = (path: string, gaps: readonly { x: number; y: number }[], r: number) => cutAtGaps(`${path}${" ".repeat(++spaces)}`, gaps, r);
  const xy = (points: readonly (readonly [number, number])[]) => points.map(([x, y]) => ({ x, y }));
  it.each([
    ["a gap moving along a segment of many", "M0,0 L200,0 L200,60", [[[20, 0], [60, 0], [100, 0], [140, 0]], [[20, 0], [68, 0], [100, 0], [140, 0]], [[20, 0], [100, 0], [140, 0]], [[20, 0], [100, 0], [140, 0], [180, 0]]]],
    ["a gap moving onto a corner and off it, the next segment starting with and without a move", "M0,0 L80,0 L80,40 L120,40", [[[40, 0]], [[80, 0]], [[80, 2]], [[40, 0]], [[80, 40]], [[120, 40], [80, 40]]]],
    ["gaps coming to a segment that had none", "M0,0 L80,0 L80,80", [[[30, 0]], [[30, 0], [80, 30], [80, 60]], [[30, 0]]]],
    ["gaps not in point order", "M0,0 L80,0 L80,80", [[[60, 0], [20, 0]], [[20, 0], [60, 0], [80, 40]], [[80, 40], [24, 0]]]],
    ["a later subpath", "M0,0 L40,0 M40,10 L40,60", [[[40, 30]], [[40, 30], [20, 0]], [[40, 36]]]],
  ] as const)("%s", (_what, path, steps) => {
    for (const step of steps) {
      const gaps = xy(step);
      expect(cutAtGaps(path, gaps, 4)).toBe(fresh(path, gaps, 4));
    }
    // Another radius cuts anew.
    const gaps = xy(steps[0]!);
    expect(cutAtGaps(path, gaps, 6)).toBe(fresh(path, gaps, 6));
  });
});

