// @vitest-environment node
// Properties of the block geometry over generated records: records the engine accepts and
// preview records with any number in them. A fixed seed keeps every run the same.
import { describe, expect, it } from "vitest";
import type { Contact, ContactSide, Point, Shape, ShapeKind, ShapeKnot, ShapePart } from "../src/records/presentation.ts";
import { blockContacts, contactKey, moveContacts, type Pin, pinPosition, placeContacts } from "../src/diagram/contacts.ts";
import {
  editablePieces,
  editableShape,
  insertKnot,
  moveKnot,
  smoothPath,
  toggleCurve,
} from "../src/diagram/outline-edit.ts";
import { outlinePath, partPath, SHAPE_KINDS, shapeOutline, shapeParts } from "../src/diagram/shapes.ts";
import { type Gen, generator } from "./support/random.ts";


const ODD_NUMBERS = [NaN, Infinity, -Infinity, -3, 2.5, 1e9];

/** A unit-square number; a preview's may be anything. */
const unit = (g: Gen, preview: boolean) => (preview && g.chance(0.08) ? g.pick(ODD_NUMBERS) : g.next());
const point = (g: Gen, preview: boolean): Point => [unit(g, preview), unit(g, preview)];

function knots(g: Gen, preview: boolean, least: number): ShapeKnot[] {
  return Array.from({ length: g.int(preview ? 0 : least, 12) }, () => {
    const k: { point: Point; incoming?: Point; outgoing?: Point } = { point: point(g, preview) };
    if (g.chance(0.4)) k.incoming = point(g, preview);
    if (g.chance(0.4)) k.outgoing = point(g, preview);
    return k;
  });
}

function shape(g: Gen, preview: boolean, depth: number, budget: { left: number }): Shape {
  budget.left -= 1;
  const kinds = depth >= 8 || budget.left <= 0 ? SHAPE_KINDS.filter((k) => k !== "composite") : SHAPE_KINDS;
  const kind: ShapeKind = preview && g.chance(0.05) ? ("blob" as ShapeKind) : g.pick(kinds);
  const result: { -readonly [K in keyof Shape]: Shape[K] } = { kind };
  if (g.chance(0.5)) result.rotation = preview && g.chance(0.1) ? g.pick(ODD_NUMBERS) : g.int(-360, 360) + (g.chance(0.5) ? g.next() : 0);
  if (g.chance(0.3)) result.mirror_x = true;
  if (g.chance(0.3)) result.mirror_y = true;
  if (kind === "polygon" || kind === "arc" || kind === "polyline" || (preview && g.chance(0.2))) {
    const least = kind === "polygon" ? 3 : 2;
    result.points = Array.from({ length: g.int(preview ? 0 : least, 10) }, () => point(g, preview));
  }
  if (kind === "path") {
    result.closed = g.chance(0.7) ? null : false;
    result.knots = knots(g, preview, result.closed === false ? 2 : 3);
  }
  if (kind === "composite") {
    const parts: ShapePart[] = [];
    const count = g.int(preview ? 0 : 1, 3);
    for (let i = 0; i < count && budget.left > 0; i++) {
      const [x0, x1] = [g.next(), g.next()].sort((a, b) => a - b) as [number, number];
      const [y0, y1] = [g.next(), g.next()].sort((a, b) => a - b) as [number, number];
      const flat = g.chance(0.1);
      const bounds = preview && g.chance(0.1) ? [x0, g.pick(ODD_NUMBERS), x1, y1] : [x0, y0, x1, flat ? y0 : y1];
      const part: { -readonly [K in keyof ShapePart]: ShapePart[K] } = {
        bounds: bounds as [number, number, number, number],
        shape: shape(g, preview, depth + 1, budget),
      };
      if (g.chance(0.3)) part.fill = "#336699";
      if (g.chance(0.3)) part.stroke_width = g.int(0, 20);
      parts.push(part);
    }
    result.parts = parts;
  }
  return result;
}

const SIDES: readonly ContactSide[] = ["left", "right", "top", "bottom"];

function contacts(g: Gen, pins: readonly Pin[], preview: boolean): Record<string, Contact> {
  const result: Record<string, Contact> = {};
  for (const pin of pins) {
    if (!g.chance(0.3)) continue;
    const contact: { side: ContactSide; offset: number; anchor?: Point } = {
      side: g.pick(SIDES),
      offset: g.chance(0.9) ? g.int(-120, 120) : g.int(-10000, 10000),
    };
    if (g.chance(0.2)) contact.anchor = point(g, preview);
    if (preview && g.chance(0.1)) contact.offset = g.pick(ODD_NUMBERS);
    result[contactKey(pin)] = contact;
  }
  return result;
}

interface Case {
  shape: Shape;
  block: { x: number; y: number; width: number; height: number };
  grid: number;
  pins: Pin[];
}

function cases(seed: number, preview: boolean, count: number): Case[] {
  const g = generator(seed);
  return Array.from({ length: count }, () => {
    const s = shape(g, preview, 0, { left: 256 });
    const grid = g.pick([2, 5, 8, 8, 10, 16, 64]);
    const width = preview && g.chance(0.05) ? g.pick(ODD_NUMBERS) : g.int(2, 40) * 8;
    const height = preview && g.chance(0.05) ? g.pick(ODD_NUMBERS) : g.int(2, 40) * 8;
    const inputs = g.int(0, 6);
    const outputs = g.int(0, 4);
    const pins: Pin[] = [
      ...Array.from({ length: inputs }, (_, i) => ({ name: `i${i}`, right: false, ...pinPosition(s, width, height, i, inputs, false, Math.max(24, grid)) })),
      ...Array.from({ length: outputs }, (_, i) => ({ name: `o${i}`, right: true, ...pinPosition(s, width, height, i, outputs, true, Math.max(24, grid)) })),
    ];
    return { shape: s, block: { x: g.int(-50, 50) * grid + g.int(0, 3), y: g.int(-50, 50) * grid, width, height }, grid, pins };
  });
}

const allPoints = (s: Shape): Point[] =>
  shapeParts(s).flatMap((part) => [...part.outline, ...part.details.flat()]);

describe("generated records", () => {
  it("every outline point of an accepted record is finite and inside the block", () => {
    let outside = 0;
    for (const c of cases(0x5eed, false, 400)) {
      for (const [x, y] of allPoints(c.shape)) {
        expect(Number.isFinite(x) && Number.isFinite(y)).toBe(true);
        // The "or" family's curves bow out by under a thousandth through their control points.
        if (x < -1e-3 || x > 1 + 1e-3 || y < -1e-3 || y > 1 + 1e-3) outside++;
      }
    }
    expect(outside).toBe(0);
  });

  it.each([
    ["accepted", false, 0xabc],
    ["preview", true, 0xdef],
  ])("no %s record makes the geometry throw or draw a non-finite point", (_name, preview, seed) => {
    for (const c of cases(seed, preview, 300)) {
      const outline = shapeOutline(c.shape);
      for (const [x, y] of [...outline.outline, ...outline.details.flat()]) expect(Number.isFinite(x) && Number.isFinite(y)).toBe(true);
      expect(outlinePath(outline.outline, c.block.width, c.block.height, outline.closed)).not.toContain("NaN");
      for (const part of shapeParts(c.shape)) expect(partPath(part, 100, 100)).not.toMatch(/NaN|Infinity/);
      for (const pin of c.pins) expect(Number.isFinite(pin.x) && Number.isFinite(pin.y)).toBe(true);
      const editable = editableShape(c.shape);
      for (const piece of editablePieces(editable)) {
        const n = piece.shape.knots?.length ?? 0;
        moveKnot(piece.shape, 0, "point", [0.5, 0.5]);
        insertKnot(piece.shape, n - 1);
        toggleCurve(piece.shape, 0);
        smoothPath(piece.shape);
        expect(piece.fromRoot(piece.toRoot([0.5, 0.5])).every(Number.isFinite)).toBe(true);
      }
      const g = generator(seed ^ c.pins.length);
      const block = { ...c.block, shape: c.shape, contacts: contacts(g, c.pins, preview) };
      const placed = blockContacts(c.pins, block, c.grid);
      expect(placed).toHaveLength(c.pins.length);
      const first = c.pins[0];
      if (first) moveContacts(c.pins, block, { [contactKey(first)]: { side: g.pick(SIDES), offset: g.int(-80, 80) } }, c.grid);
    }
  });

  it("keeps every knot and handle of an edited accepted record inside the square", () => {
    const inside = (shape: Shape) =>
      (shape.knots ?? []).every((k) =>
        [k.point, k.incoming, k.outgoing].every((p) => p == null || (p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1)),
      );
    let edited = 0;
    for (const c of cases(0x9a9a, false, 300)) {
      const g = generator(c.pins.length + 11);
      for (const piece of editablePieces(editableShape(c.shape))) {
        expect(inside(piece.shape)).toBe(true);
        const n = piece.shape.knots?.length ?? 0;
        if (n === 0) continue;
        let shape = moveKnot(piece.shape, g.int(0, n - 1), g.pick(["point", "incoming", "outgoing"] as const), [g.next() * 3 - 1, g.next() * 3 - 1]);
        shape = toggleCurve(shape, g.int(0, n - 1));
        shape = insertKnot(shape, g.int(0, n - 1)) ?? shape;
        shape = smoothPath(shape);
        expect(inside(shape)).toBe(true);
        expect(shape.knots!.length).toBeLessThanOrEqual(512);
        edited++;
      }
    }
    expect(edited).toBeGreaterThan(200);
  });

  it("places contacts on the grid, outward of their outline point, none coinciding", () => {
    let placedBlocks = 0;
    let storedUsed = 0;
    for (const c of cases(0x1234, false, 400)) {
      const g = generator(c.block.x * 31 + c.block.y);
      const stored = contacts(g, c.pins, false);
      const placed = placeContacts(c.pins, { ...c.block, shape: c.shape, contacts: stored }, c.grid, Object.keys(stored));
      if (!placed) continue;
      placedBlocks++;
      storedUsed += Object.keys(stored).length;
      const seen = new Set<string>();
      for (const p of placed) {
        const ax = c.block.x + p.x;
        const ay = c.block.y + p.y;
        expect(Math.abs(ax % c.grid) + Math.abs(ay % c.grid)).toBe(0);
        // Along the normal a contact stands at most one step outside its point on the outline.
        const outward = p.dx !== 0 ? (p.x - p.rawX) * p.dx : (p.y - p.rawY) * p.dy;
        expect(outward).toBeGreaterThanOrEqual(-1e-9);
        expect(outward).toBeLessThan(c.grid + 1e-9);
        expect(Math.abs(p.dx) + Math.abs(p.dy)).toBe(1);
        const key = `${p.x},${p.y}`;
        expect(seen.has(key)).toBe(false);
        seen.add(key);
      }
    }
    expect(placedBlocks).toBeGreaterThan(200);
    expect(storedUsed).toBeGreaterThan(100);
  });

  it("moves contacts only to integer offsets within the engine's range", () => {
    let moved = 0;
    for (const c of cases(0x777, false, 300)) {
      const g = generator(c.block.y + 7);
      const first = c.pins[g.int(0, Math.max(0, c.pins.length - 1))];
      if (!first) continue;
      const block = { ...c.block, shape: c.shape, contacts: contacts(g, c.pins, false) };
      const before = JSON.stringify(block.contacts);
      const result = moveContacts(c.pins, block, { [contactKey(first)]: { side: g.pick(SIDES), offset: g.next() * 100 - 50 } }, c.grid);
      expect(JSON.stringify(block.contacts)).toBe(before);
      if (!result) continue;
      moved++;
      for (const contact of Object.values(result)) {
        expect(Number.isInteger(contact.offset)).toBe(true);
        expect(Math.abs(contact.offset)).toBeLessThanOrEqual(10000);
      }
    }
    expect(moved).toBeGreaterThan(50);
  });
});
