// Reconciling state metadata: empty records for the states of complete state machines, compacted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::reconcile {
namespace {

// Generated identities join module, state variable and state, as in ctrl_state.IDLE, so the names
// chosen here reappear in the expected texts below.
const std::string kSv =
    "module ctrl(input logic clk, go, output logic busy);\n"
    "  typedef enum logic {IDLE, RUN} st_t;\n"
    "  st_t state;\n"
    "  always_ff @(posedge clk)\n"
    "    case (state)\n"
    "      IDLE: if (go) state <= RUN;\n"
    "      RUN: state <= IDLE;\n"
    "    endcase\n"
    "  assign busy = state == RUN;\n"
    "endmodule\n";

using hdl_test::applied;

// Passing complete as false marks each view incomplete; passing true leaves a view as the document
// judged it, since the two flags are joined by &&. The last argument of prepare says that the text
// is not VHDL.
Result<std::vector<SourceEdit>> run(const std::string& text, bool complete = true) {
  Document document = Document::create(text, lexer::Language::sv);
  EXPECT_TRUE(document.finish().ok());
  std::vector<model::Graphic> views = document.views();
  for (model::Graphic& view : views) view.complete = view.complete && complete;
  return prepare(text, document.tokens().tokens(), views, false);
}

// Gives the edited text or the failure message as one string, so rewrites and refusals are tested
// alike.
std::string outcome(const std::string& text, bool complete = true) {
  auto result = run(text, complete);
  return result.ok() ? applied(text, result.value()) : result.error();
}

// Each entry has to end with its own newline, because the closing marker follows directly.
std::string with_data(const std::string& text, const std::string& entries) {
  return text + "/* @vorlen.data\n" + entries + "*/\n";
}

TEST(Reconcile, EveryStateGetsARecord) {
  // Both states are declared on one line, so a single trailing comment names them in declaration
  // order. state(_) records a state without a position, and its bind data lists the state's own
  // name and all names of the enum as peers.
  const std::string out = outcome(kSv);
  EXPECT_EQ(out,
            "module ctrl(input logic clk, go, output logic busy);\n"
            "  typedef enum logic {IDLE, RUN} st_t; //&id=ctrl_state.IDLE,ctrl_state.RUN\n" +
                kSv.substr(kSv.find("  st_t state;")) +
                "/* @vorlen.data\n"
                "ctrl_state.IDLE = state(_) @fsm:state with {\"bind\":{\"name\":\"IDLE\",\"peers\":[\"IDLE\",\"RUN\"]}}\n"
                "ctrl_state.RUN = state(_) @fsm:state with {\"bind\":{\"name\":\"RUN\",\"peers\":[\"IDLE\",\"RUN\"]}}\n"
                "*/\n");
  // Every state has its record now.
  auto again = run(out);
  ASSERT_TRUE(again.ok()) << again.error();
  // A second run finds nothing left to write, so reconciling is idempotent.
  EXPECT_TRUE(again.value().empty());
}

TEST(Reconcile, TakenIdentitiesAndStoredStates) {
  // The stored record is a block and no comment refers to it, yet it still occupies the name, so
  // IDLE becomes ctrl_state.IDLE_2. The name for RUN is free and needs no suffix.
  EXPECT_NE(outcome(with_data(kSv, "ctrl_state.IDLE = block(1,2)\n"))
                .find("//&id=ctrl_state.IDLE_2,ctrl_state.RUN\n"),
            std::string::npos);
  // RUN has its record already: only IDLE gets one, and both share the line's reference.
  std::string stored = kSv;
  // The first "RUN}" is in the enum, which puts the reference inside the braces, right after the
  // name.
  stored.replace(stored.find("RUN}"), 4, "RUN/*&id=s_run*/}");
  const std::string out = outcome(with_data(stored, "s_run = state(30,20)\n"));
  // The inline reference moves into the trailing comment beside the new one. The record keeps its
  // position 30,20 and gains a with clause.
  EXPECT_NE(out.find("{IDLE, RUN} st_t; //&id=ctrl_state.IDLE,s_run\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ns_run = state(30,20) with"), std::string::npos) << out;
  // An incomplete view is left alone; the structure view's nodes never get state records.
  EXPECT_EQ(outcome(kSv, false), kSv);
}

TEST(Reconcile, LongNamesAreCut) {
  // The 45 letters plus _state are cut to the first 40, so the variable's name disappears, and the
  // 30-letter state name is cut to 27. With the dot the identity is 68 characters long.
  const std::string module(45, 'm');
  const std::string state(30, 's');
  std::string text = kSv;
  text.replace(text.find("ctrl"), 4, module);
  // Ends because the replacement holds no IDLE. The enum, the case label and the assignment all
  // change, so they still agree.
  for (std::size_t at; (at = text.find("IDLE")) != std::string::npos;) text.replace(at, 4, state);
  // The title is the module's name and the state variable's: cut at 40 characters.
  EXPECT_NE(outcome(text).find("//&id=" + std::string(40, 'm') + "." + std::string(27, 's') +
                               ",mmmm"),
            std::string::npos);
}

TEST(Reconcile, MetadataDiagnosticsRefusedFirst) {
  // No record named nowhere exists. The text has no state machine either, so the refusal does not
  // depend on there being a state to record.
  const std::string reference =
      "module m;\n  logic a; //&id=nowhere\nendmodule\n";
  EXPECT_EQ(outcome(reference),
            "Resolve the existing layout references before reconciling state metadata.");
  EXPECT_EQ(outcome(kSv + "/* @vorlen.data\nx = nothing(\n*/\n"),
            "Resolve the existing layout references before reconciling state metadata.");
}

TEST(Reconcile, WithoutStateMachinesOnlyCompacts) {
  // The markers around a become one line reference, and the header's JSON becomes a compact record
  // with x written as 1 instead of 1.4. The semicolon stands on the next line, so the line comment
  // cannot swallow it.
  const std::string text =
      "module m;\n  logic\n  /* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1.4,\"y\":2}}} */\n  a\n  /* @vorlen.end sig_a */\n  ;\nendmodule\n";
  EXPECT_EQ(outcome(text), "module m;\n  logic\n  a //&id=sig_a\n  ;\nendmodule\n"
                           "/* @vorlen.data\nsig_a = signal(1,2)\n*/\n");
}


// A derived document's reconciliation reads what the document holds of its text (its parse
// moved onto the composed text, its metadata) instead of reading the text again: the edits
// are those of the text read afresh.
TEST(Reconcile, ADerivedDocumentReconcilesAsItsText) {
  std::string stored = kSv;
  stored.replace(stored.find("RUN}"), 4, "RUN/*&id=s_run*/}");
  const std::string vhdl =
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity ctrl is\n  port (clk, go : in std_logic; busy : out std_logic);\nend entity;\n"
      "architecture rtl of ctrl is\n  type st_t is (IDLE, RUN, DONE);\n  signal state : st_t;\n"
      "  signal count : integer range 0 to 7; --&id=sig_count\nbegin\n"
      "  step : process (clk)\n  begin\n    if clk'event and clk = '1' then\n"
      "      case state is\n        when IDLE => if go = '1' then state <= RUN; end if;\n"
      "        when RUN => state <= DONE;\n        when others => state <= IDLE;\n      end case;\n"
      "    end if;\n  end process;\n  busy <= '1' when state = RUN else '0';\nend architecture;\n"
      "-- @vorlen.data\n-- sig_count = signal(10,20)\n-- @vorlen.enddata\n";
  const struct {
    std::string text;
    lexer::Language language;
  } cases[] = {
      {kSv, lexer::Language::sv},
      {with_data(stored, "s_run = state(30,20)\n"), lexer::Language::sv},
      {"package p;\n  typedef enum logic [1:0] {A, B, C} abc_t;\nendpackage\n" + kSv +
           "module two(input logic clk);\n  typedef enum {X, Y} xy_t;\n  xy_t s; (* keep *) logic q;\n"
           "  always_ff @(posedge clk) begin\n    unique case (s)\n      X: s <= Y;\n      Y: s <= X;\n"
           "    endcase\n  end\nendmodule\n",
       lexer::Language::sv},
      {vhdl, lexer::Language::vhdl},
  };
  for (const auto& c : cases) {
    Document document = Document::create(c.text, c.language);
    ASSERT_TRUE(document.finish().ok());
    const bool is_vhdl = c.language == lexer::Language::vhdl;
    // Both calls work from one document: this one passes the raw text and tokens, the next one the
    // tokens with the parse, metadata and records already held.
    auto read = prepare(c.text, document.tokens().tokens(), document.views(), is_vhdl);
    auto derived = prepare(data::compact::Derived{document.tokens(), document.parsed_syntax(),
                                                  document.metadata(), document.data_records()},
                           document.views(), is_vhdl);
    ASSERT_TRUE(read.ok()) << read.error() << "\n" << c.text;
    ASSERT_TRUE(derived.ok()) << derived.error() << "\n" << c.text;
    const std::string out = applied(c.text, read.value());
    // Guards the comparison below, which would prove little if neither call had edited the text.
    // Comparing applied texts lets the two edit lists differ as long as their effect agrees.
    EXPECT_NE(out, c.text);
    EXPECT_EQ(applied(c.text, derived.value()), out) << c.text;
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::reconcile
