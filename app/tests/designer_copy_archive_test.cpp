// The retained-data archive: its file text, value form, decoding and validation.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/designer/copy/archive.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::copy {
namespace {

namespace json = hdl_engine::json;

// Pins the two encodings of an archive, file text and value tree, against one hand-built sample,
// then checks that either form decodes back to an equal archive. Malformed input mostly comes from
// swapping one piece of the sample's text, and each case goes through both decoders, which must
// agree except for the position suffix and repeated keys. Validation is tested apart from
// decoding, by changing a fresh sample for each case. Everything stays in memory, and the tests
// share only constants and helpers that build new values.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Leaves version and format unset, so the defaults of Archive must supply the values that
// kSampleText spells out. A change here needs the same change in kSampleText, and in the pieces
// that the decoding cases search for.
Archive sample() {
  Archive a;
  a.source_path = "lib/hdl/fsm.sv";
  a.machine_uid = "7";
  a.world_scale = 0.5;
  a.world_origin = {1.0, -2.5};
  // The bytes include 0 and 255, the two ends of the u8 range; the decoding cases step just
  // outside it with 256 and -1.
  a.project_document = {"p.hdp", {0, 9, 255}};
  a.native_document = {"lib/fsm.sm", {}};
  a.retained = {"tab\there\x1f \"q\" \\", "\xC3\xA9"};
  return a;
}

constexpr std::string_view kSampleText =
    R"({"version":1,"format":"hdl-designer-source-copy","source_path":"lib/hdl/fsm.sv",)"
    R"("machine_uid":"7","world_scale":0.5,"world_origin":[1.0,-2.5],)"
    R"("project_document":{"path":"p.hdp","bytes":[0,9,255]},)"
    R"("native_document":{"path":"lib/fsm.sm","bytes":[]},)"
    R"("retained":["tab\there\u001f \"q\" \\","é"]})";

TEST(CopyArchive, FileTextHasItsFieldsInOrder) {
  EXPECT_EQ(sample().to_text(), kSampleText);

  // JSON has no infinity or NaN, so non-finite numbers must come out as null while the rest of the
  // text keeps its form. An empty list is still written as [].
  Archive empty = sample();
  empty.retained.clear();
  empty.world_scale = kInf;
  empty.world_origin = {0.0, std::numeric_limits<double>::quiet_NaN()};
  const std::string text = empty.to_text();
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind(R"({"version":1,"format":"hdl-designer-source-copy","source_path":)", 0), 0u);
  EXPECT_NE(text.find(R"("world_scale":null,"world_origin":[0.0,null],)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("retained":[]})")) << text;

  // Spilled in pieces, the text is the same.
  Archive large = sample();
  // 3u << 20 is 3,145,728 bytes, and each takes four characters as "200,", so the text grows to
  // about 12 MiB, enough to make the writer spill.
  large.native_document.bytes.assign(3u << 20, 200);
  std::string pieces;
  // The callback has to empty the buffer it is handed; text left in it would turn up again in a
  // later piece or in the rest.
  const json::Spill spill = [&pieces](std::string& out) {
    pieces += out;
    out.clear();
  };
  std::string rest;
  large.write_json(rest, &spill);
  // Without this check a writer that never spilled would still pass, with the whole text in rest.
  EXPECT_GT(pieces.size(), 0u);
  EXPECT_EQ(pieces + rest, large.to_text());
}

// The order differs from the file text at both levels: here bytes comes before path, there path
// comes first. Decoders therefore cannot rely on one key order.
TEST(CopyArchive, ValueFormHasItsKeysAscending) {
  EXPECT_EQ(json::to_string(sample().to_value()),
            R"({"format":"hdl-designer-source-copy","machine_uid":"7",)"
            R"("native_document":{"bytes":[],"path":"lib/fsm.sm"},)"
            R"("project_document":{"bytes":[0,9,255],"path":"p.hdp"},)"
            R"("retained":["tab\there\u001f \"q\" \\","é"],"source_path":"lib/hdl/fsm.sv",)"
            R"("version":1,"world_origin":[1.0,-2.5],"world_scale":0.5})");
  // The value form turns non-finite numbers into null as well, whichever sign they have and also
  // inside the origin pair.
  Archive odd = sample();
  odd.world_scale = -kInf;
  odd.world_origin = {kInf, 3.0};
  const json::Value value = odd.to_value();
  EXPECT_TRUE(value.find("world_scale")->is_null());
  EXPECT_TRUE(value.find("world_origin")->elements().begin()->is_null());
}

// Three routes must give the same archive: the text, the tree built directly, and a tree parsed
// from the text. The sample's numbers have to be finite for this, because a null written for
// infinity is refused when read back as f64.
TEST(CopyArchive, DecodesWhatItWritesFromTextAndValue) {
  const Archive a = sample();
  auto from_text = Archive::from_text(a.to_text());
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(from_text.value(), a);
  auto from_value = Archive::from_value(a.to_value());
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(from_value.value(), a);
  auto parsed = json::parse(a.to_text());
  ASSERT_TRUE(parsed.ok());
  auto from_parsed = Archive::from_value(parsed.value());
  ASSERT_TRUE(from_parsed.ok()) << from_parsed.error();
  EXPECT_EQ(from_parsed.value(), a);
}

// The sample's text with one piece replaced.
std::string replaced(std::string_view from, std::string_view to) {
  std::string text(kSampleText);
  const std::size_t at = text.find(from);
  // A failed expectation does not stop the function, but replace then throws std::out_of_range for
  // npos. The message printed first names the piece that no longer occurs in the sample.
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

TEST(CopyArchive, DecodingTakesBothFormsAndNamesWhatIsWrong) {
  // The positional form lists the fields in file order without keys. It also mixes forms, with one
  // document as an array and the other as an object with bytes first, and gives whole numbers
  // where doubles are expected.
  constexpr std::string_view kArray =
      R"([1,"hdl-designer-source-copy","s.sv","u",1,[0,0],["p",[1]],{"bytes":[2],"path":"n"},[]])";
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {replaced(R"({"version":1,)", R"({"extra":{"x":[1]},"version":1,)"), ""},
      {std::string(kArray), ""},
      {replaced(R"(,"retained":["tab\there\u001f \"q\" \\","é"])", ""), "missing field `retained`"},
      {replaced(R"("path":"p.hdp",)", ""), "missing field `path`"},
      {replaced(R"("machine_uid":"7",)", R"("machine_uid":"7","machine_uid":"8",)"),
       "duplicate field `machine_uid`"},
      {R"([1,"f","s","u",1,[0,0],["p",[]],["n",[]]])",
       "invalid length 8, expected struct Archive with 9 elements"},
      {"null", "invalid type: null, expected struct Archive"},
      {replaced(R"({"path":"lib/fsm.sm","bytes":[]})", "7"),
       "invalid type: integer `7`, expected struct OriginalFile"},
      {replaced("[0,9,255]", "[0,9,256]"), "invalid value: integer `256`, expected u8"},
      {replaced("[0,9,255]", "[0,-1]"), "invalid value: integer `-1`, expected u8"},
      {replaced("[0,9,255]", "[1.5]"), "invalid type: floating point `1.5`, expected u8"},
      {replaced("[0,9,255]", R"("AAk=")"), R"(invalid type: string "AAk=", expected a sequence)"},
      {replaced(R"("version":1)", R"("version":256)"), "invalid value: integer `256`, expected u8"},
      {replaced("[1.0,-2.5]", "[1.0]"), "invalid length 1, expected an array of length 2"},
      {replaced(R"("world_scale":0.5)", R"("world_scale":null)"), "invalid type: null, expected f64"},
      {replaced(R"(["tab)", R"([7,"tab)"), "invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    auto text = Archive::from_text(c.text);
    // Every case must be well-formed JSON, so the errors compared below concern the archive's
    // shape and not its syntax.
    auto tree = json::parse(c.text);
    ASSERT_TRUE(tree.ok()) << c.text;
    auto value = Archive::from_value(tree.value());
    if (c.error.empty()) {
      EXPECT_TRUE(text.ok()) << c.text << "\n" << text.error();
      EXPECT_TRUE(value.ok()) << c.text << "\n" << value.error();
      continue;
    }
    ASSERT_FALSE(text.ok()) << c.text;
    // The text decoder adds a position to the shared message. The inputs contain no raw line
    // break, so the line is 1; the column is left open.
    EXPECT_TRUE(text.error().starts_with(c.error + " at line 1 column ")) << text.error();
    // A value tree keeps a repeated key's last value.
    if (c.error.starts_with("duplicate")) continue;
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(value.error(), c.error);
  }
  // Indexes count from 0 in file order, so the ninth field gives 8. Names match by exact case, and
  // an unknown name gives -1.
  EXPECT_EQ(Archive::field_index("retained"), 8);
  EXPECT_EQ(Archive::field_index("Retained"), -1);
  EXPECT_EQ(OriginalFile::field_index("bytes"), 1);
  EXPECT_EQ(OriginalFile::field_index("format"), -1);
}

// Each rule is tried on both sides of its limit: 1,048,576 project bytes pass and one more fails,
// and likewise 67,108,864 native bytes. A scale must be finite and above zero, however tiny,
// whereas an origin of zero is fine as long as both coordinates are finite.
TEST(CopyArchive, ValidationChecksFormatSizesAndScaleInThatOrder) {
  constexpr const char* kFormat = "This retained Designer data uses an unsupported format.";
  constexpr const char* kSize = "The retained Designer documents exceed the import size limit.";
  constexpr const char* kScale = "The imported coordinate scale is invalid.";
  struct Case {
    const char* name;
    void (*change)(Archive&);
    const char* error;  // null: valid
  };
  const Case cases[] = {
      {"as made", [](Archive&) {}, nullptr},
      {"origin 0 0", [](Archive& a) { a.world_origin = {0.0, 0.0}; }, nullptr},
      {"tiny scale", [](Archive& a) { a.world_scale = 1e-300; }, nullptr},
      {"version 2", [](Archive& a) { a.version = 2; }, kFormat},
      {"format", [](Archive& a) { a.format = "hdl-designer-source-copy "; }, kFormat},
      {"project at limit", [](Archive& a) { a.project_document.bytes.assign(1048576, 1); }, nullptr},
      {"project over", [](Archive& a) { a.project_document.bytes.assign(1048577, 1); }, kSize},
      {"native at limit", [](Archive& a) { a.native_document.bytes.assign(67108864, 1); }, nullptr},
      {"native over", [](Archive& a) { a.native_document.bytes.assign(67108865, 1); }, kSize},
      {"scale 0", [](Archive& a) { a.world_scale = 0.0; }, kScale},
      {"scale -0", [](Archive& a) { a.world_scale = -0.0; }, kScale},
      {"scale negative", [](Archive& a) { a.world_scale = -1.0; }, kScale},
      {"scale infinite", [](Archive& a) { a.world_scale = kInf; }, kScale},
      {"scale NaN", [](Archive& a) { a.world_scale = std::numeric_limits<double>::quiet_NaN(); }, kScale},
      {"origin infinite", [](Archive& a) { a.world_origin.second = -kInf; }, kScale},
      {"format before size",
       [](Archive& a) {
         // Two faults at once show the order: the size is over its limit too, yet the format
         // message must win.
         a.version = 0;
         a.project_document.bytes.assign(1048577, 1);
       },
       kFormat},
      {"size before scale",
       [](Archive& a) {
         a.world_scale = 0.0;
         a.project_document.bytes.assign(1048577, 1);
       },
       kSize},
  };
  for (const Case& c : cases) {
    // Each change edits the archive in place, so every case starts from a new sample.
    Archive a = sample();
    c.change(a);
    const auto error = a.validate();
    if (!c.error) {
      EXPECT_FALSE(error) << c.name << ": " << *error;
    } else {
      // A missing error becomes the word "valid", so a case that wrongly passes is reported as a
      // readable mismatch and an empty optional is never dereferenced.
      EXPECT_EQ(error.value_or("valid"), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace hdl_app::designer::copy
