// The drawing's scale as a value the viewport changes without rendering the drawing: a zoom step sets
// the drawing's size, its "--diagram-scale" property (from which the sheet takes hit widths and radii
// that stay constant on screen) and re-renders only the few components that draw at the scale.
import { type ReactElement, type ReactNode, type RefObject, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { Bounds } from "./viewport.ts";

export interface ScaleSource {
  /** Screen pixels per world unit. */
  readonly current: number;
  readonly subscribe: (listener: () => void) => () => void;
}

/** The viewport's scale: it tells its listeners at once when it changes. */
export class ScaleStore implements ScaleSource {
  private value: number;
  private readonly listeners = new Set<() => void>();

  constructor(initial = 1) {
    this.value = initial;
  }

  get current(): number {
    return this.value;
  }

  set(next: number): void {
    if (next === this.value || !(next > 0) || !Number.isFinite(next)) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
}

const never = () => () => {};

/** A scale given as a number (a drawing without a viewport, or a test) or the viewport's source. */
export function useScaleSource(scale: number | ScaleSource | undefined): ScaleSource {
  const fixed = typeof scale === "number" && scale > 0 && Number.isFinite(scale) ? scale : 1;
  return useMemo(() => (typeof scale === "object" ? scale : { current: fixed, subscribe: never }), [scale, fixed]);
}

/** The scale, re-rendering the calling component (only) when it changes. */
export function useScale(source: ScaleSource): number {
  return useSyncExternalStore(source.subscribe, () => source.current, () => source.current);
}

/** Renders its content at the current scale; a zoom re-renders this and nothing around it. */
export function AtScale({ source, children }: { source: ScaleSource; children: (scale: number) => ReactNode }): ReactElement {
  return <>{children(useScale(source))}</>;
}

/**
 * Keeps the drawing element (world size × scale) pixels large and its "--diagram-scale" property at
 * the scale, written to the element directly as the scale or the bounds change (and when `drawn`
 * brings the element back).
 */
export function useDrawingSize(svg: RefObject<SVGSVGElement | null>, bounds: Bounds, source: ScaleSource, drawn = true): void {
  const latest = useRef(bounds);
  latest.current = bounds;
  const { left, top, right, bottom } = bounds;
  useLayoutEffect(() => {
    const apply = () => {
      const el = svg.current;
      if (el === null) return;
      const b = latest.current;
      const scale = source.current;
      el.setAttribute("width", String((b.right - b.left) * scale));
      el.setAttribute("height", String((b.bottom - b.top) * scale));
      el.style.setProperty("--diagram-scale", String(scale));
    };
    apply();
    return source.subscribe(apply);
  }, [svg, source, left, top, right, bottom, drawn]);
}
