// The selected look of the canvas on a real derived structure view: a selected block, wire and
// contact carry their classes (a wire one unit wider and pressed), nothing is selected while a
// shape is edited; pin names clear their notation by its width; the instance badge stands where
// the title leaves room for it; the toolbar hears of the buttons the canvas shows outside its host.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { buildDiagramLayout } from "../src/diagram/layout.ts";
import type { PinMark } from "../src/records/presentation.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { derivedLink } from "./support/link-core.ts";
import { mount } from "./support/mounted.ts";

let snapshot: Snapshot;
let view: Graphic;
beforeAll(async () => {
  ({ snapshot, view } = await derivedLink());
});

const render = (shown: Graphic = view) =>
  mount(<DiagramCanvas graphic={shown} graphics={snapshot.views} multiMoveAvailable onPresentations={() => true} onPresentation={() => true} />);
const instance = (page: HTMLElement, name: string) => page.querySelector<SVGGElement>(`.graph-node.kind-instance[aria-label="Go to ${name} in source"]`)!;
const selectedKeys = (page: HTMLElement) => [...page.querySelectorAll("[data-selected-key]")].map((m) => JSON.parse(m.getAttribute("data-selected-key")!));
const click = (element: Element, init: MouseEventInit = {}) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));

describe("the selected look", () => {
  it("marks the selected block, wire and contact, the wire one unit wider and pressed", () => {
    const page = render();
    click(instance(page, "u_first"));
    expect(instance(page, "u_first").classList.contains("selected")).toBe(true);
    expect(instance(page, "u_second").classList.contains("selected")).toBe(false);

    const wire = page.querySelector<SVGGElement>('.graph-edge[data-signal="mid"]')!;
    expect(wire.getAttribute("aria-pressed")).toBe("false");
    click(wire.querySelector(".signal-line")!);
    const pressed = page.querySelector<SVGGElement>('.graph-edge[data-signal="mid"]')!;
    expect(pressed.classList.contains("selected-signal")).toBe(true);
    expect(pressed.getAttribute("aria-pressed")).toBe("true");
    expect(pressed.querySelector<SVGPathElement>(".signal-line")!.style.strokeWidth).toBe("2.2");
    expect(instance(page, "u_first").classList.contains("selected")).toBe(false);

    const contact = instance(page, "u_second").querySelector<SVGGElement>('.schematic-contact[data-pin="din"]')!;
    click(contact);
    expect(instance(page, "u_second").querySelector('.schematic-contact[data-pin="din"]')!.classList.contains("selected-contact")).toBe(true);
    expect(page.querySelector('.graph-edge[data-signal="mid"]')!.classList.contains("selected-signal")).toBe(false);
  });

  it("selects nothing while a block's shape is edited", () => {
    const page = render();
    click(instance(page, "u_first"));
    act(() => page.querySelector<HTMLButtonElement>('button[data-action="edit-shape"]')!.click());
    click(instance(page, "u_second"));
    expect(instance(page, "u_second").classList.contains("selected")).toBe(false);
    expect(selectedKeys(page)).toEqual([["node", instance(page, "u_first").getAttribute("data-node-id")]]);
  });
});

describe("pin names and the instance badge", () => {
  it("sets a name inside a plain block clear of its notation, in its mark's label style", () => {
    const marks: Record<string, PinMark> = { "false:clk": { clock: "falling" }, "false:din": { styles: { label: { text_color: "#ff3355", bold: true } } } };
    const shown: Graphic = {
      ...view,
      nodes: view.nodes.map((n) => (n.label === "u_first" ? { ...n, presentation: { ...(n.presentation ?? {}), pin_marks: marks } } : n)),
    };
    const page = render(shown);
    const name = (pin: string) => instance(page, "u_first").querySelector<SVGTextElement>(`.schematic-contact[data-pin="${pin}"] .pin-name`)!;
    // A plain input arrow is 13 wide; a falling clock draws its bubble before the chevron (18).
    expect([name("din").getAttribute("x"), name("din").getAttribute("text-anchor")]).toEqual(["17", "start"]);
    expect(name("clk").getAttribute("x")).toBe("22");
    expect(name("din").style.fill).toBe("#ff3355");
    expect(name("din").style.fontWeight).toBe("bold");
    expect(name("rst_n").getAttribute("style")).toBeNull();
  });

  it("puts the instance badge's centre 23 left of the right edge and 15 below the top, with instance editing only", () => {
    expect(render().querySelector("[data-instance-badge]")).toBeNull();
    const page = mount(<DiagramCanvas graphic={view} graphics={snapshot.views} editing={{ onInstanceEdit: () => true }} />);
    const block = buildDiagramLayout({ view, views: snapshot.views }).blocks.get(instance(page, "u_first").getAttribute("data-node-id")!)!;
    const badge = page.querySelector<SVGGElement>(`[data-instance-badge="${instance(page, "u_first").getAttribute("data-node-id")}"]`)!;
    expect(badge.getAttribute("transform")).toBe(`translate(${block.x + block.width / 2 - 23} ${block.y - block.height / 2 + 15})`);
    const rect = badge.querySelector("rect")!;
    expect(["x", "y", "width", "height"].map((a) => Number(rect.getAttribute(a)))).toEqual([-14, -12, 28, 24]);
  });
});

describe("the count of the canvas's own buttons", () => {
  it("reports the block-view buttons it shows outside the toolbar's host", () => {
    const machine: Graphic = { ...view, id: "fsm:state_q", kind: "fsm", title: "link_top · state_q", nodes: [], edges: [] };
    const block: Graphic = { ...view, id: "block:b1", title: "b1", block: { id: "b1", parent: view.id, scope: view.span, body: view.span, machines: [machine.id] } };
    for (const [shown, expected] of [[view, 0], [block, 2], [machine, 1]] as const) {
      const counts: number[] = [];
      const page = mount(<DiagramCanvas graphic={shown} graphics={[view, machine, block]} onOpenGraphic={() => undefined} onExtraCount={(n) => void counts.push(n)} />);
      expect(counts.at(-1)).toBe(expected);
      expect(page.querySelectorAll(".diagram-view-links button")).toHaveLength(expected);
    }
  });
});
