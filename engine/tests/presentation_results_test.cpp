// Result records of the presentation module: prepared source edits and metadata markers.
#include <gtest/gtest.h>

#include "engine/json/writer.hpp"
#include "engine/presentation/marker.hpp"
#include "engine/presentation/source_edit.hpp"

namespace hdl_engine::presentation {
namespace {

// Checks the JSON lists built from edits and markers: an empty list gives [], elements keep the
// order given, and object keys come out ascending whatever the field order in the struct.
TEST(PresentationResults, SourceEditsAndMarkersInListOrder) {
  EXPECT_EQ(json::to_string(SourceEdit::list_to_value({})), "[]");
  // The edit at 9 stays ahead of the one at 0, so the list is not sorted by position. An empty
  // span {9, 9} and an empty text are both written out.
  EXPECT_EQ(json::to_string(SourceEdit::list_to_value({{{9, 9}, "b"}, {{0, 3}, ""}})),
            R"([{"span":{"end":9,"start":9},"text":"b"},{"span":{"end":3,"start":0},"text":""}])");
  const std::vector<PresentationMarker> block = {
      {"fsm1", "state machine", "fsm", {10, 30}, {9, 31}, true},
      {"fsm1", "state machine", "fsm", {50, 60}, {50, 61}, false}};
  EXPECT_EQ(json::to_string(PresentationMarker::list_to_value(block)),
            R"([{"begin":true,"display_span":{"end":31,"start":9},"id":"fsm1",)"
            R"("kind":"fsm","label":"state machine","span":{"end":30,"start":10}},)"
            R"({"begin":false,"display_span":{"end":61,"start":50},"id":"fsm1",)"
            R"("kind":"fsm","label":"state machine","span":{"end":60,"start":50}}])");
}

}  // namespace
}  // namespace hdl_engine::presentation
