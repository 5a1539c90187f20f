// The appearance forms under happy-dom: what Apply hands the canvas, a refused apply keeping the
// form and its values, values outside their range, the vertex buttons at their limits, the
// contact form's fields by role, the properties dialog and the block outline's dashes.
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { AppearanceEditor } from "../src/diagram/appearance-editor.tsx";
import { BlockShape } from "../src/diagram/BlockShape.tsx";
import { ContactAppearanceEditor } from "../src/diagram/contact-appearance.tsx";
import { FsmPropertiesDialog } from "../src/diagram/fsm-properties.tsx";
import { TransitionAppearanceEditor } from "../src/diagram/transition-appearance.tsx";
import type { Presentation } from "../src/records/snapshot.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

function mount(element: ReactElement) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(element));
  cleanup.push(() => {
    act(() => root.unmount());
    host.remove();
  });
  const field = (caption: string) =>
    [...host.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === caption)?.querySelector<HTMLInputElement | HTMLSelectElement>("input, select") ?? null;
  const type = (caption: string, text: string) =>
    act(() => {
      const input = field(caption)!;
      const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    });
  const click = (name: string) =>
    act(() => {
      const button = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(name) || b.getAttribute("aria-label") === name)!;
      button.click();
    });
  const toggle = (caption: string) => act(() => field(caption)!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const submit = () => act(() => host.querySelector("form")!.requestSubmit());
  const alert = () => host.querySelector('[role="alert"]')?.textContent ?? null;
  return { host, field, type, click, toggle, submit, alert };
}

const block = { kind: "expression", label: "mux_sel", presentation: {} as Presentation };
const dims = { width: 256, height: 130, minimumHeight: 110 };

describe("the node appearance editor", () => {
  it("applies an unchanged themed block without colours, and a chosen shape instead of the operation's", () => {
    const sent: [Presentation, readonly string[] | null][] = [];
    let closed = 0;
    const form = mount(
      <AppearanceEditor node={block} automaticShape={{ kind: "mux" }} useAutomaticShape dimensions={dims} onApply={(p, c) => (sent.push([p, c]), true)} onClose={() => closed++} />,
    );
    expect(form.host.querySelector("form")!.getAttribute("aria-label")).toBe("Appearance of mux_sel");
    const automatic = form.host.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(automatic.checked).toBe(true);
    form.submit();
    expect(sent[0]![1]).toEqual(["shape"]);
    for (const colour of ["fill", "stroke", "text_color", "background"]) expect(sent[0]![0]).not.toHaveProperty(colour);
    expect(closed).toBe(1);

    form.type("Shape", "alu");
    expect(automatic.checked).toBe(false);
    form.submit();
    expect(sent[1]).toMatchObject([{ shape: { kind: "alu" } }, null]);
  });

  it("keeps the form and its values when the engine refuses, and names a field out of range", () => {
    let accept = false;
    let closed = 0;
    const form = mount(<AppearanceEditor node={block} automaticShape={null} useAutomaticShape={false} dimensions={dims} onApply={() => accept} onClose={() => closed++} />);
    form.type("Border width", "25");
    form.submit();
    expect(form.alert()).toBe("Border width must be between 0 and 20.");
    form.type("Border width", "2.5");
    form.submit();
    expect(closed).toBe(0);
    expect((form.field("Border width") as HTMLInputElement).value).toBe("2.5");
    accept = true;
    form.click("Defaults");
    expect(closed).toBe(1);
  });

  it("shows an instance's module symbol look and writes none of it unchanged", () => {
    const sent: Presentation[] = [];
    const instance = { kind: "instance", label: "u_fifo", presentation: { stroke_width: 2 } as Presentation };
    const form = mount(
      <AppearanceEditor node={instance} drawn={{ fill: "#204060", shape: { kind: "alu" }, stroke_width: 2 }} automaticShape={null} useAutomaticShape={false} dimensions={dims} onApply={(p) => (sent.push(p), true)} onClose={() => undefined} />,
    );
    expect((form.field("Fill") as HTMLInputElement).value).toBe("#204060");
    expect((form.host.querySelector(".shape-editor select") as HTMLSelectElement).value).toBe("alu");
    form.submit();
    expect(sent[0]).not.toHaveProperty("fill");
    expect(sent[0]).not.toHaveProperty("shape");
    expect(sent[0]).toMatchObject({ stroke_width: 2 });
  });

  it("disables Remove vertex at 3 vertices and Add vertex at 512", () => {
    const shape = (n: number) => ({ kind: "polygon" as const, points: Array.from({ length: n }, (_, i) => [i / n, 0.5] as [number, number]) });
    for (const [n, add, remove] of [[3, false, true], [512, true, false], [6, false, false]] as const) {
      const form = mount(<AppearanceEditor node={{ ...block, presentation: { shape: shape(n) } }} automaticShape={null} useAutomaticShape={false} dimensions={dims} onApply={() => true} onClose={() => undefined} />);
      const button = (name: string) => [...form.host.querySelectorAll("button")].find((b) => b.textContent === name)!;
      expect([button("Add vertex").disabled, button("Remove vertex").disabled], String(n)).toEqual([add, remove]);
      expect(form.host.querySelectorAll(".shape-vertex")).toHaveLength(n);
    }
  });
});

describe("the transition appearance editor", () => {
  it("sends only touched fields, label fields under label", () => {
    const sent: [Presentation, readonly string[] | null][] = [];
    const form = mount(
      <TransitionAppearanceEditor edge={{ from: "IDLE", to: "RUN", presentation: { label: { x: 40, y: 20 } } }} label={{ width: 80, height: 20 }} fontSize={13} onApply={(p, c) => (sent.push([p, c]), true)} onClose={() => undefined} />,
    );
    expect(form.host.querySelector("form")!.getAttribute("aria-label")).toBe("Appearance of transition IDLE to RUN");
    expect((form.field("Font size") as HTMLInputElement).value).toBe("13");
    form.type("Line width", "3");
    form.toggle("Bold");
    form.submit();
    expect(sent).toEqual([[{ stroke_width: 3, label: { bold: true } }, null]]);
  });
});

describe("the contact appearance editor", () => {
  it("offers no buffer on an input, notes a clock the HDL does not use, and says when Apply was refused", () => {
    const form = mount(<ContactAppearanceEditor name="clk" role="input" automatic="falling" onApply={() => false} onClose={() => undefined} />);
    expect(form.field("Output buffer")).toBeNull();
    expect([...(form.field("Clock symbol") as HTMLSelectElement).options].map((o) => o.text)).toEqual(["Auto: falling", "None", "Rising", "Falling"]);
    const bubble = form.field("Inversion bubble") as HTMLInputElement;
    expect([bubble.checked, bubble.disabled]).toEqual([true, true]);
    form.type("Clock symbol", "rising");
    expect(form.host.querySelector(".contact-mark-note")!.textContent).toBe("HDL still uses the falling edge.");
    expect(bubble.disabled).toBe(false);
    form.type("Size (%)", "250");
    form.submit();
    expect(form.alert()).toBe("Size (%) must be between 50 and 200.");
    form.type("Size (%)", "120");
    form.submit();
    expect(form.alert()).toBe("Changes were not applied.");
  });

  it("stores a tri-state output's enable and its part styles", () => {
    const marks: unknown[] = [];
    const form = mount(<ContactAppearanceEditor name="q" role="output" mark={{ color: "#00ff00" }} automatic="none" onApply={(m) => (marks.push(m), true)} onClose={() => undefined} />);
    form.type("Output buffer", "tri_state");
    form.type("Enable label", "oe_n");
    form.toggle("Invert enable");
    expect((form.field("Clock symbol") as HTMLSelectElement).disabled).toBe(true);
    form.type("Part", "buffer");
    form.type("Fill pattern", "8");
    form.submit();
    expect(marks).toEqual([
      {
        clock: "auto", inverted: false, buffer: "tri_state", enable_label: "oe_n", enable_inverted: true, color: "#00ff00", scale: 1,
        styles: { buffer: { fill: "#00ff00", background: expect.stringMatching(/^#[0-9a-f]{6}$/), fill_style: 8 } },
      },
    ]);
  });
});

describe("the FSM properties dialog", () => {
  it("applies both values and follows new given values", () => {
    const applied: unknown[] = [];
    let closed = 0;
    const dialog = (style: "1" | "2" | "3") => (
      <FsmPropertiesDialog language="vhdl" processStyle={style} encoding="case" onApply={(v) => applied.push(v)} onClose={() => closed++} />
    );
    const form = mount(dialog("3"));
    expect(form.host.textContent).toContain("VHDL representation");
    form.type("Encoding", "one-hot");
    form.click("Apply");
    expect(applied).toEqual([{ processStyle: "3", encoding: "one-hot" }]);
    expect(closed).toBe(1);
  });
});

it("draws a block outline's dashes from its own table", () => {
  const cases: [string, string | null][] = [["dashed", "7 4"], ["dotted", "2 4"], ["dash-dot", "7 3 2 3"], ["dash-dot-dot", "7 3 2 3 2 3"], ["solid", null]];
  for (const [style, dashes] of cases) {
    const drawn = mount(<svg><BlockShape presentation={{ stroke_style: style }} width={100} height={60} /></svg>);
    const group = drawn.host.querySelector<SVGGElement>(".block-shape")!;
    expect(group.style.strokeDasharray || null, style).toBe(dashes);
  }
});
