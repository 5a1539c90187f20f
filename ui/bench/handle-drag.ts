// A handle dragged by synthetic pointer moves on a benchmark page: each move timed from the event
// to React's commit, and to the end of the style and layout the commit forced.

const median = (values: readonly number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

// A task after the current one, without the clamping of nested timers.
const channel = new MessageChannel();
const waiting: (() => void)[] = [];
channel.port1.onmessage = () => waiting.shift()?.();
export const settle = () => new Promise<void>((done) => (waiting.push(done), channel.port2.postMessage(null)));

/** What the page's profiler records: the last commit and when its forced layout ended, and render times. */
export interface Commits {
  committed: number;
  laidOut: number;
  readonly renders: number[];
}

export interface MoveFigures {
  median: number;
  max: number;
  withLayout: number;
  withLayoutMax: number;
  render: number;
}

export async function dragHandle(handle: Element, moves: number, commits: Commits): Promise<MoveFigures> {
  const box = handle.getBoundingClientRect();
  const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  const event = (type: string, x: number, y: number) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, button: 0, buttons: 1, clientX: x, clientY: y, isPrimary: true });
  handle.dispatchEvent(event("pointerdown", at.x, at.y));
  await settle();
  const times: number[] = [];
  const laid: number[] = [];
  commits.renders.length = 0;
  for (let i = 0; i < moves; i++) {
    const seen = commits.committed;
    const start = performance.now();
    handle.dispatchEvent(event("pointermove", at.x - 40 + (i % 80), at.y + ((i * 7) % 30) - 15));
    // A move that commits nothing (a page whose React reports no commits) ends the run.
    while (commits.committed === seen) {
      if (performance.now() - start > 5_000) throw new Error(`pointer move ${i + 1} committed nothing within 5 s`);
      await settle();
    }
    times.push(commits.committed - start);
    laid.push(commits.laidOut - start);
  }
  handle.dispatchEvent(event("pointerup", at.x, at.y));
  return {
    median: median(times),
    max: Math.max(...times),
    withLayout: median(laid),
    withLayoutMax: Math.max(...laid),
    render: median(commits.renders),
  };
}
