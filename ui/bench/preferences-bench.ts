// The page side of the preferences benchmark: reading an unchanged store against a bare storage read.
import { PREFERENCES_KEY, readPreferences } from "../src/shared/preferences.ts";

export interface ReadResult {
  /** Milliseconds per round of `reads` calls, one entry per round. */
  store: number[];
  bare: number[];
  reads: number;
  bytes: number;
}

function rounds(count: number, reads: number, read: () => unknown): number[] {
  const times: number[] = [];
  let sink = 0;
  for (let round = 0; round < count; round++) {
    const start = performance.now();
    for (let i = 0; i < reads; i++) sink += read() === null ? 0 : 1;
    times.push(performance.now() - start);
  }
  if (sink < 0) console.log(sink);
  return times;
}

function measureReads(reads: number): ReadResult {
  readPreferences();
  const store: number[] = [];
  const bare: number[] = [];
  // Interleaved, so a slower stretch of the machine weighs on both alike.
  for (let i = 0; i < 15; i++) {
    store.push(...rounds(1, reads, readPreferences));
    bare.push(...rounds(1, reads, () => localStorage.getItem(PREFERENCES_KEY)));
  }
  return { store, bare, reads, bytes: localStorage.getItem(PREFERENCES_KEY)?.length ?? 0 };
}

Object.assign(globalThis, { measureReads });
