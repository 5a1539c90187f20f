// Finding the end of the case statement around a position.
#include "engine/fsm/state_edit.hpp"

#include <cstddef>
#include <string>

namespace hdl_engine::fsm::state_edit {

// Walks the tokens from `from` on and counts the case statements opened since, so a nested
// statement's end only lowers the count.
std::optional<std::uint64_t> case_end(std::span<const lexer::Token> significant,
                                      std::uint64_t from, lexer::Language language) {
  const bool vhdl = language == lexer::Language::vhdl;
  std::uint64_t depth = 0;
  for (std::size_t i = 0; i < significant.size(); ++i) {
    const lexer::Token& token = significant[i];
    if (token.span.start < from) continue;
    const std::string key = token.key(language);
    if (!vhdl) {
      if (key == "case" || key == "casez" || key == "casex") {
        ++depth;
      } else if (key == "endcase") {
        // Tested before the decrement, so the unsigned depth cannot wrap. From an outer body,
        // `case endcase endcase` goes 1, 0 and returns the second endcase.
        if (depth == 0) return token.span.start;
        --depth;
      }
      continue;
    }
    if (key == "case") {
      // The `case` of `end case` opens nothing; counted, it would hide the enclosing end.
      if (i == 0 || significant[i - 1].key(language) != "end") ++depth;
    } else if (key == "end" && i + 1 < significant.size() &&
               significant[i + 1].key(language) == "case") {
      if (depth == 0) return token.span.start;
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace hdl_engine::fsm::state_edit
