// A place right under a non-empty selection where the workspace puts its tools for the selected text.
// The editor positions it like its other tooltips, so it follows scrolling and stays inside the view.
import type { EditorState, Extension } from "@codemirror/state";
import { showTooltip, type Tooltip } from "@codemirror/view";

/** Where the tools stand: under the selection's last line; a selection ending at a line start ends on the line before. */
export function selectionToolsPosition(state: EditorState): number | null {
  const { from, to } = state.selection.main;
  if (from === to) return null;
  const line = state.doc.lineAt(to);
  return line.from === to && to > from ? to - 1 : to;
}

/** Reports the element under the selection while there is one, and null once it goes. */
export function selectionToolsHost(report: (host: HTMLElement | null) => void): Extension {
  // One create function for every position: the editor keeps the same element while the selection moves.
  const create = () => {
    const dom = document.createElement("div");
    dom.className = "source-selection-tools";
    return {
      dom,
      mount: () => report(dom),
      destroy: () => report(null),
    };
  };
  return showTooltip.compute(["selection"], (state): Tooltip | null => {
    const pos = selectionToolsPosition(state);
    return pos === null ? null : { pos, above: false, strictSide: false, create };
  });
}
