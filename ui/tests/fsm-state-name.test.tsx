// A state's name broken over several lines stands inside its ellipse: each line where the fitted
// name places it from the state's centre.
import { describe, expect, it } from "vitest";
import { fitStateName } from "../src/diagram/fsm-labels.ts";
import { StateNode } from "../src/diagram/fsm-drawing.tsx";
import { NEVER_STALE } from "../src/diagram/machine-stale.ts";
import type { BlockGeometry } from "../src/diagram/layout.ts";
import type { ViewNode } from "../src/records/snapshot.ts";
import { render } from "./support/react-root.ts";

const measure = (text: string, size: number): number => 0.6 * size * text.length;

describe("a drawn state's name", () => {
  it.each(["ST_DECODE", "RX_WAIT_FOR_STOP_BIT", "IDLE"])("keeps every line of %s inside the ellipse", (label) => {
    const width = 72, height = 72;
    const name = fitStateName(label, { width, height }, 18, measure);
    const node = { id: label, kind: "state", label, span: { start: 0, end: 1 } } as unknown as ViewNode;
    const shape = { id: label, x: 0, y: 0, width, height, presentation: {}, labels: {}, operationGlyph: null, shapeKind: "ellipse" } as unknown as BlockGeometry;
    const host = render(<svg><StateNode node={node} shape={shape} name={name} label={label} children={[]} gate={NEVER_STALE} showHidden={false} /></svg>);
    const ys = [...host.querySelectorAll(".state-name tspan")].map((t) => Number(t.getAttribute("y")));
    expect(ys.length).toBe(name.lines.length);
    ys.forEach((y, i) => {
      expect(y).toBeCloseTo(name.offsets[i]! + 0.35 * name.fontSize, 6);
      expect(Math.abs(y)).toBeLessThan(height / 2);
    });
  });
});
