// Which declaration of a name a place in a unit sees, where blocks and generates declare it
// again: the innermost that holds the place, the unit's own outside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis/inner_scopes.hpp"
#include "engine/document/document.hpp"

namespace hdl_engine {
namespace {

// What the name means at `place` (the start of that text in the unit): the declaration
// statement seen, "none" or "ambiguous".
std::string seen(const std::string& text, lexer::Language language, const std::string& name,
                 const std::string& place) {
  Document document = Document::create(text, language);
  // The resolved units are read only after finish has succeeded. A failure comes back as text that
  // no case expects, so the comparison fails and shows the reason.
  if (!document.finish().ok()) return "no derivation";
  // The last unit of the text is the one examined, so a design put into these sources has to keep
  // its unit under test at the end.
  const model::Module& module = document.resolved_syntax().modules.back();
  // Only the first match counts, so a place must not occur earlier in the text. For example "time
  // s" is also part of "realtime s", and the loop that declares the time variable has to stay
  // ahead of that line.
  const std::size_t at = text.find(place);
  if (at == std::string::npos) return "no place";
  const std::vector<source::Span> scopes =
      analysis::inner_scopes(module, document.tokens(), language);
  // The scopes, the declaration spans and this offset all count positions in the same text, which
  // is what lets a place be compared with a scope's bounds.
  const analysis::Seen found = analysis::seen_at(module, scopes, name, at, language);
  if (found.ambiguous) return "ambiguous";
  if (!found.declaration) return "none";
  // The declaration found is reached through the index of its group. The group's span stops before
  // the semicolon, so the result reads "signal s : bit".
  const source::Span span = module.declaration_groups[found.declaration->first].span;
  return text.substr(span.start, span.end - span.start);
}

TEST(InnerScopes, APlaceSeesTheNearestDeclaration) {
  // Each inner s has a type of its own, so the returned statement tells which scope was chosen.
  // The targets in the unit are named after their places, which keeps the search texts unique, and
  // have the type of the s expected there: y_if is boolean, while z_elsif is std_logic because its
  // alternative declares no s. b_inner declares nothing either and must see the s of the block
  // around it.
  const std::string vhdl =
      "library ieee; use ieee.std_logic_1164.all;\n"
      "entity e is port (clk, a : in std_logic; y : out std_logic); end entity;\n"
      "architecture rtl of e is\n"
      "  signal s : std_logic;\n"
      "  signal y_if : boolean;\n  signal z_elsif, u_case : std_logic;\n"
      "  signal w_else : integer;\n  signal v_case : natural;\n  signal t_block : positive;\n"
      "begin\n"
      "  g_for : for i in 0 to 1 generate\n"
      "    signal s : bit;\n"
      "  begin\n"
      "    p_for : process (clk) begin s <= '1'; end process;\n"
      "  end generate g_for;\n"
      "  g_if : if true generate\n"
      "    signal s : boolean;\n"
      "  begin\n"
      "    y_if <= s;\n"
      "  elsif false generate\n"
      "    z_elsif <= s;\n"
      "  else generate\n"
      "    signal s : integer;\n"
      "  begin\n"
      "    w_else <= s;\n"
      "  end generate g_if;\n"
      "  g_case : case 1 generate\n"
      "    when 0 =>\n"
      "      signal s : natural;\n"
      "    begin\n"
      "      v_case <= s;\n"
      "    end;\n"
      "    when others =>\n"
      "      u_case <= s;\n"
      "  end generate g_case;\n"
      "  b : block\n"
      "    signal s : positive;\n"
      "  begin\n"
      "    b_inner : block begin t_block <= s; end block b_inner;\n"
      "  end block b;\n"
      "  y <= s;\n"
      "end architecture;\n";
  // An item without begin and end is a scope of its own here, so neither the s of an if nor that
  // of its else may reach the final assign. The fork item has a semicolon before its join_none, so
  // the first semicolon does not end that item, and the one after it must still be found. The
  // begin and end inside the function must not upset the scopes around it.
  const std::string sv =
      "module m (input logic clk, output logic y);\n"
      "  logic s;\n"
      "  logic y_if, y_else, t_fork;\n"
      "  for (genvar i = 0; i < 2; i++) begin : g_for\n"
      "    bit s;\n"
      "    always_ff @(posedge clk) begin s <= 1'b1; end\n"
      "  end\n"
      "  if (1) begin : g_if\n"
      "    int s;\n"
      "    assign y_if = s;\n"
      "  end else begin : g_else\n"
      "    assign y_else = s;\n"
      "  end\n"
      "  if (1) byte s;\n"
      "  else shortint s;\n"
      "  for (genvar j = 0; j < 2; j++) time s;\n"
      "  case (2)\n"
      "    0: longint s;\n"
      "    1, 2: (* keep *) integer s;\n"
      "    default: bit [3:0] s;\n"
      "  endcase\n"
      "  if (0) logic [2:0] t; else for (genvar k = 0; k < 2; k++) logic [3:0] s;\n"
      "  case (3)\n"
      "    3: initial fork #1 t_fork = 1'b0; join_none\n"
      "    4: shortreal s;\n"
      "    default realtime s;\n"
      "  endcase\n"
      "  function automatic logic f(input logic x); begin return x; end endfunction\n"
      "  assign y = s;\n"
      "endmodule\n";
  // The text member is a reference, so the rows share the two sources above instead of copying
  // them; both outlive the table.
  const struct {
    const char* name;
    const std::string& text;
    lexer::Language language;
    std::string place, expected;
  } cases[] = {
      {"a for-generate's process", vhdl, lexer::Language::vhdl, "p_for", "signal s : bit"},
      {"an if-generate's first alternative", vhdl, lexer::Language::vhdl, "y_if <=",
       "signal s : boolean"},
      {"an alternative that declares nothing", vhdl, lexer::Language::vhdl, "z_elsif <=",
       "signal s : std_logic"},
      {"the else alternative", vhdl, lexer::Language::vhdl, "w_else <=", "signal s : integer"},
      {"a case-generate alternative", vhdl, lexer::Language::vhdl, "v_case <=",
       "signal s : natural"},
      {"the next case-generate alternative", vhdl, lexer::Language::vhdl, "u_case <=",
       "signal s : std_logic"},
      {"a block inside a block", vhdl, lexer::Language::vhdl, "t_block <=", "signal s : positive"},
      {"the unit after its generates and blocks", vhdl, lexer::Language::vhdl, "y <= s",
       "signal s : std_logic"},
      {"a generate loop's process", sv, lexer::Language::sv, "always_ff", "bit s"},
      {"an if-generate block", sv, lexer::Language::sv, "assign y_if", "int s"},
      {"its else block", sv, lexer::Language::sv, "assign y_else", "logic s"},
      {"an if-generate's only item", sv, lexer::Language::sv, "byte s", "byte s"},
      {"its else's only item", sv, lexer::Language::sv, "shortint s", "shortint s"},
      {"a generate loop's only item", sv, lexer::Language::sv, "time s", "time s"},
      {"a case-generate item's", sv, lexer::Language::sv, "longint s", "longint s"},
      {"an item of two choices, after an attribute", sv, lexer::Language::sv, "integer s",
       "integer s"},
      {"the default item", sv, lexer::Language::sv, "bit [3:0] s", "bit [3:0] s"},
      {"a loop's only item under an else", sv, lexer::Language::sv, "logic [3:0] s",
       "logic [3:0] s"},
      {"an item after a fork's item", sv, lexer::Language::sv, "shortreal s", "shortreal s"},
      {"a default item without its colon", sv, lexer::Language::sv, "realtime s", "realtime s"},
      {"the unit after them and a function", sv, lexer::Language::sv, "assign y =", "logic s"},
  };
  // Where the place is the declaration itself, as with "byte s", the offset is that item's first
  // character, so the scope has to include its own start. The trace adds the row's name to a
  // failure, since many rows expect similar statements.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seen(c.text, c.language, "s", c.place), c.expected);
  }
}

}  // namespace
}  // namespace hdl_engine
