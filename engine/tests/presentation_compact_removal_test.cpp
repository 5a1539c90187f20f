// Compaction's text helpers: removal ranges of metadata comments, line endings, minimised edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/presentation/data/compact/removal.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

// The text left when the removal range of `comment` (found in `text`) is deleted.
std::string without(const std::string& text, const std::string& comment, bool after_object) {
  const std::size_t at = text.find(comment);
  EXPECT_NE(at, std::string::npos) << comment;
  const source::Span range = removal(text, at, at + comment.size(), after_object);
  return text.substr(0, range.start) + text.substr(range.end);
}

TEST(CompactRemoval, Rules) {
  struct Case {
    const char* text;
    const char* comment;
    bool after_object;
    const char* left;
  };
  const Case cases[] = {
      // 1: a VHDL end marker takes both line breaks that writing it inserted.
      {"signal a : bit;\n  -- @vorlen.end x\n\nend;\n", "-- @vorlen.end x", true,
       "signal a : bit;\nend;\n"},
      {"signal a : bit;\r\n-- @vorlen.end x\r\n\r\nend;\r\n", "-- @vorlen.end x", true,
       "signal a : bit;\r\nend;\r\n"},
      // Not after an object, only its own line goes.
      {"signal a : bit;\n-- @vorlen.end x\nend;\n", "-- @vorlen.end x", false,
       "signal a : bit;\nend;\n"},
      // 2: alone on its line: the line with its break.
      {"a;\n  /* @vorlen.begin x */\n  logic a;\n", "/* @vorlen.begin x */", false,
       "a;\n  logic a;\n"},
      // A begin marker that split an indented line leaves the indentation to its object.
      {"a;\n  /* @vorlen.begin x */\nlogic a;\n", "/* @vorlen.begin x */", false,
       "a;\n  logic a;\n"},
      {"a;\r\n\t-- @vorlen.begin x\r\nsignal a;\r\n", "-- @vorlen.begin x", false,
       "a;\r\n\tsignal a;\r\n"},
      {"/* @vorlen.end x */\r\nlogic a;", "/* @vorlen.end x */", true, "logic a;"},
      {"logic a;\n/* @vorlen.data\nx = signal(1,2)\n*/", "/* @vorlen.data\nx = signal(1,2)\n*/",
       false, "logic a;\n"},
      // Unicode white space counts as blank.
      {"a;\n\xC2\xA0/*&id=x*/\xE2\x80\x83\nb;\n", "/*&id=x*/", true, "a;\nb;\n"},
      // 3: after an object, code after the comment joins the previous line.
      {"logic a;\n/* @vorlen.end x */ logic b;\n", "/* @vorlen.end x */", true,
       "logic a; logic b;\n"},
      // 4: a begin marker before code on its line goes with what follows it up to the break.
      {"x; /* @vorlen.begin x */\nlogic a;\n", "/* @vorlen.begin x */", false,
       "x; logic a;\n"},
      {"x; -- @vorlen.begin x\r\nsignal a;\n", "-- @vorlen.begin x", false, "x; signal a;\n"},
      // 5: at the start of the text; a block comment alone; a line comment with its blanks.
      {"/*&id=x*/ logic a;\n", "/*&id=x*/", false, " logic a;\n"},
      {"logic a /*&id=x*/;\n", "/*&id=x*/", true, "logic a ;\n"},
      {"logic a; \t //&id=x\nlogic b;\n", "//&id=x", true, "logic a;\nlogic b;\n"},
      {"  \t//&id=x trailing\nlogic b;", "//&id=x trailing", true, "logic b;"},
      // A begin comment not alone and not before a blank end of line keeps the rest.
      {"a; /* @vorlen.begin x */ b;\n", "/* @vorlen.begin x */", false, "a;  b;\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(without(c.text, c.comment, c.after_object), c.left) << c.text;
}

TEST(CompactLineEnding, FromTheTextElseTheEditedText) {
  struct Case {
    const char* text;
    const char* edited;
    const char* ending;
  };
  const Case cases[] = {
      {"a\r\nb", "", "\r\n"}, {"a\rb", "x\r\n", "\r"},     {"a\nb", "x\r\n", "\n"},
      {"a\rb\n", "", "\n"},   {"ab", "a\r\nb", "\r\n"},     {"ab", "a\rb", "\r"},
      {"ab", "ab", "\n"},     {"", "", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_ending(c.text, c.edited), c.ending) << c.text;
}

TEST(CompactLineEnding, TheLinesOwnBreakElseTheOneBeforeItElseTheTexts) {
  struct Case {
    const char* text;
    std::uint64_t at;
    const char* ending;
  };
  const Case cases[] = {
      {"a\rb\nc", 0, "\r"},   {"a\rb\nc", 2, "\n"}, {"a\rb\r\nc", 3, "\r\n"},
      {"a\r\nb", 4, "\r\n"}, {"a\nb\rc", 5, "\r"}, {"a\nb", 1, "\n"},
      {"ab", 1, "="},           {"", 0, "="},          {"a\n", 9, "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_ending_at(c.text, c.at, "="), c.ending) << c.text << " at " << c.at;
}

TEST(CompactMinimise, SharedStartsAndEndsLeaveTheEdit) {
  const std::string text = "logic a; //&id=x\nlogic \xC3\xA4;\n";
  const std::vector<SourceEdit> edits = {
      {{0, 16}, "logic a; //&id=y"},                        // one byte changes
      {{17, 17}, ""},                                       // nothing to nothing: dropped
      {{17, 26}, "logic \xC3\xA4;"},                        // unchanged: dropped
      {{23, 25}, "\xC3\xB6"},                               // never splits a character
      {{8, 8}, " x"},                                       // pure insertion stays
  };
  const std::vector<SourceEdit> expected = {
      {{15, 16}, "y"}, {{23, 25}, "\xC3\xB6"}, {{8, 8}, " x"}};
  EXPECT_EQ(minimise(text, edits), expected);
  // A line taken out after its break and written back before it moves nothing.
  const std::string moved = "logic s;\n/* end */\nlogic t;\n";
  EXPECT_TRUE(minimise(moved, std::vector<SourceEdit>{{{8, 8}, "\n/* end */"}, {{9, 19}, ""}}).empty());
  EXPECT_EQ(minimise(moved, std::vector<SourceEdit>{{{8, 8}, "\n/* end */"}, {{9, 20}, ""}}).size(), 2u);
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
