// Reading names out of expression texts: every word that is not a keyword, literal or unit.
#include "engine/analysis/names.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/identifiers/keywords.hpp"
#include "engine/identifiers/word_set.hpp"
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

// Predefined and IEEE library types and subprograms (standard, std_logic_1164, numeric_std,
// fixed and float packages, and the common vendor conversions): never a signal of the unit.
// clang-format off
constexpr std::string_view kVhdlLibrary[] = {
    "abs_reduce", "and_reduce", "bit", "bit_vector", "boolean", "boolean_vector", "character",
    "conv_integer", "conv_signed", "conv_std_logic_vector", "conv_unsigned", "ext", "find_leftmost",
    "find_rightmost", "float", "integer_vector", "is_x", "maximum", "minimum", "nand_reduce",
    "natural", "nor_reduce", "now", "or_reduce", "positive", "real", "real_vector", "resize",
    "rotate_left", "rotate_right", "sfixed", "shift_left", "shift_right", "std_logic",
    "std_match", "std_ulogic", "std_ulogic_vector", "string", "sxt", "time", "time_vector",
    "to_01", "to_bit", "to_bitvector", "to_hstring", "to_integer", "to_ostring", "to_sfixed",
    "to_stdlogicvector", "to_stdulogic", "to_stdulogicvector", "to_string", "to_ufixed",
    "to_ux01", "to_x01", "to_x01z", "ufixed", "xnor_reduce", "xor_reduce"};
// clang-format on

// Library names that lead a selected name (work.pkg.item): the prefix of a name declared
// elsewhere, never a signal.
constexpr std::string_view kVhdlLibraries[] = {"ieee", "std", "work"};

template <class Words>
bool listed(const Words& words, std::string_view key) {
  return std::find(std::begin(words), std::end(words), key) != std::end(words);
}

// Every word of one language that is never a name: the shared words, the reserved words
// (SystemVerilog words as written; VHDL keys of basic identifiers are lower case already, and
// extended identifiers are never reserved) and, in VHDL, its own words and the library's
// types and subprograms.
identifiers::WordSet unnamed(lexer::Language language) {
  std::vector<std::string_view> words(std::begin(kShared), std::end(kShared));
  const identifiers::Keywords& table = identifiers::keywords();
  for (const std::string& word : language == lexer::Language::sv ? table.sv : table.vhdl)
    words.push_back(word);
  if (language == lexer::Language::vhdl) {
    words.insert(words.end(), std::begin(kVhdlOnly), std::end(kVhdlOnly));
    words.insert(words.end(), std::begin(kVhdlLibrary), std::end(kVhdlLibrary));
  }
  return identifiers::WordSet(words);
}

bool skipped(std::string_view key, lexer::Language language, bool after_number) {
  if (!key.empty() && key.front() == '$') return true;
  static const identifiers::WordSet sv = unnamed(lexer::Language::sv);
  static const identifiers::WordSet vhdl = unnamed(lexer::Language::vhdl);
  if (language != lexer::Language::vhdl) return sv.contains(key);
  return vhdl.contains(key) || (after_number && listed(kTimeUnits, key));
}

struct Piece {
  lexer::Kind kind;
  std::string_view text;
};

// The text's significant tokens, in a buffer kept from one call to the next: texts are read
// one at a time and each is short (one buffer per thread: engines may run side by side).
const std::vector<Piece>& significant(std::string_view text, lexer::Language language) {
  thread_local std::vector<Piece> pieces;
  pieces.clear();
  std::uint64_t position = 0;
  while (position < text.size()) {
    const lexer::Lexeme lexeme = lexer::scan(text, position, language);
    if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment)
      pieces.push_back({lexeme.kind, text.substr(position, lexeme.end - position)});
    position = lexeme.end;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> names(std::string_view text, lexer::Language language) {
  std::vector<std::string> out;
  append_names(text, language, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

bool is_operator(const std::vector<Piece>& pieces, std::size_t i, std::string_view what) {
  return i < pieces.size() && pieces[i].kind != lexer::Kind::word &&
         pieces[i].kind != lexer::Kind::string && pieces[i].text == what;
}

// SystemVerilog: the word at i, followed by ":", is a member key of an assignment pattern
// ('{valid: 1'b1, addr: a}): it follows the pattern's opening or a "," of its own level.
bool pattern_key(const std::vector<Piece>& pieces, std::size_t i) {
  if (i == 0 || !(is_operator(pieces, i - 1, ",") || is_operator(pieces, i - 1, "{") ||
                  is_operator(pieces, i - 1, "'{")))
    return false;
  std::size_t depth = 0;
  for (std::size_t k = i; k-- > 0;) {
    if (pieces[k].kind == lexer::Kind::word || pieces[k].kind == lexer::Kind::string) continue;
    const std::string_view t = pieces[k].text;
    if (t == ")" || t == "]" || t == "}") {
      ++depth;
    } else if (t == "(" || t == "[") {
      if (depth == 0) return false;
      --depth;
    } else if (t == "{" || t == "'{") {
      if (depth == 0) return t == "'{" || (k > 0 && is_operator(pieces, k - 1, "'"));
      --depth;
    }
  }
  return false;
}

// The key of the word at i when it names an object of the unit; nothing for keywords,
// literals, library names, members, scopes, element names and the like.
std::optional<std::string> name_at(const std::vector<Piece>& pieces, std::size_t i,
                                   lexer::Language language) {
  if (pieces[i].kind != lexer::Kind::word) return std::nullopt;
  // The operators on either side, empty where a word, string or nothing stands.
  const auto operator_at = [&](std::size_t at) {
    return at < pieces.size() && pieces[at].kind != lexer::Kind::word &&
                   pieces[at].kind != lexer::Kind::string
               ? pieces[at].text
               : std::string_view();
  };
  const std::string_view before = i > 0 ? operator_at(i - 1) : std::string_view();
  const std::string_view after = operator_at(i + 1);
  // A member after "." and a name inside a package or class scope are named by their
  // prefix; the scope itself is no signal either.
  if (before == "." || before == "::" || after == "::") return std::nullopt;
  // A type named in a cast or qualified expression: t'(x).
  if (after == "'" && operator_at(i + 2) == "(") return std::nullopt;
  // A VHDL word after the tick names an attribute, never a signal (clk'event).
  if (language == lexer::Language::vhdl && before == "'") return std::nullopt;
  // Before the attributes that only a type takes (state_t'pos(s), state_t'image(s)), the
  // word is a type, not a signal.
  if (language == lexer::Language::vhdl && after == "'" && i + 2 < pieces.size() &&
      pieces[i + 2].kind == lexer::Kind::word) {
    static constexpr std::string_view kTypeAttributes[] = {
        "base", "image", "leftof", "pos", "pred", "rightof", "succ", "val", "value"};
    const std::string attribute = lexer::identifier_key(pieces[i + 2].text, language);
    if (std::binary_search(std::begin(kTypeAttributes), std::end(kTypeAttributes), attribute))
      return std::nullopt;
  }
  if (language == lexer::Language::sv && after == ":" && pattern_key(pieces, i))
    return std::nullopt;
  std::string key = lexer::identifier_key(pieces[i].text, language);
  const bool after_number = i > 0 && pieces[i - 1].kind == lexer::Kind::number;
  if (skipped(key, language, after_number)) return std::nullopt;
  if (language == lexer::Language::vhdl) {
    // Bit-string literals (x"0F", UB"01") are literals, not names.
    if (listed(kBitStringBases, key) && i + 1 < pieces.size() &&
        pieces[i + 1].kind == lexer::Kind::string &&
        pieces[i + 1].text.data() == pieces[i].text.data() + pieces[i].text.size())
      return std::nullopt;
    // Element names and formals of aggregates and associations: (push => '1').
    if (after == "=>") return std::nullopt;
    if (after == "." && listed(kVhdlLibraries, key)) return std::nullopt;
  }
  return key;
}

}  // namespace

void append_names(std::string_view text, lexer::Language language, std::vector<std::string>& out) {
  const std::vector<Piece>& pieces = significant(text, language);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (std::optional<std::string> key = name_at(pieces, i, language))
      out.push_back(std::move(*key));
}

void append_context_names(std::string_view context, lexer::Language language,
                          std::vector<std::string>& out) {
  if (language != lexer::Language::vhdl) return append_names(context, language, out);
  const std::vector<Piece>& pieces = significant(context, language);
  auto is = [&](std::size_t i, std::string_view what) { return is_operator(pieces, i, what); };
  std::size_t i = 0;
  // The sensitivity list is read.
  if (is(0, "(")) {
    std::size_t depth = 0;
    for (; i < pieces.size(); ++i) {
      if (is(i, "(")) ++depth;
      if (is(i, ")") && --depth == 0) break;
      if (std::optional<std::string> key = name_at(pieces, i, language))
        out.push_back(std::move(*key));
    }
    ++i;
  }
  // Of the declarations, only the initial values are read: names, types and the bodies of
  // subprograms are none of the process's reads.
  while (i < pieces.size()) {
    const bool object = pieces[i].kind == lexer::Kind::word &&
                        (lexer::same_identifier(pieces[i].text, "variable", language) ||
                         lexer::same_identifier(pieces[i].text, "constant", language) ||
                         lexer::same_identifier(pieces[i].text, "shared", language));
    bool initial = false;
    std::size_t depth = 0;
    for (; i < pieces.size() && !(depth == 0 && is(i, ";")); ++i) {
      if (is(i, "(")) ++depth;
      if (is(i, ")") && depth > 0) --depth;
      if (object && depth == 0 && is(i, ":=")) initial = true;
      if (initial)
        if (std::optional<std::string> key = name_at(pieces, i, language))
          out.push_back(std::move(*key));
    }
    ++i;
  }
}

bool append_concatenation(std::string_view target, lexer::Language language,
                          std::vector<std::string>& written, std::vector<std::string>& read) {
  if (language != lexer::Language::sv) return false;
  const std::vector<Piece>& pieces = significant(target, language);
  if (pieces.empty() || !is_operator(pieces, 0, "{")) return false;
  // Names inside the braces are written, those inside an index or a call are read.
  std::size_t depth = 0;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (is_operator(pieces, i, "[") || is_operator(pieces, i, "(") || is_operator(pieces, i, "{"))
      ++depth;
    else if ((is_operator(pieces, i, "]") || is_operator(pieces, i, ")") ||
              is_operator(pieces, i, "}")) && depth > 0)
      --depth;
    else if (std::optional<std::string> key = name_at(pieces, i, language))
      (depth == 0 ? written : read).push_back(std::move(*key));
  }
  return true;
}

}  // namespace hdl_engine::analysis
