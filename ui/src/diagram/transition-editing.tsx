// Editing a transition in place: its curve points, its two endpoints and its condition label.
// Every change is a preview until the engine's edits are applied; a refusal drops it.
import { type FocusEvent, type KeyboardEvent, type PointerEvent, type ReactElement, type ReactNode, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Point } from "../records/presentation.ts";
import type { Edge, Presentation } from "../records/snapshot.ts";
import {
  endpointDrop,
  insertCurvePoint,
  LABEL_TRAVEL,
  moveCurvePoint,
  removeCurvePoints,
  resizedLabel,
  toggledLock,
} from "./fsm-edit.ts";
import { badgePosition, type Curve, endpointLocks, pointList, type StateGeometry, transitionGeometry } from "./fsm-geometry.ts";
import { fitLabel, type LabelBox } from "./fsm-labels.ts";
import { capturePointer, useOneShotCancel, worldMapper, worldPoint } from "./fsm-pointer.ts";
import { type StaleGate, staleTab, useStaleReset } from "./machine-stale.ts";
import { type FocusRing, focusRing, inDragLayer, ring, UNSEEN, useDragLayer } from "./drag-layer.tsx";

/** Sends a transition's appearance change; true once the engine's edits were applied. */
export type TransitionApply = (presentation: Presentation, clear: readonly string[]) => boolean;
/** Moves an end (0 the source) to the state under `point`; true when the transition moved. */
export type TransitionReconnect = (end: 0 | 1, point: Point) => boolean;

const modifier = (event: { ctrlKey: boolean; metaKey: boolean }) => event.ctrlKey || event.metaKey;
const ARROWS: Readonly<Record<string, Point>> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const arrowStep = (event: KeyboardEvent): Point | null => {
  const unit = ARROWS[event.key];
  if (!unit || event.altKey || modifier(event)) return null;
  const step = event.shiftKey ? 10 : 1;
  return [unit[0] * step, unit[1] * step];
};

export interface CurveEditingInput {
  readonly edge: Edge;
  readonly name: string;
  readonly curve: Curve;
  readonly from: StateGeometry | undefined;
  readonly to: StateGeometry | undefined;
  readonly index: number;
  readonly holdAngle: number | undefined;
  readonly label: LabelBox | undefined;
  readonly gate: StaleGate;
  readonly editing: boolean;
  readonly setEditing: (editing: boolean) => void;
  readonly onSelect?: (asObject: boolean) => void;
  readonly onApply?: TransitionApply;
  /** The caller's selection of curve points (the last the current one); without it the curve keeps its own. */
  readonly selectedPoints?: readonly number[];
  readonly onSelectPoints?: (indices: number[], primary: number | null, points: Point[]) => void;
  /** Whether the handles are unseen in the drawing, the drag layer showing them over a dragged label. */
  readonly handlesUnseen?: boolean;
}

export interface CurveEditing {
  /** The curve as previewed: the stored one, or the preview's. */
  readonly curve: Curve;
  /**
   * Whether a drag's preview is drawn in the drag layer: the drawing then keeps the stored curve and
   * its handles, unseen, and `layerHandles` are the preview's.
   */
  readonly layered: boolean;
  /** Handlers and attributes for the transition's hit path. */
  readonly hit: Record<string, unknown>;
  /** The curve points and the delete badge, for the handle layer. */
  readonly handles: ReactNode;
  /** The preview's curve points and badge as the drag layer shows them. */
  readonly layerHandles: ReactNode;
  /** The curve points and badge as they stand, drawn for the drag layer (over a label dragged there). */
  readonly handlesCopy: () => ReactNode;
}

/** The curve of a transition being edited: its points, their preview and the keys. */
export function useCurveEditing(input: CurveEditingInput): CurveEditing {
  const { edge, name, from, to, gate, editing, setEditing, onSelect, onApply } = input;
  const stored = (edge.presentation ?? {}) as Presentation;
  const storedKey = JSON.stringify(stored.points ?? null);
  // A drag's preview is drawn in the drag layer; any other (a key's, a click's) in the drawing.
  const [previewed, setPreviewed] = useState<{ readonly points: Point[]; readonly drag: boolean; readonly ring?: { readonly look: FocusRing; readonly index: number } } | null>(null);
  const preview = previewed?.points ?? null;
  const setPreview = (points: Point[] | null, byDrag = false) => {
    const d = drag.current;
    const held = byDrag ? (d?.ring !== undefined ? { look: d.ring, index: d.index } : previewed?.ring) : undefined;
    setPreviewed(points === null ? null : { points, drag: byDrag, ...(held ? { ring: held } : {}) });
  };
  const dragLayer = useDragLayer();
  const [own, setOwn] = useState<number[]>([]);
  const selected = input.selectedPoints ?? own;
  const drag = useRef<{ pointer: number; index: number; start: Point; moved: boolean; toWorld: (x: number, y: number) => Point; ring?: FocusRing } | null>(null);
  const oneShot = useOneShotCancel();
  const dropDrag = () => {
    oneShot.disarm();
    drag.current = null;
    setPreview(null);
  };
  const dropPreview = () => {
    setPreview(null);
    drag.current = null;
  };
  useEffect(dropPreview, [storedKey]);
  // Set only when there is a preview: setting the same state can still call the component again.
  useStaleReset(gate, () => {
    drag.current = null;
    if (preview !== null) setPreview(null);
  });
  useEffect(() => {
    if (!editing) setOwn([]);
  }, [editing]);

  const curve = preview !== null && from && to ? transitionGeometry(edge, from, to, input.index, preview, input.holdAngle) : input.curve;
  const points = curve.points;
  const layered = previewed?.drag === true && curve !== input.curve && dragLayer() !== null;
  // Read when the user acts: while stale the points are hidden and nothing edits.
  const editable = () => !gate.stale && onApply !== undefined;
  const setSelected = (next: number[] | ((held: readonly number[]) => number[]), at: readonly Point[] = points) => {
    const indices = typeof next === "function" ? next(selected) : next;
    if (input.onSelectPoints) input.onSelectPoints(indices, indices.length > 0 ? indices[indices.length - 1]! : null, indices.map((i) => at[i]!).filter(Boolean));
    if (input.selectedPoints === undefined) setOwn(indices);
  };
  const apply = (next: Point[], byDrag = false) => {
    if (!onApply || gate.stale) return false;
    setPreview(next, byDrag);
    const ok = next.length > 0 ? onApply({ points: next }, []) : onApply({}, ["points"]);
    if (!ok) setPreview(null);
    return ok;
  };
  const add = (p: Point) => {
    const added = insertCurvePoint(points, curve.route, p);
    if (!added) return;
    if (apply(added.points)) setSelected([added.index], added.points);
  };
  const remove = (indices: readonly number[]) => {
    if (indices.length === 0) return;
    apply(removeCurvePoints(points, indices));
    setSelected([]);
  };
  const reset = () => {
    if (!onApply || gate.stale) return;
    setSelected([]);
    setPreview(null);
    onApply({}, ["points"]);
  };

  const hit = {
    ...staleTab(gate),
    "aria-pressed": editing,
    "aria-keyshortcuts": "Enter Insert Home Escape",
    "data-continuation-anchor": "",
    onClick: (event: React.MouseEvent<SVGPathElement>) => {
      if (gate.stale) return;
      event.stopPropagation();
      if (modifier(event)) {
        onSelect?.(true);
        return;
      }
      if (!editing) {
        setEditing(true);
        onSelect?.(false);
        return;
      }
      // The second click of a double click opens the transition's appearance instead.
      if (editable() && event.detail < 2) add(worldPoint(event.currentTarget, event.clientX, event.clientY));
    },
    onKeyDown: (event: KeyboardEvent<SVGPathElement>) => {
      if (gate.stale) return;
      const key = event.key;
      if ((key === "Enter" || key === " ") && modifier(event)) {
        event.preventDefault();
        onSelect?.(true);
      } else if (key === "Enter" || key === " ") {
        event.preventDefault();
        setEditing(!editing);
      } else if (key === "Escape" && editing) {
        event.preventDefault();
        event.stopPropagation();
        setEditing(false);
      } else if (key === "Insert" && editing && editable()) {
        event.preventDefault();
        add(curve.anchor);
      } else if (key === "Home" && editing && editable() && !event.altKey && !modifier(event)) {
        event.preventDefault();
        reset();
      }
    },
  };

  const current = selected.length > 0 ? selected[selected.length - 1]! : null;
  const boxes = [input.label, from, to].filter((b): b is NonNullable<typeof b> => b !== undefined && b.width > 0);
  const shown = editing && onApply !== undefined;
  const badgeAt = (at: readonly Point[]) => (current !== null && at[current] ? badgePosition(at[current]!, boxes) : null);
  const copyAt = (at: readonly Point[]) => {
    const b = badgeAt(at);
    return (
      <g className="transition-points">
        {at.map((p, i) => (
          <circle key={i} className={`transition-point${selected.includes(i) ? " selected" : ""}`} cx={p[0]} cy={p[1]} r={6} {...ring(layered && i === previewed?.ring?.index ? previewed.ring.look : null)} />
        ))}
        {b ? <g className="transition-point-badge" transform={`translate(${b[0]} ${b[1]})`}><BadgeShape /></g> : null}
      </g>
    );
  };
  const layerHandles = layered && shown ? copyAt(points) : null;
  // While the layer shows the preview the drawing keeps its handles where they were, unseen: the one
  // being dragged holds the pointer capture.
  const drawn = layered ? input.curve.points : points;
  const badge = badgeAt(drawn);
  const handles =
    shown ? (
      <g className="transition-points" {...(layered || input.handlesUnseen === true ? UNSEEN : {})}>
        {drawn.map((p, i) => {
          const label = `Curve point ${i + 1} for ${name}`;
          return (
            <circle
              key={i}
              className={`transition-point${selected.includes(i) ? " selected" : ""}`}
              cx={p[0]}
              cy={p[1]}
              r={6}
              role="button"
              tabIndex={0}
              aria-label={label}
              data-continuation-anchor=""
              data-curve-edge={edge.id}
              data-curve-point={i}
              onClick={(event) => event.stopPropagation()}
              onPointerDown={(event: PointerEvent<SVGCircleElement>) => {
                if (event.button !== 0 || gate.stale) return;
                event.stopPropagation();
                if (modifier(event)) {
                  setSelected((s) => (s.includes(i) ? s.filter((k) => k !== i) : [...s, i]));
                  return;
                }
                if (event.altKey) {
                  remove([i]);
                  return;
                }
                setSelected([i]);
                capturePointer(event.currentTarget, event.pointerId);
                const toWorld = worldMapper(event.currentTarget);
                drag.current = { pointer: event.pointerId, index: i, start: toWorld(event.clientX, event.clientY), moved: false, toWorld, ring: focusRing(event.currentTarget) };
                oneShot.arm(dropDrag);
                // The layer takes the curve over at the press, as it stands: the drawing is painted
                // again once here, and the drag's moves then change the layer alone.
                setPreview(points, true);
              }}
              onFocus={(event) => {
                // The press focuses the point after its handler ran: its copy takes the ring it now shows.
                const d = drag.current;
                if (!d || d.index !== i) return;
                const look = (d.ring = focusRing(event.currentTarget));
                setPreviewed((was) => (was?.drag ? { ...was, ring: { look, index: i } } : was));
              }}
              onPointerMove={(event) => {
                const d = drag.current;
                if (!d || d.pointer !== event.pointerId) return;
                const w = d.toWorld(event.clientX, event.clientY);
                if (!d.moved && Math.hypot(w[0] - d.start[0], w[1] - d.start[1]) === 0) return;
                d.moved = true;
                setPreview(moveCurvePoint(points, d.index, w), true);
              }}
              onPointerUp={(event) => {
                const d = drag.current;
                if (!d || d.pointer !== event.pointerId) return;
                drag.current = null;
                oneShot.disarm();
                if (d.moved) apply(moveCurvePoint(points, d.index, d.toWorld(event.clientX, event.clientY)), true);
                else setPreview(null);
              }}
              onPointerCancel={dropDrag}
              onLostPointerCapture={(event) => {
                if (drag.current?.pointer === event.pointerId) dropDrag();
              }}
              onKeyDown={(event) => {
                const step = arrowStep(event);
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  setSelected((s) => (modifier(event) ? (s.includes(i) ? s.filter((k) => k !== i) : [...s, i]) : [i]));
                } else if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  dropDrag();
                  setEditing(false);
                } else if (event.key === "Delete" || event.key === "Backspace") {
                  event.preventDefault();
                  event.stopPropagation();
                  remove([i]);
                } else if (step) {
                  event.preventDefault();
                  event.stopPropagation();
                  apply(moveCurvePoint(points, i, [p[0] + step[0], p[1] + step[1]]));
                }
              }}
            />
          );
        })}
        {current !== null && badge ? (
          <DeleteBadge at={badge} label={`Delete curve point ${current + 1} for ${name}`} onDelete={() => remove([current])} />
        ) : null}
      </g>
    ) : null;
  return { curve, layered, hit, handles, layerHandles, handlesCopy: () => (shown ? copyAt(layered ? points : drawn) : null) };
}

function BadgeShape(): ReactElement {
  return (
    <>
      <circle r={8} />
      <path d="M-3.5 -3.5 L3.5 3.5 M3.5 -3.5 L-3.5 3.5" />
    </>
  );
}

function DeleteBadge({ at, label, onDelete }: { at: Point; label: string; onDelete: () => void }): ReactElement {
  return (
    <g
      className="transition-point-badge"
      transform={`translate(${at[0]} ${at[1]})`}
      role="button"
      tabIndex={0}
      aria-label={label}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => {
        event.stopPropagation();
        onDelete();
      }}
      onKeyDown={(event) => {
        if (["Enter", " ", "Delete", "Backspace"].includes(event.key)) {
          event.preventDefault();
          event.stopPropagation();
          onDelete();
        }
      }}
    >
      <title>Delete point</title>
      <BadgeShape />
    </g>
  );
}

export interface TransitionEndpointsProps {
  readonly edge: Edge;
  readonly name: string;
  readonly from: StateGeometry;
  readonly to: StateGeometry;
  readonly route: readonly Point[];
  readonly anchor: Point;
  readonly editing: boolean;
  readonly onSelect: () => void;
  readonly onApply: TransitionApply;
  readonly onReconnect?: TransitionReconnect;
  readonly gate: StaleGate;
  /** Kept in the drawing, unseen, while the drag layer shows the transition. */
  readonly unseen?: boolean;
}

/** The attachment handles and lock badges at both ends of a transition. */
export function TransitionEndpoints({ edge, name, from, to, route, anchor, editing, onSelect, onApply: send, onReconnect, gate, unseen = false }: TransitionEndpointsProps): ReactElement | null {
  const [hovered, setHovered] = useState<number | null>(null);
  const [preview, setPreview] = useState<{ end: 0 | 1; point: Point } | null>(null);
  // Pressed: the drag layer shows the handles from the press on, the line once the pointer moves.
  const [held, setHeld] = useState(false);
  const drag = useRef<{ pointer: number; end: 0 | 1; start: Point; toWorld: (x: number, y: number) => Point } | null>(null);
  const oneShot = useOneShotCancel();
  const dragLayer = useDragLayer();
  // While stale the handles are hidden: a drag under way ends, and nothing is sent.
  useStaleReset(gate, () => {
    oneShot.disarm();
    drag.current = null;
    if (preview !== null) setPreview(null);
    if (held) setHeld(false);
  });
  const onApply: TransitionApply = (presentation, clear) => !gate.stale && send(presentation, clear);
  if (route.length < 2) return null;
  const locks = endpointLocks(edge.presentation as Parameters<typeof endpointLocks>[0]);
  const ends: [Point, Point] = [route[0]!, route[route.length - 1]!];
  const states = [from, to] as const;
  const stop = () => {
    oneShot.disarm();
    drag.current = null;
    setPreview(null);
    setHeld(false);
  };
  // The preview line follows the pointer in the drag layer, where there is one: the drawing stays as it was.
  const line = preview ? (
    <path
      className="transition-drag-preview"
      d={`M${ends[preview.end === 0 ? 1 : 0][0]} ${ends[preview.end === 0 ? 1 : 0][1]} Q${anchor[0]} ${anchor[1]} ${preview.point[0]} ${preview.point[1]}`}
      fill="none"
      pointerEvents="none"
    />
  ) : null;
  const layer = line || held ? dragLayer() : null;
  const shownEnd = (end: 0 | 1) => `transition-endpoint${editing || hovered === end ? " visible" : ""}`;
  // In the layer the handles are drawn again over the line, as the drawing has them over it (the
  // drawing's own are unseen meanwhile, or their translucent fills would show twice).
  const layered = layer
    ? inDragLayer(
        layer,
        <g className="transition-endpoints">
          {line}
          {([0, 1] as const).map((end) => (
            <g key={end} className={shownEnd(end)} transform={`translate(${ends[end][0]} ${ends[end][1]})`}>
              <circle className="transition-endpoint-hit" r={9} />
              <g className="transition-lock-badge" transform="translate(17 -17)"><LockShape locked={locks[end]} /></g>
            </g>
          ))}
        </g>,
      )
    : line;
  return (
    <g className="transition-endpoints" {...(unseen || layer !== null ? UNSEEN : {})} onKeyDown={(event) => event.key === "Escape" && drag.current && (event.stopPropagation(), stop())}>
      {layered}
      {([0, 1] as const).map((end) => {
        const text = `${end === 0 ? "start of " : "end of "}${name}`;
        const p = ends[end];
        return (
          <g
            key={end}
            className={shownEnd(end)}
            transform={`translate(${p[0]} ${p[1]})`}
            onPointerEnter={() => setHovered(end)}
            onPointerLeave={() => setHovered((h) => (h === end ? null : h))}
          >
            <circle
              className="transition-endpoint-hit"
              r={9}
              role="button"
              tabIndex={editing ? 0 : -1}
              aria-label={`Attachment ${text}`}
              onClick={(event) => event.stopPropagation()}
              onPointerDown={(event) => {
                if (event.button !== 0 || gate.stale) return;
                event.stopPropagation();
                onSelect();
                capturePointer(event.currentTarget, event.pointerId);
                const toWorld = worldMapper(event.currentTarget);
                drag.current = { pointer: event.pointerId, end, start: toWorld(event.clientX, event.clientY), toWorld };
                oneShot.arm(stop);
                // The layer takes the handles over at the press: the drawing is painted again once
                // here, and the drag's moves then change the layer alone.
                setHeld(true);
              }}
              onPointerMove={(event) => {
                const d = drag.current;
                if (!d || d.pointer !== event.pointerId) return;
                setPreview({ end: d.end, point: d.toWorld(event.clientX, event.clientY) });
              }}
              onPointerUp={(event) => {
                const d = drag.current;
                if (!d || d.pointer !== event.pointerId) return;
                const point = d.toWorld(event.clientX, event.clientY);
                stop();
                const outcome = endpointDrop(edge, d.end, states, route, d.start, point, onReconnect);
                if (outcome.kind === "attach") onApply(outcome.presentation, []);
              }}
              onPointerCancel={stop}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  onSelect();
                }
              }}
            />
            <g
              className="transition-lock-badge"
              transform="translate(17 -17)"
              role="button"
              tabIndex={editing ? 0 : -1}
              aria-pressed={locks[end]}
              aria-label={`${locks[end] ? "Unlock" : "Lock"} ${text}`}
              onPointerDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                onApply(toggledLock(edge, end, states, route), []);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  event.stopPropagation();
                  onApply(toggledLock(edge, end, states, route), []);
                }
              }}
            >
              <LockShape locked={locks[end]} />
            </g>
          </g>
        );
      })}
    </g>
  );
}

function LockShape({ locked }: { locked: boolean }): ReactElement {
  return (
    <>
      <circle r={11} />
      <rect x={-4.5} y={-1} width={9} height={7} rx={1} />
      <path d={locked ? "M-3 -1 V-4 A3 3 0 0 1 3 -4 V-1" : "M-3 -1 V-4 A3 3 0 0 1 3 -4 V-3"} fill="none" transform={locked ? undefined : "translate(3 -2)"} />
    </>
  );
}

export interface LabelEditingInput {
  readonly edge: Edge;
  readonly name: string;
  readonly label: LabelBox;
  readonly text: string;
  readonly editing: boolean;
  readonly gate: StaleGate;
  readonly onApply?: TransitionApply;
  readonly onClose?: () => void;
}

interface LabelDrag {
  readonly pointer: number;
  readonly mode: "move" | "resize";
  readonly start: Point;
  readonly box: { x: number; y: number; width: number; height: number };
  readonly toWorld: (x: number, y: number) => Point;
  moved: boolean;
  /** The focus ring of what was pressed: the label, or one of its handles. */
  ring?: { readonly look: FocusRing; readonly on: "label" | "move" | "resize" };
}

/** Moving and resizing a condition label: its preview box, the label's handlers and its two handles. */
export function useLabelEditing(input: LabelEditingInput) {
  const { edge, name, label, editing, gate, onApply, onClose } = input;
  const look = ((edge.presentation as Presentation | null)?.label ?? {}) as Record<string, unknown>;
  // A drag's preview is drawn in the drag layer; a key's in the drawing.
  const [previewed, setPreviewed] = useState<{ readonly box: LabelBox; readonly drag: boolean; readonly ring?: LabelDrag["ring"] } | null>(null);
  const preview = previewed?.box ?? null;
  const setPreview = (box: LabelBox | null, byDrag = false) => {
    const held = byDrag ? (drag.current?.ring ?? previewed?.ring) : undefined;
    setPreviewed(box === null ? null : { box, drag: byDrag, ...(held ? { ring: held } : {}) });
  };
  const dragLayer = useDragLayer();
  const drag = useRef<LabelDrag | null>(null);
  const dragged = useRef(false);
  const oneShot = useOneShotCancel();
  const lookKey = JSON.stringify(look);
  const dropPreview = () => {
    setPreview(null);
    drag.current = null;
  };
  useEffect(dropPreview, [lookKey, editing]);
  useStaleReset(gate, () => {
    drag.current = null;
    if (preview !== null) setPreview(null);
  });
  // Read when the user acts: while stale the handles are hidden and nothing edits.
  const editable = () => !gate.stale && onApply !== undefined;
  const layered = preview !== null && previewed?.drag === true && dragLayer() !== null;
  // While the layer shows a drag's preview the drawing keeps the label where it was, unseen.
  const shown = layered ? label : (preview ?? label);

  const boxFor = (mode: "move" | "resize", base: LabelDrag["box"], dx: number, dy: number): LabelBox => {
    if (mode === "move") return { ...label, x: base.x + dx, y: base.y + dy };
    const sized = resizedLabel(base, base.width + dx, base.height + dy);
    const fitted = fitLabel(input.text, { ...look, width: sized.width, height: sized.height, auto_size: false }, label.fontSize);
    return { ...label, x: sized.x, y: sized.y, width: sized.width, height: sized.height, lines: fitted.lines, fontSize: fitted.fontSize };
  };
  const store = (box: LabelBox, mode: "move" | "resize", byDrag = false) => {
    if (!onApply || gate.stale) return;
    setPreview(box, byDrag);
    const record: Record<string, unknown> = { ...look, x: box.x, y: box.y };
    if (mode === "resize") Object.assign(record, { width: box.width, height: box.height, auto_size: false });
    if (!onApply({ label: record }, [])) setPreview(null);
  };
  const start = (mode: "move" | "resize") => (event: PointerEvent<SVGElement>) => {
    if (event.button !== 0 || !editable()) return;
    event.stopPropagation();
    capturePointer(event.currentTarget, event.pointerId);
    const toWorld = worldMapper(event.currentTarget);
    drag.current = {
      pointer: event.pointerId, mode, moved: false, toWorld,
      start: toWorld(event.clientX, event.clientY),
      box: { x: label.x, y: label.y, width: label.width, height: label.height },
      ring: ringOf(event.currentTarget, mode),
    };
    oneShot.arm(() => {
      cancel();
      // The release that follows is not a click on the label.
      dragged.current = true;
    });
    // The layer takes the label over at the press, as it stands: the drawing is painted again once
    // here, and the drag's moves then change the layer alone.
    setPreview(label, true);
  };
  const ringOf = (element: Element, mode: "move" | "resize"): NonNullable<LabelDrag["ring"]> => ({
    look: focusRing(element),
    on: element.classList.contains("transition-label-handle") ? mode : "label",
  });
  // The press focuses what was pressed after its handler ran: the copy takes the ring it now shows.
  const refocus = (mode: "move" | "resize") => (event: FocusEvent<SVGElement>) => {
    const d = drag.current;
    if (!d) return;
    const held = (d.ring = ringOf(event.currentTarget, mode));
    setPreviewed((was) => (was?.drag ? { ...was, ring: held } : was));
  };
  const move = (event: PointerEvent<SVGElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    const w = d.toWorld(event.clientX, event.clientY);
    const dx = w[0] - d.start[0], dy = w[1] - d.start[1];
    if (!d.moved && Math.hypot(dx, dy) < LABEL_TRAVEL) return;
    d.moved = true;
    setPreview(boxFor(d.mode, d.box, dx, dy), true);
  };
  const end = (event: PointerEvent<SVGElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    drag.current = null;
    oneShot.disarm();
    if (!d.moved) {
      setPreview(null);
      return;
    }
    dragged.current = true;
    const w = d.toWorld(event.clientX, event.clientY);
    store(boxFor(d.mode, d.box, w[0] - d.start[0], w[1] - d.start[1]), d.mode, true);
  };
  const cancel = () => {
    oneShot.disarm();
    drag.current = null;
    setPreview(null);
  };
  const keys = (mode: "move" | "resize") => (event: KeyboardEvent<SVGElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (drag.current) cancel();
      else onClose?.();
      return;
    }
    if (!editable()) return;
    if (event.key === "Home" && event.altKey) {
      event.preventDefault();
      event.stopPropagation();
      onApply!(...labelPlaceReset(look));
      return;
    }
    const step = arrowStep(event);
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const base = { x: label.x, y: label.y, width: label.width, height: label.height };
    store(boxFor(mode, base, step[0], step[1]), mode);
  };
  /** Whether a click just ended a drag, which it then does not count as a click. */
  const consumeDrag = () => {
    const was = dragged.current;
    dragged.current = false;
    return was;
  };
  const group = {
    onPointerDown: start("move"), onPointerMove: move, onPointerUp: end, onPointerCancel: cancel,
    onLostPointerCapture: (event: PointerEvent<SVGElement>) => drag.current?.pointer === event.pointerId && cancel(),
    onFocus: refocus("move"),
    onKeyDown: keys("move"),
  };
  const corner = (mode: "move" | "resize", at: LabelBox): Point => [
    mode === "move" ? at.x - at.width / 2 : at.x + at.width / 2,
    mode === "move" ? at.y - at.height / 2 : at.y + at.height / 2,
  ];
  const handleName = (mode: "move" | "resize") => `${mode === "move" ? "Move" : "Resize"} condition label ${name}`;
  const handle = (mode: "move" | "resize") => {
    const [x, y] = corner(mode, shown);
    return (
      <rect
        key={mode}
        className={`transition-label-handle ${mode}`}
        x={x - 6}
        y={y - 6}
        width={12}
        height={12}
        role="button"
        tabIndex={0}
        aria-label={handleName(mode)}
        onClick={(event) => event.stopPropagation()}
        onPointerDown={start(mode)}
        onPointerMove={move}
        onPointerUp={end}
        onPointerCancel={cancel}
        onFocus={refocus(mode)}
        onKeyDown={keys(mode)}
      />
    );
  };
  const handlesShown = editing && onApply !== undefined;
  const handles = handlesShown ? <g className="transition-label-handles">{handle("move")}{handle("resize")}</g> : null;
  /** The handles of a box as the drag layer shows them. */
  const handlesAt = (at: LabelBox) =>
    handlesShown ? (
      <g className="transition-label-handles">
        {(["move", "resize"] as const).map((mode) => {
          const [x, y] = corner(mode, at);
          return <rect key={mode} className={`transition-label-handle ${mode}`} x={x - 6} y={y - 6} width={12} height={12} {...ring(handleRing(mode))} />;
        })}
      </g>
    ) : null;
  // The focus ring of what the drag was started from, on its copy: a handle, or the label itself.
  const ringOn = (on: "label" | "move" | "resize") => (layered && previewed?.ring?.on === on ? previewed.ring.look : null);
  const handleRing = (mode: "move" | "resize") => ringOn(mode);
  return { box: shown, layerBox: layered ? preview : null, ring: ringOn("label"), group, handles, handlesAt, consumeDrag };
}

/**
 * The change that puts a label back in automatic placement: the engine merges a label record into
 * the stored one, so the record is cleared and written again without its position.
 */
export function labelPlaceReset(look: Readonly<Record<string, unknown>>): [Presentation, string[]] {
  const { x: _x, y: _y, ...rest } = look;
  return [Object.keys(rest).length > 0 ? { label: rest } : {}, ["label"]];
}

/** Draws `children` into `layer` when it is given, else in place. */
export const inLayer = (layer: Element | null | undefined, children: ReactNode) => (layer ? createPortal(children, layer) : children);

/** A transition's stored curve points. */
export const storedPoints = (edge: Edge) => pointList((edge.presentation as Presentation | null)?.points);
