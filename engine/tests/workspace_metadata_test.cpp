// Diagram metadata through the engine's requests: projection at stage 4, markers, LAYOUT_DATA
// across stages, module symbols in the library, and views taken over after an edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/snapshot.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/workspace.hpp"

namespace hdl_engine {
namespace {

const std::string kSource =
    "module m(input logic a, b, output logic y);\n"
    "  logic t; //&id=sig_t\n"
    "/* @vorlen.begin {\"version\":1,\"id\":\"r_and\",\"target\":\"region\","
    "\"views\":{\"structure\":{\"x\":10,\"y\":20}},\"name\":\"Gate\"} */\n"
    "  assign t = a & b;\n"
    "/* @vorlen.end r_and */\n"
    "  assign y = t; //&id=r_out\n"
    "endmodule\n"
    "/* @vorlen.data\n"
    "sig_t = signal(5, 6)\n"
    "r_out = block(7, 8)\n"
    "*/\n";

json::Value result(Workspace& workspace, const std::string& request) {
  const json::Value reply = json::parse(workspace.dispatch(request)).value();
  EXPECT_TRUE(reply.find("ok")->as_bool()) << request << " -> " << json::to_string(reply);
  const json::Value* out = reply.find("result");
  return out ? *out : json::Value();
}

std::string open(const std::string& text) {
  json::Value request = json::Value::object();
  request.set("op", "open");
  request.set("document", "d");
  request.set("text", text);
  return json::to_string(request);
}

const json::Value* node_labelled(const json::Value& snapshot, std::string_view label) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (node.find("label")->as_string() == label) return &node;
  return nullptr;
}

std::vector<std::string> codes_of(const json::Value& snapshot, std::string_view code) {
  std::vector<std::string> out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
    if (d.find("code")->as_string() == code) out.push_back(d.find("message")->as_string());
  return out;
}

TEST(WorkspaceMetadata, ProjectedAtStageFourWithMarkers) {
  Workspace workspace;
  result(workspace, open(kSource));
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  EXPECT_TRUE(codes_of(snapshot, "DIAGRAM_METADATA").empty());

  const json::Value* t = node_labelled(snapshot, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(json::to_string(*t->find("presentation")), R"({"x":5.0,"y":6.0})");
  EXPECT_EQ(t->find("metadata_id")->as_string(), "sig_t");

  std::vector<std::string> ids;
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (const json::Value* id = node.find("metadata_id")) {
        ids.push_back(id->as_string());
        if (id->as_string() == "r_and") {
          EXPECT_EQ(node.find("display_name")->as_string(), "Gate");
          EXPECT_EQ(node.find("name_source")->as_string(), "user");
          EXPECT_EQ(json::to_string(*node.find("presentation")), R"({"x":10.0,"y":20.0})");
        }
      }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"r_and", "r_out", "sig_t"}));

  std::vector<std::string> markers;
  for (const json::Value& marker : snapshot.find("presentation_markers")->as_array())
    markers.push_back(marker.find("id")->as_string() + (marker.find("begin")->as_bool() ? "+" : "-") +
                      marker.find("kind")->as_string());
  EXPECT_EQ(markers, (std::vector<std::string>{"sig_t+signal", "r_and+region", "r_and-region",
                                               "r_out+region"}));

  // One broken header: its warnings, and no markers at all.
  std::string broken = kSource;
  broken.replace(broken.find("\"version\":1"), 11, "\"version\":2");
  Workspace other;
  result(other, open(broken));
  const json::Value faulty = result(other, R"({"op":"analyze","document":"d"})");
  EXPECT_EQ(codes_of(faulty, "DIAGRAM_METADATA"),
            (std::vector<std::string>{"Diagram metadata has an invalid or unsupported header.",
                                      "Diagram metadata boundaries do not match."}));
  EXPECT_TRUE(faulty.find("presentation_markers")->as_array().empty());
}

TEST(WorkspaceMetadata, UnreadableDataRecordsAcrossStages) {
  Workspace workspace;
  result(workspace, open("module m(input logic a, output logic y);\n  assign y = a;\nendmodule\n"
                         "/* @vorlen.data {\"id\": */\n"));
  json::Value stage3;
  for (int stage = 1; stage <= 3; ++stage)
    stage3 = result(workspace, R"({"op":"derive","document":"d","revision":0})");
  const json::Value stage4 = result(workspace, R"({"op":"derive","document":"d","revision":0})");
  ASSERT_EQ(stage3.find("stage")->as_u64(), 3u);
  EXPECT_TRUE(codes_of(stage3, "LAYOUT_DATA").empty());
  EXPECT_EQ(codes_of(stage4, "LAYOUT_DATA"),
            std::vector<std::string>{"The trailing diagram metadata is invalid JSON."});
  auto issues = [](const json::Value& snapshot) {
    const json::Value* assistance = snapshot.find("assistance");
    return assistance && assistance->is_object() ? json::to_string(*assistance->find("issues"))
                                                 : std::string();
  };
  EXPECT_EQ(issues(stage3).find("trailing diagram metadata"), std::string::npos);
  EXPECT_NE(issues(stage4).find("The trailing diagram metadata is invalid JSON."), std::string::npos);
}

TEST(WorkspaceMetadata, ModuleSymbolsThroughTheLibrary) {
  Workspace workspace;
  const std::string text = "module m(input logic a);\nendmodule\n";
  result(workspace, open(text));
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  const json::Value& span = *snapshot.find("syntax")->find("modules")->as_array()[0].find("span");
  const std::string edit = R"({"op":"module-presentation","document":"d","revision":0,)"
                           R"("module_presentation":{"module_span":)" + json::to_string(span) +
                           R"(,"id":"msym","presentation":{"behavior_model":{"program":"model","args":["-q"]}}}})";
  const json::Value prepared = result(workspace, edit);
  EXPECT_EQ(prepared.find("revision")->as_u64(), 0u);
  const json::Array& edits = prepared.find("edits")->as_array();
  ASSERT_EQ(edits.size(), 2u);

  // Nothing to clear: no edits, no compaction.
  const std::string clear = R"({"op":"module-presentation","document":"d","revision":0,)"
                            R"("module_presentation":{"module_span":)" + json::to_string(span) +
                            R"(,"id":"msym","clear":["behavior_model"]}})";
  EXPECT_EQ(workspace.dispatch(clear), R"({"ok":true,"result":{"edits":[],"revision":0}})");

  // The later insertion first, so the earlier offset still holds.
  std::uint64_t revision = 0;
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const std::uint64_t at = it->find("span")->find("start")->as_u64();
    json::Value change = json::Value::object();
    change.set("from", at);
    change.set("to", at);
    change.set("insert", it->find("text")->as_string());
    json::Value request = json::Value::object();
    request.set("op", "edit");
    request.set("document", "d");
    request.set("revision", revision);
    json::Value changes = json::Value::array();
    changes.push(change);
    request.set("changes", changes);
    revision = result(workspace, json::to_string(request)).find("revision")->as_u64();
  }
  const json::Value after = result(workspace, R"({"op":"analyze","document":"d"})");
  const std::string library = json::to_string(*after.find("library"));
  EXPECT_NE(library.find(R"("symbol":{"behavior_model":{"args":["-q"],"program":"model"}})"),
            std::string::npos)
      << library;
  EXPECT_TRUE(codes_of(after, "DIAGRAM_METADATA").empty());
}

// The views of an unchanged module are taken over after an edit; what projection wrote on
// them must not outlive the record it came from.
TEST(WorkspaceMetadata, AnEditOfTheDataBlockAlone) {
  const std::string text =
      "module m(input logic a, b, output logic y);\n"
      "/* @vorlen.begin r1 */\n"
      "  assign y = a & b;\n"
      "/* @vorlen.end r1 */\n"
      "endmodule\n"
      "/* @vorlen.data {\"id\":\"r1\",\"target\":\"region\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1}},\"name\":\"Adder\"} */\n";
  Document carried = Document::create(text, lexer::Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  auto named = [](const Document& d) {
    for (const model::ViewNode& node : d.views().front().nodes)
      if (node.metadata_id) return node.display_name.value_or("") + "/" + *node.metadata_id;
    return std::string("none");
  };
  EXPECT_EQ(named(carried), "Adder/r1");
  const std::size_t at = text.find("\"name\":\"Adder\"");
  ASSERT_TRUE(carried.edit(carried.revision(), {{at, at + 14, "\"nome\":\"Adder\""}}).ok());
  ASSERT_TRUE(carried.finish().ok());
  Document fresh = Document::create(carried.graph().text(), lexer::Language::sv);
  ASSERT_TRUE(fresh.finish().ok());
  EXPECT_EQ(named(carried), named(fresh));
  EXPECT_EQ(carried.views(), fresh.views());
  EXPECT_NE(named(carried), "Adder/r1");
}

TEST(WorkspaceMetadata, TheNamedIndexOfTheDocumentsOwnParse) {
  for (const auto& [text, language] :
       std::vector<std::pair<std::string, lexer::Language>>{
           {kSource, lexer::Language::sv},
           {"entity e is port (a : in bit); end entity;\narchitecture rtl of e is\n"
            "  signal s, t : bit; --&id=x\nbegin\n  p : process (a) begin t <= a; end process;\n"
            "  s <= t;\nend architecture;\n",
            lexer::Language::vhdl}}) {
    Document document = Document::create(text, language);
    ASSERT_TRUE(document.finish().ok());
    const auto& tokens = document.tokens().tokens();
    const auto own =
        presentation::named::Index::from_outline(tokens, document.parsed_syntax(), language);
    const auto fresh = presentation::named::Index::build(tokens, language == lexer::Language::vhdl);
    EXPECT_EQ(own.entries(), fresh.entries());
    EXPECT_EQ(document.metadata(), presentation::annotations_with_spans(tokens));
  }
}

}  // namespace
}  // namespace hdl_engine
