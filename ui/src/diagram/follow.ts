// Following the source caret: which objects of a view the caret stands in, the point the viewport
// centres on and the scale it shows them at.
import type { Graphic, Span } from "../records/snapshot.ts";
import { type Box, type Point, boxOf, grow } from "./viewport.ts";

/** Where the layout put the view's objects: blocks by their centre and size, terminals as points. */
export interface FollowPositions {
  readonly blocks: ReadonlyMap<string, { readonly x: number; readonly y: number; readonly width: number; readonly height: number }>;
  readonly ports: ReadonlyMap<string, { readonly x: number; readonly y: number }>;
}

export interface FollowTarget {
  readonly x: number;
  readonly y: number;
  readonly scale: number;
  readonly targets: readonly Box[];
  /** The primary object's box, or null. */
  readonly primary: Box | null;
}

const holds = (span: Span | null | undefined, offset: number) => span != null && span.start <= offset && offset <= span.end;
const length = (span: Span) => span.end - span.start;

function positionOf(positions: FollowPositions, id: string): Box | null {
  const b = positions.blocks.get(id);
  if (b !== undefined) return { x: b.x - b.width / 2, y: b.y - b.height / 2, width: b.width, height: b.height };
  const p = positions.ports.get(id);
  return p === undefined ? null : { x: p.x, y: p.y, width: 0, height: 0 };
}

const centre = (b: Box): Point => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

/**
 * The follow target of a source byte offset: the smallest node or edge holding it (an edge by its edit
 * span when it has one) with the objects it is drawn between; a terminal brings the objects wired to it.
 * Without a candidate every positioned object is a target. Null when nothing is positioned or the
 * viewport has no size.
 */
export function followPoint(view: Graphic, positions: FollowPositions, offset: number, width: number, height: number): FollowTarget | null {
  if (!(width > 0 && height > 0)) return null;
  let best: { size: number; ids: string[] } | null = null;
  for (const n of view.nodes) {
    if (!holds(n.span, offset) || positionOf(positions, n.id) === null) continue;
    if (best === null || length(n.span) < best.size) best = { size: length(n.span), ids: [n.id] };
  }
  for (const e of view.edges) {
    const span = e.edit_span ?? e.span;
    if (!holds(span, offset)) continue;
    const ids = [e.from, e.to].filter((id) => positionOf(positions, id) !== null);
    if (ids.length > 0 && (best === null || length(span) < best.size)) best = { size: length(span), ids };
  }
  const targets: Box[] = [];
  let primary: Box | null = null;
  if (best !== null) {
    for (const id of best.ids) targets.push(positionOf(positions, id)!);
    primary = targets[0]!;
    // A terminal alone says little: frame it with what it is wired to.
    if (best.ids.length === 1 && !positions.blocks.has(best.ids[0]!)) {
      const terminal = best.ids[0]!;
      for (const e of view.edges) {
        const other = e.from === terminal ? e.to : e.to === terminal ? e.from : null;
        const box = other === null ? null : positionOf(positions, other);
        if (box !== null) targets.push(box);
      }
    }
  } else {
    for (const n of view.nodes) {
      const box = positionOf(positions, n.id);
      if (box !== null) targets.push(box);
    }
    const control = view.fsm?.controls.find((c) => c.kind === "reset" && c.target) ?? view.fsm?.controls.find((c) => c.kind === "entry" && c.target);
    const controlled = control?.target ? positionOf(positions, control.target) : null;
    const firstBlock = view.nodes.find((n) => positions.blocks.has(n.id));
    primary = controlled ?? (firstBlock ? positionOf(positions, firstBlock.id) : null);
  }
  const raw = boxOf(targets, 48, 48);
  if (raw === null) return null;
  const box = grow(raw, 40);
  const m = Math.min(1.6, (0.48 * width) / box.width, (0.7 * height) / box.height);
  const point = m < 1 && primary !== null ? centre(primary) : centre(box);
  return { ...point, scale: Math.max(1, m), targets, primary };
}

/** The block (or state) whose centre lies nearest to a world point, or null when none is positioned. */
export function nearestBlock(view: Graphic, positions: FollowPositions, point: Point): Graphic["nodes"][number] | null {
  let best: Graphic["nodes"][number] | null = null;
  let distance = Infinity;
  for (const n of view.nodes) {
    const b = positions.blocks.get(n.id);
    if (b === undefined) continue;
    const d = (b.x - point.x) ** 2 + (b.y - point.y) ** 2;
    if (d < distance) {
      distance = d;
      best = n;
    }
  }
  return best;
}
