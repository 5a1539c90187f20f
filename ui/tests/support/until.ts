// Waits for what the page reaches through real work (the engine's start, an analysis, a file
// opened through it), which a small, loaded machine can take many seconds over.
import { act } from "react";

/** Lets timers and React run until `holds`; fails, naming `what`, after `timeout` ms. */
export async function until(holds: () => boolean, what: string, timeout = 120_000): Promise<void> {
  const end = Date.now() + timeout;
  while (!holds()) {
    if (Date.now() > end) throw new Error(`Still waiting after ${timeout / 1000} s for ${what}.`);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}
