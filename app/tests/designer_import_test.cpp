// Import choices and copy preparation, from projects written by hand into temporary folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/designer/copy/import.hpp"
#include "app/designer/layout/prepare.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::copy {
namespace {

namespace json = hdl_engine::json;
using layout::testing::kComposite;
using layout::testing::kMachine;
using layout::testing::state;
using project::testing::TempTree;

constexpr const char* kProject = "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n";
// The reason given when a drawing's entity name does not lead to exactly one module.
constexpr std::string_view kNoModule = "A unique, complete HDL module or entity was not found.";

// A drawing bound to `entity` whose model holds `body`.
std::string drawing(const std::string& entity, const std::string& body) {
  // The entity_name variable decides which HDL module the drawing belongs to. The body follows the
  // VExpander inside the same StateMachine, so it may hold several symbols and diagrams side by
  // side.
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"" + entity + "\")\n  ])\n" + body + "\n)\n";
}

// A project of one library holding m.sv (kMachine) and the given drawings.
struct Project {
  // The folder tree lives as long as the project, so a test must keep the Project while it uses
  // paths from it.
  TempTree tree;
  explicit Project(const std::vector<std::pair<std::string, std::string>>& drawings) {
    tree.write("proj/p.hdp", kProject);
    tree.write("proj/lib/hdl/m.sv", kMachine);
    // Names are relative to the library's drawing folder: "m/fsm.sm" is reported by the inspection
    // as "lib/hds/m/fsm.sm".
    for (const auto& [name, text] : drawings) tree.write("proj/lib/hds/" + name, text);
  }
  std::string path() const { return tree.path("proj/p.hdp"); }
  // An ASSERT cannot be used in a function that returns a value, so a failed inspection is
  // recorded with EXPECT and an empty one is returned. A test that indexes into the choices should
  // therefore check their number first.
  ImportInspection inspect() const {
    auto inspected = inspect_import(path());
    EXPECT_TRUE(inspected) << inspected.error();
    return inspected ? std::move(inspected).value() : ImportInspection{};
  }
};

std::string text(const json::Value& value) {
  std::string out;
  json::write(out, value);
  return out;
}

// kind, machine_uid, name and reason (or "offered") of each choice.
std::vector<std::string> summary(const ImportInspection& inspection) {
  std::vector<std::string> out;
  // A choice without a reason is an offered one, so the absent value is printed as "offered" and
  // both kinds fit into one list of strings.
  for (const ImportChoice& c : inspection.choices)
    out.push_back(c.kind + " " + c.machine_uid + " " + c.name + " | " + c.unavailable.value_or("offered"));
  return out;
}

TEST(ImportInspection, SymbolsThenMachinesEachOfferedOrWithItsReason) {
  // The body has one template symbol and three others, then four diagrams: a plain one, one with
  // only junctions, one without uid and one whose link points to an object 77 that does not exist.
  const std::string body =
      "defaultSymbolBody (SymbolBody uid \"t\" shape (Rectangle xt \"0,0,10,10\"))\n"
      "(SymbolBody uid \"b\" shape (Rectangle xt \"0,0,100,50\"))\n"
      "(SymbolBody uid \"f\" shape (Spline xt \"0,0,10,10\"))\n"
      "(SymbolBody shape (Rectangle xt \"0,0,10,10\"))\n"
      "*2 (StateDiagram uid \"a\" children [" + state("s1", "IDLE") + "])\n"
      "*3 (StateDiagram uid \"j\" children [*31 (Junction uid \"j1\") *32 (Junction uid \"j2\")]"
      " optionalChildren [(Transition start &31 end &32)])\n"
      "*4 (StateDiagram children [" + state("s3", "RUN") + "])\n"
      "*5 (StateDiagram uid \"w\" children [(WaitState uid \"s4\" name (Text st \"W\") link &77)])";
  // The drawing names entity m, which exists in m.sv, so no choice is refused for want of a module
  // and each reason comes from the drawing itself.
  const Project p({{"m/fsm.sm", drawing("m", body)}});
  const ImportInspection inspection = p.inspect();
  EXPECT_EQ(inspection.name, "p.hdp");
  EXPECT_EQ(inspection.warnings, std::vector<std::string>{});
  // The template symbol and the diagram of a junction and a transition are not offered; the
  // diagrams without named containers take their place in the whole list as their number.
  EXPECT_EQ(summary(inspection),
            (std::vector<std::string>{
                "shape shape:b Module symbol | offered",
                "shape shape:f Module symbol | Native shape Spline is not converted.",
                "shape shape: Module symbol | The symbol has no stable identity.",
                "fsm a State machine 4 | offered",
                "fsm  State machine 5 | This machine has no unique Designer identity.",
                "fsm w State machine 6 | The machine contains cyclic or unresolved references.",
            }));
  // Refused choices are still filled in: they keep their library, paths and state count, so a list
  // can show them beside their reason. Shapes count no states, and without a composite state there
  // is no hierarchy.
  for (const ImportChoice& c : inspection.choices) {
    EXPECT_EQ(c.library, "lib");
    EXPECT_EQ(c.design_path, "lib/hds/m/fsm.sm");
    EXPECT_EQ(c.source_path, "lib/hdl/m.sv");
    EXPECT_EQ(c.states, c.kind == "fsm" ? 1u : 0u);
    EXPECT_FALSE(c.hierarchy);
  }
}

TEST(ImportInspection, AfterOneSymbolTwoUnnamedDiagramsAreTheSecondAndThird) {
  // The Design points to diagram 4 but has no name, so that diagram gets a number as well. The
  // symbol takes place 1, which leaves 2 for "a" and 3 for "c".
  const std::string body = "(SymbolBody uid \"b\" shape (Rectangle xt \"0,0,100,50\"))\n"
                           "*2 (StateDiagram uid \"a\" children [" + state("s1", "IDLE") + "])\n"
                           "*3 (Design topDiagram &4)\n"
                           "*4 (StateDiagram uid \"c\" children [" + state("s2", "RUN") + "])";
  const Project p({{"m/fsm.sm", drawing("m", body)}});
  EXPECT_EQ(summary(p.inspect()), (std::vector<std::string>{"shape shape:b Module symbol | offered",
                                                            "fsm a State machine 2 | offered",
                                                            "fsm c State machine 3 | offered"}));
}

TEST(ImportInspection, CompositeRootCarriesItsHierarchyAndItsChildIsRefused) {
  const Project p({{"m/fsm.sm", drawing("m", kComposite)}});
  const ImportInspection inspection = p.inspect();
  EXPECT_EQ(summary(inspection),
            (std::vector<std::string>{"fsm root ctl | offered",
                                      "fsm kid busy | Select the root composite FSM to import its grouped layout."}));
  // The lines below index into the choices, so a wrong number must end the test here.
  ASSERT_EQ(inspection.choices.size(), 2u);
  // The count covers what the root diagram itself draws. RUN sits in the child diagram and is not
  // counted, although the binding makes it a member of the root's group.
  EXPECT_EQ(inspection.choices[0].states, 2u);  // IDLE and the composite state
  const layout::testing::Hdl hdl(kMachine);
  const std::string run(hdl.node("RUN").id.view());
  // Only the child appears as a group. The root is named by root_machine instead, and so is not
  // repeated in the list.
  const std::string expected = R"({"groups":[{"members":[")" + run +
                               R"("],"name":"busy","parent_machine":"root"}],"root_machine":"root",)"
                               R"("source_state":"state"})";
  // The refused child carries the same hierarchy as the offered root, so from either choice one
  // can tell which machine is the root to select.
  for (const ImportChoice& c : inspection.choices) {
    const json::Value value = to_value(c);
    // A choice without a hierarchy has no such key at all, so the pointer has to be checked before
    // it is followed.
    ASSERT_TRUE(value.find("hierarchy")) << c.machine_uid;
    EXPECT_EQ(text(*value.find("hierarchy")), expected);
  }
}

TEST(ImportInspection, UnreadableDesignIsOneWarningAndNoChoices) {
  // The first drawing breaks off inside its model, with its parenthesis still open. The second is
  // complete and shows that one bad design does not stop the others.
  const Project p({{"bad.sm", "DocumentHdrVersion \"5.1\"\nmodel (StateMachine"},
                   {"m/fsm.sm", drawing("m", kComposite)}});
  const ImportInspection inspection = p.inspect();
  ASSERT_EQ(inspection.warnings.size(), 1u);
  // A search from the end limited to position 0 is a test for a prefix. The warning must start
  // with the path of the design, while the parser's own wording after it stays free.
  EXPECT_EQ(inspection.warnings[0].rfind("lib/hds/bad.sm: ", 0), 0u) << inspection.warnings[0];
  for (const ImportChoice& c : inspection.choices) EXPECT_EQ(c.design_path, "lib/hds/m/fsm.sm");
  EXPECT_EQ(inspection.choices.size(), 2u);
}

TEST(ImportInspection, UnreadableHdlFileLeavesTheInventoryIncomplete) {
  // As root, permission bits stop no read: a FIFO cannot be read without waiting.
  const std::string one = "(SymbolBody uid \"b\" shape (Rectangle xt \"0,0,100,50\"))\n*2 (StateDiagram uid \"a\" children [" +
                          state("s1", "IDLE") + "])";
  // The second drawing names module n, which the library does not have, so it shows which reason
  // wins when the module is not found and the inventory is incomplete too.
  const Project p({{"m/fsm.sm", drawing("m", kComposite)}, {"n/fsm.sm", drawing("n", one)}});
  p.tree.fifo("proj/lib/hdl/pipe.sv");
  const ImportInspection inspection = p.inspect();
  // One unread file gives two warnings, first for the file and then for its library.
  ASSERT_EQ(inspection.warnings.size(), 2u);
  EXPECT_NE(inspection.warnings[0].find("pipe.sv"), std::string::npos) << inspection.warnings[0];
  EXPECT_EQ(inspection.warnings[1], "lib: source inventory is incomplete.");
  // No machine is offered that loading would refuse: the one match of m may not be the only
  // one, since a file of the library was not read. A symbol needs only its one match.
  const std::string incomplete =
      "Not every HDL file of the library could be read, so its module is not known to be unique.";
  // Machines report the incomplete inventory even where no module matched, as "a" does, while the
  // symbol beside it reports the missing module. The number 4 counts across both drawings: root,
  // kid and the symbol come before it.
  EXPECT_EQ(summary(inspection),
            (std::vector<std::string>{"fsm root ctl | " + incomplete, "fsm kid busy | " + incomplete,
                                      "shape shape:b Module symbol | " + std::string(kNoModule),
                                      "fsm a State machine 4 | " + incomplete}));
  // With an incomplete inventory no hierarchy is attached either, not even to the composite
  // drawing that has one when every file can be read.
  for (const ImportChoice& c : inspection.choices) EXPECT_FALSE(c.hierarchy);
  // The fourth choice is machine "a" of the drawing for n, and with no module found there is no
  // source path to give.
  EXPECT_EQ(inspection.choices[3].source_path, std::nullopt);
}

TEST(ImportInspection, ProjectFailuresAndNames) {
  // No drawings are needed, since the missing project fails on opening and the other checks call
  // the helpers directly.
  const Project p({});
  EXPECT_EQ(inspect_import(p.tree.path("proj/none.hdp")).error(), "No such file or directory (os error 2)");
  // A trailing slash or "/." does not hide the last name, so "a/b.hdp/." still gives "b.hdp". A
  // path that ends in "..", is just "/" or ".", or is empty has no file name, and the answer is
  // then no value rather than an empty string.
  const struct {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"p.hdp", "p.hdp"}, {"a/b.hdp/", "b.hdp"}, {"a/b.hdp/.", "b.hdp"}, {"./p", "p"}, {"a/..", std::nullopt},
      {"/", std::nullopt}, {".", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = file_name(c.path);
    EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name) << c.path;
  }
  // An invalid byte becomes one replacement character, and the two bytes of a cut-off three-byte
  // sequence become one together, not two. The literals are split because b is a hex digit and
  // would otherwise be read as part of the escape.
  EXPECT_EQ(lossy_text("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(ImportInspection, OperationAnswersTheJsonForm) {
  // The drawing names entity x, but the library only has m.sv without such a module. The choice is
  // therefore listed with its reason and a null source path.
  const Project p({{"m/fsm.sm", drawing("x", "(SymbolBody uid \"b\" shape (Rectangle xt \"0,0,100,50\"))")}});
  ApplicationCore core;
  // No hierarchy key at all without a hierarchy, null for a missing source path or reason.
  EXPECT_EQ(core.request(R"({"op":"designer-import-inspect","path":")" + p.path() + "\"}"),
            R"({"ok":true,"result":{"choices":[{"design_path":"lib/hds/m/fsm.sm","kind":"shape","library":"lib",)"
            R"("machine_uid":"shape:b","name":"Module symbol","source_path":null,"states":0,)"
            R"("unavailable":"A unique, complete HDL module or entity was not found."}],"name":"p.hdp",)"
            R"("warnings":[]}})");
  // A path of the wrong type gets a sentence of its own instead of a decoder message about types.
  EXPECT_EQ(core.request(R"({"op":"designer-import-inspect","path":7})"),
            R"({"error":"Provide a local Designer project path","ok":false})");
}

// IDLE and RUN of kStartStop with both routes, placed in the drawing of m.
std::string flat_drawing() {
  // The routes end on the outlines of the circles. IDLE has its centre at 20,20 and RUN at 120,20,
  // both with radius 20, so "go" runs from 40,20 to 100,20 and "back" from 120,40 to 20,40. Move a
  // circle and its route ends must move too.
  return drawing("m",
                 "*90 (Design topDiagram &91)\n*91 (StateDiagram uid \"sm\" children [\n"
                 "  *1 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
                 "  *2 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
                 "  *3 (Transition uid \"go\" start &1 end &2 cond (Text st \"start\") shape (Spline pts "
                 "[\"40,20\" \"70,10\" \"100,20\"]))\n"
                 "  *4 (Transition uid \"back\" start &2 end &1 cond (Text st \"stop\") shape (Spline pts "
                 "[\"120,40\" \"70,60\" \"20,40\"]))\n])");
}

struct FlatProject : Project {
  // The base constructor has already written kMachine to m.sv. The body runs after it and replaces
  // the file with kStartStop, the source whose conditions the drawn routes carry.
  FlatProject() : Project({{"m/fsm.sm", flat_drawing()}}) { tree.write("proj/lib/hdl/m.sv", layout::testing::kStartStop); }
  layout::Request request(const std::string& uid = "sm") const {
    // The fields are set by position. The scale of 0.5 and the origin 10,20 differ from the
    // neutral 1 and 0,0, so a value dropped on the way to the archive is noticed.
    return layout::Request{path(), "lib", "lib/hds/m/fsm.sm", uid, 0.5, {10, 20}};
  }
};

TEST(ImportPreparation, CopyOfAMachineCarriesItsArchive) {
  const FlatProject p;
  auto prepared = prepare_import(p.request());
  ASSERT_TRUE(prepared) << prepared.error();
  // The layout is prepared separately from the same request and serves as the reference: the copy
  // must carry exactly the source and edits that the layout step makes by itself.
  auto layout = layout::prepare(p.request());
  ASSERT_TRUE(layout) << layout.error();
  const PreparedCopy& copy = prepared.value();
  EXPECT_EQ(copy.name, "m.imported.sv");
  EXPECT_EQ(copy.language, hdl_engine::lexer::Language::sv);
  // The text before the edits is the file as it stands on disk, so the copy can be compared with
  // its origin.
  EXPECT_EQ(copy.source_before, layout::testing::kStartStop);
  EXPECT_EQ(copy.source_after, layout.value().source_after);
  EXPECT_EQ(copy.edits, layout.value().edits);
  EXPECT_EQ(copy.state, "state");
  EXPECT_EQ(copy.states, 2u);
  EXPECT_EQ(copy.routes, 2u);
  // The request selects a machine and not a symbol, so only states and routes are counted.
  EXPECT_EQ(copy.shapes, 0u);

  const Archive& archive = copy.archive;
  // No value from validate means that it found nothing to object to.
  EXPECT_EQ(archive.validate(), std::nullopt);
  EXPECT_EQ(archive.version, 1);
  EXPECT_EQ(archive.format, "hdl-designer-source-copy");
  EXPECT_EQ(archive.source_path, "lib/hdl/m.sv");
  EXPECT_EQ(archive.machine_uid, "sm");
  EXPECT_EQ(archive.world_scale, 0.5);
  EXPECT_EQ(archive.world_origin, (std::pair<double, double>{10, 20}));
  // The project document is stored under its bare file name, the drawing under its path from the
  // project folder. Both keep their bytes unchanged, which is why they are compared with the very
  // strings written to disk.
  EXPECT_EQ(archive.project_document.path, "p.hdp");
  EXPECT_EQ(std::string(archive.project_document.bytes.begin(), archive.project_document.bytes.end()), kProject);
  EXPECT_EQ(archive.native_document.path, "lib/hds/m/fsm.sm");
  EXPECT_EQ(std::string(archive.native_document.bytes.begin(), archive.native_document.bytes.end()), flat_drawing());
  // The archive keeps only the reason of each retained item, in the layout's order.
  std::vector<std::string> reasons;
  for (const layout::Retained& r : layout.value().retained) reasons.push_back(r.reason);
  // Without this check two empty lists would compare equal and the next line would prove nothing.
  EXPECT_FALSE(reasons.empty());
  EXPECT_EQ(archive.retained, reasons);

  // The operation answers the same copy; its archive decodes back.
  ApplicationCore core;
  // The values repeat those of p.request(), so the operation and the direct call must give the
  // same text. Change one and the other has to follow.
  const std::string op = R"({"op":"designer-import-prepare","path":")" + p.path() +
                         R"(","library":"lib","design_path":"lib/hds/m/fsm.sm","machine_uid":"sm","world_scale":0.5,)"
                         R"("world_origin":[10,20]})";
  auto reply = json::parse(core.request(op));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply.value().find("ok")->as_bool()) << text(reply.value());
  const json::Value& result = *reply.value().find("result");
  EXPECT_EQ(text(result), text(to_value(copy)));
  EXPECT_EQ(result.find("language")->as_string(), "sv");
  auto decoded = Archive::from_value(*result.find("archive"));
  ASSERT_TRUE(decoded) << decoded.error();
  // Comparing whole archives shows that the stored documents, too, come through the JSON form and
  // back without loss.
  EXPECT_EQ(decoded.value(), archive);
}

TEST(ImportPreparation, FailuresPassThroughInOrder) {
  const FlatProject p;
  layout::Request missing = p.request();
  missing.path = p.tree.path("proj/none.hdp");
  EXPECT_EQ(prepare_import(missing).error(), "No such file or directory (os error 2)");
  // The expected text is taken from the layout step itself, so the test asks only that its error
  // is handed on unchanged, whatever the wording.
  EXPECT_EQ(prepare_import(p.request("nope")).error(), layout::prepare(p.request("nope")).error());
  ApplicationCore core;
  // Three fields are absent and the first of them, library, is the one reported.
  EXPECT_EQ(core.request(R"({"op":"designer-import-prepare","path":"p.hdp"})"),
            R"({"error":"missing field `library`","ok":false})");
}

// The second argument of prepare_import is called between its two reads of the project, which lets
// the test save the file at just that moment. The copy must then be refused, since its parts would
// come from two states of the project.
TEST(ImportPreparation, ProjectSavedBetweenTheTwoReadsIsRefused) {
  const FlatProject p;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {{"longer", std::string(kProject) + "# saved\n"},
               {"same length", std::string(kProject).replace(1, 3, "HDL")}};
  for (const auto& c : cases) {
    // The row before has left its own text in the file, so the original is restored first.
    // Otherwise the first read would already see a changed project.
    p.tree.write("proj/p.hdp", kProject);
    auto prepared = prepare_import(p.request(), [&] { p.tree.write("proj/p.hdp", c.text); });
    EXPECT_EQ(prepared ? "prepared" : prepared.error(), "The project changed while importing. Reopen it and try again.")
        << c.what;
  }
}

TEST(ImportPreparation, CopyNameFollowsTheBoundFile) {
  using hdl_engine::lexer::Language;
  // The extension keeps its spelling, while the language is found without regard to case:
  // "core.VHD" stays VHD and is VHDL. With no extension, or one that is not valid text, the name
  // ends in .sv. A leading dot starts no extension, so ".core" becomes ".core.imported.sv".
  const struct {
    std::string path;
    std::optional<std::string> name;
    Language language;
  } cases[] = {
      {"lib/hdl/core.VHD", "core.imported.VHD", Language::vhdl},
      {"lib/hdl/core.Vhdl", "core.imported.Vhdl", Language::vhdl},
      {"lib/hdl/core.v", "core.imported.v", Language::sv},
      {"lib/hdl/core", "core.imported.sv", Language::sv},
      {"lib/hdl/a.b.sv", "a.b.imported.sv", Language::sv},
      {"lib/hdl/.core", ".core.imported.sv", Language::sv},
      {"lib/hdl/c\xFFre.x\xFF", "c\xEF\xBF\xBDre.imported.sv", Language::sv},
      {"lib/..", std::nullopt, Language::sv},
  };
  for (const auto& c : cases) {
    const auto name = copy_name(c.path);
    EXPECT_EQ(name ? std::optional<std::string>(name->name) : std::nullopt, c.name) << c.path;
    // The last row has no file name and so no language to compare.
    if (name) {
      EXPECT_EQ(name->language, c.language) << c.path;
    }
  }
}

}  // namespace
}  // namespace hdl_app::designer::copy
