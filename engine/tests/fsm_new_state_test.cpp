// The pieces of new states and interrupt signals: the branch to copy, the enumeration and
// its base range, the place of a new branch and of an interrupt declaration, the records,
// and the identities new diagram objects may not take.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/fsm/interrupt_edit.hpp"
#include "engine/fsm/new_state.hpp"
#include "engine/presentation/data/records.hpp"

namespace hdl_engine::fsm {
namespace {

using lexer::Language;

// A derived document with its first machine view, that view's module and region.
struct Machine {
  // The initializers and body read the parameter text, which hides the member of the same name.
  // The three pointers below are borrowed from document, so they are good only while this object
  // and its document stay in place; a copied Machine would still point into the one it was copied
  // from.
  Machine(const std::string& text, Language language)
      : text(text), document(Document::create(text, language)) {
    EXPECT_TRUE(document.finish().ok());
    // The first machine view wins; later ones are passed over once view is set.
    for (const model::Graphic& v : document.views())
      if (v.fsm && !view) view = &v;
    for (const model::Module& m : document.resolved_syntax().modules) {
      // With a view, the module is the first one whose span encloses it. Without one, the first
      // module is taken, which is what lets the headless module below be tested although it has no
      // machine.
      if (!module && (!view || (m.span.start <= view->span.start && view->span.end <= m.span.end)))
        module = &m;
      // A region is matched by exact span, not by overlap. If there is no view or no equal span,
      // region stays null, so tests that dereference it assert on it first.
      for (const model::Region& r : m.regions)
        if (view && r.span == view->span) region = &r;
    }
  }
  // Dereferences module unchecked, so a caller needs a document in which a module was found.
  std::vector<lexer::Token> module_tokens() const {
    return state_edit::significant_tokens(document.tokens(), module->span);
  }
  Language language() const { return document.language(); }

  std::string text;
  Document document;
  const model::Graphic* view = nullptr;
  const model::Module* module = nullptr;
  const model::Region* region = nullptr;
};

// An empty type leaves an enum without a base. The case statement names A and B whatever list is
// passed, so even the row that declares just A still gives a machine.
std::string sv_enum(const std::string& type, const std::string& states) {
  return "module m(input logic clk);\n  typedef enum " + type + " {" + states + "} st_t;\n"
         "  st_t state;\n  always_ff @(posedge clk)\n    case (state)\n      A: state <= B;\n"
         "      default: state <= A;\n    endcase\nendmodule\n";
}

// What the enumeration and edit C give: a sentence, "none", or the edit.
std::string enumeration_edit(const std::string& text, Language language) {
  const Machine m(text, language);
  // A text that yields no machine gets its own answer, so it can't pass for a row that expects
  // "none".
  if (!m.view) return "no machine";
  const std::vector<lexer::Token> tokens = m.module_tokens();
  // One state's span is enough to lead to the enumeration, so the first node is used; this needs
  // the view to have at least one node.
  const auto found = state_edit::enumeration(tokens, m.view->nodes.front().span, language);
  if (!found.ok()) return found.error();
  // VHDL stops here: finding the enumeration is the whole check, as its literals have no base
  // range to widen.
  if (language == Language::vhdl) return "none";
  // The result has two layers: an error when the range can't be adjusted, and an empty optional
  // when the present range already has room for one more state.
  const auto widened = state_edit::widen(tokens, found.value());
  if (!widened.ok()) return widened.error();
  if (!widened.value()) return "none";
  const presentation::SourceEdit& edit = *widened.value();
  // The replaced text is quoted beside the new text, so an insertion shows up as an empty pair of
  // quotes.
  return "'" + text.substr(edit.span.start, edit.span.end - edit.span.start) + "' -> '" +
         edit.text + "'";
}

TEST(FsmNewState, EnumerationAndItsRange) {
  struct Case {
    const char* name;
    Language language;
    std::string text;
    std::string expected;
  };
  // The width must hold the present literals plus the one to be added. Four literals in [1:0]
  // become five, which needs three bits, so the left bound goes from 1 to 2; three become four and
  // still fit. A one-bit base with A and B needs three codes, hence an inserted [1:0], while with
  // A alone two codes fit in the single bit. A bound that is not a plain number, or is absent, is
  // refused rather than guessed.
  const std::vector<Case> cases = {
      {"four literals outgrow [1:0]", Language::sv, sv_enum("logic [1:0]", "A, B, C, D"),
       "'1' -> '2'"},
      {"three literals fit", Language::sv, sv_enum("logic [1:0]", "A, B, C"), "none"},
      {"an ascending range", Language::sv, sv_enum("logic [0:1]", "A, B, C, D"),
       "Expand the ascending state encoding range in HDL before adding a state."},
      {"a parameter", Language::sv, sv_enum("logic [WIDTH:0]", "A, B, C, D"),
       "Parameterized state widths must be adjusted in HDL before adding a state."},
      {"a range without its right bound", Language::sv, sv_enum("logic [1:]", "A, B, C, D"),
       "Parameterized state widths must be adjusted in HDL before adding a state."},
      {"a colon right before the brace", Language::sv, sv_enum("logic [1:0] :", "A, B, C, D"),
       "The state encoding range is incomplete."},
      {"a plain enum", Language::sv, sv_enum("", "A, B, C, D"), "none"},
      {"a one-bit base gets a range", Language::sv, sv_enum("logic", "A, B"), "'' -> '[1:0] '"},
      {"an unsigned one-bit base", Language::sv, sv_enum("bit unsigned", "A, B, C, D"),
       "'' -> '[2:0] '"},
      {"a one-bit base with one literal", Language::sv, sv_enum("reg", "A"), "none"},
      {"an explicit value", Language::sv, sv_enum("logic [1:0]", "A = 0, B"),
       "Explicit state encodings need an encoding value before adding a state."},
      {"constants as states", Language::sv,
       "module m(input logic clk);\n  localparam A = 0, B = 1;\n  logic state;\n"
       "  always_ff @(posedge clk)\n    case (state)\n      A: state <= B;\n"
       "      B: state <= A;\n    endcase\nendmodule\n",
       "State creation currently requires an enumerated state type."},
      {"a VHDL enumeration", Language::vhdl,
       "entity m is port (clk : in bit); end m;\narchitecture rtl of m is\n"
       "  type st is (a, b);\n  signal state : st;\nbegin\n  process (clk) begin\n"
       "    if rising_edge(clk) then\n      case state is\n        when a => state <= b;\n"
       "        when b => state <= a;\n      end case;\n    end if;\n  end process;\nend rtl;\n",
       "none"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the comparison itself runs in a loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(enumeration_edit(c.text, c.language), c.expected);
  }
}

TEST(FsmNewState, BranchPatternWritesTheNextState) {
  const Machine m("module m(input logic clk, output logic busy);\n"
                  "  typedef enum logic [1:0] {IDLE, RUN} st_t;\n  st_t state;\n"
                  "  always_ff @(posedge clk)\n    case (state)\n"
                  "      IDLE: begin busy <= 0; state <= RUN; end\n"
                  "      RUN: begin busy <= 1; state <= IDLE; end\n    endcase\nendmodule\n",
                  Language::sv);
  ASSERT_NE(m.region, nullptr);
  // The two names are the state and the next-state signal, equal here because one process holds
  // both. The pattern comes from the IDLE branch and must pick its state assignment, not the busy
  // assignment that stands before it.
  const auto pattern = state_edit::branch_pattern(*m.region, "state", "state", Language::sv);
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern.value()->target + " <= " + pattern.value()->value, "state <= RUN");
  // No branch assigns "next", so there is nothing to copy, and the answer is the sentence about a
  // missing case statement.
  const auto none = state_edit::branch_pattern(*m.region, "state", "next", Language::sv);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "The state machine needs an explicit case statement.");
}

// VHDL's "others" must stay the last choice: the new branch goes before its "when".
TEST(FsmNewState, BranchBeforeOthers) {
  // The choice is in capitals so that the search for it has to ignore case, as VHDL does.
  const std::string text =
      "entity m is port (clk : in bit); end m;\narchitecture rtl of m is\n"
      "  type st is (a, b);\n  signal state : st;\nbegin\n  process (clk) begin\n"
      "    if rising_edge(clk) then\n      case state is\n        when a => state <= b;\n"
      "        WHEN OTHERS => state <= a;\n      end case;\n    end if;\n  end process;\nend rtl;\n";
  const Machine m(text, Language::vhdl);
  ASSERT_NE(m.region, nullptr);
  const auto pattern = state_edit::branch_pattern(*m.region, "state", "state", Language::vhdl);
  ASSERT_TRUE(pattern.ok());
  // The fallback position: where a new branch goes when no catch-all choice has to stay behind it.
  const std::uint64_t end = text.find("end case");
  EXPECT_EQ(state_edit::branch_position(*m.region, *pattern.value()->case_branch,
                                        m.module_tokens(), end, Language::vhdl),
            text.find("WHEN OTHERS"));
  // Same region and tokens, but read as SystemVerilog "others" has no special meaning, so the
  // fallback position comes back unchanged.
  EXPECT_EQ(state_edit::branch_position(*m.region, *pattern.value()->case_branch,
                                        m.module_tokens(), end, Language::sv),
            end);
}

TEST(FsmNewState, InterruptDeclarationPoint) {
  struct Case {
    const char* name;
    Language language;
    std::string text;
    std::string after;  // the text the declaration follows, or the sentence
  };
  // Starts at the architecture's "begin", so a row supplies just the entity and the declarations
  // in front of it.
  const std::string vhdl_body =
      "begin\n  process (clk) begin\n    if rising_edge(clk) then\n      case state is\n"
      "        when a => state <= b;\n        when b => state <= a;\n      end case;\n"
      "    end if;\n  end process;\nend rtl;\n";
  // The first expected text ends in the two blanks of indentation, which puts the point right
  // before the keyword "signal", ahead of the whole shared declaration and not between its names.
  // A port named state is no signal declaration, so that row gets the sentence. In SystemVerilog
  // the point is right after the header's semicolon, well before the state declaration.
  const std::vector<Case> cases = {
      {"before the signal that declares state and next state", Language::vhdl,
       "entity m is port (clk : in bit); end m;\narchitecture rtl of m is\n"
       "  type st is (a, b);\n  signal state, next_state : st;\n" + vhdl_body,
       "  type st is (a, b);\n  "},
      {"a state port", Language::vhdl,
       "entity m is port (clk : in bit; state : inout bit); end m;\n"
       "architecture rtl of m is\n  constant a : bit := '0';\n  constant b : bit := '1';\n" +
           vhdl_body,
       "Declare the state signal before adding an interrupt."},
      {"after an ANSI header", Language::sv, sv_enum("logic [1:0]", "A, B"),
       "module m(input logic clk);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Machine m(c.text, c.language);
    ASSERT_NE(m.module, nullptr);
    const auto at =
        interrupts::declaration_point(*m.module, m.module_tokens(), "state", c.language);
    const std::string found = at.ok() ? c.text.substr(0, at.value()) : at.error();
    // Compares the tail only. The min keeps the subtraction from wrapping below zero when found is
    // shorter than the expected text; the whole of found is then compared and the row fails
    // normally.
    EXPECT_EQ(found.substr(found.size() - std::min(found.size(), c.after.size())), c.after);
  }
  // Without a semicolon the header has no end, so there is no place for a declaration to follow.
  const Machine headless("module m\nendmodule\n", Language::sv);
  ASSERT_NE(headless.module, nullptr);
  const auto none = interrupts::declaration_point(*headless.module, headless.module_tokens(),
                                                  "state", Language::sv);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Complete the module header before adding an interrupt.");
}

TEST(FsmNewState, Records) {
  // Keys come out sorted and the slash is escaped, in keys as well as in values. Coordinates keep
  // a decimal point even when whole, so 10 is written as 10.0, while the 36 by 36 size, which the
  // record adds itself, is written as integers.
  EXPECT_EQ(presentation::data::encode(
                interrupts::interrupt_record("i1", "st*/x", "fsm:st*/x", 10, 2.5)),
            "{\"id\":\"i1\",\"interrupt\":{\"machine\":\"st*\\u002fx\"},\"target\":\"signal\","
            "\"version\":1,\"views\":{\"fsm:st*\\u002fx\":{\"height\":36,\"width\":36,"
            "\"x\":10.0,\"y\":2.5}}}");
  // A state record carries a position but no size and no machine entry.
  EXPECT_EQ(presentation::data::encode(state_edit::state_record("s1", "fsm:state", -1, 0)),
            "{\"id\":\"s1\",\"target\":\"state\",\"version\":1,"
            "\"views\":{\"fsm:state\":{\"x\":-1.0,\"y\":0.0}}}");
}

TEST(FsmNewState, IdentitiesInUse) {
  // "held" is named by an annotation around a declaration, "orphan" by the data block alone, so
  // both places have to be searched.
  const std::string held =
      "module m;\n  logic /* @vorlen.begin {\"id\":\"held\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{}} */ a /* @vorlen.end held */;\nendmodule\n"
      "/* @vorlen.data\norphan = signal(1,2)\n*/\n";
  // finish() needs a mutable document; the lambda runs it on a local one and hands the result over
  // as const.
  const Document document = [&] {
    Document d = Document::create(held, Language::sv);
    EXPECT_TRUE(d.finish().ok());
    return d;
  }();
  EXPECT_TRUE(state_edit::identity_refused(document.tokens(), "held"));
  EXPECT_TRUE(state_edit::identity_refused(document.tokens(), "orphan"));
  EXPECT_FALSE(state_edit::identity_refused(document.tokens(), "free"));
  // The record's JSON breaks off, so its identity can't be read. Even "free", accepted above, is
  // then refused, although finish() itself still succeeds.
  Document broken = Document::create("module m;\n/* @vorlen.begin {\"id\": */\nendmodule\n",
                                     Language::sv);
  ASSERT_TRUE(broken.finish().ok());
  EXPECT_TRUE(state_edit::identity_refused(broken.tokens(), "free"));
}

}  // namespace
}  // namespace hdl_engine::fsm
