// The module library: a toolbar button and a small panel listing the project's modules or entities
// of the document's language, to drag onto a structure diagram or to choose and then place.
import { type ReactElement, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Definition } from "../records/snapshot.ts";
import type { Language } from "../records/requests.ts";
import { definitionKey, entryDetail, fileNameOf, libraryEntries, MODULE_DRAG_TYPE, searchLibrary } from "./module-library.ts";
import { useRowWindow } from "./windowed.ts";
import "./diagram-editors.css";

/** The pitch of one entry and the height of the list, as the style sheet sets them. */
const ENTRY_PITCH = 56;
const LIST_HEIGHT = 320;

export interface ModuleLibraryProps {
  readonly library: readonly Definition[];
  readonly language: Language;
  readonly stale: boolean;
  readonly fileNames: Readonly<Record<string, string>>;
  /**
   * The toolbar element the button goes into. Not given: the button stands in place; given as
   * null: there is no button (the panel, when open, stands by `anchor`).
   */
  readonly host?: HTMLElement | null;
  /** What the panel is placed by, and the focus returns to, when there is no button. */
  readonly anchor?: Element | null;
  readonly onChoose: (definition: Definition) => void;
}

/**
 * The panel above its reference box when it came from a toolbar host and there is room there, or
 * when it would not fit below; else below; clamped into the window with 8 px margins.
 */
export function placeLibrary(
  box: { top: number; bottom: number; left: number },
  panel: { width: number; height: number },
  window: { width: number; height: number },
  hosted: boolean,
): { left: number; top: number } {
  const above = box.top - panel.height - 5;
  const below = box.bottom + 5;
  const top = (hosted && above >= 8) || below + panel.height > window.height - 8 ? above : below;
  const clamp = (v: number, size: number, room: number) => Math.max(8, Math.min(v, room - size - 8));
  return { left: clamp(box.left, panel.width, window.width), top: clamp(top, panel.height, window.height) };
}

export function ModuleLibrary({ library, language, stale, fileNames, host, anchor = null, onChoose }: ModuleLibraryProps): ReactElement {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const entries = useMemo(() => libraryEntries(library), [library]);
  const shown = useMemo(() => searchLibrary(entries, language, search, fileNames), [entries, language, search, fileNames]);
  const hasEntries = entries.some((e) => e.definition.language === language);
  const rows = useRowWindow(shown.length, ENTRY_PITCH, LIST_HEIGHT);
  const closePanel = () => {
    setOpen(false);
    setSearch("");
  };
  // The panel is hidden until placed, and a hidden field takes no focus.
  useEffect(() => {
    if (open && at !== null) field.current?.focus();
  }, [open, at === null]);
  useEffect(() => {
    if (stale && open) closePanel();
  }, [stale, open]);
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const reference = button.current ?? anchor;
      if (!reference || !panel.current) return;
      const next = placeLibrary(
        reference.getBoundingClientRect(),
        { width: panel.current.offsetWidth, height: panel.current.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        host !== undefined,
      );
      setAt((held) => (held && held.left === next.left && held.top === next.top ? held : next));
    };
    place();
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [open, search, shown.length, host, anchor]);
  const toggle = (
    <button
      ref={button}
      type="button"
      data-action="modules"
      title="Insert module"
      aria-label="Modules"
      aria-expanded={open}
      disabled={stale}
      onClick={() => (open ? closePanel() : setOpen(true))}
    >
      <span aria-hidden="true" className="module-icon">▭</span>
      <span className="tool-label">Modules</span>
    </button>
  );
  return (
    <>
      {host === undefined ? toggle : host === null ? null : createPortal(toggle, host)}
      {open
        ? createPortal(
            <div
              ref={panel}
              role="dialog"
              aria-label="Project modules"
              className="native-desktop module-library-panel"
              data-ui-contextual-overlay="Temporary module picker over the current diagram"
              style={at ? { position: "fixed", left: at.left, top: at.top } : { position: "fixed", left: 0, top: 0, visibility: "hidden" }}
              onKeyDown={(event) => {
                if (event.key !== "Escape") return;
                event.stopPropagation();
                event.preventDefault();
                closePanel();
                ((button.current ?? anchor) as HTMLElement | SVGElement | null)?.focus({ preventScroll: true });
              }}
              onDragEnd={closePanel}
            >
              <header className="instance-editor-head">
                <strong>Project modules</strong>
                <button type="button" className="instance-editor-close" aria-label="Close module library" onClick={closePanel}>
                  ×
                </button>
              </header>
              <input
                ref={field}
                type="search"
                aria-label="Find module"
                placeholder="Find module…"
                value={search}
                onChange={(e) => setSearch(e.currentTarget.value)}
              />
              <div className="module-library-list" onScroll={rows.onScroll}>
                {shown.length === 0 ? <p className="instance-note">{hasEntries ? "No matching modules." : "No module interfaces in the loaded sources."}</p> : null}
                {rows.before > 0 ? <div aria-hidden="true" style={{ height: rows.before }} /> : null}
                {shown.slice(rows.first, rows.last).map((entry) => {
                  const d = entry.definition;
                  const usable = entry.available && !stale;
                  return (
                    <button
                      key={definitionKey(d)}
                      type="button"
                      disabled={!usable}
                      draggable={usable}
                      title={entry.available ? "Drag to the diagram, or select and place" : "The interface is incomplete or its name is ambiguous"}
                      onDragStart={(event) => {
                        if (!usable) return event.preventDefault();
                        event.dataTransfer.setData(MODULE_DRAG_TYPE, definitionKey(d));
                        event.dataTransfer.effectAllowed = "copy";
                      }}
                      onClick={() => {
                        if (!usable) return;
                        onChoose(d);
                        closePanel();
                      }}
                    >
                      <strong>{d.name}</strong>
                      <span>{fileNameOf(d, fileNames)}</span>
                      <small>{entryDetail(entry)}</small>
                    </button>
                  );
                })}
                {rows.after > 0 ? <div aria-hidden="true" style={{ height: rows.after }} /> : null}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
