// Tests of the outline parser's unit loop, body forms, regions and diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// Lexes and parses one text with a region cache created for this call, so no cached region from an
// earlier case can influence a later one. The token list and the cache are destroyed on return
// while the tests go on reading the graph, so whatever a test inspects must not depend on either
// of them staying alive.
model::SyntaxGraph outline(const std::string& text, Language language) {
  const lexer::TokenList list = lexer::lex(text, language);
  syntax::RegionCache cache;
  return syntax::parse(list, language, cache);
}

// Flattens the diagnostics to their codes in the order they were reported. Comparing the result
// with an expected list therefore checks order and count as well as presence: a repeated or
// additional code fails the comparison just as a missing one does.
std::vector<std::string> codes(const model::SyntaxGraph& graph) {
  std::vector<std::string> out;
  for (const model::Diagnostic& d : graph.diagnostics) out.push_back(d.code);
  return out;
}

TEST(SyntaxOutlineUnits, DiagnosticsAndCompleteness) {
  // One row per text. The unit count, the codes and the completeness flag are separate
  // expectations because none follows from the others: the architecture ending in "rtl x y" is
  // incomplete with no diagnostic, while the module whose always block lacks its end reports
  // SYNTAX_PROCESS and stays complete.
  struct Case {
    const char* text;
    Language language;
    // Number of units in the whole graph. For "module m; wire a; module n; " it is 1, because the
    // second header inside the unclosed first module does not open a unit of its own.
    std::size_t units;
    // Expected codes in report order. A bare "architecture" gives two, the name problem before the
    // missing end.
    std::vector<std::string> codes;
    bool complete;  // of the first unit, when there is one
  };
  // The first rows separate text with nothing in it from text without a unit: blanks, including
  // the non-breaking and em spaces, give no diagnostic, whereas a lone comment gives NO_MODULE.
  // Further down, the instance rows turn on the parentheses: "t x [3];" is a declaration, "t x [3]
  // ();" is an instance array, and an unclosed bracket or a missing semicolon after the
  // parentheses gives INSTANCE_SYNTAX.
  const std::vector<Case> cases = {
      {"", Language::sv, 0, {}, false},
      {" \n\t\u00a0\u2003", Language::sv, 0, {}, false},
      {"// note\n/* more */", Language::sv, 0, {"NO_MODULE"}, false},
      {"-- note", Language::vhdl, 0, {"NO_MODULE"}, false},
      {"end entity; end architecture;", Language::vhdl, 0, {"NO_MODULE"}, false},
      {"module m; endmodule", Language::sv, 1, {}, true},
      {"module m; wire a; module n; ", Language::sv, 1, {"SYNTAX_MODULE_END"}, false},
      {"architecture of e is begin end;", Language::vhdl, 1, {"SYNTAX_ARCHITECTURE_NAME"},
       false},
      {"architecture", Language::vhdl, 1, {"SYNTAX_ARCHITECTURE_NAME", "SYNTAX_MODULE_END"},
       false},
      {"architecture rtl of e is begin end;", Language::vhdl, 1, {}, true},
      {"architecture rtl of e is begin end rtl;", Language::vhdl, 1, {}, true},
      {"architecture rtl of e is begin end architecture rtl;", Language::vhdl, 1, {}, true},
      {"architecture rtl of e is begin end architecture rtl x y;", Language::vhdl, 1, {}, false},
      // A configuration binds components to entities without declaring one.
      {"architecture rtl of e is begin end; configuration c of e is for rtl for g for all : s "
       "use entity work.s(rtl); end for; end for; end for; end configuration c;",
       Language::vhdl, 1, {}, true},
      {"configuration c of e is for rtl for u1 : s USE ENTITY work.s; end for; end for; end c;",
       Language::vhdl, 0, {"NO_MODULE"}, false},
      // A closed function or task drops nothing of the module; an unclosed one swallows the
      // rest of it.
      {"module m; task t; endtask endmodule", Language::sv, 1, {}, true},
      {"module m; function automatic logic [3:0] f(input logic [3:0] a); return a + 4'd1; "
       "endfunction endmodule",
       Language::sv, 1, {}, true},
      {"module m; task t; x = 1; endmodule", Language::sv, 1, {"UNSUPPORTED_CONSTRUCT"}, false},
      // Prototypes have no body: what follows them is the module's own.
      {"module m; import \"DPI-C\" context function int c_step(input int a, output int b); "
       "export \"DPI-C\" task t; always_comb y = c_step(a, b); task t; endtask endmodule",
       Language::sv, 1, {}, true},
      {"module m; class c; endclass endmodule", Language::sv, 1, {"UNSUPPORTED_CONSTRUCT"},
       false},
      {"module m; foo bar (a; endmodule", Language::sv, 1, {"INSTANCE_SYNTAX"}, false},
      {"module m; t x [3]; endmodule", Language::sv, 1, {}, true},  // a declaration
      // Instance arrays are instances; a statement that is really malformed is not.
      {"module m; t x [3] (); endmodule", Language::sv, 1, {}, true},
      {"module m; stream_if lanes [2] (.clk(clk)); endmodule", Language::sv, 1, {}, true},
      {"module m; leaf u [1:0] (.d(d[1:0])), v [2][3] (.d(e)); endmodule", Language::sv, 1, {},
       true},
      {"module m; t x [3 (); endmodule", Language::sv, 1, {"INSTANCE_SYNTAX"}, false},
      {"module m; t x [3] () endmodule", Language::sv, 1, {"INSTANCE_SYNTAX"}, false},
      {"module m; t x [3] (.a(b); endmodule", Language::sv, 1, {"INSTANCE_SYNTAX"}, false},
      {"module m; t x [3] ; endmodule", Language::sv, 1, {}, true},
      {"module m; word_t buf_q [4], tag_q [4][2]; endmodule", Language::sv, 1, {}, true},
      {"module m import p::*; (input word_t d [4]); (* ram_style = \"block\" *) word_t mem "
       "[$clog2(N)]; word_t z [4] = '{default: '0}; for (genvar i = 0; i < 2; i++) begin "
       "word_t t [2]; end endmodule",
       Language::sv, 1, {}, true},
      {"module m; always begin q <= d; endmodule", Language::sv, 1, {"SYNTAX_PROCESS"}, true},
      {"`define W 8\nmodule m; logic [`W-1:0] x; endmodule", Language::sv, 1,
       {"PREPROCESS_PENDING"}, true},
  };
  for (const Case& c : cases) {
    const model::SyntaxGraph graph = outline(c.text, c.language);
    // These checks are non-fatal, so one failing row does not hide the rest, and the streamed text
    // tells which row failed.
    EXPECT_EQ(graph.modules.size(), c.units) << c.text;
    EXPECT_EQ(codes(graph), c.codes) << c.text;
    // Rows that expect no unit have nothing to index, and the size check above does not stop the
    // test when an expected unit is missing. The guard covers both; for rows with zero units the
    // complete field is a filler that is never compared.
    if (!graph.modules.empty()) {
      EXPECT_EQ(graph.modules[0].complete, c.complete) << c.text;
    }
  }
}

// Definitions, their bodies and a guard around the whole text are read as they stand; what
// can change the text read (macro uses, conditionals, includes) leaves the reading partial. A
// text of directive lines only is a header, not a text lacking its unit.
TEST(SyntaxOutlineUnits, HeaderDocumentsAndPendingDirectives) {
  struct Case {
    const char* text;
    std::size_t units;
    std::vector<std::string> pending;  // the texts of the directives warned about
    // Whether NO_MODULE is expected. A macro use outside a definition counts as content, so
    // "`MAKE_UNIT(top)" sets it, as does a stray "wire w;", while a text made of definitions,
    // conditionals, includes or a timescale does not.
    bool no_module;
  };
  // The guard rows show when a conditional is accepted without a warning: an `ifndef, a `define of
  // the same name right after it, no `else, and the matching `endif closing the text. Breaking one
  // condition, such as defining H under `ifndef G, adding an `else or putting a module after the
  // `endif, makes the guard's own directives pending. A conditional nested in a valid guard is
  // reported by itself. Macro uses inside a `define body are not reported, so "`define B (`A + 1)"
  // adds nothing.
  const std::vector<Case> cases = {
      {"// Bus widths.\n`ifndef BUS_DEFS_SVH\n`define BUS_DEFS_SVH\n\n`define BUS_AW 16\n"
       "`define RESP_OKAY  2'b00\n\n`endif // BUS_DEFS_SVH\n",
       0, {}, false},
      {"`ifndef P_SVH\n`define P_SVH\n`include \"bus_defs.svh\"\n`define BR_IDLE 2'd0\n`endif\n",
       0, {"`include"}, false},
      {"`define A 1\n`define B (`A + 1)\n`define M(x) \\\n  (`B + x)\n`undef A\n", 0, {}, false},
      {"`define A 1\r\n`A\r\n", 0, {"`A"}, true},
      {"`ifdef SIM\n`define W 8\n`else\n`define W 4\n`endif\n", 0,
       {"`ifdef", "`else", "`endif"}, false},
      {"`ifndef G\n`define G\n`ifdef SIM\n`define X 1\n`endif\n`endif\n", 0,
       {"`ifdef", "`endif"}, false},
      {"`ifndef G\n`define G\n`define X 1\n`else\n`define X 2\n`endif\n", 0,
       {"`ifndef", "`else", "`endif"}, false},
      {"`ifndef G\n`define H\n`endif\n", 0, {"`ifndef", "`endif"}, false},
      {"`ifndef G\n`define G\n`endif\n`endif\n", 0, {"`ifndef", "`endif", "`endif"}, false},
      {"`ifndef G\n`define G\n`endif\nmodule m; endmodule\n", 1, {"`ifndef", "`endif"}, false},
      {"`ifndef G\n`define G\nmodule m; logic [`W-1:0] x; endmodule\n`endif\n", 1, {"`W"},
       false},
      {"`timescale 1ns / 1ps\nmodule m; `define S 2'd1\n logic [1:0] q = `S; endmodule", 1,
       {"`S"}, false},
      {"`MAKE_UNIT(top)\n", 0, {"`MAKE_UNIT"}, true},
      {"`define A 1\nwire w;\n", 0, {}, true},
      {"`timescale 1ns / 1ps\n", 0, {}, false},
  };
  for (const Case& c : cases) {
    const model::SyntaxGraph graph = outline(c.text, Language::sv);
    EXPECT_EQ(graph.modules.size(), c.units) << c.text;
    std::vector<std::string> pending;
    bool no_module = false;
    // One pass gathers both expectations. Codes other than these two are not compared in this
    // test.
    for (const model::Diagnostic& d : graph.diagnostics) {
      // The directive is cut out of the source by its span, which checks the offsets and not just
      // the code. In the text with carriage returns, "`define A 1" fills offsets 0 to 10 and the
      // line break 11 and 12, so the use of A must span 13 to 15, end exclusive, without the
      // following carriage return. For `MAKE_UNIT(top) the span stops before the arguments.
      if (d.code == "PREPROCESS_PENDING")
        pending.emplace_back(std::string(c.text).substr(d.span.start, d.span.end - d.span.start));
      no_module = no_module || d.code == "NO_MODULE";
    }
    EXPECT_EQ(pending, c.pending) << c.text;
    EXPECT_EQ(no_module, c.no_module) << c.text;
  }
}

// Labelled generate blocks, written without the generate keyword: the label names the block,
// and what the block declares is read as a declaration, not as an instance of the label.
TEST(SyntaxOutlineUnits, GenerateBlockLabelsLeaveTheModuleWhole) {
  // Covers a label after begin, a label repeated after end, and an else branch following a block's
  // end. The first item inside the wide block is a declaration, so a reader that took the label as
  // the start of an item would misread "wide logic [1:0] t".
  const std::string text = R"(module gen #(parameter int W = 2, parameter bit FAST = 1)
    (input logic clk, input logic [W-1:0] d, output logic q);
  if (W > 1) begin : wide
    logic [1:0] t;
    if (FAST) begin : fast
      assign t = {clk, d[0]};
    end else begin : slow
      always_ff @(posedge clk) t <= d[1:0];
    end : slow
    assign q = t[0];
  end else begin : narrow
    assign q = clk;
  end
endmodule
)";
  const model::SyntaxGraph graph = outline(text, Language::sv);
  EXPECT_EQ(codes(graph), std::vector<std::string>{});
  // A fatal check, because the code below indexes the first module and would read past an empty
  // vector. The check on the optional interface further down is fatal for the same reason.
  ASSERT_EQ(graph.modules.size(), 1u);
  const model::Module& m = graph.modules[0];
  EXPECT_TRUE(m.complete);
  ASSERT_TRUE(m.interface.has_value());
  EXPECT_TRUE(m.interface->complete);
  // The ports are clk, d and q; the two parameters in the header are not counted among them.
  ASSERT_EQ(m.interface->ports.size(), 3u);
  bool declares_t = false;
  // The signal t is declared inside a generate block, yet it is looked up in the module's own
  // declaration list, since declarations in nested blocks are collected there too.
  for (const model::Declaration& d : m.declarations) declares_t = declares_t || d.name == "t";
  EXPECT_TRUE(declares_t);
}

// Modules written with the generate keywords: the region's items are read as the body's, in
// for-, if- and case-generate constructs, named and unnamed, nested.
TEST(SyntaxOutlineUnits, GenerateRegionsAreReadAsTheBody) {
  struct Case {
    const char* text;
    // Each region is listed once as written, with no elaboration. The loop over N = 4 lanes yields
    // a single always_ff region, and both if and case constructs contribute the regions of every
    // branch, whatever the parameter defaults select. The number in a name is the region's
    // one-based position among the module's regions, so an always block following one assign is
    // "always 2".
    std::vector<std::string> regions;  // names, in order
  };
  // Between them the rows place the genvar before the region, inside it and in the loop header,
  // and use branches with and without begin. In the case construct, the colon after "2, 3" ends a
  // choice while the one after begin introduces a label, and the two must not be confused.
  const std::vector<Case> cases = {
      {R"(module lanes #(parameter int N = 4)
    (input logic clk, input logic [N-1:0] d, output logic [N-1:0] q);
  genvar i;
  generate
    for (i = 0; i < N; i = i + 1) begin : lane
      always_ff @(posedge clk) q[i] <= d[i];
    end
  endgenerate
endmodule
)",
       {"always_ff 1"}},
      {R"(module chain #(parameter int N = 3) (input logic clk, input logic d, output logic q);
  logic [N:0] s;
  assign s[0] = d;
  generate
    for (genvar i = 0; i < N; i++) begin : stage
      dff u_dff (.clk(clk), .d(s[i]), .q(s[i+1]));
    end : stage
  endgenerate
  assign q = s[N];
endmodule
)",
       {"assign s[0]", "u_dff", "assign q"}},
      {R"(module pick #(parameter int MODE = 0) (input logic a, input logic b, output logic y);
  generate
    if (MODE == 0) begin
      assign y = a & b;
    end else if (MODE == 1) begin : orr
      assign y = a | b;
    end else
      assign y = a ^ b;
  endgenerate
endmodule
)",
       {"assign y", "assign y", "assign y"}},
      {R"(module parity #(parameter int W = 8) (input logic [W-1:0] d, output logic p);
  generate
    case (W)
      1: begin : one
        assign p = d[0];
      end
      2, 3: assign p = ^d[1:0];
      default: begin : wide
        (* keep *) logic t;
        assign t = ^d;
        assign p = t;
      end
    endcase
  endgenerate
endmodule
)",
       {"assign p", "assign p", "assign t", "assign p"}},
      {R"(module banks #(parameter int BANKS = 2, parameter bit REG = 1)
    (input wire clk, input wire [8*BANKS-1:0] d, output reg [8*BANKS-1:0] q);
  generate
    genvar b;
    for (b = 0; b < BANKS; b = b + 1) begin : bank
      if (REG) begin : registered
        wire [7:0] next;
        assign next = d[8*b +: 8];
        always @(posedge clk) q[8*b +: 8] <= next;
      end else begin : direct
        always @* q[8*b +: 8] = d[8*b +: 8];
      end
    end
  endgenerate
endmodule
)",
       {"assign next", "always 2", "always 3"}},
      // "end if (" and "end case (": a block's end, then the next construct.
      {R"(module mirror #(parameter int N = 2, parameter int MODE = 1)
    (input logic [N-1:0] d, output logic [N-1:0] q, output logic p);
  generate
    for (genvar j = 0; j < N; j++) begin : g_bit
      assign q[j] = d[N-1-j];
    end
    if (MODE > 0) begin : g_all
      assign p = &d;
    end
    case (MODE)
      0: assign p = |d;
    endcase
  endgenerate
endmodule
)",
       {"assign q[j]", "assign p", "assign p"}},
  };
  for (const Case& c : cases) {
    const model::SyntaxGraph graph = outline(c.text, Language::sv);
    EXPECT_EQ(codes(graph), std::vector<std::string>{}) << c.text;
    // Fatal, so a wrong unit count ends the whole test at this row instead of letting the next
    // line index a module that may not exist.
    ASSERT_EQ(graph.modules.size(), 1u) << c.text;
    const model::Module& m = graph.modules[0];
    EXPECT_TRUE(m.complete) << c.text;
    ASSERT_TRUE(m.interface.has_value()) << c.text;
    EXPECT_TRUE(m.interface->complete) << c.text;
    std::vector<std::string> names;
    // The names are collected in graph order, which must match the order of the source text; two
    // branches that assign the same target each keep their own entry.
    for (const model::Region& r : m.regions) names.push_back(r.name);
    EXPECT_EQ(names, c.regions) << c.text;
  }
}

TEST(SyntaxOutlineUnits, SpansOfDiagnostics) {
  const std::string comments = "// only a comment\n";
  const model::SyntaxGraph none = outline(comments, Language::sv);
  ASSERT_EQ(none.diagnostics.size(), 1u);
  EXPECT_EQ(none.diagnostics[0].severity, "warning");
  // With no unit to point at, the warning spans the whole text, trailing newline included, which
  // is offsets 0 to 18 here.
  EXPECT_EQ(none.diagnostics[0].span, (source::Span{0, comments.size()}));

  // The keyword through the token after it; the keyword alone when nothing follows it.
  const model::SyntaxGraph of = outline("architecture of e is begin end;", Language::vhdl);
  // The architecture name is missing, so the token after the keyword is "of": 12 characters, a
  // space and 2 more end at offset 15. The unit still takes its name from the entity, e, and its
  // architecture field stays empty.
  EXPECT_EQ(of.diagnostics[0].span, (source::Span{0, 15}));
  EXPECT_EQ(of.modules[0].name, "e");
  EXPECT_FALSE(of.modules[0].architecture.has_value());
  const model::SyntaxGraph last = outline("  architecture", Language::vhdl);
  // Two leading blanks plus the 12 characters of the keyword give 2 to 14. With no entity name to
  // use either, the unit receives a placeholder name.
  EXPECT_EQ(last.diagnostics[0].span, (source::Span{2, 14}));
  EXPECT_EQ(last.modules[0].name, "(incomplete module)");

  const model::SyntaxGraph open = outline("module m; wire a;", Language::sv);
  // An unclosed module extends to the end of the text, and the missing-end diagnostic covers that
  // same range, 0 to 17.
  EXPECT_EQ(open.diagnostics[0].span, open.modules[0].span);
  EXPECT_EQ(open.modules[0].span, (source::Span{0, 17}));

  const model::SyntaxGraph task =
      outline("module m; task t; x = 1; endtask assign y = 1; endmodule", Language::sv);
  // The assignment inside the closed task is not a region of the module, while the one after
  // endtask is, so exactly one region remains.
  EXPECT_TRUE(task.diagnostics.empty());
  ASSERT_EQ(task.modules[0].regions.size(), 1u);
  EXPECT_EQ(task.modules[0].regions[0].name, "assign y");
  const model::SyntaxGraph prototypes = outline(
      "module m; import \"DPI-C\" pure function int f(int a); always_comb y = f(a); "
      "function int g(int a); return a; endfunction assign z = g(y); endmodule",
      Language::sv);
  // The imported prototype has no endfunction. If it were treated as an open body, it would take
  // the always_comb with it up to the endfunction of g, and one region would be lost. The return
  // inside g adds no region.
  ASSERT_EQ(prototypes.modules[0].regions.size(), 2u);
  EXPECT_EQ(prototypes.modules[0].regions[0].name, "always_comb 1");
  const model::SyntaxGraph open_class =
      outline("module m; class c; int x; assign y = 1; endmodule", Language::sv);
  // The message is compared word for word, so rewording it in the parser means changing this line
  // too. The class has no endclass and swallows the assign after it, which is why no region is
  // left.
  EXPECT_EQ(open_class.diagnostics[0].message,
            "class analysis is not implemented; this module's projection is partial");
  EXPECT_TRUE(open_class.modules[0].regions.empty());
}

TEST(SyntaxOutlineUnits, Regions) {
  struct Case {
    const char* text;
    Language language;
    std::vector<std::string> names;
    // The sensitivity as written in the source: the event control with its @ in SystemVerilog, the
    // parenthesised list in VHDL. It is empty when the first region is an assignment.
    std::string context;  // of the first region
  };
  // Names follow a fixed preference: a label if there is one, then "assign" with the target for an
  // assignment, otherwise the keyword with the region's position. A record field is named by its
  // record, so "r.f <= a" becomes "assign r", and it is fourth in its row, which makes the
  // unlabelled process after it "process 5". An unlabelled postponed process is named without the
  // word postponed.
  const std::vector<Case> cases = {
      {"module m; always @(posedge clk) q <= d; endmodule", Language::sv, {"always 1"},
       "@(posedge clk)"},
      {"module m; always @* q = d; always_ff @(posedge c) r <= q; endmodule", Language::sv,
       {"always 1", "always_ff 2"}, "@*"},
      {"module m; assign a = b; initial x = 0; endmodule", Language::sv,
       {"assign a", "initial 2"}, ""},
      {"architecture rtl of e is begin p1 : process (clk) begin q <= d; end process; "
       "process begin end process; x <= y; end;",
       Language::vhdl, {"p1", "process 2", "assign x"}, "(clk)"},
      // Labelled concurrent assignments of each form are named by their labels; the
      // numbered process after them still counts them.
      {"architecture rtl of e is begin y_drv : y <= a; nx_sel : with st select ph_nx <= a "
       "when s0, b when others; w_c : w <= a when c = '1' else b; r.f <= a; "
       "process begin end process; end;",
       Language::vhdl, {"y_drv", "nx_sel", "w_c", "assign r", "process 5"}, ""},
      // A postponed process keeps its label.
      {"architecture rtl of e is begin chk : postponed process (clk) begin q <= d; "
       "end process; postponed process begin end process; end;",
       Language::vhdl, {"chk", "process 2"}, "(clk)"},
  };
  for (const Case& c : cases) {
    const model::SyntaxGraph graph = outline(c.text, c.language);
    ASSERT_EQ(graph.modules.size(), 1u) << c.text;
    std::vector<std::string> names;
    for (const model::Region& region : graph.modules[0].regions) names.push_back(region.name);
    EXPECT_EQ(names, c.names) << c.text;
    // The first region is indexed directly, so a new row needs at least one expected name.
    EXPECT_EQ(graph.modules[0].regions[0].context, c.context) << c.text;
    EXPECT_TRUE(graph.diagnostics.empty()) << c.text;
  }
}

TEST(SyntaxOutlineUnits, ProcessAndUnitRecords) {
  const std::string text = "module m(input a, output q); always @(posedge clk) q <= d; endmodule";
  const model::SyntaxGraph graph = outline(text, Language::sv);
  const model::Module& module = graph.modules[0];
  // The text starts at the module keyword and ends with endmodule, so the unit's span equals the
  // full text.
  EXPECT_EQ(module.span, (source::Span{0, text.size()}));
  ASSERT_TRUE(module.interface.has_value());
  EXPECT_EQ(module.interface->ports.size(), 2u);
  // Ports declared in the header also appear as declarations, in header order, which is why this
  // module without body declarations has two.
  ASSERT_EQ(module.declarations.size(), 2u);
  EXPECT_EQ(module.declarations[1].direction, "output");
  const model::Region& process = module.regions[0];
  // For this process without begin and end, the span runs through the semicolon of its single
  // statement.
  EXPECT_EQ(text.substr(process.span.start, process.span.end - process.span.start),
            "always @(posedge clk) q <= d;");
  ASSERT_EQ(process.assignments.size(), 1u);
  EXPECT_EQ(process.assignments[0].target, "q");
  EXPECT_EQ(graph.parsed_regions, 1u);

  // A continuous assignment of a list: one assignment per target, split at the commas outside
  // brackets, each with the statement's delay.
  const model::SyntaxGraph list = outline(
      "module m; assign #1 {x, y} = {a, b}, z = c ? f(a, b) : '{1, 2}, w = d[1:0]; endmodule",
      Language::sv);
  // The three assignments share one statement and therefore form one region, not three.
  ASSERT_EQ(list.modules[0].regions.size(), 1u);
  const model::Region& listed = list.modules[0].regions[0];
  EXPECT_TRUE(listed.complete);
  std::vector<std::string> lines;
  // Each assignment is rendered as one line, with the delay appended when there is exactly one. A
  // lost or duplicated delay would drop the " #1" and fail the comparison. The commas in {x, y},
  // f(a, b) and '{1, 2} must not split the list, so it yields three lines.
  for (const model::Assignment& a : listed.assignments)
    lines.push_back(a.target + " = " + a.value + (a.delays.size() == 1 ? " #" + a.delays[0].value : ""));
  EXPECT_EQ(lines, (std::vector<std::string>{"{x, y} = {a, b} #1",
                                             "z = c ? f(a, b) : '{1, 2} #1", "w = d[1:0] #1"}));

  const std::string vhdl =
      "entity e is port (clk : in bit; q : out bit); end entity e;\n"
      "architecture rtl of e is type st is (idle, run); signal s : st; begin\n"
      "p : process (clk) begin if clk = '1' then q <= '1'; end if; end process p;\nend rtl;";
  const model::SyntaxGraph g = outline(vhdl, Language::vhdl);
  // The entity and its architecture are separate units in source order. The port list belongs to
  // the entity's unit, so the architecture's unit has no interface.
  ASSERT_EQ(g.modules.size(), 2u);
  EXPECT_EQ(g.modules[0].interface->ports.size(), 2u);
  EXPECT_FALSE(g.modules[1].interface.has_value());
  EXPECT_EQ(g.modules[1].architecture->name, "rtl");
  // The states come from the literals of the enumerated type, in the order they are declared.
  EXPECT_EQ(g.modules[1].states, (std::vector<std::string>{"idle", "run"}));
  const model::Region& p = g.modules[1].regions[0];
  // The span of a VHDL process leaves out the label before it and the closing name and semicolon,
  // unlike the SystemVerilog process above, whose semicolon is included.
  EXPECT_EQ(vhdl.substr(p.span.start, p.span.end - p.span.start),
            "process (clk) begin if clk = '1' then q <= '1'; end if; end process");
  EXPECT_TRUE(p.complete);
  // The assignment carries the text of the if condition that encloses it, without the if and then
  // keywords.
  EXPECT_EQ(p.assignments[0].guards, (std::vector<std::string>{"clk = '1'"}));
}

TEST(SyntaxOutlineUnits, TypedefsAndDeclarations) {
  const model::SyntaxGraph graph = outline(
      "module m; typedef enum logic [1:0] {IDLE, RUN = 2} st_t; typedef logic [3:0] nib; "
      "st_t s; nib n; endmodule",
      Language::sv);
  const model::Module& module = graph.modules[0];
  // The explicit encoding in "RUN = 2" is not part of the state's name.
  EXPECT_EQ(module.states, (std::vector<std::string>{"IDLE", "RUN"}));
  std::vector<std::string> names;
  for (const model::Declaration& d : module.declarations) names.push_back(d.name);
  // Enum literals are recorded as declarations ahead of the signals because their typedef comes
  // first. The type names st_t and nib are absent, while s and n, declared with those types, are
  // recognised as declarations and not as malformed instances.
  EXPECT_EQ(names, (std::vector<std::string>{"IDLE", "RUN", "s", "n"}));
  EXPECT_TRUE(graph.diagnostics.empty());
}

}  // namespace
}  // namespace hdl_engine
