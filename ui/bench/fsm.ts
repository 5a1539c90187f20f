// The page side of the state-machine layout benchmark, run in Chromium: hold angles, curves,
// annotation boxes, labels and fitted names of one view, as a drag recomputes them each frame,
// with the page's canvas measuring text, cold (nothing measured yet) and warm.
import { createMeasure, type Measure } from "../src/diagram/fsm-labels.ts";
import { machineLayout } from "../src/diagram/fsm-layout.ts";
import { buildDiagramLayout, LayoutModel, type LayoutInput } from "../src/diagram/layout.ts";
import { MachineMemo } from "../src/diagram/machine-memo.ts";
import type { Edge, FsmAction, Graphic, ViewNode } from "../src/records/snapshot.ts";
import { generator } from "../tests/support/random.ts";
import { frameInterval } from "./frames.ts";

const span = { start: 0, end: 0 };

/** A machine of 30 states, 80 transitions and 60 action boxes, the same on every run. */
export function generatedMachine(): Graphic {
  const g = generator(30);
  const names = Array.from({ length: 30 }, (_, i) => `${g.pick(["FETCH", "WAIT", "READ_DATA", "WRITE_BACK", "ARB", "FLUSH"])}_${i}`);
  const nodes: ViewNode[] = names.map((id) => ({
    id, kind: "state", label: id, display_name: id, span, metadata_id: null, instance: null, operation: null, presentation: null,
  }));
  const edges: Edge[] = Array.from({ length: 80 }, (_, i) => {
    const from = names[i % 30]!;
    const to = i % 9 === 0 ? from : names[g.int(0, 29)]!;
    const label = i % 7 === 0 ? "always" : `${g.pick(["req_valid", "fifo_full", "count_q"])} ${g.pick(["==", "!=", ">="])} ${g.int(0, 255)}`;
    return { id: `t${i}`, from, to, label, display_label: label, from_port: null, to_port: null, span, edit_span: null, valid: true, presentation: null };
  });
  const action = (state: string | null, i: number, extra: Partial<FsmAction> = {}): FsmAction => ({
    state, guards: i % 3 === 0 ? [`beat_q == ${i}`] : [], target: `out${i}_q`, operator: "<=", value: `data_i[${i % 32}] ^ mask_q`, span, ...extra,
  });
  const actions: FsmAction[] = [
    ...names.map((s, i) => action(s, i)),
    ...names.slice(0, 10).map((s, i) => action(s, 100 + i, { decode: { basis: "next", selector: "state_d" } })),
    ...edges.slice(0, 20).map((e, i) => action(e.from, 200 + i, { owner: { kind: "transition", edges: [e.id] } })),
  ];
  return {
    id: "fsm:1:state_q", kind: "fsm", title: "generated · state_q", span, complete: true, nodes, edges,
    fsm: {
      state: "state_q", next_state: "state_d", processes: [], actions,
      controls: [{ kind: "reset", label: "rst_n", target: names[0]!, edge: "falling", span }],
    },
  };
}

export interface FsmBenchFigures {
  name: string;
  states: number;
  transitions: number;
  boxes: number;
  labels: number;
  measured: number;
  cold: number;
  warm: number;
  /** Replaying the layout's text measurements alone, against a fresh and a warm measurer. */
  textCold: number;
  textWarm: number;
  /** The same view again with the last layout carried. */
  carried: number;
  /** A drag frame: one state moved a few units since the last frame, the last layout carried (median and worst). */
  drag: number;
  dragWorst: number;
  /** The same frames laid out from scratch, in the same run. */
  dragScratch: number;
}

export interface FsmBenchResult {
  frameInterval: number;
  figures: FsmBenchFigures[];
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

function figures(name: string, view: Graphic, rounds: number): FsmBenchFigures {
  const context = document.createElement("canvas").getContext("2d");
  const calls: [string, number, string | undefined, number | undefined][] = [];
  const recording = createMeasure(context);
  const record: Measure = (text, size, font, estimate) => (calls.push([text, size, font, estimate]), recording(text, size, font, estimate));
  const shape = machineLayout(view, { measure: record });
  const replay = (m: Measure) => {
    const start = performance.now();
    let sum = 0;
    for (const [text, size, font, estimate] of calls) sum += m(text, size, font, estimate);
    return [performance.now() - start, sum] as const;
  };
  const cold: number[] = [];
  const warm: number[] = [];
  const textCold: number[] = [];
  const textWarm: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const measure = createMeasure(context);
    let start = performance.now();
    machineLayout(view, { measure });
    cold.push(performance.now() - start);
    start = performance.now();
    machineLayout(view, { measure });
    warm.push(performance.now() - start);
    textCold.push(replay(createMeasure(context))[0]);
    textWarm.push(replay(measure)[0]);
  }
  // More layouts from scratch, cold and warm, in one section profiled when the runner records
  // profiles (console.profile does nothing otherwise): one layout holds too few samples.
  console.profile(`from scratch ${name}`);
  for (let round = 0; round < 20; round++) {
    const measure = createMeasure(context);
    machineLayout(view, { measure });
    machineLayout(view, { measure });
  }
  console.profileEnd(`from scratch ${name}`);
  // A drag: the state in the middle of the machine moves 6 units right and 2 down per frame, as
  // the layout model's node preview moves it, with the model carrying its last layout.
  const dragged = [...shape.states.keys()][Math.floor(shape.states.size / 2)]!;
  const home = shape.states.get(dragged)!;
  const frames = Math.max(rounds, 20);
  const model = new LayoutModel();
  const measure = createMeasure(context);
  const input = (i: number): LayoutInput => ({
    view, views: [view], counters: [], measure, preferences: { grid: 8, fontScale: 1.5 },
    ...(i >= 0 ? { nodePreview: { node: dragged, presentation: { x: home.x + 6 * i, y: home.y + 2 * i } } } : {}),
  });
  model.layout(input(-1));
  const memo = new MachineMemo();
  machineLayout(view, { measure, memo });
  const carried: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    machineLayout(view, { measure, memo });
    carried.push(performance.now() - start);
  }
  const drag: number[] = [];
  const scratch: number[] = [];
  for (let i = 0; i < frames; i++) {
    let start = performance.now();
    model.layout(input(i), { dragging: true });
    drag.push(performance.now() - start);
    start = performance.now();
    buildDiagramLayout(input(i));
    scratch.push(performance.now() - start);
  }
  return {
    name,
    carried: median(carried),
    drag: median(drag),
    dragWorst: Math.max(...drag),
    dragScratch: median(scratch),
    states: shape.states.size,
    transitions: view.edges.length,
    boxes: shape.annotations.length,
    labels: [...shape.labels.values()].filter((l) => l.width > 0).length,
    measured: calls.length,
    cold: median(cold),
    warm: median(warm),
    textCold: median(textCold),
    textWarm: median(textWarm),
  };
}

async function runFsmBench(coreView: Graphic | null, rounds: number): Promise<FsmBenchResult> {
  const list: FsmBenchFigures[] = [];
  if (coreView) list.push(figures("the one-unit core's 40-state machine", coreView, rounds));
  list.push(figures("generated machine", generatedMachine(), rounds));
  return { frameInterval: await frameInterval(), figures: list };
}

Object.assign(globalThis, { runFsmBench });
