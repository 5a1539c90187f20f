// @vitest-environment node
// The analysis worker's loops against a stand-in engine: what starts, what stops, what travels.
import { describe, expect, it } from "vitest";
import { AnalysisWorker } from "../src/engine/analysis-worker.ts";
import { isStageRecord, type StageRecord, type WorkerRecord } from "../src/engine/messages.ts";
import type { ChangeRequest } from "../src/records/requests.ts";
import { largeField, pieceBytes, PieceParse } from "../src/engine/piece-parse.ts";
import { TokenTable } from "../src/engine/token-table.ts";
import { FakeEngine, ManualLoop } from "./support/fake-engine.ts";

function setUp(engine: Promise<FakeEngine> = Promise.resolve(new FakeEngine())) {
  const loop = new ManualLoop();
  const posted: { record: WorkerRecord; transfer: ArrayBuffer[] }[] = [];
  const worker = new AnalysisWorker(engine, (record, transfer) => posted.push({ record, transfer }), loop);
  const stages = () =>
    posted.map(({ record }) => record).filter(isStageRecord).map((r) => `${r.document}@${r.revision}:${r.stage}`);
  return { loop, posted, worker, stages };
}

const project = (...documents: string[]): ChangeRequest => ({
  op: "project",
  sources: documents.map((document) => ({ document, language: "sv", text: `module ${document}; endmodule` })),
});
const source = (document: string): ChangeRequest => ({ op: "source", document });
const edit = (document: string, revision: number): ChangeRequest => ({ op: "edit", document, revision, changes: [] });

const text = (bytes: ArrayBuffer | "same" | undefined) =>
  bytes instanceof ArrayBuffer ? JSON.parse(new TextDecoder().decode(bytes)) : bytes;

describe("AnalysisWorker", () => {
  it("derives an opened document one stage a task, posting each stage's fields once", async () => {
    const { loop, posted, worker, stages } = setUp();
    worker.receive(project("a"));
    worker.receive(source("a"));
    await loop.drain();
    expect(stages()).toEqual(["a@0:1", "a@0:2", "a@0:3", "a@0:4"]);
    const records = posted.map(({ record }) => record as StageRecord);
    const kinds = records.map((r) =>
      Object.entries(r.fields).map(([field, bytes]) => `${field}${bytes === "same" ? "=" : ""}`).join(" "),
    );
    expect(kinds).toEqual([
      "",
      "syntax whole_syntax",
      "syntax= whole_syntax= assistance library",
      "syntax= whole_syntax= assistance= library= views presentation_markers counters bindings",
    ]);
    const last = FakeEngine.snapshot("a", 0, 4);
    // The tokens come with the last stage, already read into the page's table.
    expect(records.map((r) => r.tokenTable !== undefined)).toEqual([false, false, false, true]);
    const tokens = TokenTable.read(records[3]!.tokenTable!);
    expect(Array.from({ length: tokens.length }, (_, i) => tokens.token(i))).toEqual(last.tokens);
    // The page shows the syntax graph in outline; the whole graph travels beside it.
    expect(text(records[1]?.fields.whole_syntax)).toEqual(last.syntax);
    expect(text(records[1]?.fields.syntax)).toEqual({ diagnostics: [], modules: [{ name: "a@0", regions: [{ id: 0 }] }] });
    expect(text(records[3]?.fields.views)).toEqual(last.views);
    expect(text(records[3]?.fields.bindings)).toEqual(last.bindings);
    expect(records.map((r) => r.language)).toEqual(["sv", "sv", "sv", "sv"]);
    expect(records.every((r, i) => r.elapsed > 0 && (i === 0 || r.elapsed > (records[i - 1]?.elapsed ?? 0)))).toBe(true);
    // Every buffer posted is transferred, and each only once.
    const transferred = posted.flatMap(({ transfer }) => transfer);
    const buffers = records.flatMap((r) => [
      ...Object.values(r.fields).filter((b) => b instanceof ArrayBuffer),
      ...Object.values(r.shifts ?? {}).map((plan) => plan.buffer),
      ...(r.tokenTable ? [r.tokenTable] : []),
    ]);
    expect(transferred).toHaveLength(buffers.length);
    expect(new Set(transferred)).toEqual(new Set(buffers));
    expect(new Set(transferred).size).toBe(transferred.length);
  });

  it("plans the pieces of each field too large for one task that the page parses as it shows it, and transfers the plans", async () => {
    const { loop, posted, worker } = setUp();
    const name = `a${"x".repeat(largeField)}`;
    worker.receive(project(name));
    worker.receive(source(name));
    await loop.drain();
    const records = posted.map(({ record }) => record as StageRecord);
    expect(records.map((r) => Object.keys(r.plans ?? {}).join(" "))).toEqual([
      "", "syntax", "assistance library", "views",
    ]);
    for (const { record, transfer } of posted) {
      for (const [field, plan] of Object.entries((record as StageRecord).plans ?? {})) {
        expect(transfer).toContain(plan.buffer);
        const bytes = (record as StageRecord).fields[field as keyof StageRecord["fields"]] as ArrayBuffer;
        const parse = new PieceParse(bytes, plan);
        while (!parse.done) parse.step();
        expect(parse.value).toEqual(text(bytes));
      }
    }
  });

  it("plans large fields in pieces for the page's first parses, until the document's last stage went out", async () => {
    // Fields larger than a piece, though far below what is always planned in pieces.
    const name = `a${"x".repeat(pieceBytes)}`;
    const { loop, posted, worker } = setUp();
    worker.receive(project(name));
    worker.receive(source(name));
    await loop.drain();
    worker.receive(edit(name, 0));
    await loop.drain();
    const records = posted.map(({ record }) => record as StageRecord);
    expect(records.map((r) => `${r.loop}:${r.stage} ${Object.keys(r.plans ?? {}).join(" ")} / ${Object.keys(r.elements ?? {}).join(" ")}`)).toEqual([
      "1:1  / ", "1:2 syntax / ", "1:3 assistance library / library", "1:4 views / views",
      "2:1  / ", "2:2  / ", "2:3  / library", "2:4  / views",
    ]);
  });

  it("stops the first of two quick edits before its next stage", async () => {
    const { loop, worker, stages } = setUp();
    worker.receive(project("a"));
    worker.receive(source("a"));
    await loop.step();
    worker.receive(edit("a", 0));
    await loop.step(); // the older loop's next stage, which finds itself superseded
    await loop.step();
    expect(stages()).toEqual(["a@0:1", "a@1:1"]);
    worker.receive(edit("a", 1));
    await loop.drain();
    expect(stages()).toEqual(["a@0:1", "a@1:1", "a@2:1", "a@2:2", "a@2:3", "a@2:4"]);
  });

  it("stops every loop on a project and starts none", async () => {
    const engine = new FakeEngine();
    const { loop, worker, stages } = setUp(Promise.resolve(engine));
    worker.receive(project("a", "b"));
    worker.receive(source("a"));
    worker.receive(source("b"));
    await loop.step();
    await loop.step();
    worker.receive(project("a", "b", "c"));
    await loop.drain();
    expect(stages()).toEqual(["a@0:1", "b@0:1"]);
    expect(engine.derived).toEqual(["a@0:1", "b@0:1"]);
  });

  it("stops every loop on a transaction and starts one for its document at the new revision", async () => {
    const engine = new FakeEngine();
    const { loop, worker, stages } = setUp(Promise.resolve(engine));
    worker.receive(project("a", "b"));
    worker.receive(source("a"));
    worker.receive(source("b"));
    await loop.step();
    worker.receive({
      op: "transaction",
      transaction: { expected: { epoch: 0, documents: { a: 0, b: 0 } }, edits: [{ document: "b", changes: [] }] },
      document: "b",
    });
    await loop.drain();
    expect(stages()).toEqual(["a@0:1", "b@1:1", "b@1:2", "b@1:3", "b@1:4"]);
    // A later "source" starts that document's loop again.
    worker.receive(source("a"));
    await loop.drain();
    expect(stages().slice(5)).toEqual(["a@0:2", "a@0:3", "a@0:4"]);
  });

  it("sends the tokens once a revision, with its last stage, also when a loop starts there", async () => {
    const { loop, posted, worker } = setUp();
    worker.receive(project("a"));
    worker.receive(source("a"));
    await loop.drain();
    worker.receive(source("a"));
    await loop.drain();
    const records = posted.map(({ record }) => record as StageRecord);
    expect(records.map((r) => [r.loop, r.stage, r.tokenTable !== undefined])).toEqual([
      [1, 1, false], [1, 2, false], [1, 3, false], [1, 4, true], [2, 4, true],
    ]);
    expect(Object.values(records[4]?.fields ?? {}).includes("same")).toBe(false);
  });

  it("posts tokens that do not read as a token list as that document's error", async () => {
    const engine = new FakeEngine();
    engine.overrides = { tokens: [{ id: 1, span: { start: 0, end: 1 }, text: "x" }] };
    const { loop, posted, worker, stages } = setUp(Promise.resolve(engine));
    worker.receive(project("a"));
    worker.receive(source("a"));
    await loop.drain();
    expect(stages()).toEqual(["a@0:1", "a@0:2", "a@0:3"]);
    expect(posted.at(-1)?.record).toEqual({ document: "a", revision: 0, error: "Error: The engine's reply could not be read." });
  });

  it("posts failures as records and goes on with the next message", async () => {
    const engine = new FakeEngine();
    const { loop, posted, worker, stages } = setUp(Promise.resolve(engine));
    worker.receive(source("missing"));
    worker.receive(project("a", "b"));
    engine.failing = "b";
    worker.receive(source("b"));
    worker.receive(source("a"));
    await loop.drain();
    expect(posted.map(({ record }) => record).filter((r) => !isStageRecord(r))).toEqual([
      { document: "missing", error: "Error: Document is not open" },
      { document: "b", revision: 0, error: "Error: The engine failed while handling the request." },
    ]);
    expect(stages()).toEqual(["a@0:1", "a@0:2", "a@0:3", "a@0:4"]);
  });

  it("answers every message with the creation's failure when its engine did not start", async () => {
    const { loop, posted, worker } = setUp(Promise.reject(new Error("HDL engine is unavailable.")));
    worker.receive(project("a"));
    worker.receive(source("a"));
    await loop.drain();
    expect(posted.map(({ record }) => record)).toEqual([
      { error: "Error: HDL engine is unavailable." },
      { document: "a", error: "Error: HDL engine is unavailable." },
    ]);
  });
});
