// The module library's entries: which definitions of the loaded project can be placed, how they
// are found, and how a dragged key is read back.
import type { Definition } from "../records/snapshot.ts";
import type { Language } from "../records/requests.ts";

export const MODULE_DRAG_TYPE = "application/x-hdl-vorlen-module";
const MAX_DROP = 8192;

export interface LibraryEntry {
  readonly definition: Definition;
  readonly available: boolean;
}

/** The JSON text of [document, name, language]. */
export const definitionKey = (d: Pick<Definition, "document" | "name" | "language">) => JSON.stringify([d.document, d.name, d.language]);

/** Every module or entity; available when complete and the only one of its name in its language. */
export function libraryEntries(library: readonly Definition[]): LibraryEntry[] {
  const modules = library.filter((d) => d.kind !== "package");
  const count = new Map<string, number>();
  for (const d of modules) {
    const k = JSON.stringify([d.name, d.language]);
    count.set(k, (count.get(k) ?? 0) + 1);
  }
  return modules.map((definition) => ({
    definition,
    available: definition.complete && count.get(JSON.stringify([definition.name, definition.language])) === 1,
  }));
}

export const fileNameOf = (d: Definition, fileNames: Readonly<Record<string, string>>) => fileNames[d.document] ?? d.name;

/** The entries of the language whose name and file name contain the search text, case ignored. */
export function searchLibrary(
  entries: readonly LibraryEntry[],
  language: Language,
  search: string,
  fileNames: Readonly<Record<string, string>>,
): LibraryEntry[] {
  const wanted = search.toLowerCase();
  return entries.filter(
    (e) => e.definition.language === language && `${e.definition.name} ${fileNameOf(e.definition, fileNames)}`.toLowerCase().includes(wanted),
  );
}

/** The available definition a drop's data names, or null for anything else. */
export function definitionFromDrop(text: string, library: readonly Definition[], language: Language): Definition | null {
  if (text.length > MAX_DROP) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length !== 3 || !value.every((v) => typeof v === "string")) return null;
  return (
    libraryEntries(library).find((e) => e.available && e.definition.language === language && definitionKey(e.definition) === text)?.definition ??
    null
  );
}

export const entryDetail = (entry: LibraryEntry) =>
  `${entry.definition.ports.length} pins · ${entry.definition.parameters.length} parameters${entry.available ? "" : " · unavailable"}`;
