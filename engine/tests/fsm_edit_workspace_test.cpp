// State-machine edits end to end: "fsm" prepares, "edit" applies, "analyze" shows the changed
// machine; preparing never changes the document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_edit_fixtures.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

const std::string& kSv = hdl_test::kFsmEditSv;
const std::string& kVhdl = hdl_test::kFsmEditVhdl;
// The two-process record style: the case is over the variable copy of the register record,
// and the machine is the record's state.
const std::string kVhdlCopy = R"(library ieee;
use ieee.std_logic_1164.all;

entity rec_fsm is
  port (clk, rst, go : in std_logic; busy : out std_logic);
end entity;

architecture rtl of rec_fsm is
  type state_t is (idle, run, hold, done);
  type reg_t is record
    state : state_t;
    busy  : std_logic;
  end record;
  signal r, rin : reg_t;
begin
  comb : process (r, go)
    variable v : reg_t;
  begin
    v := r;
    case v.state is
      when idle =>
        if go = '1' then
          v.state := run;
        end if;
      when run =>
        v.busy := '1';
        v.state := hold;
      when hold =>
        v.state := done;
      when done =>
        v.busy := '0';
        v.state := idle;
    end case;
    rin <= v;
  end process;

  regs : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        r.state <= idle;
      else
        r <= rin;
      end if;
    end if;
  end process;
  busy <= r.busy;
end architecture;
)";

// Holds one workspace with a single document open, which the requests address as "d". The helpers
// send JSON text through dispatch and read the JSON that comes back, and the analysis, revision
// and text are asked for anew on each call, so a helper called after an edit sees the edited
// document.
class Session {
 public:
  Session(const std::string& text, Language language) {
    workspace_.dispatch(hdl_test::open_request(text, language));
  }

  json::Value reply(const std::string& request) {
    return json::parse(workspace_.dispatch(request)).value();
  }

  // find points into the parsed reply, a temporary that dies at the end of this statement, so the
  // result is copied out and returned by value.
  json::Value analyze() { return *reply(R"({"op":"analyze","document":"d"})").find("result"); }

  // Returns a reference into the snapshot it is given, so callers keep that snapshot in a named
  // local for as long as they use the view. The first view with an "fsm" entry wins. When there is
  // none, the test is marked failed and the snapshot itself is returned, because the function must
  // still return a valid reference.
  const json::Value& machine(const json::Value& snapshot) {
    for (const json::Value& view : snapshot.find("views")->as_array())
      if (view.find("fsm")) return view;
    ADD_FAILURE() << "no machine";
    return snapshot;
  }

  // The machine's edges as "from->to", with their layouts when they have one.
  std::vector<std::string> edges() {
    const json::Value snapshot = analyze();
    std::vector<std::string> out;
    for (const json::Value& edge : machine(snapshot).find("edges")->as_array()) {
      // An edge without a layout reads "IDLE->RUN"; one with a layout has its JSON appended after
      // a space, as in DONE->RUN {"label":{"x":1.0,"y":2.0}}. A lookup for the bare name therefore
      // doesn't match an edge that carries a layout.
      std::string line = edge.find("from")->as_string() + "->" + edge.find("to")->as_string();
      if (const json::Value* layout = edge.find("presentation")) line += " " + json::to_string(*layout);
      out.push_back(line);
    }
    return out;
  }

  // Collects the messages of warnings alone; diagnostics of another severity are passed over, so
  // an empty list doesn't mean there were no diagnostics.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    const json::Value snapshot = analyze();
    for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
      if (d.find("severity")->as_string() == "warning") out.push_back(d.find("message")->as_string());
    return out;
  }

  // The reply to an "fsm" request for the machine, which must leave the document as it was.
  json::Value fsm(const std::string& action, const std::string& from, const std::string& to,
                  const std::string& edge_from = {}, const std::string& edge_to = {}) {
    const json::Value snapshot = analyze();
    const json::Value& view = machine(snapshot);
    json::Value edit = json::Value::object();
    edit.set("action", action);
    // The span and state are copied from the analysis just made, so the request names the machine
    // exactly as the workspace reported it.
    edit.set("graphic_span", *view.find("span"));
    edit.set("state", *view.find("fsm")->find("state"));
    edit.set("from", from);
    edit.set("to", to);
    // An existing edge is named by its span, not by its ends. With edge_from and edge_to left at
    // their empty defaults no named edge matches, and the request goes out without "edge_span", as
    // a plain "create" needs.
    for (const json::Value& edge : view.find("edges")->as_array())
      if (edge.find("from")->as_string() == edge_from && edge.find("to")->as_string() == edge_to)
        edit.set("edge_span", *edge.find("span"));
    json::Value request = json::Value::object();
    request.set("op", "fsm");
    request.set("document", "d");
    request.set("revision", revision());
    request.set("fsm", edit);
    // Revision and text are taken before the request is sent and compared after it. The check runs
    // for refused requests too, since the answer's "ok" is not looked at here.
    const std::uint64_t before = revision();
    const std::string text = source();
    json::Value answer = reply(json::to_string(request));
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(source(), text);
    return answer;
  }

  // Applies the edits of an "fsm" reply through "edit".
  void apply(const json::Value& answer) {
    // A failed ASSERT returns from this function only, and needs it to return void; the calling
    // test carries on with its next statement.
    ASSERT_TRUE(answer.find("ok")->as_bool()) << json::to_string(answer);
    EXPECT_TRUE(hdl_test::apply_prepared(workspace_, *answer.find("result")));
  }

  std::uint64_t revision() {
    return reply(R"({"op":"source","document":"d"})").find("result")->find("revision")->as_u64();
  }
  std::string source() {
    return reply(R"({"op":"source","document":"d"})").find("result")->find("text")->as_string();
  }

 private:
  Workspace workspace_;
};

bool has(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& line : list)
    if (line == item) return true;
  return false;
}

// The record copy's machine beside an output case over the register record itself: edits
// belong to the case the machine is read from.
std::string with_output_case(std::string text) {
  const std::string run = "      when run =>\n        v.busy := '1';\n        v.state := hold;\n";
  // The search text must match kVhdlCopy to the space: if it is not found, find gives npos and
  // replace throws std::out_of_range. Making the move to hold depend on go leaves run a path with
  // no transition, which the added run->idle needs, as a state that already leaves unconditionally
  // is refused another.
  text.replace(text.find(run), run.size(),
               "      when run =>\n        v.busy := '1';\n        if go = '0' then\n"
               "          v.state := hold;\n        end if;\n");
  const std::string feed = "    rin <= v;\n";
  // The second case goes inside the same process, after the first one and before rin takes v. It
  // chooses on r.state where the first chooses on v.state, and it assigns only v.busy, so it adds
  // no transitions.
  text.insert(text.find(feed),
              "    case r.state is\n      when run =>\n        v.busy := '1';\n"
              "      when others =>\n        v.busy := '0';\n    end case;\n");
  return text;
}
// Must stay below kVhdlCopy: within one source file these strings are initialized in the order
// they are defined.
const std::string kVhdlCopyOutput = with_output_case(kVhdlCopy);

TEST(FsmEditWorkspace, CreateAndMoveEachEnd) {
  struct Case {
    const char* name;
    Language language;
    const std::string& text;
    std::string action, from, to, edge_from, edge_to;
    std::string gained, lost;
  };
  const Case cases[] = {
      // A new transition leaves the source state's others as they were (IDLE->RUN stays).
      {"create", Language::sv, kSv, "create", "IDLE", "WAIT", "", "", "IDLE->WAIT", ""},
      {"create into begin-end", Language::sv, kSv, "create", "RUN", "WAIT", "", "", "RUN->WAIT", ""},
      {"new destination", Language::sv, kSv, "reconnect", "IDLE", "DONE", "IDLE", "RUN",
       "IDLE->DONE", "IDLE->RUN"},
      {"new source", Language::sv, kSv, "reconnect", "DONE", "RUN", "IDLE", "RUN", "DONE->RUN",
       "IDLE->RUN"},
      {"create", Language::vhdl, kVhdl, "create", "idle", "done", "", "", "idle->done", ""},
      {"new destination", Language::vhdl, kVhdl, "reconnect", "idle", "hold", "idle", "run",
       "idle->hold", "idle->run"},
      {"new source", Language::vhdl, kVhdl, "reconnect", "done", "run", "idle", "run",
       "done->run", "idle->run"},
      {"create over a record copy", Language::vhdl, kVhdlCopy, "create", "idle", "done", "", "",
       "idle->done", ""},
      {"new destination over a record copy", Language::vhdl, kVhdlCopy, "reconnect", "idle",
       "hold", "idle", "run", "idle->hold", "idle->run"},
      {"create over a record copy beside an output case", Language::vhdl, kVhdlCopyOutput,
       "create", "run", "idle", "", "", "run->idle", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.language == Language::vhdl ? " vhdl" : " sv"));
    Session session(c.text, c.language);
    const std::vector<std::string> before = session.edges();
    // The edge must be absent at first, or finding it afterwards would prove nothing about the
    // edit.
    ASSERT_FALSE(has(before, c.gained));
    session.apply(session.fsm(c.action, c.from, c.to, c.edge_from, c.edge_to));
    const std::vector<std::string> after = session.edges();
    EXPECT_TRUE(has(after, c.gained)) << c.gained;
    if (!c.lost.empty()) {
      EXPECT_FALSE(has(after, c.lost)) << c.lost;
    }
    // Every edge but the one given up must survive. Reconnecting IDLE->RUN to DONE skips IDLE->RUN
    // here and checks the others; for "create", lost is empty and nothing is skipped.
    for (const std::string& edge : before) {
      if (edge == c.lost) continue;
      EXPECT_TRUE(has(after, edge)) << edge;
    }
    EXPECT_TRUE(session.warnings().empty());
  }
}

TEST(FsmEditWorkspace, AnswersWithoutChangingTheDocument) {
  Session session(kSv, Language::sv);
  // This has to come first: the revision expected below and the later refusal of IDLE->WAIT both
  // depend on it. On the unedited text that same "create" succeeds.
  session.apply(session.fsm("create", "IDLE", "DONE"));  // at revision 1 now
  // Reconnecting an edge to the ends it already has is accepted, with an empty list of edits.
  EXPECT_EQ(json::to_string(session.fsm("reconnect", "IDLE", "RUN", "IDLE", "RUN")),
            R"({"ok":true,"result":{"edits":[],"revision":1}})");
  EXPECT_EQ(json::to_string(session.fsm("state", "", "")),
            R"({"error":"Enter a state name.","ok":false})");
  EXPECT_EQ(json::to_string(session.fsm("interrupt", "", "")),
            R"({"error":"Enter an interrupt signal name.","ok":false})");
  EXPECT_EQ(json::to_string(session.fsm("create", "IDLE", "RUN", "IDLE", "RUN")),
            R"({"error":"A new transition must not replace an existing edge.","ok":false})");
  // IDLE now leaves for DONE when it does not leave for RUN: a further transition needs a
  // condition first.
  EXPECT_EQ(json::to_string(session.fsm("create", "IDLE", "WAIT")),
            R"({"error":"This state already leaves unconditionally. Give that transition a )"
            R"(condition in HDL first.","ok":false})");
  // A prepared edit leaves the document as it was until it is applied.
  EXPECT_TRUE(session.fsm("create", "RUN", "WAIT").find("ok")->as_bool());
}

// The layout a named reference binds follows the transition to its new source state, through
// the compaction of the prepared edits.
TEST(FsmEditWorkspace, MovedTransitionKeepsItsLayout) {
  struct Case {
    Language language;
    const std::string& text;
    std::string from, to, edge_from, edge_to, moved;
  };
  const Case cases[] = {
      {Language::sv, hdl_test::kSvMachine, "DONE", "RUN", "IDLE", "RUN",
       R"(DONE->RUN {"label":{"x":1.0,"y":2.0}})"},
      {Language::vhdl, hdl_test::kVhdlMachine, "run", "run", "idle", "run",
       R"(run->run {"label":{"x":1.0,"y":2.0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved);
    Session session(c.text, c.language);
    // Starting without warnings ties any warning found after the edit to the edit itself.
    ASSERT_TRUE(session.warnings().empty());
    session.apply(session.fsm("reconnect", c.from, c.to, c.edge_from, c.edge_to));
    const std::vector<std::string> edges = session.edges();
    // The match covers name and layout together, so a transition that moved but lost its layout
    // fails here. Wrapping the source in a JSON value prints it escaped on one line.
    EXPECT_TRUE(has(edges, c.moved)) << json::to_string(json::Value(session.source()));
    EXPECT_TRUE(session.warnings().empty());
  }
}

}  // namespace
}  // namespace hdl_engine
