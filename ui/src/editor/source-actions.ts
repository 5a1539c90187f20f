// What the editor hands to the workspace when the user asks for a rename or a correction, and the
// engine's plan for it.
import type { SourceEdit } from "../records/requests.ts";
import type { Issue, ProjectVersion, Span } from "../records/snapshot.ts";

export type SourceActionKind = "rename" | "diagnostic" | "menu";

export interface SourceActionRequest {
  kind: SourceActionKind;
  /** UTF-8 bytes of the current source. */
  span: Span;
  name: string;
  issue?: Issue;
  /** The source text the request was made on. */
  source: string;
  /** Screen place: the mark's left edge and 5 px below the bottom of its first character. */
  left: number;
  top: number;
  previous?: { span: Span; text: string };
  automatic?: boolean;
}

export type EditorAction =
  | { kind: "rename"; name: string; design: boolean }
  | { kind: "declare"; name: string; type_text: string };

export interface PlannedFile {
  document: string;
  before: string;
  after: string;
  edits: SourceEdit[];
}

export interface EditorPlan {
  expected: ProjectVersion;
  files: PlannedFile[];
  occurrences: number;
}

export const sourceChangedIdentifier = "The source changed. Select the identifier again.";
export const sourceChangedError = "The source changed. Select the error again.";
export const designChanged = "The design changed. Prepare the action again.";
