// The scrolling viewport around a drawing: world bounds that only grow, the scale, Ctrl/Cmd+wheel zoom
// about the pointer, sideways wheel scrolling, panning, "V"/"H" tools and the first placement of a view.
import { type KeyboardEvent, type PointerEvent, type ReactElement, type ReactNode, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { usePreferences } from "../shared/preferences.ts";
import type { Graphic, Span } from "../records/snapshot.ts";
import { DiagramToolHost, DiagramToolbar, type ViewportTool } from "./DiagramToolbar.tsx";
import { type FollowPositions, followPoint, nearestBlock } from "./follow.ts";
import { useDiagramColumn } from "./column.ts";
import { DiagramReadout } from "./DiagramReadout.tsx";
import { FitSelection } from "./fit-selection.ts";
import { EditorOpenReport } from "./editor-open.ts";
import { authoringCount } from "./toolbar.ts";
import { type ScaleSource, ScaleStore, restTimer } from "./drawing-scale.tsx";
import "./diagram-viewport.css";
import {
  type Anchor,
  type Bounds,
  type Box,
  type Point,
  INITIAL_BOUNDS,
  MIN_SCALE,
  ZOOM_STEP,
  boxOf,
  fit,
  followAnchor,
  growForExtents,
  growForScroll,
  initialAnchor,
  placeAnchor,
  revealScroll,
  sameBounds,
  scaleBy,
  visibleArea,
  wheelHorizontalScroll,
  wheelZoomFactor,
  worldAt,
  zoomAnchor,
} from "./viewport.ts";

export interface ViewportWorld {
  readonly bounds: Bounds;
  /** The scale, changed without rendering the drawing again. */
  readonly scale: ScaleSource;
  /** Whether the primary button pans (pan tool or Space held): the drawing's gestures stand aside. */
  readonly panning: boolean;
}

export interface DiagramViewportProps {
  /** Bundle-context document and view id: a new key resets scale, bounds and memory. */
  readonly scope: string;
  /** Whether the view is a state machine (the toolbar then offers its properties). */
  readonly isFsm?: boolean;
  readonly onProperties?: () => void;
  /** Whether an editor of the canvas is open (the toolbar's pop-up then closes). */
  readonly editorOpen?: boolean;
  /**
   * The shown view and the source caret's byte offset: a view too large to open at scale 1 opens on the
   * caret's object, and while `active` the viewport keeps that object in view as the caret moves.
   */
  readonly follow?: { readonly view: Graphic; readonly offset: number; readonly active: boolean };
  /** The diagram lies blended under the source: nothing covers its left, and the region is not chased. */
  readonly background?: boolean;
  /** In background mode, whether the drawing takes input; without it the viewport is inert. */
  readonly interactive?: boolean;
  /** Analysis is not current: the readout stays away. */
  readonly stale?: boolean;
  /** The document revision the view belongs to: a new one re-reads the object under the pointer. */
  readonly revision?: number;
  /** The node id of the region holding the source caret: its block is brought into view. */
  readonly focusedRegion?: string | null;
  /** Told the span of the block nearest the middle after a pan of more than 4 pixels (not while stale). */
  readonly onPanned?: (span: Span) => void;
  readonly children: (
    world: ViewportWorld,
    onExtents: (extents: readonly Box[], positions?: FollowPositions) => void,
    onExtraCount: (count: number) => void,
  ) => ReactNode;
}

interface State {
  readonly scope: string;
  readonly bounds: Bounds;
  readonly scale: number;
  readonly minimum: number;
  readonly extents: readonly Box[] | null;
  readonly positions: FollowPositions | null;
  /** Whether the view has had its first placement. */
  readonly placed: boolean;
}

const fresh = (scope: string): State => ({ scope, bounds: INITIAL_BOUNDS, scale: 1, minimum: MIN_SCALE, extents: null, positions: null, placed: false });

/**
 * What the drawing element is laid out and scrolled at while a zoom shows it at another scale through
 * a transform: the zoom's placement waits for the zoom to come to rest.
 */
interface Deferred {
  readonly scrollLeft: number;
  readonly scrollTop: number;
  readonly bounds: Bounds;
  readonly scale: number;
  /** Where the untransformed drawing starts in the scrolled content. */
  readonly offset: Point;
}

interface Pan {
  readonly x: number;
  readonly y: number;
  readonly scrollLeft: number;
  readonly scrollTop: number;
}

/**
 * Scrolls to both positions in one step: each scroll of a viewport that is not on its own layer can
 * cost a walk of the whole drawing, and setting left and top apart pays it twice.
 */
function scrollViewport(el: HTMLElement, left: number, top: number): void {
  if (typeof el.scrollTo === "function") el.scrollTo({ left, top, behavior: "instant" });
  else {
    el.scrollLeft = left;
    el.scrollTop = top;
  }
}

/**
 * What a zoom under way transforms: the drawing's own box around its SVG where the drawing has one
 * (clipped to the untransformed size, so that a step changes neither the scroll range nor the page's
 * layout), else the SVG itself.
 */
function zoomLayer(el: HTMLElement | null): HTMLElement | SVGSVGElement | null {
  const svg = el?.querySelector<SVGSVGElement>("svg.diagram-drawing") ?? null;
  const box = svg?.parentElement;
  return box?.classList.contains("diagram-drawing-zoom") ? box : svg;
}

/**
 * The toolbar among the frame's own children. A selector query would walk the whole drawing before it
 * (the toolbar follows the viewport), tens of thousands of elements at every zoom step on a large view.
 */
function toolbarOf(frame: HTMLElement | null): Element | null {
  for (let child = frame?.lastElementChild ?? null; child !== null; child = child.previousElementSibling)
    if (child.classList.contains("diagram-view-actions")) return child;
  return null;
}

/**
 * Extents from which a view's first placement waits for the browser's own layout of its drawing:
 * read in the commit that mounts tens of thousands of elements, the viewport's size and place have
 * the browser lay them all out inside that task, ahead of the frame that lays them out anyway.
 */
export const LARGE_PLACEMENT = 64;

/**
 * Waits for the viewport's first layout with a size: a resize observer is told after the browser's
 * layout, where reading sizes and places costs nothing, and whatever it changes is laid out before
 * that frame paints.
 */
class AfterLayout {
  #observer: ResizeObserver | null = null;
  #ready = false;

  constructor(private readonly onReady: () => void) {}

  /** Whether the viewport has been laid out since the wait began; if not, the wait begins. */
  ready(el: HTMLElement): boolean {
    if (this.#ready || typeof ResizeObserver !== "function") return true;
    if (this.#observer === null) {
      this.#observer = new ResizeObserver(() => {
        // A hidden viewport waits on until it is shown.
        if (this.#ready || el.clientWidth === 0 || el.clientHeight === 0) return;
        this.#ready = true;
        this.onReady();
      });
      this.#observer.observe(el);
    }
    return false;
  }

  /** Ends a wait, so that the next view waits for its own layout. */
  stop(): void {
    this.#observer?.disconnect();
    this.#observer = null;
    this.#ready = false;
  }
}

/** The transform the drawing's box holds between gestures. */
const IDENTITY = "translate(0px, 0px) scale(1)";

const formField = (target: EventTarget | null) =>
  target instanceof HTMLElement && target.closest("input, textarea, select, [contenteditable='true']") !== null;

export function DiagramViewport(props: DiagramViewportProps): ReactElement {
  const { scope, isFsm = false, onProperties, editorOpen: hostEditorOpen = false, follow, onPanned, focusedRegion = null, background = false, interactive = true, stale = false, revision = 0, children } = props;
  const { splitterDragging } = useDiagramColumn();
  // Editors the host opens, or the canvas inside.
  const [canvasEditorOpen, setCanvasEditorOpen] = useState(false);
  const editorOpen = hostEditorOpen || canvasEditorOpen;
  const [state, setState] = useState<State>(() => fresh(scope));
  const current = state.scope === scope ? state : fresh(scope);
  if (current !== state) setState(current);
  const [tool, setTool] = useState<ViewportTool>("select");
  const [host, setHost] = useState<HTMLElement | null>(null);
  const [extraCount, setExtraCount] = useState(0);
  // Buttons the canvas shows outside the host ("HDL block views"), as it reports them.
  const [outside, setOutside] = useState(0);
  const labels = usePreferences().diagram.toolLabels;
  const frame = useRef<HTMLDivElement | null>(null);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const element = useRef<HTMLDivElement | null>(null);
  const [viewportElement, setViewportElement] = useState<HTMLDivElement | null>(null);
  const attachViewport = useCallback((el: HTMLDivElement | null) => {
    element.current = el;
    setViewportElement(el);
  }, []);
  const anchor = useRef<Anchor | null>(null);
  // Where the last placement scrolled to. Its own scroll event does not grow the bounds: the placement
  // grew them to hold what it shows, and a fit, whose drawing is all in view, is always near an edge;
  // growing there would lay the whole drawing out again in the next frame.
  const placedAt = useRef<{ readonly left: number; readonly top: number } | null>(null);
  const pan = useRef<Pan | null>(null);
  const stateRef = useRef(current);
  stateRef.current = current;
  // The state a step leaves is read by the next step at once: two wheel notches before the viewport
  // renders again both count, the second building on the first.
  const update = useCallback((next: State) => {
    stateRef.current = next;
    setState(next);
  }, []);
  const scaleStore = useMemo(() => new ScaleStore(current.scale), []);
  const backgroundRef = useRef(background);
  backgroundRef.current = background;

  // Where the drawing starts inside the scrolled content: the canvas's controls above it push it down.
  // Viewport pixels become drawing pixels by taking this off before they meet world points.
  const drawingOffset = useCallback((): Point => {
    // A zoom under way moves the drawing's box on screen, not in the content.
    if (deferred.current !== null) return deferred.current.offset;
    const el = element.current;
    const svg = el?.querySelector("svg.diagram-drawing");
    if (!el || !svg) return { x: 0, y: 0 };
    const a = svg.getBoundingClientRect();
    const b = el.getBoundingClientRect();
    return { x: a.left - b.left - el.clientLeft + el.scrollLeft, y: a.top - b.top - el.clientTop + el.scrollTop };
  }, []);

  // A zoom (wheel, toolbar or fit) shows its steps through a transform of the drawing and is placed once
  // at rest: laying a large drawing out at each step, and scrolling under it, takes longer than a frame.
  const deferred = useRef<Deferred | null>(null);
  // The zoom's transform held as an animation of the drawing's box, at identity between gestures.
  const held = useRef<{ readonly animation: Animation; readonly layer: Element } | null>(null);
  // A box held by an animation stays on its own layer, recorded whole: the first step of a gesture
  // then only changes the animation's keyframes, where taking the layer at that step would record
  // the whole drawing and wait for the compositor to take it, hundreds of milliseconds on a large view,
  // and a pan never brings an unrecorded part near the screen. Without such a box, none is held.
  const hold = useCallback((layer: HTMLElement | SVGSVGElement | null): Animation | null => {
    const h = held.current;
    if (h !== null && h.layer === layer) return h.animation;
    h?.animation.cancel();
    held.current = null;
    if (layer === null || !layer.parentElement?.classList.contains("diagram-drawing-clip") || typeof layer.animate !== "function") return null;
    const animation = layer.animate([{ transform: IDENTITY }, { transform: IDENTITY }], { duration: 1000, iterations: Infinity });
    // Paused between gestures: the box stays held, and a running animation that changes nothing
    // would have the browser work out its style again at every frame of the page.
    animation.pause();
    held.current = { animation, layer };
    return animation;
  }, []);
  useLayoutEffect(() => () => void hold(null), [hold]);
  const zoomStep = useRef(false);
  const settled = useRef<() => void>(() => {});
  const settle = useMemo(() => restTimer(() => settled.current()), []);

  const visible = useCallback(() => {
    const el = element.current!;
    // The bottom strip: the scroll bar, or the toolbar where it overlaps the viewport.
    const rect = el.getBoundingClientRect();
    const bar = toolbarOf(frame.current)?.getBoundingClientRect();
    const covered = bar && bar.top < rect.bottom && bar.bottom > rect.top ? rect.bottom - bar.top + 8 : 0;
    // The left strip: where the source column covers the viewport's run under it.
    const left = backgroundRef.current ? 0 : (frame.current?.getBoundingClientRect().left ?? rect.left) - rect.left;
    // The top strip: the canvas's controls above the drawing while they are scrolled into view; the
    // drawing's own top edge marks where it starts.
    const top = el.querySelector("svg.diagram-drawing") === null ? 0 : drawingOffset().y - el.scrollTop;
    return visibleArea(el.clientWidth, el.clientHeight, left, top, Math.max(el.offsetHeight - el.clientHeight, covered));
  }, []);

  const onDrawing = useCallback((a: Anchor): Anchor => {
    const o = drawingOffset();
    return { world: a.world, screen: { x: a.screen.x - o.x, y: a.screen.y - o.y } };
  }, [drawingOffset]);

  const zoomAbout = useCallback((factor: number, screen: { x: number; y: number } | null) => {
    const el = element.current;
    if (el === null) return;
    const s = stateRef.current;
    const next = scaleBy(s.scale, factor, s.minimum);
    if (next === s.scale) return;
    const v = visible();
    const at = screen ?? { x: v.left + v.width / 2, y: v.top + v.height / 2 };
    const o = drawingOffset();
    const point = { x: at.x - o.x, y: at.y - o.y };
    // While a placement is pending the drawing does not yet show the state's scale: the world under
    // the pointer is where that placement will put it.
    const pending = anchor.current;
    const world =
      pending === null
        ? worldAt(s.bounds, s.scale, el.scrollLeft, el.scrollTop, point)
        : { x: pending.world.x + (point.x - pending.screen.x) / s.scale, y: pending.world.y + (point.y - pending.screen.y) / s.scale };
    anchor.current = { screen: point, world };
    update({ ...s, scale: next });
    zoomStep.current = true;
  }, [visible, drawingOffset, update]);

  // The canvas inside registers what its selection fits; without targets everything is fitted.
  const selectionFit = useMemo(() => ({ current: null as (() => Box[]) | null }), []);
  const fitAll = useCallback((selected = false) => {
    const el = element.current;
    const s = stateRef.current;
    if (el === null || s.extents === null || el.clientWidth === 0 || el.clientHeight === 0) return;
    const chosen = selected ? (selectionFit.current?.() ?? []) : [];
    const f = fit(chosen.length > 0 ? chosen : s.extents, visible(), s.minimum);
    if (f === null) return;
    anchor.current = onDrawing(f.anchor);
    update({ ...s, scale: f.scale, minimum: f.minimum });
    zoomStep.current = true;
  }, [visible, selectionFit, onDrawing, update]);

  // The authoring host's buttons count towards the toolbar's widths; the count holds while the host
  // is folded away in the collapsed toolbar.
  useLayoutEffect(() => {
    if (host === null) return;
    const count = () => setExtraCount(authoringCount(host));
    count();
    const observer = new MutationObserver(count);
    // A group's buttons come and go inside it.
    observer.observe(host, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [host]);

  const onExtents = useCallback((extents: readonly Box[], positions?: FollowPositions) => {
    const s = stateRef.current;
    const el = element.current;
    if (s.extents === extents) return;
    const bounds = growForExtents(s.bounds, extents);
    // Growth to the left or top must not move what is shown.
    if (s.placed && el !== null && anchor.current === null && (bounds.left !== s.bounds.left || bounds.top !== s.bounds.top))
      anchor.current = zoomAnchor(s.bounds, s.scale, el.scrollLeft, el.scrollTop, { x: 0, y: 0 });
    update({ ...s, extents, positions: positions ?? null, bounds });
  }, [update]);

  // The drawing's parts drawn at the scale follow each step; the drawing itself is laid out at it by the
  // placement, at once unless a zoom is under way, and then once the zoom has come to rest.
  useLayoutEffect(() => {
    scaleStore.set(current.scale);
  }, [scaleStore, current.scale]);
  const endDeferral = useCallback(() => {
    const layer = zoomLayer(element.current);
    if (layer) {
      layer.style.transform = "";
      layer.style.willChange = "";
    }
    const animation = held.current?.animation;
    const effect = animation?.effect as KeyframeEffect | null | undefined;
    if (effect && typeof effect.setKeyframes === "function") effect.setKeyframes([{ transform: IDENTITY }, { transform: IDENTITY }]);
    animation?.pause();
    deferred.current = null;
    scaleStore.draw();
  }, [scaleStore]);
  settled.current = () => {
    if (deferred.current === null) return;
    // The drawing takes its size and the viewport its place in one task: no frame shows one without the other.
    flushSync(() => {
      endDeferral();
      update({ ...stateRef.current });
    });
  };
  useLayoutEffect(() => () => settle.cancel(), [settle]);
  const laidOut = useMemo(() => new AfterLayout(() => flushSync(() => update({ ...stateRef.current }))), [update]);
  useLayoutEffect(() => () => laidOut.stop(), [laidOut]);

  // Placement after every layout, scale or bounds change.
  useLayoutEffect(() => {
    const el = element.current;
    if (el === null) return;
    const s = current;
    // A view waiting for its drawing waits anew for that drawing's layout.
    if (!s.placed && s.extents === null) laidOut.stop();
    if (!s.placed && s.extents !== null) {
      if (s.extents.length >= LARGE_PLACEMENT && !laidOut.ready(el)) return;
      if (el.clientWidth === 0 || el.clientHeight === 0) return;
      const v = visible();
      const first = initialAnchor(s.extents, v, el.clientWidth);
      // A view too large for scale 1 still opens at scale 1, on the caret's object (else the view's start).
      const target =
        first === null && follow !== undefined && s.positions !== null
          ? followPoint(follow.view, s.positions, follow.offset, el.clientWidth, el.clientHeight) ??
            followPoint(follow.view, s.positions, follow.view.span.start, el.clientWidth, el.clientHeight)
          : null;
      const box = boxOf(s.extents);
      const corner = box === null ? null : { screen: { x: v.left, y: v.top }, world: { x: box.x - 32, y: box.y - 32 } };
      const chosen = first ?? (target === null ? corner : followAnchor(target, target.primary?.x ?? null, v));
      anchor.current = chosen === null ? null : onDrawing(chosen);
      laidOut.stop();
      update({ ...s, placed: true });
      return;
    }
    const a = anchor.current;
    const step = zoomStep.current;
    zoomStep.current = false;
    const layer = zoomLayer(el);
    const animation = hold(layer);
    if (a === null) {
      if (deferred.current === null) scaleStore.draw();
      return;
    }
    // The transformed drawing keeps the detail it was drawn at: far out it would draw far more than is
    // shown, far in it would blur, so such a step is placed at once.
    const ratio = s.scale / (deferred.current?.scale ?? scaleStore.drawn);
    if (step && layer !== null && ratio >= 0.5 && ratio <= 4 && (deferred.current === null || sameBounds(deferred.current.bounds, s.bounds))) {
      const d = (deferred.current ??= { scrollLeft: el.scrollLeft, scrollTop: el.scrollTop, bounds: s.bounds, scale: scaleStore.drawn, offset: drawingOffset() });
      // The anchor's world point under its pixel, where the placement at rest will put it, on the
      // drawing as it is laid out and scrolled now.
      const k = s.scale / d.scale;
      const x = d.scrollLeft + a.screen.x - (a.world.x - d.bounds.left) * s.scale;
      const y = d.scrollTop + a.screen.y - (a.world.y - d.bounds.top) * s.scale;
      // Without a held box the layer is made at the gesture's first step and kept for it: each step
      // then only moves and scales its raster.
      if (animation === null && layer.style.willChange !== "transform") layer.style.willChange = "transform";
      const transform = `translate(${x}px, ${y}px) scale(${k})`;
      layer.style.transform = transform;
      // The step's transform is held by the box's animation too: the browser then changes the scale on
      // its compositor alone, where a plain new transform would have it work out the page's layers
      // again and record the part brought near the screen.
      const effect = animation?.effect as KeyframeEffect | null | undefined;
      if (effect && typeof effect.setKeyframes === "function") effect.setKeyframes([{ transform }, { transform }]);
      if (animation !== null && animation.playState === "paused") animation.play();
      settle.poke();
      return;
    }
    // The viewport's size is read before the drawing takes its scale: read after, it would have the
    // browser lay the whole drawing out for the old bounds, and then again for the bounds grown here.
    const placed = placeAnchor(s.bounds, s.scale, a, el.clientWidth, el.clientHeight);
    if (deferred.current !== null) endDeferral();
    scaleStore.draw();
    if (!sameBounds(placed.bounds, s.bounds)) {
      update({ ...s, bounds: placed.bounds });
      return;
    }
    anchor.current = null;
    scrollViewport(el, placed.scrollLeft, placed.scrollTop);
    placedAt.current = { left: el.scrollLeft, top: el.scrollTop };
  });

  // Following the caret: its object at 72 % of the width and half the height, on every move of the
  // caret, new layout or resize; never while a pan runs.
  const [size, setSize] = useState("");
  const following = follow?.active === true && !splitterDragging && !editorOpen;
  useLayoutEffect(() => {
    const el = element.current;
    if (!following || el === null) return;
    const observer = new ResizeObserver(() => setSize(`${el.clientWidth}x${el.clientHeight}`));
    observer.observe(el);
    return () => observer.disconnect();
  }, [following]);
  const followView = follow?.view;
  const followOffset = follow?.offset;
  useLayoutEffect(() => {
    const el = element.current;
    const s = stateRef.current;
    if (!following || followView === undefined || followOffset === undefined || el === null || pan.current !== null) return;
    if (!s.placed || s.positions === null) return;
    const t = followPoint(followView, s.positions, followOffset, el.clientWidth, el.clientHeight);
    if (t === null) return;
    anchor.current = onDrawing({ screen: { x: 0.72 * el.clientWidth, y: el.clientHeight / 2 }, world: { x: t.x, y: t.y } });
    update({ ...s, scale: t.scale });
  }, [following, followView, followOffset, current.positions, current.placed, size]);

  // The focused region's block comes into view when the region or the view changes.
  const hasPositions = current.positions !== null;
  useLayoutEffect(() => {
    const el = element.current;
    const s = stateRef.current;
    if (focusedRegion === null || background || el === null || !s.placed || anchor.current !== null) return;
    const b = s.positions?.blocks.get(focusedRegion);
    if (b === undefined) return;
    const box = { x: b.x - b.width / 2, y: b.y - b.height / 2, width: b.width, height: b.height };
    const v = visible();
    const o = drawingOffset();
    const to = revealScroll(s.bounds, s.scale, box, el.scrollLeft, el.scrollTop, { ...v, left: v.left - o.x, top: v.top - o.y });
    scrollViewport(el, to.x, to.y);
  }, [focusedRegion, scope, current.placed, hasPositions, visible, background]);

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

  // The horizontal bar under the viewport: as wide a scroll range as the viewport's, each following
  // the other. Its range and the scroll padding are taken when the viewport or the drawing changes
  // size, after layout, and written straight to the elements: a zoom lays the page out once.
  const bar = useRef<HTMLDivElement | null>(null);
  const barContent = useRef<HTMLDivElement | null>(null);
  // Where the bar was last put to follow the viewport. A scroll event of the bar reports its position
  // when the engine next renders, which WebKit may do only after the viewport has been placed again:
  // an event that finds the bar still where it was put is that echo, not a move of the bar, and must
  // not carry its old position back to the viewport.
  const barFollowed = useRef<number | null>(null);
  const followViewport = useCallback(() => {
    const el = element.current;
    const b = bar.current;
    if (el === null || b === null || Math.abs(b.scrollLeft - el.scrollLeft) <= 0.5) return;
    b.scrollLeft = el.scrollLeft;
    barFollowed.current = b.scrollLeft;
  }, []);
  useLayoutEffect(() => {
    const el = element.current;
    if (el === null) return;
    let padding = "";
    const measure = () => {
      const range = Math.max(0, el.scrollWidth - el.clientWidth);
      const width = `calc(100% + ${range}px)`;
      if (barContent.current !== null && barContent.current.style.width !== width) barContent.current.style.width = width;
      const v = visible();
      const next = `${v.top}px 0px ${Math.max(0, el.clientHeight - v.top - v.height)}px ${v.left}px`;
      if (next !== padding) el.style.scrollPadding = padding = next;
      followViewport();
    };
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    // The drawing's size sets the scroll range; it is replaced when the view changes.
    let drawing: Element | null = null;
    const watchContent = () => {
      const next = el.querySelector("svg.diagram-drawing") ?? el.firstElementChild;
      if (next === drawing) return;
      if (drawing !== null) observer.unobserve(drawing);
      drawing = next;
      if (drawing !== null) observer.observe(drawing);
    };
    watchContent();
    const children = new MutationObserver(watchContent);
    children.observe(el, { childList: true, subtree: true });
    return () => {
      observer.disconnect();
      children.disconnect();
    };
  }, [visible, followViewport]);
  const onBarScroll = () => {
    const el = element.current;
    const b = bar.current;
    if (el === null || b === null) return;
    const followed = barFollowed.current;
    barFollowed.current = null;
    if (followed !== null && Math.abs(b.scrollLeft - followed) <= 0.5) {
      // The echo of following: the viewport stays, and the bar catches up with it if it has moved since.
      followViewport();
      return;
    }
    if (Math.abs(b.scrollLeft - el.scrollLeft) > 0.5) el.scrollLeft = b.scrollLeft;
  };

  const onScroll = () => {
    const el = element.current;
    followViewport();
    const d = deferred.current;
    const a = anchor.current;
    if (el !== null && d !== null && a !== null) {
      // Scrolled while a zoom waits: what is shown moved with the drawing's box, and so does the anchor.
      const dx = el.scrollLeft - d.scrollLeft;
      const dy = el.scrollTop - d.scrollTop;
      if (dx === 0 && dy === 0) return;
      anchor.current = { world: a.world, screen: { x: a.screen.x - dx, y: a.screen.y - dy } };
      deferred.current = { ...d, scrollLeft: el.scrollLeft, scrollTop: el.scrollTop };
      settle.poke();
      return;
    }
    if (el === null || anchor.current !== null || pan.current !== null) return;
    const placed = placedAt.current;
    placedAt.current = null;
    if (placed !== null && Math.abs(el.scrollLeft - placed.left) <= 0.5 && Math.abs(el.scrollTop - placed.top) <= 0.5) return;
    const s = stateRef.current;
    const grown = growForScroll(s.bounds, el.scrollLeft, el.scrollTop, el.clientWidth, el.clientHeight, s.scale);
    if (sameBounds(grown, s.bounds)) return;
    // Growth to the left or top must not move what is shown.
    anchor.current = zoomAnchor(s.bounds, s.scale, el.scrollLeft, el.scrollTop, { x: 0, y: 0 });
    update({ ...s, bounds: grown });
  };

  const panning = tool === "pan" || spaceHeld;
  // The drawing renders again for new bounds or tool, never for a scale alone.
  const world = useMemo(() => ({ bounds: current.bounds, scale: scaleStore, panning }), [current.bounds, scaleStore, panning]);
  const drawing = useMemo(() => children(world, onExtents, setOutside), [children, world, onExtents]);
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (formField(e.target)) return;
    if (!(e.button === 1 || (e.button === 0 && panning))) return;
    // A pan starts from the zoom's place.
    settle.cancel();
    settled.current();
    const el = element.current!;
    pan.current = { x: e.clientX, y: e.clientY, scrollLeft: el.scrollLeft, scrollTop: el.scrollTop };
    el.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const p = pan.current;
    if (p === null) return;
    const el = element.current!;
    scrollViewport(el, p.scrollLeft - (e.clientX - p.x), p.scrollTop - (e.clientY - p.y));
  };
  const endPan = () => {
    if (pan.current === null) return;
    pan.current = null;
    onScroll();
  };
  const releasePan = (e: PointerEvent<HTMLDivElement>) => {
    const p = pan.current;
    endPan();
    const el = element.current;
    const s = stateRef.current;
    if (p === null || el === null || onPanned === undefined || follow === undefined || s.positions === null) return;
    if (Math.hypot(e.clientX - p.x, e.clientY - p.y) <= 4) return;
    const v = visible();
    const o = drawingOffset();
    const middle = worldAt(s.bounds, s.scale, el.scrollLeft, el.scrollTop, { x: v.left + v.width / 2 - o.x, y: v.top + v.height / 2 - o.y });
    const block = nearestBlock(follow.view, s.positions, middle);
    if (block !== null) onPanned(block.span);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (formField(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "v" || e.key === "V") setTool("select");
    else if (e.key === "h" || e.key === "H") setTool("pan");
    else if (e.key === "f" || e.key === "F") fitAll(true);
    else if (e.key === " ") {
      setSpaceHeld(true);
      e.preventDefault();
    }
  };
  const onKeyUp = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === " ") setSpaceHeld(false);
  };

  return (
    <div ref={frame} className="diagram-viewport-frame">
      <div
        ref={attachViewport}
        className={`schematic-viewport ${panning ? "pan-tool" : "selection-tool"}`}
        inert={background && !interactive}
        data-scale={current.scale}
        onScroll={onScroll}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={releasePan}
        onPointerCancel={endPan}
        onLostPointerCapture={endPan}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onBlur={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setSpaceHeld(false);
        }}
      >
        <EditorOpenReport.Provider value={setCanvasEditorOpen}>
          <FitSelection.Provider value={selectionFit}>
            <DiagramToolHost.Provider value={host}>{drawing}</DiagramToolHost.Provider>
          </FitSelection.Provider>
        </EditorOpenReport.Provider>
      </div>
      <div ref={bar} className="diagram-horizontal-scroll" tabIndex={0} aria-label="Diagram horizontal scroll" onScroll={onBarScroll}>
        <div ref={barContent} />
      </div>
      <DiagramReadout
        viewport={viewportElement}
        visibleBounds={visible}
        enabled={!stale && !splitterDragging && !(background && !interactive)}
        scale={current.scale}
        revision={revision}
      />
      <DiagramToolbar
        tool={tool}
        scale={current.scale}
        minimumScale={current.minimum}
        extraCount={extraCount + outside}
        labels={labels}
        editorOpen={editorOpen}
        isFsm={isFsm}
        {...(onProperties ? { onProperties } : {})}
        onToolHost={setHost}
        onTool={setTool}
        onZoom={(direction) => zoomAbout(direction === "in" ? ZOOM_STEP : 1 / ZOOM_STEP, null)}
        onFit={() => fitAll(false)}
      />
    </div>
  );
}
