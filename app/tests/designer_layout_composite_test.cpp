// Composite machines: the boxes of composite states, the child diagrams' views and the two
// route rules, over a hand-written hierarchy and a three-state HDL machine.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/composite.hpp"
#include "app/tests/designer_layout_support.hpp"

namespace hdl_app::designer::layout {
namespace {

using testing::Drawing;
using testing::Hdl;
using testing::request;
namespace presentation = hdl_engine::presentation;

// The way from IDLE to RUN needs "start && enable", while the drawing says just "start". The child
// import has to bridge that difference; the other two transitions are unconditional.
const std::string kHdl =
    "module m(input logic clk, start, enable);\n"
    "  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n"
    "  st_t state;\n"
    "  always_ff @(posedge clk)\n"
    "    case (state)\n"
    "      IDLE: if (start && enable) state <= RUN;\n"
    "      RUN: state <= DONE;\n"
    "      DONE: state <= IDLE;\n"
    "    endcase\n"
    "endmodule\n";

// DONE at the top beside the composite state "work", whose child diagram holds IDLE and RUN,
// the route between them, and routes in from and out to an entry point.
std::string hierarchy_model(const std::string& composite_xt = "100,0,300,200",
                            const std::string& composite_name = "name (Text st \"work\")") {
  // A record written *n is referred to as &n, so the numbers must stay in step: the composite
  // state *2 owns the diagram *92 through childDiagram. An empty composite_name leaves the whole
  // name field out.
  return "*90 (Design uid \"d\" name (Text st \"ctl\") topDiagram &91)\n"
         "*91 (StateDiagram uid \"root\" children [\n"
         "  *1 (State uid \"done\" name (Text st \"DONE\") shape (Circle xt \"0,0,40,40\"))\n"
         "  *2 (CompositeState uid \"work\" " + composite_name + " shape (Rectangle xt \"" + composite_xt +
         "\") childDiagram &92)\n])\n"
         "*92 (StateDiagram uid \"kid\" children [\n"
         "  *3 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
         "  *4 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
         "  *5 (Transition uid \"go\" start &3 end &4 cond (Text st \"start\") shape (Spline pts [\"40,20\" \"70,10\" \"100,20\"]))\n"
         "  *6 (Transition uid \"in\" start &7 end &4 shape (Spline pts [\"5,100\" \"100,20\"]))\n"
         "  *7 (EntryPoint uid \"entry\" shape (Circle xt \"0,100,10,110\"))\n"
         "  *8 (Transition uid \"out\" start &4 end &7 shape (Spline pts [\"120,40\" \"5,100\"]))\n"
         "])";
}

// Binds the hierarchy below "root" to the whole HDL text. A function that returns a value cannot
// use ASSERT, so a failure is recorded and an empty binding returned, and the caller goes on
// without groups.
hierarchy::Binding bind(const Drawing& drawing, const Hdl& hdl) {
  auto b = hierarchy::bind_loaded(drawing.inspection(), hdl.facts(), {0, hdl.text().size()}, "root");
  EXPECT_TRUE(b) << (b ? "" : b.error());
  return b ? b.value() : hierarchy::Binding{};
}

// Finds a diagram's position by its uid, since import_child_diagram takes an index. An unknown uid
// fails the test and gives 0, so the caller still gets a number to go on with.
std::uint64_t machine(const Drawing& drawing, std::string_view uid) {
  const auto& list = drawing.inspection().machines;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].uid == uid) return i;
  ADD_FAILURE() << "no machine " << uid;
  return 0;
}

// The limits apply to the box after scaling, and to both directions: the last case is wide enough
// but 159 * 0.1 = 15.9 high.
TEST(LayoutComposite, GroupBoxesStayWithinTheWorldRange) {
  const Hdl hdl(kHdl);
  // At scale 0.1 the composite state is 15.9, 16, 10000 and 10000.1 units wide.
  const struct {
    const char* xt;
    bool accepted;
  } cases[] = {{"0,0,159,200", false}, {"0,0,160,200", true}, {"0,0,100000,200", true}, {"0,0,100001,200", false},
               {"0,0,200,159", false}};
  for (const auto& c : cases) {
    const Drawing drawing(hierarchy_model(c.xt));
    auto layouts = group_layouts(bind(drawing, hdl).groups, drawing.inspection(), request(0.1, {10, 20}, "root"));
    if (!c.accepted) {
      // If the layout succeeds against expectation, the words "laid out" take part in the
      // comparison. It then fails with a clear message and does not ask a successful result for
      // its error.
      EXPECT_EQ(layouts ? "laid out" : layouts.error(), "Composite group bounds are outside the supported world range.")
          << c.xt;
      continue;
    }
    ASSERT_TRUE(layouts) << c.xt << ": " << layouts.error();
    ASSERT_EQ(layouts.value().size(), 1u);
    // The box is stored under the uid of the child diagram and not under that of the composite
    // state.
    const presentation::FsmGroupLayout& box = layouts.value().at("kid");
    EXPECT_EQ(box.name, "work");
    EXPECT_EQ(box.parent, "root");
    // The members are the ids of the HDL nodes bound inside the child diagram. DONE lies beside
    // the composite state and is not among them.
    EXPECT_EQ(box.members, (std::vector<std::string>{std::string(hdl.node("IDLE").id.view()),
                                                      std::string(hdl.node("RUN").id.view())}));
    EXPECT_DOUBLE_EQ(box.height, 20.0);
    // The centre is at 200 / 2 * 0.1 = 10, and the requested offset of 20 is added after scaling.
    EXPECT_DOUBLE_EQ(box.y, 10.0 + 20.0);
    EXPECT_EQ(box.shape, "Rectangle");
  }
  // Without a name the group is called by its kind.
  const Drawing unnamed(hierarchy_model("100,0,300,200", ""));
  auto layouts = group_layouts(bind(unnamed, hdl).groups, unnamed.inspection(), request(1, {0, 0}, "root"));
  ASSERT_TRUE(layouts) << layouts.error();
  EXPECT_EQ(layouts.value().at("kid").name, "Composite state");
  // x is a centre too: the box runs from 100 to 300, and with scale 1 and no offset its middle is
  // 200.
  EXPECT_DOUBLE_EQ(layouts.value().at("kid").x, 200.0);
}

// Writing group layouts may be repeated but must not replace different ones. The written text is
// read back each time, so the checks cover storing as well as comparing.
TEST(LayoutComposite, GroupLayoutsWrittenTwiceAreEqualAndDifferentOnesStay) {
  const Hdl hdl(kHdl);
  const Drawing drawing(hierarchy_model());
  const Request r = request(1, {0, 0}, "root");
  auto layouts = group_layouts(bind(drawing, hdl).groups, drawing.inspection(), r);
  ASSERT_TRUE(layouts) << layouts.error();
  std::vector<presentation::SourceEdit> edits;
  ASSERT_EQ(write_group_layouts(hdl.facts(), hdl.fsm(), "root", layouts.value(), edits), std::nullopt);
  ASSERT_FALSE(edits.empty());
  const Hdl once(hdl.applied(edits));
  ASSERT_TRUE(once.fsm().fsm->presentation);
  EXPECT_EQ(once.fsm().fsm->presentation->fsm_groups, layouts.value());
  // Again over the written text: the same layouts are written unchanged.
  std::vector<presentation::SourceEdit> again;
  // The facts and the machine must come from the text that already holds the layouts, or the
  // existing ones would not be seen.
  ASSERT_EQ(write_group_layouts(once.facts(), once.fsm(), "root", layouts.value(), again), std::nullopt);
  EXPECT_EQ(Hdl(once.applied(again)).fsm().fsm->presentation->fsm_groups, layouts.value());
  // Different layouts are refused and nothing is appended.
  GroupLayouts moved = layouts.value();
  // A shift by one unit is enough to count as a different layout.
  moved.at("kid").x += 1;
  std::vector<presentation::SourceEdit> refused;
  EXPECT_EQ(write_group_layouts(once.facts(), once.fsm(), "root", moved, refused),
            "The FSM already has a different composite group layout; existing presentation was not overwritten.");
  EXPECT_TRUE(refused.empty());
  // With no groups there is nothing to store: the call succeeds and adds no edit.
  EXPECT_EQ(write_group_layouts(hdl.facts(), hdl.fsm(), "root", {}, refused), std::nullopt);
  EXPECT_TRUE(refused.empty());
}

// The child's states and routes are stored in a view of their own under the uid of the diagram. A
// route is imported when both of its ends are bound states and its drawn condition is contained in
// that of one transition.
TEST(LayoutComposite, ChildDiagramImportsItsStatesAndItsRoutesByContainedCondition) {
  const Hdl hdl(kHdl);
  const Drawing drawing(hierarchy_model("100,0,300,200", ""));
  auto child = import_child_diagram(hdl.facts(), drawing.document(), drawing.inspection(), hdl.fsm(),
                                    machine(drawing, "kid"), request(1, {0, 0}, "root"));
  ASSERT_TRUE(child) << child.error();
  const ChildImport& c = child.value();
  // The objects are the two states followed by the route "go".
  ASSERT_EQ(c.objects.size(), 3u);
  EXPECT_EQ(c.objects[0].name, "IDLE");
  EXPECT_EQ(c.objects[2].kind, "Transition");
  // The object takes the label from the HDL, "start && enable", and not the shorter text of the
  // drawing.
  EXPECT_EQ(c.objects[2].name, hdl.edge("start && enable").label);
  // "in" starts at the entry point and "out" ends there. An entry point is no state of the
  // machine, so neither route has a transition to be matched with.
  ASSERT_EQ(c.retained.size(), 2u);
  EXPECT_EQ(c.retained[0].element, drawing.index("in"));
  EXPECT_EQ(c.retained[0].reason, "The child route starts at a context marker or an unbound leaf.");
  EXPECT_EQ(c.retained[1].element, drawing.index("out"));
  EXPECT_EQ(c.retained[1].reason, "The child route ends at a context marker or an unbound leaf.");

  const Hdl after(hdl.applied(c.edits));
  const auto& children = after.fsm().fsm->presentation->fsm_children;
  ASSERT_TRUE(children);
  const presentation::FsmChildView& view = children->at("kid");
  EXPECT_EQ(view.name, "kid");  // the owner has no name: the diagram's uid
  EXPECT_EQ(view.parent_machine, "root");
  EXPECT_EQ(view.state, "state");
  EXPECT_EQ(view.nodes.size(), 2u);
  // Routes are stored under the id of the HDL transition, not under the uid of the drawn one.
  EXPECT_EQ(view.edges.count(std::string(hdl.edge("start && enable").id.view())), 1u);

  // The child rule wants the drawn condition as one run of the source's.
  const Signature start = token_signature("start", hdl.facts().language);
  // The single token "start" is a run within "start && enable", so exactly one transition is
  // found.
  EXPECT_EQ(matching_child_transitions(hdl.fsm(), hdl.node("IDLE").id.view(), hdl.node("RUN").id.view(), start,
                                       hdl.facts().language)
                .size(),
            1u);
}

// matching_transitions chooses in steps: a sole transition between the two states wins outright,
// then an equal condition, then one that contains the drawn condition as a run.
TEST(LayoutComposite, FlatRoutesFindTheirTransitionAsACarefulReaderWould) {
  const Hdl hdl(testing::kGeneratedVhdl, hdl_engine::lexer::Language::vhdl);
  struct Case {
    const char* from;
    const char* to;
    const char* condition;
    const char* label;  // null: no one transition
  };
  // Traced for s_run to s_idle: "err = '1'" equals neither condition but is a run of the second,
  // so that one is taken. "go = '1'" occurs in neither, and an empty condition cannot tell them
  // apart. From s_idle to s_fault there is no transition at all.
  const Case cases[] = {
      // The one transition between two states, whatever either label says.
      {"s_idle", "s_run", "go = '1'", "(go = '1')"},
      {"s_idle", "s_run", "start", "(go = '1')"},
      {"s_idle", "s_idle", "", "not ((go = '1'))"},
      {"s_wait", "s_wait", "else", "not ((done = '1')) \xe2\x88\xa7 not ((abort = '1'))"},
      {"s_fault", "s_idle", "", "always"},
      // Among several, an equal condition first, parentheses around all of it not counting...
      {"s_run", "s_idle", "stop = '1'", "(stop = '1')"},
      {"s_run", "s_idle", "(STOP = '1')", "(stop = '1')"},
      {"s_run", "s_idle", "not ((stop = '1')) \xe2\x88\xa7 (err = '1')", "not ((stop = '1')) \xe2\x88\xa7 (err = '1')"},
      // ...then the condition as one run of the written one.
      {"s_run", "s_idle", "err = '1'", "not ((stop = '1')) \xe2\x88\xa7 (err = '1')"},
      {"s_wait", "s_fault", "abort = '1'", "not ((done = '1')) \xe2\x88\xa7 (abort = '1')"},
      {"s_run", "s_idle", "", nullptr},
      {"s_run", "s_idle", "go = '1'", nullptr},
      {"s_idle", "s_fault", "", nullptr},
  };
  for (const Case& c : cases) {
    const auto edges = matching_transitions(hdl.fsm(), hdl.node(c.from).id.view(), hdl.node(c.to).id.view(),
                                            token_signature(c.condition, hdl.facts().language), hdl.facts().language);
    if (!c.label) {
      // An undecided choice gives an empty list and not the several candidates, so a caller cannot
      // take a wrong one by using the first.
      EXPECT_TRUE(edges.empty()) << c.from << " " << c.to << " " << c.condition;
      continue;
    }
    ASSERT_EQ(edges.size(), 1u) << c.from << " " << c.to << " " << c.condition;
    // The label is compared and not just the count, since a wrong choice between two transitions
    // would also give one result.
    EXPECT_EQ(edges.front()->label, c.label) << c.from << " " << c.to << " " << c.condition;
  }
}

// A child diagram without routes is an ordinary case and is imported. Ambiguous states and a
// missing diagram end the import with an error, unlike a single unbound route, which is merely
// retained.
TEST(LayoutComposite, ChildDiagramWithoutRoutesAndItsFatalFaults) {
  const Hdl hdl(kHdl);
  const std::string model =
      "*90 (Design topDiagram &91)\n*91 (StateDiagram uid \"root\" children [\n"
      "  *1 (State uid \"done\" name (Text st \"DONE\") shape (Circle xt \"0,0,40,40\"))\n"
      "  *2 (CompositeState uid \"work\" name (Text st \"work\") shape (Rectangle xt \"100,0,300,200\") childDiagram &92)\n])\n"
      "*92 (StateDiagram uid \"kid\" children [\n"
      "  *3 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
      "  *4 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n])";
  const Drawing drawing(model);
  const Request r = request(1, {0, 0}, "root");
  auto child = import_child_diagram(hdl.facts(), drawing.document(), drawing.inspection(), hdl.fsm(),
                                    machine(drawing, "kid"), r);
  ASSERT_TRUE(child) << child.error();
  const Hdl after(hdl.applied(child.value().edits));
  const presentation::FsmChildView& view = after.fsm().fsm->presentation->fsm_children->at("kid");
  // The composite state has a name here, and it takes precedence over the uid "kid".
  EXPECT_EQ(view.name, "work");
  EXPECT_EQ(view.nodes.size(), 2u);
  // The machine does have a transition from IDLE to RUN, but the view lists routes that were
  // drawn.
  EXPECT_TRUE(view.edges.empty());

  // Two states of one native reference.
  DocumentInspection shared = drawing.inspection();
  // The change is made in a copy of the inspection. Both states now carry one reference, so it no
  // longer says which of them is meant.
  shared.elements[drawing.index("run")].reference = shared.elements[drawing.index("idle")].reference;
  auto twice = import_child_diagram(hdl.facts(), drawing.document(), shared, hdl.fsm(), machine(drawing, "kid"), r);
  EXPECT_EQ(twice ? "imported" : twice.error(), "Composite child state references are ambiguous.");
  // The index 99 lies beyond the list of diagrams and must give an error instead of a read past
  // its end.
  auto missing = import_child_diagram(hdl.facts(), drawing.document(), drawing.inspection(), hdl.fsm(), 99, r);
  EXPECT_EQ(missing ? "imported" : missing.error(), "The composite child diagram is missing.");
}

}  // namespace
}  // namespace hdl_app::designer::layout
