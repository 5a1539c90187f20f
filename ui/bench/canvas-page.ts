// The page side of the drawing benchmark: views laid out once, then timed from handing the layout
// to the canvas to the painted frame, beside a bare drawing of the same elements inserted at once;
// a node preview's re-render and a keystroke's snapshot, counted with a mutation observer.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { createMeasure } from "../src/diagram/fsm-labels.ts";
import { type DiagramLayout, type LayoutInput, LayoutModel } from "../src/diagram/layout.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import type { LayoutBenchDesign } from "./layout-page.ts";
import { GRID } from "./router-graph.ts";

/** The view, its document's views and counters, and the same view after a line was typed above the module. */
export type CanvasBenchDesign = LayoutBenchDesign;

export interface CanvasBenchFigures {
  readonly name: string;
  readonly nodes: number;
  readonly elements: number;
  readonly first: number;
  readonly bare: number;
  /** Script time of a node preview's re-render, a mutation observer counting what it writes. */
  readonly preview: number;
  /** The same with nothing observing the drawing. */
  readonly previewUnobserved: number;
  /** The same with each frame laid out anew, as every pointer move of a drag is (nothing observing). */
  readonly previewFresh: number;
  /** Mutations outside the moved node, its contacts, the wires whose drawing changed and the nodes the layout moved. */
  readonly previewStray: number;
  /** What those mutations touched, counted by element and change. */
  readonly previewStrayAt: readonly string[];
  /** What a preview frame wrote, the most frequent first: element, change and count. */
  readonly previewWritten: readonly string[];
  readonly previewTouched: number;
  readonly changedWires: number;
  /** Wires whose drawing changed beyond their path: an end moved or a crossing gap came or went. */
  readonly changedEnds: number;
  /** Other nodes the layout moved with the dragged one. */
  readonly movedNodes: number;
  readonly keystroke: number;
  readonly keystrokeChildList: number;
  /** Digests of the whole drawing after the first frames laid out anew and once settled: two builds drawing alike print the same. */
  readonly drawn: readonly string[];
}

/** The first eight hex digits of the SHA-256 of a text. */
async function digest(text: string): Promise<string> {
  const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return [...hash.slice(0, 4)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const frame = () => new Promise((done) => requestAnimationFrame(done));
/** Until the frame after the next one: the first has painted what was inserted before it. */
const painted = async () => {
  await frame();
  await frame();
};

/** A layout model that answers the layout it holds. */
class Fixed {
  constructor(public current: DiagramLayout) {}
  readonly failure = null;
  layout() {
    return this.current;
  }
}

async function measureDesign(design: CanvasBenchDesign, rounds: number): Promise<CanvasBenchFigures> {
  const measure = createMeasure(document.createElement("canvas").getContext("2d"));
  const input: LayoutInput = { view: design.view, views: design.views, counters: design.counters, document: "core.sv", measure, batchPresentation: true };
  const model = new LayoutModel();
  const layout = model.layout(input);
  const host = document.createElement("div");
  document.body.append(host);
  // A snapshot's view comes with its own document's views and counters (their spans match).
  const canvas = (graphic: Graphic, fixed: Fixed, views = design.views, counters = design.counters) =>
    createElement(DiagramCanvas, { graphic, graphics: views, counters, model: fixed as unknown as LayoutModel });

  // First drawing against the bare drawing of the same markup, alternating.
  const firsts: number[] = [];
  const bares: number[] = [];
  let markup = "";
  let elements = 0;
  for (let r = 0; r <= rounds; r++) {
    host.replaceChildren();
    await painted();
    const root = createRoot(host);
    // The last round is profiled when the runner records profiles (console.profile does nothing otherwise).
    const profiled = r === rounds;
    if (profiled) console.profile(`first ${design.name}`);
    const t = performance.now();
    flushSync(() => root.render(canvas(design.view, new Fixed(layout))));
    await painted();
    const took = performance.now() - t;
    if (profiled) console.profileEnd(`first ${design.name}`);
    if (r > 0) firsts.push(took);
    markup = host.querySelector("svg")!.outerHTML;
    elements = host.querySelectorAll("svg *").length;
    root.unmount();
    host.replaceChildren();
    await painted();
    const b = performance.now();
    host.innerHTML = markup;
    await painted();
    if (r > 0) bares.push(performance.now() - b);
  }
  host.replaceChildren();

  // A node preview: the block with the most wires moved 5 grid steps down.
  const degree = new Map<string, number>();
  for (const w of layout.allRoutes) for (const id of [w.fromOwner, w.node]) degree.set(id, (degree.get(id) ?? 0) + 1);
  const busiest = [...layout.blocks.keys()].sort((a, b) => (degree.get(b) ?? 0) - (degree.get(a) ?? 0))[0]!;
  const at = layout.blocks.get(busiest)!;
  const fixed = new Fixed(layout);
  const root = createRoot(host);
  flushSync(() => root.render(canvas(design.view, fixed)));
  await painted();
  const previews: number[] = [];
  let stray = 0, touched = 0, changedWires = 0, changedEnds = 0, movedNodes = 0;
  const strayAt = new Map<string, number>();
  const written = new Map<string, number>();
  const moved = [layout, ...[5, 6].map((steps) => model.layout({ ...input, nodePreview: { node: busiest, presentation: { x: at.x, y: at.y + steps * GRID } } }))];
  const place = (l: DiagramLayout, id: string) => {
    const b = l.blocks.get(id) ?? l.ports.get(id);
    return b ? `${b.x},${b.y}` : "";
  };
  const ends = (l: DiagramLayout, w: DiagramLayout["allRoutes"][number]) =>
    `${w.from.x},${w.from.y},${w.to.x},${w.to.y}|${JSON.stringify(l.nets.gaps.get(w.edge.id) ?? [])}`;
  // A drag runs for many frames: the page has drawn a few before the timed ones.
  for (let r = 0; r < 10; r++) {
    fixed.current = moved[1 + (r % 2)]!;
    flushSync(() => root.render(canvas(design.view, fixed)));
    await frame();
  }
  // Three times the rounds: a frame's script time is short and the machine shared.
  for (let r = 0; r < 3 * rounds; r++) {
    const before = fixed.current;
    const next = moved[1 + (r % 2)]!;
    const paths = new Map(before.allRoutes.map((w) => [w.edge.id, w]));
    const changed = new Set(next.allRoutes.filter((w) => paths.get(w.edge.id)?.path !== w.path).map((w) => w.edge.id));
    const redrawn = new Set(next.allRoutes.filter((w) => { const b = paths.get(w.edge.id); return !b || ends(before, b) !== ends(next, w); }).map((w) => w.edge.id));
    const shifted = new Set(next.nodes.filter((n) => n.id !== busiest && place(before, n.id) !== place(next, n.id)).map((n) => n.id));
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(host, { subtree: true, attributes: true, childList: true, characterData: true });
    fixed.current = next;
    const t = performance.now();
    flushSync(() => root.render(canvas(design.view, fixed)));
    previews.push(performance.now() - t);
    await frame();
    records.push(...observer.takeRecords());
    observer.disconnect();
    const owners = new Set<Element>();
    stray = 0;
    strayAt.clear();
    written.clear();
    for (const m of records) {
      const target = m.target instanceof Element ? m.target : m.target.parentElement;
      if (!target) continue;
      const change = `${target.tagName.toLowerCase()} ${m.type}${m.attributeName ? ` ${m.attributeName}` : ""}`;
      written.set(change, (written.get(change) ?? 0) + 1);
      const owner = target.closest("[data-node-id], [data-signal-edge]");
      if (owner) owners.add(owner);
      const node = owner?.getAttribute("data-node-id");
      const edge = owner?.getAttribute("data-signal-edge");
      const inNode = node === busiest || (node != null && shifted.has(node));
      const inWire = edge != null && (changed.has(edge) || redrawn.has(edge));
      if (!inNode && !inWire && !target.closest(".net-junctions, .diagram-drawing > defs")) {
        stray++;
        const what = `${target.tagName.toLowerCase()}.${target.getAttribute("class") ?? ""} ${m.type}${m.attributeName ? ` ${m.attributeName}` : ""}`;
        strayAt.set(what, (strayAt.get(what) ?? 0) + 1);
      }
    }
    touched = owners.size;
    changedWires = changed.size;
    changedEnds = [...redrawn].filter((id) => !changed.has(id)).length;
    movedNodes = shifted.size;
    await frame();
  }

  // The same frames again with nothing observing the drawing: the mutation records above are
  // the observer's work, not the page's.
  const unobserved: number[] = [];
  for (let r = 0; r < 3 * rounds; r++) {
    fixed.current = moved[1 + (r % 2)]!;
    // The renders are profiled together: one frame holds too few samples to read.
    console.profile(`preview ${design.name}`);
    const t = performance.now();
    flushSync(() => root.render(canvas(design.view, fixed)));
    unobserved.push(performance.now() - t);
    console.profileEnd(`preview ${design.name}`);
    await frame();
    await frame();
  }

  // Frames laid out anew each time, as a drag's are: what the drawing keeps per layout or per
  // record is then not found from two frames before, as it is when two layouts take turns.
  const fresh: number[] = [];
  const drawn: string[] = [];
  for (let r = 0; r < 3 * rounds; r++) {
    fixed.current = model.layout({ ...input, nodePreview: { node: busiest, presentation: { x: at.x, y: at.y + (5 + (r % 2)) * GRID } } });
    console.profile(`fresh ${design.name}`);
    const t = performance.now();
    flushSync(() => root.render(canvas(design.view, fixed)));
    fresh.push(performance.now() - t);
    console.profileEnd(`fresh ${design.name}`);
    // Every element and attribute as drawn, the written geometry with it.
    if (r < 4) drawn.push(await digest(host.innerHTML));
    await frame();
    await frame();
  }

  // A keystroke: the snapshot of the same geometry with shifted spans.
  fixed.current = layout;
  flushSync(() => root.render(canvas(design.view, fixed)));
  await painted();
  // Settled again: every wire as the layout draws it.
  drawn.push(await digest(host.innerHTML));
  const keystrokes: number[] = [];
  let childList = 0;
  for (let r = 0; r < rounds; r++) {
    const next = r % 2 === 0
      ? { view: design.shifted, views: design.shiftedViews, counters: design.shiftedCounters ?? design.counters }
      : { view: design.view, views: design.views, counters: design.counters };
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((list) => records.push(...list));
    // The relayout is the layout benchmark's; this times the drawing only.
    observer.observe(host.querySelector("svg")!, { subtree: true, childList: true });
    fixed.current = model.layout({ ...input, ...next });
    const profiled = r === rounds - 1;
    if (profiled) console.profile(`keystroke ${design.name}`);
    const t = performance.now();
    flushSync(() => root.render(canvas(next.view, fixed, next.views, next.counters)));
    keystrokes.push(performance.now() - t);
    if (profiled) console.profileEnd(`keystroke ${design.name}`);
    records.push(...observer.takeRecords());
    observer.disconnect();
    childList += records.length;
    await frame();
  }
  root.unmount();
  host.remove();
  return {
    name: design.name, nodes: design.view.nodes.length, elements, first: median(firsts), bare: median(bares),
    preview: median(previews), previewUnobserved: median(unobserved), previewFresh: median(fresh), previewStray: stray, previewStrayAt: [...strayAt].map(([what, n]) => `${n} × ${what}`), previewTouched: touched,
    previewWritten: [...written].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([what, n]) => `${n} × ${what}`),
    changedWires, changedEnds, movedNodes,
    keystroke: median(keystrokes), keystrokeChildList: childList, drawn,
  };
}

async function runCanvasBench(designs: CanvasBenchDesign[], rounds: number) {
  const figures: CanvasBenchFigures[] = [];
  for (const d of designs) figures.push(await measureDesign(d, rounds));
  return { figures };
}

(globalThis as unknown as { runCanvasBench: typeof runCanvasBench }).runCanvasBench = runCanvasBench;
