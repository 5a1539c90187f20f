// The page side of the editors' Apply benchmark, run in Chromium with the real engine in the page:
// the node appearance form, the symbol outline editor and the route editor's appearance form each
// applied on a 100 KB module right after a one-character edit, timed from the click to the next
// frame; the engine's part ("presentation" and "edit") is reported beside the page's own. A second
// entry times the route editor's drag preview on a large structure view through the layout.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppearanceEditor } from "../src/diagram/appearance-editor.tsx";
import { LayoutModel, type DiagramLayout, type LayoutInput, type PresentationChange, type WireEntry } from "../src/diagram/layout.ts";
import { presentationRequest, routeChanges, wireRoute } from "../src/diagram/presentation.ts";
import { insertPoint, movePoints, routePath } from "../src/diagram/route-edit.ts";
import { RouteEditor } from "../src/diagram/RouteEditor.tsx";
import { SymbolOutlineEditor } from "../src/diagram/SymbolOutlineEditor.tsx";
import { applyEditsToText, editsToSourceChanges } from "../src/editor/offset-map.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { SignalRoute } from "../src/records/presentation.ts";
import type { EngineRequest, SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";

interface Spread {
  median: number;
  p95: number;
}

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

export interface DragBenchResult {
  blocks: number;
  wires: number;
  waypoints: number;
  first: number;
  check: Spread;
  preview: Spread;
  max: number;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
const spread = (values: number[]): Spread => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
  return { median: at(0.5), p95: at(0.95) };
};

const setValue = (input: HTMLInputElement, text: string) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};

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

const roots: ReturnType<typeof createRoot>[] = [];
function mount(): { host: HTMLDivElement; root: ReturnType<typeof createRoot> } {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  return { host, root };
}

const layoutOf = (view: Graphic): DiagramLayout => new LayoutModel().layout({ view, views: [view], preferences: { grid: 8 } });

/** The block's drawn size; without a layout (a view too large to lay out every round) a usual one. */
const sizeOf = (layout: DiagramLayout | null, id: string) => layout?.blocks.get(id) ?? { width: 256, height: 144 };

type Form = (bench: Bench, view: Graphic, layout: DiagramLayout | null, round: number, done: () => void) => { mount: () => void; change: () => void; apply: () => void };

const forms: Record<string, Form> = {
  // The node form: a block's fill changed, then Apply.
  appearance: (bench, view, layout, round, done) => {
    const node = view.nodes.filter((n) => n.kind === "region")[3]!;
    const block = sizeOf(layout, node.id);
    let root: ReturnType<typeof mount>;
    return {
      mount: () => {
        root = mount();
        flushSync(() =>
          root.root.render(
            <AppearanceEditor
              node={node} automaticShape={null} useAutomaticShape={false}
              dimensions={{ width: block.width, height: block.height, minimumHeight: 96 }}
              onApply={(presentation, clear) => bench.send(view, [{ node, presentation, clear: clear ?? [] }])}
              onClose={() => (root.root.render(<></>), done())}
            />,
          ),
        );
      },
      change: () => {
        const fill = root.host.querySelector<HTMLInputElement>('input[type="color"]')!;
        flushSync(() => {
          setValue(fill, round % 2 === 0 ? "#336699" : "#996633");
          fill.dispatchEvent(new Event("change", { bubbles: true }));
        });
      },
      apply: () => root.host.querySelector<HTMLFormElement>("form.diagram-appearance")!.requestSubmit(),
    };
  },
  // The outline editor: the first knot nudged by a key, then "Apply shape".
  outline: (bench, view, layout, _round, done) => {
    const node = view.nodes.filter((n) => n.kind === "region")[5]!;
    const block = sizeOf(layout, node.id);
    let root: ReturnType<typeof mount>;
    const tools = document.createElement("div");
    return {
      mount: () => {
        document.body.append(tools);
        root = mount();
        flushSync(() =>
          root.root.render(
            <svg width={block.width + 40} height={block.height + 40}>
              <g transform={`translate(${block.width / 2 + 20} ${block.height / 2 + 20})`}>
                <SymbolOutlineEditor
                  shape={null} width={block.width} height={block.height} tools={tools} scale={1} fill="#252136" stroke="#a18acc"
                  onPreview={() => undefined}
                  onApply={(shape) => bench.send(view, [{ node, presentation: { shape } }])}
                  onClose={() => (root.root.render(<></>), tools.remove(), done())}
                />
              </g>
            </svg>,
          ),
        );
      },
      change: () => {
        const knot = root.host.querySelector(".shape-point")!;
        flushSync(() => void knot.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
      },
      apply: () => [...tools.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "Apply shape")!.click(),
    };
  },
  // The route editor's appearance form: the wire's width changed, then Apply.
  route: (bench, view, laid, round, done) => {
    const layout = laid!;
    const wire: WireEntry = layout.routes.find((w) => w.editable && w.path !== null)!;
    let root: ReturnType<typeof mount>;
    return {
      mount: () => {
        root = mount();
        flushSync(() =>
          root.root.render(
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
                onClose={() => root.root.render(<></>)}
              />
            </svg>,
          ),
        );
      },
      change: () => {
        const width = document.querySelector<HTMLInputElement>('.wire-context-popup input[aria-label="Signal width"]')!;
        flushSync(() => setValue(width, round % 2 === 0 ? "2.5" : "3"));
      },
      apply: () => [...document.querySelectorAll<HTMLButtonElement>(".wire-context-popup button")].find((b) => b.textContent === "Apply")!.click(),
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
        run.mount();
        await frame();
        run.change();
        await frame();
        bench.timed.clear();
        const start = performance.now();
        run.apply();
        const sync = performance.now() - start;
        const end = await frame();
        if (!closed) throw new Error(`the ${name} form did not close after Apply`);
        const spent = [...bench.timed.values()].reduce((a, b) => a + b, 0);
        if (round >= 2) {
          total.push(end - start);
          engine.push(spent);
          page.push(sync - spent);
        }
        for (const root of roots.splice(0)) root.unmount();
        document.body.replaceChildren();
      }
      figures.push({ design: design.name, form: name, total: spread(total), engine: spread(engine), page: spread(page) });
    }
    shapes.push({ name: design.name, bytes: new TextEncoder().encode(design.text).length, blocks, wires });
  }
  return { designs: shapes, figures };
}

/** Each pointer move of a three-waypoint drag: the editor's path check and the preview laid out. */
async function runRouteDragBench(view: Graphic, views: readonly Graphic[], moves: number, grid: number): Promise<DragBenchResult> {
  const model = new LayoutModel();
  const base: LayoutInput = { view, views, preferences: { grid } };
  let t = performance.now();
  const layout = model.layout(base);
  const first = performance.now() - t;
  const wire = layout.routes.filter((w) => w.editable && w.path !== null).sort((a, b) => b.path!.length - a.path!.length)[0]!;
  let route: SignalRoute = wireRoute(wire);
  const g = wire.geometry;
  for (const f of [0.25, 0.5, 0.75]) {
    const at = { x: g.from.x + (g.to.x - g.from.x) * f, y: g.from.y + (g.to.y - g.from.y) * f };
    route = insertPoint(route, g, at)?.route ?? route;
  }
  const checks: number[] = [];
  const previews: number[] = [];
  for (let i = 0; i < moves; i++) {
    await frame();
    const moved = movePoints(route, route.points.map((_, k) => k), grid * ((i % 10) - 5), grid * (((i * 3) % 10) - 5));
    t = performance.now();
    routePath(g, moved);
    checks.push(performance.now() - t);
    t = performance.now();
    model.layout({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: moved } }, { dragging: true });
    previews.push(performance.now() - t);
  }
  return {
    blocks: layout.blocks.size, wires: layout.routes.length, waypoints: route.points.length, first,
    check: spread(checks), preview: spread(previews), max: Math.max(...previews),
  };
}

Object.assign(globalThis, { runEditorApplyBench, runRouteDragBench });
