// The page side of the gesture benchmark. A drag: the block with the most wires of a large
// structure view (the 1,000-node one among them) dragged with 60 pointer events dispatched on the drawing, each timed from the event to the
// committed drawing with its layout (node preview, route cache, followers) and style/layout forced;
// the release (snap, followers, `keepsRoutes`, send) timed apart. A round trip: the busiest block
// of the 100 KB design moved through the workspace session ("presentation" on the page instance,
// the edits applied through the session's veto, the engine's "edit"), the first one after opening
// apart from the later ones.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { type DiagramLayout, LayoutModel, type PresentationChange } from "../src/diagram/layout.ts";
import { AnalysisWorker } from "../src/engine/analysis-worker.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { ManualLoop } from "../tests/support/fake-engine.ts";
import { sessionEditor } from "../tests/support/session-editor.ts";
import type { CanvasBenchDesign } from "./canvas-page.ts";

export interface DragFigures {
  readonly name: string;
  readonly nodes: number;
  readonly wires: number;
  /** Per pointer move: event to committed drawing, style and layout forced. */
  readonly moves: number[];
  /** Of each move, the layout model's part. */
  readonly layouts: number[];
  /** Wires the view's own layout cannot route. */
  readonly unrouted: number;
  /** Moves whose drawing was not committed by the first task after the event. */
  readonly late: number;
  readonly release: number;
  readonly keepsRoutes: number[];
  readonly sent: number;
  readonly moved: boolean;
}

export interface TripFigures {
  readonly first: { total: number; presentation: number; edit: number };
  /** The page instance's own derivation after opening, a task before the first move (nothing when none ran). */
  readonly ahead: number;
  /** The preparation warm-up after the first diagrams show, a task of its own before the first move (nothing when none ran). */
  readonly warmUp: number;
  readonly later: { total: number; presentation: number; edit: number }[];
}

const frame = () => new Promise((done) => requestAnimationFrame(done));
const painted = async () => {
  await frame();
  await frame();
};
/** After the tasks queued so far (React's scheduled render among them). */
const afterTasks = () =>
  new Promise<void>((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(0);
  });

const busiestBlock = (layout: DiagramLayout) => {
  const degree = new Map<string, number>();
  for (const w of layout.allRoutes) for (const id of [w.fromOwner, w.node]) degree.set(id, (degree.get(id) ?? 0) + 1);
  return [...layout.blocks.keys()].sort((a, b) => (degree.get(b) ?? 0) - (degree.get(a) ?? 0))[0]!;
};

// Layouts the canvas asks for while a move is handled, timed apart from the rest of its work.
let layoutTime = 0;
const layoutOf = LayoutModel.prototype.layout;
LayoutModel.prototype.layout = function (this: LayoutModel, ...args: Parameters<LayoutModel["layout"]>) {
  const start = performance.now();
  try {
    return layoutOf.apply(this, args);
  } finally {
    layoutTime += performance.now() - start;
  }
};

// `keepsRoutes` calls timed wherever the canvas makes them.
const keepsTimes: number[] = [];
const keeps = LayoutModel.prototype.keepsRoutes;
LayoutModel.prototype.keepsRoutes = function (this: LayoutModel, ...args: Parameters<LayoutModel["keepsRoutes"]>) {
  const start = performance.now();
  try {
    return keeps.apply(this, args);
  } finally {
    keepsTimes.push(performance.now() - start);
  }
};

async function drag(design: CanvasBenchDesign, count: number): Promise<DragFigures> {
  const model = new LayoutModel();
  const host = document.createElement("div");
  document.body.append(host);
  let sent = 0;
  const root = createRoot(host);
  const send = () => (sent++, true);
  flushSync(() =>
    root.render(
      createElement(DiagramCanvas, {
        graphic: design.view, graphics: design.views, counters: design.counters, model, multiMoveAvailable: true,
        onPresentation: send, onPresentations: send,
      }),
    ),
  );
  await painted();
  const layout = model.layout({ view: design.view, views: design.views, counters: design.counters });
  const id = busiestBlock(layout);
  const svg = host.querySelector<SVGSVGElement>("svg.diagram-drawing")!;
  const node = () => svg.querySelector<SVGGElement>(`[data-node-id="${CSS.escape(id)}"]`)!;
  const title = node().querySelector(".block-name")!.getBoundingClientRect();
  const y0 = Number(node().getAttribute("data-world-y"));
  const event = (type: string, x: number, y: number) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: x, clientY: y });
  const x0 = title.left + 4, y0Screen = title.top + title.height / 2;
  node().querySelector(".block-name")!.dispatchEvent(event("pointerdown", x0, y0Screen));
  await afterTasks();
  const moves: number[] = [];
  const layouts: number[] = [];
  let late = 0;
  // Out across the view and back, ending two grid steps below the start: a place it can be routed.
  const half = count / 2;
  let x = x0, y = y0Screen, lastX = x0, lastY = y0Screen;
  for (let k = 1; k <= count; k++) {
    const out = k <= half ? k : count - k;
    x = x0 + 6 * out;
    y = y0Screen + 4 * out + (k > half ? (16 * (k - half)) / half : 0);
    const before = node().getAttribute("transform");
    // Whether this move changes the snapped preview: only then must the drawing have changed.
    const snapped = (v: number) => Math.round(v / 8) * 8;
    const wanted = snapped(x - x0) !== snapped(lastX - x0) || snapped(y - y0Screen) !== snapped(lastY - y0Screen);
    lastX = x;
    lastY = y;
    layoutTime = 0;
    const t = performance.now();
    svg.dispatchEvent(event("pointermove", x, y));
    await afterTasks();
    svg.getBoundingClientRect();
    moves.push(performance.now() - t);
    layouts.push(layoutTime);
    // Moves within one grid step change nothing drawn; others must be committed by now.
    if (wanted && node().getAttribute("transform") === before) late++;
    await frame();
  }
  keepsTimes.length = 0;
  const r = performance.now();
  svg.dispatchEvent(event("pointerup", x, y));
  const release = performance.now() - r;
  await painted();
  const moved = Number(node().getAttribute("data-world-y")) !== y0;
  root.unmount();
  host.remove();
  return {
    name: design.name, nodes: design.view.nodes.length, wires: layout.allRoutes.length, unrouted: layout.unrouted, moves, layouts, late, release,
    keepsRoutes: [...keepsTimes], sent, moved,
  };
}

async function roundTrip(text: string, rounds: number): Promise<TripFigures> {
  const fetchEngine = (url: string) => fetch(url);
  const [client, workerClient] = await Promise.all([EngineClient.create(fetchEngine), EngineClient.create(fetchEngine)]);
  const loop = new ManualLoop();
  const intake = new IntakeDriver({ frame: (task) => task(), task: (task) => task() });
  const worker = new AnalysisWorker(Promise.resolve(workerClient), (record) => intake.receive(record), loop);
  const times = new Map<string, number>();
  const session = new WorkspaceSession();
  session.attachEngines({
    client: {
      request: <T,>(request: EngineRequest): T => {
        const start = performance.now();
        try {
          return client.request<T>(request);
        } finally {
          times.set(request.op, (times.get(request.op) ?? 0) + performance.now() - start);
        }
      },
    },
    analyze: (request) => worker.receive(request),
    intake,
  });
  session.attachEditor(sessionEditor(session));
  session.update({ documents: [{ id: "core.sv", name: "core.sv", language: "sv", text }], ready: true });
  session.activateDocument("core.sv");
  // The view is drawn before a block can be moved: a frame passes, and the task after it, both
  // before the snapshot is taken and after it (the drawing of the views it brings).
  const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const settle = async () => {
    await loop.drain();
    await frame();
    session.takeSnapshot(intake.get());
    if (!analysisCurrent(intake.get())) throw new Error("the analysis did not become current");
    await frame();
  };
  await settle();
  const largest = () =>
    session.get().diagrams.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]! as Graphic;
  const trips: { total: number; presentation: number; edit: number }[] = [];
  const ahead = times.get("fsm") ?? 0;
  const warmUp = times.get("presentation") ?? 0;
  for (let r = 0; r <= rounds; r++) {
    const view = largest();
    session.update({ selectedDiagram: view.id });
    const layout = new LayoutModel().layout({ view, views: session.get().diagrams });
    const id = busiestBlock(layout);
    const at = layout.blocks.get(id)!;
    const change: PresentationChange = { node: view.nodes.find((n) => n.id === id)!, presentation: { x: at.x, y: at.y + (r % 2 === 0 ? 40 : -40) } };
    times.clear();
    const start = performance.now();
    if (!session.presentationEdit([change])) throw new Error(`round ${r}: the move was refused: ${session.get().error ?? ""}`);
    trips.push({ total: performance.now() - start, presentation: times.get("presentation") ?? 0, edit: times.get("edit") ?? 0 });
    await settle();
  }
  return { first: trips[0]!, later: trips.slice(1), ahead, warmUp };
}

async function runGestureBench(designs: CanvasBenchDesign[], core: string | null, moves: number, rounds: number) {
  const drags: DragFigures[] = [];
  for (const design of designs) drags.push(await drag(design, moves));
  return { drags, trip: core !== null ? await roundTrip(core, rounds) : null };
}

(globalThis as unknown as { runGestureBench: typeof runGestureBench }).runGestureBench = runGestureBench;
