// @vitest-environment node
// Parsing a field by its element plan: the value JSON.parse gives, with unchanged elements kept.
import { describe, expect, it } from "vitest";
import { elementsOf, openedElement, parseElements, planElements, type Shape } from "../src/engine/element-plan.ts";

const encoder = new TextEncoder();
const buffer = (value: unknown) => encoder.encode(JSON.stringify(value)).buffer as ArrayBuffer;

const viewsShape: Shape = { each: { members: { nodes: { each: true }, edges: { each: true } } } };
const node = (view: string, id: number, at: number) => ({ id: `n${id}`, kind: "region", span: { start: at, end: at + 9 }, label: `${view} ${"x".repeat(40)}` });
/** A view large enough to be opened by its shape, with its nodes placed from `at`. */
const view = (id: string, at: number, count = 200) => ({
  edges: [{ from: "n0", to: "n1", span: { start: at, end: at + 1 } }],
  id,
  nodes: Array.from({ length: count }, (_, i) => node(id, i, at + i * 10)),
  title: id,
});

function parse(value: unknown, shape: Shape, last?: ReturnType<typeof parseElements>["elements"]) {
  const bytes = buffer(value);
  const plan = planElements(new Uint8Array(bytes), shape);
  expect(plan).toBeDefined();
  return parseElements(bytes, plan!, last);
}

describe("element plans", () => {
  it.each<[string, unknown, Shape]>([
    ["an empty list", [], { each: true }],
    ["a list of records", [{ a: 1 }, { b: [2, { c: "]}" }] }, "s", 3, null], { each: true }],
    ["members opened and not", { issues: [{ m: "x" }], symbols: [{ name: "a" }, { name: "b" }], z: 0 }, { members: { symbols: { each: true } } }],
    ["an opened member that is not a list", { symbols: null, issues: [] }, { members: { symbols: { each: true } } }],
    ["a member key that JSON.parse must not treat as the prototype", { ["__proto__"]: [1], symbols: [{ ["__proto__"]: 2 }] }, { members: { symbols: { each: true } } }],
    ["large elements opened by their shape", [view("a", 0), { small: true }, view("b", 5000)], viewsShape],
    ["a large element of the wrong kind", [Array.from({ length: openedElement }, (_, i) => i)], viewsShape],
  ])("parses as JSON.parse does: %s", (_, value, shape) => {
    const { value: parsed, elements } = parse(value, shape);
    expect(parsed).toEqual(JSON.parse(JSON.stringify(value)));
    expect(JSON.stringify(parsed)).toBe(JSON.stringify(value));
    // The same value parsed otherwise leaves the next parse what this parse leaves it, its own objects.
    const bytes = buffer(value);
    const other = JSON.parse(JSON.stringify(value)) as unknown;
    const left = elementsOf(bytes, planElements(new Uint8Array(bytes), shape)!, other);
    expect(left && [left.starts, left.ends, left.values, [...left.index]]).toEqual([elements.starts, elements.ends, elements.values, [...elements.index]]);
    const next = parseElements(bytes, planElements(new Uint8Array(bytes), shape)!, left).value;
    if (Array.isArray(next)) next.forEach((element, i) => typeof element === "object" && element !== null && expect(element).toBe((other as unknown[])[i]));
  });

  it("finds no elements in a value of another structure than the plan's", () => {
    const bytes = buffer([view("a", 0), { small: true }]);
    const plan = planElements(new Uint8Array(bytes), viewsShape)!;
    expect(elementsOf(bytes, plan, { nodes: [] })).toBeUndefined();
    expect(elementsOf(bytes, plan, [[], { small: true }])).toBeUndefined();
  });

  it("keeps the elements whose bytes the last parse read, at any depth, and makes the others anew", () => {
    const before = [view("fsm_a", 0), view("structure", 0, 300), view("fsm_b", 9000)];
    const first = parse(before, viewsShape);
    // A keystroke at 2000 moves every span after it; the view before it is unchanged, the other two
    // keep their nodes before it.
    const shift = (v: ReturnType<typeof view>) => JSON.parse(JSON.stringify(v, (key, x) => (key === "start" || key === "end") && x >= 2000 ? x + 1 : x)) as ReturnType<typeof view>;
    const after = [before[0]!, shift(before[1]!), shift(before[2]!)];
    const second = parse(after, viewsShape, first.elements);
    const [a, structure, b] = second.value as ReturnType<typeof view>[];
    const [oldA, oldStructure, oldB] = first.value as ReturnType<typeof view>[];
    expect(second.value).toEqual(after);
    expect(a).toBe(oldA);
    expect(structure).not.toBe(oldStructure);
    const kept = structure!.nodes.filter((n, i) => n === oldStructure!.nodes[i]).length;
    expect(kept).toBe(200);
    expect(structure!.nodes[250]).toEqual(after[1]!.nodes[250]);
    expect(b).not.toBe(oldB);
    expect(b!.nodes.some((n, i) => n === oldB!.nodes[i])).toBe(false);
    // What was kept is kept again by the parse after it.
    const third = parse(after, viewsShape, second.elements);
    expect((third.value as unknown[])[1]).toBe(structure);
  });

  it("takes nothing from the last parse on a hash that matches other bytes", () => {
    const first = parse([{ a: 1 }, { a: 2 }], { each: true });
    const forged = { ...first.elements, index: new Map([...first.elements.index].map(([hash, at]) => [hash, 1 - at])) };
    const second = parse([{ a: 1 }, { a: 2 }], { each: true }, forged);
    expect(second.value).toEqual([{ a: 1 }, { a: 2 }]);
    expect((second.value as unknown[])[0]).not.toBe((first.value as unknown[])[0]);
  });

  it("gives no plan for bytes that do not read as structure, and throws on a run that does not parse", () => {
    expect(planElements(encoder.encode('[{"a":1},'), { each: true })).toBeUndefined();
    expect(planElements(encoder.encode("12"), { each: true })).toBeUndefined();
    const bytes = encoder.encode('{"a":[1],"b":[2]}');
    const plan = planElements(bytes, { members: { a: { each: true } } })!;
    bytes[13] = 0x3a; // "b":[2] -> "b"::2]
    expect(() => parseElements(bytes.buffer as ArrayBuffer, plan)).toThrow(SyntaxError);
  });
});
