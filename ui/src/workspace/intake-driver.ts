// Runs the intake on the page thread: records in at once, parsing at most once a frame, a field a task.
import type { WorkerRecord } from "../engine/messages.ts";
import type { Bindings, EngineToken, SnapshotField } from "../records/snapshot.ts";
import {
  activate,
  emptyIntake,
  nextParse,
  parsed,
  parseFailed,
  promote,
  receive,
  workerFailed,
  type Intake,
} from "./intake.ts";

export interface PageTiming {
  /** Runs before the next frame is drawn. */
  frame(task: () => void): void;
  /** Runs as a task of its own, after what is queued now. */
  task(task: () => void): void;
}

function browserTiming(): PageTiming {
  const channel = new MessageChannel();
  const queue: (() => void)[] = [];
  channel.port1.onmessage = () => queue.shift()?.();
  return {
    frame: (task) => void requestAnimationFrame(() => task()),
    task: (task) => {
      queue.push(task);
      channel.port2.postMessage(null);
    },
  };
}

const decoder = new TextDecoder();

export function parseBytes(bytes: ArrayBuffer): unknown {
  return JSON.parse(decoder.decode(bytes));
}

function sameBytes(a: ArrayBuffer, b: ArrayBuffer): boolean {
  if (a.byteLength !== b.byteLength) return false;
  const x = new Uint8Array(a);
  const y = new Uint8Array(b);
  for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return false;
  return true;
}

export class IntakeDriver {
  #intake: Intake = emptyIntake;
  #scheduled = false;
  readonly #listeners = new Set<() => void>();
  readonly #timing: PageTiming;
  readonly #lazy = new Map<SnapshotField, { bytes: ArrayBuffer; value: unknown }>();

  constructor(timing: PageTiming = browserTiming()) {
    this.#timing = timing;
  }

  readonly get = (): Intake => this.#intake;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  activate(document: string | null, revision: number | null): void {
    this.#set(activate(this.#intake, document, revision));
  }

  receive(record: WorkerRecord): void {
    const next = receive(this.#intake, record);
    if (next === this.#intake) return;
    if (next.pending !== this.#intake.pending) {
      this.#intake = next;
      this.#schedule();
    } else {
      this.#set(next);
    }
  }

  workerFailed(message: string): void {
    this.#set(workerFailed(this.#intake, message));
  }

  /** The shown snapshot's tokens, parsed on first use. */
  tokens(): EngineToken[] | undefined {
    return this.#lazyField("tokens", this.#intake.current?.tokens) as EngineToken[] | undefined;
  }

  /** The shown snapshot's bindings (from stage 4), parsed on first use. */
  bindings(): Bindings | undefined {
    return this.#lazyField("bindings", this.#intake.current?.bindings) as Bindings | undefined;
  }

  #lazyField(field: SnapshotField, bytes: ArrayBuffer | undefined): unknown {
    if (bytes === undefined) return undefined;
    const held = this.#lazy.get(field);
    if (held?.bytes === bytes) return held.value;
    const value = parseBytes(bytes);
    this.#lazy.set(field, { bytes, value });
    return value;
  }

  #set(intake: Intake): void {
    if (intake === this.#intake) return;
    this.#intake = intake;
    for (const listener of this.#listeners) listener();
  }

  #schedule(): void {
    if (this.#scheduled) return;
    this.#scheduled = true;
    this.#timing.frame(() => this.#work());
  }

  /** One field per task, so that no task holds the page for long; the newest stage decides each time. */
  #work(): void {
    const next = nextParse(this.#intake);
    if (next === null) {
      this.#scheduled = false;
      this.#set(promote(this.#intake));
      return;
    }
    const { field, bytes } = next;
    const earlier = this.#intake.parsed.get(field);
    try {
      const value = earlier !== undefined && sameBytes(earlier.bytes, bytes) ? earlier.value : parseBytes(bytes);
      this.#intake = parsed(this.#intake, field, bytes, value);
    } catch (error) {
      this.#scheduled = false;
      this.#set(parseFailed(this.#intake, error instanceof Error ? error.message : String(error)));
      return;
    }
    this.#timing.task(() => this.#work());
  }
}
