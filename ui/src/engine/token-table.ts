// The engine's tokens as the page holds them: one transferable buffer of numbers and text instead of
// tens of thousands of records. The worker writes it from the reply's JSON without parsing it into
// objects; the page reads a token's fields when something asks for them.
import type { EngineToken, TokenKind } from "../records/snapshot.ts";
import { backslash, bytesAt, closeBrace, closeBracket, colon, comma, openBrace, openBracket, quote, skipSpace, skipString, skipValue, unreadableReply } from "./scan.ts";

/** What readers of the tokens use: the engine's tokens in text order, field by field. */
export interface TokenList {
  readonly length: number;
  kind(index: number): TokenKind;
  /** The token's UTF-8 byte span in the document's text. */
  start(index: number): number;
  end(index: number): number;
  text(index: number): string;
  token(index: number): EngineToken;
}

// The buffer: a header of four 32-bit numbers (token count, bytes of text, bytes of the kinds' JSON,
// fields per token), then six numbers a token (id, kind index, span start, span end, and where its
// text lies in the decoded text, in UTF-16 units), then the texts' UTF-8 bytes one after another,
// then the kinds as a JSON list.
const header = 4;
const fields = 6;

function unreadable(): never {
  throw new Error(unreadableReply);
}

/** Grows as the texts are written: their UTF-8 bytes and their length in UTF-16 units. */
class Texts {
  bytes = new Uint8Array(64 * 1024);
  length = 0;
  units = 0;

  room(more: number): void {
    if (this.length + more <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.length + more));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  /** A byte of UTF-8 as it stands in the JSON (ASCII or part of a raw multi-byte character). */
  byte(value: number): void {
    this.room(1);
    this.bytes[this.length++] = value;
    // A lead byte starts a character: one UTF-16 unit, two from U+10000 on; continuation bytes none.
    if (value < 0x80 || value >= 0xc0) this.units += value >= 0xf0 ? 2 : 1;
  }

  codePoint(point: number): void {
    if (point < 0x80) this.byte(point);
    else if (point < 0x800) {
      this.byte(0xc0 | (point >> 6));
      this.byte(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
      this.byte(0xe0 | (point >> 12));
      this.byte(0x80 | ((point >> 6) & 0x3f));
      this.byte(0x80 | (point & 0x3f));
    } else {
      this.byte(0xf0 | (point >> 18));
      this.byte(0x80 | ((point >> 12) & 0x3f));
      this.byte(0x80 | ((point >> 6) & 0x3f));
      this.byte(0x80 | (point & 0x3f));
    }
  }
}

function hex(bytes: Uint8Array, at: number): number {
  let value = 0;
  for (let i = at; i < at + 4; i += 1) {
    const c = bytes[i]!;
    const digit = c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x61 && c <= 0x66 ? c - 0x57 : c >= 0x41 && c <= 0x46 ? c - 0x37 : -1;
    if (digit < 0) unreadable();
    value = value * 16 + digit;
  }
  return value;
}

/** Writes the JSON string at `at` unescaped into `texts`; answers where it ends. */
function writeString(bytes: Uint8Array, at: number, end: number, texts: Texts): number {
  if (bytes[at] !== quote) unreadable();
  for (let i = at + 1; i < end; i += 1) {
    // A run without escapes is copied whole.
    let stop = i;
    let units = 0;
    while (stop < end) {
      const c = bytes[stop]!;
      if (c === quote || c === backslash) break;
      if (c < 0x80 || c >= 0xc0) units += c >= 0xf0 ? 2 : 1;
      stop += 1;
    }
    if (stop > i) {
      texts.room(stop - i);
      const out = texts.bytes;
      let length = texts.length;
      for (let k = i; k < stop; k += 1) out[length++] = bytes[k]!;
      texts.length = length;
      texts.units += units;
      i = stop;
    }
    if (i >= end) break;
    if (bytes[i] === quote) return i + 1;
    i += 1;
    const e = bytes[i];
    if (e === 0x75) {
      let point = hex(bytes, i + 1);
      i += 4;
      // A surrogate pair written as two escapes is one character.
      if (point >= 0xd800 && point <= 0xdbff && bytes[i + 1] === backslash && bytes[i + 2] === 0x75) {
        const low = hex(bytes, i + 3);
        if (low >= 0xdc00 && low <= 0xdfff) {
          point = 0x10000 + ((point - 0xd800) << 10) + (low - 0xdc00);
          i += 6;
        }
      }
      texts.codePoint(point >= 0xd800 && point <= 0xdfff ? 0xfffd : point);
    } else {
      const plain = e === 0x6e ? 0x0a : e === 0x74 ? 0x09 : e === 0x72 ? 0x0d : e === 0x62 ? 0x08 : e === 0x66 ? 0x0c : e;
      if (plain !== quote && plain !== backslash && plain !== 0x2f && plain !== 0x0a && plain !== 0x09 && plain !== 0x0d && plain !== 0x08 && plain !== 0x0c) unreadable();
      texts.byte(plain!);
    }
  }
  return unreadable();
}

/** Where the last `integer` read ended. */
let integerEnd = 0;

/** The JSON integer at `at`; where it ends is left in `integerEnd`. */
function integer(bytes: Uint8Array, at: number, end: number): number {
  let i = at;
  let negative = false;
  if (bytes[i] === 0x2d) {
    negative = true;
    i += 1;
  }
  let value = 0;
  const first = i;
  while (i < end) {
    const c = bytes[i]!;
    if (c < 0x30 || c > 0x39) break;
    value = value * 10 + (c - 0x30);
    i += 1;
  }
  if (i === first) unreadable();
  integerEnd = i;
  return negative ? -value : value;
}

/** Whether the key string at [at, end) reads as `name` (given as its character codes). */
function isKey(bytes: Uint8Array, at: number, end: number, key: Uint8Array): boolean {
  return end - at === key.length && bytesAt(bytes, at, key);
}

const keyBytes = (name: string) => new TextEncoder().encode(JSON.stringify(name));
const idKey = keyBytes("id");
const kindKey = keyBytes("kind");
const spanKey = keyBytes("span");
const textKey = keyBytes("text");
const startKey = keyBytes("start");
const endKey = keyBytes("end");

/** Walks the members of the object at `at`, calling `member` with each key's range and value start; answers where it ends. */
function members(bytes: Uint8Array, at: number, end: number, member: (key: number, keyStop: number, value: number) => number): number {
  if (bytes[at] !== openBrace) unreadable();
  let i = skipSpace(bytes, at + 1, end);
  if (bytes[i] === closeBrace) return i + 1;
  for (;;) {
    if (bytes[i] !== quote) unreadable();
    const stop = skipString(bytes, i, end);
    const colonAt = skipSpace(bytes, stop, end);
    if (bytes[colonAt] !== colon) unreadable();
    const valueEnd = member(i, stop, skipSpace(bytes, colonAt + 1, end));
    i = skipSpace(bytes, valueEnd, end);
    if (bytes[i] === closeBrace) return i + 1;
    if (bytes[i] !== comma) unreadable();
    i = skipSpace(bytes, i + 1, end);
  }
}

// The pieces of the engine's own layout of a token, each checked byte by byte: the hottest loop of the table.
/** `{"id":` */
const isIdOpen = (b: Uint8Array, at: number): boolean => b[at + 0] === 0x7b && b[at + 1] === 0x22 && b[at + 2] === 0x69 && b[at + 3] === 0x64 && b[at + 4] === 0x22 && b[at + 5] === 0x3a;
/** `,"kind":` */
const isKindMember = (b: Uint8Array, at: number): boolean => b[at + 0] === 0x2c && b[at + 1] === 0x22 && b[at + 2] === 0x6b && b[at + 3] === 0x69 && b[at + 4] === 0x6e && b[at + 5] === 0x64 && b[at + 6] === 0x22 && b[at + 7] === 0x3a;
/** `,"span":{"end":` */
const isSpanOpen = (b: Uint8Array, at: number): boolean => b[at + 0] === 0x2c && b[at + 1] === 0x22 && b[at + 2] === 0x73 && b[at + 3] === 0x70 && b[at + 4] === 0x61 && b[at + 5] === 0x6e && b[at + 6] === 0x22 && b[at + 7] === 0x3a && b[at + 8] === 0x7b && b[at + 9] === 0x22 && b[at + 10] === 0x65 && b[at + 11] === 0x6e && b[at + 12] === 0x64 && b[at + 13] === 0x22 && b[at + 14] === 0x3a;
/** `,"start":` */
const isStartMember = (b: Uint8Array, at: number): boolean => b[at + 0] === 0x2c && b[at + 1] === 0x22 && b[at + 2] === 0x73 && b[at + 3] === 0x74 && b[at + 4] === 0x61 && b[at + 5] === 0x72 && b[at + 6] === 0x74 && b[at + 7] === 0x22 && b[at + 8] === 0x3a;
/** `},"text":` */
const isTextMember = (b: Uint8Array, at: number): boolean => b[at + 0] === 0x7d && b[at + 1] === 0x2c && b[at + 2] === 0x22 && b[at + 3] === 0x74 && b[at + 4] === 0x65 && b[at + 5] === 0x78 && b[at + 6] === 0x74 && b[at + 7] === 0x22 && b[at + 8] === 0x3a;

/** The kinds met so far: their names, and their JSON strings to compare the next token's with. */
class Kinds {
  readonly names: string[] = [];
  readonly #strings: Uint8Array[] = [];
  /** The last index found for a string of each length and first letter: most lookups end there. */
  readonly #guess = new Int32Array(64 * 32).fill(-1);
  readonly #decoder = new TextDecoder();

  /** The index of the kind whose JSON string lies at [from, to), compared as bytes, decoded when new. */
  of(bytes: Uint8Array, from: number, to: number): number {
    if (bytes[from] !== quote) unreadable();
    const length = to - from;
    const slot = ((length & 63) << 5) | (bytes[from + 1]! & 31);
    const guess = this.#guess[slot]!;
    if (guess >= 0 && this.#is(guess, bytes, from, length)) return guess;
    for (let k = 0; k < this.#strings.length; k += 1) {
      if (k !== guess && this.#is(k, bytes, from, length)) {
        this.#guess[slot] = k;
        return k;
      }
    }
    this.names.push(JSON.parse(this.#decoder.decode(bytes.subarray(from, to))) as string);
    this.#strings.push(bytes.slice(from, to));
    this.#guess[slot] = this.names.length - 1;
    return this.names.length - 1;
  }

  #is(k: number, bytes: Uint8Array, from: number, length: number): boolean {
    const known = this.#strings[k]!;
    if (known.length !== length) return false;
    for (let j = 0; j < length; j += 1) if (bytes[from + j] !== known[j]) return false;
    return true;
  }
}

/**
 * The table as it is written: six numbers a token, the texts, the kinds, and for each token where
 * its JSON ends (from the list's start) and where its text ends in the texts' bytes, so that a
 * later list can take over the tokens it shares with this one.
 */
class Written {
  records = new Int32Array(4096 * fields);
  jsonEnds = new Int32Array(4096);
  textEnds = new Int32Array(4096);
  count = 0;
  readonly texts = new Texts();
  readonly kinds = new Kinds();

  /** Room for one more token. */
  room(): void {
    if (this.count < this.jsonEnds.length) return;
    const grow = (from: Int32Array) => {
      const grown = new Int32Array(from.length * 2);
      grown.set(from);
      return grown;
    };
    this.records = grow(this.records);
    this.jsonEnds = grow(this.jsonEnds);
    this.textEnds = grow(this.textEnds);
  }

  /** Keeps the first `count` tokens and what they wrote, dropping the rest. */
  keep(count: number): void {
    this.count = count;
    this.texts.length = count > 0 ? this.textEnds[count - 1]! : 0;
    this.texts.units = count > 0 ? this.records[(count - 1) * fields + 5]! : 0;
  }

  buffer(): ArrayBuffer {
    const { count, texts } = this;
    const kindList = new TextEncoder().encode(JSON.stringify(this.kinds.names));
    const numbers = (header + count * fields) * 4;
    const buffer = new ArrayBuffer(numbers + texts.length + kindList.length);
    const head = new Int32Array(buffer, 0, header + count * fields);
    head[0] = count;
    head[1] = texts.length;
    head[2] = kindList.length;
    head[3] = fields;
    head.set(this.records.subarray(0, count * fields), header);
    new Uint8Array(buffer, numbers, texts.length).set(texts.bytes.subarray(0, texts.length));
    new Uint8Array(buffer, numbers + texts.length).set(kindList);
    return buffer;
  }
}

/**
 * A token written exactly as the engine writes it, read by position: {"id":N,"kind":"K","span":
 * {"end":E,"start":S},"text":"T"}, its numbers written to `records` at `at`. Anything else answers
 * -1 (and leaves the texts as they were) for the general reading of its members.
 */
function engineLayout(bytes: Uint8Array, at: number, end: number, out: Written, slot: number): number {
  if (at + 6 > end || !isIdOpen(bytes, at) || bytes[at + 6] === 0x2d) return -1;
  const id = integer(bytes, at + 6, end);
  let i = integerEnd;
  if (i + 9 > end || !isKindMember(bytes, i) || bytes[i + 8] !== quote) return -1;
  const kindEnd = skipString(bytes, i + 8, end);
  const kind = out.kinds.of(bytes, i + 8, kindEnd);
  if (kindEnd + 16 > end || !isSpanOpen(bytes, kindEnd) || bytes[kindEnd + 15] === 0x2d) return -1;
  const spanEnd = integer(bytes, kindEnd + 15, end);
  i = integerEnd;
  if (i + 10 > end || !isStartMember(bytes, i) || bytes[i + 9] === 0x2d) return -1;
  const spanStart = integer(bytes, i + 9, end);
  i = integerEnd;
  if (i + 10 > end || !isTextMember(bytes, i) || bytes[i + 9] !== quote) return -1;
  i += 9;
  const { texts } = out;
  const length = texts.length;
  const textFrom = texts.units;
  const textEnd = writeString(bytes, i, end, texts);
  if (bytes[textEnd] !== closeBrace) {
    // Not the engine's layout after all: the general reading writes the text again.
    texts.length = length;
    texts.units = textFrom;
    return -1;
  }
  putRecord(out.records, slot, id, kind, spanStart, spanEnd, textFrom, texts.units);
  return textEnd + 1;
}

/** One token's six numbers at `slot`: id, kind, span and the range of its text's units. */
function putRecord(records: Int32Array, slot: number, id: number, kind: number, start: number, end: number, textFrom: number, textTo: number): void {
  records[slot] = id;
  records[slot + 1] = kind;
  records[slot + 2] = start;
  records[slot + 3] = end;
  records[slot + 4] = textFrom;
  records[slot + 5] = textTo;
}

/** Reads a token in any layout JSON allows into `records` at `slot`; answers where it ends. */
function anyLayout(bytes: Uint8Array, at: number, end: number, out: Written, slot: number): number {
  const { texts } = out;
  let textFrom = texts.units;
  let textTo = texts.units;
  let kind = -1;
  let id = 0;
  let spanStart = 0;
  let spanEnd = 0;
  const tokenEnd = members(bytes, at, end, (key, stop, value) => {
    if (isKey(bytes, key, stop, idKey)) {
      id = integer(bytes, value, end);
      return integerEnd;
    }
    if (isKey(bytes, key, stop, kindKey)) {
      const next = skipValue(bytes, value, end);
      kind = out.kinds.of(bytes, value, next);
      return next;
    }
    if (isKey(bytes, key, stop, spanKey)) {
      return members(bytes, value, end, (k, s, v) => {
        if (isKey(bytes, k, s, startKey)) {
          spanStart = integer(bytes, v, end);
          return integerEnd;
        }
        if (isKey(bytes, k, s, endKey)) {
          spanEnd = integer(bytes, v, end);
          return integerEnd;
        }
        return skipValue(bytes, v, end);
      });
    }
    if (isKey(bytes, key, stop, textKey)) {
      textFrom = texts.units;
      const next = writeString(bytes, value, end, texts);
      textTo = texts.units;
      return next;
    }
    return skipValue(bytes, value, end);
  });
  if (kind < 0) unreadable();
  putRecord(out.records, slot, id, kind, spanStart, spanEnd, textFrom, textTo);
  return tokenEnd;
}

/**
 * Reads the tokens of the list at bytes [start, end) into `out` from position `i`: the first token's
 * start, or (with `afterToken`) the end of a token already read. Throws on bytes that do not read
 * as a token list.
 */
function readTokens(bytes: Uint8Array, start: number, i: number, end: number, out: Written, afterToken: boolean): void {
  if (afterToken) {
    i = skipSpace(bytes, i, end);
    if (bytes[i] === closeBracket) return;
    if (bytes[i] !== comma) unreadable();
    i = skipSpace(bytes, i + 1, end);
  } else if (bytes[i] === closeBracket) return;
  for (;;) {
    out.room();
    const slot = out.count * fields;
    let next = engineLayout(bytes, i, end, out, slot);
    if (next < 0) next = anyLayout(bytes, i, end, out, slot);
    out.jsonEnds[out.count] = next - start;
    out.textEnds[out.count] = out.texts.length;
    out.count += 1;
    i = skipSpace(bytes, next, end);
    if (bytes[i] === closeBracket) return;
    if (bytes[i] !== comma) unreadable();
    i = skipSpace(bytes, i + 1, end);
  }
}

/** The first position where two byte lists differ, or the shorter one's length. */
function firstDifference(a: Uint8Array, b: Uint8Array): number {
  const length = Math.min(a.length, b.length);
  // Four bytes a step, wherever the lists lie in their buffers.
  const words = length >> 2;
  const x = new DataView(a.buffer, a.byteOffset, words * 4);
  const y = new DataView(b.buffer, b.byteOffset, words * 4);
  let w = 0;
  while (w < words && x.getInt32(w * 4) === y.getInt32(w * 4)) w += 1;
  let i = w * 4;
  while (i < length && a[i] === b[i]) i += 1;
  return i;
}

/**
 * The token table of the JSON token list at bytes [start, end) of a reply, read in one pass without
 * making an object per token. Throws on bytes that do not read as a token list.
 */
export function tokenTableBytes(bytes: Uint8Array, start = 0, end = bytes.length): ArrayBuffer {
  const out = new Written();
  const i = skipSpace(bytes, start, end);
  if (bytes[i] !== openBracket) unreadable();
  readTokens(bytes, i, skipSpace(bytes, i + 1, end), end, out, false);
  return out.buffer();
}

/**
 * Writes the token tables of one list after another. An edit leaves the tokens before it as they
 * were, byte for byte, so each table takes over the tokens the last list had up to the first byte
 * that differs, and reads only the rest.
 */
export class TokenTableWriter {
  /** The last list's bytes, in a buffer kept from one list to the next. */
  #json = new Uint8Array(0);
  #length = -1;
  #out = new Written();

  /** The table of the list at bytes [start, end), as `tokenTableBytes` gives it. */
  write(bytes: Uint8Array, start = 0, end = bytes.length): ArrayBuffer {
    const list = bytes.subarray(start, end);
    let kept = 0;
    let same = 0;
    if (this.#length >= 0) {
      same = firstDifference(this.#json.subarray(0, this.#length), list);
      // The tokens whose bytes, and the separator after them, lie before the first difference.
      const out = this.#out;
      let low = 0;
      let high = out.count;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (out.jsonEnds[middle]! < same) low = middle + 1;
        else high = middle;
      }
      kept = low;
    }
    // Nothing is kept of a list that did not read.
    this.#length = -1;
    if (kept === 0) this.#out = new Written();
    else this.#out.keep(kept);
    const into = this.#out;
    const first = skipSpace(list, 0, list.length);
    if (list[first] !== openBracket) unreadable();
    if (kept === 0) readTokens(list, 0, skipSpace(list, first + 1, list.length), list.length, into, false);
    else readTokens(list, 0, into.jsonEnds[kept - 1]!, list.length, into, true);
    // Only the bytes from the first difference on are copied, into the buffer already held.
    if (this.#json.length < list.length) {
      const grown = new Uint8Array(Math.max(list.length, Math.ceil(this.#json.length * 1.5)));
      grown.set(this.#json.subarray(0, same));
      this.#json = grown;
    }
    this.#json.set(list.subarray(same), same);
    this.#length = list.length;
    return into.buffer();
  }
}

/** The tokens of a token table buffer; the texts are decoded on the first text asked for. */
export class TokenTable implements TokenList {
  readonly length: number;
  readonly #records: Int32Array;
  readonly #textBytes: Uint8Array;
  readonly #kinds: TokenKind[];
  #text: string | null = null;

  private constructor(buffer: ArrayBuffer) {
    const head = new Int32Array(buffer, 0, header);
    const [count, textLength, kindLength, stride] = [head[0]!, head[1]!, head[2]!, head[3]!];
    if (stride !== fields || buffer.byteLength !== (header + count * fields) * 4 + textLength + kindLength) throw new Error(unreadableReply);
    this.length = count;
    this.#records = new Int32Array(buffer, header * 4, count * fields);
    const numbers = (header + count * fields) * 4;
    this.#textBytes = new Uint8Array(buffer, numbers, textLength);
    this.#kinds = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, numbers + textLength, kindLength))) as TokenKind[];
  }

  /** Reads a table the worker wrote. */
  static read(buffer: ArrayBuffer): TokenTable {
    return new TokenTable(buffer);
  }

  /** The table of tokens given as records. */
  static of(tokens: readonly EngineToken[]): TokenTable {
    const bytes = new TextEncoder().encode(JSON.stringify(tokens));
    return new TokenTable(tokenTableBytes(bytes));
  }

  id(index: number): number {
    return this.#records[index * fields]!;
  }

  kind(index: number): TokenKind {
    return this.#kinds[this.#records[index * fields + 1]!]!;
  }

  start(index: number): number {
    return this.#records[index * fields + 2]!;
  }

  end(index: number): number {
    return this.#records[index * fields + 3]!;
  }

  text(index: number): string {
    this.#text ??= new TextDecoder().decode(this.#textBytes);
    return this.#text.slice(this.#records[index * fields + 4]!, this.#records[index * fields + 5]!);
  }

  token(index: number): EngineToken {
    return { id: this.id(index), kind: this.kind(index), span: { start: this.start(index), end: this.end(index) }, text: this.text(index) };
  }
}

/** No tokens. */
export const noTokens: TokenList = TokenTable.of([]);
