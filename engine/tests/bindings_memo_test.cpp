// A document's binding index and editor assistance carried through edits (bindings taken over
// from the last build, the assistance kept from stage 3 to 4) against the same built without
// the memo from the same state, and against a fresh document of the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bindings/build.hpp"
#include "engine/document/document.hpp"
#include "engine/editor_assistance/symbols_and_issues.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace {

using namespace hdl_engine;

struct Step {
  const char* from;  // its first occurrence is replaced
  const char* to;
};

struct Case {
  const char* name;
  lexer::Language language;
  std::string text;
  std::vector<Step> steps;
};

// The index as a build without the memo gives it from the document's present state.
bindings::Index rebuilt(const Document& document) {
  const auto entities = bindings::scopes::collect_entities(
      document.parsed_syntax(), document.tokens(), document.language(), document.name());
  return bindings::build(document.resolved_syntax(), document.tokens(), document.language(),
                         document.name(), entities);
}

const Case kCases[] = {
    {"sv",
     lexer::Language::sv,
     "module a (input logic clk, input logic [3:0] d, output logic [3:0] q);\n"
     "  logic [3:0] r;\n"
     "  always_ff @(posedge clk) begin\n    r <= d;\n    q <= r;\n  end\n"
     "  b inner (.clk(clk), .x(r));\n"
     "endmodule\n"
     "module b (input logic clk, input logic [3:0] x);\n"
     "  logic [3:0] cnt;\n  always_ff @(posedge clk) cnt <= cnt + x;\n"
     "  assign y = cnt\n"
     "endmodule\n"
     "module c (input logic s, output logic t);\n  assign t = s;\nendmodule\n",
     {{"    r <= d;", "     r <= d;"},            // a blank inside a process
      {"     r <= d;", "    r <= d;"},            // and away again
      {"    q <= r;", "    q <= r; "},           // a blank at a statement's end
      {"q <= r; ", "q <= r;"},
      {"    q <= r;", "    // note\n    q <= r;"},  // a comment inside a module
      {"// note", "// longer note text"},
      {"    // longer note text\n", ""},
      {"  b inner", "   b inner"},               // before an instance
      {"r <= d;", "r <= d + 1;"},               // tokens change inside a module
      {"logic [3:0] r;", "logic [3:0] r, s;"},  // a declaration more
      {"r, s;", "rr, s;"},                      // a declaration renamed
      {"rr, s;", "r, s;"},
      {"assign t = s;", "assign t = ~s;"},      // the last module
      {"module c", "module cc"},
      {"  assign y = cnt\n", "  assign y = cnt;\n"},
      {"endmodule\nmodule b", "endmodule\n\nmodule b"},  // a blank between modules
      {"\n\nmodule b", "\nmodule b"},
      // The instantiated module's port turns round under an unchanged instance.
      {"input logic clk, input logic [3:0] x);", "input logic clk, output logic [3:0] x);"},
      {".x(r)", ".*"},
      {"module cc (input logic s, output logic t);\n  assign t = ~s;\nendmodule\n", ""},
      {"module a", "`define W 4\nmodule a"},  // a definition no module uses
      {"r <= d + 1;", "r <= d + `W;"},          // a use in one module
      {"r <= d + `W;", "r <= d + 1;"},
      {"module b (", "`ifdef W\nmodule b ("},  // a conditional left open around the rest
      {"`ifdef W\n", ""},
      {"`define W 4\n", ""},
      {"q <= r;", "q <= d;"}}},  // a use turns into another name of the same length
    {"vhdl",
     lexer::Language::vhdl,
     "entity e is port (clk : in bit; d : in bit; q : out bit); end e;\n"
     "architecture one of e is\n  signal r : bit;\nbegin\n"
     "  p : process (clk) begin\n    r <= d;\n    q <= r;\n  end process;\nend one;\n"
     "entity f is port (x : in bit); end f;\n"
     "architecture rtl of f is signal y : bit; begin\n  y <= x;\n"
     "  u : entity work.e port map (clk => x, d => y, q => open);\nend rtl;\n",
     {{"    r <= d;", "     r <= d;"},
      {"     r <= d;", "    r <= d;"},
      {"    q <= r;", "    -- a note\n    q <= r;"},
      {"-- a note", "-- a longer note"},
      {"  y <= x;", " y <= x;"},
      {" y <= x;", "  y <= x;"},
      {"r <= d;", "r <= d and clk;"},
      {"d : in bit;", "d : in bit; e2 : in bit;"},  // the entity's ports, seen by both
      {"signal r : bit;", "signal r, s : bit;"},
      {"q : out bit", "q : inout bit"},  // an entity's port seen from the other unit's instance
      {"entity f is", "entity g is"},  // rtl loses its entity
      {"entity g is", "entity F is"},
      {"y <= x;", "y <= x; y <= ghost;"},
      {"end e;\n", "end e;\n\n"},
      {"end e;\n\n", "end e;\n"},
      {"architecture one", "architecture two"},
      {"q <= r;", "q <= d;"}}},
};

TEST(BindingsMemo, CarriedIndexAndAssistanceEqualARebuildAndAFreshDocument) {
  for (const Case& c : kCases) {
    Document carried = Document::create(c.text, c.language);
    ASSERT_EQ(carried.finish().value(), 4);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(hdl_test::replace_first(carried, step.from, step.to)) << c.name;
      Document fresh = Document::create(carried.graph().text(), c.language);
      for (int stage = 1; stage <= 4; ++stage) {
        ASSERT_EQ(carried.derive(carried.revision()).value(), stage);
        ASSERT_EQ(fresh.derive(0).value(), stage);
        if (stage < 3) continue;
        SCOPED_TRACE(std::string(c.name) + ": " + step.to + " at stage " + std::to_string(stage));
        EXPECT_EQ(carried.bindings(), rebuilt(carried));
        const Snapshot snapshot = carried.snapshot();
        ASSERT_TRUE(snapshot.assistance);
        EXPECT_EQ(*snapshot.assistance,
                  editor_assistance::inspect(carried.tokens(), c.language,
                                             carried.resolved_syntax(), carried.bindings()));
        const std::string a = hdl_test::normalized_snapshot(carried);
        const std::string b = hdl_test::normalized_snapshot(fresh);
        EXPECT_EQ(a, b) << hdl_test::first_difference(a, b);
        // The text kept from stage 3 is the text written afresh.
        const std::string unkept = hdl_test::normalized_snapshot(carried, false);
        EXPECT_EQ(a, unkept) << hdl_test::first_difference(a, unkept);
      }
    }
  }
}

// A stage-4 diagnostic that gives an issue shows in the assistance, one that gives none
// leaves it as at stage 3; both as inspect gives them from that state, and written as a
// snapshot without kept parts writes them.
TEST(BindingsMemo, AssistanceFollowsTheViewsDiagnostics) {
  const struct {
    lexer::Language language;
    const char* text;
  } cases[] = {
      // A state machine whose encoding draws a warning at the views' step.
      {lexer::Language::sv,
       "module m (input logic clk, output logic o);\n"
       "  typedef enum logic [1:0] {A, B, C} s_t;\n  s_t s;\n"
       "  always_ff @(posedge clk) case (s) A: s <= B; B: s <= C; default: s <= A; endcase\n"
       "  assign o = s == C;\nendmodule\n"},
      {lexer::Language::vhdl,
       "entity m is port (clk : in bit; o : out bit); end m;\n"
       "architecture rtl of m is\n  type st is (a, b);\n  signal s : st;\nbegin\n"
       "  process (clk) begin if clk = '1' then case s is when a => s <= b; when others => "
       "s <= a; end case; end if; end process;\n  o <= ghost;\nend rtl;\n"},
  };
  for (const auto& c : cases) {
    Document document = Document::create(c.text, c.language);
    for (int stage = 1; stage <= 4; ++stage) {
      ASSERT_EQ(document.derive(0).value(), stage);
      if (stage < 3) continue;
      const Snapshot snapshot = document.snapshot();
      ASSERT_TRUE(snapshot.assistance);
      EXPECT_EQ(*snapshot.assistance,
                editor_assistance::inspect(document.tokens(), c.language,
                                           document.resolved_syntax(), document.bindings()));
      const std::string kept = hdl_test::normalized_snapshot(document);
      const std::string unkept = hdl_test::normalized_snapshot(document, false);
      EXPECT_EQ(kept, unkept) << hdl_test::first_difference(kept, unkept);
    }
  }
}

}  // namespace

namespace {

// A module long enough that an edit leaves most of its tokens in chunks both revisions' token
// lists share, with uses of each declaration throughout, and a short module after it.
Case long_case(lexer::Language language) {
  const bool sv = language == lexer::Language::sv;
  std::string text = sv ? "module big (input logic clk, input logic [7:0] d, output logic [7:0] q);\n"
                        : "entity big is port (clk : in bit; d : in integer; q : out integer); end big;\n"
                          "architecture rtl of big is\n";
  for (int i = 0; i < 40; ++i)
    text += sv ? "  logic [7:0] s" + std::to_string(i) + ";\n"
               : "  signal s" + std::to_string(i) + " : integer;\n";
  if (!sv) text += "begin\n";
  for (int i = 0; i < 120; ++i) {
    const std::string a = "s" + std::to_string(i % 40), b = "s" + std::to_string((i * 7 + 3) % 40);
    text += sv ? "  always_ff @(posedge clk) " + a + " <= " + b + " + d; // step\n"
               : "  " + a + " <= " + b + " + d; -- step\n";
  }
  text += sv ? "  assign q = s0;\nendmodule\nmodule tail (input logic a, output logic b);\n"
               "  assign b = a;\nendmodule\n"
             : "  q <= s0;\nend rtl;\n";
  return {sv ? "long sv" : "long vhdl", language, text, {}};
}

// Single-character edits at spread positions, blanks and others, inserted and deleted: each
// derivation's index and assistance equal a build without the memo from the same state.
TEST(BindingsMemo, ScatteredCharacterEditsEqualARebuild) {
  const char* inserts[] = {" ", "\n", "x", ";", "-", "(", "/"};
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.push_back(long_case(lexer::Language::sv));
  cases.push_back(long_case(lexer::Language::vhdl));
  for (const Case& c : cases) {
    Document carried = Document::create(c.text, c.language);
    ASSERT_EQ(carried.finish().value(), 4);
    std::uint64_t seed = 12345;
    source::Change undo;
    for (int step = 0; step < 300; ++step) {
      const std::string text = carried.graph().text();
      source::Change change;
      if (step % 2 == 1) {
        // Puts back what the edit before changed, as typing and undoing does.
        change = undo;
      } else {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t at = static_cast<std::size_t>((seed >> 33) % (text.size() + 1));
        const bool remove = (seed >> 20) % 3 == 0 && at < text.size();
        const std::string insert = inserts[(seed >> 24) % 7];
        change = {at, remove ? at + 1 : at, remove ? "" : insert};
        undo = {at, at + change.insert.size(), text.substr(at, change.to - change.from)};
      }
      ASSERT_TRUE(carried.edit(carried.revision(), {change}).ok());
      if (step % 10 == 4) {
        // Revisions never derived between two builds: a blank typed and taken away again.
        ASSERT_TRUE(carried.edit(carried.revision(), {{0, 0, " "}}).ok());
        ASSERT_TRUE(carried.edit(carried.revision(), {{0, 1, ""}}).ok());
      }
      ASSERT_EQ(carried.finish().value(), 4);
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      ASSERT_EQ(carried.bindings(), rebuilt(carried));
      ASSERT_EQ(*carried.snapshot().assistance,
                editor_assistance::inspect(carried.tokens(), c.language,
                                           carried.resolved_syntax(), carried.bindings()));
    }
  }
}

}  // namespace
