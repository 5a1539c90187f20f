// The page side of the viewport benchmark: a laid-out view in the viewport, panned 20 px a frame,
// zoomed one Ctrl+wheel notch a frame and fitted, each beside a bare SVG of the same markup scrolled
// and scaled the same way; frame gaps from requestAnimationFrame and the mutations of a zoom step.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { DiagramViewport } from "../src/diagram/DiagramViewport.tsx";
import { createMeasure } from "../src/diagram/fsm-labels.ts";
import { type DiagramLayout, type LayoutInput, LayoutModel } from "../src/diagram/layout.ts";
import type { CanvasBenchDesign } from "./canvas-page.ts";
// The page's own sheet: the viewport scrolls and the drawing is styled as in the workspace.
import "../src/main.css";

export interface FrameFigures {
  readonly median: number;
  readonly p95: number;
  /** Script time of the step itself, before the frame (median). */
  readonly script: number;
}

export interface ViewportBenchFigures {
  readonly name: string;
  readonly nodes: number;
  readonly edges: number;
  readonly elements: number;
  readonly pan: FrameFigures;
  readonly barePan: FrameFigures;
  readonly zoom: FrameFigures;
  readonly bareZoom: FrameFigures;
  readonly fit: FrameFigures;
  readonly bareFit: FrameFigures;
  /** Mutation records of one zoom step: median and most. */
  readonly zoomMutations: number;
  readonly zoomMutationsMost: number;
  /** When the drawing's scale rules were written: the frame then under way ("{phase} {i}", or "mount"). */
  readonly rules: readonly string[];
}

const FRAMES = 60;
const sorted = (v: number[]) => [...v].sort((a, b) => a - b);
const at = (v: number[], q: number) => sorted(v)[Math.min(v.length - 1, Math.floor(q * v.length))]!;
const frame = () => new Promise<number>((done) => requestAnimationFrame(done));

// The frame under way, for placing the writes of the drawing's scale rules among the phases: a restyle
// that lands in another phase's frames than the zoom that asked for it is charged to that phase.
let under = "mount";

class Fixed {
  constructor(public current: DiagramLayout) {}
  readonly failure = null;
  layout() {
    return this.current;
  }
}

/**
 * Runs `step` at the start of each of 60 frames; the gaps between frames and the steps' own time.
 * Each frame is marked "{phase} {i}" for a trace of the run to be cut into frames.
 */
async function frames(phase: string, step: (i: number) => void): Promise<FrameFigures> {
  await frame();
  let last = await frame();
  const gaps: number[] = [];
  const script: number[] = [];
  for (let i = 0; i < FRAMES; i++) {
    performance.mark(`${phase} ${i}`);
    under = `${phase} ${i}`;
    const t = performance.now();
    step(i);
    script.push(performance.now() - t);
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  performance.mark(`${phase} ${FRAMES}`);
  under = `after ${phase}`;
  return { median: at(gaps, 0.5), p95: at(gaps, 0.95), script: at(script, 0.5) };
}

const wheel = (el: Element, deltaY: number) => {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(new WheelEvent("wheel", { deltaY, ctrlKey: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
};
// Five notches in, five out: the scale stays within its limits.
const notch = (i: number) => (Math.floor(i / 5) % 2 === 0 ? -100 : 100);

async function measureDesign(design: CanvasBenchDesign, early: boolean, settle: number): Promise<ViewportBenchFigures> {
  const measure = createMeasure(document.createElement("canvas").getContext("2d"));
  const input: LayoutInput = { view: design.view, views: design.views, counters: design.counters, document: "core.sv", measure, batchPresentation: true };
  const layout = new LayoutModel().layout(input);
  const fixed = new Fixed(layout);
  under = "mount";
  const rules: string[] = [];
  const ruleWrites = new MutationObserver((list) => {
    if (!list.some((r) => (r.target instanceof Element ? r.target : r.target.parentElement)?.closest("style[data-drawing-scale]"))) return;
    performance.mark("scale rules written");
    rules.push(under);
  });
  ruleWrites.observe(document.head, { subtree: true, childList: true, characterData: true });
  const host = document.createElement("div");
  host.style.cssText = "width: 1200px; height: 800px; display: flex; flex-direction: column";
  document.body.append(host);
  const root = createRoot(host);
  flushSync(() => root.render(
    createElement(DiagramViewport, {
      scope: `core.sv:${design.view.id}`,
      children: (world, onExtents) =>
        createElement(DiagramCanvas, { graphic: design.view, graphics: design.views, counters: design.counters, model: fixed as unknown as LayoutModel, world, onExtents }),
    }),
  ));
  for (let i = 0; i < 10; i++) await frame();
  const el = host.querySelector<HTMLElement>(".schematic-viewport");
  const svg = el?.querySelector("svg.diagram-drawing");
  if (!el || !svg) throw new Error("The view was not drawn.");
  // A large view mounts the rest of its drawing in idle time: the copy is taken once it is whole.
  // Asked to, the phases start while it is still mounting, and the copy is taken after them.
  const mountedAtStart = svg.querySelectorAll("*").length;
  for (let last = -1, still = 0; !early && still < 30; ) {
    await frame();
    const count = svg.querySelectorAll("*").length;
    still = count === last ? still + 1 : 0;
    last = count;
  }
  let markup = svg.outerHTML;
  let elements = svg.querySelectorAll("*").length;

  // Both sides start at the drawing's top-left corner, as the bare box does, so that both pan and zoom
  // over the same part of the view: the viewport's own placement shows another part, which may be
  // denser or emptier than the bare box's and so cost more or less to draw.
  if (!early) {
    el.scrollTo(0, 0);
    // That scroll may grow the bounds, and the drawing is laid out, painted and rastered again: asked
    // to, the pan waits that long more, so that its first frames do not wait for those tiles.
    const from = performance.now();
    for (let i = 0; i < 10 || performance.now() - from < settle; i++) await frame();
  }
  performance.mark("own-pan");
  const pan = await frames(`${design.name} own-pan`, () => void (el.scrollLeft += 20));
  performance.mark("own-zoom");
  const zoomCounts: number[] = [];
  // Each step's records are those written up to the next step: React commits a step in a task of its
  // own, which may come after a timer set by the step, so a count taken then could miss the commit.
  let records = 0;
  const observer = new MutationObserver((list) => void (records += list.length));
  observer.observe(host, { subtree: true, attributes: true, childList: true, characterData: true });
  const zoom = await frames(`${design.name} own-zoom`, (i) => {
    records += observer.takeRecords().length;
    if (i > 0) zoomCounts.push(records);
    records = 0;
    wheel(el, notch(i));
  });
  zoomCounts.push(records + observer.takeRecords().length);
  observer.disconnect();
  const fitButton = host.querySelector<HTMLButtonElement>('button[data-action="fit"]')!;
  const inButton = host.querySelector<HTMLButtonElement>('button[data-action="in"]')!;
  // Every other frame zooms in, so that each fit has something to do; only the fits are kept.
  performance.mark("own-fit");
  const fitAll = await frames(`${design.name} own-fit`, (i) => (i % 2 === 0 ? fitButton.click() : inButton.click()));
  performance.mark("own-end");
  if (early) {
    console.log(`mounted at the start ${mountedAtStart}, at the end ${svg.querySelectorAll("*").length}`);
    markup = svg.outerHTML;
    elements = svg.querySelectorAll("*").length;
  }
  ruleWrites.disconnect();
  root.unmount();

  // The bare drawing: the same markup in a plain scrolling box, scaled through its size attributes. It
  // sits in the drawing's own classes so that the sheet paints the same strokes, fills and fonts: the
  // comparison is of the components' cost, not of an unstyled picture.
  host.innerHTML = `<div style="flex: 1; min-height: 0; overflow: auto"><section class="diagram engineering-diagram"><div class="diagram-viewport">${markup}</div></section></div>`;
  const box = host.firstElementChild as HTMLElement;
  const bare = box.querySelector("svg") as SVGSVGElement;
  const width = Number(bare.getAttribute("width"));
  const height = Number(bare.getAttribute("height"));
  let scale = 1;
  const scaleTo = (next: number) => {
    const cx = (box.scrollLeft + box.clientWidth / 2) / scale;
    const cy = (box.scrollTop + box.clientHeight / 2) / scale;
    scale = next;
    bare.setAttribute("width", String(width * scale));
    bare.setAttribute("height", String(height * scale));
    box.scrollLeft = cx * scale - box.clientWidth / 2;
    box.scrollTop = cy * scale - box.clientHeight / 2;
  };
  for (let i = 0; i < 5; i++) await frame();
  performance.mark("bare-pan");
  const barePan = await frames(`${design.name} bare-pan`, () => void (box.scrollLeft += 20));
  performance.mark("bare-zoom");
  const bareZoom = await frames(`${design.name} bare-zoom`, (i) => scaleTo(Math.min(3, Math.max(0.25, scale * Math.exp(-0.002 * notch(i))))));
  const fitScale = Math.min(1, box.clientWidth / width, box.clientHeight / height);
  performance.mark("bare-fit");
  const bareFit = await frames(`${design.name} bare-fit`, (i) => scaleTo(i % 2 === 0 ? fitScale : scale * 1.2));
  performance.mark("bare-end");
  host.remove();
  return {
    name: design.name, nodes: design.view.nodes.length, edges: design.view.edges.length, elements,
    pan, barePan, zoom, bareZoom, fit: fitAll, bareFit,
    zoomMutations: at(zoomCounts, 0.5), zoomMutationsMost: Math.max(...zoomCounts), rules,
  };
}

async function runViewportBench(designs: CanvasBenchDesign[], early = false, settle = 0) {
  const figures: ViewportBenchFigures[] = [];
  for (const d of designs) figures.push(await measureDesign(d, early, settle));
  return { figures };
}

(globalThis as unknown as { runViewportBench: typeof runViewportBench }).runViewportBench = runViewportBench;
