// Simulation profiles of the RTL and VHDL preview: the scenario's normal form, and the
// "@zuzuzoviz.rtl" comment that keeps one module's inputs in its own HDL file.
import { highlightSplice, highlightText, type Highlighted } from "../editor/highlight.ts";
import { SourceOffsetMap, utf8Length } from "../editor/offset-map.ts";
import type { Language, SourceEdit } from "../records/requests.ts";
import type { Span } from "../records/snapshot.ts";

export interface RtlValue {
  time_ps: number;
  value: string;
}

export interface RtlInput {
  signal: string;
  values: RtlValue[];
}

/** The scenario of an RTL or VHDL preview in its normal form. */
export interface RtlScenario {
  duration_ps: number;
  inputs: RtlInput[];
  observe: string[];
}

export interface RtlOwner {
  module: string;
  profile: string;
}

export interface RtlProfile {
  source: string;
  owner: RtlOwner;
  language: Language;
  saved: boolean;
  scenario?: RtlScenario;
  /** The whole object of the comment, with every key an earlier writer left. */
  data?: Record<string, unknown>;
  /** UTF-8 bytes of the comment, over all its lines. */
  span?: Span;
  /** The comment's exact source text. */
  raw?: string;
  /** True when nothing but comments follows the comment. */
  footer?: boolean;
  error?: string;
}

export interface RtlProfileForm {
  base: RtlProfile;
  duration: string;
  observe: string;
  inputs: { signal: string; values: { time: string; value: string }[] }[];
}

/** What a preview's stimulus gives the form when there is no scenario to show. */
export interface RtlFormStimulus {
  inputs: readonly { signal: string; width?: number | undefined }[];
  scenario?: RtlScenario | undefined;
}

export const rtlProfileMarker = "@zuzuzoviz.rtl";
export const quickSimulationProfile = "Quick simulation";

const openText = "Complete the open string or comment before saving simulation inputs.";
const maxDuration = 32_000_000;
const identifier = /^[A-Za-z_][A-Za-z0-9_$]*$/;
const logicDigits = /^[01xzXZ]+$/;

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const isTime = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value);

/** The scenario's normal form; the first rule it breaks is thrown as its message. */
export function normalizeRtlScenario(value: unknown): RtlScenario {
  if (!isObject(value) || !isTime(value.duration_ps) || value.duration_ps < 1 || value.duration_ps > maxDuration) {
    throw new Error("Choose a simulation duration from 1 ps to 32 µs.");
  }
  const duration = value.duration_ps;
  const inputs = value.inputs;
  if (!Array.isArray(inputs) || inputs.length > 128) throw new Error("A quick simulation supports up to 128 external inputs.");
  const seen = new Set<string>();
  const normal: RtlInput[] = [];
  let changes = 0;
  for (const input of inputs as unknown[]) {
    const signal = isObject(input) ? input.signal : undefined;
    if (typeof signal !== "string" || !identifier.test(signal) || seen.has(signal)) {
      throw new Error("Input signal names must be distinct HDL identifiers.");
    }
    seen.add(signal);
    const values = (input as Json).values;
    if (!Array.isArray(values) || values.length < 1 || values.length > 512) throw new Error(`${signal} needs 1–512 timed values.`);
    const timed: RtlValue[] = [];
    for (const [i, entry] of (values as unknown[]).entries()) {
      const time = isObject(entry) ? entry.time_ps : undefined;
      const previous = timed[i - 1]?.time_ps ?? -1;
      if (!isTime(time) || (i === 0 ? time !== 0 : time <= previous) || time >= duration) {
        throw new Error(`${signal} must start at time zero, with increasing times before the scenario end.`);
      }
      const digits = (entry as Json).value;
      if (
        typeof digits !== "string" || digits.length > 4096 || !logicDigits.test(digits) ||
        digits.length !== (timed[0]?.value.length ?? digits.length)
      ) {
        throw new Error(`${signal} values need equal widths and only binary or X/Z digits.`);
      }
      timed.push({ time_ps: time, value: digits.toLowerCase() });
    }
    changes += timed.length;
    normal.push({ signal, values: timed });
  }
  if (changes > 4096) throw new Error("Use at most 4096 input changes in a quick simulation.");
  const observe = value.observe;
  if (
    !Array.isArray(observe) || observe.length < 1 || observe.length > 32 ||
    new Set(observe).size !== observe.length ||
    !observe.every((path) => typeof path === "string" && path.length <= 512 && path.split(".").every((part) => identifier.test(part)))
  ) {
    throw new Error("Choose 1–32 distinct HDL signal paths to observe.");
  }
  return { duration_ps: duration, inputs: normal, observe: [...(observe as string[])] };
}

/** The name's key: VHDL names other than extended identifiers compare without case. */
function sameModule(a: string, b: string, language: Language): boolean {
  if (language === "vhdl" && !a.startsWith("\\") && !b.startsWith("\\")) return a.toLowerCase() === b.toLowerCase();
  return a === b;
}

function belongs(data: Json, owner: RtlOwner, language: Language): boolean {
  return typeof data.module === "string" && sameModule(data.module, owner.module, language) && data.profile === owner.profile;
}

/** A comment token's text without its markers, trimmed. */
function stripComment(text: string): string {
  let inner = text;
  if (inner.startsWith("/*") || inner.startsWith("//") || inner.startsWith("--")) inner = inner.slice(2);
  if (inner.endsWith("*/")) inner = inner.slice(0, -2);
  return inner.trim();
}

const continues = /^(?:[{}[\],"0-9]|true|false|null)/;
const isBlank = (text: string) => text.trim() === "";

function parsed(text: string): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(text) as unknown };
  } catch {
    return undefined;
  }
}

// The last source read: a preview asks again for the same text at every step of its plan, and
// after an edit only the lines that changed are lexed again.
let lastRead: { source: string; language: Language; map: SourceOffsetMap; highlighted: Highlighted } | undefined;

/** The lengths of the longest common start and end of two texts, not overlapping. */
function commonEnds(a: string, b: string): [number, number] {
  const shorter = Math.min(a.length, b.length);
  const chunk = 4096;
  let start = 0;
  // Native comparisons of whole chunks first, then unit by unit.
  while (start + chunk <= shorter && a.slice(start, start + chunk) === b.slice(start, start + chunk)) start += chunk;
  while (start < shorter && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  const room = shorter - start;
  while (end + chunk <= room && a.slice(a.length - end - chunk, a.length - end) === b.slice(b.length - end - chunk, b.length - end)) end += chunk;
  while (end < room && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  return [start, end];
}

function tokenised(source: string, language: Language): { map: SourceOffsetMap; highlighted: Highlighted } {
  if (lastRead && lastRead.source === source && lastRead.language === language) return lastRead;
  const map = new SourceOffsetMap(source);
  const display = map.display;
  let highlighted: Highlighted;
  if (lastRead && lastRead.language === language) {
    const before = lastRead.highlighted.text;
    const [start, end] = commonEnds(before, display);
    highlighted = highlightSplice(lastRead.highlighted, display, start, before.length - end, display.length - end);
  } else {
    highlighted = highlightText(display, language);
  }
  lastRead = { source, language, map, highlighted };
  return lastRead;
}

/** The owner's profile in the source, the unsaved profile when it has none, or the first error met. */
export function readRtlProfile(source: string, owner: RtlOwner, language: Language = "sv"): RtlProfile {
  const profile: RtlProfile = { source, owner, language, saved: false };
  const failed = (error: string): RtlProfile => ({ ...profile, error });
  const { map, highlighted } = tokenised(source, language);
  const lines = highlighted.lines;
  if (lines.length > 0 && lines[lines.length - 1]!.after !== "normal") return failed(openText);
  const comments = highlighted.commentTokens;
  const texts = highlighted.commentTexts;
  const display = map.display;
  let found: RtlProfile | undefined;
  for (let i = 0; i < comments.length; i++) {
    const text = texts[i]!;
    if (!text.includes(rtlProfileMarker)) continue;
    const stripped = stripComment(text);
    if (!stripped.startsWith(rtlProfileMarker) || !/^\s/.test(stripped.slice(rtlProfileMarker.length))) continue;
    const first = i;
    let json = stripped.slice(rtlProfileMarker.length).trim();
    let read = parsed(json);
    if (language === "vhdl") {
      // Each further JSON line is a line comment of its own.
      while (!read && i + 1 < comments.length && isBlank(display.slice(comments[i]!.to, comments[i + 1]!.from))) {
        const next = stripComment(texts[i + 1]!);
        if (!continues.test(next)) break;
        json += "\n" + next;
        i++;
        read = parsed(json);
      }
    }
    if (text.startsWith("/*") && !text.endsWith("*/")) return failed("Close the simulation-profile comment before using it.");
    if (!read) return failed("A simulation profile contains invalid JSON. Correct its comment before saving or running.");
    if (!isObject(read.value)) return failed("A simulation profile must contain an object.");
    const data = read.value;
    if (!belongs(data, owner, language)) continue;
    if (found) return failed("More than one simulation profile matches this module and name.");
    if (data.version !== 1) return failed("This simulation-profile version is not supported.");
    let scenario: RtlScenario;
    try {
      scenario = normalizeRtlScenario(data.scenario);
    } catch (error) {
      return failed((error as Error).message);
    }
    const from = comments[first]!.from;
    const to = comments[i]!.to;
    found = {
      ...profile,
      saved: true,
      scenario,
      data,
      span: { start: map.toByte(from), end: map.toByte(to) },
      raw: map.slice(map.toSource(from), map.toSource(to)),
      footer: onlyCommentsAfter(highlighted, to),
    };
  }
  return found ?? profile;
}

function onlyCommentsAfter(highlighted: Highlighted, at: number): boolean {
  const lines = highlighted.lines;
  const starts = highlighted.lineStarts;
  for (let i = lines.length - 1; i >= 0 && starts[i]! + lines[i]!.text.length > at; i--) {
    for (const token of lines[i]!.tokens) if (token.kind !== "comment" && starts[i]! + token.to > at) return false;
  }
  return true;
}

/** The scenario to store: the new normal form over the old one, every key it does not set kept. */
export function mergeRtlScenario(old: unknown, next: RtlScenario): Json {
  if (!isObject(old)) return { ...next };
  const oldInputs = Array.isArray(old.inputs) ? old.inputs.filter(isObject) : [];
  return {
    ...old,
    duration_ps: next.duration_ps,
    inputs: next.inputs.map((input) => {
      const before = oldInputs.find((o) => o.signal === input.signal);
      const oldValues = before && Array.isArray(before.values) ? before.values.filter(isObject) : [];
      return {
        ...before,
        signal: input.signal,
        values: input.values.map((v) => ({ ...oldValues.find((o) => o.time_ps === v.time_ps), time_ps: v.time_ps, value: v.value })),
      };
    }),
    observe: next.observe,
  };
}

function lineEndingOf(source: string): string {
  if (source.includes("\r\n")) return "\r\n";
  if (source.includes("\r") && !source.includes("\n")) return "\r";
  return "\n";
}

/** The profile comment for the object, in the file's language and line ending. */
export function rtlProfileComment(data: Json, language: Language, eol: string): string {
  // "*/" only ever stands inside a JSON string, where its escaped form reads back the same.
  const lines = JSON.stringify(data, null, 2).replace(/\*\//g, "*\\u002f").split("\n");
  if (language === "vhdl") return `-- ${rtlProfileMarker} ` + lines.join(`${eol}-- `);
  return `/* ${rtlProfileMarker} ` + lines.join(eol) + " */";
}

const controlCharacter = /[\u0000-\u001f\u007f-\u009f]/;

/** The source edits that store the scenario as the owner's profile, or the thrown reason not to. */
export function rtlProfileEdits(source: string, owner: RtlOwner, scenario: unknown, profile: RtlProfile, language: Language): SourceEdit[] {
  if (profile.error !== undefined) throw new Error(profile.error);
  if (
    profile.source !== source || profile.language !== language ||
    profile.owner.module !== owner.module || profile.owner.profile !== owner.profile
  ) {
    throw new Error("The source changed. Reopen the simulation inputs before saving.");
  }
  if (
    owner.module.length === 0 || owner.module.length > 256 || isBlank(owner.profile) || owner.profile.length > 80 ||
    controlCharacter.test(owner.module) || controlCharacter.test(owner.profile)
  ) {
    throw new Error("Choose a module and a profile name without control characters.");
  }
  const normal = normalizeRtlScenario(scenario);
  const old = profile.saved && profile.data ? profile.data : {};
  const data: Json = {
    ...old,
    version: 1,
    id: old.id !== undefined ? old.id : `rtl:${encodeURIComponent(owner.module)}:${encodeURIComponent(owner.profile)}`,
    module: owner.module,
    profile: owner.profile,
    scenario: mergeRtlScenario(old.scenario, normal),
  };
  const eol = lineEndingOf(source);
  const text = rtlProfileComment(data, language, eol);
  const edits: SourceEdit[] = [];
  if (profile.saved && profile.span) {
    if (!profile.data || !belongs(profile.data, owner, language)) throw new Error("The simulation-profile owner changed.");
    const map = tokenised(source, language).map;
    const { start, end } = profile.span;
    if (map.slice(map.byteToSource(start), map.byteToSource(end)) !== profile.raw) throw new Error("The simulation-profile comment changed.");
    if (profile.footer) return text === profile.raw ? [] : [{ span: { start, end }, text }];
    edits.push({ span: { start, end }, text: "" });
  }
  const length = utf8Length(source);
  const separated = source.length > 0 && !source.endsWith("\n") && !source.endsWith("\r");
  edits.push({ span: { start: length, end: length }, text: (separated ? eol : "") + text + eol });
  return edits;
}

/** The panel's form: the saved scenario, else the preview's, else the generated one. */
export function rtlProfileForm(profile: RtlProfile, input?: RtlScenario, stimulus?: RtlFormStimulus): RtlProfileForm {
  const scenario = (profile.saved ? profile.scenario : undefined) ?? input ?? stimulus?.scenario;
  if (!scenario) {
    return {
      base: profile,
      duration: "60000",
      observe: "",
      inputs: (stimulus?.inputs ?? []).map((i) => ({ signal: i.signal, values: [{ time: "0", value: i.width ? "0".repeat(i.width) : "" }] })),
    };
  }
  return {
    base: profile,
    duration: String(scenario.duration_ps),
    observe: scenario.observe.join(", "),
    inputs: scenario.inputs.map((i) => ({ signal: i.signal, values: i.values.map((v) => ({ time: String(v.time_ps), value: v.value })) })),
  };
}

/** A number typed in the form; a blank one is no number. */
const formNumber = (text: string) => (isBlank(text) ? Number.NaN : Number(text.trim()));

/** The edits that save the form as its owner's profile, or the thrown reason not to. */
export function saveRtlProfileForm(form: RtlProfileForm, source: string, language: Language): SourceEdit[] {
  const base = form.base;
  if (base.language !== language || base.error !== undefined) throw new Error(base.error ?? "The HDL language changed. Reload the inputs.");
  const fresh = readRtlProfile(source, base.owner, language);
  if (fresh.error !== undefined) throw new Error(fresh.error);
  if (fresh.saved !== base.saved || fresh.raw !== base.raw) {
    throw new Error("The saved inputs changed while you were editing. Reload them before saving.");
  }
  const scenario = normalizeRtlScenario({
    duration_ps: formNumber(form.duration),
    inputs: form.inputs.map((i) => ({
      signal: i.signal,
      values: i.values.map((v) => ({ time_ps: formNumber(v.time), value: v.value.trim() })),
    })),
    observe: form.observe.split(",").map((p) => p.trim()).filter((p) => p.length > 0),
  });
  return rtlProfileEdits(source, base.owner, scenario, fresh, language);
}
