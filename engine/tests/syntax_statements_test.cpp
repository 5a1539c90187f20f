// Statement readers of both languages: guards, delays, case branches, failures and depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/syntax_fixture.hpp"

namespace hdl_engine::syntax {
namespace {

using lexer::Language;
using testing::Parsed;
using Strings = std::vector<std::string>;

// Runs short SystemVerilog and VHDL texts through the statement readers and checks the
// assignments, case records and stopping index that come out. Most tests hand a text to one
// helper, which reads it from the first token to the last with no guards in force and copies the
// results out of the parser. Small formatters then turn guards and source spans back into text, so
// expectations read like code. The last test calls the parser directly, because it needs index
// ranges that the helper cannot express.
struct Read {
  std::vector<model::Assignment> assignments;
  std::vector<model::CaseStatement> cases;
  Step step;
  std::size_t count = 0;
};

// The parser is a reference into the local Parsed, which ends with this call, so whatever a test
// wants to look at has to be copied into the result here.
Read read(const std::string& text, Language language) {
  Parsed parsed(text, language);
  Parser& p = parsed.parser();
  Read out;
  // Kept so that a test can tell "stopped at the end" from "stopped early" by comparing it with
  // step.next once the parser is gone.
  out.count = p.count();
  if (language == Language::sv) {
    out.step = p.sv_statement(0, p.count(), {}, std::nullopt, std::nullopt, out.assignments, 0);
  } else {
    // The VHDL reader moves the index in place and returns just success, so both are folded into a
    // Step to match the other language. For "x <= 1;" the index goes from 0 to 4, one past the
    // semicolon.
    std::size_t index = 0;
    out.step.ok =
        p.vhdl_statements(index, p.count(), {}, std::nullopt, std::nullopt, out.assignments, 0);
    out.step.next = index;
  }
  out.cases = p.case_statements;
  return out;
}

// Spans are half-open byte offsets: in "if (rst) q <= 0;" the assignment is 9 to 15 and the
// semicolon sits at 15. A start past the end of the text makes substr throw, which fails the test
// instead of comparing rubbish.
std::string text_of(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// Each assignment as "target op value [guard; guard]".
Strings summary(const std::vector<model::Assignment>& assignments) {
  Strings out;
  for (const model::Assignment& a : assignments) {
    std::string line = a.target + " " + a.op + " " + a.value + " [";
    // The separator goes before every guard but the first, so two guards give "[a; b]" and none
    // gives "[]". Guards stay in recorded order, which makes the order part of the expectation.
    for (std::size_t i = 0; i < a.guards.size(); ++i) line += (i ? "; " : "") + a.guards[i];
    out.push_back(line + "]");
  }
  return out;
}

// Compares assignments in the order they are read, with the guards in force at each one. An else
// branch carries the negated condition, and an elsif carries the negation of the earlier
// conditions before its own.
TEST(SyntaxStatements, GuardsAndTexts) {
  struct Case {
    Language language;
    std::string text;
    Strings expected;
  };
  const Case cases[] = {
      {Language::sv, "if (a) x = 1; else x = 0;", {"x = 1 [a]", "x = 0 [!(a)]"}},
      {Language::sv,
       "begin : blk if (a) if (b) x <= 1; else x <= 2; end",
       {"x <= 1 [a; b]", "x <= 2 [a; !(b)]"}},
      {Language::sv, "a <= b <= c;", {"a <= b <= c []"}},
      {Language::sv, "q[0] = A /* kept */ +  B;", {"q[0] = A /* kept */ +  B []"}},
      {Language::vhdl,
       "if a then x <= 1; elsif b then x <= 2; else x <= 3; end if;",
       {"x <= 1 [a]", "x <= 2 [not (a); b]", "x <= 3 [not (a); not (b)]"}},
      {Language::vhdl,
       "IF En = '1' THEN v := v + 1; END IF; null; y <= v;",
       {"v := v + 1 [En = '1']", "y <= v []"}},
      // Qualifiers, attribute instances and system tasks add nothing; loop headers assign
      // nothing and their bodies keep the guards around them.
      {Language::sv,
       "begin unique case (s) 0: x = 1; endcase (* full_case *) priority if (a) x = 2; "
       "$display(\"x=%d\", x <= 2); $finish; end",
       {"x = 1 []", "x = 2 [a]"}},
      {Language::sv,
       "if (go) begin for (i = 0; i < 4; i = i + 1) if (k[i]) n = n + 1; "
       "while (n > 3) n = n - 1; repeat (2) forever begin m <= 1; break; end "
       "foreach (k[j]) continue; do m = 0; while (m != 0); end",
       {"n = n + 1 [go; k[i]]", "n = n - 1 [go]", "m <= 1 [go]", "m = 0 [go]"}},
      {Language::sv, "begin do <= di; do[0] = 1'b0; end", {"do <= di []", "do[0] = 1'b0 []"}},
      {Language::vhdl,
       "if go then bits : for i in 0 to 3 loop if k(i) = '1' then n := n + 1; end if; "
       "exit bits when n = 2; end loop bits; while n > 3 loop n := n - 1; end loop; "
       "loop next; end loop; end if;",
       {"n := n + 1 [go; k(i) = '1']", "n := n - 1 [go]"}},
      // Calls, checks and event controls assign nothing; their statements keep their guards.
      // Verilog may name a signal assert.
      {Language::sv,
       "begin show(a <= b); assert (a <= b) x = 1; else y = 2; @(posedge clk) z <= 3; "
       "wait (go) w = 4; fork v = 5; join_none assert = 6; -> done; ->> done; end",
       {"x = 1 [a <= b]", "y = 2 [!(a <= b)]", "z <= 3 []", "w = 4 []", "v = 5 []",
        "assert = 6 []"}},
      {Language::vhdl,
       "chk : assert a <= b report \"r\"; log_it(a <= b); lbl : x <= 1; "
       "with s select y <= a when '1', b when others; wait until go = '1'; "
       "case? s is when \"1-\" => z <= 1; when others => null; end case?;",
       // A selected assignment is the case over its selector: one assignment per arm.
       {"x <= 1 []", "y <= a []", "y <= b []", "z <= 1 [go = '1']"}},
      // What follows wait until c runs once c holds; a wait that may end on its timeout, or
      // the same wait again, adds nothing.
      {Language::vhdl,
       "wait until rising_edge(clk); if rst then q <= '0'; else loop wait until rising_edge(clk); "
       "q <= d; end loop; end if; wait until ack = '1' for 10 ns; r <= q;",
       {"q <= '0' [rising_edge(clk); rst]", "q <= d [rising_edge(clk); not (rst)]",
        "r <= q [rising_edge(clk)]"}},
      // Overrides and their release hold no assignment record; randcase items keep theirs, and
      // a randsequence is passed whole. Verilog may name a signal randcase.
      {Language::sv,
       "begin force a = b; release a; if (go) assign c = d; deassign c; "
       "randcase 1: x = 1; go: begin y = 2; end endcase randsequence (p) p : { z = 3; }; "
       "endsequence case (s) matches tagged Valid .n: u = n; endcase "
       "if (s matches tagged Valid .m) t = m; else t = 0; randcase = 7; w = 4; end",
       {"x = 1 []", "y = 2 []", "randcase = 7 []", "w = 4 []"}},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text, c.language);
    EXPECT_EQ(summary(r.assignments), c.expected) << c.text;
    EXPECT_TRUE(r.step.ok) << c.text;
    // Success alone would not show that trailing statements were read, so the reader must also
    // have consumed the last token.
    EXPECT_EQ(r.step.next, r.count) << c.text;
  }
}

// In this text the value is the single character at offset 14, so its span is 14 to 15 and shares
// its end with the assignment's span.
TEST(SyntaxStatements, AssignmentSpansEndBeforeTheSemicolon) {
  const std::string text = "if (rst) q <= 0;";
  const Read r = read(text, Language::sv);
  // A fatal check, since the lines below index the vector and would read out of bounds if it were
  // empty.
  ASSERT_EQ(r.assignments.size(), 1u);
  EXPECT_EQ(text_of(text, r.assignments[0].span), "q <= 0");
  EXPECT_EQ(text_of(text, r.assignments[0].value_span), "0");
  // Outside a case there is no selector to carry, so the optional stays unset.
  EXPECT_FALSE(r.assignments[0].case_selector);
}

TEST(SyntaxStatements, Delays) {
  struct Case {
    std::string text;
    Strings values;  // outermost first
  };
  // A delay value is the source text after the hash, not a computed number: "#(5)" keeps its
  // parentheses and "#1.5e-3" its exponent. Stacked delays give one entry apiece, so "#1 #2 x =
  // 1;" yields "1" and then "2".
  const Case cases[] = {
      {"#5 x = 1;", {"5"}},           {"#1 #2 x = 1;", {"1", "2"}}, {"#1.5 x = 1;", {"1.5"}},
      {"#1.5e-3 x = 1;", {"1.5e-3"}}, {"#(5) x = 1;", {"(5)"}},     {"#d x = 1;", {"d"}},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text, Language::sv);
    ASSERT_EQ(r.assignments.size(), 1u) << c.text;
    Strings values;
    for (const model::ProceduralDelay& d : r.assignments[0].delays) values.push_back(d.value);
    EXPECT_EQ(values, c.values) << c.text;
    EXPECT_TRUE(r.step.ok) << c.text;
  }
  const std::string text = "#5 x = 1;";
  // The span includes the hash although the value does not. The temporary result lives until the
  // full expression ends, and text_of takes the span by value, so indexing into it within the call
  // is valid.
  EXPECT_EQ(text_of(text, read(text, Language::sv).assignments[0].delays[0].span), "#5");
}

// What is not recognised gives ok false and a next index past the start.
TEST(SyntaxStatements, UnrecognisedStatements) {
  struct Case {
    Language language;
    std::string text;
    std::size_t next;  // SIZE_MAX: the end of the tokens
    // Counts what was recorded before the failure: "begin x = 1;" lacks its end, yet the
    // assignment inside it is kept.
    std::size_t assignments;
  };
  // A marker, because the token count of a row is known only after it has been read; the loop
  // swaps it for r.count.
  constexpr std::size_t kEnd = SIZE_MAX;
  // A numeric next is a token index. "do x = 1; y = 2;" stops at 5, where while was expected, and
  // "while a loop x <= 1; end if;" stops at 7, on the end that does not close a loop. "if x = 1;"
  // stops at 1, just past the keyword.
  const Case cases[] = {
      {Language::sv, "t(a) b;", 6, 0},
      {Language::vhdl, "t(a) b;", 6, 0},
      {Language::sv, "= b;", 3, 0},
      {Language::sv, "x =;", 3, 0},
      {Language::sv, "x = 1", kEnd, 0},
      {Language::sv, "#() x = 1;", kEnd, 0},
      {Language::sv, "#(;) x = 1;", kEnd, 0},
      {Language::sv, "#if x = 1;", kEnd, 0},
      {Language::sv, "#1. x = 1;", kEnd, 0},
      {Language::sv, "#a.b x = 1;", kEnd, 0},
      {Language::sv, "if x = 1;", 1, 0},
      {Language::sv, "if (a x = 1;", kEnd, 0},
      {Language::sv, "begin x = 1;", kEnd, 1},
      {Language::sv, "x = 1 end;", 1, 0},
      {Language::vhdl, "if a x <= 1;", kEnd, 0},
      {Language::vhdl, "if a then x <= 1;", kEnd, 1},
      {Language::vhdl, "case s is when 0 => x <= 1;", kEnd, 1},
      {Language::vhdl, "x <= 1", kEnd, 0},
      {Language::sv, "for x = 1;", 1, 0},
      {Language::sv, "do x = 1; y = 2;", 5, 1},
      {Language::sv, "do x = 1; while (x) y = 2;", 9, 1},
      {Language::vhdl, "for i in 0 to 3 x <= 1;", kEnd, 0},
      {Language::vhdl, "while a loop x <= 1; end if;", 7, 1},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text, c.language);
    EXPECT_FALSE(r.step.ok) << c.text;
    EXPECT_EQ(r.step.next, c.next == kEnd ? r.count : c.next) << c.text;
    EXPECT_EQ(r.assignments.size(), c.assignments) << c.text;
  }
}

TEST(SyntaxStatements, SvCaseChoicesAndFallback) {
  const std::string text = "casez (s) 0: x = 1; 1: begin x = 2; end default: x = 3; endcase";
  const Read r = read(text, Language::sv);
  EXPECT_TRUE(r.step.ok);
  ASSERT_EQ(r.cases.size(), 1u);
  const model::CaseStatement& statement = r.cases[0];
  EXPECT_EQ(statement.case_kind, "casez");
  EXPECT_EQ(statement.selector, "s");
  // The span runs from the case keyword through endcase, which here is the whole text.
  EXPECT_EQ(text_of(text, statement.span), text);
  Strings choices;
  for (const model::CaseChoice& choice : statement.choices) choices.push_back(choice.value);
  EXPECT_EQ(choices, (Strings{"0", "1", "default"}));
  // The body starts after the colon and includes its own begin and end.
  EXPECT_EQ(text_of(text, statement.choices[1].body_span), "begin x = 2; end");

  ASSERT_EQ(r.assignments.size(), 3u);
  const model::Assignment& fallback = r.assignments[2];
  EXPECT_EQ(fallback.case_selector, "s");
  EXPECT_EQ(fallback.case_value, "default");
  ASSERT_TRUE(fallback.case_branch);
  EXPECT_EQ(fallback.case_branch->case_kind, "casez");
  // A default branch lists the other choices, since it is taken when none of them matches; a
  // branch with its own value leaves the list empty.
  EXPECT_EQ(fallback.case_branch->fallback_choices, (Strings{"0", "1"}));
  EXPECT_TRUE(r.assignments[0].case_branch->fallback_choices.empty());
  EXPECT_EQ(text_of(text, fallback.case_branch->choice_span), "default");
}

// Outer parentheses are dropped only when they pair with each other. "((st))" reduces to st, but
// "(a) | (b)" also starts and ends with a parenthesis and must stay whole, as those two belong to
// different groups.
TEST(SyntaxStatements, ParenthesesAroundASelectorAreNotItsName) {
  const struct {
    Language language;
    std::string text;
    std::string selector;
  } cases[] = {
      {Language::sv, "case ((st)) 0: x = 1; endcase", "st"},
      {Language::sv, "case ((a) | (b)) 0: x = 1; endcase", "(a) | (b)"},
      {Language::vhdl, "case (st) is when others => null; end case;", "st"},
      {Language::vhdl, "case (a) & (b) is when others => null; end case;", "(a) & (b)"},
      {Language::vhdl, "case? (st) is when \"1-\" => null; when others => null; end case?;",
       "st"},
  };
  for (const auto& c : cases) {
    const Read r = read(c.text, c.language);
    ASSERT_EQ(r.cases.size(), 1u) << c.text;
    EXPECT_EQ(r.cases[0].selector, c.selector) << c.text;
    // The span has to shrink together with the name, so cutting the source at it gives the same
    // text.
    EXPECT_EQ(text_of(c.text, r.cases[0].selector_span), c.selector) << c.text;
  }
}

TEST(SyntaxStatements, NestedCasesGuardOnTheOuterBranch) {
  struct Case {
    Language language;
    std::string text;
    Strings inner_guards;  // of the first recorded case (the inner one ends first)
  };
  // Guards are not in nesting order here: in the first row the if lies inside branch S1, yet "go"
  // comes before "st == S1". The enclosing case branch is added after the plain conditions.
  const Case cases[] = {
      {Language::sv,
       "case (st) S1: if (go) case (t) A: x = 1; endcase default: case (t) B: x = 2; endcase "
       "endcase",
       {"go", "st == S1"}},
      {Language::vhdl,
       "case st is when S1 => case t is when A => x <= 1; when OTHERS => x <= 2; end case; "
       "when others => null; end case;",
       {"st = S1"}},
      // The branch reads as its case compares: a casez or casex choice (and VHDL case?) is a
      // wildcard match, a choice list one comparison per member; the inner case's own kind
      // does not matter.
      {Language::sv,
       "casez (op) 4'b1???: case (t) A: x = 1; endcase default: case (t) B: x = 2; endcase "
       "endcase",
       {"op ==? 4'b1???"}},
      {Language::sv,
       "casex (op) 2'b1x: if (go) casez (t) A: x = 1; endcase default: x = 0; endcase",
       {"go", "op ==? 2'b1x"}},
      {Language::sv,
       "case (st) S1, S2: casez (t) 2'b1?: x = 1; endcase default: case (t) B: x = 2; endcase "
       "endcase",
       {"st == S1 || st == S2"}},
      {Language::vhdl,
       "case? op is when \"1-\" => case t is when A => x <= 1; when others => null; end case; "
       "when others => null; end case?;",
       {"op ?= \"1-\""}},
      {Language::vhdl,
       "case st is when S1 | S2 => case t is when A => x <= 1; when others => null; end case; "
       "when others => null; end case;",
       {"st = S1 or st = S2"}},
      // A case inside choice with a range or several members is one set membership; a single
      // value stays an equality.
      {Language::sv,
       "case (st) inside [S1:S3]: case (t) A: x = 1; endcase default: case (t) B: x = 2; "
       "endcase endcase",
       {"st inside {[S1:S3]}"}},
      {Language::sv,
       "case (n) inside [0:3], 7: case (t) A: x = 1; endcase default: case (t) B: x = 2; "
       "endcase endcase",
       {"n inside {[0:3], 7}"}},
      {Language::sv,
       "case (n) inside 5: case (t) A: x = 1; endcase default: case (t) B: x = 2; endcase "
       "endcase",
       {"n == 5"}},
  };
  for (const Case& c : cases) {
    const Read r = read(c.text, c.language);
    EXPECT_TRUE(r.step.ok) << c.text;
    // With fewer than two records the first and the last would be the same case, and the two
    // checks below would contradict each other.
    ASSERT_GE(r.cases.size(), 2u) << c.text;
    EXPECT_EQ(r.cases[0].outer_guards, c.inner_guards) << c.text;
    // The outermost case ends last, so it is the last one recorded, and nothing encloses it.
    EXPECT_EQ(r.cases.back().outer_guards, Strings{}) << c.text;
  }
  // Inside a default branch the outer case adds no guard.
  const Read sv = read(cases[0].text, Language::sv);
  // These checks reuse the first two rows by position, so a new row must go after them. The order
  // here is the case over A, the case over B in the default branch, then the outer case.
  ASSERT_EQ(sv.cases.size(), 3u);
  EXPECT_EQ(sv.cases[1].outer_guards, Strings{});
  // The VHDL others branch of the inner case falls back to its other choice.
  const Read vhdl = read(cases[1].text, Language::vhdl);
  ASSERT_EQ(vhdl.assignments.size(), 2u);
  EXPECT_EQ(vhdl.assignments[1].case_branch->fallback_choices, Strings{"A"});
  EXPECT_EQ(vhdl.assignments[1].case_branch->outer_guards, Strings{"st = S1"});
}

TEST(SyntaxStatements, UnclosedCases) {
  // SystemVerilog records the case without endcase; VHDL does not record it.
  const Read sv = read("case (s) 0: x = 1;", Language::sv);
  EXPECT_FALSE(sv.step.ok);
  ASSERT_EQ(sv.cases.size(), 1u);
  EXPECT_EQ(sv.cases[0].choices.size(), 1u);
  // The "end process" stands where "end case" is needed, so the reader fails although a whole
  // branch was read.
  const Read vhdl = read("case s is when 0 => x <= 1; end process;", Language::vhdl);
  EXPECT_FALSE(vhdl.step.ok);
  EXPECT_TRUE(vhdl.cases.empty());
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each text nests one assignment at the given depth. Past the limit the reader must fail without
// recording it, and 5000 levels show that the recursion is cut off instead of following the input
// down.
TEST(SyntaxStatements, NestingStopsCleanlyPastTheLimit) {
  for (const int depth : {128, 129, 5000}) {
    const bool within = depth <= kMaxStatementDepth;
    const Read sv =
        read(repeated("begin ", depth) + "x = 1; " + repeated("end ", depth), Language::sv);
    EXPECT_EQ(sv.step.ok, within) << depth;
    EXPECT_EQ(sv.assignments.size(), within ? 1u : 0u) << depth;
    // Even a reader that gives up deep inside must not report an index beyond the tokens.
    EXPECT_LE(sv.step.next, sv.count);
    const Read vhdl = read(repeated("if a then ", depth) + "x <= 1; " + repeated("end if; ", depth),
                           Language::vhdl);
    EXPECT_EQ(vhdl.step.ok, within) << depth;
    EXPECT_EQ(vhdl.assignments.size(), within ? 1u : 0u) << depth;
    EXPECT_LE(vhdl.step.next, vhdl.count);
  }
}

// The text has four tokens, so n is 4 and the ranges below start or end outside them. Ends are cut
// at the last token for text, while a search without a hit returns the end it was given.
TEST(SyntaxStatements, IndexesPastTheLastToken) {
  Parsed parsed("x = 1;", Language::sv);
  Parser& p = parsed.parser();
  const std::size_t n = p.count();
  EXPECT_EQ(p.word(n), "");
  EXPECT_EQ(p.slice(2, n + 10), "1;");
  EXPECT_EQ(p.slice(n, n + 3), "");
  EXPECT_EQ(p.find(n + 1, n + 5, "x").index, n + 5);
  // With the end before the start nothing is searched, and the start comes back unchanged.
  EXPECT_EQ(p.find(3, 1, "x").index, 3u);
  EXPECT_FALSE(p.paired(n, n + 2, "(", ")").found);
  std::vector<model::Assignment> out;
  EXPECT_TRUE(p.assignment(0, n + 4, {}, std::nullopt, std::nullopt, out));
  EXPECT_EQ(out.at(0).value, "1;");  // the range is cut at the last token
  // An empty stretch is a failure for the single-statement reader but a success for the list
  // reader below, as a list may hold no statements. Both still move to the requested end.
  const Step step = p.sv_statement(n + 2, n + 9, {}, std::nullopt, std::nullopt, out, 0);
  EXPECT_EQ(step.next, n + 9);
  EXPECT_FALSE(step.ok);
  std::size_t index = n + 1;
  EXPECT_TRUE(p.vhdl_statements(index, n + 3, {}, std::nullopt, std::nullopt, out, 0));
  EXPECT_EQ(index, n + 3);
}

}  // namespace
}  // namespace hdl_engine::syntax
