// State-machine transition edits: selecting the machine, the transition checks, creating a
// transition and moving either end, on small machines of both languages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsm/edit_prepare.hpp"
#include "engine/fsm/state_edit.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/tests/fsm_edit_fixtures.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::fsm::edit {
namespace {

using lexer::Language;
using presentation::SourceEdit;
using Edits = std::vector<SourceEdit>;

const std::string& kSv = hdl_test::kFsmEditSv;
const std::string& kVhdl = hdl_test::kFsmEditVhdl;

// Builds the indentation of the expected strings. In the wrapped branches below, the statements
// land at column 24 and the closing "end" at column 20, although the branch labels themselves sit
// at column 6.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// One open document derived to completion, and what prepare reads of it; the views and the
// outline are copies that a case may change by hand.
class Machine {
 public:
  // Drives the workspace with the JSON requests "open" and then "analyze"; the second names
  // document "d", so the open has to come first. The HDL text goes through the JSON writer because
  // its line breaks and quotes must be escaped inside the request.
  Machine(const std::string& text, Language language) {
    workspace_.dispatch(R"({"op":"open","document":"d","language":")" +
                        std::string(language == Language::vhdl ? "vhdl" : "sv") +
                        R"(","text":)" + json::to_string(json::Value(text)) + "}");
    workspace_.dispatch(R"({"op":"analyze","document":"d"})");
    // Copies of the finished derivation. A case can spoil them while the document keeps its own
    // text, tokens and graph, and that mismatch is how the later tests reach checks which
    // well-formed input does not trigger.
    views = document().views();
    graph = document().resolved_syntax();
  }

  const Document& document() const { return workspace_.documents().at("d"); }
  std::string text() const { return document().graph().text(); }

  // Gives the first view that carries a machine, by reference, so that cases can change it in
  // place. After a duplicate view has been appended it still returns the earlier one.
  model::Graphic& view() {
    for (model::Graphic& view : views)
      if (view.fsm) return view;
    ADD_FAILURE() << "no machine";
    return views.front();
  }

  // The span of the first occurrence of a piece of the text.
  source::Span span_of(std::string_view piece) const {
    // Yields byte offsets with an exclusive end. As the first occurrence wins, a piece has to be
    // long enough to be unique: "next = state" finds the default assignment and "next = RUN" the
    // one under IDLE.
    const std::size_t at = text().find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return {at, at + piece.size()};
  }

  // Fills in the machine's span and state variable from the current view, so a request matches its
  // machine by default and a case has to break just the one field it is about. Because it reads
  // the view at the time of the call, changes to the view must be made first.
  Edit edit(std::string action, std::string from = {}, std::string to = {},
            std::optional<source::Span> edge = std::nullopt) {
    Edit out;
    out.action = std::move(action);
    out.graphic_span = view().span;
    out.state = view().fsm->state;
    out.from = std::move(from);
    out.to = std::move(to);
    out.edge_span = edge;
    return out;
  }

  // The span of the view's edge from one state to another.
  source::Span edge(std::string_view from, std::string_view to) {
    // Compares state names exactly as the view holds them. The VHDL cases therefore ask for "idle"
    // and "run" in lower case, though the source declares Idle and Run; the ignoring of case under
    // test belongs to the prepare step, not to this lookup.
    for (const model::Edge& e : view().edges)
      if (e.from == from && e.to == to) return e.span;
    ADD_FAILURE() << from << " -> " << to;
    return {};
  }

  // Mixes two sources on purpose: text, tokens and language come from the document, while the
  // graph and the views are the copies that a case may have altered.
  Result<Edits> prepare(const Edit& e) const {
    return edit::prepare(text(), document().tokens(), graph, views, document().language(), e);
  }

  // The text with the prepared edits applied, or the sentence.
  std::string applied(const Edit& e) const {
    // Returns the refusal in place of the text, so a comparison with expected HDL fails with the
    // reason in its output instead of reading the value of a failed result.
    auto edits = prepare(e);
    if (!edits.ok()) return edits.error();
    return apply(text(), edits.value());
  }

  // Spans refer to the unedited text, so the edits must come sorted and must not overlap; the
  // expectation in the loop checks that. The text between two edits is copied as it stands. For
  // "next = RUN" and an edit of 7 to 10 with "DONE", it copies "next = ", adds "DONE" and
  // continues from 10, giving "next = DONE". Two insertions at one position are allowed and keep
  // their order.
  static std::string apply(const std::string& text, const Edits& edits) {
    std::string out;
    std::uint64_t last = 0;
    for (const SourceEdit& edit : edits) {
      EXPECT_LE(last, edit.span.start);
      out.append(text, last, edit.span.start - last);
      out += edit.text;
      last = edit.span.end;
    }
    return out + text.substr(last);
  }

  std::vector<model::Graphic> views;
  model::SyntaxGraph graph;

 private:
  Workspace workspace_;
};

// Folds success and failure into one string, such as "edits: 2" or the sentence itself, so that a
// table needs a single expected column. An accepted request without changes reads "edits: 0",
// which differs from a refusal.
std::string error_of(const Result<Edits>& result) {
  return result.ok() ? "edits: " + std::to_string(result.value().size()) : result.error();
}

// The checks on the machine come before those on the action: with an unknown action such as
// "CREATE", or with "state" and "interrupt" requests that lack a name, the sentence is still the
// one about the machine.
TEST(FsmEditSelection, MachineAndSeams) {
  constexpr std::string_view kAmbiguous = "The state machine changed or is ambiguous. Select it again.";
  constexpr std::string_view kIncomplete = "Complete the state-machine HDL before editing its transitions.";
  for (const std::string action : {"create", "state", "interrupt", "CREATE"}) {
    {
      Machine m(kSv, Language::sv);
      m.views.push_back(m.view());  // two views with the same span and state variable
      EXPECT_EQ(error_of(m.prepare(m.edit(action, "IDLE", "RUN"))), kAmbiguous) << action;
    }
    Machine m(kSv, Language::sv);
    // "next" is a real signal of the same enum type, but the view's state variable is "state", so
    // a matching span alone does not select the machine.
    Edit other = m.edit(action, "IDLE", "RUN");
    other.state = "next";
    EXPECT_EQ(error_of(m.prepare(other)), kAmbiguous) << action;
    // A shift of one character is enough to lose the selection: the span is matched exactly, not
    // by overlap.
    Edit moved = m.edit(action, "IDLE", "RUN");
    moved.graphic_span.start += 1;
    EXPECT_EQ(error_of(m.prepare(moved)), kAmbiguous) << action;

    // The diagnostic lies on an assignment inside the next-state process, so it counts against
    // this machine; the VHDL part below places one on "entity" and is not refused.
    m.graph.diagnostics.push_back(model::diagnostic("X", "broken", m.span_of("next = DONE")));
    EXPECT_EQ(error_of(m.prepare(m.edit(action, "IDLE", "RUN"))), kIncomplete) << action;
    // Lowering the diagnostic to a warning leaves the incomplete view as the reason for the second
    // refusal, so the two causes are tested apart.
    m.graph.diagnostics.back().severity = "warning";
    m.view().complete = false;
    EXPECT_EQ(error_of(m.prepare(m.edit(action, "IDLE", "RUN"))), kIncomplete) << action;
  }
  // The state variable compares as an expression: VHDL names in any case.
  Machine v(kVhdl, Language::vhdl);
  // Getting as far as the missing-name sentence proves that "STATE" was accepted as the state
  // variable, since a mismatch would have ended in the ambiguity sentence.
  Edit state = v.edit("state");
  state.state = "STATE";
  EXPECT_EQ(error_of(v.prepare(state)), "Enter a state name.");
  EXPECT_EQ(error_of(v.prepare(v.edit("interrupt"))), "Enter an interrupt signal name.");
  // An error outside the machine does not count.
  v.graph.diagnostics.push_back(model::diagnostic("X", "broken", v.span_of("entity")));
  // A reconnect to the ends the edge already has succeeds with no edits, so this shows that the
  // request passed the diagnostics check without depending on how an edit is written.
  EXPECT_EQ(error_of(v.prepare(v.edit("reconnect", "idle", "run", v.edge("idle", "run")))),
            "edits: 0");
}

// Each sentence of the transition steps, in the order they are checked.
TEST(FsmEditTransition, Failures) {
  Machine m(kSv, Language::sv);
  const source::Span go = m.edge("IDLE", "RUN");
  struct Case {
    const char* name;
    Edit edit;
    std::string expected;
  };
  // The rows fix the order of the checks. "CREATE" without states is refused for its source, and
  // with both states for its action, so the ends are looked at before the action. HOLD and PAUSE
  // share one "next = IDLE", so moving that edge would move it for both states. WAIT to DONE
  // differs from the edge IDLE to RUN at both ends, which is more than one reconnect may change.
  const std::vector<Case> cases = {
      {"no source", m.edit("CREATE"), "Choose a source state in this state machine."},
      {"unknown source", m.edit("create", "NOPE", "RUN"), "Choose a source state in this state machine."},
      {"no destination", m.edit("create", "IDLE"), "Choose a destination state in this state machine."},
      {"other action", m.edit("CREATE", "IDLE", "RUN"), "Unknown state-machine edit."},
      {"other action, edge", m.edit("Reconnect", "IDLE", "RUN", go), "Unknown state-machine edit."},
      {"create over an edge", m.edit("create", "IDLE", "RUN", go),
       "A new transition must not replace an existing edge."},
      {"edge gone", m.edit("create", "IDLE", "RUN", source::Span{go.start, go.end + 1}),
       "The transition changed. Select it again."},
      {"shared assignment", m.edit("reconnect", "HOLD", "RUN", m.edge("HOLD", "IDLE")),
       "This transition shares an HDL assignment with other states. Split the case branch in HDL "
       "before reconnecting it."},
      {"reconnect without edge", m.edit("reconnect", "IDLE", "RUN"), "Select a transition to reconnect."},
      {"both ends", m.edit("reconnect", "WAIT", "DONE", go), "Move one transition endpoint at a time."},
      {"shared branch", m.edit("create", "HOLD", "RUN"),
       "This state shares a case branch. Split that branch in HDL before editing its transitions."},
      {"shared branch, relocated", m.edit("reconnect", "PAUSE", "RUN", go),
       "This state shares a case branch. Split that branch in HDL before editing its transitions."},
  };
  // One machine serves the whole table because preparing is const and leaves the text, views and
  // graph as they were.
  for (const Case& c : cases) EXPECT_EQ(error_of(m.prepare(c.edit)), c.expected) << c.name;

  // VHDL: names in any case, choices shared with "|".
  Machine v(kVhdl, Language::vhdl);
  // The edge is fetched in lower case while the requests below vary the spelling. "Idle" to "RUN"
  // counts as the same two ends as "idle" to "run" and gives no edits, whereas "Halt" is not
  // declared and is refused as a destination.
  const source::Span run = v.edge("idle", "run");
  const std::vector<Case> vhdl = {
      {"other action", v.edit("Create", "IDLE", "Run"), "Unknown state-machine edit."},
      {"no source", v.edit("Create"), "Choose a source state in this state machine."},
      {"no destination", v.edit("create", "Idle", "Halt"),
       "Choose a destination state in this state machine."},
      {"shared branch", v.edit("create", "PAUSE", "run"),
       "This state shares a case branch. Split that branch in HDL before editing its transitions."},
      {"both ends", v.edit("reconnect", "done", "hold", run), "Move one transition endpoint at a time."},
      {"same ends", v.edit("reconnect", "Idle", "RUN", run), "edits: 0"},
  };
  for (const Case& c : vhdl) EXPECT_EQ(error_of(v.prepare(c.edit)), c.expected) << c.name;
}

// The sentences that only a changed view or outline reaches.
TEST(FsmEditTransition, FailuresOfChangedDerivations) {
  struct Case {
    const char* name;
    // Changes the machine first and builds the request afterwards, since the request takes its
    // span and state from the view. It is a function rather than a ready request because each row
    // runs on a machine of its own.
    std::function<Edit(Machine&)> change;
    std::string expected;
  };
  // Each row damages one derived fact and leaves the rest intact, so that the earlier checks still
  // pass and the expected sentence is the first one to fire. The offset 9000 used in some rows
  // lies far beyond the end of the fixture.
  const std::vector<Case> cases = {
      {"process gone",
       [](Machine& m) {
         // The view keeps its span while the regions in the graph grow by one character, so no
         // process in the outline matches the view any longer.
         for (model::Module& module : m.graph.modules)
           for (model::Region& region : module.regions) region.span.end += 1;
         return m.edit("create", "IDLE", "RUN");
       },
       "The state-machine process is unavailable."},
      {"destination not a word",
       [](Machine& m) {
         // The declared spelling of the destination is read from the node's span. "logic [2:0]" is
         // inside the text but is not a single word, so it cannot serve as a state name.
         m.view().nodes.front().span = m.span_of("logic [2:0]");
         return m.edit("create", "IDLE", m.view().nodes.front().id.str());
       },
       "The destination state declaration is unavailable."},
      {"destination out of the text",
       [](Machine& m) {
         m.view().nodes.front().span = {9000, 9004};
         return m.edit("create", "IDLE", m.view().nodes.front().id.str());
       },
       "The destination state declaration is unavailable."},
      {"destination an interrupt",
       [](Machine& m) {
         for (model::ViewNode& node : m.view().nodes)
           if (node.id == "RUN") node.kind = "interrupt";
         return m.edit("create", "IDLE", "RUN");
       },
       "Choose a state as the transition destination."},
      {"source an interrupt",
       [](Machine& m) {
         for (model::ViewNode& node : m.view().nodes)
           if (node.id == "IDLE") node.kind = "interrupt";
         return m.edit("create", "IDLE", "RUN");
       },
       "edits: 2"},  // the interrupt's "if" after the case, the case wrapped in begin-end
      {"assignment gone",
       [](Machine& m) {
         // The edge in the view and the request carry the same shifted span, so the edge is still
         // found; what fails is the next step, looking for an assignment with that span in the
         // graph.
         m.view().edges.front().span = m.span_of("next = state");
         m.view().edges.front().span.start += 1;
         return m.edit("reconnect", "IDLE", "DONE", m.view().edges.front().span);
       },
       "The transition assignment is unavailable."},
      {"no case branch",
       [](Machine& m) {
         // The default assignment "next = state" stands before the case statement. It is a genuine
         // assignment, so that lookup succeeds, but it belongs to no case branch to move it out
         // of.
         m.view().edges.front().span = m.span_of("next = state");
         return m.edit("reconnect", "WAIT", "RUN", m.view().edges.front().span);
       },
       "The transition case scope is unavailable."},
      {"other enclosing guards",
       [](Machine& m) {
         // Only the case statement gets the guard "go"; the branch recorded with the assignment
         // keeps its earlier outer guards. The two then disagree, as if the new source state stood
         // under another condition than the statement being moved.
         m.graph.modules.front().regions.back().case_statements.front().outer_guards = {"go"};
         return m.edit("reconnect", "WAIT", "RUN", m.edge("IDLE", "RUN"));
       },
       "The source state has a different clock, reset or enclosing condition."},
      {"destination branch holds the statement",
       [](Machine& m) {
         // WAIT's body is stretched over the whole IDLE branch, so the assignment to be moved
         // would already lie inside the body that is to receive it.
         for (model::CaseChoice& choice : m.graph.modules.front().regions.back().case_statements.front().choices)
           if (choice.value == "WAIT") choice.body_span = m.span_of("IDLE: if (go) next = RUN;");
         return m.edit("reconnect", "WAIT", "RUN", m.edge("IDLE", "RUN"));
       },
       "Nested branch relocation needs a distinct destination scope."},
      {"guards not nested",
       [](Machine& m) {
         // Three changes are needed together. Both the case statement and the assignment's branch
         // get the outer guard "x", so the comparison of enclosing guards passes. The assignment
         // itself has no guards left, so "x" cannot be stripped from the front of its list, and
         // building the guarded statement fails.
         for (model::Assignment& a : m.graph.modules.front().regions.back().assignments)
           if (a.value == "RUN") a.guards = {};
         for (model::CaseStatement& s : m.graph.modules.front().regions.back().case_statements)
           s.outer_guards = {"x"};
         for (model::Assignment& a : m.graph.modules.front().regions.back().assignments)
           if (a.case_branch) a.case_branch->outer_guards = {"x"};
         return m.edit("reconnect", "WAIT", "RUN", m.edge("IDLE", "RUN"));
       },
       "The transition guard scope changed. Select the transition again."},
      {"no branch over the state variable",
       [](Machine& m) {
         // With the selector changed there is no case over "state" left, so no branch can be tied
         // to WAIT. The next row reaches the same sentence from the other side, with two matching
         // branches.
         m.graph.modules.front().regions.back().case_statements.front().selector = "next";
         return m.edit("create", "WAIT", "RUN");
       },
       "Choose an unambiguous explicit source-state branch."},
      {"two branches",
       [](Machine& m) {
         auto& statements = m.graph.modules.front().regions.back().case_statements;
         statements.push_back(statements.front());
         return m.edit("create", "WAIT", "RUN");
       },
       "Choose an unambiguous explicit source-state branch."},
      {"no next-state assignment",
       [](Machine& m) {
         // A new transition copies the target of an existing next-state assignment. With the
         // targets renamed there is nothing to copy from, and the edit is refused rather than
         // written with a guessed name.
         for (model::Assignment& a : m.graph.modules.front().regions.back().assignments)
           a.target = "other";
         return m.edit("create", "WAIT", "RUN");
       },
       "The state assignment form is unavailable."},
      {"branch moved",
       [](Machine& m) {
         // IDLE is the source here because its one transition is guarded; DONE or WAIT could be
         // refused for leaving unconditionally instead.
         for (model::CaseChoice& choice : m.graph.modules.front().regions.back().case_statements.front().choices)
           choice.body_span.end = 9000;
         return m.edit("create", "IDLE", "WAIT");
       },
       "The case branch moved."},
  };
  for (const Case& c : cases) {
    // A fresh machine for each row, because the change alters its views and graph and would
    // otherwise leak into the rows that follow.
    Machine m(kSv, Language::sv);
    const Edit edit = c.change(m);
    EXPECT_EQ(error_of(m.prepare(edit)), c.expected) << c.name;
  }
}

// The text between two pieces of it, from the start of the first to the end of the second.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  // The end piece is searched from where the first piece begins and is part of the result, so
  // expected strings must include it. When a piece is missing the whole text is returned with a
  // prefix, which makes the failed comparison show what was really produced.
  const std::size_t start = text.find(from);
  const std::size_t end = text.find(to, start);
  if (start == std::string::npos || end == std::string::npos) return "missing: " + text;
  return text.substr(start, end + to.size() - start);
}

// The text with the first occurrence of a piece replaced.
std::string with(std::string text, std::string_view from, std::string_view to) {
  // A piece that is not found is reported as a failure and the text comes back unchanged, so a
  // fixture that no longer contains it cannot quietly turn a case into a test of the plain
  // machine.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A new transition goes first in its branch: the transitions already there keep their
// priority, and the new one is taken when none of them is.
TEST(FsmEditCreate, AtTheStartOfTheSourceBranch) {
  // These two must match the fixtures character for character, as they are the pieces to be
  // replaced. The first 13 characters of the VHDL one are "when Idle => ", so the part from 13 on
  // is the bare if statement that the expected strings reuse.
  constexpr std::string_view kRun = "RUN: begin // work\n        if (!go) next = DONE;\n      end";
  constexpr std::string_view kIdle = "when Idle => if go = '1' then next_state <= Run; end if;";
  struct Case {
    const char* name;
    Language language;
    std::string text;
    std::string from, to;
    std::string_view piece;  // the branch's text after the edit, up to the next branch
    std::string expected;
    std::string_view until = "DONE:";
  };
  const std::string after_run = "\n      DONE:";
  const Case cases[] = {
      // A begin-end body takes the statement on a line of its own after "begin" (and after a
      // line comment there), indented as the line that follows.
      {"begin-end", Language::sv, kSv, "RUN", "WAIT", "RUN:",
       "RUN: begin // work\n        next = WAIT;\n        if (!go) next = DONE;\n      end" + after_run},
      {"labelled block", Language::sv, with(kSv, kRun, "RUN: begin : work\n        if (!go) next = DONE;\n      end"),
       "RUN", "WAIT", "RUN:",
       "RUN: begin : work\n        next = WAIT;\n        if (!go) next = DONE;\n      end" + after_run},
      {"block on one line", Language::sv, with(kSv, kRun, "RUN: begin if (!go) next = DONE; end"),
       "RUN", "WAIT", "RUN:",
       "RUN: begin\n" + spaces(24) + "next = WAIT;\n" + spaces(24) + "if (!go) next = DONE; end" + after_run},
      // A single statement is wrapped in "begin" and "end".
      {"single statement", Language::sv, kSv, "IDLE", "DONE", "IDLE:",
       "IDLE: begin\n" + spaces(24) + "next = DONE;\n" + spaces(24) + "if (go) next = RUN;\n" +
           spaces(20) + "end\n      RUN:", "RUN:"},
      // VHDL: a body on the line of "=>" moves to the line after the new statement.
      {"vhdl, same line", Language::vhdl, kVhdl, "idle", "done", "when Idle",
       "when Idle =>\n" + spaces(24) + "next_state <= Done;\n" + spaces(24) + std::string(kIdle.substr(13)) +
           "\n      when Run"},
      {"vhdl, lines of their own", Language::vhdl,
       with(kVhdl, kIdle, "when Idle => -- wait\n        if go = '1' then\n          next_state <= Run;\n        end if;"),
       "idle", "done", "when Idle",
       "when Idle => -- wait\n        next_state <= Done;\n        if go = '1' then\n          next_state <= Run;\n"
       "        end if;\n      when Run"},
      // The destination is written as the declaration spells it.
      {"vhdl, declared spelling", Language::vhdl, kVhdl, "IDLE", "PAUSE", "when Idle",
       "when Idle =>\n" + spaces(24) + "next_state <= Pause;\n" + spaces(24) + std::string(kIdle.substr(13)) +
           "\n      when Run"},
  };
  for (const Case& c : cases) {
    Machine m(c.text, c.language);
    // The default end piece is a SystemVerilog label, which does not occur in the VHDL text, so
    // VHDL rows stop at the next branch, "when Run".
    const std::string_view until = c.language == Language::vhdl ? "when Run" : c.until;
    EXPECT_EQ(between(m.applied(m.edit("create", c.from, c.to)), c.piece, until), c.expected) << c.name;
  }
  // A branch that already leaves under no condition of its own (a stay included) keeps it: a
  // transition before it would never be taken.
  constexpr std::string_view kLeaves =
      "This state already leaves unconditionally. Give that transition a condition in HDL first.";
  Machine sv(kSv, Language::sv);
  for (const char* from : {"DONE", "WAIT"})
    EXPECT_EQ(error_of(sv.prepare(sv.edit("create", from, "RUN"))), kLeaves) << from;
  // So does one that leaves in both arms of an if and its else, however deep.
  struct Leaving {
    const char* branch;
    bool leaves;
  };
  // A branch counts as leaving when each path through it assigns the next state. In the last row,
  // go true with y false assigns nothing, so a new transition placed first can still take effect
  // and the edit is accepted. In the first row the stay "next = state" covers the paths on which
  // go is false.
  const Leaving sv_branches[] = {
      {"WAIT: begin next = state; if (go) next = RUN; end", true},
      {"WAIT: if (go) next = RUN; else next = DONE;", true},
      {"WAIT: if (go) next = RUN; else if (y) next = DONE; else next = IDLE;", true},
      {"WAIT: if (go) begin if (y) next = RUN; else next = HOLD; end else next = DONE;", true},
      {"WAIT: if (go) next = RUN; else if (y) next = DONE;", false},
      {"WAIT: if (go) begin if (y) next = RUN; end else next = DONE;", false},
  };
  for (const Leaving& c : sv_branches) {
    // PAUSE is not a destination in these branches, so the refusal cannot come from repeating a
    // transition. The accepted rows give two edits because their body is a single if statement
    // that has to be wrapped: one edit opens the block and one closes it.
    Machine m(with(kSv, "WAIT: next = IDLE;", c.branch), Language::sv);
    EXPECT_EQ(error_of(m.prepare(m.edit("create", "WAIT", "PAUSE"))),
              c.leaves ? std::string(kLeaves) : "edits: 2")
        << c.branch;
  }
  Machine vhdl(kVhdl, Language::vhdl);
  EXPECT_EQ(error_of(vhdl.prepare(vhdl.edit("create", "run", "idle"))), kLeaves);
  // An elsif chain closed by a final else leaves on each path as well, even though none of its
  // three assignments is unconditional by itself.
  Machine chain(with(kVhdl, "when Idle => if go = '1' then next_state <= Run; end if;",
                     "when Idle => if go = '1' then next_state <= Run; elsif go = '0' then "
                     "next_state <= Hold; else next_state <= Done; end if;"),
                Language::vhdl);
  EXPECT_EQ(error_of(chain.prepare(chain.edit("create", "idle", "pause"))), kLeaves);
}

// A machine in the record style chooses its next state in the variable's element: a new
// transition is written there, with the variable's own assignment.
TEST(FsmEditCreate, RecordStyleWritesTheVariablesElement) {
  // The registers, the signal rin and the variable v all have a state element. The new line has to
  // go to v with ":=", because the process ends by assigning v to rin, and the destination takes
  // its declared upper-case spelling.
  Machine m(hdl_test::fsm_record_style_vhdl("C_REG_RESET"), Language::vhdl);
  EXPECT_EQ(between(m.applied(m.edit("create", "st_idle", "st_done")), "when ST_IDLE", "if start"),
            "when ST_IDLE =>\n        v.state := ST_DONE;\n        if start");
}

TEST(FsmEditCreate, CrLfTextGetsCrLf) {
  std::string text;
  // Turns each line feed of the fixture into a carriage return and line feed, so the inserted line
  // breaks can be checked against the style of the surrounding text.
  for (const char c : kSv) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Machine sv(text, Language::sv);
  auto edits = sv.prepare(sv.edit("create", "IDLE", "WAIT"));
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 2u);
  // The first edit ends in indentation because the existing if statement follows directly after
  // it; the second puts "end" on a line of its own.
  EXPECT_EQ(edits.value()[0].text, "begin\r\n" + spaces(24) + "next = WAIT;\r\n" + spaces(24));
  EXPECT_EQ(edits.value()[1].text, "\r\n" + spaces(20) + "end");
  // RUN already has a begin-end body, so one insertion is enough. Its text starts with the line
  // break instead of ending with one because it goes in after the comment "// work", before that
  // line's own break.
  EXPECT_EQ(error_of(sv.prepare(sv.edit("create", "RUN", "WAIT"))), "edits: 1");
  EXPECT_EQ(sv.prepare(sv.edit("create", "RUN", "WAIT")).value()[0].text,
            "\r\n        next = WAIT;");
}

TEST(FsmEditReconnect, MovesOneEnd) {
  Machine sv(kSv, Language::sv);
  const source::Span go = sv.edge("IDLE", "RUN");
  // The same ends: nothing to do.
  EXPECT_EQ(error_of(sv.prepare(sv.edit("reconnect", "IDLE", "RUN", go))), "edits: 0");
  // A new destination replaces the value.
  auto destination = sv.prepare(sv.edit("reconnect", "IDLE", "DONE", go));
  ASSERT_TRUE(destination.ok());
  // "next = " is 7 characters long, so the span covers just "RUN". The target, the operator and
  // the guard around the assignment stay untouched.
  const source::Span value{sv.span_of("next = RUN").start + 7, sv.span_of("next = RUN").end};
  EXPECT_EQ(destination.value(), (Edits{{value, "DONE"}}));
  // A new source: the statement moves under its inner guard, an empty statement stays.
  const std::string moved = sv.applied(sv.edit("reconnect", "WAIT", "RUN", go));
  // The semicolon stays behind as an empty statement, since "if (go)" with nothing after it would
  // not parse.
  EXPECT_EQ(between(moved, "IDLE:", "\n"), "IDLE: if (go) ;\n");
  // A moved statement goes after those already in the branch, unlike a newly created one, which
  // goes first. The last assignment in the process wins, so with go true the state becomes RUN,
  // and otherwise the earlier "next = IDLE" holds. The doubled parentheses are one pair for the
  // guard and one that the if statement requires.
  EXPECT_EQ(between(moved, "WAIT:", "HOLD"), "WAIT: begin\n" + spaces(24) + "next = IDLE;\n" +
                                                 spaces(24) + "if ((go)) next = RUN;\n" +
                                                 spaces(20) + "end\n      HOLD");

  Machine vhdl(kVhdl, Language::vhdl);
  const std::string relocated =
      vhdl.applied(vhdl.edit("reconnect", "done", "run", vhdl.edge("idle", "run")));
  // VHDL has no empty statement made of a bare semicolon, so "null" takes the place of the moved
  // assignment and keeps the if statement valid.
  EXPECT_EQ(between(relocated, "when Idle", "\n"), "when Idle => if go = '1' then null; end if;\n");
  EXPECT_EQ(between(relocated, "when Done", "when Hold"),
            "when Done => next_state <= Idle;\n" + spaces(24) +
                "if (go = '1') then next_state <= Run; end if;\n\n      when Hold");
  // Without inner guards the statement moves as it is.
  EXPECT_EQ(between(vhdl.applied(vhdl.edit("reconnect", "idle", "idle", vhdl.edge("done", "idle"))),
                    "when Done", "when Hold"),
            "when Done => null;\n      when Hold");
}

// kSv with its transitions laid out: a begin-end pair around WAIT's statement, a named
// reference after IDLE's and the reference's record in a trailing data block.
std::string laid_out() {
  std::string text = kSv;
  // Each piece must be present: if the search finds nothing, the replace call throws an
  // out-of-range exception instead of giving a text without layouts.
  const auto replace = [&](std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("next = RUN;\n", "next = RUN; //&id=t_go\n");
  replace("WAIT: next = IDLE;\n",
          "WAIT:\n/* @vorlen.begin {\"id\":\"t_wait\",\"target\":\"transition\",\"version\":1,"
          "\"views\":{\"fsm:state\":{\"x\":4}}} */\n        next = IDLE;\n/* @vorlen.end t_wait */\n");
  text += "/* @vorlen.data\nt_go = transition(_,_,_,_,{\"label\":{\"x\":1,\"y\":2}})\n*/\n";
  return text;
}

// The pointer refers into the metadata passed in and is valid only as long as that object lives
// and its list is unchanged. It is null when no annotation has the identity, so callers assert on
// it before use.
const presentation::Annotation* annotation(const presentation::Metadata& metadata,
                                           std::string_view id) {
  for (const presentation::Annotation& a : metadata.annotations)
    if (a.identity() == id) return &a;
  return nullptr;
}

// Lexes the given text from scratch, so the checks on an edited text rely on what its comments say
// now and not on the state of the machine that prepared the edits.
presentation::Metadata read(const std::string& text, Language language) {
  const lexer::TokenList tokens = lexer::lex(text, language);
  return presentation::annotations_with_spans(tokens.tokens());
}

TEST(FsmEditMetadata, TransitionLayoutsMoveWithTheirStatement) {
  Machine m(laid_out(), Language::sv);
  // The starting point must itself be sound: no diagnostics and exactly the two layouts, t_wait
  // and t_go. Otherwise the comparisons after the edits would prove nothing.
  const presentation::Metadata before = read(m.text(), Language::sv);
  ASSERT_TRUE(before.diagnostics.empty()) << before.diagnostics.front().message;
  ASSERT_EQ(before.annotations.size(), 2u);

  // A begin-end pair moves with the statement; the ";" follows the closing comment's line.
  const std::string paired = m.applied(m.edit("reconnect", "DONE", "IDLE", m.edge("WAIT", "IDLE")));
  EXPECT_EQ(between(paired, "WAIT:", "HOLD"), "WAIT:\n\n        ;\n\n      HOLD");
  // The block ends up inside DONE's new begin-end body, after the statement that was there and its
  // trailing comment. The closing layout comment comes before the semicolon because the layout
  // belongs to the assignment without its terminator.
  EXPECT_EQ(between(paired, "DONE:", "WAIT:"),
            "DONE: begin\n" + spaces(24) + "next = IDLE; // back\n" + spaces(24) +
                "/* @vorlen.begin {\"id\":\"t_wait\",\"target\":\"transition\",\"version\":1,"
                "\"views\":{\"fsm:state\":{\"x\":4}}} */\nnext = IDLE\n/* @vorlen.end t_wait */\n;\n" +
                spaces(20) + "end\n      WAIT:");

  // A named reference becomes a pair around the moved statement and leaves its comment. The
  // new branch starts with a laid-out transition: "begin" goes before its opening comment.
  const std::string named = m.applied(m.edit("reconnect", "WAIT", "RUN", m.edge("IDLE", "RUN")));
  EXPECT_EQ(named.find("&id="), std::string::npos) << named;
  // The blank before the semicolon's line end is the one that separated the statement from its
  // reference; just the comment is removed.
  EXPECT_EQ(between(named, "IDLE:", "\n"), "IDLE: if (go) ; \n");
  const presentation::Metadata after = read(named, Language::sv);
  ASSERT_TRUE(after.diagnostics.empty()) << after.diagnostics.front().message;
  const presentation::Annotation* go = annotation(after, "t_go");
  ASSERT_NE(go, nullptr);
  EXPECT_FALSE(go->named);
  // The record has to survive the change of form: it was stored in the trailing data block and is
  // now written in the opening comment, and its contents must be equal.
  EXPECT_EQ(go->record, annotation(before, "t_go")->record);
  EXPECT_EQ(named.substr(go->target.start, go->target.end - go->target.start), "next = RUN");
  EXPECT_EQ(between(named, "WAIT:", "/* @vorlen.begin {\"id\":\"t_wait\""),
            "WAIT:\nbegin\n" + spaces(24) + "/* @vorlen.begin {\"id\":\"t_wait\"");
  // The record is encoded by the same function family that writes it, so this expectation checks
  // placement and does not repeat the encoder's exact output by hand.
  EXPECT_EQ(between(named, "/* @vorlen.end t_wait */", "HOLD"),
            "/* @vorlen.end t_wait */\n" + spaces(24) + "if ((go)) /* @vorlen.begin " +
                presentation::data::encode(go->record) + " */\nnext = RUN\n/* @vorlen.end t_go */\n;\n" +
                spaces(20) + "end\n      HOLD");
}

// A new transition before a laid-out one leaves its layout bound to it: the reference after
// the statement stays on its line, and "end" follows the reference.
TEST(FsmEditMetadata, NewTransitionLeavesLayoutsInPlace) {
  Machine m(laid_out(), Language::sv);
  const std::string created = m.applied(m.edit("create", "IDLE", "DONE"));
  // The reference is a line comment, so an "end" on the same line would become part of it and the
  // block would stay open. It therefore has to start on the next line.
  EXPECT_EQ(between(created, "IDLE:", "RUN:"),
            "IDLE: begin\n" + spaces(24) + "next = DONE;\n" + spaces(24) +
                "if (go) next = RUN; //&id=t_go\n" + spaces(20) + "end\n      RUN:");
  const presentation::Metadata after = read(created, Language::sv);
  ASSERT_TRUE(after.diagnostics.empty()) << after.diagnostics.front().message;
  const presentation::Annotation* go = annotation(after, "t_go");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(created.substr(go->target.start, go->target.end - go->target.start), "next = RUN");
}

TEST(FsmEditMetadata, VhdlReferenceBecomesAPair) {
  Machine m(hdl_test::kVhdlMachine, Language::vhdl);
  const std::string moved = m.applied(m.edit("reconnect", "run", "run", m.edge("idle", "run")));
  EXPECT_EQ(between(moved, "when Idle", "\n"), "when Idle => if go = '1' then null; end if; \n");
  const presentation::Metadata after = read(moved, Language::vhdl);
  ASSERT_TRUE(after.diagnostics.empty()) << after.diagnostics.front().message << moved;
  const presentation::Annotation* go = annotation(after, "t_go");
  ASSERT_NE(go, nullptr);
  EXPECT_FALSE(go->named);
  EXPECT_EQ(moved.substr(go->target.start, go->target.end - go->target.start),
            "next_state <= Run");
  // VHDL line comments run to the end of the line, so the assignment must start below the opening
  // comment, and the semicolon with "end if;" must stand below the closing one. Joined to a
  // comment line, they would vanish from the code.
  EXPECT_EQ(between(moved, "when Run", "end case"),
            "when Run => next_state <= Idle; busy <= '1';\n" + spaces(24) +
                "if (go = '1') then -- @vorlen.begin " + presentation::data::encode(go->record) +
                "\nnext_state <= Run\n-- @vorlen.end t_go\n; end if;\n\n    end case");
}

TEST(FsmEditMetadata, BrokenMetadataStopsWhatReadsIt) {
  // A closing comment without its opening makes the metadata faulty even though the HDL is intact,
  // so the refusals below come from the metadata alone.
  Machine m(kSv + "/* @vorlen.end nothing */\n", Language::sv);
  EXPECT_EQ(error_of(m.prepare(m.edit("create", "IDLE", "WAIT"))),
            "Correct the diagram metadata before adding a transition.");
  EXPECT_EQ(error_of(m.prepare(m.edit("reconnect", "WAIT", "RUN", m.edge("IDLE", "RUN")))),
            "Correct the diagram metadata before reconnecting a transition.");
  // A new destination only replaces the value.
  EXPECT_EQ(error_of(m.prepare(m.edit("reconnect", "IDLE", "DONE", m.edge("IDLE", "RUN")))),
            "edits: 1");
}

TEST(FsmEditHelpers, AfterLineComment) {
  struct Case {
    std::string text;
    std::uint64_t position;
    Language language;
    std::uint64_t expected;
  };
  // The result is the end of the comment, before its line break: in the first row the comment
  // covers 3 to 7, so 7 is returned, and with a carriage return the result stops in front of that
  // too. The position comes back unchanged when code or a line break stands in between, when the
  // comment is a block comment or is not one in that language, and when it lies beyond the text.
  const Case cases[] = {
      {"x; // c\ny", 2, Language::sv, 7},
      {"x;   // c\r\ny", 2, Language::sv, 9},
      {"x; // c", 2, Language::sv, 7},
      {"x; /* c */\ny", 2, Language::sv, 2},
      {"x; -- c\ny", 2, Language::sv, 2},
      {"x; -- c\ny", 2, Language::vhdl, 7},
      {"x; y; // c\n", 2, Language::sv, 2},
      {"x;\n// c\n", 2, Language::sv, 2},
      {"x;", 2, Language::sv, 2},
      {"x;", 9, Language::sv, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_line_comment(c.text, c.position, c.language), c.expected) << c.text;
}

TEST(FsmEditHelpers, GuardedStatement) {
  using Guards = std::vector<std::string>;
  struct Case {
    Guards guards, outer;
    Language language;
    std::string expected;
  };
  // The outer guards must be the leading part of the full list and are dropped, because the new
  // place already stands under them. From rst, go and "a | b" with rst outside, "(go) && (a | b)"
  // remains. Each guard has its own parentheses so that its operators cannot regroup with the
  // joining one. With nothing left the statement is returned bare, and a list that does not start
  // with the outer guards is refused.
  const Case cases[] = {
      {{"rst", "go"}, {"rst"}, Language::sv, "if ((go)) s = A;"},
      {{"rst", "go", "a | b"}, {"rst"}, Language::sv, "if ((go) && (a | b)) s = A;"},
      {{"go", "b = '1'"}, {}, Language::vhdl, "if (go) and (b = '1') then s = A; end if;"},
      {{"rst"}, {"rst"}, Language::sv, "s = A;"},
      {{}, {}, Language::vhdl, "s = A;"},
      {{"go"}, {"rst"}, Language::sv,
       "The transition guard scope changed. Select the transition again."},
      {{}, {"rst"}, Language::vhdl,
       "The transition guard scope changed. Select the transition again."},
  };
  for (const Case& c : cases) {
    auto out = guarded_statement(c.guards, c.outer, c.language, "s = A;");
    EXPECT_EQ(out.ok() ? out.value() : out.error(), c.expected);
  }
}

TEST(FsmEditHelpers, CaseEnd) {
  // The inner case sits inside a branch of the outer one, so the search has to count levels. From
  // "1:" it enters the casez, passes its endcase and stops at the second; from "2:" the first
  // endcase is already the right one. In VHDL the word "case" after "end" must not open another
  // level.
  const std::string sv = "case (a) 1: casez (b) 2: x = 1; endcase default: y = 0; endcase z = 1;";
  const std::string vhdl =
      "case a is when x => case b is when y => null; end case; when others => null; end case; q <= 1;";
  struct Case {
    const std::string& text;
    Language language;
    std::string_view from;  // the position: the first occurrence of this piece
    std::string_view end;   // the piece the result starts, or empty for none
  };
  const Case cases[] = {
      {sv, Language::sv, "1:", "endcase z"},
      {sv, Language::sv, "2:", "endcase default"},
      {sv, Language::sv, "z =", ""},
      {vhdl, Language::vhdl, "when x", "end case; q"},
      {vhdl, Language::vhdl, "when y", "end case; when"},
      {vhdl, Language::vhdl, "q <=", ""},
  };
  for (const Case& c : cases) {
    const lexer::TokenList tokens = lexer::lex(c.text, c.language);
    // The function is given tokens without spaces and comments, so that neighbours such as "end"
    // and "case" are adjacent in the list.
    std::vector<lexer::Token> significant;
    for (const lexer::Token& t : tokens.tokens())
      if (t.kind != lexer::Kind::space && t.kind != lexer::Kind::comment) significant.push_back(t);
    const auto end = state_edit::case_end(significant, c.text.find(c.from), c.language);
    // An empty piece needs its own check, because searching for an empty string succeeds at
    // position 0 and would look like a real result.
    if (c.end.empty())
      EXPECT_FALSE(end.has_value()) << c.from;
    else
      EXPECT_EQ(end, c.text.find(c.end)) << c.from;
  }
}

// A body span that cuts a character in two is refused like one outside the text.
TEST(FsmEditHelpers, AppendBranchNeedsAWholeBody) {
  const std::string text = "case (s) A: n = B; /* \xC3\xA9 */ endcase";
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  model::CaseBranch branch;
  // The accented letter takes two bytes in UTF-8, at 22 and 23, so this offset of 23 points
  // between them. The spans below use it first as an end and then as a start; the other two are
  // reversed and one byte too long.
  const std::uint64_t inside_e = text.find('\xC3') + 1;
  for (const source::Span body : {source::Span{12, inside_e}, source::Span{inside_e, inside_e + 2},
                                  source::Span{18, 12}, source::Span{12, text.size() + 1}}) {
    branch.body_span = body;
    auto out = append_branch(text, tokens, branch, "n = C;", Language::sv);
    EXPECT_EQ(error_of(out), "The case branch moved.") << body.start << " " << body.end;
  }
  // Bytes 12 to 18 are exactly "n = B;". The same call now succeeds, with one edit before and one
  // after the single statement, which shows that the refusals above were due to the spans.
  branch.body_span = {12, 18};
  EXPECT_EQ(error_of(append_branch(text, tokens, branch, "n = C;", Language::sv)), "edits: 2");
}

}  // namespace
}  // namespace hdl_engine::fsm::edit
