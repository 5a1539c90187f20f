// Reading names out of expression texts: every word that is not a keyword, literal or unit.
#include "engine/analysis/names.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::analysis {
namespace {

// clang-format off
constexpr std::string_view kShared[] = {
    "or", "to", "and", "xor", "nor", "not", "mod", "rem", "sll", "srl", "sla", "sra", "rol",
    "ror", "all", "xnor", "nand", "when", "else", "true", "false", "downto", "others", "signed",
    "default", "posedge", "negedge", "integer", "unsigned", "to_signed", "rising_edge",
    "to_unsigned", "falling_edge", "std_logic_vector"};
// clang-format on

constexpr std::string_view kVhdlOnly[] = {"is",       "after",     "reject",
                                          "inertial", "transport", "unaffected"};

constexpr std::string_view kTimeUnits[] = {"fs", "ps", "ns", "us", "ms", "sec", "min", "hr"};

// The base specifiers that make a word directly followed by a string a bit-string literal
// (x"0F", UB"01"), not a name.
constexpr std::string_view kBitStringBases[] = {"b",  "o",  "x",  "d",  "ub",
                                                "uo", "ux", "sb", "so", "sx"};

template <class Words>
bool listed(const Words& words, std::string_view key) {
  return std::find(std::begin(words), std::end(words), key) != std::end(words);
}

bool skipped(std::string_view key, lexer::Language language, bool after_number) {
  if (listed(kShared, key) || (!key.empty() && key.front() == '$')) return true;
  if (language != lexer::Language::vhdl) return false;
  return listed(kVhdlOnly, key) || (after_number && listed(kTimeUnits, key));
}

}  // namespace

std::vector<std::string> names(std::string_view text, lexer::Language language) {
  std::vector<std::string> out;
  append_names(text, language, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void append_names(std::string_view text, lexer::Language language, std::vector<std::string>& out) {
  bool after_number = false;  // the previous significant token is a number
  bool after_tick = false;    // the previous significant token is VHDL's ' (clk'event)
  std::uint64_t position = 0;
  while (position < text.size()) {
    const lexer::Lexeme lexeme = lexer::scan(text, position, language);
    const std::string_view piece = text.substr(position, lexeme.end - position);
    position = lexeme.end;
    if (lexeme.kind == lexer::Kind::space || lexeme.kind == lexer::Kind::comment) continue;
    const bool previous_number = after_number;
    const bool attribute = after_tick;
    after_number = lexeme.kind == lexer::Kind::number;
    after_tick = language == lexer::Language::vhdl && lexeme.kind == lexer::Kind::op &&
                 piece == "'";
    // A word after the tick names an attribute, never a signal.
    if (lexeme.kind != lexer::Kind::word || attribute) continue;
    std::string key = lexer::identifier_key(piece, language);
    if (skipped(key, language, previous_number)) continue;
    if (language == lexer::Language::vhdl && listed(kBitStringBases, key) &&
        position < text.size() && lexer::scan(text, position, language).kind == lexer::Kind::string)
      continue;
    out.push_back(std::move(key));
  }
}

}  // namespace hdl_engine::analysis
