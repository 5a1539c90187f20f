// Bundle edits through the engine's requests: compacted answers that, applied with "edit",
// derive to the bundle in the views, to its stored layout and to the instance's pins.
#include <gtest/gtest.h>

#include <string>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// A refused request still comes back as a value, with "ok" false and an "error" text, so callers
// check "ok" themselves and a test can also read the refusal.
json::Value reply(Workspace& workspace, const std::string& request) {
  return json::parse(workspace.dispatch(request)).value();
}

// Offsets become the JSON array the requests expect, start included and end excluded: {0, 68}
// gives [0,68].
std::string spans(source::Span span) {
  return "[" + std::to_string(span.start) + "," + std::to_string(span.end) + "]";
}

// The source passes through the JSON writer because it holds newlines and, in its records, quotes,
// which must be escaped before they stand inside the raw request. A fresh document is at revision
// 0, which the tests' first edits name.
void open(Workspace& workspace, const std::string& text) {
  const json::Value opened =
      reply(workspace, R"({"op":"open","document":"top.sv","language":"sv","text":)" +
                           json::to_string(json::Value(text)) + "}");
  ASSERT_TRUE(opened.find("ok")->as_bool()) << json::to_string(opened);
}

// The answer's result, applied with "edit"; the test fails when either is refused.
void apply(Workspace& workspace, const json::Value& answer) {
  // ASSERT leaves this function before "result" is dereferenced, since a refusal carries an error
  // instead. It does not end the calling test, which runs on with the failure recorded.
  ASSERT_TRUE(answer.find("ok")->as_bool()) << json::to_string(answer);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *answer.find("result"), "top.sv"));
}

// Hands back the workspace's own document, not a copy. An edit discards its derived views, so
// whatever a test needs across an edit must be copied first and fetched again afterwards.
const Document& analyzed(Workspace& workspace) {
  EXPECT_TRUE(reply(workspace, R"({"op":"analyze","document":"top.sv"})").find("ok")->as_bool());
  return workspace.documents().at("top.sv");
}

// Block views have the kind "structure" too, so the block check picks the module's own view, the
// first one in these one-module sources. The pointer leads into the document's views and is null
// when none fits.
const model::Graphic* structure_view(const Document& document) {
  for (const model::Graphic& view : document.views())
    if (view.kind == "structure" && !view.block) return &view;
  return nullptr;
}

// A compacted answer leaves every record in the trailing data block, none in a begin comment.
void expect_compact(const Document& document) {
  const std::string text = document.graph().text();
  EXPECT_NE(text.find("@vorlen.data"), std::string::npos) << text;
  EXPECT_EQ(text.find("@vorlen.begin"), std::string::npos) << text;
}

// The presentation goes in as raw JSON, which lets a test send a bad one such as {"x":1.5}. The
// ids s_top and b1 are fixed here, so a calling test's document must use them. One span serves as
// both scope and graphic, as the structure view covers the whole module.
std::string layout_edit(const model::Graphic& view, const std::string& presentation) {
  return R"({"scope":)" + spans(view.span) + R"(,"scope_id":"s_top","graphic":"structure","graphic_span":)" +
         spans(view.span) + R"(,"bundle":"b1","presentation":)" + presentation + R"(,"clear":[]})";
}

TEST(WorkspaceBundleEdits, PutThenLayoutAppliedAndDerived) {
  const std::string text =
      "module top(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
  Workspace workspace;
  open(workspace, text);
  // The 9 is the length of "endmodule": the word starts at 59, so the scope is [0,68] and leaves
  // out the final newline.
  const std::string scope = spans({0, text.find("endmodule") + 9});
  // The module has no record yet, so this request also supplies the id s_top, by which the layout
  // edits below find the scope.
  const json::Value put = reply(
      workspace,
      R"({"op":"bundle","document":"top.sv","revision":0,"bundle":{"action":"put","scope":)" +
          scope +
          R"(,"scope_id":"s_top","bundle":{"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}]}}})");
  apply(workspace, put);
  expect_compact(analyzed(workspace));
  const model::Graphic* view = structure_view(analyzed(workspace));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->bundles.size(), 1u);
  // A copy, because applying the layout replaces the views that the pointer leads into, while the
  // span is needed to build both requests below.
  const model::Graphic structure = *view;

  // A layout error answers one sentence and no edits.
  const std::string layout_head =
      R"({"op":"bundle_presentation","document":"top.sv","revision":1,"bundle_presentations":[)";
  // The fraction in 1.5 is what gets refused. Nothing is applied, so revision 1 and the copied
  // spans still hold for the valid request that follows.
  const json::Value refused = reply(workspace, layout_head + layout_edit(structure, R"({"x":1.5})") + "]}");
  EXPECT_FALSE(refused.find("ok")->as_bool());
  EXPECT_EQ(json::to_string(*refused.find("error")),
            R"("Bundle positions and wire waypoints must use integer coordinates.")");

  const json::Value moved = reply(workspace, layout_head + layout_edit(structure, R"({"x":40,"y":60})") + "]}");
  apply(workspace, moved);
  expect_compact(analyzed(workspace));
  // Looked up again, since the earlier pointer belongs to the views from before the edit.
  view = structure_view(analyzed(workspace));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->bundles.size(), 1u);
  // The integers 40 and 60 read back as 40.0 and 60.0, so the expected text has the decimal form.
  EXPECT_EQ(json::to_string(bundles::Bundle::views_to_value(view->bundles[0].views)),
            R"({"structure":{"x":40.0,"y":60.0}})");
}

TEST(WorkspaceBundleEdits, APresentationEditBesideALayoutEditIsOneAnswer) {
  // The record starts out in a begin comment, so the later compactness check also proves that the
  // edit moved it into the data block.
  const std::string text =
      "/* @vorlen.begin "
      R"({"version":1,"id":"s_top","target":"module","views":{},"bundles":[{"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}]}]})"
      " */\nmodule top(input logic a, output logic y);\n  logic t;\n  assign t = a;\n  assign y = t;\n"
      "endmodule\n/* @vorlen.end s_top */\n";
  Workspace workspace;
  open(workspace, text);
  // The copy owns the nodes that t points to below, which keeps t valid whatever happens to the
  // document.
  const model::Graphic structure = *structure_view(analyzed(workspace));
  const model::ViewNode* t = nullptr;
  for (const model::ViewNode& node : structure.nodes)
    if (node.label == "t") t = &node;
  ASSERT_TRUE(t);
  // The signal is named by label and span because the source gives it no id; sig_t is the new one
  // to store its position under.
  const std::string presentation =
      R"({"graphic":"structure","graphic_span":)" + spans(structure.span) + R"(,"node":"t","node_span":)" +
      spans(t->span) + R"(,"id":"sig_t","presentation":{"x":12,"y":34}})";
  // Both edits name revision 0 and spans of the same text. Sent as two requests, the second would
  // need the revision and spans left by the first.
  const json::Value both = reply(
      workspace, R"({"op":"bundle_presentation","document":"top.sv","revision":0,"presentation":)" +
                     presentation + R"(,"bundle_presentations":[)" +
                     layout_edit(structure, R"({"x":40})") + "]}");
  apply(workspace, both);
  const Document& after = analyzed(workspace);
  expect_compact(after);
  const model::Graphic* view = structure_view(after);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->bundles.size(), 1u);
  // Only x was sent, and y stays absent rather than turning into zero.
  EXPECT_EQ(json::to_string(bundles::Bundle::views_to_value(view->bundles[0].views)),
            R"({"structure":{"x":40.0}})");
  // Stays false when the node is missing, has no stored position or has a different one, so one
  // check covers the three failures.
  bool placed = false;
  for (const model::ViewNode& node : view->nodes)
    if (node.label == "t" && node.presentation)
      placed = json::to_string(node.presentation->to_value()) == R"({"x":12.0,"y":34.0})";
  EXPECT_TRUE(placed) << after.graph().text();
}

TEST(WorkspaceBundleEdits, ConnectAppliedAndDerivedShowsTheMemberSignalsOnThePins) {
  // The instance starts with an empty port list, so the connections found at the end can only come
  // from the edit. The two bundles share the member names D and Q but use different signals.
  const std::string text =
      "/* @vorlen.begin "
      R"({"version":1,"id":"r_leaf","target":"module","views":{},"bundles":[{"id":"i","name":"io","members":[{"name":"D","signal":"d"},{"name":"Q","signal":"q"}]}]})"
      " */\nmodule leaf(input logic d, output logic q);\nendmodule\n/* @vorlen.end r_leaf */\n"
      "/* @vorlen.begin "
      R"({"version":1,"id":"r_top","target":"module","views":{},"bundles":[{"id":"b","name":"bus","members":[{"name":"D","signal":"x"},{"name":"Q","signal":"y"}]}]})"
      " */\nmodule top;\n  logic x, y;\n  leaf u();\nendmodule\n/* @vorlen.end r_top */\n";
  Workspace workspace;
  open(workspace, text);
  // The leaf is declared first and takes index 0, which puts top at index 1, before and after the
  // edit.
  const model::Module& top = analyzed(workspace).resolved_syntax().modules.at(1);
  ASSERT_EQ(top.regions.size(), 1u);
  // Members pair up by name: D is x in the bundle and port d in the interface, so d receives x,
  // and Q likewise gives q the signal y. The instance is identified by its region's span.
  const json::Value connected = reply(
      workspace, R"({"op":"bundle","document":"top.sv","revision":0,"bundle":{"action":"connect","scope":)" +
                     spans(top.span) + R"(,"instance":)" + spans(top.regions[0].span) +
                     R"(,"bundle":"b","interface":"i"}})");
  apply(workspace, connected);
  const model::Module& after = analyzed(workspace).resolved_syntax().modules.at(1);
  ASSERT_EQ(after.regions.size(), 1u);
  // Both the instance and its view may be absent, so they are checked before the pins are read
  // through them.
  ASSERT_TRUE(after.regions[0].instance && after.regions[0].instance->view);
  const auto& pins = after.regions[0].instance->view->pins;
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0].name, "d");
  EXPECT_EQ(pins[0].actual_identifier, "x");
  EXPECT_EQ(pins[1].name, "q");
  EXPECT_EQ(pins[1].actual_identifier, "y");
  EXPECT_TRUE(pins[0].connected && pins[1].connected);
}

}  // namespace
}  // namespace hdl_engine
