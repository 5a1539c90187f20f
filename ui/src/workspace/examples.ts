// The example designs the page carries, and how opening one meets the documents already open.
import type { WorkspaceDocument } from "./documents.ts";

const controllerSv = `// Start/done handshake controller: busy from start until the work reports done.
module controller (
  input  logic clk,
  input  logic rst_n,
  input  logic start,
  input  logic done,
  output logic busy
);

  typedef enum logic [1:0] {
    IDLE   = 2'b00,
    RUN    = 2'b01,
    FINISH = 2'b10
  } state_t;

  state_t state, state_next;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n)
      state <= IDLE;
    else
      state <= state_next;
  end

  always_comb begin
    state_next = state;
    unique case (state)
      IDLE:    if (start) state_next = RUN;
      RUN:     if (done)  state_next = FINISH;
      FINISH:  state_next = IDLE;
      default: state_next = IDLE;
    endcase
  end

  assign busy = (state != IDLE);

endmodule
`;

const controllerVhd = `-- Start/done handshake controller: busy from start until the work reports done.
library ieee;
use ieee.std_logic_1164.all;

entity controller is
  port (
    clk   : in  std_logic;
    rst_n : in  std_logic;
    start : in  std_logic;
    done  : in  std_logic;
    busy  : out std_logic
  );
end entity controller;

architecture rtl of controller is
  type state_t is (idle, run, finish);
  signal state : state_t;
begin

  fsm : process (clk, rst_n)
  begin
    if rst_n = '0' then
      state <= idle;
    elsif clk'event and clk = '1' then
      case state is
        when idle =>
          if start = '1' then
            state <= run;
          end if;
        when run =>
          if done = '1' then
            state <= finish;
          end if;
        when finish =>
          state <= idle;
      end case;
    end if;
  end process fsm;

  busy <= '0' when state = idle else '1';

end architecture rtl;
`;

const counterSv = `// 8-bit event counter with a ready flag once it reaches LIMIT.
module counter #(
  parameter integer WIDTH = 8,
  parameter [WIDTH-1:0] LIMIT = 8'd200,
  parameter integer DELAY = 1
) (
  input  wire             clk,
  input  wire             rst,
  input  wire             en,
  output reg  [WIDTH-1:0] count,
  output wire             ready
);

  always @(posedge clk or posedge rst) begin
    if (rst)
      count <= '0;
    else if (en)
      count <= #DELAY count + 1'b1;
  end

  assign ready = (count >= LIMIT);

endmodule
`;

const addressDecode = `-- Address decoder of the UART: one select line per register of the CPU interface.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY address_decode IS
  PORT (
    addr     : IN  std_logic_vector (2 DOWNTO 0);
    cs       : IN  std_logic;
    sel_ser  : OUT std_logic;
    sel_stat : OUT std_logic;
    sel_div1 : OUT std_logic;
    sel_div2 : OUT std_logic
  );
END ENTITY address_decode;

ARCHITECTURE rtl OF address_decode IS
BEGIN

  decode : PROCESS (addr, cs)
  BEGIN
    -- Default assignments: nothing selected.
    sel_ser  <= '0';
    sel_stat <= '0';
    sel_div1 <= '0';
    sel_div2 <= '0';
    IF cs = '1' THEN
      CASE addr IS
        WHEN "000" =>
          sel_ser <= '1';
        WHEN "001" =>
          sel_stat <= '1';
        WHEN "010" =>
          sel_div1 <= '1';
        WHEN "011" =>
          sel_div2 <= '1';
        WHEN OTHERS =>
          NULL;
      END CASE;
    END IF;
  END PROCESS decode;

END ARCHITECTURE rtl;
`;

const clockDivider = `-- Programmable clock divider of the UART: a 16-bit divisor written a byte at a time.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;
USE ieee.numeric_std.ALL;

ENTITY clock_divider IS
  PORT (
    clk      : IN  std_logic;
    rst      : IN  std_logic;
    data_in  : IN  std_logic_vector (7 DOWNTO 0);
    sel_div1 : IN  std_logic;
    sel_div2 : IN  std_logic;
    wr       : IN  std_logic;
    sample   : OUT std_logic
  );
END ENTITY clock_divider;

ARCHITECTURE rtl OF clock_divider IS
  SIGNAL div_lo  : std_logic_vector (7 DOWNTO 0);
  SIGNAL div_hi  : std_logic_vector (7 DOWNTO 0);
  SIGNAL counter : unsigned (15 DOWNTO 0);
BEGIN

  divisor_regs : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      div_lo <= (OTHERS => '0');
      div_hi <= (OTHERS => '0');
    ELSIF clk'event AND clk = '1' THEN
      IF wr = '1' AND sel_div1 = '1' THEN
        div_lo <= data_in;
      END IF;
      IF wr = '1' AND sel_div2 = '1' THEN
        div_hi <= data_in;
      END IF;
    END IF;
  END PROCESS divisor_regs;

  count : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      counter <= (OTHERS => '0');
      sample  <= '0';
    ELSIF clk'event AND clk = '1' THEN
      IF counter = unsigned(div_hi & div_lo) THEN
        counter <= (OTHERS => '0');
        sample  <= '1';
      ELSE
        counter <= counter + 1;
        sample  <= '0';
      END IF;
    END IF;
  END PROCESS count;

END ARCHITECTURE rtl;
`;

/** The basic examples, in order; the first is active when they open at start. */
export const basicExamples: readonly WorkspaceDocument[] = [
  { id: "example-sv", name: "controller.sv", language: "sv", text: controllerSv },
  { id: "example-vhdl", name: "controller.vhd", language: "vhdl", text: controllerVhd },
  { id: "example-counter", name: "counter.sv", language: "sv", text: counterSv },
  { id: "example-decoder", name: "address_decode.vhd", language: "vhdl", text: addressDecode },
  { id: "example-divider", name: "clock_divider.vhd", language: "vhdl", text: clockDivider },
];

export function exampleById(id: string): WorkspaceDocument {
  const example = basicExamples.find((entry) => entry.id === id);
  if (example === undefined) throw new Error(`No example ${id}.`);
  return example;
}

/** The open document an example stands for: the same id, or the same name and text. */
export function openedExample(documents: readonly WorkspaceDocument[], example: WorkspaceDocument): WorkspaceDocument | undefined {
  return documents.find((d) => d.id === example.id) ?? documents.find((d) => d.name === example.name && d.text === example.text);
}

/** Opening one example: its open document, else the example appended; the answer names the one to activate. */
export function openExample(
  documents: readonly WorkspaceDocument[],
  example: WorkspaceDocument,
): { documents: WorkspaceDocument[]; active: string } {
  const open = openedExample(documents, example);
  if (open !== undefined) return { documents: [...documents], active: open.id };
  return { documents: [...documents, { ...example }], active: example.id };
}
