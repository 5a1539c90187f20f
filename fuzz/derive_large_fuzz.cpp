// Fuzz target of document derivation on large units: a generated design that is one large
// module or architecture, as real cores are (bit 0 of the first byte: VHDL), opened with or
// without its packages (bit 3), goes through a chain of edits read from the input: per edit
// two bytes of position, one byte of how many bytes to remove, then the text to insert up to a
// 0x1F byte (ASCII without NUL). With bit 2 set, every edit is instead a replacement of the
// same length (engine/tests/same_length_edit.hpp): two bytes of position and the byte that
// picks the replacement. After every edit the carried document is compared with a fresh one
// at every stage (fuzz/derive_checks.hpp).
// With bit 4 set, the large unit imports its package from a second document of one
// workspace: per edit one byte says which document (bit 0: the package), then the edit as
// above; after it the design, carried through every edit of either document, must show at
// every stage what it shows in a workspace that opens both texts afresh.
#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/designs.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/same_length_edit.hpp"
#include "engine/workspace/workspace.hpp"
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

std::string open_request(const std::string& name, const std::string& text, Language language) {
  std::string out = R"({"op":"open","document":")" + name + R"(","language":")" +
                    (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  hdl_engine::json::append_quoted(out, text);
  return out + "}";
}

bool ok(const std::string& reply) { return reply.find("\"ok\":true") != std::string::npos; }

// The design and the package it imports in two documents; edits of either.
int package_pair(const uint8_t* data, size_t size) {
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::string& design = large_unit(language, true);
  hdl_engine::Workspace carried;
  carried.dispatch(open_request("a_pkg", hdl_bench::core_package(language, design), language));
  carried.dispatch(open_request("b_design", design, language));
  require(ok(carried.dispatch(R"({"op":"analyze","document":"b_design"})")));
  std::size_t at = 1;
  for (int edits = 0; at + 4 <= size && edits < 6; ++edits) {
    const std::string name = (data[at] & 1) ? "a_pkg" : "b_design";
    const Document& document = carried.documents().at(name);
    const std::string text = document.graph().text();
    const std::uint64_t from = (std::uint64_t{data[at + 1]} << 8 | data[at + 2]) % (text.size() + 1);
    const std::uint64_t to = std::min<std::uint64_t>(text.size(), from + data[at + 3] % 32);
    at += 4;
    std::string insert;
    while (at < size && data[at] != 0x1F) insert += static_cast<char>(data[at++]);
    ++at;
    if (!std::all_of(insert.begin(), insert.end(), [](char c) { return c > 0; })) return 0;
    std::string edit = R"({"op":"edit","document":")" + name + R"(","revision":)" +
                       std::to_string(document.revision()) + R"(,"changes":[{"from":)" +
                       std::to_string(from) + R"(,"to":)" + std::to_string(to) + R"(,"insert":)";
    hdl_engine::json::append_quoted(edit, insert);
    require(ok(carried.dispatch(edit + "}]}")));
    hdl_engine::Workspace fresh;
    for (const auto& [open_name, open] : carried.documents())
      fresh.dispatch(open_request(open_name, open.graph().text(), language));
    const Document& now = carried.documents().at("b_design");
    const std::string derive = R"({"op":"derive","document":"b_design","revision":)";
    for (int stage = now.stage() + 1; stage <= 4; ++stage) {
      require(ok(carried.dispatch(derive + std::to_string(now.revision()) + "}")));
      do {
        require(ok(fresh.dispatch(derive + "0}")));
      } while (fresh.documents().at("b_design").stage() < stage);
      require(hdl_test::normalized_snapshot(now) ==
              hdl_test::normalized_snapshot(fresh.documents().at("b_design"), false));
    }
    hdl_fuzz::check_views(now);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || size < 3) return 0;
  if (data[0] & 0x10) return package_pair(data, size);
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
