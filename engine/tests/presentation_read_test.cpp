// Reading appearance records and their sub-records from text, value trees and buffered content.
#include <gtest/gtest.h>

#include <string>

#include "engine/json/decode.hpp"
#include "engine/json/reader.hpp"
#include "engine/presentation/presentation.hpp"

namespace hdl_engine::presentation {
namespace {

// Checks that an appearance record reads the same by three routes: straight from text, through a
// parsed value tree, and through buffered content. read_all runs one text down all three, and the
// tests compare the values or the error messages. Messages from text can end in a line and column,
// which is cut off at its last occurrence here so that the wording can be compared across routes.
// Later tests cover what the routes do not share, such as repeated keys and overlong arrays, and
// the readers for single parts of a record.
std::string without_position(std::string message) {
  auto at = message.rfind(" at line ");
  if (at != std::string::npos) message.erase(at);
  return message;
}

// Success becomes the empty string, so a table entry with an empty error can be compared directly
// without a separate branch.
std::string outcome(const Result<Presentation>& r) { return r.ok() ? "" : without_position(r.error()); }

// The three results start as errors and read_all replaces each of them.
struct Paths {
  Result<Presentation> text = Error{""};
  Result<Presentation> tree = Error{""};
  Result<Presentation> content = Error{""};
};

// If the tree or the content cannot even be parsed, that parse error becomes the result of its
// route, so the caller always has three outcomes to compare.
Paths read_all(std::string_view text) {
  Paths p;
  p.text = json::from_text<json::Record<Presentation>>(text);
  auto tree = json::parse(text);
  p.tree = tree.ok() ? Presentation::from_value(tree.value()) : Result<Presentation>(Error{tree.error()});
  auto content = json::parse_content(text);
  p.content = content.ok() ? Presentation::from_content(content.value())
                           : Result<Presentation>(Error{content.error()});
  return p;
}

// Uses the text route only. On failure it records the error and hands back a default record, so
// the calling test carries on with its remaining checks.
Presentation read(std::string_view text) {
  auto r = json::from_text<json::Record<Presentation>>(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : Presentation{};
}

// Builds a JSON array of n nulls: 2 gives [null,null] and 0 gives []. It serves to probe the exact
// length of the array form of a record.
std::string nulls(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i ? ",null" : "null";
  return out + "]";
}

struct Case {
  std::string text;
  std::string error;  // empty: every path reads it
};

// Inputs with one fault each (or none) and no repeated key: all three paths agree.
TEST(PresentationRead, AllPathsAgree) {
  // The message names the list as a whole: a single knot object is not accepted in place of a list
  // of knots.
  const std::string knot_list_error = "invalid type: map, expected a sequence";
  // Grouped by part of the record. Unknown keys are skipped, whatever they hold. The array form of
  // the whole record needs all 33 places, so 32 nulls fail, while an fsm group passes with 7 of
  // its 13 because the required ones come first. Leaving a field out and giving null differ for
  // some fields: args may be absent but not null, and so may a shape's rotation. Integers are
  // checked by form and range: 2e0 is refused as floating point, 300 does not fit u8, and
  // -2147483649 is one below the smallest i32.
  const Case cases[] = {
      {"{}", ""},
      {R"({"x": null, "label": null, "behavior_model": null, "pin_marks": null, "contacts": null})", ""},
      {R"({"colour": "#000000", "x": 1, "more": [{"a": [1, {}]}]})", ""},
      {nulls(33), ""},
      {R"({"fill_style": 9})", ""},
      {R"({"fill_style": 300})", "invalid value: integer `300`, expected u8"},
      {R"({"fill_style": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"fill_style": 2.5})", "invalid type: floating point `2.5`, expected u8"},
      {R"({"fill_style": 2e0})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"x": "1"})", "invalid type: string \"1\", expected f64"},
      {R"({"bold": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"fill": 1})", "invalid type: integer `1`, expected a string"},
      {nulls(32), "invalid length 32, expected struct Presentation with 33 elements"},
      {"null", "invalid type: null, expected struct Presentation"},
      {"5", "invalid type: integer `5`, expected struct Presentation"},
      {R"({"points": [[0, 0], [10, 5]]})", ""},
      {R"({"anchors": [[1, 0]]})", "invalid length 1, expected an array of length 2"},
      {R"({"anchors": [[1, 0], [0]]})", "invalid length 1, expected an array of length 2"},
      {R"({"endpoint_locks": [true]})", "invalid length 1, expected an array of length 2"},
      {R"({"endpoint_locks": [true, 1]})", "invalid type: integer `1`, expected a boolean"},
      // Behaviour model.
      {R"({"behavior_model": {"program": "m"}})", ""},
      {R"({"behavior_model": {"args": ["a"]}})", "missing field `program`"},
      {R"({"behavior_model": {"program": "m", "args": null}})", "invalid type: null, expected a sequence"},
      {R"({"behavior_model": {"program": "m", "args": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"behavior_model": []})", "invalid length 0, expected struct BehaviorModel with 2 elements"},
      // FSM groups and child views.
      {R"({"fsm_groups": {}})", ""},
      {R"({"fsm_groups": []})", "invalid type: sequence, expected a map"},
      {R"({"fsm_groups": {"g": 5}})", "invalid type: integer `5`, expected struct FsmGroupLayout"},
      {R"({"fsm_groups": {"g": {"name": "S", "members": ["a"], "x": 0, "y": 0, "width": 160}}})",
       "missing field `height`"},
      {R"({"fsm_groups": {"g": {"name": "S", "members": ["a"], "x": 0, "y": 0, "width": 1, "height": null}}})",
       "invalid type: null, expected f64"},
      {R"({"fsm_groups": {"g": ["S", ["a"], null, 0, 0, 100, 60]}})", ""},
      {R"({"fsm_groups": {"g": ["S", ["a"], null, 0, 0, 100]}})",
       "invalid length 6, expected struct FsmGroupLayout with 13 elements"},
      {R"({"fsm_children": {"m": {"machine_uid": "m", "name": "M", "state": "s", "nodes": {}}}})",
       "missing field `edges`"},
      {R"({"fsm_children": {"m": ["m", "M", "s", null, {}]}})",
       "invalid length 5, expected struct FsmChildView with 7 elements"},
      {R"({"fsm_children": {"m": ["m", "M", "s", null, {}, {}]}})", ""},
      {R"({"fsm_children": {"m": ["m", "M", "s", null, {"a": {"x": "no"}}, {}]}})",
       "invalid type: string \"no\", expected f64"},
      // Pin marks.
      {R"({"pin_marks": []})",
       "invalid type: sequence, expected a map of unique structural contact markings"},
      {R"({"pin_marks": {"true:q": )" + nulls(8) + "}}", ""},
      {R"({"pin_marks": {"true:q": )" + nulls(7) + "}}",
       "invalid length 7, expected struct PinMark with 8 elements"},
      {R"({"pin_marks": {"true:q": "x"}})", "invalid type: string \"x\", expected struct PinMark"},
      {R"({"pin_marks": {"true:q": {"clock": {"rising": null}, "buffer": "tri_state"}}})", ""},
      {R"({"pin_marks": {"true:q": {"clock": "sideways"}}})",
       "unknown variant `sideways`, expected one of `auto`, `none`, `rising`, `falling`"},
      {R"({"pin_marks": {"true:q": {"styles": []}}})", "invalid type: sequence, expected a map"},
      {R"({"pin_marks": {"true:q": {"styles": {"clock": )" + nulls(13) + "}}}}",
       "invalid length 13, expected struct PinStyle with 14 elements"},
      {R"({"pin_marks": {"true:q": {"styles": {"clock": {"fill_style": 256}}}}})",
       "invalid value: integer `256`, expected u8"},
      // Contacts.
      {R"({"contacts": []})",
       "invalid type: sequence, expected a map of unique structural contact identities"},
      {R"({"contacts": {"true:q": {"side": "left", "offset": 0}}})", ""},
      {R"({"contacts": {"true:q": {"side": "left"}}})", "missing field `offset`"},
      {R"({"contacts": {"true:q": {"offset": 0}}})", "missing field `side`"},
      {R"({"contacts": {"true:q": {"side": "middle", "offset": 0}}})",
       "unknown variant `middle`, expected one of `left`, `right`, `top`, `bottom`"},
      {R"({"contacts": {"true:q": {"side": "top", "offset": 2.5}}})",
       "invalid type: floating point `2.5`, expected i32"},
      {R"({"contacts": {"true:q": {"side": "top", "offset": 3000000000}}})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"contacts": {"true:q": {"side": "top", "offset": -2147483649}}})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"contacts": {"true:q": {"side": "top", "offset": 0, "anchor": [0.5]}}})",
       "invalid length 1, expected an array of length 2"},
      {R"({"contacts": {"true:q": ["top", 0]}})", "invalid length 2, expected struct Contact with 3 elements"},
      // Routes.
      {R"({"routes": {"d": {"signal": "s"}}})", "missing field `points`"},
      {R"({"routes": {"d": ["s", [], null, null]}})",
       "invalid length 4, expected struct SignalRoute with 5 elements"},
      // Labels and annotation layouts.
      {R"({"label": )" + nulls(24) + "}", "invalid length 24, expected struct LabelPresentation with 25 elements"},
      {R"({"label": )" + nulls(25) + "}", ""},
      {R"({"label": {"leader_width": "w"}})", "invalid type: string \"w\", expected f64"},
      {R"({"annotation_layouts": {"k": null, "j": {"note": 1, "x": 3, "heading": false}}})", ""},
      {R"({"annotation_layouts": {"k": []}})", "invalid type: sequence, expected struct AnnotationLayout"},
      {R"({"annotation_layouts": {"k": {"origin": [1]}}})", "invalid length 1, expected an array of length 2"},
      {R"({"annotation_layouts": {"k": {"fill_style": 1.5}}})", "invalid type: floating point `1.5`, expected u8"},
      // Shapes.
      {R"({"shape": {"kind": "rectangle", "color": "#000000"}})", ""},
      {R"({"shape": {}})", "missing field `kind`"},
      {R"({"shape": {"kind": "circle"}})",
       "unknown variant `circle`, expected one of `rectangle`, `rounded-rectangle`, `double-rectangle`, "
       "`mux`, `alu`, `and`, `or`, `xor`, `nand`, `nor`, `xnor`, `buffer`, `inverter`, `ellipse`, "
       "`diamond`, `triangle`, `pentagon`, `octagon`, `ground`, `arc`, `polygon`, `polyline`, `path`, "
       "`composite`"},
      {R"({"shape": {"kind": "ellipse", "rotation": null}})", "invalid type: null, expected f64"},
      {R"({"shape": {"kind": "ellipse", "points": null}})", "invalid type: null, expected a sequence"},
      {R"({"shape": {"kind": "path", "closed": null}})", ""},
      {R"({"shape": []})", "invalid length 0, expected struct Shape with 8 elements"},
      {R"({"shape": ["composite", 0, false, false, [], [], null, [[[0, 0, 1, 1], ["rectangle"]]]]})", ""},
      {R"({"shape": {"kind": "composite", "parts": [[[0, 0, 1, 1]]]}})",
       "invalid length 1, expected struct ShapePart with 5 elements"},
      {R"({"shape": {"kind": "composite", "parts": [{"bounds": [0, 0, 1], "shape": ["arc"]}]}})",
       "invalid length 3, expected an array of length 4"},
      {R"({"shape": {"kind": "path", "knots": {"point": [0, 0]}}})", knot_list_error},
      {R"({"shape": {"kind": "path", "knots": [{"incoming": [0, 0]}]}})", "missing field `point`"},
      {R"({"shape": {"kind": "path", "knots": [5]}})", "invalid type: integer `5`, expected struct ShapeKnot"},
  };
  for (const auto& c : cases) {
    Paths p = read_all(c.text);
    EXPECT_EQ(outcome(p.text), c.error) << c.text;
    EXPECT_EQ(outcome(p.tree), c.error) << c.text;
    EXPECT_EQ(outcome(p.content), c.error) << c.text;
    // Values are compared only when success was expected and all three routes delivered it;
    // otherwise value() would be called on an error, and the checks above have already recorded
    // the mismatch.
    if (c.error.empty() && p.text.ok() && p.tree.ok() && p.content.ok()) {
      EXPECT_EQ(p.text.value(), p.tree.value()) << c.text;
      EXPECT_EQ(p.text.value(), p.content.value()) << c.text;
    }
  }
}

// Each pair reads as one record: arrays against objects, null against absence, defaults.
TEST(PresentationRead, EquivalentForms) {
  // The array forms show the field order that saved data relies on: a contact is side, offset,
  // anchor, and a knot is point, incoming, outgoing. Trailing places with defaults can be left
  // out, so ["ellipse"] equals a shape with zero rotation, no mirroring and empty lists. Objects
  // may list their keys in any order, and the extra note keys change nothing. An enumeration may
  // be written as a string or as an object with null, so {"rising": null} equals "rising".
  const std::pair<std::string, std::string> pairs[] = {
      {"{}", nulls(33)},
      {"{}", R"({"x": null, "fsm_groups": null, "routes": null, "shape": null, "anchors": null})"},
      {R"({"behavior_model": ["m"]})", R"({"behavior_model": {"program": "m", "args": []}})"},
      {R"({"fsm_groups": {"g": ["S", ["a"], null, 0, 0, 100, 60]}})",
       R"({"fsm_groups": {"g": {"height": 60, "width": 100, "y": 0, "x": 0, "members": ["a"], "name": "S", "note": 1}}})"},
      {R"({"pin_marks": {"true:q": {"clock": {"rising": null}}}})",
       R"({"pin_marks": {"true:q": ["rising", null, null, null, null, null, null, null]}})"},
      {R"({"contacts": {"true:q": ["top", -5, null]}})", R"({"contacts": {"true:q": {"offset": -5, "side": "top"}}})"},
      {R"({"routes": {"d": ["s", [[1, 2]], null, 2, null]}})",
       R"({"routes": {"d": {"signal": "s", "points": [[1.0, 2.0]], "stroke_width": 2.0}}})"},
      {R"({"shape": ["ellipse"]})",
       R"({"shape": {"kind": "ellipse", "rotation": 0, "mirror_x": false, "mirror_y": false, "points": [], "knots": [], "parts": []}})"},
      {R"({"shape": {"kind": "path", "knots": [[[0, 0], null, [1, 1]], [[1, 0]]]}})",
       R"({"shape": {"kind": "path", "knots": [{"point": [0, 0], "outgoing": [1, 1]}, {"point": [1, 0], "incoming": null}]}})"},
      {R"({"annotation_layouts": {"k": {"x": 1, "heading": true, "origin": [0, 1], "note": "n"}}})",
       R"({"annotation_layouts": {"k": {"origin": [0, 1], "heading": true, "x": 1}}})"},
  };
  // Both sides go through the text route; whether the other routes yield equal values is settled
  // by the table of cases above.
  for (const auto& [a, b] : pairs) EXPECT_EQ(read(a), read(b)) << a << " vs " << b;
}

TEST(PresentationRead, FieldValues) {
  // Mixes object and array forms and gives group b before group A, so the ordering check below
  // cannot pass just by following the input.
  Presentation p = read(
      R"({"x": 12, "fill_style": 9, "points": [[0, 0], [10, 5]], "anchors": [[1, 0], [0, -1]],
          "endpoint_locks": [true, false], "behavior_model": {"program": "m", "args": ["-v", "2"]},
          "fsm_groups": {"b": ["B", ["s"], null, 0, 0, 20, 20], "A": ["A", ["t"], "b", 1, 2, 30, 40]}})");
  EXPECT_EQ(p.x, 12.0);
  EXPECT_EQ(p.fill_style, 9);
  EXPECT_EQ(p.points, (std::vector<Point>{{0, 0}, {10, 5}}));
  EXPECT_EQ(p.anchors, (std::array<Point, 2>{Point{1, 0}, Point{0, -1}}));
  EXPECT_EQ(p.endpoint_locks, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(p.behavior_model, (BehaviorModel{"m", {"-v", "2"}}));
  // Must hold before the map is dereferenced in the lines that follow.
  ASSERT_TRUE(p.fsm_groups.has_value());
  ASSERT_EQ(p.fsm_groups->size(), 2u);
  EXPECT_EQ(p.fsm_groups->begin()->first, "A");  // byte order: upper case first
  // The third place of the array form is the parent: "b" for group A, and null, meaning none, for
  // group b.
  EXPECT_EQ(p.fsm_groups->at("A").parent, "b");
  EXPECT_FALSE(p.fsm_groups->at("b").parent.has_value());

  Presentation shape = read(R"({"shape": {"kind": "rectangle"}})");
  ASSERT_TRUE(shape.shape.has_value());
  // A default-built shape is a plain rectangle, so naming only that kind must add nothing else.
  EXPECT_EQ(*shape.shape, shape::Shape{});
  // For closed, null means not given, unlike rotation or points, where null is an error.
  EXPECT_FALSE(read(R"({"shape": {"kind": "path", "closed": null}})").shape->closed.has_value());

  // The index is the field's place in the array form, so it runs from 0 to 32 for the 33 fields.
  // Moving a field would change both these numbers and the meaning of records stored as arrays.
  EXPECT_EQ(Presentation::field_index("behavior_model"), 0);
  EXPECT_EQ(Presentation::field_index("label"), 32);
  // Names are matched by exact case, and an unknown name gives -1.
  EXPECT_EQ(Presentation::field_index("Label"), -1);
}

// Repeated keys: a record's field once only; identity maps refuse; other maps keep the later.
TEST(PresentationRead, RepeatedKeys) {
  // A null counts as an occurrence, so x given as null and then as 1 is still a repeat. Pin marks
  // and contacts refuse a repeated identity with messages of their own, even when both entries are
  // equal. Within an annotation layout the rule covers both its own heading and the label fields
  // such as x.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"x": 1, "x": 2})", "duplicate field `x`"},
      {R"({"x": null, "x": 1})", "duplicate field `x`"},
      {R"({"pin_marks": {"true:q": {}, "true:q": {}}})", "A contact cannot repeat its markings."},
      {R"({"contacts": {"true:q": ["top", 0, null], "true:q": ["top", 0, null]}})",
       "An object cannot repeat a structural contact identity."},
      {R"({"annotation_layouts": {"k": {"x": 1, "x": 2}}})", "duplicate field `x`"},
      {R"({"annotation_layouts": {"k": {"heading": true, "heading": true}}})", "duplicate field `heading`"},
      {R"({"shape": {"kind": "arc", "kind": "arc"}})", "duplicate field `kind`"},
  };
  // Text and content still see both occurrences and refuse them. The tree reader cannot, because
  // the repeat has vanished by the time it runs, so the same input is accepted there.
  for (const auto& [text, error] : refused) {
    Paths p = read_all(text);
    EXPECT_EQ(outcome(p.text), error) << text;
    EXPECT_EQ(outcome(p.content), error) << text;
    EXPECT_TRUE(p.tree.ok()) << text;  // a tree holds each key once, the later one
  }
  // Four maps in which the second entry replaces the first, including one where the first is null.
  Presentation kept = read(
      R"({"fsm_children": {"m": ["m", "first", "s", null, {}, {}], "m": ["m", "second", "s", null, {}, {}]},
          "routes": {"d": ["a", [], null, null, null], "d": ["b", [], null, null, null]},
          "pin_marks": {"true:q": {"styles": {"clock": {"bold": true}, "clock": {"italic": true}}}},
          "annotation_layouts": {"k": null, "k": {"y": 2}}})");
  EXPECT_EQ(kept.fsm_children->at("m").name, "second");
  EXPECT_EQ(kept.routes->at("d").signal, "b");
  // Replacement is complete and not a merge: the earlier clock style set bold, the later one only
  // italic, so bold must be absent afterwards.
  const pin::PinStyle& style = kept.pin_marks->at("true:q").styles->at("clock");
  EXPECT_EQ(style.italic, true);
  EXPECT_FALSE(style.bold.has_value());
  // The y of an annotation layout is held in its nested label, not in the layout itself.
  EXPECT_EQ(kept.annotation_layouts->at("k")->label.y, 2.0);
}

// What differs between paths: where an error stands, and how a long array is worded.
TEST(PresentationRead, PathWording) {
  // One null more than the record has fields, so that every route reads 33 good elements before
  // meeting the surplus.
  const std::string text = nulls(34);
  Paths p = read_all(text);
  // The bracket, 33 nulls and 32 commas fill columns 1 to 165 and the next comma is 166, so column
  // 167 is the start of the 34th null, where the reader expected the array to close.
  EXPECT_EQ(p.text.error(), "trailing characters at line 1 column 167");
  EXPECT_EQ(p.tree.error(), "invalid length 34, expected fewer elements in array");
  // Content knows the full length and the number it wanted, so it names both; the tree reports
  // only that there were too many.
  EXPECT_EQ(p.content.error(), "invalid length 34, expected 33 elements in sequence");
  // The same three wordings apply to a nested array, here a point with three numbers, so they do
  // not depend on the record being the outermost value.
  Paths point = read_all(R"({"points": [[0, 0, 1]]})");
  EXPECT_EQ(outcome(point.text), "trailing characters");
  EXPECT_EQ(point.tree.error(), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(point.content.error(), "invalid length 3, expected 2 elements in sequence");
  // A layout's label fields are read once its object has ended.
  auto late = json::from_text<json::Record<Presentation>>(
      "{\"annotation_layouts\": {\"k\": {\"x\": \"1\",\n \"heading\": 0}}}");
  // The bad x comes first in the text, yet heading is what gets reported, at its zero on the
  // second line. Heading is checked as it is met, while x waits until the object is complete.
  EXPECT_EQ(late.error(), "invalid type: integer `0`, expected a boolean at line 2 column 13");
  auto after = json::from_text<json::Record<Presentation>>("{\"annotation_layouts\": {\"k\": {\"x\": \"1\"}}}");
  // With heading gone the fault in x does surface, but its position is the closing brace of the
  // layout in column 39, not the string in columns 36 to 38.
  EXPECT_EQ(after.error(), "invalid type: string \"1\", expected f64 at line 1 column 39");
  // From buffered content an enumeration may also be {"name": {}}.
  auto content = json::parse_content(R"({"pin_marks": {"true:q": {"clock": {"falling": {}}}}})");
  auto buffered = Presentation::from_content(content.value());
  // The content must be readable before its value is taken on the next line.
  ASSERT_TRUE(buffered.ok()) << buffered.error();
  EXPECT_EQ(buffered.value().pin_marks->at("true:q").clock, pin::Clock::falling);
  auto tree = Presentation::from_value(json::parse(R"({"pin_marks": {"true:q": {"clock": {"falling": {}}}}})").value());
  // The tree route insists on null as the payload of such an enumeration, so the empty object that
  // buffered content accepts is an error here.
  EXPECT_EQ(tree.error(), "invalid type: map, expected unit");
}

TEST(PresentationRead, StandaloneReaders) {
  // The input lists b before a; the resulting map is ordered by key, so a comes first.
  auto views = views_from_value(json::parse(R"({"b": {"x": 1}, "a": {}})").value());
  ASSERT_TRUE(views.ok());
  EXPECT_EQ(views.value().begin()->first, "a");
  EXPECT_EQ(views_from_value(json::parse("[]").value()).error(), "invalid type: sequence, expected a map");
  // A view name given twice keeps the later record as a whole: the result has y and no trace of
  // the earlier x.
  json::Reader reader(R"({"v": {"x": 1}, "v": {"y": 2}})");
  auto later = views_from_json(reader);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.value().at("v"), read(R"({"y": 2})"));

  // A default-built value stands for an absent model and reads as an empty optional, not as a type
  // error.
  auto model = BehaviorModel::optional_from_value(json::Value());
  ASSERT_TRUE(model.ok());
  EXPECT_FALSE(model.value().has_value());

  // The knot list of a shape read from a value tree.
  const Case knots[] = {
      {R"([{"point": [0.5, 0]}])", ""},
      {R"([{"point": [1, 2], "incoming": null}])", ""},
      {R"([[[0, 0], null, [1, 1]]])", ""},
      {R"([{"incoming": [0, 0]}])", "missing field `point`"},
      {R"([{"point": [0.5]}])", "invalid length 1, expected an array of length 2"},
      {R"([{"point": [1, 2, 3]}])", "invalid length 3, expected fewer elements in array"},
      {R"({"point": [0, 0]})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {"[[]]", "invalid length 0, expected struct ShapeKnot with 3 elements"},
      {"[[[0, 0], null, null, null]]", "invalid length 4, expected fewer elements in array"},
      {"[true]", "invalid type: boolean `true`, expected struct ShapeKnot"},
  };
  // Of a knot's three places only the point is required: an empty array fails, one with a fourth
  // place is too long, and null for incoming or outgoing means that handle is not there.
  for (const auto& c : knots) {
    auto r = shape::ShapeKnot::list_from_value(json::parse(c.text).value());
    // The messages are compared whole, since errors from a value tree carry no line and column to
    // strip.
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.text;
  }
  // Confirms which side each place lands on: the null in the middle leaves incoming empty and the
  // last point becomes outgoing.
  auto one = shape::ShapeKnot::list_from_value(json::parse(R"([[[0, 0], null, [1, 1]]])").value());
  EXPECT_EQ(one.value(), (std::vector<shape::ShapeKnot>{{{0, 0}, std::nullopt, shape::Point{1, 1}}}));

  auto layouts = annotation_layout::layouts_from_value(json::parse(R"({"k": null})").value());
  ASSERT_TRUE(layouts.ok());
  // The key stays in the map with an empty layout, so a null entry remains distinct from a key
  // that was never given.
  EXPECT_FALSE(layouts.value().at("k").has_value());
}

}  // namespace
}  // namespace hdl_engine::presentation
