// Hierarchy binding: drawn hierarchies written by hand, matched against small HDL machines, and
// the whole operation from a project on disk.
#include <gtest/gtest.h>

#include <string>

#include "app/core.hpp"
#include "app/designer/hierarchy.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::hierarchy {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::lexer::Language;
using layout::testing::Drawing;
using layout::testing::Hdl;
using layout::testing::kComposite;
using layout::testing::kMachine;
using layout::testing::state;

std::string text(const json::Value& value) {
  std::string out;
  json::write(out, value);
  return out;
}

// Binds a drawing to the HDL in one step, taking the top diagram's uid "root" as the selection
// unless a test names another. The drawing and the module facts are locals that end with the call,
// while the tests go on reading the Binding afterwards, so a Binding has to own what it reports
// and must not point back into either.
hdl_engine::Result<Binding> bound(const std::string& model, const Hdl& hdl, const std::string& uid = "root") {
  const Drawing drawing(model);
  const auto module = hdl.facts();
  // The span runs from 0 to the size of the text, so the whole HDL source counts as the module's
  // range.
  return bind_loaded(drawing.inspection(), module, hdl_engine::source::Span{0, hdl.text().size()}, uid);
}

// Reduces a binding to one string, "bound" or the error sentence. A table can then check both
// results with one comparison, and a case that binds by mistake shows up as "bound" in place of
// its sentence.
std::string outcome(const std::string& model, const Hdl& hdl, const std::string& uid = "root") {
  auto b = bound(model, hdl, uid);
  return b ? "bound" : b.error();
}

TEST(HierarchyBinding, FlatDiagramBindsAsOneGroup) {
  const Hdl hdl(kMachine);
  // A number after * defines an object and & refers to it: the Design's &2 makes the StateDiagram
  // the top diagram, and &3 and &4 tie the transition to the two states. The Design also carries
  // the name "ctl", which becomes the group's name.
  const std::string model = "*9 (Design name (Text st \"ctl\") topDiagram &2)\n*2 (StateDiagram uid \"root\" children [*3 " +
                            state("s1", "IDLE") + " *4 " + state("s2", "RUN") +
                            "] optionalChildren [(Transition start &3 end &4)])";
  auto b = bound(model, hdl);
  // The value may be read only after success, so this check has to stop the test before the lines
  // below.
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b.value().groups.size(), 1u);
  const BoundGroup& g = b.value().groups.front();
  EXPECT_EQ(g.machine_uid, "root");
  EXPECT_EQ(g.parent_machine, std::nullopt);
  EXPECT_EQ(g.owner_element, std::nullopt);
  EXPECT_EQ(g.name, "ctl");
  // Group members are the ids of the HDL nodes, not the uids "s1" and "s2" of the drawing, so the
  // expected values are taken from the parsed source.
  const std::string idle(hdl.node("IDLE").id.view()), run(hdl.node("RUN").id.view());
  EXPECT_EQ(g.members, (std::vector<std::string>{idle, run}));
  EXPECT_EQ(b.value().source_graphic, hdl.fsm().id);
  EXPECT_EQ(b.value().source_state, "state");
  ASSERT_EQ(b.value().states.size(), 2u);
  // Each bound state links the two sides: the uid comes from the drawing and the span from the HDL
  // node of the same name.
  EXPECT_EQ(b.value().states[1].native_uid, "s2");
  EXPECT_EQ(b.value().states[1].source_span, hdl.node("RUN").span);
}

TEST(HierarchyBinding, CompositeBindsFromItsRootWhicheverDiagramIsSelected) {
  const Hdl hdl(kMachine);
  const std::string idle(hdl.node("IDLE").id.view()), run(hdl.node("RUN").id.view());
  // The selection is the child diagram, yet the binder climbs to the root and binds the whole
  // tree. Only selected_machine keeps what was asked for.
  auto b = bound(kComposite, hdl, "kid");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b.value().selected_machine, "kid");
  EXPECT_EQ(b.value().root_machine, "root");
  ASSERT_EQ(b.value().groups.size(), 2u);
  // A group holds the leaves of its whole subtree. RUN is drawn in the child diagram, so it is a
  // member of the root's group as well as of the child's.
  EXPECT_EQ(b.value().groups[0].members, (std::vector<std::string>{idle, run}));
  const BoundGroup& kid = b.value().groups[1];
  EXPECT_EQ(kid.machine_uid, "kid");
  EXPECT_EQ(kid.parent_machine, "root");
  EXPECT_EQ(kid.name, "busy");
  EXPECT_EQ(kid.owner_element, 1u);
  EXPECT_EQ(kid.members, (std::vector<std::string>{run}));
  // Unlike the groups, which list RUN twice, the states list has one entry per leaf. Its
  // machine_uid names the diagram that holds the leaf directly: "root" for IDLE and "kid" for RUN.
  ASSERT_EQ(b.value().states.size(), 2u);
  EXPECT_EQ(b.value().states[0].machine_uid, "root");
  EXPECT_EQ(b.value().states[1].machine_uid, "kid");

  // The JSON of the groups, keys ascending.
  EXPECT_EQ(text(serialize_groups({kid})),
            R"([{"machine_uid":"kid","members":[")" + run + R"("],"name":"busy","owner_element":1,)"
            R"("parent_machine":"root"}])");
  // The summary takes its groups from the second argument, not from the binding: the binding has
  // two groups, but only the one passed is written. Its groups leave out machine_uid and
  // owner_element, which serialize_groups does write.
  EXPECT_EQ(text(serialize_summary(&b.value(), {kid})),
            R"({"groups":[{"members":[")" + run + R"("],"name":"busy","parent_machine":"root"}],)"
            R"("root_machine":"root","source_state":"state"})");
  // Without a binding the summary is a JSON null, not an object with empty fields.
  EXPECT_EQ(text(serialize_summary(nullptr, {})), "null");
}

// Every row breaks the hierarchy in its own way and expects the exact sentence for it, so
// rewording a message or changing which check answers first shows up here. In the first two rows
// the second claim on the child comes from a composite state that repeats uid "c" without a
// childDiagram of its own. A missing, an extra and a differently cased leaf share one sentence,
// because each makes the set of drawn names differ from the set in the source.
TEST(HierarchyBinding, EveryBrokenHierarchyHasItsSentence) {
  // One machine with the states IDLE and RUN serves every row, so the rows differ only in the
  // drawing and the selected uid.
  const Hdl hdl(kMachine);
  const std::string idle = state("s1", "IDLE"), run = state("s2", "RUN");
  // The Design is what makes object 2 the top diagram. The row about a root without container
  // leaves this prefix out and changes nothing else.
  const std::string top = "*9 (Design topDiagram &2)\n";
  const struct {
    const char* what;
    std::string model;
    std::string uid;
    std::string sentence;
  } cases[] = {
      {"no such diagram", kComposite, "none", "The selected native diagram is missing or ambiguous."},
      {"two composite states of one diagram claim one child",
       top + "*2 (StateDiagram uid \"root\" children [" + idle +
           " (CompositeState uid \"c\" childDiagram &5) (CompositeState uid \"c\")])\n"
           "*5 (StateDiagram uid \"kid\" children [" + run + "])",
       "root", "A child diagram belongs to multiple composite states."},
      {"a child reachable from two places",
       top + "*2 (StateDiagram uid \"root\" children [" + idle +
           " (CompositeState uid \"c\" childDiagram &5) (CompositeState uid \"b\" childDiagram &7)])\n"
           "*5 (StateDiagram uid \"kid\" children [" + run + "])\n"
           "*7 (StateDiagram uid \"b\" children [(CompositeState uid \"c\") &5])",
       "root", "Native composite ownership is cyclic or shared."},
      {"a child no composite state claims",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + run + " &5])\n"
           "*5 (StateDiagram uid \"kid\" children [(State uid \"s3\" name (Text st \"DONE\"))])",
       "root", "The hierarchy contains a child without an owning composite state."},
      {"a composite whose subtree holds no concrete state",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + run +
           " (CompositeState uid \"c\" childDiagram &5)])\n"
           "*5 (StateDiagram uid \"kid\" children [(CompositeState uid \"e\" childDiagram &6)])\n"
           "*6 (StateDiagram uid \"leaf\")",
       "root", "A composite diagram has no concrete HDL states."},
      {"a composite without identity",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + run + " (CompositeState)])", "root",
       "A composite state has no stable native identity."},
      {"a composite without its child",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + run + " (CompositeState uid \"c\")])",
       "root", "A composite state does not own exactly one child diagram."},
      {"a root diagram without container",
       "*2 (StateDiagram uid \"root\" children [" + idle + " " + run + "])", "root",
       "Native composite ownership is incomplete or ambiguous."},
      {"a leaf without name",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " (State uid \"s2\")])", "root",
       "A concrete native state has no HDL name."},
      {"a leaf without identity",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " (State name (Text st \"RUN\"))])", "root",
       "A concrete native state has no identity."},
      {"two leaves of one identity",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + state("s1", "RUN") + "])", "root",
       "Concrete state names or identities are ambiguous across the hierarchy."},
      {"one state fewer than the source", top + "*2 (StateDiagram uid \"root\" children [" + idle + "])", "root",
       "The complete native leaf set does not identify one source-owned HDL state machine."},
      {"one state more than the source",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + run + " " + state("s3", "DONE") + "])",
       "root", "The complete native leaf set does not identify one source-owned HDL state machine."},
      {"a leaf in a different case in SystemVerilog",
       top + "*2 (StateDiagram uid \"root\" children [" + idle + " " + state("s2", "run") + "])", "root",
       "The complete native leaf set does not identify one source-owned HDL state machine."},
      {"two child diagrams of one identity",
       top + "*2 (StateDiagram uid \"root\" children [(CompositeState uid \"c\" childDiagram &5) "
             "(CompositeState uid \"e\" childDiagram &6)])\n"
           "*5 (StateDiagram uid \"kid\" children [" + idle + "])\n*6 (StateDiagram uid \"kid\" children [" + run + "])",
       "root", "Native diagram identities are duplicated."},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
  // which row it was.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.model, hdl, c.uid), c.sentence) << c.what;
}

TEST(HierarchyBinding, NamesDifferingInCaseAreOneStateInVhdlAndTwoInSystemVerilog) {
  // The two leaves differ only in the case of their names and have separate uids, so whether they
  // clash depends on the language of the HDL alone.
  const std::string model = "*9 (Design topDiagram &2)\n*2 (StateDiagram uid \"root\" children [" +
                            state("s1", "IDLE") + " " + state("s2", "idle") + "])";
  // SystemVerilog is case sensitive, so this enum has two separate values, and the two drawn
  // leaves match them one to one.
  const Hdl sv(
      "module m(input logic clk);\n  typedef enum logic {IDLE, idle} st_t;\n  st_t state;\n"
      "  always_ff @(posedge clk)\n    case (state)\n      IDLE: state <= idle;\n      idle: state <= IDLE;\n"
      "    endcase\nendmodule\n");
  EXPECT_EQ(outcome(model, sv), "bound");
  const Hdl vhdl(
      "entity m is\n  port (clk : in bit);\nend entity m;\narchitecture rtl of m is\n"
      "  type st_t is (IDLE, RUN);\n  signal state : st_t;\nbegin\n  process (clk)\n  begin\n"
      "    if clk'event and clk = '1' then\n      case state is\n        when IDLE => state <= RUN;\n"
      "        when RUN => state <= IDLE;\n      end case;\n    end if;\n  end process;\nend architecture rtl;\n",
      Language::vhdl);
  // VHDL identifiers ignore case, so both leaves name the same state. The answer is the ambiguity
  // and not a mismatch with IDLE and RUN, which means the duplicate has to be found before the
  // leaf set is compared with the source.
  EXPECT_EQ(outcome(model, vhdl), "Concrete state names or identities are ambiguous across the hierarchy.");
  // Letters beyond ASCII fold as well, whichever of the two comes first.
  for (const auto& [first, second] : {std::pair<std::string, std::string>{"\xC3\x84", "\xC3\xA4"}, {"k", "\xE2\x84\xAA"}})
    EXPECT_EQ(outcome("*9 (Design topDiagram &2)\n*2 (StateDiagram uid \"root\" children [" + state("s1", first) + " " +
                          state("s2", second) + "])",
                      vhdl),
              "Concrete state names or identities are ambiguous across the hierarchy.")
        << first;
  // The same VHDL machine binds its leaves whatever their case.
  const std::string mixed = "*9 (Design topDiagram &2)\n*2 (StateDiagram uid \"root\" children [" +
                            state("s1", "idle") + " " + state("s2", "Run") + "])";
  // Here the names fold to two different states, so "idle" meets IDLE and "Run" meets RUN. In
  // SystemVerilog a leaf "run" is refused against RUN.
  EXPECT_EQ(outcome(mixed, vhdl), "bound");
}

TEST(HierarchyBinding, ThousandsOfNestedDiagramsNeedNoDeepCallStack) {
  // IDLE at the top, RUN at the bottom of a chain of composite states.
  constexpr int kDepth = 3000;
  std::string model = "*1 (Design topDiagram &2)\n";
  // Diagram i is object i + 2 and points to object i + 3. The first is object 2 with uid "m0" and
  // child 3; the last of the loop is object 3001 with uid "m2999" and child 3002, which is added
  // after the loop.
  for (int i = 0; i < kDepth; ++i) {
    const std::string id = std::to_string(i + 2), next = std::to_string(i + 3), uid = "m" + std::to_string(i);
    model += "*" + id + " (StateDiagram uid \"" + uid + "\" children [";
    if (i == 0) model += state("s1", "IDLE") + " ";
    model += "(CompositeState uid \"c" + std::to_string(i) + "\" childDiagram &" + next + ")])\n";
  }
  // RUN at the very bottom gives every composite on the way down a concrete state in its subtree.
  // Without it the chain would be refused as having no concrete HDL states.
  model += "*" + std::to_string(kDepth + 2) + " (StateDiagram uid \"last\" children [" + state("s2", "RUN") + "])";
  const Hdl hdl(kMachine);
  // Selecting the deepest diagram makes the binder find the root across all 3000 levels before it
  // walks down again. Code that recursed once per level would need a stack frame for each of them.
  auto b = bound(model, hdl, "last");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b.value().root_machine, "m0");
  // The 3000 diagrams of the loop and the last one make 3001 groups. The deepest comes last, with
  // "m2999" as its parent.
  EXPECT_EQ(b.value().groups.size(), static_cast<std::size_t>(kDepth + 1));
  EXPECT_EQ(b.value().groups.back().parent_machine, "m" + std::to_string(kDepth - 1));
}

TEST(HierarchyBinding, RequestDecodesFromObjectOrArray) {
  // The literals are valid JSON, so the parse result is read unchecked; only the decoding of the
  // request may fail. The "ok:" prefix keeps a decoded uid apart from an error text.
  const auto decode = [](const std::string& text) {
    auto r = HierarchyRequest::from_json(json::parse(text).value());
    return r ? "ok:" + r.value().machine_uid : r.error();
  };
  // An unknown key such as "extra" is ignored. The array form has no keys, so its order is fixed:
  // path, library, design_path, machine_uid.
  EXPECT_EQ(decode(R"({"path":"p","library":"l","design_path":"d","machine_uid":"m","extra":1})"), "ok:m");
  EXPECT_EQ(decode(R"(["p","l","d","m"])"), "ok:m");
  // Only the telling part of each message is checked: the name of the absent field for an object,
  // the expected number of elements for a short array, and the type for a value that is neither.
  EXPECT_NE(decode(R"({"path":"p","library":"l","design_path":"d"})").find("machine_uid"), std::string::npos);
  EXPECT_NE(decode(R"(["p","l","d"])").find("struct HierarchyRequest with 4 elements"), std::string::npos);
  EXPECT_NE(decode("7").find("struct HierarchyRequest"), std::string::npos);
}

// The operation from a project on disk, through the application core.
TEST(HierarchyBinding, OperationBindsAProjectsDrawing) {
  project::testing::TempTree tree;
  // Both sections use the library name "lib", one for the folder of HDL sources and one for the
  // folder of drawings. That shared name is how a drawing and its source come to belong together.
  tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  tree.write("proj/lib/hdl/m.sv", kMachine);
  // The entity_name variable ties the drawing to module m, and the shared composite hierarchy is
  // placed inside the surrounding StateMachine model.
  tree.write("proj/lib/hds/m/fsm.sm",
             "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
             "      (vvPair variable \"entity_name\" value \"m\")\n    ]\n  )\n" +
                 kComposite + "\n)\n");
  ApplicationCore core;
  // The object is left open on purpose: each request below appends its own machine_uid, or just
  // the closing brace.
  const std::string base = R"({"op":"designer-fsm-hierarchy","path":")" + tree.path("proj/p.hdp") +
                           R"(","library":"lib","design_path":"lib/hds/m/fsm.sm")";
  auto reply = json::parse(core.request(base + R"(,"machine_uid":"kid"})"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply.value().find("ok")->as_bool(), true) << text(reply.value());
  const json::Value& result = *reply.value().find("result");
  // Both paths come back relative to the folder of the project file, although the request gave the
  // project's full path.
  EXPECT_EQ(result.find("source_path")->as_string(), "lib/hdl/m.sv");
  EXPECT_EQ(result.find("design_path")->as_string(), "lib/hds/m/fsm.sm");
  const json::Value& binding = *result.find("binding");
  EXPECT_EQ(binding.find("root_machine")->as_string(), "root");
  EXPECT_EQ(binding.find("selected_machine")->as_string(), "kid");
  EXPECT_EQ(binding.find("groups")->as_array().size(), 2u);
  EXPECT_EQ(binding.find("states")->as_array().size(), 2u);
  // Errors of decoding and of binding reach the caller in the same reply form, with the message
  // unchanged.
  EXPECT_EQ(core.request(base + "}"), R"({"error":"missing field `machine_uid`","ok":false})");
  EXPECT_EQ(core.request(base + R"(,"machine_uid":"zz"})"),
            R"({"error":"The selected native diagram is missing or ambiguous.","ok":false})");
}

}  // namespace
}  // namespace hdl_app::designer::hierarchy
