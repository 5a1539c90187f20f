// Finds the members of one JSON object in UTF-8 bytes without parsing their values.

/** Where one member's value lies: bytes [start, end) of the text scanned. */
export interface MemberRange {
  start: number;
  end: number;
}

/** The bytes of JSON's structure. */
export const quote = 0x22;
export const backslash = 0x5c;
export const comma = 0x2c;
export const colon = 0x3a;
export const openBrace = 0x7b;
export const closeBrace = 0x7d;
export const openBracket = 0x5b;
export const closeBracket = 0x5d;

export const unreadableReply = "The engine's reply could not be read.";
const keyDecoder = new TextDecoder();
const byteText = new TextDecoder("latin1");

function isSpace(byte: number | undefined): boolean {
  return byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09;
}

function unreadable(): never {
  throw new Error(unreadableReply);
}

/** Whether the bytes at `at` are `pattern`. */
export function bytesAt(bytes: Uint8Array, at: number, pattern: Uint8Array): boolean {
  if (at < 0 || at + pattern.length > bytes.length) return false;
  for (let i = 0; i < pattern.length; i += 1) if (bytes[at + i] !== pattern[i]) return false;
  return true;
}

/** The first position from `at` that is not JSON white space, or `end`. */
export function skipSpace(bytes: Uint8Array, at: number, end: number): number {
  while (at < end && isSpace(bytes[at])) at += 1;
  return at;
}

/** The position after the string whose opening quote is at `at`, before `end`. */
export function skipString(bytes: Uint8Array, at: number, end: number): number {
  for (let i = at + 1; i < end; i += 1) {
    const byte = bytes[i];
    if (byte === backslash) i += 1;
    else if (byte === quote) return i + 1;
  }
  return unreadable();
}

/**
 * The position after the value that starts at `at`: strings skipped whole, nesting counted. One
 * tight loop, since it runs over every byte of a multi-megabyte reply.
 */
export function skipValue(bytes: Uint8Array, at: number, end: number): number {
  const first = bytes[at];
  if (first === quote) return skipString(bytes, at, end);
  if (first !== openBrace && first !== openBracket) {
    let i = at;
    while (i < end) {
      const byte = bytes[i];
      if (byte === comma || byte === closeBrace || byte === closeBracket || isSpace(byte)) break;
      i += 1;
    }
    return i > at ? i : unreadable();
  }
  let depth = 0;
  for (let i = at; i < end; i += 1) {
    const byte = bytes[i];
    if (byte === quote) {
      for (i += 1; i < end; i += 1) {
        const inner = bytes[i];
        if (inner === backslash) i += 1;
        else if (inner === quote) break;
      }
    } else if (byte === openBrace || byte === openBracket) {
      depth += 1;
    } else if (byte === closeBrace || byte === closeBracket) {
      depth -= 1;
      if (depth === 0) return i + 1;
    }
  }
  return unreadable();
}

/** Whether bytes [aStart, aEnd) of `a` equal bytes [bStart, bEnd) of `b`. */
export function sameBytes(a: Uint8Array, aStart: number, aEnd: number, b: Uint8Array, bStart: number, bEnd: number): boolean {
  const length = aEnd - aStart;
  if (length !== bEnd - bStart) return false;
  // Every byte is its own character in this decoding, so equal texts are equal bytes; the browser
  // compares them at its own speed, also before the page's code is warm.
  if (length >= 256) return byteText.decode(a.subarray(aStart, aEnd)) === byteText.decode(b.subarray(bStart, bEnd));
  for (let i = 0; i < length; i += 1) if (a[aStart + i] !== b[bStart + i]) return false;
  return true;
}

/**
 * Walks the members of the object at bytes [start, end) in order. After `next` gives a member,
 * the caller either skips its value or says where it ends, having found that some other way.
 */
export class MemberWalk {
  readonly bytes: Uint8Array;
  readonly end: number;
  #at: number;
  #value = -1;

  constructor(bytes: Uint8Array, start = 0, end = bytes.length) {
    this.bytes = bytes;
    this.end = end;
    const at = this.#space(start);
    if (at >= end || bytes[at] !== openBrace) unreadable();
    this.#at = this.#space(at + 1);
    if (this.#at < end && bytes[this.#at] === closeBrace) this.#at = -1;
  }

  /** The next member's key, where its key's string ends and where its value starts, or null after the last one. */
  next(): { key: string; keyEnd: number; start: number } | null {
    if (this.#value >= 0) this.skip();
    const { bytes, end } = this;
    const at = this.#at;
    if (at < 0) return null;
    if (at >= end || bytes[at] !== quote) unreadable();
    const keyEnd = skipString(bytes, at, end);
    const raw = bytes.subarray(at, keyEnd);
    const key = raw.includes(backslash)
      ? (JSON.parse(keyDecoder.decode(raw)) as string)
      : keyDecoder.decode(raw.subarray(1, raw.length - 1));
    const colonAt = this.#space(keyEnd);
    if (colonAt >= end || bytes[colonAt] !== colon) unreadable();
    this.#value = this.#space(colonAt + 1);
    if (this.#value >= end) unreadable();
    return { key, keyEnd, start: this.#value };
  }

  /** Scans over the current member's value; answers where it ends. */
  skip(): number {
    const valueEnd = skipValue(this.bytes, this.#value, this.end);
    this.resume(valueEnd);
    return valueEnd;
  }

  /** Goes on after the current member, whose value ends at `valueEnd`. */
  resume(valueEnd: number): void {
    const { bytes, end } = this;
    const at = this.#space(valueEnd);
    this.#value = -1;
    if (at < end && bytes[at] === closeBrace) this.#at = -1;
    else if (at < end && bytes[at] === comma) this.#at = this.#space(at + 1);
    else unreadable();
  }

  #space(at: number): number {
    while (at < this.end && isSpace(this.bytes[at])) at += 1;
    return at;
  }
}

/** The members of the object at bytes [start, end), each key with the range of its value. */
export function objectMembers(bytes: Uint8Array, start = 0, end = bytes.length): Map<string, MemberRange> {
  const members = new Map<string, MemberRange>();
  const walk = new MemberWalk(bytes, start, end);
  for (let member = walk.next(); member !== null; member = walk.next()) {
    members.set(member.key, { start: member.start, end: walk.skip() });
  }
  return members;
}
