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

namespace hdl_engine::editor_assistance {
namespace {

using lexer::Language;

Document derived(const std::string& text, Language language) {
  Document document = Document::create(text, language);
  document.set_name("d");
  EXPECT_TRUE(document.finish().ok());
  return document;
}

Assistance assistance_of(const Document& document) {
  return *document.snapshot().assistance;
}

std::vector<std::string> labels(const Issue& issue) {
  std::vector<std::string> out;
  for (const Correction& c : issue.corrections) out.push_back(c.label);
  return out;
}

std::string slice(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

TEST(Assistance, BindingsAndAssistanceFromStageThree) {
  const std::string text = "module m(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
  Document document = Document::create(text, Language::sv);
  for (int stage = 0; stage <= 4; ++stage) {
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
    EXPECT_EQ(back.value().find("bindings")->is_object(), stage >= 3) << stage;
    EXPECT_EQ(back.value().find("assistance")->is_object(), stage >= 3) << stage;
    EXPECT_EQ(written, json::to_string(snapshot.to_value())) << stage;
  }
  const Assistance assistance = assistance_of(document);
  EXPECT_TRUE(assistance.issues.empty());
  // a and y: each declared once and used once, in span order.
  ASSERT_EQ(assistance.symbols.size(), 4u);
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
    const char* anchor;      // the issue's text
    const char* label;       // its one correction; "" for none
    const char* edit_text;
  };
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
  EXPECT_EQ(assistance.issues[1].severity, "warning");
}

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
  index.declarations[1].references.push_back({{6, 8}, bindings::Access::read, {}, {}, {}});
  const Assistance assistance = inspect({}, Language::sv, {}, index);
  ASSERT_EQ(assistance.symbols.size(), 3u);
  EXPECT_EQ(assistance.symbols[0].name, "first");
  EXPECT_TRUE(assistance.symbols[0].declaration);
  EXPECT_EQ(assistance.symbols[1].span, (source::Span{6, 8}));
  EXPECT_EQ(assistance.symbols[2].span, (source::Span{10, 12}));
  EXPECT_EQ(assistance.symbols[2].name, "second");
}

std::vector<const Issue*> unresolved(const Assistance& assistance) {
  std::vector<const Issue*> out;
  for (const Issue& issue : assistance.issues)
    if (issue.code == "UNRESOLVED_NAME") out.push_back(&issue);
  return out;
}

TEST(Assistance, UnresolvedNames) {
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
}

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
  const Row rows[] = {
      {"", "", 0},         {"cnt", "cnt1", 1},        {"cnt", "count", 2},
      {"kitten", "sitting", 3}, {"abc", "", 3},       {"", "ab", 2},
      {"\xC3\xA9t\xC3\xA9", "ete", 2},  // two-byte letters count once each
      {"flaw", "lawn", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(distance(row.a, row.b), row.d) << row.a << " / " << row.b;
    EXPECT_EQ(distance(row.b, row.a), row.d) << row.b << " / " << row.a;
  }
}

}  // namespace
}  // namespace hdl_engine::editor_assistance
