// Machines as real cores write them: next states left as don't care for synthesis (they name
// no state, warn about nothing and leave the machine whole), and a VHDL state held in a
// variable of its one clocked process, typed by the process's own declaration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/tests/edit_as_fresh.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;

// Swaps the first occurrence only and works on its own copy, so the shared source constants stay
// whole. Nested calls run inside out, each on the text the last one gave: replacing "disable
// watchdog;" twice reaches the second disable, since the first no longer matches.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
  // in a function that returns a string. A fragment that is not found is printed and fails the
  // test.
  EXPECT_NE(at, std::string::npos) << from;
  // With no match the text goes back unchanged: std::string::replace at npos would throw
  // out_of_range.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The clocked process comes first and is r0, the combinational one is r1, which is why the
// expected transitions carry r1. The tests cut this text by exact fragments, spaces and line ends
// included, so a change of layout here breaks their replacements.
const std::string kBusCtrl = R"(`timescale 1ns / 1ps
module bus_ctrl (
  input  wire       clk,
  input  wire       rst_n,
  input  wire [1:0] cmd,
  input  wire       ready,
  output reg        ack,
  output reg        err
);
  localparam [2:0] IDLE   = 3'd0,
                   DECODE = 3'd1,
                   XFER   = 3'd2,
                   ACK    = 3'd3,
                   ERROR  = 3'd4;

  reg [2:0] state, next_state;

  always @(posedge clk or negedge rst_n) begin
    if (!rst_n)
      state <= IDLE;
    else
      state <= next_state;
  end

  always @* begin
    next_state = 3'bxxx;
    ack        = 1'b0;
    err        = 1'b0;
    case (state)
      IDLE:
        if (cmd != 2'b00) next_state = DECODE;
        else              next_state = IDLE;
      DECODE:
        casez (cmd)
          2'b1?:   next_state = XFER;
          2'b01:   next_state = ACK;
          default: next_state = ERROR;
        endcase
      XFER:
        if (ready) next_state = ACK;
        else       next_state = XFER;
      ACK: begin
        ack        = 1'b1;
        next_state = IDLE;
      end
      ERROR: begin
        err        = 1'b1;
        next_state = IDLE;
      end
      default: next_state = 3'bx;
    endcase
  end
endmodule
)";

// The states are vector constants and not an enumeration, so they are told apart by their codes
// "00", "01" and "10". The vector is two bits wide, which is why the string form of the don't care
// used below is two dashes.
const std::string kModeReg = R"(library ieee;
use ieee.std_logic_1164.all;

entity mode_reg is
  port (
    clk   : in  std_logic;
    rst   : in  std_logic;
    start : in  std_logic;
    stop  : in  std_logic;
    led   : out std_logic_vector(1 downto 0)
  );
end entity mode_reg;

architecture rtl of mode_reg is
  constant S0 : std_logic_vector(1 downto 0) := "00";
  constant S1 : std_logic_vector(1 downto 0) := "01";
  constant S2 : std_logic_vector(1 downto 0) := "10";
  signal mode, mode_next : std_logic_vector(1 downto 0);
begin
  mode_seq : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        mode <= S0;
      else
        mode <= mode_next;
      end if;
    end if;
  end process mode_seq;

  mode_comb : process (mode, start, stop)
  begin
    mode_next <= mode;
    case mode is
      when S0 =>
        if start = '1' then
          mode_next <= S1;
        end if;
      when S1 =>
        if stop = '1' then
          mode_next <= S2;
        end if;
      when S2 =>
        mode_next <= S0;
      when others =>
        mode_next <= (others => '-');
    end case;
  end process mode_comb;

  led <= mode;
end architecture rtl;
)";

// Each row gives a source and the lines that its machine must read as, in order. The rows vary
// only how the don't care is written, or where it stands, so most of them share one expected list.
TEST(FsmRealIdioms, DontCareNextStatesNameNoState) {
  // The last number of a transition matches its assignment's place in the process, counted from 0.
  // The three defaults of next_state, ack and err take 0 to 2, so IDLE->DECODE is 3; ack = 1'b1 in
  // the ACK branch takes 10, so ACK->IDLE is 11. A default choice is guarded by the negation of
  // the choices before it, as in DECODE->ERROR.
  const std::vector<std::string> bus = {
      "fsm:r1:state",
      "states ACK@ACK DECODE@DECODE ERROR@ERROR IDLE@IDLE XFER@XFER",
      "transition:r1:3 IDLE->DECODE [cmd != 2'b00]",
      "transition:r1:4 IDLE->IDLE [!(cmd != 2'b00)]",
      "transition:r1:5 DECODE->XFER [cmd ==? 2'b1?]",
      "transition:r1:6 DECODE->ACK [cmd ==? 2'b01]",
      "transition:r1:7 DECODE->ERROR [!(cmd ==? 2'b1?) ∧ !(cmd ==? 2'b01)]",
      "transition:r1:8 XFER->ACK [ready]",
      "transition:r1:9 XFER->XFER [!(ready)]",
      "transition:r1:11 ACK->IDLE [always]",
      "transition:r1:13 ERROR->IDLE [always]",
      "next next_state; r0 register r1 next-state"};
  // A value with a known bit is a code, and one that selects no state still warns.
  std::vector<std::string> partly_known = bus;
  // The first line is the machine's header, and the suffix on it marks a machine that is not
  // whole. The transitions stay as in bus, since the changed default branch draws none.
  partly_known[0] += " incomplete";
  // 3'b1x0 fits both 3'b100, which is ERROR, and 3'b110, which no state has. The warning goes last
  // because the lines are compared in order.
  partly_known.push_back(
      "warning at 3'b1x0: Cannot resolve 3'b1x0 to one state after HDL type conversion.");
  // A state whose branch is don't care leaves by no drawn edge, and nothing is missing.
  std::vector<std::string> xfer_dont_care(bus.begin(), bus.begin() + 7);
  // The seven lines kept are the header, the states and transitions 3 to 7. XFER's two assignments
  // become one, number 8, so each later assignment moves down by one: ACK->IDLE from 11 to 10 and
  // ERROR->IDLE from 13 to 12. The last line, which gives the processes their roles, is unchanged.
  xfer_dont_care.insert(xfer_dont_care.end(), {"transition:r1:10 ACK->IDLE [always]",
                                               "transition:r1:12 ERROR->IDLE [always]",
                                               bus.back()});
  // VHDL names ignore case, so states are listed in lower case, while the part after @ keeps the
  // spelling of the source. The default mode_next <= mode takes number 0 and draws no edge: s0
  // with start at '0' stays put without an s0->s0 line, unlike bus_ctrl's IDLE->IDLE, which a
  // branch writes out.
  const std::vector<std::string> mode = {
      "fsm:r1:mode",
      "states s0@S0 s1@S1 s2@S2",
      "transition:r1:1 s0->s1 [start = '1']",
      "transition:r1:2 s1->s2 [stop = '1']",
      "transition:r1:3 s2->s0 [always]",
      "next mode_next; r0 register r1 next-state"};
  // The second row changes both places that hold a don't care, the default above the case and the
  // default branch, so that neither keeps its sized x form. The state branch row replaces a whole
  // if and else, and its fragment must match across the line break.
  expect_cases(
      {
          {"sized x defaults", Language::sv, kBusCtrl, bus},
          {"unsized fill and z", Language::sv,
           replaced(replaced(kBusCtrl, "next_state = 3'bxxx;", "next_state = 'x;"),
                    "default: next_state = 3'bx;", "default: next_state = 3'bz_zz;"),
           bus},
          {"a cast of x to the state's width", Language::sv,
           replaced(kBusCtrl, "default: next_state = 3'bx;", "default: next_state = 3'('x);"),
           bus},
          {"a value with a known bit", Language::sv,
           replaced(kBusCtrl, "default: next_state = 3'bx;", "default: next_state = 3'b1x0;"),
           partly_known},
          {"a state branch left to synthesis", Language::sv,
           replaced(kBusCtrl,
                    "if (ready) next_state = ACK;\n        else       next_state = XFER;",
                    "next_state = 3'hx;"),
           xfer_dont_care},
          {"aggregate of dashes", Language::vhdl, kModeReg, mode},
          {"string of dashes", Language::vhdl,
           replaced(kModeReg, "(others => '-')", "\"--\""), mode},
      },
      machines);
}

// A two-process machine's next state given outside the state's case (an override after it,
// a default other than the state) makes transitions that no branch shows: such a machine is
// not called whole. The state itself or don't care as the default leaves it whole.
TEST(FsmRealIdioms, NextStatesGivenOutsideTheCaseLeaveTheMachinePartial) {
  // The expected lines come from the unchanged source, not from a written list: this test is about
  // what each variant changes against it, while the test above pins the lines themselves.
  const std::vector<std::string> bus = machines(kBusCtrl, Language::sv);
  // front() on an empty vector is undefined, so the test has to stop here if no machine was read.
  ASSERT_FALSE(bus.empty());
  // The header must be bare at this point. A base that was already incomplete would get the suffix
  // twice, and the last SystemVerilog row would no longer show that a default of the state itself
  // keeps the machine whole.
  ASSERT_EQ(bus.front(), "fsm:r1:state");
  std::vector<std::string> partial = bus;
  partial.front() += " incomplete";
  const std::vector<std::string> mode = machines(kModeReg, Language::vhdl);
  ASSERT_FALSE(mode.empty());
  ASSERT_EQ(mode.front(), "fsm:r1:mode");
  std::vector<std::string> mode_partial = mode;
  mode_partial.front() += " incomplete";
  // The default line is part of the fragment because "endcase" alone would first match the inner
  // casez, and the override would land inside the DECODE branch.
  const std::string after_case = "      default: next_state = 3'bx;\n    endcase\n";
  // With cmd at 2'b11 and ready low, IDLE's branch picks DECODE, but the override then gives
  // ERROR, a step no branch draws. In the second row each branch of the case assigns next_state,
  // so the IDLE default is overwritten on every path; the machine is still expected to be partial
  // because the default is there.
  expect_cases(
      {
          {"an override after the case", Language::sv,
           replaced(kBusCtrl, after_case,
                    after_case + "    if (cmd == 2'b11 && !ready) next_state = ERROR;\n"),
           partial},
          {"a default other than the state", Language::sv,
           replaced(kBusCtrl, "next_state = 3'bxxx;", "next_state = IDLE;"), partial},
          {"the state itself as the default", Language::sv,
           replaced(kBusCtrl, "next_state = 3'bxxx;", "next_state = state;"), bus},
          {"an override after a VHDL case", Language::vhdl,
           replaced(kModeReg, "    end case;\n",
                    "    end case;\n    if start = '1' and stop = '1' then\n"
                    "      mode_next <= S0;\n    end if;\n"),
           mode_partial},
      },
      machines);
}

// Older cores delay each register update (state <= #1 next_state;, q <= #(TCQ) d;): the
// machine is read as without the delays, which it holds, so it is not called whole; each
// transition's edit span is its state name, the delay kept.
const std::string kPulseGen = R"(module pulse_gen (clk, rst, trig, pulse);
  parameter TCQ = 1;
  input clk, rst, trig;
  output pulse;
  reg pulse;
  reg [1:0] ps;
  parameter P_IDLE = 2'd0, P_HIGH = 2'd1, P_LOW = 2'd2;
  always @(posedge clk)
    if (rst) begin
      ps <= #TCQ P_IDLE;
      pulse <= #TCQ 1'b0;
    end else
      case (ps)
        P_IDLE: if (trig) ps <= #(TCQ) P_HIGH;
        P_HIGH: begin pulse <= #1.5 1'b1; ps <= #1.5 P_LOW; end
        P_LOW: begin pulse <= #TCQ 1'b0; ps <= # 2 P_IDLE; end
        default: ps <= #TCQ P_IDLE;
      endcase
endmodule
)";

// The rows cover a register apart from the case and a single process that holds both. Later parts
// check edits on an open document, and then delays on signals that are not the state.
TEST(FsmRealIdioms, DelayedRegisterUpdatesKeepTheMachine) {
  const std::vector<std::string> bus = machines(kBusCtrl, Language::sv);
  ASSERT_FALSE(bus.empty());
  std::vector<std::string> partial = bus;
  partial.front() += " incomplete";
  // Both updates of the register get a delay, the reset's and the normal one. The fragments use
  // the nonblocking arrow, so next_state = IDLE in the combinational process is not touched.
  const std::string reg = replaced(replaced(kBusCtrl, "state <= IDLE;", "state <= #1 IDLE;"),
                                   "state <= next_state;", "state <= #1 next_state;");
  // For a single process the brackets hold the full guard, with the reset's negation, and the
  // parentheses hold the part inside the state's own branch: P_IDLE->P_HIGH is [!(rst) ∧ trig] and
  // (trig). Where the branch adds no condition, that part reads "always".
  expect_cases(
      {
          {"a two-process machine's register", Language::sv, reg, partial},
          {"a unit delay in parentheses", Language::sv,
           replaced(reg, "#1 next_state", "#(1) next_state"), partial},
          {"one process, delays of every form", Language::sv, kPulseGen,
           {"fsm:r0:ps incomplete", "states P_HIGH@P_HIGH P_IDLE@P_IDLE P_LOW@P_LOW",
            "transition:r0:2 P_IDLE->P_HIGH [!(rst) ∧ trig] (trig)",
            "transition:r0:4 P_HIGH->P_LOW [!(rst)] (always)",
            "transition:r0:6 P_LOW->P_IDLE [!(rst)] (always)", "next ps; r0 state"}},
      },
      machines);
  // Kept in a named object because the loops below walk references into its result, which must
  // outlive them.
  const Analysis a = analyze(kPulseGen, Language::sv);
  std::vector<std::string> edited;
  // Views of other kinds are passed over, and the spans are gathered in the order of the edges.
  // Each is cut from the same text that was analysed, as its offsets mean nothing in another.
  for (const json::Value& view : a.result.find("views")->as_array())
    if (text_of(view, "kind") == "fsm")
      for (const json::Value& edge : view.find("edges")->as_array())
        edited.push_back(snippet(kPulseGen, *edge.find("edit_span")));
  EXPECT_EQ(edited, (std::vector<std::string>{"P_HIGH", "P_LOW", "P_IDLE"}));
  // Delays written, changed and taken away read as in a fresh open.
  Document carried = Document::create(kBusCtrl, Language::sv);
  // The edits below start from a document that has been read in full, so a failure here ends the
  // test.
  ASSERT_TRUE(carried.finish().ok());
  // The five edits build on one another, so their order matters: "#1 next_state" in the third
  // exists only because of this one. Both delays are present after the second, one is left after
  // the fourth, and the last brings back the opening text.
  hdl_test::edit_as_fresh(carried, "state <= next_state;", "state <= #1 next_state;");
  hdl_test::edit_as_fresh(carried, "state <= IDLE;", "state <= #(1) IDLE;");
  hdl_test::edit_as_fresh(carried, "#1 next_state", "#2 next_state");
  hdl_test::edit_as_fresh(carried, "#(1) IDLE", "IDLE");
  hdl_test::edit_as_fresh(carried, "#2 next_state", "next_state");
  // A delay that steps no machine (a data register beside the state, a mux's output) is read
  // as it stands: the machine is the one without any delay, whichever of them is written.
  const std::string beside =
      replaced(replaced(kBusCtrl, "      state <= next_state;\n",
                        "    begin\n      state <= next_state;\n      q <= #1 ready;\n    end\n"),
               "endmodule\n",
               "  reg q, z;\n  always @(posedge clk)\n    case (cmd[0])\n      1'b0: z <= ready;\n"
               "      default: z <= q;\n    endcase\nendmodule\n");
  // Only q's delay is removed here. The register and the mux stay, so the processes keep their
  // numbers and the lines can be compared one to one.
  const std::vector<std::string> undelayed =
      machines(replaced(beside, "q <= #1 ready;", "q <= ready;"), Language::sv);
  ASSERT_FALSE(undelayed.empty());
  // The bare header shows that the added register and mux do not by themselves make the machine
  // partial, so the rows below test the delays alone.
  ASSERT_EQ(undelayed.front(), "fsm:r1:state");
  expect_cases(
      {
          {"a delayed data register beside the state", Language::sv, beside, undelayed},
          {"and a delayed mux elsewhere", Language::sv,
           replaced(beside, "z <= ready;", "z <= #1 ready;"), undelayed},
      },
      machines);
  // The mux's delay written and taken away, each from a fresh open.
  Document mux = Document::create(beside, Language::sv);
  ASSERT_TRUE(mux.finish().ok());
  // q keeps its #1 in this document throughout, so this edit adds a second delay to a text that
  // already has one.
  hdl_test::edit_as_fresh(mux, "z <= ready;", "z <= #1 ready;");
  Document delayed_mux =
      Document::create(replaced(beside, "z <= ready;", "z <= #1 ready;"), Language::sv);
  ASSERT_TRUE(delayed_mux.finish().ok());
  hdl_test::edit_as_fresh(delayed_mux, "z <= #1 ready;", "z <= ready;");
  // The delayed register made a case's selector elsewhere may step a machine from then on.
  hdl_test::edit_as_fresh(mux, "case (cmd[0])", "case (q)");
  // Puts the selector back, so that the step out of q as a selector is checked as well as the step
  // into it. The mux's own delay from the first edit is still in the text.
  hdl_test::edit_as_fresh(mux, "case (q)", "case (cmd[0])");
}

// A disable of a block around the case (the process's own named block) leaves the rest of
// it, which no transition's guards say: the machine is not called whole. Disabling another
// block, or a task, leaves this block's flow as the guards give it; either may be named by
// its path.
TEST(FsmRealIdioms, DisablingTheEnclosingBlockLeavesTheMachinePartial) {
  // The case follows the reset's if and is not in its else, so one pass runs both unless the block
  // is left. In S_BUSY, likewise, st <= S_END follows the abort branch and overrides its S_IDLE
  // unless the block busy is left first. Both disables name watchdog, and one replacement changes
  // the one in the reset.
  const std::string text = R"(module dis (clk, rst, start, abort, done);
  input clk, rst, start, abort;
  output done;
  reg done;
  parameter S_IDLE = 2'd0, S_BUSY = 2'd1, S_END = 2'd2;
  reg [1:0] st;
  always @(posedge clk) begin : seq
    if (rst) begin
      st <= S_IDLE;
      done <= 1'b0;
      disable watchdog;
    end
    case (st)
      S_IDLE: if (start) st <= S_BUSY;
      S_BUSY: begin : busy
        if (abort) begin
          st <= S_IDLE;
          disable watchdog;
        end
        st <= S_END;
      end
      S_END: begin done <= 1'b1; st <= S_IDLE; end
      default: st <= S_IDLE;
    endcase
  end
  initial begin : watchdog
    #1000 $display("timeout");
  end
endmodule
)";
  // The machine as read without any disable.
  const std::vector<std::string> whole =
      machines(replaced(replaced(text, "disable watchdog;", "// none"), "disable watchdog;",
                        "// none"),
               Language::sv);
  ASSERT_FALSE(whole.empty());
  // A bare header is needed, so that the suffix added below marks the effect of the disable and
  // nothing else.
  ASSERT_EQ(whole.front(), "fsm:r0:st");
  std::vector<std::string> partial = whole;
  partial.front() += " incomplete";
  // A Verilog escaped name runs up to white space, so the space after \seq ends the name and must
  // stay; \seq and seq are the same name. In the last row the inner call removes the reset's
  // disable first, so that the outer one reaches the disable in S_BUSY.
  expect_cases(
      {
          {"another block disabled", Language::sv, text, whole},
          {"another block by its path", Language::sv,
           replaced(text, "disable watchdog;", "disable dis.watchdog;"), whole},
          {"the process's own block by its path", Language::sv,
           replaced(text, "disable watchdog;", "disable dis.seq;"), partial},
          {"the process's own block, after the reset", Language::sv,
           replaced(text, "disable watchdog;", "disable seq;"), partial},
          {"the process's own block by its escaped name", Language::sv,
           replaced(text, "disable watchdog;", "disable \\seq ;"), partial},
          {"an escaped label disabled by its plain name", Language::sv,
           replaced(replaced(text, "begin : seq", "begin : \\seq "), "disable watchdog;",
                    "disable seq;"),
           partial},
          {"the branch's block, before its last step", Language::sv,
           replaced(replaced(text, "disable watchdog;", "// none"), "disable watchdog;",
                    "disable busy;"),
           partial},
      },
      machines);
}

// A process variable keeps its value between runs, so st is the register although no signal holds
// the state. Assignments use := and take effect at once. The case needs no others choice, because
// it names all four literals of the type.
const std::string kDebounce = R"(library ieee;
use ieee.std_logic_1164.all;

entity debounce is
  generic (N : positive := 4);
  port (
    clk  : in  std_logic;
    rst  : in  std_logic;
    din  : in  std_logic;
    dout : out std_logic
  );
end entity debounce;

architecture rtl of debounce is
  type db_state_t is (DB_LOW, DB_RISE, DB_HIGH, DB_FALL);
begin
  filter : process (clk)
    variable st  : db_state_t;
    variable cnt : natural range 0 to N;
  begin
    if rising_edge(clk) then
      if rst = '1' then
        st   := DB_LOW;
        cnt  := 0;
        dout <= '0';
      else
        case st is
          when DB_LOW =>
            if din = '1' then
              st  := DB_RISE;
              cnt := 0;
            end if;
          when DB_RISE =>
            if din = '0' then
              st := DB_LOW;
            elsif cnt = N then
              st   := DB_HIGH;
              dout <= '1';
            else
              cnt := cnt + 1;
            end if;
          when DB_HIGH =>
            if din = '0' then
              st := DB_FALL;
            end if;
          when DB_FALL =>
            if din = '1' then
              st := DB_HIGH;
            elsif cnt = N then
              st   := DB_LOW;
              dout <= '0';
            else
              cnt := cnt + 1;
            end if;
        end case;
      end if;
    end if;
  end process filter;
end architecture rtl;
)";

// An elsif carries the negation of the condition before it, as in not (din = '0') ∧ cnt = N. Paths
// that change only cnt draw no edge, which is why numbers 4 and 8 are absent.
TEST(FsmRealIdioms, StateVariableTakesItsDeclaredType) {
  const std::vector<std::string> machine = {
      "fsm:r0:st",
      "states db_fall@DB_FALL db_high@DB_HIGH db_low@DB_LOW db_rise@DB_RISE",
      "transition:r0:3 db_low->db_rise [rising_edge(clk) ∧ not (rst = '1') ∧ din = '1'] "
      "(din = '1')",
      "transition:r0:5 db_rise->db_low [rising_edge(clk) ∧ not (rst = '1') ∧ din = '0'] "
      "(din = '0')",
      "transition:r0:6 db_rise->db_high [rising_edge(clk) ∧ not (rst = '1') ∧ not (din = '0') ∧ "
      "cnt = N] (not (din = '0') ∧ cnt = N)",
      "transition:r0:9 db_high->db_fall [rising_edge(clk) ∧ not (rst = '1') ∧ din = '0'] "
      "(din = '0')",
      "transition:r0:10 db_fall->db_high [rising_edge(clk) ∧ not (rst = '1') ∧ din = '1'] "
      "(din = '1')",
      "transition:r0:11 db_fall->db_low [rising_edge(clk) ∧ not (rst = '1') ∧ not (din = '1') ∧ "
      "cnt = N] (not (din = '1') ∧ cnt = N)",
      "next st; r0 state"};
  // The second row puts st in a list with st_prev and gives both an initial value. The same lines
  // are expected, so neither the neighbour nor the initial value may add a state or a transition.
  expect_cases(
      {
          {"own declaration", Language::vhdl, kDebounce, machine},
          {"declared beside another, with an initial value", Language::vhdl,
           replaced(kDebounce,
                    "    variable st  : db_state_t;\n    variable cnt : natural range 0 to N;",
                    "    variable cnt : natural range 0 to N;\n"
                    "    variable st, st_prev : db_state_t := DB_LOW;"),
           machine},
      },
      machines);

  Workspace workspace;
  // The source goes through the JSON writer because its line breaks and double quotes have to be
  // escaped inside the request.
  workspace.dispatch(R"({"op":"open","document":"d","language":"vhdl","text":)" +
                     json::to_string(json::Value(kDebounce)) + "}");
  // The states are asked for by their lower-case ids. db_high leaves only to db_fall, so this edge
  // is new.
  const json::Value reply = fsm_request(workspace, "d", "create", "db_high", "db_low");
  ASSERT_TRUE(reply.find("result")) << json::to_string(reply);
  const json::Value& edits = *reply.find("result")->find("edits");
  // A fatal check, since the next line reads the first element.
  ASSERT_EQ(edits.as_array().size(), 1u);
  // The text written uses := because st is a variable, and the literal's spelling from the source,
  // not the id of the request. The line break and twelve spaces match the depth of the statements
  // in a when branch.
  EXPECT_EQ(text_of(edits.as_array()[0], "text"), "\n            st := DB_LOW;");
}

}  // namespace
}  // namespace hdl_engine
