// Where the canvas hosts the route editor and the outline editor: the route editor over the wire a
// gesture or the toolbar opened it on (with its action), the outline editor over the block the
// toolbar's "Edit shape" names, the previews they feed to the layout, and the changes they send.
import { type ReactElement, type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Shape, SignalRoute } from "../records/presentation.ts";
import type { Graphic } from "../records/snapshot.ts";
import { usePalette } from "../shared/applied-theme.ts";
import { restoreFocus } from "./appearance-host.tsx";
import { BLOCK_KINDS, type DiagramLayout, type NodePreview, type RoutePreview, type WireEntry } from "./layout.ts";
import { netStyleChange, routeChanges, wireRoute, type PresentationChange } from "./presentation.ts";
import type { ShapeRequest } from "./ObjectActions.tsx";
import type { RouteGeometry } from "./router.ts";
import { rehearsalRoutes, type CanvasAction, type CanvasActionKind, type NetMode } from "./route-edit.ts";
import type { CanvasEditing } from "./editing.tsx";
import { RouteEditor } from "./RouteEditor.tsx";
import type { SelectionItem } from "./selection.ts";
import { SymbolOutlineEditor } from "./SymbolOutlineEditor.tsx";
import "./route-outline.css";

export const SOURCE_CHANGED = "The source changed. Reopen the shape editor to continue.";

/** What the canvas gives its editors: read when called. */
export interface EditingProps {
  readonly layout: DiagramLayout;
  readonly view: Graphic;
  readonly stale: boolean;
  /** The document revision the view belongs to, when the canvas knows it. */
  readonly revision?: number | null;
  readonly scale: number;
  /** The drawing element the opening gestures come from. */
  readonly drawing: RefObject<SVGSVGElement | null>;
  readonly send: (changes: readonly PresentationChange[]) => boolean;
  readonly onRoutePreview: (preview: RoutePreview | null) => void;
  readonly onNodePreview: (preview: NodePreview | null) => void;
  /** Lays out a preview ahead of a gesture, drawing nothing (the route editor readies its drag). */
  readonly prepareRoutePreview?: (preview: RoutePreview) => void;
  /** The latest gesture that opened the route editor (a new object for each one). */
  readonly request?: RouteRequest | null;
  /** The canvas's selection of waypoints, and how the editor changes it. */
  readonly points?: CanvasPoints;
}

/** A gesture's request to the route editor: a wire (by its edge or bundle connection id) and an action. */
export interface RouteRequest {
  readonly wire: string;
  readonly action: CanvasActionKind;
  /** Client coordinates. */
  readonly point: { x: number; y: number } | null;
  readonly index?: number;
}

/** The waypoints the canvas holds selected: wire (edge id) to indices, the last the primary one. */
export interface CanvasPoints {
  readonly of: (wire: string) => readonly number[];
  readonly select: (wire: string, indices: readonly number[], points: readonly (readonly [number, number])[]) => void;
}

const NO_WAYPOINTS: readonly number[] = [];

/** The canvas's waypoint selection (`held`, by wire) as the route editor reads and changes it. */
export const canvasPoints = (canvas: CanvasEditing, held: ReadonlyMap<string, readonly number[]>): CanvasPoints => ({
  of: (wire) => held.get(wire) ?? NO_WAYPOINTS,
  select: (wire, indices, points) =>
    canvas.select(
      indices.flatMap((index, k): SelectionItem[] => (points[k] ? [{ kind: "point", wire, index, position: [points[k]![0], points[k]![1]] }] : [])),
      { wire, node: null, transition: null },
    ),
});

interface RouteOpening {
  readonly wire: string;
  readonly action: CanvasAction;
}

const wireKey = (w: WireEntry) => w.connection?.id ?? w.edge.id;

/** The canvas's revision, else one that counts the view records the canvas was given. */
function useRevision(view: Graphic, stale: boolean, given: number | null | undefined): number {
  const seen = useRef<{ view: Graphic; stale: boolean; revision: number }>({ view, stale, revision: 0 });
  if (seen.current.view !== view || seen.current.stale !== stale) {
    seen.current = { view, stale, revision: seen.current.revision + (seen.current.view !== view ? 1 : 0) };
  }
  return given ?? seen.current.revision;
}

/** The route editor over the wire it was opened on, inside the drawing. */
export function RouteEditing(props: EditingProps): ReactElement | null {
  const { layout, view, stale, send, onRoutePreview } = props;
  const palette = usePalette();
  const revision = useRevision(view, stale, props.revision);
  const [opening, setOpening] = useState<RouteOpening | null>(null);
  const revisionNow = useRef(revision);
  revisionNow.current = revision;

  useEffect(() => {
    setOpening(null);
    onRoutePreview(null);
  }, [view.id, onRoutePreview]);

  // A gesture on the canvas opened the editor on a wire, or asked the open one for an action.
  const request = props.request ?? null;
  useEffect(() => {
    if (request === null) return;
    const { wire, action, point, index } = request;
    setOpening({ wire, action: { kind: action, revision: revisionNow.current, ...(point ? { point } : {}), ...(index !== undefined ? { index } : {}) } });
  }, [request]);

  const close = useCallback(() => {
    setOpening(null);
    onRoutePreview(null);
  }, [onRoutePreview]);
  // The wire is found by its key, else (the source moved under it) as the one wire with the
  // same signal and pins between ends of the same names.
  const held = useRef<{ wire: WireEntry; view: Graphic } | null>(null);
  const previewing = useRef(false);
  const stored = useRef<SignalRoute | null>(null);
  const storedGeometry = useRef<RouteGeometry | null>(null);
  const wire = opening
    ? (layout.allRoutes.find((w) => wireKey(w) === opening.wire || w.edge.id === opening.wire) ?? sameWire(held.current, layout, view))
    : undefined;
  held.current = wire ? { wire, view } : null;
  useEffect(() => {
    if (opening && !wire) close();
    else if (opening && wire && wireKey(wire) !== opening.wire) setOpening({ ...opening, wire: wireKey(wire) });
  }, [opening, wire, close]);
  // Once the editor stands over a route, a drag's first preview is laid out while the page is
  // idle: the drag's first frame then does no more than its later ones.
  const prepare = props.prepareRoutePreview;
  // The rehearsed routes are worked out only when the key changes: a route without waypoints is
  // routed to find its middle, which no render should pay for.
  const rehearsalKey = opening && wire && wire.editable && !wire.local && !stale && prepare ? `${opening.wire}\n${revision}\n${JSON.stringify(wireRoute(wire))}` : null;
  const rehearsed = useRef<string | null>(null);
  useEffect(() => {
    if (!rehearsalKey || !opening || !wire || !prepare || rehearsed.current === rehearsalKey) return;
    const previews = rehearsalRoutes(wireRoute(wire), wire.geometry).map((route): RoutePreview => ({ wire: opening.wire, revision, route }));
    if (previews.length === 0) {
      rehearsed.current = rehearsalKey;
      return;
    }
    // One preview per idle moment, none once a drag previews for itself.
    let cancel = () => {};
    const next = (k: number) => {
      cancel = whenIdle(() => {
        if (previewing.current) return;
        prepare(previews[k]!);
        if (k + 1 < previews.length) next(k + 1);
        else rehearsed.current = rehearsalKey;
      });
    };
    next(0);
    return () => cancel();
    // The key holds the wire, revision and route the preview is made of.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rehearsalKey]);
  if (!opening || !wire) return null;

  const owner = wire.netOwner === null ? undefined : layout.nodes.find((n) => n.id === wire.netOwner);
  const netMode: NetMode | null =
    owner?.kind === "signal"
      ? {
          local: wire.local,
          change: (local) => {
            const change = netStyleChange(layout, wire, local ? "local" : "routed");
            return change !== null && send([change]);
          },
        }
      : null;
  if (!wire.editable && !netMode) return null;
  // While the editor previews, the layout draws the preview: the editor keeps the stored route,
  // and the geometry it had, so a drag checks each move against the wires it started among.
  const route = previewing.current && stored.current ? stored.current : wireRoute(wire);
  stored.current = route;
  const geometry = previewing.current && storedGeometry.current ? storedGeometry.current : wire.geometry;
  storedGeometry.current = geometry;
  return (
    <RouteEditor
      key={opening.action.revision}
      wireId={wire.edge.id}
      route={route}
      label={wire.connection ? wire.connection.bundle.name : wire.edge.label}
      geometry={geometry}
      action={opening.action}
      revision={revision}
      stale={stale}
      scale={props.scale}
      netMode={netMode}
      {...(props.points
        ? {
            selectedPoints: props.points.of(wire.edge.id),
            onSelectPoints: (indices: readonly number[], _primary: number | null, points: SignalRoute["points"]) =>
              props.points!.select(wire.edge.id, indices, indices.map((i) => points[i]!).filter(Boolean)),
          }
        : {})}
      signalColor={palette.signal}
      onPreview={(r: SignalRoute | null) => {
        previewing.current = r !== null;
        onRoutePreview(r ? { wire: opening.wire, revision, route: r } : null);
      }}
      onApply={(r) => {
        const changes = routeChanges(layout, view, wire, r);
        return changes !== null && send(changes);
      }}
      onClose={close}
    />
  );
}

/** Runs `task` when the page is next idle (soon after, at the latest); answers how to cancel it. */
function whenIdle(task: () => void): () => void {
  const g = globalThis as { requestIdleCallback?: (f: () => void, o: { timeout: number }) => number; cancelIdleCallback?: (id: number) => void };
  if (g.requestIdleCallback && g.cancelIdleCallback) {
    const id = g.requestIdleCallback(task, { timeout: 500 });
    return () => g.cancelIdleCallback!(id);
  }
  const id = setTimeout(task, 0);
  return () => clearTimeout(id);
}

const endName = (view: Graphic, id: string) => view.nodes.find((n) => n.id === id)?.label ?? null;

function sameWire(held: { wire: WireEntry; view: Graphic } | null, layout: DiagramLayout, view: Graphic): WireEntry | undefined {
  if (!held) return undefined;
  const { wire, view: before } = held;
  const sign = (w: WireEntry, v: Graphic) =>
    JSON.stringify([w.edge.label, w.edge.from_port, w.edge.to_port, endName(v, w.edge.from), endName(v, w.edge.to), w.connection?.bundle.name ?? null]);
  const wanted = sign(wire, before);
  const found = layout.allRoutes.filter((w) => sign(w, view) === wanted);
  return found.length === 1 ? found[0] : undefined;
}

interface ShapeOpening {
  readonly node: string;
  readonly revision: number;
  /** The shape the block was drawn with when the editor opened (its own, its module symbol's or its operation's). */
  readonly shape: Shape | null;
}

/** The outline editor over the block the toolbar's "Edit shape" asked for. */
export function OutlineEditing(
  props: EditingProps & { readonly shapeRequest?: ShapeRequest | null; readonly onEditing?: (editing: boolean) => void },
): ReactElement | null {
  const { layout, view, stale, send, onNodePreview, onEditing } = props;
  const palette = usePalette();
  const revision = useRevision(view, stale, props.revision);
  const [opening, setOpening] = useState<ShapeOpening | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [tools, setTools] = useState<HTMLDivElement | null>(null);

  const request = props.shapeRequest ?? null;
  useEffect(() => {
    if (request === null || stale || view.kind !== "structure") return;
    if (!view.nodes.some((n) => n.id === request.node && BLOCK_KINDS.has(n.kind))) return;
    setMessage(null);
    setOpening({ node: request.node, revision, shape: (layout.blocks.get(request.node)?.presentation.shape as Shape | undefined) ?? null });
  }, [request]);
  useEffect(() => {
    onEditing?.(opening !== null);
  }, [opening !== null, onEditing]);
  useEffect(() => {
    setOpening(null);
    setMessage(null);
    onNodePreview(null);
  }, [view.id, onNodePreview]);
  // The source changing under the editor closes it.
  useEffect(() => {
    if (opening && (stale || opening.revision !== revision)) {
      setOpening(null);
      onNodePreview(null);
      setMessage(SOURCE_CHANGED);
    }
  }, [opening, stale, revision, onNodePreview]);

  const preview = useCallback((shape: Shape) => opening && onNodePreview({ node: opening.node, presentation: { shape } }), [opening, onNodePreview]);
  // Closed by the user, the editor gives the keyboard back to its block.
  const drawingRef = props.drawing;
  const close = useCallback(() => {
    const node = opening?.node;
    setOpening(null);
    onNodePreview(null);
    if (node !== undefined) restoreFocus(drawingRef.current, { kind: "node", node });
  }, [onNodePreview, opening, drawingRef]);

  if (view.kind !== "structure") return null;
  const node = opening ? view.nodes.find((n) => n.id === opening.node) : undefined;
  const box = opening ? layout.blocks.get(opening.node) : undefined;
  const instance = node?.kind === "instance";
  return (
    <>
      <div className="shape-edit-layer">
        <div ref={setTools} className="shape-canvas-tools-host" />
        {message !== null ? (
          <div className="shape-edit-message" role="status">
            {message}
          </div>
        ) : null}
      </div>
      {node && box ? (
        <OutlinePortal svg={props.drawing.current}>
          <g transform={`translate(${box.x} ${box.y})`}>
            <SymbolOutlineEditor
              shape={opening!.shape}
              width={box.width}
              height={box.height}
              tools={tools}
              scale={props.scale}
              fill={instance ? palette.unitFill : palette.hdlFill}
              stroke={instance ? palette.unitStroke : palette.hdlStroke}
              onPreview={preview}
              onApply={(shape) => send([{ node, presentation: { shape } }])}
              onClose={close}
            />
          </g>
        </OutlinePortal>
      ) : null}
    </>
  );
}


/** The outline editor drawn in the drawing's edit overlay, above the blocks. */
function OutlinePortal({ svg, children }: { svg: SVGSVGElement | null; children: ReactElement }): ReactElement | null {
  const overlay = svg?.querySelector(".diagram-edit-overlay");
  return overlay ? createPortal(children, overlay) : null;
}
