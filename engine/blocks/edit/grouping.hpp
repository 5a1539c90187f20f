// What block edits share: the document as the edits see it, the name and identity checks,
// the extent a new block surrounds, its markers, and the removal of a block's markers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/blocks/block.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::blocks::edit {

// The grouping context, built once per request: the document's text, tokens, units,
// annotations, blocks and language.
struct Grouping {
  std::string_view text;
  const lexer::TokenList& tokens;
  std::span<const model::Module> units;
  std::vector<presentation::Annotation> annotations;
  std::vector<Block> blocks;
  lexer::Language language = lexer::Language::sv;
  // Identities of the data records of the text: an identity held by one bound to no object
  // is as used as one of an annotation.
  std::vector<std::string> record_identities;

  bool vhdl() const { return language == lexer::Language::vhdl; }
  const Block* block(std::string_view id) const;

  // The identity is a free valid one and the name a valid block name.
  std::optional<std::string> validate_name(std::string_view id, std::string_view name) const;

  struct Extent {
    source::Span span;
    std::size_t unit = 0;  // index into `units`
  };
  // The source range a new block around the selection will surround.
  Result<Extent> extent(source::Span selection, const std::optional<std::string>& parent) const;

  // The begin text (with its line break) and the end text of a new block whose extent
  // starts at `position`.
  std::pair<std::string, std::string> markers(std::string_view id, std::string_view name,
                                              std::uint64_t position) const;

  // The first line break at or after the position, "\n" when there is none.
  static std::string_view newline(std::string_view text, std::uint64_t position);
};

// 2 when "\r\n" starts at the position, 1 for a lone carriage return or line feed, else 0.
std::uint64_t newline_after(std::string_view text, std::uint64_t position);

// The two edits that delete a block's markers with their lines' breaks. A VHDL end marker
// takes the line break after it too, unless the line before it ends in a comment, which the
// next line would then join.
std::vector<presentation::SourceEdit> remove(std::string_view text, const lexer::TokenList& tokens,
                                             const Block& block, lexer::Language language);

inline constexpr std::string_view kIdentityUsed =
    "The HDL block identity is invalid or already used.";
inline constexpr std::string_view kBadName =
    "Enter a block name of 1\u2013120 characters without control characters.";
inline constexpr std::string_view kParentChanged =
    "The enclosing HDL block changed. Select it again.";

}  // namespace hdl_engine::blocks::edit
