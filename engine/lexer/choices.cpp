/*
 * Splits the choice of a case branch into its members and turns them into a boolean expression
 * over the selector. Splitting runs the lexer over the choice, so separators inside brackets,
 * comments or literals do not count. The expression is then either one comparison per member or,
 * in SystemVerilog, a single set membership.
 */
#include "engine/lexer/choices.hpp"

#include "engine/lexer/scan.hpp"

namespace hdl_engine::lexer {

std::vector<std::string_view> choice_members(std::string_view choice, Language language) {
  std::vector<std::string_view> out;
  const std::string_view separator = language == Language::vhdl ? "|" : ",";
  // Most choices are one name or literal: no separator to look for.
  if (choice.find(separator) == std::string_view::npos) {
    out.push_back(choice);
    return out;
  }
  int depth = 0;
  // first == choice.size() means that no token of the member has been seen yet.
  std::uint64_t member = 0, first = choice.size(), last = 0;
  const auto close = [&](std::uint64_t at) {
    // A member without tokens yields the raw text between its separators.
    out.push_back(first < last ? choice.substr(first, last - first) : choice.substr(member, at - member));
    member = at + 1;
    first = choice.size();
    last = 0;
  };
  for (std::uint64_t position = 0; position < choice.size();) {
    const Lexeme lexeme = scan(choice, position, language);
    const std::string_view t = choice.substr(position, lexeme.end - position);
    if (lexeme.kind != Kind::space && lexeme.kind != Kind::comment) {
      if (t == "(" || t == "[" || t == "{" || t == "'{") ++depth;
      else if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
      // In `{a, b}, c` the first comma is at depth 1 and stays in its member; the second one
      // splits.
      if (depth == 0 && t == separator) {
        close(position);
      } else {
        if (first == choice.size()) first = position;
        last = lexeme.end;
      }
    }
    position = lexeme.end;
  }
  close(choice.size());
  return out;
}

std::string choice_condition(std::string_view selector, std::string_view choice,
                             std::string_view case_kind, Language language, bool inside) {
  const bool vhdl = language == Language::vhdl;
  const std::string_view equals = vhdl ? (case_kind == "case?" ? " ?= " : " = ")
                                 : (case_kind == "casez" || case_kind == "casex") ? " ==? "
                                                                                  : " == ";
  const std::vector<std::string_view> members = choice_members(choice, language);
  std::string out;
  // A lone range such as `[A:C]` needs the set form too, as it cannot be compared with an
  // equality.
  if (inside && !vhdl &&
      (members.size() > 1 || (!members.empty() && members.front().starts_with('[')))) {
    out.append(selector).append(" inside {");
    for (std::size_t i = 0; i < members.size(); ++i)
      out.append(i == 0 ? "" : ", ").append(members[i]);
    return out + "}";
  }
  for (std::string_view member : members) {
    if (!out.empty()) out += vhdl ? " or " : " || ";
    out.append(selector).append(equals).append(member);
  }
  return out;
}

}  // namespace hdl_engine::lexer
