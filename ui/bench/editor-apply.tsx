// The page side of the editors' Apply benchmark, run in Chromium with the real engine in the page:
// the node appearance form, the symbol outline editor and the route editor's appearance form each
// applied on a 100 KB module right after a one-character edit, timed from the click to the next
// frame; the engine's part ("presentation" and "edit") is reported beside the page's own. A second
// entry times the route editor's drag preview on a large structure view through the layout.
import type { ReactElement } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { AppearanceEditor } from "../src/diagram/appearance-editor.tsx";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { LayoutModel, type DiagramLayout, type PresentationChange, type WireEntry } from "../src/diagram/layout.ts";
import { presentationRequest, routeChanges, wireRoute } from "../src/diagram/presentation.ts";
import { RouteEditor } from "../src/diagram/RouteEditor.tsx";
import { SymbolOutlineEditor } from "../src/diagram/SymbolOutlineEditor.tsx";
import { applyEditsToText, editsToSourceChanges } from "../src/editor/offset-map.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest, SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { nextFrame, type Spread, spread, typeInto } from "./frames.ts";
import { type DragRun, threeWaypointDrag } from "./route-drag-run.ts";

export interface ApplyFigures {
  design: string;
  form: string;
  total: Spread;
  engine: Spread;
  page: Spread;
}

export interface ApplyDesign {
  name: string;
  text: string;
  /** The module whose structure view the forms edit. */
  title: string;
  forms: string[];
}

export interface ApplyBenchResult {
  designs: { name: string; bytes: number; blocks: number; wires: number | null }[];
  figures: ApplyFigures[];
}

export interface DragBenchResult extends DragRun {
  check: Spread;
  preview: Spread;
  max: number;
  /** With the canvas drawing each preview: React's render, the style and layout forced after it, both, the whole move, and the moves over 16 ms (index, time). */
  render?: Spread;
  forced?: Spread;
  draw?: Spread;
  frame?: Spread;
  frameMax?: number;
  over?: [number, number][];
}


const DOCUMENT = "apply.sv";

/** One engine document edited as the workspace edits it, with each request's time kept by op. */
class Bench {
  readonly client: EngineClient;
  text: string;
  revision = 0;
  timed = new Map<string, number>();
  constructor(client: EngineClient, text: string) {
    this.client = client;
    this.text = text;
    client.request({ op: "project", sources: [{ document: DOCUMENT, language: "sv", text }] });
  }
  request<T>(request: EngineRequest): T {
    const start = performance.now();
    try {
      return this.client.request<T>(request);
    } finally {
      this.timed.set(request.op, (this.timed.get(request.op) ?? 0) + performance.now() - start);
    }
  }
  view(title: string): Graphic {
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = this.client.request<Snapshot>({ op: "derive", document: DOCUMENT, revision: this.revision });
    return snapshot!.views.find((v) => v.kind === "structure" && v.title === title)!;
  }
  edit(edits: readonly SourceEdit[]) {
    const changes = editsToSourceChanges(this.text, edits);
    this.revision = this.request<{ revision: number }>({ op: "edit", document: DOCUMENT, revision: this.revision, changes }).revision;
    this.text = applyEditsToText(this.text, edits);
  }
  /** The one-character edit, in the trailing comment. */
  keystroke() {
    const at = new TextEncoder().encode(this.text).length - 1;
    this.edit([{ span: { start: at, end: at }, text: "x" }]);
  }
  /** What the workspace does with a form's changes: the request, the engine's edits applied. */
  send(view: Graphic, changes: readonly PresentationChange[]): boolean {
    const built = presentationRequest(view, changes);
    if ("error" in built) throw new Error(built.error);
    const reply = this.request<{ revision: number; edits: SourceEdit[] }>({ ...built.request, document: DOCUMENT, revision: this.revision } as EngineRequest);
    this.edit(reply.edits);
    return true;
  }
}

const layoutOf = (view: Graphic): DiagramLayout => new LayoutModel().layout({ view, views: [view], preferences: { grid: 8 } });

/** The block's drawn size; without a layout (a view too large to lay out every round) a usual one. */
const sizeOf = (layout: DiagramLayout | null, id: string) => layout?.blocks.get(id) ?? { width: 256, height: 144 };

/** One form of a round: what is mounted, the change made in it, and its Apply; `done` once it has closed. */
type Form = (
  bench: Bench, view: Graphic, layout: DiagramLayout | null, round: number, done: () => void,
) => { element: ReactElement; change: (host: HTMLElement) => void; apply: (host: HTMLElement) => void };

const button = (root: ParentNode, text: string) => [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;

const forms: Record<string, Form> = {
  // The node form: a block's fill changed, then Apply.
  appearance: (bench, view, layout, round, done) => {
    const node = view.nodes.filter((n) => n.kind === "region")[3]!;
    const block = sizeOf(layout, node.id);
    return {
      element: (
        <AppearanceEditor
          node={node} automaticShape={null} useAutomaticShape={false}
          dimensions={{ width: block.width, height: block.height, minimumHeight: 96 }}
          onApply={(presentation, clear) => bench.send(view, [{ node, presentation, clear: clear ?? [] }])}
          onClose={done}
        />
      ),
      change: (host) => {
        const fill = host.querySelector<HTMLInputElement>('input[type="color"]')!;
        typeInto(fill, round % 2 === 0 ? "#336699" : "#996633");
        fill.dispatchEvent(new Event("change", { bubbles: true }));
      },
      apply: (host) => host.querySelector<HTMLFormElement>("form.diagram-appearance")!.requestSubmit(),
    };
  },
  // The outline editor: the first knot nudged by a key, then "Apply shape".
  outline: (bench, view, layout, _round, done) => {
    const node = view.nodes.filter((n) => n.kind === "region")[5]!;
    const block = sizeOf(layout, node.id);
    const tools = document.createElement("div");
    document.body.append(tools);
    return {
      element: (
        <svg width={block.width + 40} height={block.height + 40}>
          <g transform={`translate(${block.width / 2 + 20} ${block.height / 2 + 20})`}>
            <SymbolOutlineEditor
              shape={null} width={block.width} height={block.height} tools={tools} scale={1} fill="#252136" stroke="#a18acc"
              onPreview={() => undefined}
              onApply={(shape) => bench.send(view, [{ node, presentation: { shape } }])}
              onClose={done}
            />
          </g>
        </svg>
      ),
      change: (host) => void host.querySelector(".shape-point")!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })),
      apply: () => button(tools, "Apply shape").click(),
    };
  },
  // The route editor's appearance form: the wire's width changed, then Apply.
  route: (bench, view, laid, round, done) => {
    const layout = laid!;
    const wire: WireEntry = layout.routes.find((w) => w.editable && w.path !== null)!;
    const popup = () => document.querySelector(".wire-context-popup")!;
    return {
      element: (
        <svg width={400} height={300}>
          <RouteEditor
            wireId={wire.edge.id} route={wireRoute(wire)} geometry={wire.geometry} revision={0} scale={1}
            action={{ kind: "appearance", point: { x: 40, y: 40 }, revision: 0 }}
            onApply={(route) => {
              const changes = routeChanges(layout, view, wire, route);
              // A successful Apply closes the form; the editor stays over its wire.
              const ok = changes !== null && bench.send(view, changes);
              if (ok) done();
              return ok;
            }}
            onClose={() => undefined}
          />
        </svg>
      ),
      change: () => typeInto(popup().querySelector<HTMLInputElement>('input[aria-label="Signal width"]')!, round % 2 === 0 ? "2.5" : "3"),
      apply: () => button(popup(), "Apply").click(),
    };
  },
};

async function runEditorApplyBench(designs: readonly ApplyDesign[], rounds: number): Promise<ApplyBenchResult> {
  const client = await EngineClient.create();
  const figures: ApplyFigures[] = [];
  const shapes: ApplyBenchResult["designs"] = [];
  for (const design of designs) {
    // Only a view the route editor is measured on is laid out, each round.
    const laidOut = design.forms.includes("route");
    let blocks = 0;
    let wires: number | null = null;
    for (const name of design.forms) {
      const form = forms[name]!;
      const bench = new Bench(client, design.text);
      const total: number[] = [];
      const engine: number[] = [];
      const page: number[] = [];
      for (let round = 0; round < rounds + 2; round++) {
        const view = bench.view(design.title);
        const layout = laidOut ? layoutOf(view) : null;
        blocks = view.nodes.filter((n) => n.kind === "region").length;
        if (layout) wires = layout.routes.length;
        bench.keystroke();
        let closed = false;
        const run = form(bench, view, layout, round, () => (closed = true));
        const host = document.createElement("div");
        document.body.append(host);
        const root = createRoot(host);
        flushSync(() => root.render(run.element));
        await nextFrame();
        flushSync(() => run.change(host));
        await nextFrame();
        bench.timed.clear();
        const start = performance.now();
        run.apply(host);
        const sync = performance.now() - start;
        const end = await nextFrame();
        if (!closed) throw new Error(`the ${name} form did not close after Apply`);
        const spent = [...bench.timed.values()].reduce((a, b) => a + b, 0);
        if (round >= 2) {
          total.push(end - start);
          engine.push(spent);
          page.push(sync - spent);
        }
        root.unmount();
        document.body.replaceChildren();
      }
      figures.push({ design: design.name, form: name, total: spread(total), engine: spread(engine), page: spread(page) });
    }
    shapes.push({ name: design.name, bytes: new TextEncoder().encode(design.text).length, blocks, wires });
  }
  return { designs: shapes, figures };
}

/** Each pointer move of a three-waypoint drag: the editor's path check and the preview laid out. */
/** A layout model that answers the layout it is given: the canvas draws exactly the drag's preview. */
class HeldLayout {
  constructor(public current: DiagramLayout) {}
  readonly failure = null;
  readonly routingPending = false;
  layout() {
    return this.current;
  }
}

async function runRouteDragBench(view: Graphic, views: readonly Graphic[], moves: number, grid: number, drawn = false): Promise<DragBenchResult> {
  let draw: ((layout: DiagramLayout) => void) | undefined;
  const renders: number[] = [];
  const forced: number[] = [];
  const host = document.createElement("div");
  let root: Root | undefined;
  if (drawn) {
    host.style.cssText = "position: fixed; inset: 0; width: 1280px; height: 800px";
    document.body.append(host);
    const canvasRoot = (root = createRoot(host));
    const held = new HeldLayout(null as unknown as DiagramLayout);
    // Each preview drawn by the canvas at once, then its style and layout forced: the page thread's
    // part of the frame short of paint. The canvas stands alone here at scale 1, outside the page's
    // viewport (no containment, every text shown), so the forced part is an upper bound.
    draw = (layout) => {
      held.current = layout;
      const t0 = performance.now();
      flushSync(() => canvasRoot.render(<DiagramCanvas graphic={view} graphics={views} model={held as unknown as LayoutModel} />));
      const t1 = performance.now();
      void host.getBoundingClientRect();
      renders.push(t1 - t0);
      forced.push(performance.now() - t1);
    };
  }
  // The canvas mounts a large drawing's chunks in idle slices: the moves start once it is whole.
  let waited = !drawn;
  const between = async () => {
    if (!waited) await new Promise((done) => setTimeout(done, 3000));
    waited = true;
    return nextFrame();
  };
  let run: DragRun;
  try {
    run = await threeWaypointDrag({ view, views, preferences: { grid } }, moves, grid, between, draw);
  } finally {
    // The canvas keeps idle mounting and listeners of its own until its root is unmounted.
    root?.unmount();
    host.remove();
  }
  const totals = run.previews.map((p, i) => p + run.checks[i]! + (run.drawn[i] ?? 0));
  return {
    ...run,
    check: spread(run.checks),
    preview: spread(run.previews),
    max: Math.max(...run.previews),
    // The first drawing is not a move.
    ...(drawn ? { render: spread(renders.slice(1)), forced: spread(forced.slice(1)), draw: spread(run.drawn), frame: spread(totals), frameMax: Math.max(...totals), over: totals.flatMap((v, i) => (v > 16 ? [[i, v]] : [])) } : {}),
  };
}

Object.assign(globalThis, { runEditorApplyBench, runRouteDragBench });
