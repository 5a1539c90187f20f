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

/** A composite machine's groups, as `open_designer_project` offers them. */
export interface ImportHierarchy {
  root_machine: string;
  source_state: string;
  groups: { name: string | null; members: string[]; parent_machine: string | null }[];
}

/** One drawing of a Designer project that may be imported. */
export interface ImportChoice {
  kind: "fsm" | "shape";
  library: string;
  design_path: string;
  machine_uid: string;
  name: string;
  source_path: string | null;
  states: number;
  hierarchy?: ImportHierarchy;
  unavailable: string | null;
}

/** The reply of `open_designer_project`. */
export interface ImportCatalogue {
  name: string;
  choices: ImportChoice[];
  warnings: string[];
}

/** The reply of `prepare_designer_import`, with its archive in a given form. */
export interface PreparedImportOf<Archive> {
  shapes: number;
  name: string;
  language: "sv" | "vhdl";
  source_before: string;
  source_after: string;
  edits: { span: { start: number; end: number }; text: string }[];
  state: string;
  states: number;
  routes: number;
  archive: Archive;
}

export type PreparedImportRecord = PreparedImportOf<DesignerArchive>;
