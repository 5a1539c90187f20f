// Renames and declarations planned by the real engine and applied by the workspace session: one
// transaction across files, refused whole when the design or the text moved on.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { AnalysisWorker } from "../src/engine/analysis-worker.ts";
import { EngineClient } from "../src/engine/client.ts";
import { sourceChangedIdentifier, type SourceActionRequest } from "../src/editor/source-actions.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { fetchEngine } from "./support/engines.ts";
import { sessionEditor } from "./support/session-editor.ts";
import { ManualLoop } from "./support/fake-engine.ts";

const example = (name: string) => readFileSync(resolve(import.meta.dirname, "../../examples", name), "utf8");
const doc = (id: string, text: string): WorkspaceDocument => ({ id, name: id, language: "sv", text });

async function realSession(documents: WorkspaceDocument[]) {
  const [client, workerClient] = await Promise.all([EngineClient.create(fetchEngine), EngineClient.create(fetchEngine)]);
  const intake = new IntakeDriver({ frame: (task) => task(), task: (task) => task() });
  const worker = new AnalysisWorker(Promise.resolve(workerClient), (record) => intake.receive(record), new ManualLoop());
  const sent: EngineRequest[] = [];
  const session = new WorkspaceSession();
  session.attachEngines({
    client: { request: <T,>(request: EngineRequest) => (sent.push(request), client.request<T>(request)) },
    analyze: (request) => worker.receive(request),
    intake,
  });
  const editor = sessionEditor(session);

  session.attachEditor(editor);
  session.update({ documents, ready: true });
  return { session, client, sent };
}

const request = (text: string, word: string, at = text.indexOf(word)): SourceActionRequest => ({
  kind: "rename", span: { start: at, end: at + word.length }, name: word, source: text, left: 0, top: 0,
});

const textOf = (session: WorkspaceSession, id: string) => session.get().documents.find((d) => d.id === id)!.text;

describe("editor plans on the real engine", () => {
  it("rename a port across the design in one transaction", async () => {
    const counter = example("counter.sv");
    const top = example("top.sv");
    const { session, sent } = await realSession([doc("counter.sv", counter), doc("top.sv", top)]);
    expect(session.activateDocument("counter.sv")).toBe(true);
    const result = session.prepareEditorAction(request(counter, "en", counter.indexOf("en,")), { kind: "rename", name: "enable", design: true });
    if (!("plan" in result)) throw new Error(result.error);
    const { plan } = result;
    expect(plan.files.map((f) => f.document).sort()).toEqual(["counter.sv", "top.sv"]);
    expect(plan.occurrences).toBeGreaterThanOrEqual(4);
    sent.length = 0;
    expect(session.applyEditorPlan(plan)).toBe(true);
    expect(sent.filter((r) => r.op === "transaction")).toHaveLength(1);
    expect(textOf(session, "counter.sv")).toContain("else if (enable)");
    expect(textOf(session, "top.sv")).toContain(".enable(gate)");
    expect(textOf(session, "top.sv")).toContain(".enable(1'b1)");
  });

  it("refuse a stale plan and a stale request with their sentences, leaving every file as it was", async () => {
    const counter = example("counter.sv");
    const top = example("top.sv");
    const { session } = await realSession([doc("counter.sv", counter), doc("top.sv", top)]);
    session.activateDocument("counter.sv");
    const result = session.prepareEditorAction(request(counter, "en", counter.indexOf("en,")), { kind: "rename", name: "go", design: true });
    if (!("plan" in result)) throw new Error(result.error);
    const at = counter.indexOf("endmodule");
    expect(session.acceptEdit([{ from: at, to: at, insert: "\n" }], counter.slice(0, at) + "\n" + counter.slice(at))).toBe(true);
    const edited = textOf(session, "counter.sv");
    expect(session.applyEditorPlan(result.plan)).toBe(false);
    expect([textOf(session, "counter.sv"), textOf(session, "top.sv")]).toEqual([edited, top]);
    expect(session.prepareEditorAction(request(counter, "en", counter.indexOf("en,")), { kind: "rename", name: "go", design: false })).toEqual({
      error: sourceChangedIdentifier,
    });
  });

  it("declare an undeclared name so that it resolves", async () => {
    const text = `module blinker (
  input  logic clk,
  output logic led
);
  always_ff @(posedge clk) toggle <= ~toggle;
  assign led = toggle;
endmodule
`;
    const { session, client } = await realSession([doc("blinker.sv", text)]);
    session.activateDocument("blinker.sv");
    const derive = () => {
      let snapshot: Snapshot | undefined;
      for (let stage = 1; stage <= 3; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "blinker.sv", revision: session.get().revision! });
      return snapshot!;
    };
    const issue = derive().assistance.issues.find((i) => i.declare === "toggle");
    expect(issue).toBeDefined();
    const ask: SourceActionRequest = { ...request(text, "toggle"), kind: "diagnostic", span: issue!.span, issue: issue! };
    const result = session.prepareEditorAction(ask, { kind: "declare", name: "toggle", type_text: "logic" });
    if (!("plan" in result)) throw new Error(result.error);
    expect(session.applyEditorPlan(result.plan)).toBe(true);
    expect(textOf(session, "blinker.sv")).toMatch(/logic\s+toggle;/);
    expect(derive().assistance.issues.filter((i) => i.declare === "toggle")).toEqual([]);
  });
});
