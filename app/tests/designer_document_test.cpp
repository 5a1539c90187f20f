// The drawing reader: syntax, limits, located errors and every lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/designer/document.hpp"

namespace hdl_app::designer {
namespace {

// For text the test expects to be valid; its error message is printed if parsing fails. Text that
// should be rejected goes through parse_error instead.
NativeDocument parsed(std::string text) {
  auto result = NativeDocument::parse(std::move(text));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return std::move(result).value();
}

// Success comes back as the word "parsed", so one table of strings can hold accepted and rejected
// inputs side by side.
std::string parse_error(std::string text) {
  auto result = NativeDocument::parse(std::move(text));
  return result.ok() ? "parsed" : result.error();
}

// Node 0 is the root, which has no bytes of its own in the text; its children are the top-level
// items.
std::vector<NodeKind> top_kinds(const NativeDocument& doc) {
  std::vector<NodeKind> kinds;
  for (const NodeIndex child : doc.children(0)) kinds.push_back(doc.kind(child));
  return kinds;
}

TEST(DesignerDocument, ParsesItemsAndSpansInPreOrder) {
  const NativeDocument doc = parsed("(State n \"x\" [1 2])\r\n(B)(C)");
  ASSERT_EQ(doc.size(), 12u);
  // The root ends at the end of the text, so it also covers the blanks between items.
  EXPECT_EQ(doc.node(0).end, doc.text().size());
  EXPECT_EQ(top_kinds(doc), (std::vector<NodeKind>{NodeKind::record, NodeKind::record, NodeKind::record}));
  // Pre-order: the record, its four items, the list's two items, then the two records.
  const std::vector<std::string_view> spans = {"(State n \"x\" [1 2])", "State", "n", "\"x\"", "[1 2]",
                                               "1", "2", "(B)", "B", "(C)", "C"};
  // The table leaves out the root, hence i - 1. Spans keep their delimiters: a quoted item
  // includes its quotes, a record its parentheses.
  for (NodeIndex i = 1; i < doc.size(); ++i) EXPECT_EQ(doc.bytes(i), spans[i - 1]) << i;
  // Direct children only: nodes 6 and 7 lie inside the list, node 5, and are not items of the
  // record.
  EXPECT_EQ(std::vector<NodeIndex>(doc.children(1).begin(), doc.children(1).end()),
            (std::vector<NodeIndex>{2, 3, 4, 5}));
  // Entry i is the parent of node i. The root has none; 1 and 2 inside the list point to 5, and B
  // and C point to their records 8 and 10.
  EXPECT_EQ(parent_table(doc), (std::vector<NodeIndex>{no_node, 0, 1, 1, 1, 1, 5, 5, 0, 8, 0, 10}));
}

TEST(DesignerDocument, EdgeCasesOfTheSyntax) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<NodeKind> top;
  };
  // The control-byte case passes its length, because a string built from the bare literal would
  // end at the NUL and lose the second atom.
  const Case cases[] = {
      {"empty", "", {}},
      {"only blanks", " \t\r\n\f", {}},
      {"three items without blanks", "a\"b\"c", {NodeKind::atom, NodeKind::quoted, NodeKind::atom}},
      {"records back to back", "(A)(B)", {NodeKind::record, NodeKind::record}},
      // Vertical tab and NUL are not blanks: they make atoms.
      {"control bytes are atoms", std::string("\v \0", 3), {NodeKind::atom, NodeKind::atom}},
      {"bytes above 0x7f are atoms", "\xff\xfe", {NodeKind::atom}},
      {"invalid text in quotes still parses", "\"\xff\"", {NodeKind::quoted}},
  };
  for (const Case& c : cases) {
    const NativeDocument doc = parsed(c.text);
    EXPECT_EQ(top_kinds(doc), c.top) << c.name;
    // Holds for the empty text too, where the root exists with end 0 and no children.
    EXPECT_EQ(doc.node(0).end, c.text.size()) << c.name;
  }
}

TEST(DesignerDocument, FailuresAreLocated) {
  // 511 open records are accepted; the 512th opener, at byte 511, is the one refused.
  const std::string deep_ok = std::string(511, '(') + std::string(511, ')');
  // Nothing is closed here, yet the nesting error is expected, not the unclosed one: the limit has
  // to act on the opener, before the end of the text is reached.
  const std::string too_deep = std::string(512, '(');
  const std::pair<std::string, std::string> cases[] = {
      {"\"abc\\\"", "Unterminated quoted text at byte 0 (line 1, column 1)"},
      {"x \"abc", "Unterminated quoted text at byte 2 (line 1, column 3)"},
      {deep_ok, "parsed"},
      {too_deep, "Designer nesting limit exceeded at byte 511 (line 1, column 512)"},
      {"( ]", "Unexpected closing delimiter at byte 2 (line 1, column 3)"},
      {")", "Unexpected closing delimiter at byte 0 (line 1, column 1)"},
      {"[ (", "Unclosed Designer record or list at byte 2 (line 1, column 3)"},
      {"(A\n  [x]\r\n\t(B))", "parsed"},
      {"(Abc x y z)\n  )", "Unexpected closing delimiter at byte 14 (line 2, column 3)"},
      // A carriage return is an ordinary byte for columns.
      {"ab\r\n\r)", "Unexpected closing delimiter at byte 5 (line 2, column 2)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_error(text), expected) << text;
}

TEST(DesignerDocument, SizeLimitIsExactly64MiB) {
  // Blanks make no items, so the size is the only limit this text can meet.
  std::string text(max_document_bytes, ' ');
  // Passed by copy, since the same text grows by one byte for the second check.
  EXPECT_EQ(parse_error(text), "parsed");
  text.push_back(' ');
  EXPECT_EQ(parse_error(std::move(text)), "Designer document exceeds the 64 MiB reader limit");
}

TEST(DesignerDocument, StringValues) {
  // The raw literal hands its backslashes to the reader untouched; the ordinary literal after it
  // supplies bytes that are not valid UTF-8. Together they give nine top-level items.
  const NativeDocument doc = parsed(R"(x "x\qy" "a\"b" "" "a\\b\n\r\t" &12 )" "\"\\\xff\" \xc3\xa9 \xc3");
  const auto kids = doc.children(0);
  ASSERT_EQ(kids.size(), 9u);
  EXPECT_EQ(doc.string_value(kids[0]), "x");
  // An unknown escape keeps its backslash, so \q stays two characters.
  EXPECT_EQ(doc.string_value(kids[1]), "x\\qy");
  EXPECT_EQ(doc.string_value(kids[2]), "a\"b");
  EXPECT_EQ(doc.string_value(kids[3]), "");
  EXPECT_EQ(doc.string_value(kids[4]), "a\\b\n\r\t");
  EXPECT_EQ(doc.string_value(kids[5]), "&12");  // a reference is not followed
  EXPECT_EQ(doc.string_value(kids[6]), std::nullopt);  // \xff after unescaping is not UTF-8
  EXPECT_EQ(doc.string_value(kids[7]), "\xc3\xa9");
  // A lone lead byte is refused in an atom as well, while the complete two-byte sequence before it
  // is accepted.
  EXPECT_EQ(doc.string_value(kids[8]), std::nullopt);
  const NativeDocument lists = parsed("(A) [b]");
  // Node 1 is the record and node 3 the list; neither has a string value, even with a single atom
  // inside.
  EXPECT_EQ(lists.string_value(1), std::nullopt);
  EXPECT_EQ(lists.string_value(3), std::nullopt);
}

TEST(DesignerDocument, MarksAndReferences) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> registered;
  };
  // A mark registers when an asterisk, an optional plus and digits that fit 64 bits form one atom
  // and a record follows directly. Leading zeros do not change the id. An atom in between, or a
  // list instead of a record, leaves the mark unregistered.
  const Case cases[] = {
      {"*7 (R)", 7},
      {"*+7 (R)", 7},
      {"*007 (R)", 7},
      {"*18446744073709551615 (R)", 18446744073709551615ull},
      {"*18446744073709551616 (R)", std::nullopt},
      {"*-7 (R)", std::nullopt},
      {"* 7 (R)", std::nullopt},
      {"*7x (R)", std::nullopt},
      {"*+ (R)", std::nullopt},
      {"*7 x (R)", std::nullopt},
      {"*7 [R]", std::nullopt},
  };
  for (const Case& c : cases) {
    const NativeDocument doc = parsed(c.text);
    const auto ids = doc.ids();
    if (c.registered) {
      // Stops the test here, because the next lines index into ids.
      ASSERT_EQ(ids.size(), 1u) << c.text;
      EXPECT_EQ(ids[0].first, *c.registered) << c.text;
      EXPECT_EQ(doc.class_name(ids[0].second[0]), "R") << c.text;
    } else {
      EXPECT_TRUE(ids.empty()) << c.text;
    }
  }
  // Marks are found anywhere, also in key position; each id keeps its records in order.
  const NativeDocument doc = parsed("(A *3 (B k v) x &3 y &4 z &x w *4 (C) *4 (D) u &+03)");
  EXPECT_EQ(doc.records_with_id(3).size(), 1u);
  EXPECT_EQ(doc.records_with_id(4).size(), 2u);
  // Document order: (C) comes before (D).
  EXPECT_LT(doc.records_with_id(4)[0], doc.records_with_id(4)[1]);
  const NodeIndex a = doc.children(0)[0];
  // field returns the reference atom itself; class_name follows it to the record marked *3.
  EXPECT_EQ(doc.class_name(*doc.field(a, "x")), "B");
  EXPECT_EQ(doc.field_string(*doc.field(a, "x"), "k"), "v");
  // The atom &+03 reads as id 3, so it reaches the same record as &3.
  EXPECT_EQ(doc.class_name(*doc.field(a, "u")), "B");
  // Marked twice: nothing to resolve to, no fields, no path through it.
  const NodeIndex twice = *doc.field(a, "y");
  EXPECT_EQ(doc.resolve(twice), std::nullopt);
  EXPECT_TRUE(doc.fields(twice).empty());
  EXPECT_EQ(doc.class_name(twice), std::nullopt);
  // field finds a value for y, but field_path also resolves its last step, so an ambiguous
  // reference at the end already fails.
  EXPECT_EQ(doc.field_path(a, {"y"}), std::nullopt);
  EXPECT_EQ(doc.field_path(a, {"y", "k"}), std::nullopt);
  // Not a number: the atom stands for itself.
  const NodeIndex word = *doc.field(a, "z");
  EXPECT_EQ(doc.resolve(word), word);
  EXPECT_EQ(doc.numeric_mark(word, '&'), std::nullopt);
  // An empty path is the starting node.
  EXPECT_EQ(doc.field_path(a, {}), a);
  EXPECT_EQ(doc.field_path(a, {"x", "k"}).has_value(), true);
  EXPECT_EQ(doc.string_value(*doc.field_path(a, {"x", "k"})), "v");
}

TEST(DesignerDocument, Fields) {
  // After the class R the items are read two at a time. The top-level items are used by position
  // below: the long record is 0, the list 1, and the three class-name cases 2 to 4.
  const NativeDocument doc =
      parsed("(R \"q\" 1 a 2 b *5 (S) c 3 a 4 (X) 5 [L] 6 d) [k1 v1 k2] (\"Q\" x y) ((N) x y) ([L] x y)");
  const NodeIndex r = doc.children(0)[0];
  // Kept as a vector of pairs, so that both order and repeated keys are compared.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [key, value] : doc.fields(r))
    pairs.emplace_back(std::string(doc.bytes(key)), std::string(doc.bytes(value)));
  // The quoted key and the record key are skipped, the marked record is b's value, d has none.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"a", "2"}, {"b", "(S)"}, {"c", "3"}, {"a", "4"}}));
  EXPECT_EQ(doc.string_value(*doc.field(r, "a")), "2");  // the first of a repeated key
  // Keys are matched by case.
  EXPECT_EQ(doc.field(r, "A"), std::nullopt);
  EXPECT_EQ(doc.field(r, "d"), std::nullopt);
  // The key exists, but its value is a record and has no string; string_fields leaves it out for
  // the same reason.
  EXPECT_EQ(doc.field_string(r, "b"), std::nullopt);
  EXPECT_EQ(doc.string_fields(r), (std::vector<std::pair<std::string, std::string>>{
                                      {"a", "2"}, {"c", "3"}, {"a", "4"}}));
  const NodeIndex list = doc.children(0)[1];
  // A list has no class to skip, so its pairs begin at the first item. The trailing k2 has no
  // value and makes no field.
  EXPECT_EQ(doc.field_string(list, "k1"), "v1");
  EXPECT_EQ(doc.fields(list).size(), 1u);
  EXPECT_EQ(doc.class_name(list), std::nullopt);
  // The class may be quoted, but a record or list in first place gives no class.
  EXPECT_EQ(doc.class_name(doc.children(0)[2]), "Q");
  EXPECT_EQ(doc.class_name(doc.children(0)[3]), std::nullopt);
  EXPECT_EQ(doc.class_name(doc.children(0)[4]), std::nullopt);
  // The node asked is the atom k1: an atom has no fields.
  EXPECT_TRUE(doc.fields(doc.children(doc.children(0)[1])[0]).empty());
  // The root reads its top-level items as pairs.
  const NativeDocument top = parsed("DocumentHdrVersion \"5\" model (M)");
  EXPECT_EQ(top.field_string(0, "DocumentHdrVersion"), "5");
  EXPECT_EQ(top.class_name(*top.field(0, "model")), "M");
  // A mark in value position not followed by a record is itself the value.
  const NativeDocument mark = parsed("(R a *5 b *6 (S) c *7)");
  // In "a *5 b" an atom follows the mark, so *5 is the value of a and b starts the next pair. At
  // the end of the record *7 is kept the same way.
  EXPECT_EQ(mark.field_string(1, "a"), "*5");
  EXPECT_EQ(mark.field_string(1, "c"), "*7");
  EXPECT_EQ(mark.fields(1).size(), 3u);
  EXPECT_EQ(mark.class_name(*mark.field(1, "b")), "S");
}

TEST(DesignerDocument, LabelTextSearchesEightNestedLevels) {
  auto nested = [](int levels) {
    std::string text;
    const char* keys[] = {"st", "cond", "condition", "text"};
    // Cycles through the four keys, so eight levels pass through each of them twice.
    for (int i = 0; i < levels; ++i) text += std::string("(L ") + keys[i % 4] + " ";
    text += "\"found\"";
    text += std::string(static_cast<std::size_t>(levels), ')');
    return text;
  };
  EXPECT_EQ(parsed(nested(8)).label_text(1), "found");
  EXPECT_EQ(parsed(nested(9)).label_text(1), std::nullopt);
  // Keys in their order, and a key whose value has no text gives way to the next.
  const NativeDocument doc = parsed("(L text \"t\" st (X) cond \"c\")");
  // The order of the keys decides, not their order in the text: st holds a record without text,
  // and cond comes before text although text is written first.
  EXPECT_EQ(doc.label_text(1), "c");
  // Node 1's first child is the class atom, which is its own label text.
  EXPECT_EQ(doc.label_text(doc.children(1)[0]), "L");
}

TEST(DesignerDocument, PointsAndNumbers) {
  EXPECT_EQ(parse_point("1e3, -2"), (Point{1000, -2}));
  // Blanks around a number are dropped, including a no-break space.
  EXPECT_EQ(parse_point(" 1. ,\u00a0.5 "), (Point{1, 0.5}));
  EXPECT_EQ(parse_point("1,2,3"), std::nullopt);
  // A point or box must be finite and have the exact count of numbers, although parse_decimal
  // accepts infinities.
  EXPECT_EQ(parse_point("1,inf"), std::nullopt);
  EXPECT_EQ(parse_bounds("1,2,3"), std::nullopt);
  EXPECT_EQ(parse_bounds("1,2,3,-Infinity"), std::nullopt);
  // The numbers stay in written order, even where the first pair is larger than the second.
  EXPECT_EQ(parse_bounds(" 4 , 3,\t2 ,1"), (Bounds{4, 3, 2, 1}));
  EXPECT_EQ(parse_bounds(""), std::nullopt);

  // The whole text must be the number, with no blanks trimmed. Values too large become infinite
  // and values too small become zero; neither is a failure.
  const std::pair<const char*, std::optional<double>> numbers[] = {
      {"0", 0.0},       {"+1.5", 1.5},    {"-.5", -0.5},   {"1.", 1.0},       {"2E+2", 200.0},
      {"1e-2", 0.01},   {"0.1", 0.1},     {"1e400", INFINITY}, {"-1e400", -INFINITY},
      {"INF", INFINITY}, {"-Infinity", -INFINITY}, {"1e-400", 0.0},
      {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"e5", std::nullopt},
      {"1e", std::nullopt}, {"1e+", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
      {" 1", std::nullopt}, {"infinit", std::nullopt}, {"1.2.3", std::nullopt}, {"1_0", std::nullopt},
      {"12345678901234567890123", 12345678901234567890123.0},
      {"0.30000000000000004", 0.30000000000000004},
  };
  for (const auto& [text, expected] : numbers) EXPECT_EQ(parse_decimal(text), expected) << text;
  // NaN is unequal to itself, so it cannot be checked by the table's comparison.
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
  EXPECT_TRUE(std::isnan(*parse_decimal("-nan")));
  // One empty item rejects the whole sequence, while nan counts as a number here.
  EXPECT_EQ(parse_numbers(""), std::nullopt);
  EXPECT_EQ(parse_numbers("1,,2"), std::nullopt);
  EXPECT_EQ(parse_numbers("nan,1")->size(), 2u);

  // Nodes in order: list 1 with texts 2 and 3, list 4 with 5 and 6, record 7 with its class 8,
  // empty list 9.
  const NativeDocument doc = parsed("[\"1,2\" \"3, 4\"] [\"1,2\" x] (R) []");
  EXPECT_EQ(doc.points(1), (std::vector<Point>{{1, 2}, {3, 4}}));
  // One item that is no point rejects the whole list; an empty list is a valid result with no
  // points.
  EXPECT_EQ(doc.points(4), std::nullopt);
  EXPECT_EQ(doc.points(7), std::nullopt);
  EXPECT_EQ(doc.points(9), std::vector<Point>{});
  EXPECT_EQ(doc.point(2), (Point{1, 2}));
}

}  // namespace
}  // namespace hdl_app::designer
