// Fuzz target of document derivation: any text in either language is derived to the last
// stage, then derived again after an edit with every cache carried, a stage at a time. Each
// time the snapshot's text writer must give exactly the text of its value tree (after the edit
// at every stage, twice at the last, so that the text kept from one stage's snapshot for the
// next is checked too), and after the edit the views the document took over must equal views
// built anew from its resolved outline.
// Input: as fuzz/edit_input.hpp gives it, ASCII only.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/snapshot.hpp"
#include "fuzz/edit_input.hpp"

namespace {

using hdl_engine::Document;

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
  if (size > 4096) return 0;
  const auto input = hdl_fuzz::edit_input(data, size, true);
  // The engine takes UTF-8 from its callers, and ASCII keeps UTF-16 offsets equal to bytes.
  if (!input || !std::all_of(data, data + size, [](std::uint8_t c) { return c < 0x80; }))
    return 0;
  const std::string& base = input->base;

  Document document = Document::create(base, input->language);
  require(document.finish().ok());
  check_snapshot(document);

  const hdl_engine::source::Change change{input->from, input->to, input->insert};
  require(document.edit(document.revision(), {change}).ok());
  for (int stage = 1; stage <= 4; ++stage) {
    require(document.derive(document.revision()).ok());
    check_snapshot(document);
  }
  check_snapshot(document);
  std::vector<hdl_engine::model::Diagnostic> sink;
  const std::vector<hdl_engine::model::Graphic> anew = hdl_engine::analysis::project(
      document.resolved_syntax(), input->language, document.tokens().tokens(), sink);
  require(hdl_engine::json::to_string(hdl_engine::model::Graphic::list_to_value(anew)) ==
          hdl_engine::json::to_string(hdl_engine::model::Graphic::list_to_value(document.views())));
  return 0;
}
