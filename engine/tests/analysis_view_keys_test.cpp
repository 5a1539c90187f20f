// The changed stretch of a module's text: what the lexer knows of the whole texts it is cut
// from changes nothing of what a full comparison finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/analysis/view_keys.hpp"
#include "engine/text/common_ends.hpp"

namespace hdl_engine::analysis::view_keys {
namespace {

// The agreement the lexer notes for a text lexed against the one before.
Agreement agreement(std::string_view before, std::string_view after) {
  const std::size_t prefix = text::common_prefix(after, before);
  const std::size_t shorter = std::min(before.size(), after.size());
  return {prefix, text::common_suffix(after, before, shorter - prefix), before.size(), after.size()};
}

// Every window of the old text against every window of the new one, so that the windows
// wholly before, around, across and after the change, moved or not, are all among them.
TEST(ViewKeysWindow, WhatTheLexerKnowsFindsTheStretchAComparisonFinds) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"ab cd ef gh", "ab cd  ef gh"},   // a blank typed
      {"ab cd  ef gh", "ab cd ef gh"},   // and removed
      {"aaaaaaaaaa", "aaaaaaaaaaa"},      // a repeat: the change could stand anywhere
      {"abcabcabc", "abcXabcabc"},
      {"state <= IDLE;", "state <= RUN;"},
      {"x", "yx"},                        // at the start
      {"xy", "x"},                        // at the end
      {"same text", "same text"},
      {"", "abc"},
      {"abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    const std::string before = c.before, after = c.after;
    const Agreement known = agreement(before, after);
    std::size_t windows = 0;
    for (std::size_t from = 0; from <= before.size(); ++from)
      for (std::size_t old_size = 0; from + old_size <= before.size(); ++old_size)
        for (std::size_t to = 0; to <= after.size(); ++to)
          for (std::size_t new_size = 0; to + new_size <= after.size(); ++new_size) {
            const std::string_view a = std::string_view(before).substr(from, old_size);
            const std::string_view b = std::string_view(after).substr(to, new_size);
            const Window full(a, b, from, to);
            const Window told(a, b, from, to, &known);
            ASSERT_EQ(told.prefix, full.prefix) << from << ' ' << old_size << ' ' << to << ' ' << new_size;
            ASSERT_EQ(told.old_tail, full.old_tail) << from << ' ' << old_size << ' ' << to << ' ' << new_size;
            ASSERT_EQ(told.new_tail, full.new_tail) << from << ' ' << old_size << ' ' << to << ' ' << new_size;
            ++windows;
          }
    EXPECT_GT(windows, 0u);
  }
}

}  // namespace
}  // namespace hdl_engine::analysis::view_keys
