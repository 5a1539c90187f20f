// Building a document's binding index from its resolved outline and tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bindings/index.hpp"
#include "engine/bindings/scopes.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::bindings {

// Every declaration each module can see, with its uses in that module classified. Never
// fails: what it cannot settle becomes an exclusion or a limitation.
Index build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
            lexer::Language language, std::string_view document,
            scopes::Entities entities);

// The index of the last build, with what each module's bindings were built from. A module
// whose inputs are the same as then, spans apart that moved with the text (an edit elsewhere,
// or blanks and comments typed inside it), takes its bindings over with the spans moved; the
// others are built again. Owned with the document's derivation state.
class IndexMemo {
 public:
  const Index& index() const { return index_; }
  // Whether the last build took every binding of the one before over, in the same order,
  // with only their positions moved (as `moved` moves a span of that build's text).
  bool carried() const { return carried_; }
  source::Span moved(source::Span span) const { return {moved(span.start), moved(span.end)}; }

  // Significant tokens [first, last) of a chunk, moved by `shift` into the list's text.
  struct Segment {
    const lexer::Chunk* chunk = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
    std::uint64_t shift = 0;
  };

  struct Entry {
    std::vector<std::uint64_t> items;  // numbers and positions, in the walk's order
    std::string strings;               // the texts, one after another
    std::vector<Segment> segments;     // the module's significant tokens
    std::size_t first = 0;             // the module's bindings in the index
    std::size_t count = 0;
    std::size_t scope = SIZE_MAX;      // its scope limitations in the index, if any
  };

 private:
  friend const Index& build(const model::SyntaxGraph&, const lexer::TokenList&, lexer::Language,
                            std::string_view, scopes::Entities, IndexMemo&);

  std::vector<Entry> entries_;
  std::vector<Entry> spare_;  // the build's before, whose buffers the next one writes into
  lexer::TokenList tokens_;  // the list the entries describe, keeping their chunks
  bool carried_ = false;
  // The texts of the last two builds agree before `prefix_`, and from `old_tail_` of the
  // earlier one and `new_tail_` of the later one on.
  std::uint64_t prefix_ = 0;
  std::uint64_t old_tail_ = 0;
  std::uint64_t new_tail_ = 0;
  std::uint64_t moved(std::uint64_t at) const {
    return at >= old_tail_ ? at - old_tail_ + new_tail_ : at;
  }
  lexer::Language language_ = lexer::Language::sv;
  Index index_;
};

// The same index as `build` gives, reusing what the memo holds; kept in the memo.
const Index& build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
                   lexer::Language language, std::string_view document,
                   scopes::Entities entities, IndexMemo& memo);

}  // namespace hdl_engine::bindings
