// Editor positions (UTF-16 of the text with line feeds only), source offsets (UTF-16 of the text as
// stored) and UTF-8 byte offsets, for one version of a document's text.
//
// The three agree almost everywhere, so the map keeps only where they part: each CR LF pair (one
// editor position, two source units) and each character of more than one UTF-8 byte. A per-position
// table would cost a 1 MB file tens of milliseconds on every keystroke.
import { Text } from "@codemirror/state";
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

/** Where a text departs from one-to-one: CR LF pairs and characters of several UTF-8 bytes. */
interface Departures {
  // Source offset of the "\r" of every CR LF pair, ascending.
  pairs: number[];
  // Every character of two or more UTF-8 bytes: its source start and end, and the bytes beyond one
  // per UTF-16 unit that it and all before it add, ascending.
  wideStart: number[];
  wideEnd: number[];
  wideExtra: number[];
}

const wideCharacter = /[^\0-\x7f]/g;
const startColumn = 0;
const endColumn = 1;
const extraColumn = 2;

/**
 * Appends the departures of `piece`, a part of the text starting at source offset `base` whose ends
 * are code point boundaries; returns the running extra.
 */
function scan(piece: string, base: number, into: Departures, extraBefore: number): number {
  const { pairs, wideStart, wideEnd, wideExtra } = into;
  // Native searches find the few places that depart, far faster than a loop over every unit.
  for (let at = piece.indexOf("\r\n"); at >= 0; at = piece.indexOf("\r\n", at + 2)) pairs.push(base + at);
  let extra = extraBefore;
  wideCharacter.lastIndex = 0;
  for (let found = wideCharacter.exec(piece); found; found = wideCharacter.exec(piece)) {
    const i = found.index;
    const c = piece.charCodeAt(i);
    wideStart.push(base + i);
    if (c < 0x800) {
      extra += 1;
      wideEnd.push(base + i + 1);
    } else if (isHigh(c) && i + 1 < piece.length && isLow(piece.charCodeAt(i + 1))) {
      // A surrogate pair is one four-byte character of two units, one extra byte per unit.
      extra += 2;
      wideEnd.push(base + i + 2);
      wideCharacter.lastIndex = i + 2;
    } else {
      extra += 2;
      wideEnd.push(base + i + 1);
    }
    wideExtra.push(extra);
  }
  return extra;
}

/** A run of another table's rows, each column moved by its own amount. */
interface Segment {
  columns: readonly (readonly number[])[];
  start: number;
  end: number;
  add: readonly number[];
  /** Rows in the segments before this one. */
  before: number;
}

/**
 * Ascending rows of numbers held as runs of earlier tables' rows, moved: an edit shares the rows
 * before and after it instead of copying and shifting them. Joined into one run once they grow many.
 */
class Table {
  readonly length: number;

  private constructor(private readonly segments: readonly Segment[]) {
    const last = segments[segments.length - 1];
    this.length = last ? last.before + last.end - last.start : 0;
  }

  static of(columns: readonly (readonly number[])[]): Table {
    const rows = columns[0]!.length;
    return new Table(rows > 0 ? [{ columns, start: 0, end: rows, add: columns.map(() => 0), before: 0 }] : []);
  }

  /** The value in `column` of row `row`. */
  get(column: number, row: number): number {
    const segments = this.segments;
    let low = 0;
    let high = segments.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (segments[middle]!.before <= row) low = middle;
      else high = middle - 1;
    }
    const segment = segments[low]!;
    return segment.columns[column]![segment.start + row - segment.before]! + segment.add[column]!;
  }

  /** Rows `from` to `to` as runs, each column moved by `add`. */
  runs(from: number, to: number, add: readonly number[], into: Builder): void {
    for (const segment of this.segments) {
      const first = Math.max(from, segment.before);
      const end = Math.min(to, segment.before + segment.end - segment.start);
      if (first >= end) continue;
      into.push(segment.columns, segment.start + first - segment.before, segment.start + end - segment.before,
        segment.add.map((a, i) => a + add[i]!));
    }
  }

  static build(builder: Builder): Table {
    const { segments } = builder;
    if (segments.length <= 48) return new Table(segments);
    // Many runs make every look-up slower: join them.
    const width = segments[0]!.columns.length;
    const columns: number[][] = Array.from({ length: width }, () => []);
    for (const { columns: from, start, end, add } of segments) {
      for (let c = 0; c < width; c++) {
        const source = from[c]!;
        const target = columns[c]!;
        for (let r = start; r < end; r++) target.push(source[r]! + add[c]!);
      }
    }
    return Table.of(columns);
  }
}

/** Runs gathered for a new table. */
class Builder {
  readonly segments: Segment[] = [];
  private rows = 0;

  push(columns: readonly (readonly number[])[], start: number, end: number, add: readonly number[]): void {
    if (end <= start) return;
    this.segments.push({ columns, start, end, add, before: this.rows });
    this.rows += end - start;
  }
}

/** Whether a position lies inside a CR LF pair or a surrogate pair of a text. */
const splitsPair = (text: Text, at: number) => {
  if (at <= 0 || at >= text.length) return false;
  const before = unitAt(text, at - 1);
  const after = unitAt(text, at);
  return (before === 13 && after === 10) || (isHigh(before) && isLow(after));
};

/** The UTF-16 unit of a rope at an offset inside it. */
const unitAt = (text: Text, at: number) => text.sliceString(at, at + 1).charCodeAt(0);

/** A text as a rope of its "\n"-separated pieces: a "\r" stays at the end of its piece. */
const rope = (text: string) => Text.of(text.split("\n"));

/** Where a map was made from: the former source, the changes, and while needed the former map. */
interface Origin {
  source: Text;
  changes: readonly Change[];
  previous: SourceOffsetMap | undefined;
}

export class SourceOffsetMap {
  private tree: Text | undefined;
  /** The UTF-8 byte length of the source text. */
  readonly byteLength: number;
  /** The length of `display`. */
  readonly displayLength: number;
  private flat: string | undefined;
  private shown: string | undefined;
  private origin: Origin | undefined;
  /** Source offset of the "\r" of every CR LF pair. */
  private readonly pairs: Table;
  /** Every character of two or more UTF-8 bytes: its start, its end and the running extra (`Departures`). */
  private readonly wide: Table;

  constructor(text: string | Text, tables?: { pairs: Table; wide: Table }) {
    if (typeof text === "string") this.flat = text;
    else this.tree = text;
    if (tables) {
      this.pairs = tables.pairs;
      this.wide = tables.wide;
    } else {
      const found: Departures = { pairs: [], wideStart: [], wideEnd: [], wideExtra: [] };
      scan(this.text, 0, found, 0);
      this.pairs = Table.of([found.pairs]);
      this.wide = Table.of([found.wideStart, found.wideEnd, found.wideExtra]);
    }
    this.byteLength = this.length + this.extraBefore(this.wide.length);
    this.displayLength = this.length - this.pairs.length;
  }

  /** The bytes beyond one per unit that the first `count` wide characters add. */
  private extraBefore(count: number): number {
    return count > 0 ? this.wide.get(extraColumn, count - 1) : 0;
  }

  /** The source text as one string, made when first asked for. */
  get text(): string {
    if (this.flat === undefined) {
      const previous = this.origin?.previous;
      // From the former text, already a string, by slices and joins, which copy nothing yet; else from the rope.
      this.flat = previous?.flat !== undefined ? applyChanges(previous.flat, this.origin!.changes) : this.source.toString();
      if (this.origin) this.origin.previous = undefined;
    }
    return this.flat;
  }

  /** The length of the source text. */
  get length(): number {
    return this.flat !== undefined ? this.flat.length : this.tree!.length;
  }

  /** The source text, line endings as stored, as a rope: a keystroke never copies the whole text. */
  get source(): Text {
    return (this.tree ??= rope(this.flat!));
  }

  /** The source text between two offsets. */
  slice(from: number, to: number): string {
    return this.flat !== undefined ? this.flat.slice(from, to) : this.source.sliceString(from, to);
  }

  /** The UTF-16 unit at a source offset, NaN outside the text. */
  codeAt(at: number): number {
    if (this.flat !== undefined) return this.flat.charCodeAt(at);
    return at < 0 || at >= this.length ? Number.NaN : unitAt(this.source, at);
  }

  /** What the editor shows: every line ending a single "\n". */
  get display(): string {
    return (this.shown ??= normalizeLineEndings(this.text));
  }

  /**
   * The map of this text after changes (ascending and not overlapping, in its offsets): only the
   * changed places are scanned, the rest of the tables is shifted.
   */
  edited(changes: readonly Change[]): SourceOffsetMap {
    let source = this.source;
    for (let i = changes.length - 1; i >= 0; i--) {
      const { from, to, insert } = changes[i]!;
      source = source.replace(from, to, insert === "" ? Text.empty : rope(insert));
    }
    // Windows of the new text to scan: each change with a margin, widened to whole pairs.
    const windows: { from: number; to: number; oldFrom: number; oldTo: number }[] = [];
    let delta = 0;
    for (const { from, to, insert } of changes) {
      const newFrom = from + delta;
      delta += insert.length - (to - from);
      const newTo = to + delta;
      let start = Math.max(0, newFrom - 2);
      while (splitsPair(source, start)) start--;
      let end = Math.min(source.length, newTo + 2);
      while (splitsPair(source, end)) end++;
      const last = windows[windows.length - 1];
      const oldFrom = start - (newFrom - from);
      const oldTo = end - delta;
      if (last && start <= last.to) {
        last.to = end;
        last.oldTo = oldTo;
      } else windows.push({ from: start, to: end, oldFrom, oldTo });
    }
    const { pairs, wide } = this;
    const newPairs = new Builder();
    const newWide = new Builder();
    // Rows of the old tables taken so far, the running extra and how far the old rows move.
    let pair = 0;
    let character = 0;
    let extra = 0;
    let shift = 0;
    const pairsBefore = (offset: number) => countWhile(pairs.length, (k) => pairs.get(0, k) < offset);
    const wideBefore = (offset: number) => countWhile(wide.length, (k) => wide.get(startColumn, k) < offset);
    for (const window of windows) {
      const pairEnd = pairsBefore(window.oldFrom);
      pairs.runs(pair, pairEnd, [shift], newPairs);
      const wideEnd = wideBefore(window.oldFrom);
      const extraAdd = extra - this.extraBefore(character);
      wide.runs(character, wideEnd, [shift, shift, extraAdd], newWide);
      extra = this.extraBefore(wideEnd) + extraAdd;
      pair = pairsBefore(window.oldTo);
      character = wideBefore(window.oldTo);
      const found: Departures = { pairs: [], wideStart: [], wideEnd: [], wideExtra: [] };
      extra = scan(source.sliceString(window.from, window.to), window.from, found, extra);
      newPairs.push([found.pairs], 0, found.pairs.length, [0]);
      newWide.push([found.wideStart, found.wideEnd, found.wideExtra], 0, found.wideStart.length, [0, 0, 0]);
      shift = window.to - window.oldTo;
    }
    pairs.runs(pair, pairs.length, [shift], newPairs);
    wide.runs(character, wide.length, [shift, shift, extra - this.extraBefore(character)], newWide);
    const next = new SourceOffsetMap(source, { pairs: Table.build(newPairs), wide: Table.build(newWide) });
    // Only the newest map keeps its former one, to make its string from that one's.
    if (this.origin) this.origin.previous = undefined;
    next.origin = { source: this.source, changes, previous: this };
    return next;
  }

  /** Whether this text is known to be the text of `before` with exactly these changes applied, without comparing them. */
  madeBy(before: SourceOffsetMap, changes: readonly Change[]): boolean {
    const origin = this.origin;
    if (!origin || origin.source !== before.source || origin.changes.length !== changes.length) return false;
    return changes.every(({ from, to, insert }, i) => {
      const made = origin.changes[i]!;
      return made.from === from && made.to === to && made.insert === insert;
    });
  }

  /** The source UTF-16 offset of an editor position. */
  toSource(position: number): number {
    if (!Number.isInteger(position) || position < 0 || position > this.displayLength) throw new Error(outsideSource);
    // The k-th pair's line feed sits at editor position pairs[k] - k; every pair before the position adds one.
    const pairs = this.pairs;
    return position + countWhile(pairs.length, (k) => pairs.get(0, k) - k < position);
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
    const wide = this.wide;
    const k = countWhile(wide.length, (i) => wide.get(endColumn, i) <= offset);
    // An offset between the halves of a surrogate pair counts from the pair's start.
    const at = k < wide.length ? Math.min(offset, wide.get(startColumn, k)) : offset;
    return at + this.extraBefore(k);
  }

  /** The source offset of the first code point boundary at or after a byte offset. */
  byteToSource(byte: number): number {
    if (!(byte > 0)) return 0;
    if (byte >= this.byteLength) return this.text.length;
    const wide = this.wide;
    // Wide characters that end at or before the byte.
    const k = countWhile(wide.length, (i) => wide.get(endColumn, i) + wide.get(extraColumn, i) <= byte);
    const extraBefore = this.extraBefore(k);
    if (k < wide.length && wide.get(startColumn, k) + extraBefore < byte) return wide.get(endColumn, k);
    return Math.ceil(byte) - extraBefore;
  }

  /** The editor position of a source offset; one between "\r" and "\n" gives the position after the pair. */
  sourceToEditor(offset: number): number {
    const pairs = this.pairs;
    return offset - countWhile(pairs.length, (k) => pairs.get(0, k) + 2 <= offset);
  }

  /** The first line ending at or after a source offset, else the last before it, else "\n". */
  lineEnding(offset: number): LineEnding {
    // The rope's pieces end at each "\n"; a "\r" ends a pair only as the last unit of a piece that one follows.
    const source = this.source;
    const line = source.lineAt(Math.max(0, Math.min(offset, source.length)));
    const last = line.number === source.lines;
    const pairAt = (at: number) => (at === line.text.length - 1 && !last ? "\r\n" : "\r");
    const ahead = line.text.indexOf("\r", Math.max(0, offset - line.from));
    if (ahead >= 0) return pairAt(ahead);
    if (!last) return line.text.endsWith("\r") ? "\r\n" : "\n";
    const back = line.text.lastIndexOf("\r", Math.max(0, offset - 1) - line.from);
    if (back >= 0 && Math.max(0, offset - 1) >= line.from) return "\r";
    if (line.number === 1) return "\n";
    return source.line(line.number - 1).text.endsWith("\r") ? "\r\n" : "\n";
  }
}

/** Engine edits ascending by span start; equal starts keep their order (the sort is stable). */
function ascending(edits: readonly SourceEdit[]): SourceEdit[] {
  return [...edits].sort((a, b) => a.span.start - b.span.start);
}

/**
 * Applies changes in offsets of `text`, ascending and not overlapping, in one pass: the text
 * between them and their inserts joined once. Copying the whole text for each change made a
 * tidy of a thousand edits to a long file hold the page for a second.
 */
function applyChanges(text: string, changes: readonly Change[]): string {
  if (changes.length === 1) {
    const { from, to, insert } = changes[0]!;
    return text.slice(0, from) + insert + text.slice(to);
  }
  const parts: string[] = [];
  let at = 0;
  for (const { from, to, insert } of changes) {
    // Out of order or overlapping: each change applied on what the later ones left, from the last.
    if (!(from >= at && to >= from)) return applyEach(text, changes);
    parts.push(text.slice(at, from), insert);
    at = to;
  }
  parts.push(text.slice(at));
  return parts.join("");
}

function applyEach(text: string, changes: readonly Change[]): string {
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
      insert: after.slice(after.toSource(fromB), after.toSource(toB)),
    });
  });
  // A map made from the other by these very changes holds their result; any other is replayed in full.
  if (!after.madeBy(before, result) && applyChanges(before.text, result) !== after.text) throw new Error(editsMismatch);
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
