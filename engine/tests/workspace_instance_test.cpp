// The op "instance" end to end: each edit prepared, applied with "edit" and derived again,
// the instance's view and the structure view showing the change.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Sends the request as text through dispatch and hands back a copy of the reply's "result". A
// refused request fails the test here but does not stop it: the caller then gets a default value,
// as it does for a reply without a result.
json::Value answer(Workspace& workspace, const json::Value& request) {
  const json::Value out = json::parse(workspace.dispatch(json::to_string(request))).value();
  EXPECT_TRUE(out.find("ok")->as_bool()) << json::to_string(request) << " -> " << json::to_string(out);
  const json::Value* value = out.find("result");
  return value ? *value : json::Value();
}

json::Value request(std::string_view op, std::string_view document) {
  json::Value r = json::Value::object();
  r.set("op", op);
  r.set("document", document);
  return r;
}

// A library document and the document whose instances are edited.
struct Session {
  Workspace workspace;
  std::string document;
  // The revision the next edit is prepared against. It starts at 0 for the freshly opened
  // document, and edit() moves it on.
  std::uint64_t revision = 0;

  // Both texts are opened under the same language, and later requests go to the second document,
  // the one named by the member document.
  Session(std::string_view library, std::string_view library_text, std::string_view edited,
          std::string_view text, std::string_view language)
      : document(edited) {
    open(library, library_text, language);
    open(edited, text, language);
  }
  void open(std::string_view name, std::string_view text, std::string_view language) {
    json::Value open = request("open", name);
    open.set("text", text);
    open.set("language", language);
    answer(workspace, open);
  }
  json::Value snapshot() { return answer(workspace, request("analyze", document)); }

  // Prepares the edit, applies what it answers as one "edit" request, and derives again.
  json::Value edit(const json::Value& instance) {
    json::Value prepare = request("instance", document);
    prepare.set("revision", revision);
    prepare.set("instance", instance);
    const json::Value prepared = answer(workspace, prepare);
    // The prepared edits hold for the revision they were asked at. An empty list would leave the
    // text as it was, so it counts as a failure.
    EXPECT_EQ(prepared.find("revision")->as_u64(), revision);
    EXPECT_FALSE(prepared.find("edits")->as_array().empty());
    // If applying gives no revision, the old one stays, and the snapshot below shows whatever text
    // the workspace now has.
    revision = hdl_test::apply_prepared(workspace, prepared, document).value_or(revision);
    return snapshot();
  }
};

// The node of that label in the view of that id.
const json::Value* node(const json::Value& snapshot, std::string_view view, std::string_view label) {
  for (const json::Value& v : snapshot.find("views")->as_array()) {
    if (v.find("id")->as_string() != view) continue;
    for (const json::Value& n : v.find("nodes")->as_array())
      if (n.find("label")->as_string() == label) return &n;
  }
  // A result points into the snapshot passed in, so it must not be used after that snapshot is
  // assigned again. The tests therefore look nodes up anew after each edit.
  return nullptr;
}

// "name=value" of the instance node's parameters or pins, in order.
std::string values(const json::Value& node, std::string_view list) {
  std::string out;
  for (const json::Value& entry : node.find("instance")->find(list)->as_array()) {
    // A value that is not a string prints as "-", which keeps it apart from an empty one: a pin q
    // connected to nothing prints as "q= ". Each entry ends in a blank, the last one too.
    const json::Value& value = *entry.find("value");
    out += entry.find("name")->as_string() + "=" + (value.is_string() ? value.as_string() : "-") + " ";
  }
  return out;
}

// The node gives the span that tells the engine which instance is meant, so it has to come from
// the latest snapshot; edits move the offsets.
json::Value binding(std::string_view action, const json::Value& node, std::string_view name,
                    std::optional<std::string_view> value) {
  json::Value edit = json::Value::object();
  edit.set("action", action);
  edit.set("span", *node.find("span"));
  edit.set("name", name);
  // No value and an empty value are different requests. Without the member a parameter goes back
  // to its default; with an empty string a pin is left unconnected.
  if (value) edit.set("value", *value);
  return edit;
}

// The unit's structure view that shows the instance of that name.
std::string structure_id(const json::Value& snapshot, std::string_view instance) {
  for (const json::Value& v : snapshot.find("views")->as_array())
    if (v.find("kind")->as_string() == "structure" && !v.find("block") &&
        node(snapshot, v.find("id")->as_string(), instance))
      return v.find("id")->as_string();
  return "";
}

TEST(WorkspaceInstance, SystemVerilogEditsShowInTheInstanceView) {
  Session s("lib.sv",
            "module counter #(parameter W = 8) (input logic clk, output logic [W-1:0] q);\n"
            "endmodule\n",
            "top.sv",
            "module top(input logic clk);\n  logic [7:0] q1;\n  counter u1 (.clk(clk), .q(q1));\n"
            "endmodule\n",
            "sv");
  json::Value snapshot = s.snapshot();
  // The id is taken once and used after each edit, so the test also requires that edits leave the
  // view's id alone.
  const std::string view = structure_id(snapshot, "u1");
  ASSERT_TRUE(node(snapshot, view, "u1"));
  // The instance sets no parameter, so the 8 is the default declared in lib.sv.
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "parameters"), "W=8 ");

  snapshot = s.edit(binding("parameter", *node(snapshot, view, "u1"), "W", "4"));
  ASSERT_TRUE(node(snapshot, view, "u1"));
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "parameters"), "W=4 ");
  // The pin stays in the list with an empty value instead of dropping out of it.
  snapshot = s.edit(binding("connect", *node(snapshot, view, "u1"), "q", ""));
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "pins"), "clk=clk q= ");
  // With the override of 4 removed, the library's default of 8 shows again.
  snapshot = s.edit(binding("parameter", *node(snapshot, view, "u1"), "W", std::nullopt));
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "parameters"), "W=8 ");

  // An insertion has no instance node to take a span from. It names the library document and unit,
  // and its scope is the span of the structure view in the current snapshot.
  json::Value insert = json::Value::object();
  insert.set("action", "insert");
  insert.set("document", "lib.sv");
  insert.set("unit", "counter");
  for (const json::Value& v : snapshot.find("views")->as_array())
    if (v.find("id")->as_string() == view) insert.set("scope", *v.find("span"));
  insert.set("id", "u_new");
  insert.set("x", 120.4);
  insert.set("y", -40.5);
  snapshot = s.edit(insert);
  // The label is not part of the request: it is the unit's name with a number, and "u_new" is not
  // used as the label.
  const json::Value* placed = node(snapshot, view, "counter_1");
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->find("kind")->as_string(), "instance");
  ASSERT_TRUE(placed->find("presentation"));
  // Compaction keeps structure positions whole, halves away from zero.
  EXPECT_EQ(json::to_string(*placed->find("presentation")), R"({"x":120.0,"y":-41.0})");
}

TEST(WorkspaceInstance, VhdlGenericResetLeavesNoEmptyGenericMap) {
  // The generic map ends in a line comment, so removing the map must keep both the comment and the
  // line break that ends it.
  Session s("lib.vhd",
            "entity e is\n  generic (W : natural := 4);\n  port (a : in bit; q : out bit);\nend;\n",
            "top.vhd",
            "entity top is end;\narchitecture t of top is\n  signal x, y : bit;\nbegin\n"
            "  u1: entity work.e generic map (W => 6 -- six\n  ) port map (a => x, q => y);\nend;\n",
            "vhdl");
  json::Value snapshot = s.snapshot();
  const std::string view = structure_id(snapshot, "u1");
  ASSERT_TRUE(node(snapshot, view, "u1"));
  // The view gives the generic's name in lower case, while the edit below names it "W" as the
  // library text does.
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "parameters"), "w=6 ");
  snapshot = s.edit(binding("parameter", *node(snapshot, view, "u1"), "W", std::nullopt));
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "parameters"), "w=4 ");
  json::Value source = answer(s.workspace, request("source", "top.vhd"));
  EXPECT_EQ(source.find("text")->as_string().find("generic"), std::string::npos);
  // If the line break after "-- six" were lost, the port map would become part of the comment.
  EXPECT_NE(source.find("text")->as_string().find("-- six\n port map"), std::string::npos);
  snapshot = s.edit(binding("connect", *node(snapshot, view, "u1"), "q", ""));
  // For VHDL an unconnected port shows the keyword open, where the SystemVerilog test sees an
  // empty value.
  EXPECT_EQ(values(*node(snapshot, view, "u1"), "pins"), "a=x q=open ");

  json::Value insert = json::Value::object();
  insert.set("action", "insert");
  insert.set("document", "lib.vhd");
  insert.set("unit", "e");
  for (const json::Value& v : snapshot.find("views")->as_array())
    if (v.find("id")->as_string() == view) insert.set("scope", *v.find("span"));
  insert.set("id", "u_new");
  insert.set("x", -3.5);
  insert.set("y", 1e6);
  snapshot = s.edit(insert);
  const json::Value* placed = node(snapshot, view, "e_1");
  ASSERT_TRUE(placed);
  // The half -3.5 goes away from zero to -4, and 1e6 is written out in full without an exponent.
  EXPECT_EQ(json::to_string(*placed->find("presentation")), R"({"x":-4.0,"y":1000000.0})");

  // A refusal is the reply's error, and nothing changes.
  json::Value refused = request("instance", s.document);
  // The revision is current, so the refusal is about the name: e has the ports a and q but no z.
  // The request goes to dispatch directly because answer() expects success.
  refused.set("revision", s.revision);
  refused.set("instance", binding("connect", *node(snapshot, view, "u1"), "z", "x"));
  EXPECT_EQ(s.workspace.dispatch(json::to_string(refused)),
            R"({"error":"That parameter or pin no longer exists.","ok":false})");
}

TEST(WorkspaceInstance, PlacedInsideABlockShowsInTheBlocksView) {
  Session s("lib.sv", "module leaf(input logic a);\nendmodule\n", "top.sv",
            "module top;\n  logic a, b;\n"
            "  /* @vorlen.begin {\"id\":\"b1\",\"name\":\"B\",\"target\":\"block\",\"version\":1,"
            "\"views\":{}} */\n  assign a = b;\n  /* @vorlen.end b1 */\nendmodule\n",
            "sv");
  json::Value snapshot = s.snapshot();
  json::Value insert = json::Value::object();
  insert.set("action", "insert");
  insert.set("document", "lib.sv");
  insert.set("unit", "leaf");
  for (const json::Value& v : snapshot.find("views")->as_array())
    if (v.find("id")->as_string() == "block:b1") insert.set("scope", *v.find("span"));
  // Without this stop a missing block view would send an insertion that has no scope.
  ASSERT_TRUE(insert.find("scope"));
  insert.set("block", "b1");
  insert.set("id", "u_in_block");
  insert.set("x", 7.5);
  insert.set("y", 0.0);
  snapshot = s.edit(insert);
  const json::Value* placed = node(snapshot, "block:b1", "leaf_1");
  // On failure the message shows the edited source, which tells whether the instance was written
  // at all or written outside the block.
  ASSERT_TRUE(placed) << answer(s.workspace, request("source", "top.sv")).find("text")->as_string();
  EXPECT_EQ(json::to_string(*placed->find("presentation")), R"({"x":8.0,"y":0.0})");
}

}  // namespace
}  // namespace hdl_engine
