// Readers of native states, routes and labels, the element check and the attach step, over
// hand-written drawings and a small derived state machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/native.hpp"
#include "app/designer/layout/readers.hpp"
#include "app/tests/designer_layout_support.hpp"

namespace hdl_app::designer::layout {
namespace {

using hdl_engine::lexer::Language;
using hdl_engine::presentation::Presentation;
using testing::Drawing;
using testing::Hdl;
using testing::request;

// Two states and the routes between them; the class defaults colour every state and route
// line blue, RUN fills itself red and the route back draws its own green line.
const std::string kDrawing = R"(
  defaultState (State shape (Circle va (VaSet lineColor "0,0,65535")))
  defaultTransition (Transition shape (Spline va (VaSet lineColor "0,0,65535")))
  elements [
    *1 (State uid "idle" name (Text st "IDLE" xt "5,15,35,25" blo "5,23") shape (Circle xt "0,0,40,40"))
    *2 (State uid "run" name (Text st "RUN") shape (Circle xt "100,0,140,40" va (VaSet fg "65535,0,0")))
    *3 (Transition uid "go" start &1 end &2 cond (Text st "start") shape (Spline pts ["40,20" "70,10" "100,20"])
      tb (TB shape (Rectangle xt "50,0,90,20") actions (Text st "busy <= 1" xt "50,10,90,20")
        condition (Text st "start" xt "50,0,90,10" blo "50,8")))
    *4 (Transition uid "back" start &2 end &1 shape (Spline pts ["120,40" "70,60" "20,40"] va (VaSet lineColor "0,65535,0")))
  ])";

TEST(LayoutNative, IdentitiesNamesAndCoordinates) {
  // The uid is written byte by byte as two hex digits, so "ab" becomes 6162 and bytes that are not
  // printable still give plain text. The element index follows in decimal, and an empty uid leaves
  // nothing between the dashes.
  EXPECT_EQ(object_identity("ab", 7), "hds-6162-7");
  EXPECT_EQ(object_identity("", 0), "hds--0");
  EXPECT_EQ(object_identity("\xff\x01", 12), "hds-ff01-12");

  // A key keeps its case for SystemVerilog and is folded for VHDL, where identifiers ignore case.
  // same_name must give the same answer as comparing keys under that language.
  EXPECT_EQ(name_key("IdLe", Language::sv), "IdLe");
  EXPECT_EQ(name_key("IdLe", Language::vhdl), "idle");
  EXPECT_EQ(name_key("\xC3\x84Z", Language::vhdl), "\xC3\x84z");  // only A to Z fold
  EXPECT_TRUE(same_name("Run", "RUN", Language::vhdl));
  EXPECT_FALSE(same_name("Run", "RUN", Language::sv));

  const Request r = request(0.5, {10, -4});
  // A point is scaled first and then shifted: 4 × 0.5 + 10 = 12 and 8 × 0.5 - 4 = 0. A length is
  // scaled without the shift, so 40 becomes 20.
  EXPECT_EQ(world_point(r, {4, 8}), (Point{12, 0}));
  EXPECT_EQ(world_length(r, 40), 20);
}

TEST(LayoutNative, ConditionSignatures) {
  const auto sig = [](const char* text) { return token_signature(text, Language::sv); };
  struct Case {
    const char* whole;
    const char* part;
    bool contained;
  };
  // Contained means that the tokens of the part stand side by side in the whole. "start enable"
  // fails because && lies between the two words, while the last case passes because comments and
  // white space leave no token behind.
  const Case cases[] = {
      {"start && enable", "start && enable", true},
      {"start && enable", "start", true},
      {"start && enable", "&& enable", true},
      {"start && enable", "start enable", false},  // not one run
      {"start", "start && enable", false},
      {"", "", true},
      {"start", "", false},  // an empty condition lies only in an empty one
      {"", "start", false},
      {"a /* note */ &&\n b", "a&&b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_tokens(sig(c.whole), sig(c.part)), c.contained) << c.whole << " / " << c.part;

  // What a transition label stands for when a route's condition is compared with it.
  const std::pair<const char*, const char*> labels[] = {
      {"always", ""},
      {"(go = '1')", "go = '1'"},
      {"((go))", "(go)"},                              // one pair only
      {"(a) and (b)", "(a) and (b)"},                  // not one pair around all of it
      {"not ((stop = '1')) and (err = '1')", "not ((stop = '1')) and (err = '1')"},
      {"()", ""},
  };
  // Both sides are reduced to token signatures before they are compared, so spacing cannot matter.
  // The label "always" and the bare pair "()" both give the empty signature, which stands for a
  // route without a condition.
  for (const auto& [label, condition] : labels)
    EXPECT_EQ(transition_condition(label, Language::vhdl), token_signature(condition, Language::vhdl)) << label;
  // For VHDL the signature folds case too, so a label and a condition that differ in capitals
  // still match.
  EXPECT_EQ(transition_condition("START", Language::vhdl), token_signature("start", Language::vhdl));
}

TEST(LayoutNative, NodeBySpanFindsRecordsOnly) {
  const Drawing d(kDrawing);
  const NativeElement& idle = d.element("idle");
  // Both ends of the span must be those of a record. One character less at the end finds nothing,
  // and that miss is how a document that differs from the inspected one is noticed.
  EXPECT_TRUE(node_by_span(d.document(), idle.source_span[0], idle.source_span[1]).ok());
  EXPECT_EQ(node_by_span(d.document(), idle.source_span[0], idle.source_span[1] - 1).error(),
            "The selected Designer object has changed.");
  EXPECT_EQ(node_by_span(d.document(), 0, d.document().text().size()).error(),  // the root is a list
            "The selected Designer object has changed.");
}

// One state, its shape given by `shape` and its other fields by `fields`.
std::optional<std::string> element_check(const std::string& fields, const std::string& shape) {
  // The second element exists so that &2 has a target in the case where the shape is a reference.
  // Nothing in this drawing is numbered 40 or 41, which makes those references unresolved.
  const Drawing d("elements [ *1 (State uid \"s\" " + fields + " shape " + shape + ") *2 (Other) ]");
  return check_element(d.document(), d.element("s"));
}

TEST(LayoutNative, ElementCheck) {
  struct Case {
    const char* name;
    std::string fields;
    std::string shape;
    std::optional<std::string> expected;
  };
  // The rotation is judged by its text, so "0" passes while "0.0" counts as rotated. A field given
  // twice is refused even when both values agree, as with ro and fg here, so no reader has to pick
  // one. Colour channels run up to 65535, which puts 70000 out of range.
  const Case cases[] = {
      {"plain", "", R"((Circle xt "0,0,40,40"))", std::nullopt},
      {"unrotated", "", R"((Circle ro "0"))", std::nullopt},
      {"rotated", "", R"((Circle ro "90"))", "Rotated native shapes are retained without conversion."},
      {"rotation as a number with a point", "", R"((Circle ro "0.0"))",
       "Rotated native shapes are retained without conversion."},
      {"rotation given twice", "", R"((Circle ro "0" ro "0"))", "Ambiguous Designer identity field: ro"},
      {"repeated name", R"(name (Text st "A") name (Text st "B"))", "(Circle)",
       "Ambiguous Designer identity field: name"},
      {"unresolved end", "end &40", "(Circle)", "Designer field end has an unresolved reference."},
      {"shape through a reference", "", "&2", std::nullopt},
      {"unresolved shape", "", "&41", "Designer field shape has an unresolved reference."},
      {"every control point read", "", R"((Spline pts ["1,2" "3,4"]))", std::nullopt},
      {"a control point unread", "", R"((Spline pts ["1,2" "x"]))",
       "The native route contains an invalid control point."},
      {"control points not a list", "", R"((Spline pts (P)))", "The native route contains an invalid control point."},
      {"readable colours", "", R"((Circle va (VaSet fg "1,2,3" lineColor "4,5,6")))", std::nullopt},
      {"fill of two channels", "", R"((Circle va (VaSet fg "1,2")))", "The native shape contains an invalid color."},
      {"line colour out of range", "", R"((Circle va (VaSet lineColor "1,2,70000")))",
       "The native shape contains an invalid color."},
      {"colour given twice", "", R"((Circle va (VaSet fg "1,2,3" fg "1,2,3")))", "Ambiguous Designer identity field: fg"},
  };
  // An empty optional means the element passed; otherwise it holds the reason for keeping the
  // element out of the conversion.
  for (const Case& c : cases) EXPECT_EQ(element_check(c.fields, c.shape), c.expected) << c.name;

  const Drawing none("elements [ (State uid \"s\") ]");
  EXPECT_EQ(check_element(none.document(), none.element("s")), "The native object has no resolvable shape.");
  // The record no longer stands where the inspection read it.
  const Drawing d(kDrawing);
  NativeElement moved = d.element("idle");
  moved.source_span[0] += 1;
  EXPECT_EQ(check_element(d.document(), moved), "The selected Designer object has changed.");
  // The route passes although its start and end are references, because &1 and &2 both resolve in
  // this drawing.
  EXPECT_EQ(check_element(d.document(), d.element("go")), std::nullopt);
}

// The state reader on a circle of the given box under the given scale.
std::string state_outcome(const std::string& box, double scale) {
  // Success is turned into the word "ok" so that one table of strings can hold accepted sizes and
  // error texts alike.
  const Drawing d("elements [ (State uid \"s\" shape (Circle xt \"" + box + "\")) ]");
  const auto read = state_presentation(d.element("s"), request(scale));
  return read.ok() ? "ok" : read.error();
}

TEST(LayoutReaders, StateSizes) {
  const std::string refused = "Choose a scale that keeps native state dimensions between 16 and 10000 world units.";
  struct Case {
    const char* box;
    double scale;
    std::string expected;
  };
  // The limits apply after scaling and include their ends: 40 × 0.5 = 20 passes, 40 × 0.3 = 12 is
  // refused, and 10000 passes where 10000.5 does not. A box with its corners reversed has a size
  // of -16 and is refused rather than turned round, and a negative scale fails in the same way.
  const Case cases[] = {
      {"0,0,16,16", 1, "ok"},          {"0,0,15.99,16", 1, refused}, {"0,0,16,15.99", 1, refused},
      {"16,0,0,16", 1, refused},       {"0,16,16,0", 1, refused},    {"0,0,40,40", 0.5, "ok"},
      {"0,0,40,40", 0.3, refused},     {"0,0,10000,10000", 1, "ok"}, {"0,0,10000.5,100", 1, refused},
      {"0,0,40,40", -1, refused},
  };
  for (const Case& c : cases) EXPECT_EQ(state_outcome(c.box, c.scale), c.expected) << c.box << " at " << c.scale;

  // Each state fails for a different reason: "a" has good bounds but the wrong shape, "b" the
  // right shape without a box, and "c" a sound box with a line width that is not a number.
  const Drawing d("elements [ (State uid \"a\" shape (Rectangle xt \"0,0,40,40\")) (State uid \"b\" shape (Circle)) "
                  "(State uid \"c\" shape (Circle xt \"0,0,40,40\" va (VaSet lineWidth \"x\"))) ]");
  EXPECT_EQ(state_presentation(d.element("a"), request()).error(), "The native state shape is not a supported ellipse.");
  EXPECT_EQ(state_presentation(d.element("b"), request()).error(), "The native state has no valid bounds.");
  EXPECT_EQ(state_presentation(d.element("c"), request()).error(), "Native lineWidth must be finite.");
}

TEST(LayoutReaders, StateFields) {
  const Drawing d(kDrawing);
  const auto idle = state_presentation(d.element("idle"), request(0.5, {10, 20}));
  ASSERT_TRUE(idle.ok()) << idle.error();
  Presentation expected;
  expected.x = 20;  // centre 20 × 0.5 + 10
  expected.y = 30;
  expected.width = 20;
  expected.height = 20;
  expected.font_size = 4;      // baseline 8 below the text's top, scaled
  expected.stroke = "#0000ff";  // the class default, through the attribute set
  // The whole record is compared, so fields the drawing does not give, such as a fill for IDLE,
  // must stay unset and not take a default value.
  EXPECT_EQ(idle.value(), expected);

  const auto run = state_presentation(d.element("run"), request(0.5, {10, 20}));
  ASSERT_TRUE(run.ok()) << run.error();
  // RUN has an attribute set of its own that names just the fill. The line colour it leaves out
  // still comes from the class default, so the two sets are merged field by field.
  EXPECT_EQ(run.value().fill, "#ff0000");
  EXPECT_EQ(run.value().stroke, "#0000ff");
  // The name of RUN has neither a text box nor a baseline, so there is no height to measure and
  // the size stays unset.
  EXPECT_EQ(run.value().font_size, std::nullopt);
}

// A route from the first to the second state of `states` with the given points.
std::string route_outcome(const std::string& points, const std::string& shape = "Spline") {
  // Both states are circles of radius 20, centred on 20,20 and 120,20. A straight route between
  // them therefore leaves at 40,20 and arrives at 100,20.
  const Drawing d(R"(elements [
    *1 (State uid "a" shape (Circle xt "0,0,40,40"))
    *2 (State uid "b" shape (Circle xt "100,0,140,40"))
    (Transition uid "r" start &1 end &2 shape ()" + shape + " pts [" + points + R"(]))
    (State uid "boundless" shape (Circle)) ])");
  const auto read = route_presentation(d.element("r"), d.element("a"), d.element("b"), request());
  return read.ok() ? "ok" : read.error();
}

TEST(LayoutReaders, RouteEndpointsAndPointCounts) {
  const std::string off = "A native route endpoint does not attach to its state boundary.";
  const std::string unsupported = "The native route is not a supported spline with two endpoints.";
  // Builds a route of n points: the two ends and n - 2 equal points between them. The largest
  // accepted route thus has 128 inner points, and one more is refused.
  const auto many = [](int n) {
    std::string out = "\"40,20\"";
    for (int i = 2; i < n; ++i) out += " \"70,20\"";
    return out + " \"100,20\"";
  };
  struct Case {
    std::string points;
    std::string expected;
  };
  // The distance from the centre is measured in radii. 40.8 lies at 20.8 / 20 = 1.04 and passes,
  // 41.2 lies at 1.06 and fails; inside the end state 100.8 gives 0.96 and 101.2 gives 0.94. On
  // the diagonal both offsets are 14.142, or 0.7071 of the radius, whose squares add up to 1.
  const Case cases[] = {
      {"\"40,20\" \"100,20\"", "ok"},
      {"\"40.8,20\" \"100,20\"", "ok"},  // 4 % outside the ellipse
      {"\"41.2,20\" \"100,20\"", off},   // 6 % outside
      {"\"40,20\" \"100.8,20\"", "ok"},  // 4 % inside the end state
      {"\"40,20\" \"101.2,20\"", off},
      {"\"34.142,34.142\" \"100,20\"", "ok"},  // on the diagonal
      {"\"20,20\" \"100,20\"", off},           // the centre
      {many(130), "ok"},
      {many(131), unsupported},
      {"\"40,20\"", unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(route_outcome(c.points), c.expected) << c.points.substr(0, 40);
  // The points are those of the first accepted case, so the refusal comes from the shape name
  // alone.
  EXPECT_EQ(route_outcome("\"40,20\" \"100,20\"", "Line"), unsupported);

  const Drawing d(R"(elements [ (State uid "a" shape (Circle xt "0,0,40,40")) (State uid "n" shape (Circle)) ])");
  EXPECT_EQ(endpoint_direction({40, 20}, d.element("n")).error(), "A route endpoint has no state bounds.");
  // The point lies at 20.4 / 20 = 1.02 radii below the centre, within the tolerance. The result is
  // brought back to length one, giving 0,1 and not 0,1.02.
  EXPECT_EQ(endpoint_direction({20, 40.4}, d.element("a")).value(), (Point{0, 1}));
  EXPECT_EQ(endpoint_direction({20, 20}, d.element("a")).error(), off);
}

TEST(LayoutReaders, RouteFields) {
  const Drawing d(kDrawing);
  const auto go = route_presentation(d.element("go"), d.element("idle"), d.element("run"), request(0.5, {10, 20}));
  ASSERT_TRUE(go.ok()) << go.error();
  Presentation expected;
  // The first and last native points are not kept as points; they become the anchors. The one
  // inner point is converted as 70 × 0.5 + 10 = 45 and 10 × 0.5 + 20 = 25.
  expected.points = std::vector<Point>{{45, 25}};
  // Anchors are directions from the centre of each state, so scale and origin leave them alone:
  // the route leaves IDLE on its right side and reaches RUN on its left.
  expected.anchors = std::array<Point, 2>{Point{1, 0}, Point{-1, 0}};
  hdl_engine::presentation::label::LabelPresentation label;
  // The label's rectangle reaches down to 20 because it also holds the actions text. Taking it
  // instead of the condition's box would give y 25 and height 10. The centre of the condition's
  // box, 70,5, becomes 45,22.5, and its baseline 8 below the top gives the font size 4.
  label.x = 45;  // the condition's box, 50..90 by 0..10
  label.y = 22.5;
  label.width = 20;
  label.height = 5;
  label.auto_place = true;
  label.font_size = 4;
  expected.label = label;
  // The class default's blue does not colour the route.
  EXPECT_EQ(go.value(), expected);

  const auto back = route_presentation(d.element("back"), d.element("run"), d.element("idle"), request());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().stroke, "#00ff00");
  // Both ends touch the bottom of their circles, at 120,40 and 20,40. Native y grows downwards, so
  // both directions are 0,1.
  EXPECT_EQ(back.value().anchors, (std::array<Point, 2>{Point{0, 1}, Point{0, 1}}));
  EXPECT_EQ(back.value().label, std::nullopt);
}

TEST(LayoutReaders, Labels) {
  const Drawing d(R"(elements [
    *1 (State uid "a" shape (Circle xt "0,0,40,40"))
    *2 (State uid "b" shape (Circle xt "100,0,140,40"))
    (Transition uid "text-only" start &1 end &2 shape (Spline pts ["40,20" "100,20"])
      tb (TB actions (Text st "busy <= 1") condition (Text st "start" xt "50,0,90,10")))
    (Transition uid "styled" start &1 end &2 shape (Spline pts ["40,20" "100,20"])
      tb (TB autoResize "1" shape (Rectangle xt "50,0,90,10" va (VaSet fg "65535,65535,0" isHidden "1" lineStyle "2"))
        condition (Text st "start" va (VaSet font "3,9,Courier" fg "0,0,0"))))
    (Transition uid "tiny" start &1 end &2 shape (Spline pts ["40,20" "100,20"])
      tb (TB shape (Rectangle xt "50,0,50.5,10")))
    (Transition uid "oval" start &1 end &2 shape (Spline pts ["40,20" "100,20"])
      tb (TB shape (Ellipse xt "50,0,90,10")))
    (Transition uid "flag" start &1 end &2 shape (Spline pts ["40,20" "100,20"])
      tb (TB autoResize "yes" shape (Rectangle xt "50,0,90,10"))) ])");
  const NativeElement& text_only = d.element("text-only");
  // Refused on a route, accepted where text-only labels are allowed, with its box hidden.
  EXPECT_EQ(route_presentation(text_only, d.element("a"), d.element("b"), request()).error(),
            "The native label is not a supported rectangle or text-only label.");
  // The last argument permits a label without a rectangle. Its position then comes from the
  // condition's text box, whose centre at 70 the default request takes to 80.
  const auto accepted = label_presentation(*text_only.label, request(), true);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(accepted.value().box_hidden, true);
  EXPECT_EQ(accepted.value().x, 80);
  EXPECT_EQ(accepted.value().auto_place, true);

  const auto styled = label_presentation(*d.element("styled").label, request(2, {0, 0}), false);
  ASSERT_TRUE(styled.ok()) << styled.error();
  hdl_engine::presentation::label::LabelPresentation expected;
  // The condition has no box of its own here, so the rectangle supplies the bounds: its centre
  // 70,5 and size 40 by 10 are doubled.
  expected.x = 140;
  expected.y = 10;
  expected.width = 80;
  expected.height = 20;
  expected.auto_size = true;
  expected.auto_place = true;
  // The same field name serves two purposes by where it stands: fg on the rectangle is the fill,
  // and fg on the condition text is the colour of the text.
  expected.fill = "#ffff00";
  expected.box_hidden = true;
  expected.stroke_style = "dashed";
  expected.text_color = "#000000";
  expected.font_family = "Courier";
  expected.bold = true;
  expected.italic = true;
  // No measured size: the native point size is not used.
  EXPECT_EQ(styled.value(), expected);

  // The rectangle is 0.5 units wide, which is too narrow here. Scale 2 brings it to exactly 1, and
  // the lower limit includes that value.
  EXPECT_EQ(label_presentation(*d.element("tiny").label, request(), false).error(),
            "Choose a scale that keeps labels between 1 and 10000 world units.");
  EXPECT_TRUE(label_presentation(*d.element("tiny").label, request(2), false).ok());
  // Permitting text-only labels covers a missing rectangle, not a different shape, so an ellipse
  // is refused even with the argument set.
  EXPECT_EQ(label_presentation(*d.element("oval").label, request(), true).error(),
            "The native label is not a supported rectangle or text-only label.");
  EXPECT_EQ(label_presentation(*d.element("flag").label, request(), false).error(),
            "Native autoResize must be zero or one.");
  // Built by hand rather than read from a drawing. The shape name has to be accepted first, or the
  // missing bounds would never be reached.
  labels::NativeLabel boundless;
  boundless.shape = "Rectangle";
  EXPECT_EQ(label_presentation(boundless, request(), false).error(), "The native label has no valid bounds.");
}

// The state IDLE of the drawing as an object of the machine.
LayoutObject state_object(const Drawing& d, const Hdl& hdl, const Request& r) {
  // Joins the two sides of an import: the element index and presentation come from the drawing,
  // the name and span from the machine. The span holds for the text of that one Hdl, so an object
  // must be built anew once the text has changed.
  LayoutObject object;
  object.element = d.index("idle");
  object.kind = "State";
  object.name = hdl.node("IDLE").label;
  object.span = hdl.node("IDLE").span;
  auto read = state_presentation(d.element("idle"), r);
  // An ASSERT macro returns without a value and cannot be used in a function that returns one. The
  // failure is recorded here, and the test below keeps the value from being taken out of a failed
  // result.
  EXPECT_TRUE(read.ok());
  if (read) object.presentation = std::move(read).value();
  object.status = "prepared";
  return object;
}

// The pointer leads into the node itself and is valid no longer than that node. Null means that
// the source holds no layout for it yet.
const Presentation* existing(const hdl_engine::model::ViewNode& node) {
  return node.presentation ? &*node.presentation : nullptr;
}

TEST(LayoutAttach, PreparedThenAlreadyMatchedThenRefused) {
  const Drawing d(kDrawing);
  const Hdl before(testing::kMachine);
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  LayoutObject state = state_object(d, before, request());
  // attach returns nothing on success and an error text otherwise. It puts the metadata to be
  // written into edits and leaves the source as it is, so the test has to apply the edits itself.
  ASSERT_EQ(attach(before.facts(), before.fsm(), "ab", state, existing(before.node("IDLE")), edits), std::nullopt);
  EXPECT_EQ(state.status, "prepared");
  ASSERT_FALSE(edits.empty());

  LayoutObject route;
  route.element = d.index("go");
  route.kind = "Transition";
  route.name = before.edge("start").label;
  route.span = before.edge("start").span;
  route.presentation = route_presentation(d.element("go"), d.element("idle"), d.element("run"), request()).value();
  route.status = "prepared";
  std::vector<hdl_engine::presentation::SourceEdit> route_edits;
  ASSERT_EQ(attach(before.facts(), before.fsm(), "ab", route, nullptr, route_edits), std::nullopt);
  for (auto& e : route_edits) edits.push_back(std::move(e));
  // The spans of both sets count positions in the same unedited text, so they can be joined into
  // one list. They are put in order of position before being applied together.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.span.start < b.span.start; });

  const std::string text = before.applied(edits);
  EXPECT_NE(text.find("hds-6162-" + std::to_string(d.index("idle"))), std::string::npos);
  // The signature leaves comments out, so equal signatures show that the edits added layout data
  // without touching the code of the machine.
  EXPECT_EQ(same_tokens(token_signature(text, Language::sv), token_signature(before.text(), Language::sv)), true);

  // The metadata now gives the node this very presentation: nothing more to write.
  const Hdl after(text);
  ASSERT_TRUE(after.node("IDLE").presentation);
  std::vector<hdl_engine::presentation::SourceEdit> again;
  // The object is built from the edited text, since the inserted metadata may have moved the node.
  // The drawing and the request are unchanged, so its presentation equals the one just stored, and
  // the status changes instead of a second copy being written.
  LayoutObject same = state_object(d, after, request());
  EXPECT_EQ(attach(after.facts(), after.fsm(), "ab", same, existing(after.node("IDLE")), again), std::nullopt);
  EXPECT_EQ(same.status, "already-matched");
  EXPECT_TRUE(again.empty());
  ASSERT_TRUE(after.edge("start").presentation);
  // The route's points, anchors and label come back equal after being written as text and read
  // again.
  EXPECT_EQ(*after.edge("start").presentation, route.presentation);

  // Another scale moves and sizes it: the stored layout is kept.
  LayoutObject moved = state_object(d, after, request(2));
  // At scale 2 the state is 80 wide where the stored layout says 40, so the two differ. The
  // refusal is returned as text and no edit is added, which leaves the stored layout in force.
  EXPECT_EQ(attach(after.facts(), after.fsm(), "ab", moved, existing(after.node("IDLE")), again),
            "An HDL object already has a different layout. Existing presentation was not overwritten.");
  EXPECT_TRUE(again.empty());
}

TEST(LayoutAttach, PreparationErrorsPassThrough) {
  const Drawing d(kDrawing);
  const Hdl hdl(testing::kMachine);
  LayoutObject state = state_object(d, hdl, request());
  // The span still points at IDLE but the name no longer belongs to a state of the machine. attach
  // hands back the reason it is given and adds no edit.
  state.name = "GONE";
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  EXPECT_EQ(attach(hdl.facts(), hdl.fsm(), "ab", state, nullptr, edits),
            "The diagram object is missing or shared by multiple state machines. Its layout was not changed.");
  EXPECT_TRUE(edits.empty());
}

}  // namespace
}  // namespace hdl_app::designer::layout
