// The whole workspace kept in the web view's own database, so that closing the window, a crash or an
// update loses nothing: one record, written whole after every change and read back at start.
//
// For the workspace:
//   const saver = new DraftSaver((progress) => show(progress));   // state, status text, banner
//   saver.save(draftRecord(documents, active, layout));           // on every change, never batched
//   await saver.settled();                                        // before an update installs
//   const { record, banner } = await restoreDraft();              // at start
//   draftDocuments(record), draftLayout(record)                   // what of it to use
import type { Language } from "../records/requests.ts";
import { normalizeWorkspace, type WorkspacePreferences } from "../shared/preferences.ts";
import { isPlainObject } from "../shared/values.ts";
import type { DesignerArchive } from "../records/designer.ts";
import { holdArchive, type HeldArchive } from "./designer-archive.ts";

export const DRAFT_DATABASE = "zuzuzoviz-workspace";
export const DRAFT_STORE = "workspace";
export const DRAFT_KEY = "current";

export interface NativeOrigin {
  key: string;
  savedText: string;
  reconciledText?: string;
}

/** A document as the draft keeps it: no file handle and no desktop open-file id. */
export interface DraftDocument {
  id: string;
  name: string;
  language: Language;
  text: string;
  designerArchive?: HeldArchive;
  nativeOrigin?: NativeOrigin;
}

export interface DraftRecord {
  files: DraftDocument[];
  active: string;
  /** 100 with the diagram pane beside the source, 0 blended into it; older pages read only this. */
  blend: number;
  layout: WorkspacePreferences;
}

/** What a write takes: the record as the workspace builds it, its documents possibly carrying more. */
export interface DraftInput {
  files: readonly (Omit<DraftDocument, "designerArchive"> & { designerArchive?: object | undefined })[];
  active: string | null;
  blend: number;
  layout: unknown;
}

/** Where the draft stands, for the status bar's `data-draft-state`. */
export type DraftState = "loading" | "saving" | "saved" | "failed";

export interface DraftProgress {
  state: DraftState;
  status: string;
  /** The banner text of a failed save. */
  banner?: string;
}

/** The database, made on first use. */
export type DatabaseFactory = () => IDBFactory;
const pageDatabases: DatabaseFactory = () => indexedDB;

const errorText = (error: unknown): string =>
  error && typeof error === "object" && "message" in error && typeof error.message === "string" && error.message !== ""
    ? error.message
    : String(error);

function openDatabase(factory: DatabaseFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory().open(DRAFT_DATABASE, 1);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(DRAFT_STORE)) database.createObjectStore(DRAFT_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** The stored record, or nothing when there is none; rejects with the database's error. */
export async function readDraft(factory: DatabaseFactory = pageDatabases): Promise<DraftRecord | undefined> {
  const database = await openDatabase(factory);
  try {
    const stored = await new Promise<unknown>((resolve, reject) => {
      const request = database.transaction(DRAFT_STORE, "readonly").objectStore(DRAFT_STORE).get(DRAFT_KEY);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    return draftFromStorage(stored);
  } finally {
    database.close();
  }
}

/** Puts the record under "current"; resolves when the transaction completes. */
export async function writeDraft(record: DraftInput, factory: DatabaseFactory = pageDatabases): Promise<void> {
  const database = await openDatabase(factory);
  try {
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(DRAFT_STORE, "readwrite");
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error ?? new Error("Local save was interrupted"));
      transaction.objectStore(DRAFT_STORE).put(record, DRAFT_KEY);
    });
  } finally {
    database.close();
  }
}

const isString = (value: unknown): value is string => typeof value === "string";

const isHeldFile = (value: unknown) => isPlainObject(value) && isString(value.path) && value.bytes instanceof Blob;
const isHeldArchive = (value: unknown): value is HeldArchive =>
  isPlainObject(value) && isHeldFile(value.project_document) && isHeldFile(value.native_document);

const isNumberFile = (value: unknown) => isPlainObject(value) && isString(value.path) && Array.isArray(value.bytes);
const isNumberArchive = (value: unknown): value is DesignerArchive =>
  isPlainObject(value) && isNumberFile(value.project_document) && isNumberFile(value.native_document);

function documentFromStorage(value: unknown): DraftDocument | undefined {
  if (!isPlainObject(value) || !isString(value.id) || !isString(value.name) || !isString(value.text)) return undefined;
  const language: Language = value.language === "vhdl" || value.language === "sv"
    ? value.language
    : /\.vhdl?$/i.test(value.name) ? "vhdl" : "sv";
  const document: DraftDocument = { id: value.id, name: value.name, language, text: value.text };
  const archive = value.designerArchive;
  if (isHeldArchive(archive)) document.designerArchive = archive;
  // Files kept as numbers become Blobs here, so the data is neither lost nor cloned on every save.
  else if (isNumberArchive(archive)) document.designerArchive = holdArchive(archive);
  const origin = value.nativeOrigin;
  if (isPlainObject(origin) && isString(origin.key) && isString(origin.savedText)) {
    document.nativeOrigin = { key: origin.key, savedText: origin.savedText };
    if (isString(origin.reconciledText)) document.nativeOrigin.reconciledText = origin.reconciledText;
  }
  return document;
}

/** A stored value as a draft record; entries that are no document are left out. */
export function draftFromStorage(value: unknown): DraftRecord | undefined {
  if (!isPlainObject(value)) return undefined;
  const files = Array.isArray(value.files) ? value.files.map(documentFromStorage).filter((d) => d !== undefined) : [];
  const blend = typeof value.blend === "number" && Number.isFinite(value.blend) ? value.blend : 100;
  return {
    files,
    active: isString(value.active) ? value.active : "",
    blend,
    layout: normalizeWorkspace(value.layout, blend),
  };
}

/** The record for the current documents, active document and layout. */
export function draftRecord(
  documents: readonly DraftDocument[],
  active: string,
  layout: WorkspacePreferences,
): DraftRecord {
  // Only what the draft keeps: documents of the workspace carry more (their file handles).
  const files = documents.map(({ id, name, language, text, designerArchive, nativeOrigin }) => {
    const file: DraftDocument = { id, name, language, text };
    if (designerArchive) file.designerArchive = designerArchive;
    if (nativeOrigin) file.nativeOrigin = nativeOrigin;
    return file;
  });
  return { files, active, blend: layout.paneVisible ? 100 : 0, layout };
}

/** The documents to open from a record: its files when there are any, its active one when it names one. */
export function draftDocuments(record: DraftRecord | undefined): { files: DraftDocument[]; active: string } | undefined {
  if (!record || record.files.length === 0) return undefined;
  const active = record.files.some((file) => file.id === record.active) ? record.active : record.files[0]!.id;
  return { files: record.files, active };
}

/** The workspace layout a record holds, for preferences that have none of their own. */
export function draftLayout(record: DraftRecord): WorkspacePreferences {
  return normalizeWorkspace(record.layout, record.blend);
}

/** Reads the draft at start; a failure becomes the banner's sentence and the examples open instead. */
export async function restoreDraft(
  read: () => Promise<DraftRecord | undefined> = readDraft,
): Promise<{ record: DraftRecord | undefined; banner?: string }> {
  try {
    return { record: await read() };
  } catch (error) {
    return { record: undefined, banner: `Local draft could not be restored: ${errorText(error)}` };
  }
}

/**
 * Saves one after the other, in the order asked: every change starts a save of the whole record,
 * and only the newest marks the draft saved.
 */
export class DraftSaver {
  private sequence = 0;
  private chain: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly report: (progress: DraftProgress) => void,
    private readonly write: (record: DraftRecord) => Promise<void> = (record) => writeDraft(record),
  ) {}

  /** Starts a save; resolves, never rejects, to whether it reached the database. */
  save(record: DraftRecord): Promise<boolean> {
    const number = ++this.sequence;
    this.report({ state: "saving", status: "Saving local draft…" });
    // A failed save before this one does not stop it: the chain always goes on.
    const done = this.chain.then(() => this.write(record)).then(
      () => {
        if (number === this.sequence) this.report({ state: "saved", status: "Local draft saved" });
        return true;
      },
      (error: unknown) => {
        this.report({
          state: "failed",
          status: "Draft not saved",
          // The sentence ends the error, so its own closing stop goes.
          banner: `Draft save failed: ${errorText(error).replace(/\.+$/, "")}. Save your HDL file to retain this edit.`,
        });
        return false;
      },
    );
    this.chain = done;
    return done;
  }

  /** Resolves once every save started so far has finished. */
  settled(): Promise<void> {
    return this.chain.then(() => undefined);
  }
}
