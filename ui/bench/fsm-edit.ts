// The page side of the state-machine editing benchmark: a large machine drawn on the canvas with
// the page's own engine; each pointer move of a curve-point, label and annotation drag timed to its
// committed preview, and an applied edit timed from release to the redrawn next view, the engine's
// preparation beside the page's own part.
import { createElement, Profiler } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/profiling";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { LayoutModel } from "../src/diagram/layout.ts";
import { presentationRequest, type PresentationChange } from "../src/diagram/presentation.ts";
import { applyEditsToText, editsToSourceChanges } from "../src/editor/offset-map.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { difference } from "./value-difference.ts";

export interface DragFigures {
  readonly name: string;
  readonly moves: number;
  readonly median: number;
  readonly worst: number;
  /** The median time of the event's own handlers, before React's scheduled render. */
  readonly handler: number;
  /** The press, timed like a move; the first move; how many moves went over the 16 ms frame. */
  readonly press: number;
  readonly first: number;
  readonly over: number;
  /** Whether the drawing showed the preview after the moves. */
  readonly previewed: boolean;
  readonly detail: string;
}

export interface AppliedFigures {
  readonly name: string;
  /** The engine's preparation of the edit and its "edit" request on the page's instance. */
  readonly engine: number;
  /** The page's own part: building the request and drawing the next view. */
  readonly page: number;
  /** Of the page's part, the next view's layout by the canvas's own layout model (its last layout carried). */
  readonly layout: number;
  /** The next view laid out from scratch by a fresh layout model, for comparison. */
  readonly scratch: number;
  /**
   * The next view laid out and drawn by a canvas without editing that drew the last view, for
   * comparison (a fresh canvas lays a large machine out in a later task and draws nothing at once).
   */
  readonly drawing: number;
  /** React's render of the next view (the layout included, which runs in it), and the whole redraw. */
  readonly react: number;
  readonly redraw: number;
  /**
   * A hash of the drawing once it stayed the same for a while after the redraw (without the
   * drawing's page-wide number): two builds that lay out alike draw alike. One frame after the
   * redraw the drawing may still be dropping a preview, as its own hash (`drawnFirst`) shows.
   */
  readonly drawn: string;
  readonly drawnFirst: string;
  /** Where the drawing one frame after the redraw differs from the settled one, or null. */
  readonly drawnLater: string | null;
  /**
   * Where the canvas's carried layout first differs from the same input laid out from scratch,
   * and where a canvas that only follows the views draws otherwise than one made for this view
   * alone; null where they are the same.
   */
  readonly carriedDiffers: string | null;
  readonly drawingDiffers: string | null;
}

export interface FsmEditBenchResult {
  readonly states: number;
  readonly transitions: number;
  readonly annotations: number;
  readonly bytes: number;
  readonly frameInterval: number;
  readonly drags: DragFigures[];
  readonly applied: AppliedFigures[];
  /** A click that starts a curve's editing, or Escape that ends it, to its commit (median). */
  readonly editingToggle: number;
}

const now = () => performance.now();
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const frame = () => new Promise<number>((done) => requestAnimationFrame(done));

function pointer(target: Element, type: string, x: number, y: number) {
  target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: type === "pointerup" ? 0 : 1, pointerId: 7, clientX: x, clientY: y, isPrimary: true }));
}

function centre(element: Element): [number, number] {
  const r = element.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
}

/** FNV-1a over a text's code units, as eight hex digits. */
function hashText(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return (h >>> 0).toString(16).padStart(8, "0");
}

/** Where two texts first differ, with a little of each around it, or null. */
function textDifference(a: string, b: string): string | null {
  if (a === b) return null;
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return `at ${i}: ${a.slice(Math.max(0, i - 80), i + 80)} against ${b.slice(Math.max(0, i - 80), i + 80)}`;
}

/** After every task queued so far, React's scheduled render among them. */
const drained = () =>
  new Promise<void>((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(null);
  });

/** Pointer moves of one drag, each timed until what it scheduled has run and committed its preview. */
async function timedDrag(name: string, target: Element, moves: number, shown: () => string | null): Promise<DragFigures> {
  const [x, y] = centre(target);
  // Marks the drag's moves for a trace (HDL_UI_BENCH_TRACE), read between them.
  performance.mark(`drag-start:${name}`);
  const pressed = now();
  pointer(target, "pointerdown", x, y);
  await drained();
  const press = now() - pressed;
  await frame();
  // The press's own frame painted before the first move, as a user's first move comes in a later frame.
  await frame();
  (globalThis as unknown as { renderTimes: number[] }).renderTimes.splice(0);
  const before = shown();
  const times: number[] = [];
  const handled: number[] = [];
  for (let i = 1; i <= moves; i++) {
    const start = now();
    pointer(target, "pointermove", x + 4 + i, y + 3 + (i % 5));
    handled.push(now() - start);
    await drained();
    times.push(now() - start);
    await frame();
  }
  const renders = (globalThis as unknown as { renderTimes: number[] }).renderTimes.splice(0);
  const after = shown();
  const previewed = after !== before;
  const detail = `react render median ${median(renders.length ? renders : [0]).toFixed(2)} ms over ${renders.length} commits` + (previewed ? "" : `; ${before} -> ${after}`);
  performance.mark(`drag-end:${name}`);
  pointer(target, "pointercancel", x, y);
  await drained();
  return { name, moves, median: median(times), worst: Math.max(...times), handler: median(handled), press, first: times[0]!, over: times.filter((t) => t > 16).length, previewed, detail };
}

async function run(text: string, moves: number, engine: string, edits = 5): Promise<FsmEditBenchResult> {
  const bytes = Uint8Array.from(atob(engine), (c) => c.charCodeAt(0));
  const client = EngineClient.fromExports((await WebAssembly.instantiate(bytes, {})).instance.exports as unknown as EngineExports);
  const document = "machine.sv";
  client.request({ op: "open", document, language: "sv", text });
  let revision = 0;
  let source = text;
  const derive = () => {
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision });
    return snapshot!.views.filter((v) => v.kind === "fsm").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  };
  let view: Graphic = derive();
  let engineTime = 0;
  let pageTime = 0;
  // The canvas's appearance changes: the request built by the page, prepared by the engine, then
  // the edits go to the engine as an ordinary edit, as the workspace sends them. Building the
  // request is page time within the release, which is timed whole less the engine's part.
  const onPresentations = (changes: readonly PresentationChange[]) => {
    const built = presentationRequest(view, changes);
    if ("error" in built) return false;
    const start = now();
    const reply = client.request<{ revision: number; edits: SourceEdit[] }>({ ...built.request, document, revision });
    const changed = editsToSourceChanges(source, reply.edits);
    client.request({ op: "edit", document, revision, changes: changed });
    engineTime += now() - start;
    source = applyEditsToText(source, reply.edits);
    revision += 1;
    return true;
  };
  const renderTimes: number[] = ((globalThis as unknown as { renderTimes: number[] }).renderTimes = []);
  const host = window.document.createElement("div");
  host.style.cssText = "position:absolute;left:0;top:0";
  window.document.body.append(host);
  const root = createRoot(host);
  // The canvas's own layout model, its layouts timed.
  const model = new LayoutModel();
  let layoutTime = 0;
  let lastLayout: { input: Parameters<LayoutModel["layout"]>[0]; layout: ReturnType<LayoutModel["layout"]> } | null = null;
  const layoutOnce = model.layout.bind(model);
  model.layout = (...args: Parameters<LayoutModel["layout"]>) => {
    const start = now();
    let layout: ReturnType<LayoutModel["layout"]> | undefined;
    try {
      return (layout = layoutOnce(...args));
    } finally {
      layoutTime += now() - start;
      if (layout) lastLayout = { input: args[0], layout };
    }
  };
  const draw = (graphic: Graphic) =>
    createElement(Profiler, { id: "canvas", onRender: (_id: string, _phase: string, actual: number) => { renderTimes.push(actual); } }, createElement(DiagramCanvas, {
      graphic, graphics: [graphic], revision, model,
      onPresentation: (node, presentation, clear) => onPresentations([{ node, presentation, clear }]),
      onPresentations,
      onFsmEdit: () => false,
    }));
  flushSync(() => root.render(draw(view)));
  await frame();
  const a = await frame();
  const frameInterval = (await frame()) - a;

  // What waiting for the queued tasks costs by itself in this run, beside the drags' figures.
  const idle: number[] = [];
  for (let i = 0; i < moves; i++) {
    const start = now();
    await drained();
    idle.push(now() - start);
    await frame();
  }
  const drags: DragFigures[] = [{ name: "no event (the measuring hop alone)", moves, median: median(idle), worst: Math.max(...idle), handler: 0, press: 0, first: idle[0]!, over: idle.filter((t) => t > 16).length, previewed: true, detail: "" }];
  const svg = host.querySelector("svg.diagram-drawing")!;
  // A curve point: the first transition with a label, put in editing by a click on its curve.
  const edge = view.edges[Math.floor(view.edges.length / 2)]!;
  const hit = svg.querySelector(`[data-edge-id="${edge.id}"] .transition-hit`)!;
  // Starting and ending the curve's editing: a click, then Escape, each timed to its commit.
  const toggles: number[] = [];
  for (let round = 0; round < 5; round++) {
    let start = now();
    flushSync(() => hit.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })));
    toggles.push(now() - start);
    await frame();
    start = now();
    flushSync(() => hit.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    toggles.push(now() - start);
    await frame();
  }
  flushSync(() => hit.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })));
  const point = svg.querySelector(".transition-point");
  // A drag's preview is drawn in the layer over the drawing where the page has one.
  const seen = (inLayer: string, inDrawing: string) => host.querySelector(`svg.diagram-drag-layer ${inLayer}`) ?? svg.querySelector(inDrawing);
  const curvePath = () => seen(".transition-curve", `[data-edge-id="${edge.id}"] .transition-curve`)?.getAttribute("d") ?? null;
  if (point) drags.push(await timedDrag("curve point", point, moves, curvePath));
  const label = svg.querySelector(`[data-fsm-label="transition:${edge.id}"]`);
  const labelAt = () => seen(`[data-label-id="${edge.id}"]`, `[data-label-id="${edge.id}"]`)?.getAttribute("data-world-x") ?? null;
  if (label) drags.push(await timedDrag("condition label", label, moves, labelAt));
  flushSync(() => hit.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  const box = svg.querySelector('.fsm-annotation-label[data-draggable="true"]');
  if (box) drags.push(await timedDrag("annotation box", box, moves, () => box.getAttribute("transform")));

  // Applied edits: release, prepare, then the next view (derived off the clock, as the worker does) drawn.
  const applied: AppliedFigures[] = [];
  // A canvas without editing that follows every next view, its model carried, beside one made for
  // each view alone: the two drawings are the same.
  const followerHost = window.document.createElement("div");
  window.document.body.append(followerHost);
  const follower = createRoot(followerHost);
  const plainDrawing = (graphic: Graphic) => createElement(DiagramCanvas, { graphic, graphics: [graphic], revision });
  // The drawing's text without its page-wide number, which differs between any two drawings.
  const drawingText = (root: Element) => (root.querySelector("svg.diagram-drawing")?.outerHTML ?? "").replace(/data-drawing="\d+"/g, 'data-drawing=""');
  // A large machine's first layout comes in a task of its own, and idle time may mount the rest of
  // a drawing: a drawing is read once it shows transitions and stayed the same for a while.
  const settled = async (root: Element) => {
    let text = drawingText(root);
    for (let same = 0, tries = 0; same < 5 && tries < 1500; tries++) {
      await new Promise((done) => setTimeout(done, 20));
      const now = drawingText(root);
      same = now === text && now.includes("data-edge-id") ? same + 1 : 0;
      text = now;
    }
    return text;
  };
  flushSync(() => follower.render(plainDrawing(view)));
  await settled(followerHost);
  const apply = async (name: string, round: number, release: () => void) => {
    engineTime = 0;
    pageTime = 0;
    let start = now();
    flushSync(release);
    pageTime += now() - start - engineTime;
    const next = derive();
    view = next;
    renderTimes.splice(0);
    layoutTime = 0;
    lastLayout = null;
    start = now();
    // Marks for a trace of the run: the next view's redraw between them.
    performance.mark("redraw-start");
    // Every redraw after the first round is profiled when the runner records profiles (console.profile does nothing otherwise).
    const profiled = round > 0;
    if (profiled) console.profile(`redraw ${name}`);
    flushSync(() => root.render(draw(next)));
    if (profiled) console.profileEnd(`redraw ${name}`);
    performance.mark("redraw-end");
    const redraw = now() - start;
    const layout = layoutTime;
    const react = renderTimes.reduce((a, b) => a + b, 0);
    pageTime += redraw;
    // The same view laid out alone from scratch, beside the canvas's carried layout.
    start = now();
    new LayoutModel().layout({ view: next, views: [next], counters: [], preferences: { grid: 8, fontScale: 1, showHidden: false } });
    const scratch = now() - start;
    const carried = lastLayout as { input: Parameters<LayoutModel["layout"]>[0]; layout: ReturnType<LayoutModel["layout"]> } | null;
    const carriedDiffers = carried === null ? "no layout in the redraw" : difference(carried.layout, new LayoutModel().layout(carried.input));
    // The drawing one frame after the redraw, and again once it stayed the same for a while.
    await frame();
    const drawnText = drawingText(host);
    // The same view drawn by the canvas without editing callbacks that drew the last one, and by a
    // new one in a root of its own.
    start = now();
    flushSync(() => follower.render(plainDrawing(next)));
    const drawing = now() - start;
    const plainHost = window.document.createElement("div");
    window.document.body.append(plainHost);
    const plain = createRoot(plainHost);
    flushSync(() => plain.render(plainDrawing(next)));
    const drawingDiffers = textDifference(await settled(followerHost), await settled(plainHost));
    plain.unmount();
    plainHost.remove();
    const later = await settled(host);
    const drawnLater = textDifference(drawnText, later);
    applied.push({ name, engine: engineTime, page: pageTime, layout, scratch, drawing, react, redraw, drawn: hashText(later), drawnFirst: hashText(drawnText), drawnLater, carriedDiffers, drawingDiffers });
  };
  for (let round = 0; round < edits; round++) {
    const target = host.querySelector('.fsm-annotation-label[data-draggable="true"]')!;
    const [x, y] = centre(target);
    await apply("annotation box moved", round, () => {
      pointer(target, "pointerdown", x, y);
      pointer(target, "pointermove", x + 20, y + 10);
      pointer(target, "pointerup", x + 20, y + 10);
    });
    const labelNow = host.querySelector(`[data-fsm-label="transition:${edge.id}"]`)!;
    const [lx, ly] = centre(labelNow);
    await apply("condition label moved", round, () => {
      pointer(labelNow, "pointerdown", lx, ly);
      pointer(labelNow, "pointermove", lx + 12, ly + 6);
      pointer(labelNow, "pointerup", lx + 12, ly + 6);
    });
  }
  const annotations = host.querySelectorAll(".fsm-annotation").length;
  follower.unmount();
  followerHost.remove();
  root.unmount();
  return {
    states: view.nodes.length, transitions: view.edges.length, annotations,
    bytes: new TextEncoder().encode(text).length, frameInterval, drags, applied, editingToggle: median(toggles),
  };
}

(globalThis as unknown as { runFsmEditBench: typeof run }).runFsmEditBench = run;
