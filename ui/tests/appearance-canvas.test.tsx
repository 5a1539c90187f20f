// The canvas opening the appearance forms on the engine's views of controller.sv: a double click
// on a block or a transition, Alt+Enter and the context menu on a contact, the properties button;
// what Apply hands the workspace, a refusal keeping the form, and where the keyboard goes after.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import type { ChangeNode } from "../src/diagram/layout.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Presentation, Snapshot } from "../src/records/snapshot.ts";
import { exampleById } from "../src/workspace/examples.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { render } from "./support/react-root.ts";

let snapshot: Snapshot;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  const example = exampleById("example-sv");
  snapshot = derived(client, example.name, example.language, example.text);
});

type Sent = [ChangeNode, Presentation, readonly string[]];

function canvas(kind: "structure" | "fsm", accept: () => boolean) {
  const sent: Sent[] = [];
  const graphic = snapshot.views.find((v) => v.kind === kind && !v.block)!;
  const page = render(
    <DiagramCanvas graphic={graphic} graphics={snapshot.views} counters={snapshot.counters} onPresentation={(n, p, c) => (sent.push([n, p, c]), accept())} />,
  );
  return { page, sent, graphic };
}

const frame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
const key = (element: Element, init: KeyboardEventInit) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));

describe("the canvas's appearance forms", () => {
  it("opens a block's form on a double click, sends its change and keeps the form when the engine refuses", async () => {
    let accept = false;
    const { page, sent } = canvas("structure", () => accept);
    const block = page.querySelector<SVGGElement>('.graph-node[aria-label="Go to state_next_logic in source"]')!;
    act(() => void block.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const form = () => page.querySelector<HTMLFormElement>('form[aria-label="Appearance of state_next_logic"]');
    expect(form()).not.toBeNull();
    act(() => form()!.requestSubmit());
    expect(sent).toHaveLength(1);
    expect(sent[0]![0].label).toBe("always_comb 2");
    for (const untouched of ["fill", "stroke", "shape"]) expect(sent[0]![1]).not.toHaveProperty(untouched);
    expect(form()).not.toBeNull();
    accept = true;
    act(() => form()!.requestSubmit());
    expect(form()).toBeNull();
    await frame();
    expect(document.activeElement).toBe(block);
  });

  it("opens a contact's form with Alt+Enter or its context menu and gives the contact the keyboard after Escape", async () => {
    const { page, sent } = canvas("structure", () => true);
    const clk = page.querySelector<SVGGElement>('.graph-node[aria-label="Go to state_register in source"] [data-contact-key="false:clk"]')!;
    key(clk, { key: "Enter", altKey: true });
    const dialog = () => page.querySelector<HTMLFormElement>('[aria-label="Appearance of clk contact"]');
    expect(dialog()).not.toBeNull();
    expect(dialog()!.querySelector(".contact-direction")!.textContent).toBe("Input");
    key(dialog()!.querySelector("select")!, { key: "Escape" });
    expect(dialog()).toBeNull();
    await frame();
    expect(document.activeElement).toBe(clk);
    act(() => void clk.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    act(() => dialog()!.requestSubmit());
    expect(sent.map(([n, p]) => [n.label, p])).toEqual([["always_ff 1", { pin_marks: { "false:clk": { clock: "auto", inverted: false, buffer: "none", scale: 1 } } }]]);
  });

  it("opens a transition's form on a double click and the FSM properties from the button", () => {
    const { page, sent, graphic } = canvas("fsm", () => true);
    const transition = page.querySelector<SVGGElement>(".transition-appearance-target")!;
    act(() => void transition.querySelector(".transition-hit")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const form = page.querySelector<HTMLFormElement>(".transition-appearance")!;
    expect(form.getAttribute("aria-label")).toMatch(/^Appearance of transition \w+ to \w+$/);
    act(() => form.requestSubmit());
    expect(sent).toEqual([[expect.objectContaining({ kind: "transition" }), {}, []]]);
    expect(graphic.edges.some((e) => e.id === sent[0]![0].id)).toBe(true);
    act(() => page.querySelector<HTMLButtonElement>('button[data-action="properties"]')!.click());
    expect(page.querySelector('[role="dialog"][aria-label="FSM properties"]')).not.toBeNull();
  });
});
