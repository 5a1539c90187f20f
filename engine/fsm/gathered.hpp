// What recognising a module's state machines gathers of the module's declarations, kept from
// one projection to the next while those declarations stay as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/analysis/spellings.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::encoding {
struct Scope;
}

namespace hdl_engine::fsm::machine {

// The constants and types the resolver reads, the names' spellings and the declarations'
// keys, as ModuleScope gathered them. A copy starts empty: what it holds points into one
// read of the text, and a copy may go to another document.
class Gathered {
 public:
  Gathered() = default;
  Gathered(const Gathered&) {}
  Gathered& operator=(const Gathered&) {
    clear();
    return *this;
  }
  Gathered(Gathered&& other) noexcept { swap(other); }
  Gathered& operator=(Gathered&& other) noexcept {
    clear();
    swap(other);
    return *this;
  }

  void clear();
  bool empty() const { return !constants_ && !spellings_ && !declaration_keys_; }

  // Takes what was gathered over to the module's read now, for a caller that knows the
  // module's declarations, interface, imports and macros read as they did and that its text
  // outside the `changed` regions (their spans then in `was`) changed at most in comments.
  // `moved` gives where a span of the text then lies now, none inside the edit. The
  // constants are dropped when a changed region held or holds a type declaration or one of
  // their spans did not move.
  void carry(const model::Module& module, const lexer::TokenList& tokens,
             std::span<const char> changed, std::span<const source::Span> was,
             const std::function<std::optional<source::Span>(source::Span)>& moved);

 private:
  friend class ModuleScope;
  void swap(Gathered& other) noexcept;

  std::shared_ptr<encoding::Scope> constants_;
  // Where the words that may begin a type declaration stood when the constants were gathered.
  std::vector<source::Span> type_words_;
  std::optional<analysis::Spellings> spellings_;
  std::optional<std::unordered_set<std::string>> declaration_keys_;
};

}  // namespace hdl_engine::fsm::machine
