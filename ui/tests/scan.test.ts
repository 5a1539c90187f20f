// @vitest-environment node
// Finding an object's members in bytes without parsing their values.
import { describe, expect, it } from "vitest";
import { objectMembers } from "../src/engine/scan.ts";

const bytes = (text: string) => new TextEncoder().encode(text);
const members = (text: string) => {
  const b = bytes(text);
  const decoder = new TextDecoder();
  return Object.fromEntries(
    [...objectMembers(b)].map(([key, { start, end }]) => [key, decoder.decode(b.subarray(start, end))]),
  );
};

describe("objectMembers", () => {
  it.each([
    ["{}", {}],
    [' { "a" : 1 , "b":true,"c" :null } ', { a: "1", b: "true", c: "null" }],
    ['{"s":"a \\" } ] , \\\\","n":-1.5e3}', { s: '"a \\" } ] , \\\\"', n: "-1.5e3" }],
    ['{"deep":{"x":[1,{"y":"}"}],"z":"["},"after":[]}', { deep: '{"x":[1,{"y":"}"}],"z":"["}', after: "[]" }],
    ['{"k\\u00e9y":"é ✓","\\"q":0}', { "kéy": '"é ✓"', '"q': "0" }],
  ])("reads %s", (text, expected) => {
    expect(members(text)).toEqual(expected);
  });

  it("reads the members of an object inside a larger text, at their places in it", () => {
    const text = '{"ok":true,"result":{"stage":4,"tokens":[{"text":"\\\\"}]}}';
    const envelope = objectMembers(bytes(text));
    const result = envelope.get("result");
    expect(result).toBeDefined();
    const inner = objectMembers(bytes(text), result?.start, result?.end);
    const tokens = inner.get("tokens");
    expect(text.slice(tokens?.start, tokens?.end)).toBe('[{"text":"\\\\"}]');
  });

  it.each(['{"a":1', '{"a":"open}', '{"a" 1}', '{"a":1,}', "[1]", '{"a":[1}', "", '{"a":}'])(
    "refuses %s with one sentence",
    (text) => {
      expect(() => objectMembers(bytes(text))).toThrow(/^The engine's reply could not be read\.$/);
    },
  );
});
