// What the wire drags change: a contact slid to the side of its block that faces the pointer, and
// a wire segment moved across its axis (its corners pinned as waypoints, an end moving with the
// first or last segment).
import type { Graphic } from "../records/snapshot.ts";
import { contactSide } from "./contacts.ts";
import { BLOCK_KINDS, type DiagramLayout, INPUT_KINDS, OUTPUT_KINDS, type PresentationChange, type WireEntry } from "./layout.ts";
import { contactsChange, drawnCorners, MAX_WAYPOINTS, mergeByNode, routeChanges, type SelectionItem, transitionNode, wireRoute } from "./presentation.ts";
import { snap } from "./snap.ts";

export const NO_CONTACT_ROOM = "No free contact position here. Move along the block edge.";
export const CONNECTIONS_NOT_SAVED = "The connections could not be saved. The previous layout is unchanged.";

type XY = readonly [number, number];

/** The contact on the side of its block facing the pointer, at the pointer's offset along it; null when there is no room. */
export function contactSlide(layout: DiagramLayout, view: Graphic, block: string, key: string, world: XY, grid: unknown): PresentationChange[] | null {
  const b = layout.blocks.get(block);
  const node = view.nodes.find((n) => n.id === block);
  if (!b || !node || !layout.contacts.get(block)?.has(key)) return null;
  const rx = (world[0] - b.x) / b.width, ry = (world[1] - b.y) / b.height;
  const side = Math.abs(rx) >= Math.abs(ry) ? (rx < 0 ? "left" : "right") : ry < 0 ? "top" : "bottom";
  const offset = side === "left" || side === "right" ? world[1] - b.y : world[0] - b.x;
  try {
    const change = contactsChange(layout, node, { [key]: { side, offset } }, grid);
    return change ? [change] : null;
  } catch {
    return null;
  }
}

/** A contact moved along its side by a step (keyboard); null when there is no room. */
export function contactStep(layout: DiagramLayout, view: Graphic, block: string, key: string, step: number, grid: unknown): PresentationChange[] | null {
  const c = layout.contacts.get(block)?.get(key);
  const node = view.nodes.find((n) => n.id === block);
  if (!c || !node) return null;
  const side = contactSide(c.dx, c.dy);
  const along = side === "left" || side === "right" ? c.y : c.x;
  try {
    const change = contactsChange(layout, node, { [key]: { side, offset: along + step } }, grid);
    return change ? [change] : null;
  } catch {
    return null;
  }
}

/** The arrow keys that slide a contact on this side, as a step sign per key. */
export function contactArrow(layout: DiagramLayout, block: string, key: string, arrow: string): number | null {
  const c = layout.contacts.get(block)?.get(key);
  if (!c) return null;
  const vertical = c.dx !== 0;
  if (vertical) return arrow === "ArrowUp" ? -1 : arrow === "ArrowDown" ? 1 : null;
  return arrow === "ArrowLeft" ? -1 : arrow === "ArrowRight" ? 1 : null;
}

/** A grabbed segment of a wire's corner list. */
export interface SegmentGrab {
  readonly wire: string;
  /** The wire's corners, ends included, with their distances along it. */
  readonly corners: readonly XY[];
  readonly along: readonly number[];
  /** The segment runs from corners[index] to corners[index + 1]. */
  readonly index: number;
  readonly horizontal: boolean;
}

/** The distance of a point from a segment, clamped along it. */
function distance(p: XY, a: XY, b: XY): number {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length));
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

/** The segment of an editable wire nearest the pointer, or null (no single orthogonal path). */
export function grabSegment(wire: WireEntry, world: XY): SegmentGrab | null {
  if (!wire.editable) return null;
  const list = drawnCorners(wire.path);
  if (!list || list.length < 2) return null;
  const along: number[] = [0];
  for (let k = 1; k < list.length; k++) along.push(along[k - 1]! + Math.hypot(list[k]![0] - list[k - 1]![0], list[k]![1] - list[k - 1]![1]));
  let best = -1, nearest = Infinity;
  for (let k = 0; k + 1 < list.length; k++) {
    const a = list[k]!, b = list[k + 1]!;
    if (a[0] !== b[0] && a[1] !== b[1]) continue;
    const d = distance(world, a, b);
    if (d < nearest) [best, nearest] = [k, d];
  }
  if (best < 0) return null;
  return { wire: wire.edge.id, corners: list, along, index: best, horizontal: list[best]![1] === list[best + 1]![1] };
}

/** Where a stored waypoint lies along the corner list: the distance of its nearest point. */
function alongOf(grab: SegmentGrab, p: XY): number {
  let best = 0, nearest = Infinity;
  for (let k = 0; k + 1 < grab.corners.length; k++) {
    const a = grab.corners[k]!, b = grab.corners[k + 1]!;
    const d = distance(p, a, b);
    if (d < nearest) {
      nearest = d;
      best = grab.along[k]! + Math.hypot(p[0] - a[0], p[1] - a[1]);
    }
  }
  return best;
}

const TERMINALS: ReadonlySet<string> = new Set([...INPUT_KINDS, ...OUTPUT_KINDS]);

/**
 * The changes of a segment moved by a pointer offset across its axis, snapped to the grid: [] for
 * no move, null when it cannot be (an end that cannot follow, too many points).
 */
export function segmentChanges(layout: DiagramLayout, view: Graphic, wire: WireEntry, grab: SegmentGrab, offset: number, grid: unknown): PresentationChange[] | null {
  let shift: number;
  try {
    shift = snap(offset, grid);
  } catch {
    return null;
  }
  if (shift === 0) return [];
  const last = grab.corners.length - 2;
  const start = grab.along[grab.index]!, end = grab.along[grab.index + 1]!;
  const points: { at: XY; along: number }[] = (wire.route?.points ?? []).map((p) => ({ at: [p[0], p[1]] as XY, along: alongOf(grab, [p[0], p[1]]) }));
  for (const k of [grab.index, grab.index + 1]) {
    if (k === 0 || k === grab.corners.length - 1) continue;
    const at = grab.corners[k]!;
    if (!points.some((p) => p.at[0] === at[0] && p.at[1] === at[1])) points.push({ at, along: grab.along[k]! });
  }
  points.sort((a, b) => a.along - b.along);
  if (points.length > MAX_WAYPOINTS) return null;
  const moved = points.map((p): [number, number] => {
    if (p.along < start - 1e-6 || p.along > end + 1e-6) return [p.at[0], p.at[1]];
    return grab.horizontal ? [p.at[0], p.at[1] + shift] : [p.at[0] + shift, p.at[1]];
  });
  const changes = routeChanges(layout, view, wire, { ...wireRoute(wire), points: moved });
  if (!changes) return null;
  const ends: [string, string | null][] = [];
  if (grab.index === 0) ends.push([wire.fromOwner, wire.fromPort]);
  if (grab.index === last) ends.push([wire.node, wire.connection ? null : wire.terminal]);
  for (const [id, port] of ends) {
    const node = view.nodes.find((n) => n.id === id);
    if (!node) return null;
    if (TERMINALS.has(node.kind)) {
      const at = layout.ports.get(id);
      if (!at) return null;
      changes.push({ node, presentation: grab.horizontal ? { x: at.x, y: at.y + shift } : { x: at.x + shift, y: at.y } });
    } else if (BLOCK_KINDS.has(node.kind) && port !== null) {
      const key = [...(layout.contacts.get(id)?.keys() ?? [])].find((k) => k === port || k.endsWith(`:${port}`));
      const c = key === undefined ? undefined : layout.contacts.get(id)!.get(key);
      if (!key || !c) return null;
      const side = contactSide(c.dx, c.dy);
      const along = side === "left" || side === "right" ? c.y : c.x;
      const change = contactsChange(layout, node, { [key]: { side, offset: along + shift } }, grid);
      if (!change) return null;
      changes.push(change);
    } else return null;
  }
  return mergeByNode(changes);
}

export const POINTS_NOT_REMOVED = "The selected points could not be removed. The previous connections are unchanged.";
export const SELECTION_EDIT_NEEDS_UPDATE = "Update or reload HDL Vorlen to edit the whole selection. The layout is unchanged.";

/**
 * The changes that remove the selected waypoints from their wires' stored routes (structure) or
 * the selected control points from their transitions (state machines); null when a wire is not
 * editable or a point is no longer where it was selected.
 */
export function withoutPoints(layout: DiagramLayout, view: Graphic, items: readonly SelectionItem[]): PresentationChange[] | null {
  const byOwner = new Map<string, Set<number>>();
  for (const item of items) {
    if (item.kind !== "point" && item.kind !== "curve-point") continue;
    const owner = item.kind === "point" ? item.wire : item.edge;
    if (!byOwner.has(owner)) byOwner.set(owner, new Set());
    byOwner.get(owner)!.add(item.index);
  }
  const changes: PresentationChange[] = [];
  for (const [owner, indexes] of byOwner) {
    if (view.kind === "fsm") {
      const edge = view.edges.find((e) => e.id === owner);
      const curve = layout.curveGeometry.get(owner);
      if (!edge || !curve || ![...indexes].every((k) => k < curve.points.length)) return null;
      const points = curve.points.filter((_, k) => !indexes.has(k)).map((p): [number, number] => [p[0], p[1]]);
      changes.push({ node: transitionNode(edge), presentation: { points } });
      continue;
    }
    const wire = layout.allRoutes.find((w) => w.edge.id === owner);
    const stored = wire?.route?.points ?? [];
    if (!wire || !wire.editable || ![...indexes].every((k) => k < stored.length)) return null;
    const route = routeChanges(layout, view, wire, { ...wireRoute(wire), points: stored.filter((_, k) => !indexes.has(k)).map((p): [number, number] => [p[0], p[1]]) });
    if (!route) return null;
    changes.push(...route);
  }
  return mergeByNode(changes);
}
