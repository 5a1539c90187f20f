// The project library across changes to a project of several documents: after every step it
// equals the library of a workspace that opens the same texts afresh, in its records and in
// the bytes of every snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/reply.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// The JSON writer adds the quotes and escapes line breaks and quotes, so HDL text can be pasted
// into a hand-written request.
std::string quoted(const std::string& text) { return json::to_string(json::Value(text)); }

std::string open(const std::string& name, const std::string& text, Language language) {
  return R"({"op":"open","document":)" + quoted(name) + R"(,"language":)" +
         (language == Language::sv ? "\"sv\"" : "\"vhdl\"") + R"(,"text":)" + quoted(text) + "}";
}

// The "library" member of a snapshot's text.
std::string library_bytes(const std::string& reply) {
  // The member is cut out of the reply as text, not parsed, so that a comparison sees the exact
  // bytes. This relies on "presentation_markers" following "library" directly: from
  // `"library":[],"presentation_markers":` the result is `[]`.
  const std::string from = "\"library\":", to = ",\"presentation_markers\":";
  const std::size_t start = reply.find(from);
  const std::size_t end = reply.find(to, start);
  if (start == std::string::npos || end == std::string::npos) return "no library in " + reply;
  return reply.substr(start + from.size(), end - start - from.size());
}

// Where each architecture took its entity from, by module name, as the last analysis of the
// document resolved it.
std::string architecture_interfaces(const Document& document) {
  // One entry per architecture, such as "fast:e.vhd ", with "-" in place of the document when no
  // entity was found for it.
  std::string out;
  for (const model::Module& module : document.resolved_syntax().modules)
    if (module.kind == "architecture")
      out += module.name + ":" + (module.interface ? module.interface->document : "-") + " ";
  return out;
}

// Every instance as the last analysis of the document resolved it.
std::string resolved_instances(const Document& document) {
  // Regions without an instance are passed over; the others are written out as JSON, so a
  // difference in any written member shows in the comparison.
  std::string out;
  for (const model::Module& module : document.resolved_syntax().modules)
    for (const model::Region& region : module.regions)
      if (region.instance) out += json::to_string(region.instance->to_value()) + "\n";
  return out;
}

// Every document analysed through both request paths, against a workspace that opens the same
// texts now: the same library records, one version shared by all documents, the same bytes in
// every reply and the same entities for architectures.
void expect_library_as_fresh(Workspace& workspace, const std::string& step) {
  SCOPED_TRACE(step);
  // The reference workspace gets the present texts and languages and none of the history, so
  // whatever an earlier step left behind in the other workspace shows up as a difference.
  Workspace fresh;
  for (const auto& [name, document] : workspace.documents())
    fresh.dispatch(open(name, document.graph().text(), document.language()));
  const ProjectLibrary* shared = nullptr;
  for (const auto& [name, document] : workspace.documents()) {
    SCOPED_TRACE(name);
    const std::string analyze = R"({"op":"analyze","document":)" + quoted(name) + "}";
    // Analysing comes first because the library, the architectures and the instances read further
    // down are those of the document's last analysis.
    const std::string reply = workspace.dispatch(analyze);
    const std::string expected = library_bytes(fresh.dispatch(analyze));
    EXPECT_EQ(library_bytes(reply), expected);
    // The same request through the second path, which answers with a value tree instead of text.
    // Written out, its library has to give the same bytes as the text reply.
    auto request = Request::from_json(analyze);
    ASSERT_TRUE(request.ok());
    auto tree = workspace.request(std::move(request).value());
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(json::to_string(*tree.value().find("library")), expected);

    const Document& again = fresh.documents().at(name);
    // The libraries are reached through pointers, so both must be there before they are compared.
    ASSERT_TRUE(document.library() && again.library());
    EXPECT_EQ(document.library()->definitions(), again.library()->definitions());
    EXPECT_EQ(architecture_interfaces(document), architecture_interfaces(again));
    EXPECT_EQ(resolved_instances(document), resolved_instances(again));
    // The first document's library becomes the reference, and the later ones must hold the very
    // same object, not just an equal one.
    if (!shared) shared = document.library().get();
    EXPECT_EQ(document.library().get(), shared);
  }
}

std::string replace_request(const Workspace& workspace, const std::string& name,
                            const std::string& find, const std::string& by) {
  // The position is that of the first match, and the revision is the document's at the time of the
  // call. A request therefore has to be built just before it is sent, and the search text must be
  // long enough to hit the intended place.
  const Document& document = workspace.documents().at(name);
  const std::size_t at = document.graph().text().find(find);
  EXPECT_NE(at, std::string::npos) << find;
  return R"({"op":"edit","document":)" + quoted(name) + R"(,"revision":)" +
         std::to_string(document.revision()) + R"(,"changes":[{"from":)" + std::to_string(at) +
         R"(,"to":)" + std::to_string(at + find.size()) + R"(,"insert":)" + quoted(by) + "}]}";
}

// top uses sub from its own document, and kDuplicate defines a second sub with a single port, so
// the name is taken twice while both are open.
const std::string kTop =
    "// top\nmodule top(input logic a, output logic y);\n  sub u(.a(a), .y(y));\nendmodule\n"
    "module sub(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
// The entity's name stands at offset 7, right after "entity ", which the transaction in
// every_change relies on.
const std::string kEntity =
    "entity e is port (clk : in bit; q : out bit); end e;\n"
    "architecture rtl of e is begin\n  q <= clk;\nend rtl;\n";
// This architecture belongs to an entity in another document and names it in the other letter
// case. It also reads the port clk, which only that entity declares.
const std::string kOtherArchitecture =
    "architecture fast of E is signal r : bit; begin\n  r <= clk;\n"
    "  u1 : entity work.e port map (clk => r);\nend fast;\n";
const std::string kDuplicate = "module sub(input logic a);\nendmodule\n";
// Entities whose architectures stand in their own document, one of them with two.
const std::string kOwnArchitectures =
    "library ieee;\nuse ieee.std_logic_1164.all;\n"
    "entity leaf is port (a : in std_logic; b : out std_logic); end entity leaf;\n"
    "architecture rtl of leaf is\nbegin\n  b <= a;\nend architecture rtl;\n"
    "architecture slow of LEAF is\n  signal t : std_logic;\nbegin\n  t <= a;\n  b <= t;\nend slow;\n"
    "entity pair is port (x : in std_logic; y : out std_logic); end pair;\n"
    "architecture rtl of pair is\nbegin\n  u : entity work.leaf(rtl) port map (a => x, b => y);\n"
    "end rtl;\n";

// With `hold`, a copy of a document outlives each step, and with it the library version it
// holds, which the next version then cannot take its definitions from.
void every_change(bool hold) {
  SCOPED_TRACE(hold ? "a version held" : "no version held");
  Workspace workspace;
  std::optional<Document> held;
  // The definitions are copied by value next to the held document, so a later change to the
  // version it holds can be noticed.
  std::vector<instances::Definition> held_library;
  auto expect_as_fresh = [&](Workspace& w, const std::string& step) {
    expect_library_as_fresh(w, step);
    if (!hold) return;
    // The copy still shows the library it was taken with.
    if (held) {
      // Runs before a new copy is taken, so it checks the library of the step before after the
      // workspace has moved on to the next one.
      EXPECT_EQ(held->library()->definitions(), held_library) << step;
    }
    // Each step replaces the copy, so what is kept alive is the version from just before the next
    // change.
    held = w.documents().begin()->second;
    held_library = held->library()->definitions();
  };
  // Expects success and goes on otherwise; the request and the reply in the message show which
  // change was refused.
  auto send = [&](const std::string& request) {
    const std::string reply = workspace.dispatch(request);
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << request << " -> " << reply;
  };
  auto transaction = [&](const std::string& edits) {
    // The expected project version is read when the request is built, so a transaction has to be
    // sent before anything else changes the project.
    return R"({"op":"transaction","transaction":{"expected":)" +
           json::to_string(workspace.project_version().to_value()) + R"(,"edits":)" + edits + "}}";
  };
  send(open("top.sv", kTop, Language::sv));
  send(open("e.vhd", kEntity, Language::vhdl));
  send(open("fast.vhd", kOtherArchitecture, Language::vhdl));
  send(open("dup.sv", kDuplicate, Language::sv));
  expect_as_fresh(workspace, "opened");

  // A step holds a function, not a finished request, because offsets and revisions depend on the
  // steps that ran before it. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  struct Step {
    const char* what;
    std::string (*request)(const Workspace&);
  };
  // The order matters, as steps search for text that earlier ones wrote. "add a module" replaces
  // the "// end" put in by "edit after every module", and "remove a module" looks for the "~a" of
  // the first step. A new step in between must leave those texts in place.
  const Step steps[] = {
      {"edit inside a module body",
       [](const Workspace& w) { return replace_request(w, "top.sv", "assign y = a", "assign y = ~a"); }},
      {"edit before every module",
       [](const Workspace& w) { return replace_request(w, "top.sv", "// top", "// the top"); }},
      {"edit after every module",
       [](const Workspace& w) { return replace_request(w, "dup.sv", "endmodule\n", "endmodule\n// end\n"); }},
      {"edit inside a port list",
       [](const Workspace& w) { return replace_request(w, "top.sv", "output logic y);\n  sub", "output logic [1:0] y);\n  sub"); }},
      {"rename a duplicate module",
       [](const Workspace& w) { return replace_request(w, "dup.sv", "module sub", "module sub2"); }},
      {"add a module",
       [](const Workspace& w) { return replace_request(w, "dup.sv", "// end\n", "module extra;\nendmodule\n"); }},
      {"remove a module",
       [](const Workspace& w) { return replace_request(w, "top.sv", "module sub(input logic a, output logic y);\n  assign y = ~a;\nendmodule\n", ""); }},
      {"rename the entity another document's architecture names",
       [](const Workspace& w) { return replace_request(w, "e.vhd", "entity e is", "entity e2 is"); }},
      {"rename it back",
       [](const Workspace& w) { return replace_request(w, "e.vhd", "entity e2 is", "entity e is"); }},
      {"a second entity of that name",
       [](const Workspace&) { return open("e2.vhd", "entity e is end e;\n", Language::vhdl); }},
      {"close it", [](const Workspace&) { return std::string(R"({"op":"close","document":"e2.vhd"})"); }},
      {"reopen a document with the same text",
       [](const Workspace& w) { return open("dup.sv", w.documents().at("dup.sv").graph().text(), Language::sv); }},
      {"reopen a document with another text",
       [](const Workspace&) { return open("dup.sv", "module other;\nendmodule\n", Language::sv); }},
      {"entities with their own architectures",
       [](const Workspace&) { return open("own.vhd", kOwnArchitectures, Language::vhdl); }},
      {"a keystroke in one of them",
       [](const Workspace& w) { return replace_request(w, "own.vhd", "b <= a;", "b <=  a;"); }},
      {"a keystroke before all of them",
       [](const Workspace& w) { return replace_request(w, "own.vhd", "library ieee;", "library  ieee;"); }},
      {"an architecture of one of them in another document",
       [](const Workspace&) { return open("alt.vhd", "architecture alt of leaf is begin end alt;\n", Language::vhdl); }},
      {"a keystroke while it attaches there too",
       [](const Workspace& w) { return replace_request(w, "own.vhd", "t <= a;", "t <=  a;"); }},
      {"a keystroke in that architecture",
       [](const Workspace& w) { return replace_request(w, "alt.vhd", "begin end", "begin  end"); }},
      {"close it again", [](const Workspace&) { return std::string(R"({"op":"close","document":"alt.vhd"})"); }},
      {"a second entity of one of their names",
       [](const Workspace&) { return open("pair2.vhd", "entity Pair is end;\n", Language::vhdl); }},
      {"a keystroke while the name is taken twice",
       [](const Workspace& w) { return replace_request(w, "own.vhd", "b <=  a;", "b <= a;"); }},
      {"close the second", [](const Workspace&) { return std::string(R"({"op":"close","document":"pair2.vhd"})"); }},
      {"a keystroke once it is alone again",
       [](const Workspace& w) { return replace_request(w, "own.vhd", "y);\nend rtl", "y);\n end rtl"); }},
      {"close the entity's document",
       [](const Workspace&) { return std::string(R"({"op":"close","document":"e.vhd"})"); }},
      {"reopen it",
       [](const Workspace&) { return open("e.vhd", kEntity, Language::vhdl); }},
  };
  // The comparison follows each step, so a library that went wrong is reported at the change that
  // caused it.
  for (const Step& step : steps) {
    send(step.request(workspace));
    expect_as_fresh(workspace, step.what);
  }

  // "project" with the same sources, then with one text changed, one language changed, one
  // document left out and one new.
  auto project = [&](const std::vector<std::vector<std::string>>& sources) {
    // Each source is a name, a language and a text, in that order. The language goes in without
    // escaping, so it has to be a plain word.
    std::string list;
    for (const auto& s : sources)
      list += std::string(list.empty() ? "" : ",") + R"({"document":)" + quoted(s[0]) +
              R"(,"language":")" + s[1] + R"(","text":)" + quoted(s[2]) + "}";
    return R"({"op":"project","sources":[)" + list + "]}";
  };
  // Name, language and text are read back from the workspace, so this project request describes
  // exactly what is already open.
  std::vector<std::vector<std::string>> same;
  for (const auto& [name, document] : workspace.documents())
    same.push_back({name, document.language() == Language::sv ? "sv" : "vhdl",
                    document.graph().text()});
  send(project(same));
  expect_as_fresh(workspace, "project with the same sources");
  // Here e.vhd has one entity more, top.sv is declared as VHDL although its text is SystemVerilog,
  // new.sv is new, and dup.sv and own.vhd are not listed.
  send(project({{"e.vhd", "vhdl", kEntity + "entity f is end f;\n"},
                {"fast.vhd", "vhdl", kOtherArchitecture},
                {"top.sv", "vhdl", kTop},
                {"new.sv", "sv", kDuplicate}}));
  expect_as_fresh(workspace, "project with other sources");
  // top.sv returns to SystemVerilog and e.vhd to its first text, which the offsets of the
  // transaction below count on.
  send(project({{"e.vhd", "vhdl", kEntity}, {"fast.vhd", "vhdl", kOtherArchitecture},
                {"top.sv", "sv", kTop}}));
  expect_as_fresh(workspace, "project back");

  // A transaction across two documents, its undo, and one that changes nothing.
  const Document& top = workspace.documents().at("top.sv");
  // "module " takes seven characters, so at + 7 to at + 10 covers the name "sub". In e.vhd, 7 to 8
  // covers the "e" after "entity ".
  const std::size_t at = top.graph().text().find("module sub");
  const std::string both = transaction(
      R"([{"document":"top.sv","changes":[{"from":)" + std::to_string(at + 7) + R"(,"to":)" +
      std::to_string(at + 10) + R"(,"insert":"leaf"}]},{"document":"e.vhd","changes":[{"from":7,"to":8,"insert":"E2"}]}])");
  // Sent without the send helper because the reply is needed: its result carries the undo.
  const std::string applied = workspace.dispatch(both);
  ASSERT_NE(applied.find("\"ok\":true"), std::string::npos) << applied;
  expect_as_fresh(workspace, "transaction");
  auto reply = json::parse(applied);
  ASSERT_TRUE(reply.ok());
  // The undo from the reply is itself a complete transaction, with its own expected version, and
  // goes back unaltered.
  send(R"({"op":"transaction","transaction":)" +
       json::to_string(*reply.value().find("result")->find("undo")) + "}");
  expect_as_fresh(workspace, "its undo");
  // The text begins with "// top", so a "/" replaced by a "/" leaves every byte as it was while
  // still passing through a transaction.
  send(transaction(R"([{"document":"top.sv","changes":[{"from":0,"to":1,"insert":"/"}]}])"));
  expect_as_fresh(workspace, "a transaction that changes nothing");

  // Whatever the counters stand at, the library must come out the same, so the comparison runs
  // once more with no change to the texts.
  workspace.set_counters_for_testing(9, 9);
  expect_as_fresh(workspace, "counters set");
}

TEST(WorkspaceLibrary, EveryChangeGivesTheLibraryAFreshWorkspaceBuilds) {
  every_change(false);
  // The second run repeats all changes while an older version stays in use, which rules out moving
  // its definitions into the next one.
  every_change(true);
}

// Each entity's architectures in the library, from every document in document order, while
// keystrokes change the spans of the entities and architectures and other documents add
// architectures or a second entity of the same name (which then has none attached).
TEST(WorkspaceLibrary, KeystrokesKeepEachEntitysArchitecturesFromEveryDocument) {
  Workspace workspace;
  // Analyses own.vhd first, so the library read afterwards reflects the latest change. Each
  // definition prints with its architectures and the offset where each begins, as in
  // "own.vhd:leaf(own.vhd:rtl@119 ...)".
  const auto attached = [&] {
    workspace.dispatch(R"({"op":"analyze","document":"own.vhd"})");
    std::string out;
    for (const instances::Definition& d : workspace.documents().at("own.vhd").library()->definitions()) {
      out += d.document + ":" + d.name + "(";
      for (const instances::ArchitectureDefinition& a : d.architectures)
        out += a.document + ":" + a.name + "@" + std::to_string(a.span.start) + " ";
      out += ") ";
    }
    return out;
  };
  // The offsets can be followed by hand. A blank typed in the body of leaf's rtl leaves that
  // architecture at 119 and moves slow from 185 to 186 and pair's rtl from 343 to 344. A blank in
  // the first line moves all three by one. While "Pair" exists twice neither entity lists an
  // architecture, yet the blank removed meanwhile must count: pair's rtl returns at 345, not 346.
  const std::vector<std::pair<std::function<std::string()>, std::string>> steps = {
      {[] { return open("own.vhd", kOwnArchitectures, Language::vhdl); },
       "own.vhd:leaf(own.vhd:rtl@119 own.vhd:slow@185 ) own.vhd:pair(own.vhd:rtl@343 ) "},
      {[&] { return replace_request(workspace, "own.vhd", "b <= a;", "b <=  a;"); },
       "own.vhd:leaf(own.vhd:rtl@119 own.vhd:slow@186 ) own.vhd:pair(own.vhd:rtl@344 ) "},
      {[&] { return replace_request(workspace, "own.vhd", "library ieee;", "library  ieee;"); },
       "own.vhd:leaf(own.vhd:rtl@120 own.vhd:slow@187 ) own.vhd:pair(own.vhd:rtl@345 ) "},
      {[] { return open("alt.vhd", "architecture alt of leaf is begin end alt;\n", Language::vhdl); },
       "own.vhd:leaf(alt.vhd:alt@0 own.vhd:rtl@120 own.vhd:slow@187 ) own.vhd:pair(own.vhd:rtl@345 ) "},
      {[&] { return replace_request(workspace, "own.vhd", "t <= a;", "t <=  a;"); },
       "own.vhd:leaf(alt.vhd:alt@0 own.vhd:rtl@120 own.vhd:slow@187 ) own.vhd:pair(own.vhd:rtl@346 ) "},
      {[] { return std::string(R"({"op":"close","document":"alt.vhd"})"); },
       "own.vhd:leaf(own.vhd:rtl@120 own.vhd:slow@187 ) own.vhd:pair(own.vhd:rtl@346 ) "},
      {[] { return open("pair2.vhd", "entity Pair is end;\n", Language::vhdl); },
       "own.vhd:leaf(own.vhd:rtl@120 own.vhd:slow@187 ) own.vhd:pair() pair2.vhd:pair() "},
      {[&] { return replace_request(workspace, "own.vhd", "b <=  a;", "b <= a;"); },
       "own.vhd:leaf(own.vhd:rtl@120 own.vhd:slow@186 ) own.vhd:pair() pair2.vhd:pair() "},
      {[] { return std::string(R"({"op":"close","document":"pair2.vhd"})"); },
       "own.vhd:leaf(own.vhd:rtl@120 own.vhd:slow@186 ) own.vhd:pair(own.vhd:rtl@345 ) "},
  };
  // The request is built only now, from the text and revision that the steps before left behind.
  for (const auto& [request, expected] : steps) {
    const std::string sent = request();
    SCOPED_TRACE(sent.substr(0, 120));
    // A refused step stops the test, since the offsets expected later would no longer fit.
    ASSERT_NE(workspace.dispatch(sent).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(attached(), expected);
  }
}

// After an edit the stages before the next refresh show what a document opened with the new
// text shows at those stages: no library of the text before, whose spans may lie past the end.
TEST(WorkspaceLibrary, StagesBeforeTheRefreshShowNoLibraryOfTheOldText) {
  // Runs once with a.sv as the sole document and once beside b.sv, whose module belongs in the
  // library whatever happens to a.sv.
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "alone" : "beside another document");
    Workspace carried, fresh;
    for (Workspace* w : {&carried, &fresh})
      if (!alone) w->dispatch(open("b.sv", kDuplicate, Language::sv));
    carried.dispatch(open("a.sv", "module a(input x);\nendmodule\n", Language::sv));
    // The analysis gives a.sv a library of the old text, the one that must not show up after the
    // edit.
    carried.dispatch(R"({"op":"analyze","document":"a.sv"})");
    // The whole text of 29 characters is replaced by one of 11, so the old module's span would end
    // far past the new text.
    ASSERT_NE(carried.dispatch(replace_request(carried, "a.sv", "module a(input x);\nendmodule\n",
                                               "// nothing\n")).find("\"ok\":true"),
              std::string::npos);
    fresh.dispatch(open("a.sv", "// nothing\n", Language::sv));
    for (int stage = 1; stage <= 4; ++stage) {
      SCOPED_TRACE("stage " + std::to_string(stage));
      // Each derive request takes the document one stage further. The two differ in revision, 1
      // after the edit and 0 when freshly opened, so the request is completed separately for each.
      const std::string derive = R"({"op":"derive","document":"a.sv","revision":)";
      const std::string got = library_bytes(carried.dispatch(derive + "1}"));
      EXPECT_EQ(got, library_bytes(fresh.dispatch(derive + "0}")));
      // The first two stages must give an empty list. From stage 3 on the library may hold the
      // module of b.sv, so equality with the fresh workspace is all that is asked.
      if (stage < 3) {
        EXPECT_EQ(got, "[]");
      }
    }
  }
}

// The cached text is split only between documents when the snapshot spills.
TEST(WorkspaceLibrary, SpilledLibraryMakesTheWholeText) {
  Workspace workspace;
  for (int i = 0; i < 3; ++i)
    workspace.dispatch(open("d" + std::to_string(i), "module m" + std::to_string(i) + ";\nendmodule\n",
                            Language::sv));
  // The library is refreshed directly, without analysing a document, which is enough for the
  // snapshot below to carry it.
  ASSERT_TRUE(workspace.refresh_library().ok());
  const Snapshot snapshot = workspace.documents().at("d0").snapshot();
  std::string whole;
  write_library(whole, snapshot.library);
  // Writing the library straight to text has to match writing it as a value tree; only then is the
  // text a sound reference for the spilled output.
  ASSERT_EQ(json::to_string(library_to_value(snapshot.library)), whole);

  std::string joined;
  // The callback must empty the piece it is given. Otherwise the text already taken would stay in
  // the buffer and appear twice in the joined result.
  const json::Spill spill = [&](std::string& piece) {
    joined += piece;
    piece.clear();
  };
  // The buffer starts out with as many blanks as the spill size, so three tiny modules are enough
  // to make the writer spill.
  std::string rest(json::kSpillBytes, ' ');
  write_library(rest, snapshot.library, &spill);
  // Spilled pieces and remaining buffer together must give the leading blanks and then the whole
  // text, with nothing lost, doubled or out of order.
  EXPECT_EQ(joined + rest, std::string(json::kSpillBytes, ' ') + whole);
  // Without a spill the comparison above would pass too, so this makes sure that one happened.
  EXPECT_FALSE(joined.empty());
}

// A refresh with nothing changed keeps the version every document holds; one document's
// edit that leaves its definitions as they were keeps it too.
TEST(WorkspaceLibrary, UnchangedPartsKeepTheVersion) {
  Workspace workspace;
  workspace.dispatch(open("a.sv", kTop, Language::sv));
  workspace.dispatch(open("b.sv", kDuplicate, Language::sv));
  ASSERT_TRUE(workspace.refresh_library().ok());
  // Kept as a plain address: the checks below ask whether documents still hold the same object,
  // not an equal one.
  const ProjectLibrary* version = workspace.documents().at("a.sv").library().get();
  // The three are top and sub from a.sv and the second sub from b.sv; a duplicate name does not
  // replace the first.
  ASSERT_EQ(version->definitions().size(), 3u);
  workspace.dispatch(R"({"op":"analyze","document":"a.sv"})");
  EXPECT_EQ(workspace.documents().at("b.sv").library().get(), version);
  // A comment after the last module changes the text of b.sv but none of its definitions, so even
  // after its analysis a.sv must still hold the same version.
  workspace.dispatch(replace_request(workspace, "b.sv", "endmodule\n", "endmodule\n// tail\n"));
  workspace.dispatch(R"({"op":"analyze","document":"b.sv"})");
  EXPECT_EQ(workspace.documents().at("a.sv").library().get(), version);
  // A new module name does change the definitions. a.sv is not analysed itself, yet it has to see
  // the new version through the analysis of b.sv.
  workspace.dispatch(replace_request(workspace, "b.sv", "module sub", "module sub3"));
  workspace.dispatch(R"({"op":"analyze","document":"b.sv"})");
  EXPECT_NE(workspace.documents().at("a.sv").library().get(), version);
  // Definitions follow document order, so the one from b.sv comes last.
  EXPECT_EQ(workspace.documents().at("a.sv").library()->definitions().back().name, "sub3");
}

}  // namespace
}  // namespace hdl_engine
