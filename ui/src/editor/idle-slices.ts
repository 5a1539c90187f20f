// Work that a large text would make too long for one frame goes in slices: what is in view first, the
// rest one slice per idle moment, each slice its own transaction.
import type { EditorState, StateEffectType } from "@codemirror/state";
import { ViewPlugin } from "@codemirror/view";

/** Runs `run` at the next idle moment (soon in any case); answers a cancel. */
export function whenIdle(run: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(run, { timeout: 50 });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(run, 0);
  return () => clearTimeout(handle);
}

/** While `pending` holds, dispatches `next` at each idle moment, one slice at a time. */
export function idleSlices(pending: (state: EditorState) => boolean, next: StateEffectType<null>) {
  return ViewPlugin.define((view) => {
    let cancel: (() => void) | null = null;
    const schedule = () => {
      if (cancel || !pending(view.state)) return;
      cancel = whenIdle(() => {
        cancel = null;
        if (pending(view.state)) view.dispatch({ effects: next.of(null) });
      });
    };
    schedule();
    return { update: schedule, destroy: () => cancel?.() };
  });
}
