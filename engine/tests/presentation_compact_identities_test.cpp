// Readable identities and rounding for compaction: renames by object, name and nesting; rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/compact/identities.hpp"
#include "engine/presentation/data/compact/rounding.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

// Long hexadecimal keys like these are taken as generated and get renamed, while a key such as
// "count" keeps its text.
const std::string kA(32, 'a');  // generated identities, in ascending order: kOne < kA < kB
const std::string kB(32, 'b');
const std::string kOne(32, '1');

// ASSERT cannot be used in a function that returns a value, so a parse failure is recorded with
// EXPECT and a default value lets the test run on.
json::Value parse(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? value.value() : json::Value();
}

// The caller gives the identity twice, as the table key and as "id" inside the JSON. Nothing here
// compares the two, so they must be kept equal by hand.
void add(RecordTable& table, const std::string& identity, const std::string& json) {
  table.emplace(identity, StoredRecord{RecordForm{}, parse(json), {}});
}

// Holds the tokens and the index that names() reads. Members are initialized in the order of their
// declaration and the last two are built from tokens, so tokens must stay first.
struct Source {
  lexer::TokenList tokens;
  std::vector<lexer::Token> significant;
  named::Index index;

  explicit Source(const std::string& text)
      : tokens(lexer::lex(text, lexer::Language::sv)),
        significant(lexer::significant_tokens(tokens)),
        index(named::Index::build(tokens.tokens(), false)) {}

  // The object entry of `identity` for the n-th index entry of this kind and name.
  ObjectEntry object(const std::string& identity, std::string_view kind, std::string_view name,
                     int nth = 0) const {
    for (const named::Entry& entry : index.entries()) {
      // nth drops only when kind and name both match, because the || stops earlier otherwise. With
      // nth = 1 the first match is skipped, leaving 0, and the second is taken.
      if (entry.kind != kind || entry.name != name || nth-- > 0) continue;
      ObjectEntry object{identity, 0, 0};
      for (std::uint64_t i = 0; i < significant.size(); ++i) {
        // Turns the entry's text span into token positions: first is the token that starts where
        // the entry starts, and end is one past the token that ends where it ends.
        if (significant[i].span.start == entry.span.start) object.first = i;
        if (significant[i].span.end == entry.span.end) object.end = i + 1;
      }
      return object;
    }
    ADD_FAILURE() << name;
    return {};
  }
};

// The same signal name in two modules gives two index entries, told apart only by nth.
const std::string kTwoCounters =
    "module m1; logic count; endmodule\n"
    "module m2; logic count; endmodule\n";

TEST(CompactNames, RecordsTakeTheirObjectsNamesInOldIdentityOrder) {
  const Source source(kTwoCounters);
  RecordTable table;
  add(table, kA, R"({"id":")" + kA + R"(","target":"signal","views":{}})");
  add(table, kOne, R"({"id":")" + kOne + R"(","target":"signal","views":{}})");
  // The object in the first module belongs to kA, yet kOne sorts first and takes the plain name.
  const std::vector<ObjectEntry> objects = {source.object(kA, "signal", "count", 0),
                                            source.object(kOne, "signal", "count", 1)};
  const RenameMap renames = names(table, objects, source.significant, source.index);
  EXPECT_EQ(renames, (RenameMap{{kOne, "count"}, {kA, "count_2"}}));
}

TEST(CompactNames, NameSourcesWhenNoObjectNamesTheRecord) {
  const Source source(kTwoCounters);
  RecordTable table;
  // A record whose object entry has a kind the index does not hold there falls back to "name".
  add(table, kOne, R"({"id":")" + kOne + R"(","target":"state","name":"Idle Wait"})");
  add(table, kA, R"({"id":")" + kA + R"(","name":"#!?"})");
  add(table, kB, R"({"id":")" + kB + R"("})");
  // Not generated: keeps its text, and the generated record after "count" must step past it.
  add(table, "count", R"({"id":"count"})");
  const std::string kC(32, 'c');
  add(table, kC, R"({"id":")" + kC + R"(","target":"signal"})");
  const std::vector<ObjectEntry> objects = {source.object(kOne, "signal", "count"),
                                            source.object(kC, "signal", "count", 1)};
  // "Idle Wait" becomes "Idle_Wait". The name "#!?" leaves nothing usable, so kA gets "layout",
  // and kB, with no name, gets "layout_2". The record "count" is missing from the result because
  // it is not renamed.
  const RenameMap renames = names(table, objects, source.significant, source.index);
  EXPECT_EQ(renames, (RenameMap{{kOne, "Idle_Wait"}, {kA, "layout"}, {kB, "layout_2"},
                                {kC, "count_2"}}));
}

TEST(CompactNames, NestedIdentitiesAndTheirReferencesFollow) {
  const Source source("module m; endmodule\n");
  const std::string kBlock(32, 'd');
  const std::string kBundle(32, 'e');
  // kGroup1 is written first in the JSON but sorts after kGroup2, f after e. The expected "states"
  // for kGroup2 therefore shows that key order decides.
  const std::string kGroup1 = "0000000000000000000000000000000f";
  const std::string kGroup2 = "0000000000000000000000000000000e";
  // Only 24 digits long, unlike the other generated identities here, yet it is renamed too.
  const std::string kMachine(24, 'f');
  RecordTable table;
  add(table, kBlock, R"({"id":")" + kBlock + R"(","name":"alu"})");
  add(table, kBundle, R"({"id":")" + kBundle + R"(","name":"bus","members":[{"member_id":")" +
                          kMachine + R"(","signal":"valid"}]})");
  // Puts the block's identity behind "structure:", behind "fsm:" and as a node key. After remap
  // the first and last read "alu", but the "fsm:" key keeps the old identity.
  add(table, "top", R"({"id":"top","signal":"bundle:)" + kBundle + R"(","views":{"structure:)" +
                        kBlock + R"(":{"x":1},"fsm:)" + kBlock + R"(":{"fsm_groups":{")" +
                        kGroup1 + R"(":{"parent":")" + kGroup2 + R"("},")" + kGroup2 +
                        R"(":{}}},"other":{"nodes":{")" + kBlock + R"(":{}}}}})");
  const RenameMap renames = names(table, {}, source.significant, source.index);
  // The member's identity is named after its signal; the groups without names after "states",
  // in ascending key order.
  EXPECT_EQ(renames, (RenameMap{{kGroup2, "states"}, {kGroup1, "states_2"}, {kBlock, "alu"},
                                {kBundle, "bus"}, {kMachine, "valid"}}));

  json::Value top = table.at("top").record;
  remap(top, renames);
  EXPECT_EQ(json::to_string(top),
            R"({"id":"top","signal":"bundle:bus","views":{"fsm:)" + kBlock +
                R"(":{"fsm_groups":{"states":{},"states_2":{"parent":"states"}}},"other":)"
                R"({"nodes":{"alu":{}}},"structure:alu":{"x":1}}})");
  json::Value bundle = table.at(kBundle).record;
  remap(bundle, renames);
  EXPECT_EQ(json::to_string(bundle),
            R"({"id":"bus","members":[{"member_id":"valid","signal":"valid"}],"name":"bus"})");
}

TEST(CompactNames, ASuffixSkipsEveryTakenIdentity) {
  const Source source("module m; endmodule\n");
  RecordTable table;
  add(table, "states", R"({"id":"states","fsm_groups":{")" + kA + R"(":{},")" + kB +
                           R"(":{"name":"states"}}})");
  add(table, "states_2", R"({"id":"states_2"})");
  // kA's group has no name and kB's is called "states", so both start from the same base. "states"
  // and "states_2" belong to records, so they get 3 and 4.
  const RenameMap renames = names(table, {}, source.significant, source.index);
  EXPECT_EQ(renames, (RenameMap{{kA, "states_3"}, {kB, "states_4"}}));
}

TEST(CompactRound, Numbers) {
  struct Case {
    const char* in;
    int factor;
    const char* out;
  };
  // Each number is multiplied by factor, rounded and divided again: 41.26 by 10 is 412.6, then
  // 413, then 41.3. Halves go away from zero, so -2.5 gives -3 where rounding to even would give
  // -2. A negative value that rounds to nothing prints as 0, not -0.
  const Case cases[] = {
      {"12.5", 1, "13"},         {"-2.5", 1, "-3"},        {"41.26", 10, "41.3"},
      {"7.04", 10, "7"},         {"120.0", 1, "120"},      {"10.44", 10, "10.4"},
      {"10.4", 1, "10"},         {"-0.2", 1, "0"},         {"0.05", 10, "0.1"},
      {"-0.04", 10, "0"},        {"true", 1, "true"},      {"\"1.5\"", 1, "\"1.5\""},
      {"null", 1, "null"},       {"[1.5,[2.25,true],\"x\"]", 1, "[2,[2,true],\"x\"]"},
      {"18446744073709551615", 10, "18446744073709551615"},
      {"-9223372036854775808", 1, "-9223372036854775808"},
      // Whole, but too large for an integer: stays a float.
      {"1e19", 1, "1e+19"},
      // The scaled value would overflow: kept unchanged rather than lost as null.
      {"1.5e308", 10, "1.5e+308"},
  };
  for (const Case& c : cases) {
    json::Value value = parse(c.in);
    round(value, c.factor);
    EXPECT_EQ(json::to_string(value), c.out) << c.in << " by " << c.factor;
  }
  json::Value whole = parse("7.04");
  round(whole, 10);
  // The text "7" does not prove which kind of number is stored, so the kind is checked separately:
  // unsigned for 7, signed for -13.
  EXPECT_EQ(whole.kind(), json::Value::Kind::unsigned_integer);
  json::Value negative = parse("-12.5");
  round(negative, 1);
  EXPECT_EQ(negative.kind(), json::Value::Kind::signed_integer);
}

TEST(CompactRound, GeometryRoundsLayoutsOnly) {
  // Numbers outside the geometry fields must survive, such as "font" and "pin_marks". Anchors must
  // as well: they are unit directions, and rounding [0.6,0.8] to [1,1] would break that. The
  // string "4.5" and the node "k", which is not an object, also stay as they are.
  json::Value layout = parse(
      R"({"x":1.4,"y":2.6,"width":3.5,"height":"4.5","points":[[1.2,3.7],0.5],"origin":[9.9],)"
      R"("anchors":[1.5],"pin_marks":{"a":1.5},"label":{"x":0.6,"font":1.5},)"
      R"("nodes":{"n":{"x":5.5,"nodes":{"m":{"y":6.5}}},"k":7.5},"edges":{"e":{"points":[8.5]}},)"
      R"("routes":{"r":{"origin":[0.4]}},"annotation_layouts":{"a":{"width":1.05}},)"
      R"("fsm_groups":{"g":{"height":2.5}},"fsm_children":{"c":{"x":3.5}}})");
  geometry(layout, 1);
  EXPECT_EQ(json::to_string(layout),
            R"({"anchors":[1.5],"annotation_layouts":{"a":{"width":1}},"edges":{"e":{"points":[9]}},)"
            R"("fsm_children":{"c":{"x":4}},"fsm_groups":{"g":{"height":3}},"height":"4.5",)"
            R"("label":{"font":1.5,"x":1},"nodes":{"k":7.5,"n":{"nodes":{"m":{"y":7}},"x":6}},)"
            R"("origin":[10],"pin_marks":{"a":1.5},"points":[[1,4],1],"routes":{"r":{"origin":[0]}},)"
            R"("width":4,"x":1,"y":3})");
  // A list at the top is not a layout, so geometry leaves it alone, although round would change
  // the same list.
  json::Value list = parse("[1.5]");
  geometry(list, 1);
  EXPECT_EQ(json::to_string(list), "[1.5]");
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
