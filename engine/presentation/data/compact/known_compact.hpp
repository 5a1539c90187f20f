// What the last compaction of a document's own text found, kept for the next one: after a
// keystroke the text is compact again when it was before and the keystroke changed only the
// lines of one region (or unit) that hold no metadata, while every named object outside them
// reads as it did: every record, reference and marker is then the same, bound to the same
// objects on the same lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/source/span.hpp"
#include "engine/presentation/data/compact/normalize.hpp"

namespace hdl_engine::presentation::data::compact {

class KnownCompact {
 public:
  // Whether the derived text is compact by what the memo holds: its text, or one that differs
  // from it only on the lines of one region or unit, without metadata, its named objects
  // elsewhere as they were. When it is, the memo holds the derived text from then on.
  bool advance(const Derived& derived, bool vhdl);
  // What a compaction of the derived text with no edits of its own found.
  void remember(const Derived& derived, bool vhdl, bool compact);

 private:
  // What the named-object index reads of one unit, declaration, region or assignment: its
  // span and its texts, [begin, end) of `texts_`.
  struct Item {
    source::Span span;
    std::uint8_t tag = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  struct Outline {
    std::vector<Item> items;
    std::string texts;
  };
  static Outline outline_of(const model::SyntaxGraph& graph);

  // The last text found compact, with its tokens and its outline's items.
  std::optional<lexer::TokenList> tokens_;
  Outline outline_;
  bool vhdl_ = false;
};

// normalize(derived, vhdl, {}): answered by the memo when it knows, else compacted and
// remembered.
Result<std::vector<SourceEdit>> normalize_own(const Derived& derived, bool vhdl,
                                              KnownCompact& known);

}  // namespace hdl_engine::presentation::data::compact
