// The grid layer, pin notation and fills: what they compute and what they draw.
import type { ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { fillStyle, textStyle } from "../src/diagram/fill.tsx";
import { GridView } from "../src/diagram/grid-view.tsx";
import { notationGeometry, pinRole } from "../src/diagram/notation.ts";
import { PinNotation } from "../src/diagram/pin-notation.tsx";
import type { PinMark } from "../src/records/presentation.ts";

function draw(element: ReactElement): SVGSVGElement {
  const host = document.createElement("div");
  host.innerHTML = renderToStaticMarkup(<svg xmlns="http://www.w3.org/2000/svg">{element}</svg>);
  return host.querySelector("svg")!;
}

const bounds = { left: 0, top: 0, right: 320, bottom: 104 };
const grid = (record: unknown, zoom = 1) => draw(<GridView id="g" grid={record} zoom={zoom} bounds={bounds} />);

describe("GridView", () => {
  it.each([
    [{ spacing: 8 }, 1, "8", "8"],
    [{ spacing: 8 }, 0.25, "8", "32"],
    [{ spacing: 1 }, 1, "8", "8"],
    [{ spacing: 3 }, 1, "3", "12"],
  ])("draws %j at zoom %d with snap spacing %s and tile %s", (record, zoom, snapSpacing, tile) => {
    const svg = grid(record, zoom);
    const group = svg.querySelector("g.schematic-grid")!;
    expect(group.getAttribute("data-snap-spacing")).toBe(snapSpacing);
    expect(group.getAttribute("data-display-spacing")).toBe(tile);
    expect(svg.querySelector("pattern#g")!.getAttribute("width")).toBe(tile);
    expect(svg.querySelector("pattern#g")!.getAttribute("x")).toBe(String(-Number(tile) / 2));
    expect(svg.querySelector("pattern#g-major")!.getAttribute("width")).toBe(String(4 * Number(tile)));
  });

  it("fills the bounds with the minor tiles, then the major ones, out of reach of pointers", () => {
    const svg = grid({ display: "dots", visibility: 0.6 });
    const group = svg.querySelector("g.schematic-grid")!;
    expect(group.getAttribute("aria-hidden")).toBe("true");
    expect(group.getAttribute("pointer-events")).toBe("none");
    expect(group.getAttribute("opacity")).toBe("0.6");
    const rects = [...group.querySelectorAll(":scope > rect")];
    expect(rects.map((r) => r.getAttribute("fill"))).toEqual(["url(#g)", "url(#g-major)"]);
    expect(rects[0]!.getAttribute("width")).toBe("320");
    expect(svg.querySelector("pattern#g circle")!.getAttribute("fill")).toBe("var(--theme-grid, #91a4c0)");
    expect(svg.querySelector("pattern#g path")).toBeNull();
  });

  it.each([
    ["off", "0", false, false, null],
    ["lines", "0.6", true, false, "0.65"],
    ["both", "0.6", true, true, "0.3"],
    ["grid", "0.6", false, true, null],
  ])("with display %s has opacity %s, lines %s and dots %s", (display, opacity, lines, dots, lineOpacity) => {
    const svg = grid({ display });
    expect(svg.querySelector("g.schematic-grid")!.getAttribute("opacity")).toBe(opacity);
    expect(svg.querySelector("g.schematic-grid")).not.toBeNull();
    const cross = svg.querySelector("pattern#g path");
    expect(cross !== null).toBe(lines);
    expect(svg.querySelector("pattern#g circle") !== null).toBe(dots);
    if (cross) {
      expect(cross.getAttribute("opacity")).toBe(lineOpacity);
      expect(cross.getAttribute("stroke")).toBe("var(--theme-grid, #8296b3)");
      expect(svg.querySelector("pattern#g-major path")!.getAttribute("opacity")).toBe("0.5");
    }
  });

  it("reads the visibility through the normaliser", () => {
    expect(grid({ visibility: 0 }).querySelector("g")!.getAttribute("opacity")).toBe("0.1");
    expect(grid({ visibility: 3 }).querySelector("g")!.getAttribute("opacity")).toBe("1");
  });
});

describe("notationGeometry", () => {
  it("ignores a stored tri-state buffer on an input and draws a plain arrow", () => {
    const n = notationGeometry({ buffer: "tri_state", enable_label: "oe" }, "input", "none");
    expect(n).toMatchObject({ buffer: "none", enable: "", circles: [], description: "Input" });
    expect(n.paths).toEqual([{ path: "M5 -3 L9 0 L5 3", part: "direction", filled: false }]);
  });

  it("draws a falling automatic clock with its bubble and chevron, and an explicit rising one without", () => {
    const automatic = notationGeometry({}, "input", "falling");
    expect(automatic.circles).toEqual([{ x: 4.5, y: 0, radius: 2.5, part: "inversion" }]);
    expect(automatic.paths).toEqual([{ path: "M8 -5 L16 0 L8 5", part: "clock", filled: false }]);
    expect(automatic.description).toBe("Input · falling edge · inversion bubble");
    const rising = notationGeometry({ clock: "rising" }, "input", "falling");
    expect(rising.circles).toEqual([]);
    expect(rising.paths[0]!.path).toBe("M3 -5 L11 0 L3 5");
    expect(rising.description).toBe("Input · rising edge symbol · HDL uses falling edge");
  });

  it("draws buffers, enables and the other roles", () => {
    const tri = notationGeometry({ buffer: "tri_state", enable_label: "  output_enable ", enable_inverted: true }, "output", "rising");
    expect(tri).toMatchObject({ clock: "none", width: 17, height: 22, enable: "output_enable" });
    expect(tri.paths.map((p) => p.path)).toEqual(["M3 0 L14 -6 L14 6 Z", "M10 -4 V-7"]);
    expect(tri.circles).toEqual([{ x: 10, y: -9, radius: 2, part: "enable_inversion" }]);
    expect(tri.description).toBe("Output · tri-state buffer · enable output_enable (active low)");
    expect(notationGeometry({ buffer: "buffer" }, "output", "none")).toMatchObject({ height: 12, description: "Output · buffer" });
    expect(notationGeometry({}, "inout", "none").paths[0]).toMatchObject({ filled: true, path: "M7 -3 L3 0 L7 3 Z M9 -3 L13 0 L9 3 Z" });
    expect(notationGeometry({}, "mixed", "none").paths[0]!.path).toBe("M3 -3 L7 0 L3 3 M13 -3 L9 0 L13 3");
    expect(notationGeometry({}, "output", "none").paths[0]!.path).toBe("M9 -3 L5 0 L9 3");
    expect(notationGeometry({ clock: "none" }, "input", "rising").description).toBe("Input · HDL uses rising edge");
  });

  it.each([
    [3, 2],
    [0.1, 0.5],
    [1.5, 1.5],
    [NaN, 1],
    [undefined, 1],
  ])("draws scale %d at %d", (scale, size) => {
    const n = notationGeometry(scale === undefined ? {} : { scale }, "input", "none");
    expect(n.size).toBe(size);
    expect(n.width).toBeCloseTo(13 * size);
  });
});

describe("pinRole", () => {
  const instance = {
    kind: "instance" as const,
    instance: { pins: [{ name: "sda", direction: "inout" }, { name: "d", direction: "in" }] },
  } as unknown as Parameters<typeof pinRole>[0];
  it.each([
    ["a bundle of both directions", instance, "d", false, false, "both", "mixed"],
    ["an instance's inout pin", instance, "sda", false, false, null, "inout"],
    ["a flagged pin", instance, "d", true, true, null, "read_write"],
    ["an output", { kind: "block", instance: null }, "q", true, false, null, "output"],
    ["an input", { kind: "block", instance: null }, "sda", false, false, "in", "input"],
  ] as const)("%s", (_name, node, pin, output, readWrite, bundle, role) => {
    expect(pinRole(node as Parameters<typeof pinRole>[0], pin, output, readWrite, bundle)).toBe(role);
  });
});

describe("PinNotation", () => {
  const notation = (mark: PinMark, dx = -1, dy = 0) =>
    draw(<PinNotation mark={mark} role="output" automatic="none" dx={dx} dy={dy} x={10} y={20} />).querySelector("g.pin-notation")!;

  it.each([
    [-1, 0, "rotate(0)"],
    [1, 0, "rotate(180)"],
    [0, -1, "rotate(90)"],
    [0, 1, "rotate(-90)"],
  ])("turns to the normal (%i, %i)", (dx, dy, turn) => {
    const g = notation({ scale: 3 }, dx, dy);
    expect(g.getAttribute("transform")).toBe(`translate(10 20) ${turn} scale(2)`);
    expect(g.getAttribute("pointer-events")).toBe("none");
    expect(g.getAttribute("data-pin-role")).toBe("output");
  });

  it("shortens an enable label past 10 characters and keeps it whole as its description", () => {
    const long = notation({ buffer: "tri_state", enable_label: "write_enable" }, 1).querySelector(".pin-enable-label")!;
    expect(long.textContent).toBe("write_enable" + "write_ena…");
    expect(long.querySelector("title")!.textContent).toBe("write_enable");
    expect(long.getAttribute("text-anchor")).toBe("end");
    const ten = notation({ buffer: "tri_state", enable_label: "out_enable" }).querySelector(".pin-enable-label")!;
    expect(ten.lastChild!.textContent).toBe("out_enable");
    expect(ten.getAttribute("text-anchor")).toBe("start");
    expect(ten.getAttribute("x")).toBe("19");
  });

  it("draws parts in their styles, hides hidden ones and colours by the mark", () => {
    const g = notation({
      color: "#ff8800",
      buffer: "tri_state",
      styles: { buffer: { fill_style: 8, fill: "#112233" }, enable: { hidden: true, stroke_style: "dashed", stroke_width: 2 } },
    });
    const buffer = g.querySelector('[data-pin-part="buffer"]')!;
    expect(buffer.getAttribute("stroke")).toBe("#ff8800");
    expect(buffer.getAttribute("stroke-width")).toBe("1.15");
    const pattern = buffer.querySelector("pattern")!;
    expect([...buffer.querySelectorAll("path")].at(-1)!.getAttribute("fill")).toBe(`url(#${pattern.id})`);
    expect(pattern.querySelector("path")!.getAttribute("fill")).toBe("#112233");
    const enable = g.querySelector('[data-pin-part="enable"]')!;
    expect(enable.getAttribute("display")).toBe("none");
    expect(enable.getAttribute("stroke-dasharray")).toBe("8 6");
    expect(g.querySelector("title")!.textContent).toBe("Output · tri-state buffer");
  });
});

describe("fills and text styles", () => {
  it.each([
    [{}, "#aaaaaa", undefined],
    [{ fill_style: 1, background: "#000000" }, "#000000", undefined],
    [{ fill_style: 2, fill: "#ff0000" }, "url(#f)", { path: "M0 2H8 M0 6H8", filled: false, color: "#ff0000" }],
    [{ fill_style: 8 }, "url(#f)", { path: "M1 1h2v2H1z M5 5h2v2H5z", filled: true, color: "#aaaaaa" }],
    [{ fill_style: 9, transparent: true }, "none", undefined],
  ])("paints %j as %s", (style, fill, pattern) => {
    const paint = fillStyle(style, "#aaaaaa", "f");
    expect(paint.fill).toBe(fill);
    if (pattern) expect(paint.pattern).toMatchObject(pattern);
    else expect(paint.pattern).toBeUndefined();
  });

  it("contrasts text with the background for style 1 and with the fill otherwise", () => {
    expect(fillStyle({ fill_style: 1, background: "#000000", fill: "#ffffff" }, "#aaaaaa", "f").color).toBe("#000000");
    expect(fillStyle({ fill_style: 4, background: "#000000", fill: "#ffffff" }, "#aaaaaa", "f").color).toBe("#ffffff");
  });

  it("takes a text colour from text, stroke or fill and writes weights only when set", () => {
    expect(textStyle({ stroke: "#010101", fill: "#020202" }, 8, "#ffffff")).toEqual({ hidden: false, fill: "#010101", fontSize: 8 });
    expect(textStyle({ text_color: "#030303", font_size: 10, font_scale: 1.5, bold: false, italic: true }, 8, "#fff")).toEqual({
      hidden: false, fill: "#030303", fontSize: 15, fontWeight: "normal", fontStyle: "italic",
    });
    expect(textStyle(undefined, 8, "#ffffff").fill).toBe("#ffffff");
  });
});
