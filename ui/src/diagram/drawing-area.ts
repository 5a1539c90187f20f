// The world areas a large drawing mounts: where its scrolling viewport has shown it, plus one screen
// on each side. The browser styles, lays out and paints every element it is given, so a view of thousands
// of elements given whole holds the page for a second; given what is near the screen, its first
// drawing costs what is shown. A scroll or zoom that leaves the areas adds one before the browser
// draws it, so nothing at rest is ever missing from the screen. Once the view settles, the rest is
// mounted in small idle slices, so that the drawing ends up whole.
import { type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { Area, Mounted } from "./drawing-chunks.tsx";
import type { ScaleSource } from "./drawing-scale.tsx";
import { union } from "./viewport.ts";

/** Nothing measured yet: a new large drawing mounts nothing until it knows where it is shown. */
const UNMEASURED: Area = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };

/** Nothing could be measured: everything is mounted. */
const EVERYTHING_AREAS: readonly Area[] = [{ left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity }];
const UNMEASURED_AREAS: readonly Area[] = [UNMEASURED];
/** Apart areas kept before they become one. */
const MOST_AREAS = 8;

const contains = (outer: Area, inner: Area) =>
  inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;

/** Whether two boxes meet (touching edges count). */
export const meets = (a: Area, b: Area) => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;

/**
 * The world area shown of a drawing inside a scrolling element, from their boxes on screen and the
 * drawing's view box; null when either has no size or the view box cannot be read (nothing laid out).
 */
export function shownWorld(svg: SVGSVGElement, viewport: Element): Area | null {
  const box = svg.viewBox?.baseVal;
  if (!box || !(box.width > 0) || !(box.height > 0)) return null;
  const s = svg.getBoundingClientRect();
  const v = viewport.getBoundingClientRect();
  if (!(s.width > 0 && s.height > 0 && v.width > 0 && v.height > 0)) return null;
  const kx = box.width / s.width, ky = box.height / s.height;
  // Scrolled off the drawing: an empty area where the screen is.
  const left = Math.max(s.left, v.left), right = Math.max(left, Math.min(s.right, v.right));
  const top = Math.max(s.top, v.top), bottom = Math.max(top, Math.min(s.bottom, v.bottom));
  return {
    left: box.x + (left - s.left) * kx, right: box.x + (right - s.left) * kx,
    top: box.y + (top - s.top) * ky, bottom: box.y + (bottom - s.top) * ky,
  };
}

/** The area mounted for a shown area: one more of its width and height on each side. */
export function mountedAround(shown: Area): Area {
  const w = Math.max(shown.right - shown.left, 1), h = Math.max(shown.bottom - shown.top, 1);
  return { left: shown.left - w, top: shown.top - h, right: shown.right + w, bottom: shown.bottom + h };
}

/** Work aimed at for one idle slice, in ms: well under a frame, so a slice never makes a long task. */
const SLICE_MS = 6;
/** Items the first idle slice mounts, and the bounds later slices keep to as they follow their cost. */
const FIRST_SLICE = 64;
const FEWEST_SLICE = 16;
const MOST_SLICE = 512;
/** Quiet time after a scroll or zoom before idle mounting goes on, in ms. */
const QUIET_MS = 200;

type Idle = { requestIdleCallback?: (run: (deadline: { timeRemaining(): number }) => void, options: { timeout: number }) => number; cancelIdleCallback?: (handle: number) => void };

/** Runs `run` at the next idle moment, or soon where the browser has no idle callback; answers a cancel. */
export function whenIdle(run: (left: number) => void, after: number): () => void {
  const g = globalThis as Idle;
  let idle = 0, timer: ReturnType<typeof setTimeout> | undefined;
  const ask = () => {
    timer = undefined;
    if (g.requestIdleCallback && g.cancelIdleCallback) idle = g.requestIdleCallback((deadline) => { idle = 0; run(deadline.timeRemaining()); }, { timeout: 1000 });
    else timer = setTimeout(() => run(SLICE_MS), 0);
  };
  if (after > 0) timer = setTimeout(ask, after);
  else ask();
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    if (idle !== 0) g.cancelIdleCallback?.(idle);
  };
}

/**
 * The items to mount of a drawing while `enabled` (null: everything). The drawing lies in the
 * nearest element of class "schematic-viewport"; without one, or where nothing can be measured,
 * it mounts everything. Once the view is `settled` (no gesture, preview or routing going on), the
 * rest of its `count` items are mounted in small idle slices, so that in the end it is the whole
 * drawing and a fit or a far scroll finds everything drawn.
 */
export function useMountedArea(svg: RefObject<SVGSVGElement | null>, enabled: boolean, hold: boolean, scale: ScaleSource, settled: boolean, count: number): Mounted | null {
  // EVERYTHING where nothing could be measured; UNMEASURED until the first measure.
  const [areas, setAreas] = useState<readonly Area[]>(UNMEASURED_AREAS);
  const current = useRef(areas);
  current.current = areas;
  const on = useRef(enabled);
  on.current = enabled;
  // The share of each item list mounted in idle time; 1 once all is mounted. A new layout keeps it.
  const [swept, setSwept] = useState(0);
  const sweptNow = useRef(swept);
  sweptNow.current = swept;
  const counted = useRef(count);
  counted.current = count;
  /** When the last scroll or zoom came: idle mounting waits for a quiet moment after it. */
  const moved = useRef(-Infinity);

  const set = (next: readonly Area[], now: boolean) => {
    current.current = next;
    if (now) flushSync(() => setAreas(next));
    else setAreas(next);
  };
  /** Adds an area when what is shown left the mounted ones; `now` renders it before returning. */
  const check = (now: boolean) => {
    if (!on.current || sweptNow.current >= 1) return;
    const element = svg.current;
    const viewport = element?.closest(".schematic-viewport") ?? null;
    const shown = element && viewport ? shownWorld(element, viewport) : null;
    if (shown === null) {
      if (current.current !== EVERYTHING_AREAS) set(EVERYTHING_AREAS, now);
      return;
    }
    const mounted = current.current;
    const measured = mounted !== UNMEASURED_AREAS && mounted !== EVERYTHING_AREAS;
    if (measured && mounted.some((a) => contains(a, shown))) return;
    // The areas only grow: what was mounted stays, so that coming back, or a fit that shows it
    // all, finds it drawn already, and a large view holds at most what the whole drawing would.
    // Areas that meet become one; past a few, all of them become one.
    let next = mountedAround(shown);
    const kept: Area[] = [];
    for (const a of measured ? mounted : []) {
      if (meets(a, next)) next = union(a, next);
      else kept.push(a);
    }
    kept.push(next);
    set(kept.length > MOST_AREAS ? [kept.reduce(union)] : kept, now);
  };
  const checkRef = useRef(check);
  checkRef.current = check;

  // After every commit: a new layout, new bounds or a placement may have moved what is shown. The
  // first measure is taken at once; later ones in the next frame's callbacks, still before the
  // browser draws it: measuring in the commit laid out the page there, so a commit of thousands of
  // new elements (the one ending a large view's routing) paid for the frame's layout in its own
  // task. A drag keeps the areas it started with.
  const commitCheck = useRef(0);
  const sweepCommit = useRef(false);
  const held = useRef(hold);
  held.current = hold;
  useLayoutEffect(() => {
    if (hold) return;
    // An idle slice's commit measures at once, as before: the slice's cost, which sizes the next
    // one, then counts the layout its elements cost.
    if (current.current === UNMEASURED_AREAS || sweepCommit.current || typeof requestAnimationFrame !== "function") return checkRef.current(false);
    if (commitCheck.current !== 0) return;
    commitCheck.current = requestAnimationFrame(() => {
      commitCheck.current = 0;
      if (!held.current) checkRef.current(true);
    });
  });
  useEffect(() => () => {
    if (commitCheck.current !== 0) cancelAnimationFrame(commitCheck.current);
    commitCheck.current = 0;
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const viewport = svg.current?.closest(".schematic-viewport") ?? null;
    // Scroll events come before the frame that shows the scroll is drawn: the area is rendered then.
    const onScroll = () => {
      moved.current = performance.now();
      checkRef.current(true);
    };
    let frame = 0;
    const later = () => {
      moved.current = performance.now();
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        checkRef.current(true);
      });
    };
    viewport?.addEventListener("scroll", onScroll, { passive: true });
    // A zoom scales the drawing on screen through a transform; its frame is checked before it is drawn.
    const offScale = scale.subscribe(later);
    const offDrawn = scale.subscribeDrawn(later);
    const resize = typeof ResizeObserver === "function" && viewport ? new ResizeObserver(later) : null;
    if (resize && viewport) resize.observe(viewport);
    return () => {
      viewport?.removeEventListener("scroll", onScroll);
      offScale();
      offDrawn();
      resize?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [enabled, scale, svg]);

  // Idle mounting: one slice per idle moment while the view is settled, each slice of as many items
  // as its last one's cost says fit in SLICE_MS. Anything that unsettles the view stops it; the next
  // settled commit (a new layout among them) picks it up where it was.
  const measuredNow = enabled && areas !== EVERYTHING_AREAS && areas !== UNMEASURED_AREAS;
  const sweeping = measuredNow && settled && !hold && swept < 1;
  const step = useRef(FIRST_SLICE);
  useEffect(() => {
    if (!sweeping) return;
    let cancel: (() => void) | null = null;
    const schedule = (after: number) => {
      cancel = whenIdle((left) => {
        const quiet = moved.current + QUIET_MS - performance.now();
        if (quiet > 0 || left < 1) return schedule(Math.max(quiet, 16));
        const total = Math.max(counted.current, 1);
        const next = Math.min(1, sweptNow.current + step.current / total);
        const start = performance.now();
        sweptNow.current = next;
        sweepCommit.current = true;
        try {
          flushSync(() => setSwept(next));
        } finally {
          sweepCommit.current = false;
        }
        const spent = performance.now() - start;
        // Follow the cost: a slice that took twice the aim halves the next one.
        step.current = Math.round(Math.min(MOST_SLICE, Math.max(FEWEST_SLICE, step.current * SLICE_MS / Math.max(spent, 0.5))));
        // The commit schedules the next slice through this effect's next run.
      }, after);
    };
    schedule(0);
    return () => cancel?.();
  }, [sweeping, swept]);

  const mounted = useMemo(() => ({ areas, swept }), [areas, swept]);
  return !enabled || areas === EVERYTHING_AREAS || swept >= 1 ? null : mounted;
}
