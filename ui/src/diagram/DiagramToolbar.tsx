// The diagram toolbar: select and pan tools, zoom, fit, the scale, and a host element where the canvas's
// tools put their own buttons. When space is short it collapses into one button and a pop-up.
import { type ReactElement, type ReactNode, createContext, useContext, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { canZoomIn, canZoomOut, popupPosition, scaleText, toolbarMode } from "./toolbar.ts";

export type ViewportTool = "select" | "pan";

/**
 * The toolbar's authoring host: tools below the viewport mount their buttons into it with `ToolbarSlot`.
 * Null while the host is not in the page (the toolbar folded away); undefined outside any viewport.
 */
export const DiagramToolHost = createContext<HTMLElement | null | undefined>(undefined);

/** Renders its children as buttons of the diagram toolbar, or in place when no viewport holds them. */
export function ToolbarSlot({ children }: { readonly children: ReactNode }): ReactElement | null {
  const host = useContext(DiagramToolHost);
  if (host === undefined) return <>{children}</>;
  return host === null ? null : createPortal(children, host);
}

export interface DiagramToolbarProps {
  readonly tool: ViewportTool;
  readonly scale: number;
  readonly minimumScale: number;
  /** The number of buttons the canvas put into the authoring host. */
  readonly extraCount: number;
  /** The tool-labels preference. */
  readonly labels: boolean;
  readonly editorOpen: boolean;
  readonly isFsm: boolean;
  readonly onProperties?: () => void;
  readonly onToolHost: (host: HTMLElement | null) => void;
  readonly onTool: (tool: ViewportTool) => void;
  readonly onZoom: (direction: "in" | "out") => void;
  readonly onFit: () => void;
}

// A press inside these keeps the pop-up open: they were opened from it.
const KEEPS_POPUP = ".module-library-panel, .block-name-editor, .bundle-editor";

export function DiagramToolbar(props: DiagramToolbarProps): ReactElement {
  const { tool, scale, minimumScale, extraCount, labels, editorOpen, isFsm, onProperties, onToolHost, onTool, onZoom, onFit } = props;
  const bar = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const lastAction = useRef("fit");
  const [width, setWidth] = useState(Infinity);
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState({ left: 4, top: 4 });
  const mode = toolbarMode(width, extraCount, labels);
  const collapsed = mode.collapsed;

  // Measured against the container on every resize.
  useLayoutEffect(() => {
    const container = bar.current?.parentElement;
    if (!container) return;
    const measure = () => setWidth(container.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, []);

  const close = (focusToggle: boolean) => {
    setOpen(false);
    if (focusToggle) toggle.current?.focus({ preventScroll: true });
  };

  useLayoutEffect(() => {
    if (editorOpen || !collapsed) setOpen(false);
  }, [editorOpen, collapsed]);

  // Expanding again returns the focus to the action last used in the pop-up.
  const wasCollapsed = useRef(collapsed);
  useLayoutEffect(() => {
    const inside = bar.current?.contains(document.activeElement) || popup.current?.contains(document.activeElement);
    if (wasCollapsed.current && !collapsed && inside) actionButton(bar.current, lastAction.current)?.focus({ preventScroll: true });
    wasCollapsed.current = collapsed;
  }, [collapsed]);

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const t = bar.current?.getBoundingClientRect();
      const p = popup.current;
      if (!t || !p) return;
      setAt(popupPosition(t, { width: p.offsetWidth, height: p.offsetHeight }, window.innerWidth));
    };
    place();
    (actionButton(popup.current, lastAction.current) ?? popup.current?.querySelector("button"))?.focus({ preventScroll: true });
    const press = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target && (popup.current?.contains(target) || bar.current?.contains(target) || target.closest(KEEPS_POPUP))) return;
      setOpen(false);
    };
    window.addEventListener("resize", place);
    window.addEventListener("pointerdown", press, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("pointerdown", press, true);
    };
  }, [open]);

  const label = (text: string, inPopup: boolean) => (mode.labels && !inPopup ? <span className="tool-label">{text}</span> : null);
  const actions = (inPopup: boolean) => (
    <>
      <button type="button" data-action="select" aria-label="Selection tool" title="Selection tool (V)" aria-pressed={tool === "select"} onClick={() => onTool("select")}>
        <span aria-hidden="true">⬉</span>
        {label("Select", inPopup)}
      </button>
      <button type="button" data-action="pan" aria-label="Pan tool" title="Pan tool (H)" aria-pressed={tool === "pan"} onClick={() => onTool("pan")}>
        <span aria-hidden="true">⬌</span>
        {label("Pan", inPopup)}
      </button>
      <span ref={onToolHost} className="diagram-authoring-actions" />
      <button type="button" data-action="out" aria-label="Zoom out" title="Zoom out" disabled={!canZoomOut(scale, minimumScale)} onClick={() => onZoom("out")}>
        <span aria-hidden="true">−</span>
        {label("Zoom out", inPopup)}
      </button>
      <button type="button" data-action="fit" aria-label="Fit diagram" title="Fit diagram (F)" onClick={onFit}>
        <span aria-hidden="true">⤢</span>
        {label("Fit", inPopup)}
      </button>
      <button type="button" data-action="in" aria-label="Zoom in" title="Zoom in" disabled={!canZoomIn(scale)} onClick={() => onZoom("in")}>
        <span aria-hidden="true">+</span>
        {label("Zoom in", inPopup)}
      </button>
      {isFsm ? (
        <button type="button" data-action="properties" aria-label="FSM properties" title="FSM properties" onClick={onProperties}>
          <span aria-hidden="true">⚙</span>
          {label("Properties", inPopup)}
        </button>
      ) : null}
      <span className="diagram-scale" aria-label="Diagram scale">
        {scaleText(scale)}
      </span>
    </>
  );

  const remember = (e: { target: EventTarget }) => {
    const action = e.target instanceof Element ? e.target.closest("[data-action]")?.getAttribute("data-action") : null;
    if (action) lastAction.current = action;
  };

  return (
    <div
      ref={bar}
      className={`diagram-view-actions${mode.labels ? " show-tool-labels" : ""}${collapsed ? " collapsed" : ""}`}
      role="toolbar"
      aria-label="Diagram view"
      onFocus={remember}
    >
      {collapsed ? (
        <button ref={toggle} type="button" className="diagram-navigation-toggle" title="Diagram tools" aria-expanded={open} onClick={() => setOpen(!open)}>
          Diagram navigation
        </button>
      ) : (
        actions(false)
      )}
      {collapsed && open
        ? createPortal(
            <div
              ref={popup}
              className="native-desktop diagram-navigation-popup"
              role="dialog"
              aria-label="Diagram navigation"
              data-diagram-toolbox="temporary"
              style={{ position: "fixed", left: at.left, top: at.top }}
              onFocus={remember}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.preventDefault();
                e.stopPropagation();
                close(true);
              }}
            >
              {actions(true)}
              <button type="button" className="diagram-navigation-close" aria-label="Close diagram navigation" onClick={() => close(true)}>
                ×
              </button>
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}

const actionButton = (root: Element | null | undefined, action: string) =>
  root?.querySelector<HTMLButtonElement>(`button[data-action="${action}"]:not(:disabled)`) ?? null;
