// @vitest-environment node
// The carried = from-scratch check of the state-machine edit bench: shared records must be compared
// at every place they occur, against whatever the other side holds there.
import { describe, expect, it } from "vitest";
import { difference } from "../bench/value-difference.ts";

const route = (id: string, x: number) => ({ id, points: [{ x, y: 0 }, { x, y: 10 }] });

describe("difference", () => {
  it("compares a record shared at several places with each counterpart", () => {
    const r1 = route("a", 1), r2 = route("b", 2), r3 = route("c", 3);
    const carried = (all: object[]) => ({ routes: new Map([["a", r1], ["b", r2], ["c", r3]]), allRoutes: all });
    // What from scratch builds: fresh records, the same ones under both names.
    const f1 = route("a", 1), f2 = route("b", 2), f3 = route("c", 3);
    const fresh = { routes: new Map([["a", f1], ["b", f2], ["c", f3]]), allRoutes: [f1, f2, f3] };
    const cases: [string, object, string | null][] = [
      ["the same entries in order", carried([r1, r2, r3]), null],
      ["the right entries in the wrong order", carried([r2, r1, r3]), "/allRoutes/0/id: b against a"],
      ["one entry twice, another missing", carried([r1, r2, r2]), "/allRoutes/2/id: b against c"],
    ];
    for (const [name, value, found] of cases) expect(difference(value, fresh), name).toBe(found);
    // One record at two places on one side, two different records on the other.
    const shared = { x: 1 };
    expect(difference({ p: shared, q: shared }, { p: { x: 1 }, q: { x: 2 } })).toBe("/q/x: 1 against 2");
    expect(difference({ p: { x: 1 }, q: { x: 2 } }, { p: shared, q: shared })).toBe("/q/x: 2 against 1");
  });

  it("ends on cycles, equal or not", () => {
    const loop = (n: number) => { const v: { n: number; next?: object } = { n }; v.next = v; return v; };
    const pair = (n: number, m: number) => {
      const u: { n: number; next?: object } = { n }, v = { n: m, next: u };
      u.next = v;
      return u;
    };
    expect(difference(loop(1), loop(1))).toBeNull();
    expect(difference(loop(1), pair(1, 1))).toBeNull();
    expect(difference(loop(1), pair(1, 2))).toBe("/next/n: 1 against 2");
  });

  it("reads maps and sets in order, NaN as itself, absent fields as undefined", () => {
    const cases: [unknown, unknown, string | null][] = [
      [new Map([["a", 1], ["b", 2]]), new Map([["b", 2], ["a", 1]]), "[0]: key a against b"],
      [new Set([1, 2]), new Set([1, 2, 3]), ": 2 items against 3"],
      [{ v: NaN, w: undefined }, { v: NaN }, null],
      [{ v: 0 }, { v: -0 }, null],
      [[1], { 0: 1 }, ": kind"],
      [{ a: 1 }, { b: 1 }, ": fields a against b"],
    ];
    for (const [a, b, found] of cases) expect(difference(a, b)).toBe(found);
  });
});
