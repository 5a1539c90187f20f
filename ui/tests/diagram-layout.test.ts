// @vitest-environment node
// The layout model's inputs: the order of appearance layers, previews and pending changes with
// bad numbers, views with stray edges or repeated ids, and the memoised layout of the canvas with
// its route cache.
import { beforeAll, describe, expect, it } from "vitest";
import { buildDiagramLayout, keepsRoutes, layoutOrThrow, LayoutModel, type LayoutInput, type PresentationChange } from "../src/diagram/layout.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Presentation, Snapshot, ViewNode } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { generator } from "./support/random.ts";

const TOP = `module stage_sink #(parameter int W = 8) (
  input  logic         clk,
  input  logic [W-1:0] data,
  output logic         ready
);
  always_ff @(posedge clk) ready <= |data;
endmodule

module pipe (
  input  logic       clk,
  input  logic [7:0] din,
  output logic       rdy
);
  logic [7:0] stage;
  always_ff @(posedge clk) stage <= din;
  stage_sink #(.W(8)) u_sink (.clk(clk), .data(stage), .ready(rdy));
endmodule
`;

describe("layout inputs", () => {
  let pipe: { snapshot: Snapshot; view: Graphic };
  let counter: { snapshot: Snapshot; view: Graphic };
  beforeAll(async () => {
    const client = await EngineClient.create(fetchEngine);
    const snapshot = derived(client, "pipe.sv", "sv", TOP);
    pipe = { snapshot, view: structureViews(snapshot).find((v) => v.title === "pipe")! };
    const example = basicExamples.find((e) => e.name === "clock_divider.vhd")!;
    const c = derived(client, example.name, example.language, example.text);
    counter = { snapshot: c, view: structureViews(c).find((v) => v.nodes.some((n) => n.kind === "region"))! };
  });

  const instanceOf = (view: Graphic) => view.nodes.find((n) => n.kind === "instance")!;
  /** The pipe view with the sink's module symbol and own record set. */
  function withRecords(symbol: Presentation, own: Presentation | null): Graphic {
    const { view } = pipe;
    return {
      ...view,
      nodes: view.nodes.map((n) => n.kind !== "instance" ? n : {
        ...n, presentation: own,
        instance: { ...n.instance!, definition: { ...n.instance!.definition!, symbol } },
      }),
    };
  }

  it.each([
    ["the module symbol", {}, null, null, 320],
    ["the node's own record", {}, { width: 400 }, null, 400],
    ["the node preview", { preview: 480 }, { width: 400 }, null, 480],
    ["the first pending change", { preview: 480 }, { width: 400 }, 560, 560],
  ] as const)("takes the width of %s above the layers below it", (_, preview, own, pending, width) => {
    const view = withRecords({ width: 320, x: 4000, y: 4000 }, own);
    const node = instanceOf(view);
    const layout = buildDiagramLayout({
      view, views: pipe.snapshot.views,
      nodePreview: "preview" in preview ? { node: node.id, presentation: { width: preview.preview } } : null,
      pending: pending === null ? [] : [{ node, presentation: { width: pending } }, { node, presentation: { width: 999 } }],
    });
    const block = layout.blocks.get(node.id)!;
    expect(block.width).toBe(width);
    // A module symbol's place is not its instances' place.
    expect(block.x).toBeLessThan(4000);
  });

  it("overlays an instance's own contacts on its module symbol's", () => {
    const view = withRecords(
      { contacts: { "false:clk": { side: "top", offset: 0 }, "false:data": { side: "bottom", offset: 0 } } },
      { contacts: { "false:data": { side: "left", offset: 16 } } },
    );
    const node = instanceOf(view);
    const contacts = buildDiagramLayout({ view, views: pipe.snapshot.views }).contacts.get(node.id)!;
    expect([contacts.get("false:clk")!.dx, contacts.get("false:clk")!.dy]).toEqual([0, -1]);
    expect(contacts.get("false:data")).toMatchObject({ dx: -1, dy: 0, y: 16 });
  });

  it("ignores a preview's and a pending change's non-finite fields one by one", () => {
    const { view, snapshot } = counter;
    const base = buildDiagramLayout({ view, views: snapshot.views });
    const [id, block] = [...base.blocks.entries()][0]!;
    const node = view.nodes.find((n) => n.id === id)!;
    const layout = buildDiagramLayout({
      view, views: snapshot.views,
      nodePreview: { node: id, presentation: { x: Number.NaN, y: 640, width: Number.POSITIVE_INFINITY } },
      pending: [{ node, presentation: { x: 200, height: Number.NaN, contacts: { "false:clk": { side: "top", offset: Number.NaN } } } }],
      routePreview: { wire: base.routes[0]!.edge.id, revision: 0, route: { signal: base.routes[0]!.edge.label, points: [[Number.NaN, 4]] } },
    });
    const moved = layout.blocks.get(id)!;
    expect([moved.x, moved.y, moved.width, moved.height]).toEqual([200, 640, block.width, block.height]);
    expect(layout.contacts.get(id)!.get("false:clk")).toEqual(base.contacts.get(id)!.get("false:clk"));
  });

  it("skips an edge naming a node that is not in the view and lays out the first of two nodes with one id", () => {
    const { view, snapshot } = counter;
    const base = buildDiagramLayout({ view, views: snapshot.views });
    const first = view.nodes.find((n) => n.kind === "region")!;
    const twin: ViewNode = { ...first, label: "twin", presentation: { x: 9000, y: 9000 } };
    const stray = { ...view.edges[0]!, id: "read:999:ghost", from: "signal:999:ghost" };
    const layout = buildDiagramLayout({ view: { ...view, nodes: [...view.nodes, twin], edges: [...view.edges, stray] }, views: snapshot.views });
    expect(layout.unrouted).toBe(base.unrouted);
    expect(layout.allRoutes.length).toBe(base.allRoutes.length);
    expect(layout.blocks.get(first.id)).toEqual(base.blocks.get(first.id));
    expect(layout.nodes.filter((n) => n.id === first.id)).toEqual([first]);
  });

  it("lays out hostile previews and pending changes without failing", () => {
    const g = generator(140);
    const junk = [Number.NaN, Number.POSITIVE_INFINITY, -1e300, 1e12, 0, -16, "12", null, true, [], {}, [[Number.NaN, 1]], { kind: "nonsense" }];
    const fields = ["x", "y", "width", "height", "shape", "contacts", "routes", "net_style", "font_size", "font_scale", "hidden", "text_hidden", "label"];
    const record = () => Object.fromEntries(fields.filter(() => g.chance(0.4)).map((f) => [f, g.pick(junk)])) as Presentation;
    for (const { view, snapshot } of [counter, pipe]) {
      for (let round = 0; round < 40; round++) {
        const nodes = view.nodes;
        const pending: PresentationChange[] = Array.from({ length: g.int(0, 3) }, () => ({
          node: g.pick(nodes), presentation: record(), ...(g.chance(0.3) ? { clear: [g.pick(fields), "/annotation_layouts/x~1y/width"] } : {}),
        }));
        const edge = g.pick(view.edges);
        const layout = layoutOrThrow({
          view, views: snapshot.views, pending,
          nodePreview: g.chance(0.5) ? { node: g.pick(nodes).id, presentation: record() } : null,
          routePreview: g.chance(0.3) ? { wire: edge.id, revision: 0, route: g.pick(junk) as never } : null,
          preferences: { grid: g.pick([1, 4, 8, 65, Number.NaN]) },
        });
        expect(layout.blocks.size).toBe(view.nodes.filter((n) => ["region", "block", "instance", "expression"].includes(n.kind)).length);
      }
    }
  });

  describe("the canvas's memoised layout", () => {
    const input = (extra: Partial<LayoutInput> = {}): LayoutInput => ({ view: counter.view, views: counter.snapshot.views, document: "divider.vhd", ...extra });

    it("keeps its layout for the same inputs and for a re-parsed snapshot of equal geometry", () => {
      const model = new LayoutModel();
      const first = model.layout(input());
      expect(model.layout(input())).toBe(first);
      const reparsed = JSON.parse(JSON.stringify(counter.view)) as Graphic;
      expect(model.layout(input({ view: reparsed, views: JSON.parse(JSON.stringify(counter.snapshot.views)) }))).toBe(first);
    });

    it("replaces its route cache only while nothing is previewed or pending, and drops it with the scope key", () => {
      const model = new LayoutModel();
      const quiet = model.layout(input());
      expect(model.routing?.routing).toBe(quiet.routing);
      const [id, block] = [...quiet.blocks.entries()][0]!;
      const node = counter.view.nodes.find((n) => n.id === id)!;
      const dragged = model.layout(input({ nodePreview: { node: id, presentation: { x: block.x, y: block.y + 80 } } }));
      expect(dragged.reused.length).toBeGreaterThan(0);
      expect(model.routing?.routing).toBe(quiet.routing);
      model.layout(input({ pending: [{ node, presentation: { x: block.x, y: block.y + 80 } }] }));
      expect(model.routing?.routing).toBe(quiet.routing);
      model.layout(input(), { stale: true });
      const elsewhere = model.layout(input({ document: "other.vhd" }));
      expect(elsewhere.reused).toEqual([]);
      expect(model.routing?.scopeKey).toBe(`other.vhd:${counter.view.id}`);
    });

    it("answers keepsRoutes with the cache in hand", () => {
      const model = new LayoutModel();
      const layout = model.layout(input());
      const [id, block] = [...layout.blocks.entries()][0]!;
      const node = counter.view.nodes.find((n) => n.id === id)!;
      expect(model.keepsRoutes(input(), [{ node, presentation: { x: block.x, y: block.y + 40 } }])).toBe(true);
      // Asked again for where a drag frame just previewed the block: the same answers as anew.
      for (const presentation of [{ x: block.x, y: block.y + 80 }, { x: block.x + 400, y: block.y }, { x: -4000, y: -4000 }]) {
        model.layout(input({ nodePreview: { node: id, presentation } }), { dragging: true });
        expect(model.keepsRoutes(input(), [{ node, presentation }])).toBe(keepsRoutes(input(), [{ node, presentation }]));
      }
    });
  });
});
