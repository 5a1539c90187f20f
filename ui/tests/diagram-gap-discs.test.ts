// A wire's crossing gaps drawn as runs of discs: every gap once, and a gap that comes or goes
// changes the one run it falls in while every other run keeps its text.
import { describe, expect, it } from "vitest";
import { gapRuns } from "../src/diagram/gap-discs.tsx";

const disc = (x: number, y: number) => `M${x} ${y}h0`;
// A long vertical wire crossed every 16 units, then a horizontal run along y = 9600.
const along = [...Array.from({ length: 600 }, (_, i) => ({ x: 40, y: 16 * i })), ...Array.from({ length: 200 }, (_, i) => ({ x: 56 + 16 * i, y: 9600 }))];

describe("crossing gap discs", () => {
  it("draws every gap once, in order, in runs with distinct keys", () => {
    const runs = gapRuns(along);
    expect(runs.length).toBeGreaterThan(4);
    expect(runs.map((r) => r.d).join("")).toBe(along.map((p) => disc(p.x, p.y)).join(""));
    expect(new Set(runs.map((r) => r.key)).size).toBe(runs.length);
    expect(gapRuns([{ x: 30, y: 0 }])).toEqual([{ key: "30,0", d: disc(30, 0), x: 30, y: 0 }]);
  });

  it.each([
    ["added", [...along.slice(0, 301), { x: 40, y: 4808 }, ...along.slice(301)]],
    ["removed", [...along.slice(0, 301), ...along.slice(302)]],
    ["moved", [...along.slice(0, 650), { x: 56 + 16 * 50 + 8, y: 9600 }, ...along.slice(651)]],
  ])("keeps every run but one when a gap is %s", (_, changed) => {
    const before = new Map(gapRuns(along).map((r) => [r.key, r.d]));
    expect(before.size).toBeGreaterThan(10);
    const after = gapRuns(changed);
    const other = after.filter((r) => before.get(r.key) !== r.d);
    expect(other.length).toBeLessThanOrEqual(2);
    expect(after.length - other.length).toBeGreaterThanOrEqual(before.size - 2);
    expect(after.map((r) => r.d).join("")).toBe(changed.map((p) => disc(p.x, p.y)).join(""));
  });
});
