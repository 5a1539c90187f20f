// The retained HDL Designer data of an imported copy, as the desktop sends it and takes it back.

/** One original Designer file: its path and its bytes, one number per byte. */
export interface ArchiveFile {
  path: string;
  bytes: number[];
}

/** The archive, with its two original files in a given form. */
export type ArchiveOf<File> = {
  version: number;
  format: string;
  source_path: string;
  machine_uid: string;
  world_scale: number;
  world_origin: [number, number];
  project_document: File;
  native_document: File;
  retained: string[];
};

/** The archive in its JSON form (`designerArchive` of an opened file, `archive` of save_designer_copy). */
export type DesignerArchive = ArchiveOf<ArchiveFile>;
