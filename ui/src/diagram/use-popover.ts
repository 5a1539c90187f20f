// Keeps a fixed panel placed beside its anchor: again when either resizes, the window resizes or
// anything in the page scrolls; an unchanged placement changes nothing.
import { type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { clippedRect, placePopover, samePlacement, type PopoverPlacement } from "./popover.ts";

export function usePopover(anchor: Element | null, panel: RefObject<HTMLElement | null>, clip = false): PopoverPlacement | null {
  const [placement, setPlacement] = useState<PopoverPlacement | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const element = panel.current;
      // An anchor redrawn away (its view re-derived) leaves the panel where it stood.
      if (element === null || (anchor !== null && !anchor.isConnected)) return;
      const viewport = { width: window.innerWidth, height: window.innerHeight };
      const box = anchor?.getBoundingClientRect() ?? { left: viewport.width / 2, right: viewport.width / 2, top: 80, bottom: 80 };
      const rect = clip ? clippedRect(box, viewport) : box;
      const next = placePopover(rect, { width: element.offsetWidth, height: element.scrollHeight + 2 }, viewport);
      setPlacement((held) => (samePlacement(held, next) ? held : next));
    };
    place();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    if (panel.current) observer?.observe(panel.current);
    if (anchor) observer?.observe(anchor);
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [anchor, panel, clip]);
  return placement;
}

/** The panel's fixed position; hidden until first measured. */
export const popoverStyle = (placement: PopoverPlacement | null) =>
  placement === null
    ? ({ position: "fixed", left: 0, top: 0, visibility: "hidden" } as const)
    : ({ position: "fixed", left: placement.left, top: placement.top, maxHeight: placement.maxHeight, overflow: "auto" } as const);

/** Closes on a pointer press outside the panel and the anchor, seen before other handlers. */
export function useOutsidePress(panel: RefObject<HTMLElement | null>, anchor: Element | null, onClose: () => void): void {
  useLayoutEffect(() => {
    const press = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target === null || panel.current?.contains(target) || anchor?.contains(target)) return;
      onClose();
    };
    window.addEventListener("pointerdown", press, true);
    return () => window.removeEventListener("pointerdown", press, true);
  }, [panel, anchor, onClose]);
}

/**
 * Focuses `target` once the panel is first shown: a panel is hidden until it is measured, and a
 * hidden element takes no focus.
 */
export function useFocusWhenShown(shown: boolean, target: RefObject<HTMLElement | null>): void {
  const done = useRef(false);
  useEffect(() => {
    if (!shown || done.current) return;
    done.current = true;
    target.current?.focus();
  }, [shown, target]);
}
