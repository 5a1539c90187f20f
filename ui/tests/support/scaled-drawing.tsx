// A stand-in drawing for viewport tests: sized at the viewport's scale as the canvas's drawing is.
import { type ReactElement, useRef } from "react";
import { useDrawingSize } from "../../src/diagram/drawing-scale.tsx";
import type { ViewportWorld } from "../../src/diagram/DiagramViewport.tsx";

// As "diagram-drawing" the viewport takes it for the canvas's drawing, and zooms show it transformed.
export function ScaledDrawing({ world, className = "drawing" }: { world: ViewportWorld; className?: string }): ReactElement {
  const ref = useRef<SVGSVGElement | null>(null);
  useDrawingSize(ref, world.bounds, world.scale);
  return <svg ref={ref} className={className} />;
}
