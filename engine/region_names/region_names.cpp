// Generated region names and the descriptive names that replace them.
#include "engine/region_names/region_names.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/text/join.hpp"

namespace hdl_engine::region_names {

namespace {

// The whole text is an unsigned 64-bit decimal number, with at most one leading "+".
bool unsigned_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool has_edge_word(const model::Region& region, std::span<const lexer::Token> tokens,
                   lexer::Language language) {
  const source::Span span = region.span;
  auto it = std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const lexer::Token& t) { return t.span.start < span.start; });
  bool after_tick = false;  // VHDL's clk'event
  for (; it != tokens.end() && it->span.end <= span.end; ++it) {
    if (it->kind == lexer::Kind::space || it->kind == lexer::Kind::comment) continue;
    const bool attribute = after_tick;
    after_tick = language == lexer::Language::vhdl && it->kind == lexer::Kind::op &&
                 it->text() == "'";
    if (it->kind != lexer::Kind::word) continue;
    if (attribute && it->is("event", language)) return true;
    // Only ASCII letters lower-case to these words, so a match has their byte length.
    const std::uint64_t length = it->span.end - it->span.start;
    if (length != 7 && length != 11 && length != 12) continue;
    for (std::string_view word : {"posedge", "negedge", "rising_edge", "falling_edge"})
      if (word.size() == length && it->is(word, language)) return true;
  }
  return false;
}

// The name of the object a target or selector text writes or reads: its first identifier,
// so next[DATA], ctrl_q.state and {carry, sum} name next, ctrl_q and carry. An escaped
// (SystemVerilog) or extended (VHDL) identifier is taken whole. A text without any
// identifier stays as it is.
std::string_view object_name(std::string_view text, lexer::Language language) {
  const auto starts = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  const auto continues = [&](char c) { return starts(c) || (c >= '0' && c <= '9') || c == '$'; };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      std::size_t end = at + 1;
      if (language == lexer::Language::vhdl) {
        while (end < text.size() && text[end] != '\\') ++end;
        if (end < text.size()) ++end;
      } else {
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
               text[end] != '\r')
          ++end;
      }
      return text.substr(at, end - at);
    }
    if (c >= '0' && c <= '9') {  // a number's digits and base letters are no name
      while (at + 1 < text.size() && (continues(text[at + 1]) || text[at + 1] == '\'')) ++at;
      continue;
    }
    if (c == '\'' ) {  // 'b0, '0
      while (at + 1 < text.size() && continues(text[at + 1])) ++at;
      continue;
    }
    if (!starts(c)) continue;
    std::size_t end = at + 1;
    while (end < text.size() && continues(text[end])) ++end;
    return text.substr(at, end - at);
  }
  return text;
}

}  // namespace

bool automatic(const model::Region& region) {
  if (region.instance) return false;
  const std::string_view name = region.name;
  if (name.rfind("assign ", 0) == 0) return true;
  const std::size_t blank = name.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view keyword = name.substr(0, blank);
  for (std::string_view generated :
       {"always", "always_ff", "always_comb", "always_latch", "initial", "process"})
    if (keyword == generated) return unsigned_number(name.substr(blank + 1));
  return false;
}

std::string describe(const model::Region& region, std::span<const lexer::Token> tokens,
                     lexer::Language language) {
  if (!automatic(region)) return region.name;
  // The two smallest distinct names of the targets, byte-wise.
  std::string_view first_target;
  std::string_view second_target;
  bool any = false;
  bool two = false;
  for (const model::Assignment& assignment : region.assignments) {
    const std::string_view target = object_name(assignment.target, language);
    if (!any || target < first_target) {
      if (any) {
        second_target = first_target;
        two = true;
      }
      first_target = target;
      any = true;
    } else if (target != first_target && (!two || target < second_target)) {
      second_target = target;
      two = true;
    }
  }
  const std::string_view first = any ? first_target : std::string_view("signals");
  const auto name = [](std::initializer_list<std::string_view> parts) { return text::join(parts); };

  if (region.kind == "assignment") return name({first, "_output"});
  if (std::string_view(region.name).rfind("initial ", 0) == 0) return name({"initialize_", first});
  for (const model::Assignment& assignment : region.assignments)
    if (assignment.case_selector && object_name(*assignment.case_selector, language) == first)
      return name({first, "_control"});
  if (two) return name({first, "_", second_target, "_update"});
  if (has_edge_word(region, tokens, language)) return name({first, "_register"});
  return name({first, "_logic"});
}

}  // namespace hdl_engine::region_names
