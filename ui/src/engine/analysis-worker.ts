// Derives documents stage by stage on the worker's own engine and posts each stage's fields as bytes.
import type { ChangeRequest, EngineRequest, TransactionReply } from "../records/requests.ts";
import type { SnapshotField } from "../records/snapshot.ts";
import { readDeriveReply } from "./derive-reply.ts";
import type { FieldBytes, PostedField, StageRecord, WorkerRecord } from "./messages.ts";
import { syntaxOutline } from "./syntax-outline.ts";
import { planElements, type Shape } from "./element-plan.ts";
import { TokenTableWriter } from "./token-table.ts";
import { largeField, pieceBytes } from "./piece-parse.ts";
import { planShifts, shiftedLists, type ShiftHeld } from "./span-shift.ts";

/**
 * The lists of large records among the fields the page shows, whose unchanged elements the page keeps
 * from its last parse: each view whole. Lists of small records (a view's nodes and edges, the
 * assistance's symbols) are parsed anew: keeping them one by one costs the page more than parsing
 * them, most of all before its code is warm (the first keystroke after opening).
 */
export const listShapes: Partial<Record<SnapshotField, Shape>> = {
  views: { each: true },
  library: { each: true },
};

/** Below this a field is parsed whole: marking its elements would save less than it costs. */
const listedField = 8 * 1024;

/** What the worker needs of an engine client. */
export interface WorkerEngine {
  request<T = unknown>(request: EngineRequest): T;
  lendReply<R>(request: EngineRequest, use: (reply: Uint8Array) => R): R;
}

export type Post = (record: WorkerRecord, transfer: ArrayBuffer[]) => void;

export interface WorkerTiming {
  /** Runs a task on a later turn of the event loop. */
  schedule(task: () => void): void;
  now(): number;
}

const realTiming: WorkerTiming = {
  schedule: (task) => void setTimeout(task, 0),
  now: () => performance.now(),
};

interface Loop {
  engine: WorkerEngine;
  document: string;
  revision: number;
  generation: number;
  id: number;
  start: number;
  /** Until a document's last stage has gone out once, the page parses its fields cold: in smaller pieces. */
  cold: boolean;
  /** Copies of fields already posted in this loop that a later stage posts again. */
  kept: Map<SnapshotField, Uint8Array>;
}

export class AnalysisWorker {
  readonly #engine: Promise<WorkerEngine>;
  readonly #post: Post;
  readonly #timing: WorkerTiming;
  readonly #generations = new Map<string, number>();
  readonly #tokens = new TokenTableWriter();
  /** Documents whose last stage has gone out. */
  readonly #shown = new Set<string>();
  /** Per document and field, the list elements of the bytes last posted, for the next shift plan. */
  readonly #shiftHeld = new Map<string, ShiftHeld>();
  #shiftIds = 0;
  #queue: Promise<void> = Promise.resolve();
  #loops = 0;

  constructor(engine: Promise<WorkerEngine>, post: Post, timing: WorkerTiming = realTiming) {
    this.#engine = engine;
    this.#post = post;
    this.#timing = timing;
    engine.catch(() => undefined);
  }

  /** Takes one message in: generations move at once, the request waits its turn in the queue. */
  receive(message: ChangeRequest): void {
    if (message.op === "project") this.#shiftHeld.clear();
    if (message.op === "project" || message.op === "transaction") {
      for (const [document, generation] of this.#generations) this.#generations.set(document, generation + 1);
    }
    const document = message.op === "project" ? undefined : message.document;
    let generation = 0;
    if (document !== undefined) {
      generation = (this.#generations.get(document) ?? 0) + 1;
      this.#generations.set(document, generation);
    }
    this.#queue = this.#queue.then(() => this.#apply(message, document, generation));
  }

  async #apply(message: ChangeRequest, document: string | undefined, generation: number): Promise<void> {
    try {
      const engine = await this.#engine;
      const reply = engine.request<Record<string, unknown>>(message);
      if (message.op === "project" || document === undefined) return;
      const revision =
        message.op === "transaction"
          ? (reply as unknown as TransactionReply).version?.documents?.[document]
          : reply.revision;
      if (typeof revision !== "number") return;
      const loop: Loop = {
        engine, document, revision, generation, id: (this.#loops += 1), start: this.#timing.now(),
        cold: !this.#shown.has(document), kept: new Map(),
      };
      this.#timing.schedule(() => this.#step(loop));
    } catch (error) {
      this.#post(document === undefined ? { error: String(error) } : { document, error: String(error) }, []);
    }
  }

  #step(loop: Loop): void {
    if (this.#generations.get(loop.document) !== loop.generation) return;
    const { document, revision } = loop;
    try {
      const transfer: ArrayBuffer[] = [];
      const record = loop.engine.lendReply({ op: "derive", document, revision }, (reply) =>
        this.#stageRecord(loop, reply, transfer),
      );
      this.#post(record, transfer);
      if (record.stage < 4) this.#timing.schedule(() => this.#step(loop));
      else this.#shown.add(document);
    } catch (error) {
      this.#post({ document, revision, error: String(error) }, []);
    }
  }

  /** Reads the reply in place and copies out only the fields the page reads at its stage. */
  #stageRecord(loop: Loop, reply: Uint8Array, transfer: ArrayBuffer[]): StageRecord {
    // The page's first parses run before its code is warm: large fields go in pieces then, beside
    // their element plans, which the page still takes to keep the elements for the next parse.
    const read = readDeriveReply(reply, loop.kept, loop.cold ? pieceBytes : largeField);
    const fields: Partial<Record<PostedField, FieldBytes>> = {};
    const plans: Partial<Record<SnapshotField, Int32Array>> = {};
    const elements: Partial<Record<SnapshotField, Int32Array>> = {};
    const shifts: Partial<Record<SnapshotField, Int32Array>> = {};
    let planned = false;
    let listed = false;
    let shifted = false;
    const plan = (field: SnapshotField, value: Int32Array | undefined) => {
      if (!value) return;
      plans[field] = value;
      planned = true;
      transfer.push(value.buffer as ArrayBuffer);
    };
    for (const [field, range] of read.fields) {
      if (range === "same") {
        fields[field] = "same";
        if (field === "syntax") fields.whole_syntax = "same";
        continue;
      }
      const copy = reply.slice(range.start, range.end);
      if (field === "syntax") {
        // The page shows the outline; the whole graph goes along for what reads more of it.
        const outline = read.syntaxOutline ?? syntaxOutline(reply, range.start, range.end);
        plan(field, read.plans.get(field));
        fields.syntax = outline.buffer;
        fields.whole_syntax = copy.buffer;
        transfer.push(outline.buffer, copy.buffer);
      } else {
        const pieces = read.plans.get(field);
        plan(field, pieces);
        const shape = listShapes[field];
        const list = shape && copy.length > listedField && copy.length <= largeField ? planElements(copy, shape) : undefined;
        if (list) {
          elements[field] = list;
          listed = true;
          transfer.push(list.buffer as ArrayBuffer);
        }
        fields[field] = copy.buffer;
        transfer.push(copy.buffer);
      }
      const member = shiftedLists[field];
      // The copy stays with the worker: the one posted goes to the page.
      const held = read.stage < 4 || member !== undefined ? copy.slice() : undefined;
      if (member !== undefined) {
        const key = `${field}\u0000${loop.document}`;
        const shift = planShifts(held!, member, (this.#shiftIds += 1), this.#shiftHeld.get(key));
        if (shift) {
          shifts[field] = shift.plan;
          shifted = true;
          transfer.push(shift.plan.buffer as ArrayBuffer);
          this.#shiftHeld.set(key, shift.held);
        } else this.#shiftHeld.delete(key);
      }
      // A field a later stage posts again is kept, so that it can go as "same" then.
      if (read.stage < 4) loop.kept.set(field, held!);
      else loop.kept.delete(field);
    }
    // The tokens go once a revision, read into the table the page uses: the page thread makes
    // nothing of them but a view of this buffer. Only what changed since the last table is read.
    const tokenTable = read.tokens && this.#tokens.write(reply, read.tokens.start, read.tokens.end);
    if (tokenTable) transfer.push(tokenTable);
    return {
      document: loop.document,
      revision: read.revision,
      stage: read.stage,
      language: read.language,
      elapsed: this.#timing.now() - loop.start,
      loop: loop.id,
      fields,
      ...(tokenTable ? { tokenTable } : {}),
      ...(planned ? { plans } : {}),
      ...(listed ? { elements } : {}),
      ...(shifted ? { shifts } : {}),
    };
  }
}
