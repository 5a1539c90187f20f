// The HDL Designer import dialog's state as plain values: what is chosen, whether a review may be
// asked, the texts it shows, and how a prepared import is applied once its document is open.
import type { ImportCatalogue, ImportChoice, PreparedImportOf, PreparedImportRecord } from "../records/designer.ts";
import type { SourceEdit } from "../records/requests.ts";
import { holdArchive, type HeldArchive } from "./designer-archive.ts";

export type PreparedImport = PreparedImportOf<HeldArchive>;

export interface ImportDialogState {
  library: string;
  /** Index among all choices, or null. */
  drawing: number | null;
  scale: string;
  prepared: PreparedImport | null;
  busy: boolean;
  error: string | null;
}

export const importSourceChanged = "The source changed before the imported layout could be applied. Reopen the project to retry.";
export const importNotApplied = "The imported layout could not be applied. Your source is kept; use Undo if needed and reopen the project.";

/** The libraries of the choices in order of first appearance. */
export function importLibraries(catalogue: ImportCatalogue): string[] {
  return [...new Set(catalogue.choices.map((choice) => choice.library))];
}

/** The first importable drawing of a library (of any, with none given), or null. */
export function firstAvailable(catalogue: ImportCatalogue, library?: string): number | null {
  const index = catalogue.choices.findIndex((c) => c.unavailable === null && (library === undefined || c.library === library));
  return index < 0 ? null : index;
}

export function initialImportState(catalogue: ImportCatalogue): ImportDialogState {
  const first = firstAvailable(catalogue);
  const library = first !== null ? catalogue.choices[first]!.library : (catalogue.choices[0]?.library ?? "");
  return { library, drawing: first, scale: "0.02", prepared: null, busy: false, error: null };
}

/** The scale as typed, when it is a finite number above 0. */
export function scaleValue(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** The chosen drawing when it may be reviewed at this scale. */
export function reviewable(catalogue: ImportCatalogue, state: ImportDialogState): ImportChoice | null {
  if (state.busy || state.drawing === null || scaleValue(state.scale) === null) return null;
  const choice = catalogue.choices[state.drawing];
  return choice !== undefined && choice.unavailable === null ? choice : null;
}

/** Any change of library, drawing or scale: the review dropped (the caller drops its answer). */
export function resetImport(state: ImportDialogState, change: Partial<Pick<ImportDialogState, "library" | "drawing" | "scale">>): ImportDialogState {
  return { ...state, ...change, prepared: null, error: null, busy: false };
}

export function choiceLabel(choice: ImportChoice): string {
  return `${choice.name} · ${choice.kind === "shape" ? "Symbol" : "FSM"} · ${choice.design_path}`;
}

export function sourceLine(choice: ImportChoice): string {
  const source = choice.source_path ?? "No matching HDL source";
  return choice.kind === "fsm" ? `${source} · ${choice.states} states` : source;
}

/**
 * Whether a choice is a composite machine: one whose hierarchy has groups. A machine drawn under a
 * design record carries a hierarchy of its root alone.
 */
export function isComposite(choice: ImportChoice | undefined): boolean {
  return (choice?.hierarchy?.groups.length ?? 0) > 0;
}

export function limitNote(choice: ImportChoice | undefined): string {
  if (choice?.kind === "shape") return "Import the selected symbol onto matching HDL. Other drawing objects and routes stay in the original document.";
  if (isComposite(choice)) {
    return "Import source-owned composite group geometry. Leaf state positions and child routes remain available in the original drawing until grouped editing is added.";
  }
  return "Import FSM layout onto matching HDL. Other drawing details stay in the original document.";
}

export function reviewSummary(prepared: PreparedImport): string {
  const retained = prepared.archive.retained;
  if (prepared.shapes > 0) return `${prepared.shapes} source-bound symbol`;
  if (retained.some((text) => text.includes("Composite group geometry"))) {
    return `Composite group geometry saved · ${retained.length} details retained`;
  }
  return `${prepared.states} state shapes · ${prepared.routes} routes matched to HDL`;
}

/** The prepare reply as the page keeps it: the two files' bytes held once, never as numbers. */
export function heldImport(record: PreparedImportRecord): PreparedImport {
  return { ...record, archive: holdArchive(record.archive) };
}

/** Applies a prepared import to the editor showing its document; the sentence of a failure, or null. */
export function applyImport(editor: { text(): string; applyEdits(edits: readonly SourceEdit[]): boolean }, prepared: PreparedImport): string | null {
  if (editor.text() !== prepared.source_before) return importSourceChanged;
  if (prepared.edits.length === 0) return null;
  let applied = false;
  try {
    applied = editor.applyEdits(prepared.edits);
  } catch {
    applied = false;
  }
  return applied && editor.text() === prepared.source_after ? null : importNotApplied;
}
