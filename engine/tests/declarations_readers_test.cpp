// Declaration readers of both languages and the bracket functions their groups rest on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/declarations/brackets.hpp"
#include "engine/tests/syntax_fixture.hpp"

namespace hdl_engine::declarations {
namespace {

using lexer::Language;
using testing::Parsed;
using Strings = std::vector<std::string>;

// Reads short pieces of SystemVerilog and VHDL and checks the two results kept in a module: a flat
// list of declarations, and groups that record where each part of a declaration stands in the
// source. The declaration tests parse through Parsed and read_unit, then compare a one-line
// summary of each declaration or cut the recorded spans out of the text. Spans are offsets with an
// exclusive end, so they must be cut from the very string that was parsed. The last tests call the
// bracket functions and the parser's readers directly, including with indexes past the end.
std::string cut(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// Passes an absent span on as an absent text, so comparing it with "input" fails the check instead
// of reading an empty optional.
std::optional<std::string> cut(const std::string& text, const std::optional<source::Span>& span) {
  if (!span) return std::nullopt;
  return cut(text, *span);
}

// Each declaration as "name kind direction width" with "-" for what is absent.
Strings summary(const model::Module& module) {
  // The width has lost its outermost brackets only, so [7:0][3:0] appears as "7:0][3:0" in the
  // expected lines.
  Strings out;
  for (const model::Declaration& d : module.declarations)
    out.push_back(d.name + " " + d.kind + " " + d.direction.value_or("-") + " " +
                  d.width.value_or("-"));
  return out;
}

// In a port list b takes over both direction and width from "input logic [7:0] a, b", but in
// "input logic a, logic b" only the direction carries over and a new group starts. A range after
// the name, as in x [0:3], is not part of the width. A second "reg q" adds neither a declaration
// nor a group.
TEST(DeclarationsReaders, SvDeclarations) {
  struct Case {
    std::string text;
    Strings declarations;
    // Counts runs of names that share one direction and type, not names: "a, b, output c" makes
    // two.
    std::size_t groups;
  };
  const Case cases[] = {
      {"module m(input logic [7:0] a, b, output c); endmodule",
       {"a port input 7:0", "b port input 7:0", "c port output -"},
       2},
      {"module m(input logic a, logic b); endmodule", {"a port input -", "b port input -"}, 2},
      {"module m; wire [7:0] x [0:3]; reg q; reg q; endmodule",
       {"x signal - 7:0", "q signal - -"},
       2},
      {"module m #(parameter W = 8, D = 4) (); endmodule", {"W constant - -", "D constant - -"}, 1},
      {"module m; logic [7:0][3:0] w; int unsigned n; endmodule",
       {"w signal - 7:0][3:0", "n signal - -"},
       2},
      {"module m; state_t s, n = f(a, b); endmodule", {"s signal - -", "n signal - -"}, 1},
      // A stray closer does not swallow the statements after it.
      {"module m; wire a } ; wire b; endmodule", {"a signal - -", "b signal - -"}, 2},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text, Language::sv);
    // state_t opens the statement in one of the cases, so it is handed over here. The other tests
    // call read_unit without this argument.
    const model::Module module = testing::read_unit(parsed.parser(), {"state_t"});
    EXPECT_EQ(summary(module), c.declarations) << c.text;
    EXPECT_EQ(module.declaration_groups.size(), c.groups) << c.text;
  }
}

TEST(DeclarationsReaders, SvGroupLayout) {
  const std::string text =
      "module m(input logic [7:0] a, b, output c); wire [7:0] x [0:3] = y, z; endmodule";
  Parsed parsed(text, Language::sv);
  const model::Module module = testing::read_unit(parsed.parser());
  // Stops the test here if the count is wrong, since the code below indexes the groups.
  ASSERT_EQ(module.declaration_groups.size(), 3u);

  const Group& inputs = module.declaration_groups[0];
  EXPECT_EQ(inputs.context, Context::port_list);
  // The span ends with the last name. The comma after b is outside it and is kept as the
  // terminator.
  EXPECT_EQ(cut(text, inputs.span), "input logic [7:0] a, b");
  EXPECT_EQ(cut(text, inputs.direction), "input");
  EXPECT_EQ(cut(text, inputs.type_span), "logic [7:0]");
  ASSERT_EQ(inputs.type_dimensions.size(), 1u);
  EXPECT_EQ(cut(text, inputs.type_dimensions[0]), "[7:0]");
  ASSERT_EQ(inputs.declarators.size(), 2u);
  EXPECT_EQ(inputs.declarators[1].name, "b");
  // Only the comma between a and b separates names. The next one ends the group because a new
  // direction follows it.
  ASSERT_EQ(inputs.separators.size(), 1u);
  ASSERT_TRUE(inputs.terminator);
  EXPECT_EQ(inputs.terminator->text, ",");
  EXPECT_EQ(inputs.terminator->span.start, text.find(", output"));
  EXPECT_TRUE(inputs.complete);

  const Group& output = module.declaration_groups[1];
  EXPECT_EQ(output.terminator->text, ")");
  // With no type written there is no type span, and the group still counts as complete.
  EXPECT_FALSE(output.type_span);
  EXPECT_TRUE(output.complete);

  const Group& body = module.declaration_groups[2];
  EXPECT_EQ(body.context, Context::body);
  EXPECT_FALSE(body.direction);
  ASSERT_EQ(body.declarators.size(), 2u);
  const Declarator& x = body.declarators[0];
  // A declarator covers its own dimensions and initializer but not the comma after it. The [0:3]
  // belongs to x alone, while [7:0] is part of the type that x and z share.
  EXPECT_EQ(cut(text, x.span), "x [0:3] = y");
  ASSERT_EQ(x.dimensions.size(), 1u);
  EXPECT_EQ(cut(text, x.dimensions[0]), "[0:3]");
  ASSERT_TRUE(x.initializer);
  // The initializer's span includes the "=", and its value is the expression alone.
  EXPECT_EQ(cut(text, x.initializer->span), "= y");
  EXPECT_EQ(cut(text, x.initializer->value), "y");
  EXPECT_EQ(body.terminator->text, ";");
  EXPECT_TRUE(body.complete);
}

// An incomplete group is still recorded. The flag only says whether its layout was understood in
// full.
TEST(DeclarationsReaders, SvGroupCompleteness) {
  struct Case {
    std::string text;
    bool complete;
  };
  const Case cases[] = {
      {"module m #(parameter W = 8, D = 4) (); endmodule", true},
      {"module m; wire a, ; endmodule", false},   // an empty declarator
      {"module m; logic a b; endmodule", false},  // something after the name
      {"module m; wire a_t b; endmodule", true},   // a net of a user type
      {"module m; wire a = ; endmodule", false},  // "=" without a value
      {"module m; wire a endmodule", false},      // no terminator
      // q was declared before: the type part would hold "q ,", so the layout is not editable.
      {"module m; output q; reg q, r; endmodule", false},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text, Language::sv);
    const model::Module module = testing::read_unit(parsed.parser());
    // Needed before back(), which is undefined on an empty vector.
    ASSERT_FALSE(module.declaration_groups.empty()) << c.text;
    // The last group is the one under test: in the case with "output q;" an earlier statement may
    // leave a group of its own.
    EXPECT_EQ(module.declaration_groups.back().complete, c.complete) << c.text;
  }
  const std::string text = "module m #(parameter W = 8, D = 4) (); endmodule";
  Parsed parsed(text, Language::sv);
  // Held by value, so the group does not depend on the module returned within this statement.
  // at(0) throws if there is no group, which fails the test.
  const Group group = testing::read_unit(parsed.parser()).declaration_groups.at(0);
  EXPECT_EQ(group.context, Context::parameter_list);
  EXPECT_EQ(group.terminator->text, ")");
  ASSERT_EQ(group.declarators.size(), 2u);
  EXPECT_EQ(cut(text, group.declarators[1].initializer->value), "4");
}

// Names are listed in lower case, so Q becomes q. A port without a mode counts as "in". Of the
// generics only N gives a declaration, as a constant, while the type and the function are passed
// over. A range constraint such as "range 0 to 7" is not a width.
TEST(DeclarationsReaders, VhdlDeclarations) {
  struct Case {
    std::string text;
    Strings declarations;
    std::size_t groups;
  };
  const Case cases[] = {
      {"architecture a of e is signal A, b : std_logic_vector(7 downto 0) := (others => '0'); "
       "begin",
       {"a signal - 7 downto 0", "b signal - 7 downto 0"},
       1},
      {"entity e is port (clk : std_logic; Q : out std_logic); end;",
       {"clk port in -", "q port out -"},
       2},
      {"architecture a of e is signal n : integer range 0 to 7; begin", {"n signal - -"}, 1},
      {"entity e is generic (type T; function f return integer; N : natural := 4); end;",
       {"n constant - -"},
       1},
      {"architecture a of e is shared variable v : integer; constant c : t(0 to 3)(7 downto 0); "
       "begin",
       {"v variable - -", "c constant - 0 to 3)(7 downto 0"},
       2},
      {"architecture a of e is signal : bit; signal x bit; begin", {}, 1},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text, Language::vhdl);
    const model::Module module = testing::read_unit(parsed.parser());
    EXPECT_EQ(summary(module), c.declarations) << c.text;
    EXPECT_EQ(module.declaration_groups.size(), c.groups) << c.text;
  }
}

TEST(DeclarationsReaders, VhdlGroupLayout) {
  const std::string text =
      "architecture a of e is shared signal A, b : std_logic_vector(7 downto 0) := (others => "
      "'0'); "
      "signal : bit; begin";
  Parsed parsed(text, Language::vhdl);
  const model::Module module = testing::read_unit(parsed.parser());
  ASSERT_EQ(module.declaration_groups.size(), 2u);
  const Group& group = module.declaration_groups[0];
  // The words architecture, a, of, e and is take indexes 0 to 4, so spaces have no place in the
  // parser's tokens and the group starts at "shared", not at "signal".
  EXPECT_EQ(group.id, parsed.parser().tokens[5].id);  // "shared"
  // Thirteen characters are six for "shared", one space and six for "signal".
  EXPECT_EQ(cut(text, group.span).substr(0, 13), "shared signal");
  EXPECT_EQ(cut(text, group.type_span), "std_logic_vector(7 downto 0)");
  ASSERT_EQ(group.type_dimensions.size(), 1u);
  EXPECT_EQ(cut(text, group.type_dimensions[0]), "(7 downto 0)");
  // In VHDL one initial value applies to all names of the statement, so it is kept once on the
  // group. The SystemVerilog test above finds it on the single declarator.
  ASSERT_TRUE(group.shared_initializer);
  EXPECT_EQ(cut(text, group.shared_initializer->span), ":= (others => '0')");
  EXPECT_EQ(cut(text, group.shared_initializer->value), "(others => '0')");
  ASSERT_EQ(group.declarators.size(), 2u);
  // The group keeps the spelling of the source, while the declaration list gives the same name as
  // "a".
  EXPECT_EQ(group.declarators[0].name, "A");  // as written
  EXPECT_EQ(group.separators.size(), 1u);
  EXPECT_EQ(group.terminator->text, ";");
  EXPECT_FALSE(group.direction);
  EXPECT_TRUE(group.complete);
  // A statement without names has its ":" and so its group, which is incomplete.
  EXPECT_FALSE(module.declaration_groups[1].complete);
  EXPECT_TRUE(module.declaration_groups[1].declarators.empty());
}

// Without spaces and comments the indexes in the tests below can be counted by eye: "a b , c"
// gives a at 0, b at 1, the comma at 2 and c at 3.
std::vector<lexer::Token> tokens_of(const lexer::TokenList& list) {
  std::vector<lexer::Token> out;
  for (const lexer::Token& t : list)
    if (t.kind != lexer::Kind::space && t.kind != lexer::Kind::comment) out.push_back(t);
  return out;
}

TEST(DeclarationsReaders, BracketFunctions) {
  const lexer::TokenList list = lexer::lex("a b , c", Language::sv);
  const std::vector<lexer::Token> tokens = tokens_of(list);
  const Separated split = separated(tokens, ",");
  // Parts are index ranges with an exclusive end, and the comma at 2 lies in neither of them.
  EXPECT_EQ(split.parts, (std::vector<Part>{{0, 2}, {3, 4}}));
  EXPECT_EQ(split.separators.size(), 1u);
  EXPECT_TRUE(split.ok);

  struct Case {
    std::string text;
    std::size_t parts;  // of a split at ","
    bool split_ok;
    std::size_t square_groups;
    bool dimensions_ok;
  };
  const Case cases[] = {
      {"a ,", 2, true, 0, true},              // a trailing comma leaves an empty last part
      {"f(a, b), [1, 2]", 2, true, 1, true},  // commas inside brackets do not split
      {"[7:0] x [3:0]", 1, true, 2, true},
      {"( ] )", 1, false, 0, false},  // a closer that does not match
      {"[ a", 1, false, 0, false},    // an opener that does not close
      {"", 1, true, 0, true},
  };
  for (const Case& c : cases) {
    const lexer::TokenList l = lexer::lex(c.text, Language::sv);
    const std::vector<lexer::Token> t = tokens_of(l);
    const Separated s = separated(t, ",");
    EXPECT_EQ(s.parts.size(), c.parts) << c.text;
    EXPECT_EQ(s.ok, c.split_ok) << c.text;
    // Even for unbalanced or empty input there is at least one part, and the last one reaches the
    // end of the tokens, so nothing after a bad bracket is lost.
    EXPECT_EQ(s.parts.back().end, t.size()) << c.text;
    const Dimensions d = dimensions(t, "[");
    EXPECT_EQ(d.spans.size(), c.square_groups) << c.text;
    EXPECT_EQ(d.ok, c.dimensions_ok) << c.text;
  }
  // "range" ends the walk over a VHDL type: what follows is a constraint.
  const lexer::TokenList vhdl = lexer::lex("integer RANGE (0) to 7", Language::vhdl);
  // The word is matched whatever its case. The (0) after it is not counted as a dimension, and
  // stopping there is no error.
  const Dimensions constrained = dimensions(tokens_of(vhdl), "(");
  EXPECT_TRUE(constrained.spans.empty());
  EXPECT_TRUE(constrained.ok);

  const lexer::TokenList nested = lexer::lex("( [ { } ] ) )", Language::sv);
  const std::vector<lexer::Token> n = tokens_of(nested);
  // The tokens are ( [ { } ] ) ) at 0 to 6. The opener at 0 closes at 5 and the one at 1 closes at
  // 4, so the inner pairs are skipped.
  EXPECT_EQ(paired(n, 0).index, 5u);
  EXPECT_TRUE(paired(n, 0).found);
  // Index 6 is a closer and opens nothing, so there is no partner. An index beyond the list, such
  // as 42, gets the same answer.
  EXPECT_FALSE(paired(n, 6).found);
  EXPECT_EQ(paired(n, 1).index, 4u);
  EXPECT_FALSE(paired(n, 42).found);
}

TEST(DeclarationsReaders, IndexesPastTheLastToken) {
  Parsed parsed("module m; wire a; endmodule", Language::sv);
  syntax::Parser& p = parsed.parser();
  model::Module module;
  const std::size_t n = p.count();
  // Starting beyond the end still returns a later index than the start, so a loop that continues
  // from the result cannot stand still.
  EXPECT_GE(p.sv_declaration(n + 3, n + 9, Context::body, "", {}, module), n + 4);
  // The limit lies past the end but reading stops at the statement: "wire" is token 3 and ";"
  // token 5, so the result is 6.
  EXPECT_EQ(p.sv_declaration(3, n + 9, Context::body, "", {}, module), 6u);
  p.vhdl_declarations(n + 1, n + 4, module, "signal", Context::body);
  // The one declaration comes from "wire a". The two calls that start past the end must have added
  // nothing.
  EXPECT_EQ(module.declarations.size(), 1u);
  EXPECT_EQ(module.declaration_groups.size(), 1u);
}

}  // namespace
}  // namespace hdl_engine::declarations
