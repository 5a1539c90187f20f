// Bundle layout edits: stored fields kept or cleared, routes owned by their bundle, one record
// per scope, and a batch that fails as a whole.
#include <gtest/gtest.h>

#include <string>

#include "engine/bundles/layout_prepare.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/instance_edit_fixture.hpp"

namespace hdl_test {
namespace {

namespace layout = hdl_engine::bundles::layout;

// b1 has a stored layout with position and fill and b2 has none, so one text covers both changing
// a layout and creating one. The keys of the record are not in sorted order.
const std::string kStored =
    "/* @vorlen.begin "
    R"({"version":1,"id":"r_top","target":"module","views":{},"bundles":[)"
    R"({"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}],"views":{"structure":{"x":10.0,"y":20.0,"fill":"#ff0000"}}},)"
    R"({"id":"b2","name":"two","members":[{"name":"Y","signal":"y"}]}]})"
    " */\nmodule top(input logic a, output logic y);\n  assign y = a;\nendmodule\n/* @vorlen.end r_top */\n";

std::string spans(hdl_engine::source::Span span) {
  return "[" + std::to_string(span.start) + "," + std::to_string(span.end) + "]";
}

// The search starts again from the beginning after each replacement, so the new text must not
// contain the searched one, or the loop would not end. Here a word such as SCOPE becomes a pair of
// numbers in brackets.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

// The batch travels through the same JSON form that LayoutEdit reads, so the tests cover that
// reading as well as the preparation.
struct LayoutProject : Project {
  // The edits of a batch written as JSON with the spans of the document's units for "SCOPE"
  // (the first), "UNIT1" and "UNIT2", and that of the view of a block for "BLOCK".
  Result<Edits> run(const std::string& batch, const std::string& document = "top.sv") {
    const hdl_engine::Document& d = derived(document);
    const auto& units = d.resolved_syntax().modules;
    std::string json = batch;
    replace_all(json, "SCOPE", spans(units.at(0).span));
    for (std::size_t i = 1; i < units.size(); ++i)
      replace_all(json, "UNIT" + std::to_string(i), spans(units[i].span));
    // The first view with a block replaces every BLOCK in the batch, so with several blocks the
    // word stands for the first one in view order.
    for (const auto& view : d.views())
      if (view.block) replace_all(json, "BLOCK", spans(view.span));
    auto edits = layout::LayoutEdit::optional_list_from_value(hdl_engine::json::parse(json).value());
    // An ASSERT cannot be used in a function that returns a value, so a batch that cannot be read
    // is reported with EXPECT, together with its error.
    EXPECT_TRUE(edits.ok()) << (edits.ok() ? "" : edits.error());
    return layout::prepare(d.tokens().text(), d.tokens(), d.resolved_syntax().modules, d.views(),
                           d.language(), *edits.value());
  }
};

// The presentation, the list to clear and the spans are pasted in unquoted, so they must be JSON
// or one of the words that run() replaces. The graphic's span defaults to the scope's, which holds
// for a unit's structure view; a block's view needs its own.
std::string one(const std::string& bundle, const std::string& presentation,
                const std::string& clear = "[]", const std::string& graphic = "structure",
                const std::string& scope = "SCOPE", const std::string& scope_id = "s",
                const std::string& graphic_span = "") {
  return R"({"scope":)" + scope + R"(,"scope_id":")" + scope_id + R"(","graphic":")" + graphic +
         R"(","graphic_span":)" + (graphic_span.empty() ? scope : graphic_span) + R"(,"bundle":")" +
         bundle + R"(","presentation":)" + presentation + R"(,"clear":)" + clear + "}";
}

// A presentation changes the fields it names, clear removes fields, and fields mentioned in
// neither stay as stored.
TEST(BundleLayoutEdits, FieldsSetClearedAndOneRecordPerScope) {
  LayoutProject p;
  p.open("top.sv", kStored, Language::sv);
  auto edits = p.run("[" + one("b1", R"({"x":30,"y":40})", R"(["fill"])") + "," +
                     one("b2", R"({"x":1})") + "]");
  ASSERT_TRUE(edits.ok()) << edits.error();
  // Both bundles live in the record r_top, so their changes are joined into one replacement. Two
  // separate edits of the same record would overlap.
  ASSERT_EQ(edits.value().size(), 1u);
  const std::string text = applied(kStored, edits.value());
  // The numbers were sent as 30 and 40 and are stored as 30.0 and 40.0. The key fill is gone, not
  // left with an empty value.
  EXPECT_NE(text.find(R"("views":{"structure":{"x":30.0,"y":40.0}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("views":{"structure":{"x":1.0}})"), std::string::npos) << text;

  // Here only x is given: fill and y = 20.0 come from the stored layout.
  auto moved = p.run("[" + one("b1", R"({"x":30})") + "]");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_NE(applied(kStored, moved.value()).find(R"("structure":{"fill":"#ff0000","x":30.0,"y":20.0})"),
            std::string::npos);
}

TEST(BundleLayoutEdits, RefusedBatchesGiveOneSentence) {
  // The route case edits b1 but names b2 as the owner of the wire. The repeated edit of b1 is
  // refused although x and y do not conflict, because a batch may address a view of a bundle once.
  // The last case names a graphic that no view of the document has.
  const struct {
    std::string batch;
    std::string error;
  } cases[] = {
      {"[" + one("b1", R"({"routes":{"A":{"signal":"bundle:b2","points":[[0,0]]}}})") + "]",
       "A bundle route must retain its owning bundle identity."},
      {"[" + one("b1", R"({"x":1})") + "," + one("b1", R"({"y":1})") + "]",
       "A bundle layout transaction cannot edit the same view twice."},
      {"[" + one("b1", R"({"x":1.5})") + "]",
       "Bundle positions and wire waypoints must use integer coordinates."},
      {"[" + one("b1", "{}", R"(["label"])") + "]", "Unknown bundle appearance field."},
      {"[" + one("b9", "{}") + "]", "The bundle is missing or incomplete in this HDL scope."},
      {"[" + one("b1", "{}", "[]", "structure:none") + "]",
       "The bundle diagram changed. Select it again."},
  };
  for (const auto& c : cases) {
    LayoutProject p;
    p.open("top.sv", kStored, Language::sv);
    auto edits = p.run(c.batch);
    ASSERT_FALSE(edits.ok()) << c.batch;
    EXPECT_EQ(edits.error(), c.error) << c.batch;
  }
}

// The value 10 equals the stored 10.0, so nothing is written. The comparison cannot be one of
// texts: writing this record again would sort its keys and give a different string.
TEST(BundleLayoutEdits, AnUnchangedRecordGivesNoEdit) {
  LayoutProject p;
  p.open("top.sv", kStored, Language::sv);
  auto edits = p.run("[" + one("b1", R"({"x":10})") + "]");
  ASSERT_TRUE(edits.ok()) << edits.error();
  EXPECT_TRUE(edits.value().empty());
}

TEST(BundleLayoutEdits, ABlockViewsFirstLayoutStartsFromTheStructureLayout) {
  // The block's record lies inside the module's and has its own identity blk. The bundle's layouts
  // are still stored in the module's record, under one key for each graphic.
  const std::string text =
      "/* @vorlen.begin "
      R"({"version":1,"id":"r_top","target":"module","views":{},"bundles":[)"
      R"({"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}],"views":{"structure":{"x":10.0,"y":20.0,"fill":"#ff0000"}}}]})"
      " */\nmodule top(input logic a, output logic y);\n"
      "/* @vorlen.begin "
      R"({"id":"blk","name":"blk","target":"block","version":1,"views":{}})"
      " */\n  assign y = a;\n/* @vorlen.end blk */\nendmodule\n/* @vorlen.end r_top */\n";
  LayoutProject p;
  p.open("top.sv", text, Language::sv);
  // The scope remains the module, where the bundle is defined, while the graphic and its span are
  // those of the block's view.
  auto edits = p.run("[" + one("b1", R"({"x":5})", "[]", "structure:blk", "SCOPE", "s", "BLOCK") + "]");
  ASSERT_TRUE(edits.ok()) << edits.error();
  const std::string after = applied(text, edits.value());
  // The new layout is a copy of the structure layout with x replaced: y = 20.0 and the fill are
  // carried over and x becomes 5.0. The structure layout itself keeps x = 10.0.
  EXPECT_NE(after.find(R"("views":{"structure":{"fill":"#ff0000","x":10.0,"y":20.0},)"
                       R"("structure:blk":{"fill":"#ff0000","x":5.0,"y":20.0}})"),
            std::string::npos)
      << after;
}

// Architectures of an entity whose record holds two bundles; the architectures have none.
TEST(BundleLayoutEdits, IdentitiesOfNewScopeRecords) {
  // The units are the entity, then a1 as UNIT1 and a2 as UNIT2. Moving an inherited bundle in an
  // architecture needs a new record there, and the lone data record holds an identity that belongs
  // to no unit.
  const std::string text =
      "-- @vorlen.begin "
      R"({"version":1,"id":"r_e","target":"module","views":{},"bundles":[)"
      R"({"id":"io","name":"io","members":[{"name":"D","signal":"d"}]},{"id":"io2","name":"io2","members":[{"name":"Q","signal":"q"}]}]})"
      "\nentity e is\n  port (d : in bit; q : out bit);\nend entity;\n-- @vorlen.end r_e\n"
      "architecture a1 of e is\nbegin\nend architecture;\n"
      "architecture a2 of e is\nbegin\nend architecture;\n"
      "-- @vorlen.data {\"id\":\"r_orphan\",\"target\":\"region\",\"version\":1,\"views\":{}}\n";
  const auto edit = [](const std::string& bundle, const std::string& unit, const std::string& id) {
    return one(bundle, R"({"x":1})", "[]", "structure", unit, id);
  };
  const std::string unused = "The bundle scope needs an unused diagram identity.";
  // All edits of one new scope must name the same identity, and two new scopes must not share one,
  // even though neither record exists in the text yet. The taken and malformed identities fail as
  // they do for a put.
  const struct {
    std::string batch;
    std::string error;  // none: one new record for each architecture
  } cases[] = {
      {edit("io", "UNIT1", "r_a") + "," + edit("io2", "UNIT1", "r_b"),
       "Edits of one new bundle scope must share its source identity."},
      {edit("io", "UNIT1", "r_a") + "," + edit("io", "UNIT2", "r_a"), unused},
      {edit("io", "UNIT1", "r_e"), unused},
      {edit("io", "UNIT1", "r_orphan"), unused},
      {edit("io", "UNIT1", "r a"), unused},
      {edit("io", "UNIT1", "r_a") + "," + edit("io2", "UNIT1", "r_a") + "," + edit("io", "UNIT2", "r_b"), ""},
  };
  for (const auto& c : cases) {
    LayoutProject p;
    p.open("e.vhd", text, Language::vhdl);
    auto edits = p.run("[" + c.batch + "]", "e.vhd");
    if (!c.error.empty()) {
      EXPECT_EQ(edits.ok() ? "(edits)" : edits.error(), c.error) << c.batch;
      continue;
    }
    ASSERT_TRUE(edits.ok()) << edits.error();
    // Two new records give two insertions each, begin marker then end marker, so the end markers
    // are at 1 and 3. The two edits of a1 share one record.
    ASSERT_EQ(edits.value().size(), 4u);
    EXPECT_EQ(edits.value()[1].text, "\n-- @vorlen.end r_a\n");
    EXPECT_EQ(edits.value()[3].text, "\n-- @vorlen.end r_b\n");
  }
}

// The architecture gets a full copy of the inherited element, definition and layout, and the
// change is made in that copy: x = 5.0 is taken over and y = 7.0 is added.
TEST(BundleLayoutEdits, AnInheritedBundleMovedGetsAnElementOfItsOwn) {
  const std::string text =
      "-- @vorlen.begin "
      R"({"version":1,"id":"r_e","target":"module","views":{},"bundles":[{"id":"io","name":"io","members":[{"name":"D","signal":"d"}],"views":{"structure":{"x":5.0}}}]})"
      "\nentity e is\n  port (d : in bit);\nend entity;\n-- @vorlen.end r_e\n"
      "architecture rtl of e is\nbegin\nend architecture;\n";
  LayoutProject p;
  p.open("e.vhd", text, Language::vhdl);
  auto edits = p.run("[" + one("io", R"({"y":7})", "[]", "structure", "UNIT1", "r_a") + "]", "e.vhd");
  ASSERT_TRUE(edits.ok()) << edits.error();
  // Two edits are the two markers around the architecture; a third would mean that the entity's
  // record had been changed as well.
  ASSERT_EQ(edits.value().size(), 2u);
  EXPECT_NE(edits.value()[0].text.find(
                R"({"bundles":[{"id":"io","members":[{"name":"D","signal":"d"}],"name":"io","views":{"structure":{"x":5.0,"y":7.0}}}],"id":"r_a")"),
            std::string::npos)
      << edits.value()[0].text;
}

}  // namespace
}  // namespace hdl_test
