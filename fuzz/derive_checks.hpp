// The checks of the derivation fuzz targets: a document carried through an edit shows at
// every stage the snapshot that a fresh document of the same text shows (token ids and reuse
// counts aside; the binding index and the editor assistance included), and the snapshot's text
// writer gives exactly the text of its value tree (twice at the last stage, so that the text
// kept from one snapshot for the next of the same state is checked too); views taken over
// equal views built anew from the resolved outline, with the block views, the bundles and the
// stored metadata projected onto them, and the diagnostics the last stage added are those that
// building the views, resolving the blocks and bundles and projecting the metadata give.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/blocks/project.hpp"
#include "engine/bundles/project.hpp"
#include "engine/document/document.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace hdl_fuzz {

using hdl_engine::Document;

inline void require(bool condition) {
  if (!condition) std::abort();
}

inline void check_snapshot(const Document& document) {
  const hdl_engine::Snapshot snapshot = document.snapshot();
  std::string text;
  snapshot.write_json(text, nullptr);
  require(text == hdl_engine::json::to_string(snapshot.to_value()));
}

inline void check_views(const Document& document) {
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
inline void edit_and_compare(Document& carried, const hdl_engine::source::Change& change) {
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

}  // namespace hdl_fuzz
