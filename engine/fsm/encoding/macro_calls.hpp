// Calls of text macros taking arguments (`ONEHOT(2)) in constant expressions: cores write
// state codes this way as well as with object-like macros.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hdl_engine::fsm::encoding {

// The text with each call of a macro taking arguments replaced by its body, the actuals in
// place of the formals, in parentheses. `macros` as object_macros gives them: a macro taking
// arguments by its use and "(" (`ONEHOT() -> its formals' text, ")" and its body
// (i) (1 << (i))). None when the text calls none, or a call cannot be expanded for certain
// (default values, token pasting, a count of actuals the formals do not match); a call of a
// macro not among them is left as written.
std::optional<std::string> expand_macro_calls(std::string_view text,
                                              const std::map<std::string, std::string>& macros);

}  // namespace hdl_engine::fsm::encoding
