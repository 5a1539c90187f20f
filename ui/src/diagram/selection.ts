// The canvas's selection model and the geometry its gestures decide by: item keys and merging,
// keeping the selection across new views, the marquee's hit shapes, cycling order, resize limits.
import type { Graphic } from "../records/snapshot.ts";
import { contactKey } from "./contacts.ts";
import { BLOCK_KINDS, type DiagramLayout, INPUT_KINDS, OUTPUT_KINDS } from "./layout.ts";
import type { SelectionItem } from "./presentation.ts";
import { pathPoints } from "./router.ts";
import { terminalSymbol } from "./symbols.ts";

export type { SelectionItem };

/** A pointer gesture counts as moved beyond this many screen pixels; a pan beyond the second. */
export const MOVE_THRESHOLD = 3;
export const PAN_THRESHOLD = 4;

export const movedBeyond = (dx: number, dy: number, scale: number, threshold = MOVE_THRESHOLD) => Math.hypot(dx, dy) * scale > threshold;

/** The item's key: its kind and identifying fields as JSON text. */
export function itemKey(item: SelectionItem): string {
  switch (item.kind) {
    case "node":
    case "wire":
    case "transition":
      return JSON.stringify([item.kind, item.id]);
    case "point":
      return JSON.stringify(["point", item.wire, item.index]);
    case "contact":
      return JSON.stringify(["contact", item.node, item.port]);
    case "curve-point":
      return JSON.stringify(["curve-point", item.edge, item.index]);
  }
}

export type MergeMode = "replace" | "toggle" | "add";

/** The selection after merging new items in: at most one item per key. */
export function mergeItems(current: readonly SelectionItem[], items: readonly SelectionItem[], mode: MergeMode): SelectionItem[] {
  const out = new Map<string, SelectionItem>();
  if (mode !== "replace") for (const item of current) out.set(itemKey(item), item);
  for (const item of items) {
    const key = itemKey(item);
    if (mode === "toggle" && out.has(key)) out.delete(key);
    else out.set(key, item);
  }
  return [...out.values()];
}

/** The objects whose editors open and whose span the caret follows. */
export interface Primaries {
  readonly node: string | null;
  readonly wire: string | null;
  readonly transition: string | null;
  /** "transition:" or "annotation:" and an id. */
  readonly label: string | null;
}

export const NO_PRIMARIES: Primaries = { node: null, wire: null, transition: null, label: null };

/** A wire's id in the selection: its edge's (a bundle wire has an edge of its own). */
export const wireId = (w: DiagramLayout["allRoutes"][number]) => w.edge.id;

/**
 * The selected waypoints ("point") or curve points ("curve-point") of each wire or transition, in
 * selection order (the last the current one).
 */
export function selectedIndices(selection: readonly SelectionItem[], kind: "point" | "curve-point"): ReadonlyMap<string, readonly number[]> {
  const out = new Map<string, number[]>();
  for (const item of selection) {
    const owner = item.kind === "point" && kind === "point" ? item.wire : item.kind === "curve-point" && kind === "curve-point" ? item.edge : null;
    if (owner === null) continue;
    const list = out.get(owner);
    if (list) list.push((item as { index: number }).index);
    else out.set(owner, [(item as { index: number }).index]);
  }
  return out;
}

// ---- keeping the selection across views ----

const near = (a: readonly number[] | undefined, b: readonly number[]) =>
  a !== undefined && Math.abs(a[0]! - b[0]!) < 1e-6 && Math.abs(a[1]! - b[1]!) < 1e-6;

/**
 * How the old view's node and edge ids map into the new view: by id, else by unique identity, else
 * (a node without one, such as a block the last edit gave its first identity) by a kind and label
 * that each view has once.
 */
export function matchViews(before: Graphic, after: Graphic): { nodes: Map<string, string>; edges: Map<string, string> } {
  const nodes = new Map<string, string>();
  const newIds = new Set(after.nodes.map((n) => n.id));
  const count = new Map<string, number>();
  for (const n of before.nodes) if (n.metadata_id) count.set(n.metadata_id, (count.get(n.metadata_id) ?? 0) + 1);
  const named = (view: Graphic) => {
    const out = new Map<string, string | null>();
    for (const n of view.nodes) {
      const key = JSON.stringify([n.kind, n.label]);
      out.set(key, out.has(key) ? null : n.id);
    }
    return out;
  };
  let oldNames: Map<string, string | null> | null = null, newNames: Map<string, string | null> | null = null;
  for (const n of before.nodes) {
    if (newIds.has(n.id)) nodes.set(n.id, n.id);
    else if (n.metadata_id && count.get(n.metadata_id) === 1) {
      const found = after.nodes.filter((m) => m.metadata_id === n.metadata_id && m.kind === n.kind);
      if (found.length === 1) nodes.set(n.id, found[0]!.id);
    } else if (!n.metadata_id) {
      const key = JSON.stringify([n.kind, n.label]);
      oldNames ??= named(before);
      newNames ??= named(after);
      const found = newNames.get(key);
      if (oldNames.get(key) === n.id && found != null) nodes.set(n.id, found);
    }
  }
  const edges = new Map<string, string>();
  const newEdges = new Set(after.edges.map((e) => e.id));
  for (const e of before.edges) {
    if (newEdges.has(e.id)) {
      edges.set(e.id, e.id);
      continue;
    }
    const from = nodes.get(e.from), to = nodes.get(e.to);
    if (from === undefined || to === undefined) continue;
    const found = after.edges.filter(
      (f) => f.from === from && f.to === to && f.label === e.label && (f.from_port ?? null) === (e.from_port ?? null) && (f.to_port ?? null) === (e.to_port ?? null),
    );
    if (found.length === 1) edges.set(e.id, found[0]!.id);
  }
  return { nodes, edges };
}

/**
 * The selection mapped into a new view and layout: items whose object is gone, or whose point no
 * longer stands where it was recorded, are dropped; primaries that no longer exist are cleared.
 */
export function keepSelection(
  before: Graphic,
  after: Graphic,
  layout: DiagramLayout,
  items: readonly SelectionItem[],
  primaries: Primaries,
): { items: SelectionItem[]; primaries: Primaries } {
  // Matched only when something selected needs it: after an edit with nothing selected, the
  // views of a large machine are not gone through.
  // An id in both views is itself (as matching gives it): looked up without matching the views.
  let matched: ReturnType<typeof matchViews> | null = null;
  const inBoth = (id: string, a: readonly { id: string }[], b: readonly { id: string }[]) => a.some((x) => x.id === id) && b.some((x) => x.id === id);
  const nodes = { get: (id: string) => (inBoth(id, before.nodes, after.nodes) ? id : (matched ??= matchViews(before, after)).nodes.get(id)) };
  const edges = { get: (id: string) => (inBoth(id, before.edges, after.edges) ? id : (matched ??= matchViews(before, after)).edges.get(id)) };
  const wires = new Map(layout.allRoutes.map((w) => [wireId(w), w]));
  const mapWire = (id: string) => edges.get(id) ?? (wires.has(id) ? id : undefined);
  const kept: SelectionItem[] = [];
  for (const item of items) {
    if (item.kind === "node") {
      const id = nodes.get(item.id);
      if (id !== undefined && (layout.blocks.has(id) || layout.ports.has(id))) kept.push({ kind: "node", id });
    } else if (item.kind === "contact") {
      const id = nodes.get(item.node);
      const contacts = id === undefined ? undefined : layout.contacts.get(id);
      if (id !== undefined && contacts && [...contacts.values()].some((c) => contactKey(c) === item.port)) kept.push({ ...item, node: id });
    } else if (item.kind === "wire") {
      const id = mapWire(item.id);
      if (id !== undefined && wires.has(id)) kept.push({ kind: "wire", id });
    } else if (item.kind === "point") {
      const id = mapWire(item.wire);
      const points = id === undefined ? undefined : wires.get(id)?.route?.points;
      if (id !== undefined && near(points?.[item.index], item.position)) kept.push({ ...item, wire: id });
    } else if (item.kind === "transition") {
      const id = edges.get(item.id);
      if (id !== undefined && layout.curveGeometry.has(id)) kept.push({ kind: "transition", id });
    } else {
      const id = edges.get(item.edge);
      const curve = id === undefined ? undefined : layout.curveGeometry.get(id);
      if (id !== undefined && near(curve?.points[item.index], item.position)) kept.push({ ...item, edge: id });
    }
  }
  const node = primaries.node === null ? null : (nodes.get(primaries.node) ?? null);
  const transition = primaries.transition === null ? null : (edges.get(primaries.transition) ?? null);
  const wire = primaries.wire === null ? null : (mapWire(primaries.wire) ?? null);
  let label = primaries.label;
  if (label?.startsWith("transition:")) {
    const id = edges.get(label.slice("transition:".length));
    label = id === undefined ? null : `transition:${id}`;
  }
  return {
    items: kept,
    primaries: {
      node: node !== null && (layout.blocks.has(node) || layout.ports.has(node)) ? node : null,
      wire: wire !== null && wires.has(wire) ? wire : null,
      transition: transition !== null && layout.curveGeometry.has(transition) ? transition : null,
      label,
    },
  };
}

// ---- the marquee ----

export type XY = readonly [number, number];

export interface Contour {
  readonly points: readonly XY[];
  readonly closed: boolean;
}

export interface HitShape {
  readonly item: SelectionItem;
  readonly contours: readonly Contour[];
}

export interface Box {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

const polygon = (cx: number, cy: number, r: number, sides = 24): Contour => ({
  points: Array.from({ length: sides }, (_, k): XY => [cx + r * Math.cos((2 * Math.PI * k) / sides), cy + r * Math.sin((2 * Math.PI * k) / sides)]),
  closed: true,
});

const ellipse = (cx: number, cy: number, rx: number, ry: number): Contour => ({
  points: Array.from({ length: 48 }, (_, k): XY => [cx + rx * Math.cos((2 * Math.PI * k) / 48), cy + ry * Math.sin((2 * Math.PI * k) / 48)]),
  closed: true,
});

const rectangle = (cx: number, cy: number, w: number, h: number): Contour => ({
  points: [[cx - w / 2, cy - h / 2], [cx + w / 2, cy - h / 2], [cx + w / 2, cy + h / 2], [cx - w / 2, cy + h / 2]],
  closed: true,
});

/** Every object of the drawing as the marquee sees it, taken when the marquee starts. */
export function hitShapes(layout: DiagramLayout, view: Graphic, scale: number): HitShape[] {
  const shapes: HitShape[] = [];
  const fsm = view.kind === "fsm";
  for (const node of layout.nodes) {
    const block = layout.blocks.get(node.id);
    if (block) {
      const state = node.kind === "state" || node.kind === "interrupt";
      shapes.push({
        item: { kind: "node", id: node.id },
        contours: [state ? ellipse(block.x, block.y, block.width / 2, block.height / 2) : rectangle(block.x, block.y, block.width, block.height)],
      });
      if (!fsm && BLOCK_KINDS.has(node.kind)) {
        for (const c of layout.contacts.get(node.id)?.values() ?? [])
          shapes.push({ item: { kind: "contact", node: node.id, port: contactKey(c) }, contours: [polygon(block.x + c.x, block.y + c.y, 7 / scale)] });
      }
      continue;
    }
    const at = layout.ports.get(node.id);
    if (!at) continue;
    if (INPUT_KINDS.has(node.kind) || OUTPUT_KINDS.has(node.kind)) {
      const symbol = terminalSymbol(node.kind);
      const contour =
        symbol.points.length > 0
          ? { points: symbol.points.map((p): XY => [at.x + p[0], at.y + p[1]]), closed: true }
          : polygon(at.x, at.y, symbol.dot ?? 4);
      shapes.push({ item: { kind: "node", id: node.id }, contours: [contour] });
    } else shapes.push({ item: { kind: "node", id: node.id }, contours: [polygon(at.x, at.y, 4)] });
  }
  for (const w of layout.allRoutes) {
    const subpaths = w.path === null ? null : pathPoints(w.path);
    if (subpaths && subpaths.length > 0)
      shapes.push({ item: { kind: "wire", id: wireId(w) }, contours: subpaths.map((s) => ({ points: s.map((p): XY => [p.x, p.y]), closed: false })) });
    w.route?.points?.forEach((p, index) => {
      shapes.push({ item: { kind: "point", wire: wireId(w), index, position: [p[0], p[1]] }, contours: [polygon(p[0], p[1], 6 / scale)] });
    });
  }
  for (const e of layout.transitions) {
    const curve = layout.curveGeometry.get(e.id);
    if (!curve) continue;
    shapes.push({ item: { kind: "transition", id: e.id }, contours: [{ points: curve.route.map((p): XY => [p[0], p[1]]), closed: false }] });
    curve.points.forEach((p, index) => {
      shapes.push({ item: { kind: "curve-point", edge: e.id, index, position: [p[0], p[1]] }, contours: [polygon(p[0], p[1], 6)] });
    });
  }
  return shapes;
}

const inside = (box: Box, p: XY) => p[0] >= box.left && p[0] <= box.right && p[1] >= box.top && p[1] <= box.bottom;

/** Whether segment a–b meets the box (Liang–Barsky clipping). */
function segmentMeets(box: Box, a: XY, b: XY): boolean {
  let t0 = 0, t1 = 1;
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const clip = (p: number, q: number) => {
    if (p === 0) return q >= 0;
    const t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
    return true;
  };
  return clip(-dx, a[0] - box.left) && clip(dx, box.right - a[0]) && clip(-dy, a[1] - box.top) && clip(dy, box.bottom - a[1]);
}

function contains(contour: Contour, p: XY): boolean {
  let odd = false;
  const pts = contour.points;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const a = pts[i]!, b = pts[j]!;
    if (a[1] > p[1] !== b[1] > p[1] && p[0] < ((b[0] - a[0]) * (p[1] - a[1])) / (b[1] - a[1]) + a[0]) odd = !odd;
  }
  return odd;
}

function touches(box: Box, contour: Contour): boolean {
  const pts = contour.points;
  for (const p of pts) if (inside(box, p)) return true;
  const edges = contour.closed ? pts.length : pts.length - 1;
  for (let i = 0; i < edges; i++) if (segmentMeets(box, pts[i]!, pts[(i + 1) % pts.length]!)) return true;
  return contour.closed && contains(contour, [box.left, box.top]);
}

/** The box between a marquee's start and its pointer; crossing when the pointer is left of the start. */
export function marqueeBox(start: XY, pointer: XY): { box: Box; crossing: boolean } {
  return {
    box: { left: Math.min(start[0], pointer[0]), top: Math.min(start[1], pointer[1]), right: Math.max(start[0], pointer[0]), bottom: Math.max(start[1], pointer[1]) },
    crossing: pointer[0] < start[0],
  };
}

/**
 * What a marquee takes: shapes wholly inside a plain box, or touched by a crossing one; contacts
 * of taken nodes, waypoints of taken wires and control points of taken transitions are left out.
 */
export function marqueeTargets(shapes: readonly HitShape[], box: Box, crossing: boolean): SelectionItem[] {
  const taken = shapes.filter((s) =>
    s.contours.length > 0 && (crossing ? s.contours.some((c) => touches(box, c)) : s.contours.every((c) => c.points.every((p) => inside(box, p)))),
  );
  const nodes = new Set<string>(), wires = new Set<string>(), transitions = new Set<string>();
  for (const { item } of taken) {
    if (item.kind === "node") nodes.add(item.id);
    else if (item.kind === "wire") wires.add(item.id);
    else if (item.kind === "transition") transitions.add(item.id);
  }
  return taken
    .map((s) => s.item)
    .filter(
      (item) =>
        !(item.kind === "contact" && nodes.has(item.node)) &&
        !(item.kind === "point" && wires.has(item.wire)) &&
        !(item.kind === "curve-point" && transitions.has(item.edge)),
    );
}

// ---- cycling ----

/** One object under the pointer, for "[" and "]". */
export interface CycleEntry {
  readonly key: string;
  readonly rank: number;
}

/** Ranks of cycling: points first, then labels, contacts, transitions and wires, then nodes. */
export const CYCLE_RANK: Readonly<Record<string, number>> = {
  point: 0, "curve-point": 0, label: 1, contact: 2, transition: 3, wire: 3, node: 4,
};

/** The entries in cycling order: by rank, ties by key; each key once. */
export function cycleOrder(entries: readonly CycleEntry[]): CycleEntry[] {
  const seen = new Map<string, CycleEntry>();
  for (const e of entries) if (!seen.has(e.key)) seen.set(e.key, e);
  return [...seen.values()].sort((a, b) => a.rank - b.rank || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

/** The entry after (or before) the current one, wrapping round; the first (or last) without one. */
export function cycleNext(order: readonly CycleEntry[], current: string | null, forward: boolean): CycleEntry | null {
  if (order.length === 0) return null;
  const at = current === null ? -1 : order.findIndex((e) => e.key === current);
  if (at < 0) return forward ? order[0]! : order[order.length - 1]!;
  return order[(at + (forward ? 1 : order.length - 1)) % order.length]!;
}

// ---- resizing and steps ----

export interface Geometry {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

/** The smallest height a block may be resized to. */
export function minimumHeight(view: Graphic, block: { readonly inputs: readonly unknown[]; readonly outputs: readonly unknown[] }): number {
  return view.kind === "fsm" ? 16 : Math.max(96, 62 + 24 * Math.max(block.inputs.length, block.outputs.length));
}

/** A resize by a pointer delta within the limits, the top-left corner kept. */
export function resized(start: Geometry, dx: number, dy: number, fsm: boolean, minHeight: number): Geometry {
  const width = Math.min(10000, Math.max(fsm ? 16 : 96, start.width + dx));
  const height = Math.min(10000, Math.max(minHeight, start.height + dy));
  return { x: start.x + (width - start.width) / 2, y: start.y + (height - start.height) / 2, width, height };
}

/** The arrow key's unit vector, or null for another key. */
export function arrowDirection(key: string): XY | null {
  switch (key) {
    case "ArrowLeft":
      return [-1, 0];
    case "ArrowRight":
      return [1, 0];
    case "ArrowUp":
      return [0, -1];
    case "ArrowDown":
      return [0, 1];
    default:
      return null;
  }
}

/** The step of a keyboard move of a node or a selection. */
export const keyStep = (fsm: boolean, shift: boolean, grid: number) => (fsm ? (shift ? 1 : 10) : shift ? grid * 5 : grid);

/** The step of a keyboard move of several selected objects. */
export const selectionStep = (fsm: boolean, shift: boolean, grid: number) => (fsm ? (shift ? 10 : 1) : shift ? grid * 5 : grid);
