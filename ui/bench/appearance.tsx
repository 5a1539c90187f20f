// The page side of the vertex drag benchmark, run in Chromium: the node appearance form with a
// custom polygon, one vertex dragged by pointer moves; each move's time from the event to the
// committed and laid-out preview, against the 16 ms frame.
import { Profiler } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/profiling";
import { AppearanceEditor } from "../src/diagram/appearance-editor.tsx";
import type { Point } from "../src/records/presentation.ts";
import { frameInterval } from "./frames.ts";
import { type Commits, dragHandle } from "./handle-drag.ts";

export interface DragFigures {
  vertices: number;
  moves: number;
  /** Event to committed preview, and the same with the style and layout it forces. */
  median: number;
  max: number;
  withLayout: number;
  withLayoutMax: number;
  /** React's own render time of a move, median. */
  render: number;
}

export interface DragBenchResult {
  frameInterval: number;
  figures: DragFigures[];
}

const polygon = (n: number): Point[] =>
  Array.from({ length: n }, (_, i) => {
    const a = (2 * Math.PI * i) / n;
    return [0.5 + 0.45 * Math.cos(a), 0.5 + 0.45 * Math.sin(a)];
  });

async function drag(vertices: number, moves: number): Promise<DragFigures> {
  const host = document.createElement("div");
  host.style.cssText = "position:relative;width:360px;height:900px";
  document.body.append(host);
  const root = createRoot(host);
  const commits: Commits = { committed: 0, laidOut: 0, renders: [] };
  let path: SVGPathElement | null = null;
  const node = { kind: "region", label: "bench", presentation: { shape: { kind: "polygon" as const, points: polygon(vertices) } } };
  flushSync(() =>
    root.render(
      <Profiler
        id="form"
        onRender={(_id, _phase, actual, _base, _start, commit) => {
          commits.committed = commit;
          commits.renders.push(actual);
          // The style and layout the new preview needs, forced where the commit ends.
          path?.getBoundingClientRect();
          commits.laidOut = performance.now();
        }}
      >
        <AppearanceEditor node={node} automaticShape={null} useAutomaticShape={false} dimensions={{ width: 256, height: 130, minimumHeight: 110 }} onApply={() => true} onClose={() => undefined} />
      </Profiler>,
    ),
  );
  const vertex = host.querySelector<SVGCircleElement>(".shape-vertex")!;
  path = host.querySelector<SVGPathElement>(".shape-preview path")!;
  const figures = await dragHandle(vertex, moves, commits);
  root.unmount();
  host.remove();
  return { vertices, moves, ...figures };
}

async function runDragBench(moves: number): Promise<DragBenchResult> {
  // A warm-up drag, so that the figures are not the first compile of the form.
  await drag(64, 20);
  const figures = [await drag(6, moves), await drag(512, moves)];
  return { frameInterval: await frameInterval(), figures };
}

Object.assign(globalThis, { runDragBench });
