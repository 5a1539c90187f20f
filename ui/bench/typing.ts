// Typing into a mounted editor for the Chromium benchmarks: spaces at one place, each keystroke's
// dispatch timed, the page left to settle between them.
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

/** Waits for the next frame and the task after it. */
export const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Types `count` spaces (or `insert`) at `at`, settling after each; the dispatch time of each. */
export async function typeSpaces(
  view: EditorView,
  at: number,
  count: number,
  settle: () => Promise<unknown> = frame,
  insert = " ",
): Promise<number[]> {
  view.dispatch({ selection: EditorSelection.cursor(at), scrollIntoView: true });
  view.focus();
  await frame();
  const dispatch: number[] = [];
  // The first keystroke warms the code up and is not counted.
  for (let i = -1; i < count; i++) {
    const head = view.state.selection.main.head;
    const start = performance.now();
    view.dispatch({ changes: { from: head, insert }, selection: EditorSelection.cursor(head + insert.length), userEvent: "input.type" });
    if (i >= 0) dispatch.push(performance.now() - start);
    await settle();
  }
  return dispatch;
}
