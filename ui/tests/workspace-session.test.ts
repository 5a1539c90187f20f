// The workspace session on the real engine: the page instance and the worker get the same requests,
// activation sends "project" only when the sources moved, tidying runs once per revision, and a
// multi-document undo is refused once a related file moved on.
import { describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import { applyEditsToText } from "../src/editor/offset-map.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { analysisCurrent, emptyIntake } from "../src/workspace/intake.ts";
import { relatedFileChanged, WorkspaceSession } from "../src/workspace/session.ts";
import { fetchEngine } from "./support/engines.ts";
import { realSession } from "./support/real-session.ts";

const pkg = `package bus_pkg;
  typedef struct packed {
    logic [7:0] addr;
    logic [31:0] data;
  } bus_req_t;
endpackage
`;

const master = `module bus_master
  import bus_pkg::*;
(
  input  logic     clk,
  input  logic     rst_n,
  output bus_req_t req
);
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) req <= '0;
    else        req.addr <= req.addr + 8'd1;
  end
endmodule
`;

const arbiter = `module arbiter (
  input  logic clk,
  input  logic rst_n,
  input  logic req,
  output logic grant
);
  typedef enum logic [1:0] {IDLE, WAIT, GRANT} state_t;
  state_t state_q, state_d;

  always_comb begin
    state_d = state_q;
    unique case (state_q)
      IDLE:  if (req) state_d = WAIT;
      WAIT:  state_d = GRANT;
      GRANT: if (!req) state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state_q <= IDLE;
    else        state_q <= state_d;

  assign grant = state_q == GRANT;
endmodule
`;

const doc = (id: string, text: string): WorkspaceDocument => ({ id, name: id, language: "sv", text });

/** Types one character at a source offset, as the editor reports a keystroke. */
function type(session: WorkspaceSession, at: number, character: string): boolean {
  const text = session.activeDocument()!.text;
  return session.acceptEdit([{ from: at, to: at, insert: character }], text.slice(0, at) + character + text.slice(at));
}

describe("the workspace session on the real engine", () => {
  it("sends one keystroke as one edit to the page instance and the same to the worker", async () => {
    const { session, sent, posted, ops, clear } = await realSession(basicExamples.map((example) => ({ ...example })));
    expect(session.activateDocument("example-sv")).toBe(true);
    expect(ops()).toEqual(["project", "source"]);
    expect(posted.map((request) => request.op)).toEqual(["project", "source"]);
    clear();
    const before = session.get().revision!;
    const at = session.activeDocument()!.text.indexOf("endmodule");
    expect(type(session, at, "\n")).toBe(true);
    expect(sent).toEqual([{ op: "edit", document: "example-sv", revision: before, changes: [{ from: at, to: at, insert: "\n" }] }]);
    expect(posted).toEqual(sent);
    expect(session.get().revision).toBe(before + 1);
    expect(session.activeDocument()!.text.slice(at, at + 10)).toBe("\nendmodule");
  });

  it("sends 'project' with every file when one is added, then only 'source' when switching", async () => {
    const { session, ops, clear, posted } = await realSession([doc("bus_pkg.sv", pkg)]);
    session.activateDocument("bus_pkg.sv");
    clear();
    session.addDocuments([doc("bus_master.sv", master)], "bus_master.sv");
    expect(ops()).toEqual(["project", "source"]);
    expect(posted[0]).toEqual({
      op: "project",
      sources: [
        { document: "bus_pkg.sv", language: "sv", text: pkg },
        { document: "bus_master.sv", language: "sv", text: master },
      ],
    });
    clear();
    session.activateDocument("bus_pkg.sv");
    session.activateDocument("bus_master.sv");
    type(session, 0, " ");
    session.activateDocument("bus_pkg.sv");
    expect(ops()).toEqual(["source", "source", "edit", "source"]);
    expect(posted.map((request) => request.op)).toEqual(["source", "source", "edit", "source"]);
  });

  it("refuses an edit at a stale revision with the engine's sentence and keeps the text", async () => {
    const { session } = await realSession([doc("bus_master.sv", master)]);
    session.activateDocument("bus_master.sv");
    session.update({ revision: 7 });
    expect(type(session, 0, " ")).toBe(false);
    expect(session.get().error).toMatch(/^Revision conflict: expected \d+, received 7/);
    expect(session.activeDocument()!.text).toBe(master);
  });

  it("tidies at most once per revision, also when a snapshot arrives twice", async () => {
    const { session, ops, clear, loop, intake, records } = await realSession([doc("bus_master.sv", master)]);
    session.activateDocument("bus_master.sv");
    await loop.drain();
    expect(analysisCurrent(intake.get())).toBe(true);
    clear();
    session.tidyIfDue();
    session.tidyIfDue();
    // The same stage-4 record again.
    intake.receive(records[records.length - 1]!);
    session.tidyIfDue();
    expect(ops()).toEqual(["reconcile_metadata"]);
    type(session, 0, " ");
    session.tidyIfDue();
    await loop.drain();
    session.tidyIfDue();
    session.tidyIfDue();
    expect(ops()).toEqual(["reconcile_metadata", "edit", "reconcile_metadata"]);
  });

  it("asks for the tidy at once, prepares its edits in the editor in the next task and applies them in the one after, the page drawn as after them meanwhile", async () => {
    const tasks: (() => void)[] = [];
    const schedule = (task: () => void) => {
      tasks.push(task);
      return () => tasks.splice(tasks.indexOf(task) >>> 0, 1);
    };
    const next = () => tasks.shift()!();
    const ready = async (loop: { drain(): Promise<void> }, intake: { get(): Parameters<typeof analysisCurrent>[0] }) => {
      await loop.drain();
      expect(analysisCurrent(intake.get())).toBe(true);
    };
    // State names the engine has no record for yet: the first tidy writes their ids.
    const tidied = async () => {
      const { session, ops, clear, loop, intake } = await realSession([doc("arbiter.sv", arbiter)]);
      session.activateDocument("arbiter.sv");
      await ready(loop, intake);
      clear();
      const prepared: (readonly SourceEdit[])[] = [];
      session.attachEditor({ ...session.editor!, prepareEdits: (edits) => void prepared.push(edits) });
      return { session, ops, loop, intake, prepared };
    };

    // The answer at once, the editor's next state in the next task, its edits in the one after; a
    // tidy with nothing to change ends at once.
    {
      const { session, ops, loop, intake, prepared } = await tidied();
      const revision = session.get().revision!;
      const before = session.activeDocument()!.text;
      let told = 0;
      const stop = session.subscribe(() => (told += 1));
      session.tidyLater(schedule);
      session.tidyLater(schedule);
      expect([ops(), tasks.length, session.tidyHeld(), session.tidyPending(), told, session.get().revision]).toEqual([["reconcile_metadata"], 1, true, true, 1, revision]);
      next();
      expect([ops(), tasks.length, session.tidyHeld(), told, session.get().revision, prepared.length]).toEqual([["reconcile_metadata"], 1, true, 1, revision, 1]);
      expect(session.activeDocument()!.text).toBe(before);
      expect(prepared[0]!.length).toBeGreaterThan(0);
      stop();
      next();
      expect([session.get().revision, session.tidyHeld(), session.tidyPending()]).toEqual([revision + 1, false, false]);
      expect(session.activeDocument()!.text).toContain("//&id=");
      await ready(loop, intake);
      session.tidyLater(schedule);
      expect([ops(), tasks.length, session.tidyHeld(), session.tidyPending(), session.get().revision]).toEqual([["reconcile_metadata", "edit", "reconcile_metadata"], 0, false, false, revision + 1]);
    }
    // An edit asked for while the edits wait applies them first, then meets the tidied revision;
    // reading the bundle context (a render does) does not.
    for (const waited of [0, 1]) {
      const { session } = await tidied();
      const revision = session.get().revision!;
      session.tidyLater(schedule);
      for (let i = 0; i < waited; i++) next();
      expect(session.bundleContext()?.revision).toBe(revision);
      expect(session.tidyHeld()).toBe(true);
      expect(session.blockEdit({ action: "rename", id: "x", name: "y" } as never, revision)).toBe(false);
      expect([tasks.length, session.tidyHeld(), session.get().revision]).toEqual([0, false, revision + 1]);
      expect(session.activeDocument()!.text).toContain("//&id=");
    }
    // A keystroke while they wait drops them, and the page is drawn again; its own revision is
    // tidied in turn.
    for (const waited of [0, 1]) {
      const { session, loop, intake, prepared } = await tidied();
      session.tidyLater(schedule);
      for (let i = 0; i < waited; i++) next();
      type(session, 0, " ");
      expect(session.tidyHeld()).toBe(false);
      let told = 0;
      const stop = session.subscribe(() => (told += 1));
      next();
      stop();
      expect([told, tasks.length, prepared.length]).toEqual([1, 0, waited]);
      expect(session.activeDocument()!.text).not.toContain("//&id=");
      await ready(loop, intake);
      session.tidyLater(schedule);
      next();
      next();
      expect(session.activeDocument()!.text).toContain("//&id=");
    }
    // The file reopened with another text while they wait (changed on disk): the engine opens it
    // anew at the same revision number, and the held edits, made for the old text, are dropped.
    {
      const { session, loop, intake } = await tidied();
      const revision = session.get().revision!;
      session.tidyLater(schedule);
      const changed = "// changed on disk\n" + arbiter;
      session.replaceDocument(doc("arbiter.sv", changed));
      expect(session.activateDocument("arbiter.sv")).toBe(true);
      expect(session.get().revision).toBe(revision);
      expect([tasks.length, session.tidyHeld()]).toEqual([0, false]);
      expect(session.activeDocument()!.text).toBe(changed);
      await ready(loop, intake);
      session.tidyLater(schedule);
      next();
      next();
      const text = session.activeDocument()!.text;
      expect(text.startsWith("// changed on disk\nmodule arbiter (")).toBe(true);
      expect(text).toContain("//&id=");
    }
  });

  it("takes the tidy's answer asked once the page instance has derived the revision, and asks again after a change", async () => {
    const tasks: (() => void)[] = [];
    const schedule = (task: () => void) => {
      tasks.push(task);
      return () => void tasks.splice(tasks.indexOf(task) >>> 0, 1);
    };
    const runAll = () => {
      while (tasks.length > 0) tasks.shift()!();
    };
    const { session, ops, clear, loop, intake } = await realSession([doc("arbiter.sv", arbiter)], [schedule, schedule]);
    const ready = async () => {
      await loop.drain();
      expect(analysisCurrent(intake.get())).toBe(true);
    };
    const asked = () => ops().filter((op) => op === "reconcile_metadata").length;
    session.activateDocument("arbiter.sv");
    clear();
    // The page instance's stages, a task each, then the answer in a task of its own.
    runAll();
    expect(ops()).toEqual(["derive_ahead", "derive_ahead", "derive_ahead", "derive_ahead", "reconcile_metadata"]);
    const revision = session.get().revision!;
    const before = session.activeDocument()!.text;
    const { edits } = session.engines!.client.request<{ edits: SourceEdit[] }>({ op: "reconcile_metadata", document: "arbiter.sv", revision });
    expect(edits.length).toBeGreaterThan(0);
    await ready();
    clear();
    // Due: taken, not asked; its edits land as the answer the commit would have got.
    session.tidyLater(schedule);
    expect([asked(), session.tidyHeld()]).toEqual([0, true]);
    runAll();
    expect(session.activeDocument()!.text).toBe(applyEditsToText(before, edits));

    // Opened again (its revision kept) or typed into before the analysis is current: the answer
    // asked ahead is forgotten and the tidy asks itself.
    const cases: [string, () => void][] = [
      ["opened again", () => void session.activateDocument("arbiter.sv")],
      ["typed into", () => void type(session, 0, " ")],
    ];
    for (const [label, change] of cases) {
      type(session, 0, " ");
      clear();
      runAll();
      expect([label, asked()]).toEqual([label, 1]);
      change();
      await ready();
      clear();
      session.tidyLater(schedule);
      expect([label, asked()]).toEqual([label, 1]);
      runAll();
    }
  });

  it("never tidies a file whose metadata reads with a fault", async () => {
    const faulty = master.replace(
      "  always_ff",
      '  /* @vorlen.begin {"version":2,"id":"r_addr","target":"region","name":"Address step"} */\n  always_ff',
    ).replace("  end\nendmodule", "  end\n  /* @vorlen.end r_addr */\nendmodule");
    const { session, ops, clear, loop, intake } = await realSession([doc("bus_master.sv", faulty)]);
    session.activateDocument("bus_master.sv");
    await loop.drain();
    expect(analysisCurrent(intake.get())).toBe(true);
    expect(intake.get().current?.snapshot.syntax?.diagnostics.map((d) => d.code)).toContain("DIAGRAM_METADATA");
    clear();
    session.tidyIfDue();
    expect(ops()).toEqual([]);
  });

  it("refuses to undo a two-document change once the other file was edited", async () => {
    const { session } = await realSession([doc("bus_pkg.sv", pkg), doc("bus_master.sv", master)]);
    session.activateDocument("bus_master.sv");
    const renamedMaster = master.replaceAll("bus_req_t", "bus_request_t");
    const renamedPkg = pkg.replace("bus_req_t", "bus_request_t");
    const forward = [{ document: "bus_pkg.sv", before: pkg, after: renamedPkg }];
    const edit: SourceEdit[] = [{ span: { start: 0, end: new TextEncoder().encode(master).length }, text: renamedMaster }];
    expect(session.editor!.applyEdits(edit, forward)).toBe(true);
    expect(session.get().documents.map((d) => d.text)).toEqual([renamedPkg, renamedMaster]);
    // The other file moves on; the rename's undo no longer fits it.
    session.activateDocument("bus_pkg.sv");
    expect(type(session, renamedPkg.length, "\n")).toBe(true);
    session.activateDocument("bus_master.sv");
    const back: SourceEdit[] = [{ span: { start: 0, end: new TextEncoder().encode(renamedMaster).length }, text: master }];
    expect(session.editor!.applyEdits(back, [{ document: "bus_pkg.sv", before: renamedPkg, after: pkg }])).toBe(false);
    expect(session.get().error).toBe(relatedFileChanged);
    expect(session.activeDocument()!.text).toBe(renamedMaster);
  });

  it("refuses to open a document whose text the engine holds otherwise", () => {
    const session = new WorkspaceSession();
    // Every request answers as "source" would for another text.
    session.attachEngines({
      client: { request: <T,>() => ({ revision: 3, text: "module other; endmodule\n", pieces: [] }) as T },
      analyze: () => undefined,
      intake: { get: () => emptyIntake, activate: () => undefined },
    });
    session.update({ documents: [doc("bus_master.sv", master)], ready: true });
    expect(session.activateDocument("bus_master.sv")).toBe(false);
    expect([session.get().error, session.get().active]).toEqual(["The source changed before this document could open.", null]);
  });

  it("analyses the examples cleanly: both controllers are state machines and the counter is a counter", async () => {
    const client = await EngineClient.create(fetchEngine);
    client.request({ op: "project", sources: basicExamples.map(({ id, language, text }) => ({ document: id, language, text })) });
    const found = basicExamples.map(({ id }) => {
      let snapshot = client.request<Snapshot>({ op: "derive", document: id, revision: 0 });
      while (snapshot.stage < 4) snapshot = client.request<Snapshot>({ op: "derive", document: id, revision: 0 });
      const problems = [...snapshot.syntax.diagnostics, ...snapshot.assistance.issues].map((d) => d.message);
      return [id, problems, snapshot.views.filter((view) => view.kind === "fsm").length, snapshot.counters.map((c) => c.output)];
    });
    expect(found).toEqual([
      ["example-sv", [], 1, []],
      ["example-vhdl", [], 1, []],
      ["example-counter", [], 0, ["count"]],
      ["example-decoder", [], 0, []],
      ["example-divider", [], 0, []],
    ]);
  });
});
