// @vitest-environment node
// The clock edge a block's pin gets from the HDL, read from the real engine's views and counters.
import { beforeAll, describe, expect, it } from "vitest";
import { automaticClockEdge } from "../src/diagram/notation.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Snapshot, ViewNode } from "../src/records/snapshot.ts";
import { fetchEngine } from "./support/engines.ts";

const handshake = String.raw`library ieee;
use ieee.std_logic_1164.all;

entity handshake is
  port (
    CLK    : in  std_logic;
    RST_N  : in  std_logic;
    req_i  : in  std_logic;
    done_i : in  std_logic;
    busy_o : out std_logic
  );
end entity handshake;

architecture rtl of handshake is
  type state_t is (IDLE, WAIT_DONE, FINISH);
  signal state : state_t;
begin
  control : process (CLK, RST_N)
  begin
    if RST_N = '0' then
      state <= IDLE;
    elsif rising_edge(CLK) then
      case state is
        when IDLE =>
          if req_i = '1' then
            state <= WAIT_DONE;
          end if;
        when WAIT_DONE =>
          if done_i = '1' then
            state <= FINISH;
          end if;
        when FINISH =>
          state <= IDLE;
      end case;
    end if;
  end process control;

  busy_o <= '1' when state = WAIT_DONE else '0';
end architecture rtl;
`;

const pacer = String.raw`module pacer #(parameter int W = 8) (
  input  logic         clk,
  input  logic         rst,
  input  logic         go,
  output logic [W-1:0] ticks,
  output logic         busy
);
  typedef enum logic [1:0] {IDLE, RUN, HOLD} state_t;
  state_t state;

  always_ff @(negedge clk or posedge rst) begin
    if (rst) state <= IDLE;
    else begin
      unique case (state)
        IDLE: if (go) state <= RUN;
        RUN:  state <= HOLD;
        HOLD: state <= IDLE;
        default: state <= IDLE;
      endcase
    end
  end

  always_ff @(posedge clk or posedge rst) begin
    if (rst) ticks <= '0;
    else ticks <= ticks + 1'b1;
  end

  assign busy = state != IDLE;
endmodule
`;

function derived(client: EngineClient, document: string, language: Language, text: string): Snapshot {
  client.request({ op: "open", document, language, text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision: 0 });
  return snapshot!;
}

const regions = (snapshot: Snapshot): ViewNode[] =>
  snapshot.views.flatMap((view) => (view.kind === "structure" ? view.nodes.filter((n) => n.kind === "region") : []));

describe("automaticClockEdge on the engine's views", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  it("answers rising for the pin clk of a VHDL machine clocked on rising_edge(CLK)", () => {
    const snapshot = derived(client, "handshake.vhd", "vhdl", handshake);
    const control = regions(snapshot).find((n) => n.label === "control")!;
    const edge = (pin: string) => automaticClockEdge(control, pin, snapshot.views, snapshot.counters, "vhdl");
    expect(edge("clk")).toBe("rising");
    expect(edge("CLK")).toBe("rising");
    expect(edge("rst_n")).toBe("none");
    const assign = regions(snapshot).find((n) => n.label !== "control")!;
    expect(automaticClockEdge(assign, "clk", snapshot.views, snapshot.counters, "vhdl")).toBe("none");
    expect(automaticClockEdge({ ...control, kind: "instance" }, "clk", snapshot.views, snapshot.counters, "vhdl")).toBe("none");
  });

  it("reads a falling machine and a counter, compares SystemVerilog names exactly, and gives none for two edges", () => {
    const snapshot = derived(client, "pacer.sv", "sv", pacer);
    expect(snapshot.counters).toHaveLength(1);
    const [machine, counter] = regions(snapshot).filter((n) => n.kind === "region").sort((a, b) => a.span.start - b.span.start);
    const edge = (node: ViewNode, pin: string) => automaticClockEdge(node, pin, snapshot.views, snapshot.counters, "sv");
    expect(edge(machine!, "clk")).toBe("falling");
    expect(edge(counter!, "clk")).toBe("rising");
    expect(edge(counter!, "CLK")).toBe("none");
    const module = { ...machine!, kind: "block" as const, span: { start: 0, end: pacer.length } };
    expect(edge(module, "clk")).toBe("none");
  });
});
