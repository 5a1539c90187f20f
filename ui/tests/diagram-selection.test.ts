// @vitest-environment node
// The canvas's selection model on real derived views: merging by key, what a plain or crossing
// marquee takes, the cycling order under the pointer, resize limits, and the selection kept when
// the next view renames or drops what it held.
import { beforeAll, describe, expect, it } from "vitest";
import { buildDiagramLayout, type DiagramLayout } from "../src/diagram/layout.ts";
import {
  cycleNext,
  cycleOrder,
  CYCLE_RANK,
  hitShapes,
  itemKey,
  keepSelection,
  marqueeBox,
  marqueeTargets,
  mergeItems,
  minimumHeight,
  NO_PRIMARIES,
  resized,
  type SelectionItem,
} from "../src/diagram/selection.ts";
import { contactKey } from "../src/diagram/contacts.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { LINK_CORE } from "./support/link-core.ts";


let view: Graphic;
let layout: DiagramLayout;
let client: EngineClient;

beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
  const snapshot = derived(client, "link.sv", "sv", LINK_CORE);
  view = structureViews(snapshot).find((v) => v.title === "link_top")!;
  layout = buildDiagramLayout({ view, views: snapshot.views });
});

const node = (id: string): SelectionItem => ({ kind: "node", id });
const instance = (name: string) => view.nodes.find((n) => n.kind === "instance" && n.label.includes(name))!;

describe("selection items", () => {
  it("merges by key: replace, toggle and add", () => {
    const a = node("a"), b = node("b");
    const point: SelectionItem = { kind: "point", wire: "w", index: 2, position: [8, 16] };
    const moved: SelectionItem = { ...point, position: [8, 24] };
    const cases: [string, SelectionItem[], SelectionItem[], "replace" | "toggle" | "add", SelectionItem[]][] = [
      ["replace drops the old", [a, point], [b], "replace", [b]],
      ["toggle removes present, adds absent", [a, point], [a, b], "toggle", [point, b]],
      ["add overwrites by key", [a, point], [moved], "add", [a, moved]],
      ["one item per key", [], [a, a], "replace", [a]],
    ];
    for (const [name, current, items, mode, expected] of cases) expect(mergeItems(current, items, mode), name).toEqual(expected);
    expect(itemKey(point)).toBe('["point","w",2]');
    expect(itemKey({ kind: "contact", node: "u", port: "din" })).toBe('["contact","u","din"]');
  });
});

describe("the marquee", () => {
  it("takes only what a left-to-right box contains, and what a right-to-left box touches", () => {
    const first = layout.blocks.get(instance("u_first").id)!;
    const shapes = hitShapes(layout, view, 1);
    const left = first.x - first.width / 2, top = first.y - first.height / 2;
    // Around the first block with a margin: the block, not the wires leaving it.
    const around = marqueeBox([left - 20, top - 20], [left + first.width + 20, top + first.height + 20]);
    expect(around.crossing).toBe(false);
    const contained = marqueeTargets(shapes, around.box, around.crossing);
    expect(contained).toContainEqual(node(instance("u_first").id));
    expect(contained.some((i) => i.kind === "wire")).toBe(false);
    // Contacts of a taken block are left out.
    expect(contained.some((i) => i.kind === "contact")).toBe(false);

    // A small box dragged leftwards over the block's right edge touches the block, not the other one.
    const edge = marqueeBox([left + first.width + 2, first.y + 2], [left + first.width - 6, first.y - 2]);
    expect(edge.crossing).toBe(true);
    const touched = marqueeTargets(shapes, edge.box, edge.crossing);
    expect(touched).toContainEqual(node(instance("u_first").id));
    expect(touched).not.toContainEqual(node(instance("u_second").id));
    // The same box dragged rightwards contains nothing whole.
    const plain = marqueeBox([left + first.width - 6, first.y - 2], [left + first.width + 2, first.y + 2]);
    expect(marqueeTargets(shapes, plain.box, plain.crossing).some((i) => i.kind === "node")).toBe(false);

    // A crossing box wholly inside a block still touches it (its top-left corner lies within).
    const inner = marqueeBox([first.x + 10, first.y + 10], [first.x - 10, first.y - 10]);
    expect(marqueeTargets(shapes, inner.box, inner.crossing)).toContainEqual(node(instance("u_first").id));
  });

  it("takes a block, not its contact, and the wire at that contact when a crossing box touches both", () => {
    const id = instance("u_second").id;
    const block = layout.blocks.get(id)!;
    const din = [...layout.contacts.get(id)!.values()].find((c) => c.name === "din")!;
    const wire = layout.routes.find((w) => w.node === id && w.terminal === "din")!;
    const end = wire.to;
    const shapes = hitShapes(layout, view, 1);
    const box = marqueeBox([end.x + 3, end.y + 3], [end.x - 3, end.y - 3]);
    const taken = marqueeTargets(shapes, box.box, box.crossing);
    expect(taken).toContainEqual({ kind: "wire", id: wire.edge.id });
    expect(taken).not.toContainEqual({ kind: "contact", node: id, port: contactKey(din) });
    // Without its block the contact is taken (a box on the contact only, at a large scale).
    const contactOnly = hitShapes(layout, view, 1).filter((s) => s.item.kind !== "node");
    const at = [block.x + din.x, block.y + din.y] as const;
    const small = marqueeBox([at[0] + 1, at[1] + 1], [at[0] - 1, at[1] - 1]);
    expect(marqueeTargets(contactOnly, small.box, small.crossing)).toContainEqual({ kind: "contact", node: id, port: contactKey(din) });
  });
});

describe("cycling", () => {
  it("goes contact, wire, block and back to the contact with ']', the other way with '['", () => {
    const entries = [
      { key: itemKey(node("u")), rank: CYCLE_RANK.node! },
      { key: itemKey({ kind: "wire", id: "mid" }), rank: CYCLE_RANK.wire! },
      { key: itemKey({ kind: "contact", node: "u", port: "din" }), rank: CYCLE_RANK.contact! },
      { key: itemKey(node("u")), rank: CYCLE_RANK.node! },
    ];
    const order = cycleOrder(entries);
    const seen: string[] = [];
    let current: string | null = null;
    for (let k = 0; k < 4; k++) seen.push((current = cycleNext(order, current, true)!.key));
    expect(seen.map((k) => JSON.parse(k)[0])).toEqual(["contact", "wire", "node", "contact"]);
    expect(JSON.parse(cycleNext(order, null, false)!.key)[0]).toBe("node");
    expect(JSON.parse(cycleNext(order, seen[0]!, false)!.key)[0]).toBe("node");
    expect(cycleNext([], null, true)).toBeNull();
  });
});

describe("resizing", () => {
  it("keeps the top-left corner within the limits of each view kind", () => {
    const start = { x: 100, y: 100, width: 160, height: 120 };
    const cases: [string, number, number, boolean, number, { width: number; height: number }][] = [
      ["grows", 40, 20, false, 96, { width: 200, height: 140 }],
      ["block minimums", -500, -500, false, 134, { width: 96, height: 134 }],
      ["state minimums", -500, -500, true, 16, { width: 16, height: 16 }],
      ["maximum", 20000, 20000, false, 96, { width: 10000, height: 10000 }],
    ];
    for (const [name, dx, dy, fsm, min, size] of cases) {
      const r = resized(start, dx, dy, fsm, min);
      expect({ width: r.width, height: r.height }, name).toEqual(size);
      expect([r.x - r.width / 2, r.y - r.height / 2], name).toEqual([20, 40]);
    }
    const block = layout.blocks.get(instance("u_first").id)!;
    expect(minimumHeight(view, block)).toBe(Math.max(96, 62 + 24 * Math.max(block.inputs.length, block.outputs.length)));
  });
});

describe("the selection across views", () => {
  it("follows a renamed instance by its identity, drops a moved waypoint and clears a gone primary", () => {
    const id = instance("u_first").id;
    const before: Graphic = { ...view, nodes: view.nodes.map((n) => (n.id === id ? { ...n, metadata_id: "first_stage" } : n)) };
    const renamed = "instance:u_head";
    const after: Graphic = {
      ...view,
      nodes: view.nodes.map((n) => (n.id === id ? { ...n, id: renamed, metadata_id: "first_stage" } : n)),
      edges: view.edges.map((e) => ({ ...e, from: e.from === id ? renamed : e.from, to: e.to === id ? renamed : e.to })),
    };
    const next = buildDiagramLayout({ view: after });
    const wire = next.routes[0]!;
    const items: SelectionItem[] = [
      node(id),
      { kind: "contact", node: id, port: contactKey([...layout.contacts.get(id)!.values()][0]!) },
      { kind: "point", wire: wire.edge.id, index: 0, position: [1, 1] },
      node("instance:gone"),
    ];
    const kept = keepSelection(before, after, next, items, { ...NO_PRIMARIES, node: id, transition: "gone" });
    expect(kept.items.map(itemKey)).toEqual([itemKey(node(renamed)), itemKey({ ...items[1]!, node: renamed } as SelectionItem)]);
    expect(kept.primaries).toEqual({ ...NO_PRIMARIES, node: renamed });
  });

  it("follows a node the last edit gave its first identity by its kind and label, unless another shares them", () => {
    const target = instance("u_first");
    const moved = `${target.id}:moved`;
    const shift = (id: string) => (id === target.id ? moved : id);
    const before: Graphic = { ...view, nodes: view.nodes.map((n) => (n.id === target.id ? { ...n, metadata_id: null } : n)) };
    const after: Graphic = {
      ...view,
      nodes: view.nodes.map((n) => (n.id === target.id ? { ...n, id: moved, metadata_id: "u_first_1" } : n)),
      edges: view.edges.map((e) => ({ ...e, id: `${e.id}:moved`, from: shift(e.from), to: shift(e.to) })),
    };
    const wire = view.edges.find((e) => e.from === target.id || e.to === target.id)!;
    const items: SelectionItem[] = [node(target.id), { kind: "wire", id: wire.id }];
    const next = buildDiagramLayout({ view: after });
    expect(keepSelection(before, after, next, items, NO_PRIMARIES).items.map(itemKey)).toEqual([
      itemKey(node(moved)), itemKey({ kind: "wire", id: `${wire.id}:moved` }),
    ]);
    // A second node of the same kind and label leaves the match open: nothing is guessed.
    const twin = { ...target, id: "instance:twin", metadata_id: null };
    const ambiguous = keepSelection({ ...before, nodes: [...before.nodes, twin] }, { ...after, nodes: [...after.nodes, twin] }, next, items, NO_PRIMARIES);
    expect(ambiguous.items).toEqual([]);
  });
});
