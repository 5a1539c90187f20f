// What the diagram column tells everything drawn inside it: whether the source/diagram splitter is
// being dragged (following the source and the readout wait meanwhile); and the two rules of the
// blended layout, where the diagram lies under the source text.
import { createContext, useContext, useRef } from "react";

export interface DiagramColumnState {
  readonly splitterDragging: boolean;
}

export const DiagramColumn = createContext<DiagramColumnState>({ splitterDragging: false });

export const useDiagramColumn = (): DiagramColumnState => useContext(DiagramColumn);

/**
 * Counts the times the diagram went into the background. Keyed on it, the canvas drops its open
 * editors, running drags and pending gestures whenever the diagram is blended under the source.
 */
export function useBackgroundEpoch(background: boolean): number {
  const seen = useRef({ background, epoch: 0 });
  if (seen.current.background !== background) seen.current = { background, epoch: seen.current.epoch + (background ? 1 : 0) };
  return seen.current.epoch;
}

/**
 * With the diagram blended under the source, a closing diagram form hands the keyboard to the source
 * editor's text; true when it did.
 */
export function focusSourceInBackground(from: Element | null): boolean {
  const content = from?.closest(".editing-surface.pane-background")?.querySelector<HTMLElement>(".source-column .cm-content");
  if (!content) return false;
  content.focus({ preventScroll: true });
  return true;
}
