// Region names: which names the parser generated, and the descriptive names that replace them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/region_names/region_names.hpp"

namespace hdl_engine::region_names {
namespace {

// Sets only the name and kind; span, assignments and instance data keep their defaults until a
// test fills them in.
model::Region region(std::string name, std::string kind = "process") {
  model::Region r;
  r.name = std::move(name);
  r.kind = std::move(kind);
  return r;
}

TEST(RegionNames, Automatic) {
  struct Case {
    const char* name;
    bool automatic;
  };
  // A generated name is a lower-case keyword, exactly one space and a decimal number with at most
  // one plus sign. The limit is 2^64 - 1, so the value one higher is refused. "assign" differs in
  // that a name may follow it: "assign y" counts, while "always_ff x3" does not.
  const std::vector<Case> cases = {
      {"assign 1", true},          {"assign y", true},        {"always 0", true},
      {"always_ff 3", true},       {"always_comb 12", true},  {"always_latch 4", true},
      {"initial 7", true},         {"process 2", true},       {"always_ff +3", true},
      {"always_ff 18446744073709551615", true},
      {"always_ff 18446744073709551616", false},  // beyond 64 bits
      {"always_ff x3", false},     {"always_ff 3 4", false},  {"always_ff ", false},
      {"always_ff +", false},      {"always_ff -3", false},   {"always_ff ++3", false},
      {"always_ff  3", false},     {"always_ff", false},      {"assign", false},
      {"final 3", false},          {"regs", false},           {"Process 2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(automatic(region(c.name)), c.automatic) << c.name;

  // The name is one the table above accepts, so the false result must come from the instance kind
  // or the instance data, not from the spelling.
  model::Region instance = region("always_ff 3", "instance");
  instance.instance = instances::Instance{};
  EXPECT_FALSE(automatic(instance));
}

TEST(RegionNames, Describe) {
  struct Case {
    const char* name;
    const char* kind;
    std::vector<const char*> targets;
    const char* selector;  // on the first assignment, or none
    const char* text;      // the region's text
    lexer::Language language;
    const char* expected;
  };
  using lexer::Language;
  // Targets are reduced to the object written, sorted and freed of duplicates: b, a, b gives
  // a_b_update, and v.state, rin, v.count(3 downto 0) gives rin_v_update. Two objects in a process
  // end in update with or without a clock edge. One object gives control if the case selector
  // reads that same object, otherwise register with an edge and logic without. The initial and
  // assign rows use only the first sorted name, so q, p gives initialize_p. With no targets,
  // "signals" stands in. Names that were not generated come back unchanged.
  const std::vector<Case> cases = {
      {"always_ff 3", "process", {"count"}, nullptr, "always_ff @(posedge clk) count <= count + 1;",
       Language::sv, "count_register"},
      {"always_ff 3", "process", {"count"}, nullptr, "always_ff count <= d;", Language::sv,
       "count_logic"},
      {"always_ff 3", "process", {"b", "a", "b"}, nullptr, "always_ff @(negedge c) ;",
       Language::sv, "a_b_update"},
      {"assign 1", "assignment", {"y"}, nullptr, "assign y = a;", Language::sv, "y_output"},
      {"initial 2", "process", {}, nullptr, "initial begin end", Language::sv,
       "initialize_signals"},
      {"initial 2", "process", {"q", "p"}, nullptr, "initial begin end", Language::sv,
       "initialize_p"},
      {"always 5", "process", {"state"}, "state", "always @(posedge clk) case (state)",
       Language::sv, "state_control"},
      {"always 5", "process", {"state"}, "mode", "always @(posedge clk) case (mode)",
       Language::sv, "state_register"},
      {"always_comb 4", "process", {}, nullptr, "always_comb ;", Language::sv, "signals_logic"},
      // Names come from the objects that targets write, never from their select or member
      // expressions.
      {"always 3", "process", {"next", "next[DATA]", "next[IDLE]"}, "1'b1",
       "always @* begin next = 4'b0; case (1'b1)", Language::sv, "next_logic"},
      {"always_ff 2", "process", {"ctrl_q.state", "ctrl_q.count"}, "ctrl_q.state",
       "always_ff @(posedge clk_i) unique case (ctrl_q.state)", Language::sv, "ctrl_q_control"},
      {"always_ff 2", "process", {"mem_q[wr_addr]", "rd_q"}, nullptr,
       "always_ff @(posedge clk_i) begin", Language::sv, "mem_q_rd_q_update"},
      {"assign 1", "assignment", {"{carry_o, sum_o}"}, nullptr, "assign {carry_o, sum_o} = a + b;",
       Language::sv, "carry_o_output"},
      {"process 2", "process", {"v.state", "rin", "v.count(3 downto 0)"}, "r.state",
       "process (all) begin", Language::vhdl, "rin_v_update"},
      {"process 2", "process", {"\\bus a\\(3)"}, nullptr, "process (all) begin",
       Language::vhdl, "\\bus a\\_logic"},
      {"process 1", "process", {"q"}, nullptr, "process (c) begin if RISING_EDGE(c) then",
       Language::vhdl, "q_register"},
      {"process 1", "process", {"q"}, nullptr, "process (c) begin -- rising_edge\n",
       Language::vhdl, "q_logic"},  // a comment is no edge word
      {"process 1", "process", {"q"}, nullptr, "process (c) begin if c'EVENT and c = '1' then",
       Language::vhdl, "q_register"},
      {"process 1", "process", {"q"}, nullptr, "process (event) begin q <= event;",
       Language::vhdl, "q_logic"},  // a signal named event is no clock test
      {"always_ff x3", "process", {"q"}, nullptr, "always_ff @(posedge c) q <= d;", Language::sv,
       "always_ff x3"},
      {"always_ff 3 4", "process", {"q"}, nullptr, "always_ff q <= d;", Language::sv,
       "always_ff 3 4"},
      {"regs", "process", {"q"}, nullptr, "regs : process (c)", Language::vhdl, "regs"},
  };
  for (const Case& c : cases) {
    // The description works from tokens and a span, so even an unfinished fragment such as "case
    // (state)" is enough for a row.
    const lexer::TokenList tokens = lexer::lex(std::string(c.text), c.language);
    model::Region r = region(c.name, c.kind);
    // Covers the whole text, so every edge word in the row lies inside the region.
    r.span = {0, tokens.text().size()};
    // One assignment per target, in the order listed; the rows with unsorted targets rely on that
    // order being kept here.
    for (const char* target : c.targets) {
      model::Assignment a;
      a.target = target;
      r.assignments.push_back(a);
    }
    // A row with a selector must list at least one target, because front() on an empty vector is
    // undefined.
    if (c.selector) r.assignments.front().case_selector = c.selector;
    EXPECT_EQ(describe(r, tokens.tokens(), c.language), c.expected) << c.name << ": " << c.text;
  }
}

TEST(RegionNames, EdgeWordsCountOnlyInsideTheRegion) {
  const lexer::TokenList tokens =
      lexer::lex("always_ff @(posedge c) a <= b; always_ff q <= d;", lexer::Language::sv);
  model::Region second = region("always_ff 9");
  // Offset 31 is where the second always_ff starts: the first statement takes characters 0 to 29
  // and a space follows at 30. The posedge therefore lies before the region, and the expected name
  // ends in logic.
  second.span = {31, tokens.text().size()};
  model::Assignment a;
  a.target = "q";
  second.assignments.push_back(a);
  EXPECT_EQ(describe(second, tokens.tokens(), lexer::Language::sv), "q_logic");
  // Only the span changes: widened to the whole text, it now takes in the posedge, and the same
  // region becomes a register. This shows that the earlier result depended on the span and not on
  // the name or the target.
  second.span = {0, tokens.text().size()};
  EXPECT_EQ(describe(second, tokens.tokens(), lexer::Language::sv), "q_register");
}

}  // namespace
}  // namespace hdl_engine::region_names
