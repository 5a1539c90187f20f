// The UTF-8 check of the web build's request bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/workspace_utf8.hpp"

namespace hdl_engine {
namespace {

TEST(WorkspaceUtf8, MaximalSubparts) {
  struct Case {
    std::string bytes;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"", ""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", ""},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
      {"\xE2\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_error(c.bytes).value_or(""), c.error) << c.bytes;
}

}  // namespace
}  // namespace hdl_engine
