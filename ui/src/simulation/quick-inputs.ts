// The quick simulation's inputs, and the one-line "@zuzuzoviz.sim" comment that keeps them in the HDL.
import type { Language, SourceEdit } from "../records/requests.ts";
import type { TokenList } from "../engine/token-table.ts";
import type { Counter, Span } from "../records/snapshot.ts";

export interface QuickScenario {
  clock_period_ns: number;
  reset_ns: number;
  enable: boolean[];
  inputs: Record<string, boolean>;
  [key: string]: unknown;
}

export interface SavedQuickInputs {
  scenario: QuickScenario;
  saved: boolean;
  error?: string;
  span?: Span;
  raw?: string;
  data?: Record<string, unknown>;
}

/** What of a counter the inputs are matched and saved by. */
export type QuickCounter = Pick<Counter, "module" | "output"> & Partial<Pick<Counter, "enable" | "region_id">>;

export const quickInputsMarker = "@zuzuzoviz.sim";
export const invalidInputsText = "Choose valid simulation inputs before saving.";
export const sourceChangedText = "The source changed. Reopen the simulation inputs.";

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const isInteger = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value);

export function isQuickScenario(value: unknown): value is QuickScenario {
  if (!isObject(value)) return false;
  const { clock_period_ns: period, reset_ns: reset, enable, inputs } = value;
  if (!isInteger(period) || period < 2 || period > 1000) return false;
  if (!isInteger(reset) || reset < 1 || reset >= period) return false;
  if (!Array.isArray(enable) || enable.length < 1 || enable.length > 32) return false;
  if (!enable.every((cycle) => typeof cycle === "boolean")) return false;
  return isObject(inputs) && Object.values(inputs).every((level) => typeof level === "boolean");
}

export function defaultQuickScenario(): QuickScenario {
  return { clock_period_ns: 10, reset_ns: 2, enable: [true, true, false, true, true, true], inputs: {} };
}

// Line comments only: a block comment never carries saved inputs.
const commentPattern = /^(?:\/\/|--)\s*@zuzuzoviz\.sim\s([\s\S]*)$/;

/** The counter's saved inputs among the document's comment tokens, the defaults, or the first reason they cannot be used. */
export function readSavedQuickInputs(tokens: TokenList, counter: QuickCounter | null | undefined): SavedQuickInputs {
  const unsaved = (error?: string): SavedQuickInputs =>
    error === undefined ? { scenario: defaultQuickScenario(), saved: false } : { scenario: defaultQuickScenario(), saved: false, error };
  if (!counter) return unsaved();
  let found: SavedQuickInputs | undefined;
  for (let i = 0; i < tokens.length; i += 1) {
    if (tokens.kind(i) !== "comment") continue;
    const text = tokens.text(i);
    const match = commentPattern.exec(text);
    if (!match) continue;
    let data: unknown;
    try {
      data = JSON.parse(match[1]!);
    } catch {
      return unsaved("A simulation-input comment contains invalid JSON. Correct it before running simulation.");
    }
    if (!isObject(data)) return unsaved("A simulation-input comment must contain an object.");
    if (data.module !== counter.module || data.output !== counter.output) continue;
    if (found) return unsaved("More than one saved input scenario matches this source region.");
    if (!isQuickScenario(data.scenario)) {
      return unsaved("The saved simulation inputs are invalid. Correct the scenario comment in the HDL.");
    }
    found = { scenario: data.scenario, saved: true, span: { start: tokens.start(i), end: tokens.end(i) }, raw: text, data };
  }
  return found ?? unsaved();
}

const strictDecoder = new TextDecoder("utf-8", { fatal: true });

function decodeSlice(bytes: Uint8Array, start: number, end: number): string {
  try {
    return strictDecoder.decode(bytes.subarray(start, end));
  } catch {
    throw new Error(sourceChangedText);
  }
}

/** The source edits that store the scenario as the counter's saved inputs, always as the file's last line. */
export function quickInputEdits(
  source: string,
  counter: QuickCounter,
  scenario: unknown,
  saved: SavedQuickInputs,
  language: Language = "sv",
): SourceEdit[] {
  if (saved.error !== undefined) throw new Error(saved.error);
  if (!isQuickScenario(scenario)) throw new Error(invalidInputsText);
  const bytes = new TextEncoder().encode(source);
  const length = bytes.length;
  const data: Json = { ...(saved.span && saved.data ? saved.data : {}) };
  data.module = counter.module;
  data.output = counter.output;
  data.scenario = scenario;
  const marker = language === "vhdl" ? "--" : "//";
  const comment = `${marker} ${quickInputsMarker} ${JSON.stringify(data)}`;
  const eol = source.includes("\r\n") ? "\r\n" : "\n";
  const edits: SourceEdit[] = [];
  if (saved.span) {
    const { start, end } = saved.span;
    const owner = saved.data;
    if (
      !Number.isInteger(start) || !Number.isInteger(end) || start < 0 || start >= end || end > length ||
      !owner || owner.module !== counter.module || owner.output !== counter.output ||
      decodeSlice(bytes, start, end) !== saved.raw
    ) {
      throw new Error(sourceChangedText);
    }
    if (decodeSlice(bytes, end, length).trim() === "") {
      return comment === saved.raw ? [] : [{ span: { start, end }, text: comment }];
    }
    edits.push({ span: { start, end }, text: "" });
  }
  const separator = source.length > 0 && !source.endsWith("\n") ? eol : "";
  edits.push({ span: { start: length, end: length }, text: separator + comment + eol });
  return edits;
}
