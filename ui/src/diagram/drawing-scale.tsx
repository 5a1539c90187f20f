// The drawing's scale as a value the viewport changes without rendering the drawing: a zoom step
// re-renders only the few components that draw at the scale while the viewport scales the drawing on
// screen; the drawing takes its size at the scale, and the rules that keep hit widths and radii
// constant on screen follow, once the zoom comes to rest.
import { type ReactElement, type ReactNode, type RefObject, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { whenIdle } from "./drawing-area.ts";
import type { Bounds } from "./viewport.ts";

export interface ScaleSource {
  /** Screen pixels per world unit, as shown. */
  readonly current: number;
  readonly subscribe: (listener: () => void) => () => void;
  /**
   * The scale the drawing element is laid out at. While a zoom runs the viewport shows the drawing at
   * `current` through a transform and this stays; it follows `current` once the zoom is at rest.
   */
  readonly drawn: number;
  readonly subscribeDrawn: (listener: () => void) => () => void;
}

/** The viewport's scale: it tells its listeners at once when it changes. */
export class ScaleStore implements ScaleSource {
  private value: number;
  private laid: number;
  private readonly listeners = new Set<() => void>();
  private readonly drawnListeners = new Set<() => void>();

  constructor(initial = 1) {
    this.value = initial;
    this.laid = initial;
  }

  get current(): number {
    return this.value;
  }

  get drawn(): number {
    return this.laid;
  }

  set(next: number): void {
    if (next === this.value || !(next > 0) || !Number.isFinite(next)) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** The drawing is to be laid out at the current scale. */
  draw(): void {
    if (this.laid === this.value) return;
    this.laid = this.value;
    for (const listener of [...this.drawnListeners]) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  readonly subscribeDrawn = (listener: () => void): (() => void) => {
    this.drawnListeners.add(listener);
    return () => void this.drawnListeners.delete(listener);
  };
}

const never = () => () => {};

/** A scale given as a number (a drawing without a viewport, or a test) or the viewport's source. */
export function useScaleSource(scale: number | ScaleSource | undefined): ScaleSource {
  const fixed = typeof scale === "number" && scale > 0 && Number.isFinite(scale) ? scale : 1;
  return useMemo(
    () => (typeof scale === "object" ? scale : { current: fixed, subscribe: never, drawn: fixed, subscribeDrawn: never }),
    [scale, fixed],
  );
}

/**
 * The scale the drawing is laid out at, re-rendering the calling component (only) when it changes:
 * while a zoom runs its parts are scaled with the drawing, since a part drawn again inside it would
 * have the whole drawing painted again at each step.
 */
export function useScale(source: ScaleSource): number {
  return useSyncExternalStore(source.subscribeDrawn, () => source.drawn, () => source.drawn);
}

/** Renders its content at the drawing's scale; a zoom re-renders this, once at rest, and nothing around it. */
export function AtScale({ source, children }: { source: ScaleSource; children: (scale: number) => ReactNode }): ReactElement {
  return <>{children(useScale(source))}</>;
}

let drawings = 0;

/** Whether a drawing reads its texts' sizes ahead: one a fit could draw too small to read, at a scale a viewport changes. */
const readsAhead = (source: ScaleSource, bounds: Bounds): boolean => source.subscribe !== never && fitMayHideTexts(bounds);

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

/**
 * Below this many screen pixels the browser paints no glyph of a text. A drawing drawn so small that
 * all its texts fall below it shows the same picture without them, and a new scale then need not lay
 * thousands of texts out again for nothing: on a large view that is most of a new scale's layout.
 */
export const UNSEEN_TEXT = 0.5;

/**
 * Whether `scale` is small enough that the drawing's texts may all be unseen: its own texts are 12
 * units or larger, and a scale that shows those needs no search of the others.
 */
export const textsMayBeUnseen = (scale: number): boolean => scale * 12 < UNSEEN_TEXT;

/** A text's font size in the drawing's units (infinite for one that cannot be read). */
function textSize(text: Element): number {
  const size = Number.parseFloat(getComputedStyle(text).fontSize);
  return Number.isFinite(size) ? size : Infinity;
}

/** The largest font size of the texts in or under `within`, in the drawing's units (infinite for one that cannot be read). */
export function largestText(within: Iterable<Node>, largest = 0): number {
  for (const node of within) {
    if (!(node instanceof Element)) continue;
    const texts = node.localName === "text" ? [node] : node.getElementsByTagName("text");
    for (const text of texts) largest = Math.max(largest, textSize(text));
  }
  return largest;
}

/**
 * Whether a fit of `bounds` into the window, or into half of it, could draw 12-unit texts too small to
 * be painted: a drawing that large reads its texts' sizes ahead, in idle time.
 */
export const fitMayHideTexts = (bounds: Bounds): boolean => {
  const width = Math.max(bounds.right - bounds.left, 1), height = Math.max(bounds.bottom - bounds.top, 1);
  return textsMayBeUnseen(Math.min(innerWidth / 2 / width, innerHeight / 2 / height));
};

/**
 * How long a drawing holds still before its texts' sizes are read ahead, in ms: a large view mounts
 * its rest in idle slices, each a change that would start the reading over.
 */
export const TEXTS_QUIET = 250;

/**
 * The largest text size of one drawing, kept ahead of the scale that needs it. Reading it at that
 * scale costs the fit's own frame a style pass over thousands of texts; read in idle moments once
 * the drawing has held still, a slice at a time, the fit finds it known. Any change of the drawing
 * drops it: until it is read again, a scale that needs it reads it at once.
 */
export class TextSizes {
  /** A size no text of the drawing exceeds, or null where it changed since the last reading. */
  bound: number | null = null;
  /** Whether `bound` may be larger than the largest text (one shrank since), and is worth reading again. */
  private loose = false;
  private cancel: (() => void) | null = null;

  /** The drawing changed: what was read no longer holds. */
  changed(): void {
    this.stop();
    this.bound = null;
  }

  /** The bound still holds, but a text may have shrunk below it since. */
  loosened(): void {
    this.loose = true;
  }

  /** Reads the sizes of the texts under `drawing` in idle slices, unless they are known or being read. */
  readLater(drawing: Element): void {
    if ((this.bound !== null && !this.loose) || this.cancel !== null) return;
    const texts = drawing.getElementsByTagName("text");
    let at = 0, largest = 0;
    const slice = (left: number) => {
      this.cancel = null;
      const until = performance.now() + Math.max(left, 1);
      // The clock is read every few texts: one text's style costs a few microseconds.
      while (at < texts.length && (at % 8 !== 0 || performance.now() < until)) largest = Math.max(largest, textSize(texts[at++]!));
      if (at < texts.length) {
        this.cancel = whenIdle(slice, 0);
        return;
      }
      this.bound = largest;
      this.loose = false;
    };
    this.cancel = whenIdle(slice, TEXTS_QUIET);
  }

  /** Stops a reading under way (a scale that needs the sizes follows the texts itself). */
  stop(): void {
    this.cancel?.();
    this.cancel = null;
  }
}

/** What a change to the drawing may have added or resized texts in. */
function touched(record: MutationRecord): Node[] {
  if (record.type === "childList") return [...record.addedNodes];
  return record.target instanceof Element ? [record.target] : record.target.parentNode !== null ? [record.target.parentNode] : [];
}

/** How long after its last step a zoom or a pan is at rest: the hit widths and radii follow a zoom then, once. */
export const AT_REST = 300;

/**
 * Calls `done` once no `poke` has come for a frame and then `AT_REST` milliseconds: a zoom whose
 * frames take longer than that (a large view under a slow raster) is still one gesture while its steps
 * come frame after frame.
 */
export function restTimer(done: () => void): { poke: () => void; cancel: () => void } {
  let generation = 0;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
  };
  const poke = () => {
    const mine = ++generation;
    cancel();
    frame = requestAnimationFrame(() => {
      frame = null;
      timer = setTimeout(() => {
        timer = null;
        if (mine === generation) done();
      }, AT_REST);
    });
  };
  return { poke, cancel };
}

/**
 * Keeps the drawing element (world size × drawn scale) pixels large, at once, and its scale rules, in
 * a style element of its own, once that scale has held for a moment, no zoom shows another one and
 * no pan is under way (the first rules at once). A drawing in a viewport that a fit could shrink
 * below readable texts reads its texts' sizes in idle time once `settled` (no gesture or preview).
 */
export function useDrawingSize(svg: RefObject<SVGSVGElement | null>, bounds: Bounds, source: ScaleSource, drawn = true, settled = true): void {
  const latest = useRef(bounds);
  latest.current = bounds;
  const settledNow = useRef(settled);
  settledNow.current = settled;
  const [texts] = useState(() => new TextSizes());
  // While the scale is small, a mutation observer follows every change of the texts.
  const watching = useRef(false);
  const id = useMemo(() => String(++drawings), []);
  const sheet = useRef<HTMLStyleElement | null>(null);
  // The scale the sheet's rules are written for. New rules restyle every hit path, contact and
  // junction of the drawing, and lay the drawing out again: bounds that grow keep the rules.
  const ruled = useRef(0);
  const ruledBy = useRef<ScaleSource | null>(null);
  useLayoutEffect(() => {
    const style = document.createElement("style");
    style.dataset.drawingScale = id;
    document.head.append(style);
    sheet.current = style;
    ruled.current = 0;
    ruledBy.current = null;
    return () => {
      style.remove();
      sheet.current = null;
    };
  }, [id]);
  const { left, top, right, bottom } = bounds;
  useLayoutEffect(() => {
    const rule = () => {
      const scale = source.drawn;
      // A zoom still under way (shown at another scale through a transform) draws the drawing at its
      // scale once it comes to rest: rules written now would restyle the drawing in the middle of the
      // gesture and again at its end.
      if (ruled.current === scale || sheet.current === null || source.current !== scale) return;
      sheet.current.textContent = scaleRules(id, scale);
      ruled.current = scale;
      ruledBy.current = source;
    };
    const rest = restTimer(rule);
    // Texts too small to be painted are left out of the layout ("data-texts-unseen"). At a scale that
    // small, a text that comes, grows or shrinks is looked at again: it may show, or all may be out.
    // The largest text is kept, and grows with the texts a change touches: a zoom between such scales
    // reads no text, and a change reads only its own (one that shrinks keeps the texts in until the
    // scale leaves the small ones, and the sizes are read again in idle time then). Read ahead in idle
    // time, the largest text costs the first such scale nothing.
    const observe = (el: SVGSVGElement) => {
      if (watching.current) return;
      watching.current = true;
      texts.stop();
      watch.observe(el, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["font-size", "style", "class"] });
    };
    const unobserve = () => {
      if (!watching.current) return;
      // Records not yet delivered are dropped by a disconnect: they still count.
      follow(watch.takeRecords(), null);
      watch.disconnect();
      watching.current = false;
      // A drawing that reads ahead keeps the bound until it is read again; others read at the next
      // small scale, as they would have anyway.
      if (readsAhead(source, latest.current)) texts.loosened();
      else texts.changed();
    };
    const unseen = (el: SVGSVGElement) => {
      const scale = source.drawn;
      let hide = false;
      if (textsMayBeUnseen(scale)) {
        observe(el);
        texts.bound ??= largestText([el]);
        hide = texts.bound * scale < UNSEEN_TEXT;
      } else {
        unobserve();
        if (settledNow.current && readsAhead(source, latest.current)) texts.readLater(el);
      }
      if (el.hasAttribute("data-texts-unseen") !== hide) el.toggleAttribute("data-texts-unseen", hide);
    };
    // What the changes touched is read, and the texts shown again where one grew past the scale.
    const follow = (records: readonly MutationRecord[], el: SVGSVGElement | null) => {
      if (texts.bound === null) return;
      const before = texts.bound;
      for (const record of records) texts.bound = largestText(touched(record), texts.bound);
      if (texts.bound !== before && el !== null) unseen(el);
    };
    const watch = new MutationObserver((records) => follow(records, svg.current));
    const size = () => {
      const el = svg.current;
      if (el === null) return false;
      const b = latest.current;
      const scale = source.drawn;
      el.setAttribute("width", String((b.right - b.left) * scale));
      el.setAttribute("height", String((b.bottom - b.top) * scale));
      if (el.getAttribute("data-drawing") !== id) el.setAttribute("data-drawing", id);
      unseen(el);
      return true;
    };
    // The first rules (and those of a new scale source) at once; later ones once the scale has held,
    // also when the bounds grew with it: a fit placed at once lays the drawing out at its scale in
    // that frame already.
    if (size()) {
      if (ruled.current === 0 || ruledBy.current !== source) rule();
      else rest.poke();
    }
    const unsubscribe = source.subscribeDrawn(() => {
      if (size()) rest.poke();
    });
    // Each step of a zoom puts the rules off: they follow once the whole gesture has come to rest.
    const unsubscribeShown = source.subscribe(() => {
      if (ruled.current !== 0) rest.poke();
    });
    // A pan that starts before rules still to come are written puts them off as well: written in the
    // middle of it, they would restyle the whole drawing in one of its frames. Only a scroll of a box
    // around the drawing counts, and only while rules wait.
    const scrolled = (e: Event) => {
      const el = svg.current;
      if (ruled.current === 0 || ruled.current === source.drawn || el === null) return;
      if (e.target instanceof Node && e.target.contains(el)) rest.poke();
    };
    document.addEventListener("scroll", scrolled, { capture: true, passive: true });
    return () => {
      unsubscribe();
      unsubscribeShown();
      document.removeEventListener("scroll", scrolled, { capture: true });
      unobserve();
      rest.cancel();
    };
  }, [svg, source, id, left, top, right, bottom, drawn]);

  // Every commit may have changed texts. At a small scale the observer reads what it touched; at
  // others, what was read is dropped and read again in idle time once the drawing has settled.
  useLayoutEffect(() => {
    const el = svg.current;
    if (el === null || watching.current) return;
    texts.changed();
    if (settled && readsAhead(source, latest.current)) texts.readLater(el);
  });
  useLayoutEffect(() => () => texts.stop(), [texts]);
}
