// Writing appearance records as compact text and as value trees, and reading them back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/json/decode.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/value_fields.hpp"

namespace hdl_engine::presentation {
namespace {

// Checks that an appearance record survives being written in two forms. read() decodes JSON text
// into a Presentation, text_of() writes it straight to a string in declaration order, and
// tree_of() goes through a value tree whose keys come out ascending. The table of cases compares
// both outputs with exact text and then decodes them again, expecting an equal record. The
// remaining tests cover non-finite numbers, writing inside a larger document, and the field
// helpers for value trees.
Presentation read(std::string_view text) {
  auto r = json::from_text<json::Record<Presentation>>(text);
  // A failed decode is recorded without ending the test, and an empty record is returned so that
  // the caller can go on to its own comparisons.
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : Presentation{};
}

std::string text_of(const Presentation& p) {
  std::string out;
  // Writes onto the end of the string it is given, hence the fresh empty one.
  p.write_json(out);
  return out;
}

std::string tree_of(const Presentation& p) { return json::to_string(p.to_value()); }

// One input with its two expected outputs. The input may use shorthand, such as a route given as
// an array, while the outputs show the full object form.
struct Case {
  std::string input;
  std::string text;  // declaration order
  // Left empty where both orders agree, as for a record with a single key; the loop then compares
  // the tree with text.
  std::string tree;  // keys ascending; empty: the same as text
};

// The rows fix when fields are dropped and how numbers look. Empty args are left out, but empty
// points and empty maps stay. Floating-point fields keep a decimal point or an exponent, so x
// given as 16 becomes 16.0, while fill_style 3 and offset -5 stay integers. 1e15 is written out in
// full and 1e16 as 1e+16; 0.00001 stays decimal and 0.000001 becomes 1e-6. Map keys sort by byte
// value: B, a, a_1, b. The unknown layout key note is not written back.
TEST(PresentationWrite, BothForms) {
  const Case cases[] = {
      {"{}", "{}", ""},
      {R"({"fsm_groups":{}})", R"({"fsm_groups":{}})", ""},
      {R"({"behavior_model":{"program":"m","args":[]}})", R"({"behavior_model":{"program":"m"}})", ""},
      {R"({"behavior_model":{"args":["-v","2"],"program":"m"}})",
       R"({"behavior_model":{"program":"m","args":["-v","2"]}})",
       R"({"behavior_model":{"args":["-v","2"],"program":"m"}})"},
      {R"({"x":16,"y":0.5,"width":1e16,"height":0.000001})",
       R"({"x":16.0,"y":0.5,"width":1e+16,"height":1e-6})", R"({"height":1e-6,"width":1e+16,"x":16.0,"y":0.5})"},
      {R"({"x":0.00001,"y":1e15,"font_size":-0.0})", R"({"x":0.00001,"y":1000000000000000.0,"font_size":-0.0})",
       R"({"font_size":-0.0,"x":0.00001,"y":1000000000000000.0})"},
      {R"({"x":1,"hidden":true,"bold":true})", R"({"x":1.0,"hidden":true,"bold":true})",
       R"({"bold":true,"hidden":true,"x":1.0})"},
      {R"({"fill_style":3,"points":[],"anchors":[[1,0],[0,1]],"endpoint_locks":[true,false]})",
       R"({"fill_style":3,"points":[],"anchors":[[1.0,0.0],[0.0,1.0]],"endpoint_locks":[true,false]})",
       R"({"anchors":[[1.0,0.0],[0.0,1.0]],"endpoint_locks":[true,false],"fill_style":3,"points":[]})"},
      {"{\"font_family\":\"a\\\"b\\\\c\\n\\t\\u0001/\u00e9\"}",
       "{\"font_family\":\"a\\\"b\\\\c\\n\\t\\u0001/\u00e9\"}", ""},
      {R"({"routes":{"b":["s",[],null,null,null],"B":["s",[[1,2]],"#000000",1,"solid"],"a_1":["s",[],null,null,null],"a":["s",[],null,null,null]}})",
       R"({"routes":{"B":{"signal":"s","points":[[1.0,2.0]],"stroke":"#000000","stroke_width":1.0,"stroke_style":"solid"},"a":{"signal":"s","points":[]},"a_1":{"signal":"s","points":[]},"b":{"signal":"s","points":[]}}})",
       R"({"routes":{"B":{"points":[[1.0,2.0]],"signal":"s","stroke":"#000000","stroke_style":"solid","stroke_width":1.0},"a":{"points":[],"signal":"s"},"a_1":{"points":[],"signal":"s"},"b":{"points":[],"signal":"s"}}})"},
      {R"({"contacts":{"true:q":{"offset":-5,"side":"bottom","anchor":[0,1]}}})",
       R"({"contacts":{"true:q":{"side":"bottom","offset":-5,"anchor":[0.0,1.0]}}})",
       R"({"contacts":{"true:q":{"anchor":[0.0,1.0],"offset":-5,"side":"bottom"}}})"},
      {R"({"pin_marks":{"true:q":{},"false:c":{"styles":{"label":{"italic":true,"fill":"#000000"}},"scale":2,"clock":"auto","buffer":"tri_state"}}})",
       R"({"pin_marks":{"false:c":{"clock":"auto","buffer":"tri_state","scale":2.0,"styles":{"label":{"fill":"#000000","italic":true}}},"true:q":{}}})",
       R"({"pin_marks":{"false:c":{"buffer":"tri_state","clock":"auto","scale":2.0,"styles":{"label":{"fill":"#000000","italic":true}}},"true:q":{}}})"},
      {R"({"fsm_groups":{"b":{"name":"S","members":["a","b"],"x":10,"y":20,"width":160,"height":90},"A":["T",["c"],"b",0,0,20,20,"TripleCircle"]}})",
       R"({"fsm_groups":{"A":{"name":"T","members":["c"],"parent":"b","x":0.0,"y":0.0,"width":20.0,"height":20.0,"shape":"TripleCircle"},"b":{"name":"S","members":["a","b"],"x":10.0,"y":20.0,"width":160.0,"height":90.0}}})",
       R"({"fsm_groups":{"A":{"height":20.0,"members":["c"],"name":"T","parent":"b","shape":"TripleCircle","width":20.0,"x":0.0,"y":0.0},"b":{"height":90.0,"members":["a","b"],"name":"S","width":160.0,"x":10.0,"y":20.0}}})"},
      {R"({"fsm_children":{"m":["m","M","s",null,{"n":{"fsm_children":{"c":["c","C","t",null,{},{}]}}},{}]}})",
       R"({"fsm_children":{"m":{"machine_uid":"m","name":"M","state":"s","nodes":{"n":{"fsm_children":{"c":{"machine_uid":"c","name":"C","state":"t","nodes":{},"edges":{}}}}},"edges":{}}}})",
       R"({"fsm_children":{"m":{"edges":{},"machine_uid":"m","name":"M","nodes":{"n":{"fsm_children":{"c":{"edges":{},"machine_uid":"c","name":"C","nodes":{},"state":"t"}}}},"state":"s"}}})"},
      {R"({"label":{},"annotation_layouts":{"k":null,"j":{"origin":[1,2],"heading":false,"note":1,"y":3}}})",
       R"({"annotation_layouts":{"j":{"y":3.0,"heading":false,"origin":[1.0,2.0]},"k":null},"label":{}})",
       R"({"annotation_layouts":{"j":{"heading":false,"origin":[1.0,2.0],"y":3.0},"k":null},"label":{}})"},
      {R"({"shape":{"kind":"rectangle"}})",
       R"({"shape":{"kind":"rectangle","rotation":0.0,"mirror_x":false,"mirror_y":false}})",
       R"({"shape":{"kind":"rectangle","mirror_x":false,"mirror_y":false,"rotation":0.0}})"},
      {R"({"shape":{"kind":"composite","parts":[{"bounds":[0,0,1,1],"shape":{"kind":"rectangle"},"fill":"none"}]}})",
       R"({"shape":{"kind":"composite","rotation":0.0,"mirror_x":false,"mirror_y":false,"parts":[{"bounds":[0.0,0.0,1.0,1.0],"shape":{"kind":"rectangle","rotation":0.0,"mirror_x":false,"mirror_y":false},"fill":"none"}]}})",
       R"({"shape":{"kind":"composite","mirror_x":false,"mirror_y":false,"parts":[{"bounds":[0.0,0.0,1.0,1.0],"fill":"none","shape":{"kind":"rectangle","mirror_x":false,"mirror_y":false,"rotation":0.0}}],"rotation":0.0}})"},
      {R"({"shape":{"kind":"path","closed":false,"knots":[{"point":[0,0],"outgoing":[0.25,0.5]},{"point":[1,0]}]}})",
       R"({"shape":{"kind":"path","rotation":0.0,"mirror_x":false,"mirror_y":false,"knots":[{"point":[0.0,0.0],"outgoing":[0.25,0.5]},{"point":[1.0,0.0]}],"closed":false}})",
       R"({"shape":{"closed":false,"kind":"path","knots":[{"outgoing":[0.25,0.5],"point":[0.0,0.0]},{"point":[1.0,0.0]}],"mirror_x":false,"mirror_y":false,"rotation":0.0}})"},
  };
  for (const auto& c : cases) {
    Presentation p = read(c.input);
    // Compared as strings, since a comparison of parsed values would miss a change in key order or
    // number format.
    EXPECT_EQ(text_of(p), c.text) << c.input;
    EXPECT_EQ(tree_of(p), c.tree.empty() ? c.text : c.tree) << c.input;
    // Both forms read back as the record they came from.
    EXPECT_EQ(read(c.text), p) << c.input;
    // The tree is decoded directly, without passing through text, so to_value() and from_value()
    // are checked against each other.
    EXPECT_EQ(Presentation::from_value(p.to_value()).value(), p) << c.input;
  }
}

// JSON has no notation for NaN or infinity. Both fields keep their key and get null, in the text
// as in the tree, so a set field is still told apart from an absent one.
TEST(PresentationWrite, NonFiniteFloatsBecomeNull) {
  Presentation p;
  p.x = std::numeric_limits<double>::quiet_NaN();
  p.y = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(text_of(p), R"({"x":null,"y":null})");
  json::Value tree = p.to_value();
  // Ends the test if the key is absent, because the next line dereferences the result of the same
  // lookup.
  ASSERT_NE(tree.find("x"), nullptr);
  EXPECT_TRUE(tree.find("x")->is_null());
  EXPECT_TRUE(tree.find("y")->is_null());
}

// The text writer appends to a record that is being written around it.
TEST(PresentationWrite, NestsInsideOtherText) {
  std::string out;
  // The writer puts its output into out, and the records below are given this same writer, so it
  // can track nesting and separators across them.
  json::TextWriter writer(out);
  writer.begin_object();
  writer.key("symbol");
  // The record becomes the value of the key just written: it adds its own braces and leaves the
  // outer object open.
  read(R"({"x":1})").write_json(writer);
  writer.key("views");
  writer.begin_array();
  // Two empty records in a row show that the comma between array elements is also placed when the
  // elements are written by write_json().
  Presentation{}.write_json(writer);
  Presentation{}.write_json(writer);
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(writer.out(), R"({"symbol":{"x":1.0},"views":[{},{}]})");
}

// Helpers that add one field to an object tree. Unlike the record writers, which leave unset
// fields out, the fill style helper writes an explicit null for an unset value.
TEST(PresentationWrite, SharedValueFields) {
  json::Value object = json::Value::object();
  // The flag says whether a value is present: true with 7 gives 7, and false gives null whatever
  // number follows it.
  json::value_field_fill_style(object, "fill_style", true, 7);
  json::value_field_fill_style(object, "other", false, 0);
  PresentationMap map{{"b", read(R"({"x":2})")}, {"a", Presentation{}}};
  json::value_field_presentation_map(object, "nodes", map);
  // An empty map still produces its key, with {} as the value.
  json::value_field_presentation_map(object, "edges", {});
  // Keys are ascending at both levels: edges precedes nodes although it was added later, and a
  // precedes b although the map was given b first.
  EXPECT_EQ(json::to_string(object), R"({"edges":{},"fill_style":7,"nodes":{"a":{},"b":{"x":2.0}},"other":null})");
}

}  // namespace
}  // namespace hdl_engine::presentation
