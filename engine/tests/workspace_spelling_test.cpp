// Spelling and declaration keys of names typed by the user.
#include <gtest/gtest.h>

#include <string>

#include "engine/identifiers/spelling.hpp"

namespace hdl_engine::identifiers {
namespace {

using lexer::Language;

// Checks that outer white space, including multi-byte UTF-8 spaces, is trimmed, and that a name's
// written form can differ from its lookup key. A SystemVerilog escaped name needs its closing
// space when written but loses backslash and space in the key; a VHDL extended name keeps both
// backslashes.
TEST(WorkspaceSpelling, SpellingAndKeys) {
  struct Case {
    std::string text;
    Language language;
    std::string spelled;
    std::string key;
  };
  const Case cases[] = {
      {"  \\a+b \t", Language::sv, "\\a+b ", "a+b"},
      {"  \\a+b\\ \t", Language::vhdl, "\\a+b\\", "\\a+b\\"},
      {" Count\n", Language::vhdl, "Count", "count"},
      {" Count\n", Language::sv, "Count", "Count"},
      {"\xC2\xA0x\xE2\x80\x83", Language::sv, "x", "x"},
      {"", Language::sv, "", ""},
      {"\\", Language::sv, "\\ ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling(c.text, c.language), c.spelled) << c.text;
    EXPECT_EQ(declaration_key(c.text, c.language), c.key) << c.text;
  }
  // VHDL ignores case in basic names, so both forms must share one key; SystemVerilog keeps them
  // apart.
  EXPECT_EQ(declaration_key("CNT", Language::vhdl), declaration_key("cnt", Language::vhdl));
  EXPECT_NE(declaration_key("CNT", Language::sv), declaration_key("cnt", Language::sv));
}

}  // namespace
}  // namespace hdl_engine::identifiers
