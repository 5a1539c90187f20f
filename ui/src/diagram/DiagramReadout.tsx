// The readout: a floating text with the full, readable text of the diagram object under the pointer or
// in focus, shown where the drawing draws that text too small, clipped, shortened or not at all.
import { type ReactElement, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { placeReadout, readoutCandidate, readoutText, roomForReadout, visibleName } from "./readout.ts";
import type { VisibleArea } from "./viewport.ts";

export interface DiagramReadoutProps {
  /** The scrolling viewport whose objects are read out. */
  readonly viewport: HTMLElement | null;
  /** The viewport's visible area, in viewport pixels. */
  readonly visibleBounds: () => VisibleArea;
  readonly enabled: boolean;
  readonly scale: number;
  readonly revision: number;
}

interface Entry {
  readonly element: Element;
  readonly text: string;
  /** Client coordinates of the pointer, or null for a focused object. */
  readonly point: { readonly x: number; readonly y: number } | null;
}

const LEAVE_DELAY = 150;
const DRAG_DISTANCE = 3;

export function DiagramReadout({ viewport, visibleBounds, enabled, scale, revision }: DiagramReadoutProps): ReactElement | null {
  const [entry, setEntry] = useState<Entry | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const id = useId();
  const live = useRef({ enabled, entry, viewport, visibleBounds });
  live.current = { enabled, entry, viewport, visibleBounds };
  // Gesture state read by the listeners, never through a render.
  const gesture = useRef({ down: null as { x: number; y: number } | null, dragged: false, overReadout: false, pointer: null as { x: number; y: number } | null, hovered: null as Element | null });
  const dismissed = useRef(new Set<Element>());
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The entry for an object, or null when nothing is to be shown for it.
  const entryFor = (element: Element | null, point: Entry["point"]): Entry | null => {
    const { enabled: on, viewport: el, visibleBounds: bounds } = live.current;
    if (!on || el === null || element === null || gesture.current.down !== null || dismissed.current.has(element)) return null;
    const area = bounds();
    if (!roomForReadout(area)) return null;
    const rect = element.getBoundingClientRect();
    if (!(rect.width > 0 || rect.height > 0)) return null;
    const origin = el.getBoundingClientRect();
    const visible = new DOMRect(origin.left + area.left, origin.top + area.top, area.width, area.height);
    const text = readoutText(element, { name: visibleName(element) }, visible);
    return text === null ? null : { element, text, point };
  };
  const show = (next: Entry | null) => {
    setEntry((was) => (was?.element === next?.element && was?.text === next?.text && was?.point === next?.point ? was : next));
  };
  const fromFocus = () => {
    const el = live.current.viewport;
    const focused = el !== null ? readoutCandidate(document.activeElement, el) : null;
    return entryFor(focused, null);
  };
  const reevaluate = () => {
    const g = gesture.current;
    const current = live.current.entry;
    if (g.hovered !== null) show(entryFor(g.hovered, g.pointer));
    else if (current !== null && current.point === null) show(entryFor(current.element, null));
    else show(fromFocus());
  };
  const reevaluateRef = useRef(reevaluate);
  reevaluateRef.current = reevaluate;

  useEffect(() => {
    const el = viewport;
    if (el === null) return;
    const clearTimer = () => {
      if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
      leaveTimer.current = null;
    };
    const move = (e: PointerEvent) => {
      const g = gesture.current;
      g.pointer = { x: e.clientX, y: e.clientY };
      if (g.down !== null) {
        if (Math.hypot(e.clientX - g.down.x, e.clientY - g.down.y) > DRAG_DISTANCE) g.dragged = true;
        return;
      }
      const found = readoutCandidate(e.target, el);
      if (found !== g.hovered) {
        // Another object: what was dismissed may show again.
        if (found !== null) dismissed.current.clear();
        g.hovered = found;
      }
      if (found !== null) {
        clearTimer();
        show(entryFor(found, g.pointer));
        return;
      }
      if (leaveTimer.current === null && live.current.entry !== null)
        leaveTimer.current = setTimeout(() => {
          leaveTimer.current = null;
          if (!gesture.current.overReadout && gesture.current.hovered === null) show(fromFocus());
        }, LEAVE_DELAY);
    };
    const leave = () => {
      const g = gesture.current;
      g.hovered = null;
      g.pointer = null;
      dismissed.current.clear();
      clearTimer();
      leaveTimer.current = setTimeout(() => {
        leaveTimer.current = null;
        if (!gesture.current.overReadout) show(fromFocus());
      }, LEAVE_DELAY);
    };
    const down = (e: PointerEvent) => {
      gesture.current.down = { x: e.clientX, y: e.clientY };
      gesture.current.dragged = false;
      show(null);
    };
    const up = () => {
      if (gesture.current.down === null) return;
      gesture.current.down = null;
    };
    const focus = (e: FocusEvent) => {
      const found = readoutCandidate(e.target, el);
      if (found !== null) show(entryFor(found, null));
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || gesture.current.down !== null) return;
      if (e.target instanceof Node && box.current?.contains(e.target)) return;
      const current = live.current.entry;
      if (current === null) return;
      dismissed.current.add(current.element);
      const focused = readoutCandidate(document.activeElement, el);
      if (focused !== null) dismissed.current.add(focused);
      show(null);
    };
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => reevaluateRef.current());
    };
    // A press or focus outside the viewport and the readout hides it and forgets what was dismissed.
    const outside = (e: Event) => {
      const target = e.target instanceof Node ? e.target : null;
      if (target !== null && (el.contains(target) || box.current?.contains(target))) return;
      dismissed.current.clear();
      gesture.current.hovered = null;
      show(null);
    };
    const observer = new ResizeObserver(later);
    observer.observe(el);
    const listeners: [EventTarget, string, (e: never) => void, AddEventListenerOptions | boolean][] = [
      [el, "pointermove", move, false],
      [el, "pointerleave", leave, false],
      // Seen before the pressed object's own handlers: a handle drawn through a portal stops the
      // press there, and a readout left up would follow the drag.
      [el, "pointerdown", down, true],
      [window, "pointerup", up, true],
      [window, "pointercancel", up, true],
      [el, "focusin", focus, false],
      [window, "keydown", key, false],
      [el, "scroll", later, { passive: true }],
      [window, "pointerdown", outside, true],
      [window, "focusin", outside, true],
    ];
    for (const [target, type, handler, options] of listeners) target.addEventListener(type, handler as EventListener, options);
    return () => {
      clearTimer();
      cancelAnimationFrame(frame);
      observer.disconnect();
      for (const [target, type, handler, options] of listeners) target.removeEventListener(type, handler as EventListener, options);
    };
  }, [viewport]);

  // Scale, revision and enablement change what is drawn and whether it may show.
  useEffect(() => {
    if (!enabled) show(null);
    else reevaluateRef.current();
  }, [enabled, scale, revision]);

  // Placed after it is measured; the object's description names the readout while it shows.
  useLayoutEffect(() => {
    const el = box.current;
    const view = viewport;
    if (entry === null || el === null || view === null) return;
    const origin = view.getBoundingClientRect();
    const parent = el.offsetParent?.getBoundingClientRect() ?? origin;
    const area = visibleBounds();
    const rect = entry.element.getBoundingClientRect();
    const raw = entry.point ?? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    // A focused object's centre is clamped into the visible area first.
    const x = entry.point ? raw.x - origin.left : Math.max(area.left, Math.min(raw.x - origin.left, area.left + area.width));
    const y = entry.point ? raw.y - origin.top : Math.max(area.top, Math.min(raw.y - origin.top, area.top + area.height));
    el.style.maxWidth = `${Math.min(360, area.width - 16)}px`;
    el.style.maxHeight = `${Math.min(320, area.height - 16)}px`;
    const placed = placeReadout({ x, y }, { width: el.offsetWidth, height: el.offsetHeight }, area);
    el.style.left = `${placed.left + origin.left - parent.left}px`;
    el.style.top = `${placed.top + origin.top - parent.top}px`;
    const target = entry.element;
    const before = target.getAttribute("aria-describedby");
    target.setAttribute("aria-describedby", before ? `${before} ${id}` : id);
    return () => {
      if (before === null) target.removeAttribute("aria-describedby");
      else target.setAttribute("aria-describedby", before);
    };
  }, [entry, viewport, visibleBounds, id]);

  if (entry === null) return null;
  return (
    <div
      ref={box}
      id={id}
      className="diagram-readout"
      role="region"
      aria-label="Diagram details"
      aria-live="polite"
      tabIndex={0}
      style={{ position: "absolute", left: 0, top: 0 }}
      onPointerEnter={() => (gesture.current.overReadout = true)}
      onPointerLeave={() => (gesture.current.overReadout = false)}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        const target = entry.element;
        dismissed.current.add(target);
        show(null);
        if (target instanceof HTMLElement || target instanceof SVGElement) target.focus({ preventScroll: true });
      }}
    >
      {entry.text}
    </div>
  );
}
