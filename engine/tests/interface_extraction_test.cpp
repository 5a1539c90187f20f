// Module interfaces: parameters, ports, widths and spellings of module and entity headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/instances/interface.hpp"
#include "engine/instances/sv_parameters.hpp"
#include "engine/json/writer.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/tests/syntax_fixture.hpp"

namespace hdl_engine::instances::parse {
namespace {

using lexer::Language;
using testing::Parsed;
using Strings = std::vector<std::string>;

std::optional<Definition> extract(const std::string& text, Language language) {
  Parsed parsed(text, language);
  const model::Module module = testing::read_unit(parsed.parser());
  return definition(parsed.parser().reader(), module);
}

// "name: type = default" and "direction name: type [width] = default", "-" for what is absent.
Strings summary(const Definition& d) {
  Strings out;
  for (const Parameter& p : d.parameters)
    out.push_back(p.name + ": " + p.type_text + " = " + p.default_.value_or("-"));
  for (const Port& p : d.ports)
    out.push_back(p.direction + " " + p.name + ": " + p.type_text + " [" + p.width.value_or("-") +
                  "] = " + p.default_.value_or("-"));
  return out;
}

TEST(InterfaceExtraction, Headers) {
  struct Case {
    Language language;
    std::string text;
    Strings expected;
    bool complete;
  };
  const Case cases[] = {
      {Language::sv,
       "module m #(W, D) (input logic [7:0] a, b, output q); endmodule",
       {"W:  = -", "D:  = -", "input a: logic [7:0] [7:0] = -", "input b: logic [7:0] [7:0] = -",
        "output q:  [-] = -"},
       true},
      {Language::sv,
       "module automatic m #(parameter int W = 8, localparam L = 2, M = 3, parameter N = W) "
       "(input wire a = 1'b0); endmodule",
       {"W: int = 8", "N:  = W", "input a: wire [-] = 1'b0"},
       true},
      {Language::sv,
       "module m(a, b); input a; output [3:0] b; endmodule",
       {"input a:  [-] = -", "output b:  [3:0] = -"},
       true},
      // Interface and ref ports start their own header instead of inheriting a direction.
      {Language::sv,
       "module m(input clk, bus_if.master b, c, interface d, ref logic [3:0] e, f); endmodule",
       {"input clk:  [-] = -", "interface b: bus_if.master [-] = -",
        "interface c: bus_if.master [-] = -", "interface d: interface [-] = -",
        "ref e: logic [3:0] [3:0] = -", "ref f: logic [3:0] [3:0] = -"},
       true},
      // An interface type without a modport, first or after other ports; a built-in type
      // after a direction still inherits it.
      {Language::sv,
       "module m(apb_if bus, input logic clk, logic en, mem_if mem); endmodule",
       {"interface bus: apb_if [-] = -", "input clk: logic [-] = -", "input en: logic [-] = -",
        "interface mem: mem_if [-] = -"},
       true},
      {Language::sv, "module m(a); endmodule", {" a:  [-] = -"}, false},
      // An unpacked dimension after the name makes an array port, read like any other.
      {Language::sv, "module m(input a [2]); endmodule", {"input a:  [-] = -"}, true},
      {Language::sv, "module m(input a [2] +); endmodule", {"input a:  [-] = -"}, false},
      {Language::sv, "module m(input a, ); endmodule", {"input a:  [-] = -"}, false},
      {Language::sv, "module m(input a) endmodule", {"input a:  [-] = -"}, false},
      {Language::sv,
       "module m(input a); parameter N = 4; localparam L = 2; parameter [3:0] P = 1, Q = 2; "
       "endmodule",
       {"N:  = 4", "P: [3:0] = 1", "Q: [3:0] = 2", "input a:  [-] = -"},
       true},
      // With a header list, body parameters are not the interface's.
      {Language::sv,
       "module m #(parameter W = 1) (); parameter N = 4; endmodule",
       {"W:  = 1"},
       true},
      {Language::vhdl,
       "entity e is generic (N : integer := 4); port (CLK : in std_logic; "
       "q, r : out std_logic_vector(7 downto 0); d : bit); end entity;",
       {"n: integer = 4", "in clk: std_logic [-] = -",
        "out q: std_logic_vector(7 downto 0) [(7 downto 0)] = -",
        "out r: std_logic_vector(7 downto 0) [(7 downto 0)] = -", "in d: bit [-] = -"},
       true},
      // Generic types, subprograms and packages are formals like the constants beside them.
      {Language::vhdl,
       "entity e is generic (type elem_t; RESET : elem_t; impure function to_bits (v : elem_t; "
       "n : natural) return bit_vector is <>; procedure show (v : elem_t); package fmt is new "
       "work.fmt_g generic map (<>)); port (d : in elem_t; q : out elem_t); end;",
       {"elem_t: type = -", "reset: elem_t = -", "to_bits: function = <>", "show: procedure = -",
        "fmt: package = -", "in d: elem_t [-] = -", "out q: elem_t [-] = -"},
       true},
      {Language::vhdl,
       "entity e is port (a : in bit; b; signal c : buffer bit := '0'); end;",
       {"in a: bit [-] = -", "buffer c: bit [-] = '0'"},
       false},
  };
  for (const Case& c : cases) {
    const std::optional<Definition> d = extract(c.text, c.language);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(summary(*d), c.expected) << c.text;
    EXPECT_EQ(d->complete, c.complete) << c.text;
  }
}

TEST(InterfaceExtraction, UnclosedHeaderBracketGivesNoInterface) {
  const std::pair<Language, std::string> cases[] = {
      {Language::sv, "module m(input a; endmodule"},
      {Language::sv, "module m #(parameter W = 8 (input a); endmodule"},
      {Language::vhdl, "entity e is port (a : in bit; end;"},
      {Language::vhdl, "entity e is generic (N : integer := 4; port (a : in bit); end;"},
  };
  for (const auto& [language, text] : cases) EXPECT_FALSE(extract(text, language)) << text;
}

TEST(InterfaceExtraction, RecordFields) {
  const std::string text = "entity Counter is port (CLK : in bit; Q : out bit); end;";
  Parsed parsed(text, Language::vhdl);
  model::Module module = testing::read_unit(parsed.parser());
  module.name = "counter";
  const std::optional<Definition> d = definition(parsed.parser().reader(), module);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "counter");
  EXPECT_EQ(d->language, Language::vhdl);
  EXPECT_EQ(d->span, module.span);
  EXPECT_TRUE(d->document.empty());
  EXPECT_FALSE(d->symbol);
  EXPECT_EQ(d->spellings, (std::map<std::string, std::string>{{"clk", "CLK"}, {"q", "Q"}}));
}

// Only the tokens of the module's own span are its header and body.
TEST(InterfaceExtraction, ReadsOnlyTheModulesSpan) {
  const std::string text =
      "module m(input a); endmodule module n(input b); parameter P = 1; endmodule";
  Parsed parsed(text, Language::sv);
  model::Module module;
  module.name = "m";
  module.span = {0, text.find(" module n")};
  const std::optional<Definition> m = definition(parsed.parser().reader(), module);
  ASSERT_TRUE(m);
  EXPECT_EQ(summary(*m), (Strings{"input a:  [-] = -"}));
  EXPECT_TRUE(m->complete);
  // A span past the text reads nothing and claims nothing.
  module.span = {text.size() + 10, text.size() + 20};
  const std::optional<Definition> beyond = definition(parsed.parser().reader(), module);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->ports.empty());
  EXPECT_FALSE(beyond->complete);
}

TEST(InterfaceExtraction, SvParametersCarryKeywordAndType) {
  struct Case {
    std::string text;  // the inside of a "#(" ... ")" list
    Strings expected;
    bool complete;
  };
  const Case cases[] = {
      {"parameter int A = 1, B = 2", {"A: int = 1", "B: int = 2"}, true},
      {"parameter A = 1, int B", {"A:  = 1", "B: int = -"}, true},
      {"localparam A = 1, B = 2, parameter C", {"C:  = -"}, true},
      {"parameter = 1, 5 = 2, A", {"A:  = -"}, false},
      {"A = f(1, 2), B = {1, 2}", {"A:  = f(1, 2)", "B:  = {1, 2}"}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text, Language::sv);
    Definition d;
    d.complete = true;
    const Reader reader = parsed.parser().reader();
    sv_parameters(reader, 0, reader.count(), d);
    EXPECT_EQ(summary(d), c.expected) << c.text;
    EXPECT_EQ(d.complete, c.complete) << c.text;
  }
}

TEST(InterfaceExtraction, ReaderHelpers) {
  Parsed parsed("a ( b , [ c ] ) , d , )", Language::sv);
  const Reader r = parsed.parser().reader();
  const std::size_t n = r.count();  // 12
  EXPECT_EQ(r.close(1, n).index, 7u);
  EXPECT_TRUE(r.close(0, n).found);  // the first bracket at or after start
  EXPECT_FALSE(r.close(1, 5).found);
  EXPECT_EQ(r.close(1, 5).index, 5u);
  EXPECT_FALSE(r.close(10, n).found);  // a closer with nothing open
  EXPECT_EQ(r.close(10, n).index, 11u);
  EXPECT_EQ(r.parts(0, 11, ","), (std::vector<Range>{{0, 8}, {9, 10}, {11, 11}}));
  EXPECT_TRUE(r.parts(3, 3, ",").empty());
  EXPECT_EQ(r.top(0, 11, ","), std::optional<std::size_t>(8));
  EXPECT_FALSE(r.top(0, 8, ","));
  EXPECT_EQ(r.text(0, 3), "a ( b");
  EXPECT_EQ(r.name(n), "");
  EXPECT_EQ(r.text(n, n + 4), "");
  EXPECT_EQ(r.span(n + 1, n + 2).start, parsed.parser().text.size());
  EXPECT_EQ(r.span(4, 2), (source::Span{8, 8}));
  EXPECT_FALSE(r.close(n + 2, n + 9).found);
  EXPECT_TRUE(r.parts(n + 2, n + 4, ",").size() == 1);
}

// A reader whose tokens are written only when it asks for them reads the same statements as
// one over all of them: every token it has not asked for is a stray ")" here.
TEST(InterfaceExtraction, StatementsReadOnlyTheTokensTheyAskFor) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "(";
  deep += "x";
  for (int i = 0; i < 40; ++i) deep += ")";
  const struct Case {
    Language language;
    std::string text;
  } cases[] = {
      {Language::sv, "module m; sub #(.W(" + deep + "), .D(2)) u1 (.a(" + deep +
                         "), .b(c[3:0]), .*), u2 (x, y); other u3 (.p(q)); endmodule"},
      {Language::vhdl, "architecture a of e is begin u1: entity work.sub(rtl) generic map (W => " +
                           deep + ") port map (a => " + deep +
                           ", b => c(3 downto 0)); u2: comp port map (x, y); end;"},
  };
  static const char kStray[] = ")";
  for (const Case& c : cases) {
    Parsed parsed(c.text, c.language);
    const Reader all = parsed.parser().reader();
    const std::span<const lexer::Token> real = all.tokens();
    struct Lazy {
      std::span<const lexer::Token> real;
      std::vector<lexer::Token> tokens;
    } lazy{real, {}};
    lexer::Token stray;
    stray.kind = lexer::Kind::op;
    stray.data = kStray;
    stray.span = {0, 1};
    const std::size_t n = real.size();
    std::size_t read = 0;
    for (std::size_t start = 0; start < n; ++start) {
      lazy.tokens.assign(n, stray);
      const TokenSource source{&lazy, [](const void* owner, std::size_t from, std::size_t to) {
                                 const auto& l = *static_cast<const Lazy*>(owner);
                                 auto& tokens = const_cast<Lazy&>(l).tokens;
                                 std::copy(l.real.begin() + static_cast<std::ptrdiff_t>(from),
                                           l.real.begin() + static_cast<std::ptrdiff_t>(to),
                                           tokens.begin() + static_cast<std::ptrdiff_t>(from));
                               }};
      const Reader plain(all.source_text(), real, c.language);
      const Reader asked(all.source_text(), lazy.tokens, c.language, source);
      const std::optional<Statement> want = statement(plain, start, n);
      const std::optional<Statement> got = statement(asked, start, n);
      ASSERT_EQ(got.has_value(), want.has_value()) << c.text << " at " << start;
      EXPECT_EQ(asked.reach(), plain.reach()) << start;
      if (!want) continue;
      ++read;
      EXPECT_EQ(got->next, want->next) << start;
      ASSERT_EQ(got->regions.size(), want->regions.size()) << start;
      for (std::size_t r = 0; r < want->regions.size(); ++r)
        EXPECT_EQ(json::to_string(got->regions[r].to_value()),
                  json::to_string(want->regions[r].to_value()))
            << start;
    }
    EXPECT_GE(read, 2u) << c.text;
  }
}

// Tokens written only when a reader asks for them, as a parse after an edit gives them: every
// token not asked for is a stray ")" at the text's start. Positions are found from the real
// tokens without writing any, as the parse's own list finds them.
struct LazyTokens {
  explicit LazyTokens(std::span<const lexer::Token> all) : real(all) {
    static const char kStray[] = ")";
    lexer::Token stray;
    stray.kind = lexer::Kind::op;
    stray.data = kStray;
    stray.span = {0, 1};
    tokens.assign(real.size(), stray);
  }
  TokenSource source() const {
    return {this,
            [](const void* owner, std::size_t from, std::size_t to) {
              auto& l = *const_cast<LazyTokens*>(static_cast<const LazyTokens*>(owner));
              for (std::size_t i = from; i < to; ++i) l.tokens[i] = l.real[i];
              l.lowest = std::min(l.lowest, from);
              l.highest = std::max(l.highest, to);
            },
            [](const void* owner, std::uint64_t position) {
              const auto& real = static_cast<const LazyTokens*>(owner)->real;
              return static_cast<std::size_t>(
                  std::partition_point(real.begin(), real.end(),
                                       [&](const lexer::Token& t) { return t.span.start < position; }) -
                  real.begin());
            }};
  }
  std::span<const lexer::Token> real;
  std::vector<lexer::Token> tokens;
  std::size_t lowest = SIZE_MAX, highest = 0;
};

// Each unit's interface, read by a reader that writes tokens on demand, equals one read over
// every token, and writes none outside the unit: a keystroke in one unit of a large file
// reads that unit's tokens, not the file's.
TEST(InterfaceExtraction, InterfacesReadOnlyTheirUnitsTokens) {
  const struct Case {
    Language language;
    std::string text;
    std::size_t units;
  } cases[] = {
      {Language::sv,
       "module first #(parameter W = 8) (input logic [W-1:0] a, output q); assign q = a[0]; endmodule\n"
       // Non-ANSI ports: directions and widths from the body's declarations, among others.
       "module second(a, b, c); input a; output [3:0] b; wire x; inout c;\n"
       "  assign b = {4{a}}; endmodule\n"
       // Without a header list the body's parameters are the unit's.
       "module third(input Clk); parameter int Depth = 4; localparam L = 2; parameter N = Depth;\n"
       "  logic Ready; endmodule\n"
       "interface bus_if; logic v; modport m(input v); endinterface\n"
       "package pkg; parameter P = 1; endpackage\n",
       5},
      {Language::vhdl,
       "entity E1 is generic (WIDTH : natural := 8); port (Clk : in std_logic;\n"
       "  Q : out std_logic_vector(WIDTH-1 downto 0)); end entity;\n"
       "architecture rtl of e1 is signal Count : natural; begin Q <= (others => Clk); end;\n"
       "entity Second is port (A, B : in bit; Y : out bit); end Second;\n"
       "package Pkg is constant K : natural := 3; end package;\n",
       3},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text, c.language);
    const std::span<const lexer::Token> real = parsed.parser().reader().tokens();
    syntax::RegionCache cache;
    const model::SyntaxGraph& graph = syntax::parse(parsed.list(), c.language, cache);
    std::size_t read = 0;
    for (const model::Module& module : graph.modules) {
      if (module.kind == "architecture") continue;
      const Reader plain(c.text, real, c.language);
      LazyTokens lazy(real);
      const Reader asked(c.text, lazy.tokens, c.language, lazy.source());
      const std::optional<Definition> want = definition(plain, module);
      const std::optional<Definition> got = definition(asked, module);
      ASSERT_TRUE(want.has_value()) << module.name;
      EXPECT_EQ(got, want) << module.name;
      EXPECT_EQ(want, module.interface) << module.name;
      if (c.language == Language::sv && module.name == "second") {
        EXPECT_EQ(summary(*want), (Strings{"input a:  [-] = -", "output b:  [3:0] = -",
                                           "inout c:  [-] = -"}));
      }
      ++read;
      // The unit's tokens, and at most the one before it (whether it reaches into the unit).
      const std::size_t first = plain.first_from(module.span.start);
      const std::size_t end = plain.first_from(module.span.end);
      EXPECT_GE(lazy.lowest + 1, first) << module.name;
      EXPECT_LE(lazy.highest, end) << module.name;
    }
    EXPECT_EQ(read, c.units) << c.text;
  }
}

// first_from and overlapping give the same tokens from a reader that writes tokens on demand
// as from one over all of them, for spans starting and ending at token bounds, inside tokens,
// in blanks and comments, before the first token and past the text.
TEST(InterfaceExtraction, FirstFromAndOverlappingAgreeWithTheTokens) {
  const std::string text = "  module m; /* note */ wire  ab;\n  endmodule  ";
  Parsed parsed(text, Language::sv);
  const std::span<const lexer::Token> real = parsed.parser().reader().tokens();
  ASSERT_GE(real.size(), 6u);
  const Reader plain(text, real, Language::sv);
  LazyTokens lazy(real);
  const Reader asked(text, lazy.tokens, Language::sv, lazy.source());
  const auto index_of = [&](std::span<const lexer::Token> got, std::span<const lexer::Token> all) {
    return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(got.data() - all.data()),
                                               got.size());
  };
  for (std::uint64_t start = 0; start <= text.size() + 1; ++start) {
    std::size_t expected_from = 0;
    while (expected_from < real.size() && real[expected_from].span.start < start) ++expected_from;
    EXPECT_EQ(plain.first_from(start), expected_from) << start;
    EXPECT_EQ(asked.first_from(start), expected_from) << start;
    for (std::uint64_t end = start; end <= text.size() + 1; ++end) {
      std::size_t first = 0;
      while (first < real.size() && real[first].span.end <= start) ++first;
      std::size_t last = first;
      while (last < real.size() && real[last].span.start < end) ++last;
      const std::pair<std::size_t, std::size_t> expected{first, last - first};
      EXPECT_EQ(index_of(plain.overlapping({start, end}), real), expected) << start << " " << end;
      const std::span<const lexer::Token> got = asked.overlapping({start, end});
      EXPECT_EQ(index_of(got, lazy.tokens), expected) << start << " " << end;
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].span, real[first + i].span) << start << " " << end;
    }
  }
}

}  // namespace
}  // namespace hdl_engine::instances::parse
