// State-machine actions on modules read by the outline parser and name resolution; the view's
// edges and controls, which recognition gives, are filled in by hand.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/resolve.hpp"
#include "engine/fsm/actions.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::fsm::actions {
namespace {

using lexer::Language;

// Tokens and graph are kept together because the passes under test need both. module() takes the
// last unit, so the text must contain at least one; back() on an empty list is undefined.
struct Read {
  lexer::TokenList tokens;
  model::SyntaxGraph graph;
  // The last unit: the module, or the architecture after its entity.
  const model::Module& module() const { return graph.modules.back(); }
};

// Lexes, parses and resolves in the order in which each step needs the one before. Both caches are
// new on each call, so no result of an earlier text can be reused and each test reads its module
// afresh.
Read read(const std::string& text, Language language) {
  Read out;
  out.tokens = lexer::lex(text, language);
  syntax::RegionCache regions;
  analysis::SemanticCache semantics;
  out.graph = analysis::resolve(syntax::parse(out.tokens, language, regions), language, semantics)
                  .graph;
  return out;
}

// The span of the nth assignment written "target op value".
source::Span span_of(const model::Module& module, const std::string& written, int nth = 0) {
  // The counter goes down only on a match, because && stops before nth-- otherwise. With nth 1 the
  // first match is passed over and the second one returned. Regions are searched in their own
  // order, so the count runs across processes.
  for (const model::Region& region : module.regions)
    for (const model::Assignment& a : region.assignments)
      if (a.target + " " + a.op + " " + a.value == written && nth-- == 0) return a.span;
  // The failure is recorded and an empty span returned, so the test goes on and the later
  // comparison fails too.
  ADD_FAILURE() << "no assignment " << written;
  return {};
}

// The index is the position among the module's regions, counted from 0, and at() throws if the
// module has fewer. Id, name and span are copied from the region, so the record refers to the real
// process while the role is the test's own choice.
model::FsmProcess process(const model::Module& module, std::size_t index, std::string role) {
  const model::Region& region = module.regions.at(index);
  return {region.id, region.name, std::move(role), region.span};
}

// Named "from->to", as the lines below name recognised edges.
model::Edge edge(std::string from, std::string to, source::Span span) {
  model::Edge e;
  e.id = from + "->" + to;
  e.from = from;
  e.to = to;
  e.span = span;
  // Set here so that a test has to clear it on purpose to get an edge that may not own an action.
  e.valid = true;
  return e;
}

// The edge parameter is a word such as "rising" or "falling" for a clock or reset, not one of the
// transitions built above. An enable or a recovery passes nullopt for it, and a clock passes
// nullopt for its target.
model::FsmControl control(std::string kind, std::string label, std::optional<std::string> target,
                          std::optional<std::string> edge, source::Span span) {
  model::FsmControl c;
  c.kind = std::move(kind);
  c.label = std::move(label);
  c.target = std::move(target);
  c.edge = std::move(edge);
  c.span = span;
  return c;
}

// Returns a reference, either into the given value, which must outlive it, or to one static
// string. A missing key and a value that is no string both give "-", which is how an action
// without a state comes to read "@-".
const std::string& text_of(const json::Value& value, std::string_view key) {
  static const std::string kNone = "-";
  const json::Value* found = value.find(key);
  return found && found->is_string() ? found->as_string() : kNone;
}

// One line per action of the view's JSON: text @state decode execution owner [display
// guards], a transition's edges named "from->to".
std::vector<std::string> describe(const json::Value& view) {
  // Edge ids depend on who made them: those made by hand are already "from->to", those from
  // "analyze" are not under the test's control. Mapping ids to the two state names lets both views
  // be compared with the same expected lines.
  std::map<std::string, std::string> edges;
  for (const json::Value& e : view.find("edges")->as_array())
    edges[text_of(e, "id")] = text_of(e, "from") + "->" + text_of(e, "to");
  std::vector<std::string> lines;
  for (const json::Value& a : view.find("fsm")->find("actions")->as_array()) {
    std::string line = (a.find("text") ? text_of(a, "text") : "<no text>") + " @" +
                       text_of(a, "state");
    // The basis tells whether the current or the next state is decoded and the selector is shown
    // as written in the source, for instance "current:state". An action outside such a decode gets
    // "-".
    if (const json::Value* decode = a.find("decode"))
      line += " " + text_of(*decode, "basis") + ":" + text_of(*decode, "selector");
    else
      line += " -";
    line += " " + text_of(a, "execution") + " ";
    if (const json::Value* owner = a.find("owner")) {
      line += text_of(*owner, "kind");
      // The number is the position in the view's controls. The tests list the clock first, so
      // control(1) is the reset or the recovery behind it.
      if (const json::Value* index = owner->find("index"))
        line += "(" + std::to_string(index->as_u64()) + ")";
      if (const json::Value* ids = owner->find("edges")) {
        line += "(";
        // The last character decides on the separator: right after the opening bracket none is
        // written, later a comma. Two owning edges give "transition(IDLE->RUN,IDLE->IDLE)".
        for (const json::Value& id : ids->as_array())
          line += (line.back() == '(' ? "" : ",") + edges[id.as_string()];
        line += ")";
      }
    } else {
      line += "-";
    }
    line += " [";
    if (const json::Value* shown = a.find("display_guards"))
      for (const json::Value& guard : shown->as_array())
        line += (line.back() == '[' ? "" : "; ") + guard.as_string();
    else
      line += "<none>";
    lines.push_back(line + "]");
  }
  return lines;
}

// One row of a table test: the source text, what the machine is made of, and the lines that
// describe has to give for it. Fields are filled by position, so a new one belongs at the end,
// where rows that leave it out get its default.
struct Machine {
  const char* name;
  Language language;
  std::string text;
  // The names of the state signals. A machine kept in one process has the same name for both. VHDL
  // rows give them in lower case even where the text writes State.
  std::string state;
  std::string next_state;
  std::vector<std::pair<std::size_t, std::string>> processes;  // region index, role
  // The edges and controls recognition would give the view.
  std::function<void(const model::Module&, model::Graphic&)> recognised;
  // One line per action, compared as a whole list, so the order counts and an action too many
  // fails as well as one missing.
  std::vector<std::string> expected;
  // Whether recognition gives the same edges and controls, so that "analyze" answers alike.
  bool recognised_alike = true;
};

// Both passes, as recognition calls them.
model::Graphic run(const Machine& m, const Read& r) {
  const model::Module& module = r.module();
  model::Graphic view;
  view.kind = "fsm";
  // The machine part is optional in a view and must exist before the lines below reach into it.
  view.fsm.emplace();
  view.fsm->state = m.state;
  view.fsm->next_state = m.next_state;
  for (const auto& [index, role] : m.processes)
    view.fsm->processes.push_back(process(module, index, role));
  // The first pass runs while the view has no edges or controls and sees just the module, the
  // tokens, the signal names and the processes. Its actions are what project completes afterwards.
  view.fsm->actions = first_pass(module, m.language, r.tokens, m.state, m.next_state,
                                 view.fsm->processes);
  // Has to come between the two passes: project decides on owners by the edges and controls stored
  // in the view, and the spans for them are looked up in the parsed module. A row with an empty
  // function gives the second pass neither.
  if (m.recognised) m.recognised(module, view);
  project(view, module, m.language, r.tokens);
  return view;
}

// The machine's view as "analyze" answers it, or null.
json::Value analyzed(const Machine& m) {
  // Goes the whole way from text to JSON through the workspace, so recognition finds edges and
  // controls by itself. The workspace is new on each call and holds the one document "d".
  Workspace workspace;
  // The text goes through the JSON writer because it holds line breaks and quotation marks that
  // would break the request if pasted in as they are.
  workspace.dispatch(R"({"op":"open","document":"d","language":")" +
                     std::string(m.language == Language::vhdl ? "vhdl" : "sv") +
                     R"(","text":)" + json::to_string(json::Value(m.text)) + "}");
  auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"d"})"));
  // A failed parse or a reply without a result gives a null pointer instead of a crash, and the
  // caller then reports that there is no machine. The pointer leads into reply, which stays alive
  // to the end of the function.
  const json::Value* views = reply.ok() && reply.value().find("result")
                                 ? reply.value().find("result")->find("views")
                                 : nullptr;
  // The first view whose machine has both signal names is taken. Comparing both keeps a
  // one-process machine apart from a two-process one that uses the same state signal. Views
  // without an "fsm" object are passed over.
  if (views)
    for (const json::Value& view : views->as_array())
      if (const json::Value* fsm = view.find("fsm");
          fsm && text_of(*fsm, "state") == m.state && text_of(*fsm, "next_state") == m.next_state)
        return view;
  return json::Value();
}

// The actions of both passes over the recognised records given by hand and, where
// recognition gives the same records, those "analyze" writes.
void check(const Machine& m) {
  // Puts the row's name on each failure below, since many rows run through the same lines.
  SCOPED_TRACE(m.name);
  const Read r = read(m.text, m.language);
  EXPECT_EQ(describe(run(m, r).to_value()), m.expected);
  // Rows whose edges or controls differ on purpose from what recognition would find stop here; for
  // them the answer of "analyze" would be another one.
  if (!m.recognised_alike) return;
  const json::Value view = analyzed(m);
  // Has to end the check, because describe dereferences "edges" and "fsm" without a test and a
  // null value has neither.
  ASSERT_FALSE(view.is_null()) << "no machine";
  EXPECT_EQ(describe(view), m.expected) << "analyze";
}

// An output written without any if in every branch, beside a counter that decodes nothing.
TEST(FsmActions, OneActionPerBranchOfAClockedCase) {
  // The clock takes position 0 of the controls. Its span is the whole process, and no action is
  // expected to name it as owner.
  const auto clock = [](const model::Module& module, model::Graphic& view) {
    view.fsm->controls = {control("clock", "clk", std::nullopt, "rising", module.regions[0].span)};
  };
  // The counter cnt is written in the same process but outside the case, and no line is expected
  // for it. Action texts keep the source's wording, including a comment inside the assignment; the
  // VHDL comment after the semicolon is not part of it. State names come out in lower case for
  // VHDL, while the selector stays State.
  const Machine cases[] = {
      {"SystemVerilog", Language::sv,
       "module m(input logic clk, output logic [1:0] out);\n"
       "  typedef enum logic [1:0] {A, B, C} st_t;\n  st_t state;\n  logic [7:0] cnt;\n"
       "  always_ff @(posedge clk) begin\n    cnt <= cnt + 1;\n    case (state)\n"
       "      A: begin state <= B; out <= 1; end\n"
       "      B: begin state <= C; out <= 2; end\n"
       "      C: begin state <= A; out <= /* last */ 3; end\n"
       "    endcase\n  end\nendmodule\n",
       "state", "state", {{0, "state"}}, clock,
       {"out <= 1 @A current:state clocked state []", "out <= 2 @B current:state clocked state []",
        "out <= /* last */ 3 @C current:state clocked state []"}},
      {"VHDL", Language::vhdl,
       "entity m is port (clk : in std_logic; o : out integer); end entity;\n"
       "architecture rtl of m is\n  type st_t is (A, B, C);\n  signal state : st_t;\n"
       "  signal cnt : integer;\nbegin\n"
       "  p: process (clk) begin\n    if rising_edge(clk) then\n      cnt <= cnt + 1;\n"
       "      case State is\n"
       "        when A => state <= B; o <= 1;\n"
       "        when B => state <= C; o <= 2;\n"
       "        when C => state <= A; o <= 3; -- last\n"
       "      end case;\n    end if;\n  end process;\nend architecture;\n",
       "state", "state", {{0, "state"}}, clock,
       {"o <= 1 @a current:State clocked state []", "o <= 2 @b current:State clocked state []",
        "o <= 3 @c current:State clocked state []"}},
  };
  for (const Machine& m : cases) check(m);
}

// The enable's condition stands on every branch output, but is no condition of a state.
TEST(FsmActions, AnEnableIsNoConditionOfTheState) {
  // Two lambdas, since the label differs between the languages: the outer one takes it and the
  // inner one has the signature a Machine needs. Capturing by value is required, as the label
  // parameter is gone when the inner function is called.
  const auto enabled = [](std::string label) {
    return [=](const model::Module& module, model::Graphic& view) {
      view.fsm->controls = {control("clock", "clk", std::nullopt, "rising", module.regions[0].span),
                            control("enable", label, std::nullopt, std::nullopt,
                                    module.regions[0].assignments[0].span)};
    };
  };
  // The condition on ce encloses the whole case, so it is left out of the displayed guards and the
  // output of A counts as plain state. The inner if on the output itself is a real condition: that
  // action becomes conditional and shows "[out]" or, in VHDL, "[o = '1']".
  const Machine cases[] = {
      {"SystemVerilog", Language::sv,
       "module m(input logic clk, ce, output logic out);\n"
       "  typedef enum logic {A, B} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk)\n    if (ce) case (state)\n"
       "      A: begin state <= B; out <= 1; end\n"
       "      B: begin state <= A; if (out) out <= 0; end\n    endcase\nendmodule\n",
       "state", "state", {{0, "state"}}, enabled("ce"),
       {"out <= 1 @A current:state clocked state []",
        "out <= 0 @B current:state clocked conditional [out]"}},
      {"VHDL", Language::vhdl,
       "entity m is port (clk, ce : in std_logic; o : buffer std_logic); end entity;\n"
       "architecture rtl of m is\n  type st_t is (A, B);\n  signal state : st_t;\nbegin\n"
       "  process (clk) begin\n    if rising_edge(clk) then\n      if ce = '1' then\n"
       "        case state is\n          when A => state <= B; o <= '1';\n"
       "          when B => state <= A; if o = '1' then o <= '0'; end if;\n"
       "        end case;\n      end if;\n    end if;\n  end process;\nend architecture;\n",
       "state", "state", {{0, "state"}}, enabled("ce = '1'"),
       {"o <= '1' @a current:state clocked state []",
        "o <= '0' @b current:state clocked conditional [o = '1']"}},
  };
  for (const Machine& m : cases) check(m);
}

// A combinational output process of a two-process machine: its default is common.
TEST(FsmActions, DefaultBeforeTheCaseIsCommonAndTheBranchOutputBelongsToItsState) {
  // Regions count in source order: 0 holds the register, 1 the next state, 2 the outputs. The
  // value set before the case has no state and no decode, so it reads "@- -" and is common.
  // Assignments to the state signals give no lines, and neither does the null branch in VHDL.
  const Machine cases[] = {
      {"VHDL", Language::vhdl,
       "entity m is port (clk : in std_logic; o : out std_logic); end entity;\n"
       "architecture rtl of m is\n  type st_t is (IDLE, RUN);\n"
       "  signal state, next_state : st_t;\nbegin\n"
       "  reg: process (clk) begin\n"
       "    if rising_edge(clk) then state <= next_state; end if;\n  end process;\n"
       "  comb: process (state) begin\n    next_state <= state;\n    case state is\n"
       "      when IDLE => next_state <= RUN;\n      when RUN => next_state <= IDLE;\n"
       "    end case;\n  end process;\n"
       "  outputs: process (state) begin\n    o <= '0';\n    case state is\n"
       "      when RUN => o <= '1';\n      when others => null;\n    end case;\n"
       "  end process;\nend architecture;\n",
       "state", "next_state", {{0, "register"}, {1, "next-state"}, {2, "outputs"}}, nullptr,
       {"o <= '0' @- - combinational common []",
        "o <= '1' @run current:state combinational state []"}},
      {"SystemVerilog", Language::sv,
       "module m(input logic clk, output logic out);\n"
       "  typedef enum logic {IDLE, RUN} st_t;\n  st_t state, next_state;\n"
       "  always_ff @(posedge clk) state <= next_state;\n"
       "  always_comb begin\n    next_state = state;\n    case (state)\n"
       "      IDLE: next_state = RUN;\n      RUN: next_state = IDLE;\n    endcase\n  end\n"
       "  always_comb begin\n    out = 0;\n    case (state)\n      RUN: out = 1;\n"
       "    endcase\n  end\nendmodule\n",
       "state", "next_state", {{0, "register"}, {1, "next-state"}, {2, "outputs"}}, nullptr,
       {"out = 0 @- - combinational common []",
        "out = 1 @RUN current:state combinational state []"}},
  };
  for (const Machine& m : cases) check(m);
}

// A branch for two states is written once but has to appear under each of them, otherwise one of
// the states would seem to have no output.
TEST(FsmActions, ABranchOfTwoChoicesGivesOneActionPerChoice) {
  const Machine cases[] = {
      {"SystemVerilog", Language::sv,
       "module m(input logic clk, output logic out);\n"
       "  typedef enum logic [1:0] {A, B, C} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk)\n    case (state)\n"
       "      A, B: begin state <= C; out <= 1; end\n"
       "      C: state <= A;\n    endcase\nendmodule\n",
       "state", "state", {{0, "state"}}, nullptr,
       {"out <= 1 @A current:state clocked state []", "out <= 1 @B current:state clocked state []"}},
      {"VHDL", Language::vhdl,
       "entity m is port (clk : in std_logic; o : out std_logic); end entity;\n"
       "architecture rtl of m is\n  type st_t is (A, B, C);\n  signal state : st_t;\nbegin\n"
       "  process (clk) begin\n    if rising_edge(clk) then\n      case state is\n"
       "        when A | B => state <= C; o <= '1';\n"
       "        when C => state <= A;\n      end case;\n    end if;\n  end process;\n"
       "end architecture;\n",
       "state", "state", {{0, "state"}}, nullptr,
       {"o <= '1' @a current:state clocked state []",
        "o <= '1' @b current:state clocked state []"}},
  };
  // Runs the passes once more outside check, because the span is not part of the lines that
  // describe makes.
  for (const Machine& m : cases) {
    const Read r = read(m.text, m.language);
    const model::Graphic view = run(m, r);
    const auto& actions = view.fsm->actions;
    ASSERT_EQ(actions.size(), 2u) << m.name;
    // Both actions lead back to the one assignment in the source, so selecting either must mark
    // the same text.
    EXPECT_EQ(actions[0].span, actions[1].span) << m.name;
    check(m);
  }
}

// What recognition gives a one-process machine whose reset enters `idle`: the transitions
// "go" (idle to run) and "back", the clock and the reset.
std::function<void(const model::Module&, model::Graphic&)> with_reset(std::string idle,
                                                                      std::string run,
                                                                      std::string reset,
                                                                      std::string level) {
  // The strings are captured by value, because the returned function is stored in a Machine and
  // runs after this call has ended.
  return [=](const model::Module& module, model::Graphic& view) {
    // State names and written values are separate things here: the VHDL row passes "idle" and
    // "run" for the edge, while span_of looks for the upper-case text of the source. The 1 skips
    // the reset's own "state <= IDLE", which comes first, and finds the one in the RUN branch.
    view.edges = {edge(idle, run, span_of(module, "state <= RUN")),
                  edge(run, idle, span_of(module, "state <= IDLE", 1))};
    // The order fixes the numbers in the expected lines: clock 0, reset 1. The reset's span is the
    // first "state <= IDLE", in the branch that also clears busy, and so that output is expected
    // as control(1).
    view.fsm->controls = {control("clock", "clk", std::nullopt, "rising", module.regions[0].span),
                          control("reset", reset, idle, level, span_of(module, "state <= IDLE"))};
  };
}

// A machine with a reset: an output of the reset, one guarded like a transition, one of the
// state and one under a condition of its own; then the concurrent decodes.
TEST(FsmActions, OwnersOfAMachineWithAResetAndConcurrentDecodes) {
  // In IDLE, busy is set under the same go as the transition and belongs to it. In RUN it is
  // cleared without a condition and stays with the state, although a transition stands beside it;
  // the stop condition belongs to no edge and makes the last one conditional. Of the two
  // concurrent outputs led compares the state and is listed, while other follows go alone and is
  // not.
  const Machine cases[] = {
      {"SystemVerilog", Language::sv,
       "module m(input logic clk, rst_n, go, stop, output logic busy, led, other);\n"
       "  typedef enum logic {IDLE, RUN} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk or negedge rst_n)\n"
       "    if (!rst_n) begin state <= IDLE; busy <= 0; end\n    else case (state)\n"
       "      IDLE: if (go) begin state <= RUN; busy <= 1; end\n"
       "      RUN: begin state <= IDLE; busy <= 0; if (stop) busy <= 1; end\n"
       "    endcase\n"
       "  assign led = (state == RUN);\n  assign other = go;\nendmodule\n",
       "state", "state", {{0, "state"}},
       with_reset("IDLE", "RUN", "!rst_n", "falling"),
       {"busy <= 0 @- - clocked control(1) []",
        "busy <= 1 @IDLE current:state clocked transition(IDLE->RUN) []",
        "busy <= 0 @RUN current:state clocked state []",
        "busy <= 1 @RUN current:state clocked conditional [stop]",
        "led = (state == RUN) @- - concurrent common []"}},
      {"VHDL", Language::vhdl,
       "entity m is port (clk, rst, go, stop : in std_logic; busy, led, other : out std_logic);\n"
       "end entity;\narchitecture rtl of m is\n  type st_t is (IDLE, RUN);\n"
       "  signal state : st_t;\nbegin\n"
       "  process (clk, rst) begin\n"
       "    if rst = '1' then state <= IDLE; busy <= '0';\n"
       "    elsif rising_edge(clk) then\n      case state is\n"
       "        when IDLE => if go = '1' then state <= RUN; busy <= '1'; end if;\n"
       "        when RUN => state <= IDLE; busy <= '0';\n"
       "          if stop = '1' then busy <= '1'; end if;\n"
       "      end case;\n    end if;\n  end process;\n"
       "  led <= '1' when state = RUN else '0';\n  other <= go;\nend architecture;\n",
       "state", "state", {{0, "state"}},
       with_reset("idle", "run", "rst = '1'", "rising"),
       // Neither the sensitivity list nor the reset's guard names an edge.
       {"busy <= '0' @- - combinational control(1) []",
        "busy <= '1' @idle current:state clocked transition(idle->run) []",
        "busy <= '0' @run current:state clocked state []",
        "busy <= '1' @run current:state clocked conditional [stop = '1']",
        "led <= '1' when state = RUN else '0' @- - concurrent common []"}},
  };
  for (const Machine& m : cases) check(m);
}

// An invalid edge, or one guarded otherwise, does not take an action; an edge of another
// state neither.
TEST(FsmActions, OnlyValidEdgesOfTheStateGuardedAlikeTakeAnAction) {
  // The IDLE branch holds two transitions under the same condition go, one to RUN and one back to
  // IDLE, with busy set beside the first. RUN has a transition under go as well, so the guard
  // alone cannot tell which state an edge belongs to.
  const std::string text =
      "module m(input logic clk, go, output logic busy);\n"
      "  typedef enum logic {IDLE, RUN} st_t;\n  st_t state;\n"
      "  always_ff @(posedge clk)\n    case (state)\n"
      "      IDLE: begin if (go) begin state <= RUN; busy <= 1; end\n"
      "        if (go) state <= IDLE; end\n"
      "      RUN: if (go) state <= IDLE;\n    endcase\nendmodule\n";
  struct Case {
    const char* name;
    // A function and not a list, because the spans exist only after the module has been parsed.
    std::function<std::vector<model::Edge>(const model::Module&)> edges;
    const char* expected;
  };
  const Case cases[] = {
      {"two edges alike", [](const model::Module& m) {
         // Both edges leave IDLE under go, so both own the action; their order in the line is that
         // of the view. An action may thus have more than one owning transition.
         return std::vector<model::Edge>{edge("IDLE", "RUN", span_of(m, "state <= RUN")),
                                         edge("IDLE", "IDLE", span_of(m, "state <= IDLE"))};
       }, "busy <= 1 @IDLE current:state clocked transition(IDLE->RUN,IDLE->IDLE) []"},
      {"invalid", [](const model::Module& m) {
         model::Edge e = edge("IDLE", "RUN", span_of(m, "state <= RUN"));
         // Everything else about the edge matches the action, so this flag alone turns the result
         // from a transition into a condition shown as "[go]".
         e.valid = false;
         return std::vector<model::Edge>{e};
       }, "busy <= 1 @IDLE current:state clocked conditional [go]"},
      {"another state's edge", [](const model::Module& m) {
         // The 1 picks the second "state <= IDLE", the one in the RUN branch. Its guard is go as
         // well, but it leaves another state than the one that sets busy.
         return std::vector<model::Edge>{edge("RUN", "IDLE", span_of(m, "state <= IDLE", 1))};
       }, "busy <= 1 @IDLE current:state clocked conditional [go]"},
  };
  for (const Case& c : cases) {
    // The lambda holds c by reference, which is fine as check runs within the same round of the
    // loop. The final false keeps "analyze" out: it would find the edges of the text, not the
    // selection made by this case.
    const Machine m{c.name, Language::sv, text, "state", "state", {{0, "state"}},
                    [&](const model::Module& module, model::Graphic& view) {
                      view.edges = c.edges(module);
                    },
                    {c.expected},
                    false};
    check(m);
  }
}

// A second case of the next-state process decodes the state or the next state; only the
// state's decode belongs to a transition or to the recovery.
TEST(FsmActions, DecodingTheNextStateNeverOwnsATransitionOrTheRecovery) {
  // Builds the same module around a given selector, so the rows differ in nothing but the signal
  // that the second case decodes. The first case computes the next state and has a default branch
  // that serves as recovery.
  const auto sv = [](const char* selector) {
    return std::string(
               "module m(input logic clk, go, output logic busy);\n"
               "  typedef enum logic {IDLE, RUN} st_t;\n  st_t state, next_state;\n"
               "  always_ff @(posedge clk) state <= next_state;\n"
               "  always_comb begin\n    next_state = state;\n    case (state)\n"
               "      IDLE: if (go) next_state = RUN;\n      RUN: if (go) next_state = IDLE;\n"
               "      default: next_state = IDLE;\n    endcase\n    case (") +
           selector +
           ")\n      RUN: if (go) busy = 1;\n      default: busy = 0;\n    endcase\n"
           "  end\nendmodule\n";
  };
  // The VHDL counterpart, with the same two cases and the others branch as recovery. Its results
  // can be compared with the SystemVerilog rows one to one.
  const auto vhdl = [](const char* selector) {
    return std::string(
               "entity m is port (clk, go : in std_logic; busy : out std_logic); end entity;\n"
               "architecture rtl of m is\n  type st_t is (IDLE, RUN);\n"
               "  signal state, next_state : st_t;\nbegin\n"
               "  process (clk) begin\n"
               "    if rising_edge(clk) then state <= next_state; end if;\n  end process;\n"
               "  process (state, go) begin\n    next_state <= state;\n    case state is\n"
               "      when IDLE => if go = '1' then next_state <= RUN; end if;\n"
               "      when RUN => if go = '1' then next_state <= IDLE; end if;\n"
               "      when others => next_state <= IDLE;\n    end case;\n    case ") +
           selector +
           " is\n      when RUN => if go = '1' then busy <= '1'; end if;\n"
           "      when others => busy <= '0';\n    end case;\n  end process;\nend architecture;\n";
  };
  // Region 0 registers, region 1 computes the next state; the recovery is its default branch.
  const auto recognised = [](const char* from, const char* to, std::string op) {
    // The names are string literals, so copying their pointers is enough. op is "=" or "<="
    // according to the language and has to match the source, since span_of compares the whole
    // assignment as written.
    return [=](const model::Module& module, model::Graphic& view) {
      // "next_state = IDLE" occurs twice: number 0 in the RUN branch gives the way back, number 1
      // in the default branch gives the recovery below. The initial "next_state = state" does not
      // match either text.
      view.edges = {edge(from, to, span_of(module, "next_state " + op + " RUN")),
                    edge(to, from, span_of(module, "next_state " + op + " IDLE", 0))};
      // The recovery stands at position 1 behind the clock, hence control(1) in the rows that
      // decode the current state.
      view.fsm->controls = {
          control("clock", "clk", std::nullopt, "rising", module.regions[0].span),
          control("recovery", "otherwise", from, std::nullopt,
                  span_of(module, "next_state " + op + " IDLE", 1))};
    };
  };
  // When the second case reads state, busy under go in RUN goes to the edge RUN->IDLE and its
  // default branch to the recovery. When it reads next_state, the same lines describe a state not
  // yet entered, so they stay conditional with "[go]" and fallback.
  const Machine cases[] = {
      {"SystemVerilog next", Language::sv, sv("next_state"), "state", "next_state",
       {{0, "register"}, {1, "next-state"}}, nullptr,
       {"busy = 1 @RUN next:next_state combinational conditional [go]",
        "busy = 0 @default next:next_state combinational fallback []"}},
      {"SystemVerilog current", Language::sv, sv("state"), "state", "next_state",
       {{0, "register"}, {1, "next-state"}}, nullptr,
       {"busy = 1 @RUN current:state combinational transition(RUN->IDLE) []",
        "busy = 0 @default current:state combinational control(1) []"}},
      {"VHDL next", Language::vhdl, vhdl("next_state"), "state", "next_state",
       {{0, "register"}, {1, "next-state"}}, nullptr,
       {"busy <= '1' @run next:next_state combinational conditional [go = '1']",
        "busy <= '0' @others next:next_state combinational fallback []"}},
      {"VHDL current", Language::vhdl, vhdl("state"), "state", "next_state",
       {{0, "register"}, {1, "next-state"}}, nullptr,
       {"busy <= '1' @run current:state combinational transition(run->idle) []",
        "busy <= '0' @others current:state combinational control(1) []"}},
  };
  // Taken by value because cases is const and the function is filled in here. The choice follows
  // the language: upper-case names with "=" for SystemVerilog, lower-case ones with "<=" for VHDL.
  for (Machine m : cases) {
    if (m.language == Language::sv)
      m.recognised = recognised("IDLE", "RUN", "=");
    else
      m.recognised = recognised("idle", "run", "<=");
    check(m);
  }
}

// The recovery's default branch owns the outputs of its own process, not those of another
// process's default branch guarded alike.
TEST(FsmActions, ARecoveryOwnsOnlyActionsOfItsOwnProcess) {
  // Two processes decode state and both have a default branch without further conditions. The one
  // that also sets next_state to IDLE is the recovery, so busy = 0 becomes control(1); led = 0 in
  // the outputs process has the same guards but stays a fallback.
  const Machine m{
      "SystemVerilog", Language::sv,
      "module m(input logic clk, go, output logic busy, led);\n"
      "  typedef enum logic {IDLE, RUN} st_t;\n  st_t state, next_state;\n"
      "  always_ff @(posedge clk) state <= next_state;\n"
      "  always_comb begin\n    next_state = state;\n    case (state)\n"
      "      IDLE: next_state = RUN;\n      default: begin next_state = IDLE; busy = 0; end\n"
      "    endcase\n  end\n"
      "  always_comb\n    case (state)\n      RUN: led = 1;\n      default: led = 0;\n"
      "    endcase\nendmodule\n",
      "state", "next_state", {{0, "register"}, {1, "next-state"}, {2, "outputs"}},
      [](const model::Module& module, model::Graphic& view) {
        // The recovery's span is what ties it to a process: "next_state = IDLE" occurs once, in
        // the default branch of region 1. No edges are given, and none of the expected lines names
        // one.
        view.fsm->controls = {
            control("clock", "clk", std::nullopt, "rising", module.regions[0].span),
            control("recovery", "otherwise", "IDLE", std::nullopt,
                    span_of(module, "next_state = IDLE"))};
      },
      {"busy = 0 @default current:state combinational control(1) []",
       "led = 1 @RUN current:state combinational state []",
       "led = 0 @default current:state combinational fallback []"}};
  check(m);
}

// Outputs of a case nested in a state branch (a register read decoding the address) belong to
// that state under the inner choice, written as a branch's condition; beside a transition of
// the same inner choice they are that transition's.
TEST(FsmActions, ACaseNestedInAStateBranchGivesItsStateActionsUnderItsChoices) {
  // READ chooses rdata by address while its transition to DONE stands outside the inner case, so
  // those outputs are conditional. In WRITE the output and the transition share the choice 4'h0,
  // so ctrl_q goes to the edge WRITE->DONE. The reset clears ack, and the value set before the
  // case is common to the states.
  const std::string sv = R"(module bus_regs #(
  parameter int AW = 4
) (
  input  logic          clk,
  input  logic          rst_n,
  input  logic          req,
  input  logic          we,
  input  logic [AW-1:0] addr,
  input  logic [7:0]    wdata,
  input  logic [7:0]    status,
  output logic [7:0]    rdata,
  output logic          ack
);
  typedef enum logic [1:0] {IDLE, READ, WRITE, DONE} state_t;
  state_t     state;
  logic [7:0] ctrl_q;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      state  <= IDLE;
      ack    <= 1'b0;
    end else begin
      ack <= 1'b0;
      unique case (state)
        IDLE:
          if (req && we)  state <= WRITE;
          else if (req)   state <= READ;
        READ: begin
          unique case (addr)
            4'h0:    rdata <= ctrl_q;
            4'h1:    rdata <= status;
            default: rdata <= 8'hFF;
          endcase
          state <= DONE;
        end
        WRITE:
          unique case (addr)
            4'h0: begin
              ctrl_q <= wdata;
              state  <= DONE;
            end
            default: state <= IDLE;
          endcase
        DONE: begin
          ack   <= 1'b1;
          state <= IDLE;
        end
      endcase
    end
  end
endmodule
)";
  // The same register block with a reset inside the clocked branch and the clock edge written as
  // clk'event and clk = '1'. Both forms are still expected as clocked, the reset's output
  // included.
  const std::string vhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity bus_regs is
  port (
    clk    : in  std_logic;
    rst    : in  std_logic;
    req    : in  std_logic;
    we     : in  std_logic;
    addr   : in  std_logic_vector(1 downto 0);
    wdata  : in  std_logic_vector(7 downto 0);
    status : in  std_logic_vector(7 downto 0);
    rdata  : out std_logic_vector(7 downto 0);
    ack    : out std_logic
  );
end entity bus_regs;

architecture rtl of bus_regs is
  type state_t is (S_IDLE, S_READ, S_WRITE, S_DONE);
  signal state  : state_t;
  signal ctrl_q : std_logic_vector(7 downto 0);
begin
  fsm : process (clk)
  begin
    if clk'event and clk = '1' then
      if rst = '1' then
        state <= S_IDLE;
        ack   <= '0';
      else
        ack <= '0';
        case state is
          when S_IDLE =>
            if req = '1' and we = '1' then
              state <= S_WRITE;
            elsif req = '1' then
              state <= S_READ;
            end if;
          when S_READ =>
            case addr is
              when "00"   => rdata <= ctrl_q;
              when "01"   => rdata <= status;
              when others => rdata <= (others => '1');
            end case;
            state <= S_DONE;
          when S_WRITE =>
            case addr is
              when "00" =>
                ctrl_q <= wdata;
                state  <= S_DONE;
              when others =>
                state <= S_IDLE;
            end case;
          when S_DONE =>
            ack   <= '1';
            state <= S_IDLE;
        end case;
      end if;
    end if;
  end process fsm;
end architecture rtl;
)";
  // Verilog-2001, three processes: the registered outputs decode the state only through the
  // nested case, and that process is still the machine's; one nested in the default branch
  // is the fallback's, under its inner choice.
  const std::string v2001 = R"(module bus_rd (clk, rst_n, req, addr_q, ctrl_q, stat_q, bus_rdata);
  input            clk, rst_n, req;
  input      [3:0] addr_q;
  input      [7:0] ctrl_q, stat_q;
  output reg [7:0] bus_rdata;

  localparam [1:0] IDLE = 2'd0,
                   READ = 2'd1,
                   DONE = 2'd2;

  reg [1:0] state, next_state;

  always @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else        state <= next_state;

  always @(state or req) begin
    next_state = state;
    case (state)
      IDLE: if (req) next_state = READ;
      READ: next_state = DONE;
      DONE: next_state = IDLE;
      default: next_state = IDLE;
    endcase
  end

  always @(posedge clk)
    case (state)
      READ: begin
        case (addr_q)
          4'h0, 4'h1: bus_rdata <= ctrl_q;
          4'h2:       bus_rdata <= stat_q;
          default:    bus_rdata <= 8'hEE;
        endcase
      end
      default:
        case (addr_q)
          4'hF: bus_rdata <= 8'h00;
        endcase
    endcase
endmodule
)";
  // An inner choice is written as a comparison: several labels are joined, as in "addr_q == 4'h0
  // || addr_q == 4'h1", and a default lists the negation of each choice before it. Under the outer
  // default the action stays a fallback but shows its inner choice. The extra spaces of aligned
  // assignments remain in the text.
  const Machine cases[] = {
      {"Verilog-2001 outputs process", Language::sv, v2001, "state", "next_state",
       {}, nullptr,
       {"bus_rdata <= ctrl_q @READ current:state clocked conditional "
        "[addr_q == 4'h0 || addr_q == 4'h1]",
        "bus_rdata <= stat_q @READ current:state clocked conditional [addr_q == 4'h2]",
        "bus_rdata <= 8'hEE @READ current:state clocked conditional "
        "[!(addr_q == 4'h0 || addr_q == 4'h1); !(addr_q == 4'h2)]",
        "bus_rdata <= 8'h00 @default current:state clocked fallback [addr_q == 4'hF]"},
       false},
      {"SystemVerilog unique case", Language::sv, sv, "state", "state", {{0, "state"}}, nullptr,
       {"ack    <= 1'b0 @- - clocked control(1) []", "ack <= 1'b0 @- - clocked common []",
        "rdata <= ctrl_q @READ current:state clocked conditional [addr == 4'h0]",
        "rdata <= status @READ current:state clocked conditional [addr == 4'h1]",
        "rdata <= 8'hFF @READ current:state clocked conditional [!(addr == 4'h0); "
        "!(addr == 4'h1)]",
        "ctrl_q <= wdata @WRITE current:state clocked transition(WRITE->DONE) []",
        "ack   <= 1'b1 @DONE current:state clocked state []"},
       false},
      {"VHDL case is", Language::vhdl, vhdl, "state", "state", {{0, "state"}}, nullptr,
       {"ack   <= '0' @- - clocked control(1) []", "ack <= '0' @- - clocked common []",
        "rdata <= ctrl_q @s_read current:state clocked conditional [addr = \"00\"]",
        "rdata <= status @s_read current:state clocked conditional [addr = \"01\"]",
        "rdata <= (others => '1') @s_read current:state clocked conditional "
        "[not (addr = \"00\"); not (addr = \"01\")]",
        "ctrl_q <= wdata @s_write current:state clocked transition(s_write->s_done) []",
        "ack   <= '1' @s_done current:state clocked state []"},
       false},
  };
  // These rows go through "analyze" alone, so the process lists and empty functions above are not
  // used here. What is tested is recognition and both passes together on the whole text.
  for (const Machine& m : cases) {
    SCOPED_TRACE(m.name);
    const json::Value view = analyzed(m);
    // Stops before the view is read, as the lines below dereference its members.
    ASSERT_FALSE(view.is_null()) << "no machine";
    // Nested cases must not make the machine count as partly understood; the actions could be
    // right while this flag was not.
    EXPECT_TRUE(view.find("complete")->as_bool());
    EXPECT_EQ(describe(view), m.expected);
  }
}

}  // namespace
}  // namespace hdl_engine::fsm::actions
