// @vitest-environment node
// What the page takes in of the worker's records, as pure steps and through the frame-driven driver.
import { afterEach, describe, expect, it, vi } from "vitest";
import { AnalysisWorker } from "../src/engine/analysis-worker.ts";
import { isStageRecord, type StageRecord, type WorkerRecord } from "../src/engine/messages.ts";
import type { ChangeRequest } from "../src/records/requests.ts";
import {
  activate,
  analysisCurrent,
  emptyIntake,
  nextParse,
  parsed,
  promote,
  receive,
  workerFailed,
  type Intake,
} from "../src/workspace/intake.ts";
import { IntakeDriver, type PageTiming } from "../src/workspace/intake-driver.ts";
import { pieceBytes, planPieces } from "../src/engine/piece-parse.ts";
import { listShapes } from "../src/engine/analysis-worker.ts";
import { planElements } from "../src/engine/element-plan.ts";
import { planShifts, type ShiftHeld } from "../src/engine/span-shift.ts";
import { FakeEngine, ManualLoop } from "./support/fake-engine.ts";

/** The records the worker posts for these messages, on the stand-in engine. */
async function recordsFor(...messages: ChangeRequest[]): Promise<WorkerRecord[]> {
  const loop = new ManualLoop();
  const posted: WorkerRecord[] = [];
  const worker = new AnalysisWorker(Promise.resolve(new FakeEngine()), (record) => posted.push(record), loop);
  for (const message of messages) {
    worker.receive(message);
    await loop.drain();
  }
  return posted;
}

const project: ChangeRequest = {
  op: "project",
  sources: ["a", "b"].map((document) => ({ document, language: "sv", text: document })),
};
const edit = (revision: number): ChangeRequest => ({ op: "edit", document: "a", revision, changes: [] });
const stage = (records: WorkerRecord[], document: string, revision: number, n: number) =>
  records.find((r) => isStageRecord(r) && r.document === document && r.revision === revision && r.stage === n) as StageRecord;

/** Parses what the intake asks for until the pending stage is shown. */
function settle(intake: Intake): Intake {
  for (let next = nextParse(intake); next !== null; next = nextParse(intake)) {
    intake = parsed(intake, next.field, next.bytes, JSON.parse(new TextDecoder().decode(next.bytes)));
  }
  return promote(intake);
}

describe("the intake", () => {
  it("takes records only for the active document at its current revision", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" }, edit(0), { op: "source", document: "b" });
    let intake = activate(emptyIntake, "a", 1);
    const dropped = [stage(records, "a", 0, 4), stage(records, "b", 0, 1), stage(records, "b", 0, 4)];
    for (const record of dropped) expect(receive(intake, record)).toBe(intake);
    for (const n of [1, 2, 3, 4]) {
      intake = settle(receive(intake, stage(records, "a", 1, n)));
      expect([intake.current?.snapshot.stage, analysisCurrent(intake)]).toEqual([n, n === 4]);
    }
    expect(intake.current?.snapshot).toEqual({
      ...FakeEngine.snapshot("a", 1, 4),
      tokens: undefined, bindings: undefined, lexical: undefined, reused_semantics: undefined,
      // The syntax graph in outline: without what only an RTL preview reads.
      syntax: { diagnostics: [], modules: [{ name: "a@1", regions: [{ id: 0 }] }] },
    });
    // A newer revision makes the shown snapshot stale until that revision's stage 4; an older
    // revision's record is dropped even at a higher stage.
    intake = activate(intake, "a", 2);
    expect(analysisCurrent(intake)).toBe(false);
    expect(receive(intake, stage(records, "a", 1, 4))).toBe(intake);
  });

  it("drops a loop whose first record it did not take, and a record naming bytes it does not hold", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" });
    const intake = activate(emptyIntake, "a", 0);
    expect(receive(intake, stage(records, "a", 0, 3))).toBe(intake);
    const first = receive(intake, stage(records, "a", 0, 1));
    const third = stage(records, "a", 0, 3);
    expect(receive(first, third)).toBe(first); // its syntax is "same" as stage 2's, which never came
    expect(receive(receive(first, stage(records, "a", 0, 2)), third).pending?.stage).toBe(3);
  });

  it("shows worker errors for the active document or none, and the worker's own failure", () => {
    const intake = activate(emptyIntake, "a", 0);
    expect(receive(intake, { document: "b", error: "Error: Document is not open" })).toBe(intake);
    expect(receive(intake, { document: "b", revision: 0, error: "Error: x" })).toBe(intake);
    expect(receive(intake, { document: "a", revision: 0, error: "Error: x" }).error).toBe("Error: x");
    expect(receive(intake, { error: "Error: HDL engine is unavailable." }).error).toBe("Error: HDL engine is unavailable.");
    expect(workerFailed(intake, "Uncaught RangeError: out of memory").error).toBe(
      "Analysis worker failed: Uncaught RangeError: out of memory. Your source remains editable; reload to restart analysis.",
    );
  });
});

/** Frames and tasks turned by hand. */
class ManualFrames implements PageTiming {
  frames: (() => void)[] = [];
  tasks: (() => void)[] = [];
  frame = (task: () => void) => void this.frames.push(task);
  task = (task: () => void) => void this.tasks.push(task);
  /** Runs one frame and the tasks it leads to; answers how many tasks that took. */
  runFrame(): number {
    const frames = this.frames;
    this.frames = [];
    frames.forEach((frame) => frame());
    let count = 0;
    while (this.tasks.length > 0) {
      this.tasks.shift()?.();
      count += 1;
    }
    return count;
  }
}

describe("the intake driver", () => {
  afterEach(() => vi.restoreAllMocks());

  it("parses nothing of a dropped record, each shown field once, and tokens, bindings and the whole syntax when asked", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" }, edit(0));
    const frames = new ManualFrames();
    const driver = new IntakeDriver(frames);
    driver.activate("a", 1);
    const parse = vi.spyOn(JSON, "parse");
    for (const record of records.filter((r) => isStageRecord(r) && r.revision === 0)) driver.receive(record);
    expect(frames.frames).toEqual([]);
    expect(parse).not.toHaveBeenCalled();

    const parsedTexts = () => parse.mock.calls.map(([text]) => String(text));
    const fresh = records.filter((r) => isStageRecord(r) && r.revision === 1);
    for (const record of fresh.slice(0, 3)) driver.receive(record);
    // Three records in one frame: only stage 3's fields are parsed, one task each.
    expect(frames.frames).toHaveLength(1);
    expect(frames.runFrame()).toBe(3);
    expect(parse).toHaveBeenCalledTimes(3);
    expect(driver.get().current?.snapshot.stage).toBe(3);
    driver.receive(fresh[3] as WorkerRecord);
    frames.runFrame();
    // Stage 4 repeats stage 3's fields as "same": only its new shown fields are parsed.
    expect(parse).toHaveBeenCalledTimes(6);
    expect(parsedTexts().join("\n")).not.toMatch(/declarations|"text"|assignments/);
    expect(analysisCurrent(driver.get())).toBe(true);

    // The tokens are read into a table, not parsed into records.
    const tokens = driver.tokens()!;
    expect(parsedTexts().join("\n")).not.toMatch(/"span"/);
    expect(Array.from({ length: tokens.length }, (_, i) => tokens.token(i))).toEqual(FakeEngine.snapshot("a", 1, 4).tokens);
    expect(driver.bindings()).toEqual(FakeEngine.snapshot("a", 1, 4).bindings);
    expect(driver.wholeSyntax()).toEqual(FakeEngine.snapshot("a", 1, 4).syntax);
    const asked = parse.mock.calls.length;
    expect(driver.tokens()).toBe(tokens);
    driver.bindings();
    driver.wholeSyntax();
    expect(parse).toHaveBeenCalledTimes(asked);
  });

  it("parses a large field a piece per task by the worker's plan, and starts over when newer bytes arrive", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" });
    const large = (tag: string) => ({
      diagnostics: [],
      modules: Array.from({ length: 4000 }, (_, i) => ({ name: `${tag}${i}`, text: "x".repeat(60), ["__proto__"]: [i] })),
    });
    const withSyntax = (n: number, syntax: unknown): StageRecord => {
      const bytes = new TextEncoder().encode(JSON.stringify(syntax));
      const record = { ...stage(records, "a", 0, n) };
      record.fields = { ...record.fields, syntax: bytes.buffer as ArrayBuffer };
      record.plans = { syntax: planPieces(bytes)! };
      return record;
    };
    const frames = new ManualFrames();
    const driver = new IntakeDriver(frames);
    driver.activate("a", 0);
    driver.receive(stage(records, "a", 0, 1));
    driver.receive(withSyntax(2, large("old")));
    const parse = vi.spyOn(JSON, "parse");
    frames.frames.shift()?.();
    frames.tasks.shift()?.();
    expect(driver.get().current?.snapshot.stage).toBeUndefined();
    // Stage 3 of the same loop brings other syntax bytes: the unfinished parse of the old ones goes.
    driver.receive(withSyntax(3, large("new")));
    expect(frames.runFrame()).toBeGreaterThan(4);
    const longest = Math.max(...parse.mock.calls.map(([text]) => String(text).length));
    expect(longest).toBeLessThan(2 * pieceBytes);
    expect(driver.get().current?.snapshot.stage).toBe(3);
    const syntax = driver.get().current?.snapshot.syntax;
    expect(syntax).toEqual(JSON.parse(JSON.stringify(large("new"))));
    expect(JSON.stringify(syntax)).toBe(JSON.stringify(large("new")));
  });

  it.each([
    ["by its element plan", false],
    ["in pieces, as the page's first parse after opening is", true],
  ])("keeps the views whose bytes the last revision's parse read (that one parsed %s), and parses the others anew", async (_, inPieces) => {
    const records = await recordsFor(project, { op: "source", document: "a" }, edit(0));
    const node = (view: string, i: number, at: number) => ({ id: `${view}.n${i}`, span: { start: at + i, end: at + i + 1 }, label: "x".repeat(80) });
    const view = (id: string, at: number) => ({ edges: [], id, nodes: Array.from({ length: 80 }, (_, i) => node(id, i, at)) });
    // The keystroke moved the second view by one byte; the first lies before it.
    const viewsAt = (revision: number) => [view("fsm_a", 0), view("fsm_b", 1000 + revision)];
    const withViews = (revision: number): StageRecord => {
      const bytes = new TextEncoder().encode(JSON.stringify(viewsAt(revision)));
      const record = { ...stage(records, "a", revision, 4) };
      record.fields = { ...record.fields, views: bytes.buffer as ArrayBuffer };
      record.elements = { views: planElements(bytes, listShapes.views!)! };
      if (inPieces && revision === 0) record.plans = { views: planPieces(bytes, 4096)! };
      return record;
    };
    const frames = new ManualFrames();
    const driver = new IntakeDriver(frames);
    const shown = (revision: number) => {
      driver.activate("a", revision);
      for (const n of [1, 2, 3]) driver.receive(stage(records, "a", revision, n));
      driver.receive(withViews(revision));
      frames.runFrame();
      expect(analysisCurrent(driver.get())).toBe(true);
      return driver.get().current?.snapshot.views as unknown as ReturnType<typeof view>[];
    };
    const parse = vi.spyOn(JSON, "parse");
    const before = shown(0);
    const viewBytes = JSON.stringify(viewsAt(0)).length;
    const longest = Math.max(...parse.mock.calls.map(([text]) => String(text).length));
    if (inPieces) expect(longest).toBeLessThan(viewBytes / 2);
    else expect(longest).toBeGreaterThan(viewBytes / 2);
    const after = shown(1);
    expect(after).toEqual(viewsAt(1));
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[1]?.nodes[0]).not.toBe(before[1]?.nodes[0]);
  });

  it("builds the symbols a keystroke moved from the last parse, and parses them whole on any other base", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" }, edit(0), edit(1), edit(2));
    const symbol = (i: number, at: number) => ({ declaration: false, kind: "signal", name: `s${i}`, span: { end: at + 2, start: at } });
    // Each keystroke types one byte at 5000: the symbols after it move by one.
    const assistanceAt = (revision: number) => ({
      issues: [],
      symbols: Array.from({ length: 1000 }, (_, i) => symbol(i, i * 10 + (i * 10 >= 5000 ? revision : 0))),
    });
    let held: ShiftHeld | undefined;
    const withAssistance = (revision: number, base: ShiftHeld | undefined): StageRecord => {
      const bytes = new TextEncoder().encode(JSON.stringify(assistanceAt(revision)));
      const shift = planShifts(bytes, "symbols", revision + 1, base)!;
      held = shift.held;
      const record = { ...stage(records, "a", revision, 3) };
      record.fields = { ...record.fields, assistance: bytes.buffer as ArrayBuffer };
      record.shifts = { assistance: shift.plan };
      return record;
    };
    const frames = new ManualFrames();
    const driver = new IntakeDriver(frames);
    const parse = vi.spyOn(JSON, "parse");
    const shown = (revision: number, base: ShiftHeld | undefined) => {
      parse.mockClear();
      driver.activate("a", revision);
      for (const n of [1, 2]) driver.receive(stage(records, "a", revision, n));
      driver.receive(withAssistance(revision, base));
      frames.runFrame();
      const assistance = driver.get().current?.snapshot.assistance as unknown as ReturnType<typeof assistanceAt>;
      expect(JSON.stringify(assistance)).toBe(JSON.stringify(assistanceAt(revision)));
      return { symbols: assistance.symbols, longest: Math.max(...parse.mock.calls.map(([text]) => String(text).length)) };
    };
    const whole = JSON.stringify(assistanceAt(0)).length;
    const first = shown(0, undefined);
    expect(first.longest).toBeGreaterThanOrEqual(whole);
    const second = shown(1, held);
    expect(second.longest).toBeLessThan(whole / 10);
    expect(second.symbols[499]).toBe(first.symbols[499]);
    expect(second.symbols[500]).not.toBe(first.symbols[500]);
    // A plan against bytes the page never parsed: the field is parsed whole.
    const unseen = planShifts(new TextEncoder().encode(JSON.stringify(assistanceAt(7))), "symbols", 99, undefined)!.held;
    expect(shown(2, unseen).longest).toBeGreaterThanOrEqual(whole);
  });

  it("keeps the last good snapshot when a field does not parse", async () => {
    const records = await recordsFor(project, { op: "source", document: "a" });
    const frames = new ManualFrames();
    const driver = new IntakeDriver(frames);
    driver.activate("a", 0);
    driver.receive(stage(records, "a", 0, 1));
    driver.receive(stage(records, "a", 0, 2));
    frames.runFrame();
    const broken = { ...stage(records, "a", 0, 3) };
    broken.fields = { ...broken.fields, assistance: new TextEncoder().encode("{nope").buffer };
    driver.receive(broken);
    frames.runFrame();
    expect(driver.get().current?.snapshot.stage).toBe(2);
    expect(driver.get().error).toMatch(/^Error: /);
  });
});
