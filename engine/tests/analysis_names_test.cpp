// Names read out of expression texts, and the source spellings of a module's declared names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis/names.hpp"
#include "engine/analysis/spellings.hpp"
#include "engine/tests/syntax_fixture.hpp"

namespace hdl_engine::analysis {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;
using testing::Parsed;

TEST(AnalysisNames, NamesOfTexts) {
  struct Case {
    Language language;
    std::string text;
    Strings expected;
  };
  const Case cases[] = {
      {Language::vhdl, "Q_next <= A and not B after 2 ns", {"a", "b", "q_next"}},
      {Language::vhdl, "x when sel = '1' else y", {"sel", "x", "y"}},
      {Language::vhdl, "ns", {"ns"}},
      {Language::vhdl, "a + b ns", {"a", "b", "ns"}},  // a unit after a name is a name
      {Language::vhdl, "\\Bus A\\ + B + b", {"\\Bus A\\", "b"}},
      {Language::vhdl, "std_logic_vector(To_Unsigned(n, 8)) & OTHERS", {"n"}},
      // Bit-string literals are literals; a word apart from a string is still a name.
      {Language::vhdl, "x\"0F\" & UB\"01\" & x & o \"7\"", {"o", "x"}},
      {Language::sv, "$signed(a) + b", {"a", "b"}},
      {Language::sv, "a AND b", {"AND", "a", "b"}},
      {Language::sv, "rising_edge(clk) ? a : a", {"a", "clk"}},
      {Language::vhdl, "rising_edge(CLK)", {"clk"}},
      // A word after the tick is an attribute; "is" closes a sensitivity list.
      {Language::vhdl, "Clk'Event and clk = '1' and a'length > 2", {"a", "clk"}},
      {Language::vhdl, "(rst, clk) is", {"clk", "rst"}},
      {Language::sv, "8'hFF + \"not a name\" /* nor this */ - 3 // nor that", {}},
      {Language::sv, "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.text, c.language), c.expected) << c.text;
}

TEST(AnalysisNames, SourceSpellings) {
  Parsed parsed(
      "architecture a of e is signal Data_In, clk : bit; signal Other : bit; signal other : bit; "
      "begin",
      Language::vhdl);
  model::Module module = testing::read_unit(parsed.parser());
  // Spellings inherited from the interface: one name written as its key here loses its entry.
  module.interface.emplace();
  module.interface->spellings = {{"clk", "CLK"}, {"rst", "RST"}};
  const Spellings spellings = source_spellings(module, Language::vhdl, parsed.list().tokens());
  // other is declared twice; the later declaration, written as its key, wins.
  EXPECT_EQ(spellings, (Spellings{{"data_in", "Data_In"}, {"rst", "RST"}}));
}

TEST(AnalysisNames, SpellingsOnlyFromTheModulesOwnDeclarationTokens) {
  Parsed parsed("architecture a of e is signal Data_In : bit; begin Data_In <= DATA_IN; end;",
                Language::vhdl);
  model::Module module = testing::read_unit(parsed.parser());
  EXPECT_EQ(source_spellings(module, Language::vhdl, parsed.list().tokens()),
            (Spellings{{"data_in", "Data_In"}}));
  // Outside the module's span, not even the declaration token counts.
  module.span = {0, 5};
  EXPECT_TRUE(source_spellings(module, Language::vhdl, parsed.list().tokens()).empty());
  // Nor does a token whose span does not match the record.
  module.span = {0, 1000};
  module.declarations[0].span.end += 1;
  EXPECT_TRUE(source_spellings(module, Language::vhdl, parsed.list().tokens()).empty());
}

}  // namespace
}  // namespace hdl_engine::analysis
