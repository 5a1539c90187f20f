// The notation drawn at a contact: rotated to the contact's side, each part in its own style.
import { useId, type ReactElement } from "react";
import type { ClockEdge, PinMark, PinPart, PinStyle } from "../records/presentation.ts";
import { FillPattern, fillStyle, strokeDash, textStyle, textStyleProps, THEME_ACCENT, THEME_BACKGROUND } from "./fill.tsx";
import { notationGeometry, shownEnableLabel, type PinRole } from "./notation.ts";

export interface PinNotationProps {
  readonly mark?: PinMark | null;
  readonly role: PinRole;
  readonly automatic: ClockEdge | "none";
  /** The contact's outward normal. */
  readonly dx: number;
  readonly dy: number;
  readonly x: number;
  readonly y: number;
  readonly background?: string;
}

/** The notation's turn: drawn for a left contact, turned for the other three sides. */
export function notationRotation(dx: number, dy: number): number {
  if (dx < 0) return 0;
  if (dx > 0) return 180;
  return dy < 0 ? 90 : -90;
}

const DEFAULT_STROKE_WIDTH = 1.15;
const ENABLE_LABEL_SIZE = 8;

function PartGroup(props: {
  part: PinPart;
  style: PinStyle | undefined;
  color: string;
  defaultFill: string;
  background: string;
  children: (fill: string) => ReactElement;
}): ReactElement {
  const id = useId();
  const { style } = props;
  const paint = fillStyle(
    style ? { ...style, background: style.background ?? props.background } : undefined,
    props.defaultFill,
    `pin-fill${id.replace(/[^A-Za-z0-9_-]/g, "")}`,
  );
  const width = typeof style?.stroke_width === "number" && Number.isFinite(style.stroke_width) ? style.stroke_width : DEFAULT_STROKE_WIDTH;
  return (
    <g
      data-pin-part={props.part}
      display={style?.hidden ? "none" : undefined}
      stroke={typeof style?.stroke === "string" ? style.stroke : props.color}
      strokeWidth={width}
      strokeDasharray={strokeDash(style?.stroke_style, width)}
    >
      {paint.pattern && (
        <defs>
          <FillPattern pattern={paint.pattern} />
        </defs>
      )}
      {props.children(paint.fill)}
    </g>
  );
}

export function PinNotation(props: PinNotationProps): ReactElement {
  const { mark, role, automatic, dx, dy } = props;
  const notation = notationGeometry(mark, role, automatic);
  const rotation = notationRotation(dx, dy);
  const color = typeof mark?.color === "string" ? mark.color : THEME_ACCENT;
  const background = props.background ?? THEME_BACKGROUND;
  const styles = mark?.styles ?? {};
  const labelStyle = textStyle(styles.enable_label, ENABLE_LABEL_SIZE, color);
  const labelX = notation.width / notation.size + 2;
  const labelY = -7;
  return (
    <g
      className="pin-notation"
      data-pin-role={role}
      data-clock-edge={notation.clock}
      data-buffer={notation.buffer}
      pointerEvents="none"
      transform={`translate(${props.x} ${props.y}) rotate(${rotation}) scale(${notation.size})`}
    >
      <title>{notation.description}</title>
      {notation.paths.map((p, i) => (
        <PartGroup
          key={`p${i}`}
          part={p.part}
          style={styles[p.part]}
          color={color}
          defaultFill={p.filled ? color : "none"}
          background={background}
        >
          {(fill) => <path d={p.path} fill={fill} />}
        </PartGroup>
      ))}
      {notation.circles.map((c, i) => (
        <PartGroup key={`c${i}`} part={c.part} style={styles[c.part]} color={color} defaultFill={background} background={background}>
          {(fill) => <circle cx={c.x} cy={c.y} r={c.radius} fill={fill} />}
        </PartGroup>
      ))}
      {notation.enable !== "" && (
        <text
          className="pin-enable-label"
          x={labelX}
          y={labelY}
          textAnchor={dx > 0 ? "end" : "start"}
          transform={`rotate(${-rotation} ${labelX} ${labelY})`}
          style={textStyleProps(labelStyle)}
        >
          <title>{notation.enable}</title>
          {shownEnableLabel(notation.enable)}
        </text>
      )}
    </g>
  );
}
