// Keeps a floating simulation panel beside the badge that opened it, through resizes and scrolling.
import { useLayoutEffect, useState, type RefObject } from "react";

export interface PanelPosition {
  left: number;
  top: number;
}

/** The panel's place below the anchor, kept inside the window. */
export function panelPosition(anchor: DOMRect, width: number, height: number, viewport: { width: number; height: number }): PanelPosition {
  return {
    left: Math.max(8, Math.min(viewport.width - width - 8, anchor.left)),
    top: Math.max(8, Math.min(viewport.height - height - 8, anchor.bottom + 6)),
  };
}

/**
 * Places the panel at each resize of it or the window, each scroll in the page and each change `watch`
 * (an element whose content moves the anchor) reports. `anchor` answers the element to place against,
 * or null when it is gone; `onGone` then decides (the quick panel closes, the preview stays put).
 */
export function usePanelPlacement(
  panel: RefObject<HTMLElement | null>,
  anchor: () => HTMLElement | null,
  width: number,
  onGone: () => void,
  watch?: Element | null,
): PanelPosition | null {
  const [position, setPosition] = useState<PanelPosition | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const element = anchor();
      if (element === null || !element.isConnected) {
        onGone();
        return;
      }
      const measured = panel.current?.getBoundingClientRect();
      const height = measured && measured.height > 0 ? measured.height : 170;
      const next = panelPosition(element.getBoundingClientRect(), measured && measured.width > 0 ? measured.width : width, height, {
        width: window.innerWidth,
        height: window.innerHeight,
      });
      setPosition((old) => (old && old.left === next.left && old.top === next.top ? old : next));
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    if (resize && panel.current) resize.observe(panel.current);
    const mutations = watch && typeof MutationObserver === "function" ? new MutationObserver(place) : null;
    if (mutations && watch) mutations.observe(watch, { childList: true, subtree: true });
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      resize?.disconnect();
      mutations?.disconnect();
    };
  }, [panel, anchor, width, onGone, watch]);
  return position;
}
