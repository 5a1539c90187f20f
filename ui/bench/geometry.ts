// The page side of the geometry benchmark, run in Chromium: outlines and contacts of every block
// of a view, the work the layout repeats on each frame of a drag, cold and with warm caches.
import { blockContacts, type Block } from "../src/diagram/contacts.ts";
import { operatorAppearance, operatorPins } from "../src/diagram/operators.ts";
import { ShapeCache } from "../src/diagram/shape-cache.ts";
import { SHAPE_KINDS } from "../src/diagram/shapes.ts";
import { snapSize } from "../src/diagram/snap.ts";
import type { Contact, Shape } from "../src/records/presentation.ts";
import type { Graphic, ViewNode } from "../src/records/snapshot.ts";

const GRID = 8;
const BLOCK_KINDS: ReadonlySet<string> = new Set(["region", "block", "instance", "expression"]);

interface BenchBlock {
  node: ViewNode;
  inputs: string[];
  outputs: string[];
  block: Block;
}

/** The blocks of a view with their pins' names, sizes and places, as the layout would give them. */
function viewBlocks(view: Graphic): BenchBlock[] {
  const ids = new Set(view.nodes.filter((n) => BLOCK_KINDS.has(n.kind)).map((n) => n.id));
  const inputs = new Map<string, Set<string>>();
  const outputs = new Map<string, Set<string>>();
  const add = (map: Map<string, Set<string>>, id: string, name: string) => {
    if (!ids.has(id)) return;
    let set = map.get(id);
    if (!set) map.set(id, (set = new Set()));
    set.add(name);
  };
  for (const edge of view.edges) {
    add(inputs, edge.to, edge.to_port ?? edge.label);
    add(outputs, edge.from, edge.from_port ?? edge.label);
  }
  const blocks: BenchBlock[] = [];
  for (const node of view.nodes) {
    if (!ids.has(node.id)) continue;
    const ins = [...(inputs.get(node.id) ?? [])];
    const outs = [...(outputs.get(node.id) ?? [])];
    const operator = operatorAppearance(node, ins, outs);
    const shape: Shape | null = node.presentation?.shape ?? (operator ? { kind: operator.shape } : null);
    const width = operator?.width ?? 160;
    const height = operator?.height ?? snapSize(54 + Math.max(ins.length, outs.length, 1) * 24, 64, GRID);
    const i = blocks.length;
    blocks.push({ node, inputs: ins, outputs: outs, block: { x: (i % 20) * 320, y: Math.floor(i / 20) * 640, width, height, shape } });
  }
  return blocks;
}

/** The same blocks each drawn with a shape of the catalogue, turned and mirrored, with stored contacts. */
function shaped(blocks: BenchBlock[]): BenchBlock[] {
  const kinds = SHAPE_KINDS.filter((k) => k !== "polyline" && k !== "arc");
  return blocks.map((b, i) => {
    const kind = kinds[i % kinds.length]!;
    let shape: Shape = { kind, rotation: (i % 4) * 15, mirror_x: i % 3 === 0 };
    if (kind === "path") shape = { ...shape, knots: [{ point: [0, 0], outgoing: [0.6, 0] }, { point: [1, 0.5] }, { point: [0, 1], incoming: [0.6, 1] }] };
    if (kind === "composite") {
      shape = { ...shape, parts: [{ bounds: [0, 0, 1, 1], shape: { kind: "mux" } }, { bounds: [0.2, 0.3, 0.6, 0.7], shape: { kind: "ellipse" } }] };
    }
    const contacts: Record<string, Contact> = {};
    b.inputs.forEach((name, k) => {
      if (k % 4 === 1) contacts[`false:${name}`] = { side: "left", offset: (k - 1) * 8 - 16 };
    });
    return { ...b, node: { ...b.node, presentation: { shape } }, block: { ...b.block, shape, contacts } };
  });
}

function frame(blocks: readonly BenchBlock[], cache: ShapeCache): number {
  let placed = 0;
  for (const b of blocks) {
    const geometry = cache.geometry(b.block.shape, b.block.width, b.block.height);
    const pins = operatorPins(b.node, b.inputs, b.outputs, b.block, GRID, false, cache);
    placed += blockContacts(pins, b.block, GRID, cache).length + geometry.paths.length;
  }
  cache.sweep();
  return placed;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

export interface GeometryShapeResult {
  name: string;
  blocks: number;
  pins: number;
  /** Pins counted once per name and block, whatever their side. */
  names: number;
  cold: number;
  warmSame: number;
  warmEqual: number;
}

export interface GeometryResult {
  frameInterval: number;
  shapes: GeometryShapeResult[];
}

function measure(name: string, viewsText: string, reshape: (blocks: BenchBlock[]) => BenchBlock[], rounds: number): GeometryShapeResult {
  const fresh = () => reshape((JSON.parse(viewsText) as Graphic[]).flatMap(viewBlocks));
  const cold: number[] = [];
  const warmSame: number[] = [];
  const warmEqual: number[] = [];
  let pins = 0;
  let names = 0;
  let blocks = 0;
  for (let round = 0; round < rounds; round++) {
    const cache = new ShapeCache();
    const first = fresh();
    blocks = first.length;
    pins = first.reduce((n, b) => n + b.inputs.length + b.outputs.length, 0);
    names = first.reduce((n, b) => n + new Set([...b.inputs, ...b.outputs]).size, 0);
    let start = performance.now();
    frame(first, cache);
    cold.push(performance.now() - start);
    start = performance.now();
    frame(first, cache);
    warmSame.push(performance.now() - start);
    // The next snapshot: equal records in new objects.
    const next = fresh();
    start = performance.now();
    frame(next, cache);
    warmEqual.push(performance.now() - start);
  }
  return { name, blocks, pins, names, cold: median(cold), warmSame: median(warmSame), warmEqual: median(warmEqual) };
}

function frameInterval(): Promise<number> {
  return new Promise((resolve) => {
    const stamps: number[] = [];
    const step = (time: number) => {
      stamps.push(time);
      if (stamps.length < 61) requestAnimationFrame(step);
      else resolve(median(stamps.slice(1).map((t, i) => t - stamps[i]!)));
    };
    requestAnimationFrame(step);
  });
}

/** A design's views, as the JSON text of their list. */
export interface GeometryDesign {
  name: string;
  views: string;
}

async function runGeometryBench(designs: GeometryDesign[], rounds: number): Promise<GeometryResult> {
  // Warm the functions up before anything is measured.
  for (const design of designs) measure("warm-up", design.views, shaped, 3);
  return {
    frameInterval: await frameInterval(),
    shapes: designs.flatMap((design) => [
      measure(`${design.name}, as derived`, design.views, (b) => b, rounds),
      measure(`${design.name}, every block shaped (turned, mirrored, a quarter of the inputs stored)`, design.views, shaped, rounds),
    ]),
  };
}

(globalThis as unknown as { runGeometryBench: typeof runGeometryBench }).runGeometryBench = runGeometryBench;
