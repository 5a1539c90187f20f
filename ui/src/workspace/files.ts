// Opening and saving files, on the desktop through its commands and in the browser preview through
// file pickers, a hidden file input and downloads.
import { DesktopFileHandle } from "../shared/desktop.ts";
import { archiveForDesktop } from "./designer-archive.ts";
import { languageOfName, openedFromDesktop, reconcileOpenedFile, type OpenedFile, type WorkspaceDocument } from "./documents.ts";
import { errorText, type WorkspaceSession } from "./session.ts";

/** Where a document is written: the desktop's registered file or a picked browser file. */
export interface FileHandle {
  readonly name: string;
  createWritable(): Promise<{ write(text: string): Promise<void>; close(): Promise<void> }>;
}

interface PickerOptions {
  multiple?: boolean;
  suggestedName?: string;
  types?: { description: string; accept: Record<string, string[]> }[];
}

interface PickedHandle extends FileHandle {
  getFile(): Promise<File>;
}

/** What opening and saving need of where the page runs; tests script it. */
export interface FilePlatform {
  readonly desktop: boolean;
  invoke<T = unknown>(command: string, args?: object): Promise<T>;
  showOpenFilePicker?: (options: PickerOptions) => Promise<PickedHandle[]>;
  showSaveFilePicker?: (options: PickerOptions) => Promise<FileHandle>;
  /** Clicks the hidden file input; its chosen files arrive through `openPickedFiles`. */
  chooseWithInput(): void;
  download(name: string, text: string): void;
}

export const HDL_EXTENSIONS = [".sv", ".v", ".vhd", ".vhdl"];
const pickerTypes = [{ description: "HDL source", accept: { "text/plain": HDL_EXTENSIONS } }];
export const notUtf8 = "stream did not contain valid UTF-8";

const cancelled = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

/** A browser file's text, decoded strictly; a byte-order mark stays, so saving writes the file back unchanged. */
export async function readPickedFile(file: Blob): Promise<string> {
  const bytes = await file.arrayBuffer();
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new Error(notUtf8);
  }
}

/** The open files' handles by document id; they never enter the local draft. */
export class FileHandles {
  readonly #handles = new Map<string, FileHandle>();
  get(id: string): FileHandle | undefined {
    return this.#handles.get(id);
  }
  set(id: string, handle: FileHandle): void {
    this.#handles.set(id, handle);
  }
}

function newDocument(name: string, text: string, extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return { id: crypto.randomUUID(), name, language: languageOfName(name), text, ...extra };
}

/** Takes the desktop's opened files in, each reconciled with the open documents. */
export function takeOpenedFiles(session: WorkspaceSession, handles: FileHandles, records: readonly OpenedFile[]): void {
  for (const raw of records) {
    const record = openedFromDesktop(raw);
    const result = reconcileOpenedFile(session.get().documents, record);
    const handle = new DesktopFileHandle(record);
    if (result.outcome === "new") {
      const document = newDocument(record.name, record.text, {
        ...(record.designerArchive ? { designerArchive: record.designerArchive } : {}),
        ...(record.documentKey ? { nativeOrigin: { key: record.documentKey, savedText: record.text } } : {}),
      });
      handles.set(document.id, handle);
      session.addDocuments([document], document.id);
    } else if (result.outcome === "conflict") {
      session.activateDocument(result.document.id);
      session.showError(result.message);
    } else {
      handles.set(result.document.id, handle);
      session.replaceDocument(result.document);
      session.activateDocument(result.document.id);
    }
    if (record.designerWarning) session.showError(record.designerWarning);
  }
}

/** "Open HDL files": the desktop's dialog, the browser's picker, or the hidden input. */
export async function openFiles(session: WorkspaceSession, handles: FileHandles, platform: FilePlatform): Promise<void> {
  try {
    if (platform.desktop) {
      takeOpenedFiles(session, handles, await platform.invoke<OpenedFile[]>("open_hdl_files"));
    } else if (platform.showOpenFilePicker) {
      let picked: PickedHandle[];
      try {
        picked = await platform.showOpenFilePicker({ multiple: true, types: pickerTypes });
      } catch (error) {
        if (cancelled(error)) return;
        throw error;
      }
      const added: WorkspaceDocument[] = [];
      for (const handle of picked) {
        const document = newDocument(handle.name, await readPickedFile(await handle.getFile()));
        handles.set(document.id, handle);
        added.push(document);
      }
      if (added.length > 0) session.addDocuments(added, added[added.length - 1]!.id);
    } else {
      platform.chooseWithInput();
    }
  } catch (error) {
    session.showError(`File was not opened: ${errorText(error)}`);
  }
}

/** Files chosen through the hidden input: each a new document; nothing is added when one cannot be read. */
export async function openPickedFiles(session: WorkspaceSession, files: readonly File[]): Promise<void> {
  try {
    const added: WorkspaceDocument[] = [];
    for (const file of files) added.push(newDocument(file.name, await readPickedFile(file)));
    if (added.length > 0) session.addDocuments(added, added[added.length - 1]!.id);
  } catch (error) {
    session.showError(`File was not opened: ${errorText(error)}`);
  }
}

/** "Save HDL file": tidy the metadata first, then write to the file, ask for one, or download. */
export async function saveActive(session: WorkspaceSession, handles: FileHandles, platform: FilePlatform): Promise<void> {
  const first = session.activeDocument();
  if (first === undefined) return;
  const id = first.id;
  if (session.engines !== null && session.editor !== null) session.reconcileMetadata();
  const document = session.activeDocument() ?? first;
  const text = session.editor?.text() || document.text;
  try {
    let handle = handles.get(id);
    if (platform.desktop && handle === undefined) {
      const record = document.designerArchive
        ? await platform.invoke<OpenedFile | null>("save_designer_copy", {
            name: document.name,
            text,
            archive: await archiveForDesktop(document.designerArchive),
          })
        : await platform.invoke<OpenedFile | null>("save_hdl_as", { name: document.name, text });
      if (record === null || record === undefined) return;
      handles.set(id, new DesktopFileHandle(record));
      const current = session.get().documents.find((d) => d.id === id) ?? document;
      const status = `Saved ${record.name} to disk`;
      if (record.documentKey) {
        session.replaceDocument({ ...current, name: record.name, nativeOrigin: { key: record.documentKey, savedText: text } }, { status });
      } else {
        session.replaceDocument({ ...current, name: record.name }, { status });
      }
      return;
    }
    if (handle === undefined && platform.showSaveFilePicker) {
      try {
        handle = await platform.showSaveFilePicker({ suggestedName: document.name, types: pickerTypes });
      } catch (error) {
        if (cancelled(error)) return;
        throw error;
      }
    }
    if (handle !== undefined) {
      const writable = await handle.createWritable();
      await writable.write(text);
      await writable.close();
      const current = session.get().documents.find((d) => d.id === id) ?? document;
      const status = `Saved ${handle.name} to disk`;
      handles.set(id, handle);
      if (platform.desktop && current.nativeOrigin) {
        session.replaceDocument({ ...current, name: handle.name, nativeOrigin: { key: current.nativeOrigin.key, savedText: text } }, { status });
      } else {
        session.update({ status });
      }
      return;
    }
    platform.download(document.name, text);
    session.update({ status: `Exported ${document.name}` });
  } catch (error) {
    session.showError(`File was not saved: ${errorText(error)}`);
  }
}

/** The browser's way of offering a text as a file. */
export function downloadText(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
