// What the diagram column tells everything drawn inside it: whether the source/diagram splitter is
// being dragged (following the source and the readout wait meanwhile).
import { createContext, useContext } from "react";

export interface DiagramColumnState {
  readonly splitterDragging: boolean;
}

export const DiagramColumn = createContext<DiagramColumnState>({ splitterDragging: false });

export const useDiagramColumn = (): DiagramColumnState => useContext(DiagramColumn);
