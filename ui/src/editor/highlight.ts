// Colours HDL in the editor without waiting for the engine: a line lexer with three states, and a
// document pass that lexes again only the lines that changed and those whose entry state moved.
import { Facet, RangeSetBuilder, StateField, type EditorState, type Extension } from "@codemirror/state";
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
}

export interface HighlightResult {
  text: string;
  language: Language;
  lines: HighlightedLine[];
  /** The document's tokens in editor positions, a comment or string over several lines as one. */
  tokens: HighlightToken[];
  scannedLines: number;
  reusedLines: number;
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
    if (state === "comment" || (sv && c === 47 && line.charCodeAt(at + 1) === 42)) {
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
 * Highlights a document, reusing the previous result's leading and trailing lines whose text and
 * entry state are unchanged.
 */
export function highlightText(text: string, language: Language, previous?: HighlightResult): HighlightResult {
  const texts = text.split("\n");
  const old = previous && previous.language === language ? previous.lines : [];
  const shorter = Math.min(texts.length, old.length);
  let leading = 0;
  while (leading < shorter && texts[leading] === old[leading]!.text) leading++;
  let trailing = 0;
  while (
    trailing < shorter - leading &&
    texts[texts.length - 1 - trailing] === old[old.length - 1 - trailing]!.text
  ) {
    trailing++;
  }
  const lines: HighlightedLine[] = new Array(texts.length);
  const tokens: HighlightToken[] = [];
  let state: LineState = "normal";
  let scannedLines = 0;
  let reusedLines = 0;
  let start = 0;
  let last: HighlightToken | undefined;
  // The line on which the last token ends.
  let lastLine = -1;
  for (let i = 0; i < texts.length; i++) {
    const line = texts[i]!;
    const tail = texts.length - i <= trailing;
    const candidate = i < leading ? old[i] : tail ? old[old.length - (texts.length - i)] : undefined;
    let result: HighlightedLine;
    if (candidate && candidate.before === state) {
      result = candidate;
      reusedLines++;
    } else {
      const lexed = highlightLine(line, state, language);
      result = { text: line, before: state, after: lexed.after, tokens: lexed.tokens };
      scannedLines++;
    }
    lines[i] = result;
    state = result.after;
    for (const token of result.tokens) {
      const from = token.from + start;
      const to = token.to + start;
      // A construct that goes on over line feeds alone stays one token: the gap is one line feed
      // per line passed, so every line in between is empty.
      if (token.continued && last && last.kind === token.kind && from - last.to === i - lastLine) {
        last.to = to;
      } else {
        last = token.continued ? { from, to, kind: token.kind, continued: true } : { from, to, kind: token.kind };
        tokens.push(last);
      }
      lastLine = i;
    }
    start += line.length + 1;
  }
  return { text, language, lines, tokens, scannedLines, reusedLines };
}

/** The document's language: the last one given, SystemVerilog by default. */
export const languageFacet = Facet.define<Language, Language>({
  combine: (values) => values[values.length - 1] ?? "sv",
});

export const highlightField: StateField<HighlightResult> = StateField.define<HighlightResult>({
  create: (state) => highlightText(state.doc.toString(), state.facet(languageFacet)),
  update(result, tr) {
    const language = tr.state.facet(languageFacet);
    if (!tr.docChanged && language === result.language) return result;
    return highlightText(tr.state.doc.toString(), language, result);
  },
});

const marks = new Map<HighlightKind, Decoration>();
const mark = (kind: HighlightKind) => {
  let found = marks.get(kind);
  if (!found) marks.set(kind, (found = Decoration.mark({ class: `hdl-token-${kind}` })));
  return found;
};

/** Token marks for the visible part of the document only. */
export function tokenDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const tokens = state.field(highlightField).tokens;
  for (const range of ranges) {
    let low = 0;
    let high = tokens.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (tokens[middle]!.to <= range.from) low = middle + 1;
      else high = middle;
    }
    for (let i = low; i < tokens.length && tokens[i]!.from < range.to; i++) {
      const token = tokens[i]!;
      if (token.to > token.from) builder.add(token.from, token.to, mark(token.kind));
    }
  }
  return builder.finish();
}

const highlightMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = tokenDecorations(view.state, view.visibleRanges);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged || update.startState.field(highlightField) !== update.state.field(highlightField)) {
        this.decorations = tokenDecorations(update.state, update.view.visibleRanges);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** Highlighting for an editor: the result in its state and the marks on what is visible. */
export function hdlHighlighting(language?: Language): Extension {
  return [language ? languageFacet.of(language) : [], highlightField, highlightMarks];
}
