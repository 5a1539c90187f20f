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
});
