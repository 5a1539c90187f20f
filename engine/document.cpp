// Open documents.
#include "engine/document.hpp"

namespace hdl_engine {

// Builds a document around a source graph and passes edits to that graph, resetting the derivation
// stage only when the graph accepts the changes.
Document Document::create(std::string text, lexer::Language language) {
  return Document(source::SourceGraph::create(std::move(text)), language);
}

Result<source::SourceDelta> Document::edit(std::uint64_t base_revision,
                                           const std::vector<source::Change>& changes) {
  auto delta = graph_.apply(base_revision, changes);
  if (delta.ok()) stage_ = 0;
  return delta;
}

}  // namespace hdl_engine
