// The waveform drawing: value texts, level lines and hexagons, the time axis and the tooltips in the DOM.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WaveformView, waveValueText, waveformDrawing, type WaveformResult } from "../src/simulation/WaveformView.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

function draw(result: WaveformResult) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  act(() => root.render(<WaveformView result={result} />));
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
  });
  return element;
}

describe("value texts", () => {
  it.each([
    ["1010", "A"],
    ["0000", "0"],
    ["00000001", "1"],
    ["1".repeat(68), "F".repeat(17)],
    ["1".repeat(52), "F".repeat(13)],
    ["1" + "0".repeat(52), "1" + "0".repeat(13)],
    ["xxxx", "X"],
    ["ZzZz", "Z"],
    ["uuuu", "U"],
    ["----", "-"],
    ["10x1", "10x1"],
    ["0", "0"],
    ["h", "H"],
  ])("%s reads %s", (value, text) => {
    expect(waveValueText(value)).toBe(text);
  });
});

describe("drawing", () => {
  it("draws a rising edge at the second sample and spans the given duration", () => {
    const drawing = waveformDrawing({
      duration_fs: 1_500_000,
      signals: [{ name: "ready", width: 1, samples: [{ time_fs: 0, value: "0" }, { time_fs: 1_000_000, value: "1" }] }],
    });
    const [row] = drawing.rows;
    expect(row!.baseline).toBe(17);
    expect(drawing.height).toBe(32);
    // x of 1 ns over 1.5 ns: 76 + 2/3 × 210 = 216.
    expect(row!.segments.map((s) => s.shape)).toEqual(["M76 17V17H216", "M216 17V5H286"]);
    expect(row!.segments[1]!.tooltip).toBe("ready: 1 at 1 ns");
  });

  it("draws vectors as hexagons, writing the value only where it fits, and marks unknown digits", () => {
    const drawing = waveformDrawing({
      duration_fs: 100,
      signals: [
        { name: "clk", width: 1, samples: [{ time_fs: 0, value: "x" }] },
        { name: "count", width: 4, samples: [{ time_fs: 0, value: "1010" }, { time_fs: 99, value: "xxxx" }] },
      ],
    });
    const [clock, count] = drawing.rows;
    expect(clock!.segments[0]).toMatchObject({ shape: "M76 11V11H286", unknown: true });
    expect(count!.baseline).toBe(41);
    const [wide, narrow] = count!.segments;
    expect(wide!.shape.split(" ")[0]).toBe("76,35");
    expect(wide!.label).toEqual({ x: (76 + 283.9) / 2, y: 38, text: "A" });
    expect(wide!.unknown).toBe(false);
    // 2.1 units wide: the slant shrinks to half of it and no text fits.
    expect(narrow!.shape).toBe("283.9,35 284.95,29 284.95,29 286,35 284.95,41 284.95,41");
    expect(narrow!.label).toBeUndefined();
    expect(narrow!.unknown).toBe(true);
  });

  it("shortens long captions and keeps the whole name in the tooltip", () => {
    const drawing = waveformDrawing({
      duration_fs: 10,
      signals: [{ name: "u_core.state_next", width: 3, samples: [{ time_fs: 0, value: "101" }] }],
    });
    expect(drawing.rows[0]).toMatchObject({ caption: "u_core.sta…", captionTooltip: "u_core.state_next · 3 bits" });
  });
});

describe("WaveformView", () => {
  it("renders one labelled row per signal with a tooltip on every segment", () => {
    const element = draw({
      duration_fs: 60_000_000,
      signals: [
        { name: "clk", width: 1, samples: [{ time_fs: 0, value: "0" }, { time_fs: 5_000_000, value: "1" }] },
        { name: "count", width: 8, samples: [{ time_fs: 0, value: "00000000" }, { time_fs: 20_000_000, value: "00101010" }] },
      ],
    });
    const svg = element.querySelector(".quick-waveform-viewport > svg.quick-waveform")!;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Measured waveforms for clk, count");
    expect(svg.getAttribute("viewBox")).toBe("0 0 296 56");
    const rows = [...svg.querySelectorAll("g.wave-row")];
    expect(rows.map((row) => [row.getAttribute("data-signal"), row.classList.contains("wave-bus")])).toEqual([
      ["clk", false],
      ["count", true],
    ]);
    expect([...rows[1]!.querySelectorAll("polygon > title")].map((t) => t.textContent)).toEqual([
      "count: 0 at 0 ns",
      "count: 2A at 20 ns",
    ]);
    expect(rows[0]!.querySelectorAll("path.wave-segment")).toHaveLength(2);
  });

  it("writes names as text, never as markup", () => {
    const name = `\\bad<b>"name'&`;
    const element = draw({ duration_fs: 10, signals: [{ name, width: 1, samples: [{ time_fs: 0, value: "1" }] }] });
    const row = element.querySelector("g.wave-row")!;
    expect(row.getAttribute("data-signal")).toBe(name);
    expect(row.querySelector("b")).toBeNull();
    expect(row.querySelector("path > title")!.textContent).toBe(`${name}: 1 at 0 ns`);
  });

  it("draws the rows in view at once and the others soon after, or on scrolling to them", () => {
    vi.useFakeTimers();
    cleanup.push(() => vi.useRealTimers());
    // A laid-out viewport of 192 px over a drawing at its own scale, as in the panels.
    const width = vi.spyOn(SVGSVGElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 296, 776));
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(192);
    cleanup.push(() => (width.mockRestore(), height.mockRestore()));
    const result: WaveformResult = {
      duration_fs: 1_000_000,
      signals: Array.from({ length: 32 }, (_, row) => ({
        name: `s${row}`,
        width: 1,
        samples: [{ time_fs: 0, value: "0" }, { time_fs: 500_000, value: "1" }],
      })),
    };
    const rows = (element: Element) => [...element.querySelectorAll("g.wave-row")].map((row) => row.getAttribute("data-signal"));
    const element = draw(result);
    expect(rows(element)).toEqual(Array.from({ length: 8 }, (_, row) => `s${row}`));
    act(() => vi.runAllTimers());
    expect(rows(element)).toEqual(result.signals.map((signal) => signal.name));

    const again = draw(result);
    const viewport = again.querySelector<HTMLElement>(".quick-waveform-viewport")!;
    viewport.scrollTop = 500;
    viewport.dispatchEvent(new Event("scroll"));
    expect(rows(again)).toHaveLength(Math.ceil((500 + 192) / 24));
    expect(again.querySelectorAll("g.wave-row path.wave-segment")).toHaveLength(2 * 29);
  });
});
