// Region name resolution: inherited entity declarations, reads and writes, unresolved names
// and the semantic cache across derivations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/resolve.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/carry.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::analysis {
namespace {

using lexer::Language;
using Names = std::vector<std::string>;

model::SyntaxGraph parsed(const std::string& text, Language language) {
  const lexer::TokenList tokens = lexer::lex(text, language);
  syntax::RegionCache regions;
  return syntax::parse(tokens, language, regions);
}

Resolved resolved(const std::string& text, Language language) {
  SemanticCache cache;
  return resolve(parsed(text, language), language, cache);
}

Names declaration_names(const model::Module& module) {
  Names out;
  for (const model::Declaration& d : module.declarations) out.push_back(d.name);
  return out;
}

Names unresolved(const model::SyntaxGraph& graph) {
  Names out;
  for (const model::Diagnostic& d : graph.diagnostics)
    if (d.code == "UNRESOLVED_NAME") out.push_back(d.message);
  return out;
}

const char* const kEntity =
    "entity e is port (clk : in std_logic; d : in std_logic; q : out std_logic); end e;\n";

TEST(AnalysisResolve, ArchitecturesInheritTheirEntitysDeclarations) {
  const Resolved one = resolved(std::string(kEntity) +
                                    "architecture rtl of e is signal s : std_logic;\nbegin\n"
                                    "p : process (clk) begin if rising_edge(clk) then q <= d; "
                                    "end if; end process;\nend rtl;\n",
                                Language::vhdl);
  ASSERT_EQ(one.graph.modules.size(), 2u);
  EXPECT_EQ(declaration_names(one.graph.modules[1]), (Names{"s", "clk", "d", "q"}));
  EXPECT_EQ(unresolved(one.graph), Names{});
  const model::Region& p = one.graph.modules[1].regions.at(0);
  EXPECT_EQ(p.reads, (Names{"clk", "d"}));
  EXPECT_EQ(p.writes, (Names{"q"}));

  // Of two entities of one name the later wins; without its entity an architecture keeps
  // only its own declarations.
  const Resolved two = resolved(
      "entity e is port (a : in bit); end e;\nentity e is port (b : in bit); end e;\n"
      "architecture x of e is signal s : bit; begin end x;\n"
      "architecture y of missing is signal t : bit; begin end y;\n",
      Language::vhdl);
  ASSERT_EQ(two.graph.modules.size(), 4u);
  EXPECT_EQ(declaration_names(two.graph.modules[2]), (Names{"s", "b"}));
  EXPECT_EQ(declaration_names(two.graph.modules[3]), (Names{"t"}));
}

struct ReadsWrites {
  const char* name;
  Language language;
  const char* text;
  Names reads;
  Names writes;
  Names unresolved;
};

TEST(AnalysisResolve, ReadsWritesAndUnresolvedNames) {
  const ReadsWrites cases[] = {
      {"plain register",
       Language::sv,
       "module m; logic clk, d, q; always @(posedge clk) q <= d; endmodule",
       {"clk", "d"},
       {"q"},
       {}},
      {"indexed target",
       Language::vhdl,
       "entity m is end m; architecture a of m is signal mem : bit_vector(3 downto 0);"
       " signal addr : integer; signal v : bit;\nbegin process (v) begin mem(addr) <= v; end "
       "process;"
       " end a;",
       {"addr", "v"},
       {"mem"},
       {}},
      {"target read in its own value",
       Language::sv,
       "module m; logic c, n; always @(posedge c) n <= n + 1; endmodule",
       {"c", "n"},
       {"n"},
       {}},
      {"constants, states and parameters are not read",
       Language::sv,
       "module m #(parameter W = 2) (output logic [W-1:0] y); localparam K = 1;"
       " assign y = K + W; endmodule",
       {},
       {"y"},
       {}},
      {"states are not read",
       Language::vhdl,
       "entity m is end m; architecture a of m is type t is (idle, run); signal s : t;"
       " begin s <= run; end a;",
       {},
       {"s"},
       {}},
      {"an undeclared name is read and unresolved",
       Language::sv,
       "module m; logic y; assign y = ghost; endmodule",
       {"ghost"},
       {"y"},
       {"Unresolved signal or state: ghost"}},
      {"an undeclared target is written and unresolved",
       Language::sv,
       "module m; logic a; assign z = a; endmodule",
       {"a"},
       {"z"},
       {"Unresolved signal or state: z"}},
      {"guards and case texts are read",
       Language::sv,
       "module m; logic c, e, s, q, a, b; always @(posedge c) if (e) case (s) a: q <= b;"
       " endcase endmodule",
       {"a", "b", "c", "e", "s"},
       {"q"},
       {}},
  };
  for (const ReadsWrites& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolved r = resolved(c.text, c.language);
    const model::Module& module = r.graph.modules.back();
    ASSERT_FALSE(module.regions.empty());
    EXPECT_EQ(module.regions[0].reads, c.reads);
    EXPECT_EQ(module.regions[0].writes, c.writes);
    EXPECT_EQ(unresolved(r.graph), c.unresolved);
  }
}

TEST(AnalysisResolve, EachRegionReportsItsOwnUnresolvedNames) {
  const std::string text =
      "module m; logic a, b;\nassign a = ghost;\nassign b = ghost & ghost;\nendmodule";
  const Resolved r = resolved(text, Language::sv);
  const std::vector<model::Region>& regions = r.graph.modules.at(0).regions;
  ASSERT_EQ(regions.size(), 2u);
  std::vector<source::Span> spans;
  for (const model::Diagnostic& d : r.graph.diagnostics) {
    EXPECT_EQ(d.code, "UNRESOLVED_NAME");
    EXPECT_EQ(d.severity, "error");
    EXPECT_EQ(d.message, "Unresolved signal or state: ghost");
    spans.push_back(d.span);
  }
  EXPECT_EQ(spans, (std::vector<source::Span>{regions[0].span, regions[1].span}));
}

TEST(AnalysisResolve, TargetNames) {
  EXPECT_EQ(target_name("  q ", Language::sv), "q");
  EXPECT_EQ(target_name("Mem(Addr)", Language::vhdl), "mem");
  EXPECT_EQ(target_name("Mem[addr]", Language::sv), "Mem");
  EXPECT_EQ(target_name("/* c */ x", Language::sv), "x");
  EXPECT_EQ(target_name(" {a, b} ", Language::sv), "{a, b}");
  EXPECT_EQ(target_name("  ", Language::sv), "");
}

TEST(AnalysisResolve, AGraphWithoutModulesChangesNothing) {
  SemanticCache cache;
  cache.put(7, RegionSemantics{});
  model::SyntaxGraph empty;
  empty.reused_regions = 3;
  const Resolved r = resolve(empty, Language::sv, cache);
  EXPECT_EQ(r.graph, empty);
  EXPECT_EQ(r.reused, 0u);
  EXPECT_TRUE(cache.empty());
}

std::size_t procedural_regions(const model::SyntaxGraph& graph) {
  std::size_t n = 0;
  for (const model::Module& m : graph.modules)
    for (const model::Region& r : m.regions) n += r.instance ? 0 : 1;
  return n;
}

// The derivation path: the document's own cache carried from one resolution to the next.
// Edits to what regions are resolved against (declarations, their kinds, widths, ports,
// parameters, the entity of an architecture) and to the regions themselves, one after
// another: every run with the cache equals a run without it.
TEST(AnalysisResolve, EditsResolveAsARunWithoutTheCache) {
  struct Step {
    std::string from, to;
  };
  struct Case {
    Language language;
    std::string text;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {Language::sv,
       "module a (input logic clk, input logic [3:0] d, output logic [3:0] q);\n"
       "  logic [3:0] t;\n  localparam int K = 2;\n"
       "  always_ff @(posedge clk) #1 t <= d + K + s;\n  assign q = t;\n"
       "  b inner (.clk(clk));\nendmodule\n"
       "module b #(parameter N = 1) (input logic clk);\n  logic [7:0] n;\n"
       "  always_ff @(posedge clk) n <= n + N;\n  always_comb begin end\nendmodule\n",
       {{"", ""},
        {"logic [3:0] t;", "logic [4:0] t;"},          // a width: nothing changes
        {"N = 1", "N = 2"},                            // a default: nothing changes
        {"parameter N", "parameter M"},                // n + N now reads an undeclared N
        {"localparam int K = 2;", "logic [1:0] K;"},   // a constant becomes a read signal
        {"logic [1:0] K;", "localparam int K = 2;"},
        {"  logic [4:0] t;\n", "  logic [4:0] t;\n  logic s;\n"},  // s is declared now
        {"#1 t", "#2 t"},
        {"output logic [3:0] q", "output logic [3:0] q, input logic e"},
        {"endmodule\nmodule b", "endmodule\n\nmodule b"},  // moves a unit whole
        {"  logic s;\n", ""}}},
      {Language::vhdl,
       "entity e is port (clk : in bit; d : in bit_vector(3 downto 0)); end e;\n"
       "architecture one of e is signal r : bit_vector(3 downto 0); signal s : bit; begin\n"
       "  r <= d;\n  p : process (clk) begin r <= d; q <= s; end process;\nend one;\n"
       "architecture two of e is signal r : bit_vector(3 downto 0); begin\n"
       "  r <= d;\nend two;\n"
       "entity f is port (x : in bit); end f;\n"
       "architecture rtl of f is signal y : bit; begin\n  y <= x;\nend rtl;\n",
       {{"d : in bit_vector(3 downto 0)", "d : in bit_vector(4 downto 0)"},
        {"signal s : bit;", "constant s : bit := '0';"},  // s is no longer read
        {"constant s : bit := '0';", "signal s : bit;"},
        {"port (clk : in bit;", "port (clk : in bit; q : out bit;"},  // the entity declares q
        {"entity f is", "entity g is"},                                // rtl loses its entity
        {"entity g is", "entity f is"},
        {"y <= x;", "y <= x; y <= ghost;"}}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::uint64_t next_id = 1;
    syntax::RegionCache regions;
    SemanticCache cache;
    lexer::TokenList tokens;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.to);
      if (!step.from.empty()) {
        const std::size_t at = text.find(step.from);
        ASSERT_NE(at, std::string::npos) << step.from;
        text.replace(at, step.from.size(), step.to);
      }
      tokens = lexer::incremental(std::make_shared<const std::string>(text), tokens, c.language,
                                  next_id)
                   .tokens;
      const model::SyntaxGraph graph =
          syntax::parse(tokens, c.language, regions);
      const Resolved run = resolve(graph, c.language, cache);
      SemanticCache none;
      EXPECT_EQ(run.graph, resolve(graph, c.language, none).graph);
    }
  }
}

// Carrying a new outline over the resolved outline of the revision before, as derivation does
// to spare copying regions of the same read, gives exactly the new outline.
TEST(AnalysisResolve, CarryingAnOutlineOverAnOlderOneGivesTheOutline) {
  const std::vector<std::string> texts = {
      "module a (input logic c);\n logic q, w;\n always_ff @(posedge c) q <= w;\n"
      " assign w = q + ghost;\n b u (.c(c));\nendmodule\nmodule b (input logic c);\nendmodule\n",
      // Text before everything: every region moves.
      "\n\nmodule a (input logic c);\n logic q, w;\n always_ff @(posedge c) q <= w;\n"
      " assign w = q + ghost;\n b u (.c(c));\nendmodule\nmodule b (input logic c);\nendmodule\n",
      // A region before the others: they are numbered anew.
      "\n\nmodule a (input logic c);\n logic q, w;\n always_comb w = 1;\n"
      " always_ff @(posedge c) q <= w;\n assign w = q + ghost;\n b u (.c(c));\nendmodule\n"
      "module b (input logic c);\nendmodule\n",
      // Two regions swapped: as many regions as before, each taken from the other's place.
      "\n\nmodule a (input logic c);\n logic q, w;\n always_ff @(posedge c) q <= w;\n"
      " always_comb w = 1;\n assign w = q + ghost;\n b u (.c(c));\nendmodule\n"
      "module b (input logic c);\nendmodule\n",
      // One region gone and one new after the others: as many, the rest taken a place earlier.
      "\n\nmodule a (input logic c);\n logic q, w;\n always_comb w = 1;\n"
      " assign w = q + ghost;\n b u (.c(c));\n assign q = w;\nendmodule\n"
      "module b (input logic c);\nendmodule\n",
      // Units swapped and one removed.
      "module b (input logic c);\n always_ff @(posedge c) r <= c;\nendmodule\n",
      "",
      "module z; assign x = y; endmodule\n",
  };
  std::uint64_t next_id = 1;
  syntax::RegionCache regions;
  SemanticCache cache;
  lexer::TokenList tokens;
  model::SyntaxGraph resolved;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    tokens = lexer::incremental(std::make_shared<const std::string>(text), tokens, Language::sv,
                                next_id)
                 .tokens;
    const model::SyntaxGraph& parsed =
        syntax::parse(tokens, Language::sv, regions);
    syntax::carry_over(parsed, resolved);
    EXPECT_EQ(resolved, parsed);
    resolved = resolve(std::move(resolved), Language::sv, cache).graph;
  }
  // Regions of the same reads in another order, as many as before: each is taken over from
  // its own read, not from the region standing at its place.
  model::SyntaxGraph older, outline;
  for (model::SyntaxGraph* graph : {&older, &outline}) {
    model::Module& module = graph->modules.emplace_back();
    module.id = 1;
    module.name = "m";
    module.kind = "module";
    module.stamp.value = 7;
    const bool swapped = graph == &outline;
    for (int r = 0; r < 2; ++r) {
      const int read = swapped ? 1 - r : r;
      model::Region& region = module.regions.emplace_back();
      region.id = 10 + static_cast<std::uint64_t>(read);
      region.kind = "process";
      region.name = "p" + std::to_string(read);
      region.span = {static_cast<std::uint64_t>(6 * r), static_cast<std::uint64_t>(6 * r + 5)};
      region.uses = {read == 0 ? "x" : "y"};
      region.stamp.value = 100 + static_cast<std::uint64_t>(read);
    }
  }
  syntax::carry_over(outline, older);
  EXPECT_EQ(older, outline);
}

// Carried with the units the parse took over whole from the parse before, a unit's
// declarations are moved by its shift rather than compared: the result is still exactly the
// new outline, after each keystroke and after edits that move, add or remove declarations.
TEST(AnalysisResolve, UnitsTakenWholeCarryTheirDeclarationsToTheOutline) {
  struct Case {
    Language language;
    std::string text;
    // Each edit replaces the first `from` after the text's `at` with `to`.
    struct Edit {
      std::string at, from, to;
    };
    std::vector<Edit> edits;
  };
  const std::vector<Case> cases = {
      {Language::sv,
       "package cfg_pkg;\n  typedef enum logic [1:0] {IDLE, RUN, DONE} state_t;\n"
       "  localparam int W = 8;\nendpackage\n"
       "module ctrl import cfg_pkg::*; (input logic clk, input logic rst_n, output state_t st);\n"
       "  state_t st_q, st_d;\n  logic [W-1:0] count, limit = 8'd3;\n"
       "  always_ff @(posedge clk or negedge rst_n)\n"
       "    if (!rst_n) st_q <= IDLE; else st_q <= st_d;\n"
       "  always_comb begin\n    st_d = st_q;\n    unique case (st_q)\n"
       "      IDLE: st_d = RUN;\n      RUN: if (count == limit) st_d = DONE;\n"
       "      default: st_d = IDLE;\n    endcase\n  end\n"
       "  logic late_q;\n  assign st = st_q;\nendmodule\n"
       "module dp #(parameter int N = 4) (input logic clk, output logic [N-1:0] q);\n"
       "  logic [N-1:0] r [2];\n  genvar g;\n"
       "  for (g = 0; g < 2; g++) begin : stage\n    always_ff @(posedge clk) r[g] <= r[g] + 1'b1;\n"
       "  end\n  assign q = r[1];\nendmodule\n"
       "module top (input logic clk, input logic rst_n);\n  cfg_pkg::state_t st;\n"
       "  logic [3:0] q;\n  ctrl u_ctrl (.clk, .rst_n, .st);\n  dp #(.N(4)) u_dp (.clk, .q);\n"
       "endmodule\n",
       {
           // Keystrokes inside a process: the units after it move by one byte, then back.
           {"always_comb", "st_d = RUN", "st_d  = RUN"},
           {"always_comb", "st_d  = RUN", "st_d = RUN"},
           {"always_comb", "st_d = RUN", "st_d = RUN "},
           // A declaration added, one removed, a group grown: every later unit moves by more.
           {"module ctrl", "  logic late_q;", "  logic late_q, late_r;"},
           {"module dp", "  genvar g;", "  logic extra;\n  genvar g;"},
           {"module dp", "  logic extra;\n", ""},
           // An edit in the first unit: every unit after it moves.
           {"package", "W = 8", "W = 16"},
           {"package", "W = 16", "W = 8"},
       }},
      {Language::vhdl,
       "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n"
       "package cfg is\n  type state_t is (IDLE, RUN, DONE);\n  constant W : natural := 8;\nend package;\n"
       "library ieee;\nuse ieee.std_logic_1164.all;\nuse work.cfg.all;\n"
       "entity ctrl is\n  port (clk, rst : in std_logic; busy : out std_logic);\nend entity;\n"
       "architecture rtl of ctrl is\n  signal st, st_next : state_t;\n"
       "  signal count : natural range 0 to 15 := 0;\n  attribute keep : boolean;\n"
       "  attribute keep of st : signal is true;\nbegin\n"
       "  seq : process (clk) begin\n    if rising_edge(clk) then\n"
       "      if rst = '1' then st <= IDLE; else st <= st_next; end if;\n    end if;\n"
       "  end process;\n"
       "  comb : process (st, count) begin\n    st_next <= st;\n    case st is\n"
       "      when IDLE => st_next <= RUN;\n      when RUN => if count = 3 then st_next <= DONE; end if;\n"
       "      when others => st_next <= IDLE;\n    end case;\n  end process;\n"
       "  busy <= '1' when st = RUN else '0';\nend architecture;\n"
       "library ieee;\nuse ieee.std_logic_1164.all;\n"
       "entity top is\n  port (clk, rst : in std_logic);\nend entity;\n"
       "architecture rtl of top is\n  signal busy : std_logic;\n  signal pad : std_logic_vector(3 downto 0);\n"
       "begin\n  u_ctrl : entity work.ctrl port map (clk => clk, rst => rst, busy => busy);\n"
       "  gen : for i in 0 to 3 generate\n    pad(i) <= busy;\n  end generate;\nend architecture;\n",
       {
           {"comb : process", "st_next <= RUN", "st_next  <= RUN"},
           {"comb : process", "st_next  <= RUN", "st_next <= RUN"},
           {"architecture rtl of ctrl", "  signal count", "  signal spare : std_logic;\n  signal count"},
           {"architecture rtl of ctrl", "  signal spare : std_logic;\n", ""},
           {"package cfg", "W : natural := 8", "W : natural := 12"},
           {"architecture rtl of top", "signal busy", "signal  busy"},
       }},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::uint64_t next_id = 1;
    syntax::RegionCache regions;
    SemanticCache cache;
    lexer::TokenList tokens;
    model::SyntaxGraph resolved;
    // Units the parse took over whole and moved, with declarations to move.
    std::size_t moved_whole = 0;
    for (std::size_t step = 0; step <= c.edits.size(); ++step) {
      if (step > 0) {
        const Case::Edit& edit = c.edits[step - 1];
        SCOPED_TRACE(edit.from + " -> " + edit.to);
        const std::size_t near = text.find(edit.at);
        ASSERT_NE(near, std::string::npos) << edit.at;
        const std::size_t at = text.find(edit.from, near);
        ASSERT_NE(at, std::string::npos) << edit.from;
        text.replace(at, edit.from.size(), edit.to);
      }
      tokens = lexer::incremental(std::make_shared<const std::string>(text), tokens, c.language,
                                  next_id)
                   .tokens;
      const model::SyntaxGraph& parsed = syntax::parse(tokens, c.language, regions);
      std::size_t taken_whole = 0;
      for (const syntax::TakenUnit& unit : regions.taken) {
        ++taken_whole;
        if (unit.delta != 0 && !parsed.modules[unit.module].declarations.empty()) ++moved_whole;
      }
      const std::size_t by_shift =
          syntax::carry_over(parsed, resolved, nullptr, step > 0 ? &regions.taken : nullptr);
      ASSERT_EQ(resolved, parsed) << text;
      // Carried from the parse just before, every unit it took over whole moves by its shift.
      if (step > 0) {
        EXPECT_EQ(by_shift, taken_whole) << text;
      }
      resolved = resolve(std::move(resolved), c.language, cache).graph;
    }
    // The edits did move units with declarations that the parse took over whole.
    EXPECT_GT(moved_whole, 0u);
  }
}

// Equal stamps stand for equal texts: a region taken over from the region cache keeps its
// stamp, a region read anew (another document, or its text edited) never shares one.
TEST(AnalysisResolve, ReadStampsFollowTheRegionCache) {
  const std::string text =
      "module m (input logic c);\n logic q, w;\n always @(posedge c) q <= w;\n"
      " assign w = q;\nendmodule\n";
  auto stamps = [](const model::SyntaxGraph& graph) {
    std::vector<std::uint64_t> out;
    for (const model::Region& r : graph.modules.at(0).regions) out.push_back(r.stamp.value);
    return out;
  };
  auto parse_with = [](const std::string& source, syntax::RegionCache& regions) {
    const lexer::TokenList tokens = lexer::lex(source, Language::sv);
    return syntax::parse(tokens, Language::sv, regions);
  };
  syntax::RegionCache one, other;
  const model::SyntaxGraph first = parse_with(text, one);
  const model::SyntaxGraph elsewhere = parse_with(text, other);
  EXPECT_EQ(first, elsewhere);  // stamps take no part in equality
  const std::vector<std::uint64_t> a = stamps(first), b = stamps(elsewhere);
  ASSERT_EQ(a.size(), 2u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NE(a[i], 0u);
    EXPECT_NE(a[i], b[i]);
  }
  EXPECT_EQ(stamps(parse_with(text, one)), a);
  std::string edited = text;
  edited.replace(edited.find("q <= w"), 6, "q <= c");
  const std::vector<std::uint64_t> c = stamps(parse_with(edited, one));
  EXPECT_NE(c[0], a[0]);
  EXPECT_EQ(c[1], a[1]);
}

// A space before the first unit moves every unit whole, after one edit inside a region:
// every region but the edited one is reused, and the graph equals a run without the cache
// (the diagnostics keep each region's current span).
TEST(AnalysisResolve, UnitsMovedWholeKeepTheirResults) {
  struct Case {
    Language language;
    std::string text;
    std::string region_text, edited_region_text;
    std::size_t procedural;
  };
  const std::vector<Case> cases = {
      {Language::sv,
       "module a (input logic c, input logic [1:0] d);\n logic [1:0] q;\n"
       " always_ff @(posedge c) q <= d + ghost;\n assign w = q;\nendmodule\n"
       "module b #(parameter W = 2) (input logic c);\n logic [W-1:0] n;\n"
       " always_ff @(posedge c) n <= n + W;\n assign m = n;\n b2 u (.c(c));\nendmodule\n",
       "q <= d + ghost", "q <= d - ghost", 4},
      {Language::vhdl,
       "entity e is port (clk : in bit; d : in bit); end e;\n"
       "architecture one of e is signal r : bit; begin\n"
       "  r <= d;\n  p : process (clk) begin r <= d and ghost; end process;\nend one;\n"
       "entity f is port (x : in bit); end f;\n"
       "architecture rtl of f is signal y : bit; begin\n  y <= x;\nend rtl;\n",
       "r <= d and ghost", "r <= d or ghost", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint64_t next_id = 1;
    syntax::RegionCache regions;
    SemanticCache cache;
    lexer::TokenList tokens;
    auto derive = [&](std::string text) {
      tokens = lexer::incremental(std::make_shared<const std::string>(std::move(text)), tokens,
                                  c.language, next_id)
                   .tokens;
      return syntax::parse(tokens, c.language, regions);
    };
    resolve(derive(c.text), c.language, cache);
    std::string edited = c.text;
    edited.replace(edited.find(c.region_text), c.region_text.size(), c.edited_region_text);
    const Resolved inside = resolve(derive(edited), c.language, cache);
    const std::size_t procedural = procedural_regions(inside.graph);
    ASSERT_EQ(procedural, c.procedural);
    EXPECT_EQ(inside.reused, procedural - 1);

    const model::SyntaxGraph moved = derive(" " + edited);
    const Resolved reused = resolve(moved, c.language, cache);
    EXPECT_EQ(reused.reused, procedural);
    SemanticCache none;
    const Resolved fresh = resolve(moved, c.language, none);
    EXPECT_EQ(fresh.reused, 0u);
    EXPECT_EQ(reused.graph, fresh.graph);
    EXPECT_FALSE(unresolved(reused.graph).empty());
  }
}

// Units added and removed, and a region begun with a new token, between runs: every run
// equals one without the cache, and every region whose texts and module stayed is reused.
TEST(AnalysisResolve, RegionsAddedAndRemovedKeepTheOthersResults) {
  struct Step {
    std::string from, to;
    std::uint64_t reused;
  };
  const std::vector<Step> steps = {
      {"", "", 0},
      {"endmodule\nmodule b",
       "endmodule\nmodule k (input logic c);\n logic u;\n assign u = c;\nendmodule\nmodule b", 5},
      {"module a (input logic c);\n logic q;\n always_ff @(posedge c) q <= ~q;\n"
       " assign w = q;\nendmodule\n",
       "", 4},
      // The same length, so the unit keeps its interface; a new first token, so a new id.
      {"always_ff @(posedge c) s <= t", "always    @(posedge c) s <= t", 3},
      {"module b (input logic c);\n logic r;\n always_ff @(posedge c) r <= ~r;\nendmodule\n", "",
       3},
      {"", "", 3},
  };
  std::string text =
      "module a (input logic c);\n logic q;\n always_ff @(posedge c) q <= ~q;\n"
      " assign w = q;\nendmodule\n"
      "module b (input logic c);\n logic r;\n always_ff @(posedge c) r <= ~r;\nendmodule\n"
      "module e (input logic c);\n logic s, t;\n always_ff @(posedge c) s <= t;\n"
      " always_ff @(posedge c) t <= s + ghost;\nendmodule\n";
  std::uint64_t next_id = 1;
  syntax::RegionCache regions;
  SemanticCache cache;
  lexer::TokenList tokens;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.to);
    if (!step.from.empty()) {
      const std::size_t at = text.find(step.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, step.from.size(), step.to);
    }
    tokens = lexer::incremental(std::make_shared<const std::string>(text), tokens, Language::sv,
                                next_id)
                 .tokens;
    const model::SyntaxGraph graph =
        syntax::parse(tokens, Language::sv, regions);
    const Resolved run = resolve(graph, Language::sv, cache);
    SemanticCache none;
    const Resolved fresh = resolve(graph, Language::sv, none);
    EXPECT_EQ(run.reused, step.reused);
    EXPECT_EQ(run.graph, fresh.graph);
    EXPECT_EQ(cache.size(), procedural_regions(graph));
  }
}

TEST(AnalysisResolve, ReusedRegionsGiveTheSameGraphAndDiagnostics) {
  const std::string text =
      "module m (input logic c);\n logic q;\n always @(posedge c) q <= ghost;\n"
      " assign w = q;\nendmodule\n";
  SemanticCache cache;
  const Resolved first = resolve(parsed(text, Language::sv), Language::sv, cache);
  EXPECT_EQ(first.reused, 0u);
  EXPECT_EQ(cache.size(), 2u);
  const Resolved second = resolve(parsed(text, Language::sv), Language::sv, cache);
  EXPECT_EQ(second.reused, 2u);
  EXPECT_EQ(second.graph, first.graph);
  EXPECT_EQ(unresolved(second.graph).size(), 2u);
  // The fingerprint joins the module's part and the region's own.
  const RegionSemantics& entry = cache.entries().front().semantics;
  EXPECT_EQ(entry.fingerprint(), entry.module_key->text + "|" + entry.key);
}

}  // namespace
}  // namespace hdl_engine::analysis
