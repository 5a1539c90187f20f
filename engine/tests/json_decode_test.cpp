// The shared decode rules, on the text, value-tree and buffered-content paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/request.hpp"
#include "engine/source/span.hpp"
#include "engine/transactions/project_version.hpp"

namespace hdl_engine {
namespace {

using transactions::ProjectVersion;

// The text path decodes while it scans, so its errors end in a line and column. That suffix is
// what separates text_error from tree_error in most of the tables below.
Result<ProjectVersion> version_text(std::string_view text) {
  return json::from_text<json::Record<ProjectVersion>>(text);
}

// The tree path parses the whole text first and then decodes the resulting value, so its decode
// errors carry no position. A duplicate key is gone by then, which is why `{"epoch":1,"epoch"
// :2,"documents":{}}` fails as text but decodes here.
Result<ProjectVersion> version_tree(std::string_view text) {
  auto tree = json::parse(text);
  // Malformed text comes back as the parser's own error, in the same Result type. A caller
  // comparing decode errors must first know that the text parses.
  if (!tree.ok()) return Error{tree.error()};
  return ProjectVersion::from_value(tree.value());
}

// One input with its expected outcome on two paths. An empty tree_error is ambiguous: it also
// fills the slot where the loop makes no tree comparison, for instance because the text does not
// parse.
struct Case {
  std::string text;
  std::string text_error;  // empty: decodes
  std::string tree_error;  // empty: decodes
};

// Columns show how far the reader got. In `{"epoch":1,"epoch":xx}` the second key ends at column
// 18 and is refused there, so the bad value `xx` is not reached. A wrong scalar is reported at its
// last character (`1.5` fills columns 10 to 12), while a wrong array is reported just before its
// bracket: column 23 for a `[` at column 24. The 20-digit epoch is 2^64, one past the u64 maximum,
// so it is read as a floating point number.
TEST(JsonDecode, ProjectVersionOnTextAndTreePaths) {
  const Case cases[] = {
      {R"({"epoch":1})", "missing field `documents` at line 1 column 11", "missing field `documents`"},
      {R"({})", "missing field `epoch` at line 1 column 2", "missing field `epoch`"},
      {R"({"epoch":1,})", "trailing comma at line 1 column 12", ""},
      {"", "EOF while parsing a value at line 1 column 0", ""},
      {R"({"epoch":1,"epoch":xx})", "duplicate field `epoch` at line 1 column 18", ""},
      {R"({"epoch":1,"epoch" :2,"documents":{}})", "duplicate field `epoch` at line 1 column 19", ""},
      {"[1]", "invalid length 1, expected struct ProjectVersion with 2 elements at line 1 column 3",
       "invalid length 1, expected struct ProjectVersion with 2 elements"},
      {"[]", "invalid length 0, expected struct ProjectVersion with 2 elements at line 1 column 2",
       "invalid length 0, expected struct ProjectVersion with 2 elements"},
      {"[1,{},3]", "trailing characters at line 1 column 7",
       "invalid length 3, expected fewer elements in array"},
      {"[1,{},]", "trailing comma at line 1 column 7", ""},
      {"[1,{}]", "", ""},
      {R"({"epoch":-1,"documents":{}})", "invalid value: integer `-1`, expected u64 at line 1 column 11",
       "invalid value: integer `-1`, expected u64"},
      {R"({"epoch":1.5,"documents":{}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 12",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"epoch":18446744073709551616,"documents":{}})",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 29",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"epoch":"1","documents":{}})",
       "invalid type: string \"1\", expected u64 at line 1 column 12",
       "invalid type: string \"1\", expected u64"},
      {R"({"epoch":1,"documents":[]})",
       "invalid type: sequence, expected a map at line 1 column 23",
       "invalid type: sequence, expected a map"},
      {R"({"epoch":1,"documents":{"a":null}})",
       "invalid type: null, expected u64 at line 1 column 32", "invalid type: null, expected u64"},
      {R"("x")", "invalid type: string \"x\", expected struct ProjectVersion at line 1 column 3",
       "invalid type: string \"x\", expected struct ProjectVersion"},
      {R"(null)", "invalid type: null, expected struct ProjectVersion at line 1 column 4",
       "invalid type: null, expected struct ProjectVersion"},
      // A key that differs in letter case names no field.
      {R"({"Epoch":1,"documents":{}})", "missing field `epoch` at line 1 column 26",
       "missing field `epoch`"},
      // Unknown keys are read and dropped, whatever they hold.
      {R"({"x":[{"a":[1,{"b":null}]}],"epoch":1,"documents":{}})", "", ""},
      {R"({"x":[1,}],"epoch":1,"documents":{}})", "expected value at line 1 column 9", ""},
  };
  // Every case runs on the text path. An overlong array shows the two readers apart: for
  // `[1,{},3]` text stops at the third element, column 7, because two were enough, while the tree
  // already knows that the length is 3.
  for (const auto& c : cases) {
    auto text = version_text(c.text);
    EXPECT_EQ(text.ok() ? "" : text.error(), c.text_error) << c.text;
    auto tree = version_tree(c.text);
    // Without this guard the rows with broken syntax would compare the parser's error with an
    // empty tree_error and fail. Those rows are about the text path alone.
    if (json::parse(c.text).ok()) {
      EXPECT_EQ(tree.ok() ? "" : tree.error(), c.tree_error) << c.text;
    }
  }
}

TEST(JsonDecode, MissingFieldReportsTheLineOfTheClosingBrace) {
  auto v = version_text("{\n  \"epoch\": 1\n}");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "missing field `documents` at line 3 column 1");
}

// Ties the object form, the array form and the writer together: both forms must compare equal, and
// writing the record and reading it back must return the same record.
TEST(JsonDecode, ObjectAndArrayFormsGiveTheSameRecord) {
  // The input is out of order on purpose: documents precedes epoch, and `b.sv` precedes `a.vhd`
  // and occurs twice. Repeated names inside the documents map are accepted, unlike repeated record
  // fields, which are errors on this path.
  auto object = version_text(R"({"documents":{"b.sv":2,"a.vhd":1,"b.sv":5},"epoch":7})");
  auto array = version_text(R"([7,{"a.vhd":1,"b.sv":5}])");
  ASSERT_TRUE(object.ok() && array.ok());
  EXPECT_EQ(object.value(), array.value());
  EXPECT_EQ(object.value().documents.at("b.sv"), 5u);  // a repeated name keeps its later revision
  // The written text does not follow the input: names come out sorted and the repeated `b.sv`
  // appears once, with 5.
  EXPECT_EQ(json::to_string(object.value().to_value()),
            R"({"documents":{"a.vhd":1,"b.sv":5},"epoch":7})");
  // A default-constructed record still writes both fields, with zero and an empty map, so its
  // output satisfies the required-field rule when read back.
  EXPECT_EQ(json::to_string(ProjectVersion{}.to_value()), R"({"documents":{},"epoch":0})");
  // The value from to_value goes straight into from_content, so the round trip also covers the
  // buffered path without passing through text.
  auto again = ProjectVersion::from_content(object.value().to_value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), object.value());
}

// The third path keeps a parsed value like the tree path, but differs in two observable ways: the
// wording for a wrong length, and the fate of duplicate keys. The same `[1,{},3]` gives "expected
// fewer elements in array" from the tree and "expected 2 elements in sequence" here.
TEST(JsonDecode, ContentPathWordsLengthErrorsAsSequences) {
  auto content = json::parse_content("[1,{},3]");
  ASSERT_TRUE(content.ok());
  auto v = ProjectVersion::from_content(content.value());
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "invalid length 3, expected 2 elements in sequence");
  // Buffered content keeps a repeated key, so the duplicate is seen.
  auto dup = json::parse_content(R"({"epoch":1,"epoch":2,"documents":{}})");
  EXPECT_EQ(ProjectVersion::from_content(dup.value()).error(), "duplicate field `epoch`");
}

// Offsets decode as unsigned integers like epoch does, but the error must name usize instead of
// u64. The rest repeats the length, null and unknown-key rules through the member functions of
// Span.
TEST(JsonDecode, SpanTakesUsizeOffsets) {
  auto text = json::from_text<json::Record<source::Span>>(R"({"start":1.5,"end":2})");
  EXPECT_EQ(text.error(), "invalid type: floating point `1.5`, expected usize at line 1 column 12");
  auto tree = source::Span::from_value(json::parse("[1,2,3]").value());
  EXPECT_EQ(tree.error(), "invalid length 3, expected fewer elements in array");
  auto short_array = source::Span::from_value(json::parse("[1]").value());
  EXPECT_EQ(short_array.error(), "invalid length 1, expected struct Span with 2 elements");
  // The default-constructed value stands for null. The optional reader must succeed with an empty
  // optional, so a caller has to test both the result and the optional inside it.
  auto none = source::Span::optional_from_value(json::Value());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
  // Keys arrive with end before start, plus an unknown `x`. Getting Span{3, 9} shows that fields
  // are matched by name and that the extra key is dropped.
  auto span = source::Span::from_value(json::parse(R"({"end":9,"start":3,"x":0})").value());
  ASSERT_TRUE(span.ok());
  EXPECT_EQ(span.value(), (source::Span{3, 9}));
  EXPECT_EQ(json::to_string(span.value().to_value()), R"({"end":9,"start":3})");
}

// A language is either a bare string or an object with one key whose value is null. The two paths
// word bad shapes differently: text reports "expected value" where the syntax stops fitting, while
// the tree sees the finished value and names its type or the key count.
TEST(JsonDecode, LanguageAsStringOrSingleKeyObject) {
  using lexer::Language;
  // For `{"sv":null,"vhdl":null}` the text reader takes one key and its null, ending at column 10,
  // and then refuses the comma where the closing brace should be. The tree reader refuses the same
  // input because the map has two entries.
  const Case cases[] = {
      {R"("sv")", "", ""},
      {R"({"vhdl":null})", "", ""},
      {R"({ "sv" : null })", "", ""},
      {R"("verilog")", "unknown variant `verilog`, expected `sv` or `vhdl` at line 1 column 9",
       "unknown variant `verilog`, expected `sv` or `vhdl`"},
      {R"({"sv":null,"vhdl":null})", "expected value at line 1 column 10",
       "invalid value: map, expected map with a single key"},
      {R"({})", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"sv":1})", "invalid type: integer `1`, expected unit at line 1 column 7",
       "invalid type: integer `1`, expected unit"},
      {R"(1)", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {R"(["sv"])", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto text = json::from_text<json::Enum<Language>>(c.text);
    EXPECT_EQ(text.ok() ? "" : text.error(), c.text_error) << c.text;
    // Each text in this table is valid JSON, so the parse result is unwrapped without a check. A
    // row with broken syntax would need the guard used in the ProjectVersion test.
    auto tree = lexer::language_from_value(json::parse(c.text).value());
    EXPECT_EQ(tree.ok() ? "" : tree.error(), c.tree_error) << c.text;
  }
  // The loop compares success and error text without looking at the decoded enumerator, so the
  // object form is checked for its actual value here.
  EXPECT_EQ(json::from_text<json::Enum<Language>>(R"({"vhdl":null})").value(), Language::vhdl);
}

// Covers omitted, null and wrongly typed fields, nested records in both forms, and the positional
// form of the whole request.
TEST(JsonDecode, RequestFields) {
  auto empty = Request::from_json("{}");
  EXPECT_EQ(empty.error(), "missing field `op` at line 1 column 2");

  // One change is an array and the other an object with shuffled keys and an unknown `x`; one list
  // may mix both forms. Array order is from, to, insert. A null language is accepted and reads as
  // absent.
  auto edit = Request::from_json(
      R"({"op":"edit","changes":[[0,0,"a"],{"insert":"b","to":2,"from":1,"x":[]}],"language":null})");
  ASSERT_TRUE(edit.ok()) << edit.error();
  ASSERT_EQ(edit.value().changes.size(), 2u);
  EXPECT_EQ(edit.value().changes[0], (source::Change{0, 0, "a"}));
  EXPECT_EQ(edit.value().changes[1], (source::Change{1, 2, "b"}));
  EXPECT_FALSE(edit.value().language.has_value());

  // Leaving changes out gives an empty list, whereas an explicit null is refused by the first row
  // of the table below. Defaulting covers a missing key and does not extend to null.
  auto no_changes = Request::from_json(R"({"op":"edit"})");
  ASSERT_TRUE(no_changes.ok());
  EXPECT_TRUE(no_changes.value().changes.empty());

  // Errors inside nested records keep positions counted from the start of the whole text. In the
  // `[[1,2]]` row the inner array closes at column 29, and that is the column reported.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"op":"edit","changes":null})", "invalid type: null, expected a sequence at line 1 column 27"},
      {R"({"op":"edit","changes":[{"from":1,"to":2}]})", "missing field `insert` at line 1 column 41"},
      {R"({"op":"edit","changes":[[1,2]]})", "invalid length 2, expected struct Change with 3 elements at line 1 column 29"},
      {R"({"op":"edit","changes":[{"from":-1,"to":2,"insert":""}]})", "invalid value: integer `-1`, expected usize at line 1 column 34"},
      {R"({"op":"open","language":"verilog"})", "unknown variant `verilog`, expected `sv` or `vhdl` at line 1 column 33"},
      {R"({"op":"x","op":"y"})", "duplicate field `op` at line 1 column 14"},
      {R"({"op":"x"} {})", "trailing characters at line 1 column 12"},
      {R"({"op":"x","bundle_source":7})", "invalid type: integer `7`, expected a string at line 1 column 27"},
  };
  for (const auto& [text, error] : refused) {
    auto r = Request::from_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
  // Whitespace after the closing brace is allowed, in contrast to the `{"op":"x"} {}` row above,
  // where a second value at column 12 is refused as trailing characters.
  EXPECT_TRUE(Request::from_json("{\"op\":\"x\"} \t\r\n").ok());

  // The positional form: defaulted fields may be left off, optional ones must stand.
  EXPECT_EQ(Request::from_json(R"(["x"])").error(),
            "invalid length 3, expected struct Request with 21 elements at line 1 column 5");
  // The length 3 reported for `["x"]` just above is not the number of elements given. The one
  // element fills op, the next two fields fall back to defaults, and the fourth, language, is
  // optional and has to be present. Here the fourth element is "vhdl" and the later optional
  // fields are spelled out as null.
  auto positional = Request::from_json(
      R"(["open","a.vhd","entity e is end;","vhdl",0,[],null,null,null,null,null,null,null,null,null,null,null,null,null,null])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value().document, "a.vhd");
  EXPECT_EQ(positional.value().language, lexer::Language::vhdl);
  EXPECT_TRUE(positional.value().sources.empty());
}

// Requests follow the same field rules when built from a parsed value, with errors that lack a
// position. The null changes and the two-key language repeat inputs from the text path to show
// that both are refused here too.
TEST(JsonDecode, RequestFromValueTree) {
  auto tree = json::parse(R"({"op":"open","language":{"vhdl":null},"bundle_source":"x","changes":[]})");
  auto r = Request::from_value(tree.value());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().op, "open");
  EXPECT_EQ(r.value().language, lexer::Language::vhdl);
  EXPECT_EQ(r.value().bundle_source, "x");
  EXPECT_EQ(Request::from_value(json::parse(R"({"op":"x","changes":null})").value()).error(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(Request::from_value(json::parse(R"({"op":"x","language":{"sv":null,"vhdl":null}})").value())
                .error(),
            "invalid value: map, expected map with a single key");
}

// A small tagged union and a record with a flattened member exercise the rest of the rules.
struct Put {
  // The variant's first alternative, with one field of each kind the union tests need: number,
  // string and optional nested record.
  std::uint64_t id = 0;
  std::string name;
  std::optional<source::Span> span;
};
struct Remove {
  std::uint64_t id = 0;
};
using Edit = std::variant<Put, Remove>;

// The overload sits in the same namespace as Put, so argument-dependent lookup through Tag<Put>
// can find it. The tables are static because the function returns a reference that must outlive
// the call. Field order is also the positional order: in `["put",1,"n",null]` the values after the
// tag fill id, name and span.
const json::RecordDesc& json_record(json::Tag<Put>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Put::id>("id", json::Presence::required),
      json::field<json::String, &Put::name>("name", json::Presence::required),
      json::field<json::Optional<json::Record<source::Span>>, &Put::span>("span",
                                                                        json::Presence::optional),
  };
  // The string is the name used in error messages, as in "expected struct variant Edit::Put with 3
  // elements". Changing it changes the expected texts below.
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Put", kFields};
  return kDesc;
}
const json::RecordDesc& json_record(json::Tag<Remove>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Remove::id>("id", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Remove", kFields};
  return kDesc;
}
// Connects tag values to alternatives of Edit, with `action` as the key that holds the tag in the
// object form. In the array form the tag is the first element.
const json::TaggedDesc& json_tagged(json::Tag<Edit>) {
  // Two tags, `remove` and `drop`, select the same alternative, so the tag cannot be recovered
  // from a decoded Remove. The order of this list is the order in which the unknown-variant error
  // prints the names.
  static constexpr json::VariantDesc kVariants[] = {
      json::variant<Edit, Put>("put"),
      json::variant<Edit, Remove>("remove"),
      json::variant<Edit, Remove>("drop"),
  };
  static constexpr json::TaggedDesc kDesc{"internally tagged enum Edit", "action", kVariants};
  return kDesc;
}

// The tag may stand anywhere in the object, so fields are decoded once the object has been read,
// and their errors point at its closing brace: the bad id in `{"action":"put","id":"1"}` ends at
// column 24 but is reported at 25. Errors about the tag itself come at once: `move` fails at
// column 16, before the malformed `xx`. Array lengths leave the tag out, so `["put",1,"n"]` counts
// as 2.
TEST(JsonDecode, TaggedUnionOnAllPaths) {
  const Case cases[] = {
      {R"({"id":1,"name":"n","action":"put"})", "", ""},
      {R"(["put",1,"n",null])", "", ""},
      {R"(["put",1,"n",[0,4]])", "", ""},
      {R"(["put",1,"n"])",
       "invalid length 2, expected struct variant Edit::Put with 3 elements at line 1 column 13",
       "invalid length 2, expected struct variant Edit::Put with 3 elements"},
      {R"(["put",1,"n",null,5])", "invalid length 4, expected 3 elements in sequence at line 1 column 20",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"action":"put","id":1})", "missing field `name` at line 1 column 23",
       "missing field `name`"},
      {R"({"action":"put","id":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 25",
       "invalid type: string \"1\", expected u64"},
      {R"({"action":"move","id":xx})",
       "unknown variant `move`, expected one of `put`, `remove`, `drop` at line 1 column 16",
       ""},
      {R"({"action":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 11",
       "invalid type: integer `5`, expected variant identifier"},
      {R"({"id":1})", "missing field `action` at line 1 column 8", "missing field `action`"},
      {R"([])", "missing field `action` at line 1 column 2", "missing field `action`"},
      {R"({"action":"remove","action":"put"})", "duplicate field `action` at line 1 column 27", ""},
      {R"({"action":"remove","id":1,"id":2})", "duplicate field `id` at line 1 column 33", ""},
      {R"("put")", "invalid type: string \"put\", expected internally tagged enum Edit at line 1 column 5",
       "invalid type: string \"put\", expected internally tagged enum Edit"},
  };
  for (const auto& c : cases) {
    auto text = json::from_text<json::Tagged<Edit>>(c.text);
    EXPECT_EQ(text.ok() ? "" : text.error(), c.text_error) << c.text;
    auto tree = json::parse(c.text);
    // The row with `xx` is not valid JSON, so there is no tree to decode and the text check above
    // is its whole test.
    if (!tree.ok()) continue;
    auto node = json::from_value<json::Tagged<Edit>>(tree.value());
    // Rows with a text error and an empty tree_error are skipped on the tree path. They hold
    // duplicate keys, where the tree outcome is not what the row is meant to pin down.
    if (!c.tree_error.empty() || c.text_error.empty()) {
      EXPECT_EQ(node.ok() ? "" : node.error(), c.tree_error) << c.text;
    }
  }
  // The tag comes last, after a nested object, so the earlier members must be held until the
  // alternative is known. Checking the fields shows that they survive the wait, which the loop
  // does not inspect.
  auto put = json::from_text<json::Tagged<Edit>>(R"({"span":{"start":2,"end":3},"name":"n","id":4,"action":"put"})");
  ASSERT_TRUE(put.ok());
  const Put& p = std::get<Put>(put.value());
  EXPECT_EQ(p.id, 4u);
  EXPECT_EQ(p.span, (source::Span{2, 3}));
  // The alias works in the array form too: the tag `drop` yields a Remove whose id is the next
  // element, 9.
  auto drop = json::from_text<json::Tagged<Edit>>(R"(["drop",9])");
  ASSERT_TRUE(drop.ok());
  EXPECT_EQ(std::get<Remove>(drop.value()).id, 9u);
}

struct Inner {
  std::uint64_t a = 0;
  std::optional<std::string> b;
};
// In JSON the members of inner appear beside name, with no `inner` key of their own.
struct Outer {
  std::string name;
  Inner inner;
};

// These tables live at namespace scope because the descriptor of Outer stores the address of
// kInnerDesc in a static constexpr object. Inner is reached through that pointer and has no
// json_record overload here.
constexpr json::FieldDesc kInnerFields[] = {
    json::field<json::U64, &Inner::a>("a", json::Presence::required),
    json::field<json::Optional<json::String>, &Inner::b>("b", json::Presence::optional),
};
constexpr json::RecordDesc kInnerDesc{"struct Inner", kInnerFields};
const json::RecordDesc& json_record(json::Tag<Outer>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Outer::name>("name", json::Presence::required),
  };
  // The last two arguments describe the flattened member: its descriptor, and a function that
  // turns a pointer to the outer record into a pointer to the member. The compiler cannot check
  // the void pointers, so the cast must name the same type as the Tag, and the returned member
  // must match kInnerDesc.
  static constexpr json::RecordDesc kDesc{"struct Outer", kFields, &kInnerDesc,
                                          [](void* r) -> void* { return &static_cast<Outer*>(r)->inner; }};
  return kDesc;
}

// Outer's own fields are settled first, then inner is filled from the remaining keys after the
// object ends. The duplicate `a` in `{"name":"x","a":1,"a":2}` is therefore reported at the brace,
// column 24, and not at the key, which ends at 21. The array form is refused at column 0, before
// anything is consumed.
TEST(JsonDecode, FlattenedMemberIsReadFromTheObjectOnly) {
  const Case cases[] = {
      {R"({"a":1,"name":"x","b":"y","z":0})", "", ""},
      {R"({"a":1})", "missing field `name` at line 1 column 7", "missing field `name`"},
      {R"({"name":"x"})", "missing field `a` at line 1 column 12", "missing field `a`"},
      {R"({"name":"x","a":1,"a":2})", "duplicate field `a` at line 1 column 24", ""},
      // The record's own fields are checked before the member's are read.
      {R"({"a":"bad"})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {R"({"a":"bad","name":"x"})",
       "invalid type: string \"bad\", expected u64 at line 1 column 22",
       "invalid type: string \"bad\", expected u64"},
      {R"(["x",1])", "invalid type: sequence, expected struct Outer at line 1 column 0",
       "invalid type: sequence, expected struct Outer"},
  };
  for (const auto& c : cases) {
    auto text = json::from_text<json::Record<Outer>>(c.text);
    EXPECT_EQ(text.ok() ? "" : text.error(), c.text_error) << c.text;
    auto node = json::from_value<json::Record<Outer>>(json::parse(c.text).value());
    // The duplicate-`a` row expects a text error but leaves tree_error empty, so its tree result
    // is not compared.
    if (!c.tree_error.empty() || c.text_error.empty()) {
      EXPECT_EQ(node.ok() ? "" : node.error(), c.tree_error) << c.text;
    }
  }
  // The loop checks errors alone. These lines confirm that the flattened values land in the nested
  // struct.
  auto ok = json::from_text<json::Record<Outer>>(R"({"a":1,"name":"x","b":"y"})").value();
  EXPECT_EQ(ok.inner.a, 1u);
  EXPECT_EQ(ok.inner.b, "y");
}

// Strict records refuse keys they do not name, on every path; the others skip them.
struct Timed {
  std::uint64_t time_ps = 0;
  std::string value;
};
struct Stimulus {
  std::uint64_t duration_ps = 0;
  std::vector<Timed> inputs;
  std::vector<std::string> observe;
};
const json::RecordDesc& json_record(json::Tag<Timed>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Timed::time_ps>("time_ps", json::Presence::required),
      json::field<json::String, &Timed::value>("value", json::Presence::required),
  };
  // The two null pointers mean no flattened member, and the final true makes the record strict.
  // Errors use the name given here, ValueAt, although the C++ type is Timed.
  static constexpr json::RecordDesc kDesc{"struct ValueAt", kFields, nullptr, nullptr, true};
  return kDesc;
}
const json::RecordDesc& json_record(json::Tag<Stimulus>) {
  // inputs is the one field an object may leave out, giving an empty list. The order here is the
  // order of names in the unknown-field error as well as the positional order.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Stimulus::duration_ps>("duration_ps", json::Presence::required),
      json::field<json::List<json::Record<Timed>>, &Stimulus::inputs>("inputs", json::Presence::defaulted),
      json::field<json::List<json::String>, &Stimulus::observe>("observe", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Scenario", kFields, nullptr, nullptr, true};
  return kDesc;
}

// An unknown key is refused at the end of the key, before its value: `note` ends at column 36. Two
// known names are joined with "or", three are listed after "one of". Strictness concerns keys, so
// the array form `[0,"1"]` still decodes for an input.
TEST(JsonDecode, StrictRecordsRefuseUnknownKeysOnEveryPath) {
  const Case cases[] = {
      {R"({"duration_ps":5,"observe":["q"],"inputs":[{"time_ps":0,"value":"1"}]})", "", ""},
      {R"({"duration_ps":5,"observe":[],"note":1})",
       "unknown field `note`, expected one of `duration_ps`, `inputs`, `observe` at line 1 column 36",
       "unknown field `note`, expected one of `duration_ps`, `inputs`, `observe`"},
      // The unknown key fails where it stands, before a missing field is looked for.
      {R"({"clock":1})",
       "unknown field `clock`, expected one of `duration_ps`, `inputs`, `observe` at line 1 column 8",
       "unknown field `clock`, expected one of `duration_ps`, `inputs`, `observe`"},
      {R"({"duration_ps":5,"observe":[],"inputs":[{"time_ps":0,"value":"1","at":2}]})",
       "unknown field `at`, expected `time_ps` or `value` at line 1 column 69",
       "unknown field `at`, expected `time_ps` or `value`"},
      {R"({"duration_ps":5,"observe":[],"inputs":[[0]]})",
       "invalid length 1, expected struct ValueAt with 2 elements at line 1 column 43",
       "invalid length 1, expected struct ValueAt with 2 elements"},
      {R"({"duration_ps":5,"observe":[],"inputs":[[0,"1"]]})", "", ""},
      {R"({"observe":[]})", "missing field `duration_ps` at line 1 column 14", "missing field `duration_ps`"},
  };
  for (const auto& c : cases) {
    auto text = json::from_text<json::Record<Stimulus>>(c.text);
    EXPECT_EQ(text.ok() ? "" : text.error(), c.text_error) << c.text;
    // The same tree feeds both from_value and from_content below, so a difference between them
    // comes from the decoder and not from the input.
    const json::Value tree = json::parse(c.text).value();
    auto node = json::from_value<json::Record<Stimulus>>(tree);
    EXPECT_EQ(node.ok() ? "" : node.error(), c.tree_error) << c.text;
    auto content = json::from_content<json::Record<Stimulus>>(tree);
    // rfind with start position 0 is a prefix test. The content path is compared just for
    // unknown-field errors, where the wording must match the tree path.
    if (c.tree_error.rfind("unknown", 0) == 0) {
      EXPECT_EQ(content.ok() ? "" : content.error(), c.tree_error) << c.text;
    }
  }
  // A record that is not strict still skips the same key.
  EXPECT_TRUE(json::from_text<json::Tagged<Edit>>(R"({"action":"remove","id":1,"note":2})").ok());
}

// A point needs exactly two numbers. Text meets the extra element of `[1,2,3]` at column 6 and
// calls it trailing characters, while the content path knows the full length and reports 3.
TEST(JsonDecode, PointsArePairsOfNumbers) {
  EXPECT_EQ(json::from_text<json::Point>("[0.5]").error(),
            "invalid length 1, expected an array of length 2 at line 1 column 5");
  EXPECT_EQ(json::from_text<json::Point>("[1,2,3]").error(), "trailing characters at line 1 column 6");
  // The integer 1 is accepted where a double is stored, and the negative fraction keeps its sign
  // and value.
  auto p = json::from_text<json::Point>("[1,-2.5]");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value(), (std::pair<double, double>{1.0, -2.5}));
  EXPECT_EQ(json::from_content<json::Point>(json::parse("[1,2,3]").value()).error(),
            "invalid length 3, expected 2 elements in sequence");
}

}  // namespace
}  // namespace hdl_engine
