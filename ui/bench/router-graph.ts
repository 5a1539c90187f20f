// The router benchmark's graph: a structure view's blocks with their pins, its terminals and its
// wires driven through signals, as the layout builds them; laid out by ELK and handed to the router
// on ELK's own placement, so both route the same wires around the same blocks.
import type { Graphic } from "../src/records/snapshot.ts";
import type { Endpoint, Obstacle } from "../src/diagram/router.ts";
import type { WireRequest } from "../src/diagram/wires.ts";
import { LANES } from "../src/diagram/layout.ts";

const BLOCK_KINDS = new Set(["region", "block", "instance", "expression"]);
const INPUT_KINDS = new Set(["input", "in", "inout", "linkage"]);
const OUTPUT_KINDS = new Set(["output", "out", "buffer"]);
export const GRID = 8;

export interface GraphBlock {
  readonly id: string;
  readonly width: number;
  readonly height: number;
  readonly inputs: string[];
  readonly outputs: string[];
}

export interface GraphEnd {
  readonly node: string;
  /** The pin of a block; null at a terminal. */
  readonly pin: string | null;
}

export interface GraphWire {
  readonly id: string;
  readonly from: GraphEnd;
  readonly to: GraphEnd;
  readonly net: string;
  readonly label: string;
}

export interface BenchGraph {
  readonly blocks: GraphBlock[];
  /** Terminal id to its side: inputs stand left of the blocks, outputs right. */
  readonly terminals: Map<string, "input" | "output">;
  readonly wires: GraphWire[];
}

const ceilTo = (v: number, step: number) => Math.ceil(v / step) * step;

/** Blocks, terminals and wires of a structure view (bundles and feedback hubs left out). */
export function viewGraph(view: Graphic): BenchGraph {
  const kind = new Map(view.nodes.map((n) => [n.id, n.kind as string]));
  const isBlock = (id: string) => BLOCK_KINDS.has(kind.get(id) ?? "");
  const inputs = new Map<string, string[]>(), outputs = new Map<string, string[]>();
  const drivers = new Map<string, { block: string; pin: string }[]>();
  const add = (map: Map<string, string[]>, id: string, pin: string) => {
    const list = map.get(id) ?? [];
    if (!list.includes(pin)) list.push(pin);
    map.set(id, list);
  };
  for (const e of view.edges) {
    if (isBlock(e.to)) add(inputs, e.to, e.to_port ?? e.label);
    if (isBlock(e.from)) {
      add(outputs, e.from, e.from_port ?? e.label);
      if (!isBlock(e.to)) {
        const list = drivers.get(e.to) ?? [];
        list.push({ block: e.from, pin: e.from_port ?? e.label });
        drivers.set(e.to, list);
      }
    }
  }
  const blocks: GraphBlock[] = view.nodes.filter((n) => isBlock(n.id)).map((n) => {
    const ins = inputs.get(n.id) ?? [], outs = outputs.get(n.id) ?? [];
    return { id: n.id, width: 256, height: ceilTo(Math.max(130, 62 + 24 * Math.max(ins.length, outs.length)), 2 * GRID), inputs: ins, outputs: outs };
  });
  const terminals = new Map<string, "input" | "output">();
  for (const n of view.nodes) {
    if (isBlock(n.id)) continue;
    if (OUTPUT_KINDS.has(n.kind)) terminals.set(n.id, "output");
    else if (INPUT_KINDS.has(n.kind) || !drivers.has(n.id)) terminals.set(n.id, "input");
  }
  const wires: GraphWire[] = [];
  view.edges.forEach((e) => {
    let from: GraphEnd | null = isBlock(e.from) ? { node: e.from, pin: e.from_port ?? e.label } : terminals.has(e.from) ? { node: e.from, pin: null } : null;
    const driving = drivers.get(e.from) ?? [];
    if ((!from || (!isBlock(e.from) && isBlock(e.to))) && driving.length === 1) from = { node: driving[0]!.block, pin: driving[0]!.pin };
    const to: GraphEnd | null = isBlock(e.to) ? { node: e.to, pin: e.to_port ?? e.label } : terminals.has(e.to) ? { node: e.to, pin: null } : null;
    if (!from || !to || from.node === to.node) return;
    const net = JSON.stringify(e.valid ? ["signal", e.label] : ["unresolved", e.id]);
    wires.push({ id: e.id, from, to, net, label: e.label });
  });
  // Only terminals with wires are placed.
  const used = new Set(wires.flatMap((w) => [w.from.node, w.to.node]));
  for (const id of [...terminals.keys()]) if (!used.has(id)) terminals.delete(id);
  return { blocks, terminals, wires };
}

const portId = (end: GraphEnd, out: boolean) => (end.pin === null ? `${end.node}|t` : `${end.node}|${out}|${end.pin}`);

export interface ElkNode {
  id: string;
  x?: number;
  y?: number;
  width: number;
  height: number;
  ports?: { id: string; x?: number; y?: number; width: number; height: number; layoutOptions: Record<string, string> }[];
  layoutOptions?: Record<string, string>;
  children?: ElkNode[];
  edges?: { id: string; sources: string[]; targets: string[] }[];
}

/** The graph for ELK's layered layout with orthogonal edges and ports on fixed sides. */
export function elkGraph(graph: BenchGraph): ElkNode {
  const children: ElkNode[] = graph.blocks.map((b) => ({
    id: b.id, width: b.width, height: b.height,
    layoutOptions: { "elk.portConstraints": "FIXED_SIDE" },
    ports: [
      ...b.inputs.map((p) => ({ id: `${b.id}|false|${p}`, width: 0, height: 0, layoutOptions: { "elk.port.side": "WEST" } })),
      ...b.outputs.map((p) => ({ id: `${b.id}|true|${p}`, width: 0, height: 0, layoutOptions: { "elk.port.side": "EAST" } })),
    ],
  }));
  for (const [id, side] of graph.terminals) {
    children.push({
      id, width: 48, height: 16,
      layoutOptions: { "elk.portConstraints": "FIXED_SIDE" },
      ports: [{ id: `${id}|t`, width: 0, height: 0, layoutOptions: { "elk.port.side": side === "input" ? "EAST" : "WEST" } }],
    });
  }
  return {
    id: "view", width: 0, height: 0,
    layoutOptions: {
      "elk.algorithm": "layered", "elk.direction": "RIGHT", "elk.edgeRouting": "ORTHOGONAL",
      "elk.spacing.portPort": "24", "elk.layered.spacing.nodeNodeBetweenLayers": "96",
    },
    children,
    edges: graph.wires.map((w) => ({ id: w.id, sources: [portId(w.from, true)], targets: [portId(w.to, false)] })),
  };
}

export interface RouterView {
  readonly wires: WireRequest[];
  readonly boxes: Map<string, Obstacle>;
}

const snap = (v: number) => Math.round(v / GRID) * GRID;

/**
 * ELK's placement on the grid: its boxes as obstacles, its port points as contacts facing out of
 * their side. `moved` shifts one node's box and ports.
 */
export function routerView(graph: BenchGraph, laid: ElkNode, moved?: { id: string; dx: number; dy: number }): RouterView {
  const boxes = new Map<string, Obstacle>();
  const ports = new Map<string, Endpoint>();
  for (const n of laid.children ?? []) {
    const shift = moved?.id === n.id ? moved : { dx: 0, dy: 0 };
    const left = snap(n.x ?? 0) + shift.dx, top = snap(n.y ?? 0) + shift.dy;
    const width = ceilTo(n.width, 2 * GRID), height = ceilTo(n.height, 2 * GRID);
    boxes.set(n.id, { x: left + width / 2, y: top + height / 2, width, height });
    const terminal = graph.terminals.has(n.id);
    for (const p of n.ports ?? []) {
      const east = p.layoutOptions["elk.port.side"] === "EAST";
      const y = Math.min(top + height - GRID, Math.max(top + GRID, snap(top + (p.y ?? 0) + p.height / 2)));
      ports.set(p.id, { x: east ? left + width : left, y, dx: east ? 1 : -1, dy: 0, lead: terminal ? 24 : 18 });
    }
  }
  const blockIds = new Set(graph.blocks.map((b) => b.id));
  const blockBoxes = graph.blocks.map((b) => boxes.get(b.id)!);
  const terminalBoxes = [...graph.terminals.keys()].map((id) => [id, boxes.get(id)!] as const);
  const wires: WireRequest[] = [];
  // Each wire keeps the clearance lane the layout gives it: its place in the wire list, in turn.
  graph.wires.forEach((w, index) => {
    const from = ports.get(portId(w.from, true)), to = ports.get(portId(w.to, false));
    if (!from || !to) return;
    const obstacles = [...blockBoxes, ...terminalBoxes.filter(([id]) => id !== w.from.node && id !== w.to.node).map(([, o]) => o)];
    wires.push({
      id: w.id, waypoints: [],
      geometry: {
        from, to, obstacles, grid: GRID, net: w.net, lane: index % LANES,
        fromBlock: blockIds.has(w.from.node) ? boxes.get(w.from.node)! : null,
        toBlock: blockIds.has(w.to.node) ? boxes.get(w.to.node)! : null,
      },
    });
  });
  return { wires, boxes };
}
