// @vitest-environment node
// Pins on outlines, contacts on the grid, stored contacts and their moves, operator blocks,
// terminal symbols and grid snapping.
import { describe, expect, it } from "vitest";
import type { Operation, ViewNode } from "../src/records/snapshot.ts";
import {
  blockContacts,
  contactPosition,
  moveContacts,
  type Pin,
  pinPosition,
  placeContacts,
  snapContacts,
} from "../src/diagram/contacts.ts";
import { operatorAppearance, operatorPins } from "../src/diagram/operators.ts";
import {
  CONTACT_DIRECTION_SENTENCE,
  FINITE_COORDINATE_SENTENCE,
  gridDisplay,
  gridRect,
  snap,
  snapSize,
  titleBaseline,
} from "../src/diagram/snap.ts";
import { bundleSymbol, terminalSymbol } from "../src/diagram/symbols.ts";

const input = (name: string, y: number, x = -80): Pin => ({ name, right: false, x, y, dx: -1, dy: 0 });

describe("pinPosition", () => {
  it("puts a 160 × 128 nand's output on the bubble's edge, not on the body", () => {
    expect(pinPosition({ kind: "nand" }, 160, 128, 0, 1, true)).toEqual({ x: 80, y: 0, dx: 1, dy: 0 });
    expect(pinPosition({ kind: "and" }, 160, 128, 0, 1, true)).toEqual({ x: 80, y: 0, dx: 1, dy: 0 });
    expect(pinPosition({ kind: "nand" }, 160, 128, 0, 2, true).x).toBeCloseTo(160 * (0.88 * (0.45 + 0.55 * Math.sqrt(8 / 9)) - 0.5), 1);
  });

  it("spaces a plain rectangle's pins by the pitch from the top and others evenly", () => {
    expect(pinPosition(null, 160, 200, 2, 3, false)).toEqual({ x: -80, y: 54 + 48 - 100, dx: -1, dy: 0 });
    expect(pinPosition({ kind: "rectangle", rotation: 90 }, 160, 200, 0, 1, false)).toEqual({ x: 0, y: -100, dx: 0, dy: -1 });
    expect(pinPosition({ kind: "mux" }, 128, 160, 1, 2, false)).toEqual({ x: -64, y: 160 * (2 / 3 - 0.5), dx: -1, dy: 0 });
  });

  it("turns the normal with the shape", () => {
    expect(pinPosition({ kind: "buffer", mirror_x: true }, 100, 100, 0, 1, true)).toMatchObject({ x: -50, dx: -1, dy: 0 });
    expect(pinPosition({ kind: "buffer", rotation: 90 }, 100, 100, 0, 1, true)).toMatchObject({ dx: 0, dy: 1 });
  });
});

describe("snapContacts", () => {
  it("rounds outward along the normal and to the nearest line across it", () => {
    const [a, b] = snapContacts(
      [input("a", 3, -77), { name: "y", right: true, x: 77, y: -5, dx: 1, dy: 0 }],
      { x: 0, y: 0 },
      8,
    );
    expect(a).toMatchObject({ x: -80, y: 0, rawX: -77, rawY: 3 });
    expect(b).toMatchObject({ x: 80, y: -8 });
  });

  it("moves a taken point along the side by +1, −1, +2 steps", () => {
    const placed = snapContacts([input("a", 0), input("b", 1), input("c", -1), input("d", 2)], { x: 4, y: 4 }, 8);
    expect(placed.map((p) => p.y)).toEqual([4, 12, -4, 20]);
  });

  it.each([
    ["a diagonal normal", { ...input("a", 0), dx: Math.SQRT1_2, dy: Math.SQRT1_2 }, CONTACT_DIRECTION_SENTENCE],
    ["no normal", { ...input("a", 0), dx: 0 }, CONTACT_DIRECTION_SENTENCE],
    ["a NaN coordinate", input("a", NaN), FINITE_COORDINATE_SENTENCE],
  ])("fails for %s", (_name, pin, sentence) => {
    expect(() => snapContacts([pin], { x: 0, y: 0 }, 8)).toThrow(sentence);
  });
});

describe("placeContacts", () => {
  const block = { x: 0, y: 0, width: 160, height: 128 };

  it.each([
    [8, 24],
    [10, 30],
    [16, 32],
    [32, 32],
  ])("spreads two inputs that snap together by ceil(24 / grid) × grid at grid %i", (grid, spread) => {
    const placed = placeContacts([input("a", 0), input("b", 1)], block, grid)!;
    expect(placed.map((p) => p.y)).toEqual([0, spread]);
  });

  it("fails when a preferred pin's point is taken or no free point is left", () => {
    const contacts = { "false:b": { side: "left" as const, offset: 0 } };
    expect(placeContacts([input("a", 0), input("b", 40)], { ...block, contacts }, 8, ["false:a", "false:b"])).toBeNull();
    expect(placeContacts([input("a", 0), input("b", 40)], { ...block, contacts }, 8)!.map((p) => p.y)).toEqual([0, 24]);
    expect(blockContacts([input("a", 0), input("b", 40)], { ...block, contacts }, 8).map((p) => p.y)).toEqual([24, 0]);
    const crowd = Array.from({ length: 20 }, (_, i) => input(`p${i}`, 0));
    expect(placeContacts(crowd, { ...block, height: 32 }, 8)).toBeNull();
    expect(blockContacts(crowd, { ...block, height: 32 }, 8)).toHaveLength(20);
  });
});

describe("contactPosition", () => {
  const block = { x: 0, y: 0, width: 96, height: 64 };

  it.each([
    [24, { x: -48, y: 24 }],
    [-24, { x: -48, y: -24 }],
    [27, { x: -48, y: 24 }],
    [32, null],
    [-32, null],
  ])("on a side 8 steps long takes offset %i to %j", (offset, point) => {
    const placed = contactPosition(block, { side: "left", offset }, 8);
    expect(placed && { x: placed.x, y: placed.y }).toEqual(point);
  });

  it("crosses the outline at the offset and takes the outermost crossing", () => {
    expect(contactPosition({ ...block, shape: { kind: "diamond" } }, { side: "top", offset: 24 }, 8)).toEqual({
      x: 24, y: -16, rawX: 24, rawY: -16, dx: 0, dy: -1,
    });
    expect(contactPosition({ ...block, shape: { kind: "nand" } }, { side: "right", offset: 0 }, 8)).toMatchObject({ x: 48, y: 0 });
    expect(contactPosition({ ...block, shape: { kind: "polyline", points: [[0, 0], [0.25, 0]] } }, { side: "bottom", offset: 0 }, 8)).toBeNull();
    // A composite's closed pieces are crossed on their closing edge too.
    const halves = {
      kind: "composite" as const,
      parts: [
        { bounds: [0.25, 0, 0.5, 1] as const, shape: { kind: "rectangle" as const } },
        { bounds: [0.5, 0.25, 0.75, 0.75] as const, shape: { kind: "rectangle" as const } },
      ],
    };
    expect(contactPosition({ ...block, shape: halves }, { side: "left", offset: 0 }, 8)).toMatchObject({ x: -24, rawX: -24 });
    expect(contactPosition({ ...block, shape: halves }, { side: "right", offset: 0 }, 8)).toMatchObject({ x: 24, rawX: 24 });
  });

  it("places an anchored contact at its proportions and refuses one outside the square", () => {
    expect(contactPosition(block, { side: "top", offset: 0, anchor: [0.25, 0] }, 8)).toMatchObject({ x: -24, y: -32, dy: -1 });
    expect(contactPosition(block, { side: "top", offset: 0, anchor: [1.5, 0] }, 8)).toBeNull();
    expect(contactPosition(block, { side: "top", offset: 0, anchor: [NaN, 0] }, 8)).toBeNull();
  });
});

describe("moveContacts", () => {
  const pins = [input("a", -40), input("b", -16), input("c", 8)];
  const block = { x: 0.5, y: 3, width: 160, height: 128 };

  it("stores the moved contact at an integer offset and keeps the others where they were", () => {
    const result = moveContacts(pins, block, { "false:b": { side: "left", offset: 37 } }, 8)!;
    expect(result).toEqual({ "false:b": { side: "left", offset: 37 } });
    const before = blockContacts(pins, block, 8);
    const after = blockContacts(pins, { ...block, contacts: result }, 8);
    expect(after.filter((p) => p.name !== "b")).toEqual(before.filter((p) => p.name !== "b"));
    for (const contact of Object.values(result)) expect(Number.isInteger(contact.offset)).toBe(true);
  });

  it("stores a contact the move pushed aside, so it does not jump back later", () => {
    const result = moveContacts(pins, { ...block, y: 0 }, { "false:b": { side: "left", offset: 8 } }, 8)!;
    expect(result["false:b"]).toEqual({ side: "left", offset: 8 });
    expect(result["false:c"]).toEqual({ side: "left", offset: 32 });
    expect(result["false:a"]).toBeUndefined();
  });

  it("moves to another side and refuses a key without a contact or an impossible place", () => {
    expect(moveContacts(pins, block, { "false:a": { side: "top", offset: -20 } }, 8)).toEqual({ "false:a": { side: "top", offset: -16 } });
    expect(moveContacts(pins, block, { "true:a": { side: "left", offset: 0 } }, 8)).toBeNull();
    expect(moveContacts(pins, block, { "false:a": { side: "left", offset: 64 } }, 8)).toBeNull();
    expect(moveContacts(pins, block, { "false:a": { side: "left", offset: NaN } }, 8)).toBeNull();
  });
});

describe("grid snapping", () => {
  it.each([
    [13, 8, 16],
    [-3, 8, 0],
    [-4, 8, 0],
    [-5, 8, -8],
    [13, 1, 16],
    [13, 65, 16],
    [13, 7.5, 16],
    [13, 5, 15],
  ])("snap(%d) at spacing %d is %d", (value, spacing, snapped) => {
    expect(Object.is(snap(value, spacing), snapped)).toBe(true);
  });

  it("snaps sizes to even grid multiples above the minimum and refuses non-finite numbers", () => {
    expect(snapSize(100, 16, 8)).toBe(96);
    expect(snapSize(4, 20, 8)).toBe(32);
    expect(() => snap(NaN, 8)).toThrow(FINITE_COORDINATE_SENTENCE);
    expect(() => snapSize(Infinity, 16, 8)).toThrow(FINITE_COORDINATE_SENTENCE);
  });

  it.each([
    [8, 1, 8],
    [8, 0.25, 32],
    [8, 0.5, 16],
    [8, 0.8, 16],
    [2, 1, 8],
    [64, 0.01, 1024],
  ])("draws spacing %i at zoom %d every %i units", (spacing, zoom, drawn) => {
    const metrics = gridDisplay(spacing, zoom);
    expect(metrics.spacing).toBe(drawn);
    expect(metrics.spacing * zoom).toBeGreaterThanOrEqual(7);
    expect(metrics.major).toBe(4 * drawn);
    expect(metrics.dotRadius).toBeCloseTo(0.85 / zoom);
  });

  it("boxes a terminal's extent on the grid and places titles", () => {
    expect(gridRect(100, 50, terminalSymbol("input").extent, 8)).toEqual({ x: 84, y: 48, width: 40, height: 16 });
    expect(titleBaseline(128, false, 8)).toBe(-44);
    expect(titleBaseline(128, true, 8)).toBe(-64 - 32);
    expect(titleBaseline(128, true, 10)).toBe(-64 - 30);
  });
});

describe("symbols", () => {
  it("draws terminals by kind", () => {
    expect(terminalSymbol("out").extent).toEqual({ left: 0, right: 34, top: -5, bottom: 5 });
    expect(terminalSymbol("linkage").points).toHaveLength(6);
    expect(terminalSymbol("signal")).toMatchObject({ points: [], dot: 4 });
  });

  it("scales a bundle's base polygon to its contact", () => {
    expect(bundleSymbol("out", 56, 18)).toMatchObject({ extent: { left: 0, right: 56, top: -9, bottom: 9 } });
    expect(bundleSymbol("out", 56, 18).points[2]).toEqual([56, 0]);
    expect(bundleSymbol("in").extent).toEqual({ left: -28, right: 0, top: -9, bottom: 9 });
    expect(bundleSymbol("none", 56, 36).extent).toEqual({ left: -10, right: 10, top: -10, bottom: 10 });
  });
});

describe("operator blocks", () => {
  const operand = (signal: string, index: number, role: "data" | "select" = "data") => ({ signal, role, index, conversions: [] });
  const node = (operation: Operation, kind: ViewNode["kind"] = "expression") => ({ kind, operation, presentation: null });
  const mux: Operation = { kind: "mux", output: "y", operands: [operand("s", 0, "select"), operand("a", 0), operand("b", 1)] };

  it.each<[string, Operation, string[], object | null]>([
    ["a mux", mux, ["s", "a", "b"], { shape: "mux", width: 128, height: 160 }],
    ["an adder", { kind: "add", output: "y", operands: [operand("a", 0), operand("b", 1)] }, ["a", "b"], { shape: "ellipse", glyph: "+", width: 144, height: 144 }],
    ["an inverter", { kind: "invert", output: "y", operands: [operand("a", 0)] }, ["a"], { shape: "inverter", width: 160, height: 128 }],
    ["a nor", { kind: "nor", output: "y", operands: [operand("a", 0), operand("b", 1)] }, ["a", "b"], { shape: "nor" }],
    ["a missing input", { kind: "and", output: "y", operands: [operand("a", 0), operand("b", 1)] }, ["a", "c"], null],
    ["an extra input", { kind: "and", output: "y", operands: [operand("a", 0), operand("b", 1)] }, ["a", "b", "c"], null],
    ["a repeated operand", { kind: "and", output: "y", operands: [operand("a", 0), operand("a", 1)] }, ["a"], null],
    ["three data operands", { kind: "or", output: "y", operands: [operand("a", 0), operand("b", 1), operand("c", 2)] }, ["a", "b", "c"], null],
    ["a select on a gate", { kind: "and", output: "y", operands: [operand("s", 0, "select"), operand("a", 0), operand("b", 1)] }, ["s", "a", "b"], null],
    ["a comparison", { kind: "less", output: "y", operands: [operand("a", 0), operand("b", 1)] }, ["a", "b"], null],
  ])("%s", (_name, operation, inputs, appearance) => {
    const found = operatorAppearance(node(operation), inputs, ["y"]);
    expect(found === null ? null : found).toEqual(appearance === null ? null : expect.objectContaining(appearance));
  });

  it("is no operator block for an instance or a second output", () => {
    expect(operatorAppearance(node(mux, "instance"), ["s", "a", "b"], ["y"])).toBeNull();
    expect(operatorAppearance(node(mux), ["s", "a", "b"], ["y", "z"])).toBeNull();
  });

  it("puts a mux's data left, its output right and its select below or above", () => {
    const block = { x: 0, y: 0, width: 128, height: 160, shape: { kind: "mux" as const } };
    const pins = operatorPins(node(mux), ["s", "a", "b"], ["y"], block, 8);
    expect(pins.map((p) => [p.name, p.right, p.dx, p.dy])).toEqual([
      ["a", false, -1, 0],
      ["b", false, -1, 0],
      ["s", false, 0, 1],
      ["y", true, 1, 0],
    ]);
    expect(pins[2]).toMatchObject({ x: 0, y: 64 });
    expect(operatorPins(node(mux), ["s", "a", "b"], ["y"], block, 8, true)[2]).toMatchObject({ x: 0, y: -64, dy: -1 });
    const plain = operatorPins({ ...node(mux), presentation: { shape: { kind: "rectangle" } } }, ["s", "a", "b"], ["y"], { ...block, shape: null }, 8);
    expect(plain.map((p) => [p.name, p.y])).toEqual([["s", -26], ["a", -2], ["b", 22], ["y", -26]]);
  });
});
