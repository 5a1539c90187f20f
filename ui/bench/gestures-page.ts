// The page side of the gesture benchmark. A drag: the block with the most wires of a large
// structure view (the 1,000-node one among them) dragged with 60 pointer events dispatched on the drawing, each timed from the event to the
// committed drawing with its layout (node preview, route cache, followers) and style/layout forced;
// the release (snap, followers, `keepsRoutes`, send) timed apart; a drag that sends no move or
// leaves the block where it was fails the run. A round trip: the busiest block
// of the 100 KB design moved through the workspace session ("presentation" on the page instance,
// the edits applied through the session's veto, the engine's "edit"), the first one after opening
// apart from the later ones.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { type DiagramLayout, LayoutModel, type PresentationChange } from "../src/diagram/layout.ts";
import { followers } from "../src/diagram/presentation.ts";
import { AnalysisWorker } from "../src/engine/analysis-worker.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { defaultGrid } from "../src/shared/grid.ts";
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

/** Until the canvas has drawn the view: a large view is placed and routed in slices between tasks first. */
async function drawn(host: HTMLElement, model: LayoutModel) {
  const started = performance.now();
  while (model.routingPending || host.querySelector("svg.diagram-drawing [data-node-id]") === null) {
    if (performance.now() - started > 600_000) throw new Error("the view was not drawn within ten minutes");
    await new Promise((done) => setTimeout(done, 20));
  }
  await painted();
}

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

/** Grid steps the drag moves the block by. */
const STEPS = 5;

async function drag(design: CanvasBenchDesign, count: number): Promise<DragFigures> {
  const model = new LayoutModel();
  const host = document.createElement("div");
  document.body.append(host);
  // What the canvas sends at release: the block's own change first, its followers after it.
  const sends: (readonly PresentationChange[])[] = [];
  const root = createRoot(host);
  const canvas = (view: Graphic) =>
    createElement(DiagramCanvas, {
      graphic: view, graphics: design.views.map((v) => (v.id === view.id ? view : v)), counters: design.counters, model, multiMoveAvailable: true,
      onPresentation: (node, presentation, clear) => (sends.push([{ node, presentation, clear }]), true),
      onPresentations: (changes) => (sends.push(changes), true),
    });
  flushSync(() => root.render(canvas(design.view)));
  await drawn(host, model);
  const layout = model.layout({ view: design.view, views: design.views, counters: design.counters });
  const id = busiestBlock(layout);
  const block = layout.blocks.get(id)!;
  const grid = defaultGrid.spacing;
  // The busiest block sits among many others: it is dragged to the first place STEPS grid steps
  // away where every wire still routes, the check the canvas makes at release. A fixed end (two
  // steps down) cut wires there, so the release was refused and nothing was sent.
  const input = { view: design.view, views: design.views, counters: design.counters, preferences: { grid } };
  const offset = ([[0, 1], [0, -1], [1, 0], [-1, 0], [1, 1], [-1, 1], [1, -1], [-1, -1]] as const)
    .map(([sx, sy]) => [sx * STEPS * grid, sy * STEPS * grid] as const)
    .find(([dx, dy]) => {
      const node = design.view.nodes.find((n) => n.id === id)!;
      const own: PresentationChange = { node, presentation: { x: block.x + dx, y: block.y + dy } };
      return model.keepsRoutes(input, [own, ...followers(layout, design.view, id, dx, dy)]);
    });
  if (offset === undefined) throw new Error(`${design.name}: the busiest block ${id} cannot be moved ${STEPS} grid steps anywhere`);
  const svg = host.querySelector<SVGSVGElement>("svg.diagram-drawing")!;
  const node = () => svg.querySelector<SVGGElement>(`[data-node-id="${CSS.escape(id)}"]`)!;
  const title = node().querySelector(".block-name")!.getBoundingClientRect();
  const place = () => [Number(node().getAttribute("data-world-x")), Number(node().getAttribute("data-world-y"))] as const;
  const [wx0, wy0] = place();
  // Screen pixels per world unit as the canvas maps the pointer: its scale, 1 without a viewport.
  const scale = 1;
  const event = (type: string, x: number, y: number) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: x, clientY: y });
  const x0 = title.left + 4, y0Screen = title.top + title.height / 2;
  const start = svg.getBoundingClientRect();
  node().querySelector(".block-name")!.dispatchEvent(event("pointerdown", x0, y0Screen));
  await afterTasks();
  const moves: number[] = [];
  const layouts: number[] = [];
  let late = 0;
  // Out across the view and back, ending at the chosen place.
  const half = count / 2;
  const [ex, ey] = [offset[0] * scale, offset[1] * scale];
  let x = x0, y = y0Screen, lastX = 0, lastY = 0;
  // The moves are profiled together when the runner records profiles (console.profile does nothing otherwise).
  console.profile(`drag ${design.name}`);
  for (let k = 1; k <= count; k++) {
    const out = k <= half ? k : count - k;
    const back = k > half ? (k - half) / half : 0;
    // Offsets from the drawing's place now: a message shown above it mid-drag (wires the preview
    // cannot route) moves it down the page, and the canvas reads the pointer against it.
    const shown = svg.getBoundingClientRect();
    x = x0 - start.left + shown.left + 6 * out + ex * back;
    y = y0Screen - start.top + shown.top + 4 * out + ey * back;
    const before = node().getAttribute("transform");
    // Whether this move changes the snapped preview: only then must the drawing have changed.
    const snapped = (v: number) => Math.round(v / scale / grid) * grid;
    const relX = x - shown.left - (x0 - start.left), relY = y - shown.top - (y0Screen - start.top);
    const wanted = snapped(relX) !== snapped(lastX) || snapped(relY) !== snapped(lastY);
    lastX = relX;
    lastY = relY;
    layoutTime = 0;
    const t = performance.now();
    svg.dispatchEvent(event("pointermove", x, y));
    await afterTasks();
    // Moves within one grid step change nothing drawn; others must be committed by now.
    if (wanted && node().getAttribute("transform") === before) {
      late++;
      // A late move is timed to the task that commits it: its layout and drawing are its own cost.
      for (let k = 0; k < 500 && node().getAttribute("transform") === before; k++) await afterTasks();
    }
    svg.getBoundingClientRect();
    moves.push(performance.now() - t);
    layouts.push(layoutTime);
    await frame();
  }
  console.profileEnd(`drag ${design.name}`);
  keepsTimes.length = 0;
  const r = performance.now();
  svg.dispatchEvent(event("pointerup", x, y));
  const release = performance.now() - r;
  await painted();
  const sent = sends.length;
  const [want, wantY] = [wx0 + offset[0], wy0 + offset[1]];
  const change = sends[0]?.find((c) => c.node.id === id);
  const kept = place();
  // The engine's edit coming back: the view with the block's new place in its presentation.
  if (change) {
    const view = { ...design.view, nodes: design.view.nodes.map((n) => (n.id === id ? { ...n, presentation: { ...n.presentation, ...change.presentation } } : n)) };
    flushSync(() => root.render(canvas(view)));
    await painted();
  }
  const [wx, wy] = place();
  const moved = wx === want && wy === wantY;
  const routing = host.querySelector(".diagram-gesture-message")?.textContent ?? "";
  root.unmount();
  host.remove();
  // Figures of a drag that moved nothing are no figures: the run fails here instead.
  if (sent !== 1 || !moved)
    throw new Error(`${design.name}: the drag of ${id} by ${offset.join(", ")} sent ${sent}, block at ${wx}, ${wy} (wanted ${want}, ${wantY}; preview ${kept.join(", ")}; block ${block.x}, ${block.y}; sent ${JSON.stringify(sends.map((c) => c.map((x) => [x.node.id, x.presentation])))}) ${routing}`);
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
