// Fuzz target of document derivation, in two modes picked by the first byte.
// - Small texts: any text in either language is derived to the last stage, then derived again,
//   stage by stage, after an edit with every cache carried (input as fuzz/edit_input.hpp gives
//   it, ASCII only).
// - Large units: a generated design that is one large module or architecture, as real cores
//   are, opened with or without its packages (bit 3 of the first byte says), goes through a
//   chain of edits read from the input: per edit two bytes of position, one byte of how many
//   bytes to remove, then the text to insert up to a 0x1F byte (ASCII without NUL).
// With the first byte's bit 2 set, every edit is instead a replacement of the same length
// (engine/tests/same_length_edit.hpp): an operator, a name's letter or a number's digit from the
// position on, the replacement picked by the byte that follows (large units: two bytes of
// position and that byte per edit).
// With the first byte's bit 4 set as well, the large unit imports its package from a second
// document of one workspace: per edit one byte says which document (bit 0: the package), then
// the edit as above; after it the design, carried through every edit of either document, must
// show at every stage what it shows in a workspace that opens both texts afresh.
// At every stage the document carried through the edits must show the snapshot that a fresh
// document of the same text shows (token ids and reuse counts aside; the binding index and the
// editor assistance included), and the snapshot's text
// writer must give exactly the text of its value tree (twice at the last stage, so that the
// text kept from one snapshot for the next of the same state is checked too); views taken over
// must equal views built anew from the resolved outline, with the block views, the bundles and
// the stored metadata projected onto them, and the diagnostics the last stage added those that
// building the views, resolving the blocks and bundles and projecting the metadata give.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/analysis/project.hpp"
#include "engine/blocks/project.hpp"
#include "engine/bundles/project.hpp"
#include "engine/document/document.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/same_length_edit.hpp"
#include "engine/workspace/workspace.hpp"
#include "fuzz/edit_input.hpp"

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

void check_views(const Document& document) {
  // The last stage appends the state machines' warnings, then the stored layouts' warnings, to
  // the resolved outline's diagnostics: the views anew start from the diagnostics before both.
  hdl_engine::model::SyntaxGraph graph = document.resolved_syntax();
  std::vector<hdl_engine::model::Diagnostic>& diagnostics = graph.diagnostics;
  auto stored = diagnostics.end();
  while (stored != diagnostics.begin() && (std::prev(stored)->code == "DIAGRAM_METADATA" ||
                                           std::prev(stored)->code == "LAYOUT_DATA"))
    --stored;
  const std::vector<hdl_engine::model::Diagnostic> projected(stored, diagnostics.end());
  diagnostics.erase(stored, diagnostics.end());
  // Before them, the bundles' errors, and before those the blocks' warnings (which join the
  // stored layouts' when there is no bundle error between).
  const auto metadata_code = [](const hdl_engine::model::Diagnostic& d) {
    return d.code == "DIAGRAM_METADATA" || d.code == "LAYOUT_DATA";
  };
  auto bundled = diagnostics.end();
  while (bundled != diagnostics.begin() && std::prev(bundled)->code.rfind("BUNDLE_", 0) == 0)
    --bundled;
  const std::vector<hdl_engine::model::Diagnostic> bundle_errors(bundled, diagnostics.end());
  diagnostics.erase(bundled, diagnostics.end());
  auto blocked = diagnostics.end();
  while (!bundle_errors.empty() && blocked != diagnostics.begin() && metadata_code(*std::prev(blocked)))
    --blocked;
  std::vector<hdl_engine::model::Diagnostic> metadata_warnings(blocked, diagnostics.end());
  diagnostics.erase(blocked, diagnostics.end());
  metadata_warnings.insert(metadata_warnings.end(), projected.begin(), projected.end());
  const auto from_views = [](const hdl_engine::model::Diagnostic& d) {
    return d.code == hdl_engine::model::codes::fsm_state_encoding;
  };
  const auto first = std::find_if(diagnostics.begin(), diagnostics.end(), from_views);
  require(std::all_of(first, diagnostics.end(), from_views));
  const std::vector<hdl_engine::model::Diagnostic> added(first, diagnostics.end());
  diagnostics.erase(first, diagnostics.end());
  std::vector<hdl_engine::model::Diagnostic> sink;
  const hdl_engine::fsm::interrupts::Records interrupts(document.metadata().annotations);
  std::vector<hdl_engine::model::Graphic> anew = hdl_engine::analysis::project(
      graph, document.language(), document.tokens(), sink, &interrupts);
  std::vector<hdl_engine::model::Diagnostic> stored_warnings =
      hdl_engine::blocks::project(graph, document.tokens(), anew);
  require(hdl_engine::bundles::project(document.tokens().tokens(), graph.modules, anew,
                                       document.language(), document.name()) == bundle_errors);
  for (hdl_engine::model::Diagnostic& d :
       hdl_engine::presentation::project(document.tokens().tokens(), anew))
    stored_warnings.push_back(std::move(d));
  require(stored_warnings == metadata_warnings);
  require(hdl_engine::json::to_string(hdl_engine::model::Graphic::list_to_value(anew)) ==
          hdl_engine::json::to_string(hdl_engine::model::Graphic::list_to_value(document.views())));
  require(sink == added);
}

// Applies one edit to the carried document, then derives it and a fresh document of the same
// text stage by stage, comparing them at every stage.
void edit_and_compare(Document& carried, const hdl_engine::source::Change& change) {
  require(carried.edit(carried.revision(), {change}).ok());
  Document fresh = Document::create(carried.graph().text(), carried.language());
  for (int stage = 1; stage <= 4; ++stage) {
    require(carried.derive(carried.revision()).ok());
    require(fresh.derive(0).ok());
    require(hdl_test::normalized_snapshot(carried) == hdl_test::normalized_snapshot(fresh, false));
    check_snapshot(carried);
  }
  check_snapshot(carried);
  check_views(carried);
}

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

int large_units(const uint8_t* data, size_t size) {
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

std::string open_request(const std::string& name, const std::string& text, Language language) {
  std::string out = R"({"op":"open","document":")" + name + R"(","language":")" +
                    (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  hdl_engine::json::append_quoted(out, text);
  return out + "}";
}

// The design and the package it imports in two documents; edits of either.
int package_pair(const uint8_t* data, size_t size) {
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::string& design = large_unit(language, true);
  hdl_engine::Workspace carried;
  carried.dispatch(open_request("a_pkg", hdl_bench::core_package(language, design), language));
  carried.dispatch(open_request("b_design", design, language));
  require(carried.dispatch(R"({"op":"analyze","document":"b_design"})").find("\"ok\":true") !=
          std::string::npos);
  std::size_t at = 1;
  for (int edits = 0; at + 4 <= size && edits < 6; ++edits) {
    const std::string name = (data[at] & 1) ? "a_pkg" : "b_design";
    const hdl_engine::Document& document = carried.documents().at(name);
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
    require(carried.dispatch(edit + "}]}").find("\"ok\":true") != std::string::npos);
    hdl_engine::Workspace fresh;
    for (const auto& [open_name, open] : carried.documents())
      fresh.dispatch(open_request(open_name, open.graph().text(), language));
    const hdl_engine::Document& now = carried.documents().at("b_design");
    const std::string derive = R"({"op":"derive","document":"b_design","revision":)";
    for (int stage = now.stage() + 1; stage <= 4; ++stage) {
      require(carried.dispatch(derive + std::to_string(now.revision()) + "}").find("\"ok\":true") !=
              std::string::npos);
      do {
        require(fresh.dispatch(derive + "0}").find("\"ok\":true") != std::string::npos);
      } while (fresh.documents().at("b_design").stage() < stage);
      require(hdl_test::normalized_snapshot(now) ==
              hdl_test::normalized_snapshot(fresh.documents().at("b_design"), false));
    }
    check_views(now);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || size < 3) return 0;
  if ((data[0] & 0x12) == 0x12) return package_pair(data, size);
  if (data[0] & 2) return large_units(data, size);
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
