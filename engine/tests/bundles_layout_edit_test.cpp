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

const std::string kStored =
    "/* @vorlen.begin "
    R"({"version":1,"id":"r_top","target":"module","views":{},"bundles":[)"
    R"({"id":"b1","name":"bus","members":[{"name":"A","signal":"a"}],"views":{"structure":{"x":10.0,"y":20.0,"fill":"#ff0000"}}},)"
    R"({"id":"b2","name":"two","members":[{"name":"Y","signal":"y"}]}]})"
    " */\nmodule top(input logic a, output logic y);\n  assign y = a;\nendmodule\n/* @vorlen.end r_top */\n";

struct LayoutProject : Project {
  // The edits of a batch written as JSON with the scope's span for "SCOPE".
  Result<Edits> run(const std::string& batch) {
    const hdl_engine::Document& d = derived("top.sv");
    const auto span = d.resolved_syntax().modules.at(0).span;
    std::string json = batch;
    const std::string scope =
        "[" + std::to_string(span.start) + "," + std::to_string(span.end) + "]";
    for (std::size_t at; (at = json.find("SCOPE")) != std::string::npos;) json.replace(at, 5, scope);
    auto edits = layout::LayoutEdit::optional_list_from_value(hdl_engine::json::parse(json).value());
    EXPECT_TRUE(edits.ok()) << (edits.ok() ? "" : edits.error());
    return layout::prepare(d.tokens().text(), d.tokens(), d.resolved_syntax().modules, d.views(),
                           d.language(), *edits.value());
  }
};

std::string one(const std::string& bundle, const std::string& presentation,
                const std::string& clear = "[]", const std::string& graphic = "structure") {
  return R"({"scope":SCOPE,"scope_id":"s","graphic":")" + graphic +
         R"(","graphic_span":SCOPE,"bundle":")" + bundle + R"(","presentation":)" + presentation +
         R"(,"clear":)" + clear + "}";
}

TEST(BundleLayoutEdits, FieldsSetClearedAndOneRecordPerScope) {
  LayoutProject p;
  p.open("top.sv", kStored, Language::sv);
  auto edits = p.run("[" + one("b1", R"({"x":30,"y":40})", R"(["fill"])") + "," +
                     one("b2", R"({"x":1})") + "]");
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 1u);
  const std::string text = applied(kStored, edits.value());
  EXPECT_NE(text.find(R"("views":{"structure":{"x":30.0,"y":40.0}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("views":{"structure":{"x":1.0}})"), std::string::npos) << text;
}

TEST(BundleLayoutEdits, RefusedBatchesGiveOneSentence) {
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

TEST(BundleLayoutEdits, AnUnchangedRecordGivesNoEdit) {
  LayoutProject p;
  p.open("top.sv", kStored, Language::sv);
  auto edits = p.run("[" + one("b1", R"({"x":10})") + "]");
  ASSERT_TRUE(edits.ok()) << edits.error();
  EXPECT_TRUE(edits.value().empty());
}

TEST(BundleLayoutEdits, AnInheritedBundleMovedGetsAnElementOfItsOwn) {
  const std::string text =
      "-- @vorlen.begin "
      R"({"version":1,"id":"r_e","target":"module","views":{},"bundles":[{"id":"io","name":"io","members":[{"name":"D","signal":"d"}],"views":{"structure":{"x":5.0}}}]})"
      "\nentity e is\n  port (d : in bit);\nend entity;\n-- @vorlen.end r_e\n"
      "architecture rtl of e is\nbegin\nend architecture;\n";
  Project p;
  p.open("e.vhd", text, Language::vhdl);
  const hdl_engine::Document& d = p.derived("e.vhd");
  const auto scope = d.resolved_syntax().modules.at(1).span;
  const std::string at = "[" + std::to_string(scope.start) + "," + std::to_string(scope.end) + "]";
  auto batch = layout::LayoutEdit::optional_list_from_value(
      hdl_engine::json::parse(R"([{"scope":)" + at + R"(,"scope_id":"r_a","graphic":"structure","graphic_span":)" +
                              at + R"(,"bundle":"io","presentation":{"y":7},"clear":[]}])")
          .value());
  ASSERT_TRUE(batch.ok());
  auto edits = layout::prepare(d.tokens().text(), d.tokens(), d.resolved_syntax().modules, d.views(),
                               d.language(), *batch.value());
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 2u);
  EXPECT_NE(edits.value()[0].text.find(
                R"({"bundles":[{"id":"io","members":[{"name":"D","signal":"d"}],"name":"io","views":{"structure":{"x":5.0,"y":7.0}}}],"id":"r_a")"),
            std::string::npos)
      << edits.value()[0].text;
}

}  // namespace
}  // namespace hdl_test
