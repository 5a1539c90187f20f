// Presentation edits, module presentation edits and shape knot lists, on both paths.
#include <gtest/gtest.h>

#include "engine/presentation/edit.hpp"
#include "engine/presentation/shape/shape.hpp"
#include "engine/tests/payloads_paths.hpp"

namespace hdl_engine {
namespace {

using payloads_test::Case;
using payloads_test::decode_both;
using payloads_test::expect_case;

using presentation::ModulePresentationEdit;
using presentation::PresentationEdit;
using presentation::shape::ShapeKnot;

// Checks graphic and module presentation edits, along with the knot lists found inside a shape.
// The helper below returns an edit with its required fields set and transition, presentation and
// clear at their defaults, ready for a test to extend. Accepted spellings go through decode_both
// and refused ones through expect_case. Knot lists are also decoded straight from a parsed tree,
// without a request, so those checks compare messages without a column.
PresentationEdit structure_edit() {
  PresentationEdit edit;
  edit.graphic = "structure";
  edit.graphic_span = {0, 120};
  edit.node = "u1";
  edit.node_span = {30, 60};
  edit.id = "u1";
  return edit;
}

TEST(PayloadsPresentation, EditDefaultsAndForms) {
  // transition is the first slot of the array form although it has a default, so an array has to
  // write false there to reach graphic; an object may leave it out.
  const PresentationEdit bare = structure_edit();
  for (const char* members :
       {R"("presentation":{"graphic":"structure","graphic_span":[0,120],"node":"u1","node_span":[30,60],"id":"u1"})",
        R"("presentation":[false,"structure",[0,120],"u1",[30,60],"u1"])"}) {
    EXPECT_EQ(decode_both<&Request::presentation>(members), bare) << members;
  }
  PresentationEdit full = structure_edit();
  full.transition = true;
  full.presentation.fill = "#102030";
  full.clear = {"x", "label.text"};
  // The same array text is used alone and after an object, which shows that one list may mix both
  // forms.
  const std::string full_members =
      R"([true,"structure",[0,120],"u1",[30,60],"u1",{"fill":"#102030"},["x","label.text"]])";
  EXPECT_EQ(decode_both<&Request::presentations>(R"("presentations":[)" + full_members + "]"),
            (std::vector<PresentationEdit>{full}));
  EXPECT_EQ(decode_both<&Request::presentations>(
                R"("presentations":[{"id":"u1","node_span":[30,60],"node":"u1","graphic_span":[0,120],)"
                R"("graphic":"structure","other":1},)" + full_members + "]"),
            (std::vector<PresentationEdit>{bare, full}));
  EXPECT_EQ(decode_both<&Request::presentations>(R"("presentations":[])"),
            std::vector<PresentationEdit>{});
  EXPECT_FALSE(decode_both<&Request::presentations>(R"("presentations":null)").has_value());
  EXPECT_FALSE(decode_both<&Request::presentation>(R"("presentation":null)").has_value());
}

TEST(PayloadsPresentation, ModuleEditDefaultsAndForms) {
  ModulePresentationEdit bare;
  bare.module_span = {0, 200};
  bare.id = "m";
  ModulePresentationEdit clearing = bare;
  clearing.clear = {"behavior_model"};
  EXPECT_EQ(decode_both<&Request::module_presentation>(
                R"("module_presentation":{"module_span":[0,200],"id":"m","clear":["behavior_model"]})"),
            clearing);
  // Two elements are enough in array form, as presentation and clear have defaults.
  EXPECT_EQ(decode_both<&Request::module_presentation>(R"("module_presentation":[[0,200],"m"])"), bare);
  auto model = decode_both<&Request::module_presentation>(
      R"("module_presentation":[[0,200],"m",{"behavior_model":{"program":"sim","args":["-q"]}}])");
  ASSERT_TRUE(model.has_value());
  ASSERT_TRUE(model->presentation.behavior_model.has_value());
  EXPECT_EQ(model->presentation.behavior_model->program, "sim");
  // Knots inside an edit's shape are reached on both paths.
  auto knots = decode_both<&Request::module_presentation>(
      R"("module_presentation":{"module_span":[0,9],"id":"m","presentation":{"shape":{"kind":"path",)"
      R"("knots":[[[0,0],null,[1,1]],{"point":[0.5,1]}]}}})");
  // The && keeps the second check from dereferencing an empty optional.
  ASSERT_TRUE(knots.has_value() && knots->presentation.shape.has_value());
  // The slots of a knot are point, incoming and outgoing; the null in the text keeps [1,1] from
  // being read as incoming.
  EXPECT_EQ(knots->presentation.shape->knots,
            (std::vector<ShapeKnot>{{{0, 0}, std::nullopt, std::pair{1.0, 1.0}},
                                    {{0.5, 1}, std::nullopt, std::nullopt}}));
}

TEST(PayloadsPresentation, Refusals) {
  // This shared prefix is 103 bytes long and ends in a comma, so a row that uses it appends one
  // more key. For transition, 13 bytes of key and colon and 4 of null bring the column to 120.
  const std::string edit =
      R"("presentation":{"graphic":"structure","graphic_span":[0,120],"node":"u1","node_span":[30,60],"id":"u1",)";
  // An empty array is reported as length 1: transition falls back to its default and graphic, at
  // index 1, is the first slot that must be given. Nested faults keep their exact place: the point
  // with one coordinate is reported at its own closing bracket, at 114, not at the end of the
  // edit.
  const Case cases[] = {
      {edit + R"("transition":null})", "invalid type: null, expected a boolean", 120},
      {edit + R"("presentation":null})", "invalid type: null, expected struct Presentation", 122},
      {edit + R"("clear":null})", "invalid type: null, expected a sequence", 115},
      {R"("presentation":{"graphic":"structure","graphic_span":[0,120],"node_span":[30,60],"id":"u1"})",
       "missing field `node`", 91},
      {R"("presentation":{"graphic_span":[0,120],"node":"u1","node_span":[30,60]})",
       "missing field `graphic`", 71},
      {R"("presentation":[])", "invalid length 1, expected struct PresentationEdit with 8 elements", 17},
      {R"("presentation":"u1")", "invalid type: string \"u1\", expected struct PresentationEdit", 19},
      {R"("presentations":{})", "invalid type: map, expected a sequence", 16},
      {R"("presentations":[[true,"structure",[0,120],"u1",[30,60],"u1",{},[],1]])",
       "trailing characters", 68, "invalid length 9, expected fewer elements in array"},
      {R"("module_presentation":{"id":"m"})", "missing field `module_span`", 32},
      {R"("module_presentation":[[0,200]])",
       "invalid length 1, expected struct ModulePresentationEdit with 4 elements", 31},
      {R"("module_presentation":{"module_span":[0,9],"id":"m","clear":[null]})",
       "invalid type: null, expected a string", 65},
      {R"("module_presentation":{"module_span":[0,9],"id":"m","presentation":{"shape":{"kind":"path",)"
       R"("knots":[{"point":[0.5]}]}}})",
       "invalid length 1, expected an array of length 2", 114},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(PayloadsPresentation, KnotListFromValueTree) {
  using Knots = std::vector<ShapeKnot>;
  // A knot array may stop after two slots: in the fourth row [2,3] is incoming and outgoing stays
  // none. Unknown keys such as extra are skipped.
  const std::pair<std::string, Knots> accepted[] = {
      {R"([{"point":[0.5,0]}])", {{{0.5, 0.0}, std::nullopt, std::nullopt}}},
      {R"([{"point":[1,2],"incoming":null}])", {{{1.0, 2.0}, std::nullopt, std::nullopt}}},
      {R"([[[0,0],null,[1,1]]])", {{{0.0, 0.0}, std::nullopt, std::pair{1.0, 1.0}}}},
      {R"([[[0,0],[2,3]],{"outgoing":[4,5],"point":[6,7],"extra":0}])",
       {{{0, 0}, std::pair{2.0, 3.0}, std::nullopt}, {{6, 7}, std::nullopt, std::pair{4.0, 5.0}}}},
      {R"([])", {}},
  };
  for (const auto& [text, expected] : accepted) {
    // The parse result is used without a check, so the texts in both tables have to be well-formed
    // JSON.
    auto knots = ShapeKnot::list_from_value(json::parse(text).value());
    // ASSERT ends the test at the first row that fails, before value is called on an error. The
    // streamed message is evaluated on failure, so error is not called on a success.
    ASSERT_TRUE(knots.ok()) << text << ": " << knots.error();
    EXPECT_EQ(knots.value(), expected) << text;
  }
  // A point needs exactly two numbers, with different wording for too few and too many. A knot
  // array with a fourth slot is refused in the same way, even if that slot is null.
  const std::pair<std::string, std::string> refused[] = {
      {R"([{"incoming":[0,0]}])", "missing field `point`"},
      {R"([{"point":[0.5]}])", "invalid length 1, expected an array of length 2"},
      {R"([{"point":[]}])", "invalid length 0, expected an array of length 2"},
      {R"([{"point":[1,2,3]}])", "invalid length 3, expected fewer elements in array"},
      {R"([{"point":[1,"2"]}])", "invalid type: string \"2\", expected f64"},
      {R"({"point":[0,0]})", "invalid type: map, expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct ShapeKnot"},
      {R"([[]])", "invalid length 0, expected struct ShapeKnot with 3 elements"},
      {R"([[[0,0],null,null,null]])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& [text, error] : refused) {
    auto knots = ShapeKnot::list_from_value(json::parse(text).value());
    // If a refused text decodes after all, the left side becomes an empty string and no longer
    // matches the expected message.
    EXPECT_EQ(knots.ok() ? "" : knots.error(), error) << text;
  }
}

TEST(PayloadsPresentation, KeyMatchers) {
  // The indexes equal the array slots, from transition at 0 to clear at 7, and the lookup is
  // case-sensitive.
  EXPECT_EQ(PresentationEdit::field_index("transition"), 0);
  EXPECT_EQ(PresentationEdit::field_index("clear"), 7);
  EXPECT_EQ(PresentationEdit::field_index("Clear"), -1);
  EXPECT_EQ(ModulePresentationEdit::field_index("presentation"), 2);
  EXPECT_EQ(ModulePresentationEdit::field_index("graphic"), -1);
}

}  // namespace
}  // namespace hdl_engine
