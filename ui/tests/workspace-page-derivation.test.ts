// @vitest-environment node
// The page instance's derivation ahead of its preparations, on the real engine: later tasks
// derive the revision the worker is deriving, one stage each, at most once per revision and only
// while it is still the current one; the next preparation finds the document derived and
// answers what it answers without that derivation.
import { describe, expect, it, vi } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { deriveAheadStep, PageDerivation, PreparationWarmUp, urgentTask } from "../src/workspace/page-derivation.ts";
import { fetchEngine } from "./support/engines.ts";

const core = `package cfg_pkg;
  typedef enum logic [1:0] {IDLE, LOAD, RUN} mode_e;
endpackage

module sequencer
  import cfg_pkg::*;
(
  input  logic clk,
  input  logic rst_n,
  input  logic go,
  output logic busy
);
  mode_e state_q, state_d;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state_q <= IDLE;
    else        state_q <= state_d;
  always_comb begin
    state_d = state_q;
    unique case (state_q)
      IDLE: if (go) state_d = LOAD;
      LOAD: state_d = RUN;
      RUN:  if (!go) state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end
  assign busy = state_q != IDLE;
endmodule
`;

async function opened(text = core) {
  const client = await EngineClient.create(fetchEngine);
  const sent: EngineRequest[] = [];
  const engine = {
    request<T>(request: EngineRequest): T {
      sent.push(request);
      return client.request<T>(request);
    },
  };
  client.request({ op: "project", sources: [{ document: "core.sv", language: "sv", text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: "core.sv" });
  // One derivation step at stage 4 changes nothing: its snapshot shows how far the document is.
  const stage = (at = revision) => client.request<Snapshot>({ op: "derive", document: "core.sv", revision: at }).stage;
  return { client, engine, sent, revision, stage };
}

const reconcile = (engine: { request<T>(request: EngineRequest): T }, revision: number) =>
  JSON.stringify(engine.request({ op: "reconcile_metadata", document: "core.sv", revision }));

/** A scheduler whose tasks run when the test says. */
function manual() {
  const tasks: { run: () => void; cancelled: boolean }[] = [];
  const schedule = (run: () => void) => {
    const task = { run, cancelled: false };
    tasks.push(task);
    return () => {
      task.cancelled = true;
    };
  };
  const runAll = () => {
    for (const task of tasks.splice(0)) if (!task.cancelled) task.run();
  };
  return { schedule, runAll, waiting: () => tasks.filter((t) => !t.cancelled).length };
}

describe("the page instance's derivation ahead of its preparations", () => {
  it("derives the current revision a stage at a time to completion and refuses a stale one", async () => {
    const { client, revision, stage } = await opened();
    expect(deriveAheadStep(client, "core.sv", revision + 1)).toBeNull();
    expect(deriveAheadStep(client, "nope.sv", revision)).toBeNull();
    const reached: (number | null)[] = [];
    for (let k = 0; k < 5; k++) reached.push(deriveAheadStep(client, "core.sv", revision));
    expect(reached).toEqual([1, 2, 3, 4, 4]);
    expect(stage()).toBe(4);
  });

  it("runs one stage per task, only while that revision is current", async () => {
    const { engine, sent, revision, stage } = await opened();
    const first = manual();
    const next = manual();
    const derivation = new PageDerivation(first.schedule, next.schedule);
    let current = { document: "core.sv" as string | null, revision: revision as number | null };
    derivation.ahead(engine, "core.sv", revision, () => current);
    derivation.ahead(engine, "core.sv", revision, () => current);
    expect(first.waiting()).toBe(1);
    // A newer revision arrived before the task ran: the older task sends nothing.
    current = { document: "core.sv", revision: revision + 1 };
    first.runAll();
    expect(sent).toEqual([]);
    expect(next.waiting()).toBe(0);
    current = { document: "core.sv", revision };
    derivation.ahead(engine, "core.sv", revision, () => current);
    first.runAll();
    // Each task one stage, the next one waiting for its own task.
    for (let k = 1; k < 4; k++) {
      expect(sent.length).toBe(k);
      expect(next.waiting()).toBe(1);
      next.runAll();
    }
    expect(sent).toEqual(Array.from({ length: 4 }, () => ({ op: "derive_ahead", document: "core.sv", revision })));
    expect(next.waiting()).toBe(0);
    expect(stage()).toBe(4);
    // Done: the same revision is not asked again, unless another document changed; a
    // preparation's own derivation counts as done.
    derivation.ahead(engine, "core.sv", revision, () => current);
    expect(first.waiting()).toBe(0);
    derivation.ahead(engine, "core.sv", revision, () => current, true);
    expect(first.waiting()).toBe(1);
    derivation.cancel();
    derivation.ahead(engine, "other.sv", 3, () => current);
    derivation.derived("other.sv", 3);
    expect(first.waiting()).toBe(0);
  });

  it("leaves the tidying's answer as it is without it", async () => {
    const ahead = await opened();
    const plain = await opened();
    const later = manual();
    const derivation = new PageDerivation(later.schedule, later.schedule);
    derivation.ahead(ahead.engine, "core.sv", ahead.revision, () => ({ document: "core.sv", revision: ahead.revision }));
    while (later.waiting() > 0) later.runAll();
    expect(ahead.sent.length).toBe(4);
    const answer = reconcile(ahead.client, ahead.revision);
    expect(answer).toContain('"edits":[{');
    expect(answer).toBe(reconcile(plain.client, plain.revision));
  });

  it("drops the older revision's stages when an edit comes and answers at the new revision", async () => {
    const edit = (revision: number): EngineRequest => ({ op: "edit", document: "core.sv", revision, changes: [{ from: 0, to: 0, insert: "// edited\n" }] });
    const ahead = await opened();
    const plain = await opened();
    const later = manual();
    const derivation = new PageDerivation(later.schedule, later.schedule);
    let current = { document: "core.sv" as string | null, revision: ahead.revision as number | null };
    derivation.ahead(ahead.engine, "core.sv", ahead.revision, () => current);
    later.runAll();
    later.runAll();
    expect(ahead.sent.length).toBe(2);
    // The edit reaches the engine, then the page asks for its revision: the older run stops.
    const { revision } = ahead.client.request<{ revision: number }>(edit(ahead.revision));
    current = { document: "core.sv", revision };
    derivation.ahead(ahead.engine, "core.sv", revision, () => current);
    expect(later.waiting()).toBe(1);
    while (later.waiting() > 0) later.runAll();
    expect(ahead.sent.filter((r) => (r as { revision?: number }).revision === ahead.revision).length).toBe(2);
    expect(ahead.sent.filter((r) => (r as { revision?: number }).revision === revision).length).toBe(4);
    expect(ahead.stage(revision)).toBe(4);
    plain.client.request(edit(plain.revision));
    const answer = reconcile(ahead.client, revision);
    expect(answer).toContain(`"revision":${revision}`);
    expect(answer).toBe(reconcile(plain.client, revision));
  });
});

describe("the page instance's preparation warm-up", () => {
  it("prepares one block move once per page, drops its edits and skips a revision no longer current", async () => {
    const { client, engine, sent, revision } = await opened();
    const views = client.request<Snapshot>({ op: "analyze", document: "core.sv" }).views;
    const later = manual();
    const warmUp = new PreparationWarmUp(later.schedule);
    let current = { document: "core.sv" as string | null, revision: revision as number | null };
    // Edited before the task ran: nothing is sent, and the next diagrams ask again.
    warmUp.warm(engine, "core.sv", revision, views, () => ({ document: "core.sv", revision: revision + 1 }));
    later.runAll();
    expect(sent).toEqual([]);
    warmUp.warm(engine, "core.sv", revision, views, () => current);
    warmUp.warm(engine, "core.sv", revision, views, () => current);
    expect(later.waiting()).toBe(1);
    later.runAll();
    expect(sent.map((r) => r.op)).toEqual(["presentation"]);
    expect(sent[0]).toMatchObject({ document: "core.sv", revision, presentation: { graphic: expect.any(String), presentation: { x: 0, y: 0 } } });
    // A real preparation, answered with edits the page does not apply.
    const reply = client.request<{ edits: unknown[] }>(sent[0]!);
    expect(reply.edits.length).toBeGreaterThan(0);
    expect(client.request<{ text: string; revision: number }>({ op: "source", document: "core.sv" })).toMatchObject({ text: core, revision });
    current = { document: "core.sv", revision: revision + 1 };
    warmUp.warm(engine, "core.sv", revision + 1, views, () => current);
    expect(later.waiting()).toBe(0);
  });
});

describe("a task ahead of the page's other waiting tasks", () => {
  it("goes to the browser's ranked scheduler where there is one, can be cancelled, and reports what it throws", async () => {
    const posted: { task: () => void; priority: string; signal: AbortSignal }[] = [];
    const reported: unknown[] = [];
    const scheduler = {
      postTask(task: () => void, options: { priority: string; signal: AbortSignal }) {
        posted.push({ task, ...options });
        return new Promise<void>(() => undefined);
      },
    };
    vi.stubGlobal("scheduler", scheduler);
    vi.stubGlobal("reportError", (error: unknown) => reported.push(error));
    try {
      const ran: number[] = [];
      urgentTask(() => ran.push(1));
      const cancel = urgentTask(() => ran.push(2));
      urgentTask(() => {
        throw new Error("late fault");
      });
      cancel();
      expect(posted.map((p) => [p.priority, p.signal.aborted])).toEqual([["user-blocking", false], ["user-blocking", true], ["user-blocking", false]]);
      // The browser runs what was not cancelled.
      for (const p of posted) if (!p.signal.aborted) p.task();
      expect(ran).toEqual([1]);
      expect(reported.map((e) => (e as Error).message)).toEqual(["late fault"]);
    } finally {
      vi.unstubAllGlobals();
    }
    // Without one, the next task.
    const ran: number[] = [];
    urgentTask(() => ran.push(1));
    expect(ran).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(ran).toEqual([1]);
  });
});
