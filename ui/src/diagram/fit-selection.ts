// What F fits: the selected objects (their hit contours' points, waypoint and curve-point boxes, both
// states of a selected transition), else the primary node or wire; and how the canvas hands that to
// the viewport around it.
import { createContext, useContext, useEffect, useRef } from "react";
import type { DiagramLayout } from "./layout.ts";
import type { Graphic } from "../records/snapshot.ts";
import { hitShapes, itemKey, type Primaries, type SelectionItem } from "./selection.ts";
import type { Box } from "./viewport.ts";

/** The fit targets of a selection, or none (then everything is fitted). */
export function selectionTargets(layout: DiagramLayout, view: Graphic, selection: readonly SelectionItem[], primaries: Primaries, scale: number): Box[] {
  const items: SelectionItem[] = [...selection];
  if (items.length === 0) {
    if (primaries.node !== null) items.push({ kind: "node", id: primaries.node });
    else if (primaries.wire !== null) items.push({ kind: "wire", id: primaries.wire });
  }
  if (items.length === 0) return [];
  const wanted = new Set(items.map(itemKey));
  for (const item of items) {
    if (item.kind !== "transition") continue;
    const edge = layout.transitions.find((t) => t.id === item.id);
    if (edge === undefined) continue;
    // A transition names its states by id or by label.
    for (const n of layout.nodes) if (n.id === edge.from || n.id === edge.to || n.label === edge.from || n.label === edge.to) wanted.add(itemKey({ kind: "node", id: n.id }));
  }
  const out: Box[] = [];
  for (const shape of hitShapes(layout, view, scale)) {
    if (!wanted.has(itemKey(shape.item))) continue;
    const item = shape.item;
    if (item.kind === "point" || item.kind === "curve-point") {
      const size = item.kind === "point" ? 12 / scale : 12;
      out.push({ x: item.position[0] - size / 2, y: item.position[1] - size / 2, width: size, height: size });
      continue;
    }
    for (const contour of shape.contours) for (const [x, y] of contour.points) out.push({ x, y, width: 0, height: 0 });
  }
  return out;
}

/** Where the canvas registers its selection's fit targets; null outside a viewport. */
export const FitSelection = createContext<{ current: (() => Box[]) | null } | null>(null);

/** Lets the viewport's F fit what `targets` answers while the canvas is shown. */
export function useFitSelection(targets: () => Box[]): void {
  const slot = useContext(FitSelection);
  const latest = useRef(targets);
  latest.current = targets;
  useEffect(() => {
    if (slot === null) return;
    const ask = () => latest.current();
    slot.current = ask;
    return () => {
      if (slot.current === ask) slot.current = null;
    };
  }, [slot]);
}
