// Reconciling state metadata: empty records for the states of complete state machines, compacted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::reconcile {
namespace {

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

Result<std::vector<SourceEdit>> run(const std::string& text, bool complete = true) {
  Document document = Document::create(text, lexer::Language::sv);
  EXPECT_TRUE(document.finish().ok());
  std::vector<model::Graphic> views = document.views();
  for (model::Graphic& view : views) view.complete = view.complete && complete;
  return prepare(text, document.tokens().tokens(), views, false);
}

std::string outcome(const std::string& text, bool complete = true) {
  auto result = run(text, complete);
  return result.ok() ? applied(text, result.value()) : result.error();
}

std::string with_data(const std::string& text, const std::string& entries) {
  return text + "/* @vorlen.data\n" + entries + "*/\n";
}

TEST(Reconcile, EveryStateGetsARecord) {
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
  EXPECT_TRUE(again.value().empty());
}

TEST(Reconcile, TakenIdentitiesAndStoredStates) {
  EXPECT_NE(outcome(with_data(kSv, "ctrl_state.IDLE = block(1,2)\n"))
                .find("//&id=ctrl_state.IDLE_2,ctrl_state.RUN\n"),
            std::string::npos);
  // RUN has its record already: only IDLE gets one, and both share the line's reference.
  std::string stored = kSv;
  stored.replace(stored.find("RUN}"), 4, "RUN/*&id=s_run*/}");
  const std::string out = outcome(with_data(stored, "s_run = state(30,20)\n"));
  EXPECT_NE(out.find("{IDLE, RUN} st_t; //&id=ctrl_state.IDLE,s_run\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ns_run = state(30,20) with"), std::string::npos) << out;
  // An incomplete view is left alone; the structure view's nodes never get state records.
  EXPECT_EQ(outcome(kSv, false), kSv);
}

TEST(Reconcile, LongNamesAreCut) {
  const std::string module(45, 'm');
  const std::string state(30, 's');
  std::string text = kSv;
  text.replace(text.find("ctrl"), 4, module);
  for (std::size_t at; (at = text.find("IDLE")) != std::string::npos;) text.replace(at, 4, state);
  // The title is the module's name and the state variable's: cut at 40 characters.
  EXPECT_NE(outcome(text).find("//&id=" + std::string(40, 'm') + "." + std::string(27, 's') +
                               ",mmmm"),
            std::string::npos);
}

TEST(Reconcile, MetadataDiagnosticsRefusedFirst) {
  const std::string reference =
      "module m;\n  logic a; //&id=nowhere\nendmodule\n";
  EXPECT_EQ(outcome(reference),
            "Resolve the existing layout references before reconciling state metadata.");
  EXPECT_EQ(outcome(kSv + "/* @vorlen.data\nx = nothing(\n*/\n"),
            "Resolve the existing layout references before reconciling state metadata.");
}

TEST(Reconcile, WithoutStateMachinesOnlyCompacts) {
  const std::string text =
      "module m;\n  logic\n  /* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1.4,\"y\":2}}} */\n  a\n  /* @vorlen.end sig_a */\n  ;\nendmodule\n";
  EXPECT_EQ(outcome(text), "module m;\n  logic\n  a //&id=sig_a\n  ;\nendmodule\n"
                           "/* @vorlen.data\nsig_a = signal(1,2)\n*/\n");
}

}  // namespace
}  // namespace hdl_engine::presentation::reconcile
