// The viewport's gestures under happy-dom: Ctrl+wheel zooms within the limits and ignores bad deltas,
// "H" and "V" switch the tool, a new scope resets the scale, and the horizontal bar follows the viewport.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DiagramViewport, LARGE_PLACEMENT, type ViewportWorld } from "../src/diagram/DiagramViewport.tsx";
import { type ReactElement, useRef } from "react";
import { AT_REST, restTimer, ScaleStore, type ScaleSource, TEXTS_QUIET, useDrawingSize, useScaleSource } from "../src/diagram/drawing-scale.tsx";
import type { Bounds, Box } from "../src/diagram/viewport.ts";
import { keepElementProperties, sizeElements } from "./support/element-size.ts";
import { ScaledDrawing } from "./support/scaled-drawing.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

async function show(scope: string, react = createRoot(document.body.appendChild(document.createElement("div"))), className?: string, boxed = false) {
  await act(async () =>
    react.render(
      <DiagramViewport scope={scope}>
        {(world) => <ScaledDrawing world={world} boxed={boxed} {...(className ? { className } : {})} />}
      </DiagramViewport>,
    ),
  );
  unmount = () => act(() => react.unmount());
  return react;
}

const viewport = () => document.querySelector<HTMLElement>(".schematic-viewport")!;
// The modifier keys and the pointer are set by hand: happy-dom's WheelEvent leaves them out.
const wheel = (init: WheelEventInit) =>
  act(async () => {
    const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
    for (const k of ["ctrlKey", "metaKey", "shiftKey"] as const) Object.defineProperty(e, k, { value: init[k] === true });
    for (const k of ["clientX", "clientY"] as const) if (init[k] !== undefined) Object.defineProperty(e, k, { value: init[k] });
    viewport().dispatchEvent(e);
  });
const key = (k: string) => act(async () => void viewport().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("viewport gestures", () => {
  it("zooms with Ctrl+wheel between 25 % and 300 % and ignores deltas that are not numbers", async () => {
    const react = await show("a.sv:view");
    await wheel({ ctrlKey: true, deltaY: -100 });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.2), 9);
    await wheel({ ctrlKey: true, deltaY: Number.NaN });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.2), 9);
    await wheel({ ctrlKey: true, deltaY: -1e9 });
    expect(viewport().dataset.scale).toBe("3");
    await wheel({ metaKey: true, deltaY: 1e9 });
    expect(viewport().dataset.scale).toBe("0.25");
    // The drawing is drawn at the scale over world bounds that only grew.
    const width = Number(document.querySelector(".drawing")!.getAttribute("width"));
    expect(width).toBeLessThan(2304);
    expect(width / 0.25).toBeGreaterThanOrEqual(2304);
    // Another view starts again at scale 1.
    await show("a.sv:other", react);
    expect(viewport().dataset.scale).toBe("1");
  });

  it("counts every notch of a wheel burst that comes before the viewport renders again", async () => {
    await show("a.sv:view");
    await act(async () => {
      for (let i = 0; i < 3; i++) {
        const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -100 });
        Object.defineProperty(e, "ctrlKey", { value: true });
        viewport().dispatchEvent(e);
      }
    });
    expect(Number(viewport().dataset.scale)).toBeCloseTo(Math.exp(0.6), 9);
  });

  it("chooses the pan tool with H and the select tool with V", async () => {
    await show("a.sv:view");
    expect(viewport().classList.contains("selection-tool")).toBe(true);
    await key("h");
    expect(viewport().classList.contains("pan-tool")).toBe(true);
    await key("V");
    expect(viewport().classList.contains("selection-tool")).toBe(true);
  });

  it("keeps what is shown in place when a new layout grows the bounds to the left", async () => {
    let report: (extents: readonly { x: number; y: number; width: number; height: number }[]) => void = () => {};
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    const render = () =>
      act(async () =>
        react.render(
          <DiagramViewport scope="a.sv:view">
            {(world, onExtents) => {
              report = onExtents;
              return <svg className="drawing" data-left={world.bounds.left} />;
            }}
          </DiagramViewport>,
        ),
      );
    // happy-dom lays nothing out: give the viewport a size so that the view is placed.
    const unsize = sizeElements(600, 600);
    await render();
    unmount = () => {
      unsize();
      act(() => react.unmount());
    };
    await act(async () => report([{ x: 0, y: 0, width: 100, height: 100 }]));
    // The first placement right-aligns the box, growing the bounds to -1024 to make room on the left.
    expect(document.querySelector(".drawing")!.getAttribute("data-left")).toBe("-1024");
    viewport().scrollLeft = 300;
    await act(async () => report([{ x: -1000, y: 0, width: 100, height: 100 }]));
    expect(document.querySelector(".drawing")!.getAttribute("data-left")).toBe(String(-1128));
    expect(viewport().scrollLeft).toBe(300 + (1128 - 1024));
  });

  it("grows the bounds when the user scrolls near an edge, not at the scroll a fit's placement makes", async () => {
    let report: (extents: readonly { x: number; y: number; width: number; height: number }[]) => void = () => {};
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    const unsize = sizeElements(600, 600);
    await act(async () =>
      react.render(
        <DiagramViewport scope="a.sv:view">
          {(world, onExtents) => {
            report = onExtents;
            const b = world.bounds;
            return <svg className="drawing" data-bounds={[b.left, b.top, b.right, b.bottom].join(" ")} />;
          }}
        </DiagramViewport>,
      ),
    );
    unmount = () => {
      unsize();
      act(() => react.unmount());
    };
    const bounds = () => document.querySelector(".drawing")!.getAttribute("data-bounds")!.split(" ").map(Number);
    const scrolled = () => act(async () => void viewport().dispatchEvent(new Event("scroll")));
    await act(async () => report([{ x: 0, y: 0, width: 4000, height: 3000 }]));
    await act(async () => void document.querySelector<HTMLButtonElement>('button[data-action="fit"]')!.click());
    expect(Number(viewport().getAttribute("data-scale"))).toBeLessThan(0.25);
    const placed = bounds();
    const at = [viewport().scrollLeft, viewport().scrollTop];
    // The whole drawing is in view, so every edge is near: the placement's own scroll leaves the bounds.
    await scrolled();
    expect(bounds()).toEqual(placed);
    expect([viewport().scrollLeft, viewport().scrollTop]).toEqual(at);
    // The user's scroll to the left edge adds 1024 there (and to the other edges it comes near).
    viewport().scrollLeft = 0;
    await scrolled();
    expect(bounds()[0]).toBe(placed[0]! - 1024);
  });

  it("lays the drawing out once when a fit draws it at a new scale and grows the bounds", async () => {
    let report: (extents: readonly { x: number; y: number; width: number; height: number }[]) => void = () => {};
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    // A model of the browser's layout: reading a size or scrolling after the drawing's size or view
    // box changed lays the drawing out.
    let dirty = false;
    let layouts = 0;
    const read = () => {
      if (dirty) layouts++;
      dirty = false;
    };
    const restoreSizes = keepElementProperties(["clientWidth", "clientHeight", "scrollLeft", "scrollTop"]);
    const saved = (["clientWidth", "clientHeight", "scrollLeft", "scrollTop"] as const).map((k) => [k, Object.getOwnPropertyDescriptor(Element.prototype, k) ?? Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const);
    for (const k of ["clientWidth", "clientHeight"] as const) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => (read(), 600) });
    for (const [k, d] of saved.slice(2)) {
      Object.defineProperty(HTMLElement.prototype, k, {
        configurable: true,
        get(this: HTMLElement) { read(); return d!.get!.call(this); },
        set(this: HTMLElement, v: number) { read(); d!.set!.call(this, v); },
      });
    }
    const scrollTo = HTMLElement.prototype.scrollTo;
    HTMLElement.prototype.scrollTo = function (this: HTMLElement, ...args: unknown[]) {
      read();
      return (scrollTo as (...a: unknown[]) => void).apply(this, args);
    };
    const size = (el: SVGSVGElement | null) => {
      if (el === null || (el as { watched?: true }).watched) return;
      (el as { watched?: true }).watched = true;
      const set = el.setAttribute.bind(el);
      el.setAttribute = (name: string, value: string) => {
        if (["width", "height", "viewBox"].includes(name) && el.getAttribute(name) !== value) dirty = true;
        set(name, value);
      };
    };
    await act(async () =>
      react.render(
        <DiagramViewport scope="a.sv:view">
          {(world, onExtents) => {
            report = onExtents;
            return <Watched world={world} watch={size} />;
          }}
        </DiagramViewport>,
      ),
    );
    unmount = () => {
      restoreSizes();
      HTMLElement.prototype.scrollTo = scrollTo;
      act(() => react.unmount());
    };
    await act(async () => report([{ x: 0, y: 0, width: 4000, height: 3000 }]));
    const before = document.querySelector("svg")!.getAttribute("viewBox");
    layouts = 0;
    await act(async () => void document.querySelector<HTMLButtonElement>('button[data-action="fit"]')!.click());
    expect(Number(viewport().getAttribute("data-scale"))).toBeLessThan(0.25);
    expect(document.querySelector("svg")!.getAttribute("viewBox"), "the fit grew the bounds").not.toBe(before);
    expect(layouts).toBe(1);
  });

  it("places a large view first once the browser has laid it out, reading nothing in the commit that mounts it, where a small one is placed at once", async () => {
    // The browser's resize observers, told by hand where the browser would tell them after its layout.
    type Watcher = { callback: ResizeObserverCallback; targets: Set<Element>; observer: ResizeObserver };
    const observers = new Set<Watcher>();
    class Observer {
      readonly entry;
      constructor(callback: ResizeObserverCallback) {
        this.entry = { callback, targets: new Set<Element>(), observer: this as unknown as ResizeObserver };
        observers.add(this.entry);
      }
      observe(target: Element) { this.entry.targets.add(target); }
      unobserve(target: Element) { this.entry.targets.delete(target); }
      disconnect() { this.entry.targets.clear(); }
    }
    vi.stubGlobal("ResizeObserver", Observer);
    const watching = (el: Element) => [...observers].filter((o) => o.targets.has(el));
    // Only the wait's own observer is told: any other would re-render the viewport and place it anyway.
    const laidOut = (wait: Watcher | undefined) =>
      act(async () => {
        if (wait !== undefined && wait.targets.size > 0)
          wait.callback([...wait.targets].map((target) => ({ target }) as ResizeObserverEntry), wait.observer);
      });
    // Sizes and places of the viewport read, counted: each would lay out a drawing just mounted.
    let width = 600;
    let reads = 0;
    const counted = (el: Element) => el.closest(".diagram-viewport-frame") !== null && !el.closest("svg");
    const rect = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      if (counted(this)) reads++;
      return rect.call(this);
    };
    const restoreSizes = keepElementProperties(["clientWidth", "clientHeight"]);
    for (const k of ["clientWidth", "clientHeight"] as const)
      Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get(this: HTMLElement) { if (counted(this)) reads++; return width; } });
    const shownAfter = async (extents: readonly Box[], hidden: boolean) => {
      let report: (extents: readonly Box[]) => void = () => {};
      const react = createRoot(document.body.appendChild(document.createElement("div")));
      await act(async () =>
        react.render(
          <DiagramViewport scope="a.sv:view">
            {(world, onExtents) => {
              report = onExtents;
              const b = world.bounds;
              return <svg className="drawing diagram-drawing" data-bounds={[b.left, b.top, b.right, b.bottom].join(" ")} />;
            }}
          </DiagramViewport>,
        ),
      );
      const placement = () => [document.querySelector(".drawing")!.getAttribute("data-bounds"), viewport().scrollLeft, viewport().scrollTop];
      try {
        const known = new Set(observers);
        const before = watching(viewport()).length;
        reads = 0;
        await act(async () => report(extents));
        const inCommit = reads;
        const atCommit = placement();
        const waits = watching(viewport()).filter((o) => !known.has(o));
        if (hidden) {
          width = 0;
          await laidOut(waits[0]);
          expect(placement(), "a hidden viewport waits").toEqual(atCommit);
          width = 600;
        }
        await laidOut(waits[0]);
        return { inCommit, atCommit, shown: placement(), waits: waits.length, watchers: { before, after: watching(viewport()).length } };
      } finally {
        act(() => react.unmount());
      }
    };
    try {
      // A row of blocks too wide for the viewport, and the same row with one block twice: large.
      const row = Array.from({ length: LARGE_PLACEMENT - 1 }, (_, i) => ({ x: 240 * i, y: 40 * (i % 3), width: 160, height: 80 }));
      const small = await shownAfter(row, false);
      expect(small.inCommit).toBeGreaterThan(0);
      expect(small.waits, "a small view waits for nothing").toBe(0);
      expect(small.shown).toEqual(small.atCommit);
      for (const hidden of [false, true]) {
        const large = await shownAfter([...row, row[0]!], hidden);
        expect(large.inCommit, "the commit that mounts a large drawing reads no size").toBe(0);
        expect(large.waits, "one observer waits for the layout").toBe(1);
        expect(large.atCommit, "not placed before the browser has laid the drawing out").not.toEqual(small.shown);
        expect(large.shown, "placed as a small view is placed at once").toEqual(small.shown);
        expect(large.watchers.after, "the wait ends with the placement").toBe(large.watchers.before);
      }
    } finally {
      Element.prototype.getBoundingClientRect = rect;
      restoreSizes();
      vi.unstubAllGlobals();
    }
  });

  it("keeps the viewport where it was placed when the bar's scroll event comes late, and follows a move of the bar", async () => {
    await show("a.sv:view");
    const bar = document.querySelector<HTMLElement>(".diagram-horizontal-scroll")!;
    const scrolled = (el: HTMLElement) => act(async () => void el.dispatchEvent(new Event("scroll")));
    viewport().scrollLeft = 313;
    await scrolled(viewport());
    expect(bar.scrollLeft).toBe(313);
    // The viewport is placed again before the engine reports the bar's scroll to 313.
    viewport().scrollLeft = 1133;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
    expect(bar.scrollLeft).toBe(1133);
    await scrolled(viewport());
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
    // A move of the bar itself moves the viewport, also back to where the viewport was.
    bar.scrollLeft = 600;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(600);
    await scrolled(viewport());
    bar.scrollLeft = 1133;
    await scrolled(bar);
    expect(viewport().scrollLeft).toBe(1133);
  });

  // The canvas's drawing stands in its own boxes, and the zoom transforms the inner one: a transform of
  // the SVG or of a box that is not clipped would change the scroll range and the page's layers at
  // every step. The zoomed box is held by one animation from its first showing, at identity between
  // gestures, so that a gesture's first step does not make the browser take a new layer; through the
  // gesture the animation holds the step's transform. Between gestures it is paused: one running there
  // changes nothing yet has the browser work out the box's style again at every frame of the page.
  it.each([
    ["the drawing itself", false],
    ["the drawing's box", true],
  ])("shows a zoom's steps through a transform of %s and lays the drawing out and places it once, at rest", async (_, boxed) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const unsize = sizeElements(600, 400);
    const held: { cancelled: boolean; frames: Keyframe[]; playState: AnimationPlayState }[] = [];
    const animate = vi.fn((frames: Keyframe[]) => {
      const a = {
        cancelled: false,
        frames,
        playState: "running" as AnimationPlayState,
        cancel: () => void (a.cancelled = true),
        pause: () => void (a.playState = "paused"),
        play: () => void (a.playState = "running"),
        effect: { setKeyframes: (next: Keyframe[]) => void (a.frames = next) },
      };
      held.push(a);
      return a as unknown as Animation;
    });
    const had = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "animate");
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true, writable: true });
    try {
      await show("a.sv:view", undefined, "diagram-drawing", boxed);
      const drawing = document.querySelector<SVGSVGElement>("svg.diagram-drawing")!;
      const svg = boxed ? document.querySelector<HTMLElement>(".diagram-drawing-zoom")! : drawing;
      const identity = "translate(0px, 0px) scale(1)";
      const holding = () => held.map((a) => [a.cancelled, a.playState, a.frames.map((f) => f.transform)]);
      // Boxed, the box is held before any gesture, at identity, paused.
      expect(holding(), "before the gesture").toEqual(boxed ? [[false, "paused", [identity, identity]]] : []);
      const width = () => Number(drawing.getAttribute("width"));
      // Where a world point shows in the viewport: on the drawing as laid out and scrolled, through
      // its transform (translate, then scale about the top-left corner). Bounds start at -256.
      const shown = (p: { x: number; y: number }) => {
        const m = /translate\((-?[\d.e-]+)px, (-?[\d.e-]+)px\) scale\(([\d.e-]+)\)/.exec(svg.style.transform);
        const [tx, ty, k] = m === null ? [0, 0, 1] : [Number(m[1]), Number(m[2]), Number(m[3])];
        const drawn = width() / 2304;
        return { x: (p.x + 256) * drawn * k + tx - viewport().scrollLeft, y: (p.y + 256) * drawn * k + ty - viewport().scrollTop };
      };
      const near = (a: { x: number; y: number }, b: { x: number; y: number }) => {
        expect(a.x).toBeCloseTo(b.x, 6);
        expect(a.y).toBeCloseTo(b.y, 6);
      };
      const points = [{ x: -156, y: -206 }, { x: 300, y: 120 }, { x: 900, y: 700 }];
      type Point = { x: number; y: number };
      // Each step with where it moves a shown point: a notch scales about its pointer, a scroll shifts.
      const notch = (deltaY: number, x: number, y: number) => ({
        run: () => wheel({ ctrlKey: true, deltaY, clientX: x, clientY: y }),
        moves: (q: Point, f: number) => ({ x: x + (q.x - x) * f, y: y + (q.y - y) * f }),
      });
      const steps: [string, { run: () => Promise<void>; moves: (q: Point, f: number) => Point }][] = [
        ["a notch in under the pointer", notch(-100, 100, 50)],
        ["a second notch elsewhere before the first has come to rest", notch(-100, 400, 300)],
        ["a scroll while the zoom waits", {
          run: () => act(async () => {
            viewport().scrollTop = 30;
            viewport().dispatchEvent(new Event("scroll"));
          }),
          moves: (q) => ({ x: q.x, y: q.y - 30 }),
        }],
        ["a notch out", notch(100, 250, 120)],
      ];
      let scale = 1;
      for (const [what, step] of steps) {
        const before = points.map(shown);
        await step.run();
        const next = Number(viewport().dataset.scale);
        // Laid out at scale 1 still; shown at the step's scale, each point moved as the step moves it.
        expect(width(), what).toBe(2304);
        expect(svg.style.transform, what).toContain(`scale(${next})`);
        // Boxed, the one animation of the gesture holds the step's transform.
        expect(holding(), what).toEqual(boxed ? [[false, "running", [svg.style.transform, svg.style.transform]]] : []);
        points.map(shown).forEach((q, i) => near(q, step.moves(before[i]!, next / scale)));
        scale = next;
      }
      expect(scale).toBeCloseTo(Math.exp(0.2), 9);
      expect(drawing.style.transform === "", "the SVG stays untransformed in its box").toBe(boxed);
      expect(held.map((a) => a.cancelled)).toEqual(boxed ? [false] : []);
      if (boxed) expect(animate.mock.contexts[0]).toBe(svg);
      const during = points.map(shown);
      expect([viewport().scrollLeft, viewport().scrollTop]).toEqual([0, 30]);
      // Steps every frame, even slow ones, keep the zoom under way; a frame and AT_REST without one end it.
      await act(async () => void vi.advanceTimersByTime(AT_REST));
      expect(width()).toBe(2304);
      await act(async () => void vi.advanceTimersByTime(AT_REST + 20));
      expect(svg.style.transform).toBe("");
      expect(svg.style.willChange).toBe("");
      // The same animation holds the box at identity again, paused, and keeps it.
      expect(holding(), "at rest").toEqual(boxed ? [[false, "paused", [identity, identity]]] : []);
      expect(width()).toBeCloseTo(2304 * scale, 6);
      points.map(shown).forEach((p, i) => near(p, during[i]!));
      // A pan starts from the zoom's place at once.
      await wheel({ ctrlKey: true, deltaY: -100, clientX: 100, clientY: 50 });
      const waiting = points.map(shown);
      await act(async () => void viewport().dispatchEvent(new PointerEvent("pointerdown", { button: 1, bubbles: true, clientX: 10, clientY: 10 })));
      expect(svg.style.transform).toBe("");
      expect(width()).toBeCloseTo(2304 * Number(viewport().dataset.scale), 6);
      points.map(shown).forEach((p, i) => near(p, waiting[i]!));
      // A step far out is placed at once: the drawing kept at its old detail would draw far more than shown.
      await wheel({ ctrlKey: true, deltaY: 1e9, clientX: 100, clientY: 50 });
      expect(viewport().dataset.scale).toBe("0.25");
      expect(svg.style.transform).toBe("");
      expect(width()).toBeLessThan(2304);
    } finally {
      vi.useRealTimers();
      unsize();
      if (had) Object.defineProperty(HTMLElement.prototype, "animate", had);
      else delete (HTMLElement.prototype as { animate?: unknown }).animate;
    }
  });
});

describe("the rest of a zoom", () => {
  it("comes a frame and AT_REST after the last step, however long the frames between steps take", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const done = vi.fn();
      const rest = restTimer(done);
      // Steps each frame, the frames slower than AT_REST: no rest between them.
      for (let i = 0; i < 5; i++) {
        rest.poke();
        vi.advanceTimersByTime(16);
        rest.poke();
        vi.advanceTimersByTime(AT_REST - 1);
      }
      expect(done).not.toHaveBeenCalled();
      vi.advanceTimersByTime(40);
      expect(done).toHaveBeenCalledTimes(1);
      rest.poke();
      rest.cancel();
      vi.advanceTimersByTime(10 * AT_REST);
      expect(done).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

/** A drawing sized by the viewport's scale and bounds, with a view box over the bounds, handed to `watch` when mounted. */
function Watched({ world, watch }: { world: ViewportWorld; watch: (el: SVGSVGElement | null) => void }): ReactElement {
  const ref = useRef<SVGSVGElement | null>(null);
  const b = world.bounds;
  useDrawingSize(ref, b, world.scale);
  return <svg ref={(el) => { watch(el); ref.current = el; }} className="diagram-drawing" viewBox={`${b.left} ${b.top} ${b.right - b.left} ${b.bottom - b.top}`} />;
}

describe("the drawing's scale rules", () => {
  function Sized({ bounds, source }: { bounds: Bounds; source: ScaleSource }): ReactElement {
    const ref = useRef<SVGSVGElement | null>(null);
    useDrawingSize(ref, bounds, source);
    return <svg ref={ref} />;
  }

  // Texts drawn under half a screen pixel are not painted: the drawing leaves them out of its layout
  // then, and only then; a text that comes or grows at such a scale is looked at again.
  it("leave out the layout of texts only while every one of them is drawn too small to be painted", async () => {
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    unmount = () => act(() => react.unmount());
    const store = new ScaleStore(1);
    const bounds: Bounds = { left: 0, top: 0, right: 400, bottom: 300 };
    function Texts({ sizes }: { sizes: readonly number[] }): ReactElement {
      const ref = useRef<SVGSVGElement | null>(null);
      useDrawingSize(ref, bounds, store);
      return <svg ref={ref}>{sizes.map((size, i) => <text key={i} style={{ fontSize: `${size}px` }}>t</text>)}</svg>;
    }
    let sizes: readonly number[] = [12, 9];
    const render = () => act(async () => react.render(<Texts sizes={sizes} />));
    const drawn = async (scale: number) => {
      await act(async () => {
        store.set(scale);
        store.draw();
      });
    };
    const out = () => document.querySelector("svg")!.hasAttribute("data-texts-unseen");
    await render();
    const cases: [string, () => Promise<void>, boolean][] = [
      ["at scale 1", async () => {}, false],
      ["12 units at 0.05 are 0.6 pixels", () => drawn(0.05), false],
      ["12 units at 0.04 are 0.48 pixels", () => drawn(0.04), true],
      ["a text of 30 units comes: 1.2 pixels", async () => { sizes = [12, 9, 30]; await render(); }, false],
      ["at 0.015 it is 0.45 pixels", () => drawn(0.015), true],
      ["one grows to 40 units: 0.6 pixels", async () => { sizes = [12, 40, 30]; await render(); }, false],
      // One that shrinks back keeps them in until the scale leaves the small ones.
      ["it shrinks back", async () => { sizes = [12, 9, 30]; await render(); }, false],
      ["a zoom back in", () => drawn(0.5), false],
      ["one grows to 60 units while they show", async () => { sizes = [12, 60, 30]; await render(); }, false],
      ["at 0.01 it is 0.6 pixels", () => drawn(0.01), false],
      ["at 0.005 it is 0.3 pixels", () => drawn(0.005), true],
      ["a text of 120 units comes: 0.6 pixels", async () => { sizes = [12, 60, 30, 120]; await render(); }, false],
    ];
    for (const [what, step, expected] of cases) {
      await step();
      expect(out(), what).toBe(expected);
    }
  });

  // A view that a fit could draw that small reads its texts' sizes in idle time after each change,
  // once settled, so that the fit's own frame reads none; a change at the small scale reads only its own.
  it("read the texts' sizes in idle time where a fit could leave them out, and keep them up to date", async () => {
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    const idle = new Map<number, () => void>();
    let handles = 0;
    const g = globalThis as { requestIdleCallback?: unknown; cancelIdleCallback?: unknown };
    const saved = { request: g.requestIdleCallback, cancel: g.cancelIdleCallback };
    g.requestIdleCallback = (run: (d: { timeRemaining(): number }) => void) => {
      idle.set(++handles, () => run({ timeRemaining: () => 50 }));
      return handles;
    };
    g.cancelIdleCallback = (handle: number) => void idle.delete(handle);
    const reads = vi.spyOn(globalThis, "getComputedStyle");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    unmount = () => {
      act(() => react.unmount());
      vi.useRealTimers();
      reads.mockRestore();
      g.requestIdleCallback = saved.request;
      g.cancelIdleCallback = saved.cancel;
    };
    const store = new ScaleStore(1);
    const large: Bounds = { left: 0, top: 0, right: 100_000, bottom: 60_000 };
    function Texts({ sizes, settled, bounds, source }: { sizes: readonly number[]; settled: boolean; bounds: Bounds; source: ScaleSource | number }): ReactElement {
      const ref = useRef<SVGSVGElement | null>(null);
      useDrawingSize(ref, bounds, useScaleSource(source), true, settled);
      return <svg ref={ref}>{sizes.map((size, i) => <text key={i} style={{ fontSize: `${size}px` }}>t</text>)}</svg>;
    }
    let props = { sizes: [12, 9, 30] as readonly number[], settled: true, bounds: large, source: store as ScaleSource | number };
    const render = (change: Partial<typeof props>) => act(async () => react.render(<Texts {...(props = { ...props, ...change })} />));
    const drawn = (scale: number) => act(async () => {
      store.set(scale);
      store.draw();
    });
    // Idle moments run until none is asked for (a slice asks for the next).
    const settle = () => act(async () => {
      vi.advanceTimersByTime(TEXTS_QUIET);
      for (const [handle, run] of idle) {
        idle.delete(handle);
        run();
      }
    });
    const out = () => document.querySelector("svg")!.hasAttribute("data-texts-unseen");
    type Step = [string, () => Promise<unknown>, { out: boolean; reads: "none" | "some" }];
    const cases: Step[] = [
      ["mounted at scale 1, idle: its three texts read", async () => { await render({}); await settle(); }, { out: false, reads: "some" }],
      ["a fit to 0.01: 30 units are 0.3 pixels, nothing read", () => drawn(0.01), { out: true, reads: "none" }],
      ["back at 1, a text grows to 60, idle", async () => { await drawn(1); await render({ sizes: [12, 60, 30] }); await settle(); }, { out: false, reads: "some" }],
      ["at 0.01 it is 0.6 pixels, nothing read", () => drawn(0.01), { out: false, reads: "none" }],
      // One that shrinks at the small scale counts at its old size until the sizes are read again.
      ["it shrinks back at 0.01", () => render({ sizes: [12, 9, 30] }), { out: false, reads: "some" }],
      ["back at 1 and idle: read again", async () => { await drawn(1); await settle(); }, { out: false, reads: "some" }],
      ["at 0.01 the texts are out, nothing read", () => drawn(0.01), { out: true, reads: "none" }],
      // A change in the middle of a gesture is read when needed, not ahead.
      ["at 1 during a drag a text grows to 90", async () => { await drawn(1); await render({ sizes: [12, 90, 30], settled: false }); await settle(); }, { out: false, reads: "none" }],
      ["a fit to 0.005 then reads at once: 0.45 pixels", () => drawn(0.005), { out: true, reads: "some" }],
      // A change in the commit that grows the bounds is followed too, while the observer starts anew.
      ["the bounds grow as a text grows to 150: 0.75 pixels", () => render({ sizes: [12, 150, 30], bounds: { ...large, right: 120_000 } }), { out: false, reads: "some" }],
    ];
    for (const [what, step, expected] of cases) {
      reads.mockClear();
      await step();
      expect({ out: out(), reads: reads.mock.calls.length === 0 ? "none" : "some" }, what).toEqual(expected);
    }
    // Nothing is read ahead for a drawing no fit makes that small, nor for one at a fixed scale.
    await drawn(1);
    for (const change of [{ bounds: { left: 0, top: 0, right: 400, bottom: 300 } }, { bounds: large, source: 1 }]) {
      await render({ ...change, settled: true, sizes: [12, 14] });
      reads.mockClear();
      await settle();
      expect(reads, JSON.stringify(change)).not.toHaveBeenCalled();
    }
  });

  it("follow a new scale once it has held, and are not written again when only the bounds grow", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    unmount = () => act(() => react.unmount());
    try {
      const store = new ScaleStore(1);
      const small: Bounds = { left: 0, top: 0, right: 400, bottom: 300 };
      const grown: Bounds = { left: -1024, top: 0, right: 400, bottom: 1324 };
      const show = (bounds: Bounds, source: ScaleSource = store) => act(async () => react.render(<Sized bounds={bounds} source={source} />));
      const svg = () => document.querySelector("svg")!;
      const sheet = () => document.querySelector<HTMLStyleElement>(`style[data-drawing-scale="${svg().getAttribute("data-drawing")}"]`)!;
      const hitWidth = () => /\.signal-hit[^{]*\{ stroke-width: ([\d.]+)px/.exec(sheet().textContent ?? "")?.[1];
      const rest = () => act(async () => void vi.advanceTimersByTime(AT_REST + 40));
      const writes: MutationRecord[] = [];
      const observer = new MutationObserver((list) => writes.push(...list));

      await show(small);
      expect(hitWidth(), "the first rules at once").toBe("12");
      observer.observe(sheet(), { childList: true, characterData: true, subtree: true });
      await show(grown);
      await rest();
      expect(svg().getAttribute("width")).toBe("1424");
      expect(writes, "bounds that grow at the same scale keep the rules").toEqual([]);

      // A new scale sizes the drawing at once and its rules at rest, also when the bounds grow with it.
      await act(async () => {
        store.set(0.5);
        store.draw();
      });
      await show({ ...grown, right: 1400 });
      expect(svg().getAttribute("width")).toBe("1212");
      expect(hitWidth()).toBe("12");
      await rest();
      expect(hitWidth()).toBe("24");
      const written = writes.length;
      expect(written).toBeGreaterThan(0);
      await show(small);
      await rest();
      expect(writes.length, "bounds that shrink back keep them too").toBe(written);

      // Another scale source (a drawing without a viewport) is ruled at once.
      const fixed: ScaleSource = { current: 2, drawn: 2, subscribe: () => () => {}, subscribeDrawn: () => () => {} };
      await show(small, fixed);
      expect(hitWidth()).toBe("6");
      expect(svg().getAttribute("width")).toBe("800");
    } finally {
      vi.useRealTimers();
    }
  });

  it("wait for a zoom shown through a transform to come to rest, however long it runs", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const react = createRoot(document.body.appendChild(document.createElement("div")));
    unmount = () => act(() => react.unmount());
    try {
      const store = new ScaleStore(1);
      const bounds: Bounds = { left: 0, top: 0, right: 400, bottom: 300 };
      await act(async () => react.render(<Sized bounds={bounds} source={store} />));
      const svg = () => document.querySelector("svg")!;
      const sheet = () => document.querySelector<HTMLStyleElement>(`style[data-drawing-scale="${svg().getAttribute("data-drawing")}"]`)!;
      const hitWidth = () => /\.signal-hit[^{]*\{ stroke-width: ([\d.]+)px/.exec(sheet().textContent ?? "")?.[1];
      const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
      // A fit drawn at once, then zoom steps shown through a transform, each frame for twice as long as
      // the rest takes: the rules stay those of the scale before, and the drawing keeps its size.
      await act(async () => {
        store.set(0.5);
        store.draw();
      });
      expect(svg().getAttribute("width")).toBe("200");
      for (let i = 0; i < 2 * Math.ceil(AT_REST / 16); i++) {
        await act(async () => store.set(i % 2 === 0 ? 0.6 : 0.75));
        await wait(16);
      }
      expect(hitWidth(), "no rules in the middle of the gesture").toBe("12");
      // Left shown at another scale than drawn (the viewport has not placed it yet): still none.
      await wait(4 * AT_REST);
      expect(hitWidth()).toBe("12");
      // Placed at the shown scale: the rules follow at rest.
      await act(async () => store.draw());
      expect(svg().getAttribute("width")).toBe("300");
      expect(hitWidth()).toBe("12");
      await wait(AT_REST + 40);
      expect(hitWidth()).toBe("16");
      // A step away and back to the drawn scale ends where it started: the rules are kept.
      const written = sheet().textContent;
      await act(async () => store.set(0.8));
      await act(async () => store.set(0.75));
      await wait(AT_REST + 40);
      expect(sheet().textContent).toBe(written);
      // A scale drawn at once and a zoom away that outlasts the rest, then back to it: the placement
      // draws nothing new, and the rules still follow the scale shown.
      await act(async () => {
        store.set(1.5);
        store.draw();
      });
      await act(async () => store.set(1.2));
      await wait(AT_REST + 40);
      expect(hitWidth()).toBe("16");
      await act(async () => store.set(1.5));
      await wait(AT_REST + 40);
      expect(hitWidth()).toBe("8");
      // A pan that starts before a zoom's rules are written: they wait for it to end, however long
      // it runs; scrolls of a box beside the drawing and pans while no rules wait change nothing.
      const scroll = (target: EventTarget) => act(async () => void target.dispatchEvent(new Event("scroll")));
      const box = svg().parentElement!;
      const beside = document.body.appendChild(document.createElement("div"));
      await act(async () => {
        store.set(1);
        store.draw();
      });
      await wait(AT_REST / 2);
      for (let i = 0; i < 2 * Math.ceil(AT_REST / 16); i++) {
        await scroll(box);
        await wait(16);
      }
      expect(hitWidth(), "no rules in the middle of the pan").toBe("8");
      await wait(AT_REST + 40);
      expect(hitWidth()).toBe("12");
      await act(async () => {
        store.set(2);
        store.draw();
      });
      for (let i = 0; i < 2 * Math.ceil(AT_REST / 16); i++) {
        await scroll(beside);
        await wait(16);
      }
      expect(hitWidth(), "a scroll beside the drawing is no pan of it").toBe("6");
      const settled = sheet().textContent;
      for (let i = 0; i < 2 * Math.ceil(AT_REST / 16); i++) {
        await scroll(box);
        await wait(16);
      }
      expect(sheet().textContent, "a pan while no rules wait writes none").toBe(settled);
    } finally {
      vi.useRealTimers();
    }
  });
});
