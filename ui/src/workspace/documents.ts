// The open documents of the workspace: their records, what a file name says of its language, how a
// file opened on the desktop meets the documents already open, and the new-file dialog's rules.
import type { DesignerArchive } from "../records/designer.ts";
import type { Language } from "../records/requests.ts";
import { holdArchive, type HeldArchive } from "./designer-archive.ts";
import type { DraftDocument, NativeOrigin } from "./draft-store.ts";

/** An open document of the workspace: what the local draft keeps of it. */
export type WorkspaceDocument = DraftDocument;
export type { NativeOrigin };

/** What the desktop sends for a file it opened or saved. */
export interface OpenedFile<Archive = DesignerArchive> {
  id: string;
  documentKey: string;
  name: string;
  text: string;
  designerArchive: Archive | null;
  designerWarning: string | null;
}

export function languageOfName(name: string): Language {
  return /\.(vhd|vhdl)$/i.test(name) ? "vhdl" : "sv";
}

export type Reconciled =
  | { outcome: "new" }
  | { outcome: "reuse" | "refresh"; document: WorkspaceDocument }
  | { outcome: "conflict"; document: WorkspaceDocument; message: string };

/** How an opened desktop file meets the open documents; `document` is the record to keep. */
export function reconcileOpenedFile(documents: readonly WorkspaceDocument[], file: OpenedFile<HeldArchive>): Reconciled {
  if (!file.documentKey) return { outcome: "new" };
  const same = documents.filter((document) => document.nativeOrigin?.key === file.documentKey);
  if (same.length === 0) return { outcome: "new" };
  if (same.length > 1) {
    return {
      outcome: "conflict",
      document: same[0]!,
      message: `${file.name} is already represented by multiple open documents. Save their drafts separately before reopening.`,
    };
  }
  const document = same[0]!;
  const origin: NativeOrigin = { key: file.documentKey, savedText: file.text };
  const archive = (next: WorkspaceDocument): WorkspaceDocument => {
    const { designerArchive: _, ...rest } = next;
    return file.designerArchive ? { ...rest, designerArchive: file.designerArchive } : rest;
  };
  if (document.text === file.text) {
    return { outcome: "reuse", document: archive({ ...document, name: file.name, nativeOrigin: origin }) };
  }
  const saved = document.nativeOrigin!;
  if (saved.savedText === file.text) return { outcome: "reuse", document };
  if (document.text === saved.savedText || document.text === saved.reconciledText) {
    return { outcome: "refresh", document: archive({ ...document, name: file.name, text: file.text, nativeOrigin: origin }) };
  }
  return {
    outcome: "conflict",
    document,
    message: `${file.name} changed on disk and has unsaved edits here. Both versions are kept; reconcile the changes before saving.`,
  };
}

/** A document after an accepted edit; automatic tidying of an unedited file keeps it unedited. */
export function withEditedText(document: WorkspaceDocument, text: string, automatic: boolean): WorkspaceDocument {
  const origin = document.nativeOrigin;
  if (automatic && origin && (document.text === origin.savedText || document.text === origin.reconciledText)) {
    return { ...document, text, nativeOrigin: { ...origin, reconciledText: text } };
  }
  return { ...document, text };
}

/** The text a new file starts with. */
export function newFileTemplate(language: Language): string {
  return language === "vhdl"
    ? "entity design is\nend entity;\n\narchitecture rtl of design is\nbegin\nend architecture;\n"
    : "module design;\n\nendmodule\n";
}

/** A new file's name after its language changed: a trailing HDL extension follows the language. */
export function nameForLanguage(name: string, language: Language): string {
  return name.replace(/\.(sv|v|vhd|vhdl)$/i, language === "vhdl" ? ".vhd" : ".sv");
}

/** Why a new file's name cannot be taken, or null. */
export function newFileProblem(name: string, documents: readonly WorkspaceDocument[]): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return "Enter a file name.";
  if (/[/\\]/.test(trimmed)) return "A file name cannot contain “/” or “\\”.";
  if (documents.some((document) => document.name.trim() === trimmed)) return "A file with this name is already open.";
  return null;
}

/** An id for a new metadata object from its name, unlike every id already taken. */
export function readableId(name: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  let base = name.replace(/[^A-Za-z0-9_.-]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 68);
  if (base === "") base = "layout";
  if (!used.has(base)) return base;
  for (let n = 2; ; n += 1) if (!used.has(`${base}_${n}`)) return `${base}_${n}`;
}

/** An opened desktop record with its archive held as the page holds it. */
export function openedFromDesktop(value: OpenedFile): OpenedFile<HeldArchive> {
  return { ...value, designerArchive: value.designerArchive ? holdArchive(value.designerArchive) : null };
}
