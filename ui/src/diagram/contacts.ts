// Where wires attach to a block: pins on its outline, contacts snapped to the grid with
// collisions spread along the side, stored contact positions and moving them.
import type { Contact, Contacts, ContactSide, Point, Shape } from "../records/presentation.ts";
import {
  BUBBLE,
  BUBBLE_KINDS,
  drawnSize,
  finite,
  kindOutline,
  type Outline,
  rotationOf,
  shapeKind,
  shapeParts,
  transformMap,
} from "./shapes.ts";
import { CONTACT_DIRECTION_SENTENCE, FINITE_COORDINATE_SENTENCE, GeometryError, gridSpacing } from "./snap.ts";

/** The untransformed outlines that pins are found on, and whether a bubble counts on the right. */
export interface PinOutlines {
  readonly outlines: readonly { readonly points: readonly Point[]; readonly closed: boolean }[];
  readonly bubble: boolean;
}

export interface PinPoint {
  readonly x: number;
  readonly y: number;
  readonly dx: number;
  readonly dy: number;
}

/** Where contact placement takes a shape's outlines from: computed each time, or a cache. */
export interface OutlineSource {
  pinOutlines(shape: Shape | null | undefined): PinOutlines;
  /** `pinPosition` of every index of a row of `count` pins. */
  pinRow(shape: Shape | null | undefined, width: number, height: number, count: number, right: boolean, pitch: number): readonly PinPoint[];
  /** The outermost crossing of the drawn outline with a side's perpendicular at `along` (unit square), or null. */
  sideCrossing(shape: Shape | null | undefined, side: ContactSide, along: number): number | null;
}

/** The outlines pins are found on: a composite's closed pieces, else the kind's own outline. */
export function pinOutlines(shape: Shape | null | undefined): PinOutlines {
  if (shapeKind(shape) === "composite") {
    return {
      outlines: shapeParts(shape, false).filter((part) => part.closed).map((part) => ({ points: part.outline, closed: true })),
      bubble: false,
    };
  }
  const { outline, closed } = kindOutline(shape);
  return { outlines: [{ points: outline, closed }], bubble: BUBBLE_KINDS.has(shapeKind(shape)) };
}

/** Where the drawn pieces (outlines and details) meet a side's perpendicular, outermost on that side. */
export function sideCrossing(parts: readonly Outline[], side: ContactSide, along: number): number | null {
  const axis = side === "left" || side === "right" ? 1 : 0;
  const found: number[] = [];
  for (const part of parts) {
    found.push(...crossings(part.outline, part.closed, axis, along));
    for (const detail of part.details) found.push(...crossings(detail, false, axis, along));
  }
  if (found.length === 0) return null;
  return side === "right" || side === "bottom" ? Math.max(...found) : Math.min(...found);
}

export const computedOutlines: OutlineSource = {
  pinOutlines,
  pinRow(shape, width, height, count, right, pitch) {
    return Array.from({ length: count }, (_, i) => pinPosition(shape, width, height, i, count, right, pitch, this));
  },
  sideCrossing: (shape, side, along) => sideCrossing(shapeParts(shape), side, along),
};

/** A block as contact placement sees it: centre, size, shape and stored contacts. */
export interface Block {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly shape?: Shape | null;
  readonly contacts?: Contacts | null;
}

/** A pin before placement: relative to the block centre, with its outward unit normal. */
export interface Pin {
  readonly name: string;
  /** True on the output side. */
  readonly right: boolean;
  readonly x: number;
  readonly y: number;
  readonly dx: number;
  readonly dy: number;
}

/** A pin after placement: x and y on the grid, rawX and rawY the point on the outline. */
export interface PlacedContact extends Pin {
  readonly rawX: number;
  readonly rawY: number;
}

export interface ContactPoint {
  readonly x: number;
  readonly y: number;
  readonly rawX: number;
  readonly rawY: number;
  readonly dx: number;
  readonly dy: number;
}

/** The identity of a contact in the appearance's `contacts` and `pin_marks` maps. */
export const contactKey = (pin: { readonly right: boolean; readonly name: string }) => `${pin.right}:${pin.name}`;

/** The side a placed contact faces. */
export function contactSide(dx: number, dy: number): ContactSide {
  return dx < 0 ? "left" : dx > 0 ? "right" : dy < 0 ? "top" : "bottom";
}

const SIDE_NORMALS: Readonly<Record<ContactSide, readonly [number, number]>> = {
  left: [-1, 0],
  right: [1, 0],
  top: [0, -1],
  bottom: [0, 1],
};

const blockSize = drawnSize;
const coordinate = (v: number) => (finite(v) ? v : 0);
const noNegativeZero = (v: number) => (v === 0 ? 0 : v);

/** Where a line across one axis meets a polyline: the other axis's values at each crossing. */
export function crossings(points: readonly Point[], closed: boolean, axis: 0 | 1, value: number): number[] {
  const other = axis === 0 ? 1 : 0;
  const result: number[] = [];
  const n = points.length;
  const segments = closed ? n : n - 1;
  for (let i = 0; i < segments; i++) {
    const a = points[i]!;
    const b = points[(i + 1) % n]!;
    const lo = Math.min(a[axis], b[axis]);
    const hi = Math.max(a[axis], b[axis]);
    if (value < lo || value > hi) continue;
    if (a[axis] === b[axis]) {
      result.push(a[other], b[other]);
      continue;
    }
    const t = (value - a[axis]) / (b[axis] - a[axis]);
    result.push(a[other] + t * (b[other] - a[other]));
  }
  return result;
}

const plainRectangle = (shape: Shape | null | undefined) =>
  !shape || (shapeKind(shape) === "rectangle" && rotationOf(shape) === 0 && !shape.mirror_x && !shape.mirror_y);

/**
 * A pin's place on a block's outline: its height along the side, the outermost crossing of the
 * untransformed outline at that height, then rotated and mirrored with the shape. The normal
 * is the transformed outward step, made horizontal or vertical.
 */
export function pinPosition(
  shape: Shape | null | undefined,
  width: number,
  height: number,
  index: number,
  count: number,
  right: boolean,
  pitch = 24,
  source: OutlineSource = computedOutlines,
): PinPoint {
  const w = blockSize(width);
  const h = blockSize(height);
  const i = finite(index) ? index : 0;
  const n = finite(count) && count > 0 ? count : 1;
  if (plainRectangle(shape)) {
    // A plain block's pins stand one pitch apart from under its title, whatever its height.
    return { x: right ? w / 2 : -w / 2, y: noNegativeZero(54 + i * (finite(pitch) ? pitch : 24) - h / 2), dx: right ? 1 : -1, dy: 0 };
  }
  const v = (i + 1) / (n + 1);
  const xs: number[] = [];
  const found = source.pinOutlines(shape);
  for (const { points, closed } of found.outlines) xs.push(...crossings(points, closed, 1, v));
  if (right && found.bubble && Math.abs(v - BUBBLE.y) < BUBBLE.radius) {
    xs.push(BUBBLE.x + Math.sqrt(BUBBLE.radius ** 2 - (v - BUBBLE.y) ** 2));
  }
  const x = xs.length === 0 ? (right ? 1 : 0) : right ? Math.max(...xs) : Math.min(...xs);
  const map = transformMap(shape);
  const [tx, ty] = map([x, v]);
  const [sx, sy] = map([x + (right ? 0.02 : -0.02), v]);
  const stepX = (sx - tx) * w;
  const stepY = (sy - ty) * h;
  const horizontal = Math.abs(stepX) >= Math.abs(stepY);
  return {
    x: noNegativeZero((tx - 0.5) * w),
    y: noNegativeZero((ty - 0.5) * h),
    dx: horizontal ? (stepX < 0 ? -1 : 1) : 0,
    dy: horizontal ? 0 : stepY < 0 ? -1 : 1,
  };
}

function snapPoint(rawX: number, rawY: number, dx: number, dy: number, cx: number, cy: number, s: number): [number, number] {
  const ax = cx + rawX;
  const ay = cy + rawY;
  const outward = (v: number, direction: number) => (direction > 0 ? Math.ceil(v / s) : Math.floor(v / s)) * s;
  const nearest = (v: number) => Math.round(v / s) * s;
  const x = dx !== 0 ? outward(ax, dx) : nearest(ax);
  const y = dy !== 0 ? outward(ay, dy) : nearest(ay);
  return [noNegativeZero(x - cx), noNegativeZero(y - cy)];
}

const axisNormal = (dx: number, dy: number) =>
  (Math.abs(dx) === 1 && dy === 0) || (dx === 0 && Math.abs(dy) === 1);

/**
 * Pins on the grid: outward along the normal, to the nearest line across it; a point an earlier
 * pin of the call took moves along the side by +1, −1, +2, −2 … steps until free.
 */
export function snapContacts(pins: readonly Pin[], centre: { readonly x: number; readonly y: number }, spacing: unknown): PlacedContact[] {
  const s = gridSpacing(spacing);
  if (!Number.isFinite(centre.x) || !Number.isFinite(centre.y)) throw new GeometryError(FINITE_COORDINATE_SENTENCE);
  const used = new Set<string>();
  return pins.map((pin) => {
    if (!axisNormal(pin.dx, pin.dy)) throw new GeometryError(CONTACT_DIRECTION_SENTENCE);
    if (!Number.isFinite(pin.x) || !Number.isFinite(pin.y)) throw new GeometryError(FINITE_COORDINATE_SENTENCE);
    const [x, y] = snapPoint(pin.x, pin.y, pin.dx, pin.dy, centre.x, centre.y, s);
    let point: [number, number] = [x, y];
    for (let k = 1; used.has(`${point[0]},${point[1]}`); k++) {
      const step = (k % 2 === 1 ? (k + 1) / 2 : -k / 2) * s;
      point = pin.dx !== 0 ? [x, noNegativeZero(y + step)] : [noNegativeZero(x + step), y];
    }
    used.add(`${point[0]},${point[1]}`);
    return { ...pin, x: point[0], y: point[1], rawX: pin.x, rawY: pin.y };
  });
}

/**
 * A stored contact's place on the block: at its anchor, or where the outline meets the side's
 * perpendicular at its snapped offset. Null when the contact is refused: an anchor outside the
 * square, an offset too near a corner, or no outline there.
 */
export function contactPosition(
  block: Block,
  contact: Contact,
  spacing: unknown,
  source: OutlineSource = computedOutlines,
): ContactPoint | null {
  const s = gridSpacing(spacing);
  const w = blockSize(block.width);
  const h = blockSize(block.height);
  const cx = coordinate(block.x);
  const cy = coordinate(block.y);
  const normal = SIDE_NORMALS[contact?.side];
  if (!normal) return null;
  const [dx, dy] = normal;
  const anchor = contact.anchor;
  let rawX: number;
  let rawY: number;
  if (anchor != null) {
    if (!Array.isArray(anchor) || anchor.length < 2) return null;
    if (!anchor.slice(0, 2).every((v) => finite(v) && v >= 0 && v <= 1)) return null;
    rawX = (anchor[0] - 0.5) * w;
    rawY = (anchor[1] - 0.5) * h;
  } else {
    if (!finite(contact.offset)) return null;
    const offset = Math.round(contact.offset / s) * s;
    const horizontal = dx !== 0;
    const side = horizontal ? h : w;
    if (Math.abs(offset) > side / 2 - s) return null;
    const along = offset / side + 0.5;
    const outermost = source.sideCrossing(block.shape, contact.side, along);
    if (outermost === null) return null;
    rawX = horizontal ? (outermost - 0.5) * w : offset;
    rawY = horizontal ? offset : (outermost - 0.5) * h;
  }
  const [x, y] = snapPoint(rawX, rawY, dx, dy, cx, cy, s);
  return { x, y, rawX, rawY, dx, dy };
}

/** A point's key in a set of taken points: one number for whole units, else text. */
const pointKey = (x: number, y: number): number | string =>
  Number.isInteger(x) && Number.isInteger(y) && Math.abs(x) < 1 << 26 && Math.abs(y) < 1 << 26 ? x * 134217728 + y : `${x},${y}`;

const hasEntries = (record: object | null | undefined) => {
  for (const _ in record) return true;
  return false;
};

/**
 * All contacts of a block, in pin order: each pin snapped, or at its stored contact; a pin whose
 * point an earlier one took moves along its side, first by the wire pitch, then by single steps.
 * Preferred pins go first and never move. Null when the placement fails.
 */
export function placeContacts(
  pins: readonly Pin[],
  block: Block,
  spacing: unknown,
  preferred: Iterable<string> = [],
  source: OutlineSource = computedOutlines,
): PlacedContact[] | null {
  const first = new Set(preferred);
  // Keys are built only when stored contacts or preferences ask for them.
  const contacts = hasEntries(block.contacts) ? block.contacts! : null;
  const keys = contacts || first.size > 0 ? pins.map(contactKey) : null;
  const stored = keys && contacts ? keys.map((key) => contacts[key]) : null;
  const flags = keys && first.size > 0 ? keys.map((key) => first.has(key)) : null;
  return place(pins, stored, flags, block, gridSpacing(spacing), source);
}

/** The placement itself: `stored` and `preferred` are per pin, null when there are none. */
function place(
  pins: readonly Pin[],
  stored: readonly (Contact | undefined)[] | null,
  preferred: readonly boolean[] | null,
  block: Block,
  s: number,
  source: OutlineSource,
): PlacedContact[] | null {
  const cx = coordinate(block.x);
  const cy = coordinate(block.y);
  let order: number[] | null = null;
  if (preferred) {
    const indices = pins.map((_, i) => i);
    order = [...indices.filter((i) => preferred[i]), ...indices.filter((i) => !preferred[i])];
  }
  const placed: PlacedContact[] = new Array(pins.length);
  const used = new Set<number | string>();
  const pitch = Math.ceil(24 / s) * s;
  for (let n = 0; n < pins.length; n++) {
    const index = order ? order[n]! : n;
    const pin = pins[index]!;
    const contact = stored ? stored[index] : undefined;
    let point: PlacedContact;
    if (contact) {
      const position = contactPosition(block, contact, s, source);
      if (!position) return null;
      point = { name: pin.name, right: pin.right, x: position.x, y: position.y, dx: position.dx, dy: position.dy, rawX: position.rawX, rawY: position.rawY };
    } else {
      if (!axisNormal(pin.dx, pin.dy) || !finite(pin.x) || !finite(pin.y)) return null;
      const [x, y] = snapPoint(pin.x, pin.y, pin.dx, pin.dy, cx, cy, s);
      point = { name: pin.name, right: pin.right, x, y, dx: pin.dx, dy: pin.dy, rawX: pin.x, rawY: pin.y };
    }
    if (used.has(pointKey(point.x, point.y))) {
      if (preferred?.[index]) return null;
      const free = freePoint(point, used, pitch, point.dx !== 0 ? blockSize(block.height) : blockSize(block.width)) ??
        freePoint(point, used, s, point.dx !== 0 ? blockSize(block.height) : blockSize(block.width));
      if (!free) return null;
      point = free;
    }
    used.add(pointKey(point.x, point.y));
    placed[index] = point;
  }
  return placed;
}

/** The first point along the side at ±k steps (k = 1, 2, … below the side length, + first) that no pin took. */
function freePoint(point: PlacedContact, used: ReadonlySet<number | string>, step: number, side: number): PlacedContact | undefined {
  const horizontal = point.dx !== 0;
  for (let k = 1; k * step < side; k++) {
    for (let sign = 1; sign >= -1; sign -= 2) {
      const shift = sign * k * step;
      const x = horizontal ? point.x : noNegativeZero(point.x + shift);
      const y = horizontal ? noNegativeZero(point.y + shift) : point.y;
      if (!used.has(pointKey(x, y))) return { ...point, x, y };
    }
  }
  return undefined;
}

/**
 * The placement the layout draws: stored contacts first, then without preference, then the
 * snapped pins alone (left raw when even they cannot snap).
 */
export function blockContacts(
  pins: readonly Pin[],
  block: Block,
  spacing: unknown,
  source: OutlineSource = computedOutlines,
): PlacedContact[] {
  const s = gridSpacing(spacing);
  const contacts = hasEntries(block.contacts) ? block.contacts! : null;
  const stored = contacts ? pins.map((pin) => contacts[contactKey(pin)]) : null;
  const flags = stored ? stored.map((contact) => contact !== undefined) : null;
  const placed = place(pins, stored, flags, block, s, source) ?? (stored ? place(pins, stored, null, block, s, source) : null);
  if (placed) return placed;
  try {
    return snapContacts(pins, { x: coordinate(block.x), y: coordinate(block.y) }, spacing);
  } catch {
    return pins.map((pin) => ({ ...pin, rawX: pin.x, rawY: pin.y }));
  }
}

const ENGINE_OFFSET_LIMIT = 10_000;

/** A stored contact of a placed point, with the integer offset the engine accepts. */
export function storedContact(point: { readonly x: number; readonly y: number; readonly dx: number; readonly dy: number }): Contact {
  const side = contactSide(point.dx, point.dy);
  const along = side === "left" || side === "right" ? point.y : point.x;
  const offset = Math.max(-ENGINE_OFFSET_LIMIT, Math.min(ENGINE_OFFSET_LIMIT, Math.round(along)));
  return { side, offset: noNegativeZero(offset) };
}

/**
 * New stored contacts after moving some: each changed contact takes its snapped offset, the block
 * is placed again with those preferred, and every contact that changed or ended elsewhere is
 * stored where it now stands, so nothing else jumps later. Null when the move is refused.
 */
export function moveContacts(
  pins: readonly Pin[],
  block: Block,
  changes: Readonly<Record<string, { readonly side: ContactSide; readonly offset: number }>>,
  spacing: unknown,
  source: OutlineSource = computedOutlines,
): Record<string, Contact> | null {
  const s = gridSpacing(spacing);
  const storedKeys = pins.map(contactKey).filter((key) => block.contacts?.[key]);
  const current = placeContacts(pins, block, s, storedKeys, source) ?? placeContacts(pins, block, s, [], source);
  if (!current) return null;
  const keys = new Set(current.map(contactKey));
  const changed = Object.keys(changes);
  if (changed.length === 0 || !changed.every((key) => keys.has(key))) return null;
  const next: Record<string, Contact> = { ...(block.contacts ?? {}) };
  for (const key of changed) {
    const { side, offset } = changes[key]!;
    if (!SIDE_NORMALS[side] || !finite(offset)) return null;
    next[key] = { side, offset: noNegativeZero(Math.round(offset / s) * s) };
  }
  const placed = placeContacts(pins, { ...block, contacts: next }, s, changed, source);
  if (!placed) return null;
  const result: Record<string, Contact> = { ...(block.contacts ?? {}) };
  placed.forEach((point, i) => {
    const before = current[i]!;
    const key = contactKey(point);
    if (changes[key] || before.x !== point.x || before.y !== point.y) result[key] = storedContact(point);
  });
  return result;
}
