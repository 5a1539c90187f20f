// Colours HDL in the editor without waiting for the engine: a line lexer with three states, and a
// document pass that lexes again only the lines that changed and those whose entry state moved.
import { Facet, RangeSetBuilder, StateField, type ChangeDesc, type ChangeSet, type EditorState, type Extension, type Line, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import type { Language } from "../records/requests.ts";
import { systemVerilogKeywords, systemVerilogTypes, vhdlKeywords, vhdlTypes } from "./words.ts";

export type HighlightKind = "comment" | "string" | "identifier" | "directive" | "number" | "type" | "keyword" | "operator";

/** The lexer state at a line's start or end. */
export type LineState = "normal" | "comment" | "string";

/** A highlighted piece of text in editor positions; `continued` when it goes on from an earlier line. */
export interface HighlightToken {
  from: number;
  to: number;
  kind: HighlightKind;
  continued?: true;
}

export interface HighlightedLine {
  text: string;
  before: LineState;
  after: LineState;
  /** Positions relative to the line's start. */
  tokens: HighlightToken[];
  /** Its comment tokens, when it has any. */
  comments?: HighlightToken[] | undefined;
}

export interface HighlightResult {
  /** The editor text. */
  readonly text: string;
  readonly language: Language;
  readonly lines: readonly HighlightedLine[];
  /** The document's tokens in editor positions, a comment or string over several lines as one. */
  readonly tokens: readonly HighlightToken[];
  readonly scannedLines: number;
  readonly reusedLines: number;
}

const svSizedNumber = /(?:[0-9][0-9_]*[ \t]*)?'[sS]?[bodhBODH][0-9a-fA-FxXzZ?_]+|'[01xzXZ]/y;
const svDecimal = /[0-9][0-9_]*(?:\.[0-9][0-9_]*)?(?:[eE][+-]?[0-9][0-9_]*)?(?:step|ms|us|ns|ps|fs|s)?/y;
const vhdlNumber = /[0-9][0-9_]*#[0-9a-fA-F_.]+#(?:[eE][+-]?[0-9][0-9_]*)?|[0-9][0-9_]*(?:\.[0-9][0-9_]*)?(?:[eE][+-]?[0-9][0-9_]*)?/y;
const word = /[a-zA-Z_$][A-Za-z0-9_$]*/y;
const directiveName = /[A-Za-z0-9_$]+/y;

/** The end of a sticky pattern's match at `at`, or -1. */
function matchEnd(pattern: RegExp, line: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(line) ? pattern.lastIndex : -1;
}

const isSpace = (c: number) => c === 32 || c === 9 || c === 13 || c === 11 || c === 12 || c === 0xa0 || c === 0xfeff;

/** The tokens of one line (no line feed in it) and the state after it. */
export function highlightLine(
  line: string,
  before: LineState,
  language: Language,
): { tokens: HighlightToken[]; after: LineState } {
  const sv = language === "sv";
  const tokens: HighlightToken[] = [];
  const length = line.length;
  let state = before;
  let at = 0;
  const push = (to: number, kind: HighlightKind, continued: boolean) => {
    tokens.push(continued ? { from: at, to, kind, continued: true } : { from: at, to, kind });
    at = to;
  };
  while (at < length) {
    const c = line.charCodeAt(at);
    // Block comments in both languages (VHDL's since 2008), as the engine reads them.
    if (state === "comment" || (c === 47 && line.charCodeAt(at + 1) === 42)) {
      const continued = state === "comment";
      const close = line.indexOf("*/", continued ? at : at + 2);
      state = close < 0 ? "comment" : "normal";
      push(close < 0 ? length : close + 2, "comment", continued);
      continue;
    }
    if (state === "string" || c === 34) {
      const continued = state === "string";
      let i = continued ? at : at + 1;
      state = "string";
      while (i < length) {
        const d = line.charCodeAt(i);
        if (sv && d === 92) i += 2;
        else if (d === 34) {
          if (!sv && line.charCodeAt(i + 1) === 34) i += 2;
          else {
            i += 1;
            state = "normal";
            break;
          }
        } else i += 1;
      }
      push(Math.min(i, length), "string", continued);
      continue;
    }
    if ((sv && c === 47 && line.charCodeAt(at + 1) === 47) || (!sv && c === 45 && line.charCodeAt(at + 1) === 45)) {
      push(length, "comment", false);
      continue;
    }
    if (isSpace(c) || (c > 0x7f && /\s/.test(line[at]!))) {
      at += 1;
      continue;
    }
    if (c === 92) {
      let i = at + 1;
      if (sv) {
        while (i < length && !isSpace(line.charCodeAt(i))) i++;
      } else {
        for (; i < length; i++) {
          if (line.charCodeAt(i) !== 92) continue;
          if (line.charCodeAt(i + 1) === 92) i++;
          else {
            i++;
            break;
          }
        }
      }
      push(Math.min(i, length), "identifier", false);
      continue;
    }
    if (sv && c === 96) {
      const end = matchEnd(directiveName, line, at + 1);
      if (end > 0) {
        push(end, "directive", false);
        continue;
      }
    }
    if (!sv && c === 39 && line.charCodeAt(at + 2) === 39 && at + 2 < length) {
      push(at + 3, "string", false);
      continue;
    }
    let number = -1;
    if (sv && (c === 39 || (c >= 48 && c <= 57))) {
      // The sized form first, so 8'hFF is not the decimal 8.
      number = matchEnd(svSizedNumber, line, at);
      if (number < 0) number = matchEnd(svDecimal, line, at);
    } else if (!sv && c >= 48 && c <= 57) number = matchEnd(vhdlNumber, line, at);
    if (number > at) {
      push(number, "number", false);
      continue;
    }
    const end = matchEnd(word, line, at);
    if (end > 0) {
      const text = line.slice(at, end);
      const key = sv ? text : text.toLowerCase();
      const kind = (sv ? systemVerilogTypes : vhdlTypes).has(key)
        ? "type"
        : (sv ? systemVerilogKeywords : vhdlKeywords).has(key) ? "keyword" : "identifier";
      push(end, kind, false);
      continue;
    }
    // One character, a surrogate pair whole.
    push(c >= 0xd800 && c <= 0xdbff && at + 1 < length ? at + 2 : at + 1, "operator", false);
  }
  return { tokens, after: state };
}

/**
 * Comment tokens carried over from `previous`: its first `kept` stay, those from `resumeOld` on
 * follow from `resumeNew` on, moved by `shift`; the ones in between were lexed again.
 */
export interface CommentCarry {
  previous: Highlighted;
  kept: number;
  resumeOld: number;
  resumeNew: number;
  shift: number;
}

/**
 * A highlighted document. Positions, the text and the merged token list are worked out only when
 * asked for: a keystroke in a large file touches its changed lines alone.
 */
export class Highlighted implements HighlightResult {
  private joined: string | undefined;
  private starts: Int32Array | undefined;
  private merged: HighlightToken[] | undefined;
  private comments: HighlightToken[] | undefined;
  private commentStrings: string[] | undefined;
  /** The result this one was made from, kept until its comment tokens have been carried over. */
  private base: { previous: Highlighted; leading: number; trailing: number } | undefined;
  /** How the comment tokens were carried over, until taken. */
  private carry: CommentCarry | undefined;

  constructor(
    private readonly source: string | Text,
    readonly language: Language,
    readonly lines: readonly HighlightedLine[],
    readonly scannedLines: number,
    readonly reusedLines: number,
    base?: { previous: Highlighted; leading: number; trailing: number },
  ) {
    // Only a base whose comment tokens are known is worth keeping; it holds no base of its own then.
    if (base && base.previous.comments && base.previous.commentStrings) this.base = base;
  }

  get text(): string {
    return (this.joined ??= typeof this.source === "string" ? this.source : this.source.toString());
  }

  get length(): number {
    return this.source.length;
  }

  /** The editor text between two positions. */
  slice(from: number, to: number): string {
    if (typeof this.source === "string") return this.source.slice(from, to);
    if (!this.starts) {
      // Found in the document's tree, without working out every line's start.
      const line = this.source.lineAt(from);
      return to <= line.to ? line.text.slice(from - line.from, to - line.from) : this.source.sliceString(from, to);
    }
    // Within one line, that line's text serves without walking the document.
    const starts = this.lineStarts;
    const low = lineOf(starts, from);
    const line = this.lines[low]!;
    const start = starts[low]!;
    if (to - start <= line.text.length) return line.text.slice(from - start, to - start);
    return this.source.sliceString(from, to);
  }

  /** Takes the start of every line, known by whoever made this result. */
  adoptLineStarts(starts: Int32Array): void {
    this.starts = starts;
  }

  /** The start of every line. */
  get lineStarts(): Int32Array {
    if (!this.starts) {
      const starts = new Int32Array(this.lines.length);
      let at = 0;
      for (let i = 0; i < this.lines.length; i++) {
        starts[i] = at;
        at += this.lines[i]!.text.length + 1;
      }
      this.starts = starts;
    }
    return this.starts;
  }

  get tokens(): HighlightToken[] {
    return (this.merged ??= this.absolute("all"));
  }

  /** The comment tokens alone, merged as in `tokens`. */
  get commentTokens(): HighlightToken[] {
    if (!this.comments) {
      if (this.base) this.carryComments(this.base.previous, this.base.leading, this.base.trailing);
      else this.comments = this.merged ? this.merged.filter((t) => t.kind === "comment") : this.absolute("comments");
      this.base = undefined;
    }
    return this.comments!;
  }

  /** How this result's comment tokens came from an earlier result's, once; nothing when made afresh. */
  takeCarry(): CommentCarry | undefined {
    const carry = this.carry;
    this.carry = undefined;
    return carry;
  }

  /** The text of each comment token, in the same order. */
  get commentTexts(): readonly string[] {
    const tokens = this.commentTokens;
    return (this.commentStrings ??= tokens.map((t) => this.slice(t.from, t.to)));
  }

  /** The start of line `index` (0-based). */
  private lineStart(index: number): number {
    if (typeof this.source === "string" || this.starts) return this.lineStarts[index] ?? this.source.length + 1;
    return index < this.lines.length ? this.source.line(index + 1).from : this.source.length + 1;
  }

  /**
   * The previous result's comment tokens with only those of the lines in between replaced: the
   * reused leading and trailing lines keep theirs, the trailing ones shifted. The edges move out to
   * lines that no comment enters from above, so no merged token straddles them.
   */
  private carryComments(previous: Highlighted, leading: number, trailing: number): void {
    const lines = this.lines;
    let first = Math.min(leading, lines.length);
    while (first > 0 && (first < lines.length ? lines[first]!.before : lines[first - 1]!.after) === "comment") first--;
    let end = lines.length - trailing;
    while (end < lines.length && lines[end]!.before === "comment") end++;
    const oldEnd = previous.lines.length - (lines.length - end);
    const old = previous.commentTokens;
    const oldTexts = previous.commentTexts;
    const from = this.lineStart(first);
    const oldTo = previous.lineStart(oldEnd);
    const shift = this.lineStart(end) - oldTo;
    let low = firstFrom(old, from);
    const tokens = old.slice(0, low);
    const texts = oldTexts.slice(0, low);
    const kept = low;
    for (const token of this.absolute("comments", first, end)) {
      tokens.push(token);
      texts.push(this.slice(token.from, token.to));
    }
    const resumeNew = tokens.length;
    const resumeOld = firstFrom(old, oldTo);
    // Only the newest result keeps the one before it.
    previous.carry = undefined;
    this.carry = { previous, kept, resumeOld, resumeNew, shift };
    for (low = resumeOld; low < old.length; low++) {
      const token = old[low]!;
      tokens.push(token.continued
        ? { from: token.from + shift, to: token.to + shift, kind: token.kind, continued: true }
        : { from: token.from + shift, to: token.to + shift, kind: token.kind });
      texts.push(oldTexts[low]!);
    }
    this.comments = tokens;
    this.commentStrings = texts;
  }

  private absolute(wanted: "all" | "comments", firstLine = 0, endLine = this.lines.length): HighlightToken[] {
    const tokens: HighlightToken[] = [];
    let last: HighlightToken | undefined;
    // The line on which the last token ends.
    let lastLine = -1;
    let start = firstLine < endLine ? this.lineStart(firstLine) : 0;
    for (let i = firstLine; i < endLine; start += this.lines[i]!.text.length + 1, i++) {
      const line = this.lines[i]!;
      const own = wanted === "comments" ? line.comments : line.tokens;
      if (own === undefined) continue;
      for (const token of own) {
        const from = token.from + start;
        const to = token.to + start;
        // A construct that goes on over line feeds alone stays one token: the gap is one line feed
        // per line passed, so nothing else (no token, no text) lies in between.
        if (token.continued && last && last.kind === token.kind && from - last.to === i - lastLine) {
          last.to = to;
        } else {
          last = token.continued ? { from, to, kind: token.kind, continued: true } : { from, to, kind: token.kind };
          tokens.push(last);
        }
        lastLine = i;
      }
    }
    return tokens;
  }
}

/** The index of the first token starting at or after `at`. */
function firstFrom(tokens: readonly HighlightToken[], at: number): number {
  let low = 0;
  let high = tokens.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (tokens[middle]!.from < at) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * Lexes the lines between the reused leading and trailing runs; a trailing line is reused once its
 * entry state matches again, and every line after it then too.
 */
/** Where the relexed lines start in the new text, and the old line that begins where a new position came from (-1 for none). */
interface KeptLines {
  start: number;
  oldLine(at: number): number;
}

/**
 * The old lines a change left in place: for new positions asked in ascending order, the index of
 * the old line starting at the same text, found by walking the unchanged stretches once. A change
 * of many ranges (a tidy's comments at many line ends) then lexes only the lines it touched.
 */
function keptLines(changes: ChangeDesc, before: Text, start: number): KeptLines {
  const gaps: number[] = [];
  changes.iterGaps((posA, posB, length) => void gaps.push(posA, posB, length));
  let g = 0;
  return {
    start,
    oldLine(at) {
      while (g < gaps.length && gaps[g + 1]! + gaps[g + 2]! <= at) g += 3;
      if (g >= gaps.length || gaps[g + 1]! > at) return -1;
      const from = at - gaps[g + 1]! + gaps[g]!;
      const line = before.lineAt(from);
      return line.from === from ? line.number - 1 : -1;
    },
  };
}

function relex(
  count: number,
  lineText: (index: number) => string,
  language: Language,
  old: readonly HighlightedLine[],
  leading: number,
  trailing: number,
  kept?: KeptLines,
): { lines: HighlightedLine[]; scanned: number } {
  const lines = old.slice(0, leading);
  let state: LineState = leading > 0 ? old[leading - 1]!.after : "normal";
  let scanned = 0;
  let at = kept?.start ?? 0;
  for (let i = leading; i < count; i++) {
    if (count - i <= trailing) {
      const previous = old[old.length - (count - i)]!;
      if (previous.before === state) {
        // The rest is reused as it stands: copied in, without building slices to join.
        for (let j = old.length - (count - i); j < old.length; j++) lines.push(old[j]!);
        return { lines, scanned };
      }
    }
    const text = lineText(i);
    if (kept) {
      // A line between the changes, with its text and entry state as before, lexes as before.
      const j = kept.oldLine(at);
      at += text.length + 1;
      const previous = j < 0 ? undefined : old[j];
      if (previous !== undefined && previous.before === state && previous.text === text) {
        lines.push(previous);
        state = previous.after;
        scanned++;
        continue;
      }
    }
    const lexed = highlightLine(text, state, language);
    let comments: HighlightToken[] | undefined = lexed.tokens.filter((t) => t.kind === "comment");
    if (comments.length === 0) comments = undefined;
    else if (comments.length === lexed.tokens.length) comments = lexed.tokens;
    // One shape for every line keeps the walks over all lines fast.
    lines.push({ text, before: state, after: lexed.after, tokens: lexed.tokens, comments });
    state = lexed.after;
    scanned++;
  }
  return { lines, scanned };
}

/**
 * Highlights a text, reusing the previous result's leading and trailing lines whose text and
 * entry state are unchanged.
 */
export function highlightText(text: string, language: Language, previous?: HighlightResult): Highlighted {
  const texts = text.split("\n");
  const old = previous && previous.language === language ? previous.lines : [];
  const shorter = Math.min(texts.length, old.length);
  let leading = 0;
  while (leading < shorter && texts[leading] === old[leading]!.text) leading++;
  let trailing = 0;
  while (trailing < shorter - leading && texts[texts.length - 1 - trailing] === old[old.length - 1 - trailing]!.text) {
    trailing++;
  }
  const { lines, scanned } = relex(texts.length, (i) => texts[i]!, language, old, leading, trailing);
  return new Highlighted(text, language, lines, scanned, texts.length - scanned);
}

/** The index of the line holding a position, by the lines' starts. */
function lineOf(starts: Int32Array, at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >>> 1;
    if (starts[middle]! <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * `highlightText` for a text that equals the previous result's before `from` and from the
 * previous text's `oldTo` (the new text's `newTo`) on: only the lines in between are split and
 * lexed, and those after them until their entry state matches again.
 */
export function highlightSplice(previous: Highlighted, text: string, from: number, oldTo: number, newTo: number): Highlighted {
  const old = previous.lines;
  const starts = previous.lineStarts;
  const leading = lineOf(starts, from);
  const last = lineOf(starts, oldTo);
  const trailing = old.length - 1 - last;
  const start = starts[leading]!;
  const end = text.indexOf("\n", newTo);
  const middle = text.slice(start, end < 0 ? text.length : end).split("\n");
  const count = leading + middle.length + trailing;
  const lineText = (i: number) =>
    i < leading ? old[i]!.text : i < leading + middle.length ? middle[i - leading]! : old[old.length - (count - i)]!.text;
  const { lines, scanned } = relex(count, lineText, previous.language, old, leading, trailing);
  const next = new Highlighted(text, previous.language, lines, scanned, count - scanned, { previous, leading, trailing: count - leading - scanned });
  // The line starts follow from the previous ones: the same before the change, moved after it.
  const moved = new Int32Array(count);
  moved.set(starts.subarray(0, leading));
  let at = start;
  for (let i = leading; i < leading + middle.length; i++) {
    moved[i] = at;
    at += middle[i - leading]!.length + 1;
  }
  const shift = newTo - oldTo;
  for (let i = count - trailing, j = old.length - trailing; i < count; i++, j++) moved[i] = starts[j]! + shift;
  next.adoptLineStarts(moved);
  return next;
}

/**
 * `highlightText` for an editor transaction: the lines before the first change and after the last
 * are known equal, so only the lines next to the changes are compared.
 */
export function highlightChanges(
  previous: HighlightResult,
  doc: Text,
  language: Language,
  changes: ChangeDesc,
  before: Text,
): Highlighted {
  if (previous.language !== language) {
    const { lines, scanned } = relex(doc.lines, (i) => doc.line(i + 1).text, language, [], 0, 0);
    return new Highlighted(doc, language, lines, scanned, doc.lines - scanned);
  }
  const old = previous.lines;
  let first = -1;
  let lastA = 0;
  let lastB = 0;
  let ranges = 0;
  changes.iterChangedRanges((fromA, toA, _fromB, toB) => {
    if (first < 0) first = fromA;
    lastA = toA;
    lastB = toB;
    ranges++;
  });
  const count = doc.lines;
  const shorter = Math.min(count, old.length);
  let leading = first < 0 ? shorter : Math.min(before.lineAt(first).number - 1, shorter);
  while (leading < shorter && doc.line(leading + 1).text === old[leading]!.text) leading++;
  const after = first < 0 ? 0 : Math.min(count - doc.lineAt(lastB).number, old.length - before.lineAt(lastA).number);
  let trailing = Math.min(after, shorter - leading);
  while (trailing < shorter - leading && doc.line(count - trailing).text === old[old.length - 1 - trailing]!.text) {
    trailing++;
  }
  // Only between two changed ranges can a line be left as it was; a keystroke's one range has none.
  const kept = ranges > 1 && leading < count ? keptLines(changes, before, doc.line(leading + 1).from) : undefined;
  const { lines, scanned } = relex(count, (i) => doc.line(i + 1).text, language, old, leading, trailing, kept);
  const base = previous instanceof Highlighted ? { previous, leading, trailing: count - leading - scanned } : undefined;
  return new Highlighted(doc, language, lines, scanned, count - scanned, base);
}

/** The document's language: the last one given, SystemVerilog by default. */
export const languageFacet = Facet.define<Language, Language>({
  combine: (values) => values[values.length - 1] ?? "sv",
});

export const highlightField: StateField<Highlighted> = StateField.define<Highlighted>({
  create: (state) => highlightText(state.doc.toString(), state.facet(languageFacet)),
  update(result, tr) {
    const language = tr.state.facet(languageFacet);
    if (!tr.docChanged && language === result.language) return result;
    return highlightChanges(result, tr.newDoc, language, tr.changes, tr.startState.doc);
  },
});

const kinds: readonly HighlightKind[] = ["comment", "string", "identifier", "directive", "number", "type", "keyword", "operator"];
const marks = Object.fromEntries(kinds.map((kind) => [kind, Decoration.mark({ class: `hdl-token-${kind}` })])) as Readonly<
  Record<HighlightKind, Decoration>
>;
const mark = (kind: HighlightKind) => marks[kind];

/** Token marks for the visible part of the document only, line by line. */
export function tokenDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const { lines } = state.field(highlightField);
  eachVisibleLine(state.doc, ranges, (line) => {
    for (const token of lines[line.number - 1]?.tokens ?? []) {
      if (token.to > token.from) builder.add(line.from + token.from, line.from + token.to, mark(token.kind));
    }
  });
  return builder.finish();
}

/** Calls `each` once for every line the ranges show, in document order. */
function eachVisibleLine(doc: Text, ranges: readonly { from: number; to: number }[], each: (line: Line) => void): void {
  let done = -1;
  for (const range of ranges) {
    for (let number = doc.lineAt(range.from).number; number <= doc.lines; number++) {
      const line = doc.line(number);
      if (line.from > range.to) break;
      if (number <= done) continue;
      done = number;
      each(line);
    }
  }
}

/** Whether a change leaves every line break in place, so that each line keeps its number. */
export function keepsLineNumbers(changes: ChangeSet, before: Text): boolean {
  let keeps = true;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (keeps && (inserted.lines > 1 || before.lineAt(fromA).number !== before.lineAt(toA).number)) keeps = false;
  });
  return keeps;
}

const sameRanges = (a: readonly { from: number; to: number }[], b: readonly { from: number; to: number }[]) =>
  a.length === b.length && a.every((r, i) => r.from === b[i]!.from && r.to === b[i]!.to);

/**
 * The marks of a keystroke that splits or joins no line and leaves the visible part where it was: the
 * marks move with the text and only the lines lexed again get theirs anew, so the view compares the
 * changed lines alone. Null when the marks must be made again.
 */
function movedTokenDecorations(update: ViewUpdate, held: DecorationSet, shown: readonly { from: number; to: number }[]): DecorationSet | null {
  const { changes, startState, state } = update;
  if (!keepsLineNumbers(changes, startState.doc)) return null;
  const ranges = update.view.visibleRanges;
  if (!sameRanges(shown.map((r) => ({ from: changes.mapPos(r.from, -1), to: changes.mapPos(r.to, 1) })), ranges)) return null;
  const before = startState.field(highlightField).lines;
  const after = state.field(highlightField).lines;
  const doc = state.doc;
  // The lines a change touches get their marks anew even when lexed alike: a mark over replaced text
  // does not survive the move.
  const touched: [number, number][] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => touched.push([doc.lineAt(fromB).number, doc.lineAt(toB).number]));
  let marks = held.map(changes);
  eachVisibleLine(doc, ranges, (line) => {
    const number = line.number;
    const lexed = after[number - 1];
    if (lexed === before[number - 1] && !touched.some(([first, last]) => number >= first && number <= last)) return;
    const add = (lexed?.tokens ?? []).filter((t) => t.to > t.from).map((t) => mark(t.kind).range(line.from + t.from, line.from + t.to));
    marks = marks.update({ filter: () => false, filterFrom: line.from, filterTo: line.to, add });
  });
  return marks;
}

export const highlightMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    /** The visible ranges the marks were made for. */
    shown: readonly { from: number; to: number }[];
    constructor(view: EditorView) {
      this.decorations = tokenDecorations(view.state, view.visibleRanges);
      this.shown = view.visibleRanges;
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged || update.startState.field(highlightField) !== update.state.field(highlightField)) {
        const moved = update.docChanged ? movedTokenDecorations(update, this.decorations, this.shown) : null;
        this.decorations = moved ?? tokenDecorations(update.state, update.view.visibleRanges);
        this.shown = update.view.visibleRanges;
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** Highlighting for an editor: the result in its state and the marks on what is visible. */
export function hdlHighlighting(language?: Language): Extension {
  return [language ? languageFacet.of(language) : [], highlightField, highlightMarks];
}
