// Bundle edits: definitions put into and removed from a scope's record, and bundles connected
// to and disconnected from an instance's fixed interface bundle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/bundles/edit_prepare.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/instance_edit_fixture.hpp"

namespace hdl_test {
namespace {

namespace bundles = hdl_engine::bundles;
using bundles::edit::Edit;

// Both results are unwrapped without a check, so the JSON passed in has to parse and has to be
// content that from_content accepts. The definitions the tests expect to be refused are well
// formed in themselves and fail later, in prepare.
bundles::Definition definition(const std::string& json) {
  return bundles::Definition::from_content(hdl_engine::json::parse(json).value()).value();
}

// An edit names its scope and instance by offsets into one text. A test therefore takes the spans
// from the same document that run() prepares against; spans of an earlier text would point at
// other characters.
struct BundleProject : Project {
  // The index counts units in resolved_syntax().modules, where a VHDL entity and its architecture
  // are separate units: with one entity first, 0 is the entity and 1 its architecture. at() throws
  // for an index past the end.
  const hdl_engine::model::Module& unit(const std::string& document, std::size_t index = 0) {
    return derived(document).resolved_syntax().modules.at(index);
  }
  // Text, tokens, units, views and language are all read from one derived document, so their
  // offsets agree. The edits are returned and not applied here, which lets a test ask several
  // questions of the same unchanged text.
  Result<Edits> run(const std::string& document, const Edit& edit) {
    const hdl_engine::Document& d = derived(document);
    return bundles::edit::prepare(d.tokens().text(), d.tokens(), d.resolved_syntax().modules,
                                  d.views(), d.language(), edit);
  }
};

// Both arguments are pasted in as they are, so bundles must be the text of a JSON list. The keys
// stand in another order than the sorted one that records written by an edit have, so this string
// cannot serve as the expected text of a rewritten record.
std::string record(const std::string& id, const std::string& bundles) {
  return R"({"version":1,"id":")" + id + R"(","target":"module","views":{},"bundles":)" + bundles +
         "}";
}

// A module without any record, declaring a, y and s. The other fixtures wrap it in markers or
// append to it, so it has to end in a line break.
const std::string kBare =
    "module top(input logic a, output logic y);\n  logic s;\n  assign y = s;\nendmodule\n";

TEST(BundleEdits, PutIntoAScopeWithoutRecordWritesTwoMarkersInTheTextsLineBreak) {
  for (const std::string& nl : std::vector<std::string>{"\n", "\r\n", "\r"}) {
    std::string text = kBare;
    // The step is the length of the inserted break, not 1. For "\r\n" the replacement at position
    // p leaves the '\n' at p + 1; stepping by 2 passes it, while stepping by 1 would find the same
    // '\n' again and never finish.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += nl.size())
      text.replace(at, 1, nl);
    BundleProject p;
    p.open("top.sv", text, Language::sv);
    const auto span = p.unit("top.sv").span;
    // The bundle's name contains the two characters that close a block comment. Written unchanged
    // into the record they would end the marker comment in the middle of its JSON.
    const Edit put = Edit::Put{span, "r_top",
                               definition(R"({"id":"b1","name":"x*/y","members":[{"name":"A","signal":"a"}]})")};
    auto edits = p.run("top.sv", put);
    ASSERT_TRUE(edits.ok()) << edits.error();
    ASSERT_EQ(edits.value().size(), 2u);
    const std::string json =
        R"({"bundles":[{"id":"b1","members":[{"name":"A","signal":"a"}],"name":"x*\u002fy"}],)"
        R"("id":"r_top","target":"module","version":1,"views":{}})";
    // The two markers are pure insertions at the ends of the unit's span. The begin marker brings
    // the break after itself and the end marker the break before itself, both in the text's own
    // style, so the module's text between them stays as it was.
    EXPECT_EQ(edits.value()[0].text, "/* @vorlen.begin " + json + " */" + nl);
    EXPECT_EQ(edits.value()[0].span.start, span.start);
    EXPECT_EQ(edits.value()[1].text, nl + "/* @vorlen.end r_top */");
    EXPECT_EQ(edits.value()[1].span.start, span.end);

    // Applied and derived: the view holds the bundle; the same put again changes nothing.
    BundleProject after;
    after.open("top.sv", applied(text, edits.value()), Language::sv);
    const auto& views = after.derived("top.sv").views();
    ASSERT_FALSE(views.empty());
    ASSERT_EQ(views[0].bundles.size(), 1u);
    EXPECT_TRUE(views[0].bundles[0].complete);
    // The definition is taken back out of the first edit, so it equals the stored one, and the
    // escaped name has to compare equal after the round through the text. The identity "other"
    // differs from the stored r_top and still causes no edit.
    auto again = after.run("top.sv", Edit::Put{after.unit("top.sv").span, "other",
                                               std::get<Edit::Put>(put.value).bundle});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again.value().empty());
  }
}

// A VHDL marker is a line comment that runs to the end of its line. Without a break of its own
// after the end marker, any text following the unit on that line would become part of the comment.
TEST(BundleEdits, NewRecordInVhdlEndsItsEndCommentWithALineBreak) {
  BundleProject p;
  p.open("e.vhd", "entity e is\n  port (d : in bit);\nend entity;\n", Language::vhdl);
  auto edits = p.run("e.vhd", Edit::Put{p.unit("e.vhd").span, "r_e",
                                        definition(R"({"id":"b","name":"n","members":[{"name":"D*/","signal":"D"}]})")});
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 2u);
  // The slash is escaped here too, although a star and slash do not close a line comment. The
  // member names the port as D while the entity declares d; VHDL ignores case, so the signal
  // resolves, and the record keeps the spelling it was given.
  EXPECT_EQ(edits.value()[0].text,
            R"(-- @vorlen.begin {"bundles":[{"id":"b","members":[{"name":"D*\u002f","signal":"D"}],"name":"n"}],)"
            R"("id":"r_e","target":"module","version":1,"views":{}})"
            "\n");
  EXPECT_EQ(edits.value()[1].text, "\n-- @vorlen.end r_e\n");
}

// A new record's identity must be well formed and must not occur in any record of the text,
// whether that record surrounds a module or stands alone as data. Both kinds of refusal give the
// same sentence.
TEST(BundleEdits, ScopeIdentityOfANewRecordMustBeUnused) {
  // This record surrounds no unit, so a search through the records of modules alone would not meet
  // its identity.
  const std::string orphan =
      "/* @vorlen.data {\"id\":\"r_orphan\",\"target\":\"region\",\"version\":1,\"views\":{}} */\n";
  const std::string used =
      "/* @vorlen.begin " + record("r_used", "[]") + " */\nmodule other;\nendmodule\n/* @vorlen.end r_used */\n";
  // The first three are malformed: empty, 81 characters long, and containing a blank. The last two
  // are well formed but taken. The bare module comes first in the text, so unit 0 is the scope
  // without a record, for which the identity is needed.
  for (const std::string& id : std::vector<std::string>{"", std::string(81, 'a'), "a b", "r_used", "r_orphan"}) {
    BundleProject p;
    p.open("top.sv", kBare + used + orphan, Language::sv);
    auto edits = p.run("top.sv", Edit::Put{p.unit("top.sv").span, id,
                                           definition(R"({"id":"b","name":"n","members":[{"name":"A","signal":"a"}]})")});
    ASSERT_FALSE(edits.ok()) << id;
    EXPECT_EQ(edits.error(), "The bundle scope needs an unused diagram identity.") << id;
  }
}

// The stored bundle carries keys that a definition does not have: extra, a view and a note on each
// member. The tests on this text replace or remove the bundle as a whole element of the list.
const std::string kStored =
    "/* @vorlen.begin " +
    record("r_top",
           R"([{"id":"b1","name":"bus","extra":1,"views":{"structure":{"x":10}},"members":[)"
           R"({"member_id":"m1","name":"A","signal":"a","note":"keep"},)"
           R"({"name":"S","signal":"s","note":"old S"}]}])") +
    " */\n" + kBare + "/* @vorlen.end r_top */\n";

// A stored member is matched to a new one in three ways, by member_id, by signal and by name, and
// each match carries the unknown keys of the old member over to the new one.
TEST(BundleEdits, MergeKeepsUnknownKeysOfElementsAndMembers) {
  const auto element = hdl_engine::json::parse(
      R"({"id":"b1","name":"bus","extra":1,"members":[{"member_id":"m1","name":"A","signal":"a","note":"by id"},)"
      R"({"name":"S","signal":"Sig","note":"by signal"},{"name":"T","signal":"t","note":"by name"}]})").value();
  // A2 finds its old member through m1 although the name changed. S2 has an identity the stored
  // element lacks and matches on its signal, Sig against sig, which are equal because the language
  // is VHDL. T changed its signal from t to u and matches on the name.
  const auto merged = bundles::edit::merge(
      &element,
      definition(R"({"id":"b1","name":"bus2","members":[{"member_id":"m1","name":"A2","signal":"a"},)"
                 R"({"member_id":"m2","name":"S2","signal":"sig"},{"name":"T","signal":"u"}]})"),
      Language::vhdl);
  EXPECT_EQ(hdl_engine::json::to_string(merged),
            R"({"extra":1,"id":"b1","members":[{"member_id":"m1","name":"A2","note":"by id","signal":"a"},)"
            R"({"member_id":"m2","name":"S2","note":"by signal","signal":"sig"},)"
            R"({"name":"T","note":"by name","signal":"u"}],"name":"bus2"})");
}

// Each run works on the text as opened, since no edits are applied to the project. The bundle b2
// added in one step is therefore absent when b1 is removed later, and b1 is then the last bundle.
TEST(BundleEdits, PutRulesAndRemoveOfTheLastBundle) {
  BundleProject p;
  p.open("top.sv", kStored, Language::sv);
  const auto span = p.unit("top.sv").span;
  // A name belongs to one identity within a scope: b1 already holds "bus", so b2 cannot take it.
  // Putting b1 itself under that name would be a replacement.
  auto other = p.run("top.sv", Edit::Put{span, "", definition(R"({"id":"b2","name":"bus","members":[{"name":"A","signal":"a"}]})")});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "A different bundle already uses this name in the HDL scope.");
  // The members are resolved before anything is written; nope is not declared in the module, so no
  // edit results.
  auto missing = p.run("top.sv", Edit::Put{span, "", definition(R"({"id":"b2","name":"n","members":[{"name":"A","signal":"nope"}]})")});
  EXPECT_FALSE(missing.ok());
  // With a record in place the scope identity is not looked at.
  auto added = p.run("top.sv", Edit::Put{span, "", definition(R"({"id":"b2","name":"two","members":[{"name":"A","signal":"a"}]})")});
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_NE(applied(kStored, added.value()).find(R"("id":"r_top")"), std::string::npos);
  auto gone = p.run("top.sv", Edit::Remove{span, "b9"});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "The bundle no longer exists in this HDL scope.");

  // Removing the last bundle leaves the record and its markers in place with an empty list, so the
  // record's identity and views survive. The search for b1 in the whole text shows that no trace
  // of the element remains.
  auto removed = p.run("top.sv", Edit::Remove{span, "b1"});
  ASSERT_TRUE(removed.ok()) << removed.error();
  const std::string text = applied(kStored, removed.value());
  EXPECT_NE(text.find(R"("bundles":[])"), std::string::npos) << text;
  EXPECT_EQ(text.find("b1"), std::string::npos) << text;
}

// A leaf with an interface bundle of its ports, instantiated in a top whose bundle holds the
// signals to connect.
const std::string kLeaf =
    "/* @vorlen.begin " +
    record("r_leaf", R"([{"id":"i","name":"io","members":[{"name":"D","signal":"d"},{"name":"Q","signal":"q"}]}])") +
    " */\nmodule leaf(input logic d, output logic q);\nendmodule\n/* @vorlen.end r_leaf */\n";

// The bundle's members D and Q match the leaf's interface members by name. The signal names are
// pasted into JSON text, so the escaped identifier is passed with two backslashes and decodes to
// one. K is a parameter: it can feed an input but cannot take an output.
std::string top(const std::string& instance, const std::string& q_signal = "y",
                const std::string& d_signal = "x") {
  return "/* @vorlen.begin " +
         record("r_top", R"([{"id":"b","name":"bus","members":[{"name":"D","signal":")" + d_signal +
                             R"("},{"name":"Q","signal":")" + q_signal + R"("}]}])") +
         " */\nmodule top;\n  logic x, y, \\e$s ;\n  localparam int K = 1;\n  " + instance +
         "\nendmodule\n/* @vorlen.end r_top */\n";
}

// One string serves for both outcomes, because the test searches for it in the edited text or in
// the error. The default for d_signal lets all cases but one leave it out.
struct LinkCase {
  const char* name;
  std::string instance;
  bool connect;
  std::string q_signal;
  std::string expected;  // the instance after the edits, or the error
  std::string d_signal = "x";
};

TEST(BundleEdits, ConnectAndDisconnectThroughTheInstancesAssociations) {
  // Connecting adds missing associations and rewrites differing ones in place, keeping a comment
  // inside the parentheses. Disconnecting empties the pins that hold the member's signal and
  // leaves absent ones absent. In the last case d holds y while member D names x, so the whole
  // edit is refused, although q alone would have matched.
  const std::vector<LinkCase> cases = {
      {"added to an empty list", "leaf u();", true, "y", "leaf u(.d(x), .q(y));"},
      {"already connected", "leaf u(.d(x), .q(y));", true, "y", "leaf u(.d(x), .q(y));"},
      {"rewritten", "leaf u(.d(y), .q(/* c */ x));", true, "y", "leaf u(.d(x), .q(/* c */ y));"},
      {"output to a parameter", "leaf u();", true, "K", "Bundle member Q needs an assignable signal for port q."},
      {"input from a parameter", "leaf u();", true, "y", "leaf u(.d(K), .q(y));", "K"},
      {"escaped signal", "leaf u();", true, R"(\\e$s)", "leaf u(.d(x), .q(\\e$s ));"},
      {"escaped signal connected", "leaf u(.d(x), .q(\\e$s ));", true, R"(\\e$s)",
       "leaf u(.d(x), .q(\\e$s ));"},
      // The blank that ended the escaped name stays.
      {"escaped signal disconnected", "leaf u(.d(x), .q(\\e$s ));", false, R"(\\e$s)",
       "leaf u(.d(), .q( ));"},
      {"disconnected", "leaf u(.d(x), .q(y));", false, "y", "leaf u(.d(), .q());"},
      {"unconnected pins skipped", "leaf u(.d(x));", false, "y", "leaf u(.d());"},
      {"another signal", "leaf u(.d(y), .q(y));", false, "y",
       "Port d is no longer connected to this bundle member. Its connection was not removed."},
  };
  for (const LinkCase& c : cases) {
    BundleProject p;
    // The leaf is placed first, which makes the top unit 1 below. Its interface bundle "i" is
    // found through the leaf's own record in the same text.
    const std::string text = kLeaf + top(c.instance, c.q_signal, c.d_signal);
    p.open("d.sv", text, Language::sv);
    const auto scope = p.unit("d.sv", 1).span;
    const auto instance = p.instance_span("d.sv", "u");
    Edit edit = c.connect ? Edit(Edit::Connect{scope, instance, "b", "i", std::nullopt})
                          : Edit(Edit::Disconnect{scope, instance, "b", "i", std::nullopt});
    auto edits = p.run("d.sv", edit);
    // Where the expected instance equals the given one, the edit list itself must be empty. The
    // text search below could not tell that from an edit that rewrites an association with the
    // same characters.
    EXPECT_TRUE(c.expected != c.instance || (edits.ok() && edits.value().empty())) << c.name;
    const std::string after = outcome(text, edits);
    EXPECT_NE(after.find(c.expected), std::string::npos) << c.name << "\n" << after;
  }
}

// Each case starts from a connection that would succeed and spoils one thing: the bundle, its
// signals, the instance's span, its associations, the expected definition or the interface. The
// exact sentence shows which check stopped the edit.
TEST(BundleEdits, ConnectRefusesAStaleOrUnresolvedSelection) {
  using Connect = Edit::Connect;
  const struct {
    const char* name;
    std::string instance;
    std::string q_signal;
    // Applied to the finished Connect just before the run. Cases that are already wrong through
    // their text, such as an association to the unknown port e, leave it empty.
    std::function<void(Connect&)> change;
    std::string error;
  } cases[] = {
      {"unknown bundle", "leaf u();", "y", [](Connect& c) { c.bundle = "nope"; },
       "Select one bundle from the current HDL scope."},
      {"unresolved bundle", "leaf u();", "nope", [](Connect&) {},
       "Resolve the bundle member declarations before connecting it."},
      {"moved instance", "leaf u();", "y", [](Connect& c) { c.instance.end += 1; },
       "The target instance changed. Select it again."},
      {"unbound associations", "leaf u(.e(x));", "y", [](Connect&) {},
       "Resolve the target interface and associations before connecting a bundle."},
      {"changed definition", "leaf u();", "y",
       [](Connect& c) { c.expected_definition = hdl_engine::instances::Definition{}; },
       "The target module definition changed. Select the instance again."},
      {"unknown interface", "leaf u();", "y", [](Connect& c) { c.interface = "nope"; },
       "Select one fixed bundle interface on the target instance."},
  };
  for (const auto& c : cases) {
    BundleProject p;
    p.open("d.sv", kLeaf + top(c.instance, c.q_signal), Language::sv);
    Connect connect{p.unit("d.sv", 1).span, p.instance_span("d.sv", "u"), "b", "i", std::nullopt};
    c.change(connect);
    auto edits = p.run("d.sv", connect);
    // error() is read only when the run failed; a run that wrongly succeeds shows up as "(edits)"
    // in the comparison.
    EXPECT_EQ(edits.ok() ? "(edits)" : edits.error(), c.error) << c.name;
  }
}

// The same in VHDL: the entity's interface bundle, an architecture whose bundle holds X and
// q_signal; the architecture also has a generic, a constant and states, one of which shares
// its name with a port, none of which an instance may drive.
std::string vhdl_design(const std::string& instance, const std::string& q_signal = "y",
                        const std::string& q_mode = "out") {
  // The mode of q goes into both the entity and the component declaration, so the two agree
  // whichever way the instance is written. The bundle names X while the architecture declares x,
  // which makes each case depend on comparison without case.
  return "-- @vorlen.begin " +
         record("r_leaf", R"([{"id":"i","name":"io","members":[{"name":"D","signal":"d"},{"name":"Q","signal":"q"}]}])") +
         "\nentity leaf is\n  port (d : in bit; q : " + q_mode +
         " bit);\nend entity;\n-- @vorlen.end r_leaf\n"
         "entity top is generic (g : bit := '0'); port (idle : out bit); end;\n-- @vorlen.begin " +
         record("r_top", R"([{"id":"b","name":"bus","members":[{"name":"D","signal":"X"},{"name":"Q","signal":")" +
                             q_signal + R"("}]}])") +
         "\narchitecture rtl of top is\n  signal x, y, z : bit;\n  type st is (idle, run);\n"
         "  constant c : bit := '1';\n  component leaf port (d : in bit; q : " + q_mode +
         " bit); end component;\nbegin\n  " + instance + "\nend architecture;\n-- @vorlen.end r_top\n";
}

// The connect edit of the bundle b to the instance u's interface i, in the architecture.
Result<Edits> vhdl_link(BundleProject& p, bool connect) {
  // The architecture is found by its kind and not by index, because two entities precede it. The
  // design has one architecture, so the loop can meet at most one match.
  hdl_engine::source::Span scope{};
  for (const auto& unit : p.derived("d.vhd").resolved_syntax().modules)
    if (unit.kind == "architecture") scope = unit.span;
  const auto instance = p.instance_span("d.vhd", "u");
  return p.run("d.vhd", connect ? Edit(Edit::Connect{scope, instance, "b", "i", std::nullopt})
                                : Edit(Edit::Disconnect{scope, instance, "b", "i", std::nullopt}));
}

TEST(BundleEdits, VhdlAssociationsNamedOpenedAndAdded) {
  // In the first case X and x are the same signal, so the associations keep their spelling. In the
  // second, z stands for d by position; since q has to be added by name, d is written by name as
  // well and takes the bundle's signal. Disconnecting writes open, as an association cannot be
  // left blank. The q_signal column is not read here.
  const std::vector<LinkCase> cases = {
      {"same signal in another case", "u: entity work.leaf port map (d => x, q => Y);", true, "",
       "u: entity work.leaf port map (d => x, q => Y);"},
      {"positional named when a port is added", "u: entity work.leaf port map (z);", true, "",
       "u: entity work.leaf port map (d => X, q => y);"},
      {"port map added", "u: leaf;", true, "", "u: leaf port map (d => X, q => y) ;"},
      {"disconnected", "u: entity work.leaf port map (d => x, q => y);", false, "",
       "u: entity work.leaf port map (d => open, q => open);"},
  };
  for (const LinkCase& c : cases) {
    BundleProject p;
    const std::string text = vhdl_design(c.instance);
    p.open("d.vhd", text, Language::vhdl);
    auto edits = vhdl_link(p, c.connect);
    ASSERT_TRUE(edits.ok()) << c.name << ": " << edits.error();
    const std::string after = applied(text, edits.value());
    EXPECT_NE(after.find(c.expected), std::string::npos) << c.name << "\n" << after;
  }
}

// An instance drives a buffer port's actual just as it drives that of an output, so a constant, a
// generic or an enumeration literal is refused there. The same names are accepted when q is an
// input: of the eight runs three are refused and five connect.
TEST(BundleEdits, ABufferPortIsDrivenOnlyByASignal) {
  const struct {
    std::string signal;
    // The name idle is both an output port of the entity and a literal of the architecture's type
    // st. The literal hides the port inside the architecture, so finding a drivable port of that
    // name must not be enough.
    bool drivable;
  } cases[] = {{"c", false}, {"idle", false}, {"g", false}, {"y", true}};
  for (const auto& c : cases) {
    for (const std::string mode : {"buffer", "in"}) {
      BundleProject p;
      // Port d is already connected to x, which equals the member's X, so q is the one association
      // to add and the expected text keeps the lower case x.
      const std::string text = vhdl_design("u: entity work.leaf port map (d => x);", c.signal, mode);
      p.open("d.vhd", text, Language::vhdl);
      auto edits = vhdl_link(p, true);
      if (mode == "buffer" && !c.drivable) {
        EXPECT_EQ(edits.ok() ? "(edits)" : edits.error(),
                  "Bundle member Q needs an assignable signal for port q.")
            << c.signal;
        continue;
      }
      ASSERT_TRUE(edits.ok()) << c.signal << " " << mode << ": " << edits.error();
      const std::string after = applied(text, edits.value());
      EXPECT_NE(after.find("port map (d => x, q => " + c.signal + ")"), std::string::npos) << after;
    }
  }
}

TEST(BundleEdits, ArchitectureBundlesAndTheirEntitysNames) {
  // The record surrounds the entity, not the architecture. The architecture, unit 1, sees the
  // bundle io by inheritance and has no record of its own, so a put there needs the identity r_a.
  const std::string text =
      "-- @vorlen.begin " +
      record("r_e", R"([{"id":"io","name":"io","members":[{"name":"D","signal":"d"}]}])") +
      "\nentity e is\n  port (d : in bit; q : out bit);\nend entity;\n-- @vorlen.end r_e\n"
      "architecture rtl of e is\n  signal r : bit;\nbegin\n  q <= r;\nend architecture;\n";
  BundleProject p;
  p.open("e.vhd", text, Language::vhdl);
  const auto span = p.unit("e.vhd", 1).span;
  // Identity x is new, but the name io is taken by the inherited bundle. The reply differs from
  // the one for a clash inside a single record.
  auto other = p.run("e.vhd", Edit::Put{span, "r_a", definition(R"({"id":"x","name":"io","members":[{"name":"R","signal":"r"}]})")});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(),
            "An inherited bundle already uses this name. Edit its definition or choose another name.");
  // The same identity makes this an override: the architecture's definition replaces the inherited
  // one in its own view, with member R in place of D.
  auto override_ = p.run("e.vhd", Edit::Put{span, "r_a", definition(R"({"id":"io","name":"io","members":[{"name":"R","signal":"r"}]})")});
  ASSERT_TRUE(override_.ok()) << override_.error();
  BundleProject after;
  after.open("e.vhd", applied(text, override_.value()), Language::vhdl);
  bool shown = false;
  // The view is recognised by the span of the architecture in the edited text, since the inserted
  // marker has moved it. A match needs both the identity and the new member, as the inherited io
  // would satisfy the identity alone.
  for (const auto& view : after.derived("e.vhd").views())
    if (view.span == after.unit("e.vhd", 1).span)
      for (const auto& bundle : view.bundles)
        shown = shown || (bundle.definition.id == "io" && bundle.definition.members.at(0).name == "R");
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace hdl_test
