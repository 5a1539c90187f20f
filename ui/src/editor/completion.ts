// Word completion from the language's words, the document's identifiers and the design's names. The
// candidates are worked out from the highlighter's result at the cursor's line; each line's identifiers
// are remembered with that line's tokens, so a keystroke rescans only what the highlighter rescanned.
import { isolateHistory } from "@codemirror/commands";
import { EditorSelection, Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, type Tooltip } from "@codemirror/view";
import { highlightField, type HighlightedLine, type HighlightResult } from "./highlight.ts";
import { systemVerilogKeywords, systemVerilogTypes, vhdlKeywords, vhdlTypes } from "./words.ts";

export type CompletionKind = "keyword" | "type" | "identifier" | "signal" | "constant" | "module";

export interface CompletionOption {
  label: string;
  kind: CompletionKind;
}

export interface Suggestion {
  from: number;
  to: number;
  options: readonly CompletionOption[];
  selected: number;
}

export interface CompletionState {
  id: string;
  symbols: readonly CompletionOption[];
  suggestion: Suggestion | null;
}

export const setCompletionSymbols = StateEffect.define<readonly CompletionOption[]>();
const openSuggestion = StateEffect.define<Suggestion | null>();
const selectOption = StateEffect.define<number>();

const MAX_OPTIONS = 60;
const wordChar = /[A-Za-z0-9_$]/;
const wordStart = /[a-zA-Z_$]/;
const quiet: ReadonlySet<string> = new Set(["comment", "string", "number", "directive"]);
const wordKinds: ReadonlySet<string> = new Set(["identifier", "keyword", "type"]);
const firstRank: ReadonlySet<CompletionKind> = new Set(["signal", "constant", "module", "identifier"]);

const lineIdentifiers = new WeakMap<HighlightedLine, readonly string[]>();

function identifiersOf(line: HighlightedLine): readonly string[] {
  let found = lineIdentifiers.get(line);
  if (!found) {
    found = line.tokens.filter((t) => t.kind === "identifier").map((t) => line.text.slice(t.from, t.to));
    lineIdentifiers.set(line, found);
  }
  return found;
}

const collator = new Intl.Collator();

// How often each identifier occurs in a highlight result. The index moves on from the previous result
// by the lines that differ (lines are shared between results by identity), so a keystroke never
// walks every line's tokens.
const nameIndexes = new WeakMap<readonly HighlightedLine[], Map<string, number>>();

function countLine(counts: Map<string, number>, line: HighlightedLine, step: 1 | -1): void {
  for (const name of identifiersOf(line)) {
    const n = (counts.get(name) ?? 0) + step;
    if (n > 0) counts.set(name, n);
    else counts.delete(name);
  }
}

/** The identifier counts of `lines`, carried over from `previous` when that one has them. */
export function nameIndex(lines: readonly HighlightedLine[], previous?: readonly HighlightedLine[]): Map<string, number> {
  const known = nameIndexes.get(lines);
  if (known) return known;
  const carried = previous && previous !== lines ? nameIndexes.get(previous) : undefined;
  let counts: Map<string, number>;
  if (carried && previous) {
    // The previous result gives its index up: it is updated in place.
    nameIndexes.delete(previous);
    counts = carried;
    let head = 0;
    const shortest = Math.min(lines.length, previous.length);
    while (head < shortest && lines[head] === previous[head]) head++;
    let tail = 0;
    while (tail < shortest - head && lines[lines.length - 1 - tail] === previous[previous.length - 1 - tail]) tail++;
    for (let i = head; i < previous.length - tail; i++) countLine(counts, previous[i]!, -1);
    for (let i = head; i < lines.length - tail; i++) countLine(counts, lines[i]!, 1);
  } else {
    counts = new Map();
    for (const line of lines) countLine(counts, line, 1);
  }
  nameIndexes.set(lines, counts);
  return counts;
}

/** The line of the result holding an editor position, with that line's start. */
function lineAt(result: HighlightResult, at: number, state?: EditorState): { line: HighlightedLine; start: number } | null {
  if (state) {
    const line = state.doc.lineAt(at);
    const found = result.lines[line.number - 1];
    return found ? { line: found, start: line.from } : null;
  }
  let start = 0;
  for (const line of result.lines) {
    if (at <= start + line.text.length) return { line, start };
    start += line.text.length + 1;
  }
  return null;
}

/**
 * The completion at the cursor, or null: none inside a comment, string, number or directive; typing
 * needs two characters of a name, asking for it none.
 */
export function findCompletions(
  result: HighlightResult,
  cursor: number,
  explicit: boolean,
  symbols: readonly CompletionOption[] = [],
  state?: EditorState,
): Suggestion | null {
  const found = lineAt(result, cursor, state);
  if (!found) return null;
  const { line, start } = found;
  const at = cursor - start;
  if (line.tokens.some((t) => quiet.has(t.kind) && t.from < at && at <= t.to)) return null;
  const text = line.text;
  let begin = at;
  while (begin > 0 && wordChar.test(text[begin - 1]!)) begin--;
  while (begin < at && !wordStart.test(text[begin]!)) begin++;
  if (begin > 0 && text[begin - 1] === "\\") return null;
  // Inside an escaped identifier: a backslash earlier in the same run of non-space characters.
  for (let i = begin - 1; i >= 0 && !/\s/.test(text[i]!); i--) if (text[i] === "\\") return null;
  const prefix = text.slice(begin, at);
  if (!explicit && prefix.length < 2) return null;
  const word = line.tokens.find((t) => wordKinds.has(t.kind) && t.from === begin);
  const end = word ? word.to : at;
  const vhdl = result.language === "vhdl";
  const key = (label: string) => (vhdl ? label.toLowerCase() : label);
  const prefixKey = key(prefix);
  const replacedKey = key(text.slice(begin, end));
  const candidates = new Map<string, CompletionOption>();
  const add = (label: string, kind: CompletionKind) => candidates.set(key(label), { label, kind });
  for (const word of vhdl ? vhdlKeywords : systemVerilogKeywords) add(word, "keyword");
  for (const word of vhdl ? vhdlTypes : systemVerilogTypes) add(word, "type");
  // Every identifier of the document except the one being typed.
  const typed = word?.kind === "identifier" ? text.slice(word.from, word.to) : null;
  for (const [name, n] of nameIndex(result.lines)) if (name !== typed || n > 1) add(name, "identifier");
  for (const symbol of symbols) add(symbol.label, symbol.kind);
  const options: CompletionOption[] = [];
  for (const [candidate, option] of candidates) {
    if (!candidate.startsWith(prefixKey)) continue;
    if (!explicit && candidate === replacedKey) continue;
    options.push(option);
  }
  if (options.length === 0) return null;
  options.sort((a, b) => Number(!firstRank.has(a.kind)) - Number(!firstRank.has(b.kind)) || collator.compare(a.label, b.label));
  return { from: start + begin, to: start + end, options: options.slice(0, MAX_OPTIONS), selected: 0 };
}

let editorsMade = 0;

export const completionField = StateField.define<CompletionState>({
  create: () => ({ id: `hdl-completions-${++editorsMade}`, symbols: [], suggestion: null }),
  update(value, tr) {
    let next = value;
    if (tr.docChanged) {
      const previous = tr.startState.field(highlightField).lines;
      if (nameIndexes.has(previous)) nameIndex(tr.state.field(highlightField).lines, previous);
      const typed = tr.isUserEvent("input.type") && !tr.isUserEvent("input.type.compose");
      const cursor = tr.state.selection.main;
      const suggestion = typed && cursor.empty ? findCompletions(tr.state.field(highlightField), cursor.head, false, value.symbols, tr.state) : null;
      next = { ...value, suggestion };
    } else if (tr.selection && value.suggestion) {
      next = { ...value, suggestion: null };
    }
    for (const effect of tr.effects) {
      if (effect.is(setCompletionSymbols)) next = { ...next, symbols: effect.value };
      else if (effect.is(openSuggestion)) next = { ...next, suggestion: effect.value };
      else if (effect.is(selectOption) && next.suggestion) next = { ...next, suggestion: { ...next.suggestion, selected: effect.value } };
    }
    return next;
  },
});

/** Ctrl+Space: an explicit suggestion at an empty selection. */
export function openCompletion(view: EditorView): boolean {
  const { state } = view;
  const main = state.selection.main;
  const effects: StateEffect<unknown>[] = [EditorView.scrollIntoView(main.head)];
  if (main.empty) {
    const { symbols } = state.field(completionField);
    effects.push(openSuggestion.of(findCompletions(state.field(highlightField), main.head, true, symbols, state)));
  }
  view.dispatch({ effects });
  return true;
}

/** Puts the option in place of the word as one undo step of its own. */
export function acceptCompletion(view: EditorView, index?: number): boolean {
  const suggestion = view.state.field(completionField).suggestion;
  if (!suggestion) return false;
  const option = suggestion.options[index ?? suggestion.selected];
  if (!option) return false;
  view.dispatch({
    changes: { from: suggestion.from, to: suggestion.to, insert: option.label },
    selection: EditorSelection.cursor(suggestion.from + option.label.length),
    effects: openSuggestion.of(null),
    userEvent: "input.complete",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  return true;
}

function moveSelection(view: EditorView, step: number): boolean {
  const suggestion = view.state.field(completionField).suggestion;
  if (!suggestion) return false;
  const count = suggestion.options.length;
  view.dispatch({ effects: selectOption.of((suggestion.selected + step + count) % count) });
  return true;
}

function closeCompletion(view: EditorView): boolean {
  if (!view.state.field(completionField).suggestion) return false;
  view.dispatch({ effects: openSuggestion.of(null) });
  return true;
}

function listTooltip(state: EditorState): Tooltip | null {
  const { suggestion } = state.field(completionField);
  if (!suggestion) return null;
  return {
    pos: suggestion.from,
    above: false,
    create: (view) => {
      const dom = document.createElement("div");
      dom.className = "hdl-completion-list";
      dom.setAttribute("role", "listbox");
      dom.setAttribute("aria-label", "HDL completions");
      dom.dataset["positioned"] = "false";
      let shown: Suggestion | null = null;
      const draw = (current: Suggestion) => {
        const { id } = view.state.field(completionField);
        dom.id = id;
        if (shown && shown.options === current.options) {
          dom.children[shown.selected]?.setAttribute("aria-selected", "false");
        } else {
          dom.replaceChildren(
            ...current.options.map((option, index) => {
              const item = document.createElement("div");
              item.id = `${id}-${index}`;
              item.className = "hdl-completion-option";
              item.setAttribute("role", "option");
              item.dataset["uiContinuationAnchor"] = "";
              item.title = option.label;
              const label = document.createElement("span");
              label.className = "hdl-completion-label";
              label.textContent = option.label;
              const kind = document.createElement("small");
              kind.className = "hdl-completion-kind";
              kind.textContent = option.kind;
              item.append(label, kind);
              item.addEventListener("mousedown", (event) => {
                event.preventDefault();
                acceptCompletion(view, index);
              });
              return item;
            }),
          );
        }
        for (const [index, item] of [...dom.children].entries()) item.setAttribute("aria-selected", String(index === current.selected));
        dom.children[current.selected]?.scrollIntoView?.({ block: "nearest" });
        shown = current;
      };
      draw(suggestion);
      return {
        dom,
        positioned: () => {
          dom.dataset["positioned"] = "true";
        },
        update: (update) => {
          const current = update.state.field(completionField).suggestion;
          if (current && current !== shown) draw(current);
        },
      };
    },
  };
}

const completionTooltip = showTooltip.compute([completionField], listTooltip);

const ariaWiring = EditorView.contentAttributes.compute([completionField], (state): Record<string, string> => {
  const { id, suggestion } = state.field(completionField);
  const attributes: Record<string, string> = { "aria-autocomplete": "list", "aria-expanded": String(suggestion !== null) };
  if (suggestion) {
    attributes["aria-controls"] = id;
    attributes["aria-activedescendant"] = `${id}-${suggestion.selected}`;
  }
  return attributes;
});

const closeOnBlur = EditorView.focusChangeEffect.of((state, focusing) =>
  !focusing && state.field(completionField).suggestion ? openSuggestion.of(null) : null,
);

const look = EditorView.theme({
  ".cm-tooltip.hdl-completion-list, .hdl-completion-list": {
    maxHeight: "240px",
    minWidth: "180px",
    overflowY: "auto",
    background: "var(--theme-raised)",
    color: "var(--theme-foreground)",
    border: "1px solid var(--theme-border)",
    borderRadius: "6px",
    padding: "2px 0",
    fontFamily: '"JetBrains Mono", "SFMono-Regular", Consolas, monospace',
  },
  ".hdl-completion-option": { display: "flex", gap: "12px", justifyContent: "space-between", padding: "2px 8px", cursor: "pointer" },
  ".hdl-completion-option[aria-selected=true]": { background: "var(--theme-selection)" },
  ".hdl-completion-kind": { color: "var(--theme-muted)", fontSize: "10px" },
});

/** Completion with its list, keys and accessibility wiring. */
export function completion(): Extension {
  return [
    completionField,
    completionTooltip,
    ariaWiring,
    closeOnBlur,
    Prec.highest(
      keymap.of([
        { key: "Ctrl-Space", run: openCompletion },
        { key: "ArrowDown", run: (view) => moveSelection(view, 1) },
        { key: "ArrowUp", run: (view) => moveSelection(view, -1) },
        { key: "Enter", run: (view) => acceptCompletion(view) },
        { key: "Tab", run: (view) => acceptCompletion(view) },
        { key: "Escape", run: closeCompletion },
      ]),
    ),
    look,
  ];
}

/** The workspace's completion symbols: the library's modules, then the document's declarations. */
export function completionSymbols(
  library: readonly { name: string }[],
  modules: readonly { declarations?: readonly { name: string; kind: string }[] }[],
): CompletionOption[] {
  const symbols: CompletionOption[] = library.map((d) => ({ label: d.name, kind: "module" }));
  for (const module of modules) {
    for (const d of module.declarations ?? []) symbols.push({ label: d.name, kind: d.kind === "constant" ? "constant" : "signal" });
  }
  return symbols;
}
