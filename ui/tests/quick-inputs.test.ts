// @vitest-environment node
// Saved quick-simulation inputs over the engine's own comment tokens: reading, the errors that stop
// every counter, and the edits that keep the comment as the file's last line.
import { TokenTable } from "../src/engine/token-table.ts";
import { beforeAll, describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Counter } from "../src/records/snapshot.ts";
import {
  defaultQuickScenario,
  isQuickScenario,
  quickInputEdits,
  readSavedQuickInputs,
  type QuickCounter,
} from "../src/simulation/quick-inputs.ts";
import { applied, derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

let client: EngineClient;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

const counterSv = String.raw`package tick_pkg;
  typedef logic [7:0] count_t;
endpackage

module ticker
  import tick_pkg::*;
(
  input  logic   clk,
  input  logic   rst,
  input  logic   en,
  input  logic   hold,
  output count_t count
);
  /* @zuzuzoviz.sim {"module":"ticker","output":"count"} is not read from a block comment */
  always_ff @(posedge clk or posedge rst) begin
    if (rst) count <= '0;
    else if (en) count <= count + 1'b1;
  end
endmodule
`;

const counterVhdl = String.raw`library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity beat is
  port (clk : in std_logic; rst : in std_logic; q : out unsigned(3 downto 0));
end entity;

architecture rtl of beat is
  signal n : unsigned(3 downto 0);
begin
  process (clk, rst)
  begin
    if rst = '1' then
      n <= (others => '0');
    elsif clk'event and clk = '1' then
      n <= n + 1;
    end if;
  end process;
  q <= n;
end architecture;
`;

function read(text: string, language: Language = "sv", counter?: QuickCounter) {
  const snapshot = derived(client, language === "vhdl" ? "beat.vhd" : "ticker.sv", language, text);
  const found: Counter | undefined = snapshot.counters[0];
  const chosen = counter ?? found!;
  return { saved: readSavedQuickInputs(TokenTable.of(snapshot.tokens), chosen), counter: chosen };
}

const ticker: QuickCounter = { module: "ticker", output: "count" };
const comment = (scenario: object, extra: object = {}) =>
  `// @zuzuzoviz.sim ${JSON.stringify({ ...extra, module: "ticker", output: "count", scenario })}`;
const good = { clock_period_ns: 20, reset_ns: 5, enable: [true, false], inputs: { hold: false } };

describe("reading saved inputs", () => {
  it("finds the engine's counter and runs it on the defaults when nothing is saved", () => {
    const { saved, counter } = read(counterSv);
    expect(counter).toMatchObject({ module: "ticker", output: "count", enable: "en", clock: "clk", reset: "rst" });
    expect(saved).toEqual({ scenario: defaultQuickScenario(), saved: false });
  });

  it("reads the counter's own comment, its span and text, past an empty object elsewhere", () => {
    const line = comment(good, { note: "kept" });
    const text = `// @zuzuzoviz.sim {}\n${counterSv}${line}\n`;
    const { saved } = read(text, "sv", ticker);
    expect(saved).toMatchObject({ saved: true, scenario: good, raw: line, data: { note: "kept" } });
    expect(Buffer.from(text).subarray(saved.span!.start, saved.span!.end).toString()).toBe(line);
  });

  it.each([
    ["an array", "// @zuzuzoviz.sim []", "A simulation-input comment must contain an object."],
    ["broken JSON", "// @zuzuzoviz.sim {\"module\":", "A simulation-input comment contains invalid JSON. Correct it before running simulation."],
    ["two matches", `${comment(good)}\n${comment(good)}`, "More than one saved input scenario matches this source region."],
    ["reset equal to the period", comment({ ...good, reset_ns: 20 }), "The saved simulation inputs are invalid. Correct the scenario comment in the HDL."],
    ["a period of 1", comment({ ...good, clock_period_ns: 1, reset_ns: 0 }), "The saved simulation inputs are invalid. Correct the scenario comment in the HDL."],
    ["a period of 1001", comment({ ...good, clock_period_ns: 1001 }), "The saved simulation inputs are invalid. Correct the scenario comment in the HDL."],
    ["no cycles", comment({ ...good, enable: [] }), "The saved simulation inputs are invalid. Correct the scenario comment in the HDL."],
    ["33 cycles", comment({ ...good, enable: Array(33).fill(true) }), "The saved simulation inputs are invalid. Correct the scenario comment in the HDL."],
  ])("refuses %s", (_, line, error) => {
    // Errors of a comment that is no object stop every counter, whichever it was meant for.
    const { saved } = read(`${counterSv}${line}\n`, "sv", ticker);
    expect(saved).toEqual({ scenario: defaultQuickScenario(), saved: false, error });
    if (error.includes("object") || error.includes("JSON")) {
      expect(readSavedQuickInputs(TokenTable.of(derived(client, "ticker.sv", "sv", `${counterSv}${line}\n`).tokens), { module: "other", output: "q" }).error).toBe(error);
    }
  });

  it("reads a VHDL comment with the case of its names kept", () => {
    const line = `-- @zuzuzoviz.sim ${JSON.stringify({ module: "beat", output: "q", scenario: good })}`;
    const beat = { module: "beat", output: "q" };
    expect(read(counterVhdl + line + "\n", "vhdl", beat).saved.saved).toBe(true);
    expect(read(counterVhdl + line + "\n", "vhdl", { ...beat, output: "Q" }).saved.saved).toBe(false);
  });
});

describe("saving inputs", () => {
  const scenario = { clock_period_ns: 8, reset_ns: 3, enable: [true], inputs: { hold: true } };
  const line = comment(scenario);

  it("appends the comment, with a line break first where the file lacks one, and none in an empty file", () => {
    const cases: [string, string][] = [
      [counterSv, `${counterSv}${line}\n`],
      [counterSv.trimEnd(), `${counterSv.trimEnd()}\n${line}\n`],
      ["", `${line}\n`],
      [counterSv.replace(/\n/g, "\r\n"), `${counterSv.replace(/\n/g, "\r\n")}${line}\r\n`],
    ];
    for (const [text, expected] of cases) {
      const edits = quickInputEdits(text, ticker, scenario, { scenario: defaultQuickScenario(), saved: false });
      expect(applied(text, edits)).toBe(expected);
    }
  });

  it("writes VHDL with its own line-comment marker", () => {
    const { saved, counter } = read(counterVhdl, "vhdl", { module: "beat", output: "q" });
    const edits = quickInputEdits(counterVhdl, counter, good, saved, "vhdl");
    expect(edits[0]!.text).toBe(`-- @zuzuzoviz.sim ${JSON.stringify({ module: "beat", output: "q", scenario: good })}\n`);
  });

  it("replaces a last comment in place, keeping its other keys, and gives no edit for unchanged inputs", () => {
    const text = `${counterSv}${comment(good, { id: 7 })}\n\n`;
    const { saved } = read(text, "sv", ticker);
    const edits = quickInputEdits(text, ticker, scenario, saved);
    expect(edits).toEqual([{ span: saved.span, text: comment(scenario, { id: 7 }) }]);
    expect(quickInputEdits(text, ticker, good, saved)).toEqual([]);
  });

  it("moves a comment from the middle, or one followed by a data block, to the end", () => {
    const dataBlock = "// @zuzuzoviz begin\n// {\"views\":[]}\n// @zuzuzoviz end\n";
    for (const text of [`${comment(good)}\n${counterSv}`, `${counterSv}${comment(good)}\n${dataBlock}`]) {
      const { saved } = read(text, "sv", ticker);
      const edits = quickInputEdits(text, ticker, scenario, saved);
      expect(edits.map((e) => e.text === "")).toEqual([true, false]);
      const after = applied(text, edits);
      expect(after.endsWith(`\n${line}\n`)).toBe(true);
      expect(after.split("@zuzuzoviz.sim").length).toBe(text.split("@zuzuzoviz.sim").length);
    }
  });

  it.each([
    ["invalid inputs", (s: typeof good) => ({ ...s, reset_ns: s.clock_period_ns }), "Choose valid simulation inputs before saving."],
    ["a moved comment", undefined, "The source changed. Reopen the simulation inputs."],
  ])("refuses %s and leaves the source alone", (_, change, message) => {
    const text = `${counterSv}${comment(good)}\n`;
    const { saved } = read(text, "sv", ticker);
    if (change) expect(() => quickInputEdits(text, ticker, change(good), saved)).toThrow(message);
    else expect(() => quickInputEdits(" " + text, ticker, scenario, saved)).toThrow(message);
  });

  it("refuses a span that splits a character", () => {
    const text = `// é\n${comment(good)}\n`;
    const saved = readSavedQuickInputs(TokenTable.of([{ id: 0, kind: "comment", text: comment(good), span: { start: 3, end: 3 + line.length } }]), ticker);
    expect(() => quickInputEdits(text, ticker, scenario, saved)).toThrow("The source changed. Reopen the simulation inputs.");
    expect(isQuickScenario(defaultQuickScenario())).toBe(true);
  });
});
