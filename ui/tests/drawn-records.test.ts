// @vitest-environment node
// A drawn object's props against the next render's: records alike apart from spans draw alike,
// and a component kept with its old record (as React keeps props that compare alike) meets the
// same new record at every later render without going through it again.
import { describe, expect, it } from "vitest";
import { samePropsBut } from "../src/diagram/drawn-records.ts";

/** A box record as the layout gives it, its rows read through a counter. */
function box(rowSpan: number, reads: { n: number }, label = "grant_d = 8'd3") {
  const row = { label, span: { start: rowSpan, end: rowSpan + 14 } };
  return {
    id: "actions:XFER_100", kind: "actions", x: 412, y: 96, width: 150, height: 40,
    get rows() {
      reads.n++;
      return [row];
    },
  };
}

const props = (annotation: unknown, fontSize = 11) => ({ annotation, fontSize, marker: "m" });

describe("props compared apart from spans", () => {
  it("goes through a kept record once for each new record it meets, and tells every change apart", () => {
    // A record never found alike against none.
    expect(samePropsBut(props(box(4896, { n: 0 })), props(undefined), "annotation")).toBe(false);
    const reads = { n: 0 };
    const old = props(box(4896, reads));
    const shifted = props(box(4910, { n: 0 }));
    expect(samePropsBut(old, shifted, "annotation")).toBe(true);
    const first = reads.n;
    expect(first).toBeGreaterThan(0);
    // The kept component's old record against the same new one, render after render.
    for (let i = 0; i < 3; i++) expect(samePropsBut(old, shifted, "annotation")).toBe(true);
    expect(reads.n).toBe(first);

    const cases: [string, Record<string, unknown>, boolean][] = [
      ["a newer record alike apart from spans", props(box(4990, { n: 0 })), true],
      ["a row's text changed", props(box(4910, { n: 0 }, "grant_d = 8'd4")), false],
      ["no record", props(undefined), false],
      ["another prop changed", props(shifted.annotation, 12), false],
    ];
    for (const [name, next, same] of cases) expect(samePropsBut(old, next as typeof old, "annotation"), name).toBe(same);
    // Found alike, the old record answers for the newest one it met.
    const newest = props(box(5002, { n: 0 }));
    expect(samePropsBut(old, newest, "annotation")).toBe(true);
    const before = reads.n;
    expect(samePropsBut(old, newest, "annotation")).toBe(true);
    expect(reads.n).toBe(before);
  });
});
