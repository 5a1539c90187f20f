// Rewriting one declaration group so that one of its names takes a new type or new dimensions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/declarations/edit/type_edit.hpp"
#include "engine/declarations/group.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::declarations::edit {

// The declarators [a, b) of the group with what stands between them: from the first name
// (a = 0) or right after the comma before declarator a, to the end of the last declarator
// (b = all of them) or the comma after declarator b - 1. The group must be laid out whole
// (a comma between every two declarators) and a < b.
source::Span names_span(const Group& group, std::size_t a, std::size_t b);

// The comments inside the old type span, each followed by a line break (line comments) or a
// space, then the new type without surrounding white space.
std::string replace_type(std::string_view text, const lexer::TokenList& tokens,
                         source::Span old_type, std::string_view new_type);

// The edits that give declarator `index` of the group the edit's type and dimensions; none
// when both are unchanged. The group's span must end before its terminator, as the outline's
// groups do.
Result<std::vector<presentation::SourceEdit>> sv(std::string_view text,
                                                 const lexer::TokenList& tokens,
                                                 const Group& group, std::size_t index,
                                                 const TypeEdit& edit);
// The same for VHDL, which has no per-name dimensions: the edit's are not looked at.
Result<std::vector<presentation::SourceEdit>> vhdl(std::string_view text,
                                                   const lexer::TokenList& tokens,
                                                   const Group& group, std::size_t index,
                                                   const TypeEdit& edit);

}  // namespace hdl_engine::declarations::edit
