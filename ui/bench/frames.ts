// What the page benchmarks time frames with: the frame interval, the next frame, the spread of times,
// and a field typed into as the user would.
// The frame interval the page's browser shows in this run, median of 29 frames.
export async function frameInterval(): Promise<number> {
  const stamps: number[] = [];
  await new Promise<void>((done) => {
    const tick = (t: number) => (stamps.push(t), stamps.length < 30 ? requestAnimationFrame(tick) : done());
    requestAnimationFrame(tick);
  });
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]!).sort((a, b) => a - b);
  return gaps[gaps.length >> 1] ?? 0;
}

/** The next animation frame's time. */
export const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));

export interface Spread {
  median: number;
  p95: number;
}

/** The median and the 95th percentile of some times. */
export const spread = (values: number[]): Spread => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? 0;
  return { median: at(0.5), p95: at(0.95) };
};

/** Puts a text into a field as typing does, so that React sees the change. */
export const typeInto = (input: HTMLInputElement, text: string) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
