// The symbol outline editor, in place over a block: knot and curve-handle circles with their
// tangents, drags with preview, keys, undo, and a toolbar in the canvas's tool host.
import { type KeyboardEvent, memo, type PointerEvent, type ReactElement, type SyntheticEvent, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Point, Shape } from "../records/presentation.ts";
import type { KnotHandle } from "./outline-edit.ts";
import {
  addPoint,
  cancelDrag,
  choosePart,
  currentPiece,
  dragTo,
  endDrag,
  fromPartUnit,
  nudge,
  openOutline,
  outlineStep,
  partStyle,
  pieces,
  removePoint,
  selectedKnot,
  selectKnot,
  setClosed,
  setPartStyle,
  setSegment,
  SHAPE_NOT_SAVED,
  spline,
  startDrag,
  toPartUnit,
  tools,
  undo,
  type OutlineState,
} from "./outline-editing.ts";
import { shapeKnots } from "./shapes.ts";
import { capturePointer } from "./fsm-pointer.ts";

export interface SymbolOutlineEditorProps {
  readonly shape: Shape | null;
  readonly width: number;
  readonly height: number;
  /** The element that hosts the toolbar. */
  readonly tools: HTMLElement | null;
  readonly scale: number;
  readonly fill: string;
  readonly stroke: string;
  readonly onPreview: (shape: Shape) => void;
  readonly onApply: (shape: Shape) => boolean;
  readonly onClose: () => void;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();
/** The pointer stays with the handle; a pointer the browser no longer knows is dragged without it. */
const capture = (event: PointerEvent<Element>) => capturePointer(event.currentTarget, event.pointerId);
const HANDLE_NAMES: Record<Exclude<KnotHandle, "point">, string> = { incoming: "Incoming", outgoing: "Outgoing" };

interface HandleEvents {
  readonly focus: (index: number) => void;
  readonly down: (event: PointerEvent<SVGCircleElement>, index: number, handle: KnotHandle) => void;
  readonly move: (event: PointerEvent<SVGCircleElement>) => void;
  readonly up: () => void;
  readonly cancel: () => void;
  readonly key: (event: KeyboardEvent<SVGCircleElement>, index: number, handle: KnotHandle) => void;
}

interface HandleProps {
  readonly index: number;
  readonly handle: KnotHandle;
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
  readonly pressed: boolean;
  readonly events: HandleEvents;
}

/** One knot or curve handle; redrawn only when its own place or state changes. */
const OutlineHandle = memo(function OutlineHandle({ index, handle, x, y, zoom, pressed, events }: HandleProps): ReactElement {
  const name = handle === "point" ? `Outline point ${index + 1}` : `${HANDLE_NAMES[handle]} curve handle ${index + 1}`;
  const anchor = handle === "point" && index === 0;
  return (
    <circle
      className={`shape-handle ${handle === "point" ? "shape-point" : `shape-${handle}`}`}
      cx={x}
      cy={y}
      r={(handle === "point" ? 5 : 4) / zoom}
      strokeWidth={1.5 / zoom}
      tabIndex={0}
      role="button"
      aria-label={name}
      aria-pressed={pressed}
      data-continuation-anchor={anchor ? "true" : undefined}
      data-continuation-text={anchor ? "Editable outline point" : undefined}
      onFocus={() => events.focus(index)}
      onPointerDown={(e) => events.down(e, index, handle)}
      onPointerMove={events.move}
      onPointerUp={events.up}
      onPointerCancel={events.cancel}
      onKeyDown={(e) => events.key(e, index, handle)}
    />
  );
});

interface TangentProps {
  readonly px: number;
  readonly py: number;
  readonly ix: number | undefined;
  readonly iy: number | undefined;
  readonly ox: number | undefined;
  readonly oy: number | undefined;
  readonly zoom: number;
}

/** The thin lines from a knot to its curve handles. */
const Tangents = memo(function Tangents({ px, py, ix, iy, ox, oy, zoom }: TangentProps): ReactElement {
  return (
    <g>
      {ix !== undefined && iy !== undefined ? <line className="shape-tangent" x1={px} y1={py} x2={ix} y2={iy} strokeWidth={1 / zoom} /> : null}
      {ox !== undefined && oy !== undefined ? <line className="shape-tangent" x1={px} y1={py} x2={ox} y2={oy} strokeWidth={1 / zoom} /> : null}
    </g>
  );
});

export function SymbolOutlineEditor(props: SymbolOutlineEditorProps): ReactElement {
  const { width, height, onPreview, onClose } = props;
  const [state, setState] = useState<OutlineState>(() => openOutline(props.shape));
  const group = useRef<SVGGElement | null>(null);
  const zoom = props.scale > 0 && Number.isFinite(props.scale) ? props.scale : 1;

  // Every working shape is previewed on the block; the first knot takes the focus on opening.
  useEffect(() => onPreview(state.shape), [state.shape, onPreview]);
  useEffect(() => {
    requestAnimationFrame(() => group.current?.querySelector<SVGElement>(".shape-point")?.focus({ preventScroll: true }));
  }, []);

  const piece = currentPiece(state);
  const knots = piece ? shapeKnots(piece.shape) : [];
  const chosen = selectedKnot(state);
  const can = tools(state);
  const style = partStyle(state);
  const at = (p: Point) => (piece ? fromPartUnit(piece, p, width, height) : p);

  // The handles' events read the editor through refs, so that a move redraws only what moved.
  const size = useRef({ width, height });
  size.current = { width, height };
  const events = useMemo<HandleEvents>(() => {
    const toUnit = (s: OutlineState, clientX: number, clientY: number): Point | null => {
      const matrix = group.current?.getScreenCTM?.();
      const part = currentPiece(s);
      if (!matrix || !part) return null;
      const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
      return toPartUnit(part, p.x, p.y, size.current.width, size.current.height);
    };
    return {
      focus: (index) => setState((s) => selectKnot(s, index)),
      down: (event, index, handle) => {
        event.stopPropagation();
        if (event.button !== 0) return;
        capture(event);
        setState((s) => startDrag(s, index, handle));
      },
      move: (event) => {
        const { clientX, clientY } = event;
        setState((s) => {
          if (!s.drag) return s;
          const unit = toUnit(s, clientX, clientY);
          return unit ? dragTo(s, unit) : s;
        });
      },
      up: () => setState(endDrag),
      cancel: () => setState(cancelDrag),
      key: (event, index, handle) => {
        if (event.key === "Delete" || event.key === "Backspace") {
          event.preventDefault();
          event.stopPropagation();
          setState((s) => removePoint(s, index));
          return;
        }
        const step = event.ctrlKey || event.metaKey || event.altKey ? null : outlineStep(event.key, event.shiftKey);
        if (!step) return;
        event.preventDefault();
        event.stopPropagation();
        setState((s) => nudge(s, index, handle, step[0], step[1]));
      },
    };
  }, []);

  const onKeys = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (state.drag) setState(cancelDrag(state));
      else onClose();
    } else if ((event.ctrlKey || event.metaKey) && (event.key === "z" || event.key === "Z")) {
      event.preventDefault();
      event.stopPropagation();
      setState(undo(state));
    }
  };

  const circle = (index: number, handle: KnotHandle, p: Point) => {
    const [x, y] = at(p);
    return <OutlineHandle key={`${handle}-${index}`} index={index} handle={handle} x={x} y={y} zoom={zoom} pressed={index === chosen} events={events} />;
  };

  const apply = () => {
    if (props.onApply(state.shape)) onClose();
    else setState({ ...state, message: SHAPE_NOT_SAVED });
  };
  const colour = (value: string | null | undefined, fallback: string) => (typeof value === "string" && value.startsWith("#") ? value : fallback);
  const all = pieces(state);

  const toolbar = (
    <div className="shape-canvas-tools" role="toolbar" aria-label="Edit symbol outline" onKeyDown={onKeys} onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
      {can.parts > 1 ? (
        <label>
          <span>Part</span>
          <select aria-label="Symbol part" value={Math.min(state.part, all.length - 1)} onChange={(e) => setState(choosePart(state, Number(e.target.value)))}>
            {all.map((_, i) => (
              <option key={i} value={i}>{`Outline ${i + 1}`}</option>
            ))}
          </select>
        </label>
      ) : null}
      {can.inComposite ? (
        <>
          <label>
            <span>Fill</span>
            <input type="color" aria-label="Part fill" value={colour(style?.fill, props.fill)} onChange={(e) => setState(setPartStyle(state, { fill: e.target.value }))} />
          </label>
          <label>
            <span>Outline</span>
            <input type="color" aria-label="Part outline" value={colour(style?.stroke, props.stroke)} onChange={(e) => setState(setPartStyle(state, { stroke: e.target.value }))} />
          </label>
          <button type="button" aria-pressed={style?.fill === "none"} onClick={() => setState(setPartStyle(state, { fill: style?.fill === "none" ? props.fill : "none" }))}>
            No fill
          </button>
        </>
      ) : null}
      <button type="button" disabled={!can.add} onClick={() => setState(addPoint(state))}>
        Add point
      </button>
      <button type="button" disabled={!can.remove} onClick={() => setState(removePoint(state))}>
        Remove point
      </button>
      <button type="button" disabled={!can.segment} onClick={() => setState(setSegment(state, false))}>
        Line
      </button>
      <button type="button" disabled={!can.segment} onClick={() => setState(setSegment(state, true))}>
        Curve
      </button>
      <button type="button" disabled={!can.spline} onClick={() => setState(spline(state))}>
        Spline
      </button>
      <label>
        <input type="checkbox" checked={can.closed} disabled={!can.closable} onChange={(e) => setState(setClosed(state, e.target.checked))} />
        <span>Closed</span>
      </label>
      <button type="button" disabled={!can.undo} onClick={() => setState(undo(state))}>
        Undo shape edit
      </button>
      <button type="button" onClick={apply}>
        Apply shape
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
      {state.message !== null ? <span role="alert">{state.message}</span> : null}
    </div>
  );

  return (
    <g ref={group} className="shape-outline-editor" onKeyDown={onKeys} onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
      {knots.map((k, i) => {
        const [px, py] = at(k.point);
        const incoming = k.incoming ? at(k.incoming) : null;
        const outgoing = k.outgoing ? at(k.outgoing) : null;
        return <Tangents key={i} px={px} py={py} ix={incoming?.[0]} iy={incoming?.[1]} ox={outgoing?.[0]} oy={outgoing?.[1]} zoom={zoom} />;
      })}
      {knots.flatMap((k, i) => [
        ...(k.incoming ? [circle(i, "incoming", k.incoming)] : []),
        ...(k.outgoing ? [circle(i, "outgoing", k.outgoing)] : []),
        circle(i, "point", k.point),
      ])}
      {props.tools ? createPortal(toolbar, props.tools) : null}
    </g>
  );
}
