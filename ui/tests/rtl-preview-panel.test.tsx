// The RTL preview panel under happy-dom: the inputs form over the preview's scenario, what an outside
// press does to a clean and to a changed form, saving with Ctrl+Enter, and the draft it hands back.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { SourceEdit } from "../src/records/requests.ts";
import { RtlPreviewPanel, type RtlPreviewPanelProps } from "../src/simulation/RtlPreviewPanel.tsx";
import type { RtlPreviewPlan } from "../src/simulation/rtl-preview.ts";
import { quickSimulationProfile, readRtlProfile, rtlProfileMarker, type RtlProfileForm } from "../src/simulation/rtl-profile.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

const source = `module blink (
  input  logic clk,
  input  logic en,
  output logic led
);
  always_ff @(posedge clk) if (en) led <= ~led;
endmodule
`;

const plan = (text: string): RtlPreviewPlan => ({
  status: "available",
  profile: readRtlProfile(text, { module: "blink", profile: quickSimulationProfile }, "sv"),
  stimulus: {
    inputs: [],
    issues: [],
    scenario: {
      duration_ps: 60_000,
      inputs: [
        { signal: "clk", values: [{ time_ps: 0, value: "0" }, { time_ps: 5_000, value: "1" }] },
        { signal: "en", values: [{ time_ps: 0, value: "1" }] },
      ],
      observe: ["led"],
    },
  } as unknown as RtlPreviewPlan["stimulus"],
});

function mount(initial: Partial<RtlPreviewPanelProps> = {}) {
  const anchor = document.createElement("button");
  anchor.dataset["rtlPreview"] = "blink";
  document.body.append(anchor);
  const outside = document.createElement("div");
  document.body.append(outside);
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const saves: SourceEdit[][] = [];
  const drafts: (RtlProfileForm | null)[] = [];
  let closed = 0;
  const props: RtlPreviewPanelProps = {
    source,
    language: "sv",
    target: { id: "blink", module: "blink", architecture: null, region: 0, span: { start: 0, end: source.length }, label: "blink" } as RtlPreviewPanelProps["target"],
    anchor,
    plan: plan(source),
    state: { status: "waiting" },
    restoredDraft: null,
    onDraft: (form) => drafts.push(form),
    onSave: (edits) => (saves.push(edits), true),
    onClose: () => closed++,
    ...initial,
  };
  act(() => root.render(<RtlPreviewPanel {...props} />));
  cleanup.push(() => {
    act(() => root.unmount());
    for (const node of [element, outside, anchor]) node.remove();
  });
  const panel = () => document.querySelector<HTMLElement>(".rtl-quick-simulation")!;
  const button = (label: string) =>
    [...panel().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent === label)!;
  const input = (label: string) => panel().querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  const type = (target: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(target, value);
      target.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const pressOutside = () => act(() => outside.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
  return { panel, button, input, type, pressOutside, saves, drafts, closed: () => closed };
}

describe("RtlPreviewPanel", () => {
  it("closes on a press outside while the form is clean, and keeps a changed form open", () => {
    const clean = mount();
    act(() => clean.button("Edit simulation inputs").click());
    expect(clean.input("en value 1").value).toBe("1");
    clean.pressOutside();
    expect(clean.closed()).toBe(1);
    cleanup.pop()!();

    const changed = mount();
    act(() => changed.button("Edit simulation inputs").click());
    changed.type(changed.input("en value 1"), "0");
    expect(changed.button("Edit simulation inputs").textContent).toBe("Inputs •");
    expect(changed.drafts.at(-1)?.inputs.find((i) => i.signal === "en")?.values[0]?.value).toBe("0");
    changed.pressOutside();
    expect(changed.closed()).toBe(0);
  });

  it("saves the changed inputs with Ctrl+Enter as the module's profile comment and clears the draft", () => {
    const panel = mount();
    act(() => panel.button("Edit simulation inputs").click());
    panel.type(panel.input("en value 1"), "0");
    act(() => {
      panel.panel().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    });
    expect(panel.saves).toHaveLength(1);
    const written = panel.saves[0]!.map((edit) => edit.text).join("");
    expect(written).toContain(rtlProfileMarker);
    expect(written).toContain('"en"');
    expect(panel.drafts.at(-1)).toBeNull();
    expect(panel.button("Edit simulation inputs").textContent).toBe("Inputs");
  });

  it("opens on a restored draft as a changed form, and stops adding changes at 512 rows", () => {
    const base = plan(source);
    const draft: RtlProfileForm = {
      base: base.profile,
      duration: "60000",
      observe: "led",
      inputs: [{ signal: "en", values: Array.from({ length: 512 }, (_, k) => ({ time: String(k * 10), value: k % 2 ? "1" : "0" })) }],
    };
    const panel = mount({ restoredDraft: draft });
    expect(panel.button("Edit simulation inputs").textContent).toBe("Inputs •");
    expect(panel.input("en time 512").value).toBe("5110");
    expect(panel.button("Add change").disabled).toBe(true);
    act(() => panel.button("Remove en change 512").click());
    expect(panel.button("Add change").disabled).toBe(false);
    panel.pressOutside();
    expect(panel.closed()).toBe(0);
  });
});
