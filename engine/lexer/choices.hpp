// The condition under which a case branch is taken, written as the language writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"

namespace hdl_engine::lexer {

// The members of a choice list (`4'h0, 4'h3`; VHDL `A | B`), split at its top-level
// separators and trimmed; one member when there is no list.
std::vector<std::string_view> choice_members(std::string_view choice, Language language);

// `selector == choice` (VHDL `selector = choice`); a casez or casex choice is a wildcard match
// (`==?`), since its ? and z digits match anything, as a VHDL case? choice is (`?=`); a list is one comparison per member joined
// by || (VHDL or). A choice of case inside that holds a range or several members is one set
// membership (`selector inside {[A:C], E}`); a single value still reads as an equality.
std::string choice_condition(std::string_view selector, std::string_view choice,
                             std::string_view case_kind, Language language, bool inside = false);

}  // namespace hdl_engine::lexer
