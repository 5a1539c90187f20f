// @vitest-environment node
// Preview stimuli over snapshots of the real engine: clocks and resets found from edge events,
// reset branches and state-machine controls, the fixed patterns of every other input, and the
// issues that stop a stimulus that cannot be decided.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { StimulusGenerator, type Stimulus } from "../src/simulation/stimulus.ts";
import { derived as derive } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

let client: EngineClient;
let opened = 0;
const generator = new StimulusGenerator();

beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

const derived = (language: Language, text: string): Snapshot =>
  derive(client, `stimulus-${opened++}.${language === "sv" ? "sv" : "vhd"}`, language, text);

/** The stimulus of the named module (a VHDL entity's architecture) of the text. */
function stimulus(language: Language, text: string, name?: string): Stimulus {
  const snapshot = derived(language, text);
  const modules = snapshot.syntax.modules.filter((m) => (name === undefined || m.name === name) && (language === "sv" || m.kind === "architecture"));
  expect(modules.length, "the module").toBeGreaterThan(0);
  return generator.generate(modules[0]!, language, snapshot.views, snapshot.counters);
}

const digits = (s: Stimulus, signal: string) => s.scenario!.inputs.find((i) => i.signal === signal)!.values.map((v) => v.value).join("");
const times = (s: Stimulus, signal: string) => s.scenario!.inputs.find((i) => i.signal === signal)!.values.map((v) => `${v.value}@${v.time_ps}`).join(" ");
const role = (s: Stimulus, signal: string) => {
  const input = s.inputs.find((i) => i.signal === signal)!;
  return [input.role, input.edge ?? input.active ?? "", input.asynchronous ?? ""].join(" ").trim();
};

describe("clocks and resets in SystemVerilog", () => {
  it("finds a rising clock and an active-low asynchronous reset from the event list and its branches", () => {
    const s = stimulus("sv", `module debounce #(parameter int N = 4) (
  input  logic clk,
  input  logic rst_n,
  input  logic key,
  output logic pressed
);
  logic [N-1:0] history;
  always_ff @(posedge clk or negedge rst_n) begin : sample
    if (!rst_n) begin
      history <= '0;
      pressed <= 1'b0;
    end else begin
      history <= {history[N-2:0], key};
      pressed <= &history;
    end
  end
endmodule
`);
    expect(s.issues).toEqual([]);
    expect(role(s, "clk")).toBe("clock rising");
    expect(role(s, "rst_n")).toBe("reset 0 true");
    expect(times(s, "rst_n")).toBe("1@0 0@10000 1@30000");
    expect(times(s, "clk")).toBe("0@0 1@5000 0@10000 1@15000 0@20000 1@25000 0@30000 1@35000 0@40000 1@45000 0@50000 1@55000");
    expect(digits(s, "key")).toBe("010101");
    expect(s.scenario!.duration_ps).toBe(60000);
    expect(s.scenario!.observe).toEqual(["clk", "rst_n", "pressed"]);
  });

  it("adds no clock for @* or a region without events, and still drives the data inputs", () => {
    const s = stimulus("sv", `module mux4 (
  input  logic [1:0] sel,
  input  logic [3:0] a, b,
  output logic [3:0] y,
  output logic       any
);
  always @* begin
    unique case (sel)
      2'd0: y = a;
      2'd1: y = b;
      default: y = a & b;
    endcase
  end
  assign any = |y;
endmodule
`);
    expect(s.issues).toEqual([]);
    expect(s.inputs.map((i) => i.role)).toEqual(["input", "input", "input"]);
    // Shifted left by n mod min(width, 8) and masked: 0, 1, 2, ... then doubled, then quadrupled.
    expect(s.scenario!.inputs.map((i) => i.values.map((v) => v.value).join(" "))).toEqual([
      "00 01 10 11 00 01",
      "0000 0010 0100 0110 1000 1010",
      "0000 0100 1000 1100 0000 0100",
    ]);
    expect(s.scenario!.observe).toEqual(["y", "any"]);
  });

  it("calls an event without an edge unresolved", () => {
    const snapshot = derived("sv", `module latchy (input logic clk, input logic rst, input logic d, output logic q);
  always @(posedge clk or rst)
    if (rst) q <= 1'b0;
    else q <= d;
endmodule
`);
    const module = snapshot.syntax.modules[0]!;
    const s = generator.generate(module, "sv", snapshot.views, snapshot.counters);
    expect(s.issues).toEqual([`Choose a stimulus for the unresolved edge expression in ${module.regions[0]!.name}.`]);
    expect(s.scenario).toBeUndefined();
  });

  it("holds a 1-bit input at its default and gives three more the patterns 010101, 001100 and 000011", () => {
    const s = stimulus("sv", `module flags (
  input  logic clk,
  input  logic enable = 1'b1,
  input  logic a,
  input  logic b,
  input  logic c,
  output logic [2:0] q
);
  always_ff @(posedge clk) if (enable) q <= {a, b, c};
endmodule
`);
    expect(s.issues).toEqual([]);
    expect(times(s, "enable")).toBe("1@0");
    expect(["a", "b", "c"].map((n) => digits(s, n))).toEqual(["010101", "001100", "000011"]);
  });

  it("takes a synchronous reset from a clocked branch and a counter's reset as asynchronous", () => {
    const s = stimulus("sv", readFileSync(resolve(import.meta.dirname, "../../examples/quick_counter.sv"), "utf8"));
    expect(s.issues).toEqual([]);
    expect(role(s, "rst")).toBe("reset 1 true");
    const sync = stimulus("sv", `module pulse (input logic clk, input logic clr, output logic [3:0] n);
  always_ff @(posedge clk)
    if (clr) n <= '0;
    else n <= n + 4'd1;
endmodule
`);
    expect(sync.issues).toEqual([]);
    expect(role(sync, "clr")).toBe("reset 1 false");
  });

  it("observes the first 32 of 33 outputs after the clock and reset", () => {
    const outputs = Array.from({ length: 33 }, (_, i) => `  output logic q${i}`).join(",\n");
    const body = Array.from({ length: 33 }, (_, i) => `      q${i} <= ~q${i};`).join("\n");
    const s = stimulus("sv", `module wide_toggle (
  input  logic clk,
  input  logic rst,
${outputs}
);
  always_ff @(posedge clk or posedge rst)
    if (rst) begin
${body.replace(/~q\d+/g, "1'b0")}
    end else begin
${body}
    end
endmodule
`);
    expect(s.issues).toEqual([]);
    expect(s.scenario!.observe).toHaveLength(32);
    expect(s.scenario!.observe.slice(0, 3)).toEqual(["clk", "rst", "q0"]);
    expect(s.scenario!.observe.at(-1)).toBe("q29");
  });

  it("resolves a width from an integer parameter and stops without one", () => {
    const source = (parameter: string) => `module shifter #(${parameter}) (
  input  logic             clk,
  input  logic [WIDTH-1:0] d,
  output logic [WIDTH-1:0] q
);
  always_ff @(posedge clk) q <= d << 1;
endmodule
`;
    const s = stimulus("sv", source("parameter int WIDTH = 8"));
    expect(s.inputs.find((i) => i.signal === "d")!.width).toBe(8);
    const unresolved = stimulus("sv", source("parameter int WIDTH = 2 * 4"));
    expect(unresolved.issues).toEqual(["d: Input width is unresolved; provide its actual elaborated width."]);
    expect(unresolved.scenario).toBeUndefined();
  });
});

describe("clocks and resets in VHDL", () => {
  const entity = (generics: string, ports: string) => `library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity Sampler is
  ${generics}
  port (
    ${ports}
  );
end entity Sampler;
`;
  const clocked = (sensitivity: string, edge: string) => `${entity("", `Clk : in std_logic;
    Rst_N : in std_logic;
    D : in std_logic;
    Q : out std_logic`)}
architecture rtl of Sampler is
begin
  sample : process (${sensitivity})
  begin
    if Rst_N = '0' then
      Q <= '0';
    elsif ${edge} then
      Q <= D;
    end if;
  end process sample;
end architecture rtl;
`;

  it("reads rising_edge(clk) as a rising clock and an asynchronous reset of the sensitivity list", () => {
    const s = stimulus("vhdl", clocked("Clk, Rst_N", "rising_edge(Clk)"));
    expect(s.issues).toEqual([]);
    expect(s.inputs.map((i) => i.signal)).toEqual(["Clk", "Rst_N", "D"]);
    expect(role(s, "Clk")).toBe("clock rising");
    expect(role(s, "Rst_N")).toBe("reset 0 true");
    expect(s.scenario!.observe).toEqual(["Clk", "Rst_N", "Q"]);
  });

  it("calls the event attribute ambiguous", () => {
    const s = stimulus("vhdl", clocked("Clk, Rst_N", "Clk'event and Clk = '1'"));
    expect(s.issues).toEqual(["Choose a stimulus for the unresolved edge expression in sample."]);
  });

  it("asks for an asynchronous reset missing from the sensitivity list", () => {
    const s = stimulus("vhdl", clocked("Clk", "falling_edge(Clk)"));
    expect(s.issues).toEqual(["Include Rst_N in the process sensitivity list or provide explicit inputs."]);
    expect(s.inputs.find((i) => i.signal === "Clk")!.edge).toBe("falling");
  });

  it("takes the blinker's synchronous reset", () => {
    const s = stimulus("vhdl", readFileSync(resolve(import.meta.dirname, "../../examples/blinker.vhd"), "utf8"));
    expect(s.issues).toEqual([]);
    expect(role(s, "clk")).toBe("clock rising");
    expect(role(s, "rst")).toBe("reset 1 false");
    expect(s.scenario!.observe).toEqual(["clk", "rst", "led"]);
  });

  it("takes a state machine's controls, defaults as written and widths from generics", () => {
    const s = stimulus("vhdl", `${entity("generic (W : natural := 8; MODE : string := \"fast\");", `clk : in std_logic;
    rst_n : in std_logic;
    open_i : in std_logic := '1';
    fill : in std_logic_vector(W - 1 downto 0) := (others => 'Z');
    data : in std_logic_vector(W - 1 downto 0);
    a : in std_logic;
    b : in std_logic;
    c : in std_logic;
    busy : out std_logic`)}
architecture rtl of Sampler is
  type state_t is (IDLE, MOVING, DONE);
  signal state : state_t;
begin
  fsm : process (clk, rst_n)
  begin
    if rst_n = '0' then
      state <= IDLE;
    elsif rising_edge(clk) then
      case state is
        when IDLE => if open_i = '1' and a = '1' then state <= MOVING; end if;
        when MOVING => if b = '1' or c = '1' then state <= DONE; end if;
        when DONE => state <= IDLE;
      end case;
    end if;
  end process fsm;
  busy <= '1' when state = MOVING and data /= fill else '0';
end architecture rtl;
`);
    expect(s.issues).toEqual([]);
    expect(role(s, "rst_n")).toBe("reset 0 true");
    expect(times(s, "open_i")).toBe("1@0");
    expect(times(s, "fill")).toBe("zzzzzzzz@0");
    expect(s.inputs.find((i) => i.signal === "data")!.width).toBe(8);
    expect(digits(s, "data")).toBe("000000000000000100000010000000110000010000000101");
    expect(["a", "b", "c"].map((n) => digits(s, n))).toEqual(["001100", "000011", "010101"]);
  });

  it("stops on a width whose generic has no integer default", () => {
    const s = stimulus("vhdl", `${entity("generic (W : natural);", `d : in std_logic_vector(W - 1 downto 0);
    q : out std_logic_vector(W - 1 downto 0)`)}
architecture rtl of Sampler is
begin
  q <= d;
end architecture rtl;
`);
    expect(s.issues).toEqual(["d: Input width is unresolved; provide its actual elaborated width."]);
    expect(s.scenario).toBeUndefined();
  });
});
