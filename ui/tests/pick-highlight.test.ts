// The picking highlight's two ways of drawing: in a worker given the canvas, where a move only
// posts the box, and on the page, which takes over with a fresh canvas when the worker cannot draw.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createHighlighter } from "../src/shared/pick-highlight.ts";

const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });

class FakeWorker {
  static made: FakeWorker[] = [];
  readonly posted: { message: unknown; transfer: unknown[] }[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown, transfer: unknown[] = []) {
    this.posted.push({ message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
}

/** Each canvas's 2D context as the calls it was given. */
const drawn = new Map<HTMLCanvasElement, string[]>();

function recordingContext(this: HTMLCanvasElement) {
  const canvas = this;
  const calls = drawn.get(canvas) ?? [];
  drawn.set(canvas, calls);
  const record = (name: string) => (...args: number[]) => calls.push(`${name} ${args.join(" ")}`);
  return { canvas, setTransform: record("setTransform"), clearRect: record("clearRect"), fillRect: record("fillRect"), strokeRect: record("strokeRect"), fillStyle: "", strokeStyle: "", lineWidth: 1 };
}

const prototype = HTMLCanvasElement.prototype as unknown as Record<string, unknown>;
const originals = { getContext: prototype.getContext, transfer: prototype.transferControlToOffscreen };

beforeEach(() => {
  FakeWorker.made = [];
  drawn.clear();
  vi.stubGlobal("Worker", FakeWorker);
  prototype.getContext = recordingContext;
});

afterEach(() => {
  vi.unstubAllGlobals();
  prototype.getContext = originals.getContext;
  if (originals.transfer === undefined) delete prototype.transferControlToOffscreen;
  else prototype.transferControlToOffscreen = originals.transfer;
  document.body.innerHTML = "";
});

const canvases = (parent: Element) => [...parent.querySelectorAll<HTMLCanvasElement>("canvas.pick-highlight")];

describe("the picking highlight", () => {
  it.each([
    ["says it cannot draw", (worker: FakeWorker) => worker.onmessage!({ data: "failed" })],
    ["fails to run", (worker: FakeWorker) => worker.onerror!({ preventDefault() {} })],
  ])("posts each box to a worker given the canvas, and is drawn by the page when the worker %s", (_, fail) => {
    const handed = { offscreen: true };
    prototype.transferControlToOffscreen = () => handed;
    const parent = document.createElement("div");
    document.body.append(parent);
    const highlight = createHighlighter(parent);
    const [worker] = FakeWorker.made;
    const [given] = canvases(parent);
    expect(worker!.posted).toEqual([{ message: { canvas: handed }, transfer: [handed] }]);

    highlight.draw(rect(10.5, 20, 30, 40));
    expect(given!.hasAttribute("data-shown")).toBe(true);
    expect(worker!.posted[1]!.message).toEqual({ frame: { width: innerWidth, height: innerHeight, scale: devicePixelRatio || 1, bounds: rect(10.5, 20, 30, 40) } });
    // The page itself draws nothing.
    expect(drawn.size).toBe(0);

    fail(worker!);
    expect(worker!.terminated).toBe(true);
    const [fresh] = canvases(parent);
    expect(canvases(parent)).toHaveLength(1);
    expect(fresh).not.toBe(given);
    expect(fresh!.hasAttribute("data-shown")).toBe(true);
    const calls = drawn.get(fresh!)!;
    expect(calls.filter((call) => !call.startsWith("setTransform"))).toEqual(["fillRect 10.5 20 30 40", "strokeRect 11.5 21 28 38"]);

    // From now on the page draws, clearing what it drew last.
    calls.length = 0;
    highlight.draw(null);
    expect(calls.filter((call) => !call.startsWith("setTransform"))).toEqual(["clearRect 9.5 19 32 42"]);
    expect(fresh!.hasAttribute("data-shown")).toBe(false);
    expect(FakeWorker.made).toHaveLength(1);
    highlight.dispose();
    expect(canvases(parent)).toEqual([]);
  });

  it("is drawn by the page where a canvas cannot be handed to a worker, clearing only the box drawn last", () => {
    delete prototype.transferControlToOffscreen;
    const parent = document.createElement("div");
    document.body.append(parent);
    const highlight = createHighlighter(parent);
    highlight.draw(rect(0, 0, 100, 20));
    highlight.draw(rect(50, 60, 10, 10));
    expect(FakeWorker.made).toEqual([]);
    const [canvas] = canvases(parent);
    const scale = devicePixelRatio || 1;
    expect([canvas!.width, canvas!.height]).toEqual([Math.round(innerWidth * scale), Math.round(innerHeight * scale)]);
    expect(drawn.get(canvas!)!.filter((call) => !call.startsWith("setTransform"))).toEqual([
      "fillRect 0 0 100 20",
      "strokeRect 1 1 98 18",
      "clearRect -1 -1 102 22",
      "fillRect 50 60 10 10",
      "strokeRect 51 61 8 8",
    ]);
    highlight.dispose();
    expect(canvases(parent)).toEqual([]);
  });
});
