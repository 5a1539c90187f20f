// Same-length replacements for the tests that carry a document through edits: an operator, a
// letter of a name or a digit of a number changed in place. Nothing after the edit moves, so
// work taken over from the last revision must notice the change by its content alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/source/source_graph.hpp"

namespace hdl_test {

// The first operator, VHDL logical operator word, letter or digit at or after `at`, replaced
// by another of its kind picked by `choice`; none when the rest of the text holds none. The
// text is ASCII, so byte offsets are the UTF-16 offsets a change names.
inline std::optional<hdl_engine::source::Change> same_length_edit(std::string_view text,
                                                                  std::uint64_t at,
                                                                  std::uint32_t choice) {
  constexpr std::string_view kOperators = "&|^+-";
  constexpr std::string_view kWords[] = {"and", "xor", "nor"};
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::uint64_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (const std::size_t op = kOperators.find(c); op != std::string_view::npos) {
      const char other = kOperators[(op + 1 + choice % 4) % kOperators.size()];
      return hdl_engine::source::Change{i, i + 1, std::string(1, other)};
    }
    if (c >= '0' && c <= '9')
      return hdl_engine::source::Change{i, i + 1,
                                        std::string(1, static_cast<char>('0' + (c - '0' + 1 + choice % 9) % 10))};
    if (!letter(c)) continue;
    const bool word_start = i == 0 || !(letter(text[i - 1]) || text[i - 1] == '_');
    for (std::size_t w = 0; w < 3 && word_start; ++w) {
      const std::uint64_t end = i + kWords[w].size();
      if (text.substr(i, kWords[w].size()) == kWords[w] &&
          (end == text.size() || !(letter(text[end]) || text[end] == '_')))
        return hdl_engine::source::Change{i, end, std::string(kWords[(w + 1 + choice % 2) % 3])};
    }
    const char base = c >= 'a' ? 'a' : 'A';
    return hdl_engine::source::Change{i, i + 1,
                                      std::string(1, static_cast<char>(base + (c - base + 1 + choice % 25) % 26))};
  }
  return std::nullopt;
}

}  // namespace hdl_test
