// Editor assistance of derived documents: which diagnostics become issues, their quick fixes,
// the corrections offered for unresolved names, symbol marks and the edit distance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/editor_assistance/symbols_and_issues.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/tests/edit_steps.hpp"

namespace hdl_engine::editor_assistance {
namespace {

using lexer::Language;

// Runs finish on a new document under the fixed name "d". Symbols depend on the document that
// holds a declaration, so two documents are comparable only under one name; the fresh documents
// further down get the same name by hand. A failed finish is recorded by EXPECT_TRUE, but the
// document is returned all the same.
Document derived(const std::string& text, Language language) {
  Document document = Document::create(text, language);
  document.set_name("d");
  EXPECT_TRUE(document.finish().ok());
  return document;
}

// Dereferences the snapshot's pointer without a test, so the document must have reached stage 3;
// at stages 0 to 2 the pointer is null. The result is a copy, which stays valid after the
// temporary snapshot is gone.
Assistance assistance_of(const Document& document) {
  return *document.snapshot().assistance;
}

// Keeps the order of the corrections, so comparing labels also checks how they are ranked and
// where the list is cut.
std::vector<std::string> labels(const Issue& issue) {
  std::vector<std::string> out;
  for (const Correction& c : issue.corrections) out.push_back(c.label);
  return out;
}

// Spans are half-open byte ranges while substr takes a length: {10, 12} becomes substr(10, 2). A
// start beyond the text would throw std::out_of_range.
std::string slice(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// Follows one document from creation to stage 4. At each stage it compares the snapshot's
// pointers, the JSON read back and the two ways of writing that JSON, so a part that appears too
// early or too late fails with the stage number in the message.
TEST(Assistance, BindingsAndAssistanceFromStageThree) {
  const std::string text = "module m(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
  Document document = Document::create(text, Language::sv);
  for (int stage = 0; stage <= 4; ++stage) {
    // Stage 0 is the document just created, so the first round derives nothing. Each later call
    // must advance by exactly one stage, and as the text is not edited the revision passed stays
    // 0.
    if (stage > 0) {
      ASSERT_EQ(document.derive(0).value(), stage);
    }
    const Snapshot snapshot = document.snapshot();
    EXPECT_EQ(snapshot.bindings != nullptr, stage >= 3) << stage;
    EXPECT_EQ(snapshot.assistance != nullptr, stage >= 3) << stage;
    std::string written;
    snapshot.write_json(written);
    auto back = json::parse(written);
    ASSERT_TRUE(back.ok());
    // The result of find is dereferenced at each stage, so both keys must be present from stage 0
    // on, holding something other than an object until stage 3.
    EXPECT_EQ(back.value().find("bindings")->is_object(), stage >= 3) << stage;
    EXPECT_EQ(back.value().find("assistance")->is_object(), stage >= 3) << stage;
    EXPECT_EQ(written, json::to_string(snapshot.to_value())) << stage;
  }
  const Assistance assistance = assistance_of(document);
  EXPECT_TRUE(assistance.issues.empty());
  // a and y: each declared once and used once, in span order.
  ASSERT_EQ(assistance.symbols.size(), 4u);
  // Span order gives a and y in the port list, then y and a in the assignment. Index 0 is
  // therefore the declaration of a, and index 2 the use of y left of the equals sign.
  EXPECT_EQ(slice(text, assistance.symbols[0].span), "a");
  EXPECT_TRUE(assistance.symbols[0].declaration);
  EXPECT_EQ(assistance.symbols[0].kind, "port");
  EXPECT_EQ(slice(text, assistance.symbols[2].span), "y");
  EXPECT_FALSE(assistance.symbols[2].declaration);
}

TEST(Assistance, MissingEndAndSemicolons) {
  struct Row {
    const char* what;
    Language language;
    std::string text;
    const char* code;        // of the one issue expected; "" for none
    // A null pointer leaves the span unchecked, which differs from the empty string used elsewhere
    // in the row for "none".
    const char* anchor;      // the issue's text
    const char* label;       // its one correction; "" for none
    const char* edit_text;
  };
  // The first two rows differ in their line ends, and the inserted text has to follow the
  // document's own. In the last row the unfinished assignment is followed by another assign rather
  // than by an end, and there no semicolon issue is expected.
  const std::vector<Row> rows = {
      {"endmodule after the last token, CR LF", Language::sv,
       "module m(input logic a, output logic y);\r\n  assign y = a;\r\n", "SYNTAX_MODULE_END",
       ";", "Add endmodule", "\r\nendmodule"},
      {"endmodule, LF", Language::sv, "module m(input logic a, output logic y);\n  assign y = a;\n",
       "SYNTAX_MODULE_END", ";", "Add endmodule", "\nendmodule"},
      {"VHDL: no endmodule", Language::vhdl,
       "entity m is port (a : in bit; y : out bit); end m;\narchitecture rtl of m is begin\n"
       "  y <= a;\n",
       "SYNTAX_MODULE_END", nullptr, "", ""},
      {"assignment before endmodule", Language::sv,
       "module m(input logic a, output logic y);\n  assign y = a\nendmodule\n", "ASSIGN_SEMICOLON",
       "a", "Insert ;", ";"},
      {"VHDL concurrent assignment before end", Language::vhdl,
       "entity m is port (a : in bit; y : out bit); end m;\narchitecture rtl of m is begin\n"
       "  y <= a\nend rtl;\n",
       "ASSIGN_SEMICOLON", "a", "Insert ;", ";"},
      {"assignment before another statement", Language::sv,
       "module m(input logic a, output logic y, output logic z);\n  assign y = a\n"
       "  assign z = a;\nendmodule\n",
       "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Document document = derived(row.text, row.language);
    // Copies are collected because the Assistance is a temporary that ends with the loop. Other
    // codes are left out, so a row says nothing about what else its broken text may report.
    std::vector<Issue> issues;
    for (const Issue& issue : assistance_of(document).issues)
      if (issue.code == "SYNTAX_MODULE_END" || issue.code == "ASSIGN_SEMICOLON")
        issues.push_back(issue);
    if (!*row.code) {
      EXPECT_TRUE(issues.empty());
      continue;
    }
    ASSERT_EQ(issues.size(), 1u);
    const Issue& issue = issues[0];
    EXPECT_EQ(issue.code, row.code);
    EXPECT_EQ(issue.severity, "error");
    EXPECT_EQ(issue.declare, std::nullopt);
    if (row.anchor) {
      EXPECT_EQ(slice(row.text, issue.span), row.anchor);
    }
    if (!*row.label) {
      EXPECT_TRUE(issue.corrections.empty());
      continue;
    }
    ASSERT_EQ(issue.corrections.size(), 1u);
    EXPECT_EQ(issue.corrections[0].label, row.label);
    ASSERT_EQ(issue.corrections[0].edits.size(), 1u);
    const presentation::SourceEdit& edit = issue.corrections[0].edits[0];
    // Both fixes insert: the edit's span is empty and sits at the end of the anchor. In the first
    // row "\r\nendmodule" goes right after the last ";", ahead of the line end already there, so
    // the text then ends in ";\r\nendmodule\r\n".
    EXPECT_EQ(edit.span, (source::Span{issue.span.end, issue.span.end}));
    EXPECT_EQ(edit.text, row.edit_text);
    if (std::string(row.code) == "ASSIGN_SEMICOLON") {
      EXPECT_EQ(issue.message, "Assignment needs a semicolon");
    }
  }
}

// Issues straight from an outline put together by hand: a warning gives none, the pending
// preprocessing one does whatever its severity, and the order is the diagnostics' order.
TEST(Assistance, WhichDiagnosticsBecomeIssues) {
  const auto text = std::make_shared<const std::string>("module m;\nendmodule\n");
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  model::SyntaxGraph outline;
  // The spans do not ascend, {7, 8} coming before {0, 1}, so a result sorted by position would
  // differ from the expected one. The last entry has the code of an unresolved name but a message
  // without the usual "Unresolved signal or state: " start, and it is expected to give no issue.
  outline.diagnostics = {
      model::warning("FSM_STATE_ENCODING", "No encoding", {0, 6}),
      model::diagnostic("SYNTAX_PROCESS", "Broken", {7, 8}),
      model::warning("PREPROCESS_PENDING", "Pending", {0, 1}),
      model::diagnostic("LAYOUT", "Later", {2, 3}),
      model::diagnostic("UNRESOLVED_NAME", "No prefix here", {0, 6}),
  };
  bindings::Index index;
  const Assistance assistance = inspect(tokens, Language::sv, outline, index);
  std::vector<std::string> codes;
  for (const Issue& issue : assistance.issues) codes.push_back(issue.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"SYNTAX_PROCESS", "PREPROCESS_PENDING", "LAYOUT"}));
  // The pending preprocessing keeps its own severity; becoming an issue does not raise it to an
  // error.
  EXPECT_EQ(assistance.issues[1].severity, "warning");
}

// The index is filled by hand so that two declarations claim the span {10, 12}, something ordinary
// source text would hardly give. Tokens and outline stay empty, which leaves the index as the one
// source of symbols.
TEST(Assistance, TwoReferencesAtOneSpanLeaveTheLaterSymbol) {
  bindings::Index index;
  index.document = "d";
  index.declarations.resize(2);
  index.declarations[0].name = "first";
  index.declarations[0].kind = "signal";
  index.declarations[0].declaration_document = "d";
  index.declarations[0].declaration = {0, 5};
  index.declarations[0].references.push_back({{10, 12}, bindings::Access::read, {}, {}, {}});
  index.declarations[1].name = "second";
  index.declarations[1].kind = "port";
  index.declarations[1].declaration_document = "other";  // not marked here
  index.declarations[1].declaration = {0, 5};
  index.declarations[1].references.push_back({{10, 12}, bindings::Access::read, {}, {}, {}});
  // Added after {10, 12} although it lies before it, so the expected order 0, 6, 10 shows that
  // symbols are sorted by span and not left in the order of the index.
  index.declarations[1].references.push_back({{6, 8}, bindings::Access::read, {}, {}, {}});
  const Assistance assistance = inspect({}, Language::sv, {}, index);
  // Two declarations and three references make five candidates. The declaration in "other" drops
  // out, and the two references at {10, 12} count as one, which leaves three.
  ASSERT_EQ(assistance.symbols.size(), 3u);
  EXPECT_EQ(assistance.symbols[0].name, "first");
  EXPECT_TRUE(assistance.symbols[0].declaration);
  EXPECT_EQ(assistance.symbols[1].span, (source::Span{6, 8}));
  EXPECT_EQ(assistance.symbols[2].span, (source::Span{10, 12}));
  EXPECT_EQ(assistance.symbols[2].name, "second");
}

// The pointers lead into the issues of the argument, so the caller must keep that Assistance in a
// named variable for as long as they are used. Passing the result of assistance_of directly would
// leave them dangling.
std::vector<const Issue*> unresolved(const Assistance& assistance) {
  std::vector<const Issue*> out;
  for (const Issue& issue : assistance.issues)
    if (issue.code == "UNRESOLVED_NAME") out.push_back(&issue);
  return out;
}

TEST(Assistance, UnresolvedNames) {
  // Six names, cnt1 to cnt6, lie one edit from cnt, and count lies two away. They are spread over
  // inputs, a constant, signals and an output, so reading cnt and assigning it lead to different
  // lists: the fourth assignment's target may become a signal or an output, with y last at three
  // edits.
  const std::string text =
      "module m(input logic cnt1, input logic cnt2, output logic count, output logic y);\n"
      "  localparam int cnt3 = 1;\n"
      "  logic cnt4, cnt5, cnt6;\n"
      "  assign y = cnt & cnt;\n"
      "  assign cnt = y;\n"
      "  assign y = s.cnt + p::cnt;\n"
      "endmodule\n";
  Document document = derived(text, Language::sv);
  const Assistance all = assistance_of(document);
  const auto issues = unresolved(all);
  // Twice in one statement gives two issues; after "." and "::" none, and a package prefix
  // is never unresolved here.
  ASSERT_EQ(issues.size(), 3u + 1u);  // the two cnt, the assigned cnt, then s
  // The two operands are three letters each with three characters between them, hence the offsets
  // 0 to 3 and 6 to 9 from the start of the match.
  const std::size_t read = text.find("cnt & cnt");
  EXPECT_EQ(issues[0]->span, (source::Span{read, read + 3}));
  EXPECT_EQ(issues[1]->span, (source::Span{read + 6, read + 9}));
  EXPECT_EQ(issues[0]->declare, "cnt");
  EXPECT_EQ(issues[0]->message, "Unresolved signal or state: cnt");
  // Distance 1 before 2, ties by name; five at most.
  EXPECT_EQ(labels(*issues[0]),
            (std::vector<std::string>{"Use cnt1 \xC2\xB7 input", "Use cnt2 \xC2\xB7 input",
                                      "Use cnt3 \xC2\xB7 constant", "Use cnt4 \xC2\xB7 signal",
                                      "Use cnt5 \xC2\xB7 signal"}));
  // A correction replaces the name, so its edit covers the whole issue span, unlike the empty span
  // of an inserted semicolon. In the list above, cnt6 is as near as the others but falls to the
  // limit of five.
  ASSERT_EQ(issues[0]->corrections[0].edits.size(), 1u);
  EXPECT_EQ(issues[0]->corrections[0].edits[0].span, issues[0]->span);
  EXPECT_EQ(issues[0]->corrections[0].edits[0].text, "cnt1");
  // Assigned: no constant, no input.
  EXPECT_EQ(labels(*issues[2]),
            (std::vector<std::string>{"Use cnt4 \xC2\xB7 signal", "Use cnt5 \xC2\xB7 signal",
                                      "Use cnt6 \xC2\xB7 signal", "Use count \xC2\xB7 output",
                                      "Use y \xC2\xB7 output"}));

  // Three near names, offered nearest first, then by name: cnt1, cnt2, count.
  Document three = derived(
      "module m(input logic cnt1, input logic cnt2, output logic count, output logic result);\n"
      "  assign result = cnt;\nendmodule\n",
      Language::sv);
  const Assistance of_three = assistance_of(three);
  const auto few = unresolved(of_three);
  // The output result is too far from cnt to be offered, so the list may also stay shorter than
  // five.
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(labels(*few[0]),
            (std::vector<std::string>{"Use cnt1 \xC2\xB7 input", "Use cnt2 \xC2\xB7 input",
                                      "Use count \xC2\xB7 output"}));

  // Case differs only: SystemVerilog keys differ, lower-cased they are equal.
  Document data = derived(
      "module m(input logic data, output logic y);\n  assign y = Data;\nendmodule\n", Language::sv);
  const Assistance of_data = assistance_of(data);
  const auto upper = unresolved(of_data);
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(labels(*upper[0]), std::vector<std::string>{"Use data \xC2\xB7 input"});

  // VHDL basic identifiers in any letter case are occurrences of the one name; an extended
  // identifier only as written.
  const std::string vhdl =
      "entity m is port (cnt1 : in bit; y : out bit); end m;\narchitecture rtl of m is begin\n"
      "  y <= Cnt or CNT or \\cnt\\ or cnt1;\nend rtl;\n";
  Document folded = derived(vhdl, Language::vhdl);
  const Assistance of_folded = assistance_of(folded);
  // The fourth operand, cnt1, is declared and so missing from the list. The backslash sorts before
  // the letter c, which puts the extended identifier first although it is written third; Cnt and
  // CNT share one name and follow in text order.
  std::vector<std::string> written;
  for (const Issue* issue : unresolved(of_folded)) written.push_back(slice(vhdl, issue->span));
  // In diagnostic order: the names sort with the extended one first.
  EXPECT_EQ(written, (std::vector<std::string>{"\\cnt\\", "Cnt", "CNT"}));
}

// Corrections carried from one revision to the next, per scope while its declared names stay,
// equal those a fresh document of the text offers, stage by stage, through edits that add,
// remove, rename and retype declarations in scope, type inside statements and move the scope.
TEST(Assistance, CorrectionsAfterEditsEqualAFreshDocuments) {
  // One edit: the first occurrence of find gives way to replace.
  struct Step {
    const char* find;
    const char* replace;
  };
  struct Case {
    Language language;
    const char* text;
    // The steps build on each other, so their order matters. The second adds a declaration of
    // cnt_q that the fifth takes out again, and each find must match the text as the steps before
    // it left it.
    std::vector<Step> steps;
  };
  // Both texts use names that are declared nowhere, such as cnt_q, count_dd, rd_dat and bsy, each
  // close to a declared one. The steps move that border: renaming DEPTH to DEPTHS resolves the use
  // of DEPTHS, and turning busy into an input changes what may be offered for the assigned bsy.
  const Case cases[] = {
      {Language::sv,
       R"(module core_ctl #(parameter int DEPTH = 8) (
  input  logic       clk,
  input  logic       rst_n,
  input  logic [7:0] rd_data,
  output logic [7:0] wr_data,
  output logic       busy
);
  typedef enum logic [1:0] {IDLE, LOAD, DRAIN} state_t;
  state_t state_q, state_d;
  logic [7:0] count_q, count_d;
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      state_q <= IDLE;
      cnt_q <= '0;
    end else begin
      state_q <= state_d;
      count_q <= count_dd;
    end
  end
  always_comb begin
    state_d = state_q;
    unique case (state_q)
      IDLE: if (rd_dat != 0) state_d = LOAD;
      LOAD: state_d = DRAIN;
      default: state_d = IDL;
    endcase
  end
  assign wr_data = count_q + DEPTHS;
  assign bsy = state_q != IDLE;
endmodule
)",
       {{"state_d = DRAIN;", "state_d  = DRAIN;"},
        {"  logic [7:0] count_q, count_d;\n", "  logic [7:0] count_q, count_d;\n  logic [7:0] cnt_q;\n"},
        {"count_q, count_d;", "count_q, count_dx;"},
        {"output logic       busy", "input  logic       busy"},
        {"  logic [7:0] cnt_q;\n", ""},
        {"module core_ctl", "module spare(input logic bsy_i);\nendmodule\n\nmodule core_ctl"},
        {"parameter int DEPTH = 8", "parameter int DEPTHS = 8"},
        {"IDLE: if", "Idle: if"},
        {"state_t state_q, state_d;", "state_t state_q, state_dd;"}}},
      {Language::vhdl,
       R"(library ieee;
use ieee.std_logic_1164.all;

entity core_ctl is
  generic (DEPTH : natural := 8);
  port (clk, rst_n : in std_logic;
        rd_data : in std_logic_vector(7 downto 0);
        wr_data : out std_logic_vector(7 downto 0);
        busy : out std_logic);
end entity core_ctl;

architecture rtl of core_ctl is
  type state_t is (idle, load, drain);
  signal state_q, state_d : state_t;
  signal count_q, count_d : unsigned(7 downto 0);
begin
  regs : process (clk, rst_n)
  begin
    if rst_n = '0' then
      state_q <= idle;
      cnt_q <= (others => '0');
    elsif rising_edge(clk) then
      state_q <= state_d;
      count_q <= count_dd;
    end if;
  end process regs;

  next_state : process (state_q, rd_data)
  begin
    state_d <= state_q;
    case state_q is
      when idle => if rd_dat /= x"00" then state_d <= load; end if;
      when load => state_d <= drain;
      when others => state_d <= idl;
    end case;
  end process;

  wr_data <= std_logic_vector(count_q + DEPTHS);
  bsy <= '1' when state_q /= IDLE else '0';
end architecture rtl;
)",
       {{"state_d <= drain;", "state_d  <= drain;"},
        {"  signal count_q, count_d : unsigned(7 downto 0);\n",
         "  signal count_q, count_d : unsigned(7 downto 0);\n  signal cnt_q : unsigned(7 downto 0);\n"},
        {"count_q, count_d :", "count_q, count_dx :"},
        {"busy : out std_logic", "busy : in std_logic"},
        {"  signal cnt_q : unsigned(7 downto 0);\n", ""},
        {"entity core_ctl is", "entity spare is port (bsy_i : in std_logic); end entity;\n\nentity core_ctl is"},
        {"DEPTH : natural", "DEPTHS : natural"},
        {"when idle =>", "when IDLE =>"},
        {"signal state_q, state_d :", "signal state_q, state_dd :"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language == Language::sv ? "sv" : "vhdl");
    // Derived to the end before the first edit, so that there are corrections to carry over.
    Document carried = derived(c.text, c.language);
    std::size_t corrections = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.replace);
      // A find that does not match would leave the later steps working on another text than
      // intended, so the test stops here.
      ASSERT_TRUE(hdl_test::replace_first(carried, step.find, step.replace));
      Document fresh = Document::create(carried.graph().text(), c.language);
      fresh.set_name("d");
      for (int stage = 1; stage <= 4; ++stage) {
        // Both documents advance in step and are compared at equal stages. The carried one has to
        // name its current revision, while the fresh one has had no edits and stays at 0.
        ASSERT_TRUE(carried.derive(carried.revision()).ok());
        ASSERT_TRUE(fresh.derive(0).ok());
        // Before stage 3 there is no assistance to dereference.
        if (stage < 3) continue;
        const Assistance a = assistance_of(carried);
        const Assistance b = assistance_of(fresh);
        EXPECT_EQ(a, b) << "at stage " << stage;
        // Counted at stages 3 and 4 alike. Without this sum, two documents that offered nothing at
        // all would also compare equal and the test would prove little.
        for (const Issue* issue : unresolved(b)) corrections += issue->corrections.size();
      }
    }
    EXPECT_GT(corrections, 20u) << "the names written have declared names near them";
  }
}

// The attribute after the tick is misspelt, so it matches no declaration and no common attribute;
// even so it must not be taken for an unresolved signal.
TEST(Assistance, AttributeNamesAreNotReported) {
  const std::string text =
      "entity m is port (clk : in bit; y : out bit); end m;\narchitecture rtl of m is begin\n"
      "  process (clk) begin if clk'evnt then y <= '1'; end if; end process;\nend rtl;\n";
  Document document = derived(text, Language::vhdl);
  const Assistance all = assistance_of(document);
  for (const Issue* issue : unresolved(all))
    EXPECT_NE(slice(text, issue->span), "evnt");
}

TEST(Assistance, EditDistance) {
  struct Row {
    const char* a;
    const char* b;
    std::size_t d;
  };
  // kitten becomes sitting by two replacements and one added letter; flaw becomes lawn by dropping
  // f and adding n. In the accented row each letter takes two bytes, so counting bytes would give
  // 4 instead of 2.
  const Row rows[] = {
      {"", "", 0},         {"cnt", "cnt1", 1},        {"cnt", "count", 2},
      {"kitten", "sitting", 3}, {"abc", "", 3},       {"", "ab", 2},
      {"\xC3\xA9t\xC3\xA9", "ete", 2},  // two-byte letters count once each
      {"flaw", "lawn", 2},
  };
  for (const Row& row : rows) {
    // Each pair is measured both ways round, so the longer text comes first as well as second.
    EXPECT_EQ(distance(row.a, row.b), row.d) << row.a << " / " << row.b;
    EXPECT_EQ(distance(row.b, row.a), row.d) << row.b << " / " << row.a;
  }
}

}  // namespace
}  // namespace hdl_engine::editor_assistance
