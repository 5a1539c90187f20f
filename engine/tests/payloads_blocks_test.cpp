// Block edits and editor actions, decoded from request text, value trees and buffered content.
#include <gtest/gtest.h>

#include "engine/blocks/edit.hpp"
#include "engine/editor_assistance/action.hpp"
#include "engine/json/decode.hpp"
#include "engine/tests/payloads_paths.hpp"

namespace hdl_engine {
namespace {

using payloads_test::Case;
using payloads_test::decode_both;
using payloads_test::expect_case;

using BlockEdit = blocks::edit::Edit;
using editor_assistance::Action;
using editor_assistance::Previous;

// Array form takes the tag first and then the fields in fixed order, so
// ["create","b1","n",[0,4],null] gives id, name, span and parent. Object form finds the fields by
// key in whatever order they come. In object form parent may be absent or null; both give
// std::nullopt.
TEST(PayloadsBlocks, EveryVariantInObjectAndArrayForm) {
  // These inputs also show what decoding leaves unchecked: empty id and name strings, a span whose
  // start 9 lies past its end 2, and a regroup with no spans are all accepted as they stand.
  const std::pair<std::string, BlockEdit> cases[] = {
      {R"("block":{"action":"create","id":"b1","name":"n","span":{"start":0,"end":4}})",
       BlockEdit::Create{"b1", "n", {0, 4}, std::nullopt}},
      {R"("block":{"action":"create","id":"b1","name":"n","span":[0,4],"parent":null})",
       BlockEdit::Create{"b1", "n", {0, 4}, std::nullopt}},
      {R"("block":["create","b1","n",[0,4],null])", BlockEdit::Create{"b1", "n", {0, 4}, std::nullopt}},
      {R"("block":["create","","",[9,2],"p"])", BlockEdit::Create{"", "", {9, 2}, "p"}},
      {R"("block":{"parent":"p","spans":[[0,1],{"end":5,"start":3}],"id":"g","action":"regroup","name":"n"})",
       BlockEdit::Regroup{"g", "n", {{0, 1}, {3, 5}}, "p"}},
      {R"("block":["regroup","g","n",[],null])", BlockEdit::Regroup{"g", "n", {}, std::nullopt}},
      {R"("block":["rename","b","m",[2,3]])", BlockEdit::Rename{"b", "m", {2, 3}}},
      // The tag may come last; keys that name no field are dropped with their values.
      {R"("block":{"span":[0,4],"id":"b","note":[1,{"a":[]}],"action":"ungroup"})",
       BlockEdit::Ungroup{"b", {0, 4}}},
  };
  for (const auto& [members, expected] : cases) {
    auto block = decode_both<&Request::block>(members);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(block.has_value()) << members;
    EXPECT_EQ(*block, expected) << members;
  }
  // A null block and an absent block both decode to an empty optional, not to an error.
  EXPECT_FALSE(decode_both<&Request::block>(R"("block":null)").has_value());
  EXPECT_FALSE(decode_both<&Request::block>(R"("language":"sv")").has_value());
}

TEST(PayloadsBlocks, Refusals) {
  const std::string create_variants = "expected one of `create`, `regroup`, `rename`, `ungroup`";
  // The number is the 1-based position in the members text where the fault is reported. A wrong
  // tag is reported at its closing quote, as with Create at 26, but a bad member only at the
  // closing brace: id 1 stands at 33 and is reported at 58. Likewise a repeated action fails at
  // its second key, 35, while a repeated id waits until 69. Array lengths leave out the tag, so
  // four elements count as 3. Cases that repeat a key carry a further message, which fits the last
  // value winning: move then create leaves a create without id.
  const Case cases[] = {
      {R"("block":["create","b1","n",[0,4]])",
       "invalid length 3, expected struct variant Edit::Create with 4 elements", 33},
      {R"("block":["create","b1","n",[0,4],null,"x"])",
       "invalid length 5, expected 4 elements in sequence", 42},
      // A buffered member fails once the tagged object has ended.
      {R"("block":{"action":"create","id":1,"name":"n","span":[0,4]})",
       "invalid type: integer `1`, expected a string", 58},
      {R"("block":{"action":"Create","id":"b","name":"n","span":[0,4]})",
       "unknown variant `Create`, " + create_variants, 26},
      // The tag is matched when it is read: an unknown one beats any other fault.
      {R"("block":{"action":"move","span":"bad"})", "unknown variant `move`, " + create_variants, 24},
      {R"("block":{"span":"bad","action":"move"})", "unknown variant `move`, " + create_variants, 37},
      {R"("block":{"action":"move","action":"create"})", "unknown variant `move`, " + create_variants,
       24, "missing field `id`"},
      {R"("block":{"action":"create","action":"rename"})", "duplicate field `action`", 35,
       "missing field `id`"},
      {R"("block":{"action":"ungroup","id":"b" "span":[0,1]})", "expected `,` or `}`", 38},
      {R"("block":{"action":"regroup","id":"g","name":"n","spans":null})",
       "invalid type: null, expected a sequence", 61},
      {R"("block":{"action":"rename","id":"a","id":"b","name":"n","span":[0,1]})",
       "duplicate field `id`", 69, ""},
      {R"("block":{"action":"ungroup","span":[0,1]})", "missing field `id`", 41},
      {R"("block":{"id":"b","span":[0,1]})", "missing field `action`", 31},
      {R"("block":[])", "missing field `action`", 10},
      {R"("block":[7])", "invalid type: integer `7`, expected variant identifier", 10},
      {R"("block":"create")",
       "invalid type: string \"create\", expected internally tagged enum Edit", 16},
  };
  for (const Case& c : cases) expect_case(c);
}

// Here the position is part of the message, as line and column, because the edit is read straight
// from a Reader.
TEST(PayloadsBlocks, BufferedMemberErrorStandsJustAfterTheTaggedObject) {
  // The value 1 stands at column 25 and the closing brace at column 26, which is the column
  // reported.
  json::Reader reader(R"({"action":"create","id":1})");
  auto edit = BlockEdit::optional_from_json(reader);
  ASSERT_FALSE(edit.ok());
  EXPECT_EQ(edit.error(), "invalid type: integer `1`, expected a string at line 1 column 26");
  json::Reader multiline("{\"action\":\"create\",\n\"id\":\"b\"\n}");
  EXPECT_EQ(BlockEdit::optional_from_json(multiline).error(),
            "missing field `name` at line 3 column 1");
}

// Tag matchers return a result that holds either an index or an error, while the field matchers of
// the structs return a plain index, with -1 for an unknown key. Both count from zero in declared
// order and are case-sensitive.
TEST(PayloadsBlocks, TagAndKeyMatchersOfBlocksAndActions) {
  EXPECT_EQ(BlockEdit::field_index("ungroup").value(), 3u);
  EXPECT_EQ(BlockEdit::field_index("Create").error(),
            "unknown variant `Create`, expected one of `create`, `regroup`, `rename`, `ungroup`");
  EXPECT_EQ(Action::field_index("declare").value(), 1u);
  EXPECT_EQ(Action::field_index("create").error(),
            "unknown variant `create`, expected `rename` or `declare`");
  // The tag is not counted among the fields: id, name, span and parent are 0 to 3.
  EXPECT_EQ(BlockEdit::Create::field_index("parent"), 3);
  // Each variant knows just its own keys, so name, valid for create, is unknown to ungroup.
  EXPECT_EQ(BlockEdit::Ungroup::field_index("name"), -1);
  EXPECT_EQ(Action::Rename::field_index("previous"), 4);
  EXPECT_EQ(Previous::field_index("Text"), -1);
}

TEST(PayloadsActions, RenameAndDeclare) {
  Action::Rename rename{};
  rename.expected = {1, {{"a.sv", 2}}};
  rename.offset = 7;
  rename.name = "b";
  rename.design = true;
  rename.previous = Previous{{3, 4}, "a"};
  // Three forms, not five: adjacent literals without a comma between them join into one string.
  // The last form mixes both styles, with previous as an array that holds its span as an object,
  // and puts the tag at the end.
  const std::string forms[] = {
      R"("editor_action":{"kind":"rename","expected":{"epoch":1,"documents":{"a.sv":2}},"offset":7,)"
      R"("name":"b","design":true,"previous":{"span":[3,4],"text":"a","x":0}})",
      R"("editor_action":["rename",[1,{"a.sv":2}],7,"b",true,[[3,4],"a"]])",
      R"("editor_action":{"previous":[{"start":3,"end":4},"a"],"design":true,"name":"b","offset":7,)"
      R"("expected":[1,{"a.sv":2}],"kind":"rename"})",
  };
  for (const std::string& members : forms) {
    auto action = decode_both<&Request::editor_action>(members);
    ASSERT_TRUE(action.has_value()) << members;
    EXPECT_EQ(*action, Action(rename)) << members;
  }
  // The other fields stay set, so the same action now serves as the expected value for an absent
  // previous and for a null one.
  rename.previous.reset();
  for (const char* members :
       {R"("editor_action":{"kind":"rename","expected":[1,{"a.sv":2}],"offset":7,"name":"b","design":true})",
        R"("editor_action":["rename",[1,{"a.sv":2}],7,"b",true,null])"}) {
    EXPECT_EQ(decode_both<&Request::editor_action>(members), Action(rename)) << members;
  }
  auto declare = decode_both<&Request::editor_action>(
      R"("editor_action":{"kind":"declare","expected":[0,{}],"span":[1,2],"name":"x","type_text":"logic"})");
  // The epoch and documents are left at their initial values, which must equal the decoded [0,{}].
  Action::Declare expected{};
  expected.span = {1, 2};
  expected.name = "x";
  expected.type_text = "logic";
  EXPECT_EQ(declare, Action(expected));
}

TEST(PayloadsActions, Refusals) {
  // The prefix is 77 characters long and leaves the object open after a comma, so each case
  // appends its remaining members and the closing brace. With "offset":-3 that brace is character
  // 89, where the error is reported.
  const std::string rename = R"("editor_action":{"kind":"rename","expected":[1,{}],"name":"b","design":false,)";
  // No value is converted to fit: 7.0 and 7e0 are refused for offset although they are whole
  // numbers, and 1 is not taken as a boolean.
  const Case cases[] = {
      {rename + R"("offset":-3})", "invalid value: integer `-3`, expected usize", 89},
      {rename + R"("offset":7.0})", "invalid type: floating point `7.0`, expected usize", 90},
      {rename + R"("offset":7e0})", "invalid type: floating point `7.0`, expected usize", 90},
      {rename + R"("offset":"7"})", "invalid type: string \"7\", expected usize", 90},
      {R"("editor_action":{"kind":"rename","expected":[1,{}],"offset":1,"name":"b","design":1})",
       "invalid type: integer `1`, expected a boolean", 84},
      {rename + R"("offset":1,"previous":[[3,4]]})",
       "invalid length 1, expected struct Previous with 2 elements", 107},
      {rename + R"("offset":1,"previous":"a"})", "invalid type: string \"a\", expected struct Previous",
       103},
      {rename + R"("offset":1,"previous":{"text":"a"}})", "missing field `span`", 112},
      {R"("editor_action":["rename",[1,{}],7,"b",true])",
       "invalid length 4, expected struct variant Action::Rename with 5 elements", 44},
      {R"("editor_action":{"kind":"declare","expected":{"epoch":1},"span":[1,2],"name":"x","type_text":""})",
       "missing field `documents`", 96},
      {R"("editor_action":{"kind":5,"name":"x"})", "invalid type: integer `5`, expected variant identifier",
       25},
      {R"("editor_action":{"kind":"move"})", "unknown variant `move`, expected `rename` or `declare`",
       30},
      {R"("editor_action":{"kind":"declare","kind":"rename"})", "duplicate field `kind`", 40,
       "missing field `expected`"},
      {R"("editor_action":{"name":"x"})", "missing field `kind`", 28},
      {R"("editor_action":true)", "invalid type: boolean `true`, expected internally tagged enum Action",
       20},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(PayloadsActions, PreviousFromBufferedContent) {
  // An empty second string means that decoding must succeed. Too few and too many array elements
  // give different wording, and the messages carry no position.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"text":"a","span":[1,2]})", ""},
      {R"([[1,2],"a"])", ""},
      {R"({})", "missing field `span`"},
      {R"({"span":[1,2],"span":[1,2],"text":"a"})", "duplicate field `span`"},
      {R"([[1,2],"a","b"])", "invalid length 3, expected 2 elements in sequence"},
      {R"([[1,2]])", "invalid length 1, expected struct Previous with 2 elements"},
      {R"("a")", "invalid type: string \"a\", expected struct Previous"},
  };
  for (const auto& [text, error] : cases) {
    // Each text is well-formed JSON, so the refusals come from from_content and not from the
    // parser.
    auto previous = Previous::from_content(json::parse_content(text).value());
    EXPECT_EQ(previous.ok() ? "" : previous.error(), error) << text;
    // The value is read only after success; both accepted texts describe the same span and text,
    // so one expected value serves.
    if (previous.ok()) {
      EXPECT_EQ(previous.value(), (Previous{{1, 2}, "a"})) << text;
    }
  }
}

}  // namespace
}  // namespace hdl_engine
