// The page's simulation queue and the quick-simulation monitor over a scripted desktop: runs wait for
// earlier cancels, superseded runs are never sent, and pauses in editing give one run each.
import { TokenTable } from "../src/engine/token-table.ts";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineToken } from "../src/records/snapshot.ts";
import { defaultQuickScenario } from "../src/simulation/quick-inputs.ts";
import { useQuickSimulationMonitor, type QuickMonitorInput, type SimulationState } from "../src/simulation/quick-monitor.ts";
import { SimulationRunner } from "../src/simulation/runner.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Call {
  command: string;
  args: { request?: { revision?: number } };
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A desktop whose every answer the test gives by hand. */
function scriptedDesktop() {
  const calls: Call[] = [];
  const runner = new SimulationRunner((command, args) =>
    new Promise((resolve, reject) => calls.push({ command, args: args as Call["args"], resolve, reject })),
  );
  return { calls, runner, commands: () => calls.map((c) => c.command) };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe("SimulationRunner", () => {
  it("sends a run only after the cancels before it were answered, and drops runs overtaken while waiting", async () => {
    const { calls, runner, commands } = scriptedDesktop();
    void runner.cancel();
    const first = runner.run("quick_simulate", { revision: 1 });
    const second = runner.run("simulate_rtl", { revision: 2 });
    await settle();
    expect(commands()).toEqual(["cancel_quick_simulation"]);
    calls[0]!.reject("no job");
    await expect(first).rejects.toThrow("Simulation superseded by a newer edit");
    await settle();
    expect(commands()).toEqual(["cancel_quick_simulation", "simulate_rtl"]);
    expect(calls[1]!.args).toEqual({ request: { revision: 2 } });
    calls[1]!.resolve({ ok: 1 });
    await expect(second).resolves.toEqual({ ok: 1 });
  });

  it("chains cancels one after another", async () => {
    const { calls, runner, commands } = scriptedDesktop();
    void runner.cancel();
    const second = runner.cancel();
    await settle();
    expect(commands()).toEqual(["cancel_quick_simulation"]);
    calls[0]!.resolve(null);
    await settle();
    expect(commands()).toEqual(["cancel_quick_simulation", "cancel_quick_simulation"]);
    calls[1]!.reject("worker gone");
    await expect(second).rejects.toBe("worker gone");
  });
});

describe("QuickSimulationMonitor", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  let cleanup: (() => void)[] = [];
  afterEach(() => {
    for (const step of cleanup.reverse()) step();
    cleanup = [];
    vi.useRealTimers();
  });

  const counter = { module: "ticker", output: "count", enable: "en" };
  const tokens = TokenTable.of([]);

  function mount(initial: Partial<QuickMonitorInput>) {
    const desktop = scriptedDesktop();
    const states: SimulationState[] = [];
    let props: QuickMonitorInput = { source: "module ticker;", revision: 1, enabled: true, counter, tokens, runner: desktop.runner, desktop: true, ...initial };
    function Probe() {
      states.push(useQuickSimulationMonitor(props).state);
      return null;
    }
    const element = document.createElement("div");
    const root = createRoot(element);
    const render = (change: Partial<QuickMonitorInput> = {}) => {
      props = { ...props, ...change };
      act(() => root.render(<Probe />));
    };
    render();
    cleanup.push(() => act(() => root.unmount()));
    return { ...desktop, render, state: () => states[states.length - 1]! };
  }

  const wait = (ms: number) => act(async () => {
    vi.advanceTimersByTime(ms);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });

  it("runs once after a pause, cancelling before each new run, and drops a result of another revision", async () => {
    const monitor = mount({});
    await wait(100);
    monitor.render({ source: "module ticker; ", revision: 2 });
    await wait(179);
    // The first attempt's teardown cancelled; nothing was simulated within the quiet time.
    expect(monitor.commands()).toEqual(["cancel_quick_simulation"]);
    monitor.calls[0]!.resolve(null);
    await wait(1);
    expect(monitor.commands()).toEqual(["cancel_quick_simulation", "quick_simulate"]);
    expect(monitor.state()).toEqual({ status: "running" });
    expect(monitor.calls[1]!.args.request).toEqual({
      source: "module ticker; ", revision: 2, module: "ticker", output: "count", scenario: defaultQuickScenario(),
    });
    monitor.calls[1]!.resolve({ revision: 1, signals: [] });
    await wait(0);
    expect(monitor.state()).toEqual({ status: "running" });

    // An edit during the run cancels it before the next one goes out.
    monitor.render({ source: "module ticker;  ", revision: 3 });
    await wait(180);
    expect(monitor.commands().slice(2)).toEqual(["cancel_quick_simulation"]);
    monitor.calls[2]!.resolve(null);
    await wait(0);
    expect(monitor.commands().slice(3)).toEqual(["quick_simulate"]);
    const result = { revision: 3, scenario: defaultQuickScenario(), simulator: "Icarus", diagnostics: "", duration_fs: 1, signals: [] };
    monitor.calls[3]!.resolve(result);
    await wait(0);
    expect(monitor.state()).toEqual({ status: "ready", result });
  });

  it("shows the desktop's sentence, the saved inputs' error and the browser preview's text", async () => {
    const monitor = mount({});
    await wait(180);
    monitor.calls[0]!.reject("Counter module not found");
    await wait(0);
    expect(monitor.state()).toEqual({ status: "error", message: "Counter module not found" });

    const broken: EngineToken[] = [{ id: 1, kind: "comment", span: { start: 0, end: 20 }, text: "// @zuzuzoviz.sim []" }];
    monitor.render({ tokens: TokenTable.of(broken) });
    expect(monitor.state()).toEqual({ status: "error", message: "A simulation-input comment must contain an object." });

    const browser = mount({ desktop: false });
    await wait(500);
    expect(browser.state()).toMatchObject({ status: "unavailable", message: expect.stringContaining("does not execute HDL") });
    expect(browser.commands()).toEqual([]);
  });

  it("sends nothing while disabled however the source changes", async () => {
    const monitor = mount({ enabled: false });
    for (let revision = 2; revision < 6; revision++) {
      monitor.render({ source: `module ticker; // ${revision}`, revision });
      await wait(200);
    }
    expect(monitor.state()).toEqual({ status: "waiting" });
    expect(monitor.commands()).toEqual([]);
    monitor.render({ enabled: true });
    await wait(180);
    expect(monitor.commands()).toEqual(["quick_simulate"]);
  });
});
