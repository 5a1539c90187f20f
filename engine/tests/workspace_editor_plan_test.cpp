// Editor plans: renames across documents and declared signals, worked out on private copies.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/editor_assistance/text_patch.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using editor_assistance::Action;
using editor_assistance::Plan;
using presentation::SourceEdit;

// The result already carries its own quotes and escapes, so callers splice it into a request
// without adding quotes. The newlines in the HDL sources would otherwise break the JSON.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// The name and text are escaped but the language is placed between quotes as given, so it must be
// a plain word such as "sv" or "vhdl". The reply is dropped: a refused open shows up only in what
// a test checks later.
void open(Workspace& workspace, const std::string& name, const std::string& text, const char* language) {
  workspace.dispatch(R"({"op":"open","document":)" + json_text(name) + R"(,"language":")" + language +
                     R"(","text":)" + json_text(text) + "}");
}

// Gives a byte offset, the unit that the edit spans use. The check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value. The searched text goes into the
// failure message.
std::uint64_t at(const std::string& text, std::string_view what, std::size_t skip = 0) {
  std::size_t found = text.find(what);
  for (; skip > 0; --skip) found = text.find(what, found + 1);
  EXPECT_NE(found, std::string::npos) << what;
  return found;
}

// Stamps the action with the project version at the time of the call, so every document must be
// open before it is built. An action built earlier is refused as stale.
Action rename(const Workspace& workspace, std::uint64_t offset, std::string name, bool design,
              std::optional<editor_assistance::Previous> previous = std::nullopt) {
  return Action::Rename{workspace.project_version(), offset, std::move(name), design, std::move(previous)};
}

// The selected span is worked out from the length of the name, so a start that is off by one
// selects other text than the name.
Action declare(const Workspace& workspace, std::uint64_t start, std::string name, std::string type) {
  const std::uint64_t end = start + name.size();
  return Action::Declare{workspace.project_version(), {start, end}, std::move(name), std::move(type)};
}

// The plan's error, or its files' after texts by document as "name:text" lines.
std::string outcome(const Result<Plan>& plan) {
  // Errors and texts share one string, so a single comparison covers refusals and successes. A
  // plan without files gives an empty string. The sources end in a newline and one more is added
  // per file, hence the double newlines in the expected values.
  if (!plan.ok()) return plan.error();
  std::string out;
  for (const auto& file : plan.value().files) out += file.document + ":" + file.after + "\n";
  return out;
}

// Epoch, and per document: revision, stage, text.
using State = std::vector<std::tuple<std::string, std::uint64_t, int, std::string>>;
// A snapshot to compare before and after preparing a plan. Revision and stage are included because
// a plan could leave the text alone and still disturb the analysis.
State state(const Workspace& workspace) {
  // The epoch takes the first slot under an empty name, so the documents start at index 1.
  State out{{"", workspace.epoch(), 0, ""}};
  for (const auto& [name, document] : workspace.documents())
    out.emplace_back(name, document.revision(), document.stage(), document.graph().text());
  return out;
}

TEST(EditorPlanText, PatchDiffAndSignalNames) {
  // The edits come last one first, and both spans count from the original text: 4 is "e" and 0 is
  // "a", whatever the order.
  EXPECT_EQ(editor_assistance::patch("abcdef", {{{4, 5}, "E"}, {{0, 1}, "A"}}).value(), "AbcdEf");
  EXPECT_EQ(editor_assistance::patch("abc", {}).value(), "abc");
  // The spans [0, 2) and [1, 3) both claim byte 1, so no order of applying them would give a clear
  // result.
  EXPECT_EQ(editor_assistance::patch("abc", {{{0, 2}, "x"}, {{1, 3}, "y"}}).error(),
            "Overlapping references need further resolution.");
  // The two messages tell which end of the span is wrong. A start past the end of the text or
  // inside a UTF-8 character is a changed source range; here 4 lies past the length 3, and below 1
  // splits a two-byte character.
  EXPECT_EQ(editor_assistance::patch("abc", {{{4, 4}, "x"}}).error(), "The source range changed.");
  EXPECT_EQ(editor_assistance::patch("\xC3\xA9", {{{1, 1}, "x"}}).error(), "The source range changed.");
  // The start is valid, so the fault lies in the end: 9 is past the text, and in the next check 2
  // falls between the two bytes of the last character.
  EXPECT_EQ(editor_assistance::patch("abc", {{{1, 9}, "x"}}).error(), "The identifier range changed.");
  EXPECT_EQ(editor_assistance::patch("a\xC3\xA9", {{{0, 2}, "x"}}).error(),
            "The identifier range changed.");

  struct Case {
    std::string before, after;
    SourceEdit edit;
  };
  // A diff is one edit between the common prefix and the common suffix. For "abcabc" to "abXabc"
  // the prefix is "ab" and the suffix "abc", which leaves [2, 3) replaced by "X". The two accented
  // letters share their first byte, so the prefix must stop at 1, before the whole character.
  const Case cases[] = {
      {"abc", "abc", {{3, 3}, ""}},
      {"abcabc", "abXabc", {{2, 3}, "X"}},
      {"aaa", "aaaa", {{3, 3}, "a"}},  // the suffix never reaches into the prefix
      {"x\xC3\xA9y", "x\xC3\xA8y", {{1, 3}, "\xC3\xA8"}},  // whole characters at both ends
      {"\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC", {{3, 3}, "\xE2\x82\xAC"}},
      {"q <= d;", "q2 <= d;", {{1, 1}, "2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editor_assistance::diff(c.before, c.after), c.edit) << c.before << " -> " << c.after;
    // Patching with the expected edit must rebuild the after text, which also proves that the
    // spans in the table are right.
    EXPECT_EQ(editor_assistance::patch(c.before, {c.edit}).value(), c.after);
  }

  model::Declaration signal{1, "count", "signal", std::nullopt, std::nullopt, {0, 5}};
  // VHDL identifiers ignore case and SystemVerilog identifiers do not, so the same pair of names
  // matches in one language only.
  EXPECT_TRUE(editor_assistance::same_signal_name(lexer::Language::vhdl, "COUNT", signal));
  EXPECT_FALSE(editor_assistance::same_signal_name(lexer::Language::sv, "COUNT", signal));
  // With the spelling now equal, only the kind can cause the mismatch: a port does not count as a
  // signal here.
  signal.kind = "port";
  EXPECT_FALSE(editor_assistance::same_signal_name(lexer::Language::vhdl, "count", signal));
}

// The tests find their targets by searching these texts for the first match, so a change in the
// wording or order can silently select another occurrence. Offsets and expected outputs depend on
// them as well.
const std::string kChild =
    "module child(input logic clk, output logic q);\n"
    "  assign q = clk;\n"
    "endmodule\n";
// Without the hierarchical reference, which leaves the unit's own names unresolved.
const std::string kTopPlain =
    "module top(input logic clk, output logic y);\n"
    "  logic q;\n"
    "  child u1(.clk, .q(q));\n"
    "  assign y = q;\n"
    "endmodule\n";
// Holds the forms a port rename has to reach: an implicit connection, explicit ones, an empty one
// and a hierarchical reference. The local q has the same name as the child's port and must stay
// when only the port is renamed.
const std::string kTop =
    "module top(input logic clk, output logic y);\n"
    "  logic q;\n"
    "  child u1(.clk, .q(q));\n"
    "  child u2(.clk(clk), .q());\n"
    "  assign y = q & u1.q;\n"
    "endmodule\n";

TEST(EditorPlanRename, Cases) {
  Workspace workspace;
  open(workspace, "child.sv", kChild, "sv");
  open(workspace, "top.sv", kTop, "sv");
  open(workspace, "plain.sv", kTopPlain, "sv");
  // Derived state included: the plans must neither move it on nor set it back.
  for (int step = 0; step < 4; ++step) workspace.dispatch(R"({"op":"analyze","document":"top.sv"})");
  const State before = state(workspace);
  // Slot 0 is the epoch and the documents follow by name: child.sv, plain.sv, top.sv. Only top.sv
  // was analyzed, so stage 4 at index 3 also confirms that order.
  ASSERT_EQ(std::get<2>(before[3]), 4);
  struct Case {
    const char* what;
    std::string document;
    Action action;
    std::string expected;
  };
  // Takes a valid rename and sets its expected epoch back by one, so that nothing but the version
  // can cause the refusal.
  Action stale = rename(workspace, at(kChild, "q)"), "r", true);
  std::get<Action::Rename>(stale.value).expected.epoch -= 1;
  // The implicit `.clk` stands for `.clk(clk)`, with a formal and a local name in one word.
  // Renaming the child's port must therefore give `.clock(clk)`, and renaming the local signal
  // `.clk(c)`. With design false just the document itself changes, even if instances elsewhere use
  // the port. The last case is refused because `u1.q` leaves the scope of top.sv incomplete,
  // though renames coming from child.sv still update that file.
  const Case cases[] = {
      {"stale epoch", "child.sv", stale, "The design changed. Prepare the action again."},
      {"not open", "gone.sv", rename(workspace, 0, "r", true), "This file is no longer open."},
      {"keyword", "child.sv", rename(workspace, at(kChild, "q)"), "module", true),
       "Enter a valid non-keyword identifier."},
      {"nothing there", "child.sv", rename(workspace, 0, "r", true),
       "Select one resolved declaration or reference to rename."},
      {"clash", "child.sv", rename(workspace, at(kChild, "q)"), "clk", true),
       "clk is already declared in child."},
      {"port, design", "child.sv", rename(workspace, at(kChild, "q)"), "done", true),
       "child.sv:module child(input logic clk, output logic done);\n  assign done = clk;\nendmodule\n\n"
       "plain.sv:module top(input logic clk, output logic y);\n  logic q;\n  child u1(.clk, .done(q));\n"
       "  assign y = q;\nendmodule\n\n"
       "top.sv:module top(input logic clk, output logic y);\n  logic q;\n  child u1(.clk, .done(q));\n"
       "  child u2(.clk(clk), .done());\n  assign y = q & u1.done;\nendmodule\n\n"},
      {"port, this file", "child.sv", rename(workspace, at(kChild, "q)"), "done", false),
       "child.sv:module child(input logic clk, output logic done);\n  assign done = clk;\nendmodule\n\n"},
      {"implicit connection elsewhere", "child.sv", rename(workspace, at(kChild, "clk"), "clock", true),
       "child.sv:module child(input logic clock, output logic q);\n  assign q = clock;\nendmodule\n\n"
       "plain.sv:module top(input logic clk, output logic y);\n  logic q;\n  child u1(.clock(clk), .q(q));\n"
       "  assign y = q;\nendmodule\n\n"
       "top.sv:module top(input logic clk, output logic y);\n  logic q;\n  child u1(.clock(clk), .q(q));\n"
       "  child u2(.clock(clk), .q());\n  assign y = q & u1.q;\nendmodule\n\n"},
      {"implicit .clk made explicit", "plain.sv", rename(workspace, at(kTopPlain, "clk"), "c", false),
       "plain.sv:module top(input logic c, output logic y);\n  logic q;\n  child u1(.clk(c), .q(q));\n"
       "  assign y = q;\nendmodule\n\n"},
      {"incomplete scope", "top.sv", rename(workspace, at(kTop, "clk"), "c", false),
       "Resolve the HDL diagnostics before preparing declaration edits."},
  };
  // The actions were all built beforehand with one project version. If preparing a plan moved the
  // epoch, the later cases would fail as stale, besides failing the state comparison.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(workspace.prepare_editor_action(c.document, c.action)), c.expected) << c.what;
    EXPECT_EQ(state(workspace), before) << c.what;
  }
}

TEST(EditorPlanRename, SameNameCountsOccurrencesAndChangesNothing) {
  Workspace workspace;
  open(workspace, "child.sv", kChild, "sv");
  open(workspace, "top.sv", kTop, "sv");
  auto plan = workspace.prepare_editor_action("child.sv", rename(workspace, at(kChild, "q)"), "q", true));
  ASSERT_TRUE(plan.ok()) << plan.error();
  // Renaming q to q alters no text, and a file whose text stays the same is left out of the plan.
  // The occurrences are still counted, so the caller can show how far the name reaches.
  EXPECT_TRUE(plan.value().files.empty());
  // child: declaration and assignment; top: two formals and one hierarchical reference.
  EXPECT_EQ(plan.value().occurrences, 5u);
  // An unchanged name is no shortcut past the checks: offset 0 is the keyword `module`, which
  // resolves to no declaration.
  EXPECT_EQ(outcome(workspace.prepare_editor_action("child.sv", rename(workspace, 0, "q", true))),
            "Select one resolved declaration or reference to rename.");
  // The plan carries the version it was prepared against, which is still current because preparing
  // does not move the project on.
  EXPECT_EQ(plan.value().expected, workspace.project_version());
}

TEST(EditorPlanRename, RefusalsOfInstancesAndScopes) {
  struct Case {
    const char* what;
    std::string child, top, other;
    std::string expected;
  };
  const std::string child = kChild;
  const std::string user = "module top(input logic clk, output logic q);\n  child u1(.clk, .q);\nendmodule\n";
  // A `.*` connection names no port, so there is no formal to rewrite and the port would lose its
  // connection. The second case declares q in the header and again in the body. In the last one
  // two open files define `child`, so the instance in top.sv cannot be tied to either.
  const Case cases[] = {
      {"wildcard", child, "module top(input logic clk, output logic q);\n  child u1(.*);\nendmodule\n", "",
       "Expand wildcard connections before renaming this interface."},
      {"repeated declaration",
       "module child(input logic clk, output logic q);\n  logic q;\n  assign q = clk;\nendmodule\n", "", "",
       "An additional declaration requires scope resolution."},
      {"ambiguous instance", child, user, kChild,
       "Resolve the ambiguous or unavailable child instance before renaming its interface."},
  };
  // Each case needs its own set of open files, hence a new workspace. An empty top or other text
  // means that file is not opened.
  for (const Case& c : cases) {
    Workspace workspace;
    open(workspace, "child.sv", c.child, "sv");
    if (!c.top.empty()) open(workspace, "top.sv", c.top, "sv");
    if (!c.other.empty()) open(workspace, "another.sv", c.other, "sv");
    // The first "q" in each child text is the port in the header, also where the body declares it
    // again.
    auto plan = workspace.prepare_editor_action("child.sv", rename(workspace, at(c.child, "q"), "r", true));
    EXPECT_EQ(outcome(plan), c.expected) << c.what;
  }
}

// A VHDL instantiation the outline does not read names the unit's formals where no rename
// reaches them: renaming a port or generic of its unit is refused, as for an unavailable
// instance. One of another unit, or of a configuration of another entity, is no obstacle.
TEST(EditorPlanRename, VhdlInstancesTheOutlineDoesNotRead) {
  // One file holds both entities and their configurations, so every unit that the cases name is
  // open, apart from the library name. W is 2, which gives d the elements 0 and 1 that the element
  // formals connect.
  const std::string leaf =
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity leaf is\n  generic (W : positive := 2);\n"
      "  port (d : in std_logic_vector(W - 1 downto 0); q : out std_logic);\nend entity leaf;\n"
      "architecture rtl of leaf is\nbegin\n  q <= d(0) xor d(1);\nend architecture rtl;\n"
      "configuration leaf_cfg of leaf is\n  for rtl\n  end for;\nend configuration leaf_cfg;\n"
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity other is\n  port (x : in std_logic_vector(1 downto 0); q : out std_logic);\n"
      "end entity other;\narchitecture rtl of other is\nbegin\n  q <= x(0);\n"
      "end architecture rtl;\n"
      "configuration other_cfg of other is\n  for rtl\n  end for;\nend configuration other_cfg;\n";
  // Wraps one or more concurrent statements in a complete design unit. The expected values call it
  // too, so they differ from the source only in the renamed formal.
  const auto top = [](const std::string& statement) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n"
           "entity top is\n  port (a, b : in std_logic; y, z : out std_logic);\nend entity top;\n"
           "architecture rtl of top is\nbegin\n" +
           statement + "end architecture rtl;\n";
  };
  const std::string refused =
      "Resolve the ambiguous or unavailable leaf instance before renaming its interface.";
  // Pairs of similar cases set the limits: `d(0) => a` blocks the rename while `d => a & b` is
  // rewritten to `data => a & b`. The refusal quotes the name used in the instance, so for a
  // configuration it is leaf_cfg and not leaf. The last case mixes an element formal of another
  // unit with a readable instance of leaf, and only the second is changed.
  const struct {
    const char* what;
    std::string statement;
    const char* renamed;  // the declaration renamed, in leaf.vhd
    std::string expected;  // the refusal, or the top's text after the rename (empty: kept)
  } cases[] = {
      {"element formals, a port", "  u : entity work.leaf port map (d(0) => a, d(1) => b, q => y);\n",
       "d :", refused},
      {"element formals, a generic",
       "  u : entity work.leaf generic map (W => 2) port map (d(0) => a, d(1) => b, q => y);\n",
       "W :", refused},
      {"a configuration of the unit",
       "  u : configuration work.leaf_cfg port map (d => a & b, q => y);\n", "d :",
       "Resolve the ambiguous or unavailable leaf_cfg instance before renaming its interface."},
      {"a configuration of another entity",
       "  u : configuration work.other_cfg port map (x => a & b, q => y);\n", "d :",
       ""},
      // Instance resolution binds a unit named through any library to the open one (projects
      // often compile into a named library), so the rename must treat it alike.
      {"element formals through a named library",
       "  u : entity mylib.leaf port map (d(0) => a, d(1) => b, q => y);\n", "d :", refused},
      {"a read instance through a named library",
       "  v : entity mylib.leaf port map (d => a & b, q => z);\n", "d :",
       "top.vhd:" + top("  v : entity mylib.leaf port map (data => a & b, q => z);\n")},
      {"element formals of another unit",
       "  u : entity work.other port map (x(0) => a, x(1) => b, q => y);\n"
       "  v : entity work.leaf port map (d => a & b, q => z);\n",
       "d :",
       "top.vhd:" + top("  u : entity work.other port map (x(0) => a, x(1) => b, q => y);\n"
                        "  v : entity work.leaf port map (data => a & b, q => z);\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    open(workspace, "leaf.vhd", leaf, "vhdl");
    open(workspace, "top.vhd", top(c.statement), "vhdl");
    const Result<Plan> plan = workspace.prepare_editor_action(
        "leaf.vhd", rename(workspace, at(leaf, c.renamed), "data", true));
    // The top's text only: the leaf's own change is the plain rename.
    std::string got = outcome(plan);
    // A refusal is compared whole. From a plan, the part starting at "top.vhd:" is kept, less the
    // one newline that outcome adds after each file. If the plan does not touch the top, the
    // result is empty, which is what the case with the other entity's configuration expects.
    if (plan.ok()) {
      const std::size_t from = got.find("top.vhd:");
      got = from == std::string::npos ? "" : got.substr(from, got.size() - from - 1);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(EditorPlanRename, ReplacementsAtOneSpan) {
  // The implicit connection of a unit's own instance is both a use of the port and a formal.
  const std::string text = "module m(input logic clk);\n  m u(.clk);\nendmodule\n";
  Workspace workspace;
  open(workspace, "m.sv", text, "sv");
  // As a use of the port, `.clk` would become `.clk(c)`; as a formal of the instance, `.c(clk)`.
  // Two different texts for the same span cannot be merged, so the plan is refused.
  EXPECT_EQ(outcome(workspace.prepare_editor_action("m.sv", rename(workspace, at(text, "clk"), "c", true))),
            "Overlapping references need further resolution.");
  // Equal texts at one span count once: the declaration and the association, made explicit.
  auto same = workspace.prepare_editor_action("m.sv", rename(workspace, at(text, "clk"), "clk", true));
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same.value().occurrences, 2u);
  EXPECT_EQ(outcome(same), "m.sv:module m(input logic clk);\n  m u(.clk(clk));\nendmodule\n\n");
}

// Gives the version as raw JSON, to be spliced into a request as an object and not as a quoted
// string.
std::string version_json(const Workspace& workspace) {
  return json::to_string(workspace.project_version().to_value());
}

// The active document's edit last: applied first, it raises a revision that the other files'
// transaction expects unchanged.
TEST(EditorPlanRename, AppliedAsTransactionThenEdit) {
  // Both orders start from a new workspace and the same plan, so the outcome depends on the order
  // alone.
  for (const bool transaction_first : {true, false}) {
    Workspace workspace;
    open(workspace, "child.sv", kChild, "sv");
    open(workspace, "plain.sv", kTopPlain, "sv");
    const State before = state(workspace);
    const std::string reply = workspace.dispatch(
        R"({"op":"editor_plan","document":"child.sv","editor_action":{"kind":"rename","expected":)" +
        version_json(workspace) + R"(,"offset":)" + std::to_string(at(kChild, "q)")) +
        R"(,"name":"done","design":true}})");
    // The plan asked for through dispatch must be as free of side effects as one prepared by a
    // direct call.
    EXPECT_EQ(state(workspace), before);
    auto parsed = json::parse(reply);
    ASSERT_TRUE(parsed.ok()) << reply;
    // Refers into `parsed`, as do `active` and `other` below, so `parsed` has to outlive them.
    const json::Value& plan = *parsed.value().find("result");
    ASSERT_EQ(plan.find("files")->as_array().size(), 2u) << reply;
    // Translates a plan's edit into the form that requests take: span start and end become from
    // and to, and the text becomes insert. Taking the first edit is enough because a file's
    // changes are joined into one span, which the comparison with "after" below confirms.
    auto change = [](const json::Value& file) {
      const json::Value& edit = file.find("edits")->as_array().at(0);
      return R"([{"from":)" + std::to_string(edit.find("span")->find("start")->as_u64()) + R"(,"to":)" +
             std::to_string(edit.find("span")->find("end")->as_u64()) + R"(,"insert":)" +
             json_text(edit.find("text")->as_string()) + "}]";
    };
    const json::Value& active = plan.find("files")->as_array().at(0);
    const json::Value& other = plan.find("files")->as_array().at(1);
    ASSERT_EQ(active.find("document")->as_string(), "child.sv");
    // Sends back the version from the plan, not a newly read one. That is how the workspace can
    // tell whether the project has moved since the plan was made.
    const std::string transaction =
        R"({"op":"transaction","transaction":{"expected":)" + json::to_string(*plan.find("expected")) +
        R"(,"edits":[{"document":"plain.sv","changes":)" + change(other) + "}]}}";
    // Revision 0 is that of a document just opened. It still holds after the transaction, which
    // changes plain.sv only.
    const std::string edit = R"({"op":"edit","document":"child.sv","revision":0,"changes":)" + change(active) + "}";
    if (transaction_first) {
      EXPECT_NE(workspace.dispatch(transaction).find(R"("ok":true)"), std::string::npos);
      EXPECT_NE(workspace.dispatch(edit).find(R"("ok":true)"), std::string::npos);
      for (const char* name : {"child.sv", "plain.sv"}) {
        // The texts were replaced, so the document is analyzed again before its resolved names are
        // read. An unresolved name would mean that the two files no longer agree on the port.
        workspace.dispatch(std::string(R"({"op":"analyze","document":")") + name + R"("})");
        const Document& document = workspace.documents().at(name);
        EXPECT_EQ(document.graph().text(), (name == std::string("child.sv") ? active : other).find("after")->as_string());
        for (const model::Diagnostic& diagnostic : document.resolved_syntax().diagnostics)
          EXPECT_NE(diagnostic.code, "UNRESOLVED_NAME") << name << ": " << diagnostic.message;
      }
    } else {
      // The edit succeeds and raises the revision of child.sv. The transaction is then refused
      // although it touches only plain.sv, since its expected version covers the whole project.
      EXPECT_NE(workspace.dispatch(edit).find(R"("ok":true)"), std::string::npos);
      EXPECT_EQ(workspace.dispatch(transaction),
                R"({"error":"The project changed. Prepare the related source edits again.","ok":false})");
    }
  }
}

TEST(EditorPlanRename, PreviousText) {
  // The user has typed "cnt" over "q"; the plan renames q as if it still stood there.
  const std::string typed = "module child(input logic clk, output logic cnt);\n  assign q = clk;\nendmodule\n";
  Workspace workspace;
  open(workspace, "child.sv", typed, "sv");
  // The span [start, start + 3) covers "cnt" as it stands now, and the previous text "q" says what
  // it replaced. Without that, the q in the assignment would have no declaration to belong to.
  const std::uint64_t start = at(typed, "cnt");
  const State before = state(workspace);
  struct Case {
    editor_assistance::Previous previous;
    std::string expected;
  };
  // The previous text is checked like a new name, so "1q" fails for its leading digit. The last
  // span starts far beyond the end of the text.
  const Case cases[] = {
      {{{start, start + 3}, "q"},
       "child.sv:module child(input logic clk, output logic cnt);\n  assign cnt = clk;\nendmodule\n\n"},
      {{{start, start + 3}, "1q"}, "The original identifier is not valid."},
      {{{start + 500, start + 501}, "q"}, "The source range changed."},
  };
  for (const Case& c : cases) {
    auto plan = workspace.prepare_editor_action("child.sv", rename(workspace, start, "cnt", false, c.previous));
    EXPECT_EQ(outcome(plan), c.expected);
    EXPECT_EQ(state(workspace), before);
  }
  auto plan = workspace.prepare_editor_action(
      "child.sv", rename(workspace, start, "cnt", false, editor_assistance::Previous{{start, start + 3}, "q"}));
  ASSERT_TRUE(plan.ok());
  const auto& file = plan.value().files.at(0);
  // The plan is measured against the text as typed, not against the restored one with q, so its
  // edits can be applied to the open document directly.
  EXPECT_EQ(file.before, typed);
  // From the first to the last changed character: only the use in the assignment.
  const std::uint64_t use = at(typed, "q =");
  // The declaration already reads "cnt" and needs no edit. What remains is the one-character q,
  // replaced by three characters.
  EXPECT_EQ(file.edits, (std::vector<SourceEdit>{{{use, use + 1}, "cnt"}}));
}

const std::string kEntity =
    "entity e is\n  port (a : in bit; y : out bit);\nend entity;\n";
// Has a `begin` in the procedure, in the function and in the architecture itself, so a search for
// the first one would land inside a subprogram. The name t is used but not declared, which gives
// the declare tests their target.
const std::string kArchitecture =
    "architecture rtl of e is\n"
    "  function f(x : bit) return bit is\n"
    "    variable v : bit;\n"
    "    procedure p is begin null; end procedure;\n"
    "  begin\n"
    "    if x = '1' then\n      v := '0';\n    end if;\n"
    "    return v;\n"
    "  end function;\n"
    "  signal s : bit;\n"
    "begin\n"
    "  s <= f(a);\n"
    "  y <= s and t;\n"
    "end architecture;\n";

TEST(EditorPlanRename, VhdlPortsAcrossFiles) {
  const std::string architecture = "architecture rtl of e is\nbegin\n  y <= a;\nend architecture;\n";
  const std::string nested = kEntity + kArchitecture;
  Workspace workspace;
  open(workspace, "e.vhd", kEntity, "vhdl");
  open(workspace, "rtl.vhd", architecture, "vhdl");
  const State before = state(workspace);
  const std::uint64_t use = at(architecture, "a;");
  // The cursor is on a use of port a, whose declaration is in e.vhd. A rename limited to rtl.vhd
  // would separate the two, so it is refused, while the design-wide one below starts from the same
  // use and changes both files.
  EXPECT_EQ(outcome(workspace.prepare_editor_action("rtl.vhd", rename(workspace, use, "b", false))),
            "The declaration is in another file. Choose Entire design.");
  EXPECT_EQ(outcome(workspace.prepare_editor_action("rtl.vhd", rename(workspace, use, "B", true))),
            "e.vhd:entity e is\n  port (B : in bit; y : out bit);\nend entity;\n\n"
            "rtl.vhd:architecture rtl of e is\nbegin\n  y <= B;\nend architecture;\n\n");
  EXPECT_EQ(state(workspace), before);

  Workspace alone;
  open(alone, "nested.vhd", nested, "vhdl");
  // The signal s shares its file with a nested function and procedure and with the undeclared t,
  // and the refusal gives both of its messages in one string.
  EXPECT_EQ(outcome(alone.prepare_editor_action("nested.vhd", rename(alone, at(nested, "s :"), "r", false))),
            "Nested scopes and aliases require further binding analysis. "
            "Resolve the HDL diagnostics before preparing declaration edits.");
}

TEST(EditorPlanDeclare, Cases) {
  const std::string vhdl = kEntity + kArchitecture;
  const std::string sv = "module m(input logic a, output logic y);\n  assign y = a & t;\nendmodule\n";
  // Has no port list and no statement, just a parameter, so there is no place where the
  // declaration could go.
  const std::string bare = "module m;\n  localparam int P = t;\nendmodule\n";
  // The only `begin` belongs to the function. Taking it for the architecture's own would put the
  // signal inside the wrong body.
  const std::string own_begin_missing =
      kEntity + "architecture rtl of e is\n  function f return bit is begin return '0'; end function;\n"
                "  signal z : bit := t;\nend architecture;\n";
  // Instances of generic subprograms are declarations without a body of their own.
  const std::string instances =
      kEntity + "architecture rtl of e is\n"
                "  function inc is new work.counting.increment generic map (width => 4);\n"
                "  procedure note is new work.logging.report generic map (level => 2);\n"
                "  signal s : bit;\n"
                "begin\n"
                "  s <= a;\n"
                "  y <= s and t;\n"
                "end architecture;\n";
  struct Case {
    const char* what;
    std::string text;
    const char* language;
    std::string name;
    std::uint64_t start;
    std::string type;
    std::string expected;
  };
  // The search includes the space before t to avoid matching inside a longer word, and the added 1
  // steps over that space.
  const std::uint64_t vhdl_t = at(vhdl, " t;") + 1;
  // In VHDL the signal goes directly before the architecture's `begin`, and blanks around the type
  // are dropped. In the module it goes before the first item, after that line's indentation, so
  // `assign` ends up at the start of its own line. The moved case selects ";" in place of t. The
  // one at offset 0 matches the text "module", but that is a keyword and not an unknown
  // identifier.
  const Case cases[] = {
      {"before the architecture's own begin, past the subprogram bodies", vhdl, "vhdl", "t", vhdl_t, " bit ",
       "a.vhd:" + vhdl.substr(0, at(vhdl, "begin\n  s")) + "signal t : bit;\n" +
           vhdl.substr(at(vhdl, "begin\n  s")) + "\n"},
      {"past generic subprogram instances", instances, "vhdl", "t", at(instances, " t;") + 1, "bit",
       "a.vhd:" + instances.substr(0, at(instances, "begin\n  s")) + "signal t : bit;\n" +
           instances.substr(at(instances, "begin\n  s")) + "\n"},
      {"first region of a module", sv, "sv", "t", at(sv, " t;") + 1, "logic [3:0]",
       "a.vhd:module m(input logic a, output logic y);\n  logic [3:0] t;\nassign y = a & t;\nendmodule\n\n"},
      {"no region", bare, "sv", "t", at(bare, " t;") + 1, "logic", "A complete declaration area is required."},
      {"only subprogram begins", own_begin_missing, "vhdl", "t", at(own_begin_missing, " t;") + 1, "bit",
       "A complete declaration area is required."},
      {"moved", vhdl, "vhdl", "t", vhdl_t + 1, "bit", "The unknown identifier changed. Select it again."},
      {"declared", vhdl, "vhdl", "s", at(vhdl, "s <="), "bit", "This name is already declared."},
      {"outside units", sv, "sv", "module", 0, "bit", "The unknown identifier changed. Select it again."},
      {"type not read as a signal", sv, "sv", "t", at(sv, " t;") + 1, "genvar",
       "This declaration type is incomplete or unsupported. Edit the declaration in source."},
      {"bad type", sv, "sv", "t", at(sv, " t;") + 1, "logic [", "Complete the HDL type or dimension brackets."},
  };
  for (const Case& c : cases) {
    Workspace workspace;
    // The file name is the same for all cases, also the SystemVerilog ones: the language passed to
    // open decides how the text is read, not the extension.
    open(workspace, "a.vhd", c.text, c.language);
    const State before = state(workspace);
    auto plan = workspace.prepare_editor_action("a.vhd", declare(workspace, c.start, c.name, c.type));
    EXPECT_EQ(outcome(plan), c.expected) << c.what;
    EXPECT_EQ(state(workspace), before) << c.what;
  }
}

}  // namespace
}  // namespace hdl_engine
