// Editor positions (UTF-16 of the text with line feeds only), source offsets (UTF-16 of the text as
// stored) and UTF-8 byte offsets, for one version of a document's text.
//
// The three agree almost everywhere, so the map keeps only where they part: each CR LF pair (one
// editor position, two source units) and each character of more than one UTF-8 byte. A per-position
// table would cost a 1 MB file tens of milliseconds on every keystroke.
import type { Change, SourceEdit } from "../records/requests.ts";

export const outsideSource = "Editor position is outside the current source.";
export const invalidRange = "The source edit has an invalid or overlapping range.";
export const splitCharacter = "The source edit splits a character or a line ending.";
export const historyMismatch = "Editor history does not match the source; no change was applied.";
export const editsMismatch = "Source edits do not match the editor transaction; no change was applied.";

export type LineEnding = "\r\n" | "\r" | "\n";

/** "\r\n" and lone "\r" to "\n". */
export function normalizeLineEndings(text: string): string {
  return text.indexOf("\r") < 0 ? text : text.replace(/\r\n?/g, "\n");
}

/** The UTF-8 byte length of a string (a lone surrogate counts as the three bytes of U+FFFD). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) bytes += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) {
      bytes += 2;
      i++;
    } else bytes += 2;
  }
  return bytes;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The number of leading entries of a list for which `holds` is true (it holds for a prefix only). */
function countWhile(length: number, holds: (index: number) => boolean): number {
  let low = 0;
  let high = length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (holds(middle)) low = middle + 1;
    else high = middle;
  }
  return low;
}

export class SourceOffsetMap {
  /** The source text, line endings as stored. */
  readonly text: string;
  /** What the editor shows: every line ending a single "\n". */
  readonly display: string;
  /** The UTF-8 byte length of `text`. */
  readonly byteLength: number;
  // Source offset of the "\r" of every CR LF pair, ascending.
  private readonly pairs: number[];
  // Every character of two or more UTF-8 bytes: its source start and end, and the bytes beyond one
  // per UTF-16 unit that it and all before it add, ascending.
  private readonly wideStart: number[];
  private readonly wideEnd: number[];
  private readonly wideExtra: number[];

  constructor(text: string) {
    this.text = text;
    const pairs: number[] = [];
    const wideStart: number[] = [];
    const wideEnd: number[] = [];
    const wideExtra: number[] = [];
    let extra = 0;
    let carriageReturn = false;
    const length = text.length;
    for (let i = 0; i < length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) {
        if (c === 13) {
          carriageReturn = true;
          if (text.charCodeAt(i + 1) === 10) pairs.push(i++);
        }
        continue;
      }
      wideStart.push(i);
      if (c < 0x800) extra += 1;
      else {
        extra += 2;
        // A surrogate pair is one four-byte character of two units, one extra byte per unit.
        if (isHigh(c) && i + 1 < length && isLow(text.charCodeAt(i + 1))) i++;
      }
      wideEnd.push(i + 1);
      wideExtra.push(extra);
    }
    this.pairs = pairs;
    this.wideStart = wideStart;
    this.wideEnd = wideEnd;
    this.wideExtra = wideExtra;
    this.byteLength = length + extra;
    this.display = carriageReturn ? text.replace(/\r\n?/g, "\n") : text;
  }

  /** The source UTF-16 offset of an editor position. */
  toSource(position: number): number {
    if (!Number.isInteger(position) || position < 0 || position > this.display.length) throw new Error(outsideSource);
    // The k-th pair's line feed sits at editor position pairs[k] - k; every pair before the position adds one.
    const pairs = this.pairs;
    return position + countWhile(pairs.length, (k) => pairs[k]! - k < position);
  }

  /** The UTF-8 byte offset of an editor position. */
  toByte(position: number): number {
    return this.sourceToByte(this.toSource(position));
  }

  /**
   * The editor position of a byte offset; a byte inside a character or between the "\r" and "\n" of
   * a pair gives the position after it, a byte beyond the end the end.
   */
  toEditor(byte: number): number {
    return this.sourceToEditor(this.byteToSource(byte));
  }

  /** The UTF-8 length of the code points that lie wholly before a source offset. */
  sourceToByte(offset: number): number {
    const { wideStart, wideEnd } = this;
    const k = countWhile(wideEnd.length, (i) => wideEnd[i]! <= offset);
    // An offset between the halves of a surrogate pair counts from the pair's start.
    const at = k < wideStart.length ? Math.min(offset, wideStart[k]!) : offset;
    return at + (k > 0 ? this.wideExtra[k - 1]! : 0);
  }

  /** The source offset of the first code point boundary at or after a byte offset. */
  byteToSource(byte: number): number {
    if (!(byte > 0)) return 0;
    if (byte >= this.byteLength) return this.text.length;
    const { wideStart, wideEnd, wideExtra } = this;
    // Wide characters that end at or before the byte.
    const k = countWhile(wideEnd.length, (i) => wideEnd[i]! + wideExtra[i]! <= byte);
    const extraBefore = k > 0 ? wideExtra[k - 1]! : 0;
    if (k < wideStart.length && wideStart[k]! + extraBefore < byte) return wideEnd[k]!;
    return Math.ceil(byte) - extraBefore;
  }

  /** The editor position of a source offset; one between "\r" and "\n" gives the position after the pair. */
  sourceToEditor(offset: number): number {
    const pairs = this.pairs;
    return offset - countWhile(pairs.length, (k) => pairs[k]! + 2 <= offset);
  }

  /** The first line ending at or after a source offset, else the last before it, else "\n". */
  lineEnding(offset: number): LineEnding {
    const text = this.text;
    const at = (i: number): LineEnding =>
      text.charCodeAt(i) === 13
        ? text.charCodeAt(i + 1) === 10 ? "\r\n" : "\r"
        : i > 0 && text.charCodeAt(i - 1) === 13 ? "\r\n" : "\n";
    const feed = text.indexOf("\n", offset);
    const ret = text.indexOf("\r", offset);
    if (feed >= 0 || ret >= 0) return at(feed < 0 ? ret : ret < 0 ? feed : Math.min(feed, ret));
    const start = Math.max(0, offset - 1);
    const last = Math.max(text.lastIndexOf("\n", start), text.lastIndexOf("\r", start));
    return last >= 0 ? at(last) : "\n";
  }
}

/** Engine edits ascending by span start; equal starts keep their order (the sort is stable). */
function ascending(edits: readonly SourceEdit[]): SourceEdit[] {
  return [...edits].sort((a, b) => a.span.start - b.span.start);
}

/** Applies changes in offsets of `text`, ascending and not overlapping, from the last to the first. */
function applyChanges(text: string, changes: readonly Change[]): string {
  let result = text;
  for (let i = changes.length - 1; i >= 0; i--) {
    const { from, to, insert } = changes[i]!;
    result = result.slice(0, from) + insert + result.slice(to);
  }
  return result;
}

export interface EditorChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * Engine edits (byte spans of the map's text) as one editor transaction: the editor changes,
 * ascending, and the new source text, which carries the edits' line endings exactly.
 */
export function editsToEditorChanges(map: SourceOffsetMap, edits: readonly SourceEdit[]): {
  changes: EditorChange[];
  sourceText: string;
} {
  const sorted = ascending(edits);
  const changes: EditorChange[] = [];
  const sourceChanges: Change[] = [];
  let previousEnd = 0;
  for (const { span, text } of sorted) {
    const { start, end } = span;
    if (!Number.isInteger(start) || !Number.isInteger(end) || start < previousEnd || start > end || end > map.byteLength) {
      throw new Error(invalidRange);
    }
    previousEnd = end;
    const from = map.toEditor(start);
    const to = map.toEditor(end);
    const sourceFrom = map.toSource(from);
    const sourceTo = map.toSource(to);
    if (map.sourceToByte(sourceFrom) !== start || map.sourceToByte(sourceTo) !== end) throw new Error(splitCharacter);
    changes.push({ from, to, insert: normalizeLineEndings(text) });
    sourceChanges.push({ from: sourceFrom, to: sourceTo, insert: text });
  }
  return { changes, sourceText: applyChanges(map.text, sourceChanges) };
}

/** Engine edits as engine changes in UTF-16 of `text`, ascending; nothing is checked. */
export function editsToSourceChanges(text: string | SourceOffsetMap, edits: readonly SourceEdit[]): Change[] {
  const map = typeof text === "string" ? new SourceOffsetMap(text) : text;
  return ascending(edits).map(({ span, text: insert }) => ({
    from: map.toSource(map.toEditor(span.start)),
    to: map.toSource(map.toEditor(span.end)),
    insert,
  }));
}

/**
 * Engine edits applied to a text. Same-point insertions land in list order, as the engine and the
 * editor put them: the ascending list is applied from its last edit to its first.
 */
export function applyEditsToText(text: string, edits: readonly SourceEdit[]): string {
  return applyChanges(text, editsToSourceChanges(text, edits));
}

/** What an editor change set reports for each changed range. */
export interface ChangedRanges {
  iterChanges(f: (fromA: number, toA: number, fromB: number, toB: number) => void): void;
}

/**
 * Editor changes between the displays of two maps as engine changes in UTF-16 of the old source,
 * ascending, checked by replaying them onto the old source.
 */
export function editorChangesToSourceChanges(
  before: SourceOffsetMap,
  after: SourceOffsetMap,
  changes: ChangedRanges,
): Change[] {
  const result: Change[] = [];
  changes.iterChanges((fromA, toA, fromB, toB) => {
    result.push({
      from: before.toSource(fromA),
      to: before.toSource(toA),
      insert: after.text.slice(after.toSource(fromB), after.toSource(toB)),
    });
  });
  if (applyChanges(before.text, result) !== after.text) throw new Error(editsMismatch);
  return result;
}

/** The smallest single engine edit turning `before` into `after`, by code points; null when equal. */
export function diffAsEdit(before: string, after: string): SourceEdit | null {
  if (before === after) return null;
  const shorter = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < shorter && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  // Never end the common part between the halves of a surrogate pair, in either text.
  if (prefix > 0 && isHigh(before.charCodeAt(prefix - 1)) && (isLow(before.charCodeAt(prefix)) || isLow(after.charCodeAt(prefix)))) {
    prefix--;
  }
  let suffix = 0;
  while (
    suffix < shorter - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  ) {
    suffix++;
  }
  const tail = before.length - suffix;
  const afterTail = after.length - suffix;
  if (suffix > 0 && isLow(before.charCodeAt(tail)) && (isHigh(before.charCodeAt(tail - 1)) || isHigh(after.charCodeAt(afterTail - 1)))) {
    suffix--;
  }
  const start = utf8Length(before.slice(0, prefix));
  const end = start + utf8Length(before.slice(prefix, before.length - suffix));
  return { span: { start, end }, text: after.slice(prefix, after.length - suffix) };
}
