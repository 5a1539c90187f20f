// State-machine edits and region edits, decoded from request text and value trees.
#include <gtest/gtest.h>

#include "engine/fsm/edit.hpp"
#include "engine/json/reader.hpp"
#include "engine/presentation/region/edit.hpp"
#include "engine/tests/payloads_paths.hpp"

namespace hdl_engine {
namespace {

using payloads_test::Case;
using payloads_test::decode_both;
using payloads_test::expect_case;

using FsmEdit = fsm::edit::Edit;
using RegionEdit = presentation::region::Edit;
using presentation::region::AnnotationForm;
using presentation::region::NameSource;

// Checks the decoding of state-machine edits and region edits. Expected structs are built by hand
// and compared with what decode_both returns for several spellings, while refused spellings run
// through expect_case in tables. An FsmEdit is one flat struct whose action is plain text, so its
// fields are read the same way whatever the action says. The last test calls the name and key
// lookups directly, without a request around them.
TEST(PayloadsFsm, DefaultsAndForms) {
  FsmEdit create;
  create.action = "create";
  create.graphic_span = {0, 10};
  create.state = "state";
  EXPECT_EQ(decode_both<&Request::fsm>(
                R"("fsm":{"action":"create","graphic_span":{"start":0,"end":10},"state":"state"})"),
            create);

  FsmEdit reconnect = create;
  reconnect.action = "reconnect";
  reconnect.from = "A";
  reconnect.to = "B";
  reconnect.edge_span = source::Span{3, 7};
  // edge_span sits sixth, after from and to. The last three slots are optional fields given as
  // null, which equals leaving them unset as create does.
  EXPECT_EQ(decode_both<&Request::fsm>(
                R"("fsm":["reconnect",[0,10],"state","A","B",[3,7],null,null,null])"),
            reconnect);

  // The action word is judged later, not here.
  FsmEdit state = create;
  state.action = "teleport";
  state.name = "IDLE";
  state.id = "n1";
  state.position = std::pair{1.0, 2.5};
  // The unknown key comment is skipped together with its nested value, and a null edge_span equals
  // an omitted one.
  EXPECT_EQ(decode_both<&Request::fsm>(
                R"("fsm":{"position":[1,2.5],"id":"n1","name":"IDLE","edge_span":null,"state":"state",)"
                R"("graphic_span":[0,10],"action":"teleport","comment":[{}]})"),
            state);
  EXPECT_FALSE(decode_both<&Request::fsm>(R"("fsm":null)").has_value());
}

// Faults are reported where they occur, so the repeated name is caught at the end of its second
// key, at 75. The tree path keeps one entry per key and decodes that row without error.
TEST(PayloadsFsm, Refusals) {
  // In messages that expect 9 elements, the length is the index of the first slot that could not
  // be filled. The create row has three elements: from and to take defaults, then edge_span fails
  // at index 5.
  const Case cases[] = {
      {R"("fsm":{"action":"create","graphic_span":[0,10],"state":"s","from":null})",
       "invalid type: null, expected a string", 70},
      {R"("fsm":{"action":"create","graphic_span":[0,10]})", "missing field `state`", 47},
      {R"("fsm":{"graphic_span":[0,10],"from":"A"})", "missing field `action`", 40},
      {R"("fsm":{"action":"state","graphic_span":[0,10],"state":"s","position":[1]})",
       "invalid length 1, expected an array of length 2", 72},
      {R"("fsm":["reconnect",[0,10],"state","A","B"])",
       "invalid length 5, expected struct Edit with 9 elements", 42},
      // from and to may be left off, but the optional fields after them may not.
      {R"("fsm":["create",[0,10],"s"])", "invalid length 5, expected struct Edit with 9 elements", 27},
      {R"("fsm":[])", "invalid length 0, expected struct Edit with 9 elements", 8},
      {R"("fsm":["reconnect",[0,10],"state","A","B",[3,7],null,null,null,0])", "trailing characters",
       64, "invalid length 10, expected fewer elements in array"},
      {R"("fsm":5)", "invalid type: integer `5`, expected struct Edit", 7},
      {R"("fsm":{"action":"state","graphic_span":[0,10],"state":"s","name":"a","name":"b"})",
       "duplicate field `name`", 75, ""},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(PayloadsRegions, DefaultsAndForms) {
  // A default RegionEdit has name source user and no annotation; the second table row spells these
  // out and still equals bare.
  RegionEdit bare;
  bare.span = {5, 9};
  RegionEdit ai = bare;
  ai.name = "counter";
  ai.name_source = NameSource::ai;
  ai.annotation = AnnotationForm::range;
  ai.expected_name = "always 3";
  ai.clear_name = true;
  ai.explicit_ = true;
  // Both enums accept a plain name or an object with that name as its single key and null as its
  // value. In arrays the two trailing booleans may be left off.
  const std::pair<std::string, std::vector<RegionEdit>> cases[] = {
      {R"("regions":[{"span":{"start":5,"end":9}}])", {bare}},
      {R"("regions":[[[5,9],null,"user",null,null],{"comment":"x","span":[5,9],"name_source":{"user":null}}])",
       {bare, bare}},
      {R"("regions":[{"span":[5,9],"name":"counter","name_source":{"ai":null},"annotation":"range",)"
       R"("expected_name":"always 3","clear_name":true,"explicit":true}])",
       {ai}},
      {R"("regions":[[[5,9],"counter","ai",{"range":null},"always 3",true,true]])", {ai}},
      {R"("regions":[])", {}},
  };
  for (const auto& [members, expected] : cases) {
    auto regions = decode_both<&Request::regions>(members);
    ASSERT_TRUE(regions.has_value()) << members;
    EXPECT_EQ(*regions, expected) << members;
  }
  EXPECT_FALSE(decode_both<&Request::regions>(R"("regions":null)").has_value());
}

// name_source and clear_name may be omitted but not set to null, whereas name accepts null.
TEST(PayloadsRegions, Refusals) {
  // An array of just a span and a null reports length 3: name_source takes its default and
  // annotation, at index 3, is the first slot that fails. The two paths word a null name_source
  // and a two-key map differently, so those rows carry a separate tree message.
  const Case cases[] = {
      {R"("regions":[{"span":[5,9],"name_source":"AI"}])", "unknown variant `AI`, expected `user` or `ai`",
       43},
      {R"("regions":[{"span":[5,9],"name_source":null}])", "expected value", 40,
       "invalid type: null, expected string or map"},
      {R"("regions":[{"span":[5,9],"name_source":{"ai":1}}])", "invalid type: integer `1`, expected unit",
       46},
      {R"("regions":[{"span":[5,9],"name_source":{"ai":null,"user":null}}])", "expected value", 49,
       "invalid value: map, expected map with a single key"},
      {R"("regions":[{"span":[5,9],"clear_name":null}])", "invalid type: null, expected a boolean", 42},
      {R"("regions":[{"span":[5,9],"annotation":"block"}])",
       "unknown variant `block`, expected `line` or `range`", 45},
      {R"("regions":{})", "invalid type: map, expected a sequence", 10},
      {R"("regions":[[[5,9],null]])", "invalid length 3, expected struct Edit with 7 elements", 23},
      {R"("regions":[{"name":"a"}])", "missing field `span`", 23},
      {R"("regions":[{"span":[5,9],"name":"a","name":"b"}])", "duplicate field `name`", 42, ""},
      {R"("regions":[[[5,9],null,"user",null,null,false,false,1]])", "trailing characters", 53,
       "invalid length 8, expected fewer elements in array"},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(PayloadsRegions, NamesAndKeyMatchers) {
  // The lookup reads straight from a Reader; spaces before the brace and around the colon are
  // tolerated.
  json::Reader reader(R"( {"ai" : null} )");
  EXPECT_EQ(presentation::region::name_source_from_json(reader).value(), NameSource::ai);
  json::Reader other(R"({"ai":null} )");
  EXPECT_TRUE(presentation::region::name_source_from_json(other).ok());
  EXPECT_EQ(presentation::region::name_source_from_name("AI").error(),
            "unknown variant `AI`, expected `user` or `ai`");
  EXPECT_EQ(presentation::region::annotation_form_from_name("range").value(), AnnotationForm::range);
  EXPECT_EQ(RegionEdit::field_index("explicit"), 6);
  // The -1 marks a key that decoding skips, as it does with comment in the tables above. Matching
  // is case-sensitive, so Action is unknown too.
  EXPECT_EQ(RegionEdit::field_index("comment"), -1);
  EXPECT_EQ(FsmEdit::field_index("position"), 8);
  EXPECT_EQ(FsmEdit::field_index("Action"), -1);
}

}  // namespace
}  // namespace hdl_engine
