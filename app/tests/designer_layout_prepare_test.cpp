// The state-machine layout preparation through "designer-fsm-prepare", over projects written by
// hand: flat machines in either language, a composite hierarchy and nested machines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/designer/layout/flat.hpp"
#include "app/designer/layout/prepare.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_app::designer::layout {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::lexer::Language;
using project::testing::TempTree;
using testing::Hdl;

const std::string kSv = testing::kStartStop;
// The VHDL counterpart of the machine above. Its conditions are comparisons, so the drawing has to
// say "start = '1'" where the SystemVerilog one says "start".
const std::string kVhdl =
    "entity m is\n  port (clk, start, stop : in bit);\nend entity m;\n"
    "architecture rtl of m is\n  type st_t is (IDLE, RUN);\n  signal state : st_t;\nbegin\n"
    "  process (clk)\n  begin\n    if rising_edge(clk) then\n      case state is\n"
    "        when IDLE => if start = '1' then state <= RUN; end if;\n"
    "        when RUN => if stop = '1' then state <= IDLE; end if;\n"
    "      end case;\n    end if;\n  end process;\nend architecture rtl;\n";

// The entity name is fixed, so the HDL of every test here has to declare a unit called m.
std::string drawing(const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
         "      (vvPair variable \"entity_name\" value \"m\")\n    ]\n  )\n" + body + "\n)\n";
}

// `go` and `back` are the condition texts of the two routes, written the way the HDL under test
// writes them.
std::string flat_drawing(const std::string& go, const std::string& back) {
  return drawing(
      "*90 (Design topDiagram &91)\n*91 (StateDiagram uid \"sm\" children [\n"
      "  *1 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
      "  *2 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
      "  *3 (Transition uid \"go\" start &1 end &2 cond (Text st \"" + go +
      "\") shape (Spline pts [\"40,20\" \"70,10\" \"100,20\"]))\n"
      "  *4 (Transition uid \"back\" start &2 end &1 cond (Text st \"" + back +
      "\") shape (Spline pts [\"120,40\" \"70,60\" \"20,40\"]))\n])");
}

class LayoutPrepare : public ::testing::Test {
 protected:
  LayoutPrepare() { tree_.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n"); }

  // `placement` is raw JSON that becomes the last members of the request. A test can thus send a
  // bad scale or leave out the origin.
  std::string op(const std::string& uid, const std::string& placement = R"("world_scale":1,"world_origin":[10,20])") {
    return R"({"op":"designer-fsm-prepare","path":")" + tree_.path("proj/p.hdp") +
           R"(","library":"lib","design_path":"lib/hds/m/fsm.sm","machine_uid":")" + uid + "\"," + placement + "}";
  }
  // Goes straight to prepare() with scale 1 and origin (0, 0), while op() defaults to origin (10,
  // 20). Mixing the two over one source gives different coordinates.
  Request request(const std::string& uid) const {
    return Request{tree_.path("proj/p.hdp"), "lib", "lib/hds/m/fsm.sm", uid, 1, {0, 0}};
  }

  TempTree tree_;
  ApplicationCore core_;
};

TEST_F(LayoutPrepare, FlatMachineInEitherLanguageAndAgainOverItsResult) {
  const struct {
    std::string file, hdl, go, back;
    Language language;
    std::string idle, run;  // the state labels as the engine shows them
  } cases[] = {{"m.sv", kSv, "start", "stop", Language::sv, "IDLE", "RUN"},
               {"m.vhd", kVhdl, "start = '1'", "stop = '1'", Language::vhdl, "idle", "run"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both files are emptied first. Otherwise m.sv from the first round would declare m next to
    // m.vhd in the second.
    tree_.write("proj/lib/hdl/m.sv", "");
    tree_.write("proj/lib/hdl/m.vhd", "");
    tree_.write("proj/lib/hdl/" + c.file, c.hdl);
    tree_.write("proj/lib/hds/m/fsm.sm", flat_drawing(c.go, c.back));
    auto reply = json::parse(core_.request(op("sm")));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply.value().find("ok")->as_bool()) << reply.value().find("error")->as_string();
    const json::Value& result = *reply.value().find("result");
    const std::string before = result.find("source_before")->as_string();
    const std::string after = result.find("source_after")->as_string();
    EXPECT_EQ(before, c.hdl);
    EXPECT_NE(after, before);
    // The layout changed the text but not the tokens, so the HDL keeps its meaning.
    EXPECT_TRUE(same_tokens(token_signature(before, c.language), token_signature(after, c.language)));
    EXPECT_EQ(result.find("objects")->as_array().size(), 4u);

    const Hdl derived(after, c.language);

    ASSERT_TRUE(derived.node(c.idle).presentation);
    // The centre (20, 20) moved by the origin (10, 20) gives (30, 40). RUN's centre is (120, 20),
    // so its y is 40 too.
    EXPECT_EQ(derived.node(c.idle).presentation->x, 30.0);
    EXPECT_EQ(derived.node(c.run).presentation->y, 40.0);
    for (const auto& edge : derived.fsm().edges) EXPECT_TRUE(edge.presentation) << edge.label;
    // The route on start keeps its one inner point and leaves IDLE to the right, into RUN from the left.
    const auto& first = derived.fsm().edges.front();
    ASSERT_EQ(first.from, derived.node(c.idle).id);
    const auto& go = first.presentation;
    // Points and anchors are both optional and are dereferenced below, so their absence has to
    // stop the test here.
    ASSERT_TRUE(go && go->points && go->anchors);
    // The drawn route is (40, 20), (70, 10), (100, 20). Its two ends become anchors, and the inner
    // point moves by the origin to (80, 30).
    EXPECT_EQ(*go->points, (std::vector<std::pair<double, double>>{{80, 30}}));
    // An anchor is the end's offset from the state's centre in radii. For IDLE that is (40 - 20) /
    // 20 = 1 and (20 - 20) / 20 = 0; for RUN, (100 - 120) / 20 = -1.
    EXPECT_EQ(go->anchors->at(0), std::make_pair(1.0, 0.0));
    EXPECT_EQ(go->anchors->at(1), std::make_pair(-1.0, 0.0));

    // This time the result replaces the project's file, so the second run reads the stored layout
    // from disk.
    tree_.write("proj/lib/hdl/" + c.file, after);
    auto again = json::parse(core_.request(op("sm")));
    ASSERT_TRUE(again.value().find("ok")->as_bool()) << again.value().find("error")->as_string();
    for (const json::Value& o : again.value().find("result")->find("objects")->as_array())
      EXPECT_EQ(o.find("status")->as_string(), "already-matched");
  }
}

TEST_F(LayoutPrepare, SymbolsAndPlacementsAreCheckedFirst) {
  // A symbol goes to the symbol import, whose own scale check answers in its own words.
  EXPECT_EQ(core_.request(op("shape:7", R"("world_scale":0)")),
            R"({"error":"Provide a positive finite drawing scale and origin.","ok":false})");
  // This test writes neither HDL nor a drawing, so the answer also shows that the placement is
  // checked before either is needed.
  EXPECT_EQ(core_.request(op("sm", R"("world_scale":0)")),
            R"({"error":"Provide a positive finite scale and finite world origin.","ok":false})");
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no notation for infinity or NaN, so these values are handed to prepare() directly
  // instead of through a request string.
  for (const auto& [scale, origin] : std::vector<std::pair<double, std::pair<double, double>>>{
           {-1, {0, 0}}, {inf, {0, 0}}, {1, {inf, 0}}, {1, {0, std::nan("")}}}) {
    Request r = request("sm");
    r.world_scale = scale;
    r.world_origin = origin;
    auto prepared = prepare(r);
    EXPECT_EQ(prepared ? "prepared" : prepared.error(), kPlacementSentence) << scale;
  }
}

// The HDL knows three plain states and no hierarchy. Its condition from IDLE to RUN is longer than
// the "start" in the drawing, and the route is still taken into the child view.
const std::string kComposite =
    "module m(input logic clk, start, enable);\n"
    "  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n  st_t state;\n"
    "  always_ff @(posedge clk)\n    case (state)\n"
    "      IDLE: if (start && enable) state <= RUN;\n      RUN: state <= DONE;\n      DONE: state <= IDLE;\n"
    "    endcase\nendmodule\n";

// DONE beside the composite state "work", whose diagram "kid" holds IDLE and RUN.
std::string composite_drawing() {
  // Only the drawing has "work": its childDiagram leads to diagram 92, which holds two of the
  // machine's three states. The full state set is therefore spread over both diagrams.
  return drawing("*90 (Design uid \"d\" name (Text st \"ctl\") topDiagram &91)\n"
                 "*91 (StateDiagram uid \"root\" children [\n"
                 "  *1 (State uid \"done\" name (Text st \"DONE\") shape (Circle xt \"0,0,40,40\"))\n"
                 "  *2 (CompositeState uid \"work\" name (Text st \"work\") shape (Rectangle xt \"100,0,300,200\") "
                 "childDiagram &92)\n])\n"
                 "*92 (StateDiagram uid \"kid\" children [\n"
                 "  *3 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
                 "  *4 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
                 "  *5 (Transition uid \"go\" start &3 end &4 cond (Text st \"start\") shape (Spline pts "
                 "[\"40,20\" \"70,10\" \"100,20\"]))\n])");
}

TEST_F(LayoutPrepare, CompositeHierarchyWritesItsGroupsAndChildren) {
  tree_.write("proj/lib/hdl/m.sv", kComposite);
  tree_.write("proj/lib/hds/m/fsm.sm", composite_drawing());
  // Without an origin the request falls back to (0, 0), the same placement that request() uses for
  // the second import below.
  auto reply = json::parse(core_.request(op("root", R"("world_scale":1)")));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply.value().find("ok")->as_bool()) << reply.value().find("error")->as_string();
  const std::string after = reply.value().find("result")->find("source_after")->as_string();
  const Hdl derived(after);
  const auto& machine = derived.fsm().fsm->presentation;
  ASSERT_TRUE(machine);
  ASSERT_TRUE(machine->fsm_groups);
  // Groups and child views are both keyed by the uid of the child diagram, "kid". The group's name
  // comes from the composite state that owns it.
  EXPECT_EQ(machine->fsm_groups->at("kid").name, "work");
  ASSERT_TRUE(machine->fsm_children);
  EXPECT_EQ(machine->fsm_children->at("kid").nodes.size(), 2u);
  EXPECT_EQ(machine->fsm_children->at("kid").edges.size(), 1u);
  // A second import meets equal layouts.
  tree_.write("proj/lib/hdl/m.sv", after);
  auto again = prepare(request("root"));
  ASSERT_TRUE(again) << again.error();
  // Nothing is added or rewritten, so the text stays the same byte for byte.
  EXPECT_EQ(again.value().source_after, after);
}

// The machine record may keep child views of other drawings, and each child's edit is checked
// alone: the import's own child view can push the merged record past what the engine reads.
TEST_F(LayoutPrepare, CompositeResultWhoseMergedMachineRecordIsUnreadableIsRefused) {
  const struct {
    // Child views stored before the import, which adds one more for "kid". From 127 the record
    // grows to 128 and is still read; from 128 it grows to 129 and the result is refused.
    std::size_t kept;
    std::string expected;
  } cases[] = {{127, "prepared"}, {128, "Imported metadata did not preserve valid, unchanged HDL behavior."}};
  tree_.write("proj/lib/hds/m/fsm.sm", composite_drawing());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    const Hdl plain(kComposite);
    hdl_engine::presentation::PresentationEdit kept;
    kept.graphic = "fsm:state";
    // The edit addresses the machine as a whole and not one state, so both spans are those of the
    // entire view.
    kept.graphic_span = kept.node_span = plain.fsm().span;
    kept.node = plain.fsm().title;
    kept.id = "machine";
    kept.presentation.fsm_children.emplace();
    for (std::size_t i = 0; i < c.kept; ++i) {
      hdl_engine::presentation::FsmChildView view;
      // These names never equal "kid", so the import has to add its view and cannot replace one of
      // them.
      view.machine_uid = view.name = "old" + std::to_string(i);
      view.state = "state";
      kept.presentation.fsm_children->emplace(view.machine_uid, std::move(view));
    }
    const ModuleFacts facts = plain.facts();
    // The old views are written by the engine's own preparation, so the source starts from
    // metadata in the form the engine stores.
    auto edits = hdl_engine::presentation::prepare(facts.tokens, *facts.views, facts.language, kept);
    ASSERT_TRUE(edits) << edits.error();
    const Hdl stored(plain.applied(edits.value()));
    ASSERT_TRUE(stored.fsm().fsm->presentation);
    // Confirms that the record can be read with 128 views as well. The later refusal thus comes
    // from the merged record and not from the starting source.
    ASSERT_EQ(stored.fsm().fsm->presentation->fsm_children->size(), c.kept);
    tree_.write("proj/lib/hdl/m.sv", stored.text());

    auto prepared = prepare(request("root"));
    EXPECT_EQ(prepared ? "prepared" : prepared.error(), c.expected);
    if (prepared) {
      const Hdl derived(prepared.value().source_after);
      EXPECT_EQ(derived.fsm().fsm->presentation->fsm_children->size(), c.kept + 1);
    }
  }
}

// P with two composite states whose diagrams draw two machines of their own.
std::string nested_drawing(const std::string& ka_extra) {
  // Uid and name are the same text, and the box is 40 wide and starts at `x`. Here `extra` goes
  // after the shape, so it belongs to the element itself, as childDiagram must.
  auto circle = [](const std::string& id, const std::string& kind, const std::string& name, int x,
                   const std::string& extra = "") {
    return "  *" + id + " (" + kind + " uid \"" + name + "\" name (Text st \"" + name + "\") shape (Circle xt \"" +
           std::to_string(x) + ",0," + std::to_string(x + 40) + ",40\")" + extra + ")\n";
  };
  // CA leads to diagram 92 and CB to 93. `ka_extra` is appended to the children of 92, where a
  // bare reference makes the diagram list another one as its child.
  return drawing("*90 (Design topDiagram &91)\n*91 (StateDiagram uid \"top\" children [\n" + circle("1", "State", "P", 0) +
                 circle("2", "CompositeState", "CA", 100, " childDiagram &92") +
                 circle("3", "CompositeState", "CB", 200, " childDiagram &93") + "])\n" +
                 "*92 (StateDiagram uid \"ka\" children [\n" + circle("4", "State", "A1", 0) +
                 circle("5", "State", "A2", 100) + ka_extra + "])\n" +
                 "*93 (StateDiagram uid \"kb\" children [\n" + circle("6", "State", "B1", 0) +
                 circle("7", "State", "B2", 100) + "])");
}

TEST_F(LayoutPrepare, NestedMachinesPrepareTheLastChildFirst) {
  // Three independent state variables share one module. The parent's states CA and CB bear the
  // names of the composite states, while A1, A2 and B1, B2 belong to machines of their own.
  tree_.write("proj/lib/hdl/m.sv",
              "module m(input logic clk, go);\n"
              "  typedef enum logic [1:0] {P, CA, CB} pt;\n  pt st;\n"
              "  typedef enum logic {A1, A2} at;\n  at sa;\n"
              "  typedef enum logic {B1, B2} bt;\n  bt sb;\n"
              "  always_ff @(posedge clk) case (st) P: if (go) st <= CA; CA: st <= CB; CB: st <= P; endcase\n"
              "  always_ff @(posedge clk) case (sa) A1: sa <= A2; A2: sa <= A1; endcase\n"
              "  always_ff @(posedge clk) case (sb) B1: sb <= B2; B2: sb <= B1; endcase\n"
              "endmodule\n");
  tree_.write("proj/lib/hds/m/fsm.sm", nested_drawing(""));
  auto prepared = prepare(request("top"));
  ASSERT_TRUE(prepared) << prepared.error();
  const PreparedLayout& p = prepared.value();
  std::vector<std::string> names;
  for (const LayoutObject& o : p.objects) names.push_back(o.name);
  // The parent's states come first, then those of the child listed last, "kb", and then those of
  // "ka".
  EXPECT_EQ(names, (std::vector<std::string>{"P", "CA", "CB", "B1", "B2", "A1", "A2"}));
  // Every edit addresses the first source.
  hdl_engine::presentation::compose::Composition composed(p.source_before);
  // The edits of all three machines apply together to the unchanged source. An edit whose offsets
  // counted from a child's intermediate text would miss its place here.
  ASSERT_EQ(composed.apply(p.edits), std::nullopt);
  EXPECT_EQ(composed.text(), p.source_after);
  const Hdl derived(p.source_after);
  for (const auto& view : derived.views())
    if (view.fsm) {
      // Covers parent and children alike: no state of any machine may be left without a position.
      for (const auto& node : view.nodes) EXPECT_TRUE(node.presentation) << node.label;
    }

  // A child also listed by its sibling is met twice. A child that lists its parent closes a
  // cycle of diagrams, which the drawing's inspection marks on every diagram of it: the
  // selected machine is refused before any child is visited.
  const struct {
    const char* extra;
    std::string sentence;
  } refusals[] = {
      {"  &93\n", "Nested state ownership is cyclic or shared."},
      {"  &91\n", "The native machine has nested, shared or unresolved ownership; its layout was not flattened."}};
  for (const auto& r : refusals) {
    // Only the drawing changes. The HDL is still the one that was prepared above, so the refusal
    // comes from the added reference.
    tree_.write("proj/lib/hds/m/fsm.sm", nested_drawing(r.extra));
    auto refused = prepare(request("top"));
    EXPECT_EQ(refused ? "prepared" : refused.error(), r.sentence) << r.extra;
  }
}

}  // namespace
}  // namespace hdl_app::designer::layout
