// State registers whose declaration writes its own enumeration, with no typedef:
// enum logic [1:0] {A, B, C} state_q, state_d;
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

const std::string kBurst = R"(module burst_ctrl #(
  parameter int unsigned MAX_LEN = 16
) (
  input  logic                       clk_i,
  input  logic                       rst_ni,
  input  logic                       clear_i,
  input  logic                       start_i,
  input  logic [$clog2(MAX_LEN)-1:0] len_i,
  input  logic                       ready_i,
  output logic                       valid_o,
  output logic                       last_o
);
  enum logic [1:0] {
    S_IDLE,
    S_BURST,
    S_LAST = 2'd3
  } state_q, state_d;
  logic [$clog2(MAX_LEN)-1:0] left_q;

  always_comb begin
    state_d = state_q;
    unique case (state_q)
      S_IDLE:  if (start_i) state_d = S_BURST;
      S_BURST: if (ready_i && left_q == '0) state_d = S_LAST;
      S_LAST:  if (ready_i) state_d = S_IDLE;
      default: state_d = S_IDLE;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) begin
      state_q <= S_IDLE;
      left_q  <= '0;
    end else if (clear_i) begin
      state_q <= S_IDLE;
    end else begin
      state_q <= state_d;
      if (state_q == S_IDLE && start_i) left_q <= len_i;
      else if (ready_i && left_q != '0) left_q <= left_q - 1'b1;
    end
  end

  assign valid_o = (state_q != S_IDLE) ? 1'b1 : 1'b0;
  assign last_o  = (state_q == S_LAST);
endmodule
)";

// The literals are states and the names after the braces the signals: no name goes
// unresolved, the machine is whole with its codes (S_LAST written as 3), clock and resets.
TEST(FsmSvOwnEnum, DeclarationsEnumerationIsTheStateType) {
  EXPECT_EQ(machines(kBurst, Language::sv),
            (std::vector<std::string>{"fsm:r0:state_q",
                                      "states S_BURST@S_BURST S_IDLE@S_IDLE S_LAST@S_LAST",
                                      "transition:r0:1 S_IDLE->S_BURST [start_i]",
                                      "transition:r0:2 S_BURST->S_LAST [ready_i && left_q == '0]",
                                      "transition:r0:3 S_LAST->S_IDLE [ready_i]",
                                      "next state_d; r0 next-state r1 register"}));

  const Analysis a = analyze(kBurst, Language::sv);
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    ADD_FAILURE() << text_of(d, "code") << ": " << text_of(d, "message");
  std::vector<std::string> controls;
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    for (const json::Value& c : view.find("fsm")->find("controls")->as_array())
      controls.push_back(text_of(c, "kind") + " " + text_of(c, "target"));
  }
  EXPECT_EQ(controls, (std::vector<std::string>{"clock -", "reset S_IDLE", "entry S_IDLE",
                                                "recovery S_IDLE"}));
  // The structure view holds the two registers and no literal as a signal.
  std::vector<std::string> signals;
  for (const json::Value& view : a.result.find("views")->as_array())
    if (text_of(view, "kind") == "structure")
      for (const json::Value& node : view.find("nodes")->as_array())
        if (text_of(node, "kind") == "signal") signals.push_back(text_of(node, "label"));
  EXPECT_EQ(signals, (std::vector<std::string>{"left_q", "state_d", "state_q"}));
}

// Edits on such a machine write its literals: a new transition in its branch, a new state
// into the braces of the declaration.
TEST(FsmSvOwnEnum, EditsWriteTheDeclarationsLiterals) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kBurst));
  const json::Value added = fsm_request(workspace, "d", "create", "S_BURST", "S_IDLE");
  ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *added.find("result")));
  const std::vector<std::string> edges = edges_of(workspace, "d");
  EXPECT_EQ(edges.front(), "complete");
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "S_BURST->S_IDLE"), 1);

  // A new state goes into the declaration's own braces; with an explicit code among the
  // literals it needs one of its own first.
  const auto add_state = [](Workspace& w, const std::string& text) {
    w.dispatch(hdl_test::open_request(text));
    return state_request(w, "d", "S_WAIT", "s_wait");
  };
  Workspace coded;
  EXPECT_EQ(text_of(add_state(coded, kBurst), "error"),
            "Explicit state encodings need an encoding value before adding a state.");
  std::string implied = kBurst;
  implied.replace(implied.find(" = 2'd3"), 7, "");
  Workspace plain;
  const json::Value state = add_state(plain, implied);
  ASSERT_TRUE(state.find("ok")->as_bool()) << json::to_string(state);
  ASSERT_TRUE(hdl_test::apply_prepared(plain, *state.find("result")));
  const std::string text = plain.documents().at("d").graph().text();
  EXPECT_LT(text.find("S_LAST"), text.find("S_WAIT"));
  EXPECT_LT(text.find("S_WAIT"), text.find("} state_q, state_d;")) << text;
  EXPECT_EQ(edges_of(plain, "d").front(), "complete");
}

}  // namespace
}  // namespace hdl_engine
