// The scrolling viewport around a drawing: world bounds that only grow, the scale, Ctrl/Cmd+wheel zoom
// about the pointer, sideways wheel scrolling, panning, "V"/"H" tools and the first placement of a view.
import { type KeyboardEvent, type PointerEvent, type ReactElement, type ReactNode, useCallback, useLayoutEffect, useRef, useState } from "react";
import {
  type Anchor,
  type Bounds,
  type Box,
  INITIAL_BOUNDS,
  MIN_SCALE,
  boxOf,
  growForExtents,
  growForScroll,
  initialAnchor,
  placeAnchor,
  sameBounds,
  scaleBy,
  visibleArea,
  wheelHorizontalScroll,
  wheelZoomFactor,
  zoomAnchor,
} from "./viewport.ts";

export interface ViewportWorld {
  readonly bounds: Bounds;
  readonly scale: number;
  /** Whether the primary button pans (pan tool or Space held): the drawing's gestures stand aside. */
  readonly panning: boolean;
}

export interface DiagramViewportProps {
  /** Bundle-context document and view id: a new key resets scale, bounds and memory. */
  readonly scope: string;
  readonly children: (world: ViewportWorld, onExtents: (extents: readonly Box[]) => void) => ReactNode;
}

interface State {
  readonly scope: string;
  readonly bounds: Bounds;
  readonly scale: number;
  readonly minimum: number;
  readonly extents: readonly Box[] | null;
  /** Whether the view has had its first placement. */
  readonly placed: boolean;
}

const fresh = (scope: string): State => ({ scope, bounds: INITIAL_BOUNDS, scale: 1, minimum: MIN_SCALE, extents: null, placed: false });

interface Pan {
  readonly x: number;
  readonly y: number;
  readonly scrollLeft: number;
  readonly scrollTop: number;
}

const formField = (target: EventTarget | null) =>
  target instanceof HTMLElement && target.closest("input, textarea, select, [contenteditable='true']") !== null;

export function DiagramViewport({ scope, children }: DiagramViewportProps): ReactElement {
  const [state, setState] = useState<State>(() => fresh(scope));
  const current = state.scope === scope ? state : fresh(scope);
  if (current !== state) setState(current);
  const [tool, setTool] = useState<"select" | "pan">("select");
  const [spaceHeld, setSpaceHeld] = useState(false);
  const element = useRef<HTMLDivElement | null>(null);
  const anchor = useRef<Anchor | null>(null);
  const pan = useRef<Pan | null>(null);
  const stateRef = useRef(current);
  stateRef.current = current;

  const visible = () => {
    const el = element.current!;
    return visibleArea(el.clientWidth, el.clientHeight, 0, 0, 0);
  };

  const zoomAbout = useCallback((factor: number, screen: { x: number; y: number } | null) => {
    const el = element.current;
    if (el === null) return;
    const s = stateRef.current;
    const next = scaleBy(s.scale, factor, s.minimum);
    if (next === s.scale) return;
    const v = visibleArea(el.clientWidth, el.clientHeight, 0, 0, 0);
    const at = screen ?? { x: v.left + v.width / 2, y: v.top + v.height / 2 };
    anchor.current = zoomAnchor(s.bounds, s.scale, el.scrollLeft, el.scrollTop, at);
    setState({ ...s, scale: next });
  }, []);

  const onExtents = useCallback((extents: readonly Box[]) => {
    const s = stateRef.current;
    const el = element.current;
    if (s.extents === extents) return;
    const bounds = growForExtents(s.bounds, extents);
    // Growth to the left or top must not move what is shown.
    if (s.placed && el !== null && anchor.current === null && (bounds.left !== s.bounds.left || bounds.top !== s.bounds.top))
      anchor.current = zoomAnchor(s.bounds, s.scale, el.scrollLeft, el.scrollTop, { x: 0, y: 0 });
    setState({ ...s, extents, bounds });
  }, []);

  // Placement after every layout, scale or bounds change.
  useLayoutEffect(() => {
    const el = element.current;
    if (el === null) return;
    const s = current;
    if (!s.placed && s.extents !== null) {
      if (el.clientWidth === 0 || el.clientHeight === 0) return;
      const v = visible();
      const first = initialAnchor(s.extents, v, el.clientWidth);
      // A view too large for scale 1 still opens at scale 1; until the source caret is followed it
      // opens on its top-left corner.
      const box = boxOf(s.extents);
      anchor.current = first ?? (box === null ? null : { screen: { x: v.left, y: v.top }, world: { x: box.x - 32, y: box.y - 32 } });
      setState({ ...s, placed: true });
      return;
    }
    const a = anchor.current;
    if (a === null) return;
    const placed = placeAnchor(s.bounds, s.scale, a, el.clientWidth, el.clientHeight);
    if (!sameBounds(placed.bounds, s.bounds)) {
      setState({ ...s, bounds: placed.bounds });
      return;
    }
    anchor.current = null;
    el.scrollLeft = placed.scrollLeft;
    el.scrollTop = placed.scrollTop;
  });

  // Wheel listeners are registered by hand: React's are passive and could not stop the page zooming.
  useLayoutEffect(() => {
    const el = element.current;
    if (el === null) return;
    const wheel = (e: WheelEvent) => {
      if (e.ctrlKey || e.metaKey) {
        e.preventDefault();
        const rect = el.getBoundingClientRect();
        const at = { x: e.clientX - rect.left, y: e.clientY - rect.top };
        zoomAbout(wheelZoomFactor(e.deltaY, e.deltaMode, el.clientHeight), Number.isFinite(at.x) && Number.isFinite(at.y) ? at : null);
        return;
      }
      const sideways = wheelHorizontalScroll(e.deltaX, e.deltaY, e.deltaMode, e.shiftKey, el.clientWidth);
      if (sideways === null) return;
      e.preventDefault();
      el.scrollLeft += sideways;
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, [zoomAbout]);

  const onScroll = () => {
    const el = element.current;
    if (el === null || anchor.current !== null || pan.current !== null) return;
    const s = stateRef.current;
    const grown = growForScroll(s.bounds, el.scrollLeft, el.scrollTop, el.clientWidth, el.clientHeight, s.scale);
    if (sameBounds(grown, s.bounds)) return;
    // Growth to the left or top must not move what is shown.
    anchor.current = zoomAnchor(s.bounds, s.scale, el.scrollLeft, el.scrollTop, { x: 0, y: 0 });
    setState({ ...s, bounds: grown });
  };

  const panning = tool === "pan" || spaceHeld;
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (formField(e.target)) return;
    if (!(e.button === 1 || (e.button === 0 && panning))) return;
    const el = element.current!;
    pan.current = { x: e.clientX, y: e.clientY, scrollLeft: el.scrollLeft, scrollTop: el.scrollTop };
    el.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const p = pan.current;
    if (p === null) return;
    const el = element.current!;
    el.scrollLeft = p.scrollLeft - (e.clientX - p.x);
    el.scrollTop = p.scrollTop - (e.clientY - p.y);
  };
  const endPan = () => {
    if (pan.current === null) return;
    pan.current = null;
    onScroll();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (formField(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "v" || e.key === "V") setTool("select");
    else if (e.key === "h" || e.key === "H") setTool("pan");
    else if (e.key === " ") {
      setSpaceHeld(true);
      e.preventDefault();
    }
  };
  const onKeyUp = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === " ") setSpaceHeld(false);
  };

  return (
    <div
      ref={element}
      className={`schematic-viewport ${panning ? "pan-tool" : "selection-tool"}`}
      data-scale={current.scale}
      onScroll={onScroll}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPan}
      onPointerCancel={endPan}
      onLostPointerCapture={endPan}
      onKeyDown={onKeyDown}
      onKeyUp={onKeyUp}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setSpaceHeld(false);
      }}
    >
      {children({ bounds: current.bounds, scale: current.scale, panning }, onExtents)}
    </div>
  );
}
