// Automatic placement of structure views: blocks in layered columns along the signal flow, moved
// off the rows of wires to output terminals, and terminals in a column beside all blocks, level
// with their contacts. Objects with non-finite numbers are left where they stand.
import type { Extent } from "./snap.ts";

export interface PlacementNode {
  readonly id: string;
  readonly kind: string;
}

export interface PlacementEdge {
  readonly from: string;
  readonly to: string;
  readonly label: string;
  readonly from_port?: string | null;
  readonly valid?: boolean;
}

export interface PlacementBlock {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly inputs: readonly string[];
  readonly outputs: readonly string[];
}

export interface PlacedContactPoint {
  readonly name: string;
  readonly x: number;
  readonly y: number;
  readonly dx: number;
  readonly dy: number;
}

export interface XY {
  readonly x: number;
  readonly y: number;
}

export interface TerminalConnection {
  readonly from: string;
  readonly to: string;
  /** The source pin. */
  readonly pin: string;
  /** The target pin. */
  readonly inputPin: string;
  readonly label: string;
  /** The wire has stored waypoints. */
  readonly manual: boolean;
}

type Blocks = ReadonlyMap<string, PlacementBlock>;
type Contacts = ReadonlyMap<string, ReadonlyMap<string, PlacedContactPoint>>;

const fin = Number.isFinite;
const goodGrid = (g: number) => typeof g === "number" && fin(g) && g > 0;
const snapTo = (v: number, g: number) => { const s = Math.round(v / g) * g; return s === 0 ? 0 : s; };
const blockFinite = (b: PlacementBlock | undefined): b is PlacementBlock =>
  !!b && fin(b.x) && fin(b.y) && fin(b.width) && fin(b.height) && b.width >= 0 && b.height >= 0;

const OUTPUT_KINDS = new Set(["output", "out", "buffer", "inout", "linkage"]);

/** Lanes kept free in a channel beyond those of the nets that must cross it. */
const CHANNEL_MARGIN = 2;

interface Link {
  readonly source: string;
  readonly pin: string;
}

/** Runs a placement's steps to the end in one go. */
export function drained<T>(steps: Generator<void, T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** Layered columns from x 256, one layer after another along the links between blocks. */
export function placeBlocks(nodes: readonly PlacementNode[], edges: readonly PlacementEdge[], blocks: Blocks, grid: number): Map<string, XY> {
  return drained(placeBlocksSteps(nodes, edges, blocks, grid));
}

/** `placeBlocks` with a break after each round of layers and each layer placed, for a caller that spreads it over tasks. */
export function* placeBlocksSteps(
  nodes: readonly PlacementNode[],
  edges: readonly PlacementEdge[],
  blocks: Blocks,
  grid: number,
): Generator<void, Map<string, XY>> {
  const placed = new Map<string, XY>();
  if (!goodGrid(grid)) return placed;
  const order = nodes.filter((n) => blockFinite(blocks.get(n.id))).map((n) => n.id);
  const isBlock = new Set(order);
  const position = new Map(order.map((id, i) => [id, i]));
  const valid = edges.filter((e) => e.valid !== false);

  // Which blocks drive each non-block node, with the pin they drive it from.
  const drivers = new Map<string, Link[]>();
  for (const e of valid) {
    if (!isBlock.has(e.from) || isBlock.has(e.to)) continue;
    const list = drivers.get(e.to) ?? [];
    list.push({ source: e.from, pin: e.from_port ?? e.label });
    drivers.set(e.to, list);
  }
  const links = new Map<string, Link[]>(order.map((id) => [id, []]));
  const fedBy = new Map<string, string[]>();
  for (const e of valid) {
    if (!isBlock.has(e.to)) continue;
    const sources = isBlock.has(e.from) ? [{ source: e.from, pin: e.from_port ?? e.label }] : drivers.get(e.from);
    if (!sources) {
      const feeds = fedBy.get(e.to) ?? [];
      if (!feeds.includes(e.from)) feeds.push(e.from);
      fedBy.set(e.to, feeds);
      continue;
    }
    for (const link of sources) if (link.source !== e.to) links.get(e.to)!.push(link);
  }

  // Layers: every block with no link from an unassigned block; in a cycle, the first in node order.
  // Each block counts its links from unassigned blocks, so a round finds the free ones at once.
  const layer = new Map<string, number>();
  const layers: string[][] = [];
  const waiting = new Map<string, number>(order.map((id) => [id, links.get(id)!.length]));
  const targets = new Map<string, string[]>();
  for (const id of order) for (const l of links.get(id)!) (targets.get(l.source) ?? targets.set(l.source, []).get(l.source)!).push(id);
  let free = order.filter((id) => waiting.get(id) === 0);
  let firstUnassigned = 0;
  while (layer.size < order.length) {
    let taken = free;
    if (taken.length === 0) {
      while (layer.has(order[firstUnassigned]!)) firstUnassigned++;
      taken = [order[firstUnassigned]!];
    }
    const assigned = taken.map((id) => {
      let value = 0;
      for (const l of links.get(id)!) {
        const source = layer.get(l.source);
        if (source !== undefined) value = Math.max(value, source + 1);
      }
      return [id, value] as const;
    });
    const next: string[] = [];
    for (const [id, value] of assigned) {
      layer.set(id, value);
      (layers[value] ??= []).push(id);
    }
    for (const [id] of assigned) {
      for (const t of targets.get(id) ?? []) {
        const left = waiting.get(t)! - 1;
        waiting.set(t, left);
        if (left === 0 && !layer.has(t)) next.push(t);
      }
    }
    free = next.filter((id) => !layer.has(id)).sort((a, b) => position.get(a)! - position.get(b)!);
    yield;
  }

  // The nets that run vertically through the channel after each layer: those entering the next
  // layer's blocks and those leaving this layer's blocks for later layers. Wires of different
  // nets never share a run, so each needs a lane of its own; a channel too narrow for them
  // leaves wires without a route.
  const netsInto = new Map<number, Set<string>>();
  const netsOut = new Map<number, Set<string>>();
  const add = (map: Map<number, Set<string>>, at: number, net: string) =>
    (map.get(at) ?? map.set(at, new Set()).get(at)!).add(net);
  for (const e of valid) {
    const target = layer.get(e.to);
    if (target === undefined) continue;
    const fromBlock = isBlock.has(e.from);
    const net = fromBlock ? `${e.from}\u0000${e.from_port ?? e.label}` : e.from;
    add(netsInto, target, net);
    for (const l of fromBlock ? [{ source: e.from }] : drivers.get(e.from) ?? []) {
      const source = layer.get(l.source);
      if (source !== undefined && source < target) add(netsOut, source, net);
    }
  }
  const channel = (index: number) => {
    let next = index + 1;
    while (next < layers.length && !(layers[next]?.length)) next++;
    const nets = new Set([...(netsInto.get(next) ?? []), ...(netsOut.get(index) ?? [])]);
    return Math.max(224, Math.ceil(((nets.size + CHANNEL_MARGIN) * 2 * grid) / grid) * grid);
  };

  const step = Math.max(24, grid);
  let xCursor = 256;
  // Per undriven source, the lowest bottom + 80 among the blocks it feeds in the layers done so
  // far: a source such as a clock feeds nearly every block, and scanning them all per block
  // would cost the square of the blocks.
  const belowFed = new Map<string, number>();
  for (let index = 0; index < layers.length; index++) {
    const members = layers[index];
    if (!members || members.length === 0) continue;
    const mean = new Map<string, number>();
    for (const id of members) {
      let sum = 0, count = 0;
      for (const l of links.get(id)!) {
        const source = placed.get(l.source);
        if (!source) continue;
        const pin = blocks.get(l.source)!.outputs.indexOf(l.pin);
        sum += source.y + step * (pin < 0 ? 0 : pin);
        count++;
      }
      mean.set(id, count > 0 ? sum / count : 0);
    }
    const sorted = [...members].sort((a, b) => mean.get(a)! - mean.get(b)! || position.get(a)! - position.get(b)!);
    const widest = Math.max(...sorted.map((id) => blocks.get(id)!.width));
    let yCursor = 80;
    for (const id of sorted) {
      const b = blocks.get(id)!;
      for (const source of fedBy.get(id) ?? []) {
        const below = belowFed.get(source);
        if (below !== undefined) yCursor = Math.max(yCursor, below);
      }
      const x = snapTo(xCursor + widest / 2, grid);
      const y = Math.ceil((yCursor + b.height / 2) / grid) * grid;
      placed.set(id, { x, y });
      yCursor = y + b.height / 2 + 80;
    }
    for (const id of sorted) {
      const below = placed.get(id)!.y + blocks.get(id)!.height / 2 + 80;
      for (const source of fedBy.get(id) ?? []) belowFed.set(source, Math.max(belowFed.get(source) ?? -Infinity, below));
    }
    xCursor += widest + channel(index);
    yield;
  }
  return placed;
}

/** Blocks moved off the rows of wires that run right to output terminals, then down to y 80. */
export function separateOutputRows(
  nodes: readonly PlacementNode[],
  edges: readonly PlacementEdge[],
  blocks: Blocks,
  contacts: Contacts,
  positions: ReadonlyMap<string, XY>,
  grid: number,
): Map<string, XY> {
  return drained(separateOutputRowsSteps(nodes, edges, blocks, contacts, positions, grid));
}

/** `separateOutputRows` with a break after each block. */
export function* separateOutputRowsSteps(
  nodes: readonly PlacementNode[],
  edges: readonly PlacementEdge[],
  blocks: Blocks,
  contacts: Contacts,
  positions: ReadonlyMap<string, XY>,
  grid: number,
): Generator<void, Map<string, XY>> {
  const result = new Map<string, XY>();
  if (!goodGrid(grid)) return result;
  const kinds = new Map(nodes.map((n) => [n.id, n.kind]));
  const ids = [...positions.keys()].filter((id) => {
    const p = positions.get(id)!;
    return blockFinite(blocks.get(id)) && fin(p.x) && fin(p.y);
  });
  for (const id of ids) result.set(id, positions.get(id)!);
  const rows: { block: string; y: number }[] = [];
  for (const e of edges) {
    if (e.valid === false || !result.has(e.from) || !OUTPUT_KINDS.has(kinds.get(e.to) ?? "")) continue;
    const pin = e.from_port ?? e.label;
    const own = contacts.get(e.from);
    const contact = own?.get(`true:${pin}`) ?? own?.get(`false:${pin}`);
    if (contact && contact.dx > 0 && contact.dy === 0 && fin(contact.y)) rows.push({ block: e.from, y: contact.y });
  }
  if (rows.length === 0) return result;

  // Indexed by place in `ids`: the loop below looks at every row and every nearby block again for
  // each block and each of its candidates, and a view has hundreds of both.
  const n = ids.length;
  const place = new Map(ids.map((id, k) => [id, k]));
  const xs = new Float64Array(n), ys = new Float64Array(n), start = new Float64Array(n);
  const widths = new Float64Array(n), heights = new Float64Array(n);
  ids.forEach((id, k) => {
    const p = positions.get(id)!, b = blocks.get(id)!;
    xs[k] = p.x;
    ys[k] = start[k] = p.y;
    widths[k] = b.width;
    heights[k] = b.height;
  });
  const rowBlock = Int32Array.from(rows, (r) => place.get(r.block)!);
  const rowAt = Float64Array.from(rows, (r) => r.y);
  // A row moves with its block.
  const rowY = (r: number) => rowAt[r]! + (ys[rowBlock[r]!]! - start[rowBlock[r]!]!);
  const order = ids.map((_, k) => k).sort((a, b) => xs[a]! - xs[b]! || ys[a]! - ys[b]!);
  let widest = 0;
  for (let k = 0; k < n; k++) widest = Math.max(widest, widths[k]!);
  const visited: number[] = [];
  // The rows of blocks lying wholly to the left of the block being visited (x never changes here).
  const leftRows: number[] = [];
  const overlapping: number[] = [];
  for (const k of order) {
    const x = xs[k]!, y = ys[k]!, width = widths[k]!, height = heights[k]!;
    const half = height / 2;
    leftRows.length = 0;
    for (let r = 0; r < rows.length; r++) {
      const o = rowBlock[r]!;
      if (o !== k && xs[o]! + widths[o]! / 2 <= x - width / 2) leftRows.push(r);
    }
    // Blocks are visited in order of x, so the overlapping ones are among the last visited: the
    // scan stops where even the widest block could no longer reach.
    overlapping.length = 0;
    const reach = (widest + width) / 2 + 2 * grid;
    for (let v = visited.length - 1; v >= 0; v--) {
      const o = visited[v]!;
      if (x - xs[o]! >= reach) break;
      if (Math.abs(xs[o]! - x) < (widths[o]! + width) / 2 + 2 * grid) overlapping.push(o);
    }
    const acceptable = (at: number) => {
      for (const r of leftRows) if (!(Math.abs(at - rowY(r)) >= half + 48)) return false;
      for (const o of overlapping) if (!(Math.abs(at - ys[o]!) >= (heights[o]! + height) / 2 + 80)) return false;
      return true;
    };
    if (!acceptable(y)) {
      const candidates: number[] = [];
      for (let r = 0; r < rows.length; r++) {
        if (rowBlock[r] === k) continue;
        candidates.push(snapTo(rowY(r) - (half + 64), grid), snapTo(rowY(r) + half + 64, grid));
      }
      for (const o of overlapping) {
        const d = (heights[o]! + height) / 2 + 80;
        candidates.push(snapTo(ys[o]! - d, grid), snapTo(ys[o]! + d, grid));
      }
      const rank = (c: number) => Math.abs(c - y) + (c > y ? 32 : 0);
      candidates.sort((p, q) => rank(p) - rank(q) || p - q);
      // Equal candidates sort side by side: each value is tried once.
      for (let c = 0; c < candidates.length; c++) {
        const at = candidates[c]!;
        if (c > 0 && at === candidates[c - 1]) continue;
        if (acceptable(at)) {
          ys[k] = at;
          result.set(ids[k]!, { x, y: at });
          break;
        }
      }
    }
    visited.push(k);
    yield;
  }
  let topmost = Infinity;
  for (const id of ids) topmost = Math.min(topmost, result.get(id)!.y - blocks.get(id)!.height / 2);
  const shift = topmost < 80 ? Math.ceil((80 - topmost) / grid) * grid : 0;
  if (shift > 0) for (const id of ids) result.set(id, { x: result.get(id)!.x, y: result.get(id)!.y + shift });
  return result;
}

interface Rect {
  readonly left: number;
  readonly right: number;
  readonly top: number;
  readonly bottom: number;
}

const near = (a: Rect, b: Rect, g: number) =>
  a.left - g < b.right && a.right + g > b.left && a.top - g < b.bottom && a.bottom + g > b.top;

/** Terminals in a column left (inputs) or right (outputs) of all blocks, level with their contacts. */
export function placeTerminalColumn(
  terminals: readonly string[],
  terminalPositions: ReadonlyMap<string, XY>,
  blocks: ReadonlyMap<string, { readonly x: number; readonly y: number; readonly width: number; readonly height: number }>,
  contacts: Contacts,
  connections: readonly TerminalConnection[],
  extents: ReadonlyMap<string, Extent>,
  grid: number,
  side: "input" | "output",
): Map<string, XY> {
  return drained(placeTerminalColumnSteps(terminals, terminalPositions, blocks, contacts, connections, extents, grid, side));
}

/** `placeTerminalColumn` with a break after each terminal looked at and each placed. */
export function* placeTerminalColumnSteps(
  terminals: readonly string[],
  terminalPositions: ReadonlyMap<string, XY>,
  blocks: ReadonlyMap<string, { readonly x: number; readonly y: number; readonly width: number; readonly height: number }>,
  contacts: Contacts,
  connections: readonly TerminalConnection[],
  extents: ReadonlyMap<string, Extent>,
  grid: number,
  side: "input" | "output",
): Generator<void, Map<string, XY>> {
  const result = new Map<string, XY>();
  if (!goodGrid(grid)) return result;
  const input = side === "input";
  const blockList = [...blocks.entries()].filter(([, b]) => fin(b.x) && fin(b.y) && fin(b.width) && fin(b.height));
  const finiteBlocks = new Map(blockList);
  const extentFinite = (e: Extent | undefined): e is Extent => !!e && fin(e.left) && fin(e.right) && fin(e.top) && fin(e.bottom);

  const candidates: { id: string; contact: PlacedContactPoint; labels: string[]; extent: Extent }[] = [];
  // Terminals without any wire: they join the column below the connected ones, where they stand
  // in nobody's way (left at their default place they would end up amid the blocks).
  const loose: { id: string; extent: Extent }[] = [];
  // Each terminal's connections, in their order: a view has hundreds of terminals and wires.
  const byTerminal = new Map<string, TerminalConnection[]>();
  for (const c of connections) {
    const id = input ? c.from : c.to;
    const list = byTerminal.get(id);
    if (list) list.push(c);
    else byTerminal.set(id, [c]);
  }
  for (const id of terminals) {
    yield;
    const p = terminalPositions.get(id);
    const extent = extents.get(id);
    if (!p || !fin(p.x) || !fin(p.y) || !extentFinite(extent)) continue;
    const own = byTerminal.get(id) ?? [];
    if (own.length === 0) {
      loose.push({ id, extent });
      continue;
    }
    if (own.some((c) => c.manual)) continue;
    // A terminal with several wires stands level with the contact nearest its column: the
    // leftmost block's for an input, the rightmost block's for an output (left where it stood, an
    // output fed by several blocks would end up amid them).
    let best: { block: { x: number; y: number }; contact: PlacedContactPoint } | null = null;
    let complete = true;
    for (const c of own) {
      const blockId = input ? c.to : c.from;
      const block = finiteBlocks.get(blockId);
      const contact = contacts.get(blockId)?.get(input ? `false:${c.inputPin}` : `true:${c.pin}`);
      if (!block || !contact) { complete = false; break; }
      const nearer = !best || (input ? block.x < best.block.x : block.x > best.block.x) || (block.x === best.block.x && block.y < best.block.y);
      if (nearer) best = { block, contact };
    }
    if (!complete || !best) continue;
    const { dx, dy } = best.contact;
    if (!fin(best.contact.y) || !((Math.abs(dx) === 1 && dy === 0) || (dx === 0 && Math.abs(dy) === 1))) continue;
    candidates.push({ id, contact: best.contact, labels: own.map((c) => c.label), extent });
  }
  if ((candidates.length === 0 && loose.length === 0) || blockList.length === 0) return result;

  const obstacles: Rect[] = blockList.map(([, b]) => ({
    left: b.x - b.width / 2, right: b.x + b.width / 2, top: b.y - b.height / 2, bottom: b.y + b.height / 2,
  }));
  const longest = Math.max(0, ...candidates.flatMap((c) => c.labels.map((l) => l.length)));
  const offset = Math.ceil(Math.max(192, 8 * longest + 80) / grid) * grid;
  const edge = input
    ? Math.floor(Math.min(...obstacles.map((o) => o.left)) / grid) * grid
    : Math.ceil(Math.max(...obstacles.map((o) => o.right)) / grid) * grid;
  const x = input ? edge - offset : edge + offset;
  // Only what overlaps some terminal's column strip can stand in a terminal's way: the contact
  // strips (thousands in a large view) are kept only there.
  let reachLeft = Infinity, reachRight = -Infinity;
  for (const c of [...candidates, ...loose]) {
    reachLeft = Math.min(reachLeft, x + c.extent.left - grid);
    reachRight = Math.max(reachRight, x + c.extent.right + grid);
  }

  const placedIds = new Set([...candidates.map((c) => c.id), ...loose.map((c) => c.id)]);
  for (const id of terminalPositions.keys()) {
    if (placedIds.has(id)) continue;
    const p = terminalPositions.get(id)!, e = extents.get(id);
    if (!fin(p.x) || !fin(p.y) || !extentFinite(e)) continue;
    obstacles.push({ left: p.x + e.left, right: p.x + e.right, top: p.y + e.top, bottom: p.y + e.bottom });
  }
  for (const [blockId] of blockList) {
    for (const contact of contacts.get(blockId)?.values() ?? []) {
      if (!(fin(contact.x) && fin(contact.y) && fin(contact.dx) && fin(contact.dy))) continue;
      const length = Math.ceil(Math.max(32, 8 * contact.name.length + 32) / grid) * grid;
      const ex = contact.x + contact.dx * length, ey = contact.y + contact.dy * length;
      const left = Math.min(contact.x, ex), right = Math.max(contact.x, ex);
      if (!(reachLeft < right && reachRight > left)) continue;
      obstacles.push({ left, right, top: Math.min(contact.y, ey), bottom: Math.max(contact.y, ey) });
    }
  }

  candidates.sort((a, b) => a.contact.y - b.contact.y);
  for (const c of candidates) {
    const e = c.extent;
    const rectAt = (y: number): Rect => ({ left: x + e.left, right: x + e.right, top: y + e.top, bottom: y + e.bottom });
    // Only what overlaps the column can come near the terminal, whatever its row.
    const column = rectAt(0);
    const relevant = obstacles.filter((o) => column.left - grid < o.right && column.right + grid > o.left);
    const free = (y: number) => relevant.every((o) => !near(rectAt(y), o, grid));
    const preferred = snapTo(c.contact.y, grid);
    let y = preferred;
    if (!free(preferred)) {
      const rows: number[] = [];
      for (const o of relevant) {
        rows.push(Math.floor((o.top - 2 * grid - e.bottom) / grid) * grid, Math.ceil((o.bottom + 2 * grid - e.top) / grid) * grid);
      }
      rows.sort((p, q) => Math.abs(p - preferred) - Math.abs(q - preferred) || p - q);
      y = rows.find(free) ?? preferred;
    }
    result.set(c.id, { x, y });
    obstacles.push(rectAt(y));
    yield;
  }

  // The loose ones, in the order given, each 2 grid steps below the lowest terminal of the column
  // (from the top of the drawing when there is none) and further down past anything in the way.
  let floor = -Infinity;
  for (const c of candidates) {
    const p = result.get(c.id)!;
    floor = Math.max(floor, p.y + c.extent.bottom);
  }
  for (const c of loose) {
    const e = c.extent;
    const rectAt = (y: number): Rect => ({ left: x + e.left, right: x + e.right, top: y + e.top, bottom: y + e.bottom });
    const column = rectAt(0);
    const relevant = obstacles.filter((o) => column.left - grid < o.right && column.right + grid > o.left);
    let y = Math.ceil(((floor === -Infinity ? 80 : floor + 2 * grid) - e.top) / grid) * grid;
    for (;;) {
      const rect = rectAt(y);
      let below = -Infinity;
      for (const o of relevant) if (near(rect, o, grid)) below = Math.max(below, o.bottom);
      if (below === -Infinity) break;
      y = Math.ceil((below + 2 * grid - e.top) / grid) * grid;
    }
    result.set(c.id, { x, y });
    const rect = rectAt(y);
    obstacles.push(rect);
    floor = Math.max(floor, rect.bottom);
    yield;
  }
  return result;
}
