// Between the pointer's screen position and a drawing's world coordinates, pointer capture, and
// the one-shot cancel of a running drag.
import { createContext, useContext, useEffect, useMemo, useRef } from "react";
import type { Point } from "../records/presentation.ts";

type Matrix = Pick<DOMMatrix, "a" | "b" | "c" | "d" | "e" | "f">;

const drawingOf = (element: Element | null): SVGSVGElement | null =>
  element === null ? null : element instanceof SVGSVGElement ? element : ((element as SVGElement).ownerSVGElement ?? null);

const matrixOf = (element: Element | null): Matrix | null => drawingOf(element)?.getScreenCTM?.() ?? null;

/** The world point under a client position; the client position itself where nothing maps it. */
export const worldPoint = (element: Element | null, clientX: number, clientY: number): Point => worldMapper(element)(clientX, clientY);

/** The client position of a world point of the drawing. */
export function screenPoint(element: Element | null, p: Point): Point {
  const m = matrixOf(element);
  if (!m) return p;
  return [m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f];
}

/** Screen pixels per world unit of the drawing (1 where nothing maps it). */
export function drawingScale(element: Element | null): number {
  const m = matrixOf(element);
  const s = m ? Math.hypot(m.a, m.b) : 1;
  return s > 0 && Number.isFinite(s) ? s : 1;
}

/** Captures the pointer for a drag; a pointer the browser no longer tracks is simply not captured. */
export function capturePointer(element: Element, pointerId: number): void {
  try {
    element.setPointerCapture?.(pointerId);
  } catch {
    // Released already (or never active): the drag still follows the events that reach the element.
  }
}

let placements = 0;
let watching = false;
const placed = () => void placements++;

/**
 * A number that changes after anything that can put a drawing elsewhere on the screen while a
 * pointer is held: a scroll of any element, a window resize, a wheel or a key (both can zoom). What
 * was read of a drawing's place under an older number is read again.
 */
export function placementEpoch(): number {
  if (!watching && typeof window !== "undefined") {
    watching = true;
    window.addEventListener("scroll", placed, { capture: true, passive: true });
    window.addEventListener("resize", placed, { passive: true });
    window.addEventListener("wheel", placed, { capture: true, passive: true });
    window.addEventListener("keydown", placed, { capture: true, passive: true });
  }
  return placements;
}

/**
 * The world point of client positions, with the drawing's transform read once: a drag reads it at
 * its start, so that its moves do not make the browser lay the page out again for each one. A
 * scroll, resize or zoom during the drag has it read again at the next move.
 */
export function worldMapper(element: Element | null): (clientX: number, clientY: number) => Point {
  let epoch = placementEpoch();
  let map = mapperOf(matrixOf(element));
  return (clientX, clientY) => {
    const now = placementEpoch();
    if (now !== epoch) {
      epoch = now;
      map = mapperOf(matrixOf(element));
    }
    return map(clientX, clientY);
  };
}

function mapperOf(m: Matrix | null): (clientX: number, clientY: number) => Point {
  const det = m ? m.a * m.d - m.b * m.c : 0;
  if (!m || det === 0) return (x, y) => [x, y];
  const { a, b, c, d, e, f } = m;
  return (clientX, clientY) => {
    const x = clientX - e;
    const y = clientY - f;
    return [(d * x - c * y) / det, (a * y - b * x) / det];
  };
}

/**
 * Arms the one-shot cancel of a running gesture: Escape (taken before anything else sees it) or the
 * window losing focus calls `cancel` once. The returned function disarms it; calling it again does nothing.
 */
export function oneShotCancel(cancel: () => void): () => void {
  let armed = true;
  const disarm = () => {
    if (!armed) return;
    armed = false;
    window.removeEventListener("keydown", key, true);
    window.removeEventListener("blur", fire);
  };
  const fire = () => {
    disarm();
    cancel();
  };
  const key = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    fire();
  };
  window.addEventListener("keydown", key, true);
  window.addEventListener("blur", fire);
  return disarm;
}

/**
 * What the drawing does when any of its gestures is cancelled by the one-shot cancel: the canvas
 * clears its message there, since a cancelled gesture leaves no refusal standing.
 */
export const GestureCancelled = createContext<() => void>(() => {});

/** A component's one-shot cancel for its drags: armed at a press, disarmed when the drag ends or the component goes. */
export function useOneShotCancel(): { readonly arm: (cancel: () => void) => void; readonly disarm: () => void } {
  const held = useRef<(() => void) | null>(null);
  const cancelled = useRef<() => void>(() => {});
  cancelled.current = useContext(GestureCancelled);
  useEffect(() => () => held.current?.(), []);
  return useMemo(
    () => ({
      arm: (cancel: () => void) => {
        held.current?.();
        held.current = oneShotCancel(() => {
          held.current = null;
          cancel();
          cancelled.current();
        });
      },
      disarm: () => {
        held.current?.();
        held.current = null;
      },
    }),
    [],
  );
}
