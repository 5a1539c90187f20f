// The UTF-8 check of the web build's request bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/workspace/utf8.hpp"

namespace hdl_engine {
namespace {

// Checks utf8_error against hand-written byte strings, where no error means valid text. The first
// test fixes the exact messages: how many bytes form the bad sequence, and whether it is invalid
// or merely cut off by the end of the text. The second moves a few sequences through ASCII of
// growing length to check the reported index.
TEST(WorkspaceUtf8, MaximalSubparts) {
  struct Case {
    std::string bytes;
    std::string error;  // empty: valid
  };
  // The count covers the bytes that could still have begun a character. E2 82 is a good start that
  // 28 breaks, giving 2 bytes; after E0 the byte 80 is already out of range, giving 1. A good
  // start that meets the end of the text is called incomplete.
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

// ASCII is passed eight bytes at a time: a sequence, good or bad, at every place of a longer
// text is found where it stands.
TEST(WorkspaceUtf8, SequencesAtEveryPlaceOfLongerTexts) {
  struct Sequence {
    std::string bytes;
    std::string error;  // with "@" for the index
  };
  const Sequence sequences[] = {
      {"\xC3\xA9", ""},
      {"\xF0\x9F\x98\x80", ""},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index @"},
      {"\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index @"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index @"},
  };
  // Lengths up to 24 span three blocks of eight, so each sequence starts at every offset within a
  // block and also crosses block borders.
  for (std::size_t length = 0; length <= 24; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (const Sequence& s : sequences) {
        const std::string bytes = std::string(at, 'a') + s.bytes + std::string(length - at, 'b');
        std::string error = s.error;
        // Valid sequences have an empty error without the mark, so it stays empty.
        if (auto mark = error.find('@'); mark != std::string::npos)
          error.replace(mark, 1, std::to_string(at));
        EXPECT_EQ(utf8_error(bytes).value_or(""), error) << length << " " << at;
      }
}

}  // namespace
}  // namespace hdl_engine
