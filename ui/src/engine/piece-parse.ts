// A large field's JSON parsed a piece at a time, so that no task on the page holds it for long. The
// worker, which has the bytes at hand anyway, plans the pieces; the page only follows the plan.
import { MemberWalk, skipValue } from "./scan.ts";

/** About 4 ms of JSON.parse on a slow machine: a few pieces fit in a frame with room to spare. */
export const pieceBytes = 128 * 1024;

/**
 * Fields up to this size are parsed whole: in Chromium, putting a field together from pieces costs
 * the page about twice one JSON.parse, which pays only where one parse would hold a task far too long.
 */
export const largeField = 2 * 1024 * 1024;

/**
 * A plan: triples of numbers, each one step of putting the value back together. An array or an
 * object opened inside the current one (with the byte range of its key's JSON string in an object,
 * -1 -1 otherwise), a run of the current container's consecutive elements or members [start, end)
 * parsed in one go, or the current container closed.
 */
export type PiecePlan = Int32Array;

const openArray = 0;
const openObject = 1;
const run = 2;
const close = 3;

const decoder = new TextDecoder();
const openBrace = 0x7b;
const openBracket = 0x5b;
const closeBracket = 0x5d;
const comma = 0x2c;

const isSpace = (byte: number | undefined) => byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09;

function space(bytes: Uint8Array, at: number, end: number): number {
  while (at < end && isSpace(bytes[at])) at += 1;
  return at;
}

class Steps {
  values: number[] = [];
  push(kind: number, a: number, b: number): void {
    this.values.push(kind, a, b);
  }
}

/** Gathers consecutive small children into runs of about `size` bytes; a large child is opened. */
class Runs {
  #start = -1;
  #end = -1;
  constructor(
    readonly steps: Steps,
    readonly size: number,
  ) {}

  /** A child from `start` (its key, in an object) to `end`. */
  add(start: number, end: number): void {
    if (this.#start < 0) this.#start = start;
    this.#end = end;
    if (end - this.#start >= this.size) this.flush();
  }

  flush(): void {
    if (this.#start >= 0) this.steps.push(run, this.#start, this.#end);
    this.#start = -1;
  }
}

/** Plans the container at `at`; answers where it ends. Its key's string lies at [keyStart, keyEnd). */
function container(bytes: Uint8Array, at: number, end: number, keyStart: number, keyEnd: number, size: number, steps: Steps): number {
  const array = bytes[at] === openBracket;
  steps.push(array ? openArray : openObject, keyStart, keyEnd);
  const runs = new Runs(steps, size);
  let valueEnd: number;
  if (array) {
    let i = space(bytes, at + 1, end);
    valueEnd = i + 1;
    if (bytes[i] !== closeBracket) {
      for (;;) {
        valueEnd = child(bytes, i, i, end, -1, -1, size, runs);
        i = space(bytes, valueEnd, end);
        if (bytes[i] === closeBracket) break;
        if (bytes[i] !== comma) throw new SyntaxError("unreadable array");
        i = space(bytes, i + 1, end);
      }
      valueEnd = i + 1;
    }
  } else {
    const walk = new MemberWalk(bytes, at, end);
    // A member's run starts at its key: just inside the brace, or just after the comma before it.
    let memberStart = space(bytes, at + 1, end);
    valueEnd = memberStart + 1;
    for (let member = walk.next(); member !== null; member = walk.next()) {
      const memberEnd = child(bytes, memberStart, member.start, end, memberStart, member.keyEnd, size, runs);
      walk.resume(memberEnd);
      const after = space(bytes, memberEnd, end);
      memberStart = space(bytes, after + 1, end);
      valueEnd = after + 1;
    }
  }
  runs.flush();
  steps.push(close, -1, -1);
  return valueEnd;
}

/** Where the value at `at` ends, or -1 if it does not end before `limit`. */
function boundedSkip(bytes: Uint8Array, at: number, limit: number): number {
  try {
    return skipValue(bytes, at, limit);
  } catch {
    return -1;
  }
}

/** One child whose value starts at `start`: in a run if small, else opened as a container. */
function child(
  bytes: Uint8Array, from: number, start: number, end: number, keyStart: number, keyEnd: number, size: number, runs: Runs,
): number {
  const nested = bytes[start] === openBracket || bytes[start] === openBrace;
  // A container is skipped only as far as a quarter of a piece: a larger one is opened and walked
  // once, not once for each level it is nested in; its children still gather into whole pieces.
  const valueEnd = nested ? boundedSkip(bytes, start, Math.min(end, start + size / 4)) : skipValue(bytes, start, end);
  if (valueEnd >= 0) {
    runs.add(from, valueEnd);
    return valueEnd;
  }
  runs.flush();
  return container(bytes, start, end, keyStart, keyEnd, size, runs.steps);
}

/**
 * The value at `start` and where it ends, with its plan (offsets from `base`, where the copy of the
 * bytes to parse starts) when it is an array or an object of more than `size` bytes. Throws on bytes
 * that do not read as JSON structure.
 */
export function planValue(
  bytes: Uint8Array, start: number, limit: number, base = start, size = pieceBytes,
): { end: number; plan?: PiecePlan } {
  if (bytes[start] !== openBracket && bytes[start] !== openBrace) return { end: skipValue(bytes, start, limit) };
  const steps = new Steps();
  const end = container(bytes, start, limit, -1, -1, size, steps);
  if (end - start <= size) return { end };
  const plan = Int32Array.from(steps.values);
  for (let i = 0; base > 0 && i < plan.length; i += 3) {
    if (plan[i + 1]! < 0) continue;
    plan[i + 1] = plan[i + 1]! - base;
    plan[i + 2] = plan[i + 2]! - base;
  }
  return { end, plan };
}

/**
 * The plan for one field's bytes, or nothing when one parse serves (a small field) or when the bytes
 * do not read as one array or object: the page's JSON.parse then says what is wrong.
 */
export function planPieces(bytes: Uint8Array, size = pieceBytes): PiecePlan | undefined {
  const at = space(bytes, 0, bytes.length);
  try {
    const { end, plan } = planValue(bytes, at, bytes.length, 0, size);
    return space(bytes, end, bytes.length) === bytes.length ? plan : undefined;
  } catch {
    return undefined;
  }
}

function define(target: object, key: string, value: unknown): void {
  // A defined property, as JSON.parse makes, even for a key such as "__proto__".
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** Parses bytes by a plan, about one piece a step; without a plan in one step. */
export class PieceParse {
  readonly bytes: ArrayBuffer;
  readonly #plan: PiecePlan | undefined;
  readonly #size: number;
  #next = 0;
  readonly #open: (unknown[] | Record<string, unknown>)[] = [];
  #root: unknown;
  #done = false;

  constructor(bytes: ArrayBuffer, plan: PiecePlan | undefined, size = pieceBytes) {
    this.bytes = bytes;
    this.#plan = plan;
    this.#size = size;
  }

  get done(): boolean {
    return this.#done;
  }

  get value(): unknown {
    return this.#root;
  }

  /** Parses about one piece's worth; throws what JSON.parse throws for bytes that do not parse. */
  step(): void {
    if (this.#done) return;
    const bytes = new Uint8Array(this.bytes);
    const plan = this.#plan;
    if (plan === undefined) {
      this.#root = JSON.parse(decoder.decode(bytes));
      this.#done = true;
      return;
    }
    let parsedBytes = 0;
    while (this.#next < plan.length && parsedBytes < this.#size) {
      const kind = plan[this.#next]!;
      const a = plan[this.#next + 1]!;
      const b = plan[this.#next + 2]!;
      this.#next += 3;
      if (kind === run) parsedBytes += b - a;
      this.#apply(kind, a, b, bytes);
    }
    this.#done = this.#next >= plan.length;
  }

  #apply(kind: number, a: number, b: number, bytes: Uint8Array): void {
    const parent = this.#open[this.#open.length - 1];
    if (kind === close) {
      this.#open.pop();
      return;
    }
    if (kind === run) {
      const text = decoder.decode(bytes.subarray(a, b));
      if (Array.isArray(parent)) {
        // One push at a time: spreading tens of thousands of elements can overflow the stack.
        for (const element of JSON.parse(`[${text}]`) as unknown[]) parent.push(element);
      } else {
        const members = JSON.parse(`{${text}}`) as Record<string, unknown>;
        for (const key of Object.keys(members)) define(parent as object, key, members[key]);
      }
      return;
    }
    const value = kind === openArray ? [] : {};
    this.#open.push(value);
    if (parent === undefined) this.#root = value;
    else if (Array.isArray(parent)) parent.push(value);
    else define(parent, JSON.parse(decoder.decode(bytes.subarray(a, b))) as string, value);
  }
}
