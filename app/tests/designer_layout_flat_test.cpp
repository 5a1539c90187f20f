// The flat machine import from a project written by hand: states, routes and their retained
// faults, the refusals that end it, and a second import over its own result.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/layout/flat.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"

namespace hdl_app::designer::layout {
namespace {

using hdl_engine::lexer::Language;
using project::testing::TempTree;
using testing::Hdl;

// The drawings below use this machine's own names: its states are IDLE and RUN, one of its routes
// carries the condition "start", and its state variable is called "state". A drawing with other
// names would no longer match it.
const std::string kMachine = testing::kStartStop;

// A flat diagram "sm" bound to `entity` with the given elements.
std::string drawing(const std::string& entity, const std::string& elements) {
  // Ids 90 and 91 belong to the design and its diagram, so `elements` has to number its objects
  // differently. An "&" refers to the object declared with the same number after "*".
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
         "      (vvPair variable \"entity_name\" value \"" +
         entity + "\")\n    ]\n  )\n  *90 (Design topDiagram &91)\n  *91 (StateDiagram uid \"sm\" children [\n" +
         elements + "\n  ])\n)\n";
}

// `xt` is the bounding box as left, top, right, bottom. `extra` is spliced in right after it,
// inside the shape's parentheses, so it adds attributes to the shape and not to the state.
std::string state(const std::string& id, const std::string& uid, const std::string& name, const std::string& xt,
                  const std::string& extra = "") {
  return "    *" + id + " (State uid \"" + uid + "\" name (Text st \"" + name + "\") shape (Circle xt \"" + xt + "\"" +
         extra + "))\n";
}

// IDLE and RUN, the route on start and the route back.
std::string two_states(const std::string& back_points = "\"120,40\" \"70,60\" \"20,40\"",
                       const std::string& idle_xt = "0,0,40,40", const std::string& idle_extra = "") {
  // Children are written in the order IDLE, RUN, "go", "back", which gives them the positions 0 to
  // 3 that the retained entries refer to. `back_points` lands unescaped between the brackets of
  // the point list.
  return state("1", "idle", "IDLE", idle_xt, idle_extra) + state("2", "run", "RUN", "100,0,140,40") +
         "    *3 (Transition uid \"go\" start &1 end &2 cond (Text st \"start\") shape (Spline pts [\"40,20\" \"70,10\" "
         "\"100,20\"]))\n"
         "    *4 (Transition uid \"back\" start &2 end &1 cond (Text st \"stop\") shape (Spline pts [" + back_points + "]))\n";
}

class LayoutFlat : public ::testing::Test {
 protected:
  LayoutFlat() { tree_.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n"); }

  Request request(double scale = 1, std::pair<double, double> origin = {0, 0}) const {
    return Request{tree_.path("proj/p.hdp"), "lib", "lib/hds/m/fsm.sm", "sm", scale, origin};
  }
  // Only the named HDL file is overwritten. A file written earlier under another name stays in the
  // library and may declare the same unit again.
  void project(const std::string& hdl, const std::string& elements, const std::string& file = "m.sv",
               const std::string& entity = "m") const {
    tree_.write("proj/lib/hdl/" + file, hdl);
    tree_.write("proj/lib/hds/m/fsm.sm", drawing(entity, elements));
  }
  // Success is turned into the word "prepared", so one comparison covers both outcomes and a
  // failed check shows the sentence that came back.
  std::string error(const Request& r) const {
    auto prepared = prepare_flat(r);
    return prepared ? "prepared" : prepared.error();
  }

  TempTree tree_;
};

TEST_F(LayoutFlat, ImportsStatesAndRoutesAndMeetsItselfAgain) {
  project(kMachine, two_states());
  auto prepared = prepare_flat(request(1, {10, 20}));
  ASSERT_TRUE(prepared) << prepared.error();
  const PreparedLayout& p = prepared.value();
  EXPECT_EQ(p.state, "state");
  // Two states followed by two routes, so index 2 is the first route.
  ASSERT_EQ(p.objects.size(), 4u);
  for (const LayoutObject& o : p.objects) EXPECT_EQ(o.status, "prepared") << o.name;
  EXPECT_EQ(p.objects[2].kind, "Transition");
  // Even a complete import retains one entry that belongs to no element. The tests with retained
  // elements therefore expect one entry more than the elements they name.
  ASSERT_EQ(p.retained.size(), 1u);
  EXPECT_EQ(p.retained.back().element, std::nullopt);
  // Together with the next check this shows that the layout is added without touching the HDL
  // itself: the text differs, yet its tokens compare equal.
  EXPECT_TRUE(same_tokens(token_signature(p.source_before, Language::sv), token_signature(p.source_after, Language::sv)));
  EXPECT_NE(p.source_before, p.source_after);

  const Hdl after(p.source_after);
  ASSERT_TRUE(after.node("IDLE").presentation);
  // IDLE's box 0,0,40,40 has its centre at (20, 20). With scale 1 and origin (10, 20) it is placed
  // at (30, 40).
  EXPECT_EQ(after.node("IDLE").presentation->x, 30.0);
  EXPECT_EQ(after.node("IDLE").presentation->y, 40.0);
  EXPECT_TRUE(after.edge("start").presentation);

  // Over its own result nothing more is prepared.
  auto again = prepare_flat(request(1, {10, 20}), p.source_after);
  // Scale and origin must be those of the first import. Others would give other coordinates, and
  // the states would no longer match the layout already stored.
  ASSERT_TRUE(again) << again.error();
  for (const LayoutObject& o : again.value().objects) EXPECT_EQ(o.status, "already-matched") << o.name;
  EXPECT_EQ(again.value().source_after, p.source_after);
}

// IDLE's ellipse has its centre at (20, 20) and a radius of 20. The route back ends at (41.2, 20),
// which is 21.2 from the centre, or 1.06 radii.
TEST_F(LayoutFlat, ARouteThatMissesItsStateIsRetainedAndTheRestImports) {
  // The route back ends 6 % outside IDLE's ellipse.
  // An entry point and a route from it stay in the drawing with their own sentences.
  project(kMachine, two_states("\"120,40\" \"41.2,20\"") +
                        "    *5 (EntryPoint uid \"e\" shape (Circle xt \"0,100,10,110\"))\n"
                        "    *6 (Transition uid \"in\" start &5 end &1 shape (Spline pts [\"5,100\" \"20,40\"]))\n"
                        "    *7 (Transition uid \"out\" start &2 end &5 shape (Spline pts [\"120,40\" \"5,100\"]))\n");
  auto prepared = prepare_flat(request());
  ASSERT_TRUE(prepared) << prepared.error();
  // IDLE, RUN and the route on start; a retained element does not appear among the objects.
  ASSERT_EQ(prepared.value().objects.size(), 3u);
  const std::vector<Retained>& retained = prepared.value().retained;
  ASSERT_EQ(retained.size(), 5u);
  // Elements are counted from zero among the diagram's children: the route back is 3, the entry
  // point 4, "in" 5 and "out" 6.
  EXPECT_EQ(retained[0].element, 3u);
  EXPECT_EQ(retained[0].reason, "A native route endpoint does not attach to its state boundary.");
  EXPECT_EQ(retained[1].element, 4u);
  EXPECT_EQ(retained[1].reason, "Native context-marker geometry is retained; context still comes from HDL.");
  EXPECT_EQ(retained[2].element, 5u);
  EXPECT_EQ(retained[2].reason, "The native route starts at a context marker or an unbound state.");
  EXPECT_EQ(retained[3].element, 6u);
  EXPECT_EQ(retained[3].reason, "The native route ends at a context marker or an unbound state.");
}

TEST_F(LayoutFlat, RotatedRoutesAreRetainedAndRotatedStatesRefused) {
  // The argument closes the point list early, gives the spline a rotation and opens a dummy list
  // "x", which the bracket written by two_states then closes.
  project(kMachine, two_states("\"120,40\" \"70,60\" \"20,40\"] ro \"90\" x [\"1\""));
  auto prepared = prepare_flat(request());
  ASSERT_TRUE(prepared) << prepared.error();
  // The rotated route and the entry without an element.
  ASSERT_EQ(prepared.value().retained.size(), 2u);
  EXPECT_EQ(prepared.value().retained[0].reason, "Rotated native shapes are retained without conversion.");
  // The same attribute on a state ends the whole preparation, while on a route it costs only that
  // route.
  project(kMachine, two_states("\"120,40\" \"70,60\" \"20,40\"", "0,0,40,40", " ro \"90\""));
  EXPECT_EQ(error(request()), "Rotated native shapes are retained without conversion.");
}

TEST_F(LayoutFlat, RefusalsEndThePreparation) {
  const std::string vhdl =
      "entity m is\n  port (clk : in bit);\nend entity m;\narchitecture rtl of m is\n"
      "  type st_t is (IDLE, RUN);\n  signal state : st_t;\nbegin\n  process (clk)\n  begin\n"
      "    if clk'event and clk = '1' then\n      case state is\n        when IDLE => state <= RUN;\n"
      "        when RUN => state <= IDLE;\n      end case;\n    end if;\n  end process;\nend architecture rtl;\n";
  // The two names differ only in case. VHDL takes them for one name and SystemVerilog for two, so
  // the same drawing is refused for one language and prepared for the other.
  const std::string idle_and_idle = state("1", "a", "IDLE", "0,0,40,40") + state("2", "b", "idle", "100,0,140,40");
  project(vhdl, idle_and_idle, "m.vhd");
  EXPECT_EQ(error(request()), "The native machine has duplicate state names.");
  // With this file emptied, m.sv is left as the only file that declares m.
  tree_.write("proj/lib/hdl/m.vhd", "");
  const std::string sv_two =
      "module m(input logic clk);\n  typedef enum logic {IDLE, idle} st_t;\n  st_t state;\n"
      "  always_ff @(posedge clk)\n    case (state)\n      IDLE: state <= idle;\n      idle: state <= IDLE;\n"
      "    endcase\nendmodule\n";
  project(sv_two, idle_and_idle);
  EXPECT_EQ(error(request()), "prepared");

  project(kMachine, two_states());
  const double inf = std::numeric_limits<double>::infinity();
  // Each request breaks one rule alone: the scale must be positive and finite, and both origin
  // coordinates must be finite.
  for (const Request& r : {request(0), request(-1), request(inf), request(1, {inf, 0}), request(1, {0, -inf})})
    EXPECT_EQ(error(r), kPlacementSentence);
  Request other = request();
  other.machine_uid = "none";
  EXPECT_EQ(error(other), "The selected native machine is missing or ambiguous.");

  // The HDL machine also has RUN, so a drawing of IDLE alone does not cover its state set.
  project(kMachine, state("1", "idle", "IDLE", "0,0,40,40"));
  EXPECT_EQ(error(request()), "The native state set does not identify one complete HDL state machine.");
  project(kMachine, "    (Transition uid \"t\")\n");
  EXPECT_EQ(error(request()), "The native machine has no named states.");
  // The names differ here, but both states carry the uid "x".
  project(kMachine, state("1", "x", "IDLE", "0,0,40,40") + state("2", "x", "RUN", "100,0,140,40"));
  EXPECT_EQ(error(request()), "The native machine has duplicate object identities.");

  // A state whose HDL node carries another layout: here a centre of two decimals, which the
  // stored metadata keeps at one.
  project(kMachine, two_states("\"120,40\" \"70,60\" \"20,40\"", "0,0,40.5,40"));
  // The box is 40.5 wide, so its centre lies at 20.25, and scale 0.5 takes that to 10.125. The
  // second import computes the full value again and finds the rounded one in the source, which
  // counts as a different layout.
  auto first = prepare_flat(request(0.5));
  ASSERT_TRUE(first) << first.error();
  auto second = prepare_flat(request(0.5), first.value().source_after);
  EXPECT_EQ(second ? "prepared" : second.error(),
            "An HDL object already has a different layout. Existing presentation was not overwritten.");
}

TEST_F(LayoutFlat, OneCallInspectsTheProjectAndReadsTheDrawingOnce) {
  project(kMachine, two_states());
  LoadSession session;
  auto first = prepare_flat(session, request());
  ASSERT_TRUE(first) << first.error();
  // Later loads of the call see the project and drawing as they were, their HDL text anew.
  tree_.write("proj/lib/hds/m/fsm.sm", "broken");
  tree_.write("proj/lib/hdl/other.sv", "module other;\nendmodule\n");
  // Reading the drawing again would fail here, since the file now holds only "broken". The result
  // of the first import is passed as the HDL text.
  auto second = prepare_flat(session, request(), first.value().source_after);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.value().native_bytes, first.value().native_bytes);
  for (const LayoutObject& o : second.value().objects) EXPECT_EQ(o.status, "already-matched") << o.name;
  // Two preparations, one inspection: the second took the project from the session.
  EXPECT_EQ(session.inspections(), 1);
  EXPECT_NE(error(request()), "prepared");  // a new call reads the files as they are now
}

TEST(LayoutFlatEdits, EditsThatOnlyTouchOverlap) {
  using hdl_engine::presentation::SourceEdit;
  const std::string overlap = "Imported presentation edits overlap; no source was changed.";
  std::vector<SourceEdit> apart{{{10, 12}, "b"}, {{0, 4}, "a"}};
  // On success sort_apart returns nothing and leaves the vector sorted by position; the edits were
  // given in reverse order.
  EXPECT_EQ(sort_apart(apart), std::nullopt);
  EXPECT_EQ(apart.front().text, "a");
  // The spans share no byte, since the first ends at 4 where the second starts, and are still
  // refused.
  std::vector<SourceEdit> touching{{{0, 4}, "a"}, {{4, 6}, "b"}};
  EXPECT_EQ(sort_apart(touching), overlap);
  // Two insertions at one position: nothing in the edits says which text comes first.
  std::vector<SourceEdit> inserted{{{4, 4}, "a"}, {{4, 4}, "b"}};
  EXPECT_EQ(sort_apart(inserted), overlap);
}

}  // namespace
}  // namespace hdl_app::designer::layout
