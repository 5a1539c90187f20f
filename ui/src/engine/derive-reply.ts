// Where the fields of a derive reply lie in its bytes, found with as little scanning as the reply allows.
import type { SnapshotField } from "../records/snapshot.ts";
import { requestFailed } from "./client.ts";
import { stageFields } from "./messages.ts";
import { largeField, planValue, type PiecePlan } from "./piece-parse.ts";
import { bytesAt, MemberWalk, sameBytes, unreadableReply, type MemberRange } from "./scan.ts";
import { cutSyntax } from "./syntax-outline.ts";

export interface DeriveReply {
  stage: number;
  revision: number;
  language: string;
  /** The fields of the stage: their bytes, or "same" as the copy kept. */
  fields: Map<SnapshotField, MemberRange | "same">;
  /** Where the tokens lie, at the last stage only: the page reads them once analysis is current. */
  tokens?: MemberRange;
  /** For a large field the page parses as it shows it: how to parse it a piece at a time. */
  plans: Map<SnapshotField, PiecePlan>;
  /** The syntax graph's outline (see syntax-outline.ts), when its bytes are among `fields`. */
  syntaxOutline?: Uint8Array<ArrayBuffer>;
}

/**
 * The fields the page parses as soon as a stage shows them, as they lie in the reply; tokens and
 * bindings wait until asked, and the syntax graph is shown in outline, planned once it is cut.
 */
const plannedFields = new Set<string>(stageFields(4).filter((field) => field !== "bindings" && field !== "syntax"));

const decoder = new TextDecoder();
const viewsKey = new TextEncoder().encode('],"views":');
const emptyViews = new TextEncoder().encode('],"views":[]');

function scalar(bytes: Uint8Array, start: number, end: number): unknown {
  return JSON.parse(decoder.decode(bytes.subarray(start, end)));
}

/** The position of the last byte before `at` that is not white space. */
function lastBefore(bytes: Uint8Array, at: number): number {
  let i = at - 1;
  while (i >= 0 && (bytes[i] === 0x20 || bytes[i] === 0x0a || bytes[i] === 0x0d || bytes[i] === 0x09)) i -= 1;
  return i;
}

/** Whether the value at `start` is byte for byte `kept`, and ends there. */
function keptAt(bytes: Uint8Array, start: number, end: number, kept: Uint8Array): boolean {
  const length = kept.length;
  if (start + length >= end) return false;
  const next = bytes[start + length];
  if (next !== 0x2c && next !== 0x7d) return false;
  return sameBytes(bytes, start, start + length, kept, 0, length);
}

/**
 * The end of the tokens list, found without reading it: the snapshot's keys stand in ascending
 * order, so "views", the last member, follows "tokens"; no token record holds an array or a
 * "views" key, and inside a string every quote is escaped, so the first `],"views":` is the
 * list's end. Before stage 4 the views are an empty list, and the end shows from the back.
 */
function tokensEnd(bytes: Uint8Array, start: number, resultClose: number): number {
  const emptyAt = lastBefore(bytes, resultClose) + 1 - emptyViews.length;
  if (emptyAt > start && bytesAt(bytes, emptyAt, emptyViews)) return emptyAt + 1;
  for (let at = bytes.indexOf(0x5d, start); at >= 0 && at < resultClose; at = bytes.indexOf(0x5d, at + 1)) {
    if (bytes[at + 1] === 0x2c && bytesAt(bytes, at, viewsKey)) return at + 1;
  }
  return -1;
}

/** Plans the pieces of a field larger than `above`; one that does not read as structure gets none. */
function planLarge(reply: Uint8Array, field: SnapshotField, start: number, end: number, plans: Map<SnapshotField, PiecePlan>, above: number): void {
  if (end - start <= above) return;
  try {
    const { plan } = planValue(reply, start, end);
    if (plan) plans.set(field, plan);
  } catch {
    // The page's JSON.parse reports what is wrong.
  }
}

/**
 * Reads a derive reply in place: its envelope, its scalars and where the wanted fields lie. Fields the
 * page parses as it shows them are planned in pieces above `pieceAbove` bytes.
 */
export function readDeriveReply(reply: Uint8Array, kept: ReadonlyMap<SnapshotField, Uint8Array>, pieceAbove = largeField): DeriveReply {
  const envelope = new MemberWalk(reply);
  let ok: unknown;
  let error: unknown;
  let result = -1;
  for (let member = envelope.next(); member !== null; member = envelope.next()) {
    if (member.key === "result") {
      result = member.start;
      break;
    }
    if (member.key === "ok") ok = scalar(reply, member.start, envelope.skip());
    else if (member.key === "error") error = scalar(reply, member.start, envelope.skip());
  }
  if (ok !== true) throw new Error(typeof error === "string" ? error : requestFailed);
  if (result < 0) throw new Error(requestFailed);
  // The result is the envelope's last member: it closes just before the envelope does.
  const resultClose = lastBefore(reply, reply.lastIndexOf(0x7d));
  if (resultClose <= result || reply[resultClose] !== 0x7d) throw new Error(unreadableReply);
  const resultEnd = resultClose + 1;
  const walk = new MemberWalk(reply, result, resultEnd);
  const ranges = new Map<string, MemberRange | "same">();
  const plans = new Map<SnapshotField, PiecePlan>();
  let outline: Uint8Array<ArrayBuffer> | undefined;
  let stage = -1;
  for (let member = walk.next(); member !== null; member = walk.next()) {
    const { key, start } = member;
    if (key === "tokens" && stage >= 0) {
      if (stage < 4) break;
      const end = tokensEnd(reply, start, resultClose);
      if (end > 0) {
        ranges.set("tokens", { start, end });
        // "views" is the last member: its list closes where the result does.
        const viewsStart = end + viewsKey.length - 1;
        const viewsEnd = lastBefore(reply, resultClose) + 1;
        if (reply[viewsStart] !== 0x5b || reply[viewsEnd - 1] !== 0x5d) throw new Error(unreadableReply);
        ranges.set("views", { start: viewsStart, end: viewsEnd });
        planLarge(reply, "views", viewsStart, viewsEnd, plans, pieceAbove);
        break;
      }
    }
    const copy = kept.get(key as SnapshotField);
    if (copy !== undefined && keptAt(reply, start, resultEnd, copy)) {
      ranges.set(key, "same");
      walk.resume(start + copy.length);
      continue;
    }
    if (key === "syntax") {
      // Cutting the outline finds the graph's end on the way.
      const cut = cutSyntax(reply, start, resultEnd);
      outline = cut.outline;
      ranges.set(key, { start, end: cut.end });
      walk.resume(cut.end);
      planLarge(outline, key, 0, outline.length, plans, pieceAbove);
      continue;
    }
    const end = walk.skip();
    if (plannedFields.has(key)) planLarge(reply, key as SnapshotField, start, end, plans, pieceAbove);
    ranges.set(key, { start, end });
    if (key === "stage") stage = Number(scalar(reply, start, end));
  }
  const at = (key: string) => {
    const range = ranges.get(key);
    return range === undefined || range === "same" ? undefined : scalar(reply, range.start, range.end);
  };
  const fields = new Map<SnapshotField, MemberRange | "same">();
  for (const field of stageFields(stage)) {
    const range = ranges.get(field);
    if (range !== undefined) fields.set(field, range);
  }
  for (const field of plans.keys()) if (!fields.has(field)) plans.delete(field);
  const syntax = fields.get("syntax");
  const tokens = ranges.get("tokens");
  return {
    stage, revision: Number(at("revision")), language: String(at("language")), fields, plans,
    ...(tokens !== undefined && tokens !== "same" ? { tokens } : {}),
    ...(outline !== undefined && syntax !== undefined && syntax !== "same" ? { syntaxOutline: outline } : {}),
  };
}
