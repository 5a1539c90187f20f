// @vitest-environment node
// A field parsed a piece at a time by the worker's plan gives what one JSON.parse gives.
import { describe, expect, it } from "vitest";
import { PieceParse, planPieces } from "../src/engine/piece-parse.ts";

const encode = (text: string) => new TextEncoder().encode(text);

function parseAll(text: string, size: number): { value: unknown; steps: number } {
  const bytes = encode(text);
  const parse = new PieceParse(bytes.buffer as ArrayBuffer, planPieces(bytes, size), size);
  let steps = 0;
  while (!parse.done) {
    parse.step();
    steps += 1;
  }
  return { value: parse.value, steps };
}

const long = JSON.stringify({ modules: Array.from({ length: 40 }, (_, i) => ({ name: `m${i}`, ports: [i] })), diagnostics: [] });

describe("a piecewise parse", () => {
  it.each([
    ["a small field in one go", '{"a":[1,2]}', 64, 1],
    ["an object's arrays by elements", long, 64, 0],
    ["one large element, split inside", JSON.stringify({ modules: [{ name: "m", regions: JSON.parse(long), n: 1 }], d: [] }), 64, 0],
    ["deep nesting", JSON.stringify({ a: [[[{ b: [1, 2, 3, 4, 5, 6, 7, 8], c: { d: [9, 10, 11, 12] } }]]], e: "f" }), 8, 0],
    ["a top-level array", JSON.stringify(Array.from({ length: 50 }, (_, i) => ({ i, s: `x,]"${i}` }))), 32, 0],
    ["space everywhere", ' { "a" : [ 1 , {"b":"]"} , [] ] , "c" : { "d" : null } , "e" : [ ] } ', 4, 0],
    ["a repeated key: the last one wins, in the first one's place", '{"a":[1,2,3,4,5,6],"b":1,"a":[7,8],"c":{"a":1,"a":[2,3,4,5,6]}}', 4, 0],
    ["number-like keys in the engine's own order", '{"b":[1,2,3,4,5,6],"2":[1,2,3,4,5],"1":{"x":[1,2,3,4,5]}}', 4, 0],
    ["a key JSON.parse keeps as data", '{"__proto__":[1,2,3,4],"x":{"__proto__":1},"y":{"__proto__":{"z":[1,2,3,4,5]}}}', 4, 0],
    ["a string top level", JSON.stringify("x".repeat(100)), 8, 1],
    ["escapes in keys and strings", '{"a\\"b":["\\u005d","\\\\",3],"c\\u0041":{"\\n":[1,2,3,4,5,6]},"d":"\\""}', 4, 0],
    ["non-ASCII keys and text", '{"zähler":["µs","😀",1,2,3,4],"Größe":{"ß":[5,6,7,8,9]}}', 4, 0],
  ])("%s", (_, text, size, steps) => {
    const result = parseAll(text, size);
    expect(result.value).toEqual(JSON.parse(text));
    expect(JSON.stringify(result.value)).toBe(JSON.stringify(JSON.parse(text)));
    expect(Object.getPrototypeOf(result.value)).toBe(Object.getPrototypeOf(JSON.parse(text)));
    if (steps > 0) expect(result.steps).toBe(steps);
    else expect(result.steps).toBeGreaterThan(2);
  });

  it.each([
    ["{nope"],
    ['{"a":[1,2,3,4,5,6,7'],
    ['{"a":[1,2,3,4,5,6]} x'],
    ['[1,2,3,4,5,6,7,8,9]]'],
    ['{"a":[1,2,,3,4,5,6,7,8]}'],
    ['{"a":[1,2,3,4,5,6,7,8}'],
    ['{"a":[1,2,3,4,5,6,7,8],}'],
    ['{"a":[1,2,3,4,5,6,7,8] "b":1}'],
  ])("gets no plan for %s and fails as JSON.parse does", (text) => {
    let expected = "";
    try {
      JSON.parse(text);
    } catch (error) {
      expected = (error as Error).message;
    }
    expect(expected).not.toBe("");
    expect(planPieces(encode(text), 4)).toBeUndefined();
    expect(() => parseAll(text, 4)).toThrow(expected);
  });
});
