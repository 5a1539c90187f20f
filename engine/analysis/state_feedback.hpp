// State feedback: the one clocked process that copies a machine's next state into its state.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// The process of the module, other than the machine's own (region_id), that is clocked and
// holds the single assignment state <= next_state of the whole module; null when both names
// are not signals or ports of the module, or when no or several such assignments exist.
const model::Region* state_feedback(const model::Module& module, std::uint64_t region_id,
                                    std::string_view state, std::string_view next_state,
                                    lexer::Language language);

}  // namespace hdl_engine::analysis
