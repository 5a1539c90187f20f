// The quick-simulation panel under happy-dom: its status lines, the measured waveform with its
// provenance, the inputs form and what a save sends, and how the panel closes.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { SourceEdit } from "../src/records/requests.ts";
import { defaultQuickScenario, type SavedQuickInputs } from "../src/simulation/quick-inputs.ts";
import type { SimulationState } from "../src/simulation/quick-monitor.ts";
import { QuickSimulationPanel, resizeCycles, type QuickSimulationPanelProps } from "../src/simulation/QuickSimulationPanel.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

const source = "module ticker;\nendmodule\n";
const unsaved: SavedQuickInputs = { scenario: defaultQuickScenario(), saved: false };
const counter = { module: "ticker", output: "count", enable: "en" };

function mount(initial: Partial<QuickSimulationPanelProps> = {}) {
  const anchor = document.createElement("button");
  document.body.append(anchor);
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const saves: SourceEdit[][] = [];
  let closed = 0;
  let accept = true;
  let props: QuickSimulationPanelProps = {
    source,
    language: "sv",
    counter,
    anchor,
    state: { status: "waiting" },
    metadata: unsaved,
    onClose: () => closed++,
    onSave: (edits) => (saves.push(edits), accept),
    ...initial,
  };
  const render = (change: Partial<QuickSimulationPanelProps> = {}) => {
    props = { ...props, ...change };
    act(() => root.render(<QuickSimulationPanel {...props} />));
  };
  render();
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
    anchor.remove();
  });
  const panel = () => document.querySelector<HTMLElement>(".quick-simulation")!;
  const button = (label: string) =>
    [...panel().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent === label)!;
  const field = (label: string) =>
    [...panel().querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;
  const type = (input: HTMLInputElement, value: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const click = (target: HTMLElement) => act(() => target.click());
  return { anchor, render, panel, button, field, type, click, saves, closed: () => closed, refuse: () => (accept = false) };
}

const result = {
  revision: 1,
  scenario: { ...defaultQuickScenario(), inputs: { hold: false } },
  simulator: "Icarus Verilog 12.0",
  diagnostics: "ticker.sv:3: warning: implicit net",
  duration_fs: 80_000_000,
  signals: [{ name: "count", width: 4, samples: [{ time_fs: 0, value: "0000" }] }],
};

describe("QuickSimulationPanel", () => {
  it.each([
    [{ status: "waiting" }, "Waiting for valid HDL…"],
    [{ status: "running" }, "Simulating…"],
    [{ status: "error", message: "Counter module not found" }, "Counter module not found"],
  ] as [SimulationState, string][])("shows %o as its status line", (state, text) => {
    const panel = mount({ state });
    expect(panel.panel().querySelector(".quick-status")!.textContent).toBe(text);
    expect(panel.panel().getAttribute("aria-label")).toBe("Quick simulation of count");
    expect(document.activeElement).toBe(panel.panel());
  });

  it("draws the measured waveform with its provenance and warnings", () => {
    const panel = mount({ state: { status: "ready", result } });
    expect(panel.panel().querySelector("svg.quick-waveform")!.getAttribute("aria-label")).toBe("Measured waveforms for count");
    const provenance = panel.panel().querySelector(".quick-provenance")!;
    expect([provenance.textContent, provenance.getAttribute("title")]).toEqual(["Measured · Generated inputs", "Icarus Verilog 12.0"]);
    expect(panel.panel().querySelector(".quick-diagnostics pre")!.textContent).toBe(result.diagnostics);
    panel.render({ metadata: { ...unsaved, saved: true } });
    expect(panel.panel().querySelector(".quick-provenance")!.textContent).toBe("Measured · Saved inputs");
  });

  it("opens the form on what was simulated and saves the changed inputs", () => {
    const panel = mount({ state: { status: "ready", result } });
    panel.click(panel.button("Edit simulation inputs"));
    expect(panel.button("Edit simulation inputs").getAttribute("aria-expanded")).toBe("true");
    expect(panel.panel().querySelector("legend")!.textContent).toBe("en per cycle");
    expect(panel.panel().querySelectorAll(".constant-input")).toHaveLength(1);
    panel.type(panel.field("Cycles"), "8");
    expect(panel.panel().querySelectorAll(".enable-cycles input")).toHaveLength(8);
    panel.click(panel.panel().querySelector<HTMLInputElement>(".constant-input input")!);
    panel.type(panel.field("Clock period (ns)"), "20");
    panel.click(panel.button("Save inputs in HDL"));
    expect(panel.saves).toHaveLength(1);
    const text = panel.saves[0]![0]!.text;
    expect(JSON.parse(text.slice(text.indexOf("{")))).toEqual({
      module: "ticker",
      output: "count",
      scenario: { clock_period_ns: 20, reset_ns: 2, enable: [true, true, false, true, true, true, true, true], inputs: { hold: true } },
    });
    expect(panel.panel().querySelector(".quick-inputs")).toBeNull();
  });

  it("keeps the form with its message when the inputs are invalid or the workspace refuses", () => {
    const panel = mount();
    panel.click(panel.button("Edit simulation inputs"));
    panel.type(panel.field("Reset (ns)"), "10");
    panel.click(panel.button("Save inputs in HDL"));
    expect(panel.panel().querySelector(".quick-message")!.textContent).toBe("Choose valid simulation inputs before saving.");
    panel.type(panel.field("Reset (ns)"), "");
    panel.click(panel.button("Save inputs in HDL"));
    expect(panel.saves).toHaveLength(0);
    panel.type(panel.field("Reset (ns)"), "3");
    panel.refuse();
    panel.click(panel.button("Save inputs in HDL"));
    expect(panel.saves).toHaveLength(1);
    expect(panel.panel().querySelector(".quick-message")!.textContent).toBe("The inputs could not be saved. Your source is unchanged.");
    expect(panel.field("Reset (ns)").value).toBe("3");
  });

  it("closes on Escape with the focus back on the badge, and when the badge is gone", () => {
    const panel = mount();
    act(() => panel.panel().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(panel.closed()).toBe(1);
    expect(document.activeElement).toBe(panel.anchor);
    panel.anchor.remove();
    act(() => window.dispatchEvent(new Event("resize")));
    expect(panel.closed()).toBe(2);
  });
});

it("resizes the enable list keeping what was set", () => {
  const eight = resizeCycles(defaultQuickScenario().enable, 8);
  expect(eight).toEqual([true, true, false, true, true, true, true, true]);
  expect(resizeCycles(eight, 2)).toEqual([true, true]);
  expect(resizeCycles(eight, 0)).toHaveLength(1);
  expect(resizeCycles(eight, 40)).toHaveLength(32);
});
