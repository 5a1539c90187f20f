// Small state machines for the state-machine edit tests: a next-state process with guarded
// transitions, a begin-end branch, trailing line comments and a shared choice; and one in the
// VHDL record style.
#pragma once

#include <string>

namespace hdl_test {

inline const std::string kFsmEditSv =
    "module m(input logic clk, go, output logic y);\n"
    "  typedef enum logic [2:0] {IDLE, RUN, DONE, WAIT, HOLD, PAUSE} st_t;\n"
    "  st_t state, next;\n"
    "  always_ff @(posedge clk) state <= next;\n"
    "  always_comb begin\n"
    "    next = state;\n"
    "    case (state)\n"
    "      IDLE: if (go) next = RUN;\n"
    "      RUN: begin // work\n"
    "        if (!go) next = DONE;\n"
    "      end\n"
    "      DONE: next = IDLE; // back\n"
    "      WAIT: next = IDLE;\n"
    "      HOLD, PAUSE: next = IDLE;\n"
    "    endcase\n"
    "  end\n"
    "endmodule\n";

inline const std::string kFsmEditVhdl =
    "entity m is port (clk, go : in bit; y : out bit); end m;\n"
    "architecture rtl of m is\n"
    "  type st is (Idle, Run, Done, Hold, Pause);\n"
    "  signal state, next_state : st;\n"
    "begin\n"
    "  state_reg : process (clk)\n"
    "  begin\n"
    "    if rising_edge(clk) then\n"
    "      state <= next_state;\n"
    "    end if;\n"
    "  end process;\n"
    "  next_logic : process (state, go)\n"
    "  begin\n"
    "    next_state <= state;\n"
    "    case state is\n"
    "      when Idle => if go = '1' then next_state <= Run; end if;\n"
    "      when Run => next_state <= Done; -- on\n"
    "      when Done => next_state <= Idle;\n"
    "      when Hold | Pause => next_state <= Idle;\n"
    "    end case;\n"
    "  end process;\n"
    "end rtl;\n";

// The two-process record style: the combinational process copies the registers into a
// variable, chooses the next state in its element and hands the variable to a signal that the
// clocked process copies into the registers whole, or resets them with `reset` (a constant or
// an aggregate).
inline std::string fsm_record_style_vhdl(const std::string& reset) {
  return R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity shifter is
  generic (G_BITS : positive := 8);
  port (clk, rst, start, din : in std_logic;
        dout, done : out std_logic);
end entity shifter;

architecture rtl of shifter is
  type state_t is (ST_IDLE, ST_SHIFT, ST_DONE);

  type reg_t is record
    state : state_t;
    count : natural range 0 to G_BITS;
    sh    : std_logic_vector(G_BITS-1 downto 0);
  end record;

  constant C_REG_RESET : reg_t := (
    state => ST_IDLE,
    count => 0,
    sh    => (others => '0'));

  signal r, rin : reg_t;
begin
  comb : process (r, start, din)
    variable v : reg_t;
  begin
    v := r;
    case r.state is
      when ST_IDLE =>
        if start = '1' then
          v.count := 0;
          v.state := ST_SHIFT;
        end if;
      when ST_SHIFT =>
        v.sh := r.sh(G_BITS-2 downto 0) & din;
        if r.count = G_BITS-1 then
          v.state := ST_DONE;
        else
          v.count := r.count + 1;
        end if;
      when ST_DONE =>
        v.state := ST_IDLE;
      when others =>
        null;
    end case;
    rin <= v;
  end process comb;

  seq : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        r <= )" + reset + R"(;
      else
        r <= rin;
      end if;
    end if;
  end process seq;

  dout <= r.sh(G_BITS-1);
  done <= '1' when r.state = ST_DONE else '0';
end architecture rtl;
)";
}

}  // namespace hdl_test
