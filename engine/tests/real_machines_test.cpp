// Real machines written as designers write them: next states chosen by conditional
// expressions, named blocks, process variables, states typed from a package not open here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/tests/edit_as_fresh.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string kBurstCtrl = R"(module burst_ctrl #(
  parameter int unsigned LEN_W = 4
) (
  input  logic             clk_i,
  input  logic             rst_ni,
  input  logic             go_i,
  input  logic             abort_i,
  input  logic             ready_i,
  input  logic [LEN_W-1:0] len_i,
  output logic             busy_o
);
  typedef enum logic [1:0] {S_IDLE, S_RUN, S_HOLD, S_LAST} state_e;
  state_e state_q, state_d;
  logic [LEN_W-1:0] cnt_q, cnt_d;

  always_comb begin : p_next
    state_d = state_q;
    cnt_d   = cnt_q;
    unique case (state_q)
      S_IDLE: state_d = go_i ? S_RUN : S_IDLE;
      S_RUN: begin
        cnt_d = cnt_q + 1'b1;
        if (!ready_i) state_d = S_HOLD;
        else state_d = (cnt_q == len_i) ? S_LAST : S_RUN;
      end
      S_HOLD: state_d = abort_i ? S_IDLE : (ready_i ? S_RUN : S_HOLD);
      S_LAST: state_d = S_IDLE;
      default: state_d = S_IDLE;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin : p_regs
    if (!rst_ni) begin
      state_q <= S_IDLE;
      cnt_q   <= '0;
    end else begin
      state_q <= state_d;
      cnt_q   <= cnt_d;
    end
  end

  assign busy_o = (state_q != S_IDLE);
endmodule
)";


const std::string kLinkCtrl = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity link_ctrl is
  port (clk     : in  std_logic;
        rst     : in  std_logic;
        go      : in  std_logic;
        ack     : in  std_logic;
        data_i  : in  std_logic_vector(7 downto 0);
        parity  : out std_logic;
        busy    : out std_logic);
end entity link_ctrl;

architecture rtl of link_ctrl is
  type state_t is (IDLE, SEND, WAIT_ACK, DONE);
  signal state, state_next : state_t;
begin
  p_next : process (all)
  begin
    state_next <= state;
    case state is
      when IDLE =>
        state_next <= SEND when go = '1' else IDLE;
      when SEND =>
        state_next <= WAIT_ACK;
      when WAIT_ACK =>
        state_next <= DONE when ack = '1' else
                      IDLE when go = '0' else
                      WAIT_ACK;
      when DONE =>
        state_next <= IDLE;
    end case;
  end process p_next;

  p_reg : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        state <= IDLE;
      else
        state <= state_next;
      end if;
    end if;
  end process p_reg;

  p_parity : process (data_i)
    variable p : std_logic;
  begin
    p := '0';
    for i in data_i'range loop
      p := p xor data_i(i);
    end loop;
    parity <= p;
  end process p_parity;

  busy <= '0' when state = IDLE else '1';
end architecture rtl;
)";

const std::string kPulseGen = R"(module pulse_gen (
  input  logic clk,
  input  logic rst_n,
  input  logic trig,
  input  logic hold,
  output logic pulse
);
  typedef enum logic [1:0] {WAIT, FIRE, REST} st_t;
  st_t st;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) st <= WAIT;
    else begin
      unique case (st)
        WAIT: st <= trig ? FIRE : st;
        FIRE: st <= REST;
        REST: st <= (hold) ? REST : WAIT;
        default: st <= WAIT;
      endcase
    end
  end

  assign pulse = (st == FIRE);
endmodule
)";

const std::string kQualified = R"(package q_pkg;
  typedef enum logic [1:0] {IDLE, RUN, STOP} st_e;
endpackage

module q_fsm (
  input  logic clk_i,
  input  logic rst_ni,
  input  logic go_i,
  input  logic halt_i,
  output logic run_o
);
  q_pkg::st_e st_q, st_d;

  always_comb begin : p_next
    st_d = st_q;
    case (st_q)
      q_pkg::IDLE: st_d = go_i ? q_pkg::RUN : q_pkg::IDLE;
      q_pkg::RUN:  st_d = halt_i ? q_pkg::STOP : st_q;
      q_pkg::STOP: st_d = q_pkg::IDLE;
      default:     st_d = q_pkg::IDLE;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin : p_state
    if (!rst_ni) st_q <= q_pkg::IDLE;
    else         st_q <= st_d;
  end

  assign run_o = (st_q == q_pkg::RUN);
endmodule
)";

// A next state chosen by a conditional expression is one transition per arm, each under its
// conditions joined to the assignment's own guards.
TEST(RealMachines, ConditionalNextStatesGiveATransitionPerArm) {
  const std::string not_a_state =
      replaced(kBurstCtrl, "S_LAST: state_d = S_IDLE;", "S_LAST: state_d = ready_i ? S_IDLE : cnt_q;");
  const std::vector<std::string> burst = {
      "fsm:r0:state_q",
      "states S_HOLD@S_HOLD S_IDLE@S_IDLE S_LAST@S_LAST S_RUN@S_RUN",
      "transition:r0:2:0 S_IDLE->S_RUN [go_i]",
      "transition:r0:2:1 S_IDLE->S_IDLE [!go_i]",
      "transition:r0:4 S_RUN->S_HOLD [!ready_i]",
      "transition:r0:5:0 S_RUN->S_LAST [!(!ready_i) ∧ (cnt_q == len_i)]",
      "transition:r0:5:1 S_RUN->S_RUN [!(!ready_i) ∧ !(cnt_q == len_i)]",
      "transition:r0:6:0 S_HOLD->S_IDLE [abort_i]",
      "transition:r0:6:1 S_HOLD->S_RUN [!abort_i ∧ ready_i]",
      "transition:r0:6:2 S_HOLD->S_HOLD [!abort_i ∧ !ready_i]",
      "transition:r0:7 S_LAST->S_IDLE [always]",
      "next state_d; r0 next-state r1 register"};
  // The arm that is no state leaves its assignment's edges out, and the machine incomplete.
  std::vector<std::string> partial = burst;
  partial.front() += " incomplete";
  partial.erase(partial.end() - 2);
  partial.push_back(
      "warning at ready_i ? S_IDLE : cnt_q: Cannot resolve ready_i ? S_IDLE : cnt_q to one "
      "state after HDL type conversion.");
  expect_cases(
      {
          {"two processes, nested and parenthesised", Language::sv, kBurstCtrl, burst},
          {"one process, the state kept in one arm", Language::sv, kPulseGen,
           {"fsm:r0:st",
            "states FIRE@FIRE REST@REST WAIT@WAIT",
            "transition:r0:1:0 WAIT->FIRE [!(!rst_n) ∧ trig] (trig)",
            "transition:r0:1:1 WAIT->WAIT [!(!rst_n) ∧ !trig] (!trig)",
            "transition:r0:2 FIRE->REST [!(!rst_n)] (always)",
            "transition:r0:3:0 REST->REST [!(!rst_n) ∧ (hold)] ((hold))",
            "transition:r0:3:1 REST->WAIT [!(!rst_n) ∧ !(hold)] (!(hold))",
            "next st; r0 state"}},
          {"VHDL when ... else, three arms over two lines", Language::vhdl, kLinkCtrl,
           {"fsm:r0:state",
            "states done@DONE idle@IDLE send@SEND wait_ack@WAIT_ACK",
            "transition:r0:1:0 idle->send [go = '1']",
            "transition:r0:1:1 idle->idle [not (go = '1')]",
            "transition:r0:2 send->wait_ack [always]",
            "transition:r0:3:0 wait_ack->done [ack = '1']",
            "transition:r0:3:1 wait_ack->idle [not (ack = '1') ∧ go = '0']",
            "transition:r0:3:2 wait_ack->wait_ack [not (ack = '1') ∧ not (go = '0')]",
            "transition:r0:4 done->idle [always]",
            "next state_next; r0 next-state r1 register"}},
          {"an arm that is no state", Language::sv, not_a_state, partial},
          {"arms named through their package, one keeping the state", Language::sv, kQualified,
           {"fsm:r0:st_q",
            "states q_pkg::IDLE@q_pkg::IDLE q_pkg::RUN@q_pkg::RUN q_pkg::STOP@q_pkg::STOP",
            "transition:r0:1:0 q_pkg::IDLE->q_pkg::RUN [go_i]",
            "transition:r0:1:1 q_pkg::IDLE->q_pkg::IDLE [!go_i]",
            "transition:r0:2:0 q_pkg::RUN->q_pkg::STOP [halt_i]",
            "transition:r0:2:1 q_pkg::RUN->q_pkg::RUN [!halt_i]",
            "transition:r0:3 q_pkg::STOP->q_pkg::IDLE [always]",
            "next st_d; r0 next-state r1 register"}},
      },
      machines);
}

// An arm moves with its condition and the other arms: its edits are refused; the machine's
// other transitions are edited as before, and the result reads as a fresh document does.
TEST(RealMachines, ConditionalArmsAreEditedInTheirHdl) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kBurstCtrl));
  const json::Value arm = fsm_request(workspace, "d", "reconnect", "S_IDLE", "S_HOLD");
  EXPECT_EQ(text_of(arm, "error"),
            "This transition is one arm of a conditional next state. Change it in HDL.");
  const json::Value added = fsm_request(workspace, "d", "create", "S_IDLE", "S_LAST");
  EXPECT_EQ(text_of(added, "error"),
            "This state already leaves unconditionally. Give that transition a condition in HDL "
            "first.");
  const json::Value moved = fsm_request(workspace, "d", "reconnect", "S_LAST", "S_HOLD");
  ASSERT_TRUE(moved.find("ok")->as_bool()) << json::to_string(moved);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *moved.find("result")));
  const auto source = json::parse(workspace.dispatch(R"({"op":"source","document":"d"})"));
  const std::string text = text_of(*source.value().find("result"), "text");
  EXPECT_NE(text.find("S_LAST: state_d = S_HOLD;"), std::string::npos) << text;
  EXPECT_NE(text.find("S_IDLE: state_d = go_i ? S_RUN : S_IDLE;"), std::string::npos) << text;
  const std::vector<std::string> edges = edges_of(workspace, "d");
  EXPECT_EQ(edges.front(), "complete");
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "S_LAST->S_HOLD"), 1);
  Document carried = Document::create(kBurstCtrl, Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  hdl_test::edit_as_fresh(carried, "go_i ? S_RUN : S_IDLE", "go_i ? S_HOLD : S_IDLE");
  hdl_test::edit_as_fresh(carried, "go_i ? S_HOLD : S_IDLE", "S_RUN");
  hdl_test::edit_as_fresh(carried, "S_RUN;\n      S_RUN", "go_i ? (abort_i ? S_IDLE : S_RUN) : S_IDLE;\n      S_RUN");
}


// The names of the module's regions, in order.
std::vector<std::string> region_names(const std::string& text, Language language) {
  const Analysis a = analyze(text, language);
  std::vector<std::string> names;
  for (const json::Value& module : a.result.find("syntax")->find("modules")->as_array())
    for (const json::Value& region : module.find("regions")->as_array())
      names.push_back(text_of(region, "name"));
  return names;
}

// A named block names its process, as a VHDL label does; one without a name keeps its number,
// also when edits before it change how many regions come first.
TEST(RealMachines, NamedBlocksNameTheirProcesses) {
  const std::string unnamed = replaced(kBurstCtrl, "always_comb begin : p_next", "always_comb begin");
  expect_cases(
      {
          {"named", Language::sv, kBurstCtrl, {"p_next", "p_regs", "assign busy_o"}},
          {"one unnamed", Language::sv, unnamed, {"always_comb 1", "p_regs", "assign busy_o"}},
          {"labelled VHDL", Language::vhdl, kLinkCtrl, {"p_next", "p_reg", "p_parity", "assign busy"}},
      },
      region_names);
  Document carried = Document::create(unnamed, Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  hdl_test::edit_as_fresh(carried, "  always_comb begin\n", "  assign busy_q = 1'b0;\n  always_comb begin\n");
  hdl_test::edit_as_fresh(carried, "begin : p_regs", "begin");
  hdl_test::edit_as_fresh(carried, "  assign busy_q = 1'b0;\n", "");
  hdl_test::edit_as_fresh(carried, "@(posedge clk_i or negedge rst_ni) begin", "@(posedge clk_i or negedge rst_ni) begin : p_state");
  EXPECT_EQ(region_names(carried.graph().text(), Language::sv),
            (std::vector<std::string>{"always_comb 1", "p_state", "assign busy_o"}));
}


// The structure view's signal nodes, then every edge as "from -> to" by node label.
std::vector<std::string> structure(const std::string& text, Language language) {
  const Analysis a = analyze(text, language);
  std::vector<std::string> lines;
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "structure") continue;
    std::map<std::string, std::string> labels;
    std::string signals = "signals";
    for (const json::Value& node : view.find("nodes")->as_array()) {
      labels[text_of(node, "id")] = text_of(node, "label");
      if (text_of(node, "id").rfind("signal:", 0) == 0) signals += " " + text_of(node, "label");
    }
    lines.push_back(signals + (view.find("complete")->as_bool() ? "" : " incomplete"));
    for (const json::Value& edge : view.find("edges")->as_array())
      lines.push_back(labels[text_of(edge, "from")] + " -> " + labels[text_of(edge, "to")]);
  }
  return lines;
}

// A process variable lives inside its process: it is no signal of the architecture.
TEST(RealMachines, ProcessVariablesStayInsideTheirProcess) {
  const std::vector<std::string> lines = structure(kLinkCtrl, Language::vhdl);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "signals ack busy clk data_i go parity rst");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "data_i -> p_parity"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "p_parity -> parity"), 1);
  for (const std::string& line : lines)
    EXPECT_TRUE(line.rfind("p -> ", 0) != 0 && line.find(" -> p", line.size() - 5) == std::string::npos)
        << line;
}


// The text after a new state named S_WAIT is added to the document's machine through "fsm";
// the refusal's sentence when it is refused.
std::string with_state(const std::string& text, Language language) {
  Workspace w;
  w.dispatch(hdl_test::open_request(text, language));
  const json::Value reply = state_request(w, "d", "S_WAIT", "s_wait");
  if (!reply.find("ok")) return "no machine";
  if (!reply.find("ok")->as_bool()) return text_of(reply, "error");
  if (!hdl_test::apply_prepared(w, *reply.find("result"))) return "not applied";
  return w.documents().at("d").graph().text();
}

// A new state is written as a designer writes one: its literal after the last in the
// enumeration's own layout, its branch on a line of its own among the others, before the
// fallback choice that stays last.
TEST(RealMachines, NewStatesFollowTheDeclarationsLayout) {
  const std::string sv_lines = replaced(kBurstCtrl, "{S_IDLE, S_RUN, S_HOLD, S_LAST}",
                                        "{\n    S_IDLE,\n    S_RUN,\n    S_HOLD,\n    S_LAST\n  }");
  const std::string sv_no_default = replaced(kBurstCtrl, "      default: state_d = S_IDLE;\n", "");
  const std::string vhdl_lines =
      replaced(kLinkCtrl, "(IDLE, SEND, WAIT_ACK, DONE)",
               "(\n    IDLE,\n    SEND,      -- first byte out\n    WAIT_ACK,\n    DONE       -- back to IDLE\n  )");
  const std::string vhdl_others =
      replaced(kLinkCtrl, "        state_next <= IDLE;\n    end case;",
               "        state_next <= IDLE;\n      when others =>\n        state_next <= IDLE;\n    end case;");
  struct Row {
    const char* name;
    Language language;
    std::string text;
    std::vector<std::string> written;
  };
  const Row rows[] = {
      {"one line, before default", Language::sv, kBurstCtrl,
       {"typedef enum logic [2:0] {S_IDLE, S_RUN, S_HOLD, S_LAST, S_WAIT} state_e; //&id=s_wait\n",
        "      S_LAST: state_d = S_IDLE;\n      S_WAIT: state_d = S_WAIT;\n      default: state_d = S_IDLE;\n"
        "    endcase\n"}},
      {"a line each", Language::sv, sv_lines,
       {"    S_LAST,\n    S_WAIT //&id=s_wait\n  } state_e;\n"}},
      {"no default: last", Language::sv, sv_no_default,
       {"      S_LAST: state_d = S_IDLE;\n      S_WAIT: state_d = S_WAIT;\n    endcase\n"}},
      {"VHDL one line, no others", Language::vhdl, kLinkCtrl,
       {"  type state_t is (IDLE, SEND, WAIT_ACK, DONE, S_WAIT); --&id=s_wait\n",
        "        state_next <= IDLE;\n      when S_WAIT => state_next <= S_WAIT;\n    end case;\n"}},
      {"VHDL a line each, comments kept on their lines", Language::vhdl, vhdl_lines,
       {"    SEND,      -- first byte out\n    WAIT_ACK,\n    DONE,       -- back to IDLE\n"
        "    S_WAIT --&id=s_wait\n  );\n"}},
      {"VHDL before others", Language::vhdl, vhdl_others,
       {"      when S_WAIT => state_next <= S_WAIT;\n      when others =>\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = with_state(row.text, row.language);
    for (const std::string& written : row.written)
      EXPECT_NE(text.find(written), std::string::npos) << written << "\nin\n" << text;
    const std::vector<std::string> lines = machines(text, row.language);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().find("incomplete"), std::string::npos) << lines.front();
    const std::string wait = row.language == Language::vhdl ? "s_wait" : "S_WAIT";
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "transition:r0:" + std::to_string(row.language == Language::vhdl ? 5 : 8) +
                             " " + wait + "->" + wait + " [always]"),
              1)
        << ::testing::PrintToString(lines);
  }
}


const std::string kSpiCtrl = R"(module spi_ctrl
  import spi_pkg::*;
(
  input  logic       clk_i,
  input  logic       rst_ni,
  input  logic       start_i,
  input  logic       last_i,
  output logic       cs_no,
  output logic       busy_o
);
  spi_state_e state_q, state_d;

  always_comb begin : p_spi_next
    state_d = state_q;
    unique case (state_q)
      SpiIdle:  if (start_i) state_d = SpiSelect;
      SpiSelect: state_d = SpiShift;
      SpiShift: if (last_i) state_d = SpiRelease;
      SpiRelease: state_d = SpiIdle;
      default:  state_d = SpiIdle;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) state_q <= SpiIdle;
    else         state_q <= state_d;
  end

  assign cs_no  = (state_q == SpiIdle);
  assign busy_o = (state_q != SpiIdle);
endmodule
)";

const std::string kSpiPkg = R"(package spi_pkg;
  typedef enum logic [1:0] {SpiIdle, SpiSelect, SpiShift, SpiRelease} spi_state_e;
endpackage
)";

// The machine's lines, its controls as "kind to target", then every diagnostic.
std::vector<std::string> machine_and_diagnostics(const std::string& text, Language language) {
  std::vector<std::string> lines = machines(text, language);
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array())
    if (text_of(view, "kind") == "fsm")
      for (const json::Value& c : view.find("fsm")->find("controls")->as_array())
        lines.push_back(text_of(c, "kind") + " to " + text_of(c, "target"));
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "code") != "FSM_STATE_ENCODING")
      lines.push_back(text_of(d, "severity") + " " + text_of(d, "code") + ": " +
                      text_of(d, "message"));
  return lines;
}

// States typed in a package that is not open: the case's plain choices are the states and
// the machine is whole; only its codes are unknown, which one warning says.
TEST(RealMachines, StatesTypedInAPackageThatIsNotOpen) {
  const std::vector<std::string> transitions = {
      "transition:r0:1 SpiIdle->SpiSelect [start_i]",
      "transition:r0:2 SpiSelect->SpiShift [always]",
      "transition:r0:3 SpiShift->SpiRelease [last_i]",
      "transition:r0:4 SpiRelease->SpiIdle [always]",
      "next state_d; r0 next-state r1 register"};
  const auto lines = [&](std::string head, std::vector<std::string> tail) {
    std::vector<std::string> out = {std::move(head),
                                    "states SpiIdle@SpiIdle SpiRelease@SpiRelease "
                                    "SpiSelect@SpiSelect SpiShift@SpiShift"};
    out.insert(out.end(), transitions.begin(), transitions.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const std::vector<std::string> controls = {"clock to -", "reset to SpiIdle", "recovery to SpiIdle"};
  std::vector<std::string> unseen = {
      "warning at state_q: The state codes of state_q are unknown: its type comes from a "
      "package that is not open."};
  unseen.insert(unseen.end(), controls.begin(), controls.end());
  std::vector<std::string> got = machine_and_diagnostics(kSpiCtrl, Language::sv);
  got.erase(std::remove_if(got.begin(), got.end(),
                           [](const std::string& line) {
                             return line.rfind("warning UNRESOLVED_NAME", 0) == 0;
                           }),
            got.end());
  EXPECT_EQ(got, lines("fsm:r0:state_q", unseen));
  const std::vector<std::string> open = machine_and_diagnostics(kSpiPkg + kSpiCtrl, Language::sv);
  EXPECT_EQ(open, lines("fsm:r0:state_q", controls));
  const std::vector<std::string> no_import =
      machines(replaced(kSpiCtrl, "  import spi_pkg::*;\n", ""), Language::sv);
  ASSERT_FALSE(no_import.empty());
  EXPECT_EQ(no_import.front(), "fsm:r0:state_q incomplete");

  Document carried = Document::create(kSpiCtrl, Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  hdl_test::edit_as_fresh(carried, "(state_q != SpiIdle)", "(state_q == SpiShift)");
  hdl_test::edit_as_fresh(carried, "SpiSelect: state_d = SpiShift;", "SpiSelect: state_d = SpiIdle;");
  hdl_test::edit_as_fresh(carried, "if (last_i) state_d = SpiRelease;",
                          "state_d = last_i ? SpiRelease : state_q;");
  const std::vector<std::string> kept = machines(carried.graph().text(), Language::sv);
  EXPECT_EQ(kept.front(), "fsm:r0:state_q");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "transition:r0:3:0 SpiShift->SpiRelease [last_i]"), 1);
  hdl_test::edit_as_fresh(carried, "  spi_state_e state_q", "  logic [3:0] cnt_q;\n  spi_state_e state_q");
  hdl_test::edit_as_fresh(carried, "  import spi_pkg::*;\n", "");

  // Opened later in a document of its own, the package gives the codes.
  Workspace project;
  project.dispatch(hdl_test::open_request(kSpiCtrl));
  const auto unknown_codes = [&project] {
    const auto reply = json::parse(project.dispatch(R"({"op":"analyze","document":"d"})"));
    std::size_t count = 0;
    for (const json::Value& d :
         reply.value().find("result")->find("syntax")->find("diagnostics")->as_array())
      count += text_of(d, "message").find("are unknown") != std::string::npos ? 1 : 0;
    return count;
  };
  EXPECT_EQ(unknown_codes(), 1u);
  project.dispatch(hdl_test::open_request(kSpiPkg, Language::sv, "p"));
  EXPECT_EQ(unknown_codes(), 0u);

  // Its transitions are edited by name; a new state needs the type's declaration.
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kSpiCtrl));
  const json::Value added = fsm_request(workspace, "d", "create", "SpiShift", "SpiIdle");
  ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *added.find("result")));
  const std::vector<std::string> edges = edges_of(workspace, "d");
  EXPECT_EQ(edges.front(), "complete");
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "SpiShift->SpiIdle"), 1);
  EXPECT_EQ(with_state(kSpiCtrl, Language::sv),
            "The state type comes from a package that is not open. Open it to add a state.");
}


const std::string kPwmSeq = R"(-- PWM sequencer, VHDL-93: a vector-coded state machine, a record of settings,
-- a counter process and a generate of output stages.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity pwm_seq is
  generic (
    G_WIDTH    : natural := 8;
    G_CHANNELS : natural := 4);
  port (
    clk     : in  std_logic;
    rst     : in  std_logic;
    enable  : in  std_logic;
    load    : in  std_logic;
    duty_in : in  std_logic_vector(G_WIDTH - 1 downto 0);
    pwm_out : out std_logic_vector(G_CHANNELS - 1 downto 0);
    busy    : out std_logic);
end pwm_seq;

architecture rtl of pwm_seq is
  type settings_t is record
    duty   : unsigned(G_WIDTH - 1 downto 0);
    period : unsigned(G_WIDTH - 1 downto 0);
  end record;

  constant C_DEFAULT : settings_t := (duty => (others => '0'), period => (others => '1'));

  signal settings : settings_t;
  signal state    : std_logic_vector(1 downto 0);
  signal count    : unsigned(G_WIDTH - 1 downto 0);
  signal level    : std_logic;
  signal wrap     : std_logic;
begin
  wrap <= '1' when count = settings.period else '0';

  fsm : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        state    <= "00";
        settings <= C_DEFAULT;
      else
        case state is
          when "00" =>                  -- idle
            if load = '1' then
              settings.duty <= unsigned(duty_in);
              state         <= "01";
            end if;
          when "01" =>                  -- armed
            if enable = '1' then
              state <= "10";
            end if;
          when "10" =>                  -- running
            if enable = '0' then
              state <= "11";
            elsif wrap = '1' and load = '1' then
              state <= "01";
            end if;
          when others =>                -- draining
            if wrap = '1' then
              state <= "00";
            end if;
        end case;
      end if;
    end if;
  end process fsm;

  counter : process (clk)
  begin
    if clk'event and clk = '1' then
      if rst = '1' or state = "00" or wrap = '1' then
        count <= (others => '0');
      else
        count <= count + 1;
      end if;
    end if;
  end process counter;

  level <= '1' when count < settings.duty else '0';

  g_out : for i in 0 to G_CHANNELS - 1 generate
    stage : process (clk)
      variable q : std_logic;
    begin
      if rising_edge(clk) then
        q := level and enable;
        pwm_out(i) <= q;
      end if;
    end process stage;
  end generate g_out;

  busy <= '0' when state = "00" else '1';
end rtl;
)";

// A VHDL-93 machine over a vector: its choices are literal codes, and a code that none of
// them names but the machine assigns is a state of its own, handled by "when others".
TEST(RealMachines, LiteralCodesLeftToTheFallbackBranch) {
  const std::vector<std::string> lines = machines(kPwmSeq, Language::vhdl);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "fsm:r1:state",
                R"(states "00"@"00" "01"@"01" "10"@"10" "11"@"11")",
                R"(transition:r1:3 "00"->"01" [rising_edge(clk) ∧ not (rst = '1') ∧ load = '1'] (load = '1'))",
                R"(transition:r1:4 "01"->"10" [rising_edge(clk) ∧ not (rst = '1') ∧ enable = '1'] (enable = '1'))",
                R"(transition:r1:5 "10"->"11" [rising_edge(clk) ∧ not (rst = '1') ∧ enable = '0'] (enable = '0'))",
                R"(transition:r1:6 "10"->"01" [rising_edge(clk) ∧ not (rst = '1') ∧ not (enable = '0') ∧ wrap = '1' and load = '1'] (not (enable = '0') ∧ wrap = '1' and load = '1'))",
                "next state; r1 state"}));
}


const std::string kSyncFifo = R"(// Synchronous FIFO, Verilog-2001: localparam widths from a function, a generate loop of
// output registers, and a small control machine written with localparam codes.
`timescale 1ns / 1ps
module sync_fifo #(
  parameter DATA_W = 8,
  parameter DEPTH  = 16
) (
  input  wire              clk,
  input  wire              rst_n,
  input  wire              wr_en,
  input  wire [DATA_W-1:0] wr_data,
  input  wire              rd_en,
  output wire [DATA_W-1:0] rd_data,
  output wire              full,
  output wire              empty,
  output reg               overflow
);
  function integer clog2;
    input integer value;
    integer v;
    begin
      v = value - 1;
      for (clog2 = 0; v > 0; clog2 = clog2 + 1) v = v >> 1;
    end
  endfunction

  localparam ADDR_W = clog2(DEPTH);
  localparam [1:0] ST_EMPTY = 2'b00,
                   ST_SOME  = 2'b01,
                   ST_FULL  = 2'b10;

  reg [DATA_W-1:0] mem [0:DEPTH-1];
  reg [ADDR_W-1:0] wr_ptr, rd_ptr;
  reg [ADDR_W:0]   count;
  reg [1:0]        state, state_nxt;
  reg [DATA_W-1:0] rd_q;

  wire do_wr = wr_en && (state != ST_FULL);
  wire do_rd = rd_en && (state != ST_EMPTY);

  always @(*) begin
    state_nxt = state;
    case (state)
      ST_EMPTY: if (do_wr) state_nxt = ST_SOME;
      ST_SOME: begin
        if (do_wr && !do_rd && count == DEPTH - 1) state_nxt = ST_FULL;
        else if (do_rd && !do_wr && count == 1)    state_nxt = ST_EMPTY;
      end
      ST_FULL:  if (do_rd) state_nxt = ST_SOME;
      default:  state_nxt = ST_EMPTY;
    endcase
  end

  always @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      state    <= ST_EMPTY;
      wr_ptr   <= {ADDR_W{1'b0}};
      rd_ptr   <= {ADDR_W{1'b0}};
      count    <= {(ADDR_W+1){1'b0}};
      overflow <= 1'b0;
    end else begin
      state <= state_nxt;
      if (do_wr) begin
        mem[wr_ptr] <= wr_data;
        wr_ptr      <= wr_ptr + 1'b1;
      end
      if (do_rd) begin
        rd_q   <= mem[rd_ptr];
        rd_ptr <= rd_ptr + 1'b1;
      end
      case ({do_wr, do_rd})
        2'b10:   count <= count + 1'b1;
        2'b01:   count <= count - 1'b1;
        default: count <= count;
      endcase
      if (wr_en && state == ST_FULL) overflow <= 1'b1;
    end
  end

  genvar g;
  generate
    for (g = 0; g < DATA_W; g = g + 1) begin : g_out
      assign rd_data[g] = rd_q[g];
    end
  endgenerate

  assign full  = (state == ST_FULL);
  assign empty = (state == ST_EMPTY);
endmodule
)";

// A net declared with its driver (wire do_wr = wr_en && ...;) is a continuous assignment:
// its region reads what drives it, as an "assign" does. A variable's initial value is none.
TEST(RealMachines, NetsDeclaredWithTheirDriver) {
  const std::string two = replaced(kSyncFifo, "  wire do_rd = rd_en && (state != ST_EMPTY);\n",
                                   "  wire [1:0] strobe;\n  wire do_rd = rd_en && (state != ST_EMPTY), "
                                   "idle = (state == ST_EMPTY);\n  logic seen = 1'b0;\n");
  expect_cases(
      {
          {"one driver each", Language::sv, kSyncFifo,
           {"assign do_wr", "assign do_rd", "always 3", "always 4", "assign rd_data[g]",
            "assign full", "assign empty"}},
          {"two declarators, a net without driver, a variable", Language::sv, two,
           {"assign do_wr", "assign do_rd", "assign idle", "always 4", "always 5",
            "assign rd_data[g]", "assign full", "assign empty"}},
      },
      region_names);
  const std::vector<std::string> lines = structure(kSyncFifo, Language::sv);
  for (const char* edge : {"rd_en -> assign do_rd", "state -> assign do_rd", "assign do_rd -> do_rd",
                           "do_rd -> always 3"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), edge), 1) << edge;
  Document carried = Document::create(kSyncFifo, Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  hdl_test::edit_as_fresh(carried, "wr_en && (state != ST_FULL)", "wr_en && !full");
  hdl_test::edit_as_fresh(carried, "  wire do_rd", "  wire spare = 1'b0;\n  wire do_rd");
  hdl_test::edit_as_fresh(carried, "wire spare = 1'b0;", "wire spare;");
  hdl_test::edit_as_fresh(carried, "wire do_wr =", "wire do_wr, do_x =");
}


// Verilog-95: the next state chosen by a casez over a command under the state's branch. A
// casez choice is a wildcard match, a choice list one comparison per member.
const std::string kCasezSeq = R"(module casez_seq (clk, rst_n, go, cmd, busy);
  input       clk, rst_n, go;
  input [3:0] cmd;
  output      busy;
  parameter S_IDLE = 2'b00, S_RUN = 2'b01, S_STOP = 2'b10;
  reg   [1:0] state;

  always @(posedge clk or negedge rst_n)
    if (!rst_n)
      state <= S_IDLE;
    else
      case (state)
        S_IDLE:
          if (go)
            casez (cmd)
              4'b1???:          state <= S_RUN;
              4'b01??, 4'b001?: state <= S_STOP;
              default:          state <= S_IDLE;
            endcase
        S_RUN:  state <= S_STOP;
        default: state <= S_IDLE;
      endcase

  assign busy = (state != S_IDLE);
endmodule
)";

// SystemVerilog: the next state chosen by a case inside over a length under the state's
// branch. A range or a list of members is one set membership; a single value an equality.
const std::string kCaseInside = R"(module burst_ctl (
  input  logic       clk,
  input  logic       rst_n,
  input  logic       start,
  input  logic [3:0] len,
  output logic       busy
);
  typedef enum logic [1:0] {IDLE, SHORT, LONG, DONE} state_t;
  state_t state, state_d;

  always_comb begin
    state_d = state;
    unique case (state)
      IDLE:
        if (start)
          case (len) inside
            [4'd1:4'd3]:        state_d = SHORT;
            [4'd8:4'd15], 4'd6: state_d = LONG;
            4'd0:               state_d = DONE;
            default:            state_d = IDLE;
          endcase
      SHORT, LONG: state_d = DONE;
      DONE:        state_d = IDLE;
    endcase
  end

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else        state <= state_d;

  assign busy = state != IDLE;
endmodule
)";

// VHDL-2008: a selected assignment among a state branch's statements chooses the next state
// by its selector, one arm per choice.
const std::string kSelectedNext = R"(library ieee;
use ieee.std_logic_1164.all;

entity sel_next is
  port (clk : in std_logic; rst : in std_logic; cmd : in std_logic_vector(1 downto 0);
        busy : out std_logic);
end entity sel_next;

architecture rtl of sel_next is
  type state_t is (S_IDLE, S_READ, S_WRITE);
  signal state, state_next : state_t;
begin
  p_next : process (all)
  begin
    state_next <= state;
    case state is
      when S_IDLE =>
        with cmd select
          state_next <= S_READ  when "01",
                        S_WRITE when "10" | "11",
                        S_IDLE  when others;
      when S_READ | S_WRITE =>
        state_next <= S_IDLE;
    end case;
  end process p_next;

  p_reg : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        state <= S_IDLE;
      else
        state <= state_next;
      end if;
    end if;
  end process p_reg;

  busy <= '0' when state = S_IDLE else '1';
end architecture rtl;
)";

TEST(RealMachines, CaseChoicesReadAsTheirCaseCompares) {
  expect_cases(
      {
          {"casez under a state branch", Language::sv, kCasezSeq,
           {"fsm:r0:state",
            "states S_IDLE@S_IDLE S_RUN@S_RUN S_STOP@S_STOP",
            R"(transition:r0:1 S_IDLE->S_RUN [!(!rst_n) ∧ go ∧ (cmd ==? 4'b1???)] )"
            R"((go ∧ (cmd ==? 4'b1???)))",
            R"(transition:r0:2 S_IDLE->S_STOP [!(!rst_n) ∧ go ∧ (cmd ==? 4'b01?? || cmd ==? )"
            R"(4'b001?)] (go ∧ (cmd ==? 4'b01?? || cmd ==? 4'b001?)))",
            R"(transition:r0:3 S_IDLE->S_IDLE [!(!rst_n) ∧ go ∧ !(cmd ==? 4'b1???) ∧ !(cmd ==? )"
            R"(4'b01?? || cmd ==? 4'b001?)] (go ∧ !(cmd ==? 4'b1???) ∧ !(cmd ==? 4'b01?? || )"
            R"(cmd ==? 4'b001?)))",
            "transition:r0:4 S_RUN->S_STOP [!(!rst_n)] (always)",
            "next state; r0 state"}},
          {"case inside under a state branch", Language::sv, kCaseInside,
           {"fsm:r0:state",
            "states DONE@DONE IDLE@IDLE LONG@LONG SHORT@SHORT",
            "transition:r0:1 IDLE->SHORT [start ∧ len inside {[4'd1:4'd3]}]",
            "transition:r0:2 IDLE->LONG [start ∧ len inside {[4'd8:4'd15], 4'd6}]",
            "transition:r0:3 IDLE->DONE [start ∧ len == 4'd0]",
            "transition:r0:4 IDLE->IDLE [start ∧ !(len inside {[4'd1:4'd3]}) ∧ "
            "!(len inside {[4'd8:4'd15], 4'd6}) ∧ !(len == 4'd0)]",
            "transition:r0:5:0 SHORT->DONE [always]",
            "transition:r0:5:1 LONG->DONE [always]",
            "transition:r0:6 DONE->IDLE [always]",
            "next state_d; r0 next-state r1 register"}},
          {"a selected next state in a state branch", Language::vhdl, kSelectedNext,
           {"fsm:r0:state",
            "states s_idle@S_IDLE s_read@S_READ s_write@S_WRITE",
            R"(transition:r0:1:0 s_idle->s_read [cmd = "01"])",
            R"(transition:r0:1:1 s_idle->s_write [cmd = "10" or cmd = "11"])",
            R"(transition:r0:1:2 s_idle->s_idle [not (cmd = "01") ∧ not (cmd = "10" or cmd = "11")])",
            "transition:r0:2:0 s_read->s_idle [always]",
            "transition:r0:2:1 s_write->s_idle [always]",
            "next state_next; r0 next-state r1 register"}},
      },
      machines);
  // An arm moves with the others; the selection reads the same after edits as afresh.
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kSelectedNext, Language::vhdl));
  EXPECT_EQ(text_of(fsm_request(workspace, "d", "reconnect", "s_idle", "s_write"), "error"),
            "This transition is one arm of a conditional next state. Change it in HDL.");
  Document selected = Document::create(kSelectedNext, Language::vhdl);
  ASSERT_TRUE(selected.finish().ok());
  hdl_test::edit_as_fresh(selected, "with cmd select", "with cmd select?");
  hdl_test::edit_as_fresh(selected, "\"10\" | \"11\"", "\"1-\"");
  hdl_test::edit_as_fresh(selected, "with cmd select?", "with not cmd select");
  Document casez = Document::create(kCasezSeq, Language::sv);
  ASSERT_TRUE(casez.finish().ok());
  hdl_test::edit_as_fresh(casez, "casez (cmd)", "case (cmd)");
  hdl_test::edit_as_fresh(casez, "4'b01??, 4'b001?:", "4'b01??:");
  Document inside = Document::create(kCaseInside, Language::sv);
  ASSERT_TRUE(inside.finish().ok());
  hdl_test::edit_as_fresh(inside, "case (len) inside", "case (len)");
  hdl_test::edit_as_fresh(inside, "case (len)", "case (len) inside");
  hdl_test::edit_as_fresh(inside, "[4'd8:4'd15], 4'd6:", "4'd6:");
}

// A sequencer whose next state is one selected assignment over the state, and an output
// decoded the same way; `kSelectedCase` is the same design written with case statements.
const std::string kSelectedSeq = R"(library ieee;
use ieee.std_logic_1164.all;

entity frame_seq is
  port (
    clk_i  : in  std_logic;
    rst_ni : in  std_logic;
    step_i : in  std_logic;
    busy_o : out std_logic
  );
end entity frame_seq;

architecture rtl of frame_seq is
  type state_t is (S_IDLE, S_HEAD, S_BODY, S_TAIL);
  signal st, st_nx : state_t;
begin
  p_reg : process (clk_i, rst_ni)
  begin
    if rst_ni = '0' then
      st <= S_IDLE;
    elsif rising_edge(clk_i) then
      if step_i = '1' then
        st <= st_nx;
      end if;
    end if;
  end process p_reg;

  with st select st_nx <=
    S_HEAD when S_IDLE,
    S_BODY when S_HEAD | S_TAIL,
    S_TAIL when S_BODY,
    st     when others;

  with st select busy_o <=
    '0' when S_IDLE,
    '1' when others;
end architecture rtl;
)";

const std::string kSelectedCase = replaced(replaced(kSelectedSeq, R"(  with st select st_nx <=
    S_HEAD when S_IDLE,
    S_BODY when S_HEAD | S_TAIL,
    S_TAIL when S_BODY,
    st     when others;)", R"(  p_next : process (all)
  begin
    case st is
      when S_IDLE => st_nx <= S_HEAD;
      when S_HEAD | S_TAIL => st_nx <= S_BODY;
      when S_BODY => st_nx <= S_TAIL;
      when others => st_nx <= st;
    end case;
  end process p_next;)"), R"(  with st select busy_o <=
    '0' when S_IDLE,
    '1' when others;)", R"(  p_out : process (all)
  begin
    case st is
      when S_IDLE => busy_o <= '0';
      when others => busy_o <= '1';
    end case;
  end process p_out;)");

// The machine lines, then its controls and its actions as decoded (what they write, in
// which state, owned by what), then every diagnostic.
std::vector<std::string> machine_in_full(const std::string& text, Language language) {
  std::vector<std::string> lines = machines(text, language);
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    const json::Value& fsm = *view.find("fsm");
    for (const json::Value& control : fsm.find("controls")->as_array()) {
      const json::Value* target = control.find("target");
      lines.push_back("control " + text_of(control, "kind") + " [" + text_of(control, "label") +
                      "] to " + (target && target->is_string() ? target->as_string() : "-"));
    }
    for (const json::Value& action : fsm.find("actions")->as_array()) {
      const json::Value* owner = action.find("owner");
      lines.push_back("action " + text_of(action, "target") + " := " + text_of(action, "value") +
                      " in " + text_of(action, "state") + " by " +
                      (owner ? text_of(*owner, "kind") : "-"));
    }
  }
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    lines.push_back("diagnostic " + text_of(d, "code"));
  return lines;
}

// VHDL defines with ... select as a case over its selector: a next state selected over the
// state is the machine its case form is, arm by arm, in a process or concurrent, and so with
// select? against case?.
TEST(RealMachines, SelectedNextStatesAreTheCaseOverTheState) {
  const std::vector<std::string> expected = machine_in_full(kSelectedCase, Language::vhdl);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[0], "fsm:r1:st");
  EXPECT_EQ(std::vector<std::string>(expected.begin() + 1, expected.begin() + 6),
            (std::vector<std::string>{"states s_body@S_BODY s_head@S_HEAD s_idle@S_IDLE s_tail@S_TAIL",
                                      "transition:r1:0 s_idle->s_head [always]",
                                      "transition:r1:1:0 s_head->s_body [always]",
                                      "transition:r1:1:1 s_tail->s_body [always]",
                                      "transition:r1:2 s_body->s_tail [always]"}));
  const std::string in_process = replaced(
      replaced(kSelectedSeq, "  with st select st_nx <=",
               "  p_next : process (all)\n  begin\n  with st select st_nx <="),
      "    st     when others;", "    st     when others;\n  end process p_next;");
  const std::string matching =
      replaced(replaced(kSelectedSeq, "type state_t is (S_IDLE, S_HEAD, S_BODY, S_TAIL);",
                        R"(subtype state_t is std_logic_vector(1 downto 0);
  constant S_IDLE : state_t := "00";
  constant S_HEAD : state_t := "01";
  constant S_BODY : state_t := "11";
  constant S_TAIL : state_t := "10";)"),
               "with st select st_nx", "with st select? st_nx");
  const std::string matching_case =
      replaced(replaced(kSelectedCase, "type state_t is (S_IDLE, S_HEAD, S_BODY, S_TAIL);",
                        R"(subtype state_t is std_logic_vector(1 downto 0);
  constant S_IDLE : state_t := "00";
  constant S_HEAD : state_t := "01";
  constant S_BODY : state_t := "11";
  constant S_TAIL : state_t := "10";)"),
               "    case st is\n      when S_IDLE => st_nx", "    case? st is\n      when S_IDLE => st_nx");
  const std::string matching_case_ended = replaced(
      matching_case, "      when others => st_nx <= st;\n    end case;",
      "      when others => st_nx <= st;\n    end case?;");
  expect_cases(
      {
          {"concurrent", Language::vhdl, kSelectedSeq, expected},
          {"in a process", Language::vhdl, in_process, expected},
          {"select? over constants", Language::vhdl, matching,
           machine_in_full(matching_case_ended, Language::vhdl)},
      },
      machine_in_full);
  // The constant codes give the same machine as the enumeration.
  const std::vector<std::string> coded = machine_in_full(matching, Language::vhdl);
  EXPECT_EQ(std::vector<std::string>(coded.begin(), coded.begin() + 6),
            std::vector<std::string>(expected.begin(), expected.begin() + 6));
}

// An arm's value is rewritten in place; anything that would write a case branch into the
// selected assignment is refused, and the text after an edit reads as a fresh document does.
TEST(RealMachines, SelectedNextStatesAreEditedArmByArm) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kSelectedSeq, Language::vhdl));
  const std::string refused_moves =
      "This state machine's next state is a selected assignment. Change a transition's source "
      "state in HDL.";
  const std::string refused_additions =
      "This state machine's next state is a selected assignment. Add its states and "
      "transitions in HDL.";
  EXPECT_EQ(text_of(fsm_request(workspace, "d", "reconnect", "s_body", "s_tail"), "error"),
            "-");
  EXPECT_EQ(text_of(fsm_request(workspace, "d", "create", "s_idle", "s_tail"), "error"),
            refused_additions);
  EXPECT_EQ(text_of(state_request(workspace, "d", "S_DONE", "n1"), "error"), refused_additions);
  // Moving a source (s_idle->s_head to s_body->s_head) would move an arm's choice.
  json::Value edit = json::Value::object();
  {
    const auto analyzed = json::parse(workspace.dispatch(R"({"op":"analyze","document":"d"})"));
    for (const json::Value& view : analyzed.value().find("result")->find("views")->as_array()) {
      if (text_of(view, "kind") != "fsm" || view.find("edges")->as_array().empty()) continue;
      edit.set("action", "reconnect");
      edit.set("graphic_span", *view.find("span"));
      edit.set("state", "st");
      edit.set("from", "s_body");
      edit.set("to", "s_head");
      edit.set("edge_span", *view.find("edges")->as_array().front().find("span"));
    }
  }
  ASSERT_TRUE(edit.find("edge_span")) << "no machine";
  EXPECT_EQ(text_of(fsm_reply(workspace, "d", edit), "error"), refused_moves);

  const json::Value moved = fsm_request(workspace, "d", "reconnect", "s_body", "s_idle");
  ASSERT_TRUE(moved.find("ok") && moved.find("ok")->as_bool()) << json::to_string(moved);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *moved.find("result")));
  const auto source = json::parse(workspace.dispatch(R"({"op":"source","document":"d"})"));
  const std::string text = text_of(*source.value().find("result"), "text");
  EXPECT_NE(text.find("    S_IDLE when S_BODY,\n    st     when others;"), std::string::npos)
      << text;
  EXPECT_EQ(edges_of(workspace, "d"),
            (std::vector<std::string>{"complete", "s_idle->s_head", "s_head->s_body",
                                      "s_tail->s_body", "s_body->s_idle"}));
  Document selected = Document::create(kSelectedSeq, Language::vhdl);
  ASSERT_TRUE(selected.finish().ok());
  hdl_test::edit_as_fresh(selected, "S_TAIL when S_BODY,", "S_IDLE when S_BODY,");
  hdl_test::edit_as_fresh(selected, "with st select st_nx", "with st select? st_nx");
  hdl_test::edit_as_fresh(selected, "S_HEAD | S_TAIL", "S_HEAD");
  hdl_test::edit_as_fresh(selected, "S_BODY when S_HEAD,", "S_BODY when S_HEAD");
}

}  // namespace
}  // namespace hdl_engine
