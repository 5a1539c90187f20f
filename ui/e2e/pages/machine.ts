// A test page, never shipped: draws a state-machine view from its layout (states, fitted names,
// curves, labels and annotation boxes with their leaders), text measured by the page's canvas.
import type { Point } from "../../src/records/presentation.ts";
import type { Graphic } from "../../src/records/snapshot.ts";
import { annotationLeader } from "../../src/diagram/annotations.ts";
import { createMeasure } from "../../src/diagram/fsm-labels.ts";
import { machineLayout, type MachineLayout } from "../../src/diagram/fsm-layout.ts";

const INK = "#dce4f3";
const escape = (s: string) => s.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
const n = (v: number) => v.toFixed(2);

function arrow(route: readonly Point[]): string {
  const [a, b] = [route[route.length - 2]!, route[route.length - 1]!];
  const angle = Math.atan2(b[1] - a[1], b[0] - a[0]);
  const wing = (d: number): Point => [b[0] - 10 * Math.cos(angle + d), b[1] - 10 * Math.sin(angle + d)];
  const [l, r] = [wing(0.4), wing(-0.4)];
  return `<path d="M${n(l[0])} ${n(l[1])} L${n(b[0])} ${n(b[1])} L${n(r[0])} ${n(r[1])}" fill="none" stroke="${INK}" stroke-width="1.5"/>`;
}

function draw(view: Graphic, layout: MachineLayout): string {
  const parts: string[] = [];
  const geometry = { states: layout.states, samples: layout.samples, t: layout.textSize };
  for (const edge of view.edges) {
    const curve = layout.curves.get(edge.id);
    if (!curve) continue;
    parts.push(`<path class="transition" d="${curve.path}" fill="none" stroke="${INK}" stroke-width="1.5"/>`, arrow(curve.route));
  }
  for (const node of view.nodes) {
    const s = layout.states.get(node.id);
    const name = layout.names.get(node.id);
    if (!s || !name) continue;
    parts.push(
      s.shapeKind === "triangle"
        ? `<path class="state" d="M${n(s.x)} ${n(s.y - s.height / 2)} L${n(s.x + s.width / 2)} ${n(s.y + s.height / 2)} L${n(s.x - s.width / 2)} ${n(s.y + s.height / 2)} Z" fill="#14272c" stroke="#5fb3c7"/>`
        : `<ellipse class="state" cx="${n(s.x)}" cy="${n(s.y)}" rx="${n(s.width / 2)}" ry="${n(s.height / 2)}" fill="#14272c" stroke="#5fb3c7" stroke-width="2"/>`,
    );
    name.lines.forEach((line, i) =>
      parts.push(`<text class="state-name" x="${n(s.x)}" y="${n(s.y + name.offsets[i]!)}" font-size="${n(name.fontSize)}" text-anchor="middle" dominant-baseline="central" fill="#ffffff" font-family="Segoe UI, sans-serif">${escape(line)}</text>`),
    );
  }
  for (const [, label] of layout.labels) {
    if (label.lines.length === 0) continue;
    const top = label.y - label.height / 2;
    parts.push(`<rect class="label" x="${n(label.x - label.width / 2)}" y="${n(top)}" width="${n(label.width)}" height="${n(label.height)}" rx="3" fill="#1d2a3c" stroke="#8aa0c0"/>`);
    label.lines.forEach((line, i) =>
      parts.push(`<text x="${n(label.x)}" y="${n(top + (0.35 + 1.2 * (i + 0.5)) * label.fontSize)}" font-size="${n(label.fontSize)}" text-anchor="middle" dominant-baseline="central" fill="${INK}" font-family="Segoe UI, sans-serif">${escape(line)}</text>`),
    );
  }
  for (const box of layout.annotations) {
    for (const [a, b] of annotationLeader(box, geometry)) {
      parts.push(`<path class="leader" d="M${n(a[0])} ${n(a[1])} L${n(b[0])} ${n(b[1])}" stroke="#e0b050" stroke-dasharray="4 3"/>`);
    }
    const left = box.x - box.width / 2;
    const top = box.y - box.height / 2;
    parts.push(`<rect class="annotation" x="${n(left)}" y="${n(top)}" width="${n(box.width)}" height="${n(box.height)}" rx="4" fill="#151f2d" stroke="#e0b050"/>`);
    const lines = [...box.headingLines, ...box.conditions.flatMap((c) => c.lines), ...box.rows.map((r) => r.label)];
    lines.forEach((line, i) =>
      parts.push(`<text x="${n(left + 0.5 * box.fontSize)}" y="${n(top + 0.3 * box.fontSize + 1.5 * box.fontSize * (i + 0.5))}" font-size="${n(box.fontSize)}" dominant-baseline="central" fill="${INK}" font-weight="${i < box.headingLines.length ? 700 : 400}" font-family="Segoe UI, sans-serif">${escape(line)}</text>`),
    );
  }
  return parts.join("");
}

function extent(layout: MachineLayout): [number, number, number, number] {
  const boxes = [
    ...[...layout.states.values()],
    ...[...layout.labels.values()].filter((l) => l.width > 0),
    ...layout.annotations,
    ...[...layout.curves.values()].map((c) => ({ x: c.bounds.x + c.bounds.width / 2, y: c.bounds.y + c.bounds.height / 2, width: c.bounds.width, height: c.bounds.height })),
  ];
  const left = Math.min(...boxes.map((b) => b.x - b.width / 2)) - 16;
  const top = Math.min(...boxes.map((b) => b.y - b.height / 2)) - 16;
  const right = Math.max(...boxes.map((b) => b.x + b.width / 2)) + 16;
  const bottom = Math.max(...boxes.map((b) => b.y + b.height / 2)) + 16;
  return [left, top, right - left, bottom - top];
}

/** Draws the view and answers its layout's boxes for the test to check. */
function drawMachine(view: Graphic) {
  const measure = createMeasure(document.createElement("canvas").getContext("2d"));
  const layout = machineLayout(view, { measure });
  const [x, y, width, height] = extent(layout);
  document.getElementById("root")!.innerHTML =
    `<svg id="machine" width="${n(width)}" height="${n(height)}" viewBox="${n(x)} ${n(y)} ${n(width)} ${n(height)}" style="display:block">${draw(view, layout)}</svg>`;
  return {
    states: [...layout.states.values()],
    labels: [...layout.labels.values()].filter((l) => l.width > 0),
    annotations: layout.annotations.map(({ x, y, width, height, id }) => ({ x, y, width, height, id })),
    names: [...layout.names.values()].map((f) => f.lines.length),
  };
}

Object.assign(globalThis, { drawMachine });
