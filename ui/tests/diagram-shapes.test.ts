// @vitest-environment node
// Block shapes: every kind's outline, rotation and mirroring, composites, path text, and the
// editable form with the outline editor's operations.
import { describe, expect, it } from "vitest";
import type { Point, Shape, ShapeKind } from "../src/records/presentation.ts";
import {
  CIRCLE_HANDLE,
  editablePieces,
  editableShape,
  insertKnot,
  MAX_KNOTS,
  moveKnot,
  partAt,
  patchPart,
  replacePart,
  smoothPath,
  toggleCurve,
} from "../src/diagram/outline-edit.ts";
import { outlinePath, SHAPE_CATALOGUE, SHAPE_KINDS, shapeOutline, shapeParts } from "../src/diagram/shapes.ts";

const close = (a: Point, b: Point) => {
  expect(a[0]).toBeCloseTo(b[0], 9);
  expect(a[1]).toBeCloseTo(b[1], 9);
};
const square = (kind: ShapeKind): Shape => ({ kind });
const rectangles: Shape = {
  kind: "composite",
  parts: [
    { bounds: [0, 0, 0.5, 1], shape: square("rectangle") },
    { bounds: [0.5, 0, 1, 1], shape: square("rectangle") },
  ],
};
const knotPath: Shape = {
  kind: "path",
  knots: [{ point: [0, 0], outgoing: [0.5, 0] }, { point: [1, 0.5] }, { point: [0, 1] }],
};

describe("shape outlines", () => {
  it("offers the twenty catalogue kinds and draws the engine's twenty-four", () => {
    expect(SHAPE_CATALOGUE).toHaveLength(20);
    expect(SHAPE_CATALOGUE[19]).toEqual(["polygon", "Custom polygon"]);
    expect(SHAPE_KINDS).toHaveLength(24);
  });

  // Arcs are 65 samples, quadratic curves 49, a curved knot segment 64; bubbles are 65-sample circles.
  it.each<[ShapeKind, Shape, number, boolean, number[]]>([
    ["rectangle", square("rectangle"), 4, true, []],
    ["rounded-rectangle", square("rounded-rectangle"), 4 * 65, true, []],
    ["double-rectangle", square("double-rectangle"), 4, true, [5]],
    ["mux", square("mux"), 4, true, []],
    ["alu", square("alu"), 7, true, []],
    ["and", square("and"), 67, true, []],
    ["or", square("or"), 3 * 49, true, []],
    ["xor", square("xor"), 3 * 49, true, [49]],
    ["nand", square("nand"), 67, true, [65]],
    ["nor", square("nor"), 3 * 49, true, [65]],
    ["xnor", square("xnor"), 3 * 49, true, [49, 65]],
    ["buffer", square("buffer"), 3, true, []],
    ["inverter", square("inverter"), 3, true, [65]],
    ["ellipse", square("ellipse"), 65, true, []],
    ["diamond", square("diamond"), 4, true, []],
    ["triangle", square("triangle"), 3, true, []],
    ["pentagon", square("pentagon"), 5, true, []],
    ["octagon", square("octagon"), 8, true, []],
    ["ground", square("ground"), 3, true, []],
    ["arc", square("arc"), 65, false, []],
    ["polygon", square("polygon"), 6, true, []],
    ["polyline", { kind: "polyline", points: [[0, 0], [1, 1], [0, 1]] }, 3, false, []],
    ["path", knotPath, 1 + 64 + 1, true, []],
    ["composite", rectangles, 4, true, [4]],
  ])("%s: %i samples, closed %s", (_kind, shape, samples, closed, details) => {
    const outline = shapeOutline(shape);
    expect(outline.outline).toHaveLength(samples);
    expect(outline.closed).toBe(closed);
    expect(outline.details.map((d) => d.length)).toEqual(details);
  });

  it("falls back where a preview record is incomplete", () => {
    expect(shapeOutline(null).outline).toEqual([[0, 0], [1, 0], [1, 1], [0, 1]]);
    expect(shapeOutline({ kind: "hexagon" as ShapeKind }).outline).toEqual([[0, 0], [1, 0], [1, 1], [0, 1]]);
    expect(shapeOutline({ kind: "polygon", points: [[0, 0], [1, 1]] }).outline).toHaveLength(6);
    expect(shapeOutline({ kind: "polyline" }).outline).toEqual([]);
    expect(shapeOutline({ kind: "polygon", points: [[0, 0], [NaN, 1], [1, 0], [1, 1]] }).outline).toEqual([[0, 0], [1, 0], [1, 1]]);
    expect(shapeOutline({ kind: "diamond", rotation: Infinity }).outline).toEqual(shapeOutline(square("diamond")).outline);
    expect(shapeOutline({ kind: "path", knots: [{ point: [0, 0] }, { point: [1, 0] }], closed: false }).closed).toBe(false);
  });

  it("draws the gates' bodies as the table has them", () => {
    const and = shapeOutline(square("and")).outline;
    close(and[1]!, [0.45, 0]);
    close(and[33]!, [1, 0.5]);
    close(and[65]!, [0.45, 1]);
    const nand = shapeOutline(square("nand"));
    close(nand.outline[33]!, [0.88, 0.5]);
    close(nand.details[0]![0]!, [1, 0.5]);
    const xnor = shapeOutline(square("xnor")).outline;
    close(xnor[0]!, [0.88 * 0.08, 0]);
    close(xnor[48]!, [0.88, 0.5]);
    close(shapeOutline(square("pentagon")).outline[0]!, [0.5, 0]);
    close(shapeOutline(square("octagon")).outline[0]!, [0.5 + 0.5 * Math.cos(Math.PI / 8), 0.5 + 0.5 * Math.sin(Math.PI / 8)]);
  });

  it("shrinks a rotated square so that its corners touch the block's edges", () => {
    const outline = shapeOutline({ kind: "rectangle", rotation: 45 }).outline;
    ([[0.5, 0], [1, 0.5], [0.5, 1], [0, 0.5]] as Point[]).forEach((p, i) => close(outline[i]!, p));
    expect(shapeOutline({ kind: "rectangle", rotation: 45 }, false).outline).toEqual([[0, 0], [1, 0], [1, 1], [0, 1]]);
  });

  it("mirrors before it rotates", () => {
    close(shapeOutline({ kind: "buffer", mirror_x: true }).outline[1]!, [0, 0.5]);
    close(shapeOutline({ kind: "buffer", mirror_x: true, rotation: 90 }).outline[1]!, [0.5, 0]);
    close(shapeOutline({ kind: "alu", mirror_y: true }).outline[1]!, [1, 0.8]);
  });

  it("maps parts into their bounds and through the composite's rotation", () => {
    const parts = shapeParts({ ...rectangles, rotation: 90 });
    close(parts[0]!.outline[0]!, [1, 0]);
    close(parts[1]!.outline[2]!, [0, 1]);
  });

  it("draws a part eight levels below the root and not one nine levels below", () => {
    const nest = (depth: number): Shape =>
      depth === 0 ? square("diamond") : { kind: "composite", parts: [{ bounds: [0, 0, 1, 1], shape: nest(depth - 1) }] };
    expect(shapeParts(nest(8))).toHaveLength(1);
    expect(shapeParts(nest(9))).toHaveLength(0);
  });

  it("passes a part's paint to inner outlines that have none", () => {
    const inner: Shape = { kind: "composite", parts: [{ bounds: [0, 0, 1, 1], shape: square("ellipse"), stroke: "#00ff00" }] };
    const parts = shapeParts({ kind: "composite", parts: [{ bounds: [0, 0, 1, 1], shape: inner, fill: "#ff0000", stroke: "#0000ff", stroke_width: 2 }] });
    expect(parts[0]).toMatchObject({ fill: "#ff0000", stroke: "#00ff00", strokeWidth: 2 });
  });
});

describe("outlinePath", () => {
  it("writes block coordinates around the centre", () => {
    expect(outlinePath(shapeOutline(square("diamond")).outline, 160, 128, true)).toBe("M-80 0 L0 -64 L80 0 L0 64 Z");
    expect(outlinePath([[0, 0], [1, 1]], 10, 10, false)).toBe("M-5 -5 L5 5");
  });

  it("draws a knot path's curves with C", () => {
    expect(outlinePath(knotPath.knots!, 100, 100, true)).toBe("M-50 -50 C0 -50 50 0 50 0 L-50 50 Z");
  });
});

describe("editableShape", () => {
  it("keeps a path and turns other kinds into knot paths of their untransformed outline", () => {
    expect(editableShape(knotPath)).toEqual(knotPath);
    expect(editableShape({ kind: "diamond", rotation: 30, mirror_x: true })).toEqual({
      kind: "path",
      knots: [{ point: [0, 0.5] }, { point: [0.5, 0] }, { point: [1, 0.5] }, { point: [0.5, 1] }],
      rotation: 30,
      mirror_x: true,
    });
    expect(editableShape(square("arc"))).toMatchObject({ kind: "path", closed: false });
  });

  it("draws an ellipse as four knots with the circle's handles", () => {
    const knots = editableShape(square("ellipse")).knots!;
    expect(knots.map((k) => k.point)).toEqual([[1, 0.5], [0.5, 1], [0, 0.5], [0.5, 0]]);
    close(knots[0]!.outgoing!, [1, 0.5 + CIRCLE_HANDLE / 2]);
  });

  it("gives gates their knots and details their parts", () => {
    const nand = editableShape(square("nand"));
    expect(nand.kind).toBe("composite");
    const body = nand.parts![0]!.shape.knots!;
    expect(body).toHaveLength(5);
    close(body[2]!.point, [0.88, 0.5]);
    close(body[1]!.outgoing!, [0.88 * (0.45 + 0.55 * CIRCLE_HANDLE), 0]);
    expect(nand.parts![1]!.bounds).toEqual([0.88, 0.44, 1, 0.56]);
    const xnor = editableShape(square("xnor"));
    close(xnor.parts![0]!.shape.knots![1]!.point, [0.88, 0.5]);
    expect(xnor.parts![1]).toMatchObject({ bounds: [0, 0, 0.88, 1], fill: "none", shape: { closed: false } });
    expect(editableShape(square("xor")).parts![1]!.bounds).toEqual([0, 0, 1, 1]);
    const or = editableShape(square("or"));
    expect(or.knots!.map((k) => k.point)).toEqual([[0, 0], [1, 0.5], [0, 1]]);
  });

  it.each(SHAPE_KINDS.filter((kind) => kind !== "composite" && kind !== "path"))("draws %s as it was, turned as it was", (kind) => {
    const shape: Shape = { kind, rotation: 20, mirror_y: true };
    const before = shapeParts(shape).flatMap((part) => [part.outline, ...part.details]);
    const after = shapeParts(editableShape(shape)).flatMap((part) => [part.outline, ...part.details]);
    // Every sample of the original lies near a sample of the editable form; curves become cubic
    // segments, so they match to within a hundredth of the block.
    const near = (p: Point, lines: readonly (readonly Point[])[]) =>
      Math.min(...lines.flat().map((q) => Math.hypot(p[0] - q[0], p[1] - q[1])));
    for (const line of before) for (const p of line) expect(near(p, after)).toBeLessThan(0.012);
  });

  it("replaces a composite's squashed parts by paths of their outlines", () => {
    const shape = editableShape({
      kind: "composite",
      parts: [
        { bounds: [0, 0, 1, 1], shape: square("mux") },
        { bounds: [0.2, 0.5, 0.8, 0.5], shape: square("rectangle"), stroke: "#112233" },
      ],
    });
    expect(shape.parts![0]!.shape.kind).toBe("path");
    expect(shape.parts![1]).toMatchObject({ bounds: [0, 0, 1, 1], stroke: "#112233", shape: { kind: "path" } });
    expect(shape.parts![1]!.shape.knots!.map((k) => k.point)).toEqual([[0.2, 0.5], [0.8, 0.5], [0.8, 0.5], [0.2, 0.5]]);
  });
});

describe("outline editing", () => {
  const straight: Shape = { kind: "path", knots: [{ point: [0, 0] }, { point: [1, 0] }, { point: [1, 1] }] };

  it("moves a point with its handles and a handle alone, within the square", () => {
    const shape: Shape = { kind: "path", knots: [{ point: [0.5, 0.5], incoming: [0.4, 0.5], outgoing: [0.6, 0.5] }] };
    expect(moveKnot(shape, 0, "point", [0.9, 0.5]).knots![0]).toEqual({ point: [0.9, 0.5], incoming: [0.8, 0.5], outgoing: [1, 0.5] });
    expect(moveKnot(shape, 0, "outgoing", [2, -1]).knots![0]).toEqual({ point: [0.5, 0.5], incoming: [0.4, 0.5], outgoing: [1, 0] });
    expect(shape.knots![0]!.point).toEqual([0.5, 0.5]);
  });

  it("inserts a midpoint, splits a curve at its middle, and refuses past the limits", () => {
    expect(insertKnot(straight, 0)!.knots![1]).toEqual({ point: [0.5, 0] });
    expect(insertKnot(straight, 2)!.knots![3]).toEqual({ point: [0.5, 0.5] });
    expect(insertKnot({ ...straight, closed: false }, 2)).toBeNull();
    const full: Shape = { kind: "path", knots: Array.from({ length: MAX_KNOTS }, (_, i) => ({ point: [i / MAX_KNOTS, 0] as Point })) };
    expect(insertKnot(full, 0)).toBeNull();
    const curve = toggleCurve(straight, 0);
    const split = insertKnot(curve, 0)!.knots!;
    expect(split).toHaveLength(4);
    close(split[0]!.outgoing!, [1 / 6, 0]);
    close(split[1]!.point, [0.5, 0]);
    close(split[2]!.incoming!, [5 / 6, 0]);
  });

  it("toggles a segment's curve on and off", () => {
    const curved = toggleCurve(straight, 1).knots!;
    close(curved[1]!.outgoing!, [1, 1 / 3]);
    close(curved[2]!.incoming!, [1, 2 / 3]);
    expect(toggleCurve(toggleCurve(straight, 1), 1)).toEqual(straight);
  });

  it("smooths every knot with handles inside the square", () => {
    const smooth = smoothPath({ kind: "path", closed: false, knots: [{ point: [0, 0.5] }, { point: [0.5, 0.2] }, { point: [1, 0.5] }] }).knots!;
    expect(smooth[0]!.incoming).toBeUndefined();
    expect(smooth[2]!.outgoing).toBeUndefined();
    close(smooth[1]!.outgoing!, [0.5 + 1 / 6, 0.2]);
    const closed = smoothPath(straight).knots!;
    for (const k of closed) for (const p of [k.incoming!, k.outgoing!]) for (const v of p) expect(v >= 0 && v <= 1).toBe(true);
  });

  it("finds editable pieces and maps them to the root's square and back", () => {
    const shape = editableShape({
      kind: "composite",
      parts: [
        { bounds: [0.5, 0, 1, 0.5], shape: { kind: "composite", rotation: 90, parts: [{ bounds: [0, 0, 1, 1], shape: square("diamond") }] } },
        { bounds: [0, 0.5, 0.5, 1], shape: square("rectangle") },
      ],
    });
    const pieces = editablePieces(shape);
    expect(pieces.map((p) => p.path)).toEqual([[0, 0], [1]]);
    close(pieces[0]!.toRoot([0, 0.5]), [0.75, 0]);
    close(pieces[1]!.toRoot([1, 1]), [0.5, 1]);
    close(pieces[0]!.fromRoot(pieces[0]!.toRoot([0.3, 0.7])), [0.3, 0.7]);
    const moved = replacePart(shape, [1], moveKnot(partAt(shape, [1])!, 0, "point", [0.2, 0.2]));
    expect(partAt(moved, [1])!.knots![0]!.point).toEqual([0.2, 0.2]);
    expect(partAt(shape, [1])!.knots![0]!.point).toEqual([0, 0]);
    expect(patchPart(shape, [0], (part) => ({ ...part, fill: "#123456" })).parts![0]!.fill).toBe("#123456");
    expect(partAt(shape, [5, 1])).toBeNull();
  });
});

describe("ShapeCache", () => {
  it("finds equal records of a new snapshot computed, and drops what a frame did not use", async () => {
    const { ShapeCache } = await import("../src/diagram/shape-cache.ts");
    const { blockContacts } = await import("../src/diagram/contacts.ts");
    const { operatorPins } = await import("../src/diagram/operators.ts");
    const cache = new ShapeCache();
    const record = () => ({ kind: "nand", rotation: 90, parts: [] }) as Shape;
    const first = cache.geometry(record(), 160, 128);
    expect(cache.geometry(record(), 160, 128)).toBe(first);
    expect(cache.geometry(record(), 160, 96)).not.toBe(first);
    expect(cache.parts(record())).toBe(cache.parts(record()));
    expect(first.paths[0]).toBe(outlinePath(shapeParts(record())[0]!.outline, 160, 128, true));
    // Placement through the cache equals placement computed afresh.
    const block = { x: 8, y: 16, width: 160, height: 128, shape: record(), contacts: { "false:b": { side: "left" as const, offset: 8 } } };
    const node = { kind: "block" as const, operation: null, presentation: { shape: record() } };
    const cached = blockContacts(operatorPins(node, ["a", "b", "c"], ["y"], block, 8, false, cache), block, 8, cache);
    expect(cached).toEqual(blockContacts(operatorPins(node, ["a", "b", "c"], ["y"], block, 8), block, 8));
    cache.sweep();
    cache.geometry({ kind: "mux" }, 128, 160);
    cache.sweep();
    expect(cache.size).toBe(1);
  });
});

describe("path numbers", () => {
  it.each([
    [[0.5, 0.5], "M0 0"],
    [[0.6234567, 0.4], "M12.346 -10"],
    [[0.49, 0.5001], "M-1 0.01"],
    [[0.5 - 0.000004, 0.5 - 0.0123], "M0 -1.23"],
    [[0.5 - 50.05, 0.5 + 0.0005], "M-5005 0.05"],
  ] as [Point, string][])("writes %j at 100 × 100 as %s", (point, text) => {
    expect(outlinePath([point], 100, 100, false)).toBe(text);
  });
});
