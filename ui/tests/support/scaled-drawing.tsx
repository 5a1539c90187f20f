// A stand-in drawing for viewport tests: sized at the viewport's scale as the canvas's drawing is.
import { type ReactElement, useRef } from "react";
import { useDrawingSize } from "../../src/diagram/drawing-scale.tsx";
import type { ViewportWorld } from "../../src/diagram/DiagramViewport.tsx";

// As "diagram-drawing" the viewport takes it for the canvas's drawing, and zooms show it transformed;
// `boxed`, it stands in the canvas's clipping and zooming boxes, which a zoom then transforms instead.
export function ScaledDrawing({ world, className = "drawing", boxed = false }: { world: ViewportWorld; className?: string; boxed?: boolean }): ReactElement {
  const ref = useRef<SVGSVGElement | null>(null);
  useDrawingSize(ref, world.bounds, world.scale);
  const svg = <svg ref={ref} className={className} />;
  return boxed ? (
    <div className="diagram-drawing-clip">
      <div className="diagram-drawing-zoom">{svg}</div>
    </div>
  ) : (
    svg
  );
}
