// The page side of the outline handle drag benchmark, run in Chromium: the symbol outline editor
// over a block, one knot dragged by pointer moves; each move's time from the event to the
// committed handles and the previewed shape, against the 16 ms frame.
import { Profiler, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/profiling";
import { SymbolOutlineEditor } from "../src/diagram/SymbolOutlineEditor.tsx";
import { partPath, shapeParts } from "../src/diagram/shapes.ts";
import type { Shape } from "../src/records/presentation.ts";
import { frameInterval } from "./frames.ts";
import { type Commits, dragHandle, settle } from "./handle-drag.ts";

export interface OutlineDragFigures {
  knots: number;
  moves: number;
  /** Event to committed handles and preview, and the same with the style and layout it forces. */
  median: number;
  max: number;
  withLayout: number;
  withLayoutMax: number;
  render: number;
}

export interface OutlineDragResult {
  frameInterval: number;
  figures: OutlineDragFigures[];
}

const ring = (n: number): Shape => ({
  kind: "path",
  closed: true,
  knots: Array.from({ length: n }, (_, i) => {
    const a = (2 * Math.PI * i) / n;
    return { point: [0.5 + 0.45 * Math.cos(a), 0.5 + 0.45 * Math.sin(a)] as const };
  }),
});

const WIDTH = 480;
const HEIGHT = 320;

/** The block drawn with the previewed shape, as the canvas draws it, and the editor over it. */
function Bench({ shape, tools }: { shape: Shape; tools: HTMLElement }) {
  const [preview, setPreview] = useState<Shape>(shape);
  return (
    <svg width={WIDTH + 40} height={HEIGHT + 40} viewBox={`${-WIDTH / 2 - 20} ${-HEIGHT / 2 - 20} ${WIDTH + 40} ${HEIGHT + 40}`}>
      <g className="bench-block" transform={`translate(${-WIDTH / 2} ${-HEIGHT / 2})`}>
        {shapeParts(preview).map((part, i) => (
          <path key={i} d={partPath(part, WIDTH, HEIGHT)} fill="#252136" stroke="#a18acc" />
        ))}
      </g>
      <SymbolOutlineEditor shape={shape} width={WIDTH} height={HEIGHT} tools={tools} scale={1} fill="#252136" stroke="#a18acc" onPreview={setPreview} onApply={() => true} onClose={() => undefined} />
    </svg>
  );
}

async function drag(knots: number, moves: number): Promise<OutlineDragFigures> {
  const host = document.createElement("div");
  const tools = document.createElement("div");
  document.body.append(host, tools);
  const root = createRoot(host);
  const commits: Commits = { committed: 0, laidOut: 0, renders: [] };
  flushSync(() =>
    root.render(
      <Profiler
        id="outline"
        onRender={(_id, _phase, actual, _base, _start, commit) => {
          commits.committed = commit;
          commits.renders.push(actual);
          host.querySelector(".bench-block path")?.getBoundingClientRect();
          commits.laidOut = performance.now();
        }}
      >
        <Bench shape={ring(knots)} tools={tools} />
      </Profiler>,
    ),
  );
  await settle();
  const knot = host.querySelector<SVGCircleElement>(".shape-point")!;
  const figures = await dragHandle(knot, moves, commits);
  root.unmount();
  host.remove();
  tools.remove();
  return { knots, moves, ...figures };
}

async function runOutlineBench(moves: number): Promise<OutlineDragResult> {
  await drag(64, 20);
  const figures = [await drag(8, moves), await drag(512, moves)];
  return { frameInterval: await frameInterval(), figures };
}

Object.assign(globalThis, { runOutlineBench });
