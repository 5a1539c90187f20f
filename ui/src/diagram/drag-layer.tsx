// A small drawing of its own laid over the canvas's drawing, in the same box, for what a drag
// changes at every move: a change inside the large drawing has the browser walk and paint all of it
// again, where a change in this one paints only this one. The dragged object's own elements stay in
// the drawing, unseen, while the layer shows it: the element holding the pointer capture stays too.
import { createContext, type ReactElement, type ReactNode, type RefObject, useCallback, useContext, useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import type { Bounds } from "./viewport.ts";
import "./drag-layer.css";

/** The drag layer of the canvas an object is drawn in; null (or empty) outside one. */
export const DragLayer = createContext<{ readonly current: SVGSVGElement | null } | null>(null);

/** The drag layer's element, read when a preview is drawn (the layer comes after the objects mount). */
export function useDragLayer(): () => SVGSVGElement | null {
  const holder = useContext(DragLayer);
  return useCallback(() => holder?.current ?? null, [holder]);
}

/** Draws `children` into the drag layer; nothing where there is none. */
export const inDragLayer = (layer: SVGSVGElement | null, children: ReactNode) => (layer ? createPortal(children, layer) : null);

/** The focus ring an element shows, which its copy in the drag layer shows too (the element's own is unseen with it). */
export type FocusRing = { readonly outline: string; readonly outlineOffset: string } | null;

/** The focus ring of `element` as it is drawn now; read once a drag moves, since the focus holds while it runs. */
export function focusRing(element: Element | null | undefined): FocusRing {
  if (!element || element.ownerDocument.activeElement !== element || typeof getComputedStyle !== "function") return null;
  const style = getComputedStyle(element);
  return style.outlineStyle && style.outlineStyle !== "none" ? { outline: style.outline, outlineOffset: style.outlineOffset } : null;
}

/** The attributes of a copy that shows a focus ring. */
export const ring = (look: FocusRing | undefined) => (look ? { style: look } : {});

/** The attributes an object's own elements take while the drag layer shows it in their place. */
export const UNSEEN = { opacity: 0 } as const;

/**
 * The layer's element: the drawing's viewBox, and its size copied from the drawing's whenever that
 * changes (the drawing's size is written straight to its element as the scale changes). It sits in
 * the drawing's zoom box, so a scroll or a zoom's transform moves both alike.
 */
export function DragLayerSvg({ drawing, holder, shown }: {
  drawing: RefObject<SVGSVGElement | null>;
  holder: { current: SVGSVGElement | null };
  shown: Bounds;
}): ReactElement {
  const own = useRef<SVGSVGElement | null>(null);
  useEffect(() => {
    const from = drawing.current, to = own.current;
    if (!from || !to) return;
    const copy = () => {
      for (const name of ["width", "height"]) {
        const value = from.getAttribute(name);
        if (value === null) to.removeAttribute(name);
        else if (to.getAttribute(name) !== value) to.setAttribute(name, value);
      }
    };
    copy();
    if (typeof MutationObserver === "undefined") return;
    const watch = new MutationObserver(copy);
    watch.observe(from, { attributes: true, attributeFilter: ["width", "height"] });
    return () => watch.disconnect();
  }, [drawing]);
  const ref = useCallback(
    (element: SVGSVGElement | null) => {
      own.current = element;
      holder.current = element;
    },
    [holder],
  );
  return (
    <svg
      ref={ref}
      className="diagram-drag-layer"
      xmlns="http://www.w3.org/2000/svg"
      aria-hidden="true"
      focusable="false"
      viewBox={`${shown.left} ${shown.top} ${shown.right - shown.left} ${shown.bottom - shown.top}`}
    />
  );
}
