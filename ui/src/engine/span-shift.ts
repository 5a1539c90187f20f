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

/**
 * Reads a record's tail `"span":{"end":E,"start":S}}` back from its end: strings cannot end a record,
 * so the tail is the span member itself. Answers false when the record does not end so.
 */
function readTail(bytes: Uint8Array, start: number, end: number, out: { at: number; end: number; start: number }): boolean {
  let i = end - 1;
  if (bytes[i] !== closeBrace || bytes[i - 1] !== closeBrace) return false;
  i -= 2;
  let s = 0;
  let scale = 1;
  const sLast = i;
  while (i > start && bytes[i]! >= 0x30 && bytes[i]! <= 0x39) {
    s += (bytes[i]! - 0x30) * scale;
    scale *= 10;
    i -= 1;
  }
  if (i === sLast || sLast - i > 9 || !endsWith(bytes, i + 1, startKey)) return false;
  i -= startKey.length;
  let e = 0;
  scale = 1;
  const eLast = i;
  while (i > start && bytes[i]! >= 0x30 && bytes[i]! <= 0x39) {
    e += (bytes[i]! - 0x30) * scale;
    scale *= 10;
    i -= 1;
  }
  if (i === eLast || eLast - i > 9 || !endsWith(bytes, i + 1, spanKey)) return false;
  out.at = i + 1 - spanKey.length;
  out.end = e;
  out.start = s;
  return out.at > start;
}

/** Where the `member` list of the object in `bytes` opens and closes, or null. */
function listRange(bytes: Uint8Array, member: string): { open: number; close: number } | null {
  const walk = new MemberWalk(bytes);
  for (let m = walk.next(); m !== null; m = walk.next()) {
    if (m.key !== member) continue;
    if (bytes[m.start] !== openBracket) return null;
    const end = walk.skip();
    return { open: m.start, close: end - 1 };
  }
  return null;
}

/**
 * The plan for one field's bytes against the elements held from its last bytes, and what to hold for
 * the next. Nothing when the bytes do not hold the list as expected; then the page parses them whole.
 */
export function planShifts(bytes: Uint8Array, member: string, id: number, last: ShiftHeld | undefined): { plan: ShiftPlan; held: ShiftHeld } | undefined {
  let range: { open: number; close: number } | null;
  try {
    range = listRange(bytes, member);
  } catch {
    return undefined;
  }
  if (range === null) return undefined;
  const held: ShiftHeld = { id, bytes, starts: [], ends: [], spanAt: [], spanEnd: [], spanStart: [] };
  const tail = { at: -1, end: 0, start: 0 };
  try {
    let i = skipSpace(bytes, range.open + 1, range.close);
    while (i < range.close) {
      const end = skipValue(bytes, i, range.close);
      held.starts.push(i);
      held.ends.push(end);
      const plain = readTail(bytes, i, end, tail);
      held.spanAt.push(plain ? tail.at : -1);
      held.spanEnd.push(plain ? tail.end : 0);
      held.spanStart.push(plain ? tail.start : 0);
      i = skipSpace(bytes, end, range.close);
      if (i < range.close) {
        if (bytes[i] !== comma) return undefined;
        i = skipSpace(bytes, i + 1, range.close);
      }
    }
  } catch {
    return undefined;
  }
  const steps: number[] = [id, last?.id ?? -1, range.open, range.close];
  const count = held.starts.length;
  if (last === undefined) {
    if (count > 0) steps.push(parse, held.starts[0]!, held.ends[count - 1]!, count);
    return { plan: Int32Array.from(steps), held };
  }
  const old = last.starts.length;
  const same = (o: number, n: number) => sameBytes(last.bytes, last.starts[o]!, last.ends[o]!, bytes, held.starts[n]!, held.ends[n]!);
  // The records before the edit, byte for byte.
  let front = 0;
  while (front < old && front < count && same(front, front)) front += 1;
  // The records after it, from the back: equal up to their span, the span moved by one amount each.
  const moved: number[] = [];
  let back = 0;
  while (back < old - front && back < count - front) {
    const o = old - 1 - back;
    const n = count - 1 - back;
    const oAt = last.spanAt[o]!;
    const nAt = held.spanAt[n]!;
    if (oAt < 0 || nAt < 0) break;
    const by = held.spanStart[n]! - last.spanStart[o]!;
    if (held.spanEnd[n]! - last.spanEnd[o]! !== by) break;
    if (!sameBytes(last.bytes, last.starts[o]!, oAt, bytes, held.starts[n]!, nAt)) break;
    moved.push(by);
    back += 1;
  }
  if (front > 0) steps.push(keep, 0, front, 0);
  if (count - back > front) steps.push(parse, held.starts[front]!, held.ends[count - back - 1]!, count - back - front);
  // Runs of records moved by the same amount, in list order.
  for (let k = back - 1; k >= 0; ) {
    const by = moved[k]!;
    let j = k;
    while (j >= 0 && moved[j] === by) j -= 1;
    const from = old - 1 - k;
    const to = old - 1 - j;
    steps.push(by === 0 ? keep : shift, from, to, by);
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
