// The diagram grid drawn behind structure diagrams: minor and major tiles at a density that
// stays readable at every zoom.
import type { ReactElement } from "react";
import { normalizeGrid } from "../shared/grid.ts";
import { gridDisplay } from "./snap.ts";

export interface GridBounds {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface GridViewProps {
  /** The minor pattern's id; the major one's is this followed by "-major". */
  readonly id: string;
  /** The grid record as stored: it is read through the preferences' normaliser. */
  readonly grid: unknown;
  readonly zoom: number;
  readonly bounds: GridBounds;
}

const LINE_COLOR = "var(--theme-grid, #8296b3)";
const DOT_COLOR = "var(--theme-grid, #91a4c0)";

function Tile(props: {
  id: string;
  size: number;
  lines: boolean;
  dots: boolean;
  lineColor: string;
  lineOpacity: number;
  lineWidth: number;
  dotRadius: number;
}): ReactElement {
  const { id, size, lines, dots } = props;
  const half = size / 2;
  return (
    <pattern id={id} patternUnits="userSpaceOnUse" x={-half} y={-half} width={size} height={size}>
      {lines && (
        <path
          d={`M${half} 0V${size} M0 ${half}H${size}`}
          stroke={props.lineColor}
          strokeWidth={props.lineWidth}
          opacity={props.lineOpacity}
          fill="none"
        />
      )}
      {dots && <circle cx={half} cy={half} r={props.dotRadius} fill={DOT_COLOR} />}
    </pattern>
  );
}

export function GridView({ id, grid, zoom, bounds }: GridViewProps): ReactElement {
  const record = normalizeGrid(grid);
  const metrics = gridDisplay(record.spacing, zoom);
  const lines = record.display === "lines" || record.display === "both";
  const dots = record.display === "dots" || record.display === "both";
  const finite = (v: number) => (Number.isFinite(v) ? v : 0);
  const left = finite(bounds.left);
  const top = finite(bounds.top);
  const width = Math.max(0, finite(bounds.right) - left);
  const height = Math.max(0, finite(bounds.bottom) - top);
  return (
    <g
      className="schematic-grid"
      data-snap-spacing={record.spacing}
      data-display-spacing={metrics.spacing}
      aria-hidden="true"
      pointerEvents="none"
      opacity={record.display === "off" ? 0 : record.visibility}
    >
      <defs>
        <Tile
          id={id}
          size={metrics.spacing}
          lines={lines}
          dots={dots}
          lineColor={LINE_COLOR}
          lineOpacity={record.display === "both" ? 0.3 : 0.65}
          lineWidth={metrics.lineWidth}
          dotRadius={metrics.dotRadius}
        />
        <Tile
          id={`${id}-major`}
          size={metrics.major}
          lines={lines}
          dots={dots}
          lineColor={DOT_COLOR}
          lineOpacity={0.5}
          lineWidth={metrics.lineWidth}
          dotRadius={metrics.majorDotRadius}
        />
      </defs>
      <rect x={left} y={top} width={width} height={height} fill={`url(#${id})`} />
      <rect x={left} y={top} width={width} height={height} fill={`url(#${id}-major)`} />
    </g>
  );
}
