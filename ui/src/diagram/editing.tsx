// The canvas's gestures: selecting, the marquee, cycling, dragging and resizing nodes, moving the
// selection, keyboard moves and the one-shot cancel. A gesture previews through the layout input
// (node preview and pending changes) and ends through the change senders; the drawing changes for
// good only when the engine's edit comes back as a new view.
import {
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactElement,
  type ReactNode,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import type { Graphic, Presentation, Span } from "../records/snapshot.ts";
import { contactKey } from "./contacts.ts";
import { BLOCK_KINDS, type ChangeNode, type DiagramLayout, type LayoutInput, type LayoutModel, type NodePreview, type PresentationChange } from "./layout.ts";
import {
  applyPresentation,
  applyPresentations,
  compositeMove,
  followers as followersOf,
  machineMove,
  MAX_WAYPOINTS,
  type MovePlan,
  type PresentationContext,
  routable,
  structureMove,
  UNROUTABLE,
} from "./presentation.ts";
import {
  arrowDirection,
  type Box,
  CYCLE_RANK,
  type CycleEntry,
  cycleNext,
  cycleOrder,
  type Geometry,
  type HitShape,
  hitShapes,
  itemKey,
  keepSelection,
  keyStep,
  marqueeBox,
  marqueeTargets,
  mergeItems,
  minimumHeight,
  movedBeyond,
  NO_PRIMARIES,
  type Primaries,
  resized,
  type SelectionItem,
  selectionStep,
  type XY,
} from "./selection.ts";
import { snap } from "./snap.ts";
import {
  CONNECTIONS_NOT_SAVED,
  contactArrow,
  contactSlide,
  contactStep,
  grabSegment,
  NO_CONTACT_ROOM,
  POINTS_NOT_REMOVED,
  segmentChanges,
  SELECTION_EDIT_NEEDS_UPDATE,
  withoutPoints,
} from "./wire-drag.ts";
import { capturePointer, oneShotCancel, placementEpoch } from "./fsm-pointer.ts";
import { GROUP_NOT_SAVED, groupChildView } from "./fsm-groups.tsx";

export const SELECTION_NOT_MOVED = "This selection cannot be moved here. The previous layout is unchanged.";
export const SELECTION_NEEDS_UPDATE = "Update or reload HDL Vorlen to move the whole selection. The layout is unchanged.";

/**
 * An editor the canvas's gestures ask for: the appearance forms open on the canvas itself, the
 * others (route editor, bundle inspector) go to the host, which renders them (see `renderEditors`).
 */
export type CanvasOpening =
  | { readonly kind: "appearance"; readonly node: string }
  | {
      readonly kind: "route";
      readonly wire: string;
      readonly action: "insert" | "menu" | "insert-middle" | "reset" | "select-point";
      readonly point: { x: number; y: number } | null;
      /** The waypoint "select-point" selects. */
      readonly index?: number;
    }
  | { readonly kind: "contact-appearance"; readonly node: string; readonly port: string }
  | { readonly kind: "bundle"; readonly node: string; readonly port: string | null };

/** What editors hosted on the canvas read and drive: read when called, never kept. */
export interface CanvasEditing {
  readonly view: Graphic;
  readonly layout: DiagramLayout;
  readonly selection: readonly SelectionItem[];
  readonly primaries: Primaries;
  /** The senders' context: `applyPresentation(editing.presentation(), …)`. */
  readonly presentation: () => PresentationContext;
  readonly select: (items: readonly SelectionItem[], primaries?: Partial<Primaries>) => void;
  readonly setNodePreview: (preview: NodePreview | null) => void;
  readonly message: (text: string | null) => void;
  /** Gives the keyboard back to the primary object (next frame), else to the drawing. */
  readonly restoreFocus: () => void;
}

export interface EditingInputs {
  readonly graphic: Graphic;
  readonly graphics: readonly Graphic[];
  readonly revision: number | undefined;
  readonly stale: boolean;
  readonly grid: number;
  readonly batch: boolean;
  readonly model: LayoutModel;
  /** The layout input without previews or pending changes. */
  readonly input: LayoutInput;
  readonly onSelect?: ((span: Span) => void) | undefined;
  readonly onPresentation?: ((node: ChangeNode, presentation: Presentation, clear: readonly string[]) => boolean) | undefined;
  readonly onPresentations?: ((changes: readonly PresentationChange[]) => boolean) | undefined;
  readonly onOpen?: ((opening: CanvasOpening) => void) | undefined;
  readonly onOpenGraphic?: ((view: Graphic) => void) | undefined;
  /** Whether the viewport's pan tool (or a held Space) owns the primary button. */
  readonly panning: boolean;
  /** Whether the route editor previews a route: the waypoints are its until the drag ends. */
  readonly routePreviewing?: boolean;
  /** Closes the appearance form a marquee leaves without its object. */
  readonly onCloseEditors?: (() => void) | undefined;
  /** Whether a block's shape is being edited: nodes, contacts and wires are not selected then, nor while a route is previewed. */
  readonly editingShape?: boolean;
  /** Called when the one-shot cancel ends the gestures, so that other messages of the drawing clear too. */
  readonly onCancelled?: (() => void) | undefined;
}

type Gesture =
  | {
      readonly kind: "marquee";
      readonly pointer: number;
      readonly revision: number | undefined;
      readonly start: XY;
      readonly shapes: readonly HitShape[];
      readonly selection: readonly SelectionItem[];
      readonly primaries: Primaries;
      readonly toggle: boolean;
      moved: boolean;
    }
  | {
      readonly kind: "node";
      readonly pointer: number;
      readonly node: string;
      readonly start: XY;
      readonly geometry: Geometry;
      readonly resize: boolean;
      readonly minHeight: number;
      moved: boolean;
      preview: Presentation | null;
    }
  | {
      /** A contact slide, a segment drag or a selection move. */
      readonly kind: "wire";
      readonly pointer: number;
      readonly revision: number | undefined;
      readonly start: XY;
      readonly update: (world: XY) => WireUpdate | null;
      moved: boolean;
      result: WireUpdate | null;
    }
  | {
      /** A composite state group moved with its members. */
      readonly kind: "group";
      readonly pointer: number;
      readonly revision: number | undefined;
      readonly start: XY;
      readonly group: string;
      /** The layout the drag started on: every move is planned from it. */
      readonly layout: DiagramLayout;
      moved: boolean;
      changes: readonly PresentationChange[] | null;
    };

/** A wire drag's changes at one pointer point, and the selection they leave. */
interface WireUpdate {
  readonly changes: readonly PresentationChange[];
  readonly items: readonly SelectionItem[] | null;
}

interface Frame {
  readonly layout: DiagramLayout;
  /** World point at the drawing's top-left corner, and screen pixels per world unit. */
  readonly origin: XY;
  readonly scale: number;
}

const formField = (target: EventTarget | null) =>
  target instanceof Element && target.closest("input, textarea, select, button, a, [contenteditable='true']") !== null;

/** The object an element of the drawing stands for. */
function targetOf(element: Element | null, svg: SVGSVGElement): { item: SelectionItem; element: Element } | null {
  const found = element?.closest(
    "[data-waypoint-index], [data-curve-point], [data-resize-handle], [data-contact-key], [data-signal-edge], [data-edge-id], [data-node-id]",
  );
  if (!found || !svg.contains(found)) return null;
  const at = (): [number, number] => [Number(found.getAttribute("cx")), Number(found.getAttribute("cy"))];
  if (found.hasAttribute("data-waypoint-index")) {
    const wire = found.closest("[data-waypoint-wire]")?.getAttribute("data-waypoint-wire");
    if (wire == null) return null;
    return { item: { kind: "point", wire, index: Number(found.getAttribute("data-waypoint-index")), position: at() }, element: found };
  }
  if (found.hasAttribute("data-curve-point")) {
    const edge = found.getAttribute("data-curve-edge")!;
    return { item: { kind: "curve-point", edge, index: Number(found.getAttribute("data-curve-point")), position: at() }, element: found };
  }
  if (found.hasAttribute("data-resize-handle")) return { item: { kind: "node", id: found.getAttribute("data-resize-handle")! }, element: found };
  if (found.hasAttribute("data-contact-key")) {
    const owner = found.closest("[data-node-id]");
    if (!owner) return null;
    return { item: { kind: "contact", node: owner.getAttribute("data-node-id")!, port: found.getAttribute("data-contact-key")! }, element: found };
  }
  if (found.hasAttribute("data-signal-edge")) return { item: { kind: "wire", id: found.getAttribute("data-signal-edge")! }, element: found };
  if (found.hasAttribute("data-edge-id")) return { item: { kind: "transition", id: found.getAttribute("data-edge-id")! }, element: found };
  return { item: { kind: "node", id: found.getAttribute("data-node-id")! }, element: found };
}

const toggling = (e: { ctrlKey: boolean; metaKey: boolean }) => e.ctrlKey || e.metaKey;
const NO_CHANGES: readonly PresentationChange[] = [];

/**
 * Opening another view from the canvas keeps keyboard work on the diagram: when focus was on the
 * page body or inside the canvas, the new view's drawing takes it in the next frame.
 */
export function keepKeyboardOnDiagram(canvas: Element | null): void {
  const active = document.activeElement;
  if (active !== null && active !== document.body && !canvas?.contains(active)) return;
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now === null || now === document.body || canvas?.contains(now) || !now.isConnected)
      document.querySelector<SVGSVGElement>("section.engineering-diagram svg.diagram-drawing")?.focus({ preventScroll: true });
  });
}

export interface Editing {
  readonly nodePreview: NodePreview | null;
  readonly pending: readonly PresentationChange[];
  readonly dragging: boolean;
  /** Called by the drawing with each layout it draws, before the handlers can run. */
  readonly attach: (frame: Frame) => void;
  readonly handlers: {
    onPointerDown: (e: PointerEvent<SVGSVGElement>) => void;
    onPointerMove: (e: PointerEvent<SVGSVGElement>) => void;
    onPointerUp: (e: PointerEvent<SVGSVGElement>) => void;
    onPointerCancel: (e: PointerEvent<SVGSVGElement>) => void;
    onClickCapture: (e: MouseEvent<SVGSVGElement>) => void;
    onClick: (e: MouseEvent<SVGSVGElement>) => void;
    onDoubleClickCapture: (e: MouseEvent<SVGSVGElement>) => void;
    onContextMenu: (e: MouseEvent<SVGSVGElement>) => void;
    onKeyDownCapture: (e: KeyboardEvent<SVGSVGElement>) => void;
  };
  readonly svg: (element: SVGSVGElement | null) => void;
  readonly selection: readonly SelectionItem[];
  readonly primaries: Primaries;
  readonly marquee: { box: Box; crossing: boolean } | null;
  readonly message: string | null;
  readonly clearMessage: () => void;
  readonly sheet: boolean;
  readonly closeSheet: () => void;
  readonly editing: (layout: DiagramLayout) => CanvasEditing;
}

export function useDiagramEditing(inputs: EditingInputs): Editing {
  const latest = useRef(inputs);
  latest.current = inputs;
  const frame = useRef<Frame | null>(null);
  const svgRef = useRef<SVGSVGElement | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const suppress = useRef(false);
  const lastPointer = useRef<{ client: XY; world: XY } | null>(null);
  const cycled = useRef<string | null>(null);
  const cancelHook = useRef<(() => void) | null>(null);
  const placeKept = useRef<{ svg: SVGSVGElement; epoch: number; renders: number; left: number; top: number } | null>(null);
  const renders = useRef(0);
  renders.current++;

  const [selection, setSelectionState] = useState<readonly SelectionItem[]>([]);
  const [primaries, setPrimariesState] = useState<Primaries>(NO_PRIMARIES);
  const state = useRef({ selection, primaries });
  // Previews belong to the view they were made on: a kept preview is not drawn over the next view
  // (which would lay it out once more before the preview is dropped).
  const [preview, setPreview] = useState<{ view: Graphic; node: NodePreview | null; pending: readonly PresentationChange[] }>(() => ({
    view: inputs.graphic, node: null, pending: [],
  }));
  const setNodePreview = useCallback((node: NodePreview | null) => setPreview((p) => ({ ...p, view: latest.current.graphic, node })), []);
  const setPending = useCallback((pending: readonly PresentationChange[]) => setPreview((p) => ({ ...p, view: latest.current.graphic, pending })), []);
  const current = preview.view === inputs.graphic || gesture.current !== null;
  const nodePreview = current ? preview.node : null;
  const pending = current ? preview.pending : NO_CHANGES;
  const [dragging, setDragging] = useState(false);
  const [marquee, setMarquee] = useState<{ box: Box; crossing: boolean } | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const clearMessage = useCallback(() => setMessage(null), []);
  const [sheet, setSheet] = useState(false);

  const setSelection = useCallback((items: readonly SelectionItem[], next: Primaries) => {
    state.current = { selection: items, primaries: next };
    setSelectionState(items);
    setPrimariesState(next);
  }, []);

  const presentation = useCallback((): PresentationContext => {
    const i = latest.current;
    return {
      view: i.graphic,
      input: i.input,
      model: i.model,
      grid: i.grid,
      stale: i.stale,
      batch: i.batch,
      onPresentation: i.onPresentation ?? null,
      onPresentations: i.onPresentations ?? null,
      message: setMessage,
    };
  }, []);

  const spanOf = (item: SelectionItem): Span | null => {
    const view = latest.current.graphic;
    if (item.kind === "node" || item.kind === "contact") return view.nodes.find((n) => n.id === (item.kind === "node" ? item.id : item.node))?.span ?? null;
    if (item.kind === "wire" || item.kind === "transition") return view.edges.find((e) => e.id === item.id)?.span ?? null;
    return null;
  };

  /**
   * Selects items (merging) and sets primaries; the caret follows the newly selected object unless
   * its own element already revealed it (a click or Enter on a node, wire or transition).
   */
  const select = useCallback((items: readonly SelectionItem[], mode: "replace" | "toggle" | "add", primary: Partial<Primaries> = {}, reveal = true) => {
    // A wire drag applies the selection it moves when it ends: no transition is taken meanwhile.
    if (gesture.current?.kind === "wire" && (items.some((i) => i.kind === "transition") || (primary.transition ?? null) !== null)) return;
    const next = mergeItems(state.current.selection, items, mode);
    setSelection(next, { ...state.current.primaries, ...primary });
    const first = items[0];
    if (reveal && first && next.some((i) => itemKey(i) === itemKey(first))) {
      const span = spanOf(first);
      if (span) latest.current.onSelect?.(span);
    }
  }, [setSelection]);

  /**
   * The world point under a pointer event. While a button is held the drawing's screen place is
   * read once and kept, so that a drag's moves (the canvas's own or a transition's, which reach it
   * too) do not make the browser lay the page out for each one; it is read again after a scroll,
   * resize or zoom, a render of the canvas, or a new press.
   */
  const worldOf = (e: { clientX: number; clientY: number; buttons?: number }, press = false): XY | null => {
    const svg = svgRef.current, f = frame.current;
    if (!svg || !f) return null;
    const held = (e.buttons ?? 0) !== 0;
    const kept = placeKept.current;
    const epoch = placementEpoch();
    let left: number, top: number;
    if (held && !press && kept !== null && kept.svg === svg && kept.epoch === epoch && kept.renders === renders.current) ({ left, top } = kept);
    else {
      ({ left, top } = svg.getBoundingClientRect());
      placeKept.current = held ? { svg, epoch, renders: renders.current, left, top } : null;
    }
    return [f.origin[0] + (e.clientX - left) / f.scale, f.origin[1] + (e.clientY - top) / f.scale];
  };

  const endGesture = useCallback(() => {
    gesture.current = null;
    cancelHook.current?.();
    cancelHook.current = null;
    setDragging(false);
    setMarquee(null);
  }, []);

  /** Cancels every running gesture: previews dropped, a marquee's starting selection restored. */
  const cancel = useCallback(() => {
    const g = gesture.current;
    if (g === null) return false;
    if (g.kind === "marquee") setSelection(g.selection, g.primaries);
    setNodePreview(null);
    setPending([]);
    if (g.moved) suppress.current = true;
    endGesture();
    return true;
  }, [endGesture, setSelection]);

  /** The one-shot cancel: Escape (before anything else sees it) or the window losing focus. */
  const armCancel = () => {
    cancelHook.current?.();
    cancelHook.current = oneShotCancel(() => {
      cancel();
      setMessage(null);
      latest.current.onCancelled?.();
      suppress.current = true;
    });
  };
  useEffect(() => () => cancelHook.current?.(), []);

  // A new view clears everything; a new revision or staleness cancels gestures; any new view
  // re-matches the selection and drops the node preview kept since the last release.
  const seen = useRef({ graphic: inputs.graphic, id: inputs.graphic.id, revision: inputs.revision, stale: inputs.stale });
  useEffect(() => {
    const was = seen.current;
    seen.current = { graphic: inputs.graphic, id: inputs.graphic.id, revision: inputs.revision, stale: inputs.stale };
    if (was.id !== inputs.graphic.id) {
      cancel();
      setSelection([], NO_PRIMARIES);
      setNodePreview(null);
      setPending([]);
      setMessage(null);
      setSheet(false);
      return;
    }
    if (inputs.stale || was.revision !== inputs.revision) cancel();
    if (was.graphic !== inputs.graphic && !inputs.stale && frame.current) {
      const layout = latest.current.model.layout(latest.current.input);
      const kept = keepSelection(was.graphic, inputs.graphic, layout, state.current.selection, state.current.primaries);
      setSelection(kept.items, kept.primaries);
      if (gesture.current?.kind !== "node") setNodePreview(null);
      if (gesture.current === null) setPending([]);
    }
  }, [inputs.graphic, inputs.revision, inputs.stale, cancel, setSelection]);

  const blocked = () => latest.current.stale;
  /** A shape edit or a route preview owns the drawing: nothing is selected, dragged or marqueed meanwhile. */
  const editorBusy = () => latest.current.editingShape === true || latest.current.routePreviewing === true;
  /** The composite group an element stands for, in a state-machine view. */
  const groupOf = (element: EventTarget | null): string | null => {
    const found = element instanceof Element ? element.closest("[data-fsm-group-key]") : null;
    return found && svgRef.current?.contains(found) && latest.current.graphic.kind === "fsm" ? found.getAttribute("data-fsm-group-key") : null;
  };

  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    // A click the last gesture suppressed never came when what it was pressed on is gone.
    suppress.current = false;
    lastPointer.current = null;
    if (e.button !== 0 || latest.current.panning || formField(e.target) || blocked() || gesture.current !== null) return;
    const f = frame.current, svg = svgRef.current;
    const world = worldOf(e, true);
    if (!f || !svg || !world) return;
    const i = latest.current;
    if (editorBusy()) return;
    const group = groupOf(e.target);
    if (group !== null) {
      // Only a group whose move can be planned is dragged.
      if (e.ctrlKey || e.metaKey || e.shiftKey || e.altKey || compositeMove(f.layout, i.graphic, group, 0, 0) === null) return;
      gesture.current = { kind: "group", pointer: e.pointerId, revision: i.revision, start: world, group, layout: f.layout, moved: false, changes: null };
      armCancel();
      return;
    }
    const hit = targetOf(e.target as Element, svg);
    // The pointer is captured once the gesture moves (see onPointerMove): captured from the press,
    // a plain click would land on the drawing instead of the object pressed.
    const capture = () => armCancel();
    if (hit === null) {
      if (e.target !== svg && !(e.target as Element).closest?.(".diagram-grid, .grid-view")) {
        // Anything else drawn (labels, junctions) starts nothing.
        if ((e.target as Element).closest?.("[data-fsm-label], [data-label-id]")) return;
      }
      gesture.current = {
        kind: "marquee", pointer: e.pointerId, revision: i.revision, start: world, shapes: hitShapes(f.layout, i.graphic, f.scale),
        selection: state.current.selection, primaries: state.current.primaries, toggle: toggling(e), moved: false,
      };
      capture();
      return;
    }
    const { item } = hit;
    const many = state.current.selection.length >= 2 && state.current.selection.some((s) => itemKey(s) === itemKey(item));
    const modifiers = e.ctrlKey || e.metaKey || e.shiftKey || e.altKey;
    const wireDrag = (update: (at: XY) => WireUpdate | null) => {
      gesture.current = { kind: "wire", pointer: e.pointerId, revision: i.revision, start: world, update, moved: false, result: null };
      capture();
    };
    if (many && !modifiers && !hit.element.hasAttribute("data-resize-handle")) {
      if (!i.batch) {
        setMessage(SELECTION_NEEDS_UPDATE);
        suppress.current = true;
        return;
      }
      const items = state.current.selection;
      wireDrag((at) => {
        const plan = movePlan(f.layout, i.graphic, items, at[0] - world[0], at[1] - world[1], i.grid);
        return plan ? { changes: plan.changes, items: plan.items } : null;
      });
      return;
    }
    if (modifiers) return;
    if (item.kind === "contact" && i.graphic.kind === "structure") {
      select([item], "replace");
      wireDrag((at) => {
        const changes = contactSlide(f.layout, i.graphic, item.node, item.port, at, i.grid);
        return changes ? { changes, items: [item] } : null;
      });
      return;
    }
    if (item.kind === "wire") {
      const wire = f.layout.allRoutes.find((w) => w.edge.id === item.id);
      const grab = wire ? grabSegment(wire, world) : null;
      if (!wire || !grab || wire.local) return;
      const endSegment = grab.index === 0 || grab.index === grab.corners.length - 2;
      if ((endSegment && !i.batch) || grab.corners.length - 2 > MAX_WAYPOINTS) return;
      select([item], "replace", { wire: item.id, node: null, transition: null }, false);
      wireDrag((at) => {
        const offset = grab.horizontal ? at[1] - world[1] : at[0] - world[0];
        const changes = segmentChanges(f.layout, i.graphic, wire, grab, offset, i.grid);
        return changes ? { changes, items: [item] } : null;
      });
      return;
    }
    if (item.kind !== "node") return;
    const block = f.layout.blocks.get(item.id);
    const port = block ? null : f.layout.ports.get(item.id);
    if (!block && !port) return;
    const resize = hit.element.hasAttribute("data-resize-handle");
    if (resize && !block) return;
    const geometry: Geometry = block ? { x: block.x, y: block.y, width: block.width, height: block.height } : { x: port!.x, y: port!.y, width: 0, height: 0 };
    const inSelection = state.current.selection.some((s) => itemKey(s) === itemKey(item));
    if (!inSelection) select([item], "replace", { node: item.id, wire: null, transition: null }, false);
    else setSelection(state.current.selection, { ...state.current.primaries, node: item.id });
    gesture.current = {
      kind: "node", pointer: e.pointerId, node: item.id, start: world, geometry, resize,
      minHeight: block ? minimumHeight(i.graphic, block) : 16, moved: false, preview: null,
    };
    capture();
  };

  /** A node drag's preview at a pointer point: the snapped geometry and the followers. */
  const dragPreview = (g: Extract<Gesture, { kind: "node" }>, world: XY): { presentation: Presentation; followers: PresentationChange[] } | null => {
    const i = latest.current;
    const f = frame.current!;
    const dx = world[0] - g.start[0], dy = world[1] - g.start[1];
    const fsm = i.graphic.kind === "fsm";
    const to = (v: number) => (fsm ? Math.round(v) : snap(v, i.grid));
    try {
      if (g.resize) {
        const r = resized(g.geometry, dx, dy, fsm, g.minHeight);
        const width = fsm ? Math.round(r.width) : Math.max(snap(r.width, i.grid), 96);
        const height = fsm ? Math.round(r.height) : Math.max(snap(r.height, i.grid), g.minHeight);
        return {
          presentation: { x: g.geometry.x + (width - g.geometry.width) / 2, y: g.geometry.y + (height - g.geometry.height) / 2, width, height },
          followers: [],
        };
      }
      const x = to(g.geometry.x + dx), y = to(g.geometry.y + dy);
      const node = i.graphic.nodes.find((n) => n.id === g.node);
      const followers =
        !fsm && i.batch && node && BLOCK_KINDS.has(node.kind) ? followersOf(f.layout, i.graphic, g.node, x - g.geometry.x, y - g.geometry.y) : [];
      return { presentation: { x, y }, followers };
    } catch {
      return null;
    }
  };

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const world = worldOf(e);
    if (!world) return;
    const last = lastPointer.current;
    if (last && movedBeyond(e.clientX - last.client[0], e.clientY - last.client[1], 1)) cycled.current = null;
    if (!last || cycled.current === null) lastPointer.current = { client: [e.clientX, e.clientY], world };
    const g = gesture.current;
    if (g === null || g.pointer !== e.pointerId) return;
    const f = frame.current!;
    const i = latest.current;
    if (!g.moved && !movedBeyond(world[0] - g.start[0], world[1] - g.start[1], f.scale)) return;
    if (!g.moved) {
      g.moved = true;
      setDragging(true);
      // A pointer already gone (released meanwhile, or synthetic) cannot be captured; the gesture runs anyway.
      if (svgRef.current) capturePointer(svgRef.current, e.pointerId);
    }
    if (g.kind === "marquee") {
      if (i.revision !== g.revision || i.stale) {
        cancel();
        return;
      }
      const m = marqueeBox(g.start, world);
      setMarquee(m);
      const taken = marqueeTargets(g.shapes, m.box, m.crossing);
      setSelection(g.toggle ? mergeItems(g.selection, taken, "toggle") : taken, NO_PRIMARIES);
      i.onCloseEditors?.();
      return;
    }
    if (g.kind === "node") {
      const p = dragPreview(g, world);
      if (!p) return;
      g.preview = p.presentation;
      setNodePreview({ node: g.node, presentation: p.presentation });
      setPending(p.followers);
      return;
    }
    if (i.revision !== g.revision || i.stale) {
      cancel();
      return;
    }
    if (g.kind === "group") {
      const plan = compositeMove(g.layout, i.graphic, g.group, Math.round(world[0] - g.start[0]), Math.round(world[1] - g.start[1]));
      if (plan === null) return;
      g.changes = plan.changes;
      setPending(plan.changes);
      return;
    }
    const result = g.update(world);
    if (result === null) {
      setMessage(NO_CONTACT_ROOM);
      return;
    }
    g.result = result;
    setPending(result.changes);
    setMessage((m) => (m === NO_CONTACT_ROOM ? null : m));
  };

  const onPointerUp = (e: PointerEvent<SVGSVGElement>) => {
    placeKept.current = null;
    const g = gesture.current;
    if (g === null || g.pointer !== e.pointerId) return;
    const i = latest.current;
    if (g.moved) suppress.current = true;
    if (g.kind === "marquee") {
      if (!g.moved && !g.toggle) setSelection([], NO_PRIMARIES);
      endGesture();
      return;
    }
    if (g.kind === "node") {
      endGesture();
      const node = i.graphic.nodes.find((n) => n.id === g.node);
      if (!g.moved || !g.preview || !node) {
        setNodePreview(null);
        setPending([]);
        return;
      }
      const accepted = applyPresentation(presentation(), node, g.preview);
      // Kept until the engine's edit comes back as a new view; a refused change snaps back.
      if (!accepted) {
        setNodePreview(null);
        setPending([]);
      }
      return;
    }
    endGesture();
    if (!g.moved || i.revision !== g.revision || i.stale) {
      setPending([]);
      return;
    }
    if (g.kind === "group") {
      send(g.changes === null ? { changes: [], items: null } : { changes: g.changes, items: null }, { refused: GROUP_NOT_SAVED, unsent: GROUP_NOT_SAVED });
      return;
    }
    send(g.result, { refused: UNROUTABLE, unsent: CONNECTIONS_NOT_SAVED });
  };

  /**
   * Sends a move's changes after the routability check and applies the selection it leaves; a
   * move that cannot be made or routed reports `refused`, a failed send `unsent`. The preview is
   * kept until the engine's edit comes back as a new view.
   */
  const send = (result: WireUpdate | null, messages: { refused: string; unsent: string }) => {
    const context = presentation();
    if (result !== null && result.changes.length === 0) {
      setPending([]);
      return;
    }
    if (result === null || !routable(context, result.changes)) {
      setPending([]);
      setMessage(messages.refused);
      return;
    }
    if (!applyPresentations(context, result.changes)) {
      setPending([]);
      setMessage(messages.unsent);
      return;
    }
    setMessage(null);
    if (result.items) setSelection(result.items, state.current.primaries);
  };

  const onPointerCancel = (e: PointerEvent<SVGSVGElement>) => {
    placeKept.current = null;
    if (gesture.current?.pointer === e.pointerId) cancel();
  };

  const onClickCapture = (e: MouseEvent<SVGSVGElement>) => {
    if (!suppress.current) return;
    suppress.current = false;
    e.stopPropagation();
    e.preventDefault();
  };

  const onClick = (e: MouseEvent<SVGSVGElement>) => {
    const svg = svgRef.current;
    if (!svg || blocked() || formField(e.target)) return;
    const hit = targetOf(e.target as Element, svg);
    if (hit === null) return;
    const { item } = hit;
    if (hit.element.hasAttribute("data-resize-handle")) return;
    if (editorBusy() && item.kind !== "transition") return;
    if (item.kind === "node" && hit.element.hasAttribute("data-bundle-node") && !toggling(e)) {
      latest.current.onOpen?.({ kind: "bundle", node: item.id, port: null });
      return;
    }
    if (item.kind === "node") select([item], e.ctrlKey || e.metaKey || e.shiftKey ? "toggle" : "replace", { node: item.id }, false);
    else if (item.kind === "wire") {
      if (e.shiftKey && !toggling(e)) {
        openWire(item.id, "insert", { x: e.clientX, y: e.clientY });
        return;
      }
      select([item], toggling(e) ? "toggle" : "replace", { wire: item.id }, false);
    } else if (item.kind === "contact") {
      if (hit.element.classList.contains("bundle-pin") && !toggling(e)) {
        latest.current.onOpen?.({ kind: "bundle", node: item.node, port: item.port });
        return;
      }
      select([item], toggling(e) ? "toggle" : "replace");
    } else if (item.kind === "transition") select([item], "replace", { transition: item.id }, false);
  };

  const openWire = (wire: string, action: "insert" | "menu" | "insert-middle" | "reset", point: { x: number; y: number } | null) => {
    const w = frame.current?.layout.allRoutes.find((r) => r.edge.id === wire);
    if (!w || blocked()) return;
    if (w.local && action !== "menu") return;
    if (!w.local && !w.editable && action !== "menu") return;
    latest.current.onOpen?.({ kind: "route", wire, action, point });
  };

  // Before the object's own handler (which opens its appearance form): a node that is a grouped
  // HDL block opens its block view instead; otherwise the node becomes primary.
  const onDoubleClickCapture = (e: MouseEvent<SVGSVGElement>) => {
    const svg = svgRef.current;
    if (!svg || blocked()) return;
    const i = latest.current;
    const group = groupOf(e.target);
    if (group !== null) {
      const child = groupChildView(i.graphic, i.graphics, group);
      if (child && i.onOpenGraphic) {
        e.stopPropagation();
        i.onOpenGraphic(child);
      }
      return;
    }
    const hit = targetOf(e.target as Element, svg);
    if (hit === null) return;
    if (hit.item.kind === "node") {
      const id = hit.item.id;
      const block = i.graphics.find((v) => v.id === id);
      if (block && i.onOpenGraphic) {
        e.stopPropagation();
        i.onOpenGraphic(block);
        return;
      }
      setSelection(state.current.selection, { ...state.current.primaries, node: id });
    } else if (hit.item.kind === "contact" && hit.element.closest("[data-bundle-node]")) select([hit.item], "replace");
  };

  const onContextMenu = (e: MouseEvent<SVGSVGElement>) => {
    const svg = svgRef.current;
    if (!svg || blocked()) return;
    const hit = targetOf(e.target as Element, svg);
    if (hit?.item.kind !== "wire") return;
    e.preventDefault();
    openWire(hit.item.id, "menu", { x: e.clientX, y: e.clientY });
  };

  /** The objects under the last pointer position, in cycling order. */
  const underPointer = (): { order: CycleEntry[]; elements: Map<string, { item: SelectionItem | null; element: Element; label?: string }> } => {
    const svg = svgRef.current;
    const at = lastPointer.current;
    const elements = new Map<string, { item: SelectionItem | null; element: Element; label?: string }>();
    const entries: CycleEntry[] = [];
    if (!svg || !at || typeof document.elementsFromPoint !== "function") return { order: [], elements };
    for (const el of document.elementsFromPoint(at.client[0], at.client[1])) {
      if (!svg.contains(el)) continue;
      const label = el.closest("[data-fsm-label]");
      if (label && svg.contains(label)) {
        const key = label.getAttribute("data-fsm-label")!;
        if (!elements.has(key)) elements.set(key, { item: null, element: label, label: key });
        entries.push({ key, rank: CYCLE_RANK.label! });
        continue;
      }
      const hit = targetOf(el, svg);
      if (!hit || hit.element.hasAttribute("data-resize-handle") || hit.element.getAttribute("aria-disabled") === "true") continue;
      const key = itemKey(hit.item);
      if (!elements.has(key)) elements.set(key, { item: hit.item, element: hit.element });
      entries.push({ key, rank: CYCLE_RANK[hit.item.kind]! });
    }
    return { order: cycleOrder(entries), elements };
  };

  const cycle = (forward: boolean) => {
    if (gesture.current !== null || blocked() || editorBusy()) return;
    const { order, elements } = underPointer();
    const p = state.current.primaries;
    const current =
      cycled.current ??
      (p.label !== null ? p.label : p.wire !== null ? itemKey({ kind: "wire", id: p.wire }) : p.node !== null ? itemKey({ kind: "node", id: p.node }) : null);
    const next = cycleNext(order, current, forward);
    if (next === null) return;
    cycled.current = next.key;
    const found = elements.get(next.key)!;
    if (found.item === null) setSelection([], { ...NO_PRIMARIES, label: found.label! });
    else {
      const item = found.item;
      select([item], "replace", {
        node: item.kind === "node" ? item.id : null,
        wire: item.kind === "wire" ? item.id : item.kind === "point" ? item.wire : null,
        transition: item.kind === "transition" ? item.id : item.kind === "curve-point" ? item.edge : null,
        label: null,
      });
      if (item.kind === "point") latest.current.onOpen?.({ kind: "route", wire: item.wire, action: "select-point", point: null, index: item.index });
    }
    (found.element as HTMLElement | SVGElement).focus?.({ preventScroll: true });
  };

  /** A keyboard move of a focused node, bundle contact or resize handle. */
  const keyMoveNode = (id: string, resize: boolean, d: XY, shift: boolean, bundleContact: boolean) => {
    const i = latest.current;
    const layout = frame.current?.layout;
    const node = i.graphic.nodes.find((n) => n.id === id);
    if (!layout || !node) return;
    const fsm = i.graphic.kind === "fsm";
    const block = layout.blocks.get(id);
    if (resize) {
      if (!block) return;
      const step = shift ? 1 : 10;
      const r = resized(block, d[0] * step, d[1] * step, fsm, minimumHeight(i.graphic, block));
      if (r.width === block.width && r.height === block.height) return;
      applyPresentation(presentation(), node, { x: r.x, y: r.y, width: r.width, height: r.height });
      return;
    }
    const at = block ?? layout.ports.get(id);
    if (!at) return;
    const step = bundleContact ? (shift ? 10 : 1) * i.grid : keyStep(fsm, shift, i.grid);
    applyPresentation(presentation(), node, { x: at.x + d[0] * step, y: at.y + d[1] * step });
  };

  const onKeyDownCapture = (e: KeyboardEvent<SVGSVGElement>) => {
    const i = latest.current;
    if (formField(e.target)) return;
    if (e.key === "Escape") {
      if (cancel()) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (sheet) {
        setSheet(false);
        e.preventDefault();
        return;
      }
      if (state.current.primaries.label !== null) setSelection(state.current.selection, { ...state.current.primaries, label: null });
      return;
    }
    const svg = svgRef.current;
    const focused = svg ? targetOf(e.target as Element, svg) : null;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (focused?.item.kind === "wire") {
      const actions: Record<string, "insert-middle" | "reset" | "menu"> = { Insert: "insert-middle", Home: "reset", ContextMenu: "menu" };
      const action = e.key === "F10" && e.shiftKey ? "menu" : actions[e.key];
      if (action) {
        e.preventDefault();
        openWire(focused.item.id, action, null);
        return;
      }
    }
    if (focused?.element.hasAttribute("data-resize-handle") && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      i.onOpen?.({ kind: "appearance", node: focused.item.kind === "node" ? focused.item.id : "" });
      return;
    }
    if ((e.key === "Enter" || e.key === " ") && focused?.item.kind === "node" && !editorBusy()) {
      select([focused.item], "replace", { node: focused.item.id }, false);
      return;
    }
    if (e.key === "?") {
      setSheet(true);
      e.preventDefault();
      return;
    }
    if (e.key === "[" || e.key === "]") {
      e.preventDefault();
      cycle(e.key === "]");
      return;
    }
    if ((e.key === "Delete" || e.key === "Backspace") && !blocked() && gesture.current === null && i.routePreviewing !== true) {
      const items = state.current.selection;
      const points = items.filter((s) => s.kind === "point" || s.kind === "curve-point");
      if (points.length === 0) return;
      // The canvas removes the selected points: the focused handle does not remove its own as well.
      e.preventDefault();
      e.stopPropagation();
      const owners = new Set(points.map((s) => (s.kind === "point" ? s.wire : s.kind === "curve-point" ? s.edge : "")));
      if (owners.size > 1 && !i.batch) {
        setMessage(SELECTION_EDIT_NEEDS_UPDATE);
        return;
      }
      const changes = withoutPoints(frame.current!.layout, i.graphic, points);
      const context = presentation();
      if (changes === null || changes.length === 0 || !routable(context, changes) || !applyPresentations(context, changes)) {
        setMessage(POINTS_NOT_REMOVED);
        return;
      }
      setMessage(null);
      setSelection(items.filter((s) => s.kind !== "point" && s.kind !== "curve-point"), state.current.primaries);
      return;
    }
    const d = arrowDirection(e.key);
    if (d === null || blocked() || gesture.current !== null) return;
    e.preventDefault();
    const group = groupOf(e.target);
    if (group !== null) {
      const step = e.shiftKey ? 10 : 1;
      const plan = compositeMove(frame.current!.layout, i.graphic, group, d[0] * step, d[1] * step);
      send(plan && { changes: plan.changes, items: null }, { refused: GROUP_NOT_SAVED, unsent: GROUP_NOT_SAVED });
      return;
    }
    const items = state.current.selection;
    const onHandle = focused?.element.hasAttribute("data-resize-handle") === true;
    const onLabel = (e.target as Element).closest?.("[data-fsm-label]") != null;
    if (items.length >= 2 && !onHandle && !onLabel) {
      e.stopPropagation();
      if (!i.batch) {
        setMessage(SELECTION_NEEDS_UPDATE);
        return;
      }
      const step = selectionStep(i.graphic.kind === "fsm", e.shiftKey, i.grid);
      const plan = movePlan(frame.current!.layout, i.graphic, items, d[0] * step, d[1] * step, i.grid);
      send(plan, { refused: SELECTION_NOT_MOVED, unsent: SELECTION_NOT_MOVED });
      return;
    }
    if (focused?.item.kind === "node") keyMoveNode(focused.item.id, onHandle, d, e.shiftKey, focused.element.hasAttribute("data-bundle-node"));
    else if (focused?.item.kind === "contact" && i.graphic.kind === "structure") {
      const { node, port } = focused.item;
      const layout = frame.current!.layout;
      const sign = contactArrow(layout, node, port, e.key);
      if (sign === null) return;
      const changes = contactStep(layout, i.graphic, node, port, sign * (e.shiftKey ? 5 : 1) * i.grid, i.grid);
      if (changes === null) setMessage(NO_CONTACT_ROOM);
      else send({ changes, items: null }, { refused: UNROUTABLE, unsent: CONNECTIONS_NOT_SAVED });
    }
  };

  const attach = useCallback((f: Frame) => {
    frame.current = f;
  }, []);
  const svg = useCallback((element: SVGSVGElement | null) => {
    svgRef.current = element;
  }, []);

  const editing = (layout: DiagramLayout): CanvasEditing => ({
    view: inputs.graphic,
    layout,
    selection,
    primaries,
    presentation,
    select: (items, p = {}) => select(items, "replace", p),
    setNodePreview,
    message: setMessage,
    restoreFocus: () =>
      requestAnimationFrame(() => {
        const s = svgRef.current;
        const p = state.current.primaries;
        const target = p.node !== null ? s?.querySelector(`[data-node-id="${CSS.escape(p.node)}"]`) : null;
        ((target ?? s) as SVGElement | null)?.focus({ preventScroll: true });
      }),
  });

  return {
    nodePreview,
    pending,
    dragging,
    attach,
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel, onClickCapture, onClick, onDoubleClickCapture, onContextMenu, onKeyDownCapture },
    svg,
    selection,
    primaries,
    marquee,
    message,
    clearMessage,
    sheet,
    closeSheet: () => {
      setSheet(false);
      svgRef.current?.focus({ preventScroll: true });
    },
    editing,
  };
}

function movePlan(layout: DiagramLayout, view: Graphic, items: readonly SelectionItem[], dx: number, dy: number, grid: number): MovePlan {
  return view.kind === "fsm" ? machineMove(layout, view, items, dx, dy) : structureMove(layout, view, items, dx, dy, grid);
}

// ---- what the canvas draws of the editing ----

/** The selection's marks, the primary block's resize handle and the marquee, over the drawing. */
export function EditOverlay({ editing, layout, scale, stale }: { editing: Editing; layout: DiagramLayout; scale: number; stale: boolean }): ReactElement {
  const pad = 4 / scale;
  const marks: ReactNode[] = [];
  for (const item of editing.selection) {
    const key = itemKey(item);
    if (item.kind === "node") {
      const block = layout.blocks.get(item.id);
      const port = block ? null : layout.ports.get(item.id);
      if (block) {
        const state = layout.nodes.find((n) => n.id === item.id)?.kind === "state";
        marks.push(
          state ? (
            <ellipse key={key} data-selected-key={key} className="selection-mark" cx={block.x} cy={block.y} rx={block.width / 2 + pad} ry={block.height / 2 + pad} />
          ) : (
            <rect key={key} data-selected-key={key} className="selection-mark" x={block.x - block.width / 2 - pad} y={block.y - block.height / 2 - pad} width={block.width + 2 * pad} height={block.height + 2 * pad} />
          ),
        );
      } else if (port) marks.push(<rect key={key} data-selected-key={key} className="selection-mark" x={port.x - 40} y={port.y - 14} width={80} height={28} />);
    } else if (item.kind === "wire") {
      const w = layout.allRoutes.find((r) => r.edge.id === item.id);
      if (w?.path) marks.push(<path key={key} data-selected-key={key} className="selection-mark selection-wire" d={w.path} />);
    } else if (item.kind === "contact") {
      const block = layout.blocks.get(item.node);
      const c = [...(layout.contacts.get(item.node)?.values() ?? [])].find((p) => contactKey(p) === item.port);
      if (block && c) marks.push(<circle key={key} data-selected-key={key} className="selection-mark" cx={block.x + c.x} cy={block.y + c.y} r={8 / scale} />);
    } else if (item.kind === "transition") {
      const curve = layout.curveGeometry.get(item.id);
      if (curve) marks.push(<path key={key} data-selected-key={key} className="selection-mark selection-wire" d={curve.path} />);
    } else {
      const at = item.position;
      marks.push(<circle key={key} data-selected-key={key} className="selection-mark" cx={at[0]} cy={at[1]} r={6 / scale} />);
    }
  }
  const primary = editing.primaries.node;
  const block = primary !== null && !stale ? layout.blocks.get(primary) : undefined;
  const name = primary !== null ? (layout.nodes.find((n) => n.id === primary)?.label ?? primary) : "";
  // The handle belongs to the block: 10 world units, growing and shrinking with it under zoom.
  const size = 10;
  const m = editing.marquee;
  return (
    <g className="diagram-selection">
      {marks}
      {block && editing.selection.some((s) => s.kind === "node" && s.id === primary) ? (
        <rect
          className="resize-handle"
          data-resize-handle={primary!}
          role="button"
          tabIndex={0}
          aria-label={`Resize ${name}`}
          x={block.x + block.width / 2 - size / 2}
          y={block.y + block.height / 2 - size / 2}
          width={size}
          height={size}
        />
      ) : null}
      {m ? (
        <rect
          className={`diagram-selection-rectangle${m.crossing ? " crossing" : ""}`}
          data-marquee={m.crossing ? "crossing" : "contained"}
          strokeWidth={1 / scale}
          pointerEvents="none"
          x={m.box.left}
          y={m.box.top}
          width={m.box.right - m.box.left}
          height={m.box.bottom - m.box.top}
        />
      ) : null}
    </g>
  );
}

const SHEET_ROWS = (view: Graphic, pinNotation: boolean, stateEditing: boolean): [string, string][] => [
  ["V / H", "Select / pan"],
  ["Space / middle drag", "Pan temporarily"],
  ["Drag right / left", "Select contained / touched objects"],
  ["F", "Fit selection"],
  ["Ctrl / Cmd + wheel", "Zoom at pointer"],
  ["Ctrl / Cmd + click", "Toggle selection"],
  ["[ / ]", "Cycle objects under pointer"],
  ...(view.kind === "structure"
    ? ([
        ["Shift + click", "Add a waypoint"],
        ["Ctrl / Cmd + G", "Group selected blocks"],
        ...(pinNotation ? [["Alt + Enter", "Contact appearance"] as [string, string]] : []),
      ] as [string, string][])
    : stateEditing
      ? ([["S / I", "Add state / interrupt"]] as [string, string][])
      : []),
  [view.kind === "fsm" ? "Delete" : "Delete / Alt + click", "Remove selected points"],
  ["Escape", "Cancel current gesture"],
];

/** The shortcut sheet ("?"). */
export function ShortcutSheet({ view, pinNotation, stateEditing, onClose }: { view: Graphic; pinNotation: boolean; stateEditing: boolean; onClose: () => void }): ReactElement {
  const close = useRef<HTMLButtonElement | null>(null);
  useEffect(() => close.current?.focus(), []);
  return (
    <div
      className="diagram-shortcuts"
      role="dialog"
      aria-label="Diagram shortcuts"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <h3>Diagram shortcuts</h3>
      <dl>
        {SHEET_ROWS(view, pinNotation, stateEditing).map(([term, text]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{text}</dd>
          </div>
        ))}
      </dl>
      <button ref={close} type="button" aria-label="Close diagram shortcuts" onClick={onClose}>
        Close
      </button>
    </div>
  );
}
