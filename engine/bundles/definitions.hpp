// Bundle definitions as a scope's metadata record stores them: the rules they satisfy, and
// reading them from a record.
#pragma once

#include <string_view>
#include <vector>

#include "engine/bundles/bundle.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::bundles {

// Whether a text may name a bundle or a member: not empty, no white space at either end, no
// control character. Any length.
bool valid_name(std::string_view text);

// The definitions under the record's "bundles", in stored order: none when the record is no
// object or has no such key; else each checked, and ids and names distinct, in order.
Result<std::vector<Definition>> definitions(const json::Value& record, lexer::Language language);

}  // namespace hdl_engine::bundles
