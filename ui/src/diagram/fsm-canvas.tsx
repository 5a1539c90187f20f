// The state-machine editing of the canvas: drawing and reconnecting transitions, adding states
// and interrupts through the name entry, the transition being edited, the annotation layer, the
// controls strip and the message of a refused edit.
import { type KeyboardEvent, memo, type MouseEvent, type PointerEvent, type ReactElement, type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Point } from "../records/presentation.ts";
import type { Edge, FsmControl, Graphic, Presentation, Span } from "../records/snapshot.ts";
import { annotationLeader, type Annotation } from "./annotations.ts";
import { annotationRoutes, FsmAnnotations, FsmControls } from "./fsm-annotations.tsx";
import { defaultNodeName, type FsmEdit, type NewNodeKind, reconnectTarget } from "./fsm-edit.ts";
import { type Curve, sampleCurve, type Segment, type StateGeometry } from "./fsm-geometry.ts";
import { sharedEntries, useShared, useSharedApartFromSpans, useSharedRecord } from "./machine-carry.ts";
import { TransitionCurve } from "./fsm-drawing.tsx";
import type { LabelBox } from "./fsm-labels.ts";
import { GestureCancelled, oneShotCancel, worldPoint } from "./fsm-pointer.ts";
import type { CanvasEditing } from "./editing.tsx";
import type { BlockGeometry, ChangeNode, DiagramLayout } from "./layout.ts";
import type { SelectionItem } from "./selection.ts";
import { ToolbarSlot } from "./DiagramToolbar.tsx";
import { NameEntry } from "./name-entry.tsx";
import { samePropsBut } from "./drawn-records.ts";
import { type StaleGate, useStaleGate } from "./machine-stale.ts";
import "./fsm-editing.css";
import { annotationLayoutChange, createTransitionEdit, newStateEdit, reconnectTransitionEdit, transitionNode } from "./presentation.ts";

/** Sends a state-machine edit prepared at `revision`; `report` takes the sentence of a refusal. */
export type FsmEditSender = (edit: FsmEdit, revision: number, report: (message: string) => void) => boolean;

export interface MachineEditingInput {
  readonly graphic: Graphic;
  readonly layout: DiagramLayout;
  readonly stale: boolean;
  /** The drawing element, held by the canvas. */
  readonly drawing: RefObject<SVGSVGElement | null>;
  readonly revision: number | undefined;
  readonly onFsmEdit?: FsmEditSender | undefined;
  readonly onPresentation?: ((node: ChangeNode, presentation: Presentation, clear: readonly string[]) => boolean) | undefined;
  readonly onSelect?: ((span: Span) => void) | undefined;
  readonly annotationLayouts?: boolean | undefined;
  readonly annotationLabelStyles?: boolean | undefined;
  /** Called when a gesture of the machine is cancelled, beside the machine's own message being cleared. */
  readonly onGestureCancelled?: (() => void) | undefined;
}

interface PendingTransition {
  readonly from: string;
  readonly start: Point;
}

interface NameField {
  readonly kind: NewNodeKind;
  readonly name: string;
  readonly point: Point | null;
}

const NO_LAYOUTS: Readonly<Record<string, unknown>> = {};
const NO_SPELLINGS: Readonly<Record<string, string>> = {};
const NO_CONTROLS: readonly FsmControl[] = [];

const inField = (target: EventTarget | null) => target instanceof HTMLElement && target.closest("input, textarea, select, [contenteditable=true]") !== null;

/** A curve's samples, made once per curve: the layout keeps a curve while its inputs stay. */
const curveSamples = new WeakMap<Curve, Point[]>();
function samplesOf(curve: Curve): Point[] {
  let samples = curveSamples.get(curve);
  if (!samples) curveSamples.set(curve, (samples = sampleCurve(curve.route)));
  return samples;
}

/** A state's geometry, made once per block: a layout keeps the block of a state that did not change. */
const blockStates = new WeakMap<BlockGeometry, StateGeometry>();
function blockState(b: BlockGeometry, shapeKind: StateGeometry["shapeKind"]): StateGeometry {
  let s = blockStates.get(b);
  if (!s || s.shapeKind !== shapeKind) blockStates.set(b, (s = { x: b.x, y: b.y, width: b.width, height: b.height, shapeKind }));
  return s;
}

/** Puts the states of a layout as the state-machine geometry takes them. */
function layoutStates(layout: DiagramLayout, put: (id: string, state: StateGeometry) => void): void {
  for (const n of layout.nodes) {
    if (n.kind !== "state" && n.kind !== "interrupt") continue;
    const b = layout.blocks.get(n.id);
    if (b) put(n.id, blockState(b, n.kind === "interrupt" ? "triangle" : "ellipse"));
  }
}

type Route = { route: Segment | null; leader: readonly Segment[] };

/** What a box's entry route and leader were made of: the box, the states and curve it attaches to, the text size. */
interface RouteMade {
  readonly box: Annotation;
  readonly own: StateGeometry | undefined;
  readonly target: StateGeometry | undefined;
  readonly curve: Curve | undefined;
  readonly t: number;
  readonly route: Route;
}

/**
 * Every box's entry route and leader, the last ones wherever the box and what it attaches to are
 * the same objects (the layout keeps them while equal): only the boxes that changed are worked out.
 */
function carriedRoutes(last: Map<string, RouteMade>, layout: DiagramLayout, states: ReadonlyMap<string, StateGeometry>): Map<string, RouteMade> {
  let samples: Map<string, Point[]> | null = null;
  const t = layout.textSize;
  const made = new Map<string, RouteMade>();
  for (const box of layout.annotations) {
    const own = box.ownerStateId !== undefined ? states.get(box.ownerStateId) : undefined;
    const target = box.control ? states.get(box.control.target) : undefined;
    const curve = box.actionEdge !== undefined ? layout.curveGeometry.get(box.actionEdge) : undefined;
    const was = last.get(box.id);
    if (was && was.box === box && was.own === own && was.target === target && was.curve === curve && Object.is(was.t, t)) {
      made.set(box.id, was);
      continue;
    }
    if (!samples) {
      samples = new Map();
      for (const [id, c] of layout.curveGeometry) samples.set(id, samplesOf(c));
    }
    const geometry = { states, samples, t };
    made.set(box.id, { box, own, target, curve, t, route: annotationRoutes([box], (a: Annotation) => annotationLeader(a, geometry)).get(box.id)! });
  }
  return made;
}

/** The editing state of one machine drawing and what its parts are given. */
export function useMachineEditing(input: MachineEditingInput) {
  const { graphic, layout, stale, revision } = input;
  const fsm = graphic.kind === "fsm";
  const editable = fsm && input.onFsmEdit !== undefined;
  const [message, setMessage] = useState<string | null>(null);
  const [editingEdge, setEditingEdge] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingTransition | null>(null);
  const [field, setField] = useState<NameField | null>(null);
  const drawing = input.drawing;
  // The machine's objects read staleness through this one object, so its flip redraws none of them.
  const gate = useStaleGate(stale, [drawing]);
  // Kept per state while equal, as the layout keeps its records: unchanged transitions are not drawn again.
  const lastStates = useRef<ReadonlyMap<string, StateGeometry> | undefined>(undefined);
  const states = useMemo(() => (lastStates.current = sharedEntries(lastStates.current, (put) => layoutStates(layout, put))), [layout]);
  const latest = useRef(input);
  latest.current = input;

  // A new revision or staleness ends a transition being drawn; the curve being edited stays so.
  useEffect(() => {
    setPending(null);
  }, [revision, stale]);
  useEffect(() => {
    setEditingEdge(null);
    setField(null);
    setPending(null);
    setMessage(null);
  }, [graphic.id]);
  /** A cancelled gesture clears the message, the machine's and the canvas's alike. */
  const cancelled = useCallback(() => {
    setMessage(null);
    latest.current.onGestureCancelled?.();
  }, []);
  // Escape or the window losing focus ends a transition being drawn, or the choice of a new
  // state's place (the name entry, once open, is a form of its own).
  const choosing = pending !== null || (field !== null && field.point === null);
  useEffect(() => {
    if (!choosing) return;
    return oneShotCancel(() => {
      setPending(null);
      setField((f) => (f !== null && f.point === null ? null : f));
      cancelled();
    });
  }, [choosing, cancelled]);

  const send = useCallback((edit: FsmEdit, report?: (m: string) => void): boolean => {
    const { onFsmEdit, revision: at } = latest.current;
    if (!onFsmEdit || at === undefined) return false;
    let reported: string | null = null;
    const ok = onFsmEdit(edit, at, (m) => {
      reported = m;
      report?.(m);
    });
    if (!report) setMessage(ok ? null : reported);
    return ok;
  }, []);

  /** Starts a new transition at a point on a state. */
  const onCreateTransition = useCallback((from: string, point: Point) => {
    if (latest.current.stale) return;
    setMessage(null);
    setPending({ from, start: point });
  }, []);

  const finishTransition = (to: string) => {
    if (!pending) return false;
    const ok = send(createTransitionEdit(graphic, pending.from, to));
    if (ok) setPending(null);
    return true;
  };

  const openField = (kind: NewNodeKind) => {
    if (!editable || stale) return;
    setPending(null);
    setField({ kind, name: defaultNodeName(graphic, kind), point: null });
  };

  const onReconnect = (edge: Edge) => (end: 0 | 1, point: Point): boolean => {
    const current = end === 0 ? edge.from : edge.to;
    const target = reconnectTarget(states, point, current);
    if (target === null) return false;
    const [from, to] = end === 0 ? [target, edge.to] : [edge.from, target];
    send(reconnectTransitionEdit(graphic, edge, from, to));
    // Dropped on another state: the drop is taken whether or not the engine moved the transition.
    return true;
  };

  const onApplyTransition = (edge: Edge) => (presentation: Presentation, clear: readonly string[]) =>
    input.onPresentation?.(transitionNode(edge), presentation, clear) ?? false;

  const svg = {
    onPointerDownCapture: (event: PointerEvent<SVGSVGElement>) => {
      if (!field || field.point !== null || event.button !== 0) return;
      event.stopPropagation();
      event.preventDefault();
      const p = worldPoint(event.currentTarget, event.clientX, event.clientY);
      setField({ ...field, point: [Math.round(p[0]), Math.round(p[1])] });
    },
    onClickCapture: (event: MouseEvent<SVGSVGElement>) => {
      if (!pending) return;
      const node = (event.target as Element).closest?.("[data-node-id]");
      const id = node?.getAttribute("data-node-id");
      if (id && states.has(id) && !(event.target as Element).closest(".state-create-transition")) {
        event.stopPropagation();
        finishTransition(id);
      }
    },
    onKeyDown: (event: KeyboardEvent<SVGSVGElement>) => {
      if (!fsm || inField(event.target)) return;
      if (event.key === "Enter" && pending) {
        const id = (event.target as Element).closest?.("[data-node-id]")?.getAttribute("data-node-id");
        if (id && states.has(id)) {
          event.preventDefault();
          event.stopPropagation();
          finishTransition(id);
        }
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const key = event.key.toLowerCase();
      if (key === "s" || key === "i") {
        event.preventDefault();
        openField(key === "s" ? "state" : "interrupt");
      }
    },
  };

  const routesMade = useRef(new Map<string, RouteMade>());
  const lastLeaders = useRef<ReadonlyMap<string, Route> | undefined>(undefined);
  const leaders = useMemo(() => {
    routesMade.current = carriedRoutes(routesMade.current, layout, states);
    return (lastLeaders.current = sharedEntries(lastLeaders.current, (put) => {
      for (const [id, made] of routesMade.current) put(id, made.route);
    }));
  }, [layout, states]);

  const storeLayout = useCallback((a: Annotation, value: { x: number; y: number; origin?: Point } | null, clear: readonly string[]) => {
    const { graphic: view, onPresentation } = latest.current;
    if (a.layoutKey === undefined || !onPresentation) return false;
    const change = annotationLayoutChange(view, a.layoutKey, value ?? {}, clear);
    return onPresentation(change.node, value ? change.presentation : {}, change.clear ?? []);
  }, []);
  const onLayout = input.onPresentation && input.annotationLayouts !== false ? storeLayout : undefined;

  return {
    fsm, editable, gate, canApply: fsm && input.onPresentation !== undefined, message, setMessage, cancelled, editingEdge, setEditingEdge, pending, field, setField, drawing, states, leaders,
    svg, send, onCreateTransition: editable ? onCreateTransition : undefined, onReconnect, onApplyTransition, onLayout, openField,
  };
}

export type MachineEditing = ReturnType<typeof useMachineEditing>;

/** What the machine draws inside the drawing: its annotation boxes and the transition being drawn. */
export function MachineLayer({ editing, input, marker, overlay, frontLabel, showHidden }: {
  editing: MachineEditing;
  input: MachineEditingInput;
  marker: string;
  /** The layer the front label's box is drawn in. */
  overlay: Element | null;
  frontLabel: string | null;
  showHidden: boolean;
}): ReactElement | null {
  const { layout, graphic } = input;
  // A new snapshot brings new records for the stored layouts, controls and spellings: those equal
  // to the last ones are kept, so that only the boxes whose own inputs changed are drawn again.
  const layouts = useSharedRecord((graphic.fsm?.presentation as { annotation_layouts?: Record<string, unknown> } | null)?.annotation_layouts ?? NO_LAYOUTS);
  // The boxes draw the controls' names and values; their rows send their own spans.
  const controls = useSharedApartFromSpans(graphic.fsm?.controls ?? NO_CONTROLS);
  const spellings = useShared(graphic.spellings ?? NO_SPELLINGS);
  if (!editing.fsm) return null;
  const pending = editing.pending;
  return (
    <GestureCancelled.Provider value={editing.cancelled}>
      <FsmAnnotations
        annotations={layout.annotations}
        routes={editing.leaders}
        layouts={layouts}
        overlay={overlay}
        frontLabel={frontLabel}
        fontSize={layout.textSize}
        marker={marker}
        gate={editing.gate}
        showHidden={showHidden}
        stylesAvailable={input.annotationLabelStyles === true}
        spellings={spellings}
        controls={controls}
        {...(input.onSelect ? { onSelect: input.onSelect } : {})}
        {...(editing.onLayout ? { onLayout: editing.onLayout } : {})}
      />
      {pending ? <PendingLine start={pending.start} marker={marker} drawing={editing.drawing.current} /> : null}
    </GestureCancelled.Provider>
  );
}

/** The transition being drawn, from its start to the pointer: only this line follows each move. */
function PendingLine({ start, marker, drawing }: { start: Point; marker: string; drawing: SVGSVGElement | null }): ReactElement {
  const [end, setEnd] = useState<Point>(start);
  useEffect(() => {
    if (!drawing) return;
    const follow = (event: globalThis.PointerEvent) => setEnd(worldPoint(drawing, event.clientX, event.clientY));
    drawing.addEventListener("pointermove", follow);
    return () => drawing.removeEventListener("pointermove", follow);
  }, [drawing]);
  return (
    <line
      className="fsm-pending-transition"
      x1={start[0]}
      y1={start[1]}
      x2={end[0]}
      y2={end[1]}
      markerEnd={`url(#${marker})`}
      pointerEvents="none"
    />
  );
}

/**
 * What the machine shows around the drawing: the controls strip, the add buttons (in the diagram
 * toolbar, a group of their own), the message and the name entry.
 */
export function MachineTools({ editing, input }: { editing: MachineEditing; input: MachineEditingInput }): ReactElement | null {
  const { graphic, stale } = input;
  if (!editing.fsm) return null;
  const field = editing.field;
  const submit = (report: (message: string) => void) => {
    if (!field || field.point === null) return false;
    const name = field.name.trim();
    const ok = editing.send(newStateEdit(graphic, field.kind, name, field.point[0], field.point[1]), report);
    if (ok) {
      editing.setField(null);
      editing.drawing.current?.focus({ preventScroll: true });
    }
    return ok;
  };
  return (
    <>
      <div className="fsm-tools">
        <FsmControls context={graphic.fsm} spellings={graphic.spellings ?? {}} stale={stale} {...(input.onSelect ? { onSelect: input.onSelect } : {})} />
        {editing.editable ? (
          <ToolbarSlot>
            <span className="fsm-authoring" role="group" aria-label="Add to the state machine">
              <button type="button" data-action="add-state" title="Add state (S)" aria-label="Add state" disabled={stale} onClick={() => editing.openField("state")}>
                <span aria-hidden="true">◯</span>
                <span className="tool-label">State</span>
              </button>
              <button
                type="button"
                data-action="add-interrupt"
                title="Add interrupt (I)"
                aria-label="Add interrupt"
                disabled={stale}
                onClick={() => editing.openField("interrupt")}
              >
                <span aria-hidden="true">△</span>
                <span className="tool-label">Interrupt</span>
              </button>
            </span>
          </ToolbarSlot>
        ) : null}
        {field && field.point === null ? (
          <div className="fsm-placement-hint" role="status">{`Click the diagram where the new ${field.kind} goes.`}</div>
        ) : null}
        {editing.pending ? <div className="fsm-placement-hint" role="status">Click the state the transition goes to.</div> : null}
      </div>
      {editing.message !== null ? <div className="connection-drag-error" role="alert">{editing.message}</div> : null}
      {field && field.point !== null ? (
        <NameEntry
          drawing={editing.drawing.current}
          point={field.point}
          kind={field.kind}
          name={field.name}
          onChange={(name) => editing.setField({ ...field, name })}
          onCancel={() => {
            editing.setField(null);
            editing.drawing.current?.focus({ preventScroll: true });
          }}
          onSubmit={submit}
        />
      ) : null}
    </>
  );
}


/** What a transition's handlers reach at the time of the event: the canvas's latest callbacks. */
export interface TransitionActions {
  readonly machine: MachineEditing;
  readonly onSelect: ((span: Span) => void) | undefined;
  /** Opens the transition's appearance form. */
  readonly onAppearance: (edge: string) => void;
  /** The canvas's selection, which holds the transition and its curve points. */
  readonly canvas?: CanvasEditing | undefined;
  /** The current layout's transition of an id: a kept drawing's record may hold an older span. */
  readonly edgeOf?: (id: string) => Edge | undefined;
}

const NO_INDICES: readonly number[] = [];

/** The canvas's selection as the transitions read it. */
export interface MachinePicks {
  readonly curvePoints: ReadonlyMap<string, readonly number[]>;
  readonly frontLabel: string | null;
  /** The layer the front label is drawn in, above everything else. */
  readonly frontOverlay: Element | null;
}

/** The canvas's selection changed by a transition: the transition itself, or its curve points. */
function selectTransition(actions: TransitionActions, edge: Edge, asObject: boolean): void {
  const canvas = actions.canvas;
  if (!canvas) {
    actions.onSelect?.(edge.span);
    return;
  }
  const item: SelectionItem = { kind: "transition", id: edge.id };
  const held = canvas.selection.some((s) => s.kind === "transition" && s.id === edge.id);
  if (!asObject) canvas.select([item], { transition: edge.id, node: null, wire: null, label: null });
  // Ctrl or Cmd toggles the transition in a larger selection.
  else if (held) canvas.select(canvas.selection.filter((s) => !(s.kind === "transition" && s.id === edge.id)), { transition: null });
  // First, so that the caret follows the transition.
  else canvas.select([item, ...canvas.selection], { transition: edge.id });
}

function selectCurvePoints(actions: TransitionActions, edge: Edge, indices: readonly number[], points: readonly Point[]): void {
  const canvas = actions.canvas;
  if (!canvas) return;
  const items = indices.flatMap((index, k): SelectionItem[] => (points[k] ? [{ kind: "curve-point", edge: edge.id, index, position: [points[k]![0], points[k]![1]] }] : []));
  canvas.select(items, { transition: edge.id, node: null, wire: null });
}

/** Leaving a curve's editing drops its points from the selection. */
function dropCurvePoints(actions: TransitionActions, edge: Edge): void {
  const canvas = actions.canvas;
  if (!canvas || !canvas.selection.some((s) => s.kind === "curve-point" && s.edge === edge.id)) return;
  canvas.select(canvas.selection.filter((s) => !(s.kind === "curve-point" && s.edge === edge.id)));
}

export interface TransitionEntryProps {
  readonly edge: Edge;
  readonly name: string;
  readonly curve: Curve;
  readonly label: LabelBox | undefined;
  readonly holdState: string | null;
  readonly from: StateGeometry | undefined;
  readonly to: StateGeometry | undefined;
  readonly index: number;
  readonly holdAngle: number | undefined;
  readonly editing: boolean;
  /** Whether analysis is behind the text: one object for the drawing's life, read when the user acts. */
  readonly gate: StaleGate;
  readonly showHidden: boolean;
  readonly marker: string;
  readonly overlay: Element | null;
  readonly canApply: boolean;
  readonly reconnectable: boolean;
  /** The curve points the canvas holds selected, and whether the label is the front label. */
  readonly selectedPoints: readonly number[];
  readonly front: boolean;
  readonly frontOverlay: Element | null;
  readonly actions: { readonly current: TransitionActions };
}

/** The props of a transition that follow the canvas's selection. */
export const transitionPicks = (picks: MachinePicks, edge: string) => {
  const front = picks.frontLabel === `transition:${edge}`;
  return { selectedPoints: picks.curvePoints.get(edge) ?? NO_INDICES, front, frontOverlay: front ? picks.frontOverlay : null };
};

/**
 * One transition of the canvas. Its props are the layout's own objects, so a new selection or a
 * curve put in editing draws again only the transitions it concerns, not every one of a large machine.
 * A transition whose record moved only its spans is not drawn again: what it sends takes the
 * current record, looked up when sent.
 */
export const TransitionEntry = memo(function TransitionEntry(p: TransitionEntryProps): ReactElement {
  const act = () => p.actions.current;
  const edge = p.edge;
  const current = () => act().edgeOf?.(edge.id) ?? edge;
  return (
    <g className="transition-appearance-target" onDoubleClick={() => p.gate.stale || act().onAppearance(edge.id)}>
      <TransitionCurve
        edge={edge}
        name={p.name}
        curve={p.curve}
        marker={p.marker}
        showHidden={p.showHidden}
        label={p.label}
        holdState={p.holdState}
        gate={p.gate}
        onTransition={() => selectTransition(act(), current(), false)}
        {...(p.from ? { from: p.from } : {})}
        {...(p.to ? { to: p.to } : {})}
        index={p.index}
        {...(p.holdAngle !== undefined ? { holdAngle: p.holdAngle } : {})}
        editing={p.editing}
        setEditing={(on) => {
          act().machine.setEditingEdge(on ? edge.id : null);
          if (!on) dropCurvePoints(act(), edge);
        }}
        onSelect={(asObject) => selectTransition(act(), current(), asObject)}
        {...(act().canvas
          ? { selectedPoints: p.selectedPoints, onSelectPoints: (indices: number[], _primary: number | null, points: Point[]) => selectCurvePoints(act(), edge, indices, points) }
          : {})}
        frontLabel={p.front ? `transition:${edge.id}` : null}
        labelOverlay={p.frontOverlay}
        {...(p.canApply ? { onApply: (presentation: Presentation, clear: readonly string[]) => act().machine.onApplyTransition(current())(presentation, clear) } : {})}
        {...(p.reconnectable ? { onReconnect: (end: 0 | 1, point: Point) => act().machine.onReconnect(current())(end, point) } : {})}
        overlay={p.overlay}
      />
    </g>
  );
}, sameTransitionEntry);

/** Whether a transition draws alike with these props: the same values but its record, alike apart from spans. */
export function sameTransitionEntry(a: TransitionEntryProps, b: TransitionEntryProps): boolean {
  return samePropsBut(a, b, "edge");
}
