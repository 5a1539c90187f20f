// The named-object index: every nameable HDL object of a source with its kind and span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"
#include "engine/syntax/taken_unit.hpp"

namespace hdl_engine::presentation::named {

struct Entry {
  std::string name;
  // "module", "signal", "state", "region", "fsm" or "transition" (static texts).
  std::string_view kind;
  source::Span span;

  friend bool operator==(const Entry& a, const Entry& b) {
    return a.name == b.name && a.kind == b.kind && a.span == b.span;
  }
};

// Kinds of entries, as bits: an index made for some kinds answers for them as the full one.
namespace kind_bits {
inline constexpr std::uint8_t module = 1, signal = 2, state = 4, region = 8, fsm = 16,
                              transition = 32, all = 63;
// The bit of a kind's text; 0 for any other text.
std::uint8_t of(std::string_view kind);
}  // namespace kind_bits

class Index {
 public:
  // Outlines the tokens' text (a fresh parse) and indexes it.
  static Index build(std::span<const lexer::Token> tokens, bool vhdl,
                     std::uint8_t kinds = kind_bits::all);
  // Indexes an outline already parsed from these tokens, whose spans are offsets into the
  // text the tokens tile.
  static Index from_outline(std::span<const lexer::Token> tokens,
                            const model::SyntaxGraph& outline, lexer::Language language,
                            std::uint8_t kinds = kind_bits::all);
  // The same for a token list, whose text the index borrows (the list must outlive it): its
  // tokens are gathered into one vector only when regions are indexed.
  static Index from_outline(const lexer::TokenList& tokens, const model::SyntaxGraph& outline,
                            lexer::Language language, std::uint8_t kinds = kind_bits::all);

  // The same, copying from `earlier` (the index of the parse just before, whose text need no
  // longer exist) the entries of the units that parse took over whole, moved by their delta.
  // Reads the outline afresh when `earlier` lacks the kinds or its units' entries interleave.
  static Index from_outline(const lexer::TokenList& tokens, const model::SyntaxGraph& outline,
                            lexer::Language language, std::uint8_t kinds, const Index& earlier,
                            std::span<const syntax::TakenUnit> taken);
  // How many units' entries were copied from an earlier index.
  std::size_t copies() const { return copies_; }

  // This index for another text whose significant tokens `to` are this text's `from`, pair by
  // pair (only comments and white space differ): every entry moved onto the same tokens, its
  // name taken along. Nothing when an entry does not start and end at significant tokens.
  // `text` is the other text, which the index borrows (it must outlive the index).
  std::optional<Index> moved(std::string_view text, std::span<const lexer::Token> from,
                             std::span<const lexer::Token> to) &&;
  // The same, leaving this index as it is (a kept index moved for one reader).
  std::optional<Index> moved(std::string_view text, std::span<const lexer::Token> from,
                             std::span<const lexer::Token> to) const&;

  // The tokens' texts one after another: borrowed from the tokens' own text when they tile
  // it in one piece (the tokens must then outlive the index), else a copy.
  std::string_view text() const { return borrowed_ ? borrowed_text_ : std::string_view(text_); }
  // By span start, then span end; equal spans in the order they were made.
  const std::vector<Entry>& entries() const { return entries_; }

  // The first entry of exactly this kind and span.
  const Entry* target(std::string_view kind, source::Span span) const;
  // The entries of the kind that end on the offset's line, at or before the offset, in index
  // order.
  std::vector<const Entry*> on_line(std::string_view kind, std::uint64_t offset) const;
  // The entries of the kind whose span ends exactly at the offset, in index order.
  std::vector<const Entry*> ending_at(std::string_view kind, std::uint64_t offset) const;
  // For an object on a line with other objects of its kind: {"name": its name or null,
  // "peers": the names on the line in index order}; nothing with fewer than two on the line.
  std::optional<json::Value> binding(std::string_view kind, source::Span span,
                                     std::uint64_t offset) const;
  // The same with on_line(kind, offset) found already.
  std::optional<json::Value> binding(std::string_view kind, source::Span span,
                                     const std::vector<const Entry*>& on_line) const;

 private:
  // The entries of outline.modules[i] are entries_[begin, end), and by_end_[begin, end) holds
  // their positions: units' entries follow each other by start and by end.
  struct Unit {
    std::uint32_t begin = 0, end = 0;
    // The unit's own span, to check a copy against.
    source::Span span;
  };

  void add(std::span<const lexer::Token> tokens, const model::SyntaxGraph& outline,
           lexer::Language language, std::uint8_t kinds);
  void finish(std::uint8_t kinds, const std::vector<Unit>& made);
  void adopt_text(std::span<const lexer::Token> tokens);

  std::string text_;
  std::string_view borrowed_text_;
  bool borrowed_ = false;
  std::vector<Entry> entries_;
  // Positions in entries_, ordered by span end (equal ends in index order): lookups by line
  // bisect it instead of scanning every entry.
  std::vector<std::uint32_t> by_end_;
  // Per unit of the outline; empty when units' entries interleave (nothing is then copied).
  std::vector<Unit> units_;
  std::uint8_t kinds_ = kind_bits::all;
  std::size_t copies_ = 0;
};

// A generated identity: 24 or more hexadecimal digits (hyphens aside, or after the last
// hyphen), or any text ending in a canonical UUID.
bool opaque(std::string_view identity);

// An identity made from an HDL name: letters, digits, '-', '.' and '_' kept, every run of
// other characters one '_', no '_' at either end, "layout" when nothing is left, at most 68.
std::string readable(std::string_view name);

}  // namespace hdl_engine::presentation::named
