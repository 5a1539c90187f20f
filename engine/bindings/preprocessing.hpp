// Where the preprocessor can change how a document's text reads: shared by the bindings and by
// the edits that must not rewrite text a directive may change.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bindings {

class PreprocessingReach {
 public:
  PreprocessingReach() = default;
  PreprocessingReach(std::span<const model::Module> modules, const lexer::TokenList& tokens,
                     lexer::Language language);

  // Whether the text in the span can read differently once preprocessed: a directive inside
  // it, an open conditional around it, or a directive before it that may change any later
  // text. A definition the span does not use leaves it as it stands.
  bool reaches(source::Span span) const;

 private:
  // The directives that ask for expansion, by start; the conditional nesting after each
  // conditional directive outside definitions; and the first directive from which on every
  // later text may read differently (an include, a keyword set, a macro used outside the
  // modules).
  std::vector<std::uint64_t> directives_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> nesting_;
  std::uint64_t reaches_on_ = UINT64_MAX;
};

}  // namespace hdl_engine::bindings
