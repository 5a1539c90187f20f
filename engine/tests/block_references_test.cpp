// Reads through a named block (g_sync[i - 1].r): a name that labels a begin/end block of its
// own unit and is read there as a scope is valid code read in part, so its unresolved-name
// diagnostic is a warning; every other unresolved name stays an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using fsm_lines::text_of;

// Each UNRESOLVED_NAME diagnostic of the document, in order, as "severity message".
std::vector<std::string> unresolved(const std::string& text) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(text, lexer::Language::sv, "g.sv"));
  const auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"g.sv"})"));
  std::vector<std::string> lines;
  if (!reply.ok() || !reply.value().find("result")) return {"no reply"};
  for (const json::Value& d :
       reply.value().find("result")->find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "code") == "UNRESOLVED_NAME")
      lines.push_back(text_of(d, "severity") + " " + text_of(d, "message"));
  return lines;
}

TEST(BlockReferences, OnlyReadsThroughALabelledBlockOfTheUnitWarn) {
  const std::string head = "module sync (input logic clk, a, output logic y);\n";
  const std::string ring =
      "  for (genvar i = 0; i < 2; i++) begin : g_sync\n    logic r;\n"
      "    if (i == 0) begin : g_first\n      always_ff @(posedge clk) r <= a;\n"
      "    end else begin : g_rest\n      always_ff @(posedge clk) r <= g_sync[i - 1].r;\n"
      "    end\n  end\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"reads through a loop's block, by index and whole",
       head + ring + "  assign y = g_sync[1].r;\nendmodule\n",
       {"warning Unresolved signal or state: g_sync", "warning Unresolved signal or state: g_sync"}},
      {"a label written before begin",
       head + "  if (1) g_one : begin\n    logic r;\n    assign r = a;\n  end\n"
              "  assign y = g_one.r;\nendmodule\n",
       {"warning Unresolved signal or state: g_one"}},
      {"a label never read as a scope, and a scope that labels no block",
       head + "  if (1) begin : g_one\n    logic r;\n    assign r = a;\n  end\n"
              "  assign y = g_one;\n  assign y = u_missing.q;\nendmodule\n",
       {"error Unresolved signal or state: g_one", "error Unresolved signal or state: u_missing"}},
      {"the block belongs to another unit",
       head + ring + "  assign y = g_sync[1].r;\nendmodule\n" +
           "module other (input logic a, output logic y);\n  assign y = g_sync[0].r;\n"
           "endmodule\n",
       {"warning Unresolved signal or state: g_sync", "warning Unresolved signal or state: g_sync",
        "error Unresolved signal or state: g_sync"}},
      // A continuous assignment's undeclared target is an implicit net: only warned.
      {"many unresolved names beside one block read",
       head + ring + "  assign y = g_sync[1].r & n1 & n2;\n  assign n3 = a;\nendmodule\n",
       {"warning Unresolved signal or state: g_sync", "warning Unresolved signal or state: g_sync",
        "error Unresolved signal or state: n1", "error Unresolved signal or state: n2",
        "warning Unresolved signal or state: n3"}},
      // Every target of one statement is a net; a net is a scalar and no interface, so a
      // member, a bit or an interface port's actual of an undeclared name is a wrong name.
      {"each target of an assignment list",
       head + "  assign d1 = a, d2 = a;\n  assign y = d1 & d2;\nendmodule\n",
       {"warning Unresolved signal or state: d1", "warning Unresolved signal or state: d2",
        "warning Unresolved signal or state: d1", "warning Unresolved signal or state: d2"}},
      {"a member or a bit of an undeclared target",
       head + "  assign ghost = a;\n  assign spirit = a;\n  assign y = ghost.f | spirit[3];\n"
              "endmodule\n",
       {"error Unresolved signal or state: ghost", "error Unresolved signal or state: spirit",
        "error Unresolved signal or state: ghost", "error Unresolved signal or state: spirit"}},
      {"an interface port's undeclared actual",
       std::string("interface bus_if;\n  logic v;\n  modport m (input v);\nendinterface\n") +
           "module sub (input logic p, output logic q, bus_if.m b);\n  assign q = p & b.v;\n"
           "endmodule\n" + head +
           "  logic y2;\n  sub u (.p(a), .q(y2), .b(nobus));\n  sub u2 (a, wire_q, nobus2);\n"
           "  assign y = y2 & wire_q & nobus & nobus2;\nendmodule\n",
       {"error Unresolved signal or state: nobus", "error Unresolved signal or state: nobus2",
        "warning Unresolved signal or state: wire_q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unresolved(c.text), c.expected);
  }
}

}  // namespace
}  // namespace hdl_engine
