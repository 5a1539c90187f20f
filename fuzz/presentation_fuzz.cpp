// Fuzzes appearance records: reading on every path, checking, writing, reading back and merging.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/json/decode.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/presentation.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

using hdl_engine::json::Value;

// Runs every merge with the stored and edited values taken from the input, for crashes only.
void merge_all(const Value& tree) {
  using namespace hdl_engine::presentation;
  if (!tree.is_object()) return;
  for (const auto& member : tree.as_object()) {
    const Value& v = member.value;
    check(pin::merge(&v, v).is_object() && pin::merge(nullptr, v).is_object());
    check(contact::merge(&v, v).is_object());
    check(wire::merge(&v, tree).is_object());
    check(annotation_layout::merge(&v, v).is_object());
    Value target = v;
    label::merge_fields(target, tree);
    label::clear_field(target, member.key);
    Value metadata = tree;
    annotation_layout::clear_field(metadata, member.key, "x");
    annotation_layout::clear_path(member.key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hdl_engine;
  using presentation::Presentation;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto tree = json::parse(text);
  auto content = json::parse_content(text);
  auto record = json::from_text<json::Record<Presentation>>(text);
  if (tree.ok()) merge_all(tree.value());
  if (!record.ok()) return 0;

  // The three paths read one record from text that repeats no field.
  check(tree.ok() && content.ok());
  auto from_tree = Presentation::from_value(tree.value());
  auto from_content = Presentation::from_content(content.value());
  check(from_tree.ok() && from_tree.value() == record.value());
  check(from_content.ok() && from_content.value() == record.value());

  const Presentation& p = record.value();
  (void)p.validate();

  // Both written forms read back as the same record and hold the same JSON.
  std::string written;
  p.write_json(written);
  auto again = json::from_text<json::Record<Presentation>>(written);
  check(again.ok() && again.value() == p);
  const Value value = p.to_value();
  auto from_value = Presentation::from_value(value);
  check(from_value.ok() && from_value.value() == p);
  auto written_tree = json::parse(written);
  check(written_tree.ok() && written_tree.value() == value);
  return 0;
}
