// Assistance records: issues without quick fixes or declaration offers, symbols, corrections.
#include <gtest/gtest.h>

#include "engine/editor_assistance/assistance.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::editor_assistance {
namespace {

// Fixes the exact JSON of the records: keys in alphabetical order, no spaces, and null for an
// absent record.
TEST(AssistanceRecords, WritingClasses) {
  EXPECT_EQ(json::to_string(Assistance::optional_to_value(std::nullopt)), "null");

  // No corrections are written as an empty list and no declaration offer as null, so both keys
  // stay present.
  Issue bare{"SYNTAX_PROCESS", "error", "Broken.", {1, 2}, {}, std::nullopt};
  Issue offered{"UNRESOLVED_NAME", "error", "Unresolved signal or state: b", {3, 4},
                {{"Declare b", {{{0, 0}, "logic b;\n"}}}}, "b"};
  // The symbols come first in the initialiser although "issues" precedes "symbols" in the JSON.
  Assistance assistance{{{"top", "module", {0, 9}, true}}, {bare, offered}};
  EXPECT_EQ(
      json::to_string(Assistance::optional_to_value(assistance)),
      R"({"issues":[{"code":"SYNTAX_PROCESS","corrections":[],"declare":null,)"
      R"("message":"Broken.","severity":"error","span":{"end":2,"start":1}},)"
      R"({"code":"UNRESOLVED_NAME","corrections":[{"edits":[{"span":{"end":0,"start":0},)"
      R"("text":"logic b;\n"}],"label":"Declare b"}],"declare":"b",)"
      R"("message":"Unresolved signal or state: b","severity":"error",)"
      R"("span":{"end":4,"start":3}}],"symbols":[{"declaration":true,"kind":"module",)"
      R"("name":"top","span":{"end":9,"start":0}}]})");
  std::string text;
  {
    // The inner block ends the writer before the text is read, so whatever it does on destruction
    // is included in the comparison.
    json::TextWriter writer(text);
    assistance.write_json(writer);
  }
  EXPECT_EQ(text, json::to_string(assistance.to_value()));
}

}  // namespace
}  // namespace hdl_engine::editor_assistance
