// Outline parser benchmarks: lexing and parsing from scratch, and again after a one-character edit.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_engine::lexer::Language;

// Steady state: freed blocks go back to the heap rather than the system, so each iteration
// reuses the pages of the one before.
const bool kSteadyHeap = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

std::string sv_unit(int unit) {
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

std::string vhdl_unit(int unit) {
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

std::string design(Language language, std::size_t bytes) {
  std::string out;
  for (int unit = 0; out.size() < bytes; ++unit)
    out += language == Language::sv ? sv_unit(unit) : vhdl_unit(unit);
  return out;
}

// Lexing and parsing a whole file from scratch: 1 MB, and 100 KB to compare with one_edit.
void from_scratch(benchmark::State& state, Language language, std::size_t bytes) {
  const auto text = std::make_shared<const std::string>(design(language, bytes));
  for (auto _ : state) {
    const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(text, language);
    hdl_engine::syntax::RegionCache cache;
    benchmark::DoNotOptimize(
        hdl_engine::syntax::parse(tokens.tokens(), tokens.text(), language, cache));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Lexing alone, to tell the lexer's share of from_scratch from the parser's.
void lex_only(benchmark::State& state, Language language) {
  const auto text = std::make_shared<const std::string>(design(language, 1 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(hdl_engine::lexer::lex(text, language));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// One character changes inside one process of a 100 KB file, back and forth; each iteration
// lexes incrementally and parses with the region cache of the revision before.
void one_edit(benchmark::State& state, Language language) {
  const std::string base = design(language, 100 << 10);
  const std::string marker = "count <= count + 1";
  const std::size_t at = base.find(marker, base.size() / 2) + marker.size() - 1;
  std::string other = base;
  other[at] = '2';
  const auto texts = std::make_shared<const std::string>(base);
  const auto edited = std::make_shared<const std::string>(other);
  std::uint64_t next_id = 1;
  hdl_engine::syntax::RegionCache cache;
  hdl_engine::lexer::Lexed lexed =
      hdl_engine::lexer::incremental(texts, hdl_engine::lexer::TokenList(), language, next_id);
  hdl_engine::syntax::parse(lexed.tokens.tokens(), lexed.tokens.text(), language, cache);
  bool flip = true;
  std::uint64_t reused = 0;
  std::uint64_t parsed = 0;
  for (auto _ : state) {
    lexed = hdl_engine::lexer::incremental(flip ? edited : texts, lexed.tokens, language, next_id);
    const hdl_engine::model::SyntaxGraph graph =
        hdl_engine::syntax::parse(lexed.tokens.tokens(), lexed.tokens.text(), language, cache);
    reused = graph.reused_regions;
    parsed = graph.parsed_regions;
    flip = !flip;
  }
  state.counters["reused_regions"] = static_cast<double>(reused);
  state.counters["parsed_regions"] = static_cast<double>(parsed);
}

BENCHMARK_CAPTURE(from_scratch, sv, Language::sv, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, vhdl, Language::vhdl, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_only, sv, Language::sv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_only, vhdl, Language::vhdl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, small_sv, Language::sv, 100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(from_scratch, small_vhdl, Language::vhdl, 100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, sv, Language::sv)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, vhdl, Language::vhdl)->Unit(benchmark::kMicrosecond);

}  // namespace
