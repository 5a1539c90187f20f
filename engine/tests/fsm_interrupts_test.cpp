// Interrupt sources and parent machines in state-machine views: interrupt nodes from their
// metadata records, interrupt edges replacing entry controls, and nested machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/fsm/parents.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// Treats the span as half open, with `end` one past the last byte, so the length is the plain
// difference.
std::string snippet(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// Per machine view: its state and parent; its interrupt nodes "id label @text"; its
// interrupt edges "from->to [label] @text"; its entry controls by their first line.
std::vector<std::string> interrupts(const std::string& text, Language language) {
  // The views are read only after finish(). The check is an EXPECT because gtest's fatal ASSERT
  // macros need a function returning void, and this one returns the lines.
  Document document = Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  std::vector<std::string> lines;
  for (const model::Graphic& view : document.views()) {
    // A document can have views that are not state machines. They have no `fsm` and add no lines.
    if (!view.fsm) continue;
    std::string head = "machine " + view.fsm->state;
    if (view.fsm->parent) head += " in " + view.fsm->parent->machine + "=" + view.fsm->parent->state;
    lines.push_back(head);
    // The lines come out in a fixed order: heading, nodes, edges, entries. The expected lists must
    // follow it, since whole vectors are compared.
    for (const model::ViewNode& node : view.nodes)
      if (node.kind != "state")
        lines.push_back(node.kind + " " + node.id.str() + " " + node.label + " @" +
                        snippet(text, node.span));
    // The ten characters compared are exactly "interrupt-", so ordinary state transitions stay out
    // of the list.
    for (const model::Edge& edge : view.edges)
      if (edge.id.view().substr(0, 10) == "interrupt-")
        lines.push_back("edge " + edge.from.str() + "->" + edge.to.str() + " [" + edge.label +
                        "] @" + snippet(text, edge.span));
    // Listing the entries next to the edges shows a replacement from both sides: when a guard
    // becomes an interrupt edge, its entry line must be gone, not just the edge added.
    for (const model::FsmControl& control : view.fsm->controls)
      if (control.kind == "entry")
        lines.push_back("entry [" + control.label + "] @" + snippet(text, control.span));
  }
  return lines;
}

// Builds only the opening marker. The caller must place the end marker with the same id after the
// marked name.
std::string sv_record(const std::string& id, const std::string& machine) {
  return "/* @vorlen.begin {\"id\":\"" + id + "\",\"interrupt\":{\"machine\":\"" + machine +
         "\"},\"target\":\"signal\",\"version\":1,\"views\":{}} */";
}

// A one-process machine whose port irq (with `record` around its name) forces ISR.
std::string sv_machine(const std::string& record, const std::string& interrupt_if) {
  // The end marker is fixed to i1, so a nonempty `record` must use that id. The signal flag
  // carries a second record, i2, which no guard ever tests, so it yields a node without an edge in
  // every case. `interrupt_if` goes after endcase and thus applies in all states.
  return "module m(input logic clk, input logic " + record + " irq " +
         (record.empty() ? "" : "/* @vorlen.end i1 */") +
         ", input logic en, output logic busy);\n"
         "  typedef enum logic [1:0] {IDLE, RUN, ISR} st_t;\n"
         "  st_t state;\n"
         "  logic /* @vorlen.begin {\"id\":\"i2\",\"interrupt\":{\"machine\":\"state\"},"
         "\"target\":\"signal\",\"version\":1,\"views\":{}} */ flag /* @vorlen.end i2 */;\n"
         "  always_ff @(posedge clk) begin\n"
         "    case (state)\n"
         "      IDLE: state <= RUN;\n"
         "      RUN: state <= IDLE;\n"
         "      ISR: state <= IDLE;\n"
         "    endcase\n" +
         interrupt_if +
         "  end\nendmodule\n";
}

// A named source text in one language and the exact lines interrupts() must return for it.
struct Case {
  const char* name;
  Language language;
  std::string text;
  std::vector<std::string> expected;
};

// An entry becomes an interrupt edge only if one of its guards is the interrupt signal alone, with
// or without parentheses. That guard disappears and the others stay as the label, so `if (en) if
// ((irq))` gives [en], while `irq && en` remains an ordinary entry.
TEST(FsmInterrupts, NodesEdgesAndReplacedEntries) {
  const std::string on_irq = sv_record("i1", "state");
  // The enum gives IDLE, RUN and ISR the values 0, 1 and 2, so 2'd3 names no state and yields
  // neither edge nor entry. In the VHDL case the clock test is itself an if around the assignment,
  // so it remains as the edge's label, whereas the posedge of always_ff is no guard. VHDL ignores
  // case, so the record's STATE matches the signal state, and the target appears as isr.
  const std::vector<Case> cases = {
      {"the entry becomes an interrupt edge", Language::sv,
       sv_machine(on_irq, "    if (irq) state <= ISR;\n"),
       {"machine state", "interrupt interrupt:i1 irq @irq", "interrupt interrupt:i2 flag @flag",
        "edge interrupt:i1->ISR [] @state <= ISR"}},
      {"a guard in parentheses matches, the other guards label the edge", Language::sv,
       sv_machine(on_irq, "    if (en) if ((irq)) state <= ISR;\n"),
       {"machine state", "interrupt interrupt:i1 irq @irq", "interrupt interrupt:i2 flag @flag",
        "edge interrupt:i1->ISR [en] @state <= ISR"}},
      {"a conjunction is no interrupt guard", Language::sv,
       sv_machine(on_irq, "    if (irq && en) state <= ISR;\n"),
       {"machine state", "interrupt interrupt:i1 irq @irq", "interrupt interrupt:i2 flag @flag",
        "entry [irq && en] @state <= ISR"}},
      {"a value that is no state adds no edge, the node stays", Language::sv,
       sv_machine(on_irq, "    if (irq) state <= 2'd3;\n"),
       {"machine state", "interrupt interrupt:i1 irq @irq", "interrupt interrupt:i2 flag @flag"}},
      {"a record of another machine", Language::sv,
       sv_machine(sv_record("i1", "other"), "    if (irq) state <= ISR;\n"),
       {"machine state", "interrupt interrupt:i2 flag @flag", "entry [irq] @state <= ISR"}},
      {"an assignment to something else", Language::sv,
       sv_machine(on_irq, "    if (irq) busy <= 1;\n"),
       {"machine state", "interrupt interrupt:i1 irq @irq", "interrupt interrupt:i2 flag @flag"}},
      {"a record on a type is no interrupt", Language::sv,
       "module m(input logic clk, irq);\n"
       "  typedef enum logic [1:0] {" + sv_record("i1", "state") + " IDLE /* @vorlen.end i1 */"
       ", RUN} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk) begin\n    case (state)\n      IDLE: state <= RUN;\n"
       "      RUN: state <= IDLE;\n    endcase\n    if (irq) state <= IDLE;\n  end\nendmodule\n",
       {"machine state", "entry [irq] @state <= IDLE"}},
      // The label is the port as written; the record's machine is compared by key.
      {"a VHDL port written in capitals", Language::vhdl,
       "entity m is port (clk : in bit;\n"
       "-- @vorlen.begin {\"id\":\"v1\",\"interrupt\":{\"machine\":\"STATE\"},"
       "\"target\":\"signal\",\"version\":1,\"views\":{}}\nIRQ\n-- @vorlen.end v1\n"
       ": in boolean); end m;\n"
       "architecture rtl of m is\n  type st is (Idle, Run, Isr);\n  signal state : st;\n"
       "begin\n  process (clk) begin\n    if rising_edge(clk) then\n      case state is\n"
       "        when Idle => state <= Run;\n        when Run | Isr => state <= Idle;\n"
       "      end case;\n      if irq then state <= Isr; end if;\n    end if;\n"
       "  end process;\nend rtl;\n",
       {"machine state", "interrupt interrupt:v1 IRQ @IRQ",
        "edge interrupt:v1->isr [rising_edge(clk)] @state <= Isr"}},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure below, since the compared lines alone do not identify the
    // case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interrupts(c.text, c.language), c.expected);
  }
}

// An action under the interrupt's guard belonged to the entry; it now belongs to the edge,
// and an action owned by a later control keeps its owner.
TEST(FsmInterrupts, ActionsOfAReplacedEntryFollowTheEdge) {
  // Assigns busy in three places: with a transition inside the case, under the interrupt guard,
  // and under the later guard en. Each place must end up with a different owner.
  const std::string text =
      "module m(input logic clk, input logic " + sv_record("i1", "state") +
      " irq /* @vorlen.end i1 */, input logic en, output logic busy);\n"
      "  typedef enum logic [1:0] {IDLE, RUN, ISR} st_t;\n  st_t state;\n"
      "  always_ff @(posedge clk) begin\n    case (state)\n"
      "      IDLE: begin state <= RUN; busy <= 0; end\n      RUN, ISR: state <= IDLE;\n"
      "    endcase\n    if (irq) begin state <= ISR; busy <= 1; end\n"
      "    if (en) begin state <= IDLE; busy <= 0; end\n  end\nendmodule\n";
  Document document = Document::create(text, Language::sv);
  ASSERT_TRUE(document.finish().ok());
  // Points into the document's own views, so the document must outlive it. The source has a single
  // machine, so it does not matter that the loop keeps the last match.
  const model::Graphic* machine = nullptr;
  for (const model::Graphic& view : document.views())
    if (view.fsm) machine = &view;
  ASSERT_NE(machine, nullptr);
  std::vector<std::string> owners;
  for (const model::FsmAction& action : machine->fsm->actions) {
    // Actions without an owner are skipped, so the final comparison covers owned actions only.
    if (!action.owner) continue;
    const auto& owner = action.owner->value;
    std::string line = action.target + "<=" + action.value + " ";
    // A transition owns an action through edge ids, and a control through its index in `controls`.
    // Once the irq entry leaves that list, later indices must move down with it. A stale index
    // would name the wrong control or make at() throw.
    if (const auto* t = std::get_if<model::FsmActionOwner::Transition>(&owner))
      line += "edges " + (t->edges.empty() ? std::string() : t->edges.front().substr(0, 15));
    else if (const auto* k = std::get_if<model::FsmActionOwner::Control>(&owner))
      line += machine->fsm->controls.at(k->index).kind + " " + machine->fsm->controls.at(k->index).label;
    else
      line += "other";
    owners.push_back(line);
  }
  // The cut to 15 characters leaves just "interrupt-edge:", so the test does not depend on the
  // rest of the id. The last entry shows that the en control is still found after the irq entry
  // was replaced.
  EXPECT_EQ(owners, (std::vector<std::string>{"busy<=0 other", "busy<=1 edges interrupt-edge:",
                                              "busy<=0 entry en"}));
}

// Builds three machines in which every transition of sub and of leaf is guarded by mode == RUN.
// The transition of leaf from Q also tests sub == A, and `third_guard` decides whether the one
// from P does too.
std::string sv_nested(const std::string& third_guard) {
  return "module m(input logic clk, go);\n"
         "  typedef enum logic {RUN, STOP} mode_t;\n  mode_t mode;\n"
         "  typedef enum logic {A, B} sub_t;\n  sub_t sub;\n"
         "  typedef enum logic {P, Q} leaf_t;\n  leaf_t leaf;\n"
         "  always_ff @(posedge clk)\n    case (mode)\n      RUN: if (go) mode <= STOP;\n"
         "      STOP: mode <= RUN;\n    endcase\n"
         "  always_ff @(posedge clk)\n    case (sub)\n      A: if (mode == RUN) sub <= B;\n"
         "      B: if ((mode == RUN)) if (go) sub <= A;\n    endcase\n"
         "  always_ff @(posedge clk)\n    case (leaf)\n"
         "      P: if (mode == RUN) if (" + third_guard + ") leaf <= Q;\n"
         "      Q: if (mode == RUN) if (sub == A) leaf <= P;\n    endcase\nendmodule\n";
}

TEST(FsmInterrupts, ParentMachines) {
  // A parent state must guard all transitions of the nested machine. With "sub == A" as the third
  // guard, leaf has both mode=RUN and sub=A in common, and sub=A wins because sub itself lies
  // within mode. With "go", sub == A guards only one of leaf's two transitions, so mode=RUN is
  // what remains. In VHDL, `mode = RUN` and `Mode = Run` name the same state, reported as run.
  const std::vector<Case> cases = {
      {"the nearer parent wins", Language::sv, sv_nested("sub == A"),
       {"machine mode", "machine sub in mode=RUN", "machine leaf in sub=A"}},
      {"two unrelated candidates leave none", Language::sv, sv_nested("go"),
       {"machine mode", "machine sub in mode=RUN", "machine leaf in mode=RUN"}},
      {"VHDL compares with =", Language::vhdl,
       "entity m is port (clk, go : in bit); end m;\narchitecture rtl of m is\n"
       "  type mode_t is (Run, Stop);\n  signal mode : mode_t;\n"
       "  type sub_t is (A, B);\n  signal sub : sub_t;\nbegin\n"
       "  process (clk) begin\n    if rising_edge(clk) then\n      case mode is\n"
       "        when Run => mode <= Stop;\n        when Stop => mode <= Run;\n"
       "      end case;\n    end if;\n  end process;\n"
       "  process (clk) begin\n    if rising_edge(clk) then\n      case sub is\n"
       "        when A => if (mode = RUN) then sub <= B; end if;\n"
       "        when B => if Mode = Run then sub <= A; end if;\n"
       "      end case;\n    end if;\n  end process;\nend rtl;\n",
       {"machine mode", "machine sub in mode=run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These sources have no interrupt records or entry controls, so only the heading lines with
    // the parents are expected.
    EXPECT_EQ(interrupts(c.text, c.language), c.expected);
  }
}

// A machine without edges has no parent, whatever it had before.
TEST(FsmInterrupts, NoEdgesNoParent) {
  // Builds the views by hand to call parents() directly, which allows a state that starts with an
  // outdated parent.
  std::vector<model::Graphic> views(2);
  views[0].id = "fsm:1:mode";
  views[0].fsm.emplace();
  views[0].fsm->state = "mode";
  views[0].nodes.resize(1);
  // The candidate parent needs a node for the state RUN, which is the state that the guard added
  // below refers to.
  views[0].nodes[0].id = "RUN";
  views[1].id = "fsm:2:sub";
  views[1].fsm.emplace();
  views[1].fsm->state = "sub";
  views[1].fsm->parent = model::FsmParent{"mode", "RUN"};
  fsm::parents(views, Language::sv);
  // "Every edge is guarded by this state" holds trivially for a machine without edges, so an empty
  // edge list must clear the parent rather than keep or invent one.
  EXPECT_FALSE(views[1].fsm->parent);
  views[1].edges.resize(1);
  // One guarded edge is enough to bring the parent back. The guard is taken from the edge's label,
  // parentheses included, and running parents() again on the same views replaces the earlier
  // result.
  views[1].edges[0].label = "(mode == RUN)";
  fsm::parents(views, Language::sv);
  EXPECT_EQ(views[1].fsm->parent, (model::FsmParent{"mode", "RUN"}));
}

}  // namespace
}  // namespace hdl_engine
