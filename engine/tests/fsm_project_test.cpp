// State-machine views as "analyze" answers them: machines, states, transitions, warnings and
// controls, in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

// The controls of every machine, one line each.
std::vector<std::string> controls(const std::string& text, Language language) {
  // The views array, and the controls array of a machine, are dereferenced without a test, so the
  // result must hold both even when they are empty. A text without a machine then gives an empty
  // list and not a failure.
  const Analysis a = analyze(text, language);
  std::vector<std::string> lines;
  for (const json::Value& view : a.result.find("views")->as_array()) {
    // Views of other kinds hold no "fsm" member to read controls from, so they have to be passed
    // over before the next loop looks it up.
    if (text_of(view, "kind") != "fsm") continue;
    for (const json::Value& c : view.find("fsm")->find("controls")->as_array()) {
      // Expected lists hold whole strings, so the order of the parts and the spaces between them
      // are fixed: kind, label, target, edge, as in "reset [!rst_n] to IDLE edge falling". The
      // expectations below have - in the place of a missing target or edge, as in "clock [clk] to
      // - edge rising".
      std::string line = text_of(c, "kind") + " [" + text_of(c, "label") + "] to " +
                         text_of(c, "target") + " edge " + text_of(c, "edge");
      // The shorter label is written only where the control has one. A reset tested under the
      // clock edge reads "[rising_edge(clk) ∧ rst = '1']" in full and "(rst = '1')" after it, so
      // both forms are held by the test.
      if (c.find("display_label")) line += " (" + text_of(c, "display_label") + ")";
      // Only a control with a recovery member gets this part. For a when others behind idle and
      // run it reads "recovery others of state without idle run": the fallback choice, the
      // selector, then the choices that the fallback does not stand for.
      if (const json::Value* r = c.find("recovery")) {
        line += " recovery " + text_of(*r, "fallback") + " of " + text_of(*r, "selector") +
                " without";
        for (const json::Value& choice : r->find("excluded_choices")->as_array())
          line += " " + choice.as_string();
      }
      // The first line of the span's text.
      const std::string at = snippet(text, *c.find("span"));
      // A span of one line has no line break, so find gives npos and substr keeps the whole text.
      // A clock's span covers the process, and only its head is kept, such as "process (clk)
      // begin", which keeps the expected strings short.
      line += " at " + at.substr(0, at.find('\n'));
      lines.push_back(line);
    }
  }
  return lines;
}

// Register and case share one clocked process, so the machine has the single region r0. The three
// assignments are numbered 0 to 2 in text order, and IDLE has no else, so staying there when go is
// low is not drawn as a transition.
const std::string kSvOneProcess =
    "module m(input logic clk, input logic go);\n"
    "  typedef enum logic [1:0] {IDLE, RUN, DONE} state_t;\n"
    "  state_t state;\n"
    "  always_ff @(posedge clk) begin\n"
    "    case (state)\n"
    "      IDLE: if (go) state <= RUN;\n"
    "      RUN: state <= DONE;\n"
    "      DONE: state <= IDLE;\n"
    "    endcase\n"
    "  end\nendmodule\n";

// The default next_state <= state is assignment 0 of the second process, so the drawn transitions
// start at r1:1 and end at r1:3. The when others assignment would be number 4, but the three
// states are all named by then and no transition comes of it. VHDL ignores case, hence pairs such
// as done@Done: a lower-case key, then the name as written.
const std::string kVhdlTwoProcess =
    "entity m is port (clk, go : in bit); end m;\n"
    "architecture rtl of m is\n"
    "  type state_t is (Idle, Run, Done);\n"
    "  signal state, next_state : state_t;\n"
    "begin\n"
    "  reg : process (clk) begin\n"
    "    if rising_edge(clk) then state <= next_state; end if;\n"
    "  end process;\n"
    "  comb : process (state, go) begin\n"
    "    next_state <= state;\n"
    "    case state is\n"
    "      when Idle => if go = '1' then next_state <= Run; end if;\n"
    "      when Run => next_state <= Done;\n"
    "      when Done => next_state <= Idle;\n"
    "      when others => next_state <= Idle;\n"
    "    end case;\n"
    "  end process;\nend rtl;\n";

// A transition id is read as region, then number of the assignment in that region, then, where one
// assignment gives several transitions, a third number. The branch "A, B: state <= C" is
// assignment 0 and gives 0:0 from A and 0:1 from B. Numbers count from the start of the process,
// so adding an assignment to a sample moves the ids after it.
TEST(FsmProject, Recognition) {
  // An empty list means that no machine may be found, as for a selector that is an expression or a
  // part select. The two unresolved targets differ: GHOST is listed as a state with an invalid
  // transition, while 2'd3, equal to no declared constant, gives no state and no transition. Both
  // leave the view incomplete and give a warning.
  expect_cases(
      {
          {"one process",
           Language::sv,
           kSvOneProcess,
           {"fsm:r0:state", "states DONE@DONE IDLE@IDLE RUN@RUN",
            "transition:r0:0 IDLE->RUN [go]", "transition:r0:1 RUN->DONE [always]",
            "transition:r0:2 DONE->IDLE [always]", "next state; r0 state"}},
          {"two processes",
           Language::vhdl,
           kVhdlTwoProcess,
           {"fsm:r1:state", "states done@Done idle@Idle run@Run",
            "transition:r1:1 idle->run [go = '1']", "transition:r1:2 run->done [always]",
            "transition:r1:3 done->idle [always]", "next next_state; r0 register r1 next-state"}},
          {"two processes without a default", Language::sv,
           "module m(input logic clk);\n"
           "  typedef enum {A, B} st_t;\n  st_t state, next;\n"
           "  always_ff @(posedge clk) state <= next;\n"
           "  always_comb begin\n    case (state)\n      A: next = B;\n      B: next = A;\n"
           "    endcase\n  end\nendmodule\n",
           {"fsm:r1:state", "states A@A B@B", "transition:r1:0 A->B [always]",
            "transition:r1:1 B->A [always]", "next next; r0 register r1 next-state"}},
          {"an expression or a part select", Language::sv,
           "module m(input logic clk, input logic a, b, output logic [1:0] s);\n"
           "  always_ff @(posedge clk) begin\n"
           "    case (a & b) 1'b1: s <= 2'd1; default: s <= 2'd0; endcase\n"
           "    case (s[1:0]) 2'd0: s <= 2'd1; default: s <= 2'd0; endcase\n"
           "  end\nendmodule\n",
           {}},
          {"two members, a stay", Language::sv,
           "module m(input logic clk, input logic go);\n"
           "  typedef enum {A, B, C} st_t;\n  st_t state;\n"
           "  always_ff @(posedge clk)\n    case (state)\n      A, B: state <= C;\n"
           "      C: state <= state;\n    endcase\nendmodule\n",
           {"fsm:r0:state", "states A@A B@B C@C", "transition:r0:0:0 A->C [always]",
            "transition:r0:0:1 B->C [always]", "transition:r0:1 C->C [always]",
            "next state; r0 state"}},
          {"two members in VHDL", Language::vhdl,
           "entity m is port (clk : in bit); end m;\n"
           "architecture rtl of m is\n  type st is (a, b, c);\n  signal s : st;\nbegin\n"
           "  process (clk) begin\n    if rising_edge(clk) then\n      case s is\n"
           "        when a | b => s <= c;\n        when c => s <= a;\n      end case;\n"
           "    end if;\n  end process;\nend rtl;\n",
           {"fsm:r0:s", "states a@a b@b c@c",
            "transition:r0:0:0 a->c [rising_edge(clk)] (always)",
            "transition:r0:0:1 b->c [rising_edge(clk)] (always)",
            "transition:r0:1 c->a [rising_edge(clk)] (always)", "next s; r0 state"}},
          {"an undeclared word", Language::sv,
           "module m(input logic clk);\n"
           "  typedef enum {A, B} st_t;\n  st_t state;\n"
           "  always_ff @(posedge clk)\n    case (state)\n      A: state <= B;\n"
           "      B: state <= GHOST;\n    endcase\nendmodule\n",
           {"fsm:r0:state incomplete", "states A@A B@B GHOST@GHOST",
            "transition:r0:0 A->B [always]", "transition:r0:1 B->GHOST [always] invalid",
            "next state; r0 state",
            "warning at GHOST: Cannot resolve GHOST to one state after HDL type conversion."}},
          {"a value of no code", Language::sv,
           "module m(input logic clk);\n"
           "  localparam logic [1:0] IDLE = 2'd0, RUN = 2'd1;\n  logic [1:0] state;\n"
           "  always_ff @(posedge clk)\n    case (state)\n      IDLE: state <= RUN;\n"
           "      RUN: state <= 2'd3;\n    endcase\nendmodule\n",
           {"fsm:r0:state incomplete", "states IDLE@IDLE RUN@RUN",
            "transition:r0:0 IDLE->RUN [always]", "next state; r0 state",
            "warning at 2'd3: Cannot resolve 2'd3 to one state after HDL type conversion."}},
          {"no case statement", Language::sv,
           "module m(input logic clk, input logic d, output logic q);\n"
           "  always_ff @(posedge clk) q <= d;\nendmodule\n",
           {}},
      },
      machines);
}

// What separates a reset from an entry is the event control or the clock test. A condition that
// belongs to its own asynchronous edge is a reset with that edge; one tested only under the clock,
// or on a signal declared with a width, is an entry with no edge.
TEST(FsmProject, Controls) {
  // The module already declares clk and go, so ports has to name only what the case adds, without
  // a trailing comma. The reset text goes bare between the parentheses of the if, so it can be
  // "!rst_n" or a comparison.
  const auto sv = [](const std::string& ports, const std::string& events,
                     const std::string& reset) {
    return "module m(input logic clk, input logic go, " + ports + ");\n"
           "  typedef enum {IDLE, RUN} st_t;\n  st_t state;\n"
           "  always_ff @(" + events + ")\n    if (" + reset + ") state <= IDLE;\n"
           "    else case (state)\n      IDLE: if (go) state <= RUN;\n"
           "      RUN: state <= IDLE;\n    endcase\nendmodule\n";
  };
  // The body must end in a line break, because "  end process;" is joined straight to it. The four
  // ports are declared for each case, whether or not it uses rst or ce, so the cases differ only
  // in the register process.
  const auto vhdl = [](const std::string& sensitivity, const std::string& body) {
    // The next-state process is the same in each VHDL case. Its when others follows branches for
    // both states of the type, so it can only serve as a recovery, and the same recovery line
    // therefore ends each VHDL expectation.
    return "entity m is port (clk, rst, ce, go : in bit); end m;\n"
           "architecture rtl of m is\n  type st is (idle, run);\n"
           "  signal state, next_state : st;\nbegin\n"
           "  reg : process (" + sensitivity + ") begin\n" + body + "  end process;\n"
           "  comb : process (state, go) begin\n    next_state <= state;\n"
           "    case state is\n      when idle => if go = '1' then next_state <= run; end if;\n"
           "      when run => next_state <= idle;\n      when others => next_state <= idle;\n"
           "    end case;\n  end process;\nend rtl;\n";
  };
  // With two clock edges and a plain en, neither edge can be told to be the clock, so only the
  // entry is expected. An iff condition on the clock edge becomes an enable labelled as written,
  // parentheses included, while an iff on the reset edge adds no control. The enable's span is the
  // first assignment it lets through, state <= RUN, and not the event control.
  expect_cases(
      {
          {"asynchronous active-low reset", Language::sv,
           sv("input logic rst_n", "posedge clk or negedge rst_n", "!rst_n"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk or negedge rst_n)",
            "reset [!rst_n] to IDLE edge falling at state <= IDLE"}},
          {"a reset compared with zero", Language::sv,
           sv("input logic rst_n", "posedge clk or negedge rst_n", "rst_n == 1'b0"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk or negedge rst_n)",
            "reset [rst_n == 1'b0] to IDLE edge falling at state <= IDLE"}},
          {"an active-high reset", Language::sv,
           sv("input logic rst", "posedge clk or posedge rst", "rst"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk or posedge rst)",
            "reset [rst] to IDLE edge rising at state <= IDLE"}},
          {"a reset with a width", Language::sv,
           sv("input logic [0:0] rst_n", "posedge clk or negedge rst_n", "!rst_n"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk or negedge rst_n)",
            "entry [!rst_n] to IDLE edge - at state <= IDLE"}},
          {"two clocks", Language::sv,
           sv("input logic clk2, input logic en", "posedge clk or posedge clk2", "en"),
           {"entry [en] to IDLE edge - at state <= IDLE"}},
          // posedge clk iff en: the edge counts only while en holds.
          {"a clock qualified with iff", Language::sv,
           sv("input logic rst_n, input logic en", "posedge clk iff en or negedge rst_n",
              "!rst_n"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk iff en or negedge rst_n)",
            "reset [!rst_n] to IDLE edge falling at state <= IDLE",
            "enable [en] to - edge - at state <= RUN"}},
          {"an iff condition in parentheses, no reset", Language::sv,
           sv("input logic rst, input logic en", "posedge clk iff (en && !rst)", "rst"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk iff (en && !rst))",
            "entry [rst] to IDLE edge - at state <= IDLE",
            "enable [(en && !rst)] to - edge - at state <= RUN"}},
          {"iff on the reset edge only", Language::sv,
           sv("input logic rst_n, input logic en", "posedge clk or negedge rst_n iff en",
              "!rst_n"),
           {"clock [clk] to - edge rising at always_ff @(posedge clk or negedge rst_n iff en)",
            "reset [!rst_n] to IDLE edge falling at state <= IDLE"}},
          {"VHDL asynchronous reset", Language::vhdl,
           vhdl("clk, rst",
                "    if rst = '1' then state <= idle;\n"
                "    elsif rising_edge(clk) then state <= next_state; end if;\n"),
           {"clock [clk] to - edge rising at process (clk, rst) begin",
            "reset [rst = '1'] to idle edge rising at state <= idle",
            "recovery [otherwise] to idle edge - recovery others of state without idle run at "
            "next_state <= idle"}},
          {"VHDL synchronous reset", Language::vhdl,
           vhdl("clk",
                "    if rising_edge(clk) then\n"
                "      if rst = '1' then state <= idle; else state <= next_state; end if;\n"
                "    end if;\n"),
           {"clock [clk] to - edge rising at process (clk) begin",
            "entry [rising_edge(clk) \u2227 rst = '1'] to idle edge - (rst = '1') at state <= idle",
            "recovery [otherwise] to idle edge - recovery others of state without idle run at "
            "next_state <= idle"}},
          {"VHDL enable", Language::vhdl,
           vhdl("clk",
                "    if rising_edge(clk) then\n"
                "      if ce = '1' then state <= next_state; end if;\n    end if;\n"),
           {"clock [clk] to - edge rising at process (clk) begin",
            "enable [ce = '1'] to - edge - at state <= next_state",
            "recovery [otherwise] to idle edge - recovery others of state without idle run at "
            "next_state <= idle"}},
      },
      controls);
}

}  // namespace
}  // namespace hdl_engine
