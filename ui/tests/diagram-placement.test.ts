// @vitest-environment node
// Automatic placement: layered block columns, rows kept free for output wires, terminal columns.
import { describe, expect, it } from "vitest";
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

const blockOf = (width: number, height: number, inputs: string[] = ["a"], outputs: string[] = ["y"]): PlacementBlock =>
  ({ x: 0, y: 0, width, height, inputs, outputs });
const edge = (from: string, to: string, label: string, from_port: string | null = null): PlacementEdge => ({ from, to, label, from_port, valid: true });
const nodes = (spec: string): PlacementNode[] =>
  spec.split(" ").map((pair) => {
    const [id, kind] = pair.split(":");
    return { id: id!, kind: kind! };
  });

describe("placeBlocks", () => {
  it("lays a chain fed by one input in three columns 224 apart, each top at 80 rounded up", () => {
    const view = nodes("din:input u0:instance u1:instance u2:instance");
    const blocks = new Map([["u0", blockOf(96, 60)], ["u1", blockOf(128, 60)], ["u2", blockOf(96, 60)]]);
    const placed = placeBlocks(view, [edge("din", "u0", "din"), edge("u0", "u1", "r0"), edge("u1", "u2", "r1")], blocks, 8);
    expect([...placed]).toEqual([
      ["u0", { x: 304, y: 112 }],
      ["u1", { x: 640, y: 112 }],
      ["u2", { x: 976, y: 112 }],
    ]);
    const right = (id: string) => placed.get(id)!.x + blocks.get(id)!.width / 2;
    const left = (id: string) => placed.get(id)!.x - blocks.get(id)!.width / 2;
    expect(left("u1") - right("u0")).toBe(224);
    expect(left("u2") - right("u1")).toBe(224);
    expect(placed.get("u0")!.y - 30).toBeGreaterThanOrEqual(80);
    expect(placed.get("u0")!.y - 30 - 80).toBeLessThan(8);
  });

  it("drives links through signals, and keeps blocks fed by one undriven source apart across layers", () => {
    const view = nodes("din:input a:block s:signal b:block c:block");
    const blocks = new Map([["a", blockOf(64, 96)], ["b", blockOf(64, 64)], ["c", blockOf(64, 64)]]);
    // a drives s, s feeds b: b is one layer after a; din feeds a and c, c after b.
    const edges = [edge("din", "a", "din"), edge("a", "s", "s"), edge("s", "b", "s"), edge("din", "c", "din"), edge("b", "c", "t")];
    const placed = placeBlocks(view, edges, blocks, 8);
    expect(placed.get("b")!.x).toBeGreaterThan(placed.get("a")!.x);
    expect(placed.get("c")!.x).toBeGreaterThan(placed.get("b")!.x);
    const aBottom = placed.get("a")!.y + 48;
    expect(placed.get("c")!.y - 32).toBeGreaterThanOrEqual(aBottom + 80);
  });

  it("layers a cycle from the block first in node order and orders a layer by its sources' pins", () => {
    const view = nodes("p:block q:block r:block");
    const blocks = new Map([["p", blockOf(64, 64, ["a"], ["y0", "y1"])], ["q", blockOf(64, 64)], ["r", blockOf(64, 64)]]);
    const cycle = placeBlocks(view, [edge("p", "q", "x"), edge("q", "p", "z")], blocks, 8);
    expect(cycle.get("p")!.x).toBeLessThan(cycle.get("q")!.x);
    const reversed = placeBlocks(nodes("q:block p:block r:block"), [edge("p", "q", "x"), edge("q", "p", "z")], blocks, 8);
    expect(reversed.get("q")!.x).toBeLessThan(reversed.get("p")!.x);
    // r is fed from p's first output, q from its second: r sits above q though it comes later.
    const fanout = placeBlocks(view, [edge("p", "q", "n1", "y1"), edge("p", "r", "n0", "y0")], blocks, 8);
    expect(fanout.get("r")!.y).toBeLessThan(fanout.get("q")!.y);
  });

  // Thirty nets n0..n29; the gaps are between a's column, b's and c's (when there is a c).
  const many = Array.from({ length: 30 }, (_, i) => `n${i}`);
  const channelCases: { name: string; spec: string; edges: PlacementEdge[]; grid: number; gaps: number[] }[] = [
    {
      name: "thirty nets straight from a into b widen the channel to 2 grid steps per net and 2 spare",
      spec: "a:block b:block c:block", edges: [...many.map((n) => edge("a", "b", n, n)), edge("b", "c", "t")],
      grid: 8, gaps: [(30 + 2) * 16, 224],
    },
    {
      name: "the same on a grid of 16",
      spec: "a:block b:block", edges: many.map((n) => edge("a", "b", n, n)), grid: 16, gaps: [(30 + 2) * 32],
    },
    {
      name: "a chain of single nets keeps its 224-unit gaps on a grid of 32",
      spec: "a:block b:block c:block", edges: [edge("a", "b", "s"), edge("b", "c", "t")], grid: 32, gaps: [224, 224],
    },
    {
      name: "thirty signals driven by a and read by b count as thirty nets",
      spec: `a:block b:block ${many.map((n) => `${n}:signal`).join(" ")}`,
      edges: many.flatMap((n) => [edge("a", n, n, n), edge(n, "b", n)]), grid: 8, gaps: [(30 + 2) * 16],
    },
    {
      name: "one pin feeding thirty blocks, and a clock feeding all, are one net each",
      spec: `clk:input a:block ${many.map((n) => `${n}:block`).join(" ")}`,
      edges: [edge("clk", "a", "clk"), ...many.flatMap((n) => [edge("a", n, "y"), edge("clk", n, "clk")])], grid: 8, gaps: [224],
    },
    {
      name: "nets from a to c cross both channels: leaving a's layer, then entering c's",
      spec: "a:block b:block c:block", edges: [edge("a", "b", "s"), edge("b", "c", "t"), ...many.map((n) => edge("a", "c", n, n))],
      grid: 8, gaps: [(31 + 2) * 16, (31 + 2) * 16],
    },
  ];
  it.each(channelCases)("$name", ({ spec, edges, grid, gaps }) => {
    const view = nodes(spec);
    const blocks = new Map(view.filter((n) => n.kind === "block").map((n) => [n.id, blockOf(64, 64)]));
    const placed = placeBlocks(view, edges, blocks, grid);
    const columns = [...new Set([...placed.values()].map((p) => p.x))].sort((p, q) => p - q);
    expect(columns.slice(1).map((x, i) => x - columns[i]! - 64)).toEqual(gaps);
  });

  it("leaves non-finite blocks and a bad grid alone", () => {
    const blocks = new Map([["a", { ...blockOf(64, 64), width: NaN }], ["b", blockOf(64, 64)]]);
    const placed = placeBlocks(nodes("a:block b:block"), [edge("a", "b", "s")], blocks, 8);
    expect([...placed.keys()]).toEqual(["b"]);
    for (const g of [0, NaN, -8, Infinity]) expect(placeBlocks(nodes("b:block"), [], blocks, g).size).toBe(0);
  });
});

const contact = (name: string, x: number, y: number, dx: number, dy: number): PlacedContactPoint => ({ name, x, y, dx, dy });

describe("separateOutputRows", () => {
  it("moves a block in front of an output wire clear of it by half its height + 48, up preferred", () => {
    const view = nodes("a:block b:block dout:output");
    const blocks = new Map([["a", blockOf(64, 64)], ["b", blockOf(64, 64)]]);
    const positions = new Map<string, XY>([["a", { x: 288, y: 112 }], ["b", { x: 576, y: 120 }]]);
    const contacts = new Map([["a", new Map([["true:y", contact("y", 320, 112, 1, 0)]])]]);
    const moved = separateOutputRows(view, [edge("a", "dout", "dout", "y")], blocks, contacts, positions, 8);
    // Up: 112 - (32 + 64) = 16, then everything shifts so the top edge reaches 80.
    const shift = Math.ceil((80 - (16 - 32)) / 8) * 8;
    expect(moved.get("b")).toEqual({ x: 576, y: 16 + shift });
    expect(moved.get("a")).toEqual({ x: 288, y: 112 + shift });
    expect(Math.abs(moved.get("b")!.y - (112 + shift))).toBeGreaterThanOrEqual(32 + 48);
    // Without a right-facing contact to an output there is nothing to do.
    const none = separateOutputRows(view, [edge("a", "b", "s", "y")], blocks, contacts, positions, 8);
    expect(none).toEqual(positions);
  });

  it("keeps a block clear of rows where their blocks were moved to, and of a moved block above it in its column", () => {
    const view = nodes("a:block b:block c:block d:block o1:output o2:output");
    const blocks = new Map(["a", "b", "c", "d"].map((id) => [id, blockOf(64, 64)]));
    const positions = new Map<string, XY>([["a", { x: 288, y: 112 }], ["b", { x: 576, y: 120 }], ["c", { x: 864, y: 112 }], ["d", { x: 864, y: 300 }]]);
    const contacts = new Map([
      ["a", new Map([["true:y", contact("y", 320, 112, 1, 0)]])],
      ["b", new Map([["true:y", contact("y", 608, 120, 1, 0)]])],
    ]);
    const moved = separateOutputRows(view, [edge("a", "o1", "o1", "y"), edge("b", "o2", "o2", "y")], blocks, contacts, positions, 8);
    // b leaves a's row upwards (16); its own row goes with it, so c cannot take 16 and goes below
    // both rows (208); d, in c's column, keeps (64 + 64) / 2 + 80 from c where c now stands (352).
    // Then all move down 96, bringing b's top to 80.
    expect([...moved]).toEqual([["a", { x: 288, y: 208 }], ["b", { x: 576, y: 112 }], ["c", { x: 864, y: 304 }], ["d", { x: 864, y: 448 }]]);
  });
});

describe("placeTerminalColumn", () => {
  const extent: Extent = { left: -40, right: 8, top: -8, bottom: 8 };
  const blocks = new Map([["u", { x: 400, y: 200, width: 64, height: 96 }], ["v", { x: 400, y: 400, width: 64, height: 64 }]]);
  const contacts = new Map([
    ["u", new Map([["false:a", contact("a", 368, 176, -1, 0)], ["false:b", contact("b", 368, 184, -1, 0)], ["true:y", contact("y", 432, 200, 1, 0)]])],
    ["v", new Map([["true:z", contact("z", 432, 400, 1, 0)]])],
  ]);
  const conn = (from: string, to: string, pin: string, inputPin: string, manual = false): TerminalConnection =>
    ({ from, to, pin, inputPin, label: pin, manual });

  it("places inputs level with their contacts, the second one moved to the nearest free row", () => {
    const positions = new Map<string, XY>([["a", { x: 0, y: 0 }], ["b", { x: 0, y: 0 }]]);
    const extents = new Map([["a", extent], ["b", extent]]);
    const placed = placeTerminalColumn(["a", "b"], positions, blocks, contacts, [conn("a", "u", "a", "a"), conn("b", "u", "b", "b")], extents, 8, "input");
    const x = 368 - 192;
    expect(placed.get("a")).toEqual({ x, y: 176 });
    // Row 184 is within one grid step of a's box: b goes 2 grid steps clear of it, below (nearer).
    expect(placed.get("b")).toEqual({ x, y: 176 + 8 + 16 + 8 });
  });

  it("keeps an input clear of another contact's name strip where it reaches the column", () => {
    const long = "a_rather_long_signal_name_xx";
    const named = new Map(contacts);
    named.set("u", new Map([...contacts.get("u")!, ["false:c", contact("c", 368, 224, -1, 0)], [`false:${long}`, contact(long, 368, 232, -1, 0)]]));
    const placed = placeTerminalColumn(["c"], new Map([["c", { x: 0, y: 0 }]]), blocks, named, [conn("c", "u", "c", "c")], new Map([["c", extent]]), 8, "input");
    // The strip runs 8 × 28 + 32 = 256 left from x 368 at y 232, through the column at 176: the
    // terminal's row 224 comes within a grid step of it, so it goes 2 steps above it.
    expect(placed.get("c")).toEqual({ x: 368 - 192, y: 232 - 16 - 8 });
  });

  it("places an output right of all blocks, level with its rightmost driver, and not one with a routed wire", () => {
    const positions = new Map<string, XY>([["q", { x: 0, y: 0 }], ["m", { x: 0, y: 0 }]]);
    const extents = new Map([["q", extent], ["m", extent]]);
    const placed = placeTerminalColumn(
      ["q", "m"], positions, blocks, contacts, [conn("u", "q", "y", "q"), conn("v", "m", "z", "m", true)], extents, 8, "output",
    );
    expect([...placed]).toEqual([["q", { x: 432 + 192, y: 200 }]]);
    // Fed by blocks in three columns: level with the contact of the rightmost, of two there the upper.
    const wide = new Map([
      ["a", { x: 100, y: 600, width: 64, height: 64 }], ["b", { x: 700, y: 480, width: 64, height: 64 }],
      ["c", { x: 700, y: 300, width: 64, height: 64 }], ["d", { x: 400, y: 100, width: 64, height: 64 }],
    ]);
    const out = (id: string, y: number, x: number) => [id, new Map([["true:s", contact("s", x + 32, y, 1, 0)]])] as const;
    const driven = placeTerminalColumn(
      ["r"], new Map([["r", { x: 700, y: 135 }]]), wide, new Map([out("a", 600, 100), out("b", 480, 700), out("c", 296, 700), out("d", 104, 400)]),
      ["a", "b", "c", "d"].map((from) => conn(from, "r", "s", "r")), new Map([["r", extent]]), 8, "output",
    );
    expect([...driven]).toEqual([["r", { x: 736 + 192, y: 296 }]]);
    expect(placeTerminalColumn(["q"], positions, blocks, contacts, [conn("u", "q", "y", "q")], extents, NaN, "output").size).toBe(0);
    const bad = new Map([["q", { x: NaN, y: 0 }]]);
    expect(placeTerminalColumn(["q"], bad, blocks, contacts, [conn("u", "q", "y", "q")], extents, 8, "output").size).toBe(0);
  });

  it("stacks terminals without wires in the column below the connected ones, clear of what stands there", () => {
    const ids = ["q", "l1", "l2", "l3"];
    // f is not being placed and stands in the output column, right where l2 would go.
    const positions = new Map<string, XY>([...ids.map((id) => [id, { x: 0, y: 0 }] as const), ["f", { x: 624, y: 272 }]]);
    const extents = new Map([...ids, "f"].map((id) => [id, extent]));
    const placed = placeTerminalColumn(ids, positions, blocks, contacts, [conn("u", "q", "y", "q")], extents, 8, "output");
    // q ends at 208; l1 starts 2 grid steps below; l2 would touch f (264 to 280) and goes 2 steps below it.
    expect([...placed]).toEqual([
      ["q", { x: 624, y: 200 }], ["l1", { x: 624, y: 232 }], ["l2", { x: 624, y: 304 }], ["l3", { x: 624, y: 336 }],
    ]);
    // Alone in their column they start from the top of the drawing; inputs go left of all blocks.
    const inputs = placeTerminalColumn(["l1", "l2"], positions, blocks, contacts, [], extents, 8, "input");
    expect([...inputs]).toEqual([["l1", { x: 176, y: 88 }], ["l2", { x: 176, y: 120 }]]);
    expect(placeTerminalColumn(["l1"], positions, new Map(), contacts, [], extents, 8, "output").size).toBe(0);
  });
});
