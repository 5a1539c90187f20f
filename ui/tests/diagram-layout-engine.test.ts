// @vitest-environment node
// The layout model on what the real engine sends: the workspace examples and the repository's
// examples lay out routed, on the grid and apart; stored positions and routes written through
// "presentation" come back; a keystroke keeps the scope key and every routed path.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { buildDiagramLayout, keepsRoutes, LANES, LayoutModel, type DiagramLayout, type LayoutInput } from "../src/diagram/layout.ts";
import { routeChanges, wireRoute } from "../src/diagram/presentation.ts";
import { pathSegments } from "../src/diagram/router.ts";
import { insertPoint, movePoints, rehearsalRoutes } from "../src/diagram/route-edit.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Language, SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { applied, derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

const GRID = 8;
const onGrid = (v: number) => Math.abs(v / GRID - Math.round(v / GRID)) < 1e-9;

function expectTidy(layout: DiagramLayout, name: string) {
  expect(layout.unrouted, name).toBe(0);
  const blocks = [...layout.blocks.entries()];
  for (const [id, b] of blocks) {
    for (const v of [b.x, b.y, b.width, b.height]) expect(onGrid(v), `${name} ${id}`).toBe(true);
  }
  for (const [id, p] of layout.ports) expect(onGrid(p.x) && onGrid(p.y), `${name} ${id}`).toBe(true);
  for (let i = 0; i < blocks.length; i++) {
    for (let j = i + 1; j < blocks.length; j++) {
      const [, a] = blocks[i]!, [, b] = blocks[j]!;
      const apart = Math.abs(a.x - b.x) >= (a.width + b.width) / 2 || Math.abs(a.y - b.y) >= (a.height + b.height) / 2;
      expect(apart, `${name}: ${blocks[i]![0]} and ${blocks[j]![0]} overlap`).toBe(true);
    }
  }
}

const repositoryExamples = resolve(import.meta.dirname, "../../examples");

const SEVEN_STATES = `package link_pkg;
  typedef enum logic [2:0] {IDLE, SYNC, HEADER, PAYLOAD, CRC, ACK, FAULT} link_state_t;
endpackage

module link_rx import link_pkg::*; (
  input  logic clk,
  input  logic rst_n,
  input  logic sof,
  input  logic eof,
  input  logic crc_ok,
  output logic busy
);
  link_state_t state_q, state_d;
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) state_q <= IDLE;
    else state_q <= state_d;
  end
  always_comb begin
    state_d = state_q;
    unique case (state_q)
      IDLE:    if (sof) state_d = SYNC;
      SYNC:    state_d = HEADER;
      HEADER:  state_d = PAYLOAD;
      PAYLOAD: if (eof) state_d = CRC;
      CRC:     state_d = crc_ok ? ACK : FAULT;
      ACK:     state_d = IDLE;
      FAULT:   state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end
  assign busy = state_q != IDLE;
endmodule
`;

describe("layout of the engine's views", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  const designs: [string, Language, string][] = [
    ...basicExamples.map((e) => [e.name, e.language, e.text] as [string, Language, string]),
    ...readdirSync(repositoryExamples).map((f) => [`examples/${f}`, f.endsWith(".vhd") ? "vhdl" : "sv", readFileSync(resolve(repositoryExamples, f), "utf8")] as [string, Language, string]),
  ];

  it.each(designs)("lays out every view of %s routed, on the grid and without overlapping blocks", (name, language, text) => {
    const snapshot = derived(client, name, language, text);
    expect(snapshot.views.length).toBeGreaterThan(0);
    for (const view of snapshot.views) {
      const layout = buildDiagramLayout({ view, views: snapshot.views, counters: snapshot.counters });
      if (view.kind === "structure") expectTidy(layout, `${name} ${view.title}`);
      else expect(layout.blocks.size).toBe(view.nodes.length);
    }
  });

  it("keeps every terminal of a view without blocks in its default column", () => {
    const example = basicExamples.find((e) => e.name === "controller.vhd")!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const entity = structureViews(snapshot).find((v) => v.edges.length === 0 && v.nodes.length > 0)!;
    const layout = buildDiagramLayout({ view: entity, views: snapshot.views });
    expect(layout.automaticPorts.size).toBe(0);
    let left = 0, right = 0;
    for (const node of entity.nodes) {
      const output = ["output", "out", "buffer"].includes(node.kind);
      const expected = output ? { x: 704, y: Math.round((135 + 96 * right++) / GRID) * GRID } : { x: 72, y: Math.round((100 + 52 * left++) / GRID) * GRID };
      expect(layout.ports.get(node.id), node.label).toEqual(expected);
    }
  });

  it("stands terminals without wires in the terminal columns beside all blocks", () => {
    const text = `module spare (
  input  logic clk,
  input  logic unused,
  input  logic d,
  output logic q,
  output logic idle
);
  always_ff @(posedge clk) q <= d;
endmodule
`;
    const snapshot = derived(client, "spare.sv", "sv", text);
    const view = structureViews(snapshot).find((v) => v.title === "spare")!;
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    expectTidy(layout, "spare");
    const at = (label: string) => layout.ports.get(view.nodes.find((n) => n.label === label)!.id)!;
    const blocks = [...layout.blocks.values()];
    const right = Math.max(...blocks.map((b) => b.x + b.width / 2)), left = Math.min(...blocks.map((b) => b.x - b.width / 2));
    expect(at("idle").x).toBe(at("q").x);
    expect(at("idle").x).toBeGreaterThan(right);
    expect(at("idle").y).toBeGreaterThan(at("q").y);
    expect(at("unused").x).toBe(at("d").x);
    expect(at("unused").x).toBeLessThan(left);
    expect(at("unused").y).toBeGreaterThan(Math.max(at("clk").y, at("d").y));
    for (const label of ["idle", "unused"]) expect(layout.automaticPorts.has(view.nodes.find((n) => n.label === label)!.id)).toBe(true);
  });

  it("stands an output that several blocks drive in the output column, level with its rightmost driver", () => {
    const text = `module flags (
  input  logic       clk,
  input  logic [3:0] d,
  output logic [2:0] status
);
  logic [3:0] r0, r1;
  always_ff @(posedge clk) r0 <= d;
  always_ff @(posedge clk) r1 <= r0 ^ d;
  always_comb begin : first
    status[0] = ^r0;
  end
  always_comb begin : second
    status[1] = &r1;
    status[2] = |r1;
  end
endmodule
`;
    const snapshot = derived(client, "flags.sv", "sv", text);
    const view = structureViews(snapshot).find((v) => v.title === "flags")!;
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    expectTidy(layout, "flags");
    const status = view.nodes.find((n) => n.label === "status")!.id;
    const feeding = layout.allRoutes.filter((w) => w.node === status);
    expect(new Set(feeding.map((w) => w.fromOwner)).size).toBe(2);
    const right = Math.max(...[...layout.blocks.values()].map((b) => b.x + b.width / 2));
    expect(layout.ports.get(status)!.x).toBeGreaterThan(right);
    expect(layout.automaticPorts.has(status)).toBe(true);
    const last = feeding.reduce((a, w) => (w.from.x > a.from.x ? w : a));
    expect(layout.ports.get(status)!.y).toBe(last.from.y);
    expect(feeding.every((w) => w.path !== null)).toBe(true);
  });

  describe("a block reading back its own output", () => {
    const text = readFileSync(resolve(repositoryExamples, "blinker.vhd"), "utf8");
    const tick = (view: Graphic) => view.nodes.find((n) => n.kind === "region" && n.label === "tick")!;

    it("draws a hub stub beside its output instead of a loop, and other readers from its output pin", () => {
      const snapshot = derived(client, "blinker.vhd", "vhdl", text);
      const view = structureViews(snapshot).find((v) => v.nodes.some((n) => n.kind === "region"))!;
      const layout = buildDiagramLayout({ view, views: snapshot.views });
      const block = tick(view).id;
      const state = view.nodes.find((n) => n.label === "state")!.id;
      expect(layout.feedback.hubs.get(state)).toEqual({ writer: block, signal: "state" });
      expect([...layout.feedback.contacts.get(block)!]).toEqual(["state", "ticks"]);
      const loop = view.edges.find((e) => e.from === state && e.to === block)!;
      expect(layout.feedback.suppressed.has(loop.id)).toBe(true);
      expect(layout.allRoutes.some((w) => w.edge.id === loop.id)).toBe(false);
      // The hub stands six grid steps right of the writer's contact, and a stub runs to it.
      const b = layout.blocks.get(block)!, contact = layout.contacts.get(block)!.get("true:state")!;
      expect(layout.ports.get(state)).toEqual({ x: b.x + contact.x + 6 * GRID, y: b.y + contact.y });
      const stub = layout.allRoutes.find((w) => w.node === state)!;
      expect(stub.path).toBe(`M${b.x + contact.x},${b.y + contact.y} L${b.x + contact.x + 6 * GRID},${b.y + contact.y}`);
      // The output assignment reads state from the block's pin, not from the hub.
      const reader = layout.allRoutes.find((w) => w.edge.from === state && w.edge.to !== block)!;
      expect([reader.fromOwner, reader.fromPort]).toEqual([block, "state"]);
      expect(reader.from).toMatchObject({ x: b.x + contact.x, y: b.y + contact.y });
    });

    it("keeps the loop when the block stores a route for it", () => {
      const before = derived(client, "blinker.vhd", "vhdl", text);
      const view = structureViews(before).find((v) => v.nodes.some((n) => n.kind === "region"))!;
      const node = tick(view);
      const prepared = client.request<{ edits: SourceEdit[] }>({
        op: "presentation", document: "blinker.vhd", revision: before.revision,
        presentation: {
          graphic: "structure", graphic_span: view.span, node: node.label, node_span: node.span, id: "tick_process",
          presentation: { x: 400, y: 200, routes: { state: { signal: "state", points: [[600, 40], [200, 40]] } } },
        },
      });
      const after = derived(client, "blinker.vhd", "vhdl", applied(text, prepared.edits));
      const next = structureViews(after).find((v) => v.nodes.some((n) => n.kind === "region"))!;
      const stored = tick(next);
      expect(stored.presentation).toMatchObject({ x: 400, y: 200 });
      const layout = buildDiagramLayout({ view: next, views: after.views });
      expect(layout.blocks.get(stored.id)).toMatchObject({ x: 400, y: 200 });
      const loop = layout.allRoutes.find((w) => w.edge.to === stored.id && w.edge.label === "state")!;
      expect(loop.route?.points).toEqual([[600, 40], [200, 40]]);
      expect([loop.fromOwner, loop.fromPort, loop.editable]).toEqual([stored.id, "state", true]);
      expect(loop.path).toContain("L600,40");
      expect(layout.feedback.hubs.has(next.nodes.find((n) => n.label === "state")!.id)).toBe(false);
      expect(layout.unrouted).toBe(0);
    });
  });

  it("stands seven states three to a row, 230 apart", () => {
    const snapshot = derived(client, "link_rx.sv", "sv", SEVEN_STATES);
    const view = snapshot.views.find((v) => v.kind === "fsm")!;
    expect(view.nodes.length).toBe(7);
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    const placed = view.nodes.map((n) => layout.blocks.get(n.id)!);
    const pitch = placed[1]!.x - placed[0]!.x;
    expect(pitch).toBeGreaterThanOrEqual(270);
    placed.forEach((b, i) => {
      expect([b.x, b.y]).toEqual([180 + (i % 3) * pitch, 150 + Math.floor(i / 3) * 230]);
      expect(b.shapeKind).toBe("ellipse");
    });
    expect(layout.curveGeometry.size).toBe(view.edges.length);
    expect(layout.textSize).toBeGreaterThanOrEqual(12);
  });

  it("raises a stored size below the pin minimum and keeps sizes on the grid", () => {
    const example = basicExamples.find((e) => e.name === "clock_divider.vhd")!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const view = structureViews(snapshot).find((v) => v.nodes.some((n) => n.kind === "region"))!;
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    const [id, block] = [...layout.blocks.entries()].sort((a, b) => b[1].inputs.length - a[1].inputs.length)[0]!;
    const node = view.nodes.find((n) => n.id === id)!;
    const pins = Math.max(block.inputs.length, block.outputs.length);
    const shrunk = buildDiagramLayout({
      view, views: snapshot.views,
      pending: [{ node, presentation: { width: 20, height: 20, x: 413, y: 297 } }],
    });
    const small = shrunk.blocks.get(id)!;
    expect(small.width).toBe(96);
    const minimum = Math.max(96, 62 + 24 * pins);
    expect(small.height).toBe(Math.ceil(minimum / 16) * 16);
    expect([small.x, small.y]).toEqual([416, 296]);
  });

  it("counts a bundle connection whose end has no contact as unrouted", () => {
    const text = `module fifo_sink (
  input logic       clk,
  input logic [7:0] data,
  input logic       rdy
);
endmodule

module top (
  input  logic clk,
  input  logic [7:0] din,
  input  logic valid
);
  logic [7:0] stage;
  logic ready;
  always_ff @(posedge clk) begin
    stage <= din;
    ready <= valid;
  end
  fifo_sink u_sink (.clk(clk), .data(stage), .rdy(ready));
endmodule
`;
    const before = derived(client, "sink.sv", "sv", text);
    const view = structureViews(before).find((v) => v.title === "top")!;
    const put = client.request<{ edits: SourceEdit[] }>({
      op: "bundle", document: "sink.sv", revision: before.revision, bundle_source: text,
      bundle: { action: "put", scope: view.span, scope_id: "top_scope", bundle: { id: "payload", name: "Payload", members: [{ name: "data", signal: "stage" }, { name: "rdy", signal: "ready" }] } },
    });
    const after = derived(client, "sink.sv", "sv", applied(text, put.edits));
    const next = structureViews(after).find((v) => v.title === "top")!;
    const routed = buildDiagramLayout({ view: next, views: after.views });
    expect(routed.topology.connections.length).toBeGreaterThanOrEqual(1);
    expect(routed.unrouted).toBe(0);
    // The same view once the sink's module is closed: the instance keeps its connections but has no pins.
    const closed: Graphic = {
      ...next,
      nodes: next.nodes.map((n) => (n.kind === "instance" && n.instance ? { ...n, instance: { ...n.instance, definition: null, pins: [] } } : n)),
    };
    const layout = buildDiagramLayout({ view: closed, views: after.views });
    const sink = closed.nodes.find((n) => n.kind === "instance")!;
    const toSink = layout.topology.connections.filter((c) => c.from === sink.id || c.to === sink.id);
    expect(toSink.length).toBe(1);
    expect(layout.bundleRoutes.some((w) => w.connection === toSink[0])).toBe(false);
    expect(layout.allRoutes.some((w) => w.node === sink.id)).toBe(false);
    expect(layout.unrouted).toBe(1);
  });

  it("draws a bundle both ways between a block and its contact as one connection", () => {
    const text = `module handshake (
  input  logic clk,
  input  logic req,
  output logic ack
);
  always_ff @(posedge clk) ack <= req;
endmodule
`;
    const before = derived(client, "hs.sv", "sv", text);
    const view = structureViews(before)[0]!;
    const put = client.request<{ edits: SourceEdit[] }>({
      op: "bundle", document: "hs.sv", revision: before.revision, bundle_source: text,
      bundle: { action: "put", scope: view.span, scope_id: "hs_scope", bundle: { id: "link", name: "Link", members: [{ name: "req", signal: "req" }, { name: "ack", signal: "ack" }] } },
    });
    const after = derived(client, "hs.sv", "sv", applied(text, put.edits));
    const next = structureViews(after)[0]!;
    const layout = buildDiagramLayout({ view: next, views: after.views, batchPresentation: true });
    expect(layout.topology.connections.map((c) => c.direction)).toEqual(["both"]);
    const [wire] = layout.bundleRoutes;
    expect(wire!.path).not.toBeNull();
    expect(wire!.net).toBe('["bundle","link"]');
    expect(wire!.editable).toBe(true);
    const block = [...layout.blocks.values()][0]!;
    // The bundle pin stands where its first port, the input req, stood.
    expect(block.inputs).toEqual(["clk", "bundle:link"]);
    expect(block.outputs).toEqual([]);
    expect(block.labels).toEqual({ "bundle:link": "Link" });
    expect(layout.topology.hiddenSignals.size).toBe(2);
    expect(layout.ports.has("bundle:link")).toBe(true);
    expect(layout.unrouted).toBe(0);
  });

  it("gives two bundles claiming one connection an issue each and draws it as a plain wire", () => {
    const text = `module pair (
  input  logic clk,
  input  logic a,
  output logic q
);
  logic s;
  always_ff @(posedge clk) s <= a;
  always_ff @(posedge clk) q <= s;
endmodule
`;
    let source = text;
    let snapshot = derived(client, "pair.sv", "sv", source);
    for (const [id, name] of [["first", "First"], ["second", "Second"]]) {
      const view = structureViews(snapshot)[0]!;
      const put = client.request<{ edits: SourceEdit[] }>({
        op: "bundle", document: "pair.sv", revision: snapshot.revision, bundle_source: source,
        bundle: { action: "put", scope: view.span, scope_id: "pair_scope", bundle: { id, name, members: [{ name: "s", signal: "s" }] } },
      });
      source = applied(source, put.edits);
      snapshot = derived(client, "pair.sv", "sv", source);
    }
    const view = structureViews(snapshot)[0]!;
    expect(view.bundles?.length).toBe(2);
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    expect(layout.topology.issues).toEqual([
      "First: choose one bundle for overlapping signal connections.",
      "Second: choose one bundle for overlapping signal connections.",
    ]);
    expect(layout.bundleRoutes).toEqual([]);
    expect(layout.routes.filter((w) => w.edge.label === "s").length).toBe(1);
    expect(layout.unrouted).toBe(0);
  });

  it("refuses a change that strands a routed wire and accepts one that does not", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const view = structureViews(snapshot).find((v) => v.nodes.filter((n) => n.kind === "region").length >= 2)!;
    const input = { view, views: snapshot.views, counters: snapshot.counters };
    const layout = buildDiagramLayout(input);
    const [a, b] = [...layout.blocks.keys()];
    const other = layout.blocks.get(b!)!;
    const node = view.nodes.find((n) => n.id === a)!;
    const own = layout.blocks.get(a!)!;
    // Its left edge on the other block's centre: its inputs lie inside the other block.
    expect(keepsRoutes(input, [{ node, presentation: { x: other.x + own.width / 2, y: other.y } }])).toBe(false);
    expect(keepsRoutes(input, [{ node, presentation: { x: own.x, y: own.y + 5 * GRID } }])).toBe(true);
    expect(keepsRoutes({ ...input, view: { ...view, nodes: null as never } }, [])).toBe(false);
  });

  it("keeps the scope key and every routed path after a comment line is typed above the module", () => {
    const example = basicExamples.find((e) => e.name === "clock_divider.vhd")!;
    const document = "typing.vhd";
    client.request({ op: "project", sources: [{ document, language: "vhdl", text: example.text }] });
    const stage4 = (revision: number) => {
      let s: Snapshot | undefined;
      for (let i = 1; i <= 4; i++) s = client.request<Snapshot>({ op: "derive", document, revision });
      return s!;
    };
    const first = stage4(0);
    const pick = (s: Snapshot) => structureViews(s).find((v) => v.nodes.some((n) => n.kind === "region"))!;
    const model = new LayoutModel();
    const before = model.layout({ view: pick(first), views: first.views, document });
    const routed = before.allRoutes.filter((w) => w.path !== null).length;
    expect(routed).toBeGreaterThan(8);
    const at = 0;
    const delta = client.request<{ revision: number }>({ op: "edit", document, revision: 0, changes: [{ from: at, to: at, insert: "-- divides the reference clock\n" }] });
    const second = stage4(delta.revision);
    const view = pick(second);
    expect(view.id).toBe(pick(first).id);
    expect(view.nodes.map((n) => n.id)).toEqual(pick(first).nodes.map((n) => n.id));
    expect(view.span.start).toBeGreaterThan(pick(first).span.start);
    const after = model.layout({ view, views: second.views, document });
    expect(after.scopeKey).toBe(before.scopeKey);
    expect(after.reused.length).toBe(routed);
    expect(after.allRoutes.map((w) => w.path)).toEqual(before.allRoutes.map((w) => w.path));
    // The kept layout is the one a relayout with the route cache gives, with the new spans.
    expect(after).toEqual(buildDiagramLayout({ view, views: second.views, document, previous: before }));
    const edges = new Map(view.edges.map((e) => [e.id, e]));
    for (const w of after.routes) expect(w.edge).toBe(edges.get(w.edge.id));
    // Records that differ in more than their spans are laid out, not carried: a renamed signal,
    // a node that lost a field, a list one item shorter.
    const renamed = { ...view, edges: view.edges.map((e, i) => (i === 0 ? { ...e, label: `${e.label}_q` } : e)) };
    const { display_name: _, ...bare } = view.nodes[0]!;
    const dropped = { ...view, nodes: [bare as typeof view.nodes[0], ...view.nodes.slice(1)] };
    const shorter = { ...view, edges: view.edges.slice(1) };
    for (const changed of [renamed, dropped, shorter]) {
      const previous = model.routing;
      expect(model.layout({ view: changed, views: second.views, document })).toEqual(buildDiagramLayout({ view: changed, views: second.views, document, previous }));
    }
  });

  it("carries a keystroke's spans onto a kept machine layout, its annotations included", () => {
    const document = "typing_fsm.sv";
    client.request({ op: "project", sources: [{ document, language: "sv", text: SEVEN_STATES }] });
    const stage4 = (revision: number) => {
      let s: Snapshot | undefined;
      for (let i = 1; i <= 4; i++) s = client.request<Snapshot>({ op: "derive", document, revision });
      return s!;
    };
    const first = stage4(0);
    const machine = (s: Snapshot) => s.views.find((v) => v.kind === "fsm")!;
    const model = new LayoutModel();
    const before = model.layout({ view: machine(first), views: first.views, document });
    expect(before.annotations.length).toBeGreaterThan(0);
    const delta = client.request<{ revision: number }>({ op: "edit", document, revision: 0, changes: [{ from: 0, to: 0, insert: "// link receiver\n" }] });
    const second = stage4(delta.revision);
    const view = machine(second);
    expect(view.span.start).toBeGreaterThan(machine(first).span.start);
    const after = model.layout({ view, views: second.views, document });
    expect(after).not.toBe(before);
    expect(after).toEqual(buildDiagramLayout({ view, views: second.views, document }));
    // A moved state is a change of geometry: it lays out again.
    const moved = { ...view, nodes: view.nodes.map((n, i) => (i === 0 ? { ...n, presentation: { x: 900, y: 900 } } : n)) };
    expect(model.layout({ view: moved, views: second.views, document }).blocks.get(view.nodes[0]!.id)).toMatchObject({ x: 900, y: 900 });
  });

  it("lays out drag frames, drop checks, resizes and route-editor moves through the canvas's model as from nothing", () => {
    const document = "dma_fetch.sv";
    const text = `module dma_fetch #(parameter int AW = 16) (
  input  logic          clk,
  input  logic          rst_n,
  input  logic          start,
  input  logic [AW-1:0] base,
  input  logic [7:0]    count,
  input  logic          grant,
  input  logic [31:0]   rdata,
  output logic          req,
  output logic [AW-1:0] addr,
  output logic [31:0]   data,
  output logic [1:0]    status
);
  logic [AW-1:0] addr_q;
  logic [7:0]    left_q;
  logic          busy_q, last;
  logic [31:0]   data_q;
  always_ff @(posedge clk or negedge rst_n) begin : issue
    if (!rst_n) begin
      busy_q <= 1'b0;
      left_q <= '0;
    end else if (start && !busy_q) begin
      busy_q <= 1'b1;
      left_q <= count;
    end else if (grant && busy_q) begin
      left_q <= left_q - 8'd1;
      busy_q <= !last;
    end
  end
  always_ff @(posedge clk) begin : address
    if (start && !busy_q) addr_q <= base;
    else if (grant) addr_q <= addr_q + AW'(4);
  end
  always_ff @(posedge clk) begin : capture
    if (grant) data_q <= rdata;
  end
  assign last = left_q == 8'd1;
  assign req = busy_q;
  assign addr = addr_q;
  assign data = data_q;
  always_comb begin : report
    status[0] = busy_q;
  end
  always_comb begin : finish
    status[1] = last & grant;
  end
endmodule
`;
    const snapshot = derived(client, document, "sv", text);
    const view = structureViews(snapshot).find((v) => v.title === "dma_fetch")!;
    const base: LayoutInput = { view, views: snapshot.views, document, batchPresentation: true };
    const model = new LayoutModel();
    // Each layout of the model equals one from nothing with the route cache the model held.
    const same = (input: LayoutInput, state: { dragging?: boolean } = {}) => {
      const previous = model.routing;
      const carried = model.layout(input, state);
      expect(carried).toEqual(buildDiagramLayout({ ...input, previous }));
      return carried;
    };
    const quiet = same(base);
    expect(quiet.unrouted).toBe(0);
    const terminals = new Set(quiet.ports.keys());
    // A first move on a wire without stored waypoints gives it some: the terminal columns read
    // that of a terminal's wires, and of no other.
    const blocks = new Set(quiet.blocks.keys());
    const bare = quiet.routes.filter((w) => w.editable && w.path !== null && wireRoute(w).points.length === 0);
    for (const [, ends] of [
      ["between blocks", (w: DiagramLayout["routes"][number]) => blocks.has(w.fromOwner) && blocks.has(w.node)],
      ["from a terminal", (w: DiagramLayout["routes"][number]) => terminals.has(w.fromOwner)],
      ["to a terminal", (w: DiagramLayout["routes"][number]) => terminals.has(w.node)],
    ] as const) {
      const w = bare.find(ends)!;
      const gw = w.geometry;
      const bent = insertPoint(wireRoute(w), gw, { x: (gw.from.x + gw.to.x) / 2, y: (gw.from.y + gw.to.y) / 2 })!.route;
      same({ ...base, routePreview: { wire: w.edge.id, revision: 0, route: bent } }, { dragging: true });
      same({ ...base, routePreview: { wire: w.edge.id, revision: 0, route: movePoints(bent, [0], GRID, -GRID) } }, { dragging: true });
      // Laid out ahead for such a wire: a waypoint at its middle, then moved.
      expect(rehearsalRoutes(wireRoute(w), gw).map((r) => r.points.length)).toEqual([1, 1, 1, 1, 1, 1]);
    }
    const busiest = [...quiet.blocks.keys()].sort((a, b) =>
      quiet.allRoutes.filter((w) => w.fromOwner === b || w.node === b).length - quiet.allRoutes.filter((w) => w.fromOwner === a || w.node === a).length)[0]!;
    const at = quiet.blocks.get(busiest)!;
    const node = view.nodes.find((n) => n.id === busiest)!;
    // The drop asks about the place its last frame showed (then the frame's paths answer), or another.
    const answers = new Set<boolean>();
    const other = [...quiet.blocks.entries()].find(([id]) => id !== busiest)![1];
    for (const [dx, dy] of [[0, 40], [0, 80], [160, 80], [160, -240], [-2000, 0], [other.x - at.x, other.y - at.y]] as const) {
      const presentation = { x: at.x + dx, y: at.y + dy };
      const previewed = { ...base, nodePreview: { node: busiest, presentation } };
      const frame = same(previewed, { dragging: true });
      // The canvas and the release lay out the view without its preview too: the layout the cache
      // came from, and the frame is still at hand for the next pointer move that keeps its place.
      expect(model.layout(base)).toBe(quiet);
      expect(model.layout(previewed, { dragging: true })).toBe(frame);
      for (const asked of [presentation, { x: presentation.x + GRID, y: presentation.y }]) {
        const answer = keepsRoutes(base, [{ node, presentation: asked }]);
        expect(model.keepsRoutes(base, [{ node, presentation: asked }])).toBe(answer);
        answers.add(answer);
      }
    }
    expect([...answers].sort()).toEqual([false, true]);
    // A resize changes what the placement reads.
    same({ ...base, nodePreview: { node: busiest, presentation: { width: at.width + 64, height: at.height + 96 } } }, { dragging: true });
    same({ ...base, pending: [{ node, presentation: { x: at.x, y: at.y + 160 } }] });
    // The route editor drags three waypoints of the longest editable wire into a terminal.
    const wire = quiet.routes.filter((w) => w.editable && w.path !== null && terminals.has(w.node)).sort((a, b) => b.path!.length - a.path!.length)[0]!;
    let route = wireRoute(wire);
    const g = wire.geometry;
    for (const f of [0.25, 0.5, 0.75]) route = insertPoint(route, g, { x: g.from.x + (g.to.x - g.from.x) * f, y: g.from.y + (g.to.y - g.from.y) * f })?.route ?? route;
    expect(route.points.length).toBe(3);
    // The editor lays out a drag's first previews ahead: the canvas still finds the quiet layout,
    // and every move after them lays out as from nothing; a later move like the first, alike.
    const rehearsals = rehearsalRoutes(route, g);
    expect(rehearsals.map((r) => r.points)).toEqual(
      [[1, 0], [0, 1], [1, 1], [-1, -2], [-2, -1], [-1, -1]].map(([dx, dy]) => route.points.map(([x, y]) => [x + dx! * GRID, y + dy! * GRID])),
    );
    for (const r of rehearsals) model.prepare({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: r } });
    expect(model.layout(base)).toBe(quiet);
    expect(model.failure).toBeNull();
    const firstMoves: DiagramLayout[] = [];
    for (let i = 0; i < 6; i++) {
      const moved = movePoints(route, [0, 1, 2], GRID * (i - 3), GRID * ((i * 3) % 7 - 3));
      firstMoves.push(same({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: moved } }, { dragging: true }));
    }
    expect(same({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: movePoints(route, [0, 1, 2], -3 * GRID, -3 * GRID) } }, { dragging: true }))
      .toEqual(firstMoves[0]);
    same({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: null } }, { dragging: true });
    // Two wires with stored waypoints: the preview moves from one to the other, so both change.
    const second = quiet.routes.find((w) => w.editable && w.path !== null && w.node !== wire.node && w.edge.id !== wire.edge.id)!;
    const gs = second.geometry;
    const secondRoute = insertPoint(wireRoute(second), gs, { x: (gs.from.x + gs.to.x) / 2, y: (gs.from.y + gs.to.y) / 2 })!.route;
    const pending = [...routeChanges(quiet, view, wire, route)!, ...routeChanges(quiet, view, second, secondRoute)!];
    const stored = { ...base, pending };
    same(stored);
    same({ ...stored, routePreview: { wire: wire.edge.id, revision: 0, route: movePoints(route, [1], GRID, GRID) } }, { dragging: true });
    same({ ...stored, routePreview: { wire: second.edge.id, revision: 0, route: movePoints(secondRoute, [0], -GRID, GRID) } }, { dragging: true });
    same({ ...stored, routePreview: { wire: second.edge.id, revision: 0, route: { ...secondRoute, points: [] } } }, { dragging: true });
    // Back at the inputs the route cache came from: their layout, as the model keeps it.
    const back = model.layout(base);
    expect(back).toBe(quiet);
    expect([back.blocks, back.ports, back.allRoutes.map((w) => w.path), back.nets]).toEqual([quiet.blocks, quiet.ports, quiet.allRoutes.map((w) => w.path), quiet.nets]);
  });

  it("passes bounded lanes, so late wires keep a clearance near their blocks", () => {
    const example = basicExamples.find((e) => e.name === "clock_divider.vhd")!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const view = structureViews(snapshot).find((v) => v.nodes.some((n) => n.kind === "region"))!;
    const layout = buildDiagramLayout({ view, views: snapshot.views });
    expect(layout.allRoutes.length).toBeGreaterThan(LANES);
    const lanes = layout.allRoutes.map((w) => w.geometry.lane ?? 0);
    expect(Math.max(...lanes)).toBe(LANES - 1);
    expect(lanes[LANES]).toBe(0);
  });

  // Registers in a chain, all on one clock and reset, stand each in a column of its own below the
  // one before: the clock and reset wires of the last ones cross a staircase of blocks whose
  // clearance lines alone make a grid beyond the search's cell limit (the clock's lane from the
  // 97th register on, the reset's, whose lines coincide, from about the 134th).
  it.each([97, 140])("routes every wire of a chain of %i registers clear of every block", (registers) => {
    let text = "module chain (\n  input logic clk,\n  input logic rst,\n  input logic [7:0] din,\n  output logic [7:0] dout\n);\n";
    for (let i = 0; i < registers; i++) text += `  logic [7:0] r${i};\n`;
    for (let i = 0; i < registers; i++) {
      text += `  always_ff @(posedge clk) begin\n    if (rst) r${i} <= '0;\n    else r${i} <= ${i === 0 ? "din" : `r${i - 1}`} + ${i % 7};\n  end\n`;
    }
    text += `  assign dout = r${registers - 1};\nendmodule\n`;
    const snapshot = derived(client, `chain${registers}.sv`, "sv", text);
    const view = structureViews(snapshot).find((v) => v.title === "chain")!;
    const layout = buildDiagramLayout({ view, views: snapshot.views, counters: snapshot.counters });
    // A block per register and one for the assignment.
    expect(layout.blocks.size).toBe(registers + 1);
    expectTidy(layout, `chain of ${registers}`);
    const blocks = [...layout.blocks.values()];
    for (const w of layout.allRoutes) {
      for (const s of pathSegments(w.path!, w.net)) {
        const [x0, x1] = [Math.min(s.from.x, s.to.x), Math.max(s.from.x, s.to.x)], [y0, y1] = [Math.min(s.from.y, s.to.y), Math.max(s.from.y, s.to.y)];
        const through = blocks.find((b) => x1 > b.x - b.width / 2 && x0 < b.x + b.width / 2 && y1 > b.y - b.height / 2 && y0 < b.y + b.height / 2);
        expect(through, `${w.edge.id} ${w.path}`).toBeUndefined();
      }
    }
  });
});
