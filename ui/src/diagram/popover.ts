// Where a floating panel beside an anchor goes: beside it when it fits on either side, else below
// or above with its height held to the room there. All numbers are CSS pixels.

export interface AnchorRect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface PopoverPlacement {
  readonly left: number;
  readonly top: number;
  readonly maxHeight: number;
}

export function placePopover(
  anchor: AnchorRect,
  panel: { readonly width: number; readonly height: number },
  viewport: { readonly width: number; readonly height: number },
): PopoverPlacement {
  const h = Math.min(panel.height, Math.max(1, viewport.height - 16));
  const right = anchor.right + 8;
  const left = anchor.left - panel.width - 8;
  const fitsRight = right + panel.width <= viewport.width - 8;
  if (fitsRight || left >= 8) {
    return {
      left: fitsRight ? right : left,
      top: Math.max(8, Math.min(anchor.top, viewport.height - h - 8)),
      maxHeight: Math.max(1, viewport.height - 16),
    };
  }
  const below = Math.max(0, viewport.height - anchor.bottom - 16);
  const above = Math.max(0, anchor.top - 16);
  const down = below >= h || below >= above;
  const room = Math.max(1, down ? below : above);
  return {
    left: Math.max(8, Math.min(anchor.left, viewport.width - panel.width - 8)),
    top: down ? anchor.bottom + 8 : Math.max(8, anchor.top - Math.min(h, room) - 8),
    maxHeight: room,
  };
}

/** An element's rectangle clipped to the viewport less 8 px on each side. */
export function clippedRect(rect: AnchorRect, viewport: { readonly width: number; readonly height: number }): AnchorRect {
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  return {
    left: clamp(rect.left, 8, viewport.width - 8),
    right: clamp(rect.right, 8, viewport.width - 8),
    top: clamp(rect.top, 8, viewport.height - 8),
    bottom: clamp(rect.bottom, 8, viewport.height - 8),
  };
}

export const samePlacement = (a: PopoverPlacement | null, b: PopoverPlacement) =>
  a !== null && a.left === b.left && a.top === b.top && a.maxHeight === b.maxHeight;
