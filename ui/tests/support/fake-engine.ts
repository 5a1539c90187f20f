// A small stand-in for the engine's document protocol, and a hand-turned event loop, for worker tests.
import type { WorkerEngine, WorkerTiming } from "../../src/engine/analysis-worker.ts";
import type { EngineRequest } from "../../src/records/requests.ts";

interface Document {
  text: string;
  revision: number;
  stage: number;
}

/** Revisions and stages as the engine keeps them; snapshots whose fields name what they were derived from. */
export class FakeEngine implements WorkerEngine {
  readonly documents = new Map<string, Document>();
  readonly derived: string[] = [];
  epoch = 0;
  /** Makes derive fail for this document. */
  failing: string | null = null;
  /** Fields that replace those of every snapshot. */
  overrides: Record<string, unknown> = {};

  static snapshot(document: string, revision: number, stage: number) {
    const at = `${document}@${revision}`;
    return {
      assistance: stage >= 3 ? { issues: [], symbols: [{ name: at }] } : { issues: [], symbols: [] },
      bindings: stage >= 4 ? { declarations: [{ name: at }] } : { declarations: [] },
      counters: [],
      language: "sv",
      lexical: { stage },
      library: stage >= 3 ? [{ name: at }] : [],
      presentation_markers: [],
      reused_semantics: 0,
      revision,
      stage,
      syntax: stage >= 2
        ? { diagnostics: [], modules: [{ name: at, regions: [{ id: 0, assignments: [{ target: at }], writes: [at] }] }] }
        : { diagnostics: [], modules: [] },
      tokens: [{ id: 1, kind: "word", span: { start: 0, end: at.length }, text: at }],
      views: stage >= 4 ? [{ id: at }] : [],
    };
  }

  request<T>(request: EngineRequest): T {
    return this.#answer(request) as T;
  }

  lendReply<R>(request: EngineRequest, use: (reply: Uint8Array) => R): R {
    let envelope: unknown;
    try {
      envelope = { ok: true, result: this.#answer(request) };
    } catch (error) {
      envelope = { ok: false, error: (error as Error).message };
    }
    return use(new TextEncoder().encode(JSON.stringify(envelope)));
  }

  #open(name: unknown): Document {
    const document = this.documents.get(String(name));
    if (document === undefined) throw new Error("Document is not open");
    return document;
  }

  #dropOthers(except: string | null) {
    for (const [name, document] of this.documents) if (name !== except && document.stage >= 3) document.stage = 2;
  }

  #answer(request: EngineRequest): unknown {
    const r = request as Record<string, unknown>;
    switch (request.op) {
      case "project": {
        for (const source of r.sources as { document: string; text: string }[]) {
          if (this.documents.get(source.document)?.text !== source.text) {
            this.documents.set(source.document, { text: source.text, revision: 0, stage: 0 });
          }
        }
        this.#dropOthers(null);
        return { indexed: this.documents.size };
      }
      case "source": {
        const document = this.#open(r.document);
        return { revision: document.revision, text: document.text, pieces: [] };
      }
      case "edit": {
        const document = this.#open(r.document);
        document.revision += 1;
        document.stage = 0;
        this.#dropOthers(String(r.document));
        return { revision: document.revision, pieces: 1, bytes: 0, inserted: [], removed: [] };
      }
      case "transaction": {
        const { edits } = r.transaction as { edits: { document: string }[] };
        for (const edit of edits) {
          const document = this.#open(edit.document);
          document.revision += 1;
          document.stage = 0;
        }
        this.#dropOthers(null);
        this.epoch += 1;
        const documents = Object.fromEntries([...this.documents].map(([name, d]) => [name, d.revision]));
        return { version: { epoch: this.epoch, documents }, documents: [], undo: [] };
      }
      case "derive": {
        const document = this.#open(r.document);
        if (r.revision !== document.revision) throw new Error("Superseded derivation snapshot");
        if (this.failing === r.document) throw new Error("The engine failed while handling the request.");
        document.stage = Math.min(4, document.stage + 1);
        this.derived.push(`${String(r.document)}@${document.revision}:${document.stage}`);
        const snapshot = FakeEngine.snapshot(String(r.document), document.revision, document.stage);
        return { ...snapshot, ...this.overrides };
      }
      default:
        throw new Error(`Unknown operation: ${request.op}`);
    }
  }
}

/** An event loop turned by hand: tasks wait until `step` or `drain` runs them. */
export class ManualLoop implements WorkerTiming {
  readonly tasks: (() => void)[] = [];
  clock = 0;

  schedule = (task: () => void) => void this.tasks.push(task);
  now = () => (this.clock += 0.5);

  /** Lets pending promise reactions run (the worker's queue awaits its engine). */
  async settle(): Promise<void> {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  }

  async step(): Promise<void> {
    await this.settle();
    this.tasks.shift()?.();
    await this.settle();
  }

  async drain(): Promise<void> {
    await this.settle();
    while (this.tasks.length > 0) await this.step();
  }
}
