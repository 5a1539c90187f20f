// A state machine's annotation boxes (actions, interrupts, common assignments, entry controls)
// and the strip of a state's control signals: every row leads to its HDL, and a box can be moved,
// which stores its place in the machine's presentation.
import { type KeyboardEvent, memo, type PointerEvent, type ReactElement, useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Point } from "../records/presentation.ts";
import type { FsmContext, FsmControl, Span } from "../records/snapshot.ts";
import type { Annotation } from "./annotations.ts";
import { fillStyle, FillPattern } from "./fill.tsx";
import { ANNOTATION_TRAVEL, annotationResetFields, CONTROL_CAPTIONS, controlDescription, controlValue, movedAnnotation, type AnnotationLayoutValue } from "./fsm-edit.ts";
import { contrastText, dashPattern, type FontLook, fontStyle, type Segment } from "./fsm-geometry.ts";
import { capturePointer, drawingScale, useOneShotCancel } from "./fsm-pointer.ts";
import type { PinStyle } from "../records/presentation.ts";
import { samePropsBut } from "./drawn-records.ts";
import { type StaleGate, staleTab, useStaleReset } from "./machine-stale.ts";

const ROW = 1.5;
const NO_SEGMENTS: readonly Segment[] = [];
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const size = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);
const idPart = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, "-");

/** Layout changes an annotation's caller stores: the new layout, or null with fields to clear. */
export type AnnotationLayoutSender = (annotation: Annotation, layout: AnnotationLayoutValue | null, clear: readonly string[]) => boolean;

export interface FsmAnnotationProps {
  readonly annotation: Annotation;
  /** The entry route (origin to state) and the leader segments of the box, from the layout. */
  readonly route?: Segment | null;
  readonly leader?: readonly Segment[];
  readonly fontSize: number;
  readonly marker: string;
  /** Whether analysis is behind the text: one object for the drawing's life, read when the user acts. */
  readonly gate: StaleGate;
  readonly showHidden?: boolean;
  readonly stylesAvailable?: boolean;
  readonly frontLabel?: string | null;
  readonly spellings?: Readonly<Record<string, string>>;
  readonly controls?: readonly FsmControl[];
  /** The stored layout under the annotation's key, for a reset without label styles. */
  readonly stored?: unknown;
  readonly onSelect?: (span: Span) => void;
  readonly onLayout?: AnnotationLayoutSender;
  /** The current layout's box of an id: a kept drawing's record may hold older spans. */
  readonly current?: (id: string) => Annotation | undefined;
}

/**
 * The top of an action row: a little below its line, but never so low that the row (and with it
 * the text's descenders) hangs out of the box; a control box of one row is exactly one row high.
 */
function actionRowTop(top: number, height: number, r: number, f: number, line: number, rowsFromHere: number): number {
  return Math.max(top, Math.min(top + r * line + 0.15 * f, top + height - r * rowsFromHere));
}

const fallbackName = (a: Annotation) =>
  a.name ?? a.title ?? (a.kind === "interrupt" ? "Interrupt" : a.kind === "common" ? "Common assignments" : "Assignments");

interface Drag {
  readonly pointer: number;
  readonly start: Point;
  readonly scale: number;
  moved: boolean;
}

/**
 * One annotation box with its entry route, leader, heading and rows; drawn again only when its
 * props change, its records compared apart from their spans (a row leads to the current one's).
 */
export const FsmAnnotation = memo(function FsmAnnotation(props: FsmAnnotationProps): ReactElement | null {
  const { annotation: a, gate, marker, onSelect, onLayout } = props;
  const showHidden = props.showHidden ?? false;
  const f = a.fontSize > 0 ? a.fontSize : props.fontSize;
  const r = ROW * f;
  const top = a.y - a.height / 2;
  const labelStyle = (a.labelStyle ?? {}) as PinStyle & Record<string, unknown>;
  const textStyle = (a.textStyle ?? {}) as PinStyle & Record<string, unknown>;
  const fill = fillStyle(labelStyle, a.kind === "actions" ? "var(--theme-fsmFill,#14272c)" : "var(--theme-surface,#151f2d)", `annotation-fill-${idPart(a.id)}`);
  const boxHidden = labelStyle.box_hidden === true;
  const color = text(textStyle.text_color) ?? (boxHidden || labelStyle.transparent === true ? undefined : contrastText(fill.color)) ?? "var(--theme-foreground)";
  const font = fontStyle(textStyle as FontLook);
  const textHidden = textStyle.text_hidden === true;
  const textShown = !textHidden || showHidden;
  // Whether the box moves once analysis is current; while stale it does not.
  const movable = onLayout !== undefined && a.layoutKey !== undefined;
  const draggable = () => movable && !gate.stale;

  // The preview offset of a move, under the stored place and style it was made from. A box that
  // comes with another place or style (its move applied) shows none from that very render on: an
  // effect would drop it only after the browser had drawn the new place moved by the offset again.
  const signature = JSON.stringify([a.layoutKey, a.x, a.y, a.origin, a.labelStyle]);
  const [moving, setMoving] = useState<{ readonly from: string; readonly by: Point } | null>(null);
  const offset = moving !== null && moving.from === signature ? moving.by : null;
  const setOffset = (by: Point | null) => setMoving(by === null ? null : { from: signature, by });
  const drag = useRef<Drag | null>(null);
  const row = useRef(0);
  const suppress = useRef(false);
  const group = useRef<SVGGElement>(null);
  const oneShot = useOneShotCancel();
  useEffect(() => setMoving((was) => (was !== null && was.from !== signature ? null : was)), [signature]);
  useStaleReset(gate, (stale) => {
    if (!stale) return;
    drag.current = null;
    // Set only when moved: setting the same state can still call the component again.
    if (moving !== null) setMoving(null);
  });
  const front = props.frontLabel === `annotation:${a.id}`;
  useEffect(() => {
    if (front) group.current?.focus({ preventScroll: true });
  }, [front]);

  if (a.kind === "interrupt" && textStyle.hidden === true && !showHidden) return null;

  const latest = () => props.current?.(a.id) ?? a;
  const spanOf = (index: number): Span | undefined => {
    const now = latest();
    return now.rows[index]?.span ?? now.rows[0]?.span ?? now.conditions[0]?.span;
  };
  const select = (span: Span | undefined) => {
    if (!gate.stale && span) onSelect?.(span);
  };
  const store = (dx: number, dy: number) => {
    if (!onLayout || (dx === 0 && dy === 0)) return;
    setOffset([dx, dy]);
    if (!onLayout(a, movedAnnotation(a, dx, dy), [])) setOffset(null);
  };

  const onPointerDown = (event: PointerEvent<SVGGElement>) => {
    if (event.button !== 0) return;
    const hit = (event.target as Element).closest?.("[data-annotation-row]");
    row.current = hit ? Number(hit.getAttribute("data-annotation-row")) || 0 : 0;
    suppress.current = false;
    if (!draggable()) return;
    event.stopPropagation();
    capturePointer(event.currentTarget, event.pointerId);
    drag.current = { pointer: event.pointerId, start: [event.clientX, event.clientY], scale: drawingScale(event.currentTarget), moved: false };
    oneShot.arm(() => {
      cancel();
      suppress.current = true;
    });
  };
  const onPointerMove = (event: PointerEvent<SVGGElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    const px = event.clientX - d.start[0], py = event.clientY - d.start[1];
    if (!d.moved && Math.hypot(px, py) <= ANNOTATION_TRAVEL) return;
    d.moved = true;
    setOffset([px / d.scale, py / d.scale]);
  };
  const onPointerUp = (event: PointerEvent<SVGGElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId) return;
    drag.current = null;
    oneShot.disarm();
    if (!d.moved) return;
    suppress.current = true;
    store((event.clientX - d.start[0]) / d.scale, (event.clientY - d.start[1]) / d.scale);
  };
  const cancel = () => {
    oneShot.disarm();
    if (drag.current) {
      drag.current = null;
      setOffset(null);
    }
  };
  const onClick = () => {
    if (suppress.current) {
      suppress.current = false;
      return;
    }
    select(spanOf(row.current));
  };
  const onKeyDown = (event: KeyboardEvent<SVGGElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      select(spanOf(row.current));
      return;
    }
    if (event.key === "Escape" && drag.current) {
      event.preventDefault();
      event.stopPropagation();
      cancel();
      return;
    }
    if (!draggable() || !onLayout) return;
    if (event.key === "Home" && event.altKey) {
      event.preventDefault();
      onLayout(a, null, annotationResetFields(props.stylesAvailable ?? false, props.stored));
      return;
    }
    const step = event.shiftKey ? 10 : 1;
    const arrows: Record<string, Point> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    const move = arrows[event.key];
    if (move && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      event.stopPropagation();
      store(move[0], move[1]);
    }
  };

  const lines = a.headingLines.length > 0 ? a.headingLines : a.title !== undefined ? [a.title] : [];
  let line = lines.length;
  const control = a.control ? props.controls?.[a.control.index] : undefined;
  const [dx, dy] = offset ?? [0, 0];
  const leaderStyle = text(labelStyle.leader_style) ?? "dotted";
  const route = props.route ?? null;
  return (
    <g
      className={`fsm-annotation annotation-${a.kind}`}
      data-annotation={a.id}
      data-world-x={a.x + dx}
      data-world-y={a.y + dy}
    >
      {route ? (
        <g className="fsm-entry-route" data-kind={a.control?.kind} data-target={a.control?.target}>
          <path d={`M${route[0][0]} ${route[0][1]} L${route[1][0]} ${route[1][1]}`} fill="none" markerEnd={`url(#${marker})`} />
          {a.control ? <ControlTriangle kind={a.control.kind} from={route[0]} to={route[1]} /> : null}
        </g>
      ) : null}
      {offset === null && labelStyle.leader_hidden !== true
        ? (props.leader ?? []).map((s, i) => (
            <line
              key={i}
              className="state-actions-leader"
              x1={s[0][0]} y1={s[0][1]} x2={s[1][0]} y2={s[1][1]}
              style={{ stroke: text(labelStyle.leader_stroke), strokeWidth: size(labelStyle.leader_width), strokeDasharray: leaderStyle === "solid" ? "none" : dashPattern(leaderStyle) }}
            />
          ))
        : null}
      <g
        ref={group}
        className="fsm-annotation-label"
        role="group"
        aria-label={`${fallbackName(a)} label`}
        {...staleTab(gate, movable ? 0 : -1)}
        data-continuation-anchor=""
        data-fsm-label={`annotation:${a.id}`}
        data-draggable={movable ? "true" : "false"}
        transform={offset ? `translate(${dx} ${dy})` : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={cancel}
        onLostPointerCapture={(event) => {
          if (drag.current?.pointer === event.pointerId) cancel();
        }}
        onClick={onClick}
        onKeyDown={onKeyDown}
      >
        <desc>{a.readout}</desc>
        {fill.pattern ? <defs><FillPattern pattern={fill.pattern} /></defs> : null}
        {boxHidden ? null : (
          <rect
            className="annotation-background"
            x={a.x - a.width / 2}
            y={top}
            width={a.width}
            height={a.height}
            rx={4}
            style={{ fill: fill.fill, stroke: text(labelStyle.stroke), strokeWidth: size(labelStyle.stroke_width), strokeDasharray: dashPattern(labelStyle.stroke_style as string | undefined) }}
          />
        )}
        {textShown && lines.length > 0 ? (
          <text className="annotation-heading" textAnchor="middle" opacity={textHidden ? 0.45 : undefined} style={{ fill: color, fontSize: f, fontFamily: font.fontFamily, fontWeight: font.fontWeight ?? "bold", fontStyle: font.fontStyle }}>
            {lines.map((l, i) => (
              <tspan key={i} x={a.x} y={top + r * (i + 0.8)}>{l}</tspan>
            ))}
          </text>
        ) : null}
        {a.conditions.map((c, i) => {
          const first = line;
          const rows = c.lines.length > 0 ? c.lines : [c.label];
          line += rows.length;
          const y = top + r * (first + 0.8);
          const left = a.x - a.width / 2;
          return (
            <g
              key={`c${i}`}
              className="fsm-condition-row"
              data-condition-row={i}
              role="button"
              {...staleTab(gate)}
              aria-label={`Condition: ${c.label}`}
              onClick={(event) => {
                event.stopPropagation();
                select(latest().conditions[i]?.span);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  event.stopPropagation();
                  select(latest().conditions[i]?.span);
                }
              }}
            >
              <desc>{c.detail || c.label}</desc>
              <path className="fsm-condition-diamond" d={`M${left + 10} ${y - 0.65 * f} l${0.3 * f} ${0.3 * f} l${-0.3 * f} ${0.3 * f} l${-0.3 * f} ${-0.3 * f} Z`} />
              {textShown ? (
                <text opacity={textHidden ? 0.45 : undefined} style={{ fill: color, fontSize: f, fontFamily: font.fontFamily }}>
                  {rows.map((l, k) => (
                    <tspan key={k} x={left + 10 + 0.6 * f} y={top + r * (first + k + 0.8)}>{l}</tspan>
                  ))}
                </text>
              ) : null}
            </g>
          );
        })}
        {a.rows.map((row, i) => {
          const y = actionRowTop(top, a.height, r, f, line + i, a.rows.length - i);
          return (
            <g
              key={`r${i}`}
              className="fsm-action-row"
              data-annotation-row={i}
              data-action-role={row.kind}
              role="button"
              {...staleTab(gate)}
              aria-label={control ? controlDescription(control, props.spellings) : `Assignment: ${row.label}`}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  event.stopPropagation();
                  select(latest().rows[i]?.span);
                }
              }}
            >
              <desc>{row.detail || row.label}</desc>
              <rect x={a.x - a.width / 2} y={y} width={a.width} height={r} fill="transparent" />
              {textShown ? (
                <text x={a.x} y={y + 0.85 * r} textAnchor="middle" opacity={textHidden ? 0.45 : undefined} style={{ fill: color, fontSize: f, fontFamily: font.fontFamily, fontWeight: font.fontWeight, fontStyle: font.fontStyle }}>
                  {row.label}
                </text>
              ) : null}
            </g>
          );
        })}
      </g>
    </g>
  );
}, (a, b) => samePropsBut(a, b, "annotation"));

/** The triangle at a control's origin pointing along its route: tip 9 ahead, base 6 behind, 12 wide. */
function ControlTriangle({ kind, from, to }: { kind: string; from: Point; to: Point }): ReactElement {
  const length = Math.hypot(to[0] - from[0], to[1] - from[1]) || 1;
  const ux = (to[0] - from[0]) / length, uy = (to[1] - from[1]) / length;
  const tip: Point = [from[0] + 9 * ux, from[1] + 9 * uy];
  const base: Point = [from[0] - 6 * ux, from[1] - 6 * uy];
  const a: Point = [base[0] - 6 * uy, base[1] + 6 * ux];
  const b: Point = [base[0] + 6 * uy, base[1] - 6 * ux];
  return <path className={`control-triangle control-triangle-${kind}`} d={`M${tip[0]} ${tip[1]} L${a[0]} ${a[1]} L${b[0]} ${b[1]} Z`} />;
}

export interface FsmAnnotationsProps extends Omit<FsmAnnotationProps, "annotation" | "route" | "leader" | "stored"> {
  readonly annotations: readonly Annotation[];
  /** Each annotation's entry route and leader, by id. */
  readonly routes: ReadonlyMap<string, { route: Segment | null; leader: readonly Segment[] }>;
  readonly layouts?: Readonly<Record<string, unknown>>;
  /** A layer above the diagram for the front label's box. */
  readonly overlay?: Element | null;
}

/** Every annotation of a machine; the one whose label is in front is drawn in the overlay. */
export function FsmAnnotations({ annotations, routes, layouts, overlay, ...rest }: FsmAnnotationsProps): ReactElement {
  const shown = useRef(annotations);
  shown.current = annotations;
  const current = useCallback((id: string) => shown.current.find((a) => a.id === id), []);
  const box = (a: Annotation) => (
    <FsmAnnotation
      key={a.id}
      annotation={a}
      current={current}
      route={routes.get(a.id)?.route ?? null}
      leader={routes.get(a.id)?.leader ?? NO_SEGMENTS}
      stored={a.layoutKey !== undefined ? layouts?.[a.layoutKey] : undefined}
      {...rest}
    />
  );
  const frontId = rest.frontLabel?.startsWith("annotation:") ? rest.frontLabel.slice("annotation:".length) : null;
  const front = frontId !== null && overlay ? annotations.find((a) => a.id === frontId) : undefined;
  return (
    <g className="fsm-annotations">
      {annotations.map((a) => (a === front ? null : box(a)))}
      {front && overlay ? createPortal(box(front), overlay) : null}
    </g>
  );
}

/** A machine's entry routes and leaders from its layout's segments: a control's last segment is its route. */
export function annotationRoutes(annotations: readonly Annotation[], leaderOf: (a: Annotation) => readonly Segment[]) {
  const out = new Map<string, { route: Segment | null; leader: readonly Segment[] }>();
  for (const a of annotations) {
    const segments = leaderOf(a);
    if (a.kind === "control" && segments.length > 0) out.set(a.id, { route: segments[segments.length - 1]!, leader: segments.slice(0, -1) });
    else out.set(a.id, { route: null, leader: segments });
  }
  return out;
}

export interface FsmControlsProps {
  readonly context: Pick<FsmContext, "state" | "controls"> | null | undefined;
  readonly spellings?: Readonly<Record<string, string>>;
  readonly stale: boolean;
  readonly onSelect?: (span: Span) => void;
}

/** The strip of a machine's controls that lead into no state (its clock, enables). */
export function FsmControls({ context, spellings, stale, onSelect }: FsmControlsProps): ReactElement | null {
  const controls = (context?.controls ?? []).filter((c) => !c.target && CONTROL_CAPTIONS[c.kind] !== undefined);
  if (!context || controls.length === 0) return null;
  const state = spellings?.[context.state] ?? context.state;
  return (
    <div className="fsm-context" role="group" aria-label={`Controls for ${state}`}>
      {controls.map((c, i) => {
        const description = controlDescription(c, spellings);
        return (
          <button
            key={i}
            type="button"
            className={`fsm-control control-${c.kind}`}
            disabled={stale}
            aria-label={description}
            title={`${description}. Go to HDL.`}
            onClick={() => onSelect?.(c.span)}
          >
            <span className="fsm-control-kind">{CONTROL_CAPTIONS[c.kind]}</span>
            <span className="fsm-control-value">{controlValue(c, spellings)}</span>
          </button>
        );
      })}
    </div>
  );
}
