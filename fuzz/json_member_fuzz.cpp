// Fuzzes the finding of one member's own text in an object's text: found exactly when the value
// tree holds the key, and then the text reads as the value the tree keeps (the last one).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/json/reader.hpp"

namespace {

namespace json = hdl_engine::json;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text);
  for (std::string_view key : {"a", "args", "archive", ""}) {
    const auto found = json::member_text(text, key);
    if (!tree || !tree.value().is_object()) {
      check(!found);
      continue;
    }
    const json::Value* kept = tree.value().find(key);
    check(found.has_value() == (kept != nullptr));
    if (!found) continue;
    auto member = json::parse(*found);
    check(member.ok() && member.value() == *kept);
  }
  return 0;
}
