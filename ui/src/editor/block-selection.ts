// What a selection groups: the spans of selected diagram nodes, and the block that encloses a source
// selection.
import type { Graphic, Span, ViewNode } from "../records/snapshot.ts";

const groupable: ReadonlySet<string> = new Set(["region", "block", "instance"]);
const overlaps = (a: Span, b: Span) => a.start < b.end && b.start < a.end;
const contains = (outer: Span, inner: Span) => outer.start <= inner.start && inner.end <= outer.end;

/** The smallest span over the selected regions, blocks and instances, while no unselected one overlaps it. */
export function blockSelection(nodes: readonly ViewNode[], selected: ReadonlySet<string>): Span | null {
  let span: Span | null = null;
  for (const node of nodes) {
    if (!groupable.has(node.kind) || !selected.has(node.id)) continue;
    span = span === null ? { ...node.span } : { start: Math.min(span.start, node.span.start), end: Math.max(span.end, node.span.end) };
  }
  if (span === null) return null;
  const covered = span;
  const intruder = nodes.some((node) => groupable.has(node.kind) && !selected.has(node.id) && overlaps(node.span, covered));
  return intruder ? null : span;
}

/** The spans of the selected regions, blocks and instances, by start, then end. */
export function blockSelections(nodes: readonly ViewNode[], selected: ReadonlySet<string>): Span[] {
  return nodes
    .filter((node) => groupable.has(node.kind) && selected.has(node.id))
    .map((node) => node.span)
    .sort((a, b) => a.start - b.start || a.end - b.end);
}

/** The id of the innermost block enclosing a source selection, or null at top level. */
export function selectionParent(views: readonly Graphic[], selection: Span): string | null {
  let start = Infinity;
  let end = -Infinity;
  for (const view of views) {
    for (const node of view.nodes) {
      if ((node.kind !== "region" && node.kind !== "instance") || !overlaps(node.span, selection)) continue;
      start = Math.min(start, node.span.start);
      end = Math.max(end, node.span.end);
    }
  }
  const narrowed: Span =
    start === Infinity ? selection : { start: Math.max(start, selection.start), end: Math.min(end, selection.end) };
  let best: { id: string; size: number } | null = null;
  for (const view of views) {
    const block = view.block;
    if (!block || !contains(block.body, narrowed) || contains(selection, block.scope)) continue;
    const size = block.scope.end - block.scope.start;
    if (best === null || size < best.size) best = { id: block.id, size };
  }
  return best?.id ?? null;
}
