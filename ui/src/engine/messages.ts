// The records the analysis worker posts to the page.
import type { SnapshotField } from "../records/snapshot.ts";

/**
 * What a stage record carries: the snapshot's fields, "syntax" in outline, and the whole syntax graph
 * as "whole_syntax" for what reads more of it.
 */
export type PostedField = SnapshotField | "whole_syntax";

/**
 * A field's JSON bytes as the engine wrote them, or "same" when they equal the bytes an earlier
 * record of the same loop carried.
 */
export type FieldBytes = ArrayBuffer | "same";

/** One derive step's result: the fields the page reads at this stage, as bytes. */
export interface StageRecord {
  document: string;
  revision: number;
  stage: number;
  language: string;
  /** Milliseconds from applying the request to taking this snapshot. */
  elapsed: number;
  /** Numbers the worker's derive loops. */
  loop: number;
  fields: Partial<Record<PostedField, FieldBytes>>;
  /** The tokens as a token table (see token-table.ts), with the last stage's record only. */
  tokenTable?: ArrayBuffer;
  /** For a large field among `fields`, how to parse its bytes a piece at a time (see piece-parse.ts). */
  plans?: Partial<Record<SnapshotField, Int32Array>>;
  /** For a field of long lists, where their elements lie and what they hash to (see element-plan.ts). */
  elements?: Partial<Record<SnapshotField, Int32Array>>;
  /** For a field whose span-carrying list a keystroke moves, how to build it from its last parse (see span-shift.ts). */
  shifts?: Partial<Record<SnapshotField, Int32Array>>;
}

/** A derive step failed; that loop has stopped. */
export interface DeriveErrorRecord {
  document: string;
  revision: number;
  error: string;
}

/** Applying a request failed, or the worker's engine did not start ("project" names no document). */
export interface RequestErrorRecord {
  document?: string;
  error: string;
}

export type WorkerRecord = StageRecord | DeriveErrorRecord | RequestErrorRecord;

export function isStageRecord(record: WorkerRecord): record is StageRecord {
  return "fields" in record;
}

/** The snapshot fields a stage holds for the page as bytes; the tokens travel apart, as a table. */
export function stageFields(stage: number): readonly SnapshotField[] {
  if (stage >= 4) return ["syntax", "assistance", "library", "views", "presentation_markers", "counters", "bindings"];
  if (stage === 3) return ["syntax", "assistance", "library"];
  if (stage === 2) return ["syntax"];
  return [];
}
