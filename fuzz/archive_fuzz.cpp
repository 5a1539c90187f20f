// Fuzzes the reading of a copy's archive from its file text: a record or one sentence, the
// same record through the value tree, and a record that reads back from its own text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/designer/copy/archive.hpp"
#include "engine/json/reader.hpp"

namespace {

namespace copy = hdl_app::designer::copy;
namespace json = hdl_engine::json;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text = copy::Archive::from_text(text);
  auto tree = json::parse(text);
  if (tree) {
    auto from_value = copy::Archive::from_value(tree.value());
    if (!from_value) check(!from_value.error().empty());
  }
  if (!from_text) {
    check(!from_text.error().empty());
    return 0;
  }
  const copy::Archive& archive = from_text.value();
  (void)archive.validate();
  // Text that decodes holds each field once: the tree reads the same record.
  check(tree.ok());
  auto through_tree = copy::Archive::from_value(tree.value());
  check(through_tree.ok() && through_tree.value() == archive);
  auto again = copy::Archive::from_text(archive.to_text());
  check(again.ok() && again.value() == archive);
  auto from_value_form = copy::Archive::from_value(archive.to_value());
  check(from_value_form.ok() && from_value_form.value() == archive);
  return 0;
}
