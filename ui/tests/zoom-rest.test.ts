// When a zoom counts as at rest: AT_REST after the frame that drew its last step, so that steps drawn
// more slowly than AT_REST never settle in between.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { AT_REST, restAfterFrame } from "../src/diagram/drawing-scale.tsx";

// Frames come when the test says, however long the page takes to draw them.
let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;
const drawFrame = () => {
  const due = frames;
  frames = new Map();
  for (const callback of due.values()) callback(0);
};
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => (frames.set(nextFrame, callback), nextFrame++));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => void frames.delete(id));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  frames.clear();
});

it("settles once, AT_REST after the frame that drew the last step, and never between slowly drawn steps", () => {
  const rest = restAfterFrame();
  const settled = vi.fn();
  rest.step(settled);
  // The frame that draws the step is late: the wait has not started yet.
  vi.advanceTimersByTime(AT_REST + 50);
  expect(settled).not.toHaveBeenCalled();
  // The frame comes, and with it the next step before AT_REST has passed since.
  drawFrame();
  vi.advanceTimersByTime(AT_REST - 10);
  rest.step(settled);
  drawFrame();
  vi.advanceTimersByTime(AT_REST - 1);
  expect(settled).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(settled).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(10 * AT_REST);
  expect(settled).toHaveBeenCalledTimes(1);
});

it("does nothing once cancelled, whether waiting for the frame or for the rest", () => {
  const settled = vi.fn();
  const waitingForFrame = restAfterFrame();
  waitingForFrame.step(settled);
  waitingForFrame.cancel();
  const resting = restAfterFrame();
  resting.step(settled);
  drawFrame();
  resting.cancel();
  vi.advanceTimersByTime(10 * AT_REST);
  expect(settled).not.toHaveBeenCalled();
});
