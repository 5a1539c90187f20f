// Fuzz target of document derivation on large units: a generated design that is one large
// module or architecture, as real cores are (bit 0 of the first byte: VHDL), opened with or
// without its packages (bit 3), goes through a chain of edits read from the input: per edit
// two bytes of position, one byte of how many bytes to remove, then the text to insert up to a
// 0x1F byte (ASCII without NUL). With bit 2 set, every edit is instead a replacement of the
// same length (engine/tests/same_length_edit.hpp): two bytes of position and the byte that
// picks the replacement. After every edit the carried document is compared with a fresh one
// at every stage (fuzz/derive_checks.hpp).
#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/designs.hpp"
#include "engine/document/document.hpp"
#include "engine/tests/same_length_edit.hpp"
#include "fuzz/derive_checks.hpp"

namespace {

using hdl_engine::Document;
using hdl_engine::lexer::Language;
using hdl_fuzz::edit_and_compare;
using hdl_fuzz::require;

// With `foreign`, the unit's packages are not open and a few dozen of its names resolve to
// nothing: their corrections are carried from revision to revision.
const std::string& large_unit(Language language, bool foreign) {
  static const std::string sv = hdl_bench::one_unit(Language::sv, 6 << 10);
  static const std::string vhdl = hdl_bench::one_unit(Language::vhdl, 6 << 10);
  static const std::string sv_foreign = hdl_bench::foreign_names(Language::sv, 6 << 10);
  static const std::string vhdl_foreign = hdl_bench::foreign_names(Language::vhdl, 6 << 10);
  if (foreign) return language == Language::sv ? sv_foreign : vhdl_foreign;
  return language == Language::sv ? sv : vhdl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || size < 3) return 0;
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  Document carried = Document::create(large_unit(language, (data[0] & 8) != 0), language);
  require(carried.finish().ok());
  std::size_t at = 1;
  for (int edits = 0; at + 3 <= size && edits < 6; ++edits) {
    const std::string text = carried.graph().text();
    const std::uint64_t from = (std::uint64_t{data[at]} << 8 | data[at + 1]) % (text.size() + 1);
    if (data[0] & 4) {
      const auto same = hdl_test::same_length_edit(text, from, data[at + 2]);
      at += 3;
      if (same) edit_and_compare(carried, *same);
      continue;
    }
    const std::uint64_t to = std::min<std::uint64_t>(text.size(), from + data[at + 2] % 32);
    at += 3;
    std::string insert;
    while (at < size && data[at] != 0x1F) insert += static_cast<char>(data[at++]);
    ++at;
    if (!std::all_of(insert.begin(), insert.end(), [](char c) { return c > 0; })) return 0;
    edit_and_compare(carried, {from, to, insert});
  }
  return 0;
}
