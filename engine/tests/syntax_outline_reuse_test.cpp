// Tests of region reuse across revisions: shifted spans, fresh reads, names and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// A document's revisions: lexed incrementally and parsed with the cache the last parse left.
class Revisions {
 public:
  explicit Revisions(Language language) : language_(language) {}

  const model::SyntaxGraph& parse(const std::string& text) {
    lexer::Lexed lexed = lexer::incremental(std::make_shared<const std::string>(text), tokens_,
                                            language_, next_id_);
    tokens_ = std::move(lexed.tokens);
    graph_ = syntax::parse(tokens_, language_, cache_);
    return graph_;
  }
  // The same tokens parsed with an empty cache.
  model::SyntaxGraph fresh() const {
    syntax::RegionCache empty;
    return syntax::parse(tokens_, language_, empty);
  }
  const syntax::RegionCache& cache() const { return cache_; }

 private:
  Language language_;
  lexer::TokenList tokens_;
  std::uint64_t next_id_ = 1;
  syntax::RegionCache cache_;
  model::SyntaxGraph graph_;
};

const std::vector<model::Region>& regions(const model::SyntaxGraph& graph) {
  return graph.modules.at(0).regions;
}

std::string cut(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

TEST(SyntaxOutlineReuse, EditsBeforeAndInside) {
  Revisions doc(Language::sv);
  const std::string first =
      "module m;\nalways @(posedge c) case (s) 0: q <= 1; default: q <= 0; endcase\n"
      "always @(posedge c) r <= q;\nendmodule";
  doc.parse(first);
  const std::string second = "module m;\nwire w;\n" + first.substr(10);
  const model::SyntaxGraph& moved = doc.parse(second);
  EXPECT_EQ(moved.reused_regions, 2u);
  EXPECT_EQ(moved.parsed_regions, 0u);
  const model::Region& process = regions(moved)[0];
  EXPECT_EQ(cut(second, process.assignments[0].span), "q <= 1");
  EXPECT_EQ(cut(second, process.case_statements[0].choices[1].body_span), "q <= 0;");
  EXPECT_EQ(cut(second, process.assignments[1].case_branch->selector_span), "s");

  const std::string third = second.substr(0, second.find("r <= q")) + "r <= !q;\nendmodule";
  const model::SyntaxGraph& edited = doc.parse(third);
  EXPECT_EQ(edited.reused_regions, 1u);
  EXPECT_EQ(edited.parsed_regions, 1u);
  EXPECT_EQ(regions(edited)[1].assignments[0].value, "!q");
}

TEST(SyntaxOutlineReuse, IncompleteAndInstances) {
  Revisions doc(Language::sv);
  const std::string body = "always begin q <= d;\n";
  doc.parse("module m;\n" + body);
  const model::SyntaxGraph& again = doc.parse("module m; \n" + body);
  // Never taken over by reuse, yet matched by its identical text once read again.
  EXPECT_EQ(again.reused_regions, 1u);
  EXPECT_FALSE(regions(again)[0].complete);

  doc.parse("module m; n u1 (a); endmodule");
  const model::SyntaxGraph& instances = doc.parse("module m; n u1 (a); endmodule ");
  EXPECT_EQ(instances.parsed_regions, 1u);
  EXPECT_EQ(instances.reused_regions, 0u);
  EXPECT_TRUE(doc.cache().regions.empty());
}

TEST(SyntaxOutlineReuse, UnchangedUnitsTakenOverWhole) {
  Revisions doc(Language::sv);
  const std::string second =
      "module b; wire w; always @(w) q = w; assign v = w; n u (.p(v)); endmodule\n";
  doc.parse("module a; always @(x) y = x; endmodule\n" + second);
  // An edit inside the first unit moves the second one by two bytes.
  const std::string text = "module a; always @(x) y = x + 1; endmodule\n" + second;
  const model::SyntaxGraph& graph = doc.parse(text);
  EXPECT_EQ(graph.reused_regions, 2u);  // the second unit's process and assignment
  EXPECT_EQ(graph.parsed_regions, 2u);  // the edited process and the instance
  EXPECT_EQ(doc.cache().units.size(), 2u);
  EXPECT_EQ(graph.modules, doc.fresh().modules);
  const model::Module& b = graph.modules.at(1);
  EXPECT_EQ(cut(text, b.regions.at(2).span), "n u (.p(v));");
  EXPECT_EQ(cut(text, b.declaration_groups.at(0).span), "wire w");

  // Reading a unit may look at the token after it: a word before endmodule followed by "("
  // is a malformed instance, followed by anything else it is not.
  Revisions next(Language::sv);
  next.parse("module m; foo endmodule (");
  const model::SyntaxGraph& after = next.parse("module m; foo endmodule x");
  EXPECT_EQ(after.modules, next.fresh().modules);
  EXPECT_EQ(after.diagnostics, next.fresh().diagnostics);
  EXPECT_TRUE(after.modules.at(0).complete);
}

// Units and regions taken over are moved out of the graph the last parse left in the cache:
// going back and forth between two revisions takes them out of alternate graphs, and every
// revision still reads as a fresh parse does.
TEST(SyntaxOutlineReuse, BackAndForthTakesOutOfTheLastGraph) {
  struct Case {
    Language language;
    std::string text;
    std::string from;
    std::string to;
  };
  const std::vector<Case> cases = {
      {Language::sv,
       "module a(input x); always @(x) begin y = x; z = 1; end n u (.p(y)); endmodule\n"
       "module b; task t; endtask always @* q = 1; assign v = w; endmodule\n"
       "module c; always begin x = 1; endmodule\n",
       "z = 1", "z = 2"},
      {Language::vhdl,
       "entity e is port (a : in bit); end;\n"
       "architecture r of e is begin p : process (a) begin b <= a; end process p;\n"
       "c <= a; u : entity work.f port map (a => a); end;\n"
       "architecture s of e is begin process begin x <= y; end process; end;\n",
       "b <= a", "b <= not a"},
  };
  for (const Case& c : cases) {
    std::string edited = c.text;
    edited.replace(edited.find(c.from), c.from.size(), c.to);
    lexer::TokenList tokens;
    std::uint64_t next_id = 1;
    syntax::RegionCache cache;
    for (int round = 0; round < 4; ++round) {
      const std::string& text = round % 2 == 0 ? c.text : edited;
      tokens = lexer::incremental(std::make_shared<const std::string>(text), tokens, c.language,
                                  next_id)
                   .tokens;
      const model::SyntaxGraph& graph =
          syntax::parse(tokens, c.language, cache);
      EXPECT_EQ(&graph, &cache.graph);
      syntax::RegionCache empty;
      const model::SyntaxGraph& fresh =
          syntax::parse(tokens, c.language, empty);
      EXPECT_EQ(graph.modules, fresh.modules) << text;
      EXPECT_EQ(graph.diagnostics, fresh.diagnostics) << text;
      EXPECT_GE(graph.reused_regions, round > 0 ? 2u : 0u) << text;
    }
  }
}

TEST(SyntaxOutlineReuse, NewProcessBeforeAnOldOne) {
  Revisions doc(Language::sv);
  doc.parse("module m;\n\nalways @(c) q <= d; endmodule");
  // Taken over by reuse, it takes the number a fresh read gives it.
  const model::SyntaxGraph& kept =
      doc.parse("module m;\nassign a = b;\n\nalways @(c) q <= d; endmodule");
  EXPECT_EQ(regions(kept)[1].name, "always 2");
  EXPECT_EQ(kept.reused_regions, 1u);

  Revisions vhdl(Language::vhdl);
  const std::string tail = "process (x) begin a <= b; end process; end;";
  vhdl.parse("architecture r of e is begin p : " + tail);
  // The label changes: read again and matched by cached, which takes the fresh name.
  const model::SyntaxGraph& renamed = vhdl.parse("architecture r of e is begin y <= z; " + tail);
  EXPECT_EQ(regions(renamed)[1].name, "process 2");
  EXPECT_EQ(renamed.reused_regions, 1u);
}

TEST(SyntaxOutlineReuse, RefusedWhenTheSurroundingsChange) {
  struct Case {
    Language language;
    std::string before;
    std::string after;
    std::size_t region;
    std::string name;
    std::string source;  // the region's text after the edit
  };
  const std::vector<Case> cases = {
      {Language::sv, "module m; always @(posedge clk) if (rst) q <= 0;\nendmodule",
       "module m; always @(posedge clk) if (rst) q <= 0;\nelse q <= d; endmodule", 0,
       "always 1", "always @(posedge clk) if (rst) q <= 0;\nelse q <= d;"},
      {Language::vhdl, "architecture r of e is begin a <= b; end;",
       "architecture r of e is begin a <= b and c; end;", 0, "assign a", "a <= b and c"},
      {Language::vhdl, "architecture r of e is begin p1 : process begin end process; end;",
       "architecture r of e is begin p2 : process begin end process; end;", 0, "p2",
       "process begin end process"},
      {Language::vhdl, "architecture r of e is begin p1 : process begin end process; end;",
       "architecture r of e is begin process begin end process; end;", 0, "process 1",
       "process begin end process"},
      {Language::vhdl, "architecture r of e is begin p1 : postponed process begin end process; end;",
       "architecture r of e is begin p2 : postponed process begin end process; end;", 0, "p2",
       "process begin end process"},
      {Language::vhdl, "architecture r of e is begin p1 : postponed process begin end process; end;",
       "architecture r of e is begin postponed process begin end process; end;", 0, "process 1",
       "process begin end process"},
      // An assignment's label names it as a process's does, the same text read again.
      {Language::vhdl, "architecture r of e is begin l1 : a <= b; end;",
       "architecture r of e is begin l2 : a <= b; end;", 0, "l2", "a <= b"},
      {Language::vhdl, "architecture r of e is begin l1 : with s select a <= b when others; end;",
       "architecture r of e is begin with s select a <= b when others; end;", 0, "assign a",
       "with s select a <= b when others"},
      {Language::vhdl, "architecture r of e is begin a <= b; end;",
       "architecture r of e is begin l1 : a <= b; end;", 0, "l1", "a <= b"},
      {Language::sv, "module m; always begin q <= d; end\nendmodule",
       "module m; always begin q <= d; endx\nendmodule", 0, "always 1",
       "always begin q <= d; endx"},
      {Language::vhdl, "architecture r of e is begin a <= b and c; end;",
       "architecture r of e is begin a <= b and cd; end;", 0, "assign a", "a <= b and cd"},
      // The same text without its ";" is read again and stays incomplete.
      {Language::vhdl, "architecture r of e is begin a <= b; end;",
       "architecture r of e is begin a <= b end;", 0, "assign a", "a <= b"},
  };
  for (const Case& c : cases) {
    Revisions doc(c.language);
    doc.parse(c.before);
    const model::SyntaxGraph& graph = doc.parse(c.after);
    const model::Region& region = regions(graph).at(c.region);
    EXPECT_EQ(region.name, c.name) << c.after;
    EXPECT_EQ(cut(c.after, region.span), c.source) << c.after;
    EXPECT_EQ(graph.modules, doc.fresh().modules) << c.after;
  }
}

// The carried parse equals the fresh one in every byte that is written, and its counters still
// count every region once.
void expect_fresh(const model::SyntaxGraph& carried, const model::SyntaxGraph& fresh,
                  const std::string& text) {
  EXPECT_EQ(carried.modules, fresh.modules) << text;
  EXPECT_EQ(carried.diagnostics, fresh.diagnostics) << text;
  std::uint64_t regions_count = 0;
  for (const model::Module& module : carried.modules) regions_count += module.regions.size();
  EXPECT_EQ(carried.reused_regions + carried.parsed_regions, regions_count) << text;
}

// The text with its first `from` replaced by `to`.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Parses `base`, then `other`, `base` and `other` again: each carried parse against a fresh one.
void there_and_back_match_fresh(Revisions& doc, const std::string& base, const std::string& other) {
  doc.parse(base);
  for (const std::string& step : {other, base, other}) {
    const model::SyntaxGraph carried = doc.parse(step);
    expect_fresh(carried, doc.fresh(), step);
  }
}

// Small random edits of a text (VHDL unless told), back to the text every `reset` rounds,
// each parse compared with a fresh one.
void random_edits_match_fresh(const std::string& text, const std::vector<std::string>& pieces,
                              unsigned seed, int rounds, int reset,
                              Language language = Language::vhdl) {
  std::mt19937 random(seed);
  Revisions doc(language);
  std::string edited = text;
  doc.parse(edited);
  for (int round = 0; round < rounds; ++round) {
    if (round % reset == reset - 1) {
      edited = text;
    } else {
      const std::size_t at = random() % (edited.size() + 1);
      const std::size_t removed = std::min<std::size_t>(random() % 6, edited.size() - at);
      edited.replace(at, removed, pieces[random() % pieces.size()]);
    }
    const model::SyntaxGraph carried = doc.parse(edited);
    expect_fresh(carried, doc.fresh(), edited);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(SyntaxOutlineReuse, RandomEditsMatchAFreshParse) {
  const std::vector<std::pair<Language, std::string>> seeds = {
      {Language::sv,
       "module m(input clk, output reg q);\n"
       "always @(posedge clk) if (rst) q <= 0; else q <= d;\n"
       "always_comb begin case (s) 0: y = 1; default: y = 0; endcase end\n"
       "assign a = b & c;\nn u1 (.x(a));\nalways @(posedge clk) #5 r <= q;\nendmodule\n"},
      {Language::vhdl,
       "entity e is port (clk : in bit); end;\narchitecture rtl of e is\n"
       "signal s : bit;\nbegin\np1 : process (clk) begin if clk = '1' then s <= '1'; "
       "end if; end process;\na <= b and c;\nprocess begin case s is when '0' => x <= y; "
       "when others => null; end case; end process;\nu1 : entity work.f port map (a);\nend;\n"},
      // Several units: the ones an edit leaves alone are taken over whole, shifted.
      {Language::sv,
       "module a(input x); always @(x) y = x; n u (.p(y)); endmodule\n"
       "module b #(parameter W = 2) (output [W-1:0] z); wire [1:0] w = 1;\n"
       "task t; endtask always @* if (w) z = w; else z = 0; assign v = w; endmodule\n"
       "module c; typedef enum {S0, S1} st; st s; q r (.a(s)), r2 (.a(s)); endmodule\n"
       "module d; always begin x = 1; endmodule"},
      {Language::vhdl,
       "entity e is generic (w : natural := 2); port (a : in bit; b : out bit); end entity e;\n"
       "architecture r of e is type t is (s0, s1); signal s : t; begin\n"
       "p : process (a) begin case s is when s0 => b <= a; when others => null; end case; "
       "end process p;\nb <= a; u : c port map (a => a);\nend architecture r;\n"
       "architecture of e is begin end;\nentity f is end f;\n"},
  };
  const std::vector<std::string> pieces = {"", " ", ";", "else ", "p2 : ", "\n", "begin ",
                                           "end ", "q <= d;", "always ", "(", ")", "x",
                                           "process ", "\xc3\xa9", "endmodule ", "module m ",
                                           "end; ", "entity "};
  std::mt19937 random(20261217);
  for (const auto& [language, seed] : seeds) {
    Revisions doc(language);
    std::string text = seed;
    doc.parse(text);
    for (int round = 0; round < 1500; ++round) {
      const std::size_t at = random() % (text.size() + 1);
      const std::size_t removed = std::min<std::size_t>(random() % 4, text.size() - at);
      std::string edited = text;
      edited.replace(at, removed, pieces[random() % pieces.size()]);
      // Keep UTF-8 whole: an edit that splits a character is replaced by the seed.
      if (edited.find("\xc3") != std::string::npos &&
          edited.find("\xc3\xa9") != edited.find("\xc3"))
        edited = seed;
      text = edited;
      const model::SyntaxGraph carried = doc.parse(text);
      expect_fresh(carried, doc.fresh(), text);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// One large unit shaped like a real core: blocks of declarations, typedefs, processes,
// assignments and instances, each named by its block.
std::string large_unit(Language language, int blocks) {
  std::string decls;
  std::string body;
  for (int b = 0; b < blocks; ++b) {
    const std::string n = std::to_string(b);
    if (language == Language::sv) {
      decls += "  typedef enum logic [1:0] {S" + n + "_A, S" + n + "_B, S" + n + "_C} s" + n +
               "_t;\n  s" + n + "_t s" + n + "_q, s" + n + "_d;\n  logic [7:0] r" + n + ", r" +
               n + "_nx; // register " + n + "\n  localparam int L" + n + " = " + n + ";\n";
      body += "  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) begin\n"
              "      s" + n + "_q <= S" + n + "_A;\n      r" + n + " <= '0;\n    end else begin\n"
              "      s" + n + "_q <= s" + n + "_d;\n      r" + n + " <= r" + n + "_nx;\n"
              "    end\n  end\n"
              "  always_comb begin\n    s" + n + "_d = s" + n + "_q;\n    case (s" + n + "_q)\n"
              "      S" + n + "_A: if (r" + n + " == L" + n + ") s" + n + "_d = S" + n + "_B;\n"
              "      S" + n + "_B: begin r" + n + "_nx = r" + n + " + 1; s" + n + "_d = S" + n +
              "_C; end\n      default: s" + n + "_d = S" + n + "_A;\n    endcase\n  end\n"
              "  always @(posedge clk) if (en" + n + ") q" + n + " <= r" + n + ";\n"
              "  /* block " + n + " outputs */\n  assign o" + n + " = r" + n + " ^ L" + n + ";\n"
              "  fifo #(.D(" + n + ")) u" + n + " (.clk(clk), .d(r" + n + "), .q());\n";
    } else {
      decls += "  type s" + n + "_t is (s" + n + "_a, s" + n + "_b, s" + n + "_c);\n  signal s" +
               n + "_q, s" + n + "_d : s" + n + "_t;\n  signal r" + n +
               " : std_logic_vector(7 downto 0); -- register " + n + "\n  constant L" + n +
               " : integer := " + n + ";\n";
      body += "  ctl" + n + " : process (clk, rst_n)\n  begin\n    if rst_n = '0' then\n"
              "      s" + n + "_q <= s" + n + "_a;\n    elsif rising_edge(clk) then\n"
              "      case s" + n + "_q is\n        when s" + n + "_a => s" + n + "_q <= s" + n +
              "_b;\n        when others => s" + n + "_q <= s" + n + "_a;\n      end case;\n"
              "    end if;\n  end process ctl" + n + ";\n"
              "  process (r" + n + ")\n  begin\n    o" + n + " <= r" + n + ";\n  end process;\n"
              "  x" + n + " <= r" + n + "(0) and en;\n"
              "  u" + n + " : entity work.fifo generic map (D => " + n +
              ") port map (clk => clk, d => r" + n + ");\n";
    }
  }
  if (language == Language::sv)
    return "module big #(parameter int W = 8) (\n  input logic clk,\n  input logic rst_n,\n"
           "  output logic [W-1:0] q\n);\n" + decls + body + "endmodule\n";
  return "entity big is\n  port (clk : in std_logic; rst_n : in std_logic);\nend entity big;\n\n"
         "architecture rtl of big is\n" + decls + "begin\n" + body + "end architecture rtl;\n";
}

TEST(SyntaxOutlineReuse, EditsInsideALargeUnitReadAsAFreshParse) {
  struct Case {
    Language language;
    std::string marker;  // the edit lands at the first one past the middle
    std::size_t removed;
    std::string inserted;
  };
  const std::vector<Case> cases = {
      // Inside a process: the unit's end, a block end, a new region, a split and a merge.
      {Language::sv, "r5 <= r5_nx;", 0, "endmodule "},
      {Language::sv, "r5 <= r5_nx;", 0, "end "},
      {Language::sv, "r5 <= r5_nx;", 0, " "},
      {Language::sv, "    end\n  end\n  always_comb", 0, "end always_comb begin "},
      {Language::sv, "  end\n  always_comb begin\n    s5_d", 22, ""},
      {Language::sv, "  always_comb begin\n    s5_d", 0, "always_comb x = 1;\n"},
      {Language::sv, "  assign o5", 24, ""},
      {Language::sv, "  always @(posedge clk) if (en5)", 0, "assign z = 1;\n"},
      // An if-statement region followed by an else that now belongs to it.
      {Language::sv, "  /* block 5", 0, "else q5 <= 0;\n"},
      // Declarations and typedefs change what later statements declare and read as types.
      {Language::sv, "  typedef enum logic [1:0] {S5_A", 0, "  logic r6;\n"},
      {Language::sv, "S5_C} s5_t;", 0, ", S5_D"},
      {Language::sv, "} s5_t;", 3, "s6_t"},
      {Language::sv, "  s5_t s5_q", 0, "typedef logic [3:0] r6_t; r6_t "},
      {Language::sv, "  s5_t s5_q", 0, "typedef enum {"},
      {Language::sv, "  always_comb begin\n    s5_d", 0, "logic r5_nx;\n"},
      {Language::sv, "  input logic rst_n", 0, "output logic z,\n"},
      {Language::sv, "module big", 0, "// "},
      // Comments that swallow code, unsupported constructs and broken instances.
      {Language::sv, "r5 <= r5_nx;", 0, "/* "},
      {Language::sv, "  /* block 5", 2, "//"},
      {Language::sv, "  always @(posedge clk) if (en5)", 0, "task t; "},
      {Language::sv, "  always @(posedge clk) if (en5)", 0, "fifo u (.a(b) "},
      {Language::sv, "  always @(posedge clk) if (en5)", 0, "fifo bad ("},
      {Language::sv, "  fifo #(.D(5)) u5 (", 0, "x y"},
      {Language::sv, "endmodule", 9, ""},
      // VHDL: process ends, labels, the statement part's begin, components and declarations.
      {Language::vhdl, "s5_q <= s5_b;", 0, "end process; "},
      {Language::vhdl, "s5_q <= s5_b;", 0, " "},
      {Language::vhdl, "  ctl5 : process", 7, ""},
      {Language::vhdl, "  process (r5)", 0, "p5 : "},
      {Language::vhdl, "  process (r5)", 0, "process begin end process;\n"},
      {Language::vhdl, "  x5 <= r5(0)", 0, "y5 <= x5;\n"},
      {Language::vhdl, "  x5 <= r5(0)", 22, ""},
      {Language::vhdl, "  x5 <= r5(0)", 2, "  lx5 : "},
      {Language::vhdl, "  x5 <= r5(0)", 0,
       "  lw5 : with en select w5 <= r5(1) when '1', '0' when others;\n"},
      {Language::vhdl, "  ctl5 : process", 0, "-- "},
      {Language::vhdl, "  signal r5 :", 0, "  component c is port (a : in bit);\n"},
      {Language::vhdl, "  signal r5 :", 0, "  begin\n"},
      {Language::vhdl, "  type s5_t is (s5_a", 0, "  signal z5 : bit;\n"},
      {Language::vhdl, "s5_c);", 0, ", s5_d"},
      {Language::vhdl, "s5_q <= s5_b;", 0, "end architecture; "},
      {Language::vhdl, "  u5 : entity", 0, "u9 : entity work.g port map (a => "},
      {Language::vhdl, "rst_n : in std_logic", 0, "en : in bit; "},
  };
  for (const Case& c : cases) {
    const std::string base = large_unit(c.language, 10);
    std::size_t at = base.find(c.marker, base.size() / 2);
    if (at == std::string::npos) at = base.find(c.marker);
    ASSERT_NE(at, std::string::npos) << c.marker;
    std::string edited = base;
    edited.replace(at, c.removed, c.inserted);
    Revisions doc(c.language);
    doc.parse(base);
    // There and back: each direction splices the other's unit.
    for (const std::string& text : {edited, base, edited}) {
      const model::SyntaxGraph carried = doc.parse(text);
      expect_fresh(carried, doc.fresh(), text);
    }
  }
}

// Edits of small units there and back, each parsed with the cache the other left.
TEST(SyntaxOutlineReuse, SplicedSmallUnitsReadAsAFreshParse) {
  const std::vector<std::tuple<Language, std::string, std::string>> cases = {
      // The unit runs to the end of the text, which the edit moves: a typedef whose brace
      // was not closed before the end is closed after it.
      {Language::sv, "module m; typedef enum {A, B} st// _t; y = 1; endmodule",
       "module m; typedef enum {A, B// _t; y = 1; endmodule"},
      {Language::vhdl, "architecture a of e is begin p : process begin x <= 1; end process;",
       "architecture a of e is begin p : process begin x <= 1; end"},
      {Language::sv, "module m; always begin x = 1; end assign y = x;",
       "module m; always begin x = 1; assign y = x;"},
  };
  for (const auto& [language, one, other] : cases) {
    Revisions doc(language);
    doc.parse(one);
    for (const std::string& text : {other, one, other}) {
      const model::SyntaxGraph carried = doc.parse(text);
      expect_fresh(carried, doc.fresh(), text);
    }
  }
}

// Use clauses after a subprogram's bare "end;" belong to the declarative part when a
// declaration or "begin" follows them, and to the next unit's context clause when a unit
// follows: an edit after them, or inside them, decides where the unit ends.
TEST(SyntaxOutlineReuse, UseClausesAfterABareEndMatchAFreshParse) {
  const std::string head =
      "entity e is port (clk : in bit); end;\narchitecture a of e is\n"
      "  function f (x : bit) return bit is begin return x; end;\n"
      "  use work.p.all;\n  use work.q.f, work.q.g;\n";
  const std::string tail =
      "  signal s : bit;\nbegin\n  p1 : process (clk)\n"
      "    procedure h is begin null; end;\n    use work.r.all;\n  begin\n"
      "    if clk = '1' then s <= f(s); h; end if;\n  end process;\n"
      "  t <= s;\nend;\nuse work.p.all;\nlibrary work;\nentity g is end;\n";
  const std::string text = head + tail;
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return replaced_in(text, from, to);
  };
  const struct {
    const char* name;
    std::string other;
  } cases[] = {
      {"a unit after the clauses", replaced("signal s : bit;", "entity s is end;")},
      {"a clause broken in two", replaced("work.q.f, work.q.g;", "work.q.f; work.q.g;")},
      {"a clause added to the run", replaced("work.q.g;", "work.q.g; use work.t.all;")},
      {"the run's first clause gone", replaced("  use work.p.all;\n  use", "  use")},
      {"a clause left unfinished", replaced("work.q.g;", "work.q.")},
      {"the process's clause before a unit", replaced("  begin\n    if", "entity x is\n    if")},
      {"the subprogram's end named", replaced("return x; end;", "return x; end function;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Revisions doc(Language::vhdl);
    there_and_back_match_fresh(doc, text, c.other);
  }
  // Small edits anywhere, each compared with a fresh parse.
  const std::vector<std::string> pieces = {"use work.p.all; ", "use ", "; ", ".", ", ", "end; ",
                                           "signal ", "entity ", "begin ", "library ", "x ", "\n"};
  random_edits_match_fresh(text, pieces, 20261221, 800, 80);
}

// Conditional directives in a port list, among the declarations and among an instance's
// connections: edits there read as a fresh parse.
TEST(SyntaxOutlineReuse, ConditionalDirectivesMatchAFreshParse) {
  const std::string text =
      "module cell (\n`ifdef USE_POWER_PINS\n  vccd1,\n`endif\n  clk, d, q);\n"
      "`ifdef USE_POWER_PINS\n  inout vccd1;\n`endif\n  input clk, d;\n  output q;\n"
      "  reg q;\n  always @(posedge clk) q <= d;\nendmodule\n"
      "module top (clk, d, q);\n  input clk, d;\n  output q;\n  cell u_cell (\n"
      "`ifdef USE_POWER_PINS\n    .vccd1(1'b1),\n`endif\n    .clk(clk), .d(d), .q(q));\n"
      "endmodule\n";
  const std::vector<std::string> pieces = {"`ifdef P ", "`ifndef P\n", "`endif ", "`else ",
                                           "`elsif Q ", ", ", "input ", ".v(v)", "reg ", "x ",
                                           ");", "\n"};
  random_edits_match_fresh(text, pieces, 20261221, 600, 60, Language::sv);
}

// Packages after a bare "end;": declared in the unit (a declaration or "begin" after them), or
// the next design units. Whether the unit ends there rests on every token up to the end of
// the packages: edits there, or after them, read as a fresh parse.
TEST(SyntaxOutlineReuse, PackagesAfterABareEndMatchAFreshParse) {
  const std::string text =
      "entity e is port (clk : in bit); end;\narchitecture a of e is\n"
      "  function f (x : bit) return bit is begin return x; end;\n"
      "  package fifo8 is new work.gen generic map (DEPTH => 8);\n"
      "  package defs is\n    constant k : bit := '1';\n  end package defs;\n"
      "  signal s : bit;\nbegin\n  p1 : process (clk)\n  begin\n"
      "    if clk = '1' then s <= f(defs.k); end if;\n  end process;\n"
      "  t <= s;\nend;\npackage p2 is\n  constant c : bit := '0';\nend;\n"
      "package body p2 is\n  function g return bit is begin return c; end;\n"
      "end package body p2;\nentity g is end;\n";
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return replaced_in(text, from, to);
  };
  const struct {
    const char* name;
    std::string other;
  } cases[] = {
      {"a unit after the packages", replaced("  signal s : bit;", "entity s is end;")},
      {"the package's end unnamed", replaced("end package defs;", "end;")},
      {"the package's end lost", replaced("  end package defs;\n", "")},
      {"the instance's ';' lost", replaced("(DEPTH => 8);", "(DEPTH => 8)")},
      {"the next unit's package body unfinished", replaced("end package body p2;", "end;")},
      {"a declaration after the next unit's package", replaced("entity g is end;", "signal z : bit;")},
      {"the next unit's package body ending bare before a package",
       replaced("end package body p2;\n",
                "end;\npackage p3 is\n  constant d : bit := '1';\nend package p3;\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Revisions doc(Language::vhdl);
    there_and_back_match_fresh(doc, text, c.other);
  }
  const std::vector<std::string> pieces = {"package p is ", "package ", "end; ", "end package; ",
                                           "is new ", "; ", "signal ", "entity ", "begin ",
                                           "body ", "x ", "\n"};
  random_edits_match_fresh(text, pieces, 20261222, 800, 80);
}

// A block's port map is warned about under the block's label: edits to the label or to the
// block's word read as a fresh parse does.
TEST(SyntaxOutlineReuse, BlockPortMapsMatchAFreshParse) {
  const std::string text =
      "entity e is port (a, c : in bit; y : out bit); end;\narchitecture a of e is\n"
      "  signal s : bit;\nbegin\n  s <= a and c;\n"
      "  b : block (a = '1')\n    generic (n : natural := 2);\n    generic map (n => 3);\n"
      "    port (i : in bit; o : out bit);\n    port map (i => s, o => y);\n"
      "  begin\n    o <= guarded i;\n  end block b;\nend;\n";
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return replaced_in(text, from, to);
  };
  // Without the guard, which declares GUARD, the block's word decides nothing else.
  const std::string plain = replaced("block (a = '1')", "block");
  const auto plain_replaced = [&](const std::string& from, const std::string& to) {
    return replaced_in(plain, from, to);
  };
  const struct {
    const char* name;
    const std::string& base;
    std::string other;
  } cases[] = {
      {"the label renamed", text, replaced("  b : block", "  blk : block")},
      {"the label renamed, unguarded", plain, plain_replaced("  b : block", "  blk : block")},
      {"the block's word deleted", text, replaced("b : block (a", "b : (a")},
      {"the block's word deleted, unguarded", plain, plain_replaced("b : block\n", "b :\n")},
      {"the guard deleted", text, plain},
      {"the port map's actual changed", text, replaced("i => s", "i => a")},
      {"the header's port clause deleted", text,
       replaced("    port (i : in bit; o : out bit);\n", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Revisions doc(Language::vhdl);
    there_and_back_match_fresh(doc, c.base, c.other);
  }
  const std::vector<std::string> pieces = {"block ", "port map (i => s); ", "port (i : in bit); ",
                                           "; ", "b : ", "begin ", "end block; ", "(", ")",
                                           "is ", "generic ", "x ", "\n"};
  random_edits_match_fresh(text, pieces, 20261221, 600, 60);
  if (::testing::Test::HasFailure()) return;
  Revisions doc(Language::vhdl);
  doc.parse(text);
  const model::SyntaxGraph renamed = doc.parse(replaced("  b : block", "  blk : block"));
  bool named = false;
  for (const model::Diagnostic& d : renamed.diagnostics)
    named = named || d.message == "The port map of the block blk is not shown in the structure.";
  EXPECT_TRUE(named);
}

// An instantiation the outline does not read leaves its unit incomplete: the steps taken over
// around an edit elsewhere in a large unit keep that, as a fresh parse has it.
TEST(SyntaxOutlineReuse, UnreadInstancesInALargeUnitMatchAFreshParse) {
  std::string text = large_unit(Language::vhdl, 12);
  const std::string unread = "  ux : entity work.fifo port map (d(0) => r0(0), q => open);\n";
  text.insert(text.find("begin\n") + 6, unread);
  Revisions doc(Language::vhdl);
  ASSERT_FALSE(doc.parse(text).modules.at(1).complete);
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"s3_q <= s3_a;", "s3_q <= s3_b;"},
      {"s3_q <= s3_b;", "s3_q <= s3_a;"},
      {"x9 <= r9(0) and en;", "x9 <= r9(1) and en;"},
      {"d(0) => r0(0)", "d => r0"},
      {"d => r0", "d(0) => r0(0)"},
  };
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(from + " -> " + to);
    text.replace(text.find(from), from.size(), to);
    const model::SyntaxGraph carried = doc.parse(text);
    expect_fresh(carried, doc.fresh(), text);
  }
}

// A continuous assignment (or a net's driver) whose ";" is missing, as while it is typed, ends
// before the next item, which is still read: the region is incomplete. Edits after it or before
// it, and the ";" typed and taken back, read as a fresh parse does.
TEST(SyntaxOutlineReuse, AssignmentsWithoutTheirSemicolonMatchAFreshParse) {
  const std::string text =
      "module skid #(parameter int W = 8) (\n"
      "  input  logic         clk, rst_n,\n"
      "  input  logic [W-1:0] s_data, input logic s_valid, output logic s_ready,\n"
      "  output logic [W-1:0] m_data, output logic m_valid, input logic m_ready);\n"
      "  logic [W-1:0] buf_q;\n"
      "  logic full_q;\n"
      "  wire take = s_valid && s_ready, hold = full_q && !m_ready;\n"
      "  assign s_ready = !full_q;\n"
      "  always_ff @(posedge clk or negedge rst_n) begin\n"
      "    if (!rst_n) full_q <= 1'b0;\n"
      "    else if (take && !m_ready) full_q <= 1'b1;\n"
      "    else if (m_ready) full_q <= 1'b0;\n"
      "  end\n"
      "  always_ff @(posedge clk) if (take) buf_q <= s_data;\n"
      "  assign m_valid = full_q || s_valid;\n"
      "  assign m_data  = full_q ? buf_q : s_data;\n"
      "endmodule\n";
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return replaced_in(text, from, to);
  };
  const std::string no_ready = replaced("!full_q;", "!full_q");
  const std::string no_hold = replaced("!m_ready;", "!m_ready");
  const std::string no_data = replaced("buf_q : s_data;", "buf_q : s_data");
  const std::string edit_at = "m_ready) full_q";
  const auto edited = [&](std::string broken) {
    return broken.replace(broken.find(edit_at), edit_at.size(), "m_readx) full_q");
  };
  // Each region of the broken text: its name and value, and whether it is whole.
  const std::vector<std::string> every = {
      "assign take = s_valid && s_ready", "assign hold = full_q && !m_ready",
      "assign s_ready = !full_q", "always_ff 4", "always_ff 5",
      "assign m_valid = full_q || s_valid", "assign m_data = full_q ? buf_q : s_data"};
  const auto broken_at = [&](std::size_t at, const std::string& what) {
    std::vector<std::string> lines = every;
    lines[at] = what;
    return lines;
  };
  const struct {
    const char* name;
    std::string base;
    std::string other;
    std::vector<std::string> regions;  // of other
  } cases[] = {
      {"the whole text", text, edited(text), every},
      {"an assign's ';' lost before a process", text, no_ready,
       broken_at(2, "assign s_ready = !full_q incomplete")},
      {"a net driver's ';' lost before an assign", text, no_hold,
       broken_at(1, "assign hold = full_q && !m_ready incomplete")},
      {"the last assign's ';' lost", text, no_data,
       broken_at(6, "assign m_data = full_q ? buf_q : s_data incomplete")},
      {"an edit after an assign without ';'", no_ready, edited(no_ready),
       broken_at(2, "assign s_ready = !full_q incomplete")},
      {"an edit after a driver without ';'", no_hold, edited(no_hold),
       broken_at(1, "assign hold = full_q && !m_ready incomplete")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Revisions doc(Language::sv);
    there_and_back_match_fresh(doc, c.base, c.other);
    std::vector<std::string> lines;
    const model::SyntaxGraph fresh = doc.fresh();
    for (const model::Region& region : regions(fresh)) {
      std::string line = region.name;
      if (region.kind == "assignment" && !region.assignments.empty())
        line += " = " + region.assignments.front().value;
      lines.push_back(line + (region.complete ? "" : " incomplete"));
    }
    EXPECT_EQ(lines, c.regions);
  }
  const std::vector<std::string> pieces = {";", "; ", "assign ", "wire w = ", "logic l ", "= ",
                                           "always_ff ", "begin ", "end ", ", ", "x ", "\n"};
  random_edits_match_fresh(text, pieces, 20261223, 1500, 60, Language::sv);
}

TEST(SyntaxOutlineReuse, EditChainsInsideALargeUnitMatchAFreshParse) {
  const std::vector<std::string> pieces = {
      " ", "\n", ";", "x", "(", ")", "{", "}", "begin ", "end ", "else ", "if (a) ", "/*", "*/",
      "//", "--", "always_comb ", "assign ", "logic ", "typedef ", "enum ", "endmodule ",
      "process ", "end process; ", "p9 : ", ": ", "signal ", "type ", "is ", "<= ", "= ",
      "task ", "endtask ", "component ", "end component; ", "case ", "endcase ", "when ",
      "input ", "u9 ", ".a(b), ", "entity ", "architecture "};
  std::mt19937 random(20261218);
  for (const Language language : {Language::sv, Language::vhdl}) {
    const std::string seed = large_unit(language, 12);
    Revisions doc(language);
    std::string text = seed;
    doc.parse(text);
    for (int round = 0; round < 600; ++round) {
      // Mostly small edits inside the unit; now and then back to the seed.
      if (round % 60 == 59) {
        text = seed;
      } else {
        const std::size_t at = random() % (text.size() + 1);
        const std::size_t removed =
            std::min<std::size_t>(random() % 3 == 0 ? random() % 40 : random() % 3,
                                  text.size() - at);
        text.replace(at, removed, pieces[random() % pieces.size()]);
      }
      const model::SyntaxGraph carried = doc.parse(text);
      expect_fresh(carried, doc.fresh(), text);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace hdl_engine
