// Which object the toolbar's "Selected object actions" act on: the primary node, transition or
// editable wire, preferring the one selected last when the selection holds more than one of them.
import type { Graphic } from "../records/snapshot.ts";
import { BLOCK_KINDS, type DiagramLayout, type WireEntry } from "./layout.ts";
import type { Primaries, SelectionItem } from "./selection.ts";

export type ObjectTarget =
  | { readonly kind: "node"; readonly node: string; readonly shape: boolean }
  | { readonly kind: "transition"; readonly transition: string }
  | { readonly kind: "wire"; readonly wire: WireEntry };

type Candidate = "node" | "transition" | "wire";

/** The object the actions open on, or null when there is none (the actions are then not shown). */
export function objectTarget(view: Graphic, layout: DiagramLayout, selection: readonly SelectionItem[], primaries: Primaries): ObjectTarget | null {
  const resolve = (kind: Candidate): ObjectTarget | null => {
    if (kind === "node" && primaries.node !== null) {
      const node = layout.nodes.find((n) => n.id === primaries.node);
      if (!node) return null;
      return { kind: "node", node: node.id, shape: view.kind === "structure" && BLOCK_KINDS.has(node.kind) && layout.blocks.has(node.id) };
    }
    if (kind === "transition" && primaries.transition !== null) {
      return view.edges.some((e) => e.id === primaries.transition) ? { kind: "transition", transition: primaries.transition } : null;
    }
    if (kind === "wire" && primaries.wire !== null) {
      const wire = layout.allRoutes.find((w) => w.edge.id === primaries.wire);
      return wire?.editable ? { kind: "wire", wire } : null;
    }
    return null;
  };
  // A primary that is still selected wins, the latest selected first; then the primaries alone.
  for (let i = selection.length - 1; i >= 0; i--) {
    const item = selection[i]!;
    const kind: Candidate | null =
      item.kind === "node" && item.id === primaries.node ? "node"
      : item.kind === "transition" && item.id === primaries.transition ? "transition"
      : item.kind === "wire" && item.id === primaries.wire ? "wire"
      : null;
    const found = kind ? resolve(kind) : null;
    if (found) return found;
  }
  for (const kind of ["node", "transition", "wire"] as const) {
    const found = resolve(kind);
    if (found) return found;
  }
  return null;
}
