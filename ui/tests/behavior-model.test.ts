// @vitest-environment node
// Behaviour-model requests from instance nodes, the setting read from the form, the browser
// preview's refusal, and a reply's traces on the waveform's axis.
import { describe, expect, it } from "vitest";
import type { Pin, ViewNode } from "../src/records/snapshot.ts";
import {
  behaviorModelRequest,
  behaviorModelSetting,
  behaviorWaveform,
  cancelBehaviorModel,
  runBehaviorModel,
} from "../src/simulation/behavior-model.ts";
import { waveformDrawing } from "../src/simulation/WaveformView.tsx";

const pin = (name: string, direction: string, value: string | null): Pin => ({
  actual_identifier: null, span: null, name, direction, type_text: "logic", width: null, value, signals: [], connected: value !== null, valid: true,
});

const node = (pins: Pin[], unit = "uart_tx"): Pick<ViewNode, "label" | "instance"> => ({
  label: "u_tx",
  instance: { unit, architecture: null, definition: null, parameters: [], pins, issues: [], parameters_editable: true, connections_editable: true },
});

describe("behaviorModelRequest", () => {
  it("sends the connected expressions of input pins only, as typed", () => {
    const pins = [pin("clk", "input", "clk"), pin("data", "in", "fifo_q[7:0]"), pin("bus", "inout", "  "), pin("tx", "out", "txd"), pin("en", "linkage", null)];
    expect(behaviorModelRequest(node(pins), { program: "/opt/models/tx", args: ["--fast"] })).toEqual({
      program: "/opt/models/tx", args: ["--fast"], module: "uart_tx", time_ps: 0, inputs: { clk: "clk", data: "fifo_q[7:0]" },
    });
    expect(behaviorModelRequest(node(pins, ""), { program: "m", args: [] })!.module).toBe("u_tx");
    expect(behaviorModelRequest(node(pins), null)).toBeNull();
  });
});

it("reads the settings form: trimmed program, one argument per line", () => {
  expect(behaviorModelSetting("  /usr/bin/model ", "--seed 3\r\n\n  -v  \n")).toEqual({ program: "/usr/bin/model", args: ["--seed 3", "-v"] });
  expect(behaviorModelSetting("   ", "x")).toBeNull();
});

it("refuses to run or cancel in the browser preview", async () => {
  await expect(runBehaviorModel({ program: "m", args: [], module: "m", time_ps: 0, inputs: {} }, false)).rejects.toThrow("Behavior models run in the desktop app.");
  await expect(cancelBehaviorModel(false)).rejects.toThrow("Behavior models run in the desktop app.");
});

it("spans a reply without duration_ps over its time_ps, in femtoseconds", () => {
  const result = behaviorWaveform({
    time_ps: 1500, outputs: { q: "1" }, signals: [{ name: "q", width: 1, samples: [{ time_ps: 0, value: "0" }, { time_ps: 1000, value: "1" }] }],
  })!;
  expect(result.duration_fs).toBe(1_500_000);
  expect(waveformDrawing(result).rows[0]!.segments[1]!.tooltip).toBe("q: 1 at 1 ns");
  expect(behaviorWaveform({ time_ps: 10, outputs: {}, signals: [] })).toBeNull();
});
