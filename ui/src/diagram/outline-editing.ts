// The outline editor's state: the working shape, the chosen part and knot, the undo list and a
// running handle drag. Every step returns a new state; the shape geometry is outline-edit.ts.
import type { Point, Shape, ShapePart } from "../records/presentation.ts";
import {
  editablePieces,
  editableShape,
  insertKnot,
  MAX_KNOTS,
  moveKnot,
  patchPart,
  replacePart,
  smoothPath,
  toggleCurve,
  type EditablePiece,
  type KnotHandle,
} from "./outline-edit.ts";
import { curvedSegment, shapeKnots } from "./shapes.ts";

export const MAX_UNDO = 50;
export const SHAPE_NOT_SAVED = "The shape could not be saved. Retry or cancel.";

export interface OutlineDrag {
  readonly knot: number;
  readonly handle: KnotHandle;
  readonly before: Shape;
  readonly moved: boolean;
}

export interface OutlineState {
  readonly shape: Shape;
  readonly part: number;
  readonly knot: number;
  /** Earlier shapes, the latest last. */
  readonly undo: readonly Shape[];
  readonly drag: OutlineDrag | null;
  readonly message: string | null;
}

export function openOutline(shape: Shape | null | undefined): OutlineState {
  return { shape: editableShape(shape), part: 0, knot: 0, undo: [], drag: null, message: null };
}

export function pieces(state: OutlineState): EditablePiece[] {
  return editablePieces(state.shape);
}

/** The chosen part, or null when the shape has no editable path. */
export function currentPiece(state: OutlineState): EditablePiece | null {
  const all = pieces(state);
  return all[Math.min(state.part, all.length - 1)] ?? null;
}

const closedPath = (shape: Shape) => shape.closed !== false;

/** The selected knot, clamped to the part's knots. */
export function selectedKnot(state: OutlineState): number {
  const piece = currentPiece(state);
  const n = piece ? shapeKnots(piece.shape).length : 0;
  return n === 0 ? 0 : Math.max(0, Math.min(state.knot, n - 1));
}

/** Whether a segment follows the selected knot. */
export function hasSegment(state: OutlineState): boolean {
  const piece = currentPiece(state);
  if (!piece) return false;
  const n = shapeKnots(piece.shape).length;
  return n > 1 && (closedPath(piece.shape) || selectedKnot(state) < n - 1);
}

/** What the toolbar offers now. */
export function tools(state: OutlineState) {
  const piece = currentPiece(state);
  const n = piece ? shapeKnots(piece.shape).length : 0;
  const closed = piece ? closedPath(piece.shape) : false;
  const segment = hasSegment(state);
  return {
    parts: pieces(state).length,
    inComposite: piece !== null && piece.path.length > 0,
    add: segment && n < MAX_KNOTS,
    remove: piece !== null && n > (closed ? 3 : 2),
    segment,
    spline: n > 0,
    closed,
    closable: piece !== null && (closed || n >= 3),
    undo: state.undo.length > 0,
  };
}

/** A change: the current shape goes onto the undo list (the last fifty kept). */
export function change(state: OutlineState, shape: Shape, knot = state.knot): OutlineState {
  const undo = [...state.undo, state.shape];
  if (undo.length > MAX_UNDO) undo.splice(0, undo.length - MAX_UNDO);
  return { ...state, shape, knot, undo, message: null };
}

/** The chosen part replaced inside the whole shape. */
function changePart(state: OutlineState, edit: (part: Shape) => Shape | null, knot?: number): OutlineState {
  const piece = currentPiece(state);
  if (!piece) return state;
  const next = edit(piece.shape);
  if (!next || next === piece.shape) return state;
  return change(state, replacePart(state.shape, piece.path, next), knot ?? state.knot);
}

export function undo(state: OutlineState): OutlineState {
  if (state.drag) return cancelDrag(state);
  if (state.undo.length === 0) return state;
  const shape = state.undo[state.undo.length - 1]!;
  return { ...state, shape, undo: state.undo.slice(0, -1), knot: 0, message: null };
}

export function choosePart(state: OutlineState, part: number): OutlineState {
  return { ...state, part: Math.max(0, Math.min(part, pieces(state).length - 1)), knot: 0 };
}

export function selectKnot(state: OutlineState, knot: number): OutlineState {
  return state.knot === knot ? state : { ...state, knot };
}

export function addPoint(state: OutlineState): OutlineState {
  if (!tools(state).add) return state;
  const at = selectedKnot(state);
  return changePart(state, (part) => insertKnot(part, at), at + 1);
}

export function removePoint(state: OutlineState, index = selectedKnot(state)): OutlineState {
  if (!tools(state).remove) return state;
  return changePart(
    state,
    (part) => {
      const knots = shapeKnots(part);
      if (index < 0 || index >= knots.length) return null;
      return { ...part, knots: knots.filter((_, i) => i !== index) };
    },
    Math.max(0, index - 1),
  );
}

/** The segment after the selected knot made straight (false) or curved (true). */
export function setSegment(state: OutlineState, curved: boolean): OutlineState {
  if (!hasSegment(state)) return state;
  const at = selectedKnot(state);
  return changePart(state, (part) => {
    const knots = shapeKnots(part);
    const a = knots[at]!, b = knots[(at + 1) % knots.length]!;
    return curvedSegment(a, b) === curved ? null : toggleCurve(part, at);
  });
}

export function spline(state: OutlineState): OutlineState {
  return tools(state).spline ? changePart(state, smoothPath) : state;
}

export function setClosed(state: OutlineState, closed: boolean): OutlineState {
  const t = tools(state);
  if (!t.closable || t.closed === closed) return state;
  return changePart(state, (part) => ({ ...part, closed }));
}

/** A part's own colours, for a part inside a composite. */
export function partStyle(state: OutlineState): ShapePart | null {
  const piece = currentPiece(state);
  if (!piece || piece.path.length === 0) return null;
  let node: Shape = state.shape;
  let part: ShapePart | undefined;
  for (const i of piece.path) {
    part = node.parts?.[i];
    if (!part) return null;
    node = part.shape;
  }
  return part ?? null;
}

export function setPartStyle(state: OutlineState, patch: Pick<ShapePart, "fill" | "stroke">): OutlineState {
  const piece = currentPiece(state);
  if (!piece || piece.path.length === 0) return state;
  return change(state, patchPart(state.shape, piece.path, (part) => ({ ...part, ...patch })));
}

/** A knot or handle moved by a unit step: one change. */
export function nudge(state: OutlineState, knot: number, handle: KnotHandle, dx: number, dy: number): OutlineState {
  const piece = currentPiece(state);
  const k = piece ? shapeKnots(piece.shape)[knot] : undefined;
  if (!k) return state;
  const from = handle === "point" ? k.point : handle === "incoming" ? k.incoming : k.outgoing;
  if (!from) return state;
  return changePart(state, (part) => moveKnot(part, knot, handle, [from[0] + dx, from[1] + dy]), knot);
}

/** An arrow key's unit step: 0.01, 0.002 with Shift; null for other keys. */
export function outlineStep(key: string, shift: boolean): Point | null {
  const s = shift ? 0.002 : 0.01;
  return key === "ArrowLeft" ? [-s, 0] : key === "ArrowRight" ? [s, 0] : key === "ArrowUp" ? [0, -s] : key === "ArrowDown" ? [0, s] : null;
}

export function startDrag(state: OutlineState, knot: number, handle: KnotHandle): OutlineState {
  return { ...state, knot, drag: { knot, handle, before: state.shape, moved: false } };
}

/** The dragged handle at a point in the chosen part's unit square: previewed, not yet a change. */
export function dragTo(state: OutlineState, unit: Point): OutlineState {
  const drag = state.drag;
  const piece = currentPiece(state);
  if (!drag || !piece) return state;
  const moved = moveKnot(piece.shape, drag.knot, drag.handle, unit);
  return { ...state, shape: replacePart(state.shape, piece.path, moved), drag: { ...drag, moved: true } };
}

/** Release: a drag that moved enters the shape from before it into the undo list. */
export function endDrag(state: OutlineState): OutlineState {
  const drag = state.drag;
  if (!drag) return state;
  if (!drag.moved) return { ...state, drag: null };
  return { ...change({ ...state, shape: drag.before }, state.shape), drag: null };
}

/** Escape or a lost pointer: the shape from before the drag, exactly. */
export function cancelDrag(state: OutlineState): OutlineState {
  return state.drag ? { ...state, shape: state.drag.before, drag: null } : state;
}

/** Block coordinates (origin at the centre) to the chosen part's unit square. */
export function toPartUnit(piece: EditablePiece, x: number, y: number, width: number, height: number): Point {
  return piece.fromRoot([x / width + 0.5, y / height + 0.5]);
}

/** A point of the part's unit square in block coordinates. */
export function fromPartUnit(piece: EditablePiece, p: Point, width: number, height: number): Point {
  const [ux, uy] = piece.toRoot(p);
  return [(ux - 0.5) * width, (uy - 0.5) * height];
}
