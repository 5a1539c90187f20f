// The workspace's quick simulation: a document simulates only after its panel was opened once, the
// badge toggles the panel, and a save goes through the editor's text check.
import { noTokens } from "../src/engine/token-table.ts";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Counter } from "../src/records/snapshot.ts";
import { SimulationRunner } from "../src/simulation/runner.ts";
import {
  useWorkspaceSimulation,
  type WorkspaceSimulation as WorkspaceQuick,
  type WorkspaceSimulationInput as WorkspaceQuickInput,
} from "../src/simulation/workspace-simulation.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const counter: Counter = {
  region_id: 9, module: "ticker", span: { start: 0, end: 40 }, clock: "clk", reset: "rst", enable: "en", output: "count", width: null, delay: null,
};

let cleanup: (() => void)[] = [];
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
  vi.useRealTimers();
});

function mount() {
  const commands: string[] = [];
  const runner = new SimulationRunner(async (command) => {
    commands.push(command);
    return null;
  });
  const applied: SourceEdit[][] = [];
  let props: WorkspaceQuickInput = {
    document: { id: "a", text: "module ticker; endmodule\n", language: "sv" },
    documents: [],
    revision: 1,
    current: true,
    snapshot: null,
    rtlRuntime: { available: async () => false, run: async () => null, cancel: async () => null },
    counters: [counter],
    tokens: () => noTokens,
    wholeSyntax: () => null,
    focus: null,
    apply: (_, edits) => (applied.push([...edits]), true),
    runner,
    desktop: true,
  };
  let quick: WorkspaceQuick | undefined;
  function Probe() {
    quick = useWorkspaceSimulation(props);
    return <>{quick.panel}</>;
  }
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const render = (change: Partial<WorkspaceQuickInput> = {}) => {
    props = { ...props, ...change };
    act(() => root.render(<Probe />));
  };
  render();
  const badge = document.createElement("button");
  document.body.append(badge);
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
    badge.remove();
  });
  const wait = () =>
    act(async () => {
      vi.advanceTimersByTime(200);
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
  const edit = async (revision: number) => {
    render({ document: { ...props.document!, text: `module ticker; endmodule // ${revision}\n` }, revision });
    await wait();
  };
  return { commands, applied, render, edit, wait, badge, quick: () => quick!, panel: () => element.querySelector(".quick-simulation") };
}

it("sends no simulation command for a document whose panel was never opened, however it is edited", async () => {
  const page = mount();
  for (let revision = 2; revision < 5; revision++) await page.edit(revision);
  expect(page.commands).toEqual([]);
  expect(page.quick().state).toBe("waiting");

  act(() => page.quick().onSimulation(counter, page.badge));
  expect(page.panel()).not.toBeNull();
  await page.wait();
  expect(page.commands).toEqual(["quick_simulate"]);
  act(() => page.quick().onSimulation(counter, page.badge));
  expect(page.panel()).toBeNull();
  // Closed again, the document keeps simulating in the background.
  await page.edit(6);
  expect(page.commands).toEqual(["quick_simulate", "cancel_quick_simulation", "quick_simulate"]);

  // Another document starts over: nothing runs until its own badge is clicked.
  page.render({ document: { id: "b", text: "module ticker; endmodule\n", language: "sv" }, revision: 1 });
  await page.edit(2);
  expect(page.commands.filter((c) => c === "quick_simulate")).toHaveLength(2);
});

it("saves through the editor only while analysis is current and closes the panel", async () => {
  const page = mount();
  act(() => page.quick().onSimulation(counter, page.badge));
  const form = () => page.panel()!.querySelector<HTMLFormElement>(".quick-inputs");
  const submit = () => act(() => form()!.requestSubmit());
  act(() => page.panel()!.querySelector<HTMLButtonElement>('[aria-label="Edit simulation inputs"]')!.click());
  page.render({ current: false });
  submit();
  expect(page.applied).toEqual([]);
  expect(form()!.querySelector(".quick-message")!.textContent).toBe("The inputs could not be saved. Your source is unchanged.");
  page.render({ current: true });
  submit();
  expect(page.applied).toHaveLength(1);
  expect(page.applied[0]![0]!.text).toMatch(/^\/\/ @zuzuzoviz\.sim \{"module":"ticker","output":"count"/);
  expect(page.panel()).toBeNull();
});

it("asks the desktop for the preview again when the language changes, dropping a late answer", async () => {
  const page = mount();
  const asked: string[] = [];
  const answers: ((available: boolean) => void)[] = [];
  page.render({
    rtlRuntime: {
      available: (language) => (asked.push(language), new Promise((resolve) => answers.push(resolve))),
      run: async () => null,
      cancel: async () => null,
    },
  });
  expect(asked).toEqual(["sv"]);
  page.render({ document: { id: "b", text: "entity e is end;\n", language: "vhdl" } });
  expect(asked).toEqual(["sv", "vhdl"]);
  answers[0]!(true);
  await page.wait();
  expect(page.quick().previewAvailable).toBe(false);
  answers[1]!(true);
  await page.wait();
  expect(page.quick().previewAvailable).toBe(true);
});

it("reads the whole syntax graph only once an RTL preview opens", async () => {
  const page = mount();
  const region = { id: 0, name: "count", span: { start: 0, end: 40 }, complete: true };
  const graph = {
    diagnostics: [],
    modules: [{ id: 1, name: "ticker", kind: "module", span: { start: 0, end: 60 }, complete: true, declarations: [], regions: [region], interface: { complete: true, language: "sv", name: "ticker", ports: [], parameters: [] } }],
  };
  const whole = { ...graph, modules: [{ ...graph.modules[0]!, regions: [{ ...region, context: "always_ff", assignments: [], writes: ["count"], reads: [] }] }] };
  const asked = vi.fn(() => whole as never);
  page.render({
    counters: [],
    snapshot: { revision: 1, stage: 4, language: "sv", syntax: graph as never, views: [], counters: [] },
    wholeSyntax: asked,
    rtlRuntime: { available: async () => true, run: async () => null, cancel: async () => null },
  });
  await page.wait();
  expect(page.quick().previewAvailable).toBe(true);
  // Shown, the snapshot's outline serves; nothing has asked for the whole graph.
  for (let revision = 2; revision < 4; revision++) await page.edit(revision);
  expect(asked).not.toHaveBeenCalled();
  page.render({ revision: 1, snapshot: { revision: 1, stage: 4, language: "sv", syntax: graph as never, views: [], counters: [] } });
  act(() =>
    page.quick().onPreview({ id: "a:1:0", module: "ticker", architecture: null, region: 0, span: region.span, label: "count", operation: null, simulationAvailable: true }, page.badge),
  );
  await page.wait();
  expect(asked).toHaveBeenCalled();
});
