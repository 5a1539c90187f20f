// Appearance edits of diagram objects turned into source edits of their metadata records.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {

namespace compose {
struct Combined;
}
namespace data::compact {
struct Derived;
}

// What every edit of a batch reads of the document: its metadata read and projected once.
class PreparationContext {
 public:
  // Tokens and views must come from the same fully derived revision, and outlive the context.
  PreparationContext(std::span<const lexer::Token> tokens, const std::vector<model::Graphic>& views,
                     lexer::Language language);
  // The same with the metadata already read from these tokens and the trailing data records
  // read with it (none when they could not be read): a derived document's own, which then
  // need not be read again. Both must outlive the context.
  PreparationContext(std::span<const lexer::Token> tokens, const std::vector<model::Graphic>& views,
                     lexer::Language language, const Metadata& metadata,
                     const data::RecordTable* records);
  // The same for a derived document's token list, gathered into one vector only when an edit
  // reads the tokens.
  PreparationContext(const lexer::TokenList& tokens, const std::vector<model::Graphic>& views,
                     lexer::Language language, const Metadata& metadata,
                     const data::RecordTable* records);

  std::span<const lexer::Token> tokens() const {
    return list_ ? std::span<const lexer::Token>(list_->tokens()) : tokens_;
  }
  const std::vector<model::Graphic>& views() const { return views_; }
  lexer::Language language() const { return language_; }
  const Metadata& metadata() const { return *metadata_; }
  // Whether reading and projecting the metadata gave any diagnostic.
  bool diagnosed() const { return diagnosed_; }
  // Whether a trailing data record holds the identity; read on first use.
  Result<bool> recorded(std::string_view identity) const;
  // Where the records of new begin comments go, by their text, for a caller that reads the
  // edited text next (none by default).
  void keep_headers(WrittenHeaders* headers) { headers_ = headers; }
  WrittenHeaders* headers() const { return headers_; }

 private:
  void diagnose();

  std::span<const lexer::Token> tokens_;
  const lexer::TokenList* list_ = nullptr;
  const std::vector<model::Graphic>& views_;
  lexer::Language language_;
  std::optional<Metadata> own_metadata_;
  const Metadata* metadata_ = nullptr;
  bool diagnosed_ = false;
  const data::RecordTable* given_records_ = nullptr;
  mutable std::optional<Result<data::RecordTable>> records_;
  WrittenHeaders* headers_ = nullptr;
};

// One replacement of an existing record, or the two insertions of a new one.
Result<std::vector<SourceEdit>> prepare(std::span<const lexer::Token> tokens,
                                        const std::vector<model::Graphic>& views,
                                        lexer::Language language, const PresentationEdit& edit);
Result<std::vector<SourceEdit>> prepare(const PreparationContext& context,
                                        const PresentationEdit& edit);

// Every edit prepared against the same reading; batches whose parts collide are refused.
// The answer is sorted by span.
Result<std::vector<SourceEdit>> prepare_batch(std::span<const lexer::Token> tokens,
                                              const std::vector<model::Graphic>& views,
                                              lexer::Language language,
                                              std::span<const PresentationEdit> edits);
Result<std::vector<SourceEdit>> prepare_batch(const PreparationContext& context,
                                              std::span<const PresentationEdit> edits);

// Nothing when the edits, applied together to `text`, leave metadata that reads cleanly.
std::optional<std::string> validate_combined(std::string_view text, lexer::Language language,
                                             std::span<const SourceEdit> edits);
// The same for the text these tokens tile, whose edited text is lexed from them; `outline`,
// when given, is their parse, which then serves the edited text's named references.
std::optional<std::string> validate_combined(const lexer::TokenList& tokens,
                                             lexer::Language language,
                                             std::span<const SourceEdit> edits,
                                             const model::SyntaxGraph* outline = nullptr);
// The same for a derived document's text, whose significant tokens and named-object index are
// read from `derived` when kept there; the combined text, its tokens and what the check read of
// them go into `combined` (when the edits compose), for the compaction of the same edits.
std::optional<std::string> validate_combined(const data::compact::Derived& derived,
                                             lexer::Language language,
                                             std::span<const SourceEdit> edits,
                                             std::optional<compose::Combined>& combined);

// Merges the members of an edited presentation's value tree into a stored view layout.
std::optional<std::string> merge_layout(json::Value& layout, const json::Value& edited);

}  // namespace hdl_engine::presentation
