// Inline text: the same text through construction, copies, moves and joins, on both sides of
// the inline room.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/text/inline_text.hpp"

namespace hdl_engine::text {
namespace {

// Texts of lengths around the inline room (31 bytes), the std::string one (15) and the
// sizes at which parts are copied differently.
std::vector<std::string> samples() {
  std::vector<std::string> out;
  for (std::size_t size : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 30, 31, 32, 33, 200}) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
    out.push_back(s);
  }
  return out;
}

void expect_holds(const InlineText& t, const std::string& s) {
  EXPECT_EQ(t.view(), s);
  EXPECT_EQ(t.size(), s.size());
  EXPECT_EQ(t.empty(), s.empty());
  EXPECT_EQ(t.c_str()[s.size()], '\0');
  EXPECT_EQ(t.str(), s);
}

TEST(InlineText, HoldsItsTextThroughCopiesAndMoves) {
  for (const std::string& s : samples()) {
    SCOPED_TRACE(s.size());
    const InlineText made(s);
    expect_holds(made, s);
    expect_holds(InlineText(std::string_view(s)), s);
    expect_holds(InlineText(s.c_str()), s);

    InlineText copy(made);
    expect_holds(copy, s);
    expect_holds(made, s);

    InlineText moved(std::move(copy));
    expect_holds(moved, s);
    expect_holds(copy, "");  // a moved-from text is empty

    // Assignment over every other length, both ways.
    for (const std::string& other : samples()) {
      InlineText target(other);
      target = made;
      expect_holds(target, s);
      InlineText source(s);
      target = InlineText(other);
      expect_holds(target, other);
      target = std::move(source);
      expect_holds(target, s);
      target = other;
      expect_holds(target, other);
    }

    InlineText self(s);
    const InlineText& alias = self;
    self = alias;
    expect_holds(self, s);
    InlineText& same = self;
    self = std::move(same);
    expect_holds(self, s);
  }
}

TEST(InlineText, JoinsPartsInPlace) {
  for (const std::string& a : samples())
    for (const std::string& b : {std::string(), std::string(":"), samples().back()}) {
      const std::string whole = a + b + a;
      expect_holds(InlineText::join({a, b, a}), whole);
    }
  expect_holds(InlineText::join({}), "");
}

TEST(InlineText, ComparesWithOtherTexts) {
  for (const std::string& s : samples()) {
    const InlineText t(s);
    EXPECT_TRUE(t == s);
    EXPECT_TRUE(s == t);
    EXPECT_TRUE(t == std::string_view(s));
    EXPECT_TRUE(t == s.c_str());
    EXPECT_TRUE(t == InlineText(s));
    EXPECT_FALSE(t == s + "x");
    EXPECT_TRUE(t != s + "x");
    EXPECT_TRUE(t < InlineText(s + "x"));
    EXPECT_FALSE(InlineText(s + "x") < t);
  }
}

}  // namespace
}  // namespace hdl_engine::text
