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
      // Members are named by their prefix; package and class scopes are no signals.
      {Language::sv, "bus_req_i.addr[3:0] + t_i.valid", {"bus_req_i", "t_i"}},
      {Language::vhdl, "r.a xor bus_req_i.data(0)", {"bus_req_i", "r"}},
      {Language::sv, "en_i == core_pkg::MuBiOn", {"en_i"}},
      {Language::vhdl, "work.core_pkg.c + ieee.numeric_std.to_unsigned(n, 8)", {"n"}},
      // Reserved words and library names are never names; a cast names a type.
      {Language::sv, "x inside {a, b} ? int'(y) : state_t'(z)", {"a", "b", "x", "y", "z"}},
      {Language::vhdl, "std_ulogic_vector(resize(cnt, 8)) when to_integer(cnt) > 3", {"cnt"}},
      {Language::vhdl, "variable tmp : natural", {"tmp"}},
      {Language::vhdl, "Loop_1 or restrict_guarantee or SEQUENCE", {"loop_1"}},
      // Element names and formals before "=>" are no names; the values are.
      {Language::vhdl, "(push => '1', pop => v, others => '0')", {"v"}},
      {Language::vhdl, "f(x => a)", {"a", "f"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.text, c.language), c.expected) << c.text;
}

TEST(AnalysisNames, ConcatenationTargets) {
  Strings written, read;
  EXPECT_TRUE(append_concatenation(" {q_o[7:4], s.f, q_o[i]} ", Language::sv, written, read));
  EXPECT_EQ(written, (Strings{"q_o", "s", "q_o"}));
  EXPECT_EQ(read, Strings{"i"});
  EXPECT_FALSE(append_concatenation("q[1]", Language::sv, written, read));
  EXPECT_FALSE(append_concatenation("(a, b)", Language::vhdl, written, read));
  EXPECT_EQ(written.size(), 3u);
}

// The module's spellings over the whole list, which a gathered list of its tokens gives too.
Spellings spellings_of(const model::Module& module, const Parsed& parsed) {
  const Spellings spellings = source_spellings(module, Language::vhdl, parsed.list());
  Spellings gathered = module.interface ? module.interface->spellings : Spellings();
  apply_spellings(gathered, module, Language::vhdl, parsed.list().tokens());
  EXPECT_EQ(gathered, spellings);
  return spellings;
}

TEST(AnalysisNames, SourceSpellings) {
  Parsed parsed(
      "architecture a of e is signal Data_In, clk : bit; signal Other : bit; signal other : bit; "
      "begin",
      Language::vhdl);
  model::Module module = testing::read_unit(parsed.parser());
  // Spellings inherited from the interface: one name written as its key here loses its entry.
  module.interface.emplace();
  module.interface.edit().spellings = {{"clk", "CLK"}, {"rst", "RST"}};
  const Spellings spellings = spellings_of(module, parsed);
  // other is declared twice; the later declaration, written as its key, wins.
  EXPECT_EQ(spellings, (Spellings{{"data_in", "Data_In"}, {"rst", "RST"}}));
}

TEST(AnalysisNames, SpellingsOnlyFromTheModulesOwnDeclarationTokens) {
  Parsed parsed("architecture a of e is signal Data_In : bit; begin Data_In <= DATA_IN; end;",
                Language::vhdl);
  model::Module module = testing::read_unit(parsed.parser());
  EXPECT_EQ(spellings_of(module, parsed),
            (Spellings{{"data_in", "Data_In"}}));
  // Outside the module's span, not even the declaration token counts.
  module.span = {0, 5};
  EXPECT_TRUE(spellings_of(module, parsed).empty());
  // Nor does a token whose span does not match the record.
  module.span = {0, 1000};
  module.declarations[0].span.end += 1;
  EXPECT_TRUE(spellings_of(module, parsed).empty());
}

}  // namespace
}  // namespace hdl_engine::analysis
