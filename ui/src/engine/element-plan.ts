// A field parsed so that the list elements whose bytes the last parse of that field already read keep
// their identity instead of being allocated again. The worker, which has the bytes at hand anyway,
// marks where the elements of the long lists lie and what their bytes hash to; the page takes an
// element from its last parse only when the bytes are the same, byte for byte.
import { bytesAt, closeBrace, closeBracket, colon, comma, openBrace, openBracket, quote, sameBytes, skipSpace, skipValue, unreadableReply } from "./scan.ts";

/**
 * Where the plan opens a value: an array whose elements are marked one by one (`each`, with how to open
 * a large element in turn), or an object some of whose members are opened (`members`).
 */
export interface Shape {
  each?: Shape | true;
  members?: Readonly<Record<string, Shape>>;
}

/**
 * Steps of five numbers: kind, a, b, c, d. An array or an object opened inside the current one (a, b
 * the range of its key's JSON string in an object, -1 -1 otherwise); a run of the current container's
 * consecutive members or elements [a, b) parsed in one go; the current container closed; or one
 * element [a, b) of the current array whose bytes hash to c, followed by d steps that build it when the
 * last parse does not have it (none: it is parsed with its neighbours).
 */
export type ElementPlan = Int32Array;

const openArray = 0;
const openObject = 1;
const run = 2;
const close = 3;
const element = 4;
const stride = 5;

/** Elements of this size and more are parsed on their own rather than with their neighbours. */
const separateElement = 2 * 1024;

/** Elements larger than this are opened by their shape, so that their own lists keep what they can. */
export const openedElement = 4 * 1024;

/** FNV-1a over bytes [start, end). */
export function hashBytes(bytes: Uint8Array, start: number, end: number): number {
  let hash = 0x811c9dc5;
  for (let i = start; i < end; i += 1) hash = Math.imul(hash ^ bytes[i]!, 0x01000193);
  return hash | 0;
}

/** Where the value at `at` ends, or -1 if it does not end before `limit`. */
function boundedSkip(bytes: Uint8Array, at: number, limit: number): number {
  try {
    return skipValue(bytes, at, limit);
  } catch {
    return -1;
  }
}

class Steps {
  readonly values: number[] = [];
  push(kind: number, a: number, b: number, c = 0, d = 0): void {
    this.values.push(kind, a, b, c, d);
  }
  get count(): number {
    return this.values.length / stride;
  }

  /**
   * A hash of an opened element, folded from its steps from `first` on: its runs' bytes and its own
   * elements' hashes, without reading those again. Like any hash here it only finds a candidate; the
   * bytes decide.
   */
  hashFrom(bytes: Uint8Array, first: number, length: number): number {
    let hash = Math.imul(0x811c9dc5 ^ length, 0x01000193);
    for (let k = first * stride; k < this.values.length; k += stride) {
      const kind = this.values[k]!;
      hash = Math.imul(hash ^ kind, 0x01000193);
      if (kind === run) hash = Math.imul(hash ^ hashBytes(bytes, this.values[k + 1]!, this.values[k + 2]!), 0x01000193);
      else if (kind === element) hash = Math.imul(hash ^ this.values[k + 3]!, 0x01000193);
    }
    return hash | 0;
  }
}

/** Consecutive children that are neither opened nor marked, gathered into one run. */
class Runs {
  #start = -1;
  #end = -1;
  constructor(readonly steps: Steps) {}
  add(start: number, end: number): void {
    if (this.#start < 0) this.#start = start;
    this.#end = end;
  }
  flush(): void {
    if (this.#start >= 0) this.steps.push(run, this.#start, this.#end);
    this.#start = -1;
  }
}

const encoder = new TextEncoder();
/** Each shape's opened members as the JSON strings of their keys, with the shape each opens by. */
const memberKeys = new WeakMap<Shape, { key: Uint8Array; shape: Shape }[]>();

/** The shape the member whose key's string lies at [start, end) opens by, if any; keys compared as bytes. */
function memberShape(shape: Shape, bytes: Uint8Array, start: number, end: number): Shape | undefined {
  let keys = memberKeys.get(shape);
  if (keys === undefined) {
    keys = Object.entries(shape.members ?? {}).map(([key, inner]) => ({ key: encoder.encode(JSON.stringify(key)), shape: inner }));
    memberKeys.set(shape, keys);
  }
  for (const { key, shape: inner } of keys) if (key.length === end - start && bytesAt(bytes, start, key)) return inner;
  return undefined;
}

/** Plans the value at `at` by `shape`; answers where it ends. */
function planValue(bytes: Uint8Array, at: number, end: number, shape: Shape, keyStart: number, keyEnd: number, steps: Steps): number {
  if (shape.each !== undefined && bytes[at] === openBracket) {
    steps.push(openArray, keyStart, keyEnd);
    let i = skipSpace(bytes, at + 1, end);
    if (bytes[i] !== closeBracket) {
      for (;;) {
        const inner = shape.each === true ? undefined : shape.each;
        const opens = inner !== undefined && ((inner.members !== undefined && bytes[i] === openBrace) || (inner.each !== undefined && bytes[i] === openBracket));
        // A small element ends within a few kilobytes; a larger one is walked once, by its shape.
        const small = opens ? boundedSkip(bytes, i, Math.min(end, i + openedElement)) : skipValue(bytes, i, end);
        let valueEnd: number;
        if (small >= 0) {
          valueEnd = small;
          steps.push(element, i, valueEnd, hashBytes(bytes, i, valueEnd), 0);
        } else {
          const index = steps.count;
          steps.push(element, i, -1, 0, 0);
          valueEnd = planValue(bytes, i, end, inner!, -1, -1, steps);
          steps.values[index * stride + 2] = valueEnd;
          steps.values[index * stride + 3] = steps.hashFrom(bytes, index + 1, valueEnd - i);
          steps.values[index * stride + 4] = steps.count - index - 1;
        }
        i = skipSpace(bytes, valueEnd, end);
        if (bytes[i] === closeBracket) break;
        if (bytes[i] !== comma) throw new Error(unreadableReply);
        i = skipSpace(bytes, i + 1, end);
      }
    }
    steps.push(close, -1, -1);
    return i + 1;
  }
  if (shape.members !== undefined && bytes[at] === openBrace) {
    steps.push(openObject, keyStart, keyEnd);
    const runs = new Runs(steps);
    let i = skipSpace(bytes, at + 1, end);
    if (bytes[i] !== closeBrace) {
      for (;;) {
        if (bytes[i] !== quote) throw new Error(unreadableReply);
        const memberStart = i;
        const nameEnd = skipValue(bytes, i, end);
        const colonAt = skipSpace(bytes, nameEnd, end);
        if (bytes[colonAt] !== colon) throw new Error(unreadableReply);
        const value = skipSpace(bytes, colonAt + 1, end);
        const inner = memberShape(shape, bytes, memberStart, nameEnd);
        let valueEnd: number;
        if (inner !== undefined) {
          runs.flush();
          valueEnd = planValue(bytes, value, end, inner, memberStart, nameEnd, steps);
        } else {
          valueEnd = skipValue(bytes, value, end);
          runs.add(memberStart, valueEnd);
        }
        i = skipSpace(bytes, valueEnd, end);
        if (bytes[i] === closeBrace) break;
        if (bytes[i] !== comma) throw new Error(unreadableReply);
        i = skipSpace(bytes, i + 1, end);
      }
    }
    runs.flush();
    steps.push(close, -1, -1);
    return i + 1;
  }
  // Not the container the shape expects: parsed whole, as a run of one.
  const valueEnd = skipValue(bytes, at, end);
  if (keyStart >= 0) {
    // An object member: the parse needs its key too, so the parent's run takes it.
    steps.push(run, keyStart, valueEnd);
  } else {
    steps.push(run, at, valueEnd);
  }
  return valueEnd;
}

/**
 * The plan of one field's bytes by its shape, or nothing when they do not read as the shape's
 * structure (the page's JSON.parse then says what is wrong).
 */
export function planElements(bytes: Uint8Array, shape: Shape): ElementPlan | undefined {
  try {
    const start = skipSpace(bytes, 0, bytes.length);
    if (bytes[start] !== openBracket && bytes[start] !== openBrace) return undefined;
    const steps = new Steps();
    const end = planValue(bytes, start, bytes.length, shape, -1, -1, steps);
    if (skipSpace(bytes, end, bytes.length) !== bytes.length) return undefined;
    return Int32Array.from(steps.values);
  } catch {
    return undefined;
  }
}

/** What a parse by a plan leaves for the next parse of the same field: its elements by hash. */
export interface ParsedElements {
  readonly bytes: Uint8Array;
  readonly index: ReadonlyMap<number, number>;
  readonly starts: readonly number[];
  readonly ends: readonly number[];
  readonly values: readonly unknown[];
}

/** What a parse leaves for the next one, gathered element by element. */
class Left implements ParsedElements {
  readonly index = new Map<number, number>();
  readonly starts: number[] = [];
  readonly ends: number[] = [];
  readonly values: unknown[] = [];
  constructor(readonly bytes: Uint8Array) {}

  readonly remember = (start: number, end: number, hash: number, value: unknown): void => {
    if (!this.index.has(hash)) this.index.set(hash, this.values.length);
    this.starts.push(start);
    this.ends.push(end);
    this.values.push(value);
  };
}

function define(target: object, key: string, value: unknown): void {
  // A defined property, as JSON.parse makes, even for a key such as "__proto__".
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

interface Open {
  value: unknown[] | Record<string, unknown>;
  /** The element step this container builds, whose value the next parse may take. */
  element?: { start: number; end: number; hash: number };
}

/**
 * Parses bytes by their plan, taking every marked element whose bytes `last` holds from `last`; answers
 * the value and what the next parse of the field can take from this one. Throws what JSON.parse throws.
 */
export function parseElements(buffer: ArrayBuffer, plan: ElementPlan, last?: ParsedElements): { value: unknown; elements: ParsedElements } {
  const bytes = new Uint8Array(buffer);
  const decoder = new TextDecoder();
  const left = new Left(bytes);
  const remember = left.remember;
  const open: Open[] = [];
  let root: unknown;
  // Marked elements waiting to be parsed together: their ranges and hashes, in order.
  let batch: number[] = [];
  const attach = (value: unknown, keyStart: number, keyEnd: number) => {
    const parent = open[open.length - 1]?.value;
    if (parent === undefined) root = value;
    else if (Array.isArray(parent)) parent.push(value);
    else define(parent, JSON.parse(decoder.decode(bytes.subarray(keyStart, keyEnd))) as string, value);
  };
  const flush = () => {
    if (batch.length === 0) return;
    const parent = open[open.length - 1]!.value as unknown[];
    const count = batch.length / 3;
    const from = batch[0]!;
    const to = batch[batch.length - 2]!;
    // Large elements are parsed one by one: bracketing their text would copy all of it once more.
    const parsed = to - from >= count * separateElement
      ? Array.from({ length: count }, (_, k) => JSON.parse(decoder.decode(bytes.subarray(batch[k * 3], batch[k * 3 + 1]))) as unknown)
      : (JSON.parse(`[${decoder.decode(bytes.subarray(from, to))}]`) as unknown[]);
    if (parsed.length !== count) throw new SyntaxError(unreadableReply);
    for (let k = 0; k < parsed.length; k += 1) {
      parent.push(parsed[k]);
      remember(batch[k * 3]!, batch[k * 3 + 1]!, batch[k * 3 + 2]!, parsed[k]);
    }
    batch = [];
  };
  let pendingElement: Open["element"];
  for (let i = 0; i < plan.length; i += stride) {
    const kind = plan[i]!;
    const a = plan[i + 1]!;
    const b = plan[i + 2]!;
    if (kind === element) {
      const hash = plan[i + 3]!;
      const inner = plan[i + 4]!;
      const held = last?.index.get(hash);
      if (held !== undefined && sameBytes(last!.bytes, last!.starts[held]!, last!.ends[held]!, bytes, a, b)) {
        flush();
        const value = last!.values[held];
        (open[open.length - 1]!.value as unknown[]).push(value);
        remember(a, b, hash, value);
        i += inner * stride;
      } else if (inner > 0) {
        flush();
        pendingElement = { start: a, end: b, hash };
      } else {
        batch.push(a, b, hash);
      }
      continue;
    }
    flush();
    if (kind === run) {
      const parent = open[open.length - 1]?.value;
      const text = decoder.decode(bytes.subarray(a, b));
      if (parent === undefined) root = JSON.parse(text);
      else if (Array.isArray(parent)) for (const value of JSON.parse(`[${text}]`) as unknown[]) parent.push(value);
      else {
        const members = JSON.parse(`{${text}}`) as Record<string, unknown>;
        for (const key of Object.keys(members)) define(parent, key, members[key]);
      }
    } else if (kind === close) {
      const done = open.pop();
      if (done?.element) remember(done.element.start, done.element.end, done.element.hash, done.value);
    } else {
      const value = kind === openArray ? [] : {};
      attach(value, a, b);
      open.push(pendingElement ? { value, element: pendingElement } : { value });
      pendingElement = undefined;
    }
  }
  flush();
  return { value: root, elements: left };
}

/**
 * What a parse by `plan` would leave for the next one, for a value that was parsed some other way
 * (in pieces, say): the plan's elements found in the value by following the plan. Nothing when the
 * value does not have the plan's structure.
 */
export function elementsOf(buffer: ArrayBuffer, plan: ElementPlan, value: unknown): ParsedElements | undefined {
  const bytes = new Uint8Array(buffer);
  const decoder = new TextDecoder();
  const left = new Left(bytes);
  const remember = left.remember;
  const open: { value: unknown; next: number; element: Open["element"] }[] = [];
  let pendingElement: Open["element"];
  const isObject = (x: unknown) => typeof x === "object" && x !== null;
  for (let i = 0; i < plan.length; i += stride) {
    const kind = plan[i]!;
    const a = plan[i + 1]!;
    const b = plan[i + 2]!;
    const parent = open[open.length - 1];
    if (kind === element) {
      if (parent === undefined || !Array.isArray(parent.value)) return undefined;
      const inner = plan[i + 4]!;
      if (inner > 0) pendingElement = { start: a, end: b, hash: plan[i + 3]! };
      else remember(a, b, plan[i + 3]!, parent.value[parent.next++]);
    } else if (kind === run) {
      // Runs stand only among an object's members, or for the whole value: they move no index.
      if (parent !== undefined && Array.isArray(parent.value)) return undefined;
    } else if (kind === close) {
      const done = open.pop();
      if (done?.element) remember(done.element.start, done.element.end, done.element.hash, done.value);
    } else {
      let child: unknown = value;
      if (parent !== undefined) {
        child = Array.isArray(parent.value)
          ? parent.value[parent.next++]
          : (parent.value as Record<string, unknown>)[JSON.parse(decoder.decode(bytes.subarray(a, b))) as string];
      }
      if (!isObject(child) || Array.isArray(child) !== (kind === openArray)) return undefined;
      open.push({ value: child, next: 0, element: pendingElement });
      pendingElement = undefined;
    }
  }
  return left;
}

