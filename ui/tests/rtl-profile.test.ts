// @vitest-environment node
// Simulation profiles in the HDL: the scenario's normal form, reading the comment in both
// languages, and the edits that save it again without losing what others wrote into it.
import { describe, expect, it } from "vitest";
import { applyEditsToText } from "../src/editor/offset-map.ts";
import { generator } from "./support/random.ts";
import type { Language } from "../src/records/requests.ts";
import {
  normalizeRtlScenario,
  quickSimulationProfile,
  readRtlProfile,
  rtlProfileEdits,
  rtlProfileForm,
  saveRtlProfileForm,
  type RtlOwner,
  type RtlScenario,
} from "../src/simulation/rtl-profile.ts";

const owner: RtlOwner = { module: "uart_tx", profile: quickSimulationProfile };

const scenario: RtlScenario = {
  duration_ps: 40000,
  inputs: [
    { signal: "clk", values: [{ time_ps: 0, value: "0" }, { time_ps: 5000, value: "1" }] },
    { signal: "data", values: [{ time_ps: 0, value: "10100101" }] },
  ],
  observe: ["txd", "u_baud.tick"],
};

const uart = `package uart_pkg;
  typedef enum logic [1:0] {IDLE, START, DATA, STOP} state_t;
endpackage

module uart_tx #(parameter int DIV = 16) (
  input  logic       clk,
  input  logic       rst_n,
  input  logic [7:0] data,
  output logic       txd
);
  import uart_pkg::*;
  state_t state;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else unique case (state)
      IDLE: state <= START;
      default: state <= IDLE;
    endcase
  assign txd = state != DATA;
endmodule
`;

const counterVhdl = `library ieee;
use ieee.std_logic_1164.all;

entity Uart_Tx is
  port (clk : in std_logic; txd : out std_logic);
end entity Uart_Tx;

architecture rtl of Uart_Tx is
begin
  txd <= clk;
end architecture rtl;
`;

/** The source with the profile saved into it. */
function saved(source: string, language: Language = "sv", who: RtlOwner = owner, inputs: RtlScenario = scenario): string {
  const profile = readRtlProfile(source, who, language);
  return applyEditsToText(source, rtlProfileEdits(source, who, inputs, profile, language));
}

function thrown(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "nothing thrown";
}

describe("the scenario's normal form", () => {
  const base = { duration_ps: 60000, inputs: [{ signal: "rst_n", values: [{ time_ps: 0, value: "0" }, { time_ps: 10000, value: "1" }] }], observe: ["q"] };
  const withValues = (values: unknown[]) => ({ ...base, inputs: [{ signal: "rst_n", values }] });
  const observing = (observe: unknown) => ({ ...base, observe });
  const startsAtZero = "rst_n must start at time zero, with increasing times before the scenario end.";
  const pathsText = "Choose 1–32 distinct HDL signal paths to observe.";
  it.each([
    ["a duration of zero", { ...base, duration_ps: 0 }, "Choose a simulation duration from 1 ps to 32 µs."],
    ["a duration beyond 32 µs", { ...base, duration_ps: 32_000_001 }, "Choose a simulation duration from 1 ps to 32 µs."],
    ["129 inputs", { ...base, inputs: Array.from({ length: 129 }, (_, i) => ({ signal: `i${i}`, values: [{ time_ps: 0, value: "0" }] })) }, "A quick simulation supports up to 128 external inputs."],
    ["a repeated input", { ...base, inputs: [base.inputs[0], base.inputs[0]] }, "Input signal names must be distinct HDL identifiers."],
    ["an input that is a path", { ...base, inputs: [{ signal: "u.q", values: [{ time_ps: 0, value: "0" }] }] }, "Input signal names must be distinct HDL identifiers."],
    ["no values", withValues([]), "rst_n needs 1–512 timed values."],
    ["a first value after zero", withValues([{ time_ps: 5, value: "0" }]), startsAtZero],
    ["times that do not increase", withValues([{ time_ps: 0, value: "0" }, { time_ps: 10, value: "1" }, { time_ps: 10, value: "0" }]), startsAtZero],
    ["a time at the scenario end", withValues([{ time_ps: 0, value: "0" }, { time_ps: 60000, value: "1" }]), startsAtZero],
    ["a fractional time", withValues([{ time_ps: 0, value: "0" }, { time_ps: 0.5, value: "1" }]), startsAtZero],
    ["values of two widths", withValues([{ time_ps: 0, value: "00" }, { time_ps: 10, value: "1" }]), "rst_n values need equal widths and only binary or X/Z digits."],
    ["a digit other than 0, 1, X or Z", withValues([{ time_ps: 0, value: "2" }]), "rst_n values need equal widths and only binary or X/Z digits."],
    ["4097 changes", { ...base, inputs: Array.from({ length: 9 }, (_, i) => ({ signal: `i${i}`, values: Array.from({ length: i < 8 ? 512 : 1 }, (_, t) => ({ time_ps: t, value: "1" })) })) }, "Use at most 4096 input changes in a quick simulation."],
    ["33 observed paths", observing(Array.from({ length: 33 }, (_, i) => `q${i}`)), pathsText],
    ["a part starting with a digit", observing(["u_core.3q"]), pathsText],
    ["a repeated path", observing(["q", "q"]), pathsText],
    ["no path", observing([]), pathsText],
  ])("refuses %s", (_, value, message) => {
    expect(thrown(() => normalizeRtlScenario(value))).toBe(message);
  });

  it("keeps only its own keys and stores values in lower case", () => {
    const normal = normalizeRtlScenario({ ...base, extra: 1, inputs: [{ signal: "d", note: "x", values: [{ time_ps: 0, value: "1XzZ", why: 2 }] }], observe: ["u_core.q", "q$1"] });
    expect(normal).toEqual({ duration_ps: 60000, inputs: [{ signal: "d", values: [{ time_ps: 0, value: "1xzz" }] }], observe: ["u_core.q", "q$1"] });
  });
});

describe("reading and saving profiles", () => {
  it("writes */ inside a JSON string as an escape that reads back unchanged", () => {
    const who = { module: "uart_tx", profile: "burst */ idle" };
    const text = saved(uart, "sv", who);
    expect(text).toContain('"profile": "burst *\\u002f idle"');
    expect(text.endsWith(" */\n")).toBe(true);
    const read = readRtlProfile(text, who, "sv");
    expect(read.error).toBeUndefined();
    expect(read.saved).toBe(true);
    expect(read.data!.profile).toBe("burst */ idle");
    expect(read.scenario).toEqual(scenario);
    expect(read.footer).toBe(true);
    // Saving the same inputs again changes nothing.
    expect(rtlProfileEdits(text, who, scenario, read, "sv")).toEqual([]);
  });

  it("reads a VHDL profile over several line comments, owner names without case", () => {
    const text = saved(counterVhdl, "vhdl", { module: "Uart_Tx", profile: quickSimulationProfile });
    expect(text).toContain('\n-- @zuzuzoviz.rtl {\n--   "version": 1,\n');
    const read = readRtlProfile(text, { module: "uart_tx", profile: quickSimulationProfile }, "vhdl");
    expect(read.error).toBeUndefined();
    expect(read.scenario).toEqual(scenario);
    expect(read.raw!.split("\n").every((line) => line.startsWith("-- "))).toBe(true);
    expect(text.slice(text.length - read.raw!.length - 1, -1)).toBe(read.raw);
    // A later line that is not JSON ends the comment there, and the JSON is left unfinished.
    const broken = text.replace('--   "version": 1,', "--   version one,");
    expect(readRtlProfile(broken, owner, "vhdl").error).toBe("A simulation profile contains invalid JSON. Correct its comment before saving or running.");
  });

  it.each([
    ["a file ending inside a block comment", "sv", `${uart}/* @zuzuzoviz.rtl {"version":1} */\n/* unfinished`, "Complete the open string or comment before saving simulation inputs."],
    ["a file ending inside a string", "sv", `${uart}initial $display("open`, "Complete the open string or comment before saving simulation inputs."],
    ["JSON that does not parse, meant for another module", "sv", `/* @zuzuzoviz.rtl {"module": "other", */\n${uart}`, "A simulation profile contains invalid JSON. Correct its comment before saving or running."],
    ["JSON that is no object", "vhdl", `-- @zuzuzoviz.rtl [1, 2]\n${counterVhdl}`, "A simulation profile must contain an object."],
    ["a second matching profile", "sv", `${saved(uart)}/* @zuzuzoviz.rtl {"module":"uart_tx","profile":"Quick simulation","version":1} */\n`, "More than one simulation profile matches this module and name."],
    ["another version", "sv", `${uart}/* @zuzuzoviz.rtl {"module":"uart_tx","profile":"Quick simulation","version":2} */\n`, "This simulation-profile version is not supported."],
    ["a scenario out of form", "sv", `${uart}// @zuzuzoviz.rtl {"module":"uart_tx","profile":"Quick simulation","version":1,"scenario":{"duration_ps":0}}\n`, "Choose a simulation duration from 1 ps to 32 µs."],
  ] as const)("refuses %s", (_, language, source, message) => {
    const read = readRtlProfile(source, owner, language);
    expect(read.error).toBe(message);
    expect(thrown(() => rtlProfileEdits(source, owner, scenario, read, language))).toBe(message);
  });

  it("skips profiles of other modules and names", () => {
    const text = saved(saved(uart, "sv", { module: "uart_rx", profile: quickSimulationProfile }), "sv", { module: "uart_tx", profile: "Other" });
    const read = readRtlProfile(text, owner, "sv");
    expect(read).toEqual({ source: text, owner, language: "sv", saved: false });
  });

  it.each([
    ["LF", uart, "\n"],
    ["CR LF", uart.replace(/\n/g, "\r\n"), "\r\n"],
    ["lone CR", uart.replace(/\n/g, "\r"), "\r"],
    ["no line ending at the end", uart.trimEnd(), "\n"],
  ])("saves in a file of %s line endings with those endings", (_, source, eol) => {
    const text = saved(source);
    const comment = text.slice(source.length);
    expect(/[\r\n]/.test(comment.split(eol).join(""))).toBe(false);
    expect(comment.endsWith(" */" + eol)).toBe(true);
    expect(readRtlProfile(text, owner, "sv").scenario).toEqual(scenario);
  });

  it("keeps the keys others added on the object, an input and a value", () => {
    const first = saved(uart);
    const withExtras = first
      .replace('"version": 1,', '"version": 1,\n  "author": "lab",')
      .replace('"signal": "clk",', '"signal": "clk",\n      "note": "board clock",')
      .replace('"time_ps": 5000,', '"time_ps": 5000,\n          "label": "first edge",');
    const changed: RtlScenario = { ...scenario, inputs: [{ signal: "clk", values: [{ time_ps: 0, value: "1" }, { time_ps: 5000, value: "0" }] }] };
    const again = saved(withExtras, "sv", owner, changed);
    const data = readRtlProfile(again, owner, "sv").data as { author: string; scenario: { inputs: { note: string; values: { label?: string; value: string }[] }[] } };
    expect(data.author).toBe("lab");
    expect(data.scenario.inputs[0]!.note).toBe("board clock");
    expect(data.scenario.inputs[0]!.values[1]).toEqual({ label: "first edge", time_ps: 5000, value: "0" });
    expect(data.scenario.inputs).toHaveLength(1);
  });

  it("replaces a profile followed by the engine's data block in place, and moves one followed by code to the end", () => {
    const block = "/* @vorlen.data {\"views\":{}} */\n";
    const footer = saved(uart) + block;
    const changed = { ...scenario, duration_ps: 50000 };
    const read = readRtlProfile(footer, owner, "sv");
    expect(read.footer).toBe(true);
    const edits = rtlProfileEdits(footer, owner, changed, read, "sv");
    expect(edits).toHaveLength(1);
    expect(edits[0]!.span).toEqual(read.span);
    const inPlace = applyEditsToText(footer, edits);
    expect(inPlace.endsWith(block)).toBe(true);
    expect(readRtlProfile(inPlace, owner, "sv").scenario!.duration_ps).toBe(50000);

    const ahead = saved(uart.replace("endmodule\n", "")) + "endmodule\n";
    const moved = applyEditsToText(ahead, rtlProfileEdits(ahead, owner, changed, readRtlProfile(ahead, owner, "sv"), "sv"));
    expect(moved.indexOf("endmodule")).toBeLessThan(moved.indexOf("@zuzuzoviz.rtl"));
    expect(moved.match(/@zuzuzoviz\.rtl/g)).toHaveLength(1);
    expect(readRtlProfile(moved, owner, "sv").footer).toBe(true);
  });

  it("spans the comment in UTF-8 bytes past wide characters", () => {
    const source = `// Sender für Ü-Bahn ✓\n${uart}`;
    const text = saved(source);
    const read = readRtlProfile(text, owner, "sv");
    expect(read.span!.end).toBe(new TextEncoder().encode(text.trimEnd()).length);
    expect(new TextDecoder().decode(new TextEncoder().encode(text).slice(read.span!.start, read.span!.end))).toBe(read.raw);
  });

  it("refuses to save over a comment that changed, another source or a bad owner", () => {
    const text = saved(uart);
    const read = readRtlProfile(text, owner, "sv");
    const edited = text.replace('"duration_ps": 40000', '"duration_ps": 40001');
    expect(thrown(() => rtlProfileEdits(edited, owner, scenario, { ...read, source: edited }, "sv"))).toBe("The simulation-profile comment changed.");
    expect(thrown(() => rtlProfileEdits(edited, owner, scenario, read, "sv"))).toBe("The source changed. Reopen the simulation inputs before saving.");
    expect(thrown(() => rtlProfileEdits(text, owner, scenario, read, "vhdl"))).toBe("The source changed. Reopen the simulation inputs before saving.");
    const bad = { module: "uart_tx", profile: "a\tb" };
    expect(thrown(() => rtlProfileEdits(uart, bad, scenario, readRtlProfile(uart, bad, "sv"), "sv"))).toBe("Choose a module and a profile name without control characters.");
  });
});

describe("the inputs form", () => {
  const stimulus = { inputs: [{ signal: "clk", width: 1 }, { signal: "data", width: 8 }, { signal: "mode" }] };

  it("shows the saved scenario, else the preview's, else a row of zeros per generated input", () => {
    const unsaved = readRtlProfile(uart, owner, "sv");
    expect(rtlProfileForm(unsaved, undefined, stimulus)).toEqual({
      base: unsaved,
      duration: "60000",
      observe: "",
      inputs: [
        { signal: "clk", values: [{ time: "0", value: "0" }] },
        { signal: "data", values: [{ time: "0", value: "00000000" }] },
        { signal: "mode", values: [{ time: "0", value: "" }] },
      ],
    });
    expect(rtlProfileForm(unsaved, scenario, stimulus).observe).toBe("txd, u_baud.tick");
    const text = saved(uart);
    const form = rtlProfileForm(readRtlProfile(text, owner, "sv"), { ...scenario, duration_ps: 1 }, stimulus);
    expect(form.duration).toBe("40000");
    expect(form.inputs[0]!.values[1]).toEqual({ time: "5000", value: "1" });
  });

  it("saves the form as typed, and refuses when the saved inputs moved meanwhile", () => {
    const form = rtlProfileForm(readRtlProfile(uart, owner, "sv"), scenario);
    form.observe = " txd ,, u_baud.tick ";
    form.inputs[1]!.values[0]!.value = " 1111000Z ";
    const text = applyEditsToText(uart, saveRtlProfileForm(form, uart, "sv"));
    const read = readRtlProfile(text, owner, "sv");
    expect(read.scenario!.observe).toEqual(["txd", "u_baud.tick"]);
    expect(read.scenario!.inputs[1]!.values[0]!.value).toBe("1111000z");

    expect(thrown(() => saveRtlProfileForm(form, text, "sv"))).toBe("The saved inputs changed while you were editing. Reload them before saving.");
    expect(thrown(() => saveRtlProfileForm(form, uart, "vhdl"))).toBe("The HDL language changed. Reload the inputs.");
    form.duration = " ";
    expect(thrown(() => saveRtlProfileForm(form, uart, "sv"))).toBe("Choose a simulation duration from 1 ps to 32 µs.");
  });
});

describe("reading after edits", () => {
  // Pieces that open and close comments and strings, and the profile's own lines.
  const pieces = ["/*", "*/", '"', "\n", "\r\n", "// x", " @zuzuzoviz.rtl ", "{", "}", "--", "ü", "✓", "\r", "a"];

  it("reads each edited text exactly as a fresh reading of it", () => {
    const g = generator(73);
    const fresh = (text: string, language: Language) => {
      // Another text in between makes the reader start from nothing.
      readRtlProfile("x", owner, language === "sv" ? "vhdl" : "sv");
      return readRtlProfile(text, owner, language);
    };
    for (const language of ["sv", "vhdl"] as const) {
      let text = saved(language === "sv" ? uart : counterVhdl, language);
      for (let step = 0; step < 300; step++) {
        const at = g.int(0, text.length);
        const cut = g.chance(0.3) ? g.int(0, Math.min(6, text.length - at)) : 0;
        text = text.slice(0, at) + (g.chance(0.7) ? g.pick(pieces) : "") + text.slice(at + cut);
        const edited = readRtlProfile(text, owner, language);
        expect(edited, `${language} step ${step}`).toEqual(fresh(text, language));
        // Splicing over the same result again stays true.
        readRtlProfile(text + "\n", owner, language);
      }
    }
  });
});
