// Bundle edits and bundle layout edits, decoded from request text and value trees.
#include <gtest/gtest.h>

#include "engine/bundles/edit.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/tests/payloads_paths.hpp"

namespace hdl_engine {
namespace {

using payloads_test::Case;
using payloads_test::decode_both;
using payloads_test::expect_case;

using BundleEdit = bundles::edit::Edit;
using bundles::layout::LayoutEdit;

// Checks how JSON payload members become bundle and layout edits and how bad input is refused.
// Accepted members go through decode_both, which decodes them as text and as a parsed tree,
// requires the two results to agree and returns the text one for comparison with a hand-built
// struct. Refused members sit in Case rows that expect_case checks for message and, on the text
// path, column. The key matcher test pins field indexes that match the slots of the array forms.
TEST(PayloadsBundles, EveryVariantInObjectAndArrayForm) {
  // Key order is free and unknown keys such as note are skipped. A span reads the same as a pair
  // or as an object with start and end.
  const BundleEdit remove = BundleEdit::Remove{{0, 40}, "b1"};
  for (const char* members : {R"("bundle":{"action":"remove","id":"b1","scope":{"start":0,"end":40}})",
                              R"("bundle":["remove",[0,40],"b1"])",
                              R"("bundle":{"scope":[0,40],"id":"b1","note":{},"action":"remove"})"}) {
    EXPECT_EQ(decode_both<&Request::bundle>(members), remove) << members;
  }

  bundles::Definition definition{"b", "bus", {{std::nullopt, "x", "a"}, {"m2", "y", "b"}}};
  const BundleEdit put = BundleEdit::Put{{0, 40}, "s", definition};
  for (const char* members :
       {R"("bundle":{"action":"put","scope":[0,40],"scope_id":"s","bundle":{"id":"b","name":"bus",)"
        R"("members":[{"name":"x","signal":"a"},{"member_id":"m2","name":"y","signal":"b"}]}})",
        R"("bundle":["put",[0,40],"s",["b","bus",[[null,"x","a"],["m2","y","b"]]]])"}) {
    EXPECT_EQ(decode_both<&Request::bundle>(members), put) << members;
  }

  // Connect and disconnect carry the same fields; the expected definition may be none.
  const BundleEdit::Connect link{{0, 90}, {20, 40}, "b", "i", std::nullopt};
  BundleEdit::Disconnect unlink{};
  unlink.scope = link.scope;
  unlink.instance = link.instance;
  unlink.bundle = link.bundle;
  unlink.interface = link.interface;
  EXPECT_EQ(decode_both<&Request::bundle>(
                R"("bundle":{"action":"connect","scope":[0,90],"instance":[20,40],"bundle":"b","interface":"i"})"),
            BundleEdit(link));
  // The array form has to hold the last slot with null when there is no expected definition; four
  // values after the tag are refused. The object form may omit the key.
  EXPECT_EQ(decode_both<&Request::bundle>(
                R"("bundle":["disconnect",[0,90],[20,40],"b","i",null])"),
            BundleEdit(unlink));
  auto with_definition = decode_both<&Request::bundle>(
      R"("bundle":["connect",[0,90],[20,40],"b","i",{"document":"a.sv","name":"m","language":"vhdl",)"
      R"("span":[0,9],"parameters":[],"ports":[],"complete":false}])");
  ASSERT_TRUE(with_definition.has_value());
  const auto& expected = std::get<BundleEdit::Connect>(with_definition->value).expected_definition;
  ASSERT_TRUE(expected.has_value());
  // The language comes from its own key, not from the document's name: a.sv is decoded as vhdl
  // here.
  EXPECT_EQ(expected->language, lexer::Language::vhdl);

  // A null payload is accepted and leaves the member empty. A failed decode would also come back
  // empty, but decode_both has then already recorded a failure.
  EXPECT_FALSE(decode_both<&Request::bundle>(R"("bundle":null)").has_value());
}

// An unknown action is reported right after its value: 9 bytes of key and colon, 1 brace, 9 for
// the action key and 6 for the quoted move make 25. Missing or repeated fields of a variant are
// reported at the closing brace instead, as the repeated scope at 65 shows, while a repeated
// action is caught at its second key, at 36.
TEST(PayloadsBundles, Refusals) {
  // The tree keeps the last value of a repeated key. With remove then put it sees put and asks for
  // scope_id; a repeated scope decodes there, hence the empty fourth argument.
  const Case cases[] = {
      {R"("bundle":{"action":"move","scope":[0,1],"id":"b"})",
       "unknown variant `move`, expected one of `disconnect`, `connect`, `put`, `remove`", 25},
      {R"("bundle":{"action":"remove","scope":[0,1]})", "missing field `id`", 42},
      {R"("bundle":{"id":"b"})", "missing field `action`", 19},
      {R"("bundle":[])", "missing field `action`", 11},
      {R"("bundle":{"action":"remove","action":"put","scope":[0,1],"id":"b"})",
       "duplicate field `action`", 36, "missing field `scope_id`"},
      {R"("bundle":{"action":"remove","scope":[0,1],"id":"b","scope":[0,2]})",
       "duplicate field `scope`", 65, ""},
      {R"("bundle":5)", "invalid type: integer `5`, expected internally tagged enum Edit", 10},
      {R"("bundle":["connect",[0,90],[20,40],"b","i"])",
       "invalid length 4, expected struct variant Edit::Connect with 5 elements", 43},
      {R"("bundle":["disconnect",[0,90],[20,40],"b","i"])",
       "invalid length 4, expected struct variant Edit::Disconnect with 5 elements", 46},
      {R"("bundle":["remove",[0,1],"b","extra"])", "invalid length 3, expected 2 elements in sequence",
       37},
      // Required fields are tested in declaration order.
      {R"("bundle":{"action":"connect","instance":[20,40],"interface":"i"})", "missing field `scope`",
       64},
      {R"("bundle":{"action":"put","scope":[0,40],"scope_id":"s","bundle":{"id":"b","name":"bus"}})",
       "missing field `members`", 88},
  };
  for (const Case& c : cases) expect_case(c);
}

// An unknown tag gives an error with its message, an unknown field gives -1.
TEST(PayloadsBundles, KeyMatchers) {
  EXPECT_EQ(BundleEdit::field_index("disconnect").value(), 0u);
  EXPECT_EQ(BundleEdit::field_index("move").error(),
            "unknown variant `move`, expected one of `disconnect`, `connect`, `put`, `remove`");
  EXPECT_EQ(BundleEdit::Put::field_index("bundle"), 2);
  EXPECT_EQ(BundleEdit::Remove::field_index("scope_id"), -1);
  EXPECT_EQ(BundleEdit::Connect::field_index("expected_definition"), 4);
  EXPECT_EQ(BundleEdit::Disconnect::field_index("interface"), 3);
  EXPECT_EQ(LayoutEdit::field_index("clear"), 6);
}

TEST(PayloadsLayouts, DefaultsAndForms) {
  LayoutEdit bare{};
  bare.scope = {0, 9};
  bare.scope_id = "s";
  bare.graphic = "g";
  bare.graphic_span = {0, 9};
  bare.bundle = "b";
  LayoutEdit full = bare;
  // The text writes x as the integer 1, which has to decode to 1.0.
  full.presentation.x = 1.0;
  full.clear = {"fill"};
  const std::pair<std::string, std::vector<LayoutEdit>> cases[] = {
      {R"("bundle_presentations":[{"scope":[0,9],"scope_id":"s","graphic":"g","graphic_span":[0,9],"bundle":"b"}])",
       {bare}},
      {R"("bundle_presentations":[[[0,9],"s","g",[0,9],"b"],[[0,9],"s","g",[0,9],"b",{"x":1},["fill"]]])",
       {bare, full}},
      {R"("bundle_presentations":[{"clear":["fill"],"presentation":{"x":1},"bundle":"b",)"
       R"("graphic_span":[0,9],"graphic":"g","scope_id":"s","scope":[0,9]}])",
       {full}},
      {R"("bundle_presentations":[])", {}},
  };
  for (const auto& [members, expected] : cases) {
    auto layouts = decode_both<&Request::bundle_presentations>(members);
    // An empty list decodes to a present, empty vector, unlike null below, which gives none.
    ASSERT_TRUE(layouts.has_value()) << members;
    EXPECT_EQ(*layouts, expected) << members;
  }
  EXPECT_FALSE(decode_both<&Request::bundle_presentations>(R"("bundle_presentations":null)"));
}

// Leaving out presentation or clear is allowed, but an explicit null for either is refused. An
// eighth element is reported at its own position on the text path and as a length error on the
// tree path.
TEST(PayloadsLayouts, Refusals) {
  const Case cases[] = {
      {R"("bundle_presentations":[{"scope":[0,9],"scope_id":"s","graphic_span":[0,9],"bundle":"b"}])",
       "missing field `graphic`", 88},
      {R"("bundle_presentations":[5])", "invalid type: integer `5`, expected struct LayoutEdit", 25},
      {R"("bundle_presentations":[{"scope":[0,9],"scope_id":"s","graphic":"g","graphic_span":[0,9],"bundle":"b","clear":null}])",
       "invalid type: null, expected a sequence", 114},
      {R"("bundle_presentations":[[[0,9],"s","g",[0,9],"b",null]])",
       "invalid type: null, expected struct Presentation", 53},
      {R"("bundle_presentations":[[[0,9],"s","g",[0,9]]])",
       "invalid length 4, expected struct LayoutEdit with 7 elements", 45},
      {R"("bundle_presentations":[[[0,9],"s","g",[0,9],"b",{},[],0]])", "trailing characters", 56,
       "invalid length 8, expected fewer elements in array"},
      {R"("bundle_presentations":{})", "invalid type: map, expected a sequence", 23},
  };
  for (const Case& c : cases) expect_case(c);
}

}  // namespace
}  // namespace hdl_engine
