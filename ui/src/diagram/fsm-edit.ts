// Editing a state machine without the drawing: default names of new states, control texts,
// curve-point, endpoint and label edits, reconnection targets and annotation layout changes.
import type { Point } from "../records/presentation.ts";
import type { FsmControl, Graphic, Span } from "../records/snapshot.ts";
import type { Annotation } from "./annotations.ts";
import { anchorOf, edgeAnchors, endpointLocks, nearestCurvePoint, type Box, type StateGeometry } from "./fsm-geometry.ts";

/** Curve points a transition may hold. */
export const MAX_CURVE_POINTS = 128;
/** Label boxes stay within these sizes each way. */
export const LABEL_MIN = 16;
export const LABEL_MAX = 10000;
/** An endpoint lands on a state within this many half-axes (normalised ellipse distance). */
export const ATTACH_REACH = 1.4;
/** A dropped endpoint picks the state within this many half-axes as its new end. */
export const RECONNECT_REACH = 1.2;
/** World units an endpoint must travel before its release counts. */
export const ENDPOINT_TRAVEL = 3;
/** World units a label must travel before a press becomes a drag. */
export const LABEL_TRAVEL = 2;
/** Screen pixels an annotation must travel before a press becomes a move. */
export const ANNOTATION_TRAVEL = 3;

export type NewNodeKind = "state" | "interrupt";

/** A state-machine edit as the engine's "fsm" op takes it. */
export type FsmEdit =
  | { action: "create"; graphic_span: Span; state: string; from: string; to: string }
  | { action: "reconnect"; graphic_span: Span; state: string; from: string; to: string; edge_span: Span }
  | { action: NewNodeKind; graphic_span: Span; state: string; name: string; id: string; position: [number, number] };

/** "STATE_n" or "IRQ_n" with the smallest n ≥ 1 that no node's label takes, case ignored. */
export function defaultNodeName(view: Pick<Graphic, "nodes">, kind: NewNodeKind): string {
  const base = kind === "state" ? "STATE" : "IRQ";
  const taken = new Set(view.nodes.map((n) => n.label.toLowerCase()));
  for (let n = 1; ; n++) {
    const name = `${base}_${n}`;
    if (!taken.has(name.toLowerCase())) return name;
  }
}

/** A text with each identifier written in its source spelling, where the view gives one. */
export function spelled(text: string, spellings: Readonly<Record<string, string>> | undefined): string {
  if (!spellings) return text;
  const direct = spellings[text];
  if (direct !== undefined) return direct;
  return text.replace(/[A-Za-z_][A-Za-z0-9_$]*/g, (word) => spellings[word] ?? word);
}

export const CONTROL_CAPTIONS: Readonly<Record<FsmControl["kind"], string>> = {
  clock: "Clock", reset: "Reset", enable: "Enable", entry: "Entry", recovery: "Unmanaged state",
};

const isAlways = (label: string) => label.trim().toLowerCase() === "always";

/** A control's condition as it is shown: its display label, else its label, spelled, empty for "always". */
export function controlValue(control: FsmControl, spellings?: Readonly<Record<string, string>>): string {
  const label = control.display_label || control.label;
  const edge = control.edge === "rising" ? "↑ " : control.edge === "falling" ? "↓ " : "";
  return edge + (isAlways(label) ? "" : spelled(label, spellings));
}

/** The sentence that describes a control: its kind, edge and condition, and the state it enters. */
export function controlDescription(control: FsmControl, spellings?: Readonly<Record<string, string>>): string {
  const target = control.target ? `, to state ${spelled(control.target, spellings)}` : "";
  if (control.kind === "recovery") {
    const r = control.recovery;
    const body = r
      ? `${spelled(r.selector, spellings)} matches none of ${
          r.excluded_choices.length > 0 ? r.excluded_choices.map((c) => spelled(c, spellings)).join("; ") : "the explicit choices"
        } (${r.case_kind}, ${r.fallback})`
      : "unmanaged state";
    return `Unmanaged state: ${body}${target}`;
  }
  const edge = control.edge === "rising" ? "Rising edge, " : control.edge === "falling" ? "Falling edge, " : "";
  const label = isAlways(control.label) ? "" : spelled(control.label, spellings);
  return `${CONTROL_CAPTIONS[control.kind] ?? control.kind}: ${edge}${label}${target}`;
}

/** The description of a transition's label: a self-loop says which state it holds. */
export const transitionLabelDescription = (text: string, holdState: string | null) =>
  holdState !== null ? `Hold in ${holdState}: ${text}` : text;

// ---- curve points ----

/**
 * The points with a new one where the curve passes nearest to `p`, and its index; null at the
 * limit or without a route.
 */
export function insertCurvePoint(points: readonly Point[], route: readonly Point[], p: Point): { points: Point[]; index: number } | null {
  if (points.length >= MAX_CURVE_POINTS) return null;
  const nearest = nearestCurvePoint(route, p);
  if (!nearest) return null;
  // Route point `segment` is the start (segment 0) or curve point segment − 1: the new one follows it.
  const index = Math.min(points.length, Math.max(0, nearest.segment));
  const next = points.map((q) => [q[0], q[1]] as Point);
  next.splice(index, 0, [p[0], p[1]]);
  return { points: next, index };
}

/** The points without those at `indices`. */
export const removeCurvePoints = (points: readonly Point[], indices: Iterable<number>): Point[] => {
  const drop = new Set(indices);
  return points.filter((_, i) => !drop.has(i)).map((q) => [q[0], q[1]] as Point);
};

/** The points with the one at `index` moved to `to`. */
export const moveCurvePoint = (points: readonly Point[], index: number, to: Point): Point[] =>
  points.map((q, i) => (i === index ? [to[0], to[1]] : [q[0], q[1]]) as Point);

// ---- endpoints ----

/** How far `p` lies from the state's centre in half-axes: 1 on an ellipse's rim. */
export const radialDistance = (state: Pick<StateGeometry, "x" | "y" | "width" | "height">, p: Point) =>
  Math.hypot((p[0] - state.x) / (state.width / 2), (p[1] - state.y) / (state.height / 2));

interface EndpointEdge {
  readonly presentation?: unknown;
}

export type EndpointOutcome =
  | { readonly kind: "none" }
  | { readonly kind: "reconnected" }
  | { readonly kind: "attach"; readonly presentation: { anchors: [Point, Point]; endpoint_locks: [boolean, boolean] } };

/**
 * What releasing an endpoint drag does: nothing below the travel threshold; the caller's
 * reconnection when it takes the drop; else an attachment locked where the point lies near the
 * end's own state; else nothing.
 */
export function endpointDrop(
  edge: EndpointEdge,
  end: 0 | 1,
  states: readonly [StateGeometry, StateGeometry],
  route: readonly Point[],
  start: Point,
  point: Point,
  reconnect?: (end: 0 | 1, point: Point) => boolean,
): EndpointOutcome {
  if (Math.hypot(point[0] - start[0], point[1] - start[1]) < ENDPOINT_TRAVEL) return { kind: "none" };
  if (reconnect?.(end, point)) return { kind: "reconnected" };
  const own = states[end];
  if (radialDistance(own, point) > ATTACH_REACH) return { kind: "none" };
  return { kind: "attach", presentation: endpointChange(edge, end, states, route, point, true) };
}

/** The anchors of both ends (this end at `point`, the other where the curve now ends) and the locks with this end's value. */
export function endpointChange(
  edge: EndpointEdge,
  end: 0 | 1,
  states: readonly [StateGeometry, StateGeometry],
  route: readonly Point[],
  point: Point,
  locked: boolean,
): { anchors: [Point, Point]; endpoint_locks: [boolean, boolean] } {
  const look = edge.presentation as Parameters<typeof endpointLocks>[0];
  const ends: [Point, Point] = [route[0] ?? [states[0].x, states[0].y], route[route.length - 1] ?? [states[1].x, states[1].y]];
  ends[end] = point;
  const locks = endpointLocks(look);
  locks[end] = locked;
  return { anchors: [anchorOf(states[0], ends[0]), anchorOf(states[1], ends[1])], endpoint_locks: locks };
}

/** The lock of one end toggled, keeping or deriving both anchors. */
export function toggledLock(edge: EndpointEdge, end: 0 | 1, states: readonly [StateGeometry, StateGeometry], route: readonly Point[]) {
  const locks = endpointLocks(edge.presentation as Parameters<typeof endpointLocks>[0]);
  const stored = edgeAnchors(edge.presentation as Parameters<typeof edgeAnchors>[0]);
  const change = endpointChange(edge, end, states, route, route[end === 0 ? 0 : route.length - 1] ?? [states[end].x, states[end].y], !locks[end]);
  if (stored) change.anchors = [stored[0], stored[1]];
  return change;
}

/**
 * The state a dropped end moves to: the one whose ellipse holds the point (nearest first), unless
 * it is the current end; null otherwise.
 */
export function reconnectTarget(states: ReadonlyMap<string, StateGeometry>, point: Point, current: string): string | null {
  let best: string | null = null;
  let distance = Infinity;
  for (const [id, s] of states) {
    if (!(s.width > 0 && s.height > 0)) continue;
    const d = radialDistance(s, point);
    if (d <= RECONNECT_REACH && d < distance) {
      best = id;
      distance = d;
    }
  }
  return best === current ? null : best;
}

// ---- labels ----

const clampSize = (v: number) => Math.min(LABEL_MAX, Math.max(LABEL_MIN, v));

/** A label box (centre and size) resized to `width` × `height` within the limits, its top-left corner kept. */
export function resizedLabel(box: Box, width: number, height: number): Box & { auto_size: false } {
  const w = clampSize(width);
  const h = clampSize(height);
  const left = box.x - box.width / 2;
  const top = box.y - box.height / 2;
  return { x: left + w / 2, y: top + h / 2, width: w, height: h, auto_size: false };
}

// ---- annotations ----

export interface AnnotationLayoutValue {
  x: number;
  y: number;
  origin?: Point;
}

/** An annotation box's layout moved by a world delta; a control's arrow keeps its origin. */
export function movedAnnotation(annotation: Pick<Annotation, "x" | "y" | "origin" | "control">, dx: number, dy: number): AnnotationLayoutValue {
  const layout: AnnotationLayoutValue = { x: annotation.x + dx, y: annotation.y + dy };
  if (annotation.control && annotation.origin) layout.origin = [annotation.origin[0], annotation.origin[1]];
  return layout;
}

/**
 * The fields cleared when an annotation's place is reset: with label styles stored beside it only
 * the position (x, y, origin); without, every stored field, which removes the whole entry.
 */
export function annotationResetFields(stylesAvailable: boolean, stored: unknown): string[] {
  const position = ["x", "y", "origin"];
  if (stylesAvailable) return position;
  const fields = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? Object.keys(stored) : [];
  return [...new Set([...position, ...fields])];
}
