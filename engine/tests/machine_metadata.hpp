// State machines of both languages with stored layouts in every form the reader accepts: a
// begin-end block (JSON or word header), named references and a compact trailing data block.
#pragma once

#include <string>

namespace hdl_test {

inline const std::string kSvMachine =
    "module m(input logic clk, rst_n, go, output logic busy);\n"
    "  typedef enum logic [1:0] {\n"
    "    IDLE, //&id=s_idle\n"
    "    RUN, //&id=s_run\n"
    "    DONE //&id=s_done\n"
    "  } st_t;\n"
    "  st_t state;\n"
    "/* @vorlen.begin {\"version\":1,\"id\":\"m_fsm\",\"target\":\"fsm\","
    "\"views\":{\"fsm:state\":{\"x\":40,\"y\":50}}} */\n"
    "  always_ff @(posedge clk or negedge rst_n)\n"
    "    if (!rst_n) state <= IDLE;\n"
    "    else case (state)\n"
    "      IDLE: if (go) state <= RUN; //&id=t_go\n"
    "      RUN: state <= DONE;\n"
    "      DONE: state <= IDLE;\n"
    "    endcase //&id=r_state\n"
    "/* @vorlen.end m_fsm */\n"
    "  assign busy = (state == RUN);\n"
    "endmodule\n"
    "/* @vorlen.data\n"
    "s_idle = state(10,20)\n"
    "s_run = state(30,20)\n"
    "s_done = state(50,20)\n"
    "t_go = transition(_,_,_,_,{\"label\":{\"x\":1,\"y\":2}})\n"
    "r_state = block(5,5) with {\"name\":\"Next state\"}\n"
    "*/\n";

// Two processes; the region's end comment stands before the process's semicolon, where the
// region's span ends.
inline const std::string kVhdlMachine =
    "entity m is port (clk, go : in bit; busy : out bit); end m;\n"
    "architecture rtl of m is\n"
    "  type st is (Idle, --&id=s_idle\n"
    "    Run); --&id=s_run\n"
    "  signal state, next_state : st;\n"
    "begin\n"
    "  reg : process (clk) begin\n"
    "    if rising_edge(clk) then state <= next_state; end if;\n"
    "  end process;\n"
    "-- @vorlen.begin r_comb\n"
    "  process (state, go) begin\n"
    "    next_state <= state;\n"
    "    busy <= '0';\n"
    "    case state is\n"
    "      when Idle => if go = '1' then next_state <= Run; end if; --&id=t_go\n"
    "      when Run => next_state <= Idle; busy <= '1';\n"
    "    end case;\n"
    "  end process --&id=m_fsm\n"
    "-- @vorlen.end r_comb\n"
    "  ;\n"
    "end rtl;\n"
    "-- @vorlen.data\n"
    "-- m_fsm = machine(40,50)\n"
    "-- r_comb = block(5,5) with {\"name\":\"Next state\"}\n"
    "-- s_idle = state(10,20)\n"
    "-- s_run = state(30,20)\n"
    "-- t_go = transition(_,_,_,_,{\"label\":{\"x\":1,\"y\":2}})\n"
    "-- @vorlen.enddata\n";

}  // namespace hdl_test
