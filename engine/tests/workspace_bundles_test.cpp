// Bundles through the engine's requests: a scope's views and the library's definitions after
// "analyze", an architecture showing its entity's bundles from its own document or another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/snapshot_lines.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Uses EXPECT because gtest's ASSERT cannot return from a function with a value. A reply without
// "result" yields a default value, after the failure has been recorded with the whole reply.
json::Value result(Workspace& workspace, const json::Value& request) {
  const json::Value reply = json::parse(workspace.dispatch(json::to_string(request))).value();
  EXPECT_TRUE(reply.find("ok")->as_bool()) << json::to_string(reply);
  const json::Value* out = reply.find("result");
  return out ? *out : json::Value();
}

// Sends the sources in a single request, so an entity and an architecture in different documents
// are both known before either is analysed. They share one language.
json::Value project(Workspace& workspace,
                    const std::vector<std::pair<std::string, std::string>>& documents,
                    const char* language) {
  json::Value sources = json::Value::array();
  for (const auto& [name, text] : documents) {
    json::Value source = json::Value::object();
    source.set("document", name);
    source.set("language", language);
    source.set("text", text);
    sources.push(source);
  }
  json::Value request = json::Value::object();
  request.set("op", "project");
  request.set("sources", sources);
  return result(workspace, request);
}

// One snapshot holds the document's own views and the definitions of the whole library, including
// those from other documents, so tests compare the two from a single answer.
json::Value analyze(Workspace& workspace, const std::string& document) {
  json::Value request = json::Value::object();
  request.set("op", "analyze");
  request.set("document", document);
  return result(workspace, request);
}

// "id" of each bundle, "!" marking an incomplete one, "@" and the defining document.
std::string bundles_of(const json::Value* holder) {
  std::string out;
  const json::Value* list = holder ? holder->find("bundles") : nullptr;
  if (!list) return out;
  for (const json::Value& bundle : list->as_array()) {
    out += (out.empty() ? "" : " ") + bundle.find("id")->as_string();
    if (!bundle.find("complete")->as_bool()) out += "!";
    out += "@" + bundle.find("source")->find("document")->as_string();
  }
  return out;
}

// The pointer leads into the snapshot passed in, so callers keep that snapshot in a named variable
// for as long as they use the result. It is null when no definition has the name.
const json::Value* definition_named(const json::Value& snapshot, const std::string& name) {
  for (const json::Value& definition : snapshot.find("library")->as_array())
    if (definition.find("name")->as_string() == name) return &definition;
  return nullptr;
}

// The bundles are inserted as they stand and must already be a JSON array. The id has to match the
// one in the end comment that the caller writes after the unit.
std::string record(const std::string& id, const std::string& bundles) {
  return R"({"version":1,"id":")" + id + R"(","target":"module","views":{},"bundles":)" + bundles +
         "}";
}

// The first bundle mixes port a with the body signal s and carries a stored position; the second
// names two ports and has none. That difference drives the expectations below.
const std::string kTop =
    "/* @vorlen.begin " +
    record("r_top",
           R"([{"id":"b1","name":"bus","members":[{"name":"A","signal":"a"},{"name":"S","signal":"s"}],)"
           R"("views":{"structure":{"x":10,"y":20}}},)"
           R"({"id":"b2","name":"ports","members":[{"name":"A","signal":"a"},{"name":"Y","signal":"y"}]}])") +
    " */\n"
    "module top(input logic a, output logic y);\n  logic s;\n  assign s = a;\n  assign y = s;\n"
    "endmodule\n/* @vorlen.end r_top */\n";

TEST(WorkspaceBundles, ScopeViewsAndLibraryDefinitions) {
  Workspace workspace;
  project(workspace, {{"top.sv", kTop}}, "sv");
  const json::Value snapshot = analyze(workspace, "top.sv");
  // In the scope's view a body signal will do; the library's interface wants ports alone.
  const json::Value* view = hdl_test::structure_view(snapshot, "top");
  ASSERT_TRUE(view);
  EXPECT_EQ(bundles_of(view), "b1@top.sv b2@top.sv");
  // Bundles keep the record's order, so index 0 is b1, the one with a layout.
  EXPECT_EQ(json::to_string(*view->find("bundles")->as_array()[0].find("views")),
            R"({"structure":{"x":10.0,"y":20.0}})");
  const json::Value* top = definition_named(snapshot, "top");
  ASSERT_TRUE(top);
  // The mark after b1 comes from member S, whose signal s is declared in the body. The issue
  // checked next names the member, not the signal.
  EXPECT_EQ(bundles_of(top), "b1!@top.sv b2@top.sv");
  EXPECT_EQ(json::to_string(*top->find("bundles")->as_array()[0].find("issues")),
            R"(["Member S does not identify one fixed interface port."])");
  // An incomplete library interface is no error in the document itself. Searching backwards from
  // position 0 can match only at the start, so the check fails just for codes beginning with
  // BUNDLE_.
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
    EXPECT_NE(d.find("code")->as_string().rfind("BUNDLE_", 0), 0u) << json::to_string(d);
}

TEST(WorkspaceBundles, BlockViewsHoldTheirScopesBundles) {
  // The block's record lists no bundles of its own, so whatever its view shows must come from the
  // enclosing module.
  const std::string block =
      R"(/* @vorlen.begin {"id":"blk","name":"Gate","target":"block","version":1,"views":{}} */)";
  const std::string text =
      "/* @vorlen.begin " +
      record("r_top", R"([{"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}]}])") +
      " */\n"
      "module top(input logic a, output logic y);\n  logic s;\n" + block +
      "\n  assign s = a;\n/* @vorlen.end blk */\n  assign y = s;\nendmodule\n"
      "/* @vorlen.end r_top */\n"
      "module other(input logic c, output logic z);\n  assign z = c;\nendmodule\n";
  Workspace workspace;
  project(workspace, {{"top.sv", text}}, "sv");
  const json::Value snapshot = analyze(workspace, "top.sv");
  // One line per structure view in snapshot order, with views of other kinds skipped: top, then
  // its block, then the second module.
  std::vector<std::string> shown;
  for (const json::Value& view : snapshot.find("views")->as_array())
    if (view.find("kind")->as_string() == "structure")
      shown.push_back(view.find("id")->as_string() + (view.find("block") ? " block" : "") + ": " +
                      bundles_of(&view));
  ASSERT_EQ(shown.size(), 3u) << json::to_string(*snapshot.find("views"));
  // Cutting at the last separator drops the view's id, which this test does not fix, and leaves
  // only the bundle list.
  EXPECT_EQ(shown[0].substr(shown[0].rfind(": ")), ": b1@top.sv");
  EXPECT_NE(shown[1].find(" block: b1@top.sv"), std::string::npos) << shown[1];
  // The second module stands after the end comment of r_top, so its list is empty and the line
  // ends at the separator.
  EXPECT_EQ(shown[2].substr(shown[2].rfind(": ")), ": ");
}

// The whole begin comment sits on the first line, which lets the edit further down remove it by
// cutting up to the first newline.
const std::string kEntity =
    "-- @vorlen.begin " +
    record("r_e", R"([{"id":"io","name":"io","members":[{"name":"D","signal":"d"},{"name":"Q","signal":"q"}]}])") +
    "\nentity e is\n  port (d : in bit; q : out bit);\nend entity;\n-- @vorlen.end r_e\n";
// It has no record, so a bundle shown in its view must have come from entity e.
const std::string kArchitecture =
    "architecture rtl of e is\n  signal r : bit;\nbegin\n  r <= d;\n  q <= r;\nend architecture;\n";

TEST(WorkspaceBundles, ArchitecturesShowTheirEntitysBundles) {
  // The entity in the architecture's own document.
  {
    // Has its own workspace, so this copy of entity e cannot meet the one in ent.vhd below.
    Workspace workspace;
    project(workspace, {{"both.vhd", kEntity + kArchitecture}}, "vhdl");
    const json::Value snapshot = analyze(workspace, "both.vhd");
    EXPECT_EQ(bundles_of(hdl_test::structure_view(snapshot, "e (rtl)")), "io@both.vhd");
    EXPECT_EQ(bundles_of(hdl_test::structure_view(snapshot, "e")), "io@both.vhd");
  }
  // In another document of the project: the library's definition, with its own document.
  Workspace workspace;
  project(workspace, {{"arch.vhd", kArchitecture}, {"ent.vhd", kEntity}}, "vhdl");
  const json::Value snapshot = analyze(workspace, "arch.vhd");
  // Only arch.vhd is analysed, yet the bundle names ent.vhd as its source: it keeps the document
  // that defines it, not the one that shows it.
  EXPECT_EQ(bundles_of(hdl_test::structure_view(snapshot, "e (rtl)")), "io@ent.vhd");
  EXPECT_EQ(bundles_of(definition_named(snapshot, "e")), "io@ent.vhd");

  // The entity's record edited away: the architecture's view follows at once.
  json::Value change = json::Value::object();
  change.set("from", std::uint64_t{0});
  // One past the newline, so the range from 0 takes the comment line together with its line break.
  // With an empty insertion that is a plain deletion.
  change.set("to", static_cast<std::uint64_t>(kEntity.find('\n') + 1));
  change.set("insert", "");
  json::Value changes = json::Value::array();
  changes.push(change);
  json::Value edit = json::Value::object();
  edit.set("op", "edit");
  edit.set("document", "ent.vhd");
  // The project request opened ent.vhd and nothing has edited it since, so it is still at revision
  // 0.
  edit.set("revision", std::uint64_t{0});
  edit.set("changes", changes);
  // Called for its check that the edit was accepted; the returned value is not needed.
  result(workspace, edit);
  // The begin comment gone, its end alone breaks that document's metadata only.
  const json::Value after = analyze(workspace, "arch.vhd");
  // The architecture's document was not touched, so losing the bundle here shows that the view is
  // derived again from the changed library and not kept from the first analysis.
  EXPECT_EQ(bundles_of(hdl_test::structure_view(after, "e (rtl)")), "");
  EXPECT_EQ(bundles_of(definition_named(after, "e")), "");
}

}  // namespace
}  // namespace hdl_engine
