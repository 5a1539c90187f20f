// One open document: its language, its text under revisions and its derivation stage.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/result.hpp"
#include "engine/source/source_graph.hpp"

namespace hdl_engine {

class Document {
 public:
  // A document at revision 0 and stage 0, with nothing derived yet.
  static Document create(std::string text, lexer::Language language);

  lexer::Language language() const { return language_; }
  const source::SourceGraph& graph() const { return graph_; }
  std::uint64_t revision() const { return graph_.revision(); }
  // 0 to 4; 4 means fully derived.
  std::uint8_t stage() const { return stage_; }

  // Applies changes made against base_revision. On success derivation starts over at
  // stage 0; on failure the document is untouched and the store's sentence returned.
  Result<source::SourceDelta> edit(std::uint64_t base_revision,
                                   const std::vector<source::Change>& changes);

 private:
  Document(source::SourceGraph graph, lexer::Language language)
      : language_(language), graph_(std::move(graph)) {}

  lexer::Language language_;
  source::SourceGraph graph_;
  std::uint8_t stage_ = 0;
};

}  // namespace hdl_engine
