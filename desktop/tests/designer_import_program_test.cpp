// The HDL Designer import through the headless program: a project written by hand is
// inspected, a state machine prepared and its copy opened in the engine with its layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "desktop/tests/program_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace json = hdl_engine::json;
using hdl_vorlen_desktop::testing::run;

std::string quoted(const std::string& text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// Each line of the program's output as a reply, its result when it succeeded.
std::vector<json::Value> replies(const std::vector<std::string>& requests) {
  std::string input;
  for (const std::string& request : requests) input += request + "\n";
  const auto outcome = run({"--headless"}, input);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  std::vector<json::Value> out;
  std::size_t at = 0;
  for (std::size_t end; (end = outcome.out.find('\n', at)) != std::string::npos; at = end + 1) {
    auto reply = json::parse(std::string_view(outcome.out).substr(at, end - at));
    EXPECT_TRUE(reply) << outcome.out.substr(at, end - at);
    if (!reply) break;
    const json::Value* ok = reply.value().find("ok");
    EXPECT_TRUE(ok && ok->as_bool()) << outcome.out.substr(at, end - at);
    if (!ok || !ok->as_bool()) break;
    out.push_back(*reply.value().find("result"));
  }
  EXPECT_EQ(out.size(), requests.size());
  return out;
}

// The nodes of the first state-machine view of an analysed document that carry a layout.
std::size_t placed_states(const json::Value& snapshot) {
  const json::Value* views = snapshot.find("views");
  if (!views) return 0;
  for (const json::Value& view : views->as_array()) {
    const json::Value* kind = view.find("kind");
    if (!kind || kind->as_string() != "fsm") continue;
    std::size_t placed = 0;
    for (const json::Value& node : view.find("nodes")->as_array()) placed += node.find("presentation") ? 1 : 0;
    return placed;
  }
  return 0;
}

const std::string kDrawing =
    "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander vvMap [\n"
    "    (vvPair variable \"entity_name\" value \"m\")\n  ])\n"
    "*90 (Design name (Text st \"control\") topDiagram &91)\n*91 (StateDiagram uid \"sm\" children [\n"
    "  *1 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
    "  *2 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
    "  *3 (Transition uid \"go\" start &1 end &2 cond (Text st \"start\") shape (Spline pts "
    "[\"40,20\" \"70,10\" \"100,20\"]))\n"
    "  *4 (Transition uid \"back\" start &2 end &1 cond (Text st \"stop\") shape (Spline pts "
    "[\"120,40\" \"70,60\" \"20,40\"]))\n])\n)\n";

TEST(DesignerImportProgram, StateMachineIsInspectedPreparedAndOpensWithItsLayout) {
  hdl_app::designer::project::testing::TempTree tree;
  tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  tree.write("proj/lib/hdl/m.sv", hdl_app::designer::layout::testing::kStartStop);
  tree.write("proj/lib/hds/m/fsm.sm", kDrawing);
  const std::string project = quoted(tree.path("proj/p.hdp"));

  const auto first = replies({
      R"({"op":"designer-import-inspect","path":)" + project + "}",
      R"({"op":"designer-import-prepare","path":)" + project +
          R"(,"library":"lib","design_path":"lib/hds/m/fsm.sm","machine_uid":"sm","world_scale":0.5})",
  });
  ASSERT_EQ(first.size(), 2u);
  const auto& choices = first[0].find("choices")->as_array();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].find("name")->as_string(), "control");
  EXPECT_TRUE(choices[0].find("unavailable")->is_null());
  const json::Value& copy = first[1];
  EXPECT_EQ(copy.find("name")->as_string(), "m.imported.sv");
  EXPECT_EQ(copy.find("states")->as_u64(), 2u);
  const std::string text = copy.find("source_after")->as_string();

  const auto opened = replies({
      R"({"op":"open","document":"m.imported.sv","language":"sv","text":)" + quoted(text) + "}",
      R"({"op":"analyze","document":"m.imported.sv"})",
  });
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(placed_states(opened[1]), 2u);
}

}  // namespace
