// The editing surface: the source column and the diagram column side by side, blended (the diagram
// under the source) or the diagram alone, with the splitter between them; and the two layout buttons.
import { type KeyboardEvent, type PointerEvent, type ReactElement, type ReactNode, useLayoutEffect, useMemo, useRef, useState } from "react";
import { DiagramColumn } from "../diagram/column.ts";
import { dragWorkspaceSplit, type WorkspacePreferences } from "../shared/preferences.ts";
import { effectiveSplit, splitterKey, splitterValue, surfaceKind, surfaceLook, toggleDiagramOnly, togglePane } from "./surface.ts";
import "./editing-surface.css";

export interface EditingSurfaceProps {
  readonly layout: WorkspacePreferences;
  readonly onLayout: (layout: WorkspacePreferences) => void;
  /** Alt held in the blended layout: the diagram under the source takes input. */
  readonly navigatingDiagram: boolean;
  readonly source: ReactNode;
  readonly diagram: ReactNode;
}

interface Drag {
  readonly pointer: number;
  readonly before: WorkspacePreferences;
}

// Focus in one of these inside the hidden pane's column keeps that column live and raised.
const POPUP = "form, dialog, [role='dialog'], [role='alertdialog'], [role='menu']";

const focusPaneToggle = () => document.querySelector<HTMLElement>(".diagram-pane-toggle")?.focus();

export function EditingSurface({ layout, onLayout, navigatingDiagram, source, diagram }: EditingSurfaceProps): ReactElement {
  const surface = useRef<HTMLDivElement>(null);
  const sourceColumn = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [popupFocused, setPopupFocused] = useState(false);
  const drag = useRef<Drag | null>(null);
  const [live, setLive] = useState<number | null>(null);
  // The layout the pointer handlers see: several moves may run between two renders.
  const current = useRef(layout);
  current.current = layout;

  useLayoutEffect(() => {
    const el = surface.current;
    if (el === null) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const hidden = !layout.paneVisible && !layout.diagramOnly;
  // The flag only means something while the pane is hidden; focus leaving the pop-ups clears it.
  useLayoutEffect(() => {
    if (!hidden) {
      setPopupFocused(false);
      return;
    }
    const onFocus = (e: FocusEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target === null || sourceColumn.current?.contains(target) || target.closest(POPUP) === null) setPopupFocused(false);
    };
    document.addEventListener("focusin", onFocus);
    return () => document.removeEventListener("focusin", onFocus);
  }, [hidden]);

  const dragging = live !== null;
  const look = surfaceLook(layout, width, navigatingDiagram, popupFocused && hidden);
  const inert = hidden && !navigatingDiagram && !(popupFocused && hidden);
  const column = useMemo(() => ({ splitterDragging: dragging }), [dragging]);

  const fraction = (clientX: number) => {
    const rect = surface.current?.getBoundingClientRect();
    if (!rect || !(rect.width > 0)) return null;
    return Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
  };
  const restore = () => {
    const d = drag.current;
    if (d === null) return;
    drag.current = null;
    setLive(null);
    onLayout(d.before);
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || drag.current !== null) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { pointer: e.pointerId, before: current.current };
    setLive(effectiveSplit(current.current));
    e.currentTarget.focus({ preventScroll: true });
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === null || e.pointerId !== d.pointer) return;
    const f = fraction(e.clientX);
    if (f === null) return;
    setLive(f);
    onLayout(dragWorkspaceSplit(d.before, f));
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === null || e.pointerId !== d.pointer) return;
    drag.current = null;
    setLive(null);
    if (e.currentTarget.hasPointerCapture?.(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    if (!current.current.paneVisible) focusPaneToggle();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape" && drag.current !== null) {
      e.preventDefault();
      restore();
      return;
    }
    if (drag.current !== null) return;
    const next = splitterKey(current.current, e.key, e.shiftKey);
    if (next === null) return;
    e.preventDefault();
    onLayout(next);
    if (!next.paneVisible) focusPaneToggle();
  };

  const shownSplit = live === null ? effectiveSplit(layout) : Math.min(0.99, live);
  const splitterShown = surfaceKind(layout) === "pane-open" || dragging;
  return (
    <div
      ref={surface}
      className={look.className}
      style={look.style}
      data-pane-visible={String(layout.paneVisible)}
      data-diagram-only={String(layout.diagramOnly)}
    >
      <div id="hdl-source-pane" className="source-column" ref={sourceColumn}>
        {source}
      </div>
      <div
        id="hdl-diagram-pane"
        className="graphics-column"
        inert={inert}
        aria-hidden={inert ? true : undefined}
        onFocus={(e) => {
          if (hidden && e.target instanceof Element && e.target.closest(POPUP) !== null) setPopupFocused(true);
        }}
      >
        <DiagramColumn.Provider value={column}>{diagram}</DiagramColumn.Provider>
      </div>
      {splitterShown ? (
        <div
          className={dragging ? "workspace-splitter dragging" : "workspace-splitter"}
          role="separator"
          tabIndex={0}
          aria-label="Source and diagram splitter"
          aria-orientation="vertical"
          aria-valuemin={20}
          aria-valuemax={100}
          aria-valuenow={splitterValue(layout)}
          aria-controls="hdl-source-pane hdl-diagram-pane"
          style={{ left: `${shownSplit * 100}%` }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={restore}
          onLostPointerCapture={restore}
          onKeyDown={onKeyDown}
        />
      ) : null}
    </div>
  );
}

export interface WorkspaceControlsProps {
  readonly layout: WorkspacePreferences;
  readonly onLayout: (layout: WorkspacePreferences) => void;
  readonly diagramAvailable: boolean;
}

/** "Show diagram only" and the separate-pane toggle. */
export function WorkspaceControls({ layout, onLayout, diagramAvailable }: WorkspaceControlsProps): ReactElement {
  return (
    <div className="workspace-controls" role="group" aria-label="Workspace layout">
      {diagramAvailable ? (
        <button type="button" className="diagram-only-toggle" aria-pressed={layout.diagramOnly} onClick={() => onLayout(toggleDiagramOnly(layout))}>
          {layout.diagramOnly ? "Show source and diagram" : "Show diagram only"}
        </button>
      ) : null}
      {!layout.diagramOnly ? (
        <button type="button" className="diagram-pane-toggle" aria-pressed={layout.paneVisible} onClick={() => onLayout(togglePane(layout))}>
          {layout.paneVisible ? "Blend diagram into source" : "Show separate diagram pane"}
        </button>
      ) : null}
    </div>
  );
}
