// A derived text with a preparation's edits applied together, made once and read both by the
// check of the combined edits and by their compaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation::compose {

// The tokens of an edited copy: lexed from `before` (the tokens of the text before the changes)
// in proportion to the changes, each its own window, their new tokens numbered from `next_id`;
// from scratch without `before`.
lexer::TokenList relexed(std::shared_ptr<const std::string> text, const lexer::TokenList* before,
                         std::vector<lexer::Replaced> changes, lexer::Language language,
                         std::uint64_t& next_id);
// The changes the edits make, in the coordinates of the text they apply to.
std::vector<lexer::Replaced> replaced(const std::vector<SourceEdit>& edits);

struct Combined {
  explicit Combined(Composition over) : composition(std::move(over)) {}

  // Over the base tokens' text, which must outlive it.
  Composition composition;
  std::shared_ptr<const std::string> text;
  // The tokens of `text`, lexed from the base tokens; new ones numbered aside from `next_id`.
  lexer::TokenList tokens;
  std::uint64_t next_id = lexer::kAsideIds;
  // Whether some comment of the text holds a named reference.
  bool references = false;
  // What the check read, for the compaction to take: with references, the text's significant
  // tokens and the base's named-object index moved onto them (when only comments and blanks
  // changed); the metadata read without known bindings, with its trailing records.
  std::optional<std::vector<lexer::Token>> significant;
  std::optional<named::Index> index;
  std::optional<Metadata> reading;
  std::optional<data::RecordTable> records;
};

// The edits applied together to the text the tokens tile, or the composition's sentence.
Result<Combined> combine(const lexer::TokenList& base, std::vector<SourceEdit> edits,
                         lexer::Language language);

}  // namespace hdl_engine::presentation::compose
