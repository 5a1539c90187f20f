// A list of span-carrying records (the assistance's symbols) taken over from its last parse when a
// keystroke only moved it. Records before the edit keep their bytes; records after it differ only in
// their span's numbers, by the edit's length. The worker, which holds both replies' bytes, finds which
// records are the same or only shifted; the page then builds the list from its last parse, shifting
// the spans itself, and parses only the records between.
import type { SnapshotField } from "../records/snapshot.ts";
import { closeBrace, closeBracket, comma, MemberWalk, openBracket, sameBytes, skipSpace, skipValue } from "./scan.ts";

/** The fields planned so, with the list each plan is about. */
export const shiftedLists: Partial<Record<SnapshotField, string>> = { assistance: "symbols" };

/**
 * Header: [id, base, open, close], then steps of four numbers. `id` names these bytes, `base` the
 * earlier bytes the steps refer to (-1: none), `open` and `close` where the list's brackets stand.
 * Steps: keep the base's records [a, b); the same, each span moved by c; parse records [a, b) of
 * these bytes, c of them.
 */
export type ShiftPlan = Int32Array;

const keep = 0;
const shift = 1;
const parse = 2;
const header = 4;
const stride = 4;

/** The list's elements in one field's bytes, with their spans: what the next plan compares against. */
export interface ShiftHeld {
  id: number;
  bytes: Uint8Array;
  /** Where the list's brackets stand. */
  open: number;
  close: number;
  starts: number[];
  ends: number[];
  /** Where the element's `"span":{"end":` key stands, or -1 when its tail is not a plain span. */
  spanAt: number[];
  spanEnd: number[];
  spanStart: number[];
}

const spanKey = new TextEncoder().encode('"span":{"end":');
const startKey = new TextEncoder().encode(',"start":');

function endsWith(bytes: Uint8Array, end: number, pattern: Uint8Array): boolean {
  const at = end - pattern.length;
  if (at < 0) return false;
  for (let i = 0; i < pattern.length; i += 1) if (bytes[at + i] !== pattern[i]) return false;
  return true;
}

/** Reads the digits that end at `last` backwards; -1 when there are none or too many. */
function digitsBack(bytes: Uint8Array, start: number, last: number, out: { value: number; at: number }): boolean {
  let value = 0;
  let scale = 1;
  let i = last;
  while (i > start && bytes[i]! >= 0x30 && bytes[i]! <= 0x39) {
    value += (bytes[i]! - 0x30) * scale;
    scale *= 10;
    i -= 1;
  }
  if (i === last || last - i > 9) return false;
  out.value = value;
  out.at = i;
  return true;
}

const digits = { value: 0, at: 0 };

/**
 * Reads a record's tail `"span":{"end":E,"start":S}}` back from its end: strings cannot end a record,
 * so the tail is the span member itself. Answers false when the record does not end so.
 */
function readTail(bytes: Uint8Array, start: number, end: number, out: { at: number; end: number; start: number }): boolean {
  if (bytes[end - 1] !== closeBrace || bytes[end - 2] !== closeBrace) return false;
  if (!digitsBack(bytes, start, end - 3, digits) || !endsWith(bytes, digits.at + 1, startKey)) return false;
  out.start = digits.value;
  if (!digitsBack(bytes, start, digits.at - startKey.length, digits) || !endsWith(bytes, digits.at + 1, spanKey)) return false;
  out.end = digits.value;
  out.at = digits.at + 1 - spanKey.length;
  return out.at > start;
}

/**
 * Where the `member` list of the object in `bytes` opens and closes, or null. The engine writes the
 * members in ascending order, so the list is the last: it closes where the object does. The element
 * walk checks that, since it must end exactly there.
 */
function listRange(bytes: Uint8Array, member: string): { open: number; close: number } | null {
  const walk = new MemberWalk(bytes);
  for (let m = walk.next(); m !== null; m = walk.next()) {
    if (m.key !== member) continue;
    if (bytes[m.start] !== openBracket) return null;
    let close = bytes.length - 1;
    while (close > m.start && bytes[close] !== closeBrace) close -= 1;
    close -= 1;
    while (close > m.start && (bytes[close] === 0x20 || bytes[close] === 0x0a || bytes[close] === 0x0d || bytes[close] === 0x09)) close -= 1;
    return bytes[close] === closeBracket ? { open: m.start, close } : null;
  }
  return null;
}

/** Whether bytes [from, to) of `a` stand in `b` from `at`: short ranges, compared in place. */
function sameRange(a: Uint8Array, from: number, to: number, b: Uint8Array, at: number): boolean {
  const by = at - from;
  for (let i = from; i < to; i += 1) if (a[i] !== b[i + by]) return false;
  return true;
}

/** Elements compared as one range at a time before the first that differs is looked for. */
const batch = 128;

/** How many leading elements of the last bytes stand, with what separates them, `by` bytes later in `bytes`. */
function frontRun(last: ShiftHeld, bytes: Uint8Array, by: number, close: number): number {
  const old = last.starts.length;
  const from = (k: number) => (k === 0 ? last.starts[0]! : last.ends[k - 1]!);
  const same = (k: number, j: number) =>
    last.ends[j - 1]! + by < close && sameBytes(last.bytes, from(k), last.ends[j - 1]!, bytes, from(k) + by, last.ends[j - 1]! + by);
  let k = 0;
  while (k < old) {
    const j = Math.min(k + batch, old);
    if (same(k, j)) {
      k = j;
      continue;
    }
    while (k < j && same(k, k + 1)) k += 1;
    break;
  }
  return k;
}

/**
 * The plan for one field's bytes against the elements held from its last bytes, and what to hold for
 * the next. Nothing when the bytes do not hold the list as expected; then the page parses them whole.
 * Only the elements between the unchanged front and the moved back are walked byte by byte.
 */
export function planShifts(bytes: Uint8Array, member: string, id: number, last: ShiftHeld | undefined): { plan: ShiftPlan; held: ShiftHeld } | undefined {
  let range: { open: number; close: number } | null;
  try {
    range = listRange(bytes, member);
  } catch {
    return undefined;
  }
  if (range === null) return undefined;
  const { open, close } = range;
  const held: ShiftHeld = { id, bytes, open, close, starts: [], ends: [], spanAt: [], spanEnd: [], spanStart: [] };
  const old = last?.starts.length ?? 0;
  // The front: the same bytes where the list's start moved them.
  const frontBy = last ? open - last.open : 0;
  const front = last && old > 0 ? frontRun(last, bytes, frontBy, close) : 0;
  for (let k = 0; k < front; k += 1) {
    held.starts.push(last!.starts[k]! + frontBy);
    held.ends.push(last!.ends[k]! + frontBy);
    held.spanAt.push(last!.spanAt[k]! < 0 ? -1 : last!.spanAt[k]! + frontBy);
    held.spanEnd.push(last!.spanEnd[k]!);
    held.spanStart.push(last!.spanStart[k]!);
  }
  const frontEnd = front > 0 ? held.ends[front - 1]! : open + 1;
  // The back, from the list's end: equal up to the span, the span moved by one amount each, where the
  // list's end moved them; it stops at the first element that is otherwise changed.
  const backBy = last ? close - last.close : 0;
  const tail = { at: -1, end: 0, start: 0 };
  const moved: number[] = [];
  let back = 0;
  for (let o = old - 1; o >= front; o -= 1) {
    const l = last!;
    const start = l.starts[o]! + backBy;
    const end = l.ends[o]! + backBy;
    const oldNext = o + 1 < old ? l.starts[o + 1]! : l.close;
    if (start <= frontEnd || l.spanAt[o]! < 0) break;
    if (!sameRange(l.bytes, l.ends[o]!, oldNext, bytes, end)) break;
    if (!readTail(bytes, start, end, tail) || tail.at - start !== l.spanAt[o]! - l.starts[o]!) break;
    const by = tail.start - l.spanStart[o]!;
    if (tail.end - l.spanEnd[o]! !== by || !sameRange(l.bytes, l.starts[o]!, l.spanAt[o]!, bytes, start)) break;
    moved.push(by);
    back += 1;
  }
  const backStart = back > 0 ? last!.starts[old - back]! + backBy : close;
  // What lies between is walked: its elements are parsed.
  const middle = { starts: [] as number[], ends: [] as number[] };
  try {
    let i = frontEnd;
    if (front > 0) {
      i = skipSpace(bytes, i, close);
      if (i < close) {
        if (bytes[i] !== comma) return undefined;
        i = skipSpace(bytes, i + 1, close);
      }
    } else i = skipSpace(bytes, i, close);
    while (i < backStart) {
      const end = skipValue(bytes, i, close);
      middle.starts.push(i);
      middle.ends.push(end);
      const plain = readTail(bytes, i, end, tail);
      held.starts.push(i);
      held.ends.push(end);
      held.spanAt.push(plain ? tail.at : -1);
      held.spanEnd.push(plain ? tail.end : 0);
      held.spanStart.push(plain ? tail.start : 0);
      i = skipSpace(bytes, end, close);
      if (i === close) break;
      if (bytes[i] !== comma) return undefined;
      i = skipSpace(bytes, i + 1, close);
    }
    if (i !== backStart) return undefined;
  } catch {
    return undefined;
  }
  for (let k = back - 1; k >= 0; k -= 1) {
    const o = old - 1 - k;
    const l = last!;
    held.starts.push(l.starts[o]! + backBy);
    held.ends.push(l.ends[o]! + backBy);
    held.spanAt.push(l.spanAt[o]! + backBy);
    held.spanEnd.push(l.spanEnd[o]! + moved[k]!);
    held.spanStart.push(l.spanStart[o]! + moved[k]!);
  }
  const steps: number[] = [id, last?.id ?? -1, open, close];
  if (front > 0) steps.push(keep, 0, front, 0);
  const count = middle.starts.length;
  if (count > 0) steps.push(parse, middle.starts[0]!, middle.ends[count - 1]!, count);
  // Runs of elements moved by the same amount, in list order.
  for (let k = back - 1; k >= 0; ) {
    const by = moved[k]!;
    let j = k;
    while (j >= 0 && moved[j] === by) j -= 1;
    steps.push(by === 0 ? keep : shift, old - 1 - k, old - 1 - j, by);
    k = j;
  }
  return { plan: Int32Array.from(steps), held };
}

/** The plan's id: what the page remembers its parse by. */
export function shiftPlanId(plan: ShiftPlan): number {
  return plan[0]!;
}

/** The earlier bytes the plan builds on, or -1. */
export function shiftPlanBase(plan: ShiftPlan): number {
  return plan[1]!;
}

const decoder = new TextDecoder();

interface Spanned {
  span: { start: number; end: number };
}

/**
 * The field's value built by its plan from `base`, the value parsed from the plan's base bytes; the
 * same value as JSON.parse of the bytes. Undefined when the base does not fit the plan (the caller
 * then parses the bytes whole); throws what JSON.parse throws.
 */
export function parseShifted(buffer: ArrayBuffer, plan: ShiftPlan, member: string, base: unknown): unknown {
  if (plan.length < header || typeof base !== "object" || base === null) return undefined;
  const list = (base as Record<string, unknown>)[member];
  if (!Array.isArray(list)) return undefined;
  const bytes = new Uint8Array(buffer);
  const open = plan[2]!;
  const close = plan[3]!;
  if (bytes[open] !== openBracket || bytes[close] !== closeBracket) return undefined;
  // The rest of the object, with the list empty in its place so that the members keep their order.
  const rest = JSON.parse(decoder.decode(bytes.subarray(0, open + 1)) + decoder.decode(bytes.subarray(close))) as Record<string, unknown>;
  const items: unknown[] = [];
  for (let k = header; k < plan.length; k += stride) {
    const kind = plan[k]!;
    const a = plan[k + 1]!;
    const b = plan[k + 2]!;
    const c = plan[k + 3]!;
    if (kind === parse) {
      const parsed = JSON.parse(`[${decoder.decode(bytes.subarray(a, b))}]`) as unknown[];
      if (parsed.length !== c) return undefined;
      for (const item of parsed) items.push(item);
      continue;
    }
    if (a < 0 || b > list.length) return undefined;
    if (kind === keep) {
      for (let i = a; i < b; i += 1) items.push(list[i]);
      continue;
    }
    for (let i = a; i < b; i += 1) {
      const item = list[i] as Spanned;
      const span = item?.span;
      if (typeof span !== "object" || span === null) return undefined;
      // Spread keeps the members' order, as a parse of the moved bytes would give it.
      items.push({ ...item, span: { ...span, end: span.end + c, start: span.start + c } });
    }
  }
  if (!Array.isArray(rest[member]) || (rest[member] as unknown[]).length !== 0) return undefined;
  rest[member] = items;
  return rest;
}

/**
 * Plans a made-up list a few times, so that the worker's first keystrokes find the planning code
 * compiled: run while the engine is fetched, when the worker has nothing else to do.
 */
export function warmShiftPlans(rounds = 12): void {
  const encoder = new TextEncoder();
  const list = (by: number) =>
    encoder.encode(JSON.stringify({
      issues: [],
      symbols: Array.from({ length: 400 }, (_, i) => {
        const start = i * 12 + (i >= 200 ? by : 0);
        return { declaration: i % 3 === 0, kind: "signal", name: `warm_${i}`, span: { end: start + 6, start } };
      }),
    }));
  let held: ShiftHeld | undefined;
  for (let k = 0; k < rounds; k += 1) held = planShifts(list(k), "symbols", -1, held)?.held;
}
