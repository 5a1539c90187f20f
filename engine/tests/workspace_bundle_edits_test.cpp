// Bundle edits through the engine's requests: compacted answers that, applied with "edit",
// derive to the bundle in the views and to its stored layout.
#include <gtest/gtest.h>

#include <string>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace.hpp"

namespace hdl_engine {
namespace {

json::Value reply(Workspace& workspace, const std::string& request) {
  return json::parse(workspace.dispatch(request)).value();
}

std::string spans(std::uint64_t start, std::uint64_t end) {
  return "[" + std::to_string(start) + "," + std::to_string(end) + "]";
}

// Applies the answered edits with "edit" at revision `revision`.
void apply(Workspace& workspace, const json::Value& answer, std::uint64_t revision) {
  json::Value changes = json::Value::array();
  // Last first, so that each change's offsets still hold when it is applied.
  const json::Array& edits = answer.find("result")->find("edits")->as_array();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const json::Value& e = *it;
    json::Value change = json::Value::object();
    change.set("from", e.find("span")->find("start")->as_u64());
    change.set("to", e.find("span")->find("end")->as_u64());
    change.set("insert", e.find("text")->as_string());
    changes.push(change);
  }
  json::Value request = json::Value::object();
  request.set("op", "edit");
  request.set("document", "top.sv");
  request.set("revision", revision);
  request.set("changes", changes);
  const json::Value answered = reply(workspace, json::to_string(request));
  ASSERT_TRUE(answered.find("ok")->as_bool()) << json::to_string(answered);
}

const json::Value* structure_view(const json::Value& snapshot) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    if (view.find("kind")->as_string() == "structure") return &view;
  return nullptr;
}

TEST(WorkspaceBundleEdits, PutThenLayoutAppliedAndDerived) {
  const std::string text =
      "module top(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
  Workspace workspace;
  reply(workspace, R"({"op":"open","document":"top.sv","language":"sv","text":)" +
                       json::to_string(json::Value(text)) + "}");
  const std::string scope = spans(0, text.find("endmodule") + 9);
  const json::Value put = reply(
      workspace,
      R"({"op":"bundle","document":"top.sv","revision":0,"bundle":{"action":"put","scope":)" +
          scope +
          R"(,"scope_id":"s_top","bundle":{"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}]}}})");
  ASSERT_TRUE(put.find("ok")->as_bool()) << json::to_string(put);
  apply(workspace, put, 0);
  json::Value snapshot = *reply(workspace, R"({"op":"analyze","document":"top.sv"})").find("result");
  const json::Value* view = structure_view(snapshot);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->find("bundles")->as_array().size(), 1u) << json::to_string(*view);
  const source::Span span{view->find("span")->find("start")->as_u64(),
                          view->find("span")->find("end")->as_u64()};

  // A layout error answers one sentence and no edits.
  const std::string layout_head =
      R"({"op":"bundle_presentation","document":"top.sv","revision":1,"bundle_presentations":[)";
  const std::string edit_head = R"({"scope":)" + spans(span.start, span.end) +
                                R"(,"scope_id":"s_top","graphic":"structure","graphic_span":)" +
                                spans(span.start, span.end) + R"(,"bundle":"b1","presentation":)";
  const json::Value refused =
      reply(workspace, layout_head + edit_head + R"({"x":1.5},"clear":[]}]})");
  EXPECT_FALSE(refused.find("ok")->as_bool());
  EXPECT_EQ(json::to_string(*refused.find("error")),
            R"("Bundle positions and wire waypoints must use integer coordinates.")");

  const json::Value moved = reply(workspace, layout_head + edit_head + R"({"x":40,"y":60},"clear":[]}]})");
  ASSERT_TRUE(moved.find("ok")->as_bool()) << json::to_string(moved);
  apply(workspace, moved, 1);
  snapshot = *reply(workspace, R"({"op":"analyze","document":"top.sv"})").find("result");
  view = structure_view(snapshot);
  ASSERT_TRUE(view);
  const json::Value& bundle = view->find("bundles")->as_array().at(0);
  EXPECT_EQ(json::to_string(*bundle.find("views")), R"({"structure":{"x":40.0,"y":60.0}})");
}

}  // namespace
}  // namespace hdl_engine
