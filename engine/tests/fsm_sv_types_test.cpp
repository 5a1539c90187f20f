// State machines as SystemVerilog cores write them with their packages' types: states named
// through their package without an import (pkg::State), case-inside choices that name states
// by a range ([A:C]), and the state as a member of a struct register (ctrl_q.state).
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

// The machines, then each view's node spellings, controls and actions, then every other
// diagnostic.
std::vector<std::string> machine_lines(const std::string& text, Language language) {
  // The order of the lines is part of what the tests compare, so anything added here has to go to
  // the same place in each expected list.
  std::vector<std::string> lines = machines(text, language);
  // Held by name because the loops below keep references and pointers into its result.
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    // Views of other kinds are skipped, so a text without a machine adds only diagnostics. The
    // "not registered" row of the struct test relies on this with its empty list.
    if (text_of(view, "kind") != "fsm") continue;
    std::string shown = "shown";
    // The spellings are optional: the pointer is null for a view without them, and the loop below
    // allows for that.
    const json::Value* spellings = view.find("spellings");
    for (const json::Value& node : view.find("nodes")->as_array()) {
      // A node without a spelling of its own is shown by its id. With one, the shown name can be
      // shorter: the id tl_pkg::TlDone is shown as TlDone.
      const json::Value* spelled = spellings ? spellings->find(text_of(node, "id")) : nullptr;
      shown += " " + (spelled ? spelled->as_string() : text_of(node, "id"));
    }
    lines.push_back(shown);
    // Gives lines such as "reset [!rst_ni] to tl_pkg::TlIdle". A clock leads to no state, and its
    // target reads "-".
    for (const json::Value& c : view.find("fsm")->find("controls")->as_array())
      lines.push_back(text_of(c, "kind") + " [" + text_of(c, "label") + "] to " +
                      text_of(c, "target"));
    // The last word is the kind of the action's owner. In the channel machine the default drain_o
    // = 1'b0 gives "action drain_o in - common", and the assignment in the ChDrain branch gives
    // "action drain_o in ChDrain state".
    for (const json::Value& action : view.find("fsm")->find("actions")->as_array())
      lines.push_back("action " + text_of(action, "target") + " in " + text_of(action, "state") +
                      " " + text_of(*action.find("owner"), "kind"));
  }
  // Encoding diagnostics are left out here; in the expected lists the states that cannot be
  // resolved appear as "warning at" lines instead. Others are listed with their code, as in
  // "UNRESOLVED_NAME: Unresolved signal or state: ChLast".
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "code") != "FSM_STATE_ENCODING")
      lines.push_back(text_of(d, "code") + ": " + text_of(d, "message"));
  return lines;
}

// The literals have no written codes, so they count up from 0: TlIdle 0, TlReq 1, TlWait 2, TlDone
// 3. The tests below rewrite the end of this list to make two codes collide, and find it by its
// closing brace.
const std::string kLinkPackage = R"(package tl_pkg;
  typedef enum logic [1:0] {TlIdle, TlReq, TlWait, TlDone} tl_state_e;
  typedef struct packed {
    logic        valid;
    logic [31:0] addr;
  } tl_req_t;
endpackage
)";

// The type and each literal are written with tl_pkg:: and nothing is imported, so this module can
// be read only together with the package. The combinational process comes first here, so it is r0
// and the register r1.
const std::string kLinkControl = R"(module tl_ctrl (
  input  logic clk_i,
  input  logic rst_ni,
  input  logic req_i,
  input  logic gnt_i,
  input  logic ack_i,
  output logic busy_o
);
  tl_pkg::tl_state_e st_q, st_d;

  always_comb begin
    st_d = st_q;
    unique case (st_q)
      tl_pkg::TlIdle: if (req_i) st_d = tl_pkg::TlReq;
      tl_pkg::TlReq:  if (gnt_i) st_d = tl_pkg::TlWait;
      tl_pkg::TlWait: if (ack_i) st_d = tl_pkg::TlDone;
      tl_pkg::TlDone: st_d = tl_pkg::TlIdle;
      default:        st_d = tl_pkg::TlIdle;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) st_q <= tl_pkg::TlIdle;
    else         st_q <= st_d;
  end

  assign busy_o = (st_q != tl_pkg::TlIdle);
endmodule
)";

// The codes run from ChIdle 0 to ChDrain 4, so [ChFill:ChSend] covers 1 to 3 and takes in ChHold,
// which the case never names. [ChDrain:ChDrain] covers one state.
const std::string kChannel = R"(package ch_pkg;
  typedef enum logic [2:0] {ChIdle, ChFill, ChHold, ChSend, ChDrain} ch_state_e;
endpackage

module ch_ctrl
  import ch_pkg::*;
(
  input  logic clk_i,
  input  logic rst_ni,
  input  logic start_i,
  input  logic full_i,
  input  logic empty_i,
  output logic drain_o
);
  ch_state_e ch_q, ch_d;

  always_comb begin
    ch_d    = ch_q;
    drain_o = 1'b0;
    unique case (ch_q) inside
      ChIdle:             if (start_i) ch_d = ChFill;
      [ChFill:ChSend]:    if (full_i)  ch_d = ChDrain;
      [ChDrain:ChDrain]: begin
        drain_o = 1'b1;
        if (empty_i) ch_d = ChIdle;
      end
      default:            ch_d = ChIdle;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) ch_q <= ChIdle;
    else         ch_q <= ch_d;
  end
endmodule
)";

// The state ids keep the qualified spelling, while the "shown" line drops the package. The
// recovery line comes from the case's default branch. busy_o is assigned outside the case, so its
// action belongs to no state.
const std::vector<std::string> kLinkLines = {
    "fsm:r0:st_q",
    "states tl_pkg::TlDone@tl_pkg::TlDone tl_pkg::TlIdle@tl_pkg::TlIdle "
    "tl_pkg::TlReq@tl_pkg::TlReq tl_pkg::TlWait@tl_pkg::TlWait",
    "transition:r0:1 tl_pkg::TlIdle->tl_pkg::TlReq [req_i]",
    "transition:r0:2 tl_pkg::TlReq->tl_pkg::TlWait [gnt_i]",
    "transition:r0:3 tl_pkg::TlWait->tl_pkg::TlDone [ack_i]",
    "transition:r0:4 tl_pkg::TlDone->tl_pkg::TlIdle [always]",
    "next st_d; r0 next-state r1 register",
    "shown TlDone TlIdle TlReq TlWait",
    "clock [clk_i] to -",
    "reset [!rst_ni] to tl_pkg::TlIdle",
    "recovery [otherwise] to tl_pkg::TlIdle",
    "action busy_o in - common"};

// Changes the first occurrence in its own copy. A fragment that does not occur ends the test: find
// gives npos, and replace at that position throws out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The package open beside the module, never imported: its type and literals are read through
// the qualified names. Mixed with a plain import the choices keep their own spelling.
TEST(FsmSvTypes, QualifiedStatesResolveThroughTheirPackage) {
  // The import goes into the module body just before the registers, whose type then loses its
  // prefix. The states keep theirs, and the row that uses this text removes it from two of the
  // choices.
  const std::string imported =
      replaced(kLinkPackage + kLinkControl, "tl_pkg::tl_state_e st_q", "import tl_pkg::*;\n  tl_state_e st_q");
  // In the second row TlWait is 1, the same as TlReq, and TlDone follows as 2. The two edges that
  // lead to TlReq or TlWait are gone, while TlWait->TlDone stays because its target has a code of
  // its own. In the third row a state goes by the spelling of its choice: st_d = tl_pkg::TlReq
  // draws an edge to TlReq, and the reset leads to TlIdle.
  expect_cases(
      {
          {"not imported", Language::sv, kLinkPackage + kLinkControl, kLinkLines},
          // The package's own values decide: two literals with one code are no one state.
          {"literals sharing a code", Language::sv,
           replaced(kLinkPackage, "TlWait, TlDone}", "TlWait = 2'd1, TlDone}") + kLinkControl,
           {"fsm:r0:st_q incomplete",
            "states tl_pkg::TlDone@tl_pkg::TlDone tl_pkg::TlIdle@tl_pkg::TlIdle "
            "tl_pkg::TlReq@tl_pkg::TlReq tl_pkg::TlWait@tl_pkg::TlWait",
            "transition:r0:3 tl_pkg::TlWait->tl_pkg::TlDone [ack_i]",
            "transition:r0:4 tl_pkg::TlDone->tl_pkg::TlIdle [always]",
            "next st_d; r0 next-state r1 register",
            "warning at tl_pkg::TlReq: Cannot resolve tl_pkg::TlReq to one state after HDL type "
            "conversion.",
            "warning at tl_pkg::TlWait: Cannot resolve tl_pkg::TlWait to one state after HDL "
            "type conversion.",
            "shown TlDone TlIdle TlReq TlWait", "clock [clk_i] to -",
            "reset [!rst_ni] to tl_pkg::TlIdle", "recovery [otherwise] to tl_pkg::TlIdle",
    "action busy_o in - common"}},
          {"imported, still qualified", Language::sv,
           replaced(replaced(imported, "tl_pkg::TlIdle: if", "TlIdle: if"), "tl_pkg::TlReq:  if",
                    "TlReq:  if"),
           {"fsm:r0:st_q",
            "states TlIdle@TlIdle TlReq@TlReq tl_pkg::TlDone@tl_pkg::TlDone "
            "tl_pkg::TlWait@tl_pkg::TlWait",
            "transition:r0:1 TlIdle->TlReq [req_i]", "transition:r0:2 TlReq->tl_pkg::TlWait [gnt_i]",
            "transition:r0:3 tl_pkg::TlWait->tl_pkg::TlDone [ack_i]",
            "transition:r0:4 tl_pkg::TlDone->TlIdle [always]",
            "next st_d; r0 next-state r1 register", "shown TlIdle TlReq TlDone TlWait",
            "clock [clk_i] to -", "reset [!rst_ni] to TlIdle", "recovery [otherwise] to TlIdle",
            "action busy_o in - common"}},
      },
      machine_lines);
}

// The package in a file of its own: a reconnected transition writes the qualified name, and a
// changed package derives the machine again as a fresh workspace does.
TEST(FsmSvTypes, QualifiedStatesAcrossFilesFollowThePackage) {
  // Two documents share one workspace, and the machine in ctrl.sv takes its type from pkg.sv. Both
  // have to be open before the edges are asked for.
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kLinkPackage, Language::sv, "pkg.sv"));
  workspace.dispatch(hdl_test::open_request(kLinkControl, Language::sv, "ctrl.sv"));
  // The first entry says whether the machine is whole, and the edges follow in source order.
  const std::vector<std::string> full = {
      "complete", "tl_pkg::TlIdle->tl_pkg::TlReq", "tl_pkg::TlReq->tl_pkg::TlWait",
      "tl_pkg::TlWait->tl_pkg::TlDone", "tl_pkg::TlDone->tl_pkg::TlIdle"};
  EXPECT_EQ(edges_of(workspace, "ctrl.sv"), full);

  // TlDone -> TlIdle moved to TlWait.
  const json::Value answer =
      fsm_request(workspace, "ctrl.sv", "reconnect", "tl_pkg::TlDone", "tl_pkg::TlWait");
  // The answer only prepares the edit. The text changes when it is applied on the next line, so
  // each step is checked by itself.
  ASSERT_TRUE(answer.find("ok")->as_bool()) << json::to_string(answer);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *answer.find("result"), "ctrl.sv"));
  // Only the last edge may differ. The other edges and the "complete" in front must come through
  // the edit unchanged.
  std::vector<std::string> moved = full;
  moved.back() = "tl_pkg::TlDone->tl_pkg::TlWait";
  EXPECT_EQ(edges_of(workspace, "ctrl.sv"), moved);

  // The package gives TlDone the code of TlReq: the machine no longer tells them apart.
  const std::string from = "TlDone}", to = "TlDone = 2'd1}";
  // The offset is taken from the constant, which is valid because pkg.sv has not been edited: the
  // reconnect changed ctrl.sv only.
  const std::size_t at = kLinkPackage.find(from);
  // The change names the revision it is based on, read from the workspace just before. "to" is one
  // past the last replaced character, so the closing brace is part of what is cut, and the
  // inserted text has to write it again.
  const std::string change = R"({"op":"edit","document":"pkg.sv","revision":)" +
                             std::to_string(revision_of(workspace, "pkg.sv")) +
                             R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
                             std::to_string(at + from.size()) + R"(,"insert":")" + to + "\"}]}";
  ASSERT_NE(workspace.dispatch(change).find(R"("ok":true)"), std::string::npos);
  // The second workspace opens the current text of each document, with the reconnected edge and
  // the changed package, so it has nothing carried over from earlier reads.
  Workspace fresh;
  for (const auto& [name, document] : workspace.documents())
    fresh.dispatch(hdl_test::open_request(document.graph().text(), Language::sv, name));
  const std::vector<std::string> changed = edges_of(workspace, "ctrl.sv");
  EXPECT_EQ(changed, edges_of(fresh, "ctrl.sv"));
  // Agreement with the fresh workspace is not enough, since both could have missed the collision.
  // TlDone now has code 1, as TlReq does, so the machine must also say that it is incomplete.
  EXPECT_EQ(changed.front(), "incomplete");
}

// A range that names one state is that state; a wider one names each state whose code lies
// within it, lowest first, as a choice of several members does; one whose bounds have no value
// names no state.
TEST(FsmSvTypes, RangeChoicesNameTheStatesInside) {
  // The channel's machine with its states where `spans` places them.
  const auto channel = [](const std::string& spans) {
    // One assignment under the wide range, number 3, gives an edge for each of its states, and a
    // further number counts them by code: ChFill 1 is 3:0, ChHold 2 is 3:1, ChSend 3 is 3:2. The
    // next transition is 5, as drain_o = 1'b1 takes 4. The part after @ in spans is the choice as
    // written, so three states can share one.
    return std::vector<std::string>{
        "fsm:r0:ch_q", "states " + spans, "transition:r0:2 ChIdle->ChFill [start_i]",
        "transition:r0:3:0 ChFill->ChDrain [full_i]", "transition:r0:3:1 ChHold->ChDrain [full_i]",
        "transition:r0:3:2 ChSend->ChDrain [full_i]", "transition:r0:5 ChDrain->ChIdle [empty_i]",
        "next ch_d; r0 next-state r1 register", "shown ChDrain ChFill ChHold ChIdle ChSend",
        "clock [clk_i] to -", "reset [!rst_ni] to ChIdle", "recovery [otherwise] to ChIdle",
        "action drain_o in - common", "action drain_o in ChDrain state"};
  };
  // In the last row ChLast is in no enumeration, so the range places no state, and the
  // transitions, clock, reset and recovery lines all go. The five warnings follow the assignments
  // that name a state in source order: ChFill, ChDrain, then ChIdle three times, from the ChDrain
  // branch, the default and the reset.
  expect_cases(
      {
          {"ranges", Language::sv, kChannel,
           channel("ChDrain@[ChDrain:ChDrain] ChFill@[ChFill:ChSend] ChHold@[ChFill:ChSend] "
                   "ChIdle@ChIdle ChSend@[ChFill:ChSend]")},
          {"bounds written high to low, qualified", Language::sv,
           replaced(replaced(kChannel, "[ChFill:ChSend]", "[ChSend:ChFill]"), "[ChDrain:ChDrain]",
                    "[ch_pkg::ChDrain:ch_pkg::ChDrain]"),
           channel("ChDrain@[ch_pkg::ChDrain:ch_pkg::ChDrain] ChFill@[ChSend:ChFill] "
                   "ChHold@[ChSend:ChFill] ChIdle@ChIdle ChSend@[ChSend:ChFill]")},
          {"a bound without a value", Language::sv,
           replaced(kChannel, "[ChFill:ChSend]", "[ChFill:ChLast]"),
           {"fsm:r0:ch_q incomplete", "states ChDrain@[ChDrain:ChDrain] ChIdle@ChIdle",
            "next ch_d; r0 next-state r1 register",
            "warning at ChFill: Cannot resolve ChFill to one state after HDL type conversion.",
            "warning at ChDrain: Cannot resolve ChDrain to one state after HDL type conversion.",
            "warning at ChIdle: Cannot resolve ChIdle to one state after HDL type conversion.",
            "warning at ChIdle: Cannot resolve ChIdle to one state after HDL type conversion.",
            "warning at ChIdle: Cannot resolve ChIdle to one state after HDL type conversion.",
            "shown ChDrain ChIdle", "action drain_o in - common",
            "action drain_o in ChDrain state",
            "UNRESOLVED_NAME: Unresolved signal or state: ChLast"}},
      },
      machine_lines);
}

// DmaIdle is the first literal and so has code 0, which lets a reset that fills the struct with
// zeros stand for it. The state is one member beside a counter. ctrl_d = ctrl_q copies both, so a
// branch that writes nothing holds the state as well as the count.
const std::string kDma = R"(package dma_pkg;
  typedef enum logic [1:0] {DmaIdle, DmaRead, DmaWrite} dma_state_e;
  typedef struct packed {
    dma_state_e  state;
    logic [7:0]  count;
  } dma_ctrl_t;
endpackage

module dma_ctrl
  import dma_pkg::*;
(
  input  logic clk_i,
  input  logic rst_ni,
  input  logic start_i,
  input  logic done_i,
  output logic busy_o
);
  dma_ctrl_t ctrl_q, ctrl_d;

  always_comb begin
    ctrl_d = ctrl_q;
    unique case (ctrl_q.state)
      DmaIdle:  if (start_i) ctrl_d.state = DmaRead;
      DmaRead:  begin
        ctrl_d.count = ctrl_q.count + 8'd1;
        if (done_i) ctrl_d.state = DmaWrite;
      end
      DmaWrite: ctrl_d.state = DmaIdle;
      default:  ctrl_d.state = DmaIdle;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) ctrl_q <= '{state: DmaIdle, count: 8'd0};
    else         ctrl_q <= ctrl_d;
  end

  assign busy_o = (ctrl_q.state != DmaIdle);
endmodule
)";

// The struct's next value is a signal of its own, registered whole; its reset is a struct
// literal. One clocked process casing over the member is a machine too.
TEST(FsmSvTypes, StructMembersAsStateVariables) {
  // Keeps the package, the ports and the declarations. The search includes the two leading spaces,
  // so the cut falls at the start of a line and another process can follow directly.
  const std::string head = kDma.substr(0, kDma.find("  always_comb"));
  const std::string tail = "  assign busy_o = (ctrl_q.state != DmaIdle);\nendmodule\n";
  // There is no DmaWrite branch here, so its way back to DmaIdle lies in the default and is listed
  // as recovery, not as a transition. A later row cuts this text from "module dma_ctrl" on, drops
  // the import and puts the package's typedefs before the registers, so those fragments have to
  // stay as they are.
  const std::string one_process = head + R"(  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) ctrl_q.state <= DmaIdle;
    else unique case (ctrl_q.state)
      DmaIdle:  if (start_i) ctrl_q.state <= DmaRead;
      DmaRead:  if (done_i)  ctrl_q.state <= DmaWrite;
      default:  ctrl_q.state <= DmaIdle;
    endcase
)" + tail;
  // The state goes by the member's path, ctrl_q.state, and its next value by ctrl_d.state. The
  // count in the DmaRead branch is assignment 2, so it shows as an action of that state and leaves
  // a gap between transitions 1 and 3.
  const std::vector<std::string> two_processes = {
      "fsm:r0:ctrl_q.state", "states DmaIdle@DmaIdle DmaRead@DmaRead DmaWrite@DmaWrite",
      "transition:r0:1 DmaIdle->DmaRead [start_i]",
      "transition:r0:3 DmaRead->DmaWrite [done_i]",
      "transition:r0:4 DmaWrite->DmaIdle [always]",
      "next ctrl_d.state; r0 next-state r1 register", "shown DmaIdle DmaRead DmaWrite",
      "clock [clk_i] to -", "reset [!rst_ni] to DmaIdle",
      "recovery [otherwise] to DmaIdle", "action ctrl_d.count in DmaRead state"};
  std::vector<std::string> reset_to_write = two_processes;
  // Index 8 is the reset line of the list above. A line added before it there moves it, and this
  // index has to follow.
  reset_to_write[8] = "reset [!rst_ni] to DmaWrite";
  const std::string literal = "ctrl_q <= '{state: DmaIdle, count: 8'd0};";
  // The rows with a named constant or a default reset to DmaWrite, code 2, on purpose: were the
  // state member not found and read as zero, the line would say DmaIdle and the row would fail.
  // The fill row expects DmaIdle because zero is its code. Constants in the package are inserted
  // before endpackage, after the struct type they use.
  expect_cases(
      {
          {"two processes", Language::sv, kDma, two_processes},
          // Reset whole: a fill sets the state member to its zero code; a literal with a
          // default names the state member or leaves it to the default.
          {"reset filled with zeros", Language::sv, replaced(kDma, literal, "ctrl_q <= '0;"),
           two_processes},
          {"reset naming the state beside a default", Language::sv,
           replaced(kDma, literal, "ctrl_q <= '{state: DmaWrite, default: '0};"), reset_to_write},
          // Reset whole from a named constant: the module's own, a header parameter or the
          // package's, read as the literal it stands for.
          {"reset from a constant of the module", Language::sv,
           replaced(replaced(kDma, literal, "ctrl_q <= CtrlReset;"), "  dma_ctrl_t ctrl_q, ctrl_d;",
                    "  localparam dma_ctrl_t CtrlReset = '{state: DmaWrite, count: 8'd0};\n"
                    "  dma_ctrl_t ctrl_q, ctrl_d;"),
           reset_to_write},
          {"reset from a parameter of the header", Language::sv,
           replaced(replaced(kDma, literal, "ctrl_q <= CtrlReset;"), "\n(\n",
                    "\n#(parameter dma_ctrl_t CtrlReset = '{state: DmaWrite, default: '0})\n(\n"),
           reset_to_write},
          {"reset from a constant of the package", Language::sv,
           replaced(replaced(kDma, literal, "ctrl_q <= CTRL_RESET;"), "endpackage",
                    "  localparam dma_ctrl_t CTRL_RESET = '{state: DmaWrite, count: '0};\n"
                    "endpackage"),
           reset_to_write},
          {"reset naming the state through its package", Language::sv,
           replaced(kDma, literal, "ctrl_q <= '{state: dma_pkg::DmaWrite, default: '0};"),
           reset_to_write},
          {"reset from a constant named through its package", Language::sv,
           replaced(replaced(kDma, literal, "ctrl_q <= dma_pkg::CTRL_RESET;"), "endpackage",
                    "  localparam dma_ctrl_t CTRL_RESET = '{state: DmaWrite, count: '0};\n"
                    "endpackage"),
           reset_to_write},
          {"one process", Language::sv, one_process,
           {"fsm:r0:ctrl_q.state", "states DmaIdle@DmaIdle DmaRead@DmaRead DmaWrite@DmaWrite",
            "transition:r0:1 DmaIdle->DmaRead [!(!rst_ni) \u2227 start_i] (start_i)",
            "transition:r0:2 DmaRead->DmaWrite [!(!rst_ni) \u2227 done_i] (done_i)",
            "next ctrl_q.state; r0 state", "shown DmaIdle DmaRead DmaWrite",
            "clock [clk_i] to -", "reset [!rst_ni] to DmaIdle",
            "recovery [!(!rst_ni)] to DmaIdle"}},
          // The same with the types the module's own: a struct's member list holds ";"s.
          {"one process, types of the module", Language::sv,
           replaced(replaced(one_process.substr(one_process.find("module dma_ctrl")),
                             "  import dma_pkg::*;\n", ""),
                    "  dma_ctrl_t ctrl_q, ctrl_d;",
                    kDma.substr(kDma.find("  typedef enum"),
                                kDma.find("endpackage") - kDma.find("  typedef enum")) +
                        "  dma_ctrl_t ctrl_q, ctrl_d;"),
           {"fsm:r0:ctrl_q.state", "states DmaIdle@DmaIdle DmaRead@DmaRead DmaWrite@DmaWrite",
            "transition:r0:1 DmaIdle->DmaRead [!(!rst_ni) \u2227 start_i] (start_i)",
            "transition:r0:2 DmaRead->DmaWrite [!(!rst_ni) \u2227 done_i] (done_i)",
            "next ctrl_q.state; r0 state", "shown DmaIdle DmaRead DmaWrite",
            "clock [clk_i] to -", "reset [!rst_ni] to DmaIdle",
            "recovery [!(!rst_ni)] to DmaIdle"}},
          // Nothing registers ctrl_d: no machine.
          {"not registered", Language::sv, replaced(kDma, "ctrl_q <= ctrl_d;", "ctrl_q <= ctrl_q;"),
           {}},
      },
      machine_lines);
}

// A new transition lands in its source state's branch: one written as a range of one state,
// or one of a struct machine (writing the next value's member). A wider range is a shared
// branch.
TEST(FsmSvTypes, NewTransitionsLandInTheirBranch) {
  struct Edit {
    const char* name;
    // A reference, so whatever it is bound to must outlive the array. Both rows bind it to
    // constants of this file; a temporary built in a row would not do.
    const std::string& text;
    // branch, written and next_branch are pieces of source text: where the source state's branch
    // starts, the assignment expected in it, and where the following branch starts.
    std::string from, to, branch, written, next_branch;
  };
  // Neither edge is in its machine beforehand, so finding one afterwards shows that the edit wrote
  // it. The space in "DmaIdle: " keeps the search to the case choice.
  const Edit edits[] = {
      {"a range of one state", kChannel, "ChDrain", "ChFill", "[ChDrain:ChDrain]",
       "ch_d = ChFill;", "default:"},
      {"a struct member", kDma, "DmaIdle", "DmaWrite", "DmaIdle: ", "ctrl_d.state = DmaWrite;",
       "DmaRead: "},
  };
  for (const Edit& e : edits) {
    // Names the row in a failure, as both rows run through the same checks. A fatal one leaves the
    // whole test, so the later row and the refusals are then not reached.
    SCOPED_TRACE(e.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(e.text));
    const json::Value added = fsm_request(workspace, "d", "create", e.from, e.to);
    ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
    ASSERT_TRUE(hdl_test::apply_prepared(workspace, *added.find("result")));
    const std::string text = workspace.documents().at("d").graph().text();
    const std::size_t branch = text.find(e.branch);
    // Both searches start at the branch, so an equal assignment earlier in the text does not
    // count. If the assignment is missing, find gives npos, the largest value, and the comparison
    // fails as it should.
    EXPECT_LT(text.find(e.written, branch), text.find(e.next_branch, branch)) << text;
    const std::vector<std::string> edges = edges_of(workspace, "d");
    EXPECT_EQ(edges.front(), "complete");
    // Exactly one: a count of 0 means that the new text is not read as a transition, and 2 that it
    // was written twice.
    EXPECT_EQ(std::count(edges.begin(), edges.end(), e.from + "->" + e.to), 1);
  }
  // A new workspace with the unedited channel, so the refusals do not depend on the edit made to
  // it in the loop.
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kChannel));
  const std::string shares =
      "This state shares a case branch. Split that branch in HDL before editing its transitions.";
  // A state within the range, not at its bounds, has no branch of its own that names it.
  const std::pair<const char*, std::string> refusals[] = {
      {"ChFill", shares},
      {"ChSend", shares},
      {"ChHold", "Choose an unambiguous explicit source-state branch."}};
  // ChFill and ChSend are written as the bounds of the range, so their branch is found and refused
  // as shared. ChHold lies between them with code 2 and appears in no choice, which gives the
  // other sentence. None of the answers is applied, so the three requests read the same text.
  for (const auto& [state, sentence] : refusals)
    EXPECT_EQ(text_of(fsm_request(workspace, "d", "create", state, "ChIdle"), "error"), sentence)
        << state;
}

}  // namespace
}  // namespace hdl_engine
