// The syntax graph as the page holds it while it shows a snapshot: everything but the parts only an
// RTL preview reads (each region's assignments, reads, writes and context) and parts the page never
// reads. It is cut from the engine's bytes without parsing them, and it parses to the same value as
// the whole graph with those members deleted.
import { bytesAt, closeBrace, closeBracket, colon, comma, openBrace, openBracket, quote, skipSpace, skipString, skipValue, unreadableReply } from "./scan.ts";

/** The members of each region the outline leaves out. */
export const regionDetail: ReadonlySet<string> = new Set(["assignments", "reads", "writes", "context", "case_statements", "instance"]);
/** The members of each module the outline leaves out. */
export const moduleDetail: ReadonlySet<string> = new Set(["declaration_groups", "states"]);

class Output {
  #buffer: Uint8Array<ArrayBuffer>;
  #length = 0;

  constructor(readonly bytes: Uint8Array) {
    this.#buffer = new Uint8Array(Math.max(1024, bytes.length >> 3));
  }

  copy(start: number, end: number): void {
    const length = end - start;
    if (length <= 0) return;
    this.#room(length);
    this.#buffer.set(this.bytes.subarray(start, end), this.#length);
    this.#length += length;
  }

  byte(value: number): void {
    this.#room(1);
    this.#buffer[this.#length] = value;
    this.#length += 1;
  }

  #room(more: number): void {
    if (this.#length + more <= this.#buffer.length) return;
    const grown = new Uint8Array(Math.max(this.#buffer.length * 2, this.#length + more));
    grown.set(this.#buffer.subarray(0, this.#length));
    this.#buffer = grown;
  }

  finish(): Uint8Array<ArrayBuffer> {
    return this.#buffer.slice(0, this.#length);
  }
}

/** Writes the value at `start` into `out`; answers where the value ends. */
type Write = (bytes: Uint8Array, start: number, end: number, out: Output) => number;

const encoder = new TextEncoder();
const keyBytes = (keys: Iterable<string>) => [...keys].map((key) => encoder.encode(JSON.stringify(key)));

/** Which of `keys` the key's string at [start, end) (quotes included) is, or -1. */
function among(bytes: Uint8Array, start: number, end: number, keys: readonly Uint8Array[]): number {
  for (let k = 0; k < keys.length; k += 1) if (keys[k]!.length === end - start && bytesAt(bytes, start, keys[k]!)) return k;
  return -1;
}

function copied(bytes: Uint8Array, start: number, end: number, out: Output): number {
  const valueEnd = skipValue(bytes, start, end);
  out.copy(start, valueEnd);
  return valueEnd;
}

/**
 * Copies the object at `start`, leaving out the members whose keys are in `drop` and writing the
 * values of those whose keys are in `inner` with the matching `write`. Keys are compared as bytes
 * (the engine writes these without escapes).
 */
function object(
  bytes: Uint8Array, start: number, end: number, out: Output,
  drop: readonly Uint8Array[], inner: readonly Uint8Array[], writes: readonly Write[],
): number {
  if (bytes[start] !== openBrace) throw new Error(unreadableReply);
  out.byte(openBrace);
  let at = skipSpace(bytes, start + 1, end);
  if (bytes[at] === closeBrace) {
    out.byte(closeBrace);
    return at + 1;
  }
  let first = true;
  for (;;) {
    if (bytes[at] !== quote) throw new Error(unreadableReply);
    const keyEnd = skipString(bytes, at, end);
    const colonAt = skipSpace(bytes, keyEnd, end);
    if (bytes[colonAt] !== colon) throw new Error(unreadableReply);
    const value = skipSpace(bytes, colonAt + 1, end);
    let valueEnd: number;
    if (among(bytes, at, keyEnd, drop) >= 0) {
      valueEnd = skipValue(bytes, value, end);
    } else {
      if (!first) out.byte(comma);
      first = false;
      const write = writes[among(bytes, at, keyEnd, inner)];
      if (write === undefined) {
        valueEnd = skipValue(bytes, value, end);
        out.copy(at, valueEnd);
      } else {
        out.copy(at, value);
        valueEnd = write(bytes, value, end, out);
      }
    }
    const next = skipSpace(bytes, valueEnd, end);
    if (bytes[next] === closeBrace) {
      out.byte(closeBrace);
      return next + 1;
    }
    if (bytes[next] !== comma) throw new Error(unreadableReply);
    at = skipSpace(bytes, next + 1, end);
  }
}

/** Copies the array at `start`, each object in it written by `element`; anything else is copied. */
function array(bytes: Uint8Array, start: number, end: number, out: Output, element: Write): number {
  if (bytes[start] !== openBracket) return copied(bytes, start, end, out);
  out.byte(openBracket);
  let at = skipSpace(bytes, start + 1, end);
  if (bytes[at] !== closeBracket) {
    for (;;) {
      const valueEnd = bytes[at] === openBrace ? element(bytes, at, end, out) : copied(bytes, at, end, out);
      at = skipSpace(bytes, valueEnd, end);
      if (bytes[at] === closeBracket) break;
      if (bytes[at] !== comma) throw new Error(unreadableReply);
      out.byte(comma);
      at = skipSpace(bytes, at + 1, end);
    }
  }
  out.byte(closeBracket);
  return at + 1;
}

const regionDrop = keyBytes(regionDetail);
const moduleDrop = keyBytes(moduleDetail);
const regionsKey = keyBytes(["regions"]);
const modulesKey = keyBytes(["modules"]);
const region: Write = (bytes, start, end, out) => object(bytes, start, end, out, regionDrop, [], []);
const regions: Write = (bytes, start, end, out) => array(bytes, start, end, out, region);
const module: Write = (bytes, start, end, out) => object(bytes, start, end, out, moduleDrop, regionsKey, [regions]);
const modules: Write = (bytes, start, end, out) => array(bytes, start, end, out, module);
const graph: Write = (bytes, start, end, out) =>
  bytes[start] === openBrace ? object(bytes, start, end, out, [], modulesKey, [modules]) : copied(bytes, start, end, out);

/**
 * The outline of the syntax graph whose JSON starts at `start` (before `limit`), and where that JSON
 * ends: one pass over its bytes, as finding its end alone takes.
 */
export function cutSyntax(bytes: Uint8Array, start = 0, limit = bytes.length): { outline: Uint8Array<ArrayBuffer>; end: number } {
  const out = new Output(bytes);
  const end = graph(bytes, skipSpace(bytes, start, limit), limit, out);
  return { outline: out.finish(), end };
}

/** The outline of the syntax graph whose JSON lies at bytes [start, end). */
export function syntaxOutline(bytes: Uint8Array, start = 0, end = bytes.length): Uint8Array<ArrayBuffer> {
  return cutSyntax(bytes, start, end).outline;
}
