// Several port associations of one instance rewritten in one step: what is added, rewritten,
// named, left alone or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/instances/edit/connections.hpp"
#include "engine/tests/instance_edit_fixture.hpp"

namespace hdl_test {
namespace {

namespace connections = hdl_engine::instances::connections;

struct Case {
  const char* name;
  Language language;
  std::string instance;  // the statement of the instance u
  std::vector<connections::Request> requests;
  std::string expected;  // the statement after the edits, or the error
};

// The leaf has ports d (in), q and r (out); the instance sits in a unit that declares x and y.
std::string design(Language language, const std::string& instance) {
  if (language == Language::sv)
    return "module leaf(input logic d, output logic q, output logic r);\nendmodule\n"
           "module top;\n  logic x, y;\n  " + instance + "\nendmodule\n";
  return "entity leaf is\n  port (d : in bit; q, r : out bit);\nend entity;\n"
         "entity top is end;\narchitecture rtl of top is\n  signal x, y : bit;\n"
         "  component leaf port (d : in bit; q, r : out bit); end component;\nbegin\n  " +
         instance + "\nend architecture;\n";
}

// The resolved instance u of the document "d", with its definition.
const hdl_engine::instances::Instance* instance_u(Project& p) {
  for (const auto& unit : p.derived("d").resolved_syntax().modules)
    for (const auto& region : unit.regions)
      if (region.instance && region.name == "u" && region.instance->view &&
          region.instance->view->definition)
        return &*region.instance;
  return nullptr;
}

TEST(InstanceConnections, AssociationsAddedRewrittenOrRefused) {
  const std::string list = "Enter one complete HDL expression, not an association list.";
  const std::vector<Case> cases = {
      {"no request", Language::sv, "leaf u(.d(y));", {}, "leaf u(.d(y));"},
      {"already the signal", Language::sv, "leaf u(.d(x), .q(y));", {{"d", "x"}, {"q", "y"}},
       "leaf u(.d(x), .q(y));"},
      {"same signal in another case", Language::vhdl, "u: entity work.leaf port map (d => X);",
       {{"D", "x"}}, "u: entity work.leaf port map (d => X);"},
      {"rewritten and added", Language::sv, "leaf u(.d(y));", {{"q", "x"}, {"d", "x"}},
       "leaf u(.d(x), .q(x));"},
      {"implicit named", Language::sv, "leaf u(.d, .q(y));", {{"d", "x"}}, "leaf u(.d(x), .q(y));"},
      {"disconnected, comment kept", Language::sv, "leaf u(.d(x /* c */ + y), .q(y));", {{"d", ""}},
       "leaf u(.d(/* c */\n), .q(y));"},
      {"opened, comment kept", Language::vhdl,
       "u: entity work.leaf port map (d => x -- c\n or y, q => y);", {{"d", ""}},
       "u: entity work.leaf port map (d => -- c\nopen, q => y);"},
      {"positional named", Language::vhdl, "u: entity work.leaf port map (x);", {{"q", "y"}},
       "u: entity work.leaf port map (d => x, q => y);"},
      {"positional rewritten and named", Language::vhdl, "u: entity work.leaf port map (x);",
       {{"q", "y"}, {"d", "y"}}, "u: entity work.leaf port map (d => y, q => y);"},
      {"positional kept without a new port", Language::vhdl, "u: entity work.leaf port map (x, x);",
       {{"q", "y"}}, "u: entity work.leaf port map (x, y);"},
      // A trailing comma stands before an empty positional association: named ones refuse it,
      // and a positional one named for a new port keeps its separator.
      {"trailing comma after a named association", Language::sv, "leaf u(.d(x),);", {{"q", "y"}},
       "Resolve the instance port associations before connecting a bundle."},
      {"trailing comma after a positional association", Language::sv, "leaf u(x,);", {{"r", "y"}},
       "leaf u(.d(x),.q(), .r(y));"},
      {"trailing comma in a port map", Language::vhdl, "u: entity work.leaf port map (x,);",
       {{"r", "y"}}, "u: entity work.leaf port map (d => x,q => open, r => y);"},
      {"trailing comma filled", Language::sv, "leaf u(x,);", {{"q", "y"}}, "leaf u(x,y);"},
      {"empty list", Language::sv, "leaf u();", {{"q", "y"}, {"d", "x"}}, "leaf u(.d(x), .q(y));"},
      // An instance array's list follows its dimensions.
      {"array rewritten and added", Language::sv, "leaf u [1:0] (.d(y));",
       {{"q", "x"}, {"d", "x"}}, "leaf u [1:0] (.d(x), .q(x));"},
      {"array list filled", Language::sv, "leaf u [2][3] ();", {{"d", "x"}},
       "leaf u [2][3] (.d(x));"},
      {"port map created", Language::vhdl, "u: leaf;", {{"d", "x"}}, "u: leaf port map (d => x) ;"},
      {"two expressions", Language::sv, "leaf u();", {{"d", "x, y"}}, list},
      {"an association", Language::vhdl, "u: leaf;", {{"d", "d => x"}}, list},
      {"a statement", Language::sv, "leaf u();", {{"d", "x;"}},
       "Enter one complete HDL expression without statements or comments."},
      {"unknown port", Language::sv, "leaf u();", {{"e", "x"}}, "A bundle port no longer exists."},
      {"port twice", Language::vhdl, "u: leaf;", {{"d", "x"}, {"D", "y"}},
       "A bundle port was assigned more than once."},
      {"unbound association", Language::sv, "leaf u(.e(x));", {{"d", "x"}},
       "Resolve the instance port associations before connecting a bundle."},
  };
  for (const Case& c : cases) {
    Project p;
    const std::string text = design(c.language, c.instance);
    p.open("d", text, c.language);
    const hdl_engine::instances::Instance* instance = instance_u(p);
    ASSERT_TRUE(instance) << c.name;
    const hdl_engine::Document& d = p.derived("d");
    auto edits = connections::prepare(d.tokens().text(), d.tokens(), *instance,
                                      instance->view->definition->ports, c.language, c.requests);
    // An unchanged statement comes of no edit at all.
    EXPECT_TRUE(c.expected != c.instance || (edits.ok() && edits.value().empty())) << c.name;
    EXPECT_EQ(outcome(text, edits), edits.ok() ? design(c.language, c.expected) : c.expected)
        << c.name;
  }
}

// The reader makes no instance of a SystemVerilog statement without a port list; one that lost
// it cannot gain a port.
TEST(InstanceConnections, NoSystemVerilogPortListToAddTo) {
  Project p;
  p.open("d", design(Language::sv, "leaf u();"), Language::sv);
  const hdl_engine::instances::Instance* instance = instance_u(p);
  ASSERT_TRUE(instance);
  hdl_engine::instances::Instance bare = *instance;
  bare.connections_span.reset();
  const hdl_engine::Document& d = p.derived("d");
  auto edits = connections::prepare(d.tokens().text(), d.tokens(), bare,
                                    instance->view->definition->ports, Language::sv, {{"d", "x"}});
  ASSERT_FALSE(edits.ok());
  EXPECT_EQ(edits.error(), "The instance port connection list is missing.");
}

}  // namespace
}  // namespace hdl_test
