// Instance edits and declaration type edits, decoded from request text and value trees.
#include <gtest/gtest.h>

#include "engine/declarations/edit/type_edit.hpp"
#include "engine/instances/edit.hpp"
#include "engine/tests/payloads_paths.hpp"

namespace hdl_engine {
namespace {

using payloads_test::Case;
using payloads_test::decode_both;
using payloads_test::expect_case;

using InstanceEdit = instances::edit::Edit;
using declarations::edit::TypeEdit;

// Checks instance edits, which pick one of three variants by their action, and declaration type
// edits, which are one plain struct. Accepted spellings go through decode_both and are compared
// with structs filled in by hand; refused ones go through expect_case. The constant below is the
// JSON twin of the Definition built in EveryVariant, so a change to one needs the same change in
// the other.
constexpr const char* kDefinition =
    R"({"document":"a.sv","name":"m","language":"sv","span":[0,9],"parameters":[],"ports":[],"complete":true})";

TEST(PayloadsInstances, EveryVariant) {
  // language, parameters and ports keep their defaults, which have to match sv and two empty lists
  // in the JSON.
  instances::Definition definition;
  definition.document = "a.sv";
  definition.name = "m";
  definition.span = {0, 9};
  definition.complete = true;

  // A parameter without a value asks for the default; null says the same.
  for (const char* members : {R"("instance":{"action":"parameter","span":[0,9],"name":"W"})",
                              R"("instance":["parameter",[0,9],"W",null,null])"}) {
    auto edit = decode_both<&Request::instance>(members);
    EXPECT_EQ(edit, InstanceEdit(InstanceEdit::Parameter{{0, 9}, "W", std::nullopt, std::nullopt}))
        << members;
  }
  // The action comes last here, after a whole nested definition, so the fields read before it have
  // to be kept until the variant is known.
  auto connect = decode_both<&Request::instance>(
      std::string(R"("instance":{"expected_definition":)") + kDefinition +
      R"(,"value":"a[1]","name":"p","span":{"start":0,"end":9},"action":"connect"})");
  EXPECT_EQ(connect, InstanceEdit(InstanceEdit::Connect{{0, 9}, "p", "a[1]", definition}));

  // Integers are accepted for coordinates; an absent block is none.
  InstanceEdit::Insert insert{};
  insert.document = "a.sv";
  insert.unit = "m";
  insert.scope = {0, 90};
  insert.id = "u1";
  insert.x = 1.0;
  insert.y = -2.5;
  EXPECT_EQ(decode_both<&Request::instance>(
                R"("instance":{"action":"insert","document":"a.sv","unit":"m","scope":[0,90],"id":"u1","x":1,"y":-2.5})"),
            InstanceEdit(insert));
  // In array form block is the fourth value after the tag, between scope and id. The exponent
  // spelling -25e-1 is the same number as -2.5.
  insert.block = "b";
  EXPECT_EQ(decode_both<&Request::instance>(
                R"("instance":["insert","a.sv","m",[0,90],"b","u1",1,-25e-1])"),
            InstanceEdit(insert));
}

// Faults in a variant's fields are reported at the object's closing brace, not at the value: the
// string given for x ends at byte 89, but the column is 96. A document missing from the nested
// definition is likewise placed at the outer brace, at 92.
TEST(PayloadsInstances, Refusals) {
  // For a repeated action the tree keeps connect, the later one, and so finds span missing.
  const Case cases[] = {
      {R"("instance":{"action":"connect","span":[0,9],"name":"p"})", "missing field `value`", 55},
      {R"("instance":["connect",[0,9],"p","a"])",
       "invalid length 3, expected struct variant Edit::Connect with 4 elements", 36},
      {R"("instance":{"action":"insert","document":"a.sv","unit":"m","scope":[0,9],"id":"u","x":"1","y":2})",
       "invalid type: string \"1\", expected f64", 96},
      // The expected definition is read from the buffer, which keeps a repeated key.
      {R"("instance":{"action":"parameter","span":[0,9],"name":"W","expected_definition":{"name":"m"}})",
       "missing field `document`", 92},
      {R"("instance":{"action":"parameter","span":[0,9],"name":"W","expected_definition":{"document":"a.sv",)"
       R"("document":"b.sv","name":"m","language":"sv","span":[0,9],"parameters":[],"ports":[],"complete":true}})",
       "duplicate field `document`", 200, ""},
      {R"("instance":{"action":"insert","action":"connect"})", "duplicate field `action`", 38,
       "missing field `span`"},
      {R"("instance":{"action":"Insert"})",
       "unknown variant `Insert`, expected one of `parameter`, `connect`, `insert`", 29},
      {R"("instance":[])", "missing field `action`", 13},
      {R"("instance":5)", "invalid type: integer `5`, expected internally tagged enum Edit", 12},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(PayloadsInstances, KeyMatchers) {
  EXPECT_EQ(InstanceEdit::field_index("insert").value(), 2u);
  // An empty tag is refused like any unknown one, with nothing between the backquotes. Unknown
  // fields return -1 instead: value belongs to parameter and connect, so the insert lookup below
  // does not know it.
  EXPECT_EQ(InstanceEdit::field_index("").error(),
            "unknown variant ``, expected one of `parameter`, `connect`, `insert`");
  EXPECT_EQ(InstanceEdit::binding_field_index("expected_definition"), 3);
  EXPECT_EQ(InstanceEdit::insert_field_index("y"), 6);
  EXPECT_EQ(InstanceEdit::insert_field_index("value"), -1);
  EXPECT_EQ(TypeEdit::field_index("dimensions"), 3);
}

TEST(PayloadsTypeEdits, ObjectAndArrayForms) {
  // Dimensions left out, in either form, give an empty list.
  const TypeEdit without{{0, 9}, {2, 5}, "logic", {}};
  for (const char* members :
       {R"("declaration_type":{"module":[0,9],"declaration":[2,5],"type_text":"logic"})",
        R"("declaration_type":{"type_text":"logic","note":null,"declaration":[2,5],"module":[0,9]})",
        R"("declaration_type":[[0,9],[2,5],"logic"])"}) {
    EXPECT_EQ(decode_both<&Request::declaration_type>(members), without) << members;
  }
  // An empty string in dimensions is kept as an entry. The parentheses around the expected value
  // keep the macro from splitting it at its commas.
  EXPECT_EQ(decode_both<&Request::declaration_type>(
                R"("declaration_type":[[0,9],[2,5],"logic",["[3:0]",""]])"),
            (TypeEdit{{0, 9}, {2, 5}, "logic", {"[3:0]", ""}}));
  EXPECT_FALSE(decode_both<&Request::declaration_type>(R"("declaration_type":null)").has_value());
}

TEST(PayloadsTypeEdits, Refusals) {
  // There is no tag to find first, so a bad value is reported where it stands: the null for
  // dimensions ends at byte 92, one before the closing brace. In array form dimensions may be left
  // off but type_text may not, so two elements fail at index 2.
  const Case cases[] = {
      {R"("declaration_type":{"module":[0,9],"declaration":[2,5],"type_text":"logic","dimensions":null})",
       "invalid type: null, expected a sequence", 92},
      {R"("declaration_type":{"module":[0,9],"declaration":[2,5],"type_text":"logic","dimensions":["[3:0]",7]})",
       "invalid type: integer `7`, expected a string", 98},
      {R"("declaration_type":[[0,9],[2,5],"logic",[],5])", "trailing characters", 44,
       "invalid length 5, expected fewer elements in array"},
      {R"("declaration_type":[[0,9],[2,5]])",
       "invalid length 2, expected struct TypeEdit with 4 elements", 32},
      {R"("declaration_type":{"type_text":"logic"})", "missing field `module`", 40},
      {R"("declaration_type":{"module":[0,9],"declaration":[2,5],"type_text":"a","type_text":"b"})",
       "duplicate field `type_text`", 82, ""},
      {R"("declaration_type":"logic")", "invalid type: string \"logic\", expected struct TypeEdit", 26},
  };
  for (const Case& c : cases) expect_case(c);
}

}  // namespace
}  // namespace hdl_engine
