// The HDL Designer import through the headless program: a project written by hand is
// inspected, a state machine prepared and its copy opened in the engine with its layout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/designer/copy/archive.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "desktop/tests/program_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace json = hdl_engine::json;
using hdl_vorlen_desktop::testing::run;

std::string text_of(const json::Value& value) {
  std::string out;
  json::write(out, value);
  return out;
}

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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether any unit of an analysed document's library carries a module symbol.
bool has_module_symbol(const json::Value& snapshot) {
  const json::Value* library = snapshot.find("library");
  if (!library || !library->is_array()) return false;
  for (const json::Value& definition : library->as_array()) {
    const json::Value* symbol = definition.find("symbol");
    if (symbol && !symbol->is_null()) return true;
  }
  return false;
}

// The project of one module and its drawing: a state machine "sm" and the module symbol "7".
struct ImportProject {
  hdl_app::designer::project::testing::TempTree tree;
  std::string project;
  ImportProject() {
    tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
    tree.write("proj/lib/hdl/m.sv", hdl_app::designer::layout::testing::kStartStop);
    std::string drawing = kDrawing;
    drawing.insert(drawing.rfind(')'), "(SymbolBody uid \"7\" shape (Rectangle xt \"0,0,100,50\"))\n");
    tree.write("proj/lib/hds/m/fsm.sm", drawing);
    project = quoted(tree.path("proj/p.hdp"));
  }
  // Inspects, then prepares the machine and the symbol.
  std::vector<json::Value> prepare() const {
    const std::string request =
        R"(,"library":"lib","design_path":"lib/hds/m/fsm.sm","world_scale":0.5,"machine_uid":)";
    return replies({
        R"({"op":"designer-import-inspect","path":)" + project + "}",
        R"({"op":"designer-import-prepare","path":)" + project + request + R"("sm"})",
        R"({"op":"designer-import-prepare","path":)" + project + request + R"("shape:7"})",
    });
  }
};

// Opens each text as a document of its own and analyses it.
std::vector<json::Value> analysed(const std::vector<std::string>& texts) {
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "copy" + std::to_string(i) + ".sv";
    requests.push_back(R"({"op":"open","document":")" + name + R"(","language":"sv","text":)" + quoted(texts[i]) + "}");
    requests.push_back(R"({"op":"analyze","document":")" + name + R"("})");
  }
  const auto out = replies(requests);
  std::vector<json::Value> snapshots;
  for (std::size_t i = 1; i < out.size(); i += 2) snapshots.push_back(out[i]);
  return snapshots;
}

TEST(DesignerImportProgram, MachineAndSymbolArePreparedAndOpenWithTheirLayouts) {
  const ImportProject p;
  const auto prepared = p.prepare();
  ASSERT_EQ(prepared.size(), 3u);
  std::vector<std::string> offered;
  for (const json::Value& choice : prepared[0].find("choices")->as_array())
    if (choice.find("unavailable")->is_null())
      offered.push_back(choice.find("machine_uid")->as_string() + " " + choice.find("name")->as_string());
  EXPECT_EQ(offered, (std::vector<std::string>{"shape:7 Module symbol", "sm control"}));

  const json::Value& machine = prepared[1];
  const json::Value& symbol = prepared[2];
  EXPECT_EQ(machine.find("name")->as_string(), "m.imported.sv");
  EXPECT_EQ(machine.find("states")->as_u64(), 2u);
  EXPECT_EQ(symbol.find("shapes")->as_u64(), 1u);
  for (const json::Value* copy : {&machine, &symbol}) {
    auto archive = hdl_app::designer::copy::Archive::from_value(*copy->find("archive"));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive.value().validate(), std::nullopt);
  }

  const auto snapshots =
      analysed({machine.find("source_after")->as_string(), symbol.find("source_after")->as_string()});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(placed_states(snapshots[0]), 2u);
  EXPECT_FALSE(has_module_symbol(snapshots[0]));
  EXPECT_EQ(placed_states(snapshots[1]), 0u);
  EXPECT_TRUE(has_module_symbol(snapshots[1]));
}

// Both imports of one drawing, its state machine and its module symbol, each saved as a copy
// beside its archive; every copy opens with its layout and every archive reads back whole.
TEST(DesignerImportProgram, MachineAndSymbolCopiesAreSavedBesideTheirArchives) {
  const ImportProject p;
  const auto prepared = p.prepare();
  ASSERT_EQ(prepared.size(), 3u);
  p.tree.directory("copies");

  // One copy each, under names of their own: both suggest m.imported.sv.
  const std::string copies[] = {p.tree.path("copies/m.imported.sv"), p.tree.path("copies/m.symbol.sv")};
  std::vector<std::string> saves;
  for (int i = 0; i < 2; ++i) {
    std::string line = R"({"op":"designer-import-save-copy","path":)" + quoted(copies[i]) + R"(,"text":)" +
                       quoted(prepared[i + 1].find("source_after")->as_string()) + R"(,"archive":)";
    json::write(line, *prepared[i + 1].find("archive"));
    saves.push_back(line + "}");
  }
  const auto saved = replies(saves);
  ASSERT_EQ(saved.size(), 2u);

  std::vector<std::string> texts;
  for (int i = 0; i < 2; ++i) {
    const std::string sidecar = saved[i].find("sidecar")->as_string();
    EXPECT_EQ(sidecar, copies[i] + ".zuzuzoviz-import.json");
    auto archive = hdl_app::designer::copy::Archive::from_text(read_file(sidecar));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive.value().validate(), std::nullopt);
    EXPECT_EQ(text_of(archive.value().to_value()), text_of(*prepared[i + 1].find("archive")));
    texts.push_back(read_file(copies[i]));
    EXPECT_EQ(texts.back(), prepared[i + 1].find("source_after")->as_string());
  }
  const auto snapshots = analysed(texts);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(placed_states(snapshots[0]), 2u);
  EXPECT_TRUE(has_module_symbol(snapshots[1]));
}

}  // namespace
