// A document's derived state at its current stage, as "derive" and "analyze" answer it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bindings/index.hpp"
#include "engine/editor_assistance/assistance.hpp"
#include "engine/instances/definition.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/document/snapshot_parts.hpp"
#include "engine/syntax/taken_unit.hpp"

namespace hdl_engine {

class ProjectLibrary;

// Borrows the document's tokens, outline, views and library: it must not outlive the
// document it was taken from. A missing borrowed list is written as [], a missing outline
// as the empty graph.
struct Snapshot {
  std::uint64_t revision = 0;
  std::uint8_t stage = 0;
  lexer::Language language = lexer::Language::sv;
  lexer::LexStats lexical;
  const lexer::TokenList* tokens = nullptr;
  const model::SyntaxGraph* syntax = nullptr;
  // The document's binding index (borrowed) and the editor assistance; none is written as null.
  const bindings::Index* bindings = nullptr;
  // Which build of the document's index that is, and how many of its first bindings are
  // those of the build before (see bindings::IndexMemo).
  std::uint64_t bindings_build = 0;
  std::size_t bindings_unchanged = 0;
  // Shared with the document, which keeps it while its state gives the same.
  std::shared_ptr<const editor_assistance::Assistance> assistance;
  const std::vector<model::Graphic>* views = nullptr;
  std::uint64_t reused_semantics = 0;
  std::vector<json::Value> counters;
  std::vector<json::Value> presentation_markers;
  const ProjectLibrary* library = nullptr;
  // The document's kept text of tokens and resolved outline for this very state: used where
  // present, and filled by write_json at the stages whose parts a later stage shows again.
  // None for a snapshot put together by hand.
  SnapshotParts* parts = nullptr;
  // From stage 3, the parse outline that `syntax` was resolved from, whose kept text the
  // resolved outline may copy.
  const model::SyntaxGraph* parsed = nullptr;
  // At stage 2, which parse `syntax` is (the document counts them) and the units it took over
  // whole from the parse before: those taken unmoved are copied from that parse's kept text.
  std::uint64_t parse = 0;
  const std::vector<syntax::TakenUnit>* taken = nullptr;

  // All thirteen keys, ascending.
  json::Value to_value() const;
  // Appends the same text that writing to_value gives, without building the tree: a
  // snapshot of a large file is tens of megabytes of text, mostly tokens. With `spill` the
  // text leaves in pieces as it grows, and `out` holds only the last piece at the end.
  void write_json(std::string& out, const json::Spill* spill = nullptr) const;
};

}  // namespace hdl_engine
