// The picking highlight: a canvas over the whole window for as long as picking lasts, on its own
// layer, into which each move clears the box drawn last and draws the new one. Moving or resizing
// an element instead has the browser sort the page's layers out again at each move, and any change
// of the page's own elements has the move wait for the next frame; drawing into a canvas changes
// none. Where the canvas can be handed to a worker, the worker draws it: the page thread then only
// posts the box, and the canvas's bitmap (a copy of the whole window's size per drawn frame with
// software compositing) is sent to the screen from the worker. Elsewhere, or when the worker cannot
// draw, the page draws it itself.
import type { Rect } from "./report.ts";

export interface Highlighter {
  /** Shows the highlight over `bounds`, or none. */
  draw(bounds: Rect | null): void;
  dispose(): void;
}

interface Frame {
  /** The window's size in CSS pixels and its device pixel ratio. */
  readonly width: number;
  readonly height: number;
  readonly scale: number;
  readonly bounds: Rect | null;
}

type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/**
 * Draws `frame` into a context whose canvas covers the window, clearing only the box drawn last
 * (`last`, null when nothing is drawn); returns what it drew. Self-contained: the worker runs its
 * source text.
 */
function paintHighlight(context: Context, last: Frame | null, frame: Frame): Frame {
  const canvas = context.canvas;
  const width = Math.round(frame.width * frame.scale), height = Math.round(frame.height * frame.scale);
  if (canvas.width !== width || canvas.height !== height) {
    // Resizing clears the canvas.
    canvas.width = width;
    canvas.height = height;
    last = null;
  }
  context.setTransform(frame.scale, 0, 0, frame.scale, 0, 0);
  const was = last?.bounds;
  if (was) context.clearRect(was.x - 1, was.y - 1, was.width + 2, was.height + 2);
  const box = frame.bounds;
  if (box) {
    const edge = 2;
    context.fillStyle = "rgb(47 124 246 / 15%)";
    context.fillRect(box.x, box.y, box.width, box.height);
    context.strokeStyle = "#2f7cf6";
    context.lineWidth = edge;
    context.strokeRect(box.x + edge / 2, box.y + edge / 2, Math.max(0, box.width - edge), Math.max(0, box.height - edge));
  }
  return frame;
}

/** The worker's script: it is given the canvas, then one frame per message; says "failed" when it cannot draw. */
function highlightWorker(scope: { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void }, paint: typeof paintHighlight) {
  let context: OffscreenCanvasRenderingContext2D | null = null;
  let last: Frame | null = null;
  scope.onmessage = (event: MessageEvent) => {
    const message = event.data as { canvas?: OffscreenCanvas; frame?: Frame };
    try {
      if (message.canvas) {
        context = message.canvas.getContext("2d");
        if (context === null) scope.postMessage("failed");
      } else if (context !== null && message.frame) {
        last = paint(context, last, message.frame);
      }
    } catch {
      context = null;
      scope.postMessage("failed");
    }
  };
}

const workerSource = () => `(${highlightWorker.toString()})(self, ${paintHighlight.toString()});`;

function makeCanvas(parent: Element): HTMLCanvasElement {
  const canvas = parent.ownerDocument.createElement("canvas");
  canvas.className = "pick-highlight";
  canvas.setAttribute("aria-hidden", "true");
  parent.append(canvas);
  return canvas;
}

/** A worker drawing into `canvas`, or null where the browser cannot hand a canvas to one. */
function startWorker(canvas: HTMLCanvasElement, onFailure: () => void): Worker | null {
  const view = canvas.ownerDocument.defaultView;
  if (view === null || typeof canvas.transferControlToOffscreen !== "function" || typeof view.Worker !== "function" || typeof view.Blob !== "function") return null;
  let url: string | null = null;
  try {
    url = view.URL.createObjectURL(new view.Blob([workerSource()], { type: "text/javascript" }));
    const worker = new view.Worker(url, { name: "pick-highlight" });
    worker.onmessage = (event) => {
      if (event.data === "failed") onFailure();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      onFailure();
    };
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen }, [offscreen]);
    return worker;
  } catch {
    return null;
  } finally {
    if (url !== null) view.URL.revokeObjectURL(url);
  }
}

/** The highlight over the window, its canvas placed in `parent`, drawn in a worker where it can be. */
export function createHighlighter(parent: Element, options: { worker?: boolean } = {}): Highlighter {
  const view = parent.ownerDocument.defaultView!;
  let canvas = makeCanvas(parent);
  let worker: Worker | null = null;
  let context: CanvasRenderingContext2D | null = null;
  let last: Frame | null = null;
  let disposed = false;

  const drawHere = (frame: Frame) => {
    context ??= canvas.getContext("2d", { desynchronized: true });
    if (context !== null) last = paintHighlight(context, last, frame);
  };
  // The worker could not draw: its canvas can no longer be drawn here, so a new one takes its place.
  const fallBack = () => {
    if (disposed || worker === null) return;
    worker.terminate();
    worker = null;
    const shown = last;
    last = null;
    const fresh = makeCanvas(parent);
    canvas.replaceWith(fresh);
    canvas = fresh;
    if (shown !== null) draw(shown.bounds);
  };
  if (options.worker !== false) worker = startWorker(canvas, fallBack);

  const draw = (bounds: Rect | null) => {
    canvas.toggleAttribute("data-shown", bounds !== null);
    const frame: Frame = {
      width: view.innerWidth,
      height: view.innerHeight,
      scale: view.devicePixelRatio || 1,
      bounds: bounds === null ? null : { x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height },
    };
    if (worker !== null) {
      worker.postMessage({ frame });
      last = frame;
    } else {
      drawHere(frame);
    }
  };

  return {
    draw,
    dispose() {
      disposed = true;
      worker?.terminate();
      worker = null;
      canvas.remove();
    },
  };
}
