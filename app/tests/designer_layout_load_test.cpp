// Loading a layout import from a project written by hand: what is loaded, every sentence that
// ends a load, and files that change between the project's inspection and the reads after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/designer/layout/load.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::layout {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::lexer::Language;
using project::testing::TempTree;

// Also the answer for a path that differs from the declared one only in case, and for a drawing
// whose folder the scan gave up.
constexpr const char* kNotDeclared = "The selected drawing is not declared by this library.";
// Covers a unit that no file declares, one whose file is not valid UTF-8 and one that lacks its
// end.
constexpr const char* kNoModule = "The drawing does not have one complete HDL module declaration in its library.";
constexpr const char* kArchitecture =
    "Layout preparation requires one architecture in the selected entity's HDL file. Separate-file or "
    "ambiguous architectures are not converted yet.";
constexpr const char* kIncomplete = "The bound HDL module is incomplete.";
// Used when a given text declares the unit not at all, twice, or, in SystemVerilog, with different
// case.
constexpr const char* kAmbiguous = "The bound HDL module is no longer unambiguous.";
constexpr const char* kOutside = "The selected Designer data is no longer inside the project.";
constexpr const char* kLegacy = "HDL requires an explicit legacy text encoding.";

// A state diagram that names the HDL unit it describes.
std::string drawing(const std::string& entity) {
  // The diagram is empty: loading binds a drawing through its entity_name and does not need a
  // state in it.
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
         "      (vvPair variable \"entity_name\" value \"" +
         entity + "\")\n    ]\n  )\n  *1 (StateDiagram\n    elements [\n    ]\n  )\n)\n";
}

// The leading comment moves the module away from offset 0, and the text ends in a newline after
// endmodule. The span checks rely on both, because a span that wrongly covered the whole text
// would then be noticed.
const std::string kTop =
    "// counter control\nmodule top(input logic clk, input logic go);\n"
    "  typedef enum logic [1:0] {IDLE, RUN} state_t;\n  state_t st;\n"
    "  always_ff @(posedge clk) case (st)\n    IDLE: if (go) st <= RUN;\n    RUN: st <= IDLE;\n  endcase\n"
    "endmodule\n";
// The entity is spelled "Ctrl" here, "ctrl" in its architecture and "CTRL" in one of the drawings,
// so binding succeeds only if case is ignored throughout.
const std::string kCtrlEntity = "entity Ctrl is\n  port (clk : in bit);\nend entity Ctrl;\n";
const std::string kCtrlArchitecture =
    "architecture rtl of ctrl is\n  signal s : bit;\nbegin\n  s <= clk;\nend architecture rtl;\n";

// Every library holds one drawing of the same name, bound to a unit the library's HDL folder
// declares in its own way.
class LayoutLoad : public ::testing::Test {
 protected:
  LayoutLoad() {
    // Each library maps one HDL folder and one drawing folder. The tests choose a situation by
    // library name, and a broken library must not keep the others from loading.
    write("p.hdp",
          "[hdl]\nlib = lib/hdl\nvhdl = vhdl/hdl\ntwo = two/hdl\napart = apart/hdl\nlegacy = legacy/hdl\n"
          "broken = broken/hdl\nlinked = linked/hdl\n"
          "[hds]\nlib = lib/hds\nvhdl = vhdl/hds\ntwo = two/hds\napart = apart/hds\nlegacy = legacy/hds\n"
          "broken = broken/hds\nlinked = linked/hds\n");
    write("lib/hdl/top.sv", kTop);
    write("lib/hdl/other.sv", "module other;\nendmodule\n");
    write("lib/hds/top/fsm.sm", drawing("top"));
    // No file of the library declares a unit called "nothing".
    write("lib/hds/none/fsm.sm", drawing("nothing"));
    // A VHDL entity matches its drawing's name without regard to case.
    write("vhdl/hdl/ctrl.vhd", kCtrlEntity + kCtrlArchitecture);
    write("vhdl/hds/top/fsm.sm", drawing("CTRL"));
    // The second architecture also belongs to Ctrl, so the file no longer has a single one to work
    // in.
    write("two/hdl/ctrl.vhd", kCtrlEntity + kCtrlArchitecture + "architecture alt of Ctrl is\nbegin\nend alt;\n");
    write("two/hds/top/fsm.sm", drawing("ctrl"));
    // Entity and architecture are each complete but lie in separate files, which is refused as
    // well.
    write("apart/hdl/ctrl.vhd", kCtrlEntity);
    write("apart/hdl/ctrl_rtl.vhd", kCtrlArchitecture);
    write("apart/hds/top/fsm.sm", drawing("ctrl"));
    // An 8-bit file still declares its units but is never bound itself; a unit without its
    // end is no declaration.
    write("legacy/hdl/top.sv", kTop);
    // E9 is an accented letter in Latin-1. In UTF-8 it would have to be followed by continuation
    // bytes, so before a newline it makes the file invalid.
    write("legacy/hdl/latin.sv", "// caf\xE9\nmodule latin;\nendmodule\n");
    write("legacy/hds/top/fsm.sm", drawing("top"));
    write("legacy/hds/latin/fsm.sm", drawing("latin"));
    write("broken/hdl/top.sv", "module top(input logic clk);\n  logic st;\n");
    write("broken/hds/top/fsm.sm", drawing("top"));
    // A drawing linked out of the project makes the scan give up its folder.
    write("linked/hdl/top.sv", kTop);
    // "outside" lies next to "proj" in the temporary tree, so a link to it leaves the project
    // directory.
    tree_.write("outside/fsm.sm", drawing("top"));
    tree_.link("proj/linked/hds/top/fsm.sm", tree_.path("outside/fsm.sm"));
  }

  std::string project(const std::string& relative) const { return tree_.path("proj/" + relative); }
  void write(const std::string& relative, const std::string& bytes) const { tree_.write("proj/" + relative, bytes); }
  // The file goes first so that its name is free for the link.
  void replace_by_link(const std::string& relative, const std::string& target) const {
    std::filesystem::remove(project(relative));
    tree_.link("proj/" + relative, target);
  }

  // The uid "7" occurs in none of the drawings. Loading succeeds all the same, so finding the
  // machine is left to the steps after it.
  Request request(const std::string& library, const std::string& design = "top/fsm.sm") const {
    return Request{project("p.hdp"), library, library + "/hds/" + design, "7", 0.5, {0.0, 0.0}};
  }
  // Without `text` the bound file is read from disk; with it, the given text is checked in the
  // file's place.
  std::string error(const Request& r, std::optional<std::string> text = std::nullopt) const {
    auto loaded = load(r, std::move(text));
    return loaded ? "loaded" : loaded.error();
  }

  TempTree tree_;
};

TEST_F(LayoutLoad, LoadsTheBoundModuleAndStartsItsResult) {
  // Decoded without world_origin, the way an operation's arguments arrive.
  auto decoded = Request::from_json(json::parse(R"({"path":")" + project("p.hdp") +
                                                R"(","library":"lib","design_path":"lib/hds/top/fsm.sm",)"
                                                R"("machine_uid":"7","world_scale":0.5})")
                                        .value());
  ASSERT_TRUE(decoded) << decoded.error();
  auto loaded = load(decoded.value());
  ASSERT_TRUE(loaded) << loaded.error();
  const Loaded& l = loaded.value();
  // The arguments had no world_origin, so decoding filled in zero for both coordinates.
  EXPECT_EQ(l.request.world_origin, (std::pair<double, double>{0.0, 0.0}));
  EXPECT_EQ(l.project.directory, tree_.path("proj"));
  EXPECT_EQ(l.library().name, "lib");
  EXPECT_EQ(l.design().path, "lib/hds/top/fsm.sm");
  EXPECT_EQ(l.source().path, "lib/hdl/top.sv");
  EXPECT_EQ(l.match.unit.name, "top");
  EXPECT_EQ(l.language(), Language::sv);
  EXPECT_EQ(l.text(), kTop);
  EXPECT_EQ(l.drawing_bytes(), drawing("top"));
  EXPECT_EQ(l.inspection.byte_count, drawing("top").size());
  // The loaded project carries no parsed drawing in its design list, not even for the selected
  // one. The inspection of that drawing is held separately in `inspection`.
  for (const project::Library& library : l.project.inspection->libraries)
    for (const project::DesignFile& design : library.designs) EXPECT_FALSE(design.inspection) << design.path;
  EXPECT_EQ(l.document.resolved_syntax().modules.at(l.module_index).name, "top");
  // The comment line takes 19 bytes with its newline, so the module starts at offset 19. The
  // span's end is exclusive and leaves out the final newline, hence size() - 1.
  const std::uint64_t start = kTop.find("module top");
  EXPECT_EQ(l.module_span, (hdl_engine::source::Span{start, kTop.size() - 1}));
  bool has_fsm = false;
  for (const auto& view : l.document.views()) has_fsm = has_fsm || view.kind == "fsm";
  EXPECT_TRUE(has_fsm);

  // A result that has only been started holds the loaded text as both source_before and
  // source_after; a preparation later replaces the second.
  const json::Value result = serialize_prepared(start_prepared(l));
  EXPECT_EQ(*result.find("hdl_binding"), json::Value("source-bound-layout-prepared-partial"));
  EXPECT_EQ(*result.find("source_path"), json::Value("lib/hdl/top.sv"));
  EXPECT_EQ(*result.find("source_before"), json::Value(kTop));
  EXPECT_EQ(*result.find("source_after"), json::Value(kTop));
  EXPECT_EQ(json::to_string(*result.find("world_origin")), "[0.0,0.0]");
  const json::Value& native = *result.find("native_document");
  EXPECT_EQ(*native.find("format"), json::Value("hdl-designer-original-bytes"));
  EXPECT_EQ(*native.find("path"), json::Value("lib/hds/top/fsm.sm"));
  const std::string bytes = drawing("top");
  // The drawing travels as a byte value and not as a string, so it must be compared as one.
  EXPECT_EQ(*native.find("bytes"), json::Value::bytes(json::Bytes(bytes.begin(), bytes.end())));

  // A given text stands for the file's.
  const std::string commented = kTop + "// layout follows\n";
  auto again = load(decoded.value(), commented);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again.value().text(), commented);
}

TEST_F(LayoutLoad, VhdlWorksInTheEntitysOneArchitecture) {
  auto loaded = load(request("vhdl"));
  ASSERT_TRUE(loaded) << loaded.error();
  const Loaded& l = loaded.value();
  EXPECT_EQ(l.language(), Language::vhdl);
  EXPECT_EQ(l.document.resolved_syntax().modules.at(l.module_index).kind, "entity");
  const std::string text = kCtrlEntity + kCtrlArchitecture;
  // For VHDL the span covers the architecture, while module_index still names the entity. The
  // entity text is 55 bytes long, so the span starts at 55 and ends before the last newline.
  EXPECT_EQ(l.module_span, (hdl_engine::source::Span{kCtrlEntity.size(), text.size() - 1}));
}

TEST_F(LayoutLoad, RefusesWhatTheProjectDoesNotBind) {
  struct Case {
    Request request;
    std::string error;
  };
  // Paths and library names are compared exactly, unlike VHDL unit names: "FSM.sm" and "LIB" are
  // both unknown.
  Request case_differs = request("lib");
  case_differs.design_path = "lib/hds/top/FSM.sm";
  Request missing_project = request("lib");
  missing_project.path = project("missing.hdp");
  Request zero_byte = request("lib");
  // The part before the zero byte is the path of the real project file. A call that took the path
  // as a C string would stop there and open it, so the whole path has to be refused. The zero is
  // built with a count because a literal would end at it.
  zero_byte.path = project("p.hdp") + std::string(1, '\0') + "x";
  // The two "legacy" rows belong together: a neighbour that is not UTF-8 does not harm the
  // library, and only the drawing bound to that file fails. The last two sentences carry the
  // system's own error text and number.
  const Case cases[] = {
      {request("LIB"), "The selected library is not declared by this project."},
      {case_differs, kNotDeclared},
      {request("lib", "none/fsm.sm"), kNoModule},
      {request("legacy"), "loaded"},
      {request("legacy", "latin/fsm.sm"), kNoModule},
      {request("broken"), kNoModule},
      {request("linked"), kNotDeclared},
      {request("two"), kArchitecture},
      {request("apart"), kArchitecture},
      {missing_project, "No such file or directory (os error 2)"},
      {zero_byte, "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error(c.request), c.error) << c.request.library << " " << c.request.design_path;
}

TEST_F(LayoutLoad, GivenTextsAreCheckedLikeTheFile) {
  struct Case {
    const char* library;
    std::string text;
    std::string error;
  };
  // A text without endmodule still names its module and is called incomplete. Once the name is
  // missing, doubled or spelled "Top", the module can no longer be identified and the answer is
  // the ambiguous one.
  const Case cases[] = {
      {"lib", "module top(input logic clk);\n  logic st;\n", kIncomplete},
      {"lib", "module bottom;\nendmodule\n", kAmbiguous},
      {"lib", "module top;\nendmodule\nmodule top;\nendmodule\n", kAmbiguous},
      {"lib", "module Top;\nendmodule\n", kAmbiguous},
      // VHDL names compare without case; the architecture must stay in the file.
      {"vhdl", "entity CTRL is\nend;\narchitecture a of Ctrl is\nbegin\nend;\n", "loaded"},
      {"vhdl", kCtrlEntity, kArchitecture},
      {"vhdl", kCtrlEntity + kCtrlArchitecture + kCtrlArchitecture, kArchitecture},
  };
  for (const Case& c : cases) EXPECT_EQ(error(request(c.library), c.text), c.error) << c.text;
}

// The project is inspected first; what loading reads after that is checked again as it is then.
TEST_F(LayoutLoad, FilesThatChangeAfterTheInspection) {
  struct Case {
    const char* name;
    // Runs between the inspection and the load, so the load meets files that differ from those the
    // scan saw.
    std::function<void()> change;
    // Empty means that the exact sentence is not fixed; the message then only has to give a byte
    // position.
    std::string error;
  };
  const std::string elsewhere = tree_.path("outside/top.sv");
  // The content equals that of the bound file, so the refusal can only come from where the link
  // leads.
  tree_.write("outside/top.sv", kTop);
  const Case cases[] = {
      {"bound file rewritten in Latin-1", [&] { write("lib/hdl/top.sv", "// caf\xE9\n" + kTop); }, kLegacy},
      {"drawing replaced by a link that leaves the project",
       [&] { replace_by_link("lib/hds/top/fsm.sm", tree_.path("outside/fsm.sm")); }, kOutside},
      {"bound file replaced by a link that leaves the project",
       [&] { replace_by_link("lib/hdl/top.sv", elsewhere); }, kOutside},
      {"bound file loses its module's end", [&] { write("lib/hdl/top.sv", "module top(input logic clk);\n"); },
       kIncomplete},
      {"drawing no longer a drawing", [&] { write("lib/hds/top/fsm.sm", "model (\n"); }, ""},
      {"drawing removed", [&] { std::filesystem::remove(project("lib/hds/top/fsm.sm")); },
       "No such file or directory (os error 2)"},
  };
  // Every round starts from intact files, because the changes stay on disk after their case.
  for (const Case& c : cases) {
    // Links are taken away before the files are written again.
    std::filesystem::remove(project("lib/hdl/top.sv"));
    // Had the link from an earlier case still been there, this would have written through it into
    // the file outside the project.
    write("lib/hdl/top.sv", kTop);
    std::filesystem::remove(project("lib/hds/top/fsm.sm"));
    write("lib/hds/top/fsm.sm", drawing("top"));

    auto inspected = inspect_project(request("lib"));
    ASSERT_TRUE(inspected) << inspected.error();
    c.change();
    // The inspection is moved in and used up, so each case needs its own.
    auto loaded = load_inspected(request("lib"), std::move(inspected).value());
    if (loaded) {
      ADD_FAILURE() << c.name << " loaded";
      // A load that succeeded has no error to read, so the comparisons below must be skipped.
      continue;
    }
    if (c.error.empty())
      EXPECT_NE(loaded.error().find("at byte"), std::string::npos) << c.name << ": " << loaded.error();
    else
      EXPECT_EQ(loaded.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace hdl_app::designer::layout

namespace hdl_app::designer::layout {
namespace {

// The scan's parse of the drawing and derivation of the bound file stand in for loading's own
// only while the files read as the scan read them.
TEST_F(LayoutLoad, WhatTheScanKeptServesOnlyUnchangedFiles) {
  for (const bool changed : {false, true}) {
    write("lib/hdl/top.sv", kTop);
    write("lib/hds/top/fsm.sm", drawing("top"));
    auto inspected = inspect_project(request("lib"));
    ASSERT_TRUE(inspected) << inspected.error();
    // Both shortcuts must exist before the files are rewritten. Without them the changed round
    // would pass without showing that a stale one is rejected.
    EXPECT_TRUE(inspected.value().kept.drawing);
    EXPECT_EQ(inspected.value().kept.source_path, "lib/hdl/top.sv");
    EXPECT_TRUE(inspected.value().kept.source);
    // Both files grow at their start: a stale parse or derivation shows in every span.
    const std::string text = changed ? "// revised\n// twice\n" + kTop : kTop;
    // The header line is doubled. The drawing still parses, but everything after it moves.
    const std::string bytes = changed ? "DocumentHdrVersion \"5.1\"\n" + drawing("top") : drawing("top");
    write("lib/hdl/top.sv", text);
    write("lib/hds/top/fsm.sm", bytes);
    auto loaded = load_inspected(request("lib"), std::move(inspected).value());
    ASSERT_TRUE(loaded) << loaded.error();
    const Loaded& l = loaded.value();
    EXPECT_EQ(l.text(), text);
    // In the changed round the two added comment lines take 11 and 9 bytes, so the module moves
    // from offset 19 to 39. A derivation kept from the scan would still say 19.
    EXPECT_EQ(l.module_span.start, text.find("module top"));
    EXPECT_EQ(l.drawing_bytes(), bytes);
    EXPECT_EQ(l.inspection.byte_count, bytes.size());
    // The document has to reach the same stage whether it was kept from the scan or derived anew.
    EXPECT_EQ(l.document.stage(), 4);
    // The drawing kept by the scan must not stay behind in the project's design list, whichever
    // way the load went.
    for (const project::Library& library : l.project.inspection->libraries)
      for (const project::DesignFile& design : library.designs) EXPECT_FALSE(design.inspection) << design.path;
  }
}

}  // namespace
}  // namespace hdl_app::designer::layout
