// The drawing's scale as a value the viewport changes without rendering the drawing: a zoom step sets
// the drawing's size and re-renders only the few components that draw at the scale; the rules that
// keep hit widths and radii constant on screen follow once the zoom comes to rest.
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

let drawings = 0;

/**
 * The rules of one drawing that keep hit widths and radii the same on screen at `scale`: a wire's or
 * transition's hit path 12 pixels wide, a contact's hit circle at most 7 pixels (less where the
 * contact's neighbour is nearer, its "--contact-room"), a junction dot at least 2.8 pixels (more for
 * a wide net, its "--junction-least"). A rule, not a property inherited by the whole drawing: a new
 * scale restyles only the elements the rules name.
 */
export function scaleRules(drawing: string, scale: number): string {
  const at = `svg[data-drawing="${drawing}"]`;
  const px = (v: number) => `${Number((v / scale).toFixed(4))}px`;
  return [
    `${at} .signal-hit, ${at} .transition-hit { stroke-width: ${px(12)}; }`,
    `${at} .contact-hit { r: min(${px(7)}, var(--contact-room, 7px)); }`,
    `${at} [data-net-junction] { r: max(${px(2.8)}, var(--junction-least, 0px)); }`,
  ].join("\n");
}

/** How long after its last step a zoom or a scroll is at rest: the hit widths and radii follow a zoom then, once. */
export const AT_REST = 300;

/**
 * Keeps the drawing element (world size × scale) pixels large, at once, and its scale rules, in a
 * style element of its own, once the scale has held for a moment (and when the bounds change or
 * `drawn` brings the element back).
 */
export function useDrawingSize(svg: RefObject<SVGSVGElement | null>, bounds: Bounds, source: ScaleSource, drawn = true): void {
  const latest = useRef(bounds);
  latest.current = bounds;
  const id = useMemo(() => String(++drawings), []);
  const sheet = useRef<HTMLStyleElement | null>(null);
  useLayoutEffect(() => {
    const style = document.createElement("style");
    style.dataset.drawingScale = id;
    document.head.append(style);
    sheet.current = style;
    return () => {
      style.remove();
      sheet.current = null;
    };
  }, [id]);
  const { left, top, right, bottom } = bounds;
  useLayoutEffect(() => {
    let ruled = 0;
    let settle: ReturnType<typeof setTimeout> | null = null;
    const rule = () => {
      settle = null;
      const scale = source.current;
      if (ruled === scale || sheet.current === null) return;
      sheet.current.textContent = scaleRules(id, scale);
      ruled = scale;
    };
    const size = () => {
      const el = svg.current;
      if (el === null) return false;
      const b = latest.current;
      const scale = source.current;
      el.setAttribute("width", String((b.right - b.left) * scale));
      el.setAttribute("height", String((b.bottom - b.top) * scale));
      if (el.getAttribute("data-drawing") !== id) el.setAttribute("data-drawing", id);
      return true;
    };
    if (size()) rule();
    const unsubscribe = source.subscribe(() => {
      if (!size()) return;
      if (settle !== null) clearTimeout(settle);
      settle = setTimeout(rule, AT_REST);
    });
    return () => {
      unsubscribe();
      if (settle !== null) clearTimeout(settle);
    };
  }, [svg, source, id, left, top, right, bottom, drawn]);
}
