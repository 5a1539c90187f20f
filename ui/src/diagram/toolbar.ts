// The diagram toolbar's arithmetic: when it collapses into its navigation pop-up, when it shows tool
// labels, the scale text and where the pop-up stands.
import { MAX_SCALE } from "./viewport.ts";

export interface ToolbarMode {
  readonly collapsed: boolean;
  readonly labels: boolean;
}

/** Every extra button of the authoring host needs room: 32 pixels bare, 100 with its label. */
export function toolbarMode(containerWidth: number, extraCount: number, labelsPreferred: boolean): ToolbarMode {
  const extra = Math.max(0, Math.floor(Number.isFinite(extraCount) ? extraCount : 0));
  const width = Number.isFinite(containerWidth) ? containerWidth : 0;
  return { collapsed: width < 210 + 32 * extra, labels: labelsPreferred && width >= 390 + 100 * extra };
}

/** The scale as the toolbar reads it: the rounded percentage, "<1" below one percent. */
export const scaleText = (scale: number) => `${scale < 0.01 ? "<1" : Math.round(scale * 100)}%`;

/** Zooming out stops at the minimum; the tolerance keeps a scale reached by repeated steps from sticking. */
export const canZoomOut = (scale: number, minimum: number) => scale > minimum * (1 + 1e-9);
export const canZoomIn = (scale: number) => scale < MAX_SCALE;

/** The pop-up above the toolbar, right-aligned with it and kept 4 pixels inside the window. */
export function popupPosition(
  toolbar: { readonly right: number; readonly top: number },
  popup: { readonly width: number; readonly height: number },
  windowWidth: number,
): { left: number; top: number } {
  return {
    left: Math.max(4, Math.min(toolbar.right - popup.width, windowWidth - popup.width - 4)),
    top: Math.max(4, toolbar.top - popup.height - 6),
  };
}

/** The buttons a host holds: each child, a group of tools (a group or toolbar of its own) counting each of its buttons. */
export function authoringCount(host: Element): number {
  let count = 0;
  for (const child of host.children) {
    const role = child.getAttribute("role");
    count += role === "group" || role === "toolbar" ? child.querySelectorAll(":scope > button").length : 1;
  }
  return count;
}
