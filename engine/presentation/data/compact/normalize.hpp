// Compaction of diagram metadata: every record into one trailing compact data block, attached to
// its HDL object by a named reference wherever a name binds, with readable identities and
// rounded coordinates. HDL tokens never change.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/compose/combined.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/data/compact/identities.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation::data::compact {

struct Normalized {
  std::vector<SourceEdit> edits;  // against the given text
  RenameMap renames;              // the identities the compaction renamed
};

// The edits that apply `edits` to `text` and leave its metadata compact, or one sentence.
Result<std::vector<SourceEdit>> normalize(std::string_view text, bool vhdl,
                                          std::vector<SourceEdit> edits);
// The same for the text these tokens tile (a derived document's), whose edited copies are
// lexed from them in proportion to the edits.
Result<std::vector<SourceEdit>> normalize(const lexer::TokenList& tokens, bool vhdl,
                                          std::vector<SourceEdit> edits);
struct OutlineItems;

// What a derived document makes of its parse when first asked for and keeps for later readers.
class Kept {
 public:
  // The significant tokens of its tokens.
  virtual const std::vector<lexer::Token>& significant() const = 0;
  // The named-object index of its outline over its tokens, made for at least these kinds
  // (named::kind_bits), which it answers for as the full index.
  virtual const named::Index& index(std::uint8_t kinds) const = 0;
  // The items of its outline (see OutlineItems).
  virtual std::shared_ptr<const OutlineItems> outline_items() const = 0;

 protected:
  ~Kept() = default;
};

// What a derived document already holds of its text: its tokens, the outline parsed from them
// and the metadata read from them with that outline, in the language compacted for.
struct Derived {
  const lexer::TokenList& tokens;
  const model::SyntaxGraph& outline;
  const Metadata& metadata;
  // The trailing data records of the tokens (`records`), when read already.
  const RecordTable* records = nullptr;
  // What the document keeps of its parse, when it keeps it.
  const Kept* kept = nullptr;
  // The records of the begin comments the edits to compact write, when their writer kept them.
  WrittenHeaders* headers = nullptr;

  // The significant tokens of `tokens`: the kept ones, or else made into `own`.
  const std::vector<lexer::Token>& significant(std::optional<std::vector<lexer::Token>>& own) const;
  // This index moved onto another text whose significant tokens `to` are those of `tokens`
  // pair by pair (see named::Index::moved).
  std::optional<named::Index> moved_index(std::string_view text, std::span<const lexer::Token> from,
                                          std::span<const lexer::Token> to,
                                          lexer::Language language) const;
};
// The same for a derived document's text: what it holds is not read or parsed again.
Result<std::vector<SourceEdit>> normalize(const Derived& derived, bool vhdl,
                                          std::vector<SourceEdit> edits);
// The same for edits already combined over the derived text and checked (what the check read
// is taken over).
Result<std::vector<SourceEdit>> normalize(const Derived& derived, bool vhdl,
                                          compose::Combined combined);
// The same, with the rename map for callers that answer identities.
Result<Normalized> normalize_with_names(std::string_view text, bool vhdl,
                                        std::vector<SourceEdit> edits);

}  // namespace hdl_engine::presentation::data::compact
