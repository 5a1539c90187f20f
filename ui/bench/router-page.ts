// The page side of the router benchmark, run in Chromium on the 1,000-node view: a drag frame's
// routing with the previous cache after one block moves, and the automatic placement steps.
import {
  type PlacedContactPoint,
  placeBlocks,
  type PlacementBlock,
  type PlacementEdge,
  type PlacementNode,
  placeTerminalColumn,
  separateOutputRows,
  type TerminalConnection,
  type XY,
} from "../src/diagram/placement.ts";
import type { Extent } from "../src/diagram/snap.ts";
import { routeAllWires, type WireRequest } from "../src/diagram/wires.ts";
import type { BenchGraph } from "./router-graph.ts";

export interface RouterPageInput {
  readonly wires: WireRequest[];
  readonly moved: WireRequest[];
  readonly graph: { blocks: BenchGraph["blocks"]; terminals: [string, "input" | "output"][]; wires: BenchGraph["wires"] };
  readonly nodes: PlacementNode[];
  readonly edges: PlacementEdge[];
}

export interface RouterPageResult {
  /** routeAllWires from scratch, warm median of up to five rounds. */
  readonly scratch: number;
  readonly scratchUnrouted: number;
  readonly cached: number;
  readonly reused: number;
  readonly unrouted: number;
  readonly placement: number;
  readonly placedBlocks: number;
  readonly placedTerminals: number;
}

const GRID = 8;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** Pins on the two sides of a placed block, one pitch apart below its title. */
function contactsOf(graph: RouterPageInput["graph"], at: ReadonlyMap<string, XY>) {
  const contacts = new Map<string, Map<string, PlacedContactPoint>>();
  for (const b of graph.blocks) {
    const p = at.get(b.id);
    if (!p) continue;
    const own = new Map<string, PlacedContactPoint>();
    const top = p.y - b.height / 2;
    b.inputs.forEach((name, i) => own.set(`false:${name}`, { name, x: p.x - b.width / 2, y: top + 48 + 24 * i, dx: -1, dy: 0 }));
    b.outputs.forEach((name, i) => own.set(`true:${name}`, { name, x: p.x + b.width / 2, y: top + 48 + 24 * i, dx: 1, dy: 0 }));
    contacts.set(b.id, own);
  }
  return contacts;
}

function placement(input: RouterPageInput) {
  const { graph } = input;
  const blocks = new Map<string, PlacementBlock>(graph.blocks.map((b) => [b.id, { x: 380, y: 130, width: b.width, height: b.height, inputs: b.inputs, outputs: b.outputs }]));
  const t0 = performance.now();
  const placed = placeBlocks(input.nodes, input.edges, blocks, GRID);
  const t1 = performance.now();
  // Contacts are the layout's next step, not placement's: built outside the timed parts.
  const contacts = contactsOf(graph, placed);
  const sized = new Map(graph.blocks.map((b) => [b.id, { ...blocks.get(b.id)!, ...placed.get(b.id)! }]));
  const t2 = performance.now();
  const separated = separateOutputRows(input.nodes, input.edges, sized, contacts, placed, GRID);
  const boxes = new Map(graph.blocks.map((b) => [b.id, { ...separated.get(b.id)!, width: b.width, height: b.height }]));
  const t3 = performance.now();
  // The terminal columns' inputs (contacts, default positions, extents, connections) come from
  // the layout's earlier steps: built outside the timed parts too.
  const moved = contactsOf(graph, separated);
  const extent: Extent = { left: -40, right: 8, top: -8, bottom: 8 };
  const positions = new Map<string, XY>();
  const extents = new Map<string, Extent>();
  graph.terminals.forEach(([id, side], j) => {
    positions.set(id, side === "input" ? { x: 70, y: 100 + 52 * j } : { x: 700, y: 135 + 96 * j });
    extents.set(id, extent);
  });
  const side = new Map(graph.terminals);
  const connections: TerminalConnection[] = graph.wires.flatMap((w) => {
    if (side.get(w.from.node) === "input" && w.to.pin !== null) return [{ from: w.from.node, to: w.to.node, pin: w.label, inputPin: w.to.pin, label: w.label, manual: false }];
    if (side.get(w.to.node) === "output" && w.from.pin !== null) return [{ from: w.from.node, to: w.to.node, pin: w.from.pin, inputPin: w.label, label: w.label, manual: false }];
    return [];
  });
  const ids = (s: "input" | "output") => graph.terminals.filter(([, k]) => k === s).map(([id]) => id);
  const inputIds = ids("input"), outputIds = ids("output");
  const t4 = performance.now();
  const inputs = placeTerminalColumn(inputIds, positions, boxes, moved, connections, extents, GRID, "input");
  for (const [id, p] of inputs) positions.set(id, p);
  const outputs = placeTerminalColumn(outputIds, positions, boxes, moved, connections, extents, GRID, "output");
  const t5 = performance.now();
  return { time: t1 - t0 + (t3 - t2) + (t5 - t4), blocks: placed.size, terminals: inputs.size + outputs.size };
}

async function runRouterBench(input: RouterPageInput, rounds: number): Promise<RouterPageResult> {
  let first = routeAllWires(input.wires, null, []);
  const scratchTimes: number[] = [];
  for (let r = 0; r < Math.min(rounds, 5); r++) {
    await new Promise((done) => requestAnimationFrame(done));
    const t = performance.now();
    first = routeAllWires(input.wires, null, []);
    scratchTimes.push(performance.now() - t);
  }
  const cachedTimes: number[] = [];
  // Each round starts from a copy of the paths alone: the move is new every time, and no
  // failure found by an earlier round of the same move is at hand.
  let again = routeAllWires(input.moved, new Map(first.cache), []);
  for (let r = 0; r < rounds; r++) {
    await new Promise((done) => requestAnimationFrame(done));
    const cache = new Map(first.cache);
    const t = performance.now();
    again = routeAllWires(input.moved, cache, []);
    cachedTimes.push(performance.now() - t);
  }
  const placements: number[] = [];
  let last = placement(input);
  for (let r = 0; r < rounds; r++) {
    await new Promise((done) => requestAnimationFrame(done));
    last = placement(input);
    placements.push(last.time);
  }
  return {
    scratch: median(scratchTimes),
    scratchUnrouted: [...first.paths.values()].filter((p) => p === null).length,
    cached: median(cachedTimes),
    reused: again.reused.length,
    unrouted: [...again.paths.values()].filter((p) => p === null).length,
    placement: median(placements),
    placedBlocks: last.blocks,
    placedTerminals: last.terminals,
  };
}

(globalThis as unknown as { runRouterBench: typeof runRouterBench }).runRouterBench = runRouterBench;
