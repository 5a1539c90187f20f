// @vitest-environment node
// The assistance's symbols built from their last parse when a keystroke only moved them: the worker's
// plan against the last bytes, the page's build against the last value, always equal to a fresh parse.
import { describe, expect, it } from "vitest";
import { parseShifted, planShifts, shiftPlanBase, type ShiftHeld } from "../src/engine/span-shift.ts";

interface Sym {
  declaration: boolean;
  kind: string;
  name: string;
  span: { end: number; start: number };
}

const sym = (name: string, start: number, kind = "signal"): Sym => ({ declaration: false, kind, name, span: { end: start + name.length, start } });
/** Symbols at every tenth byte from 0; the engine writes them in text order. */
const symbols = (count: number) => Array.from({ length: count }, (_, i) => sym(`s${i}`, i * 10));
const assistance = (list: unknown[]) => ({ issues: [{ code: "X", span: { end: 3, start: 1 }, message: "m" }], symbols: list });
const encode = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

/** What an edit at `at` of `by` bytes does to symbols that lie wholly after it. */
const moved = (list: Sym[], at: number, by: number) =>
  list.map((s) => (s.span.start >= at ? { ...s, span: { end: s.span.end + by, start: s.span.start + by } } : s));

function planned(before: unknown, after: unknown) {
  const first = planShifts(encode(before), "symbols", 1, undefined)!;
  const bytes = encode(after);
  const second = planShifts(bytes, "symbols", 2, first.held)!;
  const base = JSON.parse(JSON.stringify(before)) as { symbols: Sym[] };
  const value = parseShifted(bytes.buffer as ArrayBuffer, second.plan, "symbols", base) as { symbols: Sym[] } | undefined;
  return { plan: second.plan, base, value, bytes };
}

describe("symbols moved by a keystroke", () => {
  const list = symbols(40);
  it.each([
    ["a space typed in the middle", moved(list, 200, 1), 20],
    ["a line deleted in the middle", moved(list, 200, -9), 20],
    ["an edit before every symbol", moved(list, 0, 3), 0],
    ["an edit after every symbol", list, 40],
    ["a symbol typed in the middle", [...list.slice(0, 20), sym("fresh", 199), ...moved(list.slice(20), 200, 6)], 20],
    ["a symbol removed", [...list.slice(0, 19), ...moved(list.slice(20), 200, -10)], 19],
    ["a symbol renamed in place", [...list.slice(0, 20), sym("t20", 200), ...list.slice(21)], 20],
    ["a symbol's kind changed", [...list.slice(0, 5), sym("s5", 50, "port"), ...list.slice(6)], 5],
    ["two edits moving the end by different amounts", [...list.slice(0, 10), ...moved(moved(list.slice(10), 100, 2), 300, 5)], 10],
    ["every symbol gone", [], 0],
  ])("%s: equal to a fresh parse, the records before the edit kept", (_, after, kept) => {
    const { value, base, bytes } = planned(assistance(list), assistance(after));
    expect(value).toBeDefined();
    // The same members in the same order, as JSON.parse makes them.
    expect(JSON.stringify(value)).toBe(new TextDecoder().decode(bytes));
    for (let i = 0; i < kept; i += 1) expect(value!.symbols[i]).toBe(base.symbols[i]);
  });

  it("follows a run of keystrokes, each plan made from the last one's elements, spans crossing a power of ten", () => {
    const long = symbols(120);
    let before: Sym[] = long;
    let held = planShifts(encode(assistance(before)), "symbols", 1, undefined)!.held;
    let value: unknown = JSON.parse(JSON.stringify(assistance(before)));
    // Typing at 985 pushes the symbols after it past 999; then a symbol typed, then one deleted.
    const edits: ((list: Sym[]) => Sym[])[] = [
      (list) => moved(list, 985, 20),
      (list) => moved(list, 985, 1),
      (list) => [...list.slice(0, 50), sym("typed", 503), ...moved(list.slice(50), 500, 7)],
      (list) => [...list.slice(0, 10), ...moved(list.slice(11), 100, -10)],
      (list) => moved(list, 0, 1),
    ];
    edits.forEach((edit, k) => {
      const after = edit(before);
      const bytes = encode(assistance(after));
      const next = planShifts(bytes, "symbols", k + 2, held)!;
      value = parseShifted(bytes.buffer as ArrayBuffer, next.plan, "symbols", value);
      expect(JSON.stringify(value)).toBe(new TextDecoder().decode(bytes));
      before = after;
      held = next.held;
    });
  });

  it("reuses the moved records rather than parsing them again", () => {
    const { plan } = planned(assistance(list), assistance(moved(list, 200, 1)));
    // keep 20, shift 20: nothing left to parse.
    expect(Array.from(plan.subarray(4))).toEqual([0, 0, 20, 0, 1, 20, 40, 1]);
  });

  it.each([
    ["a name holding a span's text", [sym('x"span":{"end":5,"start":1}}', 0), ...list.slice(1)]],
    ["a record with a member after its span", list.map((s) => ({ ...s, z: 1 }))],
    ["a span with a negative start", list.map((s) => ({ ...s, span: { end: s.span.end, start: -s.span.start - 1 } }))],
    ["spans of other members", list.map((s) => ({ name: s.name, span: { end: s.span.end, start: s.span.start, line: 1 } }))],
    ["symbols that are not records", [1, "two", null, [3]]],
  ])("%s: parsed, and still equal to a fresh parse", (_, odd) => {
    const shiftedOdd = odd.map((s) => (typeof s === "object" && s !== null && "span" in s ? { ...s, span: { ...(s as Sym).span, start: (s as Sym).span.start + 1 } } : s));
    const { value, bytes } = planned(assistance(odd), assistance(shiftedOdd));
    expect(JSON.stringify(value)).toBe(new TextDecoder().decode(bytes));
  });

  it("builds nothing on a base that does not fit its plan, and plans nothing without the list", () => {
    const { plan, bytes } = planned(assistance(list), assistance(moved(list, 200, 1)));
    const buffer = bytes.buffer as ArrayBuffer;
    expect(parseShifted(buffer, plan, "symbols", assistance(list.slice(0, 30)))).toBeUndefined();
    expect(parseShifted(buffer, plan, "symbols", { symbols: "no" })).toBeUndefined();
    expect(parseShifted(buffer, plan, "symbols", null)).toBeUndefined();
    expect(planShifts(encode({ issues: [] }), "symbols", 3, undefined)).toBeUndefined();
    expect(planShifts(encode({ symbols: {} }), "symbols", 3, undefined)).toBeUndefined();
    const first = planShifts(encode(assistance(list)), "symbols", 7, undefined)!;
    expect(shiftPlanBase(first.plan)).toBe(-1);
    expect(shiftPlanBase(planShifts(encode(assistance(list)), "symbols", 8, first.held as ShiftHeld)!.plan)).toBe(7);
  });
});
