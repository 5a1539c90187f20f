// Association binding and the assignability of actuals.
#include "engine/instances/resolve/bind.hpp"

#include <algorithm>
#include <memory>

#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::resolve {

// Matches an instance's associations to formals and decides whether an actual can be written to.
// bind walks the associations once in order, filling one slot per formal and turning problems into
// sentences instead of stopping. Assignability works on tokens: assignable lexes the text, drops
// comments and spaces and hands the rest to assignable_range, which calls itself for the parts of
// a braced group. The constants passed in have to be sorted, because they are looked up by binary
// search.
std::vector<const Association*> bind(const std::vector<Association>& associations,
                                     const std::vector<std::string>& formals,
                                     lexer::Language language, std::vector<std::string>& issues) {
  std::vector<const Association*> slots(formals.size(), nullptr);
  const bool sv = language == lexer::Language::sv;
  bool named = false, positional = false, wildcard = false;
  std::size_t next_positional = 0;
  auto fill = [&](std::size_t formal, const Association& association) {
    // The later association replaces the earlier one in the slot, so a duplicate is reported and
    // the last one wins.
    if (slots[formal]) issues.push_back(formals[formal] + " is connected more than once.");
    slots[formal] = &association;
  };
  for (std::size_t i = 0; i < associations.size(); ++i) {
    const Association& association = associations[i];
    const std::string position = std::to_string(i + 1);
    if (sv && association.name && *association.name == "*") {
      if (wildcard) issues.push_back("Duplicate wildcard port connection.");
      // The wildcard takes no slot but counts as named, so a positional association after it is
      // rejected.
      wildcard = true;
      named = true;
      continue;
    }
    if (!association.name) {
      if (named) {
        issues.push_back("A positional association follows a named association.");
        issues.push_back("Unknown association: " + position + ".");
        continue;
      }
      positional = true;
      if (next_positional < formals.size())
        fill(next_positional, association);
      else
        issues.push_back("Unknown association: " + position + ".");
      // Counts on past the last formal too: with two formals, the third and fourth positional
      // associations are each reported by their own position.
      ++next_positional;
      continue;
    }
    // VHDL lets named associations follow positional ones, so only SystemVerilog reports the mix;
    // the association is still bound.
    if (sv && positional) issues.push_back("Named and positional associations cannot be mixed.");
    named = true;
    const auto formal = std::find_if(formals.begin(), formals.end(), [&](const std::string& f) {
      return lexer::same_identifier(f, *association.name, language);
    });
    if (formal == formals.end())
      issues.push_back("Unknown association: " + *association.name + ".");
    else
      fill(static_cast<std::size_t>(formal - formals.begin()), association);
  }
  return slots;
}

namespace {

bool is_constant(const std::vector<std::string>& constants, std::string_view key) {
  return std::binary_search(constants.begin(), constants.end(), key);
}

}  // namespace

bool assignable_range(const parse::Reader& reader, const std::vector<std::string>& constants,
                      std::size_t start, std::size_t end) {
  end = std::min(end, reader.count());
  if (start >= end) return false;
  const lexer::Language language = reader.language();
  const bool vhdl = language == lexer::Language::vhdl;
  if (!vhdl && reader.is(start, "{")) {
    const parse::Closed closed = reader.close(start, end);
    // For {a, b} the tokens are 0 to 4 and end is 5, so the closer must be at 4; anything after
    // the brace, or an empty {}, fails.
    if (!closed.found || closed.index != end - 1 || start + 1 == end - 1) return false;
    for (const parse::Range& part : reader.parts(start + 1, end - 1, ","))
      if (!assignable_range(reader, constants, part.first, part.end)) return false;
    return true;
  }
  const lexer::Token& first = *reader.at(start);
  if (first.kind != lexer::Kind::word || is_constant(constants, reader.name(start))) return false;
  const std::string_view opener = vhdl ? "(" : "[";
  std::size_t i = start + 1;
  while (i < end) {
    // A member of the signal is part of it: rsp.data, bus_i(k).valid.
    if (reader.is(i, ".") && i + 1 < end && reader.at(i + 1)->kind == lexer::Kind::word) {
      i += 2;
      continue;
    }
    if (!reader.is(i, opener)) return false;
    const parse::Closed closed = reader.close(i, end);
    if (!closed.found || closed.index >= end || closed.index == i + 1) return false;
    // Each word inside the selection must be a constant, or in VHDL to or downto; other tokens
    // pass. So mem[i] fails when i is a signal and passes when i is a constant.
    for (std::size_t k = i + 1; k < closed.index; ++k) {
      const lexer::Token& token = *reader.at(k);
      if (token.kind != lexer::Kind::word) continue;
      if (is_constant(constants, reader.name(k))) continue;
      if (vhdl && (token.is("to", language) || token.is("downto", language))) continue;
      return false;
    }
    i = closed.index + 1;
  }
  return true;
}

bool assignable(std::string_view text, lexer::Language language,
                const std::vector<std::string>& constants) {
  const lexer::TokenList all = lexer::lex(std::string(text), language);
  std::vector<lexer::Token> significant;
  significant.reserve(all.size());
  for (const lexer::Token& token : all)
    if (token.kind != lexer::Kind::comment && token.kind != lexer::Kind::space)
      significant.push_back(token);
  const parse::Reader reader(all.text(), significant, language);
  return assignable_range(reader, constants, 0, significant.size());
}

}  // namespace hdl_engine::instances::resolve
