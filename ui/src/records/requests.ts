// The engine requests the page sends and the replies it reads, as the engine writes them.
import type { ProjectVersion, SourceDelta, Span } from "./snapshot.ts";

export type Language = "sv" | "vhdl";

/** A change in UTF-16 code units of the document's current text. */
export interface Change {
  from: number;
  to: number;
  insert: string;
}

export interface ProjectSource {
  document: string;
  language: Language;
  text: string;
}

export interface DocumentEdits {
  document: string;
  changes: Change[];
}

export interface Transaction {
  expected: ProjectVersion;
  edits: DocumentEdits[];
}

export interface ProjectRequest {
  op: "project";
  sources: ProjectSource[];
}
export interface SourceRequest {
  op: "source";
  document: string;
}
export interface EditRequest {
  op: "edit";
  document: string;
  revision: number;
  changes: Change[];
}
/** The worker's copy carries `document`, the page's active document. */
export interface TransactionRequest {
  op: "transaction";
  transaction: Transaction;
  document?: string;
}
export interface DeriveRequest {
  op: "derive";
  document: string;
  revision: number;
}

/** The requests that change source: the page sends each to both engine instances. */
export type ChangeRequest = ProjectRequest | SourceRequest | EditRequest | TransactionRequest;

/** Any engine request: an op and its payload keys. */
export type EngineRequest = ChangeRequest | DeriveRequest | { op: string; [key: string]: unknown };

export interface ProjectReply {
  indexed: number;
}
export interface SourceReply {
  revision: number;
  text: string;
  pieces: unknown[];
}
export type EditReply = SourceDelta;
export interface TransactionReply {
  version: ProjectVersion;
  documents: unknown;
  undo: unknown;
}
export interface CapabilitiesReply {
  protocol: number;
  block_regroup: boolean;
  presentation_batch: boolean;
  pin_notation: boolean;
  local_nets: boolean;
  declaration_type_plan: boolean;
  annotation_layouts: boolean;
  annotation_label_styles: boolean;
}

/** An engine edit: a byte span of the current text and its replacement. */
export interface SourceEdit {
  span: Span;
  text: string;
}
