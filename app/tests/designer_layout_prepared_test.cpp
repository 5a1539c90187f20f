// The layout import result as its writers give it.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/layout/prepared.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::layout {
namespace {

namespace json = hdl_engine::json;

// Fixture for both tests. One edit, one object, two retained entries and three drawing bytes fill
// each list of the record, and 0.5, 2.0 and -1.5 are exact in binary, so their text form is not
// subject to rounding.
PreparedLayout small_layout() {
  PreparedLayout layout;
  layout.source_path = "lib/hdl/top.sv";
  layout.machine_uid = "ab";
  layout.state = "st";
  layout.world_scale = 0.5;
  layout.world_origin = {2.0, -1.5};
  layout.source_before = "module top; endmodule\n";
  layout.source_after = "module top; /*x*/ endmodule\n";
  // Start and end are both 12, so this is an insertion. The 12 characters "module top; " stay in
  // front, which makes source_after equal to source_before with the text put in there.
  layout.edits.push_back({{12, 12}, "/*x*/ "});
  LayoutObject object;
  object.element = 4;
  object.kind = "State";
  object.name = "IDLE";
  object.span = {0, 3};
  object.status = "prepared";
  layout.objects.push_back(object);
  layout.retained.push_back({7, "A native note stays in the drawing."});
  layout.retained.push_back({std::nullopt, "The drawing's fonts stay in the drawing."});
  layout.design_path = "lib/hds/top/fsm.sm";
  layout.native_bytes = {0, 255, 10};
  return layout;
}

TEST(LayoutPrepared, WritesEveryKeyWithTheDrawingBytesAsNumbers) {
  const PreparedLayout layout = small_layout();
  const LayoutObject& object = layout.objects.front();
  const json::Value v = serialize_prepared(layout);
  std::string keys;
  // The keys arrive in alphabetical order whatever order the fields were set in. design_path and
  // native_bytes have no key of their own here because they are written inside native_document.
  for (const json::Member& m : v.as_object()) keys += m.key + " ";
  EXPECT_EQ(keys,
            "edits hdl_binding machine_uid native_document objects retained source_after "
            "source_before source_path state world_origin world_scale ");
  EXPECT_EQ(*v.find("hdl_binding"), json::Value("source-bound-layout-prepared-partial"));
  EXPECT_EQ(json::to_string(*v.find("world_origin")), "[2.0,-1.5]");
  EXPECT_EQ(json::to_string(*v.find("edits")), R"([{"span":{"end":12,"start":12},"text":"/*x*/ "}])");
  EXPECT_EQ(json::to_string(*v.find("retained")),
            R"([{"element":7,"reason":"A native note stays in the drawing."},)"
            R"({"element":null,"reason":"The drawing's fonts stay in the drawing."}])");

  const json::Value& native = *v.find("native_document");
  // The drawing is held as one packed byte value, yet its text form is a plain array of numbers,
  // so 0 and 255 need no escaping.
  EXPECT_TRUE(native.find("bytes")->is_bytes());
  EXPECT_EQ(json::to_string(native),
            R"({"bytes":[0,255,10],"format":"hdl-designer-original-bytes",)"
            R"("path":"lib/hds/top/fsm.sm","version":1})");

  const json::Value& written = v.find("objects")->as_array().at(0);
  EXPECT_EQ(*written.find("element"), json::Value(4));
  EXPECT_EQ(*written.find("presentation"), object.presentation.to_value());
  EXPECT_EQ(json::to_string(*written.find("span")), R"({"end":3,"start":0})");
  EXPECT_EQ(*written.find("status"), json::Value("prepared"));

  // Read back, the ordinary arrays equal the packed one.
  auto reread = json::parse(json::to_string(v));
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.value(), v);
}

// Written straight from the record, with or without pieces handed on, the text is the tree's.
TEST(LayoutPrepared, StreamedTextIsTheTreesText) {
  PreparedLayout large = small_layout();
  // Several spills' worth of drawing, sources with escapes and more than a buffer of objects.
  large.native_bytes.resize(3 * json::kSpillBytes + 17);
  // i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts the next block by one: index 0
  // gives 0, index 256 gives 1793, stored as 1. Neighbouring blocks that were swapped would then
  // show in the comparison.
  for (std::size_t i = 0; i < large.native_bytes.size(); ++i)
    large.native_bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  for (int i = 0; i < 5000; ++i) large.source_before += "  q <= \"\\" + std::to_string(i) + "\t;\n";
  large.source_after = "\x01" + large.source_before;
  large.objects.resize(600, large.objects.front());
  large.retained.resize(600, large.retained.back());
  large.edits.resize(600, large.edits.front());
  large.world_scale = 1e-3;

  const PreparedLayout empty;
  const PreparedLayout small = small_layout();
  // The cast gives the three pointers one type; large is not const, so without it the list's
  // element type could not be deduced.
  for (const PreparedLayout* each : {&empty, &small, static_cast<const PreparedLayout*>(&large)}) {
    const PreparedLayout& layout = *each;
    const std::string tree = json::to_string(serialize_prepared(layout));
    std::string whole;
    write_prepared(whole, layout);
    EXPECT_EQ(whole, tree);

    std::string joined;
    std::size_t pieces = 0;
    // Collects the pieces in the order they are handed on and empties the string, so that no text
    // is counted both here and in rest.
    const json::Spill spill = [&](std::string& piece) {
      EXPECT_GE(piece.size(), json::kSpillBytes);
      joined += piece;
      piece.clear();
      ++pieces;
    };
    std::string rest;
    write_prepared(rest, layout, &spill);
    EXPECT_EQ(joined + rest, tree);
    EXPECT_LT(rest.size(), 2 * json::kSpillBytes);
    if (each == &large) {
      // The drawing alone fills this. Over a block of 256 values a number and its comma average
      // about 3.57 characters, and 3 * kSpillBytes of them come to more than ten times
      // kSpillBytes.
      EXPECT_GE(pieces, 10u);
    }
  }
}

}  // namespace
}  // namespace hdl_app::designer::layout
