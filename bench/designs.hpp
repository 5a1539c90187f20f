// Generated designs shared by the benchmarks: accumulator units with a small state machine,
// an instance and comments, repeated until the text reaches the size asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "engine/lexer/language.hpp"

namespace hdl_bench {

using hdl_engine::lexer::Language;

inline std::string sv_unit(int unit) {
  const std::string n = std::to_string(unit);
  return "// Accumulator " + n + " with a small control state machine.\n"
         "module acc_" + n + " #(parameter int WIDTH = 8, parameter int LIMIT = 200) (\n"
         "  input  logic             clk,\n  input  logic             rst_n,\n"
         "  input  logic             start,\n  input  logic [WIDTH-1:0] sample,\n"
         "  output logic [WIDTH-1:0] total,\n  output logic             done\n);\n"
         "  typedef enum logic [1:0] {IDLE, RUN, HOLD} state_t;\n"
         "  state_t state, next_state;\n  logic [WIDTH-1:0] sum;\n  logic [7:0] count;\n"
         "  always_ff @(posedge clk or negedge rst_n) begin\n"
         "    if (!rst_n) begin\n      state <= IDLE;\n      sum <= '0;\n      count <= 0;\n"
         "    end else begin\n      state <= next_state;\n"
         "      if (state == RUN) begin\n        sum <= sum + sample;\n"
         "        count <= count + 1;\n      end\n    end\n  end\n"
         "  always_comb begin\n    next_state = state;\n    case (state)\n"
         "      IDLE: if (start) next_state = RUN;\n"
         "      RUN: if (count == LIMIT) next_state = HOLD;\n"
         "      default: next_state = IDLE;\n    endcase\n  end\n"
         "  assign total = sum;\n  assign done = state == HOLD;\n"
         "  filter #(.WIDTH(WIDTH)) f_" + n + " (.clk(clk), .d(sample), .q());\n"
         "endmodule\n\n";
}

inline std::string vhdl_unit(int unit) {
  const std::string n = std::to_string(unit);
  return "-- Accumulator " + n + " with a small control state machine.\n"
         "entity acc_" + n + " is\n  generic (WIDTH : integer := 8; LIMIT : integer := 200);\n"
         "  port (clk : in std_logic; rst_n : in std_logic; start : in std_logic;\n"
         "        sample : in std_logic_vector(WIDTH - 1 downto 0);\n"
         "        total : out std_logic_vector(WIDTH - 1 downto 0); done : out std_logic);\n"
         "end entity acc_" + n + ";\n\narchitecture rtl of acc_" + n + " is\n"
         "  type state_t is (idle, run, hold);\n  signal state, next_state : state_t;\n"
         "  signal sum : unsigned(WIDTH - 1 downto 0);\n  signal count : integer range 0 to 255;\n"
         "begin\n  regs : process (clk, rst_n)\n  begin\n"
         "    if rst_n = '0' then\n      state <= idle;\n      sum <= (others => '0');\n"
         "      count <= 0;\n    elsif rising_edge(clk) then\n      state <= next_state;\n"
         "      if state = run then\n        sum <= sum + unsigned(sample);\n"
         "        count <= count + 1;\n      end if;\n    end if;\n  end process regs;\n\n"
         "  logic : process (state, start, count)\n  begin\n    next_state <= state;\n"
         "    case state is\n      when idle => if start = '1' then next_state <= run; end if;\n"
         "      when run => if count = LIMIT then next_state <= hold; end if;\n"
         "      when others => next_state <= idle;\n    end case;\n  end process;\n\n"
         "  total <= std_logic_vector(sum);\n  done <= '1' when state = hold else '0';\n"
         "  f : entity work.filter generic map (WIDTH => WIDTH)\n"
         "    port map (clk => clk, d => sample);\n"
         "end architecture rtl;\n\n";
}

inline std::string design(Language language, std::size_t bytes) {
  std::string out;
  for (int unit = 0; out.size() < bytes; ++unit)
    out += language == Language::sv ? sv_unit(unit) : vhdl_unit(unit);
  return out;
}

// A text and its copy with one character changed inside a process past the middle: the last
// digit of "count <= count + 1" becomes 2.
inline std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const std::string>>
one_character_edit(const std::string& base) {
  const std::string marker = "count <= count + 1";
  const std::size_t at = base.find(marker, base.size() / 2) + marker.size() - 1;
  std::string other = base;
  other[at] = '2';
  return {std::make_shared<const std::string>(base),
          std::make_shared<const std::string>(std::move(other))};
}

}  // namespace hdl_bench
