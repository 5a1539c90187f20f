// Rewriting one instance's port associations so that several ports get new actuals at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/instances/instance.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::instances::connections {

// (port name, actual); an empty actual disconnects the port.
using Request = std::pair<std::string, std::string>;

// The edits, sorted by span, that give each requested port its actual: existing
// associations rewritten in place (positional ones named when a port is added), new ones
// appended to the list, or a port map created (VHDL). Unchanged ports give no edit.
Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      const Instance& instance,
                                                      const std::vector<Port>& ports,
                                                      lexer::Language language,
                                                      const std::vector<Request>& requests);

}  // namespace hdl_engine::instances::connections
