// The drawing of one source-derived view: every object where the layout model puts it.
import { selectionTargets, useFitSelection } from "./fit-selection.ts";
import { useReportEditorOpen } from "./editor-open.ts";
import { Component, type CSSProperties, memo, type MouseEvent, type ReactElement, type ReactNode, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Counter, Definition, Edge, Graphic, Presentation, Span, ViewNode } from "../records/snapshot.ts";
import type { Language } from "../records/requests.ts";
import type { PinMark, Point, SignalRoute } from "../records/presentation.ts";
import { usePreferences } from "../shared/preferences.ts";
import { AppearanceHost, type AppearanceOpening, type FocusTarget, restoreFocus } from "./appearance-host.tsx";
import { BlockShape } from "./BlockShape.tsx";
import { type CanvasEditing, type CanvasOpening, EditOverlay, keepKeyboardOnDiagram, ShortcutSheet, useDiagramEditing } from "./editing.tsx";
import { bundleLabelOffset, type Rectangle } from "./bundles.ts";
import type { FollowPositions } from "./follow.ts";
import { type DiagramEditing, useDiagramEditors } from "./DiagramEditors.tsx";
import { DiagramBlockTools } from "./DiagramBlockTools.tsx";
import type { BlockEdit } from "../editor/BlockTools.tsx";
import { contactKey, type PlacedContact } from "./contacts.ts";
import { StateNode } from "./fsm-drawing.tsx";
import { type StaleGate, staleTab } from "./machine-stale.ts";
import { useShared } from "./machine-carry.ts";
import {
  type FsmEditSender,
  type MachineEditing,
  MachineLayer,
  type MachinePicks,
  MachineTools,
  type TransitionActions,
  TransitionEntry,
  type TransitionEntryProps,
  transitionPicks,
  sameTransitionEntry,
  useMachineEditing,
} from "./fsm-canvas.tsx";
import { CompositeGroups, GroupOutlines } from "./fsm-groups.tsx";
import { GestureCancelled } from "./fsm-pointer.ts";
import { GridView } from "./grid-view.tsx";
import { DragLayer, DragLayerSvg } from "./drag-layer.tsx";
import { AtScale, type ScaleSource, useDrawingSize, useScaleSource } from "./drawing-scale.tsx";
import {
  BLOCK_KINDS,
  blockTitle,
  bundleContactDirection,
  type BlockGeometry,
  type DiagramLayout,
  displayName,
  INPUT_KINDS,
  isPreviewLayout,
  LayoutModel,
  OUTPUT_KINDS,
  type ChangeNode,
  type NodePreview,
  type RoutePreview,
  type PresentationChange,
  type Rect,
  type WireEntry,
} from "./layout.ts";
import { pageMeasure } from "./fsm-labels.ts";
import { localNetStubs } from "./nets.ts";
import { SlicedRouting } from "./wires.ts";
import { brokenLine, type LineLook } from "./gap-breaks.ts";
import { wireGeometry, WireWriter } from "./wire-writer.ts";
import { NetJunctions } from "./net-junctions.tsx";
import { alikeRecords, clockEdgesOf, sameApartFromSpans, sameRecord, spanIn } from "./drawn-records.ts";
import { carriedFrom } from "./layout-carry.ts";
import { type Area, type ChunkKind, Chunks } from "./drawing-chunks.tsx";
import { meets, useMountedArea } from "./drawing-area.ts";
import { pathPoints } from "./router.ts";
import { useObjectActions } from "./ObjectActions.tsx";
import { applyPresentation, applyPresentations } from "./presentation.ts";
import { selectedIndices } from "./selection.ts";
import { canvasPoints, type EditingProps, OutlineEditing, RouteEditing, type RouteRequest } from "./route-outline-host.tsx";
import { automaticClockEdge, notationGeometry, pinRole } from "./notation.ts";
import { PinNotation } from "./pin-notation.tsx";
import { textStyle, textStyleProps } from "./fill.tsx";
import { NO_PRIMARIES } from "./selection.ts";
import { isShaped } from "./shapes.ts";
import { titleBaseline } from "./snap.ts";
import { bundleSymbol, terminalSymbol } from "./symbols.ts";
import type { SelectionItem } from "./selection.ts";
import type { ParentMachine } from "./views.ts";

export interface DiagramCanvasProps {
  readonly graphic: Graphic;
  readonly graphics?: readonly Graphic[];
  readonly revision?: number;
  readonly stale?: boolean;
  readonly library?: readonly Definition[];
  readonly language?: Language;
  readonly fileNames?: Readonly<Record<string, string>>;
  readonly counters?: readonly Counter[];
  readonly focusedRegion?: string | null;
  readonly childMachines?: ReadonlyMap<string, readonly Graphic[]>;
  readonly parents?: readonly ParentMachine[];
  readonly regroupAvailable?: boolean;
  readonly multiMoveAvailable?: boolean;
  readonly pinNotationAvailable?: boolean;
  readonly localNetsAvailable?: boolean;
  readonly annotationLayoutsAvailable?: boolean;
  readonly annotationLabelStylesAvailable?: boolean;
  readonly onSelect?: (span: Span) => void;
  readonly onOpenGraphic?: (view: Graphic) => void;
  /** Send appearance changes to the engine; true once its source edits were applied. */
  readonly onPresentation?: (node: ChangeNode, presentation: Presentation, clear: readonly string[]) => boolean;
  readonly onPresentations?: (changes: readonly PresentationChange[]) => boolean;
  /** Send a state-machine edit (new transition, reconnection, new state or interrupt). */
  readonly onFsmEdit?: FsmEditSender;
  /** The layout model to draw from; the canvas keeps its own when none is given. */
  readonly model?: LayoutModel;
  /** The viewport's world bounds and scale; without them the drawing stands at scale 1 over its extents. */
  readonly world?: { readonly bounds: Bounds; readonly scale: number | ScaleSource; readonly panning?: boolean };
  /** Asked to open an editor (double click, context menu, Alt+Enter, Shift-click on a wire…). */
  readonly onOpen?: (opening: CanvasOpening) => void;
  /** Editors hosted on the canvas, given the selection and the change senders. */
  readonly renderEditors?: (editing: CanvasEditing) => ReactNode;
  /** Whether states and interrupts can be added (the shortcut sheet lists "S / I"). */
  readonly stateEditingAvailable?: boolean;
  /** Told the extents of every new layout, for the viewport to grow its bounds and fit. */
  readonly onExtents?: (extents: readonly Rect[], positions?: FollowPositions) => void;
  /** Instance, bundle and module placement editing. */
  readonly editing?: DiagramEditing;
  /** Told how many buttons the canvas adds outside the toolbar's host (which the toolbar counts itself). */
  readonly onExtraCount?: (count: number) => void;
  /** Sends a block edit (group, rename, ungroup); without it the diagram shows no block tools. */
  readonly onBlockEdit?: (edit: BlockEdit, revision: number | null) => boolean;
}

const EMPTY_VIEWS: readonly Graphic[] = [];
const EMPTY_COUNTERS: readonly Counter[] = [];
const EMPTY_LIBRARY: readonly Definition[] = [];
const NO_CHILDREN: ReadonlyMap<string, readonly Graphic[]> = new Map();
const NO_PARENTS: readonly ParentMachine[] = [];
const MARGIN = 48;
const NO_SPELLINGS: Readonly<Record<string, string>> = {};

const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const positive = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);

/** A marker id of the view: ids may hold colons, which break `url(#…)` references. */
export const markerId = (view: Pick<Graphic, "id">) => `arrow-${view.id.replace(/:/g, "-")}`;

export function DiagramCanvas(props: DiagramCanvasProps): ReactElement {
  const { graphic } = props;
  const [failure, setFailure] = useState<{ view: Graphic; message: string } | null>(null);
  const failed = failure !== null && failure.view === graphic ? failure.message : null;
  const stale = props.stale === true;
  const section = useRef<HTMLElement | null>(null);
  const { onOpenGraphic } = props;
  const openView = useCallback(
    (view: Graphic) => {
      keepKeyboardOnDiagram(section.current);
      onOpenGraphic?.(view);
    },
    [onOpenGraphic],
  );
  const opened = onOpenGraphic ? { ...props, onOpenGraphic: openView } : props;
  return (
    <section
      ref={section}
      className={`diagram engineering-diagram${stale ? " stale" : ""}`}
      aria-label={`${graphic.kind === "fsm" ? "FSM" : "Structure"} diagram`}
      aria-busy={stale}
    >
      <ViewNavigation {...opened} />
      {props.graphic.kind === "fsm" ? <Breadcrumb graphic={graphic} parents={props.parents ?? NO_PARENTS} onOpen={opened.onOpenGraphic} /> : null}
      {failed !== null ? (
        <div className="diagram-failure" role="alert">{`This diagram could not be drawn: ${failed}`}</div>
      ) : (
        <DrawingBoundary key={graphic.id} onError={(message) => setFailure({ view: graphic, message })}>
          <Drawing {...opened} onFailure={(message) => setFailure({ view: graphic, message })} />
        </DrawingBoundary>
      )}
    </section>
  );
}

class DrawingBoundary extends Component<{ children: ReactNode; onError: (message: string) => void }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch(error: unknown) {
    this.props.onError(error instanceof Error ? error.message : String(error));
  }
  override render() {
    return this.state.failed ? null : this.props.children;
  }
}

/** The views related to the shown one: a block view's parent and machines, a machine's smallest block. */
export function relatedViews(graphic: Graphic, graphics: readonly Graphic[]): Graphic[] {
  if (graphic.block) {
    const { parent, machines } = graphic.block;
    const out: Graphic[] = [];
    const up = graphics.find((v) => v.id === parent);
    if (up && up.id !== graphic.id) out.push(up);
    for (const id of machines) {
      const machine = graphics.find((v) => v.id === id);
      if (machine && !out.includes(machine)) out.push(machine);
    }
    return out;
  }
  if (graphic.kind === "fsm") {
    let best: Graphic | null = null;
    for (const v of graphics) {
      if (!v.block || !v.block.machines.includes(graphic.id)) continue;
      const size = v.block.scope.end - v.block.scope.start;
      if (!best || size < best.block!.scope.end - best.block!.scope.start) best = v;
    }
    return best ? [best] : [];
  }
  return [];
}

function ViewNavigation({ graphic, graphics = EMPTY_VIEWS, onOpenGraphic }: DiagramCanvasProps): ReactElement | null {
  const related = useMemo(() => relatedViews(graphic, graphics), [graphic, graphics]);
  if (related.length === 0 || !onOpenGraphic) return null;
  return (
    <nav className="diagram-view-links" aria-label="HDL block views">
      {related.map((view) => (
        <button key={view.id} type="button" onClick={() => onOpenGraphic(view)}>
          {`${view.kind === "fsm" ? "FSM" : "Implementation"} · ${view.title}`}
        </button>
      ))}
    </nav>
  );
}

function Breadcrumb({ graphic, parents, onOpen }: { graphic: Graphic; parents: readonly ParentMachine[]; onOpen?: ((view: Graphic) => void) | undefined }): ReactElement | null {
  if (parents.length === 0) return null;
  const spell = (view: Graphic, key: string) => view.spellings?.[key] ?? key;
  return (
    <nav className="fsm-breadcrumb" aria-label="Parent state machines">
      {parents.map((p) => {
        const state = p.graphic.nodes.find((n) => n.id === p.state);
        return (
          <button key={`${p.graphic.id}\n${p.state}`} type="button" onClick={() => onOpen?.(p.graphic)}>
            {`↑ ${spell(p.graphic, p.graphic.fsm?.state ?? "")} / ${state ? spell(p.graphic, state.label) : p.state}`}
          </button>
        );
      })}
      <span>{graphic.spellings?.[graphic.fsm?.state ?? ""] ?? graphic.fsm?.state ?? ""}</span>
    </nav>
  );
}

interface DrawingProps extends DiagramCanvasProps {
  readonly onFailure: (message: string) => void;
}

const indexes = new WeakMap<DiagramLayout, LayoutIndex>();
function indexOf(layout: DiagramLayout): LayoutIndex {
  let index = indexes.get(layout);
  if (!index) indexes.set(layout, (index = layoutIndex(layout)));
  return index;
}

interface Bounds {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

function worldBounds(layout: DiagramLayout): Bounds {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const e of layout.extents) {
    left = Math.min(left, e.x);
    top = Math.min(top, e.y);
    right = Math.max(right, e.x + e.width);
    bottom = Math.max(bottom, e.y + e.height);
  }
  if (!Number.isFinite(left)) return { left: 0, top: 0, right: 320, bottom: 200 };
  return { left: left - MARGIN, top: top - MARGIN, right: right + MARGIN, bottom: bottom + MARGIN };
}

function Drawing(props: DrawingProps): ReactElement | null {
  const { graphic, onFailure } = props;
  const graphics = props.graphics ?? EMPTY_VIEWS;
  const counters = props.counters ?? EMPTY_COUNTERS;
  const childMachines = props.childMachines ?? NO_CHILDREN;
  // Objects whose records only moved their spans are not drawn again: their handlers read the
  // current view's span when called.
  const shownView = useRef(graphic);
  shownView.current = graphic;
  const spanOf = useCallback((kind: "node" | "edge", id: string) => spanIn(shownView.current, kind, id), []);
  // The host's senders are new functions at each of its renders: the drawing holds stable ones that
  // call the latest, and a view opened from a kept state is the current snapshot's.
  const host = useRef(props);
  host.current = props;
  const select = useCallback((span: Span) => host.current.onSelect?.(span), []);
  const openView = useCallback((view: Graphic) => {
    const { onOpenGraphic, graphics: views } = host.current;
    onOpenGraphic?.(views?.find((v) => v.id === view.id) ?? view);
  }, []);
  const onSelect = props.onSelect ? select : undefined;
  const onOpenGraphic = props.onOpenGraphic ? openView : undefined;
  const stale = props.stale === true;
  const preferences = usePreferences();
  const showHidden = preferences.diagram.showHidden;
  const grid = preferences.diagram.grid;
  const own = useRef<LayoutModel | null>(null);
  const model = props.model ?? (own.current ??= new LayoutModel());
  // The route and outline editors' previews, drawn through the layout.
  const [routePreview, setRoutePreview] = useState<RoutePreview | null>(null);
  const [nodePreview, setNodePreview] = useState<NodePreview | null>(null);
  const [editingShape, setEditingShape] = useState(false);
  // The latest gesture that asked for the route editor.
  const [routeRequest, setRouteRequest] = useState<RouteRequest | null>(null);
  const input = useMemo(
    () => ({
      view: graphic, views: graphics, counters, childMachines,
      // A machine's names, labels and boxes are sized by the widths the page draws its text at.
      ...(graphic.kind === "fsm" ? { measure: pageMeasure() } : {}),
      preferences: { grid: grid.spacing, fontScale: preferences.fsm.fontScale, showHidden },
      routePreview, nodePreview,
    }),
    [graphic, graphics, counters, childMachines, grid.spacing, preferences.fsm.fontScale, showHidden, routePreview, nodePreview],
  );
  const editor = useDiagramEditing({
    graphic, graphics, revision: props.revision, stale, grid: grid.spacing, batch: props.multiMoveAvailable === true, model, input,
    onSelect, onPresentation: props.onPresentation, onPresentations: props.onPresentations,
    onCancelled: () => machine.setMessage(null),
    // The canvas's own forms open here; the others are the host's.
    onOpen: (opening) =>
      opening.kind === "route"
        ? setRouteRequest({ wire: opening.wire, action: opening.action, point: opening.point, ...(opening.index !== undefined ? { index: opening.index } : {}) })
        : opening.kind === "appearance" || opening.kind === "contact-appearance"
          ? open(opening)
          : props.onOpen?.(opening),
    onOpenGraphic: props.onOpenGraphic, panning: props.world?.panning === true, routePreviewing: routePreview !== null, onCloseEditors: () => setOpening(null),
    editingShape,
  });
  // A drag's preview stands over an outline being edited.
  const previewed = editor.nodePreview !== null || editor.pending.length > 0;
  // A large view's placement and routing take seconds: they go on between tasks and the view
  // draws once they are done, as a transition, so that making its thousands of elements yields to
  // the page too.
  const [, routingDone] = useState(0);
  const slices = useRef<SlicedRouting | null>(null);
  // Its first routing starts in a task of its own: the render that mounts the view only sets it up.
  slices.current ??= new SlicedRouting(() => startTransition(() => routingDone((n) => n + 1)), undefined, undefined, true);
  const layout = model.layout(
    previewed ? { ...input, nodePreview: editor.nodePreview ?? input.nodePreview, pending: editor.pending } : input,
    { stale, dragging: editor.dragging, routing: slices.current },
  );
  const routingPending = model.routingPending;
  useEffect(() => {
    const routing = slices.current!;
    // Mounted again after a cleanup dropped the routing: it starts over.
    if (model.routingPending && !routing.pending) routingDone((n) => n + 1);
    return () => routing.stop();
  }, [model]);
  const failure = model.failure;
  useEffect(() => {
    if (failure !== null) onFailure(failure);
  }, [failure, onFailure]);
  const onExtents = props.onExtents;
  // The layout that stands in while the view's own is made in later tasks: for a machine shown first,
  // or a structure view whose first routing goes on, the empty one.
  const standIn = routingPending && (graphic.kind === "fsm" || layout.extents.length === 0);
  useLayoutEffect(() => {
    // The world bounds hold still while a drag runs; they take the drag's result once it ends.
    // Told before the browser draws: a new layout drawn at the old bounds and then at the grown
    // ones would pay the browser's style, layout and paint of every element twice.
    // Nor are the bounds of a stand-in told: the view's first placement waits for its own drawing.
    if (!editor.dragging && !standIn) onExtents?.(layout.extents, layout);
  }, [layout.extents, onExtents, editor.dragging, standIn]);

  const drawing = useRef<SVGSVGElement | null>(null);
  const machineInput = {
    graphic, layout, stale, drawing, revision: props.revision, onFsmEdit: props.onFsmEdit, onPresentation: props.onPresentation,
    onSelect, annotationLayouts: props.annotationLayoutsAvailable, annotationLabelStyles: props.annotationLabelStylesAvailable,
    onGestureCancelled: editor.clearMessage,
  };
  const machine = useMachineEditing(machineInput);
  const [overlay, setOverlay] = useState<SVGGElement | null>(null);
  const [labelOverlay, setLabelOverlay] = useState<SVGGElement | null>(null);
  const [frontOverlay, setFrontOverlay] = useState<SVGGElement | null>(null);
  const dragLayer = useRef<SVGSVGElement | null>(null);
  const curvePoints = useMemo(() => selectedIndices(editor.selection, "curve-point"), [editor.selection]);
  const wirePoints = useMemo(() => selectedIndices(editor.selection, "point"), [editor.selection]);
  const [hovered, setHovered] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  useEffect(() => {
    setHovered(null);
    setFocused(null);
  }, [graphic.id]);
  const highlighted = stale ? null : (hovered ?? focused);
  const net = useMemo(
    () => ({
      enter: (key: string | null) => key !== null && setHovered(key),
      leave: (key: string | null) => setHovered((v) => (v === key ? null : v)),
      focus: (key: string | null) => key !== null && setFocused(key),
      blur: (key: string | null) => setFocused((v) => (v === key ? null : v)),
    }),
    [],
  );

  // The appearance form open over the drawing; a new view closes it.
  const [opening, setOpening] = useState<AppearanceOpening | null>(null);
  const [appearanceMessage, setAppearanceMessage] = useState<string | null>(null);
  useEffect(() => {
    setOpening(null);
    setAppearanceMessage(null);
  }, [graphic.id]);
  const open = useCallback((next: AppearanceOpening) => setOpening(next), []);
  const svgRef = useCallback(
    (element: SVGSVGElement | null) => {
      drawing.current = element;
      editor.svg(element);
    },
    [editor.svg],
  );

  const bounds = useMemo(() => worldBounds(layout), [layout]);
  // A zoom resizes the drawing and re-renders the few parts drawn at the scale, not the drawing.
  const scaleSource = useScaleSource(props.world?.scale);
  // A large structure view in a viewport mounts what is near the screen, and more as it scrolls.
  // The rest goes in idle time once the view has settled: no gesture, preview or routing going on.
  const settled = !stale && !previewed && !routingPending && routePreview === null && nodePreview === null && props.world?.panning !== true;
  useDrawingSize(drawing, props.world?.bounds ?? bounds, scaleSource, failure === null, settled);
  const area = useMountedArea(
    drawing, props.world !== undefined && graphic.kind !== "fsm" && layout.allRoutes.length >= MOUNT_NEAR_WIRES, editor.dragging, scaleSource,
    settled, layout.routes.length + layout.bundleRoutes.length + layout.nodes.length + layout.nets.junctions.length,
  );
  const chosen = useMemo(() => selectedObjects(editor.selection), [editor.selection]);

  const editors = useDiagramEditors({
    graphic, graphics, layout, revision: props.revision ?? null, stale, library: props.library ?? EMPTY_LIBRARY, language: props.language ?? "sv",
    editing: props.editing, selection: editor.selection, clearSelection: () => editor.editing(layout).select([], NO_PRIMARIES),
    busy: routePreview !== null || nodePreview !== null,
  });
  // A transition taken for editing by its curve is the selection and the primary transition.
  const editingEdge = machine.editingEdge;
  useEffect(() => {
    if (editingEdge !== null) editor.editing(layout).select([{ kind: "transition", id: editingEdge }], { transition: editingEdge, node: null, wire: null });
  }, [editingEdge]);
  const actions = useObjectActions({
    view: graphic, layout, selection: editor.selection, primaries: editor.primaries, stale, openAppearance: open,
    openRouteAppearance: (wire) => setRouteRequest({ wire, action: "appearance", point: null }),
  });
  // The outline editor tells whether it is open: the object actions and the gestures stand aside meanwhile.
  const actionsShapeEditing = actions.onShapeEditing;
  const onShapeEditing = useCallback((open: boolean) => {
    setEditingShape(open);
    actionsShapeEditing(open);
  }, [actionsShapeEditing]);

  const index = indexOf(layout);
  // The toolbar counts the buttons in its host; the "HDL block views" buttons stand outside it.
  const outside = props.onOpenGraphic ? relatedViews(graphic, graphics).length : 0;
  const onExtraCount = props.onExtraCount;
  useEffect(() => onExtraCount?.(outside), [outside, onExtraCount]);

  // F fits the selection.
  useFitSelection(() => selectionTargets(layout, graphic, editor.selection, editor.primaries, scaleSource.current));
  // Kept while equal, so that a new snapshot with the same spellings does not redraw every object.
  const spellings = useShared(graphic.spellings ?? NO_SPELLINGS);
  useReportEditorOpen(opening !== null || editingShape || routePreview !== null || machine.pending !== null || machine.field !== null || editors.open);
  // A preview's wires whose drawing changed only in its geometry are not drawn again: their
  // elements take it here, and all of it again once the drawing settles.
  const [wireWriter] = useState(() => new WireWriter());
  const [handed] = useState(() => new PreviewedWires());
  const preview = isPreviewLayout(layout);
  const clearance = Math.max(2, ...layout.allRoutes.map((w) => positive(w.route?.stroke_width) ?? (w.connection ? 2.8 : 1.5)));
  useLayoutEffect(() => {
    if (preview || wireWriter.unsettled) {
      for (const w of layout.allRoutes) {
        if (w.path === null) continue;
        const key = wireKey(w);
        // A drag frame moves a few of the view's wires: the others were handed this geometry already.
        if (preview && handed.same(key, w, layout, clearance)) continue;
        wireWriter.show(key, geometryOf(w, layout, clearance), preview);
      }
    }
    if (!preview) handed.clear();
  });
  if (failure !== null) return null;
  const marker = markerId(graphic);
  const shown = props.world?.bounds ?? bounds;
  const textSize = layout.textSize;
  const arrowSize = Math.max(10, 0.7 * textSize);
  const context: DrawContext = {
    index,
    layout, graphic, graphics, counters, spellings, marker, bounds, clearance, highlighted, showHidden, gate: machine.gate, net,
    language: props.language ?? "sv", grid: grid.spacing, onSelect, spanOf,
    onCreateTransition: machine.onCreateTransition, machine, overlay, labelOverlay,
    open, pinNotation: props.pinNotationAvailable !== false, chosen,
    canvas: editor.editing(layout), picks: { curvePoints, frontLabel: editor.primaries.label, frontOverlay },
    wires: wireWriter, preview,
  };
  const presentationContext = {
    view: graphic, input, model, grid: grid.spacing, stale, batch: props.multiMoveAvailable === true,
    onPresentation: props.onPresentation ?? null, onPresentations: props.onPresentations ?? null, message: setAppearanceMessage,
  };
  const sendAppearance = (node: ChangeNode, presentation: Presentation, clear: readonly string[]) =>
    applyPresentation(presentationContext, node, presentation, clear);
  const editing: EditingProps = {
    layout, view: graphic, stale, scale: scaleSource.current, drawing, revision: props.revision ?? null,
    send: (changes) => applyPresentations(presentationContext, changes),
    onRoutePreview: setRoutePreview, onNodePreview: setNodePreview, prepareRoutePreview: (p) => model.prepare({ ...input, routePreview: p }),
    request: routeRequest, points: canvasPoints(context.canvas, wirePoints),
  };
  const closeAppearance = (focus: FocusTarget) => {
    setOpening(null);
    restoreFocus(drawing.current, focus);
  };
  const fsm = graphic.kind === "fsm";
  editor.attach({ layout, origin: [shown.left, shown.top], get scale() { return scaleSource.current; } });
  // The machine's own handlers beside the gestures'; a click a gesture suppressed reaches neither.
  const machineSvg = fsm ? machine.svg : null;
  const svgHandlers = machineSvg
    ? {
        ...machineSvg,
        ...editor.handlers,
        onClickCapture: (event: MouseEvent<SVGSVGElement>) => {
          editor.handlers.onClickCapture(event);
          if (!event.isPropagationStopped()) machineSvg.onClickCapture(event);
        },
      }
    : editor.handlers;
  return (
    <div className="diagram-viewport">
      {editor.message !== null ? (
        <div className="diagram-gesture-message" role="alert">
          {editor.message}
        </div>
      ) : null}
      {editors.overlay}
      <AppearanceHost
        opening={opening}
        view={graphic}
        views={graphics}
        layout={layout}
        counters={counters}
        language={props.language ?? "sv"}
        stale={stale}
        send={sendAppearance}
        onClose={closeAppearance}
        onOpen={open}
        message={appearanceMessage}
      />
      {actions.element}
      <AtScale source={scaleSource}>{(scale) => <OutlineEditing {...editing} scale={scale} shapeRequest={actions.shapeRequest} onEditing={onShapeEditing} />}</AtScale>
      {routingPending ? (
        <div className="diagram-routing-warning" role="status">
          {graphic.kind === "fsm" ? "Updating diagram…" : "Routing wires…"}
        </div>
      ) : layout.unrouted > 0 && routePreview === null ? (
        <div className="diagram-routing-warning" role="status">
          {`${layout.unrouted} connections could not be routed. Separate overlapping blocks or move their ports.`}
        </div>
      ) : null}
      {layout.topology.issues.length > 0 ? (
        <details className="bundle-diagnostics">
          <summary>{`${layout.topology.issues.length} bundle issues`}</summary>
          <ul>
            {layout.topology.issues.map((issue, i) => (
              <li key={i}>{issue}</li>
            ))}
          </ul>
        </details>
      ) : null}
      <MachineTools editing={machine} input={machineInput} />
      <DragLayer.Provider value={dragLayer}>
        <div className="diagram-drawing-clip">
          <div className="diagram-drawing-zoom">
            <svg
              {...svgHandlers}
              ref={svgRef}
              className="diagram-drawing"
              xmlns="http://www.w3.org/2000/svg"
              role="group"
              tabIndex={0}
              aria-label="Interactive source-owned graph"
              viewBox={`${shown.left} ${shown.top} ${shown.right - shown.left} ${shown.bottom - shown.top}`}
            >
              <defs>
                <marker id={marker} viewBox="0 0 10 10" refX={9} refY={5} markerWidth={arrowSize} markerHeight={arrowSize} markerUnits="userSpaceOnUse" orient="auto-start-reverse">
                  <path d="M0 0 L10 5 L0 10 Z" fill="var(--theme-signal, #b9c9dd)" />
                </marker>
                <marker id={`${marker}-bundle`} viewBox="0 0 10 10" refX={8} refY={5} markerWidth={7} markerHeight={7} markerUnits="userSpaceOnUse" orient="auto-start-reverse">
                  <path d="M0 0 L10 5 L0 10 Z" fill="var(--theme-accent, #baa5ef)" />
                </marker>
              </defs>
              {fsm ? null : <AtScale source={scaleSource}>{(scale) => <GridView id={`grid-${marker}`} grid={grid} zoom={scale} bounds={shown} />}</AtScale>}
              <Chunks kind={WIRES} items={layout.routes} context={{ context, offset: 0 }} area={area} />
              <Chunks kind={WIRES} items={layout.bundleRoutes} context={{ context, offset: layout.routes.length }} area={area} />
              <NetJunctions junctions={layout.nets.junctions} routeOfNet={index.routeOfNet} highlighted={highlighted} area={area} />
              {fsm ? null : <BundleContacts context={context} />}
              {fsm ? <CompositeGroups layout={layout} gate={machine.gate} /> : null}
              {fsm ? <Transitions context={context} /> : null}
              <Chunks kind={NODES} items={layout.nodes} context={{ context, childMachines, onOpen: onOpenGraphic, focused: props.focusedRegion }} area={area} />
              {fsm ? <AtScale source={scaleSource}>{(scale) => <GroupOutlines layout={layout} scale={scale} />}</AtScale> : null}
              <MachineLayer editing={machine} input={machineInput} marker={marker} overlay={frontOverlay} frontLabel={editor.primaries.label} showHidden={showHidden} />
              {editors.badges}
              <g className="diagram-label-overlay" ref={setLabelOverlay} />
              <g className="diagram-selection-overlay">
                <AtScale source={scaleSource}>{(scale) => <EditOverlay editing={editor} layout={layout} scale={scale} stale={stale} />}</AtScale>
              </g>
              <g className="diagram-edit-overlay" ref={setOverlay} />
              <AtScale source={scaleSource}>{(scale) => <RouteEditing {...editing} scale={scale} />}</AtScale>
              <g className="diagram-front-label-overlay" ref={setFrontOverlay} />
            </svg>
            <DragLayerSvg drawing={drawing} holder={dragLayer} shown={shown} />
          </div>
        </div>
      </DragLayer.Provider>
      {editor.sheet ? (
        <ShortcutSheet
          view={graphic}
          pinNotation={props.pinNotationAvailable === true}
          stateEditing={props.stateEditingAvailable ?? machine.editable}
          onClose={editor.closeSheet}
        />
      ) : null}
      {props.renderEditors?.(editor.editing(layout))}
      {props.onBlockEdit ? (
        <DiagramBlockTools
          graphic={graphic} graphics={graphics} selection={editor.selection} revision={props.revision ?? null} stale={stale}
          regroupAvailable={props.regroupAvailable === true} drawing={drawing} onEdit={props.onBlockEdit} onOpen={props.onOpenGraphic}
        />
      ) : null}
    </div>
  );
}

interface NetHandlers {
  readonly enter: (key: string | null) => void;
  readonly leave: (key: string | null) => void;
  readonly focus: (key: string | null) => void;
  readonly blur: (key: string | null) => void;
}

/** Lookups of one layout, built once per layout. */
interface LayoutIndex {
  readonly nodes: ReadonlyMap<string, ViewNode>;
  /** States by label, for transitions that name them so. */
  readonly states: ReadonlyMap<string, ViewNode>;
  /** The route record of each net's first wire: its junction dots take its colour and width. */
  readonly routeOfNet: ReadonlyMap<string, SignalRoute | null>;
}

function layoutIndex(layout: DiagramLayout): LayoutIndex {
  const nodes = new Map<string, ViewNode>();
  const states = new Map<string, ViewNode>();
  for (const n of layout.nodes) {
    if (!nodes.has(n.id)) nodes.set(n.id, n);
    if (n.kind === "state" && !states.has(n.label)) states.set(n.label, n);
  }
  const routeOfNet = new Map<string, SignalRoute | null>();
  for (const w of layout.allRoutes) if (!routeOfNet.has(w.net)) routeOfNet.set(w.net, w.route);
  return { nodes, states, routeOfNet };
}

interface DrawContext {
  readonly index: LayoutIndex;
  readonly layout: DiagramLayout;
  readonly graphic: Graphic;
  readonly graphics: readonly Graphic[];
  readonly counters: readonly Counter[];
  readonly spellings: Readonly<Record<string, string>>;
  readonly marker: string;
  readonly bounds: { left: number; top: number; right: number; bottom: number };
  readonly clearance: number;
  readonly highlighted: string | null;
  readonly showHidden: boolean;
  /** Whether analysis is behind the text: read when an object acts, so that its flip redraws none. */
  readonly gate: StaleGate;
  readonly net: NetHandlers;
  readonly language: Language;
  readonly grid: number;
  readonly onSelect: ((span: Span) => void) | undefined;
  /** The current view's span of a node or edge (stable; read when a handler runs). */
  readonly spanOf: (kind: "node" | "edge", id: string) => Span | undefined;
  /** Starts drawing a transition from a state (state-machine editing only). */
  readonly onCreateTransition: ((from: string, point: Point) => void) | undefined;
  readonly machine: MachineEditing;
  readonly overlay: SVGGElement | null;
  readonly labelOverlay: SVGGElement | null;
  /** Opens an appearance form over the drawing. */
  readonly open: (opening: AppearanceOpening) => void;
  readonly pinNotation: boolean;
  /** What is selected, by kind; compared through the objects' own props, not as shared input. */
  readonly chosen: SelectedObjects;
  /** The canvas's selection (read when called), and what the transitions show of it. */
  readonly canvas: CanvasEditing;
  readonly picks: MachinePicks;
  /** Writes a preview's wire geometry into the wires' elements (stable). */
  readonly wires: WireWriter;
  /** Whether the layout is a preview: a wire whose geometry alone changed is then not drawn again. */
  readonly preview: boolean;
}

/** The selected nodes and wires, and per block its selected contact keys as one text. */
interface SelectedObjects {
  readonly nodes: ReadonlySet<string>;
  readonly wires: ReadonlySet<string>;
  readonly contacts: ReadonlyMap<string, string>;
}

function selectedObjects(items: readonly SelectionItem[]): SelectedObjects {
  const nodes = new Set<string>(), wires = new Set<string>();
  const contacts = new Map<string, string>();
  for (const item of items) {
    if (item.kind === "node") nodes.add(item.id);
    else if (item.kind === "wire") wires.add(item.id);
    else if (item.kind === "contact") contacts.set(item.node, `${contacts.get(item.node) ?? ""}${item.port}\n`);
  }
  return { nodes, wires, contacts };
}


const netEvents = (net: NetHandlers, key: string | null) => ({
  onPointerEnter: () => net.enter(key),
  onPointerLeave: () => net.leave(key),
  onFocus: () => net.focus(key),
  onBlur: () => net.blur(key),
});

/** The contact's context menu and Alt+Enter open its appearance form. */
const contactOpening = (context: DrawContext, node: string, port: string) => ({
  onContextMenu: (event: { preventDefault: () => void }) => {
    if (context.gate.stale) return;
    event.preventDefault();
    context.open({ kind: "contact-appearance", node, port });
  },
  onKeyDown: (event: { key: string; altKey: boolean; preventDefault: () => void; stopPropagation: () => void }) => {
    if (event.key !== "Enter" || !event.altKey || context.gate.stale) return;
    event.preventDefault();
    event.stopPropagation();
    context.open({ kind: "contact-appearance", node, port });
  },
});

const activate = (run: () => void) => ({
  onClick: run,
  onKeyDown: (event: { key: string; preventDefault: () => void }) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      run();
    }
  },
});

const DASH: Readonly<Record<string, string>> = { dashed: "8 5", dotted: "2 4", "dash-dot": "8 4 2 4", "dash-dot-dot": "8 4 2 4 2 4" };
/** The sheet's dashes of an unresolved wire's line (".graph-edge.unresolved .signal-line"), when its route sets none. */
const UNRESOLVED_DASH = "4 3";

const sameXY = (a: { readonly x: number; readonly y: number }, b: { readonly x: number; readonly y: number }) => a.x === b.x && a.y === b.y;

const NO_GAPS: readonly { readonly x: number; readonly y: number }[] = [];
/** A wire's key among the drawing's wires: a bundle wire's connection, else its edge. */
const wireKey = (w: WireEntry): string => w.connection?.id ?? w.edge.id;
const stubTexts = new WeakMap<WireEntry, string>();
const stubText = (wire: WireEntry) => {
  let text = stubTexts.get(wire);
  if (text === undefined) stubTexts.set(wire, (text = JSON.stringify(localNetStubs(wire.geometry))));
  return text;
};

/**
 * Whether a wire draws the same in two layouts: what its drawing reads of the layout beyond its
 * entry's records, compared field by field (a drag compares every wire of the view per frame).
 */
function sameWireDrawing(a: WireEntry, la: DiagramLayout, b: WireEntry, lb: DiagramLayout, preview: boolean): boolean {
  if (a === b && la === lb) return true;
  if (a.net !== b.net || a.fromOwner !== b.fromOwner || a.node !== b.node || a.local !== b.local) return false;
  if (!a.local || stubText(a) === stubText(b)) {
    // A preview's geometry, its line's gaps with it, is written outside React (see WireWriter).
    if (preview && a.path !== null && b.path !== null) return true;
  } else return false;
  if (a.path !== b.path || !sameXY(a.from, b.from) || !sameXY(a.to, b.to)) return false;
  // A layout keeps the gap list of a wire whose gaps did not change.
  return (la.nets.gaps.get(a.edge.id) ?? NO_GAPS) === (lb.nets.gaps.get(b.edge.id) ?? NO_GAPS);
}

/** How far from a crossing its gap reaches along the wire. */
const gapRadius = (clearance: number) => Math.max(4, clearance);

/** What a wire's breaks keep of its look: its dashes run on past them, a bundle's markers stay at its ends. */
const lineLook = (w: WireEntry): LineLook => ({
  dash: DASH[w.route?.stroke_style ?? ""] ?? (w.edge.valid ? undefined : UNRESOLVED_DASH),
  ends: w.connection !== undefined,
});

/** A drawn wire's geometry in a layout, as its elements hold it. */
function geometryOf(w: WireEntry, layout: DiagramLayout, clearance: number) {
  const line = brokenLine(w.path!, layout.nets.gaps.get(w.edge.id) ?? NO_GAPS, gapRadius(clearance), lineLook(w));
  return wireGeometry(w.path!, w.from, w.to, w.connection !== undefined, line);
}

/**
 * What each wire's geometry was made of when a preview last handed it to the wire writer: handing
 * the same again during a preview writes nothing, and making it costs more than this comparison.
 */
class PreviewedWires {
  readonly #last = new Map<string, { path: string; fx: number; fy: number; tx: number; ty: number; bundle: boolean; gaps: readonly unknown[]; clearance: number; dash: string | undefined }>();

  /** Whether the wire's geometry is made of what it was the last time; it is recorded as shown either way. */
  same(key: string, w: WireEntry, layout: DiagramLayout, clearance: number): boolean {
    const path = w.path!;
    // A layout keeps the gap list of a wire whose gaps did not change.
    const gaps = layout.nets.gaps.get(w.edge.id) ?? NO_GAPS;
    const bundle = w.connection !== undefined;
    const dash = gaps.length === 0 ? undefined : lineLook(w).dash;
    const last = this.#last.get(key);
    if (last === undefined) {
      this.#last.set(key, { path, fx: w.from.x, fy: w.from.y, tx: w.to.x, ty: w.to.y, bundle, gaps, clearance, dash });
      return false;
    }
    const same = last.path === path && last.fx === w.from.x && last.fy === w.from.y && last.tx === w.to.x && last.ty === w.to.y &&
      last.bundle === bundle && last.gaps === gaps && (gaps.length === 0 || (last.clearance === clearance && last.dash === dash));
    if (!same) {
      last.path = path;
      last.fx = w.from.x;
      last.fy = w.from.y;
      last.tx = w.to.x;
      last.ty = w.to.y;
      last.bundle = bundle;
      last.gaps = gaps;
      last.clearance = clearance;
      last.dash = dash;
    }
    return same;
  }

  clear(): void {
    this.#last.clear();
  }
}

/** The inputs every object's drawing shares, equal when nothing they draw by has changed. */
// The other views and the counters are not among them: a node's pins read them only for their
// automatic clock edges, compared per node.
function sameShared(a: DrawContext, b: DrawContext): boolean {
  return (
    a.marker === b.marker && a.clearance === b.clearance && a.spellings === b.spellings && a.showHidden === b.showHidden &&
    a.gate === b.gate && a.net === b.net && a.language === b.language && a.grid === b.grid && a.onSelect === b.onSelect &&
    a.open === b.open && a.pinNotation === b.pinNotation &&
    a.onCreateTransition === b.onCreateTransition
  );
}

interface WireProps {
  readonly wire: WireEntry;
  readonly index: number;
  readonly context: DrawContext;
  readonly lit: boolean;
  readonly selected: boolean;
}

/** After a keystroke, the old records paired with the new ones the layout carried them to. */
const pairsOf = (layout: DiagramLayout) => carriedFrom(layout)?.swap ?? null;

function sameWire(a: WireProps, b: WireProps): boolean {
  if (a.index !== b.index || a.lit !== b.lit || a.selected !== b.selected || !sameShared(a.context, b.context)) return false;
  const pairs = pairsOf(b.context.layout);
  return sameRecord(a.wire.edge, b.wire.edge, pairs) && sameRecord(a.wire.route, b.wire.route, pairs) &&
    sameRecord(a.wire.connection, b.wire.connection, pairs) &&
    sameWireDrawing(a.wire, a.context.layout, b.wire, b.context.layout, b.context.preview);
}

const Wire = memo(WireDrawing, sameWire);

/** A run of wires: the drawing's context and where the list stands among all wires. */
interface WireRun {
  readonly context: DrawContext;
  readonly offset: number;
}

const wireProps = (w: WireEntry, i: number, run: WireRun): WireProps => ({
  wire: w, index: run.offset + i, context: run.context, lit: w.net === run.context.highlighted, selected: run.context.chosen.wires.has(w.edge.id),
});

/** Views of this many wires or more mount only what is near the screen. */
const MOUNT_NEAR_WIRES = 128;

// The box of a wire's drawing: its ends and path, with room for its labels and end marks.
const wireBoxes = new WeakMap<WireEntry, Area>();
function wireBox(w: WireEntry): Area {
  let box = wireBoxes.get(w);
  if (box) return box;
  let left = Math.min(w.from.x, w.to.x), right = Math.max(w.from.x, w.to.x);
  let top = Math.min(w.from.y, w.to.y), bottom = Math.max(w.from.y, w.to.y);
  const parts = w.path !== null ? pathPoints(w.path) : [];
  for (const part of parts ?? []) {
    for (const p of part) {
      left = Math.min(left, p.x);
      right = Math.max(right, p.x);
      top = Math.min(top, p.y);
      bottom = Math.max(bottom, p.y);
    }
  }
  // A path that is not plain point text still draws: it is taken as meeting every area.
  box = parts !== null && [left, right, top, bottom].every(Number.isFinite)
    ? { left: left - WIRE_ROOM, top: top - WIRE_ROOM, right: right + WIRE_ROOM, bottom: bottom + WIRE_ROOM }
    : { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity };
  wireBoxes.set(w, box);
  return box;
}
const WIRE_ROOM = 256;

const WIRES: ChunkKind<WireEntry, WireRun> = {
  key: wireKey,
  same: (a, ia, ca, b, ib, cb) => sameWire(wireProps(a, ia, ca), wireProps(b, ib, cb)),
  draw: (w, i, run) => <Wire key={wireKey(w)} {...wireProps(w, i, run)} />,
  // A selected wire stays mounted wherever it is: it keeps the keyboard and its marks off screen.
  meets: (w, run, area) => run.context.chosen.wires.has(w.edge.id) || meets(wireBox(w), area),
};

function WireDrawing({ wire, context, index, lit, selected }: WireProps): ReactElement {
  const { layout, marker, clearance, spellings, net } = context;
  const edge = wire.edge;
  const bundle = wire.connection;
  const route: SignalRoute | null = wire.route;
  const classes = ["graph-edge"];
  if (bundle) classes.push("bundle-edge");
  if (!edge.valid) classes.push("unresolved");
  if (selected) classes.push("selected-signal");
  if (lit) classes.push("net-highlight");
  const name = bundle ? bundle.bundle.name : (spellings[edge.label] ?? edge.label);
  const target = wire.to;
  const targetNode = context.index.nodes.get(wire.node);
  const destination = targetNode ? displayName(targetNode, spellings) : wire.node;
  const pin = edge.to_port ?? destination;
  // Its geometry as its elements hold it; during a preview these values are written outside React.
  const geometry = wire.path !== null ? geometryOf(wire, layout, clearance) : wireGeometry("", wire.from, wire.to, bundle !== undefined);
  const key = wireKey(wire);
  const root = useRef<SVGGElement>(null);
  const writer = context.wires;
  useLayoutEffect(() => {
    if (wire.path !== null) writer.drawn(key, root.current!, geometry);
    else writer.forget(key, root.current!);
  });
  useLayoutEffect(() => {
    const element = root.current!;
    return () => writer.forget(key, element);
  }, [key, writer]);
  // The route's own width when it sets one, else the style sheet's; inline so it wins over it.
  const base = positive(route?.stroke_width) ?? (bundle ? 2.8 : 1.2);
  const width = base + (selected ? 1 : lit ? 0.7 : 0);
  const dash = DASH[route?.stroke_style ?? ""];
  const direction = bundle?.direction;
  const blockOf = (id: string) => BLOCK_KINDS.has(context.index.nodes.get(id)?.kind ?? "");
  const stubs = wire.local ? localNetStubs(wire.geometry) : null;
  return (
    <g
      ref={root}
      className={classes.join(" ")}
      data-local-net={wire.local ? "true" : undefined}
      data-net-key={wire.net}
      data-bundle-edge={bundle?.id}
      data-direction={direction}
      data-signal-edge={edge.id}
      data-signal={edge.label}
      data-display-name={name}
      data-from={edge.from}
      data-to={edge.to}
      data-from-port={edge.from_port ?? undefined}
      data-to-port={edge.to_port ?? undefined}
      role="button"
      {...staleTab(context.gate)}
      aria-pressed={selected}
      aria-label={bundle ? `Inspect ${name} connection to ${destination}` : `Select signal ${name} to ${pin}`}
      {...netEvents(net, wire.net)}
      {...activate(() => {
        const at = context.spanOf("edge", edge.id);
        if (at) context.onSelect?.(at);
      })}
    >
      <desc>{name}</desc>
      {wire.path !== null ? (
        <>
          <path
            className={bundle ? "signal-line bundle-line" : "signal-line"}
            d={geometry[0] as string}
            fill="none"
            markerStart={bundle && direction !== "forward" ? `url(#${marker}-bundle)` : undefined}
            markerEnd={bundle && direction !== "reverse" ? `url(#${marker}-bundle)` : undefined}
            style={{ stroke: str(route?.stroke), strokeWidth: width, strokeDasharray: dash }}
          />
          <path className="signal-hit" d={wire.path} fill="none" stroke="transparent" strokeWidth={12} />
        </>
      ) : (
        <text className="signal-route-unavailable" x={target.x - 16} y={target.y - 10}>
          !
        </text>
      )}
      {bundle ? (
        <rect className="signal-start" x={geometry[2]} y={geometry[3]} width={6} height={6} />
      ) : (
        <circle className="signal-start" cx={geometry[2]} cy={geometry[3]} r={2.2} />
      )}
      <rect className="signal-end" x={geometry[4]} y={geometry[5]} width={bundle ? 6 : 4} height={bundle ? 6 : 4} />
      {stubs
        ? (
            [
              [blockOf(wire.fromOwner), wire.from, stubs.from],
              [blockOf(wire.node), wire.to, stubs.to],
            ] as const
          ).map(([onBlock, contact, end], i) =>
            onBlock ? <LocalNetLabel key={i} contact={contact} end={end} text={spellings[edge.label] ?? edge.label} /> : null,
          )
        : null}
    </g>
  );
}

function LocalNetLabel({ contact, end, text }: { contact: { x: number; y: number }; end: { x: number; y: number }; text: string }): ReactElement {
  const horizontal = contact.y === end.y;
  const left = end.x < contact.x;
  const x = horizontal ? contact.x + (left ? -8 : 8) : contact.x + 8;
  const y = horizontal ? contact.y - 8 : (contact.y + end.y) / 2 + 4;
  return (
    <g className="local-net-label" pointerEvents="none">
      <path d={`M${end.x - 3} ${end.y - 3} L${end.x + 3} ${end.y + 3}`} />
      <text x={x} y={y} textAnchor={horizontal ? (left ? "end" : "start") : "middle"} fontSize={12} style={{ fill: "var(--theme-foreground, #dce5f2)" }}>
        {text}
      </text>
    </g>
  );
}

function BundleContacts({ context }: { context: DrawContext }): ReactElement | null {
  const { layout, highlighted, showHidden, net } = context;
  if (layout.topology.nodes.length === 0) return null;
  const kindOf = (id: string) => context.index.nodes.get(id)?.kind ?? "";
  // Every other terminal's box, against which a contact's name takes a free row.
  const terminals: { id: string; x: number; y: number }[] = [];
  for (const [id, p] of layout.ports) terminals.push({ id, ...p });
  return (
    <>
      {layout.topology.nodes.map((t) => {
        const at = layout.ports.get(t.id);
        if (!at) return null;
        const node = context.index.nodes.get(t.id);
        const look: Presentation = node?.presentation ?? {};
        const hidden = look.hidden === true;
        if (hidden && !showHidden) return null;
        const kinds = t.signals.map(kindOf);
        const direction = bundleContactDirection(kinds);
        const width = positive(look.width) ?? 28, height = positive(look.height) ?? 18;
        const symbol = bundleSymbol(direction, width, height);
        const size = (positive(look.font_size) ?? 12) * (positive(look.font_scale) ?? 1);
        const name = t.bundle.name;
        const textWidth = 0.7 * size * [...name].length;
        const allOut = kinds.length > 0 && kinds.every((k) => OUTPUT_KINDS.has(k));
        const someDirected = kinds.some((k) => OUTPUT_KINDS.has(k) || INPUT_KINDS.has(k));
        const x = allOut ? width + 8 : someDirected ? -8 - textWidth : 8;
        const obstacles: Rectangle[] = terminals
          .filter((o) => o.id !== t.id)
          .map((o) => ({ x: o.x - at.x - 40, y: o.y - at.y - 12, width: 80, height: 24 }));
        const offset = bundleLabelOffset(
          { x, y: -1.2 * size, width: textWidth, height: 1.2 * size, top: -height / 2 - 7, bottom: height / 2 + size + 7 },
          obstacles,
          context.grid,
        );
        const key = JSON.stringify(["bundle", t.bundle.id]);
        const classes = ["bundle-contact"];
        if (context.chosen.nodes.has(t.id)) classes.push("selected-signal");
        if (key === highlighted) classes.push("net-highlight");
        return (
          <g
            key={t.id}
            className={classes.join(" ")}
            transform={`translate(${at.x} ${at.y})`}
            opacity={hidden ? 0.45 : undefined}
            data-net-key={key}
            data-bundle-node={t.bundle.id}
            data-node-id={t.id}
            role="button"
            {...staleTab(context.gate)}
            aria-label={`Inspect ${name} bundle`}
            {...netEvents(net, key)}
            onDoubleClick={() => context.gate.stale || context.open({ kind: "appearance", node: t.id })}
          >
            <polygon
              points={symbol.points.map((p) => p.join(",")).join(" ")}
              style={{ fill: look.transparent === true ? "none" : str(look.fill), stroke: str(look.stroke), strokeWidth: num(look.stroke_width) }}
            />
            {look.text_hidden === true ? null : (
              <text x={x} y={offset} textAnchor="start" fontSize={size}>
                {name}
              </text>
            )}
          </g>
        );
      })}
    </>
  );
}

/** What the transitions of one render share: the canvas's context and the handlers' latest callbacks. */
interface TransitionRun {
  readonly context: DrawContext;
  readonly actions: { readonly current: TransitionActions };
}

function transitionStateName(context: DrawContext, id: string): string {
  const node = stateNodeOf(context, id);
  return node ? displayName(node, context.spellings) : (context.spellings[id] ?? id);
}

const transitionName = (edge: Edge, context: DrawContext) => `${transitionStateName(context, edge.from)} to ${transitionStateName(context, edge.to)}`;

/** A transition's props, or null where it has no curve (nothing is drawn). */
function transitionProps(edge: Edge, index: number, run: TransitionRun): TransitionEntryProps | null {
  const { context } = run;
  const { layout, machine } = context;
  const curve = layout.curveGeometry.get(edge.id);
  if (!curve) return null;
  return {
    edge,
    name: transitionName(edge, context),
    curve,
    label: layout.labels.get(edge.id),
    holdState: edge.from === edge.to ? transitionStateName(context, edge.from) : null,
    from: machine.states.get(edge.from),
    to: machine.states.get(edge.to),
    index,
    holdAngle: layout.holdAngles.get(edge.id),
    editing: machine.editingEdge === edge.id,
    gate: machine.gate,
    showHidden: context.showHidden,
    marker: context.marker,
    overlay: context.overlay,
    canApply: machine.canApply,
    reconnectable: machine.editable,
    ...transitionPicks(context.picks, edge.id),
    actions: run.actions,
  };
}

const stateNodeOf = (context: DrawContext, id: string) => context.index.nodes.get(id) ?? context.index.states.get(id);

/**
 * Whether a transition's names read alike: the same state records under the same spellings, else by
 * the names of its two ends (which give its name and its hold state's), none of them written out.
 */
const sameNames = (edge: Edge, x: DrawContext, y: DrawContext) =>
  (x.spellings === y.spellings && stateNodeOf(x, edge.from) === stateNodeOf(y, edge.from) && stateNodeOf(x, edge.to) === stateNodeOf(y, edge.to)) ||
  (transitionStateName(x, edge.from) === transitionStateName(y, edge.from) && transitionStateName(x, edge.to) === transitionStateName(y, edge.to));

/**
 * Whether a transition draws alike in two renders. Mostly the very same record at the same place
 * with every input it reads the same object (a redraw after one edit of a large machine), or a
 * record alike but for its spans (those after the edit moved): found without making its props.
 * Anything else is told as its own memo tells it.
 */
function sameTransition(a: Edge, ia: number, ca: TransitionRun, b: Edge, ib: number, cb: TransitionRun): boolean {
  const x = ca.context, y = cb.context;
  const id = a.id;
  if (
    ia === ib && ca.actions === cb.actions &&
    x.machine.gate === y.machine.gate && x.showHidden === y.showHidden && x.marker === y.marker && x.overlay === y.overlay &&
    x.machine.canApply === y.machine.canApply && x.machine.editable === y.machine.editable &&
    x.layout.curveGeometry.get(id) === y.layout.curveGeometry.get(id) && x.layout.labels.get(id) === y.layout.labels.get(id) &&
    Object.is(x.layout.holdAngles.get(id), y.layout.holdAngles.get(id)) &&
    x.machine.states.get(a.from) === y.machine.states.get(a.from) && x.machine.states.get(a.to) === y.machine.states.get(a.to) &&
    (x.machine.editingEdge === id) === (y.machine.editingEdge === id) &&
    x.picks.curvePoints.get(id) === y.picks.curvePoints.get(id) &&
    (x.picks.frontLabel === `transition:${id}`) === (y.picks.frontLabel === `transition:${id}`) &&
    (x.picks.frontLabel !== `transition:${id}` || x.picks.frontOverlay === y.picks.frontOverlay) &&
    (a === b || (id === b.id && alikeRecords(a, b))) && sameNames(a, x, y)
  ) return true;
  const p = transitionProps(a, ia, ca), q = transitionProps(b, ib, cb);
  return p === null || q === null ? p === q : sameTransitionEntry(p, q);
}

const TRANSITIONS: ChunkKind<Edge, TransitionRun> = {
  key: (edge) => edge.id,
  same: sameTransition,
  draw: (edge, index, run) => {
    const props = transitionProps(edge, index, run);
    return props ? <TransitionEntry key={edge.id} {...props} /> : null;
  },
};

/**
 * The machine's transitions, drawn in runs: a redraw after one edit of a large machine visits
 * the runs holding what changed, not an element per transition.
 */
function Transitions({ context }: { context: DrawContext }): ReactElement {
  const { layout, machine } = context;
  const actions = useRef<TransitionActions | null>(null);
  actions.current = {
    machine, onSelect: context.onSelect, onAppearance: (transition) => context.open({ kind: "transition-appearance", transition }), canvas: context.canvas,
    edgeOf: (id) => layout.transitions.find((e) => e.id === id),
  };
  return (
    <GestureCancelled.Provider value={machine.cancelled}>
      <Chunks kind={TRANSITIONS} items={layout.transitions} context={{ context, actions: actions as { readonly current: TransitionActions } }} />
    </GestureCancelled.Provider>
  );
}

interface NodeProps {
  readonly node: ViewNode;
  readonly context: DrawContext;
  readonly childMachines: ReadonlyMap<string, readonly Graphic[]>;
  readonly onOpen?: ((view: Graphic) => void) | undefined;
  /** What the node's drawing reads of the layout but its place, as text. */
  readonly signature: string;
  readonly place: string;
  /** The highlighted net when it meets this node, else null. */
  readonly lit: string | null;
  readonly look: Presentation | null | undefined;
  readonly selected: boolean;
  /** The node's selected contact keys, each followed by a line break. */
  readonly contacts: string;
  /** The automatic clock edges of its pins, as text (the one thing drawn that reads the other views and spans). */
  readonly clocks: string;
}

interface NodeShape {
  readonly signature: string;
  /** Where the node stands: a move changes this alone, and redraws only the node's own element. */
  readonly place: string;
  /** Every net met at the node's contacts. */
  readonly nets: ReadonlySet<string>;
}

// A hover redraws the canvas with a new highlighted net, and a drag frame lays the view out anew:
// what a node's drawing reads of its layout is worked out once per record it reads, kept by its
// block's record (or its terminal's place), so that a layout taking over the last one's records
// (every drag frame, a keystroke's carried layout) finds it again for every node but the moved.
interface KnownShape {
  readonly id: string;
  readonly kind: string;
  readonly contacts: ReadonlyMap<string, PlacedContact> | undefined;
  readonly contactNets: DiagramLayout["contactNets"];
  readonly feedback: ReadonlySet<string> | undefined;
  readonly shape: NodeShape;
}
const nodeShapes = new WeakMap<object, KnownShape>();

function nodeShape(node: ViewNode, layout: DiagramLayout): NodeShape {
  const block = layout.blocks.get(node.id);
  const port = block ? undefined : layout.ports.get(node.id);
  const record = block ?? port;
  const contacts = layout.contacts.get(node.id);
  const feedback = layout.feedback.contacts.get(node.id);
  const known = record ? nodeShapes.get(record) : undefined;
  if (
    known && known.id === node.id && known.kind === node.kind && known.contacts === contacts &&
    known.contactNets === layout.contactNets && known.feedback === feedback
  ) return known.shape;
  const met = new Set<string>();
  const netsAt = (pin: string) => {
    const nets = layout.contactNets.get(JSON.stringify([node.id, pin]));
    if (!nets) return "";
    for (const key of nets) met.add(key);
    return [...nets].join(",");
  };
  let signature: string;
  let place = "-";
  if (block) {
    place = `${block.x},${block.y}`;
    // A state's drawing reads its place (its gestures work in the drawing's coordinates).
    signature = `${node.kind === "state" || node.kind === "interrupt" ? place : ""}|${block.width},${block.height}|${block.operationGlyph}|${block.shapeKind}|${JSON.stringify(block.labels)}|`;
    for (const [key, c] of contacts ?? []) signature += `${key}:${c.x},${c.y},${c.rawX},${c.rawY},${c.dx},${c.dy}@${netsAt(c.name)};`;
    signature += [...(feedback ?? [])].join(",");
  } else {
    if (port) place = `${port.x},${port.y}`;
    signature = port ? `@${netsAt("")}` : "-";
  }
  const shape = { signature, place, nets: met };
  if (record) nodeShapes.set(record, { id: node.id, kind: node.kind, contacts, contactNets: layout.contactNets, feedback, shape });
  return shape;
}

/** The names of a block's contacts in their order, kept per contact map (a drag frame asks for every node's). */
const contactNames = new WeakMap<ReadonlyMap<string, PlacedContact>, readonly string[]>();
const NO_NAMES: readonly string[] = [];
function namesOf(contacts: ReadonlyMap<string, PlacedContact> | undefined): readonly string[] {
  if (!contacts) return NO_NAMES;
  let names = contactNames.get(contacts);
  if (!names) contactNames.set(contacts, (names = [...contacts.values()].map((c) => c.name)));
  return names;
}

/** A node's signature and highlighted net: its geometry, its contacts and the nets met at them. */
function nodeSignature(node: ViewNode, layout: DiagramLayout, highlighted: string | null): Pick<NodeProps, "signature" | "place" | "lit" | "look"> {
  const { signature, place, nets } = nodeShape(node, layout);
  const lit = highlighted !== null && nets.has(highlighted) ? highlighted : null;
  return { signature, place, lit, look: layout.blocks.get(node.id)?.presentation };
}

/**
 * Records alike for drawing: the same fields, nested ones by their text (a layout writes a fresh
 * record per block, a dragged one with its new place, which the node's element draws alone).
 */
const sameLook = (a: Presentation | null | undefined, b: Presentation | null | undefined) => {
  if (a === b) return true;
  const x = (a ?? {}) as Record<string, unknown>, y = (b ?? {}) as Record<string, unknown>;
  let count = 0;
  for (const key in x) {
    count++;
    if (key === "x" || key === "y") continue;
    const u = x[key], v = y[key];
    if (u !== v && (typeof u !== "object" || typeof v !== "object" || JSON.stringify(u) !== JSON.stringify(v))) return false;
  }
  for (const key in y) if (--count < 0 || !(key in x)) return false;
  return true;
};

const sameNode = (a: ViewNode, b: ViewNode, pairs: ReadonlyMap<object, object> | null) => sameRecord(a, b, pairs);

/** Whether a node's drawing inside its placed element is the same: all it reads but its place. */
const sameBody = (a: NodeProps, b: NodeProps) => {
  if (a.signature !== b.signature || a.lit !== b.lit || a.clocks !== b.clocks || a.selected !== b.selected || a.contacts !== b.contacts) return false;
  if (a.onOpen !== b.onOpen || !sameShared(a.context, b.context)) return false;
  const pairs = pairsOf(b.context.layout);
  return sameNode(a.node, b.node, pairs) && sameLook(a.look, b.look) &&
    (a.childMachines === b.childMachines || sameApartFromSpans(a.childMachines.get(a.node.id), b.childMachines.get(b.node.id))) &&
    sameRecord(a.context.layout.recognised.get(a.node.id), b.context.layout.recognised.get(b.node.id), pairs) &&
    sameApartFromSpans(a.context.layout.names.get(a.node.id), b.context.layout.names.get(b.node.id));
};

const sameNodeElement = (a: NodeProps, b: NodeProps) => a.place === b.place && sameBody(a, b);
const NodeElement = memo(NodeDrawing, sameNodeElement);

/** A run of nodes: the drawing's context and what the nodes read beside it. */
interface NodeRun {
  readonly context: DrawContext;
  readonly childMachines: ReadonlyMap<string, readonly Graphic[]>;
  readonly onOpen: ((view: Graphic) => void) | undefined;
  readonly focused: string | null | undefined;
}

// Each node's props per render, worked out once: a run compares the last render's props with
// this one's, and draws with them.
const nodePropsOf = new WeakMap<NodeRun, Map<ViewNode, NodeProps>>();

function nodeProps(node: ViewNode, run: NodeRun): NodeProps {
  let known = nodePropsOf.get(run);
  if (!known) nodePropsOf.set(run, (known = new Map()));
  let props = known.get(node);
  if (!props) known.set(node, (props = nodePropsAnew(node, run)));
  return props;
}

function nodePropsAnew(node: ViewNode, run: NodeRun): NodeProps {
  const { context } = run;
  const { layout, chosen } = context;
  return {
    node, context, childMachines: run.childMachines, onOpen: run.onOpen,
    selected: chosen.nodes.has(node.id) || node.id === run.focused,
    contacts: chosen.contacts.get(node.id) ?? "",
    clocks: clockEdgesOf(node, namesOf(layout.contacts.get(node.id)), context.graphics, context.counters, context.language),
    ...nodeSignature(node, layout, context.highlighted),
  };
}

/** Whether a node's drawing may show in an area: its block, or the terminal with room for its name. */
function nodeMeets(node: ViewNode, layout: DiagramLayout, area: Area): boolean {
  const block = layout.blocks.get(node.id);
  if (block) {
    const w = block.width + NODE_ROOM, h = block.height + NODE_ROOM;
    return meets({ left: block.x - w, top: block.y - h, right: block.x + w, bottom: block.y + h }, area);
  }
  const port = layout.ports.get(node.id);
  if (!port || !Number.isFinite(port.x) || !Number.isFinite(port.y)) return true;
  return meets({ left: port.x - TERMINAL_ROOM, top: port.y - NODE_ROOM, right: port.x + TERMINAL_ROOM, bottom: port.y + NODE_ROOM }, area);
}
const NODE_ROOM = 64;
const TERMINAL_ROOM = 1024;

/**
 * Whether a node's props are made of the same values in two runs: the same record, the same
 * layout records under its id, and runs alike in all the props read. Most nodes of a drag frame
 * are so, and telling it costs less than making their props to compare.
 */
function sameNodeInputs(a: ViewNode, ca: NodeRun, b: ViewNode, cb: NodeRun): boolean {
  if (a !== b || !sameNodeRuns(ca, cb)) return false;
  const la = ca.context.layout, lb = cb.context.layout, id = a.id;
  return la.blocks.get(id) === lb.blocks.get(id) && la.ports.get(id) === lb.ports.get(id) &&
    la.contacts.get(id) === lb.contacts.get(id) && la.feedback.contacts.get(id) === lb.feedback.contacts.get(id) &&
    la.recognised.get(id) === lb.recognised.get(id) && la.names.get(id) === lb.names.get(id);
}

/** The run each run was last found alike to for its nodes, or not. */
const nodeRunsAlike = new WeakMap<NodeRun, { readonly other: NodeRun; readonly alike: boolean }>();

/** Whether two runs agree in all their nodes' props read beside the nodes' own records (asked per node, told once). */
function sameNodeRuns(ca: NodeRun, cb: NodeRun): boolean {
  const known = nodeRunsAlike.get(cb);
  if (known?.other === ca) return known.alike;
  const x = ca.context, y = cb.context;
  const alike = ca.childMachines === cb.childMachines && ca.onOpen === cb.onOpen && ca.focused === cb.focused && x.chosen === y.chosen &&
    x.highlighted === y.highlighted && x.graphics === y.graphics && x.counters === y.counters && x.language === y.language &&
    sameShared(x, y) && x.layout.contactNets === y.layout.contactNets;
  nodeRunsAlike.set(cb, { other: ca, alike });
  return alike;
}

const NODES: ChunkKind<ViewNode, NodeRun> = {
  key: (node) => node.id,
  same: (a, _ia, ca, b, _ib, cb) => sameNodeInputs(a, ca, b, cb) || sameNodeElement(nodeProps(a, ca), nodeProps(b, cb)),
  draw: (node, _i, run) => <NodeElement key={node.id} {...nodeProps(node, run)} />,
  meets: (node, run, area) =>
    run.context.chosen.nodes.has(node.id) || run.context.chosen.contacts.has(node.id) || node.id === run.focused || nodeMeets(node, run.context.layout, area),
};
const NodeBody = memo(NodeBodyDrawing, sameBody);

function NodeDrawing(props: NodeProps): ReactElement | null {
  const { node, context, selected } = props;
  const { layout, spellings, highlighted, showHidden, net } = context;
  if (node.kind === "bundle") return null;
  const block = layout.blocks.get(node.id);
  const port = block ? null : layout.ports.get(node.id);
  if (!block && !port) return null;
  const look: Presentation = block?.presentation ?? node.presentation ?? {};
  const hidden = look.hidden === true;
  if (hidden && !showHidden) return null;
  const x = block ? block.x : port!.x;
  const y = block ? block.y : port!.y;
  const name = displayName(node, spellings);
  const terminal = !block && (INPUT_KINDS.has(node.kind) || OUTPUT_KINDS.has(node.kind));
  const nets = terminal ? layout.contactNets.get(JSON.stringify([node.id, ""])) : undefined;
  const netKey = nets && nets.size === 1 ? [...nets][0]! : null;
  const classes = ["graph-node", `kind-${node.kind}`];
  if (selected) classes.push("selected");
  if (netKey !== null && netKey === highlighted) classes.push("net-highlight");
  return (
    <g
      className={classes.join(" ")}
      transform={`translate(${x} ${y})`}
      opacity={hidden ? 0.45 : undefined}
      data-node-id={node.id}
      data-world-x={x}
      data-world-y={y}
      data-net-key={netKey ?? undefined}
      role="button"
      {...staleTab(context.gate)}
      aria-label={`Go to ${name} in source`}
      {...(terminal ? netEvents(net, netKey) : {})}
      {...activate(() => {
        const at = context.spanOf("node", node.id);
        if (at) context.onSelect?.(at);
      })}
      onDoubleClick={(event) => {
        if (!context.gate.stale && !(event.target as Element).closest?.(".schematic-contact")) context.open({ kind: "appearance", node: node.id });
      }}
    >
      <NodeBody {...props} />
    </g>
  );
}

/** What a node draws inside its placed element, in the node's own coordinates. */
function NodeBodyDrawing({ node, context, childMachines, onOpen, contacts }: NodeProps): ReactElement {
  const { layout, spellings, showHidden } = context;
  const block = layout.blocks.get(node.id);
  const look: Presentation = block?.presentation ?? node.presentation ?? {};
  const name = displayName(node, spellings);
  const counter = layout.recognised.get(node.id);
  const terminal = !block && (INPUT_KINDS.has(node.kind) || OUTPUT_KINDS.has(node.kind));
  const description = counter ? `${name}: recognized ${counter.output} counter` : name;
  return (
    <>
      <desc>{description}</desc>
      {block && node.kind === "state" ? (
        <StateNode
          node={node}
          shape={block}
          name={layout.names.get(node.id)}
          label={name}
          children={childMachines.get(node.id) ?? []}
          gate={context.gate}
          showHidden={showHidden}
          {...(onOpen ? { onOpen } : {})}
          {...(context.onCreateTransition ? { onCreate: (p: Point) => context.onCreateTransition!(node.id, p) } : {})}
        />
      ) : block && node.kind === "interrupt" ? (
        <StateNode
          node={node} shape={block} name={undefined} label={name} children={[]} gate={context.gate} showHidden={showHidden}
          {...(context.onCreateTransition ? { onCreate: (p: Point) => context.onCreateTransition!(node.id, p) } : {})}
        />
      ) : block ? (
        <StructureBlock node={node} block={block} counter={counter} context={context} contacts={contacts} />
      ) : terminal ? (
        <Terminal node={node} look={look} name={name} />
      ) : (
        <>
          <circle className="floating-signal-end" r={4} style={{ fill: str(look.fill), stroke: str(look.stroke) }} />
          <text x={8} y={-8}>
            {name}
          </text>
        </>
      )}
    </>
  );
}

function Terminal({ node, look, name }: { node: ViewNode; look: Presentation; name: string }): ReactElement {
  const output = node.kind === "output" || node.kind === "out";
  const symbol = terminalSymbol(node.kind);
  const length = [...name].length;
  return (
    <>
      <rect
        className="terminal-hit"
        x={output ? -5 : -Math.max(42, 8 * length + 16)}
        y={-12}
        width={output ? Math.max(50, 8 * length + 52) : Math.max(50, 8 * length + 24)}
        height={24}
        fill="transparent"
      />
      <polygon className="module-port" points={symbol.points.map((p) => p.join(",")).join(" ")} style={{ fill: str(look.fill), stroke: str(look.stroke) }} />
      <text className="terminal-name" x={OUTPUT_KINDS.has(node.kind) ? 42 : symbol.extent.left - 8} y={4} textAnchor={OUTPUT_KINDS.has(node.kind) ? "start" : "end"}>
        {name}
      </text>
    </>
  );
}

/** A pin name in its mark's label style; without one the style sheet's colour and size 12. */
function pinLabelStyle(mark: PinMark | null): CSSProperties | undefined {
  const style = mark?.styles?.label;
  if (!style) return undefined;
  const props: CSSProperties = textStyleProps(textStyle(style, 12, ""));
  if (props.fill === "") delete props.fill;
  return props;
}


function StructureBlock({ node, block, counter, context, contacts }: { node: ViewNode; block: BlockGeometry; counter: Counter | undefined; context: DrawContext; contacts: string }): ReactElement {
  const look = block.presentation ?? {};
  const w = block.width, h = block.height;
  const shaped = isShaped(look.shape);
  const title = blockTitle(node, counter !== undefined);
  const size = (positive(look.font_size) ?? 12) * (positive(look.font_scale) ?? 1);
  const room = w - (node.kind === "instance" ? 56 : 24);
  const compress = 7 * [...title].length > room && room > 0;
  const textColor = str(look.text_color);
  return (
    <>
      <BlockShape presentation={look} width={w} height={h} />
      {block.operationGlyph ? (
        <text className="operator-glyph" textAnchor="middle" dominantBaseline="central" fontSize={0.3 * Math.min(w, h)} style={{ fill: textColor }}>
          {block.operationGlyph}
        </text>
      ) : null}
      {shaped ? null : <line className="block-divider" x1={-w / 2} y1={-h / 2 + 30} x2={w / 2} y2={-h / 2 + 30} />}
      <text
        className="block-name"
        x={-w / 2 + 12}
        y={titleBaseline(h, shaped, context.grid)}
        textLength={compress ? room : undefined}
        lengthAdjust={compress ? "spacingAndGlyphs" : undefined}
        style={{
          fill: textColor,
          fontFamily: str(look.font_family),
          fontSize: size,
          fontWeight: look.bold === true ? "bold" : undefined,
          fontStyle: look.italic === true ? "italic" : undefined,
          display: look.text_hidden === true ? "none" : undefined,
        }}
      >
        {title}
      </text>
      <Contacts node={node} block={block} counter={counter} shaped={shaped} context={context} chosen={contacts} />
      {counter ? (
        <g className="diagram-counter-symbol" transform="translate(-12 -4)">
          <rect x={-15} y={-8} width={44} height={55} />
          <path d="M-25 3 H-15 L-8 8 L-15 13 M-25 26 H-15 M29 34 H39" fill="none" />
          <text x={7} y={16} textAnchor="middle">
            +1
          </text>
        </g>
      ) : null}
    </>
  );
}

function Contacts(
  { node, block, counter, shaped, context, chosen }: { node: ViewNode; block: BlockGeometry; counter: Counter | undefined; shaped: boolean; context: DrawContext; chosen: string },
): ReactElement {
  const { layout, highlighted, net, graphics, counters, language } = context;
  const placed = [...(layout.contacts.get(node.id)?.values() ?? [])];
  const list = [...placed.filter((c) => !c.right), ...placed.filter((c) => c.right)];
  const look = block.presentation ?? {};
  const readWrite = layout.feedback.contacts.get(node.id);
  const background =
    look.transparent === true
      ? "var(--theme-background, #101722)"
      : (str(look.fill) ?? (node.kind === "instance" ? "var(--theme-unitFill, #302b20)" : "var(--theme-hdlFill, #162e32)"));
  // How far a contact's hit circle may reach before it meets its neighbour's (the sheet caps it at 7
  // screen pixels).
  const radius = (c: PlacedContact) => {
    let nearest = Infinity;
    for (const o of list) if (o !== c) nearest = Math.min(nearest, Math.hypot(o.x - c.x, o.y - c.y));
    return Math.max(0.5, (nearest - 1) / 2);
  };
  return (
    <>
      {list.map((c) => {
        const key = contactKey(c);
        const room = radius(c);
        const nets = layout.contactNets.get(JSON.stringify([node.id, c.name]));
        const netKey = nets && nets.size === 1 ? [...nets][0]! : null;
        // Bundle pin labels are keyed by the pin's own key, not by the contact's side.
        const bundlePin = block.labels[c.name] !== undefined;
        const display = bundlePin ? block.labels[c.name]! : c.name;
        const rw = readWrite?.has(c.name) === true;
        const role = pinRole(node, c.name, c.right, rw);
        const classes = [bundlePin ? "bundle-pin schematic-contact" : "schematic-contact"];
        if (chosen.includes(`${key}\n`)) classes.push("selected-contact");
        if (netKey !== null && netKey === highlighted) classes.push("net-highlight");
        const horizontal = c.dx !== 0;
        const mark = look.pin_marks?.[key] ?? null;
        const automatic = automaticClockEdge(node, c.name, graphics, counters, language);
        let label: { x: number; y: number; anchor: "start" | "end" };
        // Inside a plain block the name clears the pin's notation, however large its mark draws it.
        const drawn = notationGeometry(mark, role, automatic);
        if (horizontal && !shaped) label = { x: -c.dx * Math.max(10, drawn.width + 4), y: 4, anchor: c.dx > 0 ? "end" : "start" };
        else if (horizontal) label = { x: c.dx * 16, y: -7, anchor: c.dx > 0 ? "start" : "end" };
        else label = { x: 8, y: 16 * c.dy + 4, anchor: "start" };
        const width = counter && c.right && c.name === counter.output && counter.width ? counter.width : null;
        const shown = width === null ? display : `${display}${/^\[.*\]$/.test(width) ? width : `[${width}]`}`;
        return (
          <g
            key={key}
            className={classes.join(" ")}
            transform={`translate(${c.x} ${c.y})`}
            data-pin={c.name}
            data-display-name={display}
            data-net-key={netKey ?? undefined}
            data-contact-key={key}
            data-normal-x={c.dx}
            data-normal-y={c.dy}
            data-contact-role={rw ? "read-write" : role}
            role="button"
            {...staleTab(context.gate)}
            aria-label={bundlePin ? `Inspect ${display} on ${node.display_name ?? node.label}` : `Move ${c.name} contact on ${node.display_name ?? node.label}`}
            aria-keyshortcuts={context.pinNotation ? "Alt+Enter" : undefined}
            {...netEvents(net, netKey)}
            {...(context.pinNotation && !bundlePin ? contactOpening(context, node.id, key) : {})}
          >
            <circle className="contact-hit" r={Math.min(7, room)} style={{ "--contact-room": `${room}px` } as CSSProperties} fill="transparent" />
            <path className="contact-stub" d={`M${c.rawX - c.x} ${c.rawY - c.y} H0 V0 L${10 * c.dx} ${10 * c.dy}`} fill="none" />
            <PinNotation
              mark={mark}
              role={role}
              automatic={automatic}
              dx={c.dx}
              dy={c.dy}
              x={0}
              y={0}
              background={background}
            />
            <rect className="contact-mark" x={bundlePin ? -3 : -2} y={bundlePin ? -3 : -2} width={bundlePin ? 6 : 4} height={bundlePin ? 6 : 4} />
            <text className="pin-name" x={label.x} y={label.y} textAnchor={label.anchor} fontSize={12} style={pinLabelStyle(mark)}>
              {shown}
            </text>
          </g>
        );
      })}
    </>
  );
}
