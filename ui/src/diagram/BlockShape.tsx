// A structure block's symbol, drawn from its appearance record at the block's size.
import type { ReactElement } from "react";
import type { Presentation } from "../records/snapshot.ts";
import { outlinePath, partPath, shapeKind, shapeParts } from "./shapes.ts";

export interface BlockShapeProps {
  readonly presentation: Presentation | null | undefined;
  readonly width: number;
  readonly height: number;
}

// Block outlines' own dash patterns, finer than the wires' and curves'.
const DASHES: Readonly<Record<string, string>> = {
  dashed: "7 4",
  dotted: "2 4",
  "dash-dot": "7 3 2 3",
  "dash-dot-dot": "7 3 2 3 2 3",
};
const dashPattern = (style: unknown): string | undefined => (typeof style === "string" && Object.hasOwn(DASHES, style) ? DASHES[style] : undefined);

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const width = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);

export function BlockShape({ presentation, width: w, height: h }: BlockShapeProps): ReactElement {
  const look = presentation ?? {};
  const fill = look.transparent === true ? "none" : text(look.fill);
  return (
    <g
      className="block-shape"
      data-shape={shapeKind(look.shape)}
      // Inline style: what the record sets wins over the style sheet's kind colours.
      style={{ fill, stroke: text(look.stroke), strokeWidth: width(look.stroke_width), strokeDasharray: dashPattern(look.stroke_style) }}
    >
      {shapeParts(look.shape).map((part, i) => (
        <g key={i}>
          <path
            className="symbol-outline"
            d={partPath(part, w, h)}
            fill={part.closed ? (look.transparent === true ? "none" : part.fill) : "none"}
            stroke={part.stroke}
            strokeWidth={part.strokeWidth}
          />
          {part.details.map((detail, j) => (
            <path key={j} className="symbol-detail" d={outlinePath(detail, w, h, false)} fill="none" />
          ))}
        </g>
      ))}
    </g>
  );
}
