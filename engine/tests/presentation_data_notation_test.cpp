// The compact layout notation: entries read into records, records written back as entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/data/notation.hpp"

namespace hdl_engine::presentation::data {
namespace {

// Checks the compact notation in both directions: compact_records turns "name = constructor(...)"
// lines into a RecordTable, and item() turns one record into the right-hand side of such a line.
// The helpers wrap these calls, note a failure with EXPECT and return an empty result, so a bad
// row shows up as a mismatch and the remaining rows still run. The tables cover reading, refusal
// and writing separately, and the round trip joins them by putting "a = " before written text and
// reading it again.
json::Value value(std::string_view text) {
  Result<json::Value> parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? parsed.value() : json::Value();
}

// The start argument is the offset of the text's first byte in a larger source; spans in the table
// are counted from there. compact_records reports failure as an optional message, which becomes
// the error here, and the table filled up to then is dropped.
Result<RecordTable> read(std::string_view text, std::uint64_t start = 0) {
  RecordTable table;
  if (auto message = compact_records(text, start, start + text.size(), table))
    return Error{*message};
  return table;
}

// The one record of a one-entry text.
json::Value record_of(std::string_view entry) {
  Result<RecordTable> table = read(entry);
  EXPECT_TRUE(table) << entry << ": " << (table ? "" : table.error());
  // Zero or several entries also give a default Value, so begin() is not dereferenced on an empty
  // table and an extra entry cannot pass unnoticed.
  if (!table || table.value().size() != 1) return json::Value();
  return table.value().begin()->second.record;
}

std::string written(std::string_view record) {
  Result<std::string> text = item(value(record));
  EXPECT_TRUE(text) << record;
  return text ? text.value() : std::string();
}

TEST(CompactNotation, ConstructorTable) {
  struct Case {
    const char* target;
    notation::Constructor constructor;
  };
  // Target names and constructor names overlap with different meanings: the target "region" is
  // written block(...), while the target "block" is written group(...). The second member is the
  // view used when an entry names none. Matching is case-sensitive, so "Region" falls back to data
  // like an unknown target.
  const std::vector<Case> cases = {
      {"region", {"block", "structure"}},   {"block", {"group", "structure"}},
      {"signal", {"signal", "structure"}},  {"state", {"state", "fsm"}},
      {"transition", {"transition", "fsm"}}, {"fsm", {"machine", "fsm"}},
      {"module", {"module", "symbol"}},     {"Region", {"data", ""}},
      {"", {"data", ""}},                    {"bundle", {"data", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notation::constructor(c.target), c.constructor) << c.target;
    // data stands for many targets, so it has no reverse mapping to check.
    if (c.constructor.name != "data") {
      EXPECT_EQ(notation::target_of(c.constructor.name), std::string_view(c.target));
    }
  }
  EXPECT_FALSE(notation::target_of("data"));
  // The lookup takes constructor names. "region" is a target, written as block, and so is not
  // found.
  EXPECT_FALSE(notation::target_of("region"));
}

TEST(CompactNotation, BlockEntryReadsAndWritesBack) {
  const json::Value record = record_of("a = block(1,2,3,4)");
  EXPECT_EQ(json::to_string(record),
            R"({"id":"a","target":"region","version":1,"views":{"structure":{"height":4,"width":3,"x":1,"y":2}}})");
  EXPECT_EQ(item(record).value(), "block(1,2,3,4)");
  // An underscore holds a position without giving a value: x and y are absent from the record, not
  // null or zero, and 100 and 50 still land on width and height.
  EXPECT_EQ(record_of("a = block(_,_,100,50)"),
            value(R"({"id":"a","target":"region","version":1,"views":{"structure":{"height":50,"width":100}}})"));
}

TEST(CompactNotation, Reading) {
  struct Case {
    const char* entry;
    const char* record;
  };
  // Separators inside strings and nested brackets do not split arguments, so "a,b)c" stays one
  // label. An empty default view is dropped, but an empty view named with @other is kept. Views
  // from the "with" object are merged beside the constructor's view. Object entries get version 1
  // when they have none and their views is an object: {"views":{}} gains it, while "views":[] or a
  // missing views does not, and a given version 3 stays.
  const std::vector<Case> cases = {
      {"s = state(1.5,-2)", R"({"id":"s","target":"state","version":1,"views":{"fsm":{"x":1.5,"y":-2}}})"},
      {"g = group()", R"({"id":"g","target":"block","version":1,"views":{}})"},
      {"g = group(_)", R"({"id":"g","target":"block","version":1,"views":{}})"},
      {"g = group() @structure", R"({"id":"g","target":"block","version":1,"views":{}})"},
      {"g = group() @other", R"({"id":"g","target":"block","version":1,"views":{"other":{}}})"},
      {"m = machine(1, 2 ,{\"label\":\"a,b)c\",\"p\":[1,{\"q\":\"]\"}]})",
       R"({"id":"m","target":"fsm","version":1,"views":{"fsm":{"label":"a,b)c","p":[1,{"q":"]"}],"x":1,"y":2}}})"},
      {"v = signal(1) @\"my view\"", R"({"id":"v","target":"signal","version":1,"views":{"my view":{"x":1}}})"},
      {"v = signal(1) @\"a\\u0020b\" with {\"n\":2}",
       R"({"id":"v","n":2,"target":"signal","version":1,"views":{"a b":{"x":1}}})"},
      {"w = module(1) @sym:1 with  {\"views\":{\"z\":5},\"k\":null}",
       R"({"id":"w","k":null,"target":"module","version":1,"views":{"sym:1":{"x":1},"z":5}})"},
      {"t = transition({\"label\":\"x\"})",
       R"({"id":"t","target":"transition","version":1,"views":{"fsm":{"label":"x"}}})"},
      {"d = data({\"target\":\"zz\",\"version\":3,\"views\":{}})",
       R"({"id":"d","target":"zz","version":3,"views":{}})"},
      {"d = data({\"target\":\"zz\"})", R"({"id":"d","target":"zz"})"},
      {"j = {\"views\":{},\"target\":\"q\"}", R"({"id":"j","target":"q","version":1,"views":{}})"},
      {"j = {\"views\":[],\"target\":\"q\"}", R"({"id":"j","target":"q","views":[]})"},
      {"a=block(1)", R"({"id":"a","target":"region","version":1,"views":{"structure":{"x":1}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(record_of(c.entry), value(c.record)) << c.entry;
}

TEST(CompactNotation, LinesAndSpans) {
  // CR LF and "--" on every line read as bare lines; marker lines are ignored.
  const std::string dashes =
      "-- @vorlen.data\r\n-- a = block(1,2)\r\n----b = signal(_,3) \r\n\r\n-- @vorlen.enddata";
  // Holds the same two entries as the dashed text, there with CR LF, a doubled dash marker and a
  // trailing blank. Equal records show that none of this leaks into names or values.
  const std::string bare = "/* @vorlen.data\na = block(1,2)\n  b = signal(_,3)\n*/";
  // Reading at offset 100 stands for a comment in the middle of a source. The spans must come out
  // shifted by 100, which is why the check below subtracts it before slicing.
  Result<RecordTable> from_dashes = read(dashes, 100);
  Result<RecordTable> from_bare = read(bare);
  ASSERT_TRUE(from_dashes) << from_dashes.error();
  ASSERT_TRUE(from_bare) << from_bare.error();
  ASSERT_EQ(from_dashes.value().size(), 2u);
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(from_dashes.value().at(name).record, from_bare.value().at(name).record) << name;
    // The right-hand side's span, counted in the source, covers exactly its text.
    const source::Span span = from_dashes.value().at(name).form.span;
    const std::string rhs = dashes.substr(span.start - 100, span.end - span.start);
    EXPECT_EQ(rhs, name == std::string("a") ? "block(1,2)" : "signal(_,3)");
    // Entries of one text share the span of the whole text; only form.span is particular to an
    // entry.
    EXPECT_EQ(from_dashes.value().at(name).span, (source::Span{100, 100 + dashes.size()}));
  }
  // Lines that open or close a block comment or begin with the marker prefix give no entry and no
  // error, so a comment without entries yields an empty table.
  Result<RecordTable> ignored = read("/* @vorlen.data\n*/\n@vorlen.anything\n/* x\n*/");
  ASSERT_TRUE(ignored) << ignored.error();
  EXPECT_TRUE(ignored.value().empty());
}

TEST(CompactNotation, Failures) {
  struct Case {
    const char* entry;
    const char* message;
  };
  // Each row pins the message of the check that fires first. The closing parenthesis is sought
  // outside strings, so "x)" does not close the list. Coordinates follow JSON number syntax, which
  // rules out 01, and an object is accepted only as the last argument. A trailing comma leaves an
  // empty coordinate, which is refused, although empty parentheses are fine. A data entry takes
  // neither a view nor attributes after it.
  const std::vector<Case> cases = {
      {"a block(1)", "The compact diagram metadata needs name = value entries."},
      {"a = {\"x\":", "The draft layout data is invalid."},
      {"a = block", "Use a layout constructor such as block(x,y,width,height)."},
      {"a = block(1,2", "The layout constructor needs a closing parenthesis."},
      {"a = block(1,\"x)\"", "The layout constructor needs a closing parenthesis."},
      {"a = block(1])", "Unbalanced layout appearance."},
      {"a = data({},{})", "A data entry needs one object."},
      {"a = data() ", "A data entry needs one object."},
      {"a = data({}) @v", "A data entry needs one object."},
      {"a = data({x})", "The layout data object is invalid."},
      {"a = blocks(1)", "Unknown layout constructor."},
      {"a = region(1)", "Unknown layout constructor."},
      {"a = block(1,{\"a\":})", "The layout appearance is invalid JSON."},
      // A ")" outside strings ends the list even inside the appearance object.
      {"a = block(1,{\"a\":1)", "The layout appearance is invalid JSON."},
      {"a = block(1,{\"x\":2})", "A layout coordinate is repeated in its appearance."},
      {"a = block(1,2,3,4,5)", "A layout has four coordinates and optional appearance."},
      {"a = block(1,2,3,4,{},{})", "A layout has four coordinates and optional appearance."},
      {"a = block(abc)", "Layout coordinates must be numbers or _."},
      {"a = block(\"1\")", "Layout coordinates must be numbers or _."},
      {"a = block({},1)", "Layout coordinates must be numbers or _."},
      {"a = block(1,)", "Layout coordinates must be numbers or _."},
      {"a = block(01)", "Layout coordinates must be numbers or _."},
      {"a = block(1) @\"x", "The layout view name is invalid."},
      {"a = block(1) @", "The layout view name is invalid."},
      {"a = block(1) @\"\"", "The layout view name must be text."},
      // A bare name must be text the JSON reader takes, as every key of a record is.
      {"a = block(1) @f\xe3m2", "The layout view name is invalid."},
      {"a = block(1) @\"x\" junk", "Unexpected text after the layout constructor."},
      {"a = block(1) with\t{}", "Unexpected text after the layout constructor."},
      {"a = block(1) with", "Unexpected text after the layout constructor."},
      {"a = block(1) with {", "The layout attributes are invalid JSON."},
      {"a = block(1) with [1]", "The layout attributes are invalid JSON."},
      {"a = block(1) with {\"target\":\"x\"}",
       "The entry name and constructor already identify this layout."},
      {"a = block(1) with {\"views\":3}", "Layout views must be an object."},
      {"a = block(1) with {\"views\":{\"structure\":{}}}", "A layout view is repeated."},
      {"a = [1]", "Use a layout constructor such as block(x,y,width,height)."},
      {"a = data([1])", "The compact diagram metadata entry must be an object."},
      {"a = {\"id\":\"a\"}", "Compact metadata names belong to the table, not its entries."},
      {"a b = block(1)", "The trailing diagram metadata needs a valid name."},
      // The right-hand side is checked before the name.
      {"a b = blocks(1)", "Unknown layout constructor."},
  };
  for (const Case& c : cases) {
    Result<RecordTable> table = read(c.entry);
    ASSERT_FALSE(table) << c.entry;
    EXPECT_EQ(table.error(), c.message) << c.entry;
  }
  // Bare view names may have up to 256 bytes: 257 is refused and 256 is accepted.
  Result<RecordTable> long_view = read("a = block(1) @" + std::string(257, 'v'));
  ASSERT_FALSE(long_view);
  EXPECT_EQ(long_view.error(), "The layout view name is invalid.");
  EXPECT_TRUE(read("a = block(1) @" + std::string(256, 'v')));
  Result<std::string> not_object = item(json::Value(json::Array{}));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error(), "Layout entries must be objects.");
}

TEST(CompactNotation, Writing) {
  struct Case {
    const char* record;
    const char* text;
  };
  const std::vector<Case> cases = {
      {R"({"target":"region","views":{"structure":{"x":5}}})", "block(5)"},
      {R"({"target":"region","views":{"structure":{"height":7}}})", "block(_,_,_,7)"},
      {R"({"target":"region"})", "block(_)"},
      {R"({"id":"a","version":4,"target":"state","views":{"fsm":{"x":1.0,"y":null,"width":2.5}}})",
       "state(1.0,_,2.5)"},
      {R"({"target":"signal","views":{"structure":{"x":1,"label":"a*/b"}}})",
       R"(signal(1,{"label":"a*\u002fb"}))"},
      {R"({"target":"signal","views":{"b":{"x":1},"a":{"y":2}}})",
       R"(signal(_,2) @a with {"views":{"b":{"x":1}}})"},
      {R"({"target":"signal","views":{"my view":{"x":1}}})", R"(signal(1) @"my view")"},
      {R"({"target":"module","views":{"sym:1.a-b_c":{}}})", "module(_) @sym:1.a-b_c"},
      {R"({"target":"block","bundles":[1],"views":{}})", R"(group(_) with {"bundles":[1]})"},
      {R"({"target":"zz","version":2,"views":{}})", R"(data({"target":"zz","views":{}}))"},
      {R"({"id":"q","n":1})", R"(data({"n":1}))"},
      // What the constructor form cannot carry is written whole as data.
      {R"({"target":"region","views":{"structure":{"x":"abc"}}})",
       R"(data({"target":"region","views":{"structure":{"x":"abc"}}}))"},
      {R"({"target":"region","views":{"":{"x":1}}})",
       R"(data({"target":"region","views":{"":{"x":1}}}))"},
      {R"({"target":"region","views":{"structure":[1]}})",
       R"(data({"target":"region","views":{"structure":[1]}}))"},
      {R"({"target":"region","views":7})", R"(data({"target":"region","views":7}))"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.record), c.text) << c.record;
  const std::string long_view(257, 'v');
  // At 257 bytes the view name is over the limit for a bare name, so the record is written whole
  // as data instead of in a form that the reader would refuse.
  EXPECT_EQ(written(R"({"target":"fsm","views":{")" + long_view + R"(":{"x":1}}})"),
            R"(data({"target":"fsm","views":{")" + long_view + R"(":{"x":1}}}))");
}

// Every record written reads back as itself, up to what the notation leaves out.
TEST(CompactNotation, RoundTrip) {
  struct Case {
    const char* record;
    const char* read_back;  // null: the record itself
  };
  // Rows with a second text show what is lost on the way. Version 5 returns as 1 because the
  // writer omits it, a missing views returns as an empty object, and a null coordinate or an empty
  // default view disappears. The empty view "v w" survives because it is not the default and is
  // written by name. The row with the j delimiter needs it: its text contains )" and would end a
  // plain raw string early.
  const std::vector<Case> cases = {
      {R"({"id":"a","target":"region","version":1,"views":{"structure":{"height":4,"width":3,"x":1,"y":2}}})", nullptr},
      {R"j({"id":"a","target":"region","version":1,"views":{"b":{"x":1},"a":{"y":2,"k":[")"]}},"p":{"q":"*/"}})j",
       nullptr},
      {R"({"id":"a","target":"region","version":1,"views":{"structure":{"x":"abc"}}})", nullptr},
      {R"({"id":"a","target":"region","version":1,"views":{"":{"x":1}}})", nullptr},
      {R"({"id":"a","target":"region","version":1,"views":{"structure":"no"}})", nullptr},
      {R"({"id":"a","target":"region","views":[1]})", nullptr},
      {R"({"id":"a","target":"zz","version":5,"views":{}})",
       R"({"id":"a","target":"zz","version":1,"views":{}})"},
      {R"({"id":"a","target":"region"})", R"({"id":"a","target":"region","version":1,"views":{}})"},
      {R"({"id":"a","target":"region","version":1,"views":{"structure":{"x":null,"y":3}}})",
       R"({"id":"a","target":"region","version":1,"views":{"structure":{"y":3}}})"},
      {R"({"id":"a","target":"region","version":1,"views":{"structure":{}}})",
       R"({"id":"a","target":"region","version":1,"views":{}})"},
      {R"({"id":"a","target":"state","version":1,"views":{"v w":{}}})", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = written(c.record);
    // The writer leaves the id out, so the name given here supplies it; this is why the records in
    // the table use the id "a".
    const json::Value back = record_of("a = " + text);
    json::Value expected = value(c.read_back ? c.read_back : c.record);
    // Comparing serialized text also makes a mismatch readable, and both sides pass through the
    // same writer.
    EXPECT_EQ(json::to_string(back), json::to_string(expected)) << text;
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::data
