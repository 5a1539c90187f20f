// Lexer benchmarks: from-scratch throughput and one-character edits (a letter replaced, or a
// space typed so that everything after it moves) on generated designs of about 1 MB, of many
// small units and of one large unit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/lexer/lexer.hpp"

namespace {

using hdl_engine::lexer::Language;
using hdl_engine::lexer::Lexed;
using hdl_engine::lexer::TokenList;

// Generates designs in both languages and times lexing them whole and after a small edit. The
// generators add complete units until this size is passed, so a text ends a little above it.
// design() picks the generator and hands out shared, constant text. The edit benchmark keeps two
// such texts that differ in one place and lexes them in turn, each time against the tokens of the
// other.
constexpr std::size_t kTargetBytes = 1 << 20;

using hdl_bench::Dice;

// The text mixes the forms a SystemVerilog lexer must tell apart: directives and a macro use, both
// kinds of comment, sized, unsized and fill literals, a string and a system task.
std::string sv_design() {
  Dice dice;
  std::string out = "`timescale 1ns/1ps\n`define RESET_VALUE 8'h00\n\n";
  for (int unit = 0; out.size() < kTargetBytes; ++unit) {
    const std::string n = std::to_string(unit);
    // Drawn once and kept, because the same width is needed for the parameter, its limit and a
    // mask further down. Each statement draws from the dice at most once, so the unspecified order
    // in which operands of a + chain are evaluated cannot change the text.
    const std::string width = std::to_string(4 + dice.below(28));
    out += "// Unit " + n + ": an accumulator with a small control state machine.\n";
    out += "module accumulator_" + n + " #(\n  parameter int WIDTH = " + width +
           ",\n  parameter logic [WIDTH-1:0] LIMIT = " + width + "'d" + dice.number(200) +
           "\n) (\n";
    out += "  input  logic             clk,\n  input  logic             rst_n,\n";
    out += "  input  logic             start_" + n + ",\n  input  logic [WIDTH-1:0] sample_in,\n";
    out += "  output logic [WIDTH-1:0] total_out,\n  output logic             done\n);\n";
    out += "  /* state encoding and registers */\n";
    out +=
        "  typedef enum logic [1:0] {IDLE = 2'b00, LOAD = 2'b01, RUN = 2'b10, DONE = 2'b11} "
        "state_t;\n";
    out += "  state_t state_q, state_d;\n  logic [WIDTH-1:0] acc_q, acc_d;\n";
    out += "  logic [7:0] count_q;\n\n";
    out += "  always_ff @(posedge clk or negedge rst_n) begin\n";
    // Uses the macro defined at the top of the text, next to a fill literal.
    out +=
        "    if (!rst_n) begin\n      state_q <= IDLE;\n      acc_q   <= '0;\n      count_q <= "
        "`RESET_VALUE;\n";
    out += "    end else begin\n      state_q <= state_d;\n      acc_q   <= acc_d;\n";
    out += "      count_q <= (state_q == RUN) ? count_q + 8'd1 : 8'h" + dice.hex(2) +
           ";\n    end\n  end\n\n";
    out +=
        "  always_comb begin\n    state_d = state_q;\n    acc_d   = acc_q;\n    case (state_q)\n";
    out += "      IDLE: if (start_" + n + ") state_d = LOAD;\n";
    out += "      LOAD: begin\n        acc_d   = sample_in << " + dice.number(4) +
           ";\n        state_d = RUN;\n      end\n";
    // Puts a sized hexadecimal literal and an unsized one, 'b1, in one expression.
    out += "      RUN: begin\n        acc_d = acc_q + (sample_in & " + width + "'h" + dice.hex(1) +
           ") - 'b1;\n";
    out += "        if (acc_q >= LIMIT || count_q == 8'd" + dice.number(256) +
           ") state_d = DONE;\n      end\n";
    out += "      default: begin\n        $display(\"accumulator_" + n +
           ": done after %0d cycles, total %h\", count_q, acc_q);\n";
    out += "        state_d = IDLE;\n      end\n    endcase\n  end\n\n";
    // An optional part, so that units differ in their number of tokens and not just in their
    // digits.
    if (dice.below(2)) {
      out += "  // Parity of the running total.\n  logic parity;\n  assign parity = ^acc_q;\n";
    }
    out += "  assign total_out = acc_q ^ {WIDTH{1'b" + dice.number(2) + "}};\n";
    out += "  assign done      = state_q == DONE && count_q != 8'd0;\nendmodule\n\n";
  }
  return out;
}

// The VHDL counterpart, with the same state machine. Names are written with a capital, and the
// literals cover bit strings, based numbers, characters, and a time with its unit.
std::string vhdl_design() {
  Dice dice;
  std::string out = "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n\n";
  for (int unit = 0; out.size() < kTargetBytes; ++unit) {
    const std::string n = std::to_string(unit);
    const std::string width = std::to_string(4 + dice.below(28));
    out += "-- Unit " + n + ": an accumulator with a small control state machine.\n";
    out += "entity Accumulator_" + n + " is\n  generic (\n    WIDTH : natural := " + width +
           ";\n    LIMIT : natural := " + dice.number(200) + "\n  );\n  port (\n";
    out += "    clk, rst   : in  std_logic;\n    start_" + n + "    : in  std_logic;\n";
    out +=
        "    sample_in  : in  unsigned(WIDTH-1 downto 0);\n    total_out  : out unsigned(WIDTH-1 "
        "downto 0);\n";
    out += "    done       : out std_logic\n  );\nend entity Accumulator_" + n + ";\n\n";
    out += "architecture rtl of Accumulator_" + n + " is\n";
    out += "  type state_t is (IDLE, LOAD, RUN, FINISHED);\n  signal state : state_t := IDLE;\n";
    out += "  signal acc   : unsigned(WIDTH-1 downto 0) := (others => '0');\n";
    out += "  signal count : unsigned(7 downto 0) := x\"" + dice.hex(2) + "\";\nbegin\n";
    out += "  control : process (clk) is\n  begin\n    if rising_edge(clk) then\n";
    out += "      if rst = '1' then\n        state <= IDLE;\n        acc   <= (others => '0');\n";
    out += "      else\n        case state is\n";
    out += "          when IDLE =>\n            if start_" + n +
           " = '1' then state <= LOAD; end if;\n";
    out += "          when LOAD =>\n            acc   <= shift_left(sample_in, " + dice.number(4) +
           ");\n";
    out += "            state <= RUN;\n";
    // Based literals carry their base before the first # and end with a second one, so they are
    // single tokens made of digits, letters and signs.
    out += "          when RUN =>\n            acc   <= acc + 16#" + dice.hex(2) + "# - 2#1#;\n";
    out += "            count <= count + 1;\n";
    out += "            if acc >= LIMIT or count = " + dice.number(256) +
           " then state <= FINISHED; end if;\n";
    // A doubled quote inside a VHDL string stands for one quote and does not end it. The tick in
    // integer'image just after it marks an attribute, not a character literal.
    out += "          when others =>\n            report \"Accumulator_" + n +
           ": done, \"\"total\"\" \" & integer'image(to_integer(acc));\n";
    out +=
        "            state <= IDLE;\n        end case;\n      end if;\n    end if;\n  end process "
        "control;\n\n";
    if (dice.below(2))
      out +=
          "  -- Time-stamped strobe for the testbench.\n  strobe : done <= '1' after 10 ns when "
          "state = FINISHED else '0';\n";
    else
      out += "  done <= '1' when state = FINISHED else '0';\n";
    // Both uses of the tick in one expression: acc'range is an attribute, the quoted digit a
    // character literal.
    out += "  total_out <= acc xor (acc'range => '" + dice.number(2) +
           "');\nend architecture rtl;\n\n";
  }
  return out;
}

// one_unit comes from the shared generator; any other shape gets the many small units made above.
std::shared_ptr<const std::string> design(Language language, hdl_bench::Shape shape) {
  if (shape == hdl_bench::Shape::one_unit)
    return std::make_shared<const std::string>(hdl_bench::one_unit(language, kTargetBytes));
  return std::make_shared<const std::string>(language == Language::sv ? sv_design()
                                                                      : vhdl_design());
}

void lex_from_scratch(benchmark::State& state, Language language, hdl_bench::Shape shape) {
  const auto text = design(language, shape);
  std::size_t tokens = 0;
  for (auto _ : state) {
    TokenList list = hdl_engine::lexer::lex(text, language);
    // The count is read while the list exists. The list is destroyed within the iteration, so its
    // release is timed as well.
    tokens = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["bytes"] = static_cast<double>(text->size());
  state.counters["tokens"] = static_cast<double>(tokens);
}

// One letter of a word in the middle of the design changes back and forth, or a space is
// typed there and deleted again; each iteration lexes one revision against the tokens of the
// other, as document derivation does.
void lex_one_character_edit(benchmark::State& state, Language language, hdl_bench::Shape shape,
                            bool typed) {
  const auto original = design(language, shape);
  const std::uint64_t middle = original->size() / 2;
  std::uint64_t next_id = 1;
  // Starting from an empty list leaves nothing to reuse, so this lexes the whole text. The same
  // next_id goes into the later calls.
  TokenList tokens =
      hdl_engine::lexer::incremental(original, TokenList(), language, next_id).tokens;
  std::size_t at = 0;
  for (const auto& token : tokens) {
    // Takes the first word at or after the middle with at least three characters and picks its
    // second one. The letter then has a neighbour of the same word on both sides, and replacing it
    // leaves the word's bounds alone: a word at 1000 gives 1001.
    if (token.span.start >= middle && token.kind == hdl_engine::lexer::Kind::word &&
        token.text().size() > 2) {
      at = static_cast<std::size_t>(token.span.start + 1);
      break;
    }
  }
  std::string changed_text = *original;
  // An inserted space makes the text one byte longer and shifts everything behind it. A replaced
  // letter keeps the length, and choosing 'z' where a 'q' already stands ensures that the texts
  // differ.
  if (typed)
    changed_text.insert(hdl_bench::inside_process(*original), " ");
  else
    changed_text[at] = changed_text[at] == 'q' ? 'z' : 'q';
  const auto changed = std::make_shared<const std::string>(std::move(changed_text));

  // True at first because the tokens describe the original. From then on they always belong to the
  // text that is not lexed next, or there would be no change to find.
  bool to_changed = true;
  std::uint64_t scanned = 0;
  for (auto _ : state) {
    // The call gets the new text and the old tokens but no position of the edit, so locating the
    // change is part of the time.
    Lexed lexed =
        hdl_engine::lexer::incremental(to_changed ? changed : original, tokens, language, next_id);
    scanned = lexed.stats.scanned;
    // The result becomes the base of the next iteration, which goes the other way.
    tokens = std::move(lexed.tokens);
    to_changed = !to_changed;
  }
  // Comes from the last iteration alone, and shows how much was lexed anew beside the full token
  // count.
  state.counters["scanned"] = static_cast<double>(scanned);
  state.counters["tokens"] = static_cast<double>(tokens.size());
}

using hdl_bench::Shape;

BENCHMARK_CAPTURE(lex_from_scratch, sv, Language::sv, Shape::many_units)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_from_scratch, vhdl, Language::vhdl, Shape::many_units)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_from_scratch, sv_one_unit, Language::sv, Shape::one_unit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_from_scratch, vhdl_one_unit, Language::vhdl, Shape::one_unit)
    ->Unit(benchmark::kMillisecond);
// Incremental runs can be short and vary from one to the next, so each is repeated 15 times and
// reported by its mean, median and spread. The letter is replaced in the design of many units.
BENCHMARK_CAPTURE(lex_one_character_edit, sv, Language::sv, Shape::many_units, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(lex_one_character_edit, vhdl, Language::vhdl, Shape::many_units, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
// The typed space goes into the single large unit, where the text that moves after it belongs to
// the same unit.
BENCHMARK_CAPTURE(lex_one_character_edit, sv_one_unit_typed, Language::sv, Shape::one_unit, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(lex_one_character_edit, vhdl_one_unit_typed, Language::vhdl, Shape::one_unit,
                  true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace
