// State machines written the way real cores write them: qualified and attributed cases,
// system tasks, loops and nested cases in state branches, parenthesised selectors, states
// named only by their declaration, mixed guards and 'event clock tests, in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/machines.hpp"
#include "engine/document/document.hpp"
#include "engine/tests/edit_as_fresh.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/fsm_edit_fixtures.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

// The machines as lines, then every other diagnostic with the first line of its span.
std::vector<std::string> machines_and_diagnostics(const std::string& text, Language language) {
  // The text is analysed twice, once inside machines and once here for the diagnostics, so the two
  // parts share no state. Machine lines come first, and the expected lists rely on that order.
  std::vector<std::string> lines = machines(text, language);
  const Analysis a = analyze(text, language);
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array()) {
    // Diagnostics of this code are the machines' own and stand in the lines above in the form
    // "warning at LIMIT: ...". Writing them here too would list each one twice.
    if (text_of(d, "code") == "FSM_STATE_ENCODING") continue;
    const std::string at = snippet(text, *d.find("span"));
    // These lines go into the same list that is compared, so a case that expects none of them also
    // asserts that the design raises no other diagnostic. A span that runs over several lines is
    // cut at its first line break.
    lines.push_back(text_of(d, "code") + " " + text_of(d, "severity") + " at " +
                    at.substr(0, at.find('\n')) + ": " + text_of(d, "message"));
  }
  return lines;
}

// A two-process SystemVerilog machine whose next-state case is written as `cases` gives it.
std::string sv_arbiter(const std::string& next_state_logic) {
  // The argument has to bring its own indentation and end in a line break, since "  end" follows
  // it directly. The default state_d = state_q before it is assignment 0 of the process, so the
  // first assignment of the argument is number 1.
  return R"(module arbiter (
  input  logic clk_i, rst_ni, req_i, gnt_i,
  output logic busy_o
);
  typedef enum logic [1:0] {IDLE, WAIT, GRANT} state_e;
  state_e state_q, state_d;

  always_comb begin
    state_d = state_q;
)" + next_state_logic +
         R"(  end

  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) state_q <= IDLE;
    else         state_q <= state_d;

  assign busy_o = (state_q != IDLE);
endmodule
)";
}

// The numbers follow arbiter_case: 1 is IDLE's assignment, 2 and 3 are the two arms of WAIT's if,
// 4 is GRANT's. The default branch would be 5, but it draws nothing because the three states have
// branches of their own. States are listed by name and not in the order of the enumeration, and an
// else carries the negated condition, !(gnt_i).
const std::vector<std::string> kArbiter = {
    "fsm:r0:state_q",
    "states GRANT@GRANT IDLE@IDLE WAIT@WAIT",
    "transition:r0:1 IDLE->WAIT [req_i]",
    "transition:r0:2 WAIT->GRANT [gnt_i]",
    "transition:r0:3 WAIT->WAIT [!(gnt_i)]",
    "transition:r0:4 GRANT->IDLE [always]",
    "next state_d; r0 next-state r1 register"};

std::string arbiter_case(const std::string& keyword, const std::string& if_keyword) {
  // The four leading spaces are part of the contract: the attribute case strips them with
  // substr(4) to put its attribute in front of the keyword on the same line. Changing this indent
  // means changing that call.
  return "    " + keyword + " (state_q)\n"
         "      IDLE:  " + if_keyword + " (req_i) state_d = WAIT;\n"
         "      WAIT:  " + if_keyword + " (gnt_i) state_d = GRANT; else state_d = WAIT;\n"
         "      GRANT: state_d = IDLE;\n"
         "      default: state_d = IDLE;\n"
         "    endcase\n";
}

// Qualifiers, attributes and system tasks must not change what is read. The first four cases
// therefore share one expected list, and a difference in ids, labels or diagnostics would fail
// them.
TEST(FsmRealCode, QualifiersAttributesAndSystemTasks) {
  // In the reset sample the assignment under if (rst) is number 0, so the case starts at 1, and
  // its labels carry the path through the else: "!(rst) ∧ start", with "(start)" as the short
  // form. In the last sample the calls such as $display stand between assignments and take no
  // number, so the transitions stay 0, 1 and 2.
  expect_cases(
      {
          {"unique case, priority if", Language::sv,
           sv_arbiter(arbiter_case("unique case", "priority if")), kArbiter},
          {"unique0 case, unique if", Language::sv,
           sv_arbiter(arbiter_case("unique0 case", "unique if")), kArbiter},
          {"priority casez", Language::sv, sv_arbiter(arbiter_case("priority casez", "if")),
           kArbiter},
          {"attribute instances", Language::sv,
           sv_arbiter("    (* parallel_case, full_case *) " + arbiter_case("case", "if").substr(4)),
           kArbiter},
          {"attribute instances before items and statements", Language::sv,
           R"(module i2c_ctrl (clk, rst, start, done);
  input clk, rst, start;
  output done;
  localparam [1:0] S_IDLE = 2'd0, S_ADDR = 2'd1, S_DATA = 2'd2;
  (* fsm_encoding = "one_hot" *) reg [1:0] st_q;
  (* keep *) reg done;
  always @(posedge clk)
    if (rst) st_q <= S_IDLE;
    else (* parallel_case, full_case *) case (st_q)
      S_IDLE: if (start) st_q <= S_ADDR;
      S_ADDR: st_q <= S_DATA;
      S_DATA: st_q <= S_IDLE;
    endcase
endmodule
)",
           {"fsm:r0:st_q", "states S_ADDR@S_ADDR S_DATA@S_DATA S_IDLE@S_IDLE",
            "transition:r0:1 S_IDLE->S_ADDR [!(rst) \u2227 start] (start)",
            "transition:r0:2 S_ADDR->S_DATA [!(rst)] (always)",
            "transition:r0:3 S_DATA->S_IDLE [!(rst)] (always)", "next st_q; r0 state"}},
          {"system tasks in state branches", Language::sv,
           R"(module ctrl_fsm (input logic clk, input logic go);
  typedef enum logic [1:0] {IDLE, RUN, DONE} state_t;
  state_t current_state;
  always_ff @(posedge clk) begin : clocked
    case (current_state)
      IDLE: begin
        $display("idle at %t", $time);
        if (go) current_state <= RUN;
      end
      RUN: begin
        $hdsNextPath(0,1);
        current_state <= DONE;
      end
      DONE: begin
        $hdsClock(0);
        current_state <= IDLE;
        $finish;
      end
    endcase
  end
endmodule
)",
           {"fsm:r0:current_state", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:0 IDLE->RUN [go]", "transition:r0:1 RUN->DONE [always]",
            "transition:r0:2 DONE->IDLE [always]", "next current_state; r0 state"}},
      },
      machines_and_diagnostics);
}

// A checksum controller whose SUM branch holds the loop given.
std::string sv_checksum(const std::string& loop) {
  // The loop stands in front of SUM's state_next = DONE, so the number of that transition shows
  // how many assignments were read inside the loop. Before it come state_next = state_q as 0, n =
  // 3'd0 as 1 and IDLE's assignment as 2.
  return R"(module checksum (
  input  logic       clk, start,
  input  logic [3:0] k,
  output logic [2:0] n
);
  localparam logic [1:0] IDLE = 2'd0, SUM = 2'd1, DONE = 2'd2;
  logic [1:0] state_q, state_next;
  integer i;

  always @* begin
    state_next = state_q;
    n = 3'd0;
    case (state_q)
      IDLE: if (start) state_next = SUM;
      SUM: begin
        )" + loop + R"(
        state_next = DONE;
      end
      DONE: state_next = IDLE;
      default: state_next = IDLE;
    endcase
  end

  always @(posedge clk) state_q <= state_next;
endmodule
)";
}

// The @ after r0: and the # after r0: are places for numbers that depend on the loop;
// checksum_lines fills them in. IDLE's transition keeps the fixed number 2 because it stands
// before the loop in the text.
const std::vector<std::string> kChecksum = {
    "fsm:r0:state_q", "states DONE@DONE IDLE@IDLE SUM@SUM",
    "transition:r0:2 IDLE->SUM [start]", "transition:r0:@ SUM->DONE [always]",
    "transition:r0:# DONE->IDLE [always]", "next state_next; r0 next-state r1 register"};

// The checksum's lines with the indices of SUM's and DONE's assignments put in.
std::vector<std::string> checksum_lines(int sum_done) {
  // The list is copied first, so the shared template keeps its marks for the next call.
  std::vector<std::string> lines = kChecksum;
  // Positions 3 and 4 are those of the two marked transitions in the template, so lines must not
  // be added in front of them. The search has to stay within one line, because the line of states
  // uses @ as well.
  lines[3].replace(lines[3].find('@'), 1, std::to_string(sum_done));
  // DONE's assignment is the next one after SUM's, hence the plus one. With two assignments in the
  // loop body, numbers 3 and 4, SUM's becomes 5 and DONE's becomes 6.
  lines[4].replace(lines[4].find('#'), 1, std::to_string(sum_done + 1));
  return lines;
}

// Both loops assign count, and these count as assignments of the process: the default is 0, idle's
// is 1, the two in the loops are 2 and 3, so sum leaves with 4 and done with 5. The exit with its
// loop label takes no number. The process is the second one, so the machine is r1.
const std::string kVhdlChecksum = R"(library ieee;
use ieee.std_logic_1164.all;

entity checksum is
  port (clk, start : in std_logic;
        k          : in std_logic_vector(3 downto 0);
        n          : out natural range 0 to 4);
end checksum;

architecture rtl of checksum is
  type state_t is (idle, sum, done);
  signal state, state_next : state_t;
  signal count : natural range 0 to 4;
begin
  reg : process (clk) begin
    if rising_edge(clk) then state <= state_next; end if;
  end process;

  comb : process (state, start, k, count) begin
    state_next <= state;
    case state is
      when idle =>
        if start = '1' then state_next <= sum; end if;
      when sum =>
        bits : for i in 0 to 3 loop
          if k(i) = '1' then count <= count + 1; end if;
          exit bits when count = 4;
        end loop bits;
        while count > 4 loop
          count <= 4;
        end loop;
        state_next <= done;
      when done =>
        state_next <= idle;
    end case;
  end process;
  n <= count;
end rtl;
)";

// A loop in a branch must neither hide the assignment after it nor add a transition. The loops
// assign only n, i or count, never the next state, so the shape of the machine stays the same and
// only the numbers move.
TEST(FsmRealCode, LoopsInStateBranches) {
  // The number handed to checksum_lines is 3 plus the assignments written as statements. For while
  // these are i = 0, n = n + 1 and i = i + 1, which gives 6; for repeat there is one, which gives
  // 4. The steps in the head of a for are not counted, nor is break, so the last SystemVerilog
  // case gives 4 too.
  std::vector<Case> cases = {
      {"for", Language::sv,
       sv_checksum("for (i = 0; i < 4; i = i + 1) begin\n"
                   "          if (k[i]) n = n + 1; else n = n;\n        end"),
       checksum_lines(5)},
      {"while", Language::sv,
       sv_checksum("i = 0;\n        while (i < 4) begin if (k[i]) n = n + 1; i = i + 1; end"),
       checksum_lines(6)},
      {"repeat", Language::sv, sv_checksum("repeat (4) n = n + 1;"), checksum_lines(4)},
      {"foreach", Language::sv, sv_checksum("foreach (k[i]) if (k[i]) n = n + 1;"),
       checksum_lines(4)},
      {"do while", Language::sv,
       sv_checksum("i = 0;\n        do begin n = n + 1; i = i + 1; end while (i < 4);"),
       checksum_lines(6)},
      {"for with a declared index and a break", Language::sv,
       sv_checksum("for (i = 3; i >= 0; i--) begin if (!k[i]) break; n = n + 1; end"),
       checksum_lines(4)},
      {"VHDL for and while loops", Language::vhdl, kVhdlChecksum,
       {"fsm:r1:state", "states done@done idle@idle sum@sum",
        "transition:r1:1 idle->sum [start = '1']", "transition:r1:4 sum->done [always]",
        "transition:r1:5 done->idle [always]", "next state_next; r0 register r1 next-state"}},
  };
  // The wrapper is passed in the place of the plain function, so one known diagnostic can be taken
  // out without weakening the comparison for the rest.
  expect_cases(cases, [](const std::string& text, Language language) {
    std::vector<std::string> lines = machines_and_diagnostics(text, language);
    // The loop variable is declared for the loop's body by name resolution, not here.
    lines.erase(std::remove(lines.begin(), lines.end(),
                            "UNRESOLVED_NAME error at process (state, start, k, count) begin: "
                            "Unresolved signal or state: i"),
                lines.end());
    // Only a line equal to the whole text above is taken out, so the same message for another name
    // or another process still fails the case. If the line does not occur, nothing is erased and
    // the comparison goes on as usual.
    return lines;
  });
}

// A receiver whose RUN branch decides on a case of its own.
std::string sv_receiver(const std::string& run, const std::string& fallback) {
  // Each argument is put behind a branch label and must be one complete statement with its
  // semicolon or endcase. The default st_d = st_q is assignment 0 and IDLE's is 1, so the first
  // assignment in run is number 2.
  return R"(module rx_ctrl (
  input  logic clk_i, rst_ni, start_i, go_i,
  output logic busy_o
);
  typedef enum logic [1:0] {IDLE, RUN, DONE} st_e;
  st_e st_q, st_d;

  always_comb begin
    st_d = st_q;
    unique case (st_q)
      IDLE: if (start_i) st_d = RUN;
      RUN: )" + run + R"(
      DONE: st_d = IDLE;
      default: )" + fallback + R"(
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) st_q <= IDLE;
    else         st_q <= st_d;

  assign busy_o = st_q != IDLE;
endmodule
)";
}

// A case inside a branch tests an input and not the state, so its arms have to become guards of
// the outer state's transitions and must not turn into a machine of their own.
TEST(FsmRealCode, CasesNestedInStateBranches) {
  // An arm becomes a comparison, go_i == 1'b0, and the inner default becomes the negation of the
  // arm before it. Guards are joined in nesting order and not simplified, so the second case keeps
  // both start_i and !start_i in one label. A case in the outer default is different: the three
  // states and their transitions stay, but the view is marked incomplete, with no warning line.
  expect_cases(
      {
          {"a case in a state branch", Language::sv,
           sv_receiver("case (go_i) 1'b0: st_d = DONE; default: st_d = RUN; endcase",
                       "st_d = IDLE;"),
           {"fsm:r0:st_q", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:1 IDLE->RUN [start_i]",
            "transition:r0:2 RUN->DONE [go_i == 1'b0]",
            "transition:r0:3 RUN->RUN [!(go_i == 1'b0)]",
            "transition:r0:4 DONE->IDLE [always]",
            "next st_d; r0 next-state r1 register"}},
          {"an if around a case in a state branch", Language::sv,
           sv_receiver("if (start_i) case (go_i) 1'b1: if (!start_i) st_d = DONE; endcase",
                       "st_d = IDLE;"),
           {"fsm:r0:st_q", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:1 IDLE->RUN [start_i]",
            "transition:r0:2 RUN->DONE [start_i \u2227 go_i == 1'b1 \u2227 !start_i]",
            "transition:r0:3 DONE->IDLE [always]",
            "next st_d; r0 next-state r1 register"}},
          {"a case in the default branch", Language::sv,
           sv_receiver("st_d = DONE;", "case (go_i) 1'b1: st_d = IDLE; endcase"),
           {"fsm:r0:st_q incomplete", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:1 IDLE->RUN [start_i]", "transition:r0:2 RUN->DONE [always]",
            "transition:r0:3 DONE->IDLE [always]",
            "next st_d; r0 next-state r1 register"}},
          {"VHDL case in a state branch", Language::vhdl,
           R"(entity rx_ctrl is
  port (clk, rst, start, go : in bit);
end entity;

architecture rtl of rx_ctrl is
  type st_t is (idle, run, done);
  signal st : st_t;
begin
  fsm : process (clk, rst) begin
    if rst = '1' then
      st <= idle;
    elsif rising_edge(clk) then
      case st is
        when idle => if start = '1' then st <= run; end if;
        when run =>
          case go is
            when '0' => st <= done;
            when others => st <= run;
          end case;
        when done => st <= idle;
      end case;
    end if;
  end process;
end architecture;
)",
           {"fsm:r0:st", "states done@done idle@idle run@run",
            "transition:r0:1 idle->run [not (rst = '1') \u2227 rising_edge(clk) \u2227 start = "
            "'1'] (start = '1')",
            "transition:r0:2 run->done [not (rst = '1') \u2227 rising_edge(clk) \u2227 go = '0'] "
            "(go = '0')",
            "transition:r0:3 run->run [not (rst = '1') \u2227 rising_edge(clk) \u2227 not (go = "
            "'0')] (not (go = '0'))",
            "transition:r0:4 done->idle [not (rst = '1') \u2227 rising_edge(clk)] (always)",
            "next st; r0 state"}},
      },
      machines_and_diagnostics);
}

// The set of states comes from the declaration as well as from the branch labels. A state that is
// only assigned, or only covered by default or others, must be listed by its own name and must not
// raise a warning.
TEST(FsmRealCode, StatesNamedOnlyByTheirDeclaration) {
  // In the first two cases DONE is reached from RUN but has no branch, so it appears among the
  // states with no transition leaving it; the fallback assignment draws none. LIMIT is a natural
  // and not a member of state_t, so declaring it adds no state. Assigning it, as the last case
  // does, leaves out that transition, gives a warning and makes the view incomplete.
  expect_cases(
      {
          {"a constant no label carries", Language::sv,
           R"(module spi_ctrl (input wire clk, input wire rst_n, input wire go);
  localparam IDLE = 2'd0, RUN = 2'd1, DONE = 2'd2;
  reg [1:0] state;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else case (state)
      IDLE: if (go) state <= RUN;
      RUN: state <= DONE;
      default: state <= IDLE;
    endcase
endmodule
)",
           {"fsm:r0:state", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:1 IDLE->RUN [!(!rst_n) \u2227 go] (go)",
            "transition:r0:2 RUN->DONE [!(!rst_n)] (always)", "next state; r0 state"}},
          {"an enumeration member reached through others", Language::vhdl,
           R"(entity spi_ctrl is
  port (clk, go : in bit);
end spi_ctrl;

architecture rtl of spi_ctrl is
  type state_t is (idle, run, done);
  constant LIMIT : natural := 3;
  signal state : state_t;
begin
  process (clk) begin
    if rising_edge(clk) then
      case state is
        when idle => if go = '1' then state <= run; end if;
        when run => state <= done;
        when others => state <= idle;
      end case;
    end if;
  end process;
end rtl;
)",
           {"fsm:r0:state", "states done@done idle@idle run@run",
            "transition:r0:0 idle->run [rising_edge(clk) \u2227 go = '1'] (go = '1')",
            "transition:r0:1 run->done [rising_edge(clk)] (always)", "next state; r0 state"}},
          {"a constant of another type", Language::vhdl,
           R"(entity spi_ctrl is
  port (clk, go : in bit);
end spi_ctrl;

architecture rtl of spi_ctrl is
  type state_t is (idle, run);
  constant LIMIT : natural := 1;
  signal state : state_t;
begin
  process (clk) begin
    if rising_edge(clk) then
      case state is
        when idle => if go = '1' then state <= run; end if;
        when run => state <= LIMIT;
      end case;
    end if;
  end process;
end rtl;
)",
           {"fsm:r0:state incomplete", "states idle@idle run@run",
            "transition:r0:0 idle->run [rising_edge(clk) \u2227 go = '1'] (go = '1')",
            "next state; r0 state",
            "warning at LIMIT: Cannot resolve LIMIT to one state after HDL type conversion."}},
      },
      machines_and_diagnostics);
}

// Labels join guards with ∧, which binds tighter than or. Without added parentheses, go ∧ (stop)
// || (rst_n) would read as go and stop, or else rst_n alone.
TEST(FsmRealCode, GuardsWithWeakerOperators) {
  // The guard (stop) || (rst_n) begins and ends with a parenthesis though no single pair encloses
  // it, so looking at the two end characters is not enough: it has to gain a pair. The guard
  // (cmd_valid = '1') is enclosed by one pair already and must not get a second.
  expect_cases(
      {
          {"SystemVerilog", Language::sv,
           R"(module dma_ctrl (input logic clk, go, stop, rst_n);
  typedef enum logic {IDLE, BUSY} st_t;
  st_t st;
  always_ff @(posedge clk)
    case (st)
      IDLE: if (go) if ((stop) || (rst_n)) st <= BUSY;
      BUSY: st <= IDLE;
    endcase
endmodule
)",
           {"fsm:r0:st", "states BUSY@BUSY IDLE@IDLE",
            "transition:r0:0 IDLE->BUSY [go \u2227 ((stop) || (rst_n))]",
            "transition:r0:1 BUSY->IDLE [always]", "next st; r0 state"}},
          {"VHDL", Language::vhdl,
           R"(entity dma_ctrl is
  port (clk, cmd_valid, a, b, c : in std_logic);
end dma_ctrl;

architecture rtl of dma_ctrl is
  type st_t is (idle, busy);
  signal st : st_t;
begin
  process (clk) begin
    if rising_edge(clk) then
      case st is
        when idle =>
          if (cmd_valid = '1') then
            if (a = '1') or (b = '1') or c = '1' then st <= busy; end if;
          end if;
        when busy => st <= idle;
      end case;
    end if;
  end process;
end rtl;
)",
           {"fsm:r0:st", "states busy@busy idle@idle",
            "transition:r0:0 idle->busy [rising_edge(clk) \u2227 (cmd_valid = '1') \u2227 "
            "((a = '1') or (b = '1') or c = '1')] ((cmd_valid = '1') \u2227 ((a = '1') or "
            "(b = '1') or c = '1'))",
            "transition:r0:1 busy->idle [rising_edge(clk)] (always)", "next st; r0 state"}},
      },
      machines_and_diagnostics);
}

// A two-process VHDL machine whose next-state case is written as `branches` gives it.
std::string vhdl_shared_branches(const std::string& branches) {
  // The branches have to cover B and C, since only A is written here and the case has no when
  // others. They must also end in a line break, because "end case" follows directly. The register
  // is the first process, which makes the machine r1.
  return R"(entity seq is
  port (clk, rst, go : in bit);
end seq;
architecture rtl of seq is
  type st_t is (A, B, C);
  signal st, nx : st_t;
begin
  reg : process (clk)
  begin
    if clk'event and clk = '1' then
      if rst = '1' then st <= A; else st <= nx; end if;
    end if;
  end process reg;
  nxt : process (st, go)
  begin
    nx <= st;
    case st is
      when A => if go = '1' then nx <= B; end if;
)" + branches + R"(    end case;
  end process nxt;
end rtl;
)";
}

// The edges of the machines as "from->to [label]".
std::vector<std::string> edge_lines(const std::string& text, Language language) {
  // The samples hold different numbers of assignments for the same machine, so the ids would
  // differ where the edges do not. Dropping them lets the cases expect the same edges.
  std::vector<std::string> lines;
  for (const std::string& line : machines_and_diagnostics(text, language)) {
    const std::size_t space = line.find(' ');
    // The cut is made after the first space, so "transition:r1:1 a->b [go = '1']" becomes "a->b
    // [go = '1']". Below, the lines of states and of the next signal are dropped, while the fsm
    // line and diagnostics stay, so an incomplete view or a new warning still shows.
    if (line.starts_with("transition:")) lines.push_back(line.substr(space + 1));
    else if (!line.starts_with("states") && !line.starts_with("next")) lines.push_back(line);
  }
  return lines;
}

// When several states share a branch, a test of the state inside it is decided separately for each
// of them. Otherwise the branch for B | C would draw both targets from both states, four edges in
// the place of two.
TEST(FsmRealCode, BranchesSharedByStatesAskWhichStateTheyAreIn) {
  // For B the test st = B holds, so only nx <= C remains and its label is "always"; for C it fails
  // and only nx <= A remains. Other guards stay, so st /= C around go leaves "go = '1'" for B. A
  // test on A, which the branch does not name, is kept as an ordinary guard, st = A, on the edges
  // of both B and C.
  expect_cases(
      {
          {"if over the state", Language::vhdl,
           vhdl_shared_branches("      when B | C =>\n"
                                "        if st = B then nx <= C; else nx <= A; end if;\n"),
           {"fsm:r1:st", "a->b [go = '1']", "b->c [always]", "c->a [always]"}},
          {"conditional value over the state", Language::vhdl,
           vhdl_shared_branches("      when B | C => nx <= C when st = B else A;\n"),
           {"fsm:r1:st", "a->b [go = '1']", "b->c [always]", "c->a [always]"}},
          {"inequality in brackets, beside another guard", Language::vhdl,
           vhdl_shared_branches("      when B | C =>\n"
                                "        if (st /= C) then\n"
                                "          if go = '1' then nx <= C; end if;\n"
                                "        else\n"
                                "          nx <= A;\n"
                                "        end if;\n"),
           {"fsm:r1:st", "a->b [go = '1']", "b->c [go = '1']", "c->a [always]"}},
          {"a state the branch does not name is no test", Language::vhdl,
           vhdl_shared_branches("      when B | C => if st = A then nx <= A; end if;\n"),
           {"fsm:r1:st", "a->b [go = '1']", "b->a [st = A]", "c->a [st = A]"}},
          {"SystemVerilog", Language::sv,
           R"(module seq (input logic clk, rst, go);
  typedef enum logic [1:0] {A, B, C} st_t;
  st_t st, nx;
  always_ff @(posedge clk or posedge rst)
    if (rst) st <= A; else st <= nx;
  always_comb begin
    nx = st;
    case (st)
      A: if (go) nx = B;
      B, C: if (st == B) nx = C; else if (!(st != C)) nx = A;
      default: nx = A;
    endcase
  end
endmodule
)",
           {"fsm:r1:st", "A->B [go]", "B->C [always]", "C->A [always]"}},
      },
      edge_lines);
}

// The machines, then each machine's controls as "kind [label] to target edge".
std::vector<std::string> machines_and_controls(const std::string& text, Language language) {
  // Controls come after all the lines of machines_and_diagnostics, so the expected lists end with
  // them. The analysis is run again here, since the helper gives back only strings.
  std::vector<std::string> lines = machines_and_diagnostics(text, language);
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    // Only the kind, label, target and edge are written. Short labels, recovery choices and spans
    // are left out, so these expectations do not depend on the text a control points at.
    for (const json::Value& c : view.find("fsm")->find("controls")->as_array())
      lines.push_back(text_of(c, "kind") + " [" + text_of(c, "label") + "] to " +
                      text_of(c, "target") + " edge " + text_of(c, "edge"));
  }
  return lines;
}

// A machine on a state type of a package in the same file, the type and reset state named
// as `type_name` and `reset_state` give them.
std::string vhdl_package_machine(const std::string& type_name, const std::string& reset_state) {
  // Only the type of the two signals and the state of the reset are open; the case and its
  // assignments use plain names and so rely on the use clause. The case names the three states of
  // the package without a when others, and the default assignment takes number 0, so the
  // transitions are 1 to 3.
  return R"(package ctl_pkg is
  type ctl_state_t is (CTL_RESET, CTL_WAIT, CTL_RUN);
end package;

use work.ctl_pkg.all;

entity ctl3 is
  port (clk, rst, ce, req, last : in bit; run : out bit);
end entity;

architecture rtl of ctl3 is
  signal present_state, next_state : )" + type_name + R"(;
begin
  state_reg : process (clk, rst)
  begin
    if rst = '1' then
      present_state <= )" + reset_state + R"(;
    elsif clk'event and clk = '1' then
      if ce = '1' then
        present_state <= next_state;
      end if;
    end if;
  end process;

  next_logic : process (present_state, req, last)
  begin
    next_state <= present_state;
    case present_state is
      when CTL_RESET => next_state <= CTL_WAIT;
      when CTL_WAIT  => if req = '1' then next_state <= CTL_RUN; end if;
      when CTL_RUN   => if last = '1' then next_state <= CTL_WAIT; end if;
    end case;
  end process;

  run <= '1' when present_state = CTL_RUN else '0';
end architecture;
)";
}

// The way a name is written may change how a state is shown, but not which machine is found: its
// ids, guards and controls have to be the same through a use clause, a package prefix or a library
// prefix.
TEST(FsmRealCode, TypesAndStatesSelectedThroughTheirPackage) {
  // The four cases below share this list because their case statement uses plain names in each.
  // Even where the reset writes work.ctl_pkg.CTL_RESET, its target is ctl_reset, the key that the
  // case gives to that state.
  const std::vector<std::string> whole = {
      "fsm:r1:present_state", "states ctl_reset@CTL_RESET ctl_run@CTL_RUN ctl_wait@CTL_WAIT",
      "transition:r1:1 ctl_reset->ctl_wait [always]",
      "transition:r1:2 ctl_wait->ctl_run [req = '1']",
      "transition:r1:3 ctl_run->ctl_wait [last = '1']",
      "next next_state; r0 register r1 next-state", "clock [clk] to - edge rising",
      "reset [rst = '1'] to ctl_reset edge rising", "enable [ce = '1'] to - edge -"};
  // Each case changes one of the two open names and leaves the other plain, so a failure shows
  // whether the type or the reset state was not resolved.
  expect_cases(
      {
          {"plain names", Language::vhdl, vhdl_package_machine("ctl_state_t", "CTL_RESET"), whole},
          {"type through library and package", Language::vhdl,
           vhdl_package_machine("work.ctl_pkg.ctl_state_t", "CTL_RESET"), whole},
          {"type through its package", Language::vhdl,
           vhdl_package_machine("ctl_pkg.ctl_state_t", "CTL_RESET"), whole},
          {"reset state through library and package", Language::vhdl,
           vhdl_package_machine("ctl_state_t", "work.ctl_pkg.CTL_RESET"), whole},
      },
      machines_and_controls);
  // Every name selected through the package, which no use clause opens (`context` is the
  // unit's context clause, `through` what each name of the package is written after).
  const auto selected = [](const std::string& context, const std::string& through) {
    // The type and the reset state get their prefix from the arguments here. The steps below have
    // to add it to the names that the builder writes plainly: the assigned states and the branch
    // labels.
    std::string text = vhdl_package_machine(through + "ctl_state_t", through + "CTL_RESET");
    // 22 is the length of "use work.ctl_pkg.all;" with its line break, so the whole line goes. An
    // empty context then leaves the unit with no clause for the package.
    text.replace(text.find("use work.ctl_pkg.all;\n"), 22, context);
    // CTL_RESET is not in this list because it is assigned only by the reset, which already has
    // its prefix. CTL_WAIT is assigned twice, so the search goes on after a hit. It restarts three
    // characters on, behind the "<= ", and so cannot find the same assignment again after the
    // insertion.
    for (const char* state : {"CTL_WAIT", "CTL_RUN"})
      for (std::size_t at = text.find(std::string("<= ") + state); at != std::string::npos;
           at = text.find(std::string("<= ") + state, at + 3))
        text.insert(at + 3, through);
    // Each of these labels occurs once, so one replacement per state is enough. The five
    // characters replaced are "when " itself, and the state name behind them stays.
    for (const char* state : {"CTL_RESET", "CTL_WAIT", "CTL_RUN"})
      text.replace(text.find(std::string("when ") + state), 5, "when " + through);
    // Without the package open its "=" is not visible either: a selected assignment decodes.
    text.replace(text.find("  run <= '1' when present_state = CTL_RUN else '0';"), 51,
                 "  with present_state select run <= '1' when " + through +
                     "CTL_RUN, '0' when others;");
    return text;
  };
  // The states keep the names the case writes: a transition drawn anew is written so too.
  const auto whole_through = [](const std::string& p) {
    const std::string q = p;  // as written
    std::string k = p;        // as a key
    // tolower is defined only for values of unsigned char and EOF, so a plain char, which may be
    // negative, is converted first.
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Apart from the prefixes, the list differs from the one above in "r2 outputs". The selected
    // assignment that replaces the conditional one for run is a third region, and it is read as
    // the outputs of the machine.
    return std::vector<std::string>{
        "fsm:r1:present_state",
        "states " + k + "ctl_reset@" + q + "CTL_RESET " + k + "ctl_run@" + q + "CTL_RUN " + k +
            "ctl_wait@" + q + "CTL_WAIT",
        "transition:r1:1 " + k + "ctl_reset->" + k + "ctl_wait [always]",
        "transition:r1:2 " + k + "ctl_wait->" + k + "ctl_run [req = '1']",
        "transition:r1:3 " + k + "ctl_run->" + k + "ctl_wait [last = '1']",
        "next next_state; r0 register r1 next-state r2 outputs", "clock [clk] to - edge rising",
        "reset [rst = '1'] to " + k + "ctl_reset edge rising", "enable [ce = '1'] to - edge -"};
  };
  // The prefix written in the text and the one in the expectation have to be the same string,
  // letter case included, since names are shown as written and only keys are lowered. The cases
  // pair each prefix with a context that makes it visible.
  expect_cases(
      {
          {"through the package named by its use clause", Language::vhdl,
           selected("use work.ctl_pkg;\n", "ctl_pkg."), whole_through("ctl_pkg.")},
          {"through library and package without a use clause", Language::vhdl,
           selected("", "work.ctl_pkg."), whole_through("work.ctl_pkg.")},
          {"through library and package after library work", Language::vhdl,
           selected("library work;\n", "WORK.Ctl_Pkg."), whole_through("WORK.Ctl_Pkg.")},
          {"through the package after use work.all", Language::vhdl,
           selected("use work.all;\n", "ctl_pkg."), whole_through("ctl_pkg.")},
          {"through the package after use of a library's every unit", Language::vhdl,
           selected("library ctl_lib;\nuse CTL_LIB.ALL;\n", "Ctl_Pkg."), whole_through("Ctl_Pkg.")},
          {"through another library and package", Language::vhdl,
           selected("library ctl_lib;\n", "ctl_lib.ctl_pkg."), whole_through("ctl_lib.ctl_pkg.")},
      },
      machines_and_controls);
}

// The two-process record style (v := r; case r.st ...; rin <= v;) with every state selected
// through its package, `context` the unit's context clause and `through` the prefix.
std::string vhdl_selected_record_machine(const std::string& context, const std::string& through) {
  // Assignments to the whole record and to its other fields are numbered too. v := r is 0 and
  // v.ack := '0' is 1, so idle's is 2 and run's is 3; done first sets v.ack as 4 and then v.st as
  // 5. The prefix must carry its own final dot, or be empty.
  return R"(package seq_pkg is
  type seq_state_t is (SQ_IDLE, SQ_RUN, SQ_DONE);
end package;

)" + context + R"(
entity seq_rec is
  port (clk, rstn, go, last : in bit; done : out bit);
end entity;

architecture rtl of seq_rec is
  type reg_t is record
    st  : )" + through + R"(seq_state_t;
    ack : bit;
  end record;
  signal r, rin : reg_t;
begin
  comb : process (r, go, last)
    variable v : reg_t;
  begin
    v := r;
    v.ack := '0';
    case r.st is
      when )" + through + R"(SQ_IDLE => if go = '1' then v.st := )" + through + R"(SQ_RUN; end if;
      when )" + through + R"(SQ_RUN  => if last = '1' then v.st := )" + through + R"(SQ_DONE; end if;
      when )" + through + R"(SQ_DONE => v.ack := '1'; v.st := )" + through + R"(SQ_IDLE;
    end case;
    rin <= v;
    done <= r.ack;
  end process;

  regs : process (clk, rstn)
  begin
    if rstn = '0' then
      r.st <= )" + through + R"(SQ_IDLE;
      r.ack <= '0';
    elsif clk'event and clk = '1' then
      r <= rin;
    end if;
  end process;
end architecture;
)";
}

// Here the state is a field of a record that is copied into a variable, changed there and handed
// back through rin. The prefix has to be resolved at the field's type, in the branches, at the
// variable's assignments and in the reset.
TEST(FsmRealCode, RecordMachinesWithStatesSelectedThroughTheirPackage) {
  const auto whole = [](const std::string& p) {
    std::string k = p;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The current state is r.st and the next one v.st, a signal's field and a variable's field.
    // The gap between transitions 3 and 5 is the assignment of v.ack in the done branch. The reset
    // is on rstn = '0', so its edge is falling.
    return std::vector<std::string>{
        "fsm:r0:r.st",
        "states " + k + "sq_done@" + p + "SQ_DONE " + k + "sq_idle@" + p + "SQ_IDLE " + k +
            "sq_run@" + p + "SQ_RUN",
        "transition:r0:2 " + k + "sq_idle->" + k + "sq_run [go = '1']",
        "transition:r0:3 " + k + "sq_run->" + k + "sq_done [last = '1']",
        "transition:r0:5 " + k + "sq_done->" + k + "sq_idle [always]",
        "next v.st; r0 next-state r1 register", "clock [clk] to - edge rising",
        "reset [rstn = '0'] to " + k + "sq_idle edge falling"};
  };
  // The first case opens the package's contents and writes plain names; the others leave the
  // contents closed and reach each state through a prefix. Only the context and the prefix change
  // between the cases.
  expect_cases(
      {
          {"the package's contents used", Language::vhdl,
           vhdl_selected_record_machine("use work.seq_pkg.all;\n", ""), whole("")},
          {"through the package named by its use clause", Language::vhdl,
           vhdl_selected_record_machine("use work.seq_pkg;\n", "seq_pkg."), whole("seq_pkg.")},
          {"through the package after use work.all", Language::vhdl,
           vhdl_selected_record_machine("use work.all;\n", "Seq_Pkg."), whole("Seq_Pkg.")},
          {"through library and package", Language::vhdl,
           vhdl_selected_record_machine("", "work.seq_pkg."), whole("work.seq_pkg.")},
          {"through another library and package", Language::vhdl,
           vhdl_selected_record_machine("library seq_lib;\n", "seq_lib.seq_pkg."),
           whole("seq_lib.seq_pkg.")},
      },
      machines_and_controls);
}

// A transmitter as generators and older code write it: a sensitivity list followed by "is",
// the selector in parentheses and the clock tested with 'event.
std::string vhdl_transmitter(const std::string& clock_test) {
  // The clock test goes between elsif and then, so it may be a bare "and" or stand in its own
  // parentheses. The reset's assignment is number 0, and the four branches follow as 1 to 4.
  return R"(library ieee;
use ieee.std_logic_1164.all;

entity uart_tx is
  port (clk, rst, start : in std_logic;
        busy            : out std_logic);
end uart_tx;

architecture rtl of uart_tx is
  type state_type is (s_idle, s_start, s_data, s_stop);
  signal state : state_type;
begin
  control : process (rst, clk) is
  begin
    if rst = '1' then
      state <= s_idle;
    elsif )" + clock_test + R"( then
      case (state) is
        when s_idle  => if start = '1' then state <= s_start; end if;
        when s_start => state <= s_data;
        when s_data  => state <= s_stop;
        when s_stop  => state <= s_idle;
      end case;
    end if;
  end process control;

  busy <= '0' when state = s_idle else '1';
end rtl;
)";
}

std::vector<std::string> transmitter_lines(const std::string& clock_test,
                                           const std::string& edge) {
  // The case stands in the elsif, so each path begins with the negated reset and goes on with the
  // clock test exactly as written. A test joined by "and" needs no parentheses beside ∧, so none
  // are added to it.
  const std::string guards = "not (rst = '1') \u2227 " + clock_test;
  // The short label leaves out both the negated reset and the clock test. Only start = '1' remains
  // for s_idle, and the other three transitions, which have no guard of their own, show as
  // "always".
  return {"fsm:r0:state",
          "states s_data@s_data s_idle@s_idle s_start@s_start s_stop@s_stop",
          "transition:r0:1 s_idle->s_start [" + guards + " \u2227 start = '1'] (start = '1')",
          "transition:r0:2 s_start->s_data [" + guards + "] (always)",
          "transition:r0:3 s_data->s_stop [" + guards + "] (always)",
          "transition:r0:4 s_stop->s_idle [" + guards + "] (always)",
          "next state; r0 state",
          "clock [clk] to - edge " + edge,
          "reset [rst = '1'] to s_idle edge rising"};
}

TEST(FsmRealCode, VhdlGeneratorStyle) {
  // The case names point into this list.
  const std::vector<std::pair<std::string, std::string>> tests = {
      {"clk'event and clk = '1'", "rising"},
      {"clk = '0' and clk'event", "falling"},
      {"(clk'EVENT and clk = '1')", "rising"},
      {"rising_edge(clk)", "rising"}};
  // The four cases differ only in how the clock edge is tested, so the edge expected for the clock
  // has to come from the level beside 'event or from the function's name.
  std::vector<Case> cases;
  // The binding is a reference, so c_str points into the list itself. With a copy made for each
  // turn, the stored names would point at strings already destroyed when expect_cases reads them.
  for (const auto& [test, edge] : tests)
    cases.push_back({test.c_str(), Language::vhdl, vhdl_transmitter(test),
                     transmitter_lines(test, edge)});
  // The list pairs '0' with falling and '1' with rising, and it has the two halves of the test in
  // both orders, 'EVENT in capitals and an outer pair of parentheses. The labels keep each
  // spelling, while the clock line is the same for all but the edge.
  expect_cases(cases, machines_and_controls);

  // A register process clocked by 'event feeds a next-state process.
  expect_cases({{"two processes", Language::vhdl,
                 R"(entity seq is
  port (clk, go : in bit);
end seq;

architecture rtl of seq is
  type st_t is (a, b);
  signal st, st_next : st_t;
begin
  process (clk) is
  begin
    if clk'event and clk = '1' then st <= st_next; end if;
  end process;

  process (st, go) is
  begin
    st_next <= st;
    case st is
      when a => if go = '1' then st_next <= b; end if;
      when b => st_next <= a;
    end case;
  end process;
end rtl;
)",
                 {"fsm:r1:st", "states a@a b@b", "transition:r1:1 a->b [go = '1']",
                  "transition:r1:2 b->a [always]", "next st_next; r0 register r1 next-state",
                  "clock [clk] to - edge rising"}}},
               machines_and_controls);
}

// A process that waits for the clock edge instead of testing it: what follows the wait runs only
// on the edge, so the machine has its clock and labels as with if rising_edge(clk) then.
TEST(FsmRealCode, ProcessesThatWaitForTheClock) {
  // The condition of the wait is the first guard of each path in the same process, so idle leaves
  // on "rising_edge(clk) ∧ not (rst = '1') ∧ go = '1'". The reset is tested after the wait and is
  // therefore synchronous: an entry with no edge. When the next state has its own process, the
  // wait's condition shows only in the entry, not in the transitions. The initial value of st
  // gives no control.
  expect_cases(
      {{"one process", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;

entity waiter is
  port (clk, rst, go : in std_logic; busy : out std_logic);
end entity waiter;

architecture rtl of waiter is
  type st_t is (IDLE, RUN, FLUSH);
  signal st : st_t := IDLE;
begin
  fsm : process
  begin
    wait until rising_edge(clk);
    if rst = '1' then
      st <= IDLE;
    else
      case st is
        when IDLE  => if go = '1' then st <= RUN; end if;
        when RUN   => if go = '0' then st <= FLUSH; end if;
        when FLUSH => st <= IDLE;
        when others => null;
      end case;
    end if;
  end process fsm;

  busy <= '0' when st = IDLE else '1';
end architecture rtl;
)",
        {"fsm:r0:st", "states flush@FLUSH idle@IDLE run@RUN",
         "transition:r0:1 idle->run [rising_edge(clk) \u2227 not (rst = '1') \u2227 go = '1'] "
         "(go = '1')",
         "transition:r0:2 run->flush [rising_edge(clk) \u2227 not (rst = '1') \u2227 go = '0'] "
         "(go = '0')",
         "transition:r0:3 flush->idle [rising_edge(clk) \u2227 not (rst = '1')] (always)",
         "next st; r0 state", "clock [clk] to - edge rising",
         "entry [rising_edge(clk) \u2227 rst = '1'] to idle edge -"}},
       {"a register process feeding a next-state process", Language::vhdl,
        R"(library ieee;
use ieee.std_logic_1164.all;

entity handshake is
  port (clk, rst_n, req : in std_logic; ack : out std_logic);
end entity handshake;

architecture rtl of handshake is
  type hs_t is (HS_IDLE, HS_ACK, HS_WAIT);
  signal hs, hs_next : hs_t;
begin
  reg : process
  begin
    wait until clk'event and clk = '1';
    if rst_n = '0' then
      hs <= HS_IDLE;
    else
      hs <= hs_next;
    end if;
  end process reg;

  comb : process (all)
  begin
    hs_next <= hs;
    case hs is
      when HS_IDLE => if req = '1' then hs_next <= HS_ACK; end if;
      when HS_ACK  => hs_next <= HS_WAIT;
      when HS_WAIT => if req = '0' then hs_next <= HS_IDLE; end if;
    end case;
  end process comb;

  ack <= '1' when hs = HS_ACK else '0';
end architecture rtl;
)",
        {"fsm:r1:hs", "states hs_ack@HS_ACK hs_idle@HS_IDLE hs_wait@HS_WAIT",
         "transition:r1:1 hs_idle->hs_ack [req = '1']", "transition:r1:2 hs_ack->hs_wait [always]",
         "transition:r1:3 hs_wait->hs_idle [req = '0']", "next hs_next; r0 register r1 next-state",
         "clock [clk] to - edge rising",
         "entry [clk'event and clk = '1' \u2227 rst_n = '0'] to hs_idle edge -"}}},
      machines_and_controls);
}

// A Verilog-2001 detector whose active-low reset is tested as ~rst_n, !rst_n or against a zero:
// each is the reset of the event control's negedge, and the clock is the edge left.
std::string verilog_detector(const std::string& reset_test) {
  // The raw string closes just behind the opening parenthesis of the if, so the test is put in
  // bare and the source supplies the pair. The register process comes first and the next-state
  // process second. S10 sets found and chooses next with ?:, so the text also holds an assignment
  // that is no next state.
  return R"(module seq_det (clk, rst_n, din, found);
  input  clk, rst_n, din;
  output found;
  reg    found;

  parameter [1:0] S0 = 2'b00, S1 = 2'b01, S10 = 2'b10;
  reg [1:0] state, next;

  always @(posedge clk or negedge rst_n)
    if ()" + reset_test + R"() state <= S0;
    else state <= next;

  always @*
  begin
    next  = state;
    found = 1'b0;
    case (state) // synopsys full_case parallel_case
      S0:  if (din) next = S1;
      S1:  if (!din) next = S10;
      S10: begin
             found = din;
             next  = din ? S1 : S0;
           end
    endcase
  end
endmodule
)";
}

std::vector<std::string> controls_only(const std::string& text, Language language) {
  // The filter starts from the full list, so a case built on it says nothing about states,
  // transitions or diagnostics; those lines are dropped before the comparison.
  std::vector<std::string> lines = machines_and_controls(text, language);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               // rfind with position 0 can match only at the start of the line, so
                               // this is a test for a prefix. The space in each prefix keeps out a
                               // line that merely begins with the same letters. Enable and
                               // recovery lines go too, while entry lines stay, so a reset taken
                               // for an entry would show.
                               return line.rfind("clock ", 0) != 0 && line.rfind("reset ", 0) != 0 &&
                                      line.rfind("entry ", 0) != 0;
                             }),
              lines.end());
  // The order of the remaining lines is kept, since remove_if does not reorder what it keeps; the
  // clock therefore comes before the reset in the expected lists.
  return lines;
}

// The inversion may be bitwise, logical or a comparison with 1'b0, and each must agree with the
// negedge in the event control, giving a falling reset to S0.
TEST(FsmRealCode, ActiveLowResetsAsVerilogWritesThem) {
  std::vector<Case> cases;
  // The names are literals: a case keeps its name past the loop.
  for (const char* test : {"~rst_n", "!rst_n", "rst_n == 1'b0", "~ rst_n"})
    cases.push_back({test, Language::sv, verilog_detector(test),
                     {"clock [clk] to - edge rising", std::string("reset [") + test + "] to S0 edge falling"}});
  // The label repeats the test as written, so "~ rst_n" with its space gives "reset [~ rst_n]" and
  // is not brought to a common form.
  expect_cases(cases, controls_only);
}

// A machine whose asynchronous reset a generic or a package constant switches on or off, as
// configurable cores write it (if G_ASYNC and rst_n = '0' then ... elsif rising_edge(clk)).
std::string vhdl_switched_reset(const std::string& reset_test) {
  // The process is sensitive to both rst and rst_n, so a test may use either polarity without
  // other changes. The generics and the package constant are declared in the same text, which lets
  // the test refer to them as fixed values and not as signals.
  return R"(library ieee;
use ieee.std_logic_1164.all;
package cfg_pkg is
  constant CFG_ASYNC : boolean := true;
end package;
library ieee;
use ieee.std_logic_1164.all;
use work.cfg_pkg.all;
entity pacer is
  generic (G_ASYNC : boolean := true; G_SYNC : boolean := false);
  port (clk, rst, rst_n, en, go : in std_logic; busy : out std_logic);
end entity;
architecture rtl of pacer is
  type st_t is (IDLE, RUN, DONE);
  signal st : st_t;
begin
  seq : process (clk, rst, rst_n)
  begin
    if )" + reset_test + R"( then
      st <= IDLE;
    elsif rising_edge(clk) then
      case st is
        when IDLE => if go = '1' then st <= RUN; end if;
        when RUN  => st <= DONE;
        when DONE => st <= IDLE;
      end case;
    end if;
  end process;
  busy <= '0' when st = IDLE else '1';
end architecture;
)";
}

// A condition made of a constant and one test of a signal changes during operation only with that
// signal, so it stays an asynchronous reset with the signal's edge. If the condition depends on
// more than that, it has to fall back to an entry.
TEST(FsmRealCode, ResetsSwitchedByAGenericOrAConstant) {
  // Each case expects this clock line, also those where the reset is read as an entry. Losing the
  // reset must not make clk doubtful.
  const std::string clock = "clock [clk] to - edge rising";
  // The edge follows the level that is tested: rst_n = '0' gives falling and rst = '1' gives
  // rising. The constant half has no part in it, but it stays in the label.
  const auto reset = [](const std::string& test, const std::string& edge) {
    return "reset [" + test + "] to idle edge " + edge;
  };
  // An entry has the same target as the reset, so the last three tests of the list differ from the
  // others only in kind and edge. They join a second signal with "and", or the constant with "or".
  const auto entry = [](const std::string& test) { return "entry [" + test + "] to idle edge -"; };
  std::vector<Case> cases;
  // The names are literals: a case keeps its name past the loop.
  for (const auto& [test, control] : std::vector<std::pair<const char*, std::string>>{
           {"G_ASYNC and rst_n = '0'", reset("G_ASYNC and rst_n = '0'", "falling")},
           {"(rst_n = '0') and G_ASYNC", reset("(rst_n = '0') and G_ASYNC", "falling")},
           {"G_ASYNC = true and (rst = '1')", reset("G_ASYNC = true and (rst = '1')", "rising")},
           {"not G_SYNC and rst_n = '0'", reset("not G_SYNC and rst_n = '0'", "falling")},
           {"CFG_ASYNC and rst_n = '0'", reset("CFG_ASYNC and rst_n = '0'", "falling")},
           {"(G_ASYNC and rst = '1')", reset("(G_ASYNC and rst = '1')", "rising")},
           // A signal beside the reset test fires it in some cycles only: no reset.
           {"en = '1' and rst_n = '0'", entry("en = '1' and rst_n = '0'")},
           {"G_ASYNC or rst_n = '0'", entry("G_ASYNC or rst_n = '0'")},
           {"G_ASYNC and rst_n = '0' and rst = '1'", entry("G_ASYNC and rst_n = '0' and rst = '1'")},
       })
    cases.push_back({test, Language::vhdl, vhdl_switched_reset(test), {clock, control}});
  // The same in Verilog: the constant half leaves the edge of the event control the reset's.
  std::string verilog = verilog_detector("ASYNC && !rst_n");
  // Replacing zero characters inserts the line in front of the state parameters. ASYNC has to be
  // declared, since the case is about a name known to be constant beside !rst_n.
  verilog.replace(verilog.find("  parameter [1:0]"), 0, "  parameter ASYNC = 1;\n");
  cases.push_back({"Verilog ASYNC && !rst_n", Language::sv, verilog,
                   {clock,
                    "reset [ASYNC && !rst_n] to S0 edge falling"}});
  // Both languages go through one list, so the Verilog case checks the same rule against an event
  // control, where the edge is negedge rst_n and not a level in the test.
  expect_cases(cases, controls_only);
}

// A record field as the selector, and a next state chosen with ? : (a transition per arm).
TEST(FsmRealCode, RecordSelectorsAndConditionalValues) {
  // One assignment with two arms gives two transitions, told apart by a third number: 0:0 from
  // IDLE to RUN on go, and 0:1 from IDLE to IDLE on !go. RUN's assignment is still number 1. For
  // the record, the machine is named by the whole field, ctrl.state, and the field's type gives
  // the states.
  expect_cases(
      {
          {"a conditional next state", Language::sv,
           R"(module m (input logic clk, go);
  typedef enum logic {IDLE, RUN} st_t;
  st_t st;
  always_ff @(posedge clk)
    case (st)
      IDLE: st <= go ? RUN : IDLE;
      RUN: st <= IDLE;
    endcase
endmodule
)",
           {"fsm:r0:st", "states IDLE@IDLE RUN@RUN", "transition:r0:0:0 IDLE->RUN [go]",
            "transition:r0:0:1 IDLE->IDLE [!go]", "transition:r0:1 RUN->IDLE [always]",
            "next st; r0 state"}},
          {"a record field as the selector", Language::vhdl,
           R"(entity m is
  port (clk, go : in bit);
end m;

architecture rtl of m is
  type st_t is (idle, run);
  type ctrl_t is record
    state : st_t;
  end record;
  signal ctrl : ctrl_t;
begin
  process (clk) begin
    if rising_edge(clk) then
      case ctrl.state is
        when idle => if go = '1' then ctrl.state <= run; end if;
        when run => ctrl.state <= idle;
      end case;
    end if;
  end process;
end rtl;
)",
           {"fsm:r0:ctrl.state", "states idle@idle run@run",
            "transition:r0:0 idle->run [rising_edge(clk) \u2227 go = '1'] (go = '1')",
            "transition:r0:1 run->idle [rising_edge(clk)] (always)", "next ctrl.state; r0 state"}},
      },
      machines);
}

std::size_t machine_count(const Document& document) {
  // Counts the state-machine views that the document holds at this moment, which lets the edit
  // tests check that a machine appears or goes. The comparison gives a bool, which adds 1 for a
  // match and 0 otherwise.
  std::size_t n = 0;
  for (const model::Graphic& view : document.views()) n += view.kind == "fsm";
  return n;
}

// The machine depends on text outside its two processes, such as the reset constant and the record
// type, so after the plain reading a document is edited step by step and compared with a fresh
// reading each time.
TEST(FsmRealCode, RecordStyleTwoProcessMachines) {
  // The reset gives the state element through the constant's aggregate or its own.
  const std::vector<std::string> machine = {
      "fsm:r0:r.state", "states st_done@ST_DONE st_idle@ST_IDLE st_shift@ST_SHIFT",
      "transition:r0:2 st_idle->st_shift [start = '1']",
      "transition:r0:4 st_shift->st_done [r.count = G_BITS-1]",
      "transition:r0:6 st_done->st_idle [always]", "next v.state; r0 next-state r1 register",
      "clock [clk] to - edge rising",
      "entry [rising_edge(clk) \u2227 rst = '1'] to st_idle edge -"};
  // Both spellings of the reset value have to give the same lines, since the state field is
  // ST_IDLE in either. The reset is tested under the clock edge, so it is an entry and not a reset
  // with an edge of its own.
  expect_cases({{"reset from a constant", Language::vhdl, hdl_test::fsm_record_style_vhdl("C_REG_RESET"),
                 machine},
                {"reset from an aggregate in place", Language::vhdl,
                 hdl_test::fsm_record_style_vhdl("(state => ST_IDLE, count => 0, sh => (others => '0'))"),
                 machine}},
               machines_and_controls);
  // What the machine rests on changes in other places than its two processes: the reset's
  // constant, the copy into the variable, the signal the register takes.
  Document carried = Document::create(hdl_test::fsm_record_style_vhdl("C_REG_RESET"), Language::vhdl);
  // The views are counted only after finish has succeeded. ASSERT ends the test here on failure,
  // because the edits below would have nothing sound to start from.
  ASSERT_TRUE(carried.finish().ok());
  EXPECT_EQ(machine_count(carried), 1u);
  // The edits build on each other and cannot be reordered: "rin <= r;" can be found only after the
  // step before it has written it. That pair breaks the way from the variable to the register and
  // then restores it. The later steps add a second register process and then take away what r
  // receives from rin.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"state => ST_IDLE,", "state => ST_DONE,"},
           {"done <= '1' when", "done <= '0' when"},
           {"    count : natural", "    extra : std_logic;\n    count : natural"},
           {"rin <= v;", "rin <= r;"},
           {"rin <= r;", "rin <= v;"},
           {"  dout <= r.sh(G_BITS-1);",
            "  again : process (clk)\n  begin\n    if rising_edge(clk) then r <= rin; end if;\n"
            "  end process again;\n  dout <= r.sh(G_BITS-1);"},
           {"r <= rin; end if;", "null; end if;"},
           {"r <= rin;", "r <= C_REG_RESET;"}})
    hdl_test::edit_as_fresh(carried, from, to);
  // After the last step r takes the constant C_REG_RESET and no longer rin, so the computed next
  // state reaches no register. What was one machine at the start must then be gone, and not be
  // kept from an earlier revision.
  EXPECT_EQ(machine_count(carried), 0u);
}

// A one-process machine in a record, reset by setting the record whole: the reset enters the
// state the constant's or the aggregate's element gives, and its negation is no enable.
TEST(FsmRealCode, RecordMachinesResetWhole) {
  // `head` opens the process up to its case statement, `tail` closes what it opened.
  const auto design = [](const std::string& head, const std::string& tail) {
    // The head has to open a process labelled ctrl, because the common ending closes it by that
    // name, and the tail has to close each if that the head leaves open. C_RESET lists cnt before
    // ph, so the state must be found by the field's name and not by its position.
    return R"(library ieee;
use ieee.std_logic_1164.all;
entity m is
  port (clk, rst, rst_n, go : in std_logic; busy : out std_logic);
end m;
architecture rtl of m is
  type ph_t is (P_IDLE, P_RUN, P_DONE);
  type ctrl_t is record
    ph  : ph_t;
    cnt : natural range 0 to 7;
  end record;
  constant C_RESET : ctrl_t := (cnt => 0, ph => P_IDLE);
  signal r : ctrl_t;
begin
)" + head + R"(
      case r.ph is
        when P_IDLE => if go = '1' then r.ph <= P_RUN; end if;
        when P_RUN => r.ph <= P_DONE; r.cnt <= r.cnt + 1;
        when P_DONE => r.ph <= P_IDLE;
      end case;
)" + tail + R"(
  end process ctrl;
  busy <= '0' when r.ph = P_IDLE else '1';
end rtl;
)";
  };
  // The value goes behind r <=, so it can be the name of a constant or an aggregate. The head
  // stops at the else, inside two open ifs, and the tail closes both.
  const auto synchronous = [&](const std::string& value) {
    return design("  ctrl : process (clk) begin\n    if rising_edge(clk) then\n"
                  "      if rst = '1' then\n        r <= " + value + ";\n      else",
                  "      end if;\n    end if;");
  };
  // These two lines hold for all the cases of this test, since the value of the reset decides
  // which state is entered but not which states exist.
  const std::vector<std::string> machine = {
      "fsm:r0:r.ph", "states p_done@P_DONE p_idle@P_IDLE p_run@P_RUN"};
  // The common lines are copied and the case's own are added behind them, so the shared vector is
  // unchanged and the order stays as machines_and_controls writes it.
  const auto with = [&](std::vector<std::string> lines) {
    std::vector<std::string> out = machine;
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
  };
  // The case stands in the else of the reset, so its negation is part of each full label. It must
  // not appear as an enable control, and the lists below hold no such line.
  const std::string sync = "rising_edge(clk) \u2227 not (rst = '1')";
  // Setting the record in the reset is assignment 0, and p_run also counts up r.cnt as assignment
  // 3. The transitions are therefore numbered 1, 2 and 4.
  const std::vector<std::string> synchronous_edges = {
      "transition:r0:1 p_idle->p_run [" + sync + " \u2227 go = '1'] (go = '1')",
      "transition:r0:2 p_run->p_done [" + sync + "] (always)",
      "transition:r0:4 p_done->p_idle [" + sync + "] (always)", "next r.ph; r0 state",
      "clock [clk] to - edge rising"};
  std::vector<std::string> from_constant = with(synchronous_edges);
  // P_IDLE comes from the constant's declaration; the process itself names no state in its reset.
  from_constant.push_back("entry [rising_edge(clk) \u2227 rst = '1'] to p_idle edge -");
  std::vector<std::string> from_aggregate = with(synchronous_edges);
  // The aggregate resets to P_DONE, the last member of the type. Its target differs from that of
  // the constant, so an answer that took the first state by default would fail here.
  from_aggregate.push_back("entry [rising_edge(clk) \u2227 rst = '1'] to p_done edge -");
  // In the third case the reset is tested before the clock, so the negated reset comes first in
  // the labels and the control is a reset with a falling edge. The two synchronous cases share
  // their edges and differ only in the state entered.
  expect_cases(
      {
          {"a synchronous reset from a constant", Language::vhdl, synchronous("C_RESET"),
           from_constant},
          {"a synchronous reset from an aggregate in place", Language::vhdl,
           synchronous("(ph => P_DONE, cnt => 0)"), from_aggregate},
          {"an asynchronous active-low reset", Language::vhdl,
           design("  ctrl : process (clk, rst_n) begin\n    if rst_n = '0' then\n"
                  "      r <= C_RESET;\n    elsif rising_edge(clk) then",
                  "    end if;"),
           with({"transition:r0:1 p_idle->p_run [not (rst_n = '0') \u2227 rising_edge(clk) \u2227 "
                 "go = '1'] (go = '1')",
                 "transition:r0:2 p_run->p_done [not (rst_n = '0') \u2227 rising_edge(clk)] "
                 "(always)",
                 "transition:r0:4 p_done->p_idle [not (rst_n = '0') \u2227 rising_edge(clk)] "
                 "(always)",
                 "next r.ph; r0 state", "clock [clk] to - edge rising",
                 "reset [rst_n = '0'] to p_idle edge falling"})},
      },
      machines_and_controls);
  // The record type, its element's enumeration and the reset constant from a package.
  const std::string packaged = R"(library ieee;
use ieee.std_logic_1164.all;
package ctl_pkg is
  type ph_t is (P_IDLE, P_RUN, P_DONE);
  type ctrl_t is record
    ph  : ph_t;  -- phase; its type ends at the ";"
    cnt : natural range 0 to 7;
  end record;
  constant C_RESET : ctrl_t := (ph => P_RUN, cnt => 0);
end package;
library ieee;
use ieee.std_logic_1164.all;
use work.ctl_pkg.all;
entity m is
  port (clk, rst, go : in std_logic; busy : out std_logic);
end m;
architecture rtl of m is
  signal r : ctrl_t;
begin
)" + synchronous("C_RESET").substr(synchronous("C_RESET").find("  ctrl : process"));
  // The edges are those of the synchronous case because its process is reused: the text is cut
  // from "  ctrl : process" on and set behind a new package and entity. Type, field and constant
  // are then declared only in the package.
  std::vector<std::string> from_package = with(synchronous_edges);
  // The package's constant resets to P_RUN and not to P_IDLE as the local one does, so the target
  // shows which declaration was read.
  from_package.push_back("entry [rising_edge(clk) \u2227 rst = '1'] to p_run edge -");
  expect_cases({{"a record of a package", Language::vhdl, packaged, from_package}},
               machines_and_controls);
}

// A case over a variable that its branches count (beat <= beat + 1, st++, st += 1, or a next
// value computed from the register) is a sequencer's counter, no machine; the machine beside
// it is found as before.
TEST(FsmRealCode, CountersOverACaseAreNoMachines) {
  // The counter processes still take region numbers. Two counters have a process each and the
  // third has two, which makes r0 to r3, so the real machine is r4. The comparison beat_q == 2'd3
  // is only a guard there. The VHDL case expects an empty list, so it allows neither a machine nor
  // a diagnostic.
  expect_cases(
      {
          {"counted in one process, stepped, and counted through a next value", Language::sv,
           R"(module seq (input logic clk_i, rst_ni, go_i, output logic done_o);
  typedef enum logic [1:0] {IDLE, RUN, DONE} state_e;
  state_e state_q;
  logic [1:0] beat_q, step_q, cnt_q, cnt_d;
  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) beat_q <= '0;
    else unique case (beat_q)
      2'd0: if (go_i) beat_q <= beat_q + 2'd1;
      2'd3: beat_q <= '0;
      default: beat_q <= beat_q + 2'd1;
    endcase
  end
  always_ff @(posedge clk_i) begin
    case (step_q)
      2'd0: if (go_i) step_q++;
      2'd3: step_q <= 2'd0;
      default: step_q += 2'd1;
    endcase
  end
  always_comb begin
    cnt_d = cnt_q;
    case (cnt_q)
      2'd3: cnt_d = '0;
      default: cnt_d = cnt_q + 2'd1;
    endcase
  end
  always_ff @(posedge clk_i) cnt_q <= cnt_d;
  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) state_q <= IDLE;
    else case (state_q)
      IDLE: if (go_i) state_q <= RUN;
      RUN: if (beat_q == 2'd3) state_q <= DONE;
      DONE: state_q <= IDLE;
    endcase
  end
  assign done_o = state_q == DONE;
endmodule
)",
           {"fsm:r4:state_q", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r4:1 IDLE->RUN [!(!rst_ni) ∧ go_i] (go_i)",
            "transition:r4:2 RUN->DONE [!(!rst_ni) ∧ beat_q == 2'd3] (beat_q == 2'd3)",
            "transition:r4:3 DONE->IDLE [!(!rst_ni)] (always)", "next state_q; r4 state"}},
          {"a VHDL counter over its case", Language::vhdl,
           R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity seq is
  port (clk : in std_ulogic; go : in std_ulogic);
end seq;

architecture rtl of seq is
  signal phase : unsigned(1 downto 0);
begin
  process (clk) begin
    if rising_edge(clk) then
      case phase is
        when "00" => if go = '1' then phase <= phase + 1; end if;
        when "11" => phase <= (others => '0');
        when others => phase <= phase + 1;
      end case;
    end if;
  end process;
end rtl;
)",
           {}},
      },
      machines_and_diagnostics);
}

// An enumeration method steps the machine to a literal the text does not spell (state.next(),
// state.prev()): the machine is still found, that transition is left out with a warning and
// the view is incomplete; a counter over its case stays no machine.
TEST(FsmRealCode, EnumMethodsStepTheMachine) {
  // An unresolved step still takes its number, so the first case goes from transition 1 to 3. In
  // the second, the value go ? phase.next() : phase is left out as a whole, although its other arm
  // is plain, and the warning covers the entire expression. Transitions 2 and 3 are missing there,
  // and S1 and S2 stay as states with nothing leaving them.
  expect_cases(
      {
          {"the next-state logic steps with next()", Language::sv,
           sv_arbiter("    unique case (state_q)\n"
                      "      IDLE:  if (req_i) state_d = WAIT;\n"
                      "      WAIT:  if (gnt_i) state_d = state_q.next(); else state_d = WAIT;\n"
                      "      GRANT: state_d = IDLE;\n"
                      "      default: state_d = IDLE;\n"
                      "    endcase\n"),
           {"fsm:r0:state_q incomplete", "states GRANT@GRANT IDLE@IDLE WAIT@WAIT",
            "transition:r0:1 IDLE->WAIT [req_i]", "transition:r0:3 WAIT->WAIT [!(gnt_i)]",
            "transition:r0:4 GRANT->IDLE [always]", "next state_d; r0 next-state r1 register",
            "warning at state_q.next(): Cannot resolve state_q.next() to one state after HDL "
            "type conversion."}},
          {"one process, prev() and a conditional step", Language::sv,
           R"(module sweep (input logic clk, rst_n, go, back);
  typedef enum logic [1:0] {S0, S1, S2, S3} phase_t;
  phase_t phase;
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) phase <= S0;
    else case (phase)
      S0: if (go) phase <= S1;
      S1: phase <= go ? phase.next() : phase;
      S2: if (back) phase <= phase.prev(1);
      S3: phase <= S0;
    endcase
  end
endmodule
)",
           {"fsm:r0:phase incomplete", "states S0@S0 S1@S1 S2@S2 S3@S3",
            "transition:r0:1 S0->S1 [!(!rst_n) \u2227 go] (go)",
            "transition:r0:4 S3->S0 [!(!rst_n)] (always)", "next phase; r0 state",
            "warning at go ? phase.next() : phase: Cannot resolve go ? phase.next() : phase to "
            "one state after HDL type conversion.",
            "warning at phase.prev(1): Cannot resolve phase.prev(1) to one state after HDL type "
            "conversion."}},
      },
      machines_and_diagnostics);
}

// Machines that share a case over an input are kept through an edit of one of them, but a
// case whose selector a process starts to register becomes a machine: after each edit the
// views equal a fresh document's.
TEST(FsmRealCode, EditsKeepWhatAFreshDocumentShows) {
  // The two machines p_q and r_q both hold an inner case over en, which is no machine since no
  // process registers en. The third case computes mode_next from mode, but at first only alt takes
  // the result, so mode does not yet count as a state register.
  const std::string text = R"(module pair (input logic clk, en, go);
  typedef enum logic [1:0] {A, B, C} st_t;
  st_t p_q, p_d, r_q, r_d, mode, mode_next, alt;
  always_comb begin
    p_d = p_q;
    case (p_q)
      A: if (go) p_d = B;
      B: case (en) 1'b1: p_d = C; default: p_d = B; endcase
      default: p_d = A;
    endcase
  end
  always_ff @(posedge clk) p_q <= p_d;
  always_comb begin
    r_d = r_q;
    case (r_q)
      A: r_d = B;
      B: case (en) 1'b1: r_d = A; endcase
      default: r_d = A;
    endcase
  end
  always_ff @(posedge clk) r_q <= r_d;
  always_comb begin
    mode_next = mode;
    case (mode) A: mode_next = C; default: mode_next = A; endcase
  end
  always_ff @(posedge clk) alt <= mode_next;
endmodule
)";
  Document carried = Document::create(text, lexer::Language::sv);
  // Both calls, create and finish, come before the first count. The same document is then carried
  // through all the edits, so results of earlier revisions are there to be kept or dropped.
  ASSERT_TRUE(carried.finish().ok());
  const auto edit = [&](const std::string& from, const std::string& to) {
    hdl_test::edit_as_fresh(carried, from, to);
  };
  // The local name hides the function machines of the same name within this test; here it gives a
  // number and not lines.
  const auto machines = [&] { return machine_count(carried); };
  // p_q and r_q are found, and the case over mode is not.
  EXPECT_EQ(machines(), 2u);
  // This edit changes a guard of one machine only. The other one and the shared selector en are
  // untouched, so the count has to stay at 2.
  edit("A: if (go) p_d = B;", "A: if (go && en) p_d = B;");
  EXPECT_EQ(machines(), 2u);
  // With mode <= mode_next the selector of the third case becomes a register fed by that case,
  // which makes a third machine. The edit is in another process than the case, so looking only at
  // the changed process would miss it.
  edit("alt <= mode_next", "mode <= mode_next");
  EXPECT_EQ(machines(), 3u);
  // The way back matters as much: once alt takes the value again, the third machine has to go, and
  // the count returns to 2.
  edit("mode <= mode_next", "alt <= mode_next");
  EXPECT_EQ(machines(), 2u);
}

// Comments written between processes (diagram metadata most often) leave every machine as
// it was; a changed constant there changes the machines that read it. After each edit the
// views equal a fresh document's.
TEST(FsmRealCode, CommentsBetweenProcessesKeepTheMachines) {
  // One machine takes its states from constants and the other from an enumeration, and both have
  // declarations above the processes. An edit there can therefore be a mere comment or a change to
  // the codes that the first machine reads.
  const std::string text = R"(module link (input logic clk_i, rst_ni, req_i, ack_i);
  localparam logic [1:0] S_IDLE = 2'd0, S_REQ = 2'd1, S_ACK = 2'd2;
  logic [1:0] st_q;
  typedef enum logic [1:0] {OFF, ON} pw_e;
  pw_e pw_q;
  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) st_q <= S_IDLE;
    else unique case (st_q)
      S_IDLE: if (req_i) st_q <= S_REQ;
      S_REQ: if (ack_i) st_q <= S_ACK;
      default: st_q <= S_IDLE;
    endcase
  always_ff @(posedge clk_i)
    case (pw_q)
      OFF: if (req_i) pw_q <= ON;
      ON: pw_q <= OFF;
    endcase
endmodule
)";
  Document carried = Document::create(text, lexer::Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  // Each step looks for text that the steps before it leave behind: "// power state" exists only
  // after the first one. The comment // S_ACK = 2'd3; looks like a declaration but must change
  // nothing. The steps on S_REQ and S_ACK change real codes, and S_REQ = 2'd0 makes it equal to
  // S_IDLE.
  const struct {
    const char* from;
    const char* to;
  } steps[] = {
      {"  pw_e pw_q;\n", "  pw_e pw_q;  // power state\n"},
      {"// power state", "/* power\n     state */"},
      {"S_REQ = 2'd1", "S_REQ = 2'd0"},
      {"  logic [1:0] st_q;\n", "  logic [1:0] st_q;\n  // S_ACK = 2'd3;\n"},
      {"S_ACK = 2'd2", "S_ACK = 2'd1"},
      {"/* power\n     state */", ""},
  };
  for (const auto& step : steps) {
    // The text is read again in each turn, because earlier steps have moved the offsets and the
    // edit needs positions in the current revision.
    const std::string now = carried.graph().text();
    const std::size_t at = now.find(step.from);
    // A missing text has to end the test here. Going on with npos would make a meaningless range
    // for the edit.
    ASSERT_NE(at, std::string::npos) << step.from;
    // The end is one past the last replaced character. For the step with an empty replacement, the
    // range is simply deleted.
    const std::size_t end = at + std::string(step.from).size();
    // The edit names the revision it was computed for, and finish then brings the document up to
    // date before it is compared.
    ASSERT_TRUE(carried.edit(carried.revision(), {{at, end, step.to}}).ok());
    ASSERT_TRUE(carried.finish().ok());
    // The fresh document is built from the carried one's text, so both read the same characters. A
    // difference between them can come only from what the edits kept or failed to renew.
    Document fresh = Document::create(carried.graph().text(), lexer::Language::sv);
    ASSERT_TRUE(fresh.finish().ok());
    const std::string a = hdl_test::normalized_snapshot(carried);
    const std::string b = hdl_test::normalized_snapshot(fresh, false);
    // The comparison is made inside EXPECT_TRUE so that a failure prints the step and the first
    // difference, and not two whole snapshots.
    EXPECT_TRUE(a == b) << step.from << " -> " << step.to << ": " << hdl_test::first_difference(a, b);
  }
}

// The benchmarks' design of such machines, in one unit and in many: every machine is found,
// whole, with all its states and transitions, and nothing is reported but the VHDL loop
// variable that name resolution declares.
TEST(FsmRealCode, BenchmarkDesignsReadWhole) {
  // Both languages are run in both shapes, which gives four designs, each analysed from scratch.
  for (const Language language : {Language::sv, Language::vhdl}) {
    for (const hdl_bench::Shape shape : {hdl_bench::Shape::one_unit, hdl_bench::Shape::many_units}) {
      // A failure inside the loops would otherwise not tell which design it belongs to, since the
      // same checks run four times.
      SCOPED_TRACE(std::string(language == Language::sv ? "sv " : "vhdl ") +
                   hdl_bench::shape_name(shape));
      const std::string text = hdl_bench::machines::real_design(language, shape, 12 << 10);
      const Analysis a = analyze(text, language);
      std::size_t machines = 0;
      for (const json::Value& view : a.result.find("views")->as_array()) {
        if (text_of(view, "kind") != "fsm") continue;
        ++machines;
        // These are EXPECT checks with the view's id as message, so one bad machine is named and
        // the remaining ones are still examined.
        EXPECT_TRUE(view.find("complete")->as_bool()) << text_of(view, "id");
        EXPECT_EQ(view.find("nodes")->as_array().size(), 5u) << text_of(view, "id");
        // IDLE, LOAD and SUM leave once each, WAIT twice.
        EXPECT_EQ(view.find("edges")->as_array().size(), 5u) << text_of(view, "id");
      }
      // The number of machines is not fixed here but counted from the text, with the head of the
      // SUM branch as the mark of one machine. The two spellings are needed because the languages
      // write a branch differently.
      const std::string unit = language == Language::sv ? "_SUM: begin" : "_sum =>";
      std::size_t expected = 0;
      // The search restarts one character behind each hit, so it moves on and ends when find gives
      // npos. Each branch head is counted once.
      for (std::size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1))
        ++expected;
      // A machine missed in one unit, or a second one found in the same case, makes the two counts
      // differ even if each view found is whole.
      EXPECT_EQ(machines, expected);
      // The loop allows this one message as often as it occurs and also passes when there are no
      // diagnostics. Another message fails the check and is printed with the language and shape
      // from the trace.
      for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
        EXPECT_EQ(text_of(d, "message"), "Unresolved signal or state: i");
    }
  }
}

}  // namespace
}  // namespace hdl_engine
