// One-hot machines written as a case over a constant one (case (1'b1) state[IDLE]: ...
// next[RUN] = 1'b1; ...): read as the machine over the bit indices' names. Only the
// unambiguous form counts: every choice a bit select of one vector by a constant, every
// assignment of the next vector in the case setting one bit by a constant to one, outside the
// case only clearing the whole vector.
#include "engine/fsm/one_hot.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::one_hot {
namespace {

struct Token {
  std::string_view text;
  lexer::Kind kind;
  source::Span span;
};

std::vector<Token> significant(const lexer::TokenList& tokens, source::Span span) {
  std::vector<Token> out;
  for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
    const lexer::Token t = tokens[i];
    if (t.span.start >= span.end) break;
    if (t.kind == lexer::Kind::space || t.kind == lexer::Kind::comment) continue;
    out.push_back({t.text(), t.kind, t.span});
    if (out.size() > 8) break;
  }
  return out;
}

// "v [ c ]" with both words: the vector's and the index's tokens.
std::optional<std::pair<Token, Token>> bit_select(const std::vector<Token>& t) {
  if (t.size() != 4 || t[0].kind != lexer::Kind::word || t[1].text != "[" ||
      t[2].kind != lexer::Kind::word || t[3].text != "]")
    return std::nullopt;
  return std::make_pair(t[0], t[2]);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool constant_one(std::string_view text) {
  const std::string t = lower(lexer::trim_white_space(text));
  return t == "1" || t == "1'b1" || t == "1'h1" || t == "1'd1";
}

// A number literal whose every digit is zero ('0, 0, 4'b0, 8'h00).
bool all_zero(std::string_view text) {
  std::string t = lower(lexer::trim_white_space(text));
  if (t == "'0") return true;
  const std::size_t tick = t.find('\'');
  if (tick != std::string::npos) {
    std::size_t at = tick + 1;
    if (at < t.size() && t[at] == 's') ++at;
    if (at >= t.size() || (t[at] != 'b' && t[at] != 'h' && t[at] != 'd' && t[at] != 'o'))
      return false;
    t = t.substr(at + 1);
  }
  return !t.empty() && t.find_first_not_of("0_") == std::string::npos;
}

// The position of the one set bit of a based or decimal literal (4'b0001: 0), if exactly one.
std::optional<std::uint64_t> one_bit(std::string_view text) {
  std::string t = lower(lexer::trim_white_space(text));
  const std::size_t tick = t.find('\'');
  std::uint64_t value = 0;
  if (tick == std::string::npos || (tick + 1 < t.size() && t[tick + 1] == 'd')) {
    const std::string digits = tick == std::string::npos ? t : t.substr(tick + 2);
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    for (char c : digits) {
      if (c == '_') continue;
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
  } else if (tick + 1 < t.size() && (t[tick + 1] == 'b' || t[tick + 1] == 'h')) {
    const unsigned bits = t[tick + 1] == 'b' ? 1 : 4;
    const std::string digits = t.substr(tick + 2);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c == '_') continue;
      unsigned d = 0;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (bits == 4 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else return std::nullopt;
      if (d >= (1u << bits) || value >> (63 - bits) != 0) return std::nullopt;
      value = (value << bits) | d;
    }
  } else {
    return std::nullopt;
  }
  if (value == 0 || (value & (value - 1)) != 0) return std::nullopt;
  std::uint64_t at = 0;
  while ((value >> at) != 1) ++at;
  return at;
}

// The module's constants with a plain decimal value: key -> value.
std::map<std::string, std::uint64_t> constant_values(const model::Module& module,
                                                      const lexer::TokenList& tokens,
                                                      lexer::Language language) {
  std::map<std::string, std::uint64_t> out;
  for (const declarations::Group& group : module.declaration_groups)
    for (const declarations::Declarator& d : group.declarators) {
      const std::optional<declarations::Initializer>& init =
          d.initializer ? d.initializer : group.shared_initializer;
      if (!init) continue;
      const std::vector<Token> value = significant(tokens, init->value);
      if (value.size() != 1 || value[0].kind != lexer::Kind::number) continue;
      const std::string digits(value[0].text);
      if (digits.empty() || digits.size() > 18 ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      out[lexer::identifier_key(d.name, language)] = std::stoull(digits);
    }
  return out;
}

}  // namespace

std::optional<Rewrite> rewrite(const model::Module& module, std::size_t index,
                               const lexer::TokenList& tokens, lexer::Language language) {
  if (language != lexer::Language::sv) return std::nullopt;
  const model::Region& region = module.regions[index];
  if (std::none_of(region.case_statements.begin(), region.case_statements.end(),
                   [](const model::CaseStatement& s) { return constant_one(s.selector); }))
    return std::nullopt;
  const auto key = [&](std::string_view text) { return lexer::expression_key(text, language); };
  std::map<std::string, bool> constants;  // key -> declared "constant"
  for (const model::Declaration& d : module.declarations)
    if (d.kind == "constant") constants[key(d.name)] = true;

  for (std::size_t c = 0; c < region.case_statements.size(); ++c) {
    const model::CaseStatement& statement = region.case_statements[c];
    if (!constant_one(statement.selector)) continue;
    // The choices: one vector's bits by constants.
    std::string state;
    std::string state_text;
    bool fits = true;
    std::size_t named = 0;
    model::CaseStatement read = statement;
    std::map<std::string, Token> index_of;  // a choice's text as written -> its index token
    for (model::CaseChoice& choice : read.choices) {
      const std::string k = key(choice.value);
      if (k == "default") continue;
      const std::optional<std::pair<Token, Token>> bit =
          bit_select(significant(tokens, choice.choice_span));
      if (!bit || !constants.count(key(bit->second.text)) ||
          (!state.empty() && key(bit->first.text) != state)) {
        fits = false;
        break;
      }
      state = key(bit->first.text);
      state_text = std::string(bit->first.text);
      index_of.emplace(choice.value, bit->second);
      choice.value = std::string(bit->second.text);
      choice.choice_span = bit->second.span;
      ++named;
    }
    if (!fits || named < 2) continue;
    read.selector = state_text;

    // The next vector: every assignment in the case sets one of its bits by a constant to one;
    // outside the case it is only cleared whole.
    model::Region rewritten = region;
    std::string next;
    for (model::Assignment& a : rewritten.assignments) {
      const bool in_case = a.case_branch && a.case_branch->selector_span == statement.selector_span;
      if (in_case) {
        const auto at = index_of.find(*a.case_value);
        if (at != index_of.end()) {
          a.case_value = std::string(at->second.text);
          a.case_branch->choice_span = at->second.span;
        }
        a.case_selector = state_text;
        for (std::string& other : a.case_branch->fallback_choices) {
          const auto named_choice = index_of.find(other);
          if (named_choice != index_of.end()) other = std::string(named_choice->second.text);
        }
        std::vector<Token> lhs = significant(tokens, {a.span.start, a.value_span.start});
        if (!lhs.empty() && (lhs.back().text == "=" || lhs.back().text == "<=")) lhs.pop_back();
        const std::optional<std::pair<Token, Token>> bit = bit_select(lhs);
        const std::string target = key(a.target);
        if (!bit) {
          if (!next.empty() && target == next) {
            fits = false;
            break;
          }
          continue;  // an output of the state
        }
        const std::string vector = key(bit->first.text);
        if (vector == state || !constants.count(key(bit->second.text))) {
          if (vector == state) fits = false;
          if (!fits) break;
          continue;
        }
        if (!next.empty() && vector != next) continue;  // a bit of another output
        if (!constant_one(a.value)) {
          fits = false;
          break;
        }
        next = vector;
        a.target = std::string(bit->first.text);
        a.value = std::string(bit->second.text);
        a.value_span = bit->second.span;
      }
    }
    if (!fits || next.empty()) continue;
    for (model::Assignment& a : rewritten.assignments) {
      const bool in_case = a.case_branch && a.case_branch->selector_span == statement.selector_span;
      if (in_case || key(a.target) != next) continue;
      if (!all_zero(a.value)) {
        fits = false;
        break;
      }
      // Clearing the vector names no state: it reads as keeping the next value.
      a.value = a.target;
    }
    if (!fits) continue;
    rewritten.case_statements[c] = std::move(read);

    Rewrite out;
    out.module = module;
    out.module.regions[index] = std::move(rewritten);
    // The register's reset to a one-hot literal is the state its set bit names; any other
    // value of the vector names none (its bits are no code of the bit names).
    const std::map<std::string, std::uint64_t> values = constant_values(module, tokens, language);
    std::map<std::uint64_t, std::string> by_bit;
    for (const auto& [name, written] : index_of) {
      const auto value = values.find(key(written.text));
      if (value != values.end()) by_bit.emplace(value->second, std::string(written.text));
    }
    for (model::Region& other : out.module.regions) {
      if (&other == &out.module.regions[index]) continue;
      for (model::Assignment& a : other.assignments) {
        if (key(a.target) != state || a.case_selector || key(a.value) == next) continue;
        const std::optional<std::uint64_t> bit = one_bit(a.value);
        const auto name = bit ? by_bit.find(*bit) : by_bit.end();
        a.value = name != by_bit.end() ? name->second : a.target;
      }
    }
    out.state = state;
    out.next = next;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> selected_vectors(const model::CaseStatement& statement,
                                          lexer::Language language) {
  std::vector<std::string> out;
  if (!constant_one(statement.selector)) return out;
  for (const model::CaseChoice& choice : statement.choices) {
    const std::string k = lexer::expression_key(choice.value, language);
    const std::size_t bracket = k.find('[');
    if (bracket != std::string::npos && bracket > 0) out.push_back(k.substr(0, bracket));
  }
  return out;
}

bool written_one_hot(const model::Region& region, std::string_view state,
                     lexer::Language language) {
  for (const model::CaseStatement& statement : region.case_statements) {
    const std::vector<std::string> vectors = selected_vectors(statement, language);
    if (std::find(vectors.begin(), vectors.end(), state) != vectors.end()) return true;
  }
  return false;
}

}  // namespace hdl_engine::fsm::one_hot
