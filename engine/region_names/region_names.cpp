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
  // The two smallest distinct targets, byte-wise.
  const std::string* first_target = nullptr;
  const std::string* second_target = nullptr;
  for (const model::Assignment& assignment : region.assignments) {
    const std::string& target = assignment.target;
    if (!first_target || target < *first_target) {
      second_target = first_target;
      first_target = &target;
    } else if (target != *first_target && (!second_target || target < *second_target)) {
      second_target = &target;
    }
  }
  const std::string_view first = first_target ? std::string_view(*first_target) : "signals";
  const auto name = [](std::initializer_list<std::string_view> parts) { return text::join(parts); };

  if (region.kind == "assignment") return name({first, "_output"});
  if (std::string_view(region.name).rfind("initial ", 0) == 0) return name({"initialize_", first});
  for (const model::Assignment& assignment : region.assignments)
    if (assignment.case_selector && *assignment.case_selector == first)
      return name({first, "_control"});
  if (second_target) return name({first, "_", *second_target, "_update"});
  if (has_edge_word(region, tokens, language)) return name({first, "_register"});
  return name({first, "_logic"});
}

}  // namespace hdl_engine::region_names
