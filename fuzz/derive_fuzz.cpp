// Fuzz target of document derivation: any text in either language is derived to the last
// stage, then derived again after an edit with every cache carried. Each time the snapshot's
// text writer must give exactly the text of its value tree.
//
// Input: one byte whose lowest bit picks the language, two bytes that place an edit, then the
// text; a 0x1E byte in the text, if any, splits it into the base text and the inserted text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/snapshot.hpp"

namespace {

using hdl_engine::Document;
using hdl_engine::lexer::Language;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_snapshot(const Document& document) {
  const hdl_engine::Snapshot snapshot = document.snapshot();
  std::string text;
  snapshot.write_json(text, nullptr);
  require(text == hdl_engine::json::to_string(snapshot.to_value()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::size_t place = static_cast<std::size_t>(data[1]) << 8 | data[2];
  const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t split = input.find('\x1e');
  const std::string base = input.substr(0, split);
  const std::string inserted = split == std::string::npos ? "" : input.substr(split + 1);
  // The engine takes UTF-8 only; its callers check it.
  for (unsigned char c : base + inserted)
    if (c >= 0x80) return 0;
  const std::size_t at = std::min(place, base.size());

  Document document = Document::create(base, language);
  require(document.finish().ok());
  check_snapshot(document);

  const std::uint64_t offset = at;  // ASCII: UTF-16 offsets equal byte offsets
  require(document.edit(document.revision(), {{offset, offset, inserted}}).ok());
  require(document.finish().ok());
  check_snapshot(document);
  return 0;
}
