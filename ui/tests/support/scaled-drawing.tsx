// A stand-in drawing for viewport tests: sized at the viewport's scale as the canvas's drawing is.
import { type ReactElement, useRef } from "react";
import { useDrawingSize } from "../../src/diagram/drawing-scale.tsx";
import type { ViewportWorld } from "../../src/diagram/DiagramViewport.tsx";

export function ScaledDrawing({ world }: { world: ViewportWorld }): ReactElement {
  const ref = useRef<SVGSVGElement | null>(null);
  useDrawingSize(ref, world.bounds, world.scale);
  return <svg ref={ref} className="drawing" />;
}
