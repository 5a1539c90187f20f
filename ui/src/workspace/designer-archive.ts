// The page holds a document's retained Designer files as Blobs, made once when the archive arrives:
// the native drawing may be 64 MiB, and as numbers every save of the local draft would clone it on
// the page thread, while a Blob is cloned by reference. Numbers exist only at the desktop bridge.
import type { ArchiveFile, ArchiveOf, DesignerArchive } from "../records/designer.ts";

export interface HeldFile {
  path: string;
  bytes: Blob;
}

export type HeldArchive = ArchiveOf<HeldFile>;

const held = (file: ArchiveFile): HeldFile => ({ path: file.path, bytes: new Blob([Uint8Array.from(file.bytes)]) });

/** An archive from the desktop, its files made Blobs. */
export function holdArchive(archive: DesignerArchive): HeldArchive {
  return { ...archive, project_document: held(archive.project_document), native_document: held(archive.native_document) };
}

async function numbers(file: HeldFile): Promise<ArchiveFile> {
  return { path: file.path, bytes: Array.from(new Uint8Array(await file.bytes.arrayBuffer())) };
}

/** A held archive in the form the desktop reads. */
export async function archiveForDesktop(archive: HeldArchive): Promise<DesignerArchive> {
  const [project, native] = await Promise.all([numbers(archive.project_document), numbers(archive.native_document)]);
  return { ...archive, project_document: project, native_document: native };
}

/**
 * A held archive whose Blobs came out of the page's database, copied into Blobs of their own.
 * WebKitGTK loses the data of such a Blob once the record that held it is overwritten, so a draft
 * restored and saved again would keep an unreadable archive.
 */
export async function ownArchive(archive: HeldArchive): Promise<HeldArchive> {
  const own = async (file: HeldFile): Promise<HeldFile> => ({ path: file.path, bytes: new Blob([await file.bytes.arrayBuffer()]) });
  const [project, native] = await Promise.all([own(archive.project_document), own(archive.native_document)]);
  return { ...archive, project_document: project, native_document: native };
}
