// The block shape chooser inside the node appearance form: the kind, a preview, a custom
// polygon's vertices (dragged, moved by keys, added and removed), rotation and mirrors.
import { type KeyboardEvent, memo, type PointerEvent, type ReactElement, useRef, useState } from "react";
import type { Shape, ShapeKind } from "../records/presentation.ts";
import {
  addVertex,
  chooseKind,
  MAX_VERTICES,
  MIN_VERTICES,
  nudgeVertex,
  PREVIEW_HEIGHT,
  PREVIEW_WIDTH,
  previewPoint,
  removeVertex,
  setVertex,
  shapeOptions,
  unitPoint,
  vertices,
} from "./shape-chooser.ts";
import { optionsOf } from "./appearance-shell.tsx";
import { outlinePath, partPath, shapeKind, shapeParts } from "./shapes.ts";
import { capturePointer } from "./fsm-pointer.ts";

export interface ShapeChooserProps {
  readonly shape: Shape;
  readonly onChange: (shape: Shape) => void;
}

const VIEW = { left: -105, top: -65, width: 210, height: 130 };
const ARROWS: Readonly<Record<string, readonly [number, number]>> = {
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
};

interface Drag {
  readonly pointer: number;
  readonly index: number;
  readonly before: Shape;
}

export function ShapeChooser({ shape, onChange }: ShapeChooserProps): ReactElement {
  const kind = shapeKind(shape);
  const polygon = kind === "polygon";
  const points = polygon ? vertices(shape) : [];
  const [selected, setSelected] = useState(0);
  const drag = useRef<Drag | null>(null);
  const preview = useRef<SVGSVGElement | null>(null);
  const current = Math.min(selected, Math.max(0, points.length - 1));

  // The preview point under the pointer: through the drawing's transform, else its box.
  const toPreview = (clientX: number, clientY: number): [number, number] => {
    const svg = preview.current!;
    const matrix = typeof svg.getScreenCTM === "function" ? svg.getScreenCTM() : null;
    if (matrix && typeof svg.createSVGPoint === "function") {
      const p = svg.createSVGPoint();
      p.x = clientX;
      p.y = clientY;
      const at = p.matrixTransform(matrix.inverse());
      return [at.x, at.y];
    }
    const box = svg.getBoundingClientRect();
    const w = box.width || VIEW.width, h = box.height || VIEW.height;
    return [VIEW.left + ((clientX - box.left) / w) * VIEW.width, VIEW.top + ((clientY - box.top) / h) * VIEW.height];
  };

  const endDrag = (restore: boolean) => {
    const held = drag.current;
    drag.current = null;
    if (held && restore) onChange(held.before);
  };

  const vertexDown = (event: PointerEvent<SVGCircleElement>, index: number) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    capturePointer(event.currentTarget, event.pointerId);
    event.currentTarget.focus();
    setSelected(index);
    drag.current = { pointer: event.pointerId, index, before: shape };
  };
  const vertexMove = (event: PointerEvent<SVGCircleElement>) => {
    const held = drag.current;
    if (!held || held.pointer !== event.pointerId) return;
    const [px, py] = toPreview(event.clientX, event.clientY);
    onChange(setVertex(shape, held.index, unitPoint(px, py)));
  };
  const vertexKey = (event: KeyboardEvent<SVGCircleElement>, index: number) => {
    if (event.key === "Escape" && drag.current) {
      event.stopPropagation();
      event.preventDefault();
      endDrag(true);
      return;
    }
    const arrow = ARROWS[event.key];
    if (!arrow || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    const step = event.shiftKey ? 0.01 : 0.05;
    setSelected(index);
    onChange(nudgeVertex(shape, index, arrow[0] * step, arrow[1] * step));
  };

  // Handlers that stay the same across moves, so that only the dragged vertex is drawn again.
  const latest = useRef({ vertexDown, vertexMove, vertexKey, endDrag, setSelected, drag });
  latest.current = { vertexDown, vertexMove, vertexKey, endDrag, setSelected, drag };
  const [handlers] = useState<VertexHandlers>(() => ({
    down: (e, i) => latest.current.vertexDown(e, i),
    move: (e) => latest.current.vertexMove(e),
    up: () => latest.current.endDrag(false),
    cancel: () => latest.current.endDrag(true),
    lost: () => {
      latest.current.drag.current = null;
    },
    key: (e, i) => latest.current.vertexKey(e, i),
    focus: (i) => latest.current.setSelected(i),
  }));

  const choose = (next: string) => {
    onChange(chooseKind(shape, next as ShapeKind));
    setSelected(0);
  };
  const add = () => {
    const result = addVertex(shape, current);
    if (!result) return;
    onChange(result.shape);
    setSelected(result.selected);
  };
  const remove = () => {
    const result = removeVertex(shape, current);
    if (!result) return;
    onChange(result.shape);
    setSelected(result.selected);
  };
  const transform = (change: Partial<Shape>) => onChange({ ...shape, ...change });

  const parts = shapeParts(shape, !polygon);
  return (
    <section className="shape-editor" aria-label="Block shape">
      <label>
        <span>Shape</span>
        <select value={kind} onChange={(e) => choose(e.target.value)}>
          {optionsOf(shapeOptions(kind))}
        </select>
      </label>
      <svg
        ref={preview}
        className="shape-preview"
        viewBox={`${VIEW.left} ${VIEW.top} ${VIEW.width} ${VIEW.height}`}
        role="group"
        aria-label={polygon ? "Edit polygon vertices" : "Shape preview"}
        onKeyDown={(e) => {
          // Escape during a drag restores the shape and stays inside the chooser.
          if (e.key === "Escape" && drag.current) {
            e.stopPropagation();
            e.preventDefault();
            endDrag(true);
          }
        }}
      >
        <g className="shape-preview-block" fill="var(--theme-hdlFill, #252136)" stroke="var(--theme-hdlStroke, #a18acc)" strokeWidth={1.5}>
          {parts.map((part, i) => (
            <g key={i}>
              <path d={partPath(part, PREVIEW_WIDTH, PREVIEW_HEIGHT)} fill={part.closed ? (part.fill ?? undefined) : "none"} />
              {part.details.map((detail, j) => (
                <path key={j} d={outlinePath(detail, PREVIEW_WIDTH, PREVIEW_HEIGHT, false)} fill="none" />
              ))}
            </g>
          ))}
        </g>
        {points.map((p, i) => {
          const [x, y] = previewPoint(p);
          return <Vertex key={i} index={i} x={x} y={y} selected={i === current} handlers={handlers} />;
        })}
      </svg>
      {polygon ? (
        <div className="shape-vertex-actions">
          <button type="button" onClick={add} disabled={points.length >= MAX_VERTICES}>
            Add vertex
          </button>
          <button type="button" onClick={remove} disabled={points.length <= MIN_VERTICES}>
            Remove vertex
          </button>
        </div>
      ) : null}
      <label>
        <span>Rotation</span>
        <input
          type="number"
          min={-360}
          max={360}
          step={90}
          required
          value={Number.isFinite(shape.rotation) ? String(shape.rotation) : shape.rotation === undefined ? "0" : ""}
          onChange={(e) => transform({ rotation: e.target.value === "" ? Number.NaN : Number(e.target.value) })}
        />
      </label>
      <label className="check">
        <input type="checkbox" checked={shape.mirror_x === true} onChange={(e) => transform({ mirror_x: e.target.checked })} />
        <span>Mirror horizontally</span>
      </label>
      <label className="check">
        <input type="checkbox" checked={shape.mirror_y === true} onChange={(e) => transform({ mirror_y: e.target.checked })} />
        <span>Mirror vertically</span>
      </label>
    </section>
  );
}

interface VertexHandlers {
  readonly down: (event: PointerEvent<SVGCircleElement>, index: number) => void;
  readonly move: (event: PointerEvent<SVGCircleElement>) => void;
  readonly up: () => void;
  readonly cancel: () => void;
  readonly lost: () => void;
  readonly key: (event: KeyboardEvent<SVGCircleElement>, index: number) => void;
  readonly focus: (index: number) => void;
}

const Vertex = memo(function Vertex(props: { index: number; x: number; y: number; selected: boolean; handlers: VertexHandlers }): ReactElement {
  const { index, handlers } = props;
  return (
    <circle
      className={`shape-vertex${props.selected ? " selected" : ""}`}
      cx={props.x}
      cy={props.y}
      r={4}
      tabIndex={0}
      role="button"
      aria-label={`Vertex ${index + 1}`}
      aria-pressed={props.selected}
      onPointerDown={(e) => handlers.down(e, index)}
      onPointerMove={handlers.move}
      onPointerUp={handlers.up}
      onPointerCancel={handlers.cancel}
      onLostPointerCapture={handlers.lost}
      onKeyDown={(e) => handlers.key(e, index)}
      onFocus={() => handlers.focus(index)}
    />
  );
});
