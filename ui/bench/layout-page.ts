// The page side of the layout benchmark: on a structure view, ELK's layered layout of the same
// graph beside our first layout, a drag frame's relayout and routability check with the route
// cache in hand, and the relayout of a keystroke's snapshot; on a machine, a preview frame.
import ELK from "elkjs/lib/elk.bundled.js";
import { buildDiagramLayout, LayoutModel, type LayoutInput } from "../src/diagram/layout.ts";
import { createMeasure } from "../src/diagram/fsm-labels.ts";
import type { Counter, Graphic } from "../src/records/snapshot.ts";
import { elkGraph, GRID, viewGraph } from "./router-graph.ts";

export interface LayoutBenchDesign {
  readonly name: string;
  readonly view: Graphic;
  readonly views: Graphic[];
  readonly counters: Counter[];
  /** The same view after a comment line was typed above the module. */
  readonly shifted: Graphic;
  readonly shiftedViews: Graphic[];
  /** The counters of the snapshot after the typed line (their spans shifted with the views'). */
  readonly shiftedCounters?: Counter[];
}

export interface LayoutBenchFigures {
  readonly name: string;
  readonly nodes: number;
  readonly edges: number;
  readonly blocks: number;
  readonly wires: number;
  readonly unrouted: number;
  readonly elkWarm: number;
  readonly elkFirst: number;
  readonly first: number;
  readonly drag: number;
  readonly dragReused: number;
  readonly dragUnrouted: number;
  readonly keeps: number;
  readonly keepsAnswer: boolean;
  readonly keystroke: number;
  readonly keystrokeReused: number;
  readonly routed: number;
}

export interface MachineFigures {
  readonly states: number;
  readonly preview: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const frame = () => new Promise((done) => requestAnimationFrame(done));

async function measureDesign(design: LayoutBenchDesign, rounds: number): Promise<LayoutBenchFigures> {
  const measure = createMeasure(document.createElement("canvas").getContext("2d"));
  const elk = new ELK();
  const graph = elkGraph(viewGraph(design.view));
  const elkTimes: number[] = [];
  for (let r = 0; r <= rounds; r++) {
    await frame();
    const t = performance.now();
    await elk.layout(JSON.parse(JSON.stringify(graph)));
    elkTimes.push(performance.now() - t);
  }
  const elkFirst = elkTimes.shift()!;
  const input: LayoutInput = { view: design.view, views: design.views, counters: design.counters, document: "core.sv", measure, batchPresentation: true };
  const firsts: number[] = [];
  let layout = buildDiagramLayout(input);
  for (let r = 0; r < rounds; r++) {
    await frame();
    const t = performance.now();
    layout = buildDiagramLayout(input);
    firsts.push(performance.now() - t);
  }
  const routed = layout.allRoutes.filter((w) => w.path !== null).length;
  const degree = new Map<string, number>();
  for (const w of layout.allRoutes) for (const id of [w.fromOwner, w.node]) degree.set(id, (degree.get(id) ?? 0) + 1);
  const busiest = [...layout.blocks.keys()].sort((a, b) => (degree.get(b) ?? 0) - (degree.get(a) ?? 0))[0]!;
  const at = layout.blocks.get(busiest)!;
  const node = design.view.nodes.find((n) => n.id === busiest)!;
  // The drag: the block with the most wires follows the pointer down by whole grid steps, a
  // new position each frame (from five steps on); after each frame the routability check of
  // dropping it there, as the drop asks it.
  const model = new LayoutModel();
  model.layout(input);
  const drags: number[] = [];
  const keeps: number[] = [];
  let keepsAnswer = false;
  let dragged = layout;
  for (let r = 0; r < rounds; r++) {
    await frame();
    const presentation = { x: at.x, y: at.y + (5 + r) * GRID };
    let t = performance.now();
    dragged = model.layout({ ...input, nodePreview: { node: busiest, presentation } }, { dragging: true });
    drags.push(performance.now() - t);
    await frame();
    t = performance.now();
    keepsAnswer = model.keepsRoutes(input, [{ node, presentation }]);
    keeps.push(performance.now() - t);
  }
  // A keystroke above the module: a new snapshot of the same geometry, spans shifted.
  const typed: number[] = [];
  let after = layout;
  const snapshots = [
    { ...input, view: design.shifted, views: design.shiftedViews },
    { ...input, view: JSON.parse(JSON.stringify(design.view)) as Graphic, views: design.views },
  ];
  for (let r = 0; r < rounds; r++) {
    await frame();
    const next = { ...snapshots[r % 2]!, view: { ...snapshots[r % 2]!.view } };
    const t = performance.now();
    after = model.layout(next);
    typed.push(performance.now() - t);
  }
  return {
    name: design.name, nodes: design.view.nodes.length, edges: design.view.edges.length, blocks: layout.blocks.size,
    wires: layout.allRoutes.length, unrouted: layout.unrouted, elkWarm: median(elkTimes), elkFirst, first: median(firsts),
    drag: median(drags), dragReused: dragged.reused.length, dragUnrouted: dragged.unrouted,
    keeps: median(keeps), keepsAnswer, keystroke: median(typed), keystrokeReused: after.reused.length, routed,
  };
}

async function measureMachine(view: Graphic, rounds: number): Promise<MachineFigures> {
  const measure = createMeasure(document.createElement("canvas").getContext("2d"));
  const model = new LayoutModel();
  const input: LayoutInput = { view, views: [view], measure, document: "core.sv" };
  const base = model.layout(input);
  const state = view.nodes[Math.floor(view.nodes.length / 2)]!;
  const at = base.blocks.get(state.id)!;
  const times: number[] = [];
  for (let r = 0; r < rounds; r++) {
    await frame();
    const t = performance.now();
    model.layout({ ...input, nodePreview: { node: state.id, presentation: { x: at.x + 10 + r, y: at.y } } });
    times.push(performance.now() - t);
  }
  return { states: view.nodes.length, preview: median(times) };
}

async function runLayoutBench(designs: LayoutBenchDesign[], machine: Graphic | null, rounds: number) {
  const figures: LayoutBenchFigures[] = [];
  for (const d of designs) figures.push(await measureDesign(d, rounds));
  return { figures, machine: machine ? await measureMachine(machine, rounds * 3) : null };
}

(globalThis as unknown as { runLayoutBench: typeof runLayoutBench }).runLayoutBench = runLayoutBench;
