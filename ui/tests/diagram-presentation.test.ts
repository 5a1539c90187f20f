// @vitest-environment node
// Diagram edit requests: identities for objects without one, changes of a nested machine sent as
// one edit of its parent's record, terminals that follow a moved block, the routability refusal,
// and round trips through the real engine where the next view carries what was written.
import { beforeAll, describe, expect, it } from "vitest";
import { machineViews, type MachineView } from "../src/diagram/fsm-views.ts";
import { buildDiagramLayout, type LayoutInput } from "../src/diagram/layout.ts";
import {
  annotationLayoutChange,
  applyPresentation,
  BUNDLE_IDENTITY_CHANGED,
  bundleRequest,
  compositeMove,
  machineMove,
  machineNode,
  mergeByNode,
  NOTHING_SELECTED,
  presentationRequest,
  type PresentationChange,
  type PresentationContext,
  routeChanges,
  structureMove,
  transitionNode,
  UNROUTABLE,
} from "../src/diagram/presentation.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Edge, Graphic, Presentation, ViewNode } from "../src/records/snapshot.ts";
import { readableId } from "../src/workspace/documents.ts";
import { applied, derived, structureViews, withBundle } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

const span = (start: number, end: number) => ({ start, end });
const state = (id: string, presentation: Presentation | null = null): ViewNode => ({
  id, kind: "state", label: id, display_name: id, span: span(10, 20), metadata_id: null,
  instance: null, operation: null, presentation,
});
const edge = (id: string, from: string, to: string, label: string): Edge => ({
  id, from, to, label, display_label: label, from_port: null, to_port: null, span: span(30, 40), edit_span: null, valid: true, presentation: null,
});
const machine = (nodes: ViewNode[], edges: Edge[], presentation: Presentation = {}): Graphic => ({
  id: "fsm-1", kind: "fsm", title: "arbiter", span: span(0, 500), complete: true, nodes, edges,
  fsm: { state: "state_q", next_state: "state_d", processes: [], controls: [], actions: [], presentation },
});

describe("presentation requests", () => {
  it("gives parallel transitions identities ending _1 and _2, and a foreign base 'layout', then 'layout_2'", () => {
    const view = machine([state("IDLE"), state("BUSY")], [edge("e1", "IDLE", "BUSY", "req && !hold"), edge("e2", "IDLE", "BUSY", "force"), edge("e3", "BUSY", "IDLE", "done")]);
    const changes = view.edges.map((e): PresentationChange => ({ node: transitionNode(e), presentation: { points: [[1, 2]] } }));
    const built = presentationRequest(view, changes);
    if (!("request" in built)) throw new Error(built.error);
    expect(built.request.op).toBe("presentation");
    expect(built.request.presentations!.map((e) => [e.id, e.transition, e.node])).toEqual([
      ["arbiter.IDLE_to_BUSY_1", true, "req && !hold"],
      ["arbiter.IDLE_to_BUSY_2", true, "force"],
      ["arbiter.BUSY_to_IDLE", true, "done"],
    ]);
    const cases: [string, string[], string][] = [
      ["→ ✓ ∞", [], "layout"],
      ["→ ✓ ∞", ["layout"], "layout_2"],
      ["__fifo level__", [], "fifo_level"],
      ["a".repeat(80), [], "a".repeat(68)],
    ];
    for (const [base, taken, id] of cases) expect(readableId(base, taken), base).toBe(id);
  });

  it("clears annotation layout fields by JSON pointer, with '~' and '/' escaped", () => {
    const view = machine([state("IDLE")], []);
    const change = annotationLayoutChange(view, 'state:IDLE/a~b', { x: 40, y: 40 }, ["font_size", "width"]);
    expect(change.clear).toEqual(["/annotation_layouts/state:IDLE~1a~0b/font_size", "/annotation_layouts/state:IDLE~1a~0b/width"]);
    const built = presentationRequest(view, [change]);
    expect("request" in built && built.request.presentation).toMatchObject({ node: "arbiter", transition: false, clear: change.clear, presentation: { annotation_layouts: { "state:IDLE/a~b": { x: 40, y: 40 } } } });
  });

  it("keeps an object's identity, refuses a changed bundle identity and an empty list", () => {
    const view = machine([{ ...state("IDLE"), metadata_id: "idle_state" }], []);
    const built = presentationRequest(view, [{ node: view.nodes[0]!, presentation: { fill: "#102030" } }]);
    expect("request" in built && built.request.presentation).toMatchObject({ id: "idle_state", graphic: "fsm:state_q", clear: [] });
    const bundle = { id: "bundle:pay load", kind: "bundle", label: "Payload", span: span(0, 9) };
    expect(presentationRequest(view, [{ node: bundle, presentation: {} }])).toEqual({ error: BUNDLE_IDENTITY_CHANGED });
    expect(presentationRequest(view, [])).toEqual({ error: NOTHING_SELECTED });
  });

  it("sends two state moves in a nested view as one edit of the parent machine, keeping each state's look", () => {
    const child = { machine_uid: "m_busy", name: "busy", state: "state_q", nodes: { RUN: { x: 0, y: 0, fill: "#aa0000" }, WAIT: { x: 200, y: 0 } }, edges: {} };
    const parent = machine([state("IDLE"), state("RUN"), state("WAIT")], [edge("e1", "RUN", "WAIT", "stall")], {
      fsm_groups: { m_busy: { name: "busy", members: ["RUN", "WAIT"], x: 300, y: 200, width: 400, height: 240 } },
      fsm_children: { m_busy: child },
    });
    const views = machineViews([parent]);
    const nested = views.find((v): v is MachineView => (v as MachineView).fsm_child !== undefined)!;
    expect(nested.title).toBe("arbiter · busy");
    const [run, wait] = ["RUN", "WAIT"].map((id) => nested.nodes.find((n) => n.id === id)!);
    const built = presentationRequest(nested, [
      { node: run!, presentation: { x: 40, y: 0 } },
      { node: wait!, presentation: { x: 240, y: 0 } },
      { node: transitionNode(nested.edges[0]!), presentation: { points: [[120, 40]] } },
      { node: machineNode(nested), presentation: { annotation_layouts: { "state:RUN": { x: 1, y: 2 } } } },
    ], views[0]);
    if (!("request" in built)) throw new Error(built.error);
    expect(built.request.presentations).toBeUndefined();
    const edit = built.request.presentation!;
    expect(edit).toMatchObject({ transition: false, node: "arbiter", node_span: parent.span, graphic_span: parent.span, id: "state_q" });
    expect(edit.presentation).toEqual({
      fsm_children: {
        m_busy: {
          machine_uid: "m_busy", name: "busy", state: "state_q",
          nodes: { RUN: { x: 40, y: 0, fill: "#aa0000" }, WAIT: { x: 240, y: 0 } },
          edges: { e1: { points: [[120, 40]] } },
          annotation_layouts: { "state:RUN": { x: 1, y: 2 } },
        },
      },
    });
  });
});

describe("moving a state-machine selection", () => {
  const view = machine(
    [state("IDLE", { x: 160, y: 160 }), state("BUSY", { x: 480, y: 160 }), state("DONE", { x: 480, y: 400 })],
    [
      { ...edge("e1", "IDLE", "BUSY", "start"), presentation: { points: [[320, 100]], label: { x: 320, y: 80, font_size: 12 } } },
      edge("e2", "BUSY", "DONE", "finish"),
      edge("e3", "DONE", "IDLE", "again"),
    ],
  );
  const layout = buildDiagramLayout({ view });

  it("moves states, the transitions between them with their labels, and selected control points", () => {
    const point = layout.curveGeometry.get("e2")!.points[0]!;
    const plan = machineMove(layout, view, [
      { kind: "node", id: "IDLE" }, { kind: "node", id: "BUSY" },
      { kind: "curve-point", edge: "e2", index: 0, position: [point[0], point[1]] },
    ], 16, 8)!;
    const byId = new Map(plan.changes.map((c) => [c.node.id, c.presentation]));
    expect(byId.get("IDLE")).toEqual({ x: 176, y: 168 });
    expect(byId.get("BUSY")).toEqual({ x: 496, y: 168 });
    expect(byId.get("e1")).toEqual({ points: layout.curveGeometry.get("e1")!.points.map(([x, y]) => [x + 16, y + 8]), label: { x: 336, y: 88 } });
    expect(byId.get("e2")!.points).toEqual(layout.curveGeometry.get("e2")!.points.map(([x, y], k) => (k === 0 ? [x + 16, y + 8] : [x, y])));
    expect(byId.has("e3")).toBe(false);
    expect(plan.items[2]).toEqual({ kind: "curve-point", edge: "e2", index: 0, position: [point[0] + 16, point[1] + 8] });
  });

  it("refuses what it cannot move and answers nothing for a zero delta", () => {
    const cases: [string, Parameters<typeof machineMove>[2]][] = [
      ["a wire", [{ kind: "wire", id: "e1" }]],
      ["a missing state", [{ kind: "node", id: "GONE" }]],
      ["a point that moved", [{ kind: "curve-point", edge: "e2", index: 0, position: [-1, -1] }]],
      ["a point of a gone transition", [{ kind: "curve-point", edge: "e9", index: 0, position: [0, 0] }]],
    ];
    for (const [name, items] of cases) expect(machineMove(layout, view, items, 8, 8), name).toBeNull();
    expect(machineMove(layout, view, [{ kind: "node", id: "IDLE" }], 0, 0)).toEqual({ changes: [], items: [{ kind: "node", id: "IDLE" }] });
  });
});

describe("moving a composite state group", () => {
  const group = { name: "busy", members: ["IDLE", "BUSY"], x: 320, y: 160, width: 480, height: 240 };
  const inner = { name: "inner", members: ["BUSY"], parent: "g_busy", x: 480, y: 160, width: 200, height: 160 };
  const view = machine(
    [state("IDLE", { x: 160, y: 160 }), state("BUSY", { x: 480, y: 160 }), state("DONE", { x: 480, y: 480 })],
    [edge("e1", "IDLE", "BUSY", "start"), edge("e2", "BUSY", "DONE", "finish"), { ...edge("e3", "DONE", "IDLE", "again"), presentation: { label: { x: 300, y: 500, auto_place: false } } }],
    { fsm_groups: { g_busy: group, g_inner: inner } },
  );
  const layout = buildDiagramLayout({ view });

  it("moves the group, its inner groups and states, and pins every automatic label outside it", () => {
    const plan = compositeMove(layout, view, "busy", 40, -24)!;
    expect(plan.groups.g_busy).toMatchObject({ x: 360, y: 136 });
    expect(plan.groups.g_inner).toMatchObject({ x: 520, y: 136 });
    const [first, ...rest] = plan.changes;
    expect(first!.node.kind).toBe("fsm-view");
    expect(first!.presentation.fsm_groups).toEqual(plan.groups);
    const byId = new Map(rest.map((c) => [c.node.id, c.presentation]));
    expect(byId.get("IDLE")).toEqual({ x: 200, y: 136 });
    expect(byId.get("BUSY")).toEqual({ x: 520, y: 136 });
    expect(byId.has("DONE")).toBe(false);
    const box = (id: string) => layout.labels.get(id)!;
    expect(byId.get("e1")!.label).toEqual({ x: box("e1").x + 40, y: box("e1").y - 24, auto_place: false });
    expect(byId.get("e2")!.label).toEqual({ x: box("e2").x, y: box("e2").y, auto_place: false });
    expect(byId.has("e3")).toBe(false);
    const pinned = (first!.presentation.annotation_layouts ?? {}) as Record<string, { auto_place: boolean }>;
    expect(Object.keys(pinned).sort()).toEqual(layout.annotations.map((a) => a.layoutKey).sort());
    expect(compositeMove(layout, view, "busy", 0, 0)).toEqual({ groups: view.fsm!.presentation!.fsm_groups, changes: [] });
  });

  it("keeps the arrows of the control boxes it pins: in place outside the group, moved with it inside", () => {
    const controls = [
      { kind: "reset", label: "rst", display_label: "rst", target: "DONE", edge: "rising", span: span(50, 60) },
      { kind: "recovery", label: "state_q", target: "IDLE", edge: null, span: span(70, 80) },
    ];
    const v = { ...view, fsm: { ...view.fsm!, controls } } as Graphic;
    const before = buildDiagramLayout({ view: v });
    const plan = compositeMove(before, v, "busy", 120, 80)!;
    const after = buildDiagramLayout({ view: v, pending: plan.changes });
    const arrow = (l: typeof before, id: string) => {
      const box = l.annotations.find((a) => a.id === id)!;
      return { x: box.x, y: box.y, origin: box.origin, target: box.target };
    };
    const outside = arrow(before, "control:0");
    expect(arrow(after, "control:0")).toEqual(outside);
    const inside = arrow(before, "control:1");
    const moved = arrow(after, "control:1");
    expect([moved.x, moved.y, ...moved.origin!, ...moved.target!]).toEqual(
      [inside.x + 120, inside.y + 80, inside.origin![0] + 120, inside.origin![1] + 80, inside.target![0] + 120, inside.target![1] + 80].map((n) => expect.closeTo(n, 6)),
    );
  });

  it("refuses a group it cannot move", () => {
    const cases: [string, Record<string, unknown>][] = [
      ["no such group", {}],
      ["a member that is not a state", { g_busy: { ...group, members: ["IDLE", "nowhere"] } }],
      ["a repeated member", { g_busy: { ...group, members: ["IDLE", "IDLE"] } }],
      ["its own parent", { g_busy: { ...group, parent: "g_busy" } }],
      ["an inner group reaching outside", { g_busy: group, g_inner: { ...inner, members: ["DONE"] } }],
      ["a cycle of parents", { g_busy: { ...group, parent: "g_inner" }, g_inner: inner }],
    ];
    for (const [name, groups] of cases) {
      const v = { ...view, fsm: { ...view.fsm!, presentation: { fsm_groups: groups } } };
      expect(compositeMove(buildDiagramLayout({ view: v }), v, "g_busy", 8, 8), name).toBeNull();
    }
  });
});

describe("bundle requests", () => {
  it("answers each of the five outcomes", () => {
    const context = { document: "top.sv", revision: 4, source: "module top; endmodule\n" };
    const edits = [{ span: span(0, 0), text: "// b\n" }];
    const cases: [string, { fresh?: boolean; text?: string; reply?: () => unknown; moved?: boolean; applies?: boolean }, unknown][] = [
      ["stale", { fresh: false }, { ok: false, error: "Source changed. Close and reopen the bundle." }],
      ["other text", { text: "module top2; endmodule\n" }, { ok: false, error: "Source changed. Close and reopen the bundle." }],
      ["other revision", { reply: () => ({ revision: 5, edits }) }, { ok: false, error: "Source changed before the bundle could be applied." }],
      ["moved meanwhile", { moved: true }, { ok: false, error: "Source changed before the bundle could be applied." }],
      ["applied", {}, { ok: true }],
      ["no edits", { reply: () => ({ revision: 4, edits: [] }), applies: false }, { ok: true }],
      ["not applied", { applies: false }, { ok: false, error: "The source edit was not applied. Reopen the bundle and try again." }],
      ["refused", { reply: () => { throw new Error("The bundle is missing or incomplete in this HDL scope."); } }, { ok: false, error: "The bundle is missing or incomplete in this HDL scope." }],
      ["thrown without text", { reply: () => { throw new Error(""); } }, { ok: false, error: "The bundle could not be changed." }],
    ];
    for (const [name, c, outcome] of cases) {
      let revision = 4;
      const sent: unknown[] = [];
      const client = { request: <T,>(request: never): T => {
        sent.push(request);
        if (c.moved) revision = 5;
        return (c.reply ? c.reply() : { revision: 4, edits }) as T;
      } };
      const editor = { text: () => c.text ?? context.source, applyEdits: () => c.applies ?? true };
      expect(bundleRequest({ action: "put" }, context, () => ({ fresh: c.fresh ?? true, document: "top.sv", revision }), client, editor), name).toEqual(outcome);
      if (c.fresh !== false && c.text === undefined) {
        expect(sent, name).toEqual([{ op: "bundle", document: "top.sv", revision: 4, bundle_source: context.source, bundle: { action: "put" } }]);
      }
    }
  });
});

const PIPE = `module pipe_stage #(parameter int W = 8) (
  input  logic         clk,
  input  logic [W-1:0] din,
  output logic [W-1:0] dout
);
  logic [W-1:0] held;
  always_ff @(posedge clk) begin : capture
    held <= din;
  end
  assign dout = held;
endmodule
`;

describe("appearance changes on the real engine", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  const view = (text: string) => {
    const snapshot = derived(client, "pipe.sv", "sv", text);
    return { snapshot, view: structureViews(snapshot).find((v) => v.title === "pipe_stage")! };
  };
  const prepare = (revision: number, request: object) =>
    client.request<{ revision: number; edits: SourceEdit[] }>({ ...request, document: "pipe.sv", revision } as never);
  const context = (v: Graphic, views: Graphic[], sent: PresentationChange[][], message: (t: string | null) => void = () => undefined): PresentationContext => ({
    view: v,
    input: { view: v, views } satisfies LayoutInput,
    grid: 8,
    batch: true,
    message,
    onPresentation: (node, presentation, clear) => (sent.push([{ node, presentation, clear }]), true),
    onPresentations: (changes) => (sent.push([...changes]), true),
  });

  it("writes a moved block's snapped position, and the next view carries it", () => {
    const { snapshot, view: v } = view(PIPE);
    const block = v.nodes.find((n) => n.kind === "region" || n.kind === "block")!;
    const sent: PresentationChange[][] = [];
    expect(applyPresentation(context(v, snapshot.views, sent), block, { x: 523, y: 203 })).toBe(true);
    expect(sent[0]![0]!.presentation).toEqual({ x: 520, y: 200 });
    const built = presentationRequest(v, sent[0]!);
    if (!("request" in built)) throw new Error(built.error);
    const reply = prepare(snapshot.revision, built.request);
    const next = view(applied(PIPE, reply.edits)).view;
    const moved = next.nodes.find((n) => n.label === block.label)!;
    expect(moved.metadata_id).toBe(built.request.presentation!.id);
    expect(buildDiagramLayout({ view: next }).blocks.get(moved.id)).toMatchObject({ x: 520, y: 200 });
  });

  it("moves placed terminals with their block by the same snapped amount, and refuses an unroutable spot", () => {
    const { snapshot, view: v } = view(PIPE);
    const block = v.nodes.find((n) => n.kind === "region" || n.kind === "block")!;
    const terminals = v.nodes.filter((n) => n.label === "clk" || n.label === "din");
    const placed = [
      ...terminals.map((n, k): PresentationChange => ({ node: n, presentation: { x: 80, y: 120 + 80 * k } })),
      { node: block, presentation: { x: 400, y: 160 } },
    ];
    const built = presentationRequest(v, placed);
    if (!("request" in built)) throw new Error(built.error);
    const text = applied(PIPE, prepare(snapshot.revision, built.request).edits);
    const { snapshot: after, view: next } = view(text);
    const layout = buildDiagramLayout({ view: next, views: after.views });
    const moved = next.nodes.find((n) => n.label === block.label)!;
    const sent: PresentationChange[][] = [];
    expect(applyPresentation(context(next, after.views, sent), moved, { x: 403, y: 245 })).toBe(true);
    const byLabel = new Map(sent[0]!.map((c) => [c.node.label, c.presentation]));
    expect(byLabel.get(moved.label)).toEqual({ x: 400, y: 248 });
    for (const t of ["clk", "din"]) {
      const id = next.nodes.find((n) => n.label === t)!.id;
      const at = layout.ports.get(id)!;
      expect(byLabel.get(t), t).toEqual({ x: at.x, y: at.y + 88 });
    }
    // Over a terminal's own spot, its wire has nowhere to go.
    const messages: (string | null)[] = [];
    const din = layout.ports.get(next.nodes.find((n) => n.label === "din")!.id)!;
    const refused: PresentationChange[][] = [];
    const ctx = { ...context(next, after.views, refused, (t) => messages.push(t)), batch: false };
    expect(applyPresentation(ctx, moved, { x: din.x, y: din.y })).toBe(false);
    expect(refused).toEqual([]);
    expect(messages).toEqual([UNROUTABLE]);
  });

  it("moves a block with a whole wire: the terminal follows, the wire's corners are stored shifted, and the engine takes it", () => {
    const { snapshot, view: v } = view(PIPE);
    // The terminal stands below the block, so its wire has corners.
    const terminal = v.nodes.find((n) => n.label === "din")!;
    const layout = buildDiagramLayout({ view: v, views: snapshot.views, pending: [{ node: terminal, presentation: { x: 80, y: 480 } }] });
    const block = v.nodes.find((n) => n.label === "capture")!;
    const din = layout.routes.find((w) => w.edge.label === "din")!;
    const plan = structureMove(layout, v, [{ kind: "node", id: block.id }, { kind: "wire", id: din.edge.id }], 21, -13, 8)!;
    const byId = new Map(plan.changes.map((c) => [c.node.id, c.presentation]));
    const b = layout.blocks.get(block.id)!, t = layout.ports.get(din.fromOwner)!;
    expect(byId.get(block.id)).toMatchObject({ x: b.x + 24, y: b.y - 16 });
    expect(byId.get(din.fromOwner)).toEqual({ x: t.x + 24, y: t.y - 16 });
    const corners = (byId.get(block.id)!.routes as Record<string, { points: number[][] }>).din!.points;
    expect(corners.length).toBeGreaterThan(0);
    expect(corners.every(([x, y]) => (x! - 24) % 8 === 0 && (y! + 16) % 8 === 0)).toBe(true);
    const built = presentationRequest(v, plan.changes);
    if (!("request" in built)) throw new Error(built.error);
    const next = view(applied(PIPE, prepare(snapshot.revision, built.request).edits));
    const after = buildDiagramLayout({ view: next.view, views: next.snapshot.views });
    expect(after.blocks.get(next.view.nodes.find((n) => n.label === block.label)!.id)).toMatchObject({ x: b.x + 24, y: b.y - 16 });
    expect(after.routes.find((w) => w.edge.label === "din")!.route?.points).toEqual(corners);
    for (const [name, items] of [
      ["a transition", [{ kind: "transition", id: "e1" }]],
      ["a waypoint that moved", [{ kind: "point", wire: din.edge.id, index: 0, position: [1, 1] }]],
      ["a missing node", [{ kind: "node", id: "nowhere" }]],
    ] as const) expect(structureMove(layout, v, items, 8, 8, 8), name).toBeNull();
  });

  it("removes one stored route and changes another of the same block in one edit", () => {
    const { snapshot, view: v } = view(PIPE);
    const layout = buildDiagramLayout({ view: v, views: snapshot.views });
    const wire = (l: typeof layout, label: string) => l.routes.find((w) => w.edge.label === label)!;
    const both = mergeByNode([
      ...routeChanges(layout, v, wire(layout, "clk"), { signal: "clk", points: [[200, 40], [240, 40]] })!,
      ...routeChanges(layout, v, wire(layout, "din"), { signal: "din", points: [[200, 80], [240, 80]] })!,
    ]);
    const send = (from: { snapshot: typeof snapshot; view: Graphic }, source: string, changes: PresentationChange[]) => {
      const built = presentationRequest(from.view, changes);
      if (!("request" in built)) throw new Error(built.error);
      const text = applied(source, prepare(from.snapshot.revision, built.request).edits);
      const next = view(text);
      return { ...next, text, layout: buildDiagramLayout({ view: next.view, views: next.snapshot.views }) };
    };
    const stored = send({ snapshot, view: v }, PIPE, both);
    expect([wire(stored.layout, "clk").route?.points, wire(stored.layout, "din").route?.points]).toEqual([[[200, 40], [240, 40]], [[200, 80], [240, 80]]]);
    const changed = mergeByNode([
      ...routeChanges(stored.layout, stored.view, wire(stored.layout, "din"), null)!,
      ...routeChanges(stored.layout, stored.view, wire(stored.layout, "clk"), { signal: "clk", points: [[200, 24], [248, 24]] })!,
    ]);
    expect(changed).toHaveLength(1);
    const after = send(stored, stored.text, changed).layout;
    expect([wire(after, "clk").route?.points, wire(after, "din").route ?? null]).toEqual([[[200, 24], [248, 24]], null]);
  });

  it("stores a bundle route under its connection key, giving the end blocks identities first", () => {
    const text = `module link (
  input  logic clk,
  input  logic [3:0] a,
  output logic [3:0] q
);
  logic [3:0] s;
  logic v;
  always_ff @(posedge clk) begin : stage_a
    s <= a;
    v <= |a;
  end
  always_ff @(posedge clk) begin : stage_b
    q <= v ? s : '0;
  end
endmodule
`;
    const { source, snapshot } = withBundle(client, "link.sv", text, { id: "payload", name: "Payload", members: [{ name: "s", signal: "s" }, { name: "v", signal: "v" }] });
    const v = structureViews(snapshot)[0]!;
    const layout = buildDiagramLayout({ view: v, views: snapshot.views, batchPresentation: true });
    const wire = layout.bundleRoutes.find((w) => w.editable)!;
    const changes = routeChanges(layout, v, wire, { ...wire.route ?? { signal: "bundle:payload" }, signal: "bundle:payload", points: [[400, 40], [600, 40]] })!;
    const named = changes.filter((c) => c.identity);
    expect(named.length).toBeGreaterThan(0);
    expect(named.every((c) => !c.node.metadata_id && Object.keys(c.presentation).length === 0)).toBe(true);
    const built = presentationRequest(v, changes);
    if (!("request" in built)) throw new Error(built.error);
    expect(built.request.op).toBe("bundle_presentation");
    expect(built.request.bundle_presentations).toHaveLength(1);
    const reply = client.request<{ revision: number; edits: SourceEdit[] }>({ ...built.request, document: "link.sv", revision: snapshot.revision } as never);
    const after = derived(client, "link.sv", "sv", applied(source, reply.edits));
    const next = structureViews(after)[0]!;
    const stored = buildDiagramLayout({ view: next, views: after.views, batchPresentation: true }).bundleRoutes[0]!;
    expect(stored.route?.points).toEqual([[400, 40], [600, 40]]);
  });

  it("stores a wire route on the receiving node and pins the automatic terminal it leaves", () => {
    const { snapshot, view: v } = view(PIPE);
    const layout = buildDiagramLayout({ view: v, views: snapshot.views });
    const wire = layout.routes.find((w) => w.edge.label === "dout" && w.editable)!;
    const changes = routeChanges(layout, v, wire, { signal: "dout", points: [[600, 40], [640, 40]] })!;
    const built = presentationRequest(v, changes);
    if (!("request" in built)) throw new Error(built.error);
    const next = view(applied(PIPE, prepare(snapshot.revision, built.request).edits));
    const after = buildDiagramLayout({ view: next.view, views: next.snapshot.views });
    const stored = after.routes.find((w) => w.edge.label === "dout")!;
    expect(stored.route?.points).toEqual([[600, 40], [640, 40]]);
    for (const end of [wire.fromOwner, wire.node]) {
      if (!layout.automaticPorts.has(end)) continue;
      expect(after.automaticPorts.has(end)).toBe(false);
      expect(after.ports.get(end)).toEqual(layout.ports.get(end));
    }
  });
});
