// The canvas's keyboard gestures on a real derived view: a two-block selection moved by an arrow
// key sends one batch of both blocks' changes (or says the engine cannot take one), the shortcut
// sheet lists the structure view's keys, and a view opened from the canvas keeps the keyboard.
import { act, useState } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { SELECTION_NEEDS_UPDATE } from "../src/diagram/editing.tsx";
import type { PresentationChange } from "../src/diagram/layout.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { LINK_CORE } from "./support/link-core.ts";
import { mount, unmountAll } from "./support/mounted.ts";

let snapshot: Snapshot;
let view: Graphic;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  snapshot = derived(client, "link.sv", "sv", LINK_CORE);
  view = structureViews(snapshot).find((v) => v.title === "link_top")!;
});

const render = (batch: boolean, sent: PresentationChange[][]): HTMLElement =>
  mount(
    <DiagramCanvas
      graphic={view}
      graphics={snapshot.views}
      multiMoveAvailable={batch}
      onPresentations={(changes) => (sent.push([...changes]), true)}
      onPresentation={(node, presentation) => (sent.push([{ node, presentation }]), true)}
    />,
  );

const instance = (page: HTMLElement, name: string) => page.querySelector<SVGGElement>(`.graph-node.kind-instance[aria-label="Go to ${name} in source"]`)!;
const click = (element: Element, init: MouseEventInit = {}) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const key = (element: Element, init: KeyboardEventInit) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
const selected = (page: HTMLElement) => [...page.querySelectorAll("[data-selected-key]")].map((m) => JSON.parse(m.getAttribute("data-selected-key")!));

describe("keyboard gestures", () => {
  it("moves a two-block selection as one batch, or says the engine cannot take one", () => {
    for (const batch of [true, false]) {
      const sent: PresentationChange[][] = [];
      const page = render(batch, sent);
      click(instance(page, "u_first"));
      click(instance(page, "u_second"), { ctrlKey: true });
      expect(selected(page).map((k) => k[0])).toEqual(["node", "node"]);
      const svg = page.querySelector("svg.diagram-drawing")!;
      key(svg, { key: "ArrowDown", shiftKey: true });
      if (batch) {
        expect(sent).toHaveLength(1);
        const moved = sent[0]!.filter((c) => c.node.kind === "instance");
        expect(moved.map((c) => c.node.label).sort()).toEqual(["u_first", "u_second"]);
        for (const c of moved) {
          const y = Number(instance(page, c.node.label).getAttribute("data-world-y"));
          expect(c.presentation.y).toBe(y + 40);
        }
        expect(page.querySelector('[role="alert"]')).toBeNull();
      } else {
        expect(sent).toEqual([]);
        expect(page.querySelector('[role="alert"]')?.textContent).toBe(SELECTION_NEEDS_UPDATE);
      }
      unmountAll();
    }
  });

  it("lists the structure view's shortcuts and closes the sheet with Escape", () => {
    const page = render(true, []);
    const svg = page.querySelector("svg.diagram-drawing")!;
    key(svg, { key: "?" });
    const sheet = page.querySelector('[role="dialog"][aria-label="Diagram shortcuts"]')!;
    expect([...sheet.querySelectorAll("dt")].map((d) => d.textContent)).toContain("Ctrl / Cmd + G");
    expect([...sheet.querySelectorAll("dt")].map((d) => d.textContent)).not.toContain("S / I");
    key(svg, { key: "Escape" });
    expect(page.querySelector('[aria-label="Diagram shortcuts"]')).toBeNull();
  });
});

describe("opening another view from the canvas", () => {
  it("puts the keyboard on the new view's drawing in the next frame", async () => {
    const machine: Graphic = { ...view, id: "fsm:state_q", kind: "fsm", title: "link_top · state_q", nodes: [], edges: [] };
    const block: Graphic = { ...view, id: "block:b1", block: { id: "b1", parent: view.id, scope: view.span, body: view.span, machines: [machine.id] } };
    function Host() {
      const [shown, setShown] = useState<Graphic>(machine);
      return <DiagramCanvas key={shown.id} graphic={shown} graphics={[machine, block]} onOpenGraphic={setShown} />;
    }
    const host = mount(<Host />);
    const link = host.querySelector<HTMLButtonElement>(".diagram-view-links button")!;
    link.focus();
    act(() => link.click());
    await act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    expect(host.querySelector("section")?.getAttribute("aria-label")).toBe("Structure diagram");
    expect(document.activeElement).toBe(host.querySelector("svg.diagram-drawing"));
  });
});
