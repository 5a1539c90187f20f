// One-hot machines written as a case over a constant one: the region read as a case over the
// state vector whose choices and next values are the names of its bits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm::one_hot {

// The module with region `index` (and the register's resets) read over the bit names, and the
// keys of the state and next vectors; nothing when the region holds no such case.
struct Rewrite {
  model::Module module;
  std::string state;
  std::string next;
};
std::optional<Rewrite> rewrite(const model::Module& module, std::size_t index,
                               const lexer::TokenList& tokens, lexer::Language language);

// For a region whose case over a constant one reads like a one-hot machine (its choices select
// bits of a vector that the region writes, or that a register loads from a vector the region
// writes) but that `rewrite` does not read: the warning that says so. Nothing otherwise: a
// case over a constant one is also a priority decoder of inputs.
std::optional<model::Diagnostic> unread(const model::Module& module, std::size_t index,
                                        lexer::Language language);

// The keys of the vectors whose bits the choices of a case over a constant one select; none
// for any other case.
std::vector<std::string> selected_vectors(const model::CaseStatement& statement,
                                          lexer::Language language);

// Whether the region's case over a constant one selects bits of `state` (a key).
bool written_one_hot(const model::Region& region, std::string_view state,
                     lexer::Language language);

}  // namespace hdl_engine::fsm::one_hot
