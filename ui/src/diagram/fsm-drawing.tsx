// States, transitions and condition labels of a state-machine view, as the layout places them.
import { type PointerEvent as ReactPointerEvent, type ReactElement, type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Edge, Graphic, Presentation, ViewNode } from "../records/snapshot.ts";
import { fillStyle, FillPattern } from "./fill.tsx";
import { boundaryPoint, type Curve, contrastText, dashPattern, type FontLook, fontStyle, type StateGeometry } from "./fsm-geometry.ts";
import { transitionLabelDescription } from "./fsm-edit.ts";
import { inLayer, type TransitionApply, type TransitionReconnect, TransitionEndpoints, useCurveEditing, useLabelEditing } from "./transition-editing.tsx";
import type { PinStyle, Point } from "../records/presentation.ts";
import { worldPoint } from "./fsm-pointer.ts";
import type { FittedName, LabelBox } from "./fsm-labels.ts";
import type { BlockGeometry } from "./layout.ts";
import { type StaleGate, staleTab } from "./machine-stale.ts";
import { inDragLayer, ring, UNSEEN, useDragLayer } from "./drag-layer.tsx";

const STATE_FILL = "var(--theme-fsmFill,#173438)";
const LABEL_FILL = "var(--theme-surface,#182332)";
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const size = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);
const idPart = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, "-");

export interface StateNodeProps {
  readonly node: ViewNode;
  readonly shape: BlockGeometry;
  readonly name: FittedName | undefined;
  readonly label: string;
  readonly children: readonly Graphic[];
  /** Read when the state acts: its flip draws no state again (the root's class hides the create handle). */
  readonly gate: StaleGate;
  readonly showHidden: boolean;
  readonly hideInterruptLabel?: boolean;
  readonly onOpen?: (view: Graphic) => void;
  /** Starts a new transition from this state at a world point on its boundary. */
  readonly onCreate?: (point: Point) => void;
}

export function StateNode({ node, shape, name, label, children, gate, showHidden, hideInterruptLabel = false, onOpen, onCreate }: StateNodeProps): ReactElement {
  const look: Presentation = shape.presentation ?? {};
  const w = shape.width, h = shape.height;
  const fill = fillStyle(look as PinStyle, STATE_FILL, `state-fill-${idPart(node.id)}`);
  const interrupt = shape.shapeKind === "triangle";
  const paint = {
    fill: fill.fill,
    stroke: text(look.stroke),
    strokeWidth: size(look.stroke_width),
    strokeDasharray: dashPattern(look.stroke_style as string | undefined),
  };
  const color = text(look.text_color) ?? contrastText(fill.color) ?? "var(--theme-foreground,#dce4f5)";
  const textHidden = look.text_hidden === true;
  const nameShown = !(interrupt && hideInterruptLabel) && !(textHidden && !showHidden);
  const font = fontStyle(look as FontLook);
  const fitted = name ?? { lines: [label], fontSize: 12, offsets: [0] };
  const fontSize = interrupt ? 12 : fitted.fontSize;
  const [hover, setHover] = useState(false);
  // Where the create handle stands, relative to the centre: towards the pointer, else right-middle.
  const [handle, setHandle] = useState<Point | null>(null);
  const handleAt: Point = handle ?? [w / 2, 0];
  const create = () => {
    if (!gate.stale) onCreate?.([shape.x + handleAt[0], shape.y + handleAt[1]]);
  };
  const follow = (event: ReactPointerEvent<SVGGElement>) => {
    if (!onCreate || gate.stale || event.buttons !== 0) return;
    if ((event.target as Element).closest?.(".state-create-transition")) return;
    const p = worldPoint(event.currentTarget, event.clientX, event.clientY);
    const b = boundaryPoint({ x: shape.x, y: shape.y, width: w, height: h, shapeKind: interrupt ? "triangle" : "ellipse" }, p);
    setHandle([b[0] - shape.x, b[1] - shape.y]);
  };
  const open = () => {
    if (!gate.stale && children[0]) onOpen?.(children[0]);
  };
  const linkScale = Math.min(1, w / 72, h / 72);
  const linkY = Math.min(0.28 * h, fitted.lines.length * fontSize * 0.6 + 5);
  return (
    <g className="fsm-state-content" onPointerMove={follow} onPointerLeave={() => setHandle(null)}>
      {fill.pattern ? <defs><FillPattern pattern={fill.pattern} /></defs> : null}
      {interrupt ? (
        <path className="state-shape interrupt-shape" d={`M0 ${-h / 2} L${w / 2} ${h / 2} L${-w / 2} ${h / 2} Z`} style={paint} pointerEvents="all" />
      ) : (
        <ellipse className="state-shape" rx={w / 2} ry={h / 2} style={paint} pointerEvents="all" />
      )}
      {nameShown ? (
        <text
          className="state-name"
          textAnchor="middle"
          opacity={textHidden ? 0.45 : undefined}
          style={{ fill: color, fontSize, fontFamily: font.fontFamily, fontWeight: font.fontWeight, fontStyle: font.fontStyle }}
        >
          {interrupt ? (
            <tspan x={0} y={-h / 2 - 8}>{label}</tspan>
          ) : (
            fitted.lines.map((line, i) => (
              <tspan key={i} x={0} y={(fitted.offsets[i] ?? 0) + 0.35 * fontSize}>{line}</tspan>
            ))
          )}
        </text>
      ) : null}
      {children.length > 0 ? (
        <g
          className="nested-state-link"
          role="button"
          {...staleTab(gate)}
          aria-label={`Open nested states in ${label}`}
          transform={`translate(0 ${linkY}) scale(${linkScale})`}
          onClick={open}
          onKeyDown={(event) => {
            if (event.key === "Enter" || event.key === " ") {
              event.preventDefault();
              open();
            }
          }}
          onPointerEnter={() => setHover(true)}
          onPointerLeave={() => setHover(false)}
        >
          <title>{children.map((c) => c.fsm?.state ?? c.title).join(", ")}</title>
          <rect x={-17} y={-9} width={34} height={18} rx={5} />
          <circle cx={-7} cy={0} r={3} />
          <circle cx={7} cy={0} r={3} />
          <line x1={-4} y1={0} x2={4} y2={0} />
          {hover ? <NestedPreview name={label} child={children[0]!} /> : null}
        </g>
      ) : null}
      {onCreate ? (
        <g
          className={`state-create-transition${handle ? " visible" : ""}`}
          transform={`translate(${handleAt[0]} ${handleAt[1]})`}
          role="button"
          {...staleTab(gate)}
          aria-label={`Create transition from ${label}`}
          onPointerDown={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            create();
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" || event.key === " ") {
              event.preventDefault();
              event.stopPropagation();
              create();
            }
          }}
        >
          <circle r={10} />
          <path d="M-5 0 H5 M0 -5 V5" />
        </g>
      ) : null}
    </g>
  );
}

function NestedPreview({ name, child }: { name: string; child: Graphic }): ReactElement {
  const states = child.nodes.filter((n) => n.kind === "state").slice(0, 4);
  return (
    <g className="nested-state-hover-preview" pointerEvents="none" transform="translate(32 -72) scale(0.7)">
      <rect width={190} height={92} rx={6} />
      <text x={10} y={18}>{`${name} · nested`}</text>
      {states.map((s, i) => (
        <g key={s.id} transform={`translate(${30 + i * 43} 56)`}>
          <circle r={14} />
          <text textAnchor="middle" y={4}>{s.label.slice(0, 6)}</text>
        </g>
      ))}
    </g>
  );
}

export interface TransitionCurveProps {
  readonly edge: Edge;
  readonly name: string;
  readonly curve: Curve;
  readonly marker: string;
  readonly showHidden: boolean;
  readonly label: LabelBox | undefined;
  readonly holdState: string | null;
  readonly onTransition?: (edge: Edge) => void;
  /** Whether analysis is behind the text, read when the user acts. */
  readonly gate: StaleGate;
  /** The states at both ends, the transition's rank and its self-loop direction: what a preview curve needs. */
  readonly from?: StateGeometry;
  readonly to?: StateGeometry;
  readonly index?: number;
  readonly holdAngle?: number;
  /** Editing: whether the curve is edited, and the senders of its changes. */
  readonly editing?: boolean;
  readonly setEditing?: (editing: boolean) => void;
  readonly onSelect?: (asObject: boolean) => void;
  readonly onApply?: TransitionApply;
  readonly onReconnect?: TransitionReconnect;
  /** Layers above the states for the handles and the labels. */
  readonly overlay?: Element | null;
  readonly labelOverlay?: Element | null;
  readonly frontLabel?: string | null;
  readonly selectedPoints?: readonly number[];
  readonly onSelectPoints?: (indices: number[], primary: number | null, points: Point[]) => void;
}

/** A transition: its curve with the arrowhead, its wide hit path and its condition label. */
export function TransitionCurve(props: TransitionCurveProps): ReactElement | null {
  const { edge, name, marker, showHidden, label, holdState, onTransition, gate } = props;
  const editing = props.editing === true;
  // Whether the label's drag is drawn in the drag layer, the handles with it over the label.
  const [labelLayered, setLabelLayered] = useState(false);
  const { curve: previewed, layered, hit, handles, layerHandles, handlesCopy } = useCurveEditing({
    handlesUnseen: labelLayered,
    edge, name, curve: props.curve, from: props.from, to: props.to, index: props.index ?? 0, holdAngle: props.holdAngle,
    label, gate, editing, setEditing: props.setEditing ?? noop, ...(props.onSelect ? { onSelect: props.onSelect } : {}),
    ...(props.onApply ? { onApply: props.onApply } : {}),
    ...(props.selectedPoints ? { selectedPoints: props.selectedPoints } : {}),
    ...(props.onSelectPoints ? { onSelectPoints: props.onSelectPoints } : {}),
  });
  // The end handles are made once the pointer or the focus first reaches the transition: a large
  // machine does not carry four handles for every transition it has.
  const [reached, setReached] = useState(false);
  const reach = reached ? undefined : () => setReached(true);
  const dragLayer = useDragLayer();
  // While a drag's preview is in the drag layer the drawing keeps the stored curve, unseen.
  const curve = layered ? props.curve : previewed;
  const look = (edge.presentation ?? {}) as Presentation;
  const hidden = look.hidden === true;
  if (hidden && !showHidden) return null;
  const classes = ["graph-edge", "fsm-transition"];
  if (!edge.valid) classes.push("unresolved");
  if (editing) classes.push("editing");
  const width = (size(look.stroke_width) ?? 1.5) + (editing ? 1.5 : 0);
  const labelShown = label && label.lines.some((l) => l.trim() !== "");
  const endsAt = (at: Curve, unseen: boolean) =>
    !hidden && props.onApply && props.from && props.to && (reached || editing) ? (
      <TransitionEndpoints
        edge={edge}
        name={name}
        from={props.from}
        to={props.to}
        route={at.route}
        anchor={at.anchor}
        editing={editing}
        onSelect={() => props.setEditing?.(true)}
        onApply={props.onApply}
        gate={gate}
        unseen={unseen}
        {...(props.onReconnect ? { onReconnect: props.onReconnect } : {})}
      />
    ) : null;
  const endpoints = endsAt(curve, layered || labelLayered);
  const curveStyle = { stroke: text(look.stroke), strokeWidth: width, strokeDasharray: dashPattern(look.stroke_style as string | undefined) };
  const labelAt = (at: Curve, copy: boolean) =>
    labelShown ? (
      <TransitionLabel
        edge={edge}
        name={name}
        label={label}
        anchor={at.anchor}
        holdState={holdState}
        gate={gate}
        onTransition={onTransition}
        editing={editing}
        front={!copy && props.frontLabel === `transition:${edge.id}`}
        copy={copy}
        unseen={!copy && layered}
        {...(!copy && editing && !props.labelOverlay ? { layerAbove: () => <>{endsAt(curve, false)}{handlesCopy()}</>, onLayered: setLabelLayered } : {})}
        {...(props.onApply ? { onApply: props.onApply } : {})}
        onClose={() => props.setEditing?.(false)}
      />
    ) : null;
  // The drag layer's copy of what the preview changes: the curve and its label, the end handles and
  // the curve points, in the drawing's order.
  const layer = layered ? dragLayer() : null;
  const copy = layer
    ? inDragLayer(
        layer,
        <>
          <g className={classes.join(" ")} opacity={hidden ? 0.45 : undefined}>
            <path className="transition-curve" d={previewed.path} fill="none" markerEnd={`url(#${marker})`} style={curveStyle} />
            {props.labelOverlay ? null : labelAt(previewed, true)}
          </g>
          {endsAt(previewed, false)}
          {layerHandles}
          {props.labelOverlay ? labelAt(previewed, true) : null}
        </>,
      )
    : null;
  return (
    <g className={classes.join(" ")} data-transition={name} data-edge-id={edge.id} opacity={layered ? UNSEEN.opacity : hidden ? 0.45 : undefined} onPointerEnter={reach} onFocus={reach}>
      <desc>{name}</desc>
      <path className="transition-curve" d={curve.path} fill="none" markerEnd={`url(#${marker})`} style={curveStyle} />
      <path className="transition-hit" d={curve.path} fill="none" stroke="transparent" strokeWidth={12} role="button" aria-label={`Edit transition curve ${name}`} {...hit}>
        <desc>Click to select; click again to add a point. Insert adds a point; Home resets the route.</desc>
      </path>
      {labelShown ? inLayer(props.labelOverlay, labelAt(curve, false)) : null}
      {inLayer(props.overlay, <>{endpoints}{handles}</>)}
      {copy}
    </g>
  );
}

const noop = () => undefined;

interface TransitionLabelProps {
  readonly edge: Edge;
  readonly name: string;
  readonly label: LabelBox;
  readonly anchor: readonly [number, number];
  readonly holdState: string | null;
  readonly gate: StaleGate;
  readonly onTransition?: ((edge: Edge) => void) | undefined;
  readonly editing?: boolean;
  readonly front?: boolean;
  readonly onApply?: TransitionApply;
  readonly onClose?: () => void;
  /** Drawn in the drag layer: a picture of the label, taking no input. */
  readonly copy?: boolean;
  /** Kept in the drawing, unseen, while the drag layer shows it. */
  readonly unseen?: boolean;
  /** What the drawing shows over the label (the curve's handles), drawn over its copy in the drag layer too. */
  readonly layerAbove?: () => ReactNode;
  /** Told when the drag layer starts and stops showing the label (and `layerAbove`). */
  readonly onLayered?: (layered: boolean) => void;
}

function TransitionLabel(props: TransitionLabelProps): ReactElement {
  const { edge, name, label: laid, anchor, holdState, gate, onTransition, editing = false, front = false, onApply, onClose } = props;
  const look = ((edge.presentation as Presentation | null)?.label ?? {}) as Presentation;
  const editor = useLabelEditing({
    edge, name, label: laid, text: laid.lines.join("\n"), editing, gate,
    ...(onApply ? { onApply } : {}), ...(onClose ? { onClose } : {}),
  });
  const dragLayer = useDragLayer();
  const labelElement = useRef<SVGGElement>(null);
  useEffect(() => {
    if (front) labelElement.current?.focus({ preventScroll: true });
  }, [front]);
  const fill = fillStyle(look as PinStyle, LABEL_FILL, `label-fill-${idPart(edge.id)}`);
  const boxHidden = look.box_hidden === true;
  const color =
    text(look.text_color) ?? (boxHidden || look.transparent === true ? undefined : contrastText(fill.color)) ?? "var(--theme-foreground,#bdccdf)";
  const font = fontStyle(look as FontLook);
  const leaderStyle = text(look.leader_style) ?? "dotted";
  const shown = editor.box.lines.join("\n");
  const select = () => {
    if (!gate.stale) onTransition?.(edge);
  };
  const live = {
    ref: labelElement,
    role: "button",
    ...staleTab(gate),
    "aria-label": `Transition ${name}`,
    "data-fsm-label": `transition:${edge.id}`,
    ...editor.group,
    onClick: (event: ReactPointerEvent<SVGGElement> | React.MouseEvent<SVGGElement>) => {
      event.stopPropagation();
      if (!editor.consumeDrag()) select();
    },
    onKeyDown: (event: React.KeyboardEvent<SVGGElement>) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        select();
        return;
      }
      editor.group.onKeyDown(event);
    },
  };
  const draw = (label: LabelBox, input: boolean, handles: ReactNode, unseen: boolean, n = label.lines.length) => (
    <g className="transition-label" data-label-id={edge.id} data-world-x={label.x} data-world-y={label.y} {...(unseen ? UNSEEN : {})}>
      {look.leader_hidden === true ? null : (
        <line
          className="transition-label-leader"
          x1={label.x}
          y1={label.y}
          x2={anchor[0]}
          y2={anchor[1]}
          style={{
            stroke: text(look.leader_stroke),
            strokeWidth: size(look.leader_width),
            strokeDasharray: leaderStyle === "solid" ? "none" : dashPattern(leaderStyle),
          }}
        />
      )}
      <g className="edge-label" {...(input ? live : ring(editor.ring))}>
        {input ? <desc>{transitionLabelDescription(shown, holdState)}</desc> : null}
        {input && fill.pattern ? <defs><FillPattern pattern={fill.pattern} /></defs> : null}
        {boxHidden ? null : (
          <rect
            x={label.x - label.width / 2}
            y={label.y - label.height / 2}
            width={label.width}
            height={label.height}
            rx={3}
            style={{ fill: fill.fill, stroke: text(look.stroke), strokeWidth: size(look.stroke_width), strokeDasharray: dashPattern(look.stroke_style as string | undefined) }}
          />
        )}
        <rect className="edge-label-hit" x={label.x - label.width / 2} y={label.y - label.height / 2} width={label.width} height={label.height} fill="transparent" />
        <text
          textAnchor="middle"
          xmlSpace="preserve"
          style={{ fill: color, fontSize: label.fontSize, fontFamily: font.fontFamily, fontWeight: font.fontWeight, fontStyle: font.fontStyle, whiteSpace: "pre" }}
        >
          {label.lines.map((line, i) => (
            <tspan key={i} x={label.x} y={label.y + ((i - (n - 1) / 2) * 1.2 + 0.35) * label.fontSize}>{line}</tspan>
          ))}
        </text>
      </g>
      {handles}
    </g>
  );
  // A drag's preview is drawn in the drag layer; the drawing keeps the label where it was, unseen.
  const moved = props.copy ? null : editor.layerBox;
  const layer = moved ? dragLayer() : null;
  const onLayered = props.onLayered;
  const layeredNow = layer !== null && props.layerAbove !== undefined;
  // Before the browser draws: the handles' copies and their originals never show at once.
  useLayoutEffect(() => onLayered?.(layeredNow), [onLayered, layeredNow]);
  if (props.copy) return draw(editor.box, false, editor.handlesAt(editor.box), false);
  return (
    <>
      {draw(editor.box, true, editor.handles, props.unseen === true || layer !== null)}
      {layer && moved ? inDragLayer(layer, <>{draw(moved, false, editor.handlesAt(moved), false)}{props.layerAbove?.()}</>) : null}
    </>
  );
}
