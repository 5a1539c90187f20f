// @vitest-environment node
// State-machine layout on the real engine's views: the example controllers and a 40-state
// machine written as the benchmark core writes its blocks lay out clear of every state, and a
// nested machine stored through "presentation" appears after its parent.
import { beforeAll, describe, expect, it } from "vitest";
import { boxesNear } from "../src/diagram/fsm-labels.ts";
import { machineLayout } from "../src/diagram/fsm-layout.ts";
import { machineViews } from "../src/diagram/fsm-views.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { fetchEngine } from "./support/engines.ts";
import { benchMachine } from "./support/machines.ts";

function derived(client: EngineClient, document: string, language: Language, text: string): Snapshot {
  client.request({ op: "open", document, language, text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision: 0 });
  return snapshot!;
}

const machines = (snapshot: Snapshot) => snapshot.views.filter((v) => v.kind === "fsm");

/** Every label with text and every annotation box keeps 8 units from every state. */
function expectClear(view: Graphic) {
  const layout = machineLayout(view);
  const boxes = [...[...layout.labels.values()].filter((l) => l.width > 0), ...layout.annotations];
  for (const box of boxes) for (const s of layout.states.values()) expect(boxesNear(box, s, 8), `${view.title}: ${JSON.stringify(box)}`).toBe(false);
  return layout;
}

describe("state-machine layout of the engine's views", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  it.each(basicExamples.filter((e) => e.name.startsWith("controller")).map((e) => [e.name, e] as const))("lays out the %s example clear of its states", (_, example) => {
    const [view] = machines(derived(client, example.name, example.language, example.text));
    const layout = expectClear(view!);
    expect(layout.states.size).toBe(3);
    expect(layout.labels.size).toBe(view!.edges.length);
    expect(layout.annotations.some((a) => a.kind === "control" && a.rows[0]!.label.includes("rst_n"))).toBe(true);
    for (const edge of view!.edges) expect(layout.curves.get(edge.id)!.path).toMatch(/^M/);
  });

  it("lays out a 40-state machine of the benchmark core clear of its states", () => {
    const snapshot = derived(client, "core.sv", "sv", benchMachine(40));
    const view = machines(snapshot).find((v) => v.nodes.length >= 40)!;
    expect(view.edges.length).toBe(80);
    const layout = expectClear(view);
    expect(layout.annotations.length).toBeGreaterThan(40);
  });

  it("shows a nested machine stored through presentation after its parent", () => {
    const example = basicExamples.find((e) => e.name === "controller.sv")!;
    const before = derived(client, "nested.sv", "sv", example.text);
    const [view] = machines(before);
    const record = {
      machine_uid: "busy_phase",
      name: "Busy phase",
      state: view!.fsm!.state,
      nodes: { RUN: { x: 0, y: 0 }, FINISH: { x: 240, y: 0 } },
      edges: {},
    };
    const group = { name: "Busy", members: ["RUN", "FINISH"], x: 500, y: 300, width: 420, height: 220 };
    const prepared = client.request<{ revision: number; edits: { span: { start: number; end: number }; text: string }[] }>({
      op: "presentation",
      document: "nested.sv",
      revision: 0,
      presentation: {
        graphic: `fsm:${view!.fsm!.state}`,
        graphic_span: view!.span,
        node: view!.title,
        node_span: view!.span,
        id: "machine_layout",
        presentation: { fsm_children: { busy_phase: record }, fsm_groups: { busy_phase: group } },
      },
    });
    const result = client.request<{ revision: number }>({
      op: "edit",
      document: "nested.sv",
      revision: prepared.revision,
      changes: prepared.edits.map((e) => ({ from: e.span.start, to: e.span.end, insert: e.text })),
    });
    let after: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) after = client.request<Snapshot>({ op: "derive", document: "nested.sv", revision: result.revision });
    const shown = machineViews(after!.views);
    const at = shown.findIndex((v) => v.kind === "fsm" && !("fsm_child" in v));
    const parent = shown[at]!;
    const child = shown[at + 1]!;
    expect(child.title).toBe(`${parent.title} · Busy phase`);
    expect(child.id).toBe(`${parent.id}:fsm-child:busy_phase`);
    expect(child.nodes.map((n) => n.id).sort()).toEqual(["FINISH", "RUN"]);
    expect(child.edges.map((e) => [e.from, e.to])).toEqual([["RUN", "FINISH"]]);
    // The group's members stand inside the group as the nested record arranges them.
    const run = parent.nodes.find((n) => n.id === "RUN")!.presentation!;
    const finish = parent.nodes.find((n) => n.id === "FINISH")!.presentation!;
    expect(finish.y).toBe(run.y);
    expect((run.x as number) < 500 && (finish.x as number) > 500).toBe(true);
    expectClear(parent);
  });
});
