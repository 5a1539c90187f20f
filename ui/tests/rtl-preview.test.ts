// @vitest-environment node
// The RTL and VHDL preview's plan over real snapshots, its request key, the check of the desktop's
// reply rule by rule, and the controller's runs and cancels over a scripted runtime.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import {
  checkRtlResult,
  planRtlPreview,
  RtlSimulationController,
  rtlRequestKey,
  supportsRtlPreview,
  type OpenFile,
  type RtlRequest,
  type RtlState,
} from "../src/simulation/rtl-preview.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

let client: EngineClient;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

const shifter = String.raw`module shifter #(parameter int W = 4) (
  input  logic         clk,
  input  logic         rst,
  input  logic         din,
  output logic [W-1:0] q
);
  always_ff @(posedge clk or posedge rst) begin
    if (rst) q <= '0;
    else q <= {q[W-2:0], din};
  end
endmodule
`;

const divider = String.raw`library ieee;
use ieee.std_logic_1164.all;

entity Divider is
  port (clk : in std_logic; rst : in std_logic; tick : out std_logic);
end entity;

architecture RTL of Divider is
  signal t : std_logic := '0';
begin
  flip : process (clk, rst)
  begin
    if rst = '1' then
      t <= '0';
    elsif rising_edge(clk) then
      t <= not t;
    end if;
  end process;
  tick <= t;
end architecture;
`;

function plan(text: string, language: Language, module: string, architecture: string | null = null, files: OpenFile[] = [], region: number | null = null) {
  const document = language === "vhdl" ? "divider.vhd" : "shifter.sv";
  const snapshot = derived(client, document, language, text);
  return { snapshot, plan: planRtlPreview(document, text, language, snapshot.revision, snapshot, files, module, architecture, region) };
}

describe("planRtlPreview", () => {
  it("plans a SystemVerilog module with its generated stimulus", () => {
    const { plan: p, snapshot } = plan(shifter, "sv", "shifter");
    expect(p.status).toBe("available");
    expect(p.profile.saved).toBe(false);
    const request = p.input!.request;
    expect(request).toMatchObject({ module: "shifter", revision: snapshot.revision, parameters: {}, dependencies: [] });
    expect(request.language).toBeUndefined();
    expect(request.scenario.observe).toEqual(expect.arrayContaining(["clk", "rst", "q"]));
  });

  it("plans a VHDL architecture by its names as keys and only VHDL files as dependencies", () => {
    const files: OpenFile[] = [
      { id: "pkg.vhd", language: "vhdl", text: "package p is end package;\n" },
      { id: "top.sv", language: "sv", text: "module top; endmodule\n" },
    ];
    const { plan: p } = plan(divider, "vhdl", "DIVIDER", "rtl", files);
    expect(p.status).toBe("available");
    expect(p.input!.request).toMatchObject({ language: "vhdl", architecture: "RTL", module: "divider" });
    expect(p.input!.request.dependencies.map((d) => d.name)).toEqual(["pkg.vhd"]);
  });

  it.each([
    ["65 other files", Array.from({ length: 65 }, (_, i) => ({ id: `f${i}.sv`, language: "sv" as const, text: "" })), "Use the full simulator for more than 64 dependencies or 1 MiB of HDL."],
    ["more than 1 MiB", [{ id: "big.sv", language: "sv" as const, text: "x".repeat(1_048_576) }], "Use the full simulator for more than 64 dependencies or 1 MiB of HDL."],
    ["a name with a control character", [{ id: "a\u0007.sv", language: "sv" as const, text: "" }], "Simulation dependencies need distinct source names."],
  ])("refuses %s", (_, files, message) => {
    expect(plan(shifter, "sv", "shifter", null, files).plan).toMatchObject({ status: "error", message });
  });

  it("ignores 65 files of the other language, waits on a stale snapshot and names a missing module", () => {
    const files = Array.from({ length: 65 }, (_, i) => ({ id: `f${i}.vhd`, language: "vhdl" as const, text: "" }));
    expect(plan(shifter, "sv", "shifter", null, files).plan.status).toBe("available");
    const { snapshot } = plan(shifter, "sv", "shifter");
    expect(planRtlPreview("shifter.sv", shifter, "sv", snapshot.revision + 1, snapshot, [], "shifter", null, null).status).toBe("waiting");
    expect(plan(shifter, "sv", "other").plan).toMatchObject({ status: "error", message: "Choose one current HDL module for this preview." });
    expect(plan(shifter, "sv", "shifter", null, [], 9999).plan).toMatchObject({ status: "error", message: "The selected source block changed. Select it again." });
  });
});

const request: RtlRequest = {
  source: "module m; endmodule\n",
  revision: 3,
  module: "m",
  parameters: {},
  dependencies: [],
  scenario: { duration_ps: 20, inputs: [{ signal: "a", values: [{ time_ps: 0, value: "0" }] }], observe: ["a", "y"] },
};
const vhdlRequest: RtlRequest = { ...request, language: "vhdl", architecture: "rtl" };

function reply(change: Record<string, unknown> = {}, base: RtlRequest = request) {
  return {
    module: base.module,
    revision: base.revision,
    scenario: base.scenario,
    duration_fs: 20_000,
    simulator: "Icarus Verilog",
    diagnostics: "",
    signals: [
      { name: "y", width: 2, samples: [{ time_fs: 0, value: "XX" }, { time_fs: 5000, value: "01" }] },
      { name: "a", width: 1, samples: [{ time_fs: 0, value: "0" }] },
    ],
    ...(base.architecture ? { architecture: base.architecture } : {}),
    ...change,
  };
}

const signal = (name: string, width: number, samples: { time_fs: number; value: string }[]) => ({ name, width, samples });

describe("checkRtlResult", () => {
  it("accepts a reply in observe order with lower-case values", () => {
    const result = checkRtlResult(reply(), request);
    expect(result.signals.map((s) => s.name)).toEqual(["a", "y"]);
    expect(result.signals[1]!.samples[0]!.value).toBe("xx");
    expect(checkRtlResult(reply({ signals: [signal("a", 1, [{ time_fs: 0, value: "U" }]), signal("y", 1, [{ time_fs: 0, value: "-" }])] }, vhdlRequest), vhdlRequest)
      .signals[0]!.samples[0]!.value).toBe("u");
  });

  it.each([
    ["another revision", { revision: 4 }, request, "The simulator returned results for a different source revision or module."],
    ["another architecture", { architecture: "sim" }, vhdlRequest, "The simulator returned results for a different HDL architecture."],
    ["an architecture from RTL", { architecture: "rtl" }, request, "The simulator returned results for a different HDL architecture."],
    ["other inputs", { scenario: { ...request.scenario, duration_ps: 21 } }, request, "The simulator returned results for different inputs."],
    ["one femtosecond too long", { duration_fs: 20_001 }, request, "The simulation did not cover the requested duration."],
    ["a blank simulator", { simulator: " " }, request, "The simulator did not identify its results."],
    ["a missing signal", { signals: [signal("a", 1, [{ time_fs: 0, value: "0" }])] }, request, "The simulator did not record all requested signals."],
    ["a repeated signal", { signals: [signal("a", 1, [{ time_fs: 0, value: "0" }]), signal("a", 1, [{ time_fs: 0, value: "0" }])] }, request, "The simulator returned an invalid signal trace."],
    ["too many samples", { signals: [signal("a", 1, Array.from({ length: 8192 }, (_, i) => ({ time_fs: i, value: "0" }))), signal("y", 1, [{ time_fs: 0, value: "0" }])] }, request, "This trace is too dense for a quick preview. Shorten the simulation or use the full simulator."],
    ["U from RTL", { signals: [signal("a", 1, [{ time_fs: 0, value: "U" }]), signal("y", 1, [{ time_fs: 0, value: "0" }])] }, request, "The simulator returned an invalid logic sample."],
    ["a sample after the end", { signals: [signal("a", 1, [{ time_fs: 0, value: "0" }, { time_fs: 20_001, value: "1" }]), signal("y", 1, [{ time_fs: 0, value: "0" }])] }, request, "The simulator returned an invalid logic sample."],
    ["a late first sample", { signals: [signal("a", 1, [{ time_fs: 5, value: "0" }]), signal("y", 1, [{ time_fs: 0, value: "0" }])] }, request, "The simulator did not record the initial signal values."],
  ])("refuses %s", (_, change, base, message) => {
    expect(() => checkRtlResult(reply(change, base), base)).toThrow(message);
  });
});

describe("rtlRequestKey", () => {
  const input = { document: "d", request };
  it.each([
    [{ ...request, revision: -1 }, "The simulation request needs a current source, module and revision."],
    [{ ...request, parameters: { W: 1.5 } }, "The simulation request needs a current source, module and revision."],
    [{ ...request, architecture: "rtl" }, "Choose a matching HDL language and an explicit VHDL architecture."],
    [{ ...vhdlRequest, architecture: "a__b" }, "Choose a matching HDL language and an explicit VHDL architecture."],
    [{ ...vhdlRequest, architecture: "rtl_" }, "Choose a matching HDL language and an explicit VHDL architecture."],
  ])("refuses %o", (bad, message) => {
    expect(() => rtlRequestKey({ document: "d", request: bad as RtlRequest })).toThrow(message);
  });
  it("sorts parameters and tells languages apart", () => {
    expect(rtlRequestKey({ document: "d", request: { ...request, parameters: { B: 1, A: 2 } } })).toBe(
      rtlRequestKey({ document: "d", request: { ...request, parameters: { A: 2, B: 1 } } }),
    );
    expect(rtlRequestKey(input)).not.toBe(rtlRequestKey({ document: "d", request: vhdlRequest }));
  });
});

describe("RtlSimulationController", () => {
  it("runs the latest request after a pause, cancels an active run for a new key and drops the old answer", async () => {
    vi.useFakeTimers();
    try {
      const sent: string[] = [];
      const answers: ((value: unknown) => void)[] = [];
      const controller = new RtlSimulationController({
        run: (r) => (sent.push(`run ${r.revision}`), new Promise((resolve) => answers.push(resolve))),
        cancel: async () => void sent.push("cancel"),
      });
      const states: RtlState[] = [];
      controller.subscribe((s) => states.push(s));
      const flush = async (ms: number) => {
        await vi.advanceTimersByTimeAsync(ms);
      };
      controller.update({ document: "d", request });
      controller.update({ document: "d", request });
      await flush(180);
      expect(sent).toEqual(["run 3"]);
      expect(controller.state.status).toBe("running");
      const next = { ...request, revision: 4 };
      controller.update({ document: "d", request: next });
      await flush(0);
      expect(sent).toEqual(["run 3", "cancel"]);
      answers[0]!(reply());
      await flush(180);
      expect(sent).toEqual(["run 3", "cancel", "run 4"]);
      answers[1]!(reply({ revision: 4 }));
      await flush(0);
      expect(controller.state).toMatchObject({ status: "ready", result: { revision: 4 } });
      expect(states.some((s) => s.status === "ready" && s.result.revision === 3)).toBe(false);
      controller.update({ document: "d", request: { ...request, revision: -2 } });
      expect(controller.state).toEqual({ status: "error", message: "Error: The simulation request needs a current source, module and revision." });
      controller.dispose();
      expect(controller.state).toEqual({ status: "waiting" });
    } finally {
      vi.useRealTimers();
    }
  });
});

it("reads the preview capability of the app-info reply", () => {
  const info = { ok: true, result: { protocol: 1, capabilities: ["local-rtl-simulation-v1"], headless: true, version: "1" } };
  expect(supportsRtlPreview(info, "sv")).toBe(true);
  expect(supportsRtlPreview(info, "vhdl")).toBe(false);
  expect(supportsRtlPreview({ ...info, result: { ...info.result, protocol: 2 } }, "sv")).toBe(false);
});
