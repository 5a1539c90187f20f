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
