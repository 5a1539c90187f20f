// The JSON forms of changes, deltas and pieces.
#include <gtest/gtest.h>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/source/source_graph.hpp"

namespace hdl_engine::source {
namespace {

// Replacing the `b` keeps `a` under id 1 and gives new ids to the insertion and the tail, so
// `inserted` is [2,3] and bytes are 1 + 1 + 4 = 6. The delta's `pieces` is a count, while the
// graph's list carries ids and texts.
TEST(SourceJson, DeltaAndPiecesAsTheSourceReplyShowsThem) {
  auto graph = SourceGraph::create("abcdef");
  auto delta = graph.apply(0, {Change{1, 2, "X"}});
  ASSERT_TRUE(delta.ok());
  EXPECT_EQ(json::to_string(delta.value().to_value()),
            R"({"bytes":6,"inserted":[2,3],"pieces":3,"removed":[],"revision":1})");
  EXPECT_EQ(json::to_string(Piece::list_to_value(graph.pieces())),
            R"([{"id":1,"text":"a"},{"id":2,"text":"X"},{"id":3,"text":"cdef"}])");
}

TEST(SourceJson, ChangeListsOnBothPaths) {
  // One change is positional and one is an object with its keys out of order and an unknown nested
  // field, which both readers must skip whole to reach the closing bracket.
  const char* text = R"([[0,0,"a"],{"insert":"b","to":2,"from":1,"x":{"y":[]}}])";
  json::Reader reader(text);
  auto from_text = Change::list_from_json(reader);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  auto from_tree = Change::list_from_value(json::parse(text).value());
  ASSERT_TRUE(from_tree.ok());
  EXPECT_EQ(from_text.value(), from_tree.value());
  EXPECT_EQ(from_text.value()[1], (Change{1, 2, "b"}));
  EXPECT_EQ(json::to_string(from_text.value()[1].to_value()), R"({"from":1,"insert":"b","to":2})");

  // Only the tree path is checked for these messages. A positional change needs exactly three
  // elements, and a negative offset is refused rather than wrapped to a large unsigned one.
  const std::pair<const char*, const char*> refused[] = {
      {R"([{"from":1,"to":2}])", "missing field `insert`"},
      {R"([[1,2]])", "invalid length 2, expected struct Change with 3 elements"},
      {R"([{"from":-1,"to":2,"insert":""}])", "invalid value: integer `-1`, expected usize"},
      {R"(null)", "invalid type: null, expected a sequence"},
  };
  for (const auto& [input, error] : refused) {
    auto tree = Change::list_from_value(json::parse(input).value());
    ASSERT_FALSE(tree.ok()) << input;
    EXPECT_EQ(tree.error(), error) << input;
  }
  // The index follows the positional order from, to, insert; matching is case sensitive and -1
  // marks an unknown name.
  EXPECT_EQ(Change::field_index("insert"), 2);
  EXPECT_EQ(Change::field_index("Insert"), -1);
}

}  // namespace
}  // namespace hdl_engine::source
