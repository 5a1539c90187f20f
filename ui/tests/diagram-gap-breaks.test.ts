// @vitest-environment node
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
    ["a gap on a slanted segment after an upright one", "M0,-40 L0,0 L60,30", [[20, 10]], "M0,-40 L0,0 L16.422,8.211 M23.578,11.789 L60,30"],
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
    // Its cut ends on the corner while the next segment lies just out of its reach: only the pen changes there.
    ["a gap cutting up to a corner, the next segment taking and dropping its move", "M0,0 L80,0 L80,40", [[[40, 0]], [[76, 0]], [[40, 0]], [[76, 0]]]],
    ["gaps coming to a segment that had none", "M0,0 L80,0 L80,80", [[[30, 0]], [[30, 0], [80, 30], [80, 60]], [[30, 0]]]],
    ["gaps not in point order", "M0,0 L80,0 L80,80", [[[60, 0], [20, 0]], [[20, 0], [60, 0], [80, 40]], [[80, 40], [24, 0]]]],
    ["gaps out of point order after a cut in order", "M0,0 L100,0 L100,60", [[[50, 0], [170, 0]], [[50, 0], [170, 0], [20, 0]], [[100, 30], [50, 0], [100, 12]]]],
    ["a later subpath", "M0,0 L40,0 M40,10 L40,60", [[[40, 30]], [[40, 30], [20, 0]], [[40, 36]]]],
    // Only a segment along an axis shares one coordinate text among its pieces: a slanted one works out both.
    ["a slanted segment between upright ones at x 0", "M0,-40 L0,0 L60,30 L60,90", [[[0, -20], [20, 10], [40, 20], [60, 60]], [[0, -24], [20, 10], [44, 22], [60, 60]], [[0, -24], [24, 12], [44, 22], [60, 52]]]],
    // The jog draws nothing; the segment after it keeps its text while the first one is cut again.
    ["a short jog wholly inside a gap, between a segment cut again and one kept", "M0,0 L80,0 L80,4 L160,4", [[[20, 0], [80, 2], [120, 4]], [[30, 0], [80, 2], [120, 4]], [[44, 0], [80, 2], [120, 4]]]],
  ] as const)("%s", (_what, path, steps) => {
    for (const step of steps) {
      const gaps = xy(step);
      expect(cutAtGaps(path, gaps, 4)).toBe(fresh(path, gaps, 4));
    }
    // Another radius cuts anew.
    const gaps = xy(steps[0]!);
    expect(cutAtGaps(path, gaps, 6)).toBe(fresh(path, gaps, 6));
  });

  // A drag moves a few of a long line's many gaps at each frame; a layout hands over the same
  // point for every gap it did not touch. Gaps near each other merge their cuts, some sit on
  // corners or beside the line, and now and then the list comes out of point order.
  it("follows many gaps moving a little at each step on a long line", () => {
    let seed = 12345;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pick = (n: number) => Math.floor(random() * n);
    const path = "M0,0 L400,0 L400,120 L40,120 L40,300";
    const corners = [[0, 0], [400, 0], [400, 120], [40, 120], [40, 300]] as const;
    const place = (): { x: number; y: number } => {
      const k = pick(4);
      const [ax, ay] = corners[k]!, [bx, by] = corners[k + 1]!;
      const t = pick(11) === 0 ? (pick(2) === 0 ? 0 : 1) : random();
      // Beside the line now and then: within the radius it still cuts, less deep.
      const off = pick(6) === 0 ? pick(7) - 3 : 0;
      const x = Math.round(ax + (bx - ax) * t), y = Math.round(ay + (by - ay) * t);
      return ay === by ? { x, y: y + off } : { x: x + off, y };
    };
    const order = (list: { x: number; y: number }[]) => list.sort((a, b) => a.x - b.x || a.y - b.y);
    let gaps = order(Array.from({ length: 60 }, place));
    for (let step = 0; step < 300; step++) {
      let next = gaps.filter(() => random() > 0.03).map((p) => (random() < 0.05 ? { x: p.x + pick(9) - 4, y: p.y } : p));
      while (random() < 0.4) next.push(place());
      next = order(next);
      // Equal points as new objects, and a list out of point order.
      if (step % 23 === 5) next = next.map((p) => ({ ...p }));
      if (step % 37 === 11) next = [...next.slice(30), ...next.slice(0, 30)];
      expect(cutAtGaps(path, next, 4), `step ${step}`).toBe(fresh(path, next, 4));
      gaps = next;
    }
  });
});

describe("a broken line keeps the look of the whole line", () => {
  type P = { x: number; y: number };
  const pts = (list: readonly (readonly [number, number])[]) => list.map(([x, y]) => ({ x, y }));
  const subpathsOf = (d: string): P[][] => {
    const out: P[][] = [];
    for (const token of d.split(/\s+/).filter(Boolean)) {
      const [x, y] = token.slice(1).split(",").map(Number);
      if (token[0] === "M") out.push([]);
      out[out.length - 1]!.push({ x: x!, y: y! });
    }
    return out;
  };
  /** Whether distance `s` along a subpath lies on a dash of `pattern`, which starts again with each subpath. */
  const inked = (pattern: readonly number[], s: number) => {
    const all = pattern.length % 2 ? [...pattern, ...pattern] : pattern;
    const period = all.reduce((a, b) => a + b, 0);
    let at = s % period;
    for (let i = 0; i < all.length; i += 2) {
      if (at < all[i]!) return true;
      at -= all[i]! + all[i + 1]!;
      if (at < 0) return false;
    }
    return false;
  };
  /** Where on the plane a path's ink lies, as the browser dashes it: a test of one point. */
  const paints = (d: string, pattern: readonly number[], q: P) =>
    subpathsOf(d).some((points) => {
      let s = 0;
      for (let i = 1; i < points.length; i++) {
        const a = points[i - 1]!, b = points[i]!;
        const length = Math.hypot(b.x - a.x, b.y - a.y);
        const t = ((q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y)) / (length * length);
        const off = Math.hypot(a.x + (b.x - a.x) * t - q.x, a.y + (b.y - a.y) * t - q.y);
        if (length > 0 && off < 1e-3 && t >= 0 && t <= 1 && inked(pattern, s + t * length)) return true;
        s += length;
      }
      return false;
    });

  // Each case is checked at points every quarter unit along the whole line, away from the
  // pattern's and the cuts' edges: the broken line must paint exactly where the whole line paints
  // a dash and no gap's disc covers it.
  it.each([
    ["dashed, one gap", "M0,0 L100,0", "8 5", [[30, 0]]],
    ["dotted, gaps on both sides of a corner", "M0,0 L60,0 L60,50", "2 4", [[21, 0], [60, 17]]],
    ["dash-dot, a gap at a corner", "M0,0 L45,0 L45,-70 L90,-70", "8 4 2 4", [[45, 0], [45, -33.5]]],
    ["dash-dot-dot, gaps close together", "M5,5 L5,125", "8 4 2 4 2 4", [[5, 40], [5, 47.5], [5, 90]]],
    ["an odd pattern, as the browser repeats it", "M0,0 L90,0", "5 3 2", [[17.2, 0], [61, 0]]],
    ["a later dash longer than the first", "M0,0 L100,0", "2 3 8 3", [[11, 0], [33.5, 0], [70, 0]]],
    ["the sheet's unresolved dashes, two subpaths", "M0,0 L50,0 M50,10 L50,90", "4 3", [[23, 0], [50, 41.7]]],
  ] as const)("dashes run on past the breaks: %s", (_what, path, dash, gaps) => {
    const pattern = dash.split(" ").map(Number);
    const r = 4;
    const gapPoints = pts(gaps);
    const broken = cutAtGaps(path, gapPoints, r, { dash });
    const all = pattern.length % 2 ? [...pattern, ...pattern] : pattern;
    const edges = all.map((_, i) => all.slice(0, i + 1).reduce((a, b) => a + b, 0));
    const period = edges[edges.length - 1]!;
    let checked = 0;
    for (const points of subpathsOf(path)) {
      let s = 0;
      for (let i = 1; i < points.length; i++) {
        const a = points[i - 1]!, b = points[i]!;
        const length = Math.hypot(b.x - a.x, b.y - a.y);
        for (let t = 0.125; t < length; t += 0.25) {
          const q = { x: a.x + ((b.x - a.x) * t) / length, y: a.y + ((b.y - a.y) * t) / length };
          const phase = (s + t) % period;
          const nearDash = [0, ...edges].some((e) => Math.abs(phase - e) < 0.05);
          const distances = gapPoints.map((g) => Math.hypot(g.x - q.x, g.y - q.y));
          if (nearDash || distances.some((x) => Math.abs(x - r) < 0.05)) continue;
          const whole = inked(pattern, s + t) && distances.every((x) => x > r);
          expect(paints(broken, pattern, q), `${broken} at ${q.x},${q.y}`).toBe(whole);
          checked++;
        }
        s += length;
      }
    }
    expect(checked).toBeGreaterThan(100);
  });

  it.each([
    ["a gap at the end keeps a stub there", "M0,0 L80,0", [[80, 0]], "M0,0 L76,0 M79.99,0 L80,0"],
    ["a gap at the start keeps a stub there", "M0,0 L0,-40", [[0, 0]], "M0,0 L0,-0.01 M0,-4 L0,-40"],
    ["a gap eating the last segment turns the stub along it", "M0,0 L40,0 L40,2", [[40, 1]], "M0,0 L36.127,0 M40,1.99 L40,2"],
    ["ends of the first and last subpaths only", "M0,0 L20,0 M20,10 L60,10", [[20, 0], [20, 10]], "M0,0 L16,0 M24,10 L60,10"],
    ["ends the gaps do not reach stay as they are", "M0,0 L80,0", [[40, 0]], "M0,0 L36,0 M44,0 L80,0"],
  ] as const)("a line with end markers keeps its true ends: %s", (_what, path, gaps, expected) => {
    expect(cutAtGaps(path, pts(gaps), 4, { ends: true })).toBe(expected);
  });

  it("works the line out again when its look changes under the same gap list", () => {
    const gaps = [{ x: 30, y: 0 }];
    expect(brokenLine("M0,0 L80,0", gaps, 4)).toBe("M0,0 L26,0 M34,0 L80,0");
    expect(brokenLine("M0,0 L80,0", gaps, 4, { dash: "8 5" })).toBe("M0,0 L26,0 M39,0 L80,0");
    expect(brokenLine("M0,0 L80,0", [{ x: 28, y: 0 }], 4, { dash: "8 5" })).toBe("M0,0 L24,0 M32,0 L34,0 M39,0 L80,0");
    expect(brokenLine("M0,0 L80,0", [{ x: 80, y: 0 }], 4, { ends: true })).toBe("M0,0 L76,0 M79.99,0 L80,0");
    expect(brokenLine("M0,0 L80,0", gaps, 4, { ends: true })).toBe("M0,0 L26,0 M34,0 L80,0");
  });
});
