// The junction dots of a view's nets. Each dot is keyed by its place, so a dot that comes or goes
// while a block is dragged leaves the others' elements as they were (by position in the list,
// one dot more shifted every later one onto its neighbour's element).
import { type CSSProperties, memo, type ReactElement } from "react";
import type { SignalRoute } from "../records/presentation.ts";
import type { Junction } from "./nets.ts";

const positive = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);

interface DotProps {
  readonly x: number;
  readonly y: number;
  readonly net: string;
  readonly lit: boolean;
  readonly width: number;
  readonly fill: string;
}

const Dot = memo(function Dot({ x, y, net, lit, width, fill }: DotProps): ReactElement {
  return (
    <circle
      className={lit ? "net-highlight" : undefined}
      data-net-junction={net}
      cx={x}
      cy={y}
      r={Math.max(2.8, 0.8 * width)}
      style={{ "--junction-least": `${0.8 * width}px` } as CSSProperties}
      fill={fill}
    />
  );
});

export interface NetJunctionsProps {
  readonly junctions: readonly Junction[];
  /** The route record of each net's first wire: its dots take its colour and width. */
  readonly routeOfNet: ReadonlyMap<string, SignalRoute | null>;
  readonly highlighted: string | null;
}

/** Whether the dots draw alike: the same list, highlight, and colour and width of each dot's net. */
function sameDots(a: NetJunctionsProps, b: NetJunctionsProps): boolean {
  if (a.junctions !== b.junctions || a.highlighted !== b.highlighted) return false;
  if (a.routeOfNet === b.routeOfNet) return true;
  for (const j of b.junctions) {
    const x = a.routeOfNet.get(j.net), y = b.routeOfNet.get(j.net);
    if (x !== y && (x?.stroke !== y?.stroke || x?.stroke_width !== y?.stroke_width)) return false;
  }
  return true;
}

export const NetJunctions = memo(function NetJunctions({ junctions, routeOfNet, highlighted }: NetJunctionsProps): ReactElement {
  const seen = new Set<string>();
  return (
    <g className="net-junctions" pointerEvents="none">
      {junctions.map((j, i) => {
        const route = routeOfNet.get(j.net);
        const bundle = j.net.startsWith('["bundle"');
        let key = `${j.x},${j.y}`;
        if (seen.has(key)) key += `#${i}`;
        seen.add(key);
        const stroke = route?.stroke;
        return (
          <Dot
            key={key}
            x={j.x}
            y={j.y}
            net={j.net}
            lit={j.net === highlighted}
            width={positive(route?.stroke_width) ?? 1.5}
            fill={typeof stroke === "string" && stroke !== "" ? stroke : bundle ? "#baa5ef" : "#b8c5d7"}
          />
        );
      })}
    </g>
  );
}, sameDots);
