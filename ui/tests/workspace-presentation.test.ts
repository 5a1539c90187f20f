// Appearance changes through the workspace on the real engine: the selected view's changes are
// written into the source and the next stage-4 view carries them; a nested machine's changes go
// to its parent's record as one edit; every refusal keeps the text and shows the engine's sentence.
import { describe, expect, it } from "vitest";
import type { MachineView } from "../src/diagram/fsm-views.ts";
import { buildDiagramLayout } from "../src/diagram/layout.ts";
import { compositeMove, machineNode, type PresentationChange } from "../src/diagram/presentation.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { bundleEditingNeedsUpdate } from "../src/workspace/session.ts";
import { realSession } from "./support/real-session.ts";

const ARBITER = `package arb_pkg;
  typedef enum logic [1:0] {IDLE, GRANT, HOLD, DRAIN} arb_state_t;
endpackage

module arbiter import arb_pkg::*; #(parameter int unsigned HOLD_CYCLES = 4) (
  input  logic clk,
  input  logic rst,
  input  logic req,
  input  logic last,
  output logic gnt
);
  arb_state_t state, state_next;
  logic [$clog2(HOLD_CYCLES+1)-1:0] held;

  always_ff @(posedge clk) begin : state_reg
    if (rst) begin
      state <= IDLE;
      held  <= '0;
    end else begin
      state <= state_next;
      held  <= (state == HOLD) ? held + 1'b1 : '0;
    end
  end

  always_comb begin : next_state_logic
    state_next = state;
    gnt = 1'b0;
    unique case (state)
      IDLE: begin
        if (req) state_next = GRANT;
      end
      GRANT: begin
        gnt = 1'b1;
        state_next = HOLD;
      end
      HOLD: begin
        gnt = 1'b1;
        if (last || held == HOLD_CYCLES[$bits(held)-1:0]) state_next = DRAIN;
      end
      DRAIN: state_next = IDLE;
    endcase
  end
endmodule
`;

async function opened(text: string) {
  const s = await realSession([{ id: "arbiter.sv", name: "arbiter.sv", language: "sv", text }]);
  const settle = async () => {
    await s.loop.drain();
    s.session.takeSnapshot(s.intake.get());
    expect(analysisCurrent(s.intake.get())).toBe(true);
  };
  s.session.activateDocument("arbiter.sv");
  await settle();
  const select = (find: (v: Graphic) => boolean) => {
    const view = s.session.get().diagrams.find(find)!;
    s.session.update({ selectedDiagram: view.id });
    return view;
  };
  return { ...s, settle, select };
}

const machineOf = (v: Graphic) => v.kind === "fsm" && !(v as MachineView).fsm_child;

describe("appearance changes through the workspace", () => {
  it("writes a state's position, and the next view carries it", async () => {
    const { session, settle, select } = await opened(ARBITER);
    const view = select(machineOf);
    const grant = view.nodes.find((n) => n.label === "GRANT")!;
    expect(session.presentationEdit([{ node: grant, presentation: { x: 320, y: 160 } }])).toBe(true);
    await settle();
    const next = session.get().diagrams.find(machineOf)!;
    expect(next.id).toBe(session.get().selectedDiagram);
    expect(next.nodes.find((n) => n.label === "GRANT")!.presentation).toMatchObject({ x: 320, y: 160 });
  });

  it("sends two state moves of a nested machine as one edit of the parent's record", async () => {
    const { session, settle, select, sent } = await opened(ARBITER);
    const top = select(machineOf);
    const at = (label: string) => top.nodes.find((n) => n.label === label)!;
    const [grant, hold] = [at("GRANT"), at("HOLD")];
    const nest: PresentationChange = {
      node: machineNode(top),
      presentation: {
        fsm_groups: { m_busy: { name: "busy", members: [grant.id, hold.id], x: 400, y: 240, width: 480, height: 280 } },
        fsm_children: { m_busy: { machine_uid: "m_busy", name: "busy", state: "state", nodes: { [grant.id]: { x: 0, y: 0 }, [hold.id]: { x: 240, y: 0 } }, edges: {} } },
      },
    };
    expect(session.presentationEdit([nest])).toBe(true);
    await settle();
    const nested = select((v) => (v as MachineView).fsm_child?.machine_uid === "m_busy") as MachineView;
    sent.length = 0;
    const inner = (id: string) => nested.nodes.find((n) => n.id === id)!;
    expect(session.presentationEdit([
      { node: inner(grant.id), presentation: { x: 40, y: 80 } },
      { node: inner(hold.id), presentation: { x: 280, y: 80 } },
    ])).toBe(true);
    const request = sent.find((r) => r.op === "presentation") as unknown as { presentation?: unknown; presentations?: unknown };
    expect(request.presentations).toBeUndefined();
    expect(request.presentation).toMatchObject({ node: top.title, transition: false });
    await settle();
    const child = session.get().diagrams.find((v) => (v as MachineView).fsm_child?.machine_uid === "m_busy")!;
    expect(child.nodes.find((n) => n.id === grant.id)!.presentation).toMatchObject({ x: 40, y: 80 });
    expect(child.nodes.find((n) => n.id === hold.id)!.presentation).toMatchObject({ x: 280, y: 80 });
  });

  it("moves a composite group in one request the engine takes, pinning what lies outside", async () => {
    const { session, settle, select } = await opened(ARBITER);
    let top = select(machineOf);
    const ids = ["GRANT", "HOLD"].map((label) => top.nodes.find((n) => n.label === label)!.id);
    const group = { name: "busy", members: ids, x: 400, y: 240, width: 480, height: 280 };
    expect(session.presentationEdit([{ node: machineNode(top), presentation: { fsm_groups: { g_busy: group } } }])).toBe(true);
    await settle();
    top = select(machineOf);
    const plan = compositeMove(buildDiagramLayout({ view: top, views: session.get().diagrams }), top, "g_busy", 48, 24)!;
    expect(plan.changes.length).toBeGreaterThan(2);
    expect(session.presentationEdit(plan.changes)).toBe(true);
    await settle();
    const moved = session.get().diagrams.find(machineOf)!;
    expect((moved.fsm!.presentation!.fsm_groups as Record<string, unknown>).g_busy).toMatchObject({ x: 448, y: 264 });
    const before = buildDiagramLayout({ view: top, views: session.get().diagrams });
    const after = buildDiagramLayout({ view: moved, views: session.get().diagrams });
    for (const id of ids) expect(after.blocks.get(id)).toMatchObject({ x: before.blocks.get(id)!.x + 48, y: before.blocks.get(id)!.y + 24 });
    // Labels of transitions outside the group stay where they stood (the engine keeps a tenth).
    for (const e of top.edges.filter((e) => !ids.includes(e.from) || !ids.includes(e.to))) {
      const [a, b] = [before.labels.get(e.id)!, after.labels.get(e.id)!];
      expect(Math.hypot(a.x - b.x, a.y - b.y), e.label).toBeLessThan(0.1);
    }
  });

  it("keeps the text and shows the engine's sentence for each refusal", async () => {
    const { session, settle, select } = await opened(ARBITER);
    const client = session.engines!.client;
    let view = select(machineOf);
    expect(session.presentationEdit([{ node: view.nodes[0]!, presentation: { x: 80, y: 80 } }])).toBe(true);
    await settle();
    view = select(machineOf);
    const placed = view.nodes.find((n) => n.metadata_id)!;
    const other = view.nodes.find((n) => !n.metadata_id)!;
    const refusals: [PresentationChange, string][] = [
      [{ node: other, presentation: { width: 20000, height: 80 } }, "Diagram object dimensions must be between 16 and 10000."],
      [{ node: other, presentation: { x: 8, y: 8 }, identity: placed.metadata_id! }, "The diagram object identity is already used."],
    ];
    for (const [change, sentence] of refusals) {
      const before = session.activeDocument()!.text;
      session.showError(null);
      expect(session.presentationEdit([change]), sentence).toBe(false);
      expect(session.get().error).toBe(sentence);
      expect(session.activeDocument()!.text).toBe(before);
    }
    // What the page never sends, refused by the engine all the same: two edits of one object, an old revision.
    const { revision } = session.get();
    const edit = { transition: false, graphic: "fsm:state", graphic_span: view.span, node: placed.label, node_span: placed.span, id: placed.metadata_id, presentation: { x: 16 }, clear: [] };
    const ask = (request: object) => {
      try {
        client.request({ op: "presentation", document: "arbiter.sv", ...request } as never);
        return "accepted";
      } catch (error) {
        return (error as Error).message;
      }
    };
    expect(ask({ revision, presentations: [edit, { ...edit, presentation: { y: 16 } }] })).toBe("A diagram presentation batch cannot edit the same object twice.");
    expect(ask({ revision: revision! - 1, presentation: edit })).toBe("The source changed. Select the diagram object again.");
    // The page merges them into one.
    expect(session.presentationEdit([{ node: placed, presentation: { x: 16 } }, { node: placed, presentation: { y: 16 } }])).toBe(true);
  });

  it("tells an engine without whole-bundle editing apart from its other refusals", async () => {
    const { session, select } = await opened(ARBITER);
    const view = select(machineOf);
    const engines = session.engines!;
    const old = { request: (request: { op: string }) => { throw new Error(`Unknown operation: ${request.op}`); } };
    session.attachEngines({ ...engines, client: old as never });
    const bundle = { id: "bundle:payload", kind: "bundle", label: "Payload", span: view.span };
    const before = session.activeDocument()!.text;
    expect(session.presentationEdit([{ node: bundle, presentation: { x: 80, y: 80 } }])).toBe(false);
    expect(session.get().error).toBe(bundleEditingNeedsUpdate);
    expect(session.presentationEdit([{ node: view.nodes[0]!, presentation: { x: 80, y: 80 } }])).toBe(false);
    expect(session.get().error).toBe("Unknown operation: presentation");
    expect(session.activeDocument()!.text).toBe(before);
  });
});
