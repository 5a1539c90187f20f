// The toolbar's "Selected object actions": "Appearance" for the primary node, transition or editable
// wire (a wire's opens the route editor's appearance form), and "Edit shape" for a structure block.
// The hook holds the request it hands to the outline editor.
import { type ReactElement, useCallback, useState } from "react";
import type { Graphic } from "../records/snapshot.ts";
import type { AppearanceOpening } from "./appearance-host.tsx";
import { ToolbarSlot } from "./DiagramToolbar.tsx";
import type { DiagramLayout } from "./layout.ts";
import { objectTarget } from "./object-actions.ts";
import type { Primaries, SelectionItem } from "./selection.ts";

/** Asks the outline editor to open on a block; a new object each time. */
export interface ShapeRequest {
  readonly node: string;
}

export interface ObjectActionsInput {
  readonly view: Graphic;
  readonly layout: DiagramLayout;
  readonly selection: readonly SelectionItem[];
  readonly primaries: Primaries;
  readonly stale: boolean;
  readonly openAppearance: (opening: AppearanceOpening) => void;
  /** Opens the route editor's appearance form on a wire (its edge or bundle connection id). */
  readonly openRouteAppearance: (wire: string) => void;
}

export interface ObjectActions {
  /** The toolbar group, or null when no object is primary or a shape is being edited. */
  readonly element: ReactElement | null;
  readonly shapeRequest: ShapeRequest | null;
  /** The outline editor tells whether it is open: the actions step aside meanwhile. */
  readonly onShapeEditing: (editing: boolean) => void;
}

export function useObjectActions({ view, layout, selection, primaries, stale, openAppearance, openRouteAppearance }: ObjectActionsInput): ObjectActions {
  const [shapeRequest, setShapeRequest] = useState<ShapeRequest | null>(null);
  const [shapeEditing, setShapeEditing] = useState(false);
  const onShapeEditing = useCallback((editing: boolean) => setShapeEditing(editing), []);
  const target = shapeEditing ? null : objectTarget(view, layout, selection, primaries);
  const appearance = () => {
    if (target === null || stale) return;
    if (target.kind === "node") openAppearance({ kind: "appearance", node: target.node });
    else if (target.kind === "transition") openAppearance({ kind: "transition-appearance", transition: target.transition });
    else openRouteAppearance(target.wire.connection?.id ?? target.wire.edge.id);
  };
  const element =
    target === null ? null : (
      <ToolbarSlot>
        <div className="diagram-object-actions" role="group" aria-label="Selected object actions">
          <button type="button" data-action="appearance" aria-label="Appearance" title="Appearance" disabled={stale} onClick={appearance}>
            <span aria-hidden="true">◐</span>
            <span className="tool-label">Appearance</span>
          </button>
          {target.kind === "node" && target.shape ? (
            <button
              type="button"
              data-action="edit-shape"
              aria-label="Edit shape"
              title="Edit shape"
              disabled={stale}
              onClick={() => !stale && setShapeRequest({ node: target.node })}
            >
              <span aria-hidden="true">✎</span>
              <span className="tool-label">Edit shape</span>
            </button>
          ) : null}
        </div>
      </ToolbarSlot>
    );
  return { element, shapeRequest, onShapeEditing };
}
