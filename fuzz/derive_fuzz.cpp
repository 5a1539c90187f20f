// Fuzz target of document derivation on small texts: any text in either language is derived
// to the last stage, then derived again, stage by stage, after an edit with every cache
// carried (input as fuzz/edit_input.hpp gives it, ASCII only), and compared with a fresh
// document at every stage (fuzz/derive_checks.hpp). With the first byte's bit 2 set, the edit
// is instead a replacement of the same length (engine/tests/same_length_edit.hpp): an
// operator, a name's letter or a number's digit from the position on, the replacement picked
// by the byte that follows. Large units have a target of their own (derive_large_fuzz).
#include <algorithm>
#include <cstdint>

#include "engine/document/document.hpp"
#include "engine/tests/same_length_edit.hpp"
#include "fuzz/derive_checks.hpp"
#include "fuzz/edit_input.hpp"

using hdl_engine::Document;
using hdl_fuzz::check_snapshot;
using hdl_fuzz::edit_and_compare;
using hdl_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || size < 3) return 0;
  // The engine takes UTF-8 from its callers, and ASCII keeps UTF-16 offsets equal to bytes.
  if (!std::all_of(data + 1, data + size, [](std::uint8_t c) { return c < 0x80; })) return 0;
  const auto input = hdl_fuzz::edit_input(data, size, true);
  if (!input) return 0;

  Document document = Document::create(input->base, input->language);
  require(document.finish().ok());
  check_snapshot(document);
  if (data[0] & 4) {
    if (auto same = hdl_test::same_length_edit(input->base, input->from, data[2]))
      edit_and_compare(document, *same);
    return 0;
  }
  edit_and_compare(document, {input->from, input->to, input->insert});
  return 0;
}
