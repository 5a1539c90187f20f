// The syntax graph records: which keys are written, left out or null.
#include <gtest/gtest.h>

#include "engine/json/writer.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::model {
namespace {

// Fills syntax graph records by hand and compares the JSON that to_value gives, as whole text or
// as a list of keys. No lexer or parser runs, so the spans are plain numbers with no source text
// behind them. Records start with few parts set, which shows what becomes a missing key, a null or
// an empty list; some then get more parts and are written again. The key lists keep the order of
// the written object, so a changed order fails too.
std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& member : object.as_object()) out.push_back(member.key);
  return out;
}

using Keys = std::vector<std::string>;

TEST(SyntaxGraph, AbsentEmptyAndNullKeys) {
  Module module;
  module.name = "top";
  module.kind = "module";
  // Neither architecture nor declaration_groups is among the keys: both stay out until they are
  // set.
  EXPECT_EQ(keys(module.to_value()),
            (Keys{"complete", "declarations", "id", "kind", "name", "regions", "span", "states"}));
  EXPECT_EQ(module.display_name(), "top");
  module.architecture = ArchitectureName{"rtl", {20, 23}};
  module.name = "counter";
  EXPECT_EQ(module.display_name(), "counter (rtl)");
  module.declaration_groups.emplace_back();
  // "architecture" sorts before "complete", so the new key has to come first.
  EXPECT_EQ(keys(module.to_value()).front(), "architecture");
  EXPECT_NE(module.to_value().find("declaration_groups"), nullptr);

  Region region;
  EXPECT_EQ(keys(region.to_value()),
            (Keys{"assignments", "complete", "context", "id", "kind", "name", "reads", "span", "writes"}));
  // Presence alone brings the key: the instance and the case statement added here are default
  // ones.
  region.instance.emplace();
  region.case_statements.emplace_back();
  EXPECT_NE(region.to_value().find("instance"), nullptr);
  EXPECT_NE(region.to_value().find("case_statements"), nullptr);

  Assignment assignment;
  assignment.op = "<=";
  // An absent case selector or value is written as null, while case_branch and delays get no key
  // at all. The op field is written as "operator".
  EXPECT_EQ(json::to_string(assignment.to_value()),
            R"({"case_selector":null,"case_value":null,"guards":[],"operator":"<=",)"
            R"("span":{"end":0,"start":0},"target":"","value":"","value_span":{"end":0,"start":0}})");
  assignment.case_branch.emplace();
  assignment.delays.push_back(ProceduralDelay{"(5)", {0, 4}});
  // find points into the value it is called on, so the record is kept in a variable for both
  // checks; a pointer into a temporary holds only to the end of its statement.
  const json::Value written = assignment.to_value();
  EXPECT_EQ(keys(*written.find("case_branch")),
            (Keys{"body_span", "case_kind", "choice_span", "outer_guards", "selector_span"}));
  // The raw string needs the delimiter x: in "(5)" the parenthesis is followed by a quote, which
  // would end a plain raw string early.
  EXPECT_EQ(json::to_string(*written.find("delays")), R"x([{"span":{"end":4,"start":0},"value":"(5)"}])x");
  assignment.case_branch->fallback_choices = {"0", "1"};
  EXPECT_NE(assignment.to_value().find("case_branch")->find("fallback_choices"), nullptr);

  EXPECT_EQ(json::to_string(Declaration{7, "q", "port", std::nullopt, std::nullopt, {1, 2}}.to_value()),
            R"({"direction":null,"id":7,"kind":"port","name":"q","span":{"end":2,"start":1},"width":null})");
}

TEST(SyntaxGraph, GroupsAndInstancesWriteNullForAbsentParts) {
  declarations::Group group;
  group.context = declarations::Context::port_list;
  // The name takes 4 to 8, four characters with the end excluded, and the declarator runs on to 14
  // to take in its dimension at 9 to 14.
  group.declarators.push_back(declarations::Declarator{3, "Data", {4, 8}, {4, 14}, {{9, 14}}, std::nullopt});
  EXPECT_EQ(json::to_string(group.to_value()),
            R"({"complete":false,"context":"port_list","declarators":[{"dimensions":[{"end":14,"start":9}],)"
            R"("id":3,"initializer":null,"name":"Data","name_span":{"end":8,"start":4},"span":{"end":14,"start":4}}],)"
            R"("direction":null,"id":0,"separators":[],"shared_initializer":null,"span":{"end":0,"start":0},)"
            R"("terminator":null,"type_dimensions":[],"type_span":null})");
  group.terminator = declarations::Terminator{";", {20, 21}};
  group.shared_initializer = declarations::Initializer{{15, 19}, {18, 19}};
  EXPECT_EQ(json::to_string(*group.to_value().find("terminator")), R"({"span":{"end":21,"start":20},"text":";"})");
  EXPECT_EQ(json::to_string(*group.to_value().find("shared_initializer")),
            R"({"span":{"end":19,"start":15},"value":{"end":19,"start":18}})");

  instances::Instance instance;
  // The architecture and its selector have no key while unset, but library is always there and
  // null, as the last check shows.
  EXPECT_EQ(keys(instance.to_value()),
            (Keys{"connections", "connections_at", "connections_span", "declaration_span", "library", "name",
                  "parameters", "parameters_at", "parameters_span", "shared_parameters", "unit"}));
  EXPECT_TRUE(instance.to_value().find("library")->is_null());
}

TEST(SyntaxGraph, DiagnosticsAndTheGraph) {
  SyntaxGraph graph;
  graph.diagnostics.push_back(warning(codes::no_module, texts::no_module, {0, 12}));
  // No severity is passed here, and the record is expected to come out as an error.
  graph.diagnostics.push_back(diagnostic_owned(codes::unsupported_construct,
                                               texts::unsupported_construct("task"), {3, 7}));
  graph.parsed_regions = 2;
  EXPECT_EQ(json::to_string(graph.to_value()),
            R"({"diagnostics":[{"code":"NO_MODULE","message":"No complete module/entity opening found; source remains editable",)"
            R"("severity":"warning","span":{"end":12,"start":0}},{"code":"UNSUPPORTED_CONSTRUCT",)"
            R"("message":"task analysis is not implemented; this module's projection is partial","severity":"error",)"
            R"("span":{"end":7,"start":3}}],"modules":[],"parsed_regions":2,"reused_regions":0})");
}

}  // namespace
}  // namespace hdl_engine::model
