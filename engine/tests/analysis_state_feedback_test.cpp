// State feedback: the single clocked process that copies the next state into the state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis/state_feedback.hpp"

namespace hdl_engine::analysis {
namespace {

using lexer::Language;

// Builds a nonblocking assignment; the operator is fixed to "<=" so that the rows differ just in
// target, value and guards. Without guards the edge has to come from the region's context.
model::Assignment assign(std::string target, std::string value,
                         std::vector<std::string> guards = {}) {
  model::Assignment a;
  a.target = std::move(target);
  a.value = std::move(value);
  a.op = "<=";
  a.guards = std::move(guards);
  return a;
}

// The context holds the sensitivity text as written, such as "@(posedge clk)". Ids are chosen by
// the caller and must be nonzero, since the table below uses 0 for no result.
model::Region process(std::uint64_t id, std::string context,
                      std::vector<model::Assignment> assignments) {
  model::Region r;
  r.id = id;
  r.kind = "process";
  r.context = std::move(context);
  r.assignments = std::move(assignments);
  return r;
}

model::Declaration declared(std::string name, std::string kind) {
  model::Declaration d;
  d.name = std::move(name);
  d.kind = std::move(kind);
  return d;
}

// The machine's own process (id 1) computes next_state; the others are candidates.
model::Module machine(std::vector<model::Region> others, std::string state_kind = "signal") {
  // The machine's own process goes in first, so it stands at regions[0] whatever candidates
  // follow; the last checks of the first test replace it by that index.
  model::Module module;
  module.declarations = {declared("state", state_kind), declared("next_state", "port")};
  module.regions.push_back(process(1, "@(*)", {assign("next_state", "state")}));
  for (model::Region& r : others) module.regions.push_back(std::move(r));
  return module;
}

TEST(AnalysisStateFeedback, FindsTheSingleClockedFeedback) {
  struct Case {
    const char* what;
    model::Module module;
    std::uint64_t expected;  // 0: none
  };
  // The second row also puts blanks around both names, "state " and " next_state", and still
  // expects id 3, so the comparison has to trim them.
  const Case cases[] = {
      {"context names the edge",
       machine({process(2, "@(posedge clk)", {assign("state", "next_state")})}), 2},
      {"a guard names the edge",
       machine({process(3, "(clk)", {assign("state ", " next_state", {"rising_edge(clk)"})})}), 3},
      {"not clocked", machine({process(2, "@(*)", {assign("state", "next_state")})}), 0},
      {"two clocked feedbacks",
       machine({process(2, "@(posedge clk)", {assign("state", "next_state")}),
                process(3, "@(negedge clk)", {assign("state", "next_state")})}),
       0},
      {"two in one process",
       machine({process(2, "@(posedge clk)",
                        {assign("state", "next_state"), assign("state", "next_state")})}),
       0},
      {"state is a constant",
       machine({process(2, "@(posedge clk)", {assign("state", "next_state")})}, "constant"), 0},
      {"only the machine's own process", machine({}), 0},
  };
  for (const Case& c : cases) {
    // The 1 is the id of the machine's own process, the one region to be passed over.
    const model::Region* found = state_feedback(c.module, 1, "state", "next_state", Language::sv);
    EXPECT_EQ(found ? found->id : 0, c.expected) << c.what;
  }
  // The machine's own process is never the answer, even when it is the clocked one.
  model::Module own = machine({});
  own.regions[0] = process(1, "@(posedge clk)", {assign("state", "next_state")});
  EXPECT_EQ(state_feedback(own, 1, "state", "next_state", Language::sv), nullptr);
  // No region has id 9, so nothing is passed over and the same process now qualifies. Comparing
  // addresses shows that the result points into the module given, which must outlive it.
  EXPECT_EQ(state_feedback(own, 9, "state", "next_state", Language::sv), &own.regions[0]);
}

TEST(AnalysisStateFeedback, VhdlNamesIgnoreCase) {
  // The declaration says "state", the assignment "STATE" and the call " State", so the match needs
  // both case folding and trimming.
  model::Module module =
      machine({process(2, "(CLK)", {assign("STATE", "Next_State", {"Rising_Edge(clk)"})})});
  const model::Region* found = state_feedback(module, 1, " State", "next_state ", Language::vhdl);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, 2u);
  // The same module read as SystemVerilog gives nothing, because there the case of a name counts.
  EXPECT_EQ(state_feedback(module, 1, "State", "next_state", Language::sv), nullptr);
}

}  // namespace
}  // namespace hdl_engine::analysis
