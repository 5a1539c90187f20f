// What the page takes in of the analysis worker's records: an immutable value and pure steps.
import { isStageRecord, stageFields, type PostedField, type StageRecord, type WorkerRecord } from "../engine/messages.ts";
import type { Language } from "../records/requests.ts";
import type { ShownFields, Snapshot, SnapshotField } from "../records/snapshot.ts";

/** The fields the page parses as soon as a stage shows them; tokens and bindings wait until asked. */
export function shownFields(stage: number): SnapshotField[] {
  return stageFields(stage).filter((field) => field !== "bindings");
}

/** Bytes of one loop's newest record set, for the active document at its current revision. */
export interface Pending {
  document: string;
  revision: number;
  stage: number;
  language: string;
  elapsed: number;
  loop: number;
  fields: ReadonlyMap<PostedField, ArrayBuffer>;
  /** The tokens as the worker's token table (the last stage's record carries it). */
  tokenTable: ArrayBuffer | undefined;
  /** Set once this stage is the shown snapshot; the loop's later records still refer to its bytes. */
  shown: boolean;
}

export interface ParsedField {
  bytes: ArrayBuffer;
  value: unknown;
}

/**
 * The snapshot the page shows: the fields its stage shows (the syntax graph in outline), the tokens
 * as a token table, bindings and the whole syntax graph as bytes.
 */
export interface ShownSnapshot {
  document: string;
  elapsed: number;
  snapshot: ShownFields;
  tokens: ArrayBuffer | undefined;
  bindings: ArrayBuffer | undefined;
  wholeSyntax?: ArrayBuffer | undefined;
}

export interface Intake {
  active: string | null;
  /** The page's current revision of the active document. */
  revision: number | null;
  pending: Pending | null;
  /** Fields parsed for the active document at its current revision, by the bytes they came from. */
  parsed: ReadonlyMap<SnapshotField, ParsedField>;
  current: ShownSnapshot | null;
  /** The sentence for the error banner, or null. */
  error: string | null;
}

export const emptyIntake: Intake = {
  active: null,
  revision: null,
  pending: null,
  parsed: new Map(),
  current: null,
  error: null,
};

export function workerFailureText(message: string): string {
  return `Analysis worker failed: ${message}. Your source remains editable; reload to restart analysis.`;
}

/** The page's active document or its revision moved: what was held for the old one goes. */
export function activate(intake: Intake, document: string | null, revision: number | null): Intake {
  if (intake.active === document && intake.revision === revision) return intake;
  return { ...intake, active: document, revision, pending: null, parsed: new Map() };
}

function forActive(intake: Intake, record: StageRecord): boolean {
  return record.document === intake.active && record.revision === intake.revision;
}

/** Takes one worker record in; a record it drops has its bytes left untouched. */
export function receive(intake: Intake, record: WorkerRecord): Intake {
  if (!isStageRecord(record)) {
    if (record.document !== undefined && record.document !== intake.active) return intake;
    return { ...intake, error: record.error };
  }
  if (!forActive(intake, record)) return intake;
  const { pending } = intake;
  const sameLoop = pending !== null && pending.loop === record.loop;
  const fields = new Map(sameLoop ? pending.fields : []);
  for (const [field, bytes] of Object.entries(record.fields) as [PostedField, ArrayBuffer | "same"][]) {
    if (bytes !== "same") fields.set(field, bytes);
    else if (!fields.has(field)) return intake;
  }
  const { document, revision, stage, language, elapsed, loop } = record;
  const tokenTable = record.tokenTable ?? (sameLoop ? pending.tokenTable : undefined);
  return { ...intake, pending: { document, revision, stage, language, elapsed, loop, fields, tokenTable, shown: false } };
}

/** The next field the newest stage shows that is not parsed from its newest bytes yet. */
export function nextParse(intake: Intake): { field: SnapshotField; bytes: ArrayBuffer } | null {
  const { pending } = intake;
  if (pending === null || pending.shown) return null;
  for (const field of shownFields(pending.stage)) {
    const bytes = pending.fields.get(field);
    if (bytes !== undefined && intake.parsed.get(field)?.bytes !== bytes) return { field, bytes };
  }
  return null;
}

/** Stores a parsed field, if its bytes are still the newest for the active document. */
export function parsed(intake: Intake, field: SnapshotField, bytes: ArrayBuffer, value: unknown): Intake {
  if (intake.pending?.fields.get(field) !== bytes) return intake;
  const next = new Map(intake.parsed);
  next.set(field, { bytes, value });
  return { ...intake, parsed: next };
}

/** A field that does not parse: a worker error of that document; the last good snapshot stays. */
export function parseFailed(intake: Intake, message: string): Intake {
  return { ...intake, pending: null, error: `Error: ${message}` };
}

/** Shows the pending stage once every field it shows is parsed. */
export function promote(intake: Intake): Intake {
  const { pending } = intake;
  if (pending === null || pending.shown || nextParse(intake) !== null) return intake;
  const snapshot: ShownFields = {
    revision: pending.revision,
    stage: pending.stage as Snapshot["stage"],
    language: pending.language as Language,
  };
  const values = snapshot as Record<string, unknown>;
  for (const field of shownFields(pending.stage)) {
    const value = intake.parsed.get(field);
    if (value !== undefined) values[field] = value.value;
  }
  const current: ShownSnapshot = {
    document: pending.document,
    elapsed: pending.elapsed,
    snapshot,
    tokens: pending.tokenTable,
    bindings: pending.stage >= 4 ? pending.fields.get("bindings") : undefined,
    wholeSyntax: pending.stage >= 2 ? pending.fields.get("whole_syntax") : undefined,
  };
  return { ...intake, pending: { ...pending, shown: true }, current };
}

/** Analysis is current while the shown snapshot is the active document's, at stage 4, at its revision. */
export function analysisCurrent(intake: Intake): boolean {
  const { current } = intake;
  return (
    current !== null &&
    current.document === intake.active &&
    current.snapshot.stage === 4 &&
    current.snapshot.revision === intake.revision
  );
}

/** The worker itself failed: editing goes on without analysis. */
export function workerFailed(intake: Intake, message: string): Intake {
  return { ...intake, error: workerFailureText(message) };
}
