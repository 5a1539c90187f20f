// The instance editor's behaviour-model section under happy-dom: the settings form and its save,
// running and cancelling the model, and its result with the traces it reported.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import type { Definition, Pin } from "../src/records/snapshot.ts";
import type { BehaviorModel, BehaviorReply, BehaviorRequest } from "../src/simulation/behavior-model.ts";
import { BehaviorModelSection, type BehaviorModelSectionProps } from "../src/simulation/BehaviorModelSection.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

const pin = (name: string, direction: string, value: string): Pin => ({
  actual_identifier: null, span: null, name, direction, type_text: "logic", width: null, value, signals: [], connected: true, valid: true,
});
const node = {
  label: "u_tx",
  instance: { unit: "uart_tx", architecture: null, definition: null, parameters: [], pins: [pin("start", "input", "go"), pin("tx", "output", "txd")], issues: [], parameters_editable: true, connections_editable: true },
};
const definition = { document: "tx.sv", name: "uart_tx" } as Definition;

function mount(initial: Partial<BehaviorModelSectionProps>) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  let props: BehaviorModelSectionProps = { node, definition, model: null, stale: false, ...initial };
  const render = (change: Partial<BehaviorModelSectionProps> = {}) => {
    props = { ...props, ...change };
    act(() => root.render(<BehaviorModelSection {...props} />));
  };
  render();
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
  });
  const button = (text: string) => [...element.querySelectorAll("button")].find((b) => b.textContent === text);
  return { element, render, button };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

it("saves a setting from the form and says so when the workspace refuses", () => {
  const saved: (BehaviorModel | null)[] = [];
  let accept = false;
  const section = mount({ onEditModel: (_, setting) => (saved.push(setting), accept) });
  expect(section.button("Run behavior model")).toBeUndefined();
  act(() => section.button("Set behavior model")!.click());
  const [executable] = section.element.querySelectorAll("input");
  const textarea = section.element.querySelector("textarea")!;
  expect(section.button("Save model")!.disabled).toBe(true);
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(executable, " /opt/tx-model ");
    executable!.dispatchEvent(new Event("input", { bubbles: true }));
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(textarea, "--baud\r\n115200\n\n");
    textarea.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => section.button("Save model")!.click());
  expect(saved).toEqual([{ program: "/opt/tx-model", args: ["--baud", "115200"] }]);
  expect(section.element.querySelector('[role="alert"]')!.textContent).toBe("The behavior model could not be saved.");
  accept = true;
  act(() => section.button("Save model")!.click());
  expect(section.element.querySelector(".behavior-model-editor")).toBeNull();
});

it("runs the model with the instance's inputs, shows its result and traces, and cancels quietly", async () => {
  const requests: BehaviorRequest[] = [];
  let answer: ((reply: BehaviorReply) => void) | undefined;
  let refuse: ((error: unknown) => void) | undefined;
  const section = mount({
    model: { program: "/opt/tx-model", args: [] },
    onRunModel: (request) => (requests.push(request), new Promise((resolve, reject) => ((answer = resolve), (refuse = reject)))),
    onCancelModel: async () => refuse?.("Behavior model cancelled"),
  });
  act(() => section.button("Run behavior model")!.click());
  expect(requests).toEqual([{ program: "/opt/tx-model", args: [], module: "uart_tx", time_ps: 0, inputs: { start: "go" } }]);
  expect(section.button("Cancel model")).toBeDefined();
  answer!({ state: "SENDING", time_ps: 1500, outputs: { tx: "0" }, signals: [{ name: "tx", width: 1, samples: [{ time_ps: 0, value: "1" }, { time_ps: 1000, value: "0" }] }] });
  await settle();
  const result = section.element.querySelector(".behavior-model-result")!;
  expect(result.querySelector("strong")!.textContent).toBe("SENDING");
  expect(result.textContent).toContain("t=1500 ps");
  expect(result.querySelector("code")!.textContent).toBe("0");
  expect(result.querySelectorAll("path.wave-segment title")[1]!.textContent).toBe("tx: 0 at 1 ns");

  act(() => section.button("Run behavior model")!.click());
  act(() => section.button("Cancel model")!.click());
  await settle();
  expect(section.element.querySelector('[role="alert"]')).toBeNull();
  expect(section.button("Run behavior model")).toBeDefined();
  section.render({ stale: true });
  expect(section.button("Run behavior model")!.disabled).toBe(true);
});
