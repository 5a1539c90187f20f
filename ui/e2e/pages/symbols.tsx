// A test page, never shipped: every shape kind's outline, turned and mirrored, a block with pin
// notation on all four sides, and two pattern fills.
import { createRoot } from "react-dom/client";
import { blockContacts } from "../../src/diagram/contacts.ts";
import { FillPattern, fillStyle } from "../../src/diagram/fill.tsx";
import { operatorPins } from "../../src/diagram/operators.ts";
import { PinNotation } from "../../src/diagram/pin-notation.tsx";
import { partPath, SHAPE_KINDS, shapeParts } from "../../src/diagram/shapes.ts";
import { outlinePath } from "../../src/diagram/shapes.ts";
import type { Shape, ShapeKind } from "../../src/records/presentation.ts";

const INK = "#dce4f3";

function sample(kind: ShapeKind): Shape {
  if (kind === "polyline") return { kind, points: [[0, 1], [0.3, 0], [0.7, 1], [1, 0]] };
  if (kind === "path") return { kind, knots: [{ point: [0, 0], outgoing: [0.9, 0] }, { point: [1, 1] }, { point: [0, 1], incoming: [0.3, 0.6] }] };
  if (kind === "composite") {
    return { kind, parts: [{ bounds: [0, 0, 1, 1], shape: { kind: "mux" } }, { bounds: [0.3, 0.3, 0.7, 0.7], shape: { kind: "ellipse" } }] };
  }
  return { kind };
}

function Symbol({ shape, x, y }: { shape: Shape; x: number; y: number }) {
  return (
    <g transform={`translate(${x} ${y})`} data-kind={shape.kind}>
      {shapeParts(shape).map((part, i) => (
        <g key={i}>
          <path d={partPath(part, 64, 48)} fill="none" stroke={INK} strokeWidth={1.5} />
          {part.details.map((detail, k) => (
            <path key={k} d={outlinePath(detail, 64, 48, false)} fill="none" stroke={INK} strokeWidth={1.5} />
          ))}
        </g>
      ))}
    </g>
  );
}

const block = { x: 600, y: 384, width: 160, height: 128, shape: null };
const node = { kind: "block" as const, operation: null, presentation: null };
const pins = blockContacts(operatorPins(node, ["clk", "d"], ["q", "bus"], block, 8), block, 8);
// Two more on the top and bottom edges, where no block of this kind puts them by itself.
const edges = [
  { name: "sda", x: 0, y: -64, dx: 0, dy: -1, role: "inout" as const },
  { name: "bank", x: 0, y: 64, dx: 0, dy: 1, role: "mixed" as const },
];
const pattern8 = fillStyle({ fill_style: 8, fill: "#ff3030", background: "#203040" }, INK, "fill-8");
const pattern2 = fillStyle({ fill_style: 2, fill: "#ff3030", background: "#203040" }, INK, "fill-2");

createRoot(document.getElementById("root")!).render(
  <svg id="symbols" width={960} height={480} viewBox="0 0 960 480" style={{ display: "block" }}>
    <defs>
      <FillPattern pattern={pattern8.pattern!} />
      <FillPattern pattern={pattern2.pattern!} />
    </defs>
    {SHAPE_KINDS.map((kind, i) => (
      <Symbol key={kind} shape={sample(kind)} x={48 + (i % 12) * 80} y={40 + Math.floor(i / 12) * 70} />
    ))}
    {SHAPE_KINDS.map((kind, i) => (
      <Symbol key={`t${kind}`} shape={{ ...sample(kind), rotation: 30, mirror_x: true }} x={48 + (i % 12) * 80} y={190 + Math.floor(i / 12) * 70} />
    ))}
    <rect id="fill-8-sample" x={16} y={328} width={64} height={64} fill={pattern8.fill} />
    <rect id="fill-2-sample" x={96} y={328} width={64} height={64} fill={pattern2.fill} />
    <g id="pin-block" transform={`translate(${block.x} ${block.y})`}>
      <rect x={-80} y={-64} width={160} height={128} fill="none" stroke={INK} />
      {pins.map((pin) => (
        <PinNotation
          key={pin.name}
          x={pin.x}
          y={pin.y}
          dx={pin.dx}
          dy={pin.dy}
          role={pin.right ? "output" : "input"}
          automatic={pin.name === "clk" ? "falling" : "none"}
          mark={
            pin.name === "q"
              ? { buffer: "tri_state", enable_label: "write_enable", enable_inverted: true, scale: 2, color: "#70cad5" }
              : { scale: 2 }
          }
        />
      ))}
      {edges.map((pin) => (
        <PinNotation key={pin.name} x={pin.x} y={pin.y} dx={pin.dx} dy={pin.dy} role={pin.role} automatic="none" mark={{ scale: 2 }} />
      ))}
    </g>
  </svg>,
);
