// Tests of the instantiation statement reader, alone and inside the outline.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// The statement read at the first significant token of the text.
std::optional<instances::parse::Statement> read(const std::string& text, Language language) {
  // The token list and the parser end with this call, while the tests go on using the statement,
  // so the result must not depend on either.
  const lexer::TokenList list = lexer::lex(text, language);
  const syntax::Parser parser(list, language);
  return instances::parse::statement(parser.reader(), 0, parser.count());
}

// Spans exclude their end, so the length is end minus start and an empty span gives an empty
// string.
std::string cut(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// The part of an association that the tables compare. Spans are left out and checked on their own;
// a connection by position has no name, which differs from an empty one.
struct Shown {
  std::optional<std::string> name;
  std::string value;
  bool implicit;
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::vector<Shown> shown(const std::vector<instances::Association>& list) {
  std::vector<Shown> out;
  for (const instances::Association& a : list) out.push_back({a.name, a.value, a.implicit});
  return out;
}

TEST(SyntaxOutlineInstances, Rejected) {
  // Each text fails as a whole, even where a first instance could be read: in the first case u1
  // (a) is well formed, but u2 follows without a comma. The labelled process and generate begin as
  // an instantiation does, with a name and a colon, and must be told apart by what follows.
  const std::vector<std::pair<const char*, Language>> cases = {
      {"m u1 (a) u2 (b);", Language::sv},
      {"m u1 (a),", Language::sv},
      {"m #(.W(8) u1 (a);", Language::sv},
      {"m u1 (.a x);", Language::sv},
      {"m u1 (a)", Language::sv},
      {"u1: c port map (a(0) => x);", Language::vhdl},
      {"u1: process begin end process;", Language::vhdl},
      {"g: for i in 0 to 3 generate", Language::vhdl},
      {"m u1 [1:0 (a);", Language::sv},
      {"m u1 [1:0] a;", Language::sv},
      {"m u1 [1:0] (a)", Language::sv},
      {"u1: c port map (a => x)", Language::vhdl},
      {"u1: entity work.e(rtl port map (a);", Language::vhdl},
  };
  for (const auto& [text, language] : cases) EXPECT_FALSE(read(text, language)) << text;
}

TEST(SyntaxOutlineInstances, SystemVerilog) {
  // One connection of each form: named with a value, named shorthand, named but left open, and the
  // wildcard.
  const std::string text = "m #(.W(8)) u1 (.a(x), .b, .p(), .*);";
  const auto one = read(text, Language::sv);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->regions.size(), 1u);
  const model::Region& region = one->regions[0];
  const instances::Instance& i = *region.instance;
  EXPECT_EQ(region.kind, "instance");
  EXPECT_EQ(region.name, "u1");
  EXPECT_EQ(i.unit, "m");
  EXPECT_EQ(shown(i.parameters), (std::vector<Shown>{{"W", "8", false}}));
  // Only the shorthand and the wildcard are implicit. The shorthand .b takes its own name as its
  // value, whereas .p() keeps an empty value and is explicit, so a port left open on purpose can
  // be told from one connected by name.
  EXPECT_EQ(shown(i.connections), (std::vector<Shown>{{"a", "x", false},
                                                      {"b", "b", true},
                                                      {"p", "", false},
                                                      {"*", "*", true}}));
  // The wildcard is given the name "*", but it names no port, so there is no span for one.
  EXPECT_FALSE(i.connections[3].name_span.has_value());
  EXPECT_FALSE(i.shared_parameters);
  // The span holds what is between the parentheses, without them or the "#".
  EXPECT_EQ(cut(text, *i.parameters_span), ".W(8)");
  // Offset 1 is directly after the unit's name m, before the blank and the "#".
  EXPECT_EQ(i.parameters_at, 1u);
  EXPECT_EQ(text[i.connections_at], '(');
  EXPECT_EQ(cut(text, i.declaration_span), text);
  // Blanks do not count and ".*" is two tokens: 9 up to the end of the parameter list, 2 for u1
  // and its parenthesis, 16 for the connections with their commas, and 2 for the closing ");". As
  // an index, 29 is one past the last token.
  EXPECT_EQ(one->next, 29u);  // every token of the statement

  const std::string two = "m u1 (a, , b), u2 (c);";
  const auto both = read(two, Language::sv);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->regions.size(), 2u);
  // The gap between the commas stays in the list as an empty value; dropping it would move b from
  // the third port to the second.
  EXPECT_EQ(shown(both->regions[0].instance->connections),
            (std::vector<Shown>{{std::nullopt, "a", false},
                                {std::nullopt, "", false},
                                {std::nullopt, "b", false}}));
  // A value left out still has a place in the text: a span of length zero at a comma.
  const source::Span empty = both->regions[0].instance->connections[1].value_span;
  EXPECT_EQ(empty.start, empty.end);
  EXPECT_EQ(two[empty.start], ',');
  // The first region starts at the unit's name and takes in the comma after it; the second starts
  // at its own name and ends with the semicolon.
  EXPECT_EQ(cut(two, both->regions[0].span), "m u1 (a, , b),");
  EXPECT_EQ(cut(two, both->regions[1].span), "u2 (c);");
  for (const model::Region& r : both->regions) {
    // The flag is set although the statement has no parameter list: it is true when one statement
    // holds several instances. Both also carry the span of the whole statement, beside their own
    // region's.
    EXPECT_TRUE(r.instance->shared_parameters);
    EXPECT_EQ(cut(two, r.instance->declaration_span), two);
  }
}

// An instance array is one region named by the instance, its dimensions in the context.
TEST(SyntaxOutlineInstances, SystemVerilogArrays) {
  const std::string text =
      "leaf #(.W(2)) u_leaf [1:0] (.clk(clk), .d(d[1:0])), u_more [N-1:0][2] (.*);";
  // A variable named read would hide the function, which is called again below.
  const auto read_back = read(text, Language::sv);
  ASSERT_TRUE(read_back);
  ASSERT_EQ(read_back->regions.size(), 2u);
  const model::Region& first = read_back->regions[0];
  EXPECT_EQ(first.name, "u_leaf");
  EXPECT_EQ(first.instance->name, "u_leaf");
  EXPECT_EQ(first.context, "[1:0]");
  EXPECT_TRUE(first.complete);
  // Brackets inside a connection belong to its value and are not mixed up with the array's
  // dimensions.
  EXPECT_EQ(shown(first.instance->connections),
            (std::vector<Shown>{{"clk", "clk", false}, {"d", "d[1:0]", false}}));
  EXPECT_EQ(cut(text, *first.instance->connections_span), ".clk(clk), .d(d[1:0])");
  EXPECT_EQ(text[first.instance->connections_at], '(');
  const model::Region& second = read_back->regions[1];
  EXPECT_EQ(second.name, "u_more");
  // Several dimensions are kept together as they are written.
  EXPECT_EQ(second.context, "[N-1:0][2]");
  EXPECT_EQ(cut(text, second.span), "u_more [N-1:0][2] (.*);");
  EXPECT_TRUE(second.instance->shared_parameters);

  const auto plain = read("t x (a);", Language::sv);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->regions[0].context, "");
}

TEST(SyntaxOutlineInstances, Vhdl) {
  const std::string text =
      "U1: entity work.E(RTL) generic map (N => 4) port map (clk => clk, q => open);";
  const auto one = read(text, Language::vhdl);
  ASSERT_TRUE(one);
  const model::Region& region = one->regions[0];
  const instances::Instance& i = *region.instance;
  EXPECT_TRUE(region.complete);
  // VHDL names ignore case, so the label, the unit and the generic N are compared in lower case,
  // while the architecture's name keeps its spelling, RTL.
  EXPECT_EQ(region.name, "u1");
  EXPECT_EQ(i.library, "work");
  EXPECT_EQ(i.unit, "e");
  ASSERT_TRUE(i.architecture.has_value());
  EXPECT_EQ(i.architecture->name, "RTL");
  EXPECT_EQ(cut(text, *i.architecture_selector), "(RTL)");
  // As in SystemVerilog, the offset is directly after the unit, here past the architecture in
  // parentheses. The connections' offset differs: it is at the word port, not at a parenthesis.
  EXPECT_EQ(text.substr(0, i.parameters_at), "U1: entity work.E(RTL)");
  EXPECT_EQ(text.substr(i.connections_at, 4), "port");
  EXPECT_EQ(shown(i.parameters), (std::vector<Shown>{{"n", "4", false}}));
  // The word open is kept as an ordinary value, unlike the empty value of .p() in SystemVerilog.
  EXPECT_EQ(shown(i.connections),
            (std::vector<Shown>{{"clk", "clk", false}, {"q", "open", false}}));
  EXPECT_EQ(cut(text, region.span), text);

  // a.b is not a single architecture name. The statement is still read, but its region is
  // incomplete and has no architecture; an unclosed parenthesis there refuses the statement
  // altogether.
  const auto dotted = read("u1: entity work.e(a.b) port map (x);", Language::vhdl);
  ASSERT_TRUE(dotted);
  EXPECT_FALSE(dotted->regions[0].complete);
  EXPECT_FALSE(dotted->regions[0].instance->architecture.has_value());

  const std::string bare = "u1: comp;";
  const auto component = read(bare, Language::vhdl);
  ASSERT_TRUE(component);
  // With no port map to point at, the offset falls on the semicolon.
  EXPECT_EQ(bare[component->regions[0].instance->connections_at], ';');
  EXPECT_TRUE(component->regions[0].instance->connections.empty());
}

TEST(SyntaxOutlineInstances, InsideUnits) {
  const lexer::TokenList list = lexer::lex(
      "module top; wire a; m u1 (.x(a)); assign a = 1; endmodule", Language::sv);
  syntax::RegionCache cache;
  // parse returns the graph held in the cache, so this is a copy that the second parse below
  // leaves alone.
  const model::SyntaxGraph graph =
      syntax::parse(list, Language::sv, cache);
  ASSERT_EQ(graph.modules[0].regions.size(), 2u);
  EXPECT_EQ(graph.modules[0].regions[0].kind, "instance");
  EXPECT_EQ(graph.modules[0].regions[1].name, "assign a");
  EXPECT_EQ(graph.parsed_regions, 2u);
  // Of the two regions parsed, only the assignment is kept.
  EXPECT_EQ(cache.regions.size(), 1u);  // instance regions are never cached

  const lexer::TokenList vhdl = lexer::lex(
      "architecture a of e is component c end component; begin u1 : c port map (x); end;",
      Language::vhdl);
  // The cache still holds the SystemVerilog parse, and none of it may show in this graph. The
  // component declaration gives no region of its own, so u1 is the only one.
  const model::SyntaxGraph g = syntax::parse(vhdl, Language::vhdl, cache);
  ASSERT_EQ(g.modules[0].regions.size(), 1u);
  EXPECT_EQ(g.modules[0].regions[0].instance->unit, "c");
  EXPECT_TRUE(g.modules[0].complete);
}


// A bind statement adds its instance to the module it names, not to the one it stands in: no
// instance of the enclosing module and no error, but a warning that the target's structure
// does not show it. In Verilog, where bind is no keyword, a signal may have the name.
TEST(SyntaxOutlineInstances, BindStatements) {
  // Every case starts with this module, so chk is modules[0] and a module of the case's own is
  // modules[1].
  const std::string checker = "module chk (input logic a); endmodule\n";
  // In the third case the statement binds two instances, yet there is one warning, which names the
  // first. In the last there is no instance name to read, so the message does without it and the
  // span still covers the statement.
  const struct {
    const char* name;
    std::string text;
    std::string warned;  // the statement, as the warning's span holds it
    std::string message;
  } cases[] = {
      {"outside every module", checker + "bind fifo chk u_chk (.*);\n",
       "bind fifo chk u_chk (.*);",
       "The bound instance u_chk of chk is not shown in the structure of fifo."},
      {"inside a module, ports listed",
       checker + "module tb (input logic x);\n  bind fifo chk u_chk (.a(x));\n  wire y;\nendmodule\n",
       "bind fifo chk u_chk (.a(x));",
       "The bound instance u_chk of chk is not shown in the structure of fifo."},
      {"to instances, with parameters",
       checker + "module tb;\n  bind fifo : top.u_a, u_b[1] chk #(.W(2)) u_chk (.*), u_two (.*);\nendmodule\n",
       "bind fifo : top.u_a, u_b[1] chk #(.W(2)) u_chk (.*), u_two (.*);",
       "The bound instance u_chk of chk is not shown in the structure of fifo."},
      {"unreadable", checker + "bind fifo chk;\n", "bind fifo chk;",
       "The bound instance is not shown in the structure of fifo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const lexer::TokenList list = lexer::lex(c.text, Language::sv);
    // A new cache for each case keeps regions and units of the case before out of the result.
    syntax::RegionCache cache;
    const model::SyntaxGraph graph = syntax::parse(list, Language::sv, cache);
    // Looks through all modules, so an instance put into chk or tb by mistake is found as well.
    for (const model::Module& module : graph.modules)
      for (const model::Region& region : module.regions)
        EXPECT_NE(region.kind, "instance") << region.name;
    // Stops the test if the count is wrong, since the lines below index the first diagnostic.
    ASSERT_EQ(graph.diagnostics.size(), 1u);
    EXPECT_EQ(graph.diagnostics[0].severity, "warning");
    EXPECT_EQ(graph.diagnostics[0].code, "UNSUPPORTED_CONSTRUCT");
    EXPECT_EQ(graph.diagnostics[0].message, c.message);
    EXPECT_EQ(cut(c.text, graph.diagnostics[0].span), c.warned);
    // The items after a bind inside a module are read on.
    if (c.text.find("wire y;") != std::string::npos) {
      ASSERT_EQ(graph.modules.size(), 2u);
      // y is declared after the bind and comes last; had reading stopped at the bind, the port x
      // would be the last declaration.
      EXPECT_EQ(graph.modules[1].declarations.back().name, "y");
    }
  }
  // Lexed as Language::sv like the cases above, so the word alone cannot decide: here bind stands
  // before a parenthesis and before "=", and must stay a plain name that gives no warning.
  const std::string verilog = "module m (input a, output bind);\n  assign bind = a;\nendmodule\n";
  const lexer::TokenList list = lexer::lex(verilog, Language::sv);
  syntax::RegionCache cache;
  const model::SyntaxGraph graph = syntax::parse(list, Language::sv, cache);
  EXPECT_TRUE(graph.diagnostics.empty());
  ASSERT_EQ(graph.modules[0].regions.size(), 1u);
  EXPECT_EQ(graph.modules[0].regions[0].name, "assign bind");
}

}  // namespace
}  // namespace hdl_engine
