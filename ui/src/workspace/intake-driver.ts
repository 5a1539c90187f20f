// Runs the intake on the page thread: records in at once, parsing at most once a frame, a field a task.
import { isStageRecord, type WorkerRecord } from "../engine/messages.ts";
import { elementsOf, parseElements, type ElementPlan, type ParsedElements } from "../engine/element-plan.ts";
import { PieceParse, type PiecePlan } from "../engine/piece-parse.ts";
import { parseShifted, shiftedLists, shiftPlanBase, shiftPlanId, type ShiftPlan } from "../engine/span-shift.ts";
import { sameBytes } from "../engine/scan.ts";
import type { PostedField } from "../engine/messages.ts";
import { TokenTable, type TokenList } from "../engine/token-table.ts";
import type { Bindings, SnapshotField, SyntaxGraph } from "../records/snapshot.ts";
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

function sameBuffers(a: ArrayBuffer, b: ArrayBuffer): boolean {
  return sameBytes(new Uint8Array(a), 0, a.byteLength, new Uint8Array(b), 0, b.byteLength);
}

export class IntakeDriver {
  #intake: Intake = emptyIntake;
  #scheduled = false;
  readonly #listeners = new Set<() => void>();
  readonly #timing: PageTiming;
  readonly #lazy = new Map<PostedField, { bytes: ArrayBuffer; value: unknown }>();
  /** The worker's piece plans, by the bytes they are for. */
  readonly #plans = new WeakMap<ArrayBuffer, PiecePlan>();
  /** The worker's element plans, by the bytes they are for. */
  readonly #elementPlans = new WeakMap<ArrayBuffer, ElementPlan>();
  /** What the last parse of each field by an element plan left for the next one to keep. */
  readonly #lastElements = new Map<SnapshotField, ParsedElements>();
  /** The worker's shift plans, by the bytes they are for. */
  readonly #shiftPlans = new WeakMap<ArrayBuffer, ShiftPlan>();
  /** The last parse of each field that has shift plans, by the plan's id: the base of the next plan. */
  readonly #lastShifted = new Map<SnapshotField, { id: number; value: unknown }>();
  /** A field parsed across tasks; dropped once its bytes are no longer the newest to parse. */
  #piecewise: { field: SnapshotField; parse: PieceParse } | null = null;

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
    if (isStageRecord(record) && record.plans) {
      for (const [field, plan] of Object.entries(record.plans) as [SnapshotField, PiecePlan][]) {
        const bytes = record.fields[field];
        if (bytes instanceof ArrayBuffer) this.#plans.set(bytes, plan);
      }
    }
    if (isStageRecord(record) && record.elements) {
      for (const [field, plan] of Object.entries(record.elements) as [SnapshotField, ElementPlan][]) {
        const bytes = record.fields[field];
        if (bytes instanceof ArrayBuffer) this.#elementPlans.set(bytes, plan);
      }
    }
    if (isStageRecord(record) && record.shifts) {
      for (const [field, plan] of Object.entries(record.shifts) as [SnapshotField, ShiftPlan][]) {
        const bytes = record.fields[field];
        if (bytes instanceof ArrayBuffer) this.#shiftPlans.set(bytes, plan);
      }
    }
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

  /** The shown snapshot's tokens (from stage 4): the worker's table of numbers and text, no object per token. */
  tokens(): TokenList | undefined {
    return this.#lazyField("tokens", this.#intake.current?.tokens, TokenTable.read) as TokenList | undefined;
  }

  /** The shown snapshot's bindings (from stage 4), parsed on first use. */
  bindings(): Bindings | undefined {
    return this.#lazyField("bindings", this.#intake.current?.bindings) as Bindings | undefined;
  }

  /** The shown snapshot's whole syntax graph (from stage 2), parsed on first use: what an RTL preview reads. */
  wholeSyntax(): SyntaxGraph | undefined {
    return this.#lazyField("whole_syntax", this.#intake.current?.wholeSyntax) as SyntaxGraph | undefined;
  }

  #lazyField(field: PostedField, bytes: ArrayBuffer | undefined, read: (bytes: ArrayBuffer) => unknown = parseBytes): unknown {
    if (bytes === undefined) return undefined;
    const held = this.#lazy.get(field);
    if (held?.bytes === bytes) return held.value;
    const value = read(bytes);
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

  /**
   * At most one piece of one field per task, so that no task holds the page for long; the newest
   * stage decides each time.
   */
  #work(): void {
    const next = nextParse(this.#intake);
    if (next === null) {
      this.#piecewise = null;
      this.#scheduled = false;
      this.#set(promote(this.#intake));
      return;
    }
    const { field, bytes } = next;
    try {
      const step = this.#parseStep(field, bytes);
      if (step.done) {
        this.#intake = parsed(this.#intake, field, bytes, step.value);
        const shifts = this.#shiftPlans.get(bytes);
        if (shifts !== undefined) this.#lastShifted.set(field, { id: shiftPlanId(shifts), value: step.value });
      }
    } catch (error) {
      this.#piecewise = null;
      this.#scheduled = false;
      this.#set(parseFailed(this.#intake, error instanceof Error ? error.message : String(error)));
      return;
    }
    this.#timing.task(() => this.#work());
  }

  #parseStep(field: SnapshotField, bytes: ArrayBuffer): { done: boolean; value: unknown } {
    const held = this.#piecewise;
    let parse: PieceParse;
    if (held?.field === field && held.parse.bytes === bytes) parse = held.parse;
    else {
      const earlier = this.#intake.parsed.get(field);
      if (earlier !== undefined && sameBuffers(earlier.bytes, bytes)) return { done: true, value: earlier.value };
      // A list a keystroke only moved: built from the parse the worker's plan names, when the page has it.
      const shifts = this.#shiftPlans.get(bytes);
      const last = shifts && this.#lastShifted.get(field);
      if (shifts !== undefined && last !== undefined && last.id === shiftPlanBase(shifts)) {
        const member = shiftedLists[field];
        const value = member === undefined ? undefined : parseShifted(bytes, shifts, member, last.value);
        if (value !== undefined) return { done: true, value };
      }
      const pieces = this.#plans.get(bytes);
      const elements = this.#elementPlans.get(bytes);
      if (elements !== undefined && pieces === undefined) {
        // Elements whose bytes the last parse of this field read are taken from it, not made again.
        const { value, elements: left } = parseElements(bytes, elements, this.#lastElements.get(field));
        this.#lastElements.set(field, left);
        return { done: true, value };
      }
      parse = new PieceParse(bytes, pieces);
    }
    parse.step();
    this.#piecewise = parse.done ? null : { field, parse };
    if (parse.done) {
      // Parsed in pieces (the first parse, before the page's code is warm): the next parse by the
      // element plan can still keep what it shares with this one.
      const elements = this.#elementPlans.get(bytes);
      const left = elements && elementsOf(bytes, elements, parse.value);
      if (left) this.#lastElements.set(field, left);
    }
    return { done: parse.done, value: parse.value };
  }
}
