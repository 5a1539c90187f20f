// Finds the members of one JSON object in UTF-8 bytes without parsing their values.

/** Where one member's value lies: bytes [start, end) of the text scanned. */
export interface MemberRange {
  start: number;
  end: number;
}

const quote = 0x22;
const backslash = 0x5c;
const comma = 0x2c;
const colon = 0x3a;
const openBrace = 0x7b;
const closeBrace = 0x7d;
const openBracket = 0x5b;
const closeBracket = 0x5d;

const unreadable = "The engine's reply could not be read.";
const keyDecoder = new TextDecoder();

function isSpace(byte: number | undefined): boolean {
  return byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09;
}

function skipSpace(bytes: Uint8Array, at: number): number {
  while (isSpace(bytes[at])) at += 1;
  return at;
}

/** The position after the string whose opening quote is at `at`. */
function skipString(bytes: Uint8Array, at: number): number {
  let from = at + 1;
  for (;;) {
    const close = bytes.indexOf(quote, from);
    if (close < 0) throw new Error(unreadable);
    let escapes = 0;
    while (bytes[close - 1 - escapes] === backslash) escapes += 1;
    if (escapes % 2 === 0) return close + 1;
    from = close + 1;
  }
}

/** The position after the value that starts at `at` (strings skipped whole, nesting counted). */
function skipValue(bytes: Uint8Array, at: number): number {
  const first = bytes[at];
  if (first === quote) return skipString(bytes, at);
  if (first !== openBrace && first !== openBracket) {
    while (at < bytes.length) {
      const byte = bytes[at];
      if (byte === comma || byte === closeBrace || byte === closeBracket || isSpace(byte)) break;
      at += 1;
    }
    return at;
  }
  let depth = 0;
  while (at < bytes.length) {
    const byte = bytes[at];
    if (byte === quote) {
      at = skipString(bytes, at);
      continue;
    }
    if (byte === openBrace || byte === openBracket) depth += 1;
    else if (byte === closeBrace || byte === closeBracket) {
      depth -= 1;
      if (depth === 0) return at + 1;
    }
    at += 1;
  }
  throw new Error(unreadable);
}

/** The members of the object at bytes [start, end), each key with the range of its value. */
export function objectMembers(bytes: Uint8Array, start = 0, end = bytes.length): Map<string, MemberRange> {
  const view = start === 0 && end === bytes.length ? bytes : bytes.subarray(start, end);
  const members = new Map<string, MemberRange>();
  let at = skipSpace(view, 0);
  if (view[at] !== openBrace) throw new Error(unreadable);
  at = skipSpace(view, at + 1);
  if (view[at] === closeBrace) return members;
  for (;;) {
    if (view[at] !== quote) throw new Error(unreadable);
    const keyEnd = skipString(view, at);
    const raw = view.subarray(at, keyEnd);
    const key = raw.includes(backslash)
      ? (JSON.parse(keyDecoder.decode(raw)) as string)
      : keyDecoder.decode(raw.subarray(1, raw.length - 1));
    at = skipSpace(view, keyEnd);
    if (view[at] !== colon) throw new Error(unreadable);
    const valueStart = skipSpace(view, at + 1);
    const valueEnd = skipValue(view, valueStart);
    if (valueEnd <= valueStart) throw new Error(unreadable);
    members.set(key, { start: start + valueStart, end: start + valueEnd });
    at = skipSpace(view, valueEnd);
    if (view[at] === closeBrace) return members;
    if (view[at] !== comma) throw new Error(unreadable);
    at = skipSpace(view, at + 1);
  }
}
