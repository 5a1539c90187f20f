// Object-like text macros (`define S_IDLE 2'd0) that a SystemVerilog unit can read as named
// constants: older cores give their state codes this way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm::encoding {

// The macros defined before `before`, by their use (`S_IDLE) -> the body as written. Only
// those whose text is certain there: a macro defined under a conditional (an include guard,
// `ifndef G followed by `define G, apart), undefined again, defined twice with different
// bodies, taking arguments or continued over lines is left out, as is everything once
// `undefineall or an include could have changed what is defined. An include of one of the
// `included` headers gives that header's macros where it stands. Empty for VHDL.
std::map<std::string, std::string> object_macros(
    const lexer::TokenList& tokens, std::uint64_t before, lexer::Language language,
    const std::vector<model::Shared<model::IncludedHeader>>& included = {});

// The same as one text, for comparing what two readings of a unit saw.
std::string macros_key(const lexer::TokenList& tokens, std::uint64_t before,
                       lexer::Language language,
                       const std::vector<model::Shared<model::IncludedHeader>>& included = {});

// What a whole header text defines for certain, when no include or `undefineall in it leaves
// that open; none for VHDL and for a text without `define.
std::optional<std::map<std::string, std::string>> header_macros(const lexer::TokenList& tokens,
                                                                lexer::Language language);

// The files a SystemVerilog text includes: where each include directive starts and the name
// it writes between its quotes or angle brackets, in text order.
std::vector<std::pair<std::uint64_t, std::string>> included_names(const lexer::TokenList& tokens,
                                                                  lexer::Language language);

// The header a project gives for an include name, or null when it has none or more than one,
// or its macros are not certain.
using HeaderLookup =
    std::function<const std::map<std::string, std::string>*(std::string_view include)>;

// Sets every SystemVerilog unit's `included` headers: those of the includes before its end
// that the lookup knows.
void include_headers(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                     lexer::Language language, const HeaderLookup& lookup);

}  // namespace hdl_engine::fsm::encoding
