// New states, interrupt signals and interrupt transitions: the edits prepared for small
// machines of both languages, the sentences of refused edits, and the whole round through
// the workspace, whose next derivation shows what was added.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/fsm/additions.hpp"
#include "engine/fsm/edit_prepare.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::fsm {
namespace {

using lexer::Language;

// The text after the prepared edits, or the sentence. The edit names the first machine.
std::string prepared(const std::string& text, Language language, edit::Edit e) {
  // The spans of the views and of the prepared edits are offsets into this text, so the document
  // is built from the very string that is edited below.
  Document document = Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  for (const model::Graphic& view : document.views())
    if (view.fsm) {
      // The span and state variable of the first machine address the edit, which is why the table
      // rows leave them out. A state that the caller has already set is kept.
      e.graphic_span = view.span;
      if (e.state.empty()) e.state = view.fsm->state;
      break;
    }
  auto edits = edit::prepare(text, document.tokens(), document.resolved_syntax(),
                             document.views(), language, e);
  // A refusal comes back through the same return value as edited text, so one table can mix both
  // outcomes and check them with one string search.
  if (!edits.ok()) return edits.error();
  std::string out = text;
  // Applied from the last edit to the first, so a replacement does not move the offsets still to
  // be used. A new state changes both the enumeration and the later case: growing the enumeration
  // first would shift the place of the branch. This needs the edits in ascending order of
  // position.
  for (auto it = edits.value().rbegin(); it != edits.value().rend(); ++it)
    out.replace(it->span.start, it->span.end - it->span.start, it->text);
  return out;
}

// Builds the request for a new state or interrupt. The defaults, identity n1 at (1, 2), are what
// the expected records show as "id":"n1", "x":1.0 and "y":2.0. Passing std::nullopt for a field
// leaves it out, which is how the rows reach the sentences for missing input.
edit::Edit adding(const char* action, std::optional<std::string> name,
                  std::optional<std::string> id = "n1",
                  std::optional<std::pair<double, double>> at = std::pair{1.0, 2.0}) {
  edit::Edit e;
  e.action = action;
  e.name = std::move(name);
  e.id = std::move(id);
  e.position = at;
  return e;
}

// Builds a machine with a single clocked process. The arguments are pasted in unchanged: an empty
// type leaves the enumeration without a base, states may carry explicit values such as "A = 0, B",
// and cases must be whole lines ending in a line break. The busy output is there for the row whose
// branch also assigns an output.
std::string sv(const std::string& type, const std::string& states, const std::string& cases) {
  return "module m(input logic clk, output logic busy);\n  typedef enum " + type + " {" +
         states + "} st_t;\n  st_t state;\n  always_ff @(posedge clk)\n    case (state)\n" +
         cases + "    endcase\nendmodule\n";
}

// Covers A and B even where a row declares C and D too, so the expected new branch follows B
// directly.
const std::string kSvCases = "      A: state <= B;\n      B: state <= A;\n";

// A machine in two processes: the clocked one copies next_state into state, the other picks
// next_state in the case. New transitions are therefore expected to assign next_state. Both
// signals share one declaration, and the port go doubles as a name already taken and as the anchor
// where with_interrupt adds its port.
const std::string kVhdl =
    "entity m is port (clk : in bit; go : in bit); end m;\narchitecture rtl of m is\n"
    "  type st is (a, b);\n  signal state, next_state : st;\nbegin\n"
    "  process (clk) begin\n    if rising_edge(clk) then state <= next_state; end if;\n"
    "  end process;\n  process (state, go) begin\n    next_state <= state;\n"
    "    case state is\n      when a => next_state <= b;\n      when b => next_state <= a;\n"
    "    end case;\n  end process;\nend rtl;\n";

// One table row. The edit is still without a machine here; prepared fills that in on its own copy,
// so the row stays unchanged.
struct Case {
  // Just the pointer is kept, so the characters must outlive the table. String literals do,
  // including the keywords that the loops further down reuse as row names.
  const char* name;
  std::string text;
  Language language;
  edit::Edit edit;
  std::string expected;  // the sentence, or a piece of the edited text
};

// Runs each row and looks for the expected piece anywhere in the result. A mismatch is recorded
// without stopping the loop, so one run reports all failing rows, each with its name and the full
// output.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = prepared(c.text, c.language, c.edit);
    if (out.find(c.expected) == std::string::npos) ADD_FAILURE() << out;
  }
}

// The width rows follow from the count after the addition: four literals become five and need
// three bits, [2:0]; three become four and still fit [1:0]; two in a one-bit base become three and
// need [1:0]. Escaped SystemVerilog names end at white space, hence the blank before a comma,
// colon or semicolon. Letter case separates names in SystemVerilog but not in VHDL, so "A" clashes
// with a there, while "a" is accepted beside A here.
TEST(FsmAdditions, NewState) {
  // Infinity is a position that is present but unusable, so its sentence differs from the one for
  // a position left out.
  const double inf = std::numeric_limits<double>::infinity();
  expect_cases({
      {"four literals widen [1:0]", sv("logic [1:0]", "A, B, C, D", kSvCases), Language::sv,
       adding("state", " E "),
       "typedef enum logic [2:0] {A, B, C, D, /* @vorlen.begin {\"id\":\"n1\",\"target\":"
       "\"state\",\"version\":1,\"views\":{\"fsm:state\":{\"x\":1.0,\"y\":2.0}}} */E"
       "/* @vorlen.end n1 */} st_t;"},
      {"the branch stays in the new state", sv("logic [1:0]", "A, B, C, D", kSvCases),
       Language::sv, adding("state", "E"), "      B: state <= A;\n      E: state <= E;\n    endcase"},
      {"three literals keep [1:0]", sv("logic [1:0]", "A, B, C", kSvCases), Language::sv,
       adding("state", "E"), "typedef enum logic [1:0] {A, B, C,"},
      {"a one-bit base gets a range", sv("logic", "A, B", kSvCases), Language::sv,
       adding("state", "E"), "typedef enum logic [1:0] {A, B,"},
      {"an escaped name: a blank before the label's colon", sv("", "A, B", kSvCases),
       Language::sv, adding("state", "\\e+1"), "*/\\e+1 /* @vorlen.end n1 */"},
      {"an escaped label", sv("", "A, B", kSvCases), Language::sv, adding("state", "\\e+1"),
       "\\e+1 : state <= \\e+1 ;"},
      {"after an escaped literal",
       sv("", "A, \\b+1 ", "      A: state <= \\b+1 ;\n      \\b+1 : state <= A;\n"), Language::sv,
       adding("state", "E"), "{A, \\b+1 , /* @vorlen.begin"},
      {"the next state, not an output", sv("", "A, B",
                                           "      A: begin busy <= 0; state <= B; end\n"
                                           "      B: state <= A;\n"),
       Language::sv, adding("state", "E"), "E: state <= E;"},
      {"VHDL: the enumeration and the branch", kVhdl, Language::vhdl, adding("state", "c"),
       "type st is (a, b, -- @vorlen.begin {\"id\":\"n1\",\"target\":\"state\",\"version\":1,"
       "\"views\":{\"fsm:state\":{\"x\":1.0,\"y\":2.0}}}\nc\n-- @vorlen.end n1\n);"},
      {"VHDL: the branch before others",
       "entity m is port (clk : in bit); end m;\narchitecture rtl of m is\n"
       "  type st is (a, b);\n  signal state : st;\nbegin\n  process (clk) begin\n"
       "    if rising_edge(clk) then\n      case state is\n        when a => state <= b;\n"
       "        when b => state <= a;\n        when others => state <= a;\n      end case;\n"
       "    end if;\n  end process;\n"
       "end rtl;\n",
       Language::vhdl, adding("state", "c"),
       "        when b => state <= a;\n        when c => state <= c;\n        when others => state <= a;"},
      {"a VHDL name in other letters", kVhdl, Language::vhdl, adding("state", "A"),
       "A declaration already uses this state name."},
      {"a SystemVerilog name in other letters", sv("", "A, B", kSvCases), Language::sv,
       adding("state", "a"), "a: state <= a;"},
      {"no name", kVhdl, Language::vhdl, adding("state", std::nullopt), "Enter a state name."},
      {"two words", kVhdl, Language::vhdl, adding("state", "c d"),
       "Enter one valid HDL state identifier."},
      {"an explicit value", sv("logic [1:0]", "A = 0, B", kSvCases), Language::sv,
       adding("state", "E"), "Explicit state encodings need an encoding value before adding a state."},
      {"no identity", kVhdl, Language::vhdl, adding("state", "c", std::nullopt),
       "A state identity is required."},
      {"a bad identity", kVhdl, Language::vhdl, adding("state", "c", "a b"),
       "The state identity is invalid."},
      {"no place", kVhdl, Language::vhdl, adding("state", "c", "n1", std::nullopt),
       "Choose a location for the state."},
      {"an infinite coordinate", kVhdl, Language::vhdl,
       adding("state", "c", "n1", std::pair{inf, 0.0}), "The state position is invalid."},
      {"an identity held by an orphan data record", kVhdl + "-- @vorlen.data\n-- n1 = state(1,2)\n-- @vorlen.enddata\n",
       Language::vhdl, adding("state", "c"),
       "The state metadata is invalid or its identity is already used."},
  });
}

// CASE in capitals is a placeholder, not a keyword, since SystemVerilog keywords are lower case;
// sv_interrupt swaps in the real one. The default next = state stands before the case, and B and
// ISR share a branch, so the rows also show that both survive the edit unchanged.
const std::string kSvInterrupt =
    "module m(input logic clk, go);\n  typedef enum logic [1:0] {A, B, ISR} st_t;\n"
    "  st_t state, next;\n  always_ff @(posedge clk) state <= next;\n"
    "  always_comb begin\n    next = state;\n    CASE (state)\n      A: if (go) next = B;\n"
    "      B, ISR: next = A;\n    endcase\n  end\nendmodule\n";

// The keyword may be more than one word, as in "unique case". The search respects letter case, so
// it finds the placeholder and not endcase.
std::string sv_interrupt(const std::string& keyword) {
  std::string text = kSvInterrupt;
  text.replace(text.find("CASE"), 4, keyword);
  return text;
}

// The new signal has to be declared where the language allows it: in VHDL before the declaration
// that holds the state signal, in SystemVerilog right after the module header. In the last row the
// state is a port, so there is no such signal declaration to stand before and the edit is refused.
// The expected texts also fix the order of the record's keys and the 36 by 36 size.
TEST(FsmAdditions, InterruptSignal) {
  // For an interrupt, a coordinate that is not a number gets the sentence that asks for a
  // location.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_cases({
      {"VHDL: before the signal of state and next state", kVhdl, Language::vhdl,
       adding("interrupt", "irq"),
       "  type st is (a, b);\n  signal\n-- @vorlen.begin {\"id\":\"n1\",\"interrupt\":"
       "{\"machine\":\"state\"},\"target\":\"signal\",\"version\":1,\"views\":{\"fsm:state\":"
       "{\"height\":36,\"width\":36,\"x\":1.0,\"y\":2.0}}}\nirq\n-- @vorlen.end n1\n"
       ": boolean := false;\n    signal state, next_state : st;"},
      {"SystemVerilog: after the header", sv_interrupt("case"), Language::sv,
       adding("interrupt", "irq"),
       "module m(input logic clk, go);\nlogic /* @vorlen.begin {\"id\":\"n1\",\"interrupt\":"
       "{\"machine\":\"state\"},\"target\":\"signal\",\"version\":1,\"views\":{\"fsm:state\":"
       "{\"height\":36,\"width\":36,\"x\":1.0,\"y\":2.0}}} */\nirq\n/* @vorlen.end n1 */ = "
       "1'b0;\n\n  typedef"},
      {"a VHDL port in other letters", kVhdl, Language::vhdl, adding("interrupt", "GO"),
       "A signal already uses this interrupt name."},
      {"a signal", sv_interrupt("case"), Language::sv, adding("interrupt", "next"),
       "A signal already uses this interrupt name."},
      {"no name", kVhdl, Language::vhdl, adding("interrupt", std::nullopt),
       "Enter an interrupt signal name."},
      {"no identity", kVhdl, Language::vhdl, adding("interrupt", "irq", std::nullopt),
       "The interrupt identity is invalid."},
      {"a NaN coordinate", kVhdl, Language::vhdl,
       adding("interrupt", "irq", "n1", std::pair{1.0, nan}), "Choose a location for the interrupt."},
      {"two words", kVhdl, Language::vhdl, adding("interrupt", "a b"),
       "Enter one HDL interrupt identifier."},
      {"an identity held by an annotation",
       sv_interrupt("case") + "/* @vorlen.begin {\"id\":\"n1\",\"target\":\"signal\",\"version\":1,"
                              "\"views\":{}} */ /* @vorlen.end n1 */\n",
       Language::sv, adding("interrupt", "irq"),
       "The interrupt metadata is invalid or its identity is already used."},
      {"an identity held by an orphan data record",
       sv_interrupt("case") + "/* @vorlen.data\nn1 = signal(1,2)\n*/\n", Language::sv,
       adding("interrupt", "irq"),
       "The interrupt metadata is invalid or its identity is already used."},
      {"a state port", "entity m is port (clk : in bit; state : inout bit); end m;\n"
                       "architecture rtl of m is\n  constant a : bit := '0';\n"
                       "  constant b : bit := '1';\nbegin\n  process (clk) begin\n"
                       "    if rising_edge(clk) then\n      case state is\n"
                       "        when a => state <= b;\n        when b => state <= a;\n"
                       "      end case;\n    end if;\n  end process;\nend rtl;\n",
       Language::vhdl, adding("interrupt", "irq"),
       "Declare the state signal before adding an interrupt."},
  });
}

// An escaped state variable may hold "*/": the record in the SystemVerilog comment escapes it.
TEST(FsmAdditions, InterruptRecordCannotCloseItsComment) {
  const std::string text =
      "module m(input logic clk, go);\n  typedef enum logic [1:0] {A, B} st_t;\n"
      "  st_t \\st*/x ;\n  always_ff @(posedge clk)\n    case (\\st*/x )\n"
      "      A: if (go) \\st*/x <= B;\n      B: \\st*/x <= A;\n    endcase\nendmodule\n";
  const std::string out = prepared(text, Language::sv, adding("interrupt", "irq"));
  const std::size_t begin = out.find("/* @vorlen.begin");
  ASSERT_NE(begin, std::string::npos) << out;
  // The first "*/" after the record's start is the comment's own end.
  EXPECT_EQ(out.substr(out.find("*/", begin), 6), "*/\nirq") << out;
  EXPECT_NE(out.find("\"machine\":\"\\\\st*\\u002fx\""), std::string::npos) << out;
}

// The source is the word interrupt, a colon and the identity from the annotation, here the i1 that
// with_interrupt writes. The target is the plain state name.
edit::Edit connecting(const std::string& to) {
  edit::Edit e;
  e.action = "create";
  e.from = "interrupt:i1";
  e.to = to;
  return e;
}

// Machines with an interrupt port ready to connect.
std::string with_interrupt(const std::string& text, bool vhdl) {
  // The port is added by replacing a fixed piece of the header with itself plus the annotated irq.
  // The text must contain that piece, otherwise the replacement throws std::out_of_range; kVhdl
  // and the sv_interrupt texts have it, the texts built by sv do not.
  std::string out = text;
  if (vhdl) {
    // A VHDL line comment runs to the end of its line, so irq stands on a line of its own between
    // the two marks. The port is boolean, which lets the expected "if irq then" use it directly as
    // a condition.
    const std::string at = "go : in bit";
    out.replace(out.find(at), at.size(),
                "go : in bit;\n-- @vorlen.begin {\"id\":\"i1\",\"interrupt\":{\"machine\":"
                "\"state\"},\"target\":\"signal\",\"version\":1,\"views\":{}}\nirq\n"
                "-- @vorlen.end i1\n: in boolean");
  } else {
    // Block comments let the marks and the name share one line here.
    const std::string at = "input logic clk, go";
    out.replace(out.find(at), at.size(),
                "input logic clk, go, input logic /* @vorlen.begin {\"id\":\"i1\",\"interrupt\":"
                "{\"machine\":\"state\"},\"target\":\"signal\",\"version\":1,\"views\":{}} */ irq "
                "/* @vorlen.end i1 */");
  }
  return out;
}

// The interrupt's if has to follow the case, because the last assignment in a process wins. With
// state A and both go and irq set, the case picks B and the if then replaces it with ISR. In
// SystemVerilog the two are wrapped in a begin and end block, opened after the default assignment.
TEST(FsmAdditions, InterruptTransition) {
  std::vector<Case> cases = {
      {"VHDL: right after the case", with_interrupt(kVhdl, true), Language::vhdl,
       connecting("b"), "    end case;\nif irq then next_state <= b; end if;\n\n  end process;"},
  };
  // All three keywords close with endcase, so the expected text differs only in its opening word.
  for (const char* keyword : {"case", "casez", "casex"})
    cases.push_back({keyword, with_interrupt(sv_interrupt(keyword), false), Language::sv,
                     connecting("ISR"),
                     "    next = state;\n    begin\n" + std::string(keyword) +
                         " (state)\n      A: if (go) next = B;\n      B, ISR: next = A;\n"
                         "    endcase\nif (irq) next = ISR;\nend\n  end"});
  // A qualified case keeps its qualifier inside the new block, which stays valid SystemVerilog.
  for (const char* qualifier : {"unique", "unique0", "priority"})
    cases.push_back({qualifier, with_interrupt(sv_interrupt(std::string(qualifier) + " case"), false),
                     Language::sv, connecting("ISR"),
                     "    next = state;\n    begin\n" + std::string(qualifier) +
                         " case (state)\n      A: if (go) next = B;\n      B, ISR: next = A;\n"
                         "    endcase\nif (irq) next = ISR;\nend\n  end"});
  expect_cases(cases);
}

// The first next-state assignment of the state case stands outside any branch.
TEST(FsmAdditions, InterruptWithoutCaseScope) {
  // Calls interrupts::append directly with a region built by hand, while the tokens come from the
  // real text. The placeholder CASE is left in place, so the text has no case keyword either.
  Document document = Document::create(kSvInterrupt, Language::sv);
  ASSERT_TRUE(document.finish().ok());
  model::Graphic view;
  view.fsm.emplace();
  view.fsm->state = "state";
  view.fsm->next_state = "next";
  model::Region region;
  region.span = {0, kSvInterrupt.size()};
  model::Assignment a;
  a.target = "next";
  a.op = "=";
  a.value = "A";
  // Selector and target match the machine's state and next state, so the assignment belongs to the
  // state case, yet no branch is given for it.
  a.case_selector = "state";
  region.assignments.push_back(a);
  model::ViewNode irq;
  irq.label = "irq";
  const auto out = interrupts::append(kSvInterrupt, document.tokens(), region, view, irq, "A",
                                      Language::sv);
  // The error is read only after the result is known to be a refusal.
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "The case scope is unavailable.");
  // All other arguments stay the same, so the different sentence comes from the missing machine
  // alone.
  view.fsm.reset();
  EXPECT_EQ(interrupts::append(kSvInterrupt, document.tokens(), region, view, irq, "A",
                               Language::sv)
                .error(),
            "Choose a state machine.");
}

// Through the workspace: prepared, applied with "edit" (compacted on the way), derived again.
class Session {
 public:
  // Opens the text in the workspace; the later requests refer to it as document "d".
  Session(const std::string& text, Language language) {
    call(json::parse(hdl_test::open_request(text, language)).value());
  }

  // Sends a request as JSON text and unwraps "result". A failure is recorded with ADD_FAILURE,
  // because the fatal ASSERT macros cannot be used in a function that returns a value, and an
  // empty object is returned in its place.
  json::Value call(const json::Value& request) {
    auto reply = json::parse(workspace_.dispatch(json::to_string(request)));
    EXPECT_TRUE(reply.ok());
    const json::Value* result = reply.ok() ? reply.value().find("result") : nullptr;
    if (!result) {
      ADD_FAILURE() << (reply.ok() ? json::to_string(reply.value()) : "no reply");
      return json::Value::object();
    }
    // Returned by value, since result points into reply, which ends with this call.
    return *result;
  }

  json::Value analyze() {
    json::Value request = json::Value::object();
    request.set("op", "analyze");
    request.set("document", "d");
    const json::Value snapshot = call(request);
    // Kept for the next "fsm" request, which has to name the revision its spans were taken from.
    revision_ = snapshot.find("revision")->as_u64();
    return snapshot;
  }

  // The first machine view of the last snapshot.
  json::Value machine() {
    // Analyzes afresh on each call, so the view and revision_ come from the same snapshot.
    const json::Value snapshot = analyze();
    for (const json::Value& view : snapshot.find("views")->as_array())
      if (view.find("kind")->as_string() == "fsm") return view;
    ADD_FAILURE() << "no machine";
    return json::Value::object();
  }

  // One full round: derive, prepare, apply. An applied edit changes the text and with it the
  // spans, so the machine is looked up again before each edit instead of being reused.
  void edit(json::Value fsm) {
    const json::Value view = machine();
    fsm.set("graphic_span", *view.find("span"));
    fsm.set("state", *view.find("fsm")->find("state"));
    json::Value request = json::Value::object();
    request.set("op", "fsm");
    request.set("document", "d");
    // Set by the machine() call above, so that call must come before the request is built.
    request.set("revision", revision_);
    request.set("fsm", std::move(fsm));
    const json::Value prepared = call(request);
    // An empty list would leave the document as it was. The assertion leaves this method only; the
    // test that called it carries on.
    ASSERT_FALSE(prepared.find("edits")->as_array().empty());
    hdl_test::apply_prepared(workspace_, prepared);
  }

 private:
  // Holds the open document between calls, so the edits of one session build on each other.
  Workspace workspace_;
  std::uint64_t revision_ = 0;
};

// A node as "id kind label x,y"; an edge as "from->to".
std::vector<std::string> drawn(const json::Value& view) {
  // Nodes come first, then edges. Coordinates go through the JSON writer, so the compared lines
  // depend on its number format, such as 20.0 and not 20.
  std::vector<std::string> out;
  for (const json::Value& node : view.find("nodes")->as_array()) {
    std::string line = node.find("id")->as_string() + " " + node.find("kind")->as_string() +
                       " " + node.find("label")->as_string();
    // Optional: a node without a stored place gets a line that ends after its label.
    if (const json::Value* p = node.find("presentation"))
      line += " " + json::to_string(*p->find("x")) + "," + json::to_string(*p->find("y"));
    out.push_back(line);
  }
  for (const json::Value& edge : view.find("edges")->as_array())
    out.push_back(edge.find("from")->as_string() + "->" + edge.find("to")->as_string());
  return out;
}

// The order of the three edits matters: the connection names halt as its target and i1 as its
// source, so both must already be in the document. A new session per language keeps the two rounds
// apart.
TEST(FsmAdditions, RoundThroughTheWorkspace) {
  for (const Language language : {Language::sv, Language::vhdl}) {
    SCOPED_TRACE(language == Language::sv ? "sv" : "vhdl");
    const bool vhdl = language == Language::vhdl;
    Session session(vhdl ? kVhdl : sv_interrupt("case"), language);
    // The identity s_halt differs from the name on purpose of the check below: the state's node is
    // expected under its name halt, while the interrupt's node is expected under its identity i1.
    json::Value state = json::parse(R"({"action":"state","name":"halt","id":"s_halt",)"
                                    R"("position":[10.26,20.04]})").value();
    session.edit(std::move(state));
    json::Value irq = json::parse(R"({"action":"interrupt","name":"irq","id":"i1",)"
                                  R"("position":[5.55,6]})").value();
    session.edit(std::move(irq));
    json::Value connect = json::parse(R"({"action":"create","from":"interrupt:i1"})").value();
    connect.set("to", "halt");
    session.edit(std::move(connect));
    const std::vector<std::string> lines = drawn(session.machine());
    // Compares whole lines, so identity, kind, label and place must all match at once.
    const auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Places come back with one decimal: 10.26 becomes 10.3 and 20.04 becomes 20.0. Likewise 5.55
    // becomes 5.6, and the whole number 6 becomes 6.0.
    EXPECT_TRUE(has("halt state halt 10.3,20.0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("interrupt:i1 interrupt irq 5.6,6.0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("interrupt:i1->halt")) << ::testing::PrintToString(lines);
    // No edit asked for this edge. It comes from the branch added with the new state, which
    // assigns halt to itself.
    EXPECT_TRUE(has("halt->halt")) << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace hdl_engine::fsm
