// Derives documents stage by stage on the worker's own engine and posts each stage's fields as bytes.
import type { ChangeRequest, EngineRequest, TransactionReply } from "../records/requests.ts";
import type { SnapshotField } from "../records/snapshot.ts";
import { requestFailed } from "./client.ts";
import { stageFields, type FieldBytes, type StageRecord, type WorkerRecord } from "./messages.ts";
import { objectMembers, type MemberRange } from "./scan.ts";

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
  tokensSent: boolean;
  /** Copies of fields already posted in this loop that a later stage posts again. */
  kept: Map<SnapshotField, Uint8Array>;
}

const scalarDecoder = new TextDecoder();

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function scalar(bytes: Uint8Array, range: MemberRange | undefined): unknown {
  return range === undefined ? undefined : JSON.parse(scalarDecoder.decode(bytes.subarray(range.start, range.end)));
}

export class AnalysisWorker {
  readonly #engine: Promise<WorkerEngine>;
  readonly #post: Post;
  readonly #timing: WorkerTiming;
  readonly #generations = new Map<string, number>();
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
        tokensSent: false, kept: new Map(),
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
    } catch (error) {
      this.#post({ document, revision, error: String(error) }, []);
    }
  }

  /** Reads the reply in place and copies out only the fields the page reads at its stage. */
  #stageRecord(loop: Loop, reply: Uint8Array, transfer: ArrayBuffer[]): StageRecord {
    const envelope = objectMembers(reply);
    if (scalar(reply, envelope.get("ok")) !== true) {
      const error = scalar(reply, envelope.get("error"));
      throw new Error(typeof error === "string" ? error : requestFailed);
    }
    const result = envelope.get("result");
    if (result === undefined) throw new Error(requestFailed);
    const members = objectMembers(reply, result.start, result.end);
    const stage = Number(scalar(reply, members.get("stage")));
    const fields: Partial<Record<SnapshotField, FieldBytes>> = {};
    const take = (field: SnapshotField, keep: boolean) => {
      const range = members.get(field);
      if (range === undefined) return;
      const bytes = reply.subarray(range.start, range.end);
      const kept = loop.kept.get(field);
      if (kept !== undefined && sameBytes(kept, bytes)) {
        fields[field] = "same";
        return;
      }
      const copy = bytes.slice();
      fields[field] = copy.buffer;
      transfer.push(copy.buffer);
      if (keep) loop.kept.set(field, copy.slice());
      else loop.kept.delete(field);
    };
    if (!loop.tokensSent) {
      take("tokens", false);
      loop.tokensSent = true;
    }
    for (const field of stageFields(stage)) take(field, stage < 4);
    return {
      document: loop.document,
      revision: Number(scalar(reply, members.get("revision"))),
      stage,
      language: String(scalar(reply, members.get("language"))),
      elapsed: this.#timing.now() - loop.start,
      loop: loop.id,
      fields,
    };
  }
}
