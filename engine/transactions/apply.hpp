// The outcome of an all-or-nothing transaction, and the changes that undo one group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/text/result.hpp"
#include "engine/source/source_graph.hpp"
#include "engine/transactions/project_version.hpp"
#include "engine/transactions/transaction.hpp"

namespace hdl_engine::transactions {

struct AppliedDocument {
  std::string document;
  std::uint64_t previous_revision = 0;
  source::SourceDelta delta;  // its revision is the new one

  // {"delta", "document", "previous_revision"}
  json::Value to_value() const;
};

struct AppliedTransaction {
  ProjectVersion version;
  std::vector<AppliedDocument> documents;  // in group order, changed documents only
  Transaction undo;                         // expects `version`

  // {"documents", "undo", "version"}
  json::Value to_value() const;
};

// The changes that turn the text after `changes` back into `old_pieces`' text. The changes
// must already have been validated against those pieces (ordered, non-overlapping, in range).
Result<std::vector<source::Change>> undo_changes(const std::vector<source::Piece>& old_pieces,
                                                 const std::vector<source::Change>& changes);

// Length of UTF-8 text in UTF-16 code units: 2 per character above U+FFFF, else 1.
std::uint64_t utf16_length(std::string_view utf8);

}  // namespace hdl_engine::transactions
