// Bundles projected into a document's views at derivation: inherited and own bundles, the
// bundle diagnostics at their records, and views after an edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bundles/project.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/document/document.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::bundles {
namespace {

using lexer::Language;

// A module record of this identity and these bundles, around `unit`.
std::string around(const std::string& id, const std::string& bundles, const std::string& unit,
                   Language language = Language::sv) {
  // An empty argument leaves the key bundles out altogether, which differs from passing "null":
  // the first is a record without bundles, the second a record whose bundles are malformed.
  const std::string record = R"({"version":1,"id":")" + id +
                             R"(","target":"module","views":{})" +
                             (bundles.empty() ? "" : ",\"bundles\":" + bundles) + "}";
  // The unit has to end in a line break, because the end marker follows it directly and a VHDL
  // comment would otherwise start on the unit's last line.
  if (language == Language::vhdl)
    return "-- @vorlen.begin " + record + "\n" + unit + "-- @vorlen.end " + id + "\n";
  return "/* @vorlen.begin " + record + " */\n" + unit + "/* @vorlen.end " + id + " */\n";
}

// Each member takes its signal's name as its own name. The extra text goes in behind the member
// list and so has to begin with a comma.
std::string bundle(const std::string& id, const std::string& name,
                   const std::vector<std::string>& signals, const std::string& extra = "") {
  std::string members;
  for (const std::string& signal : signals)
    members += std::string(members.empty() ? "" : ",") + R"({"name":")" + signal +
               R"(","signal":")" + signal + R"("})";
  return R"({"id":")" + id + R"(","name":")" + name + R"(","members":[)" + members + "]" + extra +
         "}";
}

const std::string kTop =
    "module top(input logic a, input logic b, output logic y);\n"
    "  logic s;\n"
    "  assign s = a & b;\n"
    "  assign y = s;\n"
    "endmodule\n";
const std::string kOther =
    "module other(input logic c, output logic z);\n"
    "  assign z = c;\n"
    "endmodule\n";

// The document is finished in the constructor, so the views and the resolved syntax read by the
// methods belong to a completed derivation.
struct Derived {
  Document document;
  explicit Derived(const std::string& text, Language language = Language::sv)
      : document(Document::create(text, language)) {
    EXPECT_TRUE(document.finish().ok());
  }
  // Every diagnostic of the bundle codes, as "CODE@start message".
  std::vector<std::string> diagnostics() const {
    // The order of the diagnostics is kept, so the tests compare it too. rfind with position 0
    // tests for the prefix; diagnostics with other codes are left out, and an empty list does not
    // mean that there are none.
    std::vector<std::string> out;
    for (const model::Diagnostic& d : document.resolved_syntax().diagnostics)
      if (d.code.rfind("BUNDLE_", 0) == 0)
        out.push_back(d.code + "@" + std::to_string(d.span.start) + " " + d.message);
    return out;
  }
  // The bundles of the structure view of the module of that name.
  const std::vector<Bundle>& of(const std::string& title) const {
    // The title is compared as a prefix and the first match wins. "e" matches both the entity e
    // and "e (rtl)" and gives the entity because it comes first; the longer title selects the
    // architecture.
    for (const model::Graphic& view : document.views())
      if (view.kind == "structure" && view.title.rfind(title, 0) == 0) return view.bundles;
    // The failure is recorded and the function goes on, so a reference must still be returned. The
    // empty list is static in order to outlive the call.
    ADD_FAILURE() << "no view " << title;
    static const std::vector<Bundle> kNone;
    return kNone;
  }
  std::size_t bundle_count() const {
    std::size_t n = 0;
    for (const model::Graphic& view : document.views()) n += view.bundles.size();
    return n;
  }
};

// An incomplete bundle gets an exclamation mark after its identity, so one comparison checks
// order, identity and completeness together.
std::vector<std::string> ids(const std::vector<Bundle>& bundles) {
  std::vector<std::string> out;
  for (const Bundle& b : bundles) out.push_back(b.definition.id + (b.complete ? "" : "!"));
  return out;
}

TEST(BundleProjection, ScopeBundlesInItsStructureView) {
  const std::string text =
      around("r_top", "[" + bundle("b1", "bus", {"a", "s"}) + "," + bundle("b2", "out", {"y"}) + "]",
             kTop) +
      kOther;
  const Derived derived(text);
  EXPECT_TRUE(derived.diagnostics().empty());
  const std::vector<Bundle>& bundles = derived.of("top");
  // The bundles stand in the order of the record, and neither has a mark, as a, s and y are all
  // declared in the module.
  ASSERT_EQ(ids(bundles), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(bundles[0].member_signals, (std::map<std::string, std::string>{{"a", "a"}, {"s", "s"}}));
  // A bundle's source is the span of the module that defines it, not that of the metadata comment
  // in front of it.
  EXPECT_EQ(bundles[0].source.span, derived.document.parsed_syntax().modules[0].span);
  EXPECT_TRUE(derived.of("other").empty());
  // Only structure views hold bundles.
  for (const model::Graphic& view : derived.document.views())
    EXPECT_TRUE(view.kind == "structure" || view.bundles.empty()) << view.id;
}

// A faulty list yields one diagnostic at its record and no bundle from it: nothing is kept of a
// list in which two bundles repeat an identity or a name.
TEST(BundleProjection, RecordsThatDefineNothingOrFail) {
  const std::string b = bundle("b", "bus", {"a"});
  // The offset is that of the begin marker. In the last case the marker follows the module's first
  // two lines, 27 and 11 characters with their breaks, which gives 38.
  const struct {
    std::string text;
    std::vector<std::string> diagnostics;
    std::size_t bundles;
  } cases[] = {
      {around("r", "", kTop), {}, 0},
      {around("r", "null", kTop),
       {"BUNDLE_METADATA@0 Bundle metadata needs a list of named member definitions."}, 0},
      {around("r", "[" + b + "," + b + "]", kTop),
       {"BUNDLE_METADATA@0 Bundles in one HDL scope need distinct identities and names."}, 0},
      // Around two modules, and around a statement of one.
      {around("r", "[" + b + "]", kTop + kOther),
       {"BUNDLE_METADATA@0 Bundle definitions must surround exactly one module, entity or "
        "architecture."},
       0},
      {"module top(input logic a);\n  logic s;\n" + around("r", "[" + b + "]", "  assign s = a;\n") +
           "endmodule\n",
       {"BUNDLE_METADATA@38 Bundle definitions must surround exactly one module, entity or "
        "architecture."},
       0},
  };
  for (const auto& c : cases) {
    const Derived derived(c.text);
    EXPECT_EQ(derived.diagnostics(), c.diagnostics) << c.text;
    EXPECT_EQ(derived.bundle_count(), c.bundles) << c.text;
  }
}

// Neither record takes precedence over the other. Both are reported, each at its own marker, and
// the bundles of both are dropped even though their identities and names differ.
TEST(BundleProjection, TwoRecordsAroundOneModule) {
  const std::string inner = around("inner", "[" + bundle("b", "bus", {"a"}) + "]", kTop);
  const std::string text = around("outer", "[" + bundle("c", "cus", {"b"}) + "]", inner);
  const Derived derived(text);
  // The outer marker stands at 0, so the search starts at 1 to reach the inner one.
  const std::size_t inner_at = text.find("/* @vorlen.begin", 1);
  EXPECT_EQ(derived.diagnostics(),
            (std::vector<std::string>{
                "BUNDLE_METADATA@0 Several metadata records surround this bundle scope.",
                "BUNDLE_METADATA@" + std::to_string(inner_at) +
                    " Several metadata records surround this bundle scope."}));
  EXPECT_EQ(derived.bundle_count(), 0u);
}

TEST(BundleProjection, IssuesAndLayoutsAtTheRecord) {
  // Source order of records; per record the layout faults, then each bundle's issues.
  const std::string first = around(
      "r_top",
      "[" + bundle("b1", "bus", {"q", "a", "r"}) + "," +
          bundle("b2", "lay", {"a"}, R"(,"views":{"structure":{"x":1.5}})") + "," +
          bundle("b3", "ok", {"b"}, R"(,"views":{"structure":{"x":1,"width":20.5}})") + "]",
      kTop);
  const std::string text =
      first + around("r_other", "[" + bundle("c1", "cus", {"zz"}) + "]", kOther);
  const Derived derived(text);
  // The second record starts where the first unit's text ends, so the length of that text is its
  // offset.
  const std::string second = std::to_string(first.size());
  // The layout fault of b2 comes before the member issues of b1 in the same record, although b1 is
  // defined first. The member a of b1 is declared and adds nothing.
  EXPECT_EQ(derived.diagnostics(),
            (std::vector<std::string>{
                "BUNDLE_LAYOUT@0 Bundle positions and wire waypoints must use integer coordinates.",
                "BUNDLE_MEMBER@0 bus: Signal q is not declared in this HDL scope.",
                "BUNDLE_MEMBER@0 bus: Signal r is not declared in this HDL scope.",
                "BUNDLE_MEMBER@" + second + " cus: Signal zz is not declared in this HDL scope.",
            }));
  // Bundles with issues or unreadable layouts are still shown.
  const std::vector<Bundle>& bundles = derived.of("top");
  // A layout fault does not make a bundle incomplete: b2 has no mark, and b1 is marked for its two
  // unknown signals.
  ASSERT_EQ(ids(bundles), (std::vector<std::string>{"b1!", "b2", "b3"}));
  EXPECT_EQ(bundles[0].issues.size(), 2u);
  // The layout with x = 1.5 is dropped as a whole. In b3 the width 20.5 is accepted, so the rule
  // of whole numbers covers positions and not sizes.
  EXPECT_TRUE(bundles[1].views.empty());
  ASSERT_EQ(bundles[2].views.size(), 1u);
  EXPECT_EQ(bundles[2].views.at("structure").width, 20.5);
  EXPECT_EQ(ids(derived.of("other")), (std::vector<std::string>{"c1!"}));
}

// The signal r is declared in the architecture alone. A bundle at the entity that names r can
// therefore not be resolved against the entity's ports, which the inheritance tests build on.
const std::string kEntity =
    "entity e is\n  port (clk : in bit; d : in bit; q : out bit);\nend entity;\n";
const std::string kArchitecture =
    "architecture rtl of e is\n  signal r : bit;\nbegin\n  r <= d;\n  q <= r;\nend architecture;\n";

TEST(BundleProjection, ArchitecturesInheritTheirEntitysBundles) {
  // The bundle io names ports only. The bundle body mixes the port d, written D and found without
  // regard to case, with r, which the entity does not have.
  const std::string entity_bundles = "[" + bundle("io", "io", {"d", "q"}) + "," +
                                     bundle("body", "body", {"D", "r"}) + "]";
  const std::string entity = around("r_e", entity_bundles, kEntity, Language::vhdl);
  // The expected identities give the merged order: inherited bundles first, an override in the
  // place of the one it replaces, then the architecture's further bundles.
  const struct {
    std::string architecture;
    std::vector<std::string> ids;
  } cases[] = {
      // No record of its own: the entity's interface bundles, one naming the architecture's
      // signal incomplete there.
      {kArchitecture, {"io", "body!"}},
      // An own bundle of an inherited id replaces it; own ones follow.
      {around("r_a", "[" + bundle("body", "body", {"r"}) + "," + bundle("own", "own", {"d"}) + "]",
              kArchitecture, Language::vhdl),
       {"io", "body", "own"}},
      // The same name under another identity: both incomplete.
      {around("r_a", "[" + bundle("mine", "io", {"r"}) + "]", kArchitecture, Language::vhdl),
       {"io!", "body!", "mine!"}},
  };
  for (const auto& c : cases) {
    const Derived derived(entity + c.architecture, Language::vhdl);
    // The entity's own record, resolved in its own scope; inherited bundles add none.
    EXPECT_EQ(derived.diagnostics(), std::vector<std::string>{
                                         "BUNDLE_MEMBER@0 body: Signal r is not declared in this "
                                         "HDL scope."});
    const std::vector<Bundle>& bundles = derived.of("e (rtl)");
    EXPECT_EQ(ids(bundles), c.ids) << c.architecture;
    for (const Bundle& b : bundles) {
      // io is inherited in all three cases. body is checked in the case of two identities, where
      // the architecture has no record; in the second case the architecture's own definition has
      // taken its place.
      const bool inherited = b.definition.id == "io" || (c.ids.size() == 2 && b.definition.id == "body");
      if (inherited) {
        EXPECT_EQ(b.source.span, derived.document.parsed_syntax().modules[0].span);
      }
      // The clash is recorded on both sides, on the inherited io and on the architecture's mine,
      // and once on each. body is incomplete in that case for another reason, its member r.
      const bool clash = b.definition.name == "io" && c.ids.back() == "mine!";
      EXPECT_EQ(std::count(b.issues.begin(), b.issues.end(),
                           "An inherited bundle uses the same name with a different identity."),
                clash ? 1 : 0)
          << b.definition.id;
    }
    // The entity's own view is the same whatever the architecture defines: overrides and clashes
    // do not reach back to it.
    EXPECT_EQ(ids(derived.of("e")), (std::vector<std::string>{"io", "body!"}));
  }
  // The interface's body member: its issue in the library's terms.
  const Derived alone(entity + kArchitecture, Language::vhdl);
  // Index 1 is body, after io. An inherited bundle is resolved against the entity's ports, so r
  // remains an issue although the architecture declares a signal of that name.
  const Bundle& body = alone.of("e (rtl)")[1];
  EXPECT_EQ(body.issues, std::vector<std::string>{"Member r does not identify one fixed interface port."});
}

TEST(BundleProjection, AnyReaderDiagnosticRemovesEveryBundle) {
  const std::string entity =
      around("r_e", "[" + bundle("io", "io", {"d"}) + "]", kEntity, Language::vhdl);
  const std::string architecture = around(
      "r_a", "[" + bundle("bad", "bad", {"nothing"}) + "]", kArchitecture, Language::vhdl);
  const Derived clean(entity + architecture, Language::vhdl);
  EXPECT_EQ(clean.diagnostics().size(), 1u);
  // The three are io in the entity's view, the inherited io in the architecture's view, and bad,
  // which is shown there in spite of its undeclared member.
  EXPECT_EQ(clean.bundle_count(), 3u);

  // An end marker without a beginning is a fault of the metadata as a whole. No bundle is
  // projected then, and the issue of the bundle bad is not reported either, so the list of bundle
  // diagnostics becomes empty.
  const Derived broken(entity + architecture + "-- @vorlen.end nobody\n", Language::vhdl);
  EXPECT_TRUE(broken.diagnostics().empty());
  EXPECT_EQ(broken.bundle_count(), 0u);
}

TEST(BundleProjection, ProjectEmptiesEveryViewFirst) {
  Derived derived(around("r", "[" + bundle("b", "bus", {"a"}) + "]", kTop));
  std::vector<model::Graphic> views = derived.document.views();
  ASSERT_EQ(derived.bundle_count(), 1u);
  // An empty bundle is added to each view, including kinds that hold none. If project only
  // appended, or skipped views without bundles, the stray entries would remain and the comparison
  // below would fail.
  for (model::Graphic& view : views) view.bundles.push_back(Bundle{});
  const auto diagnostics =
      project(derived.document.tokens().tokens(), derived.document.resolved_syntax().modules,
              views, Language::sv, "");
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(views, derived.document.views());
}

TEST(BundleProjection, AfterAnEditNoViewKeepsARemovedBundle) {
  const std::string before =
      around("r", "[" + bundle("b1", "bus", {"a"}) + "," + bundle("b2", "two", {"b"}) + "]", kTop) +
      kOther;
  Document document = Document::create(before, Language::sv);
  ASSERT_TRUE(document.finish().ok());
  // Only the record changes: the module's view is taken over from the last revision.
  const std::string removed = "," + bundle("b2", "two", {"b"});
  const std::uint64_t at = before.find(removed);
  // The module's own text is unchanged by this edit. A view reused on that ground must still get
  // its bundles anew, or b2 would stay visible.
  ASSERT_TRUE(document.edit(document.revision(), {{at, at + removed.size(), ""}}).ok());
  ASSERT_TRUE(document.finish().ok());
  std::vector<std::string> held;
  for (const model::Graphic& view : document.views())
    for (const Bundle& b : view.bundles) held.push_back(b.definition.id);
  EXPECT_EQ(held, std::vector<std::string>{"b1"});

  // Breaking the metadata leaves no bundle anywhere.
  const std::string text = document.graph().text();
  const std::uint64_t end = text.size();
  // An empty span at the end of the text makes this an insertion. The marker closes nothing, and
  // that fault must clear b1 too, although its record is intact.
  ASSERT_TRUE(document.edit(document.revision(), {{end, end, "/* @vorlen.end x */\n"}}).ok());
  ASSERT_TRUE(document.finish().ok());
  for (const model::Graphic& view : document.views()) EXPECT_TRUE(view.bundles.empty());
}

// A document derived on its own resolves its instances against its own units, whose interface
// bundles follow the records an edit writes or takes away.
TEST(BundleProjection, InstancesInTheDocumentFollowTheRecordsAnEditWrites) {
  const std::string leaf =
      "module leaf(input logic a, input logic b, output logic y);\n  assign y = a & b;\nendmodule\n";
  const std::string top =
      "module top(input logic p, q, output logic r);\n  leaf u0(.a(p), .b(q), .y(r));\nendmodule\n";
  const std::string recorded = around("r", "[" + bundle("b1", "bus", {"a", "b"}) + "]", leaf);
  // The recorded text is cut into the marker before the leaf and the marker behind it, so the
  // edits insert exactly the characters that the freshly created document contains.
  const std::string begin = recorded.substr(0, recorded.find("module leaf"));
  const std::string end = recorded.substr(begin.size() + leaf.size());
  // The definitions the instances were resolved against (the views' ids are the read's own).
  const auto views = [](const Document& document) {
    std::string out;
    // The snapshot is kept in a variable because the loops walk through references into it;
    // iterating over a temporary would leave them dangling.
    const json::Value snapshot = document.snapshot().to_value();
    for (const json::Value& view : snapshot.find("views")->as_array())
      for (const json::Value& node : view.find("nodes")->as_array())
        if (const json::Value* instance = node.find("instance"))
          out += json::to_string(*instance->find("definition")) + "\n";
    return out;
  };
  Document document = Document::create(leaf + top, Language::sv);
  ASSERT_TRUE(document.finish().ok());
  // The end marker goes in first: the begin marker would move the leaf, and leaf.size() would no
  // longer be its end. Finishing comes after both edits, when the pair is complete.
  ASSERT_TRUE(document.edit(document.revision(), {{leaf.size(), leaf.size(), end}}).ok());
  ASSERT_TRUE(document.edit(document.revision(), {{0, 0, begin}}).ok());
  ASSERT_TRUE(document.finish().ok());
  EXPECT_EQ(views(document), views(Derived(recorded + top).document));
  // The equality above would also hold if neither document showed a bundle, so b1 is looked for
  // explicitly.
  EXPECT_NE(views(document).find("\"b1\""), std::string::npos);
  // Only the begin marker is taken away, and the end marker stays behind alone. The reference
  // document contains the same lone marker, so both have the same text and the instance must lose
  // the interface bundle in both.
  ASSERT_TRUE(document.edit(document.revision(), {{0, begin.size(), ""}}).ok());
  ASSERT_TRUE(document.finish().ok());
  EXPECT_EQ(views(document), views(Derived(leaf + end + top).document));
}

}  // namespace
}  // namespace hdl_engine::bundles
