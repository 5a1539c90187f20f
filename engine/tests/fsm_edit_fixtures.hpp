// Two small state machines for the state-machine edit tests: a next-state process with
// guarded transitions, a begin-end branch, trailing line comments and a shared choice.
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

}  // namespace hdl_test
