// One-hot machines written as a case over a constant one (case (1'b1) state[IDLE]: ...
// next[RUN] = 1'b1; ...): read as the machine over the bit indices' names. Only the
// unambiguous form counts: every choice a bit select of one vector by a constant or an
// enumeration literal, every assignment of the next vector in the case setting one bit by
// such an index to one, outside the case only clearing the whole vector.
#include "engine/fsm/one_hot.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/analysis/state_feedback.hpp"
#include "engine/fsm/encoding/resolver.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/lexer/names.hpp"
#include "engine/model/diagnostic.hpp"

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

// The bits of a number literal, when it is one with no X or Z and no unsized fill ('0, '1).
std::optional<encoding::value::Bits> known_bits(std::string_view text) {
  const std::optional<encoding::value::Value> value = encoding::value::literal(text, false);
  const encoding::value::Bits* bits = value ? value->bits() : nullptr;
  if (bits == nullptr || !bits->known()) return std::nullopt;
  return *bits;
}

bool constant_one(std::string_view text) {
  const std::optional<encoding::value::Bits> bits = known_bits(text);
  return bits && !bits->fill && bits->integer_value() == encoding::Int128{1};
}

// A number literal whose every bit is zero ('0, 0, 4'b0, 8'h00).
bool all_zero(std::string_view text) {
  const std::optional<encoding::value::Value> value = encoding::value::literal(text, false);
  const encoding::value::Bits* bits = value ? value->bits() : nullptr;
  return bits != nullptr &&
         std::all_of(bits->bits.begin(), bits->bits.end(),
                     [](encoding::value::Bit b) { return b == encoding::value::Bit::zero; }) &&
         (!bits->fill || *bits->fill == encoding::value::Bit::zero);
}

// The position of the one set bit of a literal (4'b0001: 0), if exactly one.
std::optional<std::uint64_t> one_bit(std::string_view text) {
  const std::optional<encoding::value::Bits> bits = known_bits(text);
  if (!bits || bits->fill) return std::nullopt;
  std::optional<std::uint64_t> at;
  for (std::uint64_t i = 0; i < bits->bits.size(); ++i) {
    if (bits->bits[i] != encoding::value::Bit::one) continue;
    if (at) return std::nullopt;
    at = i;
  }
  return at;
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
  // The bit indices: constants, or an enumeration's literals.
  std::map<std::string, bool> constants;  // key -> declared "constant" or "state"
  for (const model::Declaration& d : module.declarations)
    if (d.kind == "constant" || d.kind == "state") constants[key(d.name)] = true;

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
    // The indices are constants or an enumeration's literals, each valued as the encoding
    // values them.
    encoding::Resolver resolver = encoding::Resolver::collect(module, tokens, language);
    std::map<std::uint64_t, std::string> by_bit;
    for (const auto& [name, written] : index_of) {
      const std::optional<encoding::Int128> value = resolver.integer(written.text);
      if (value && *value >= 0 && *value < encoding::Int128{1} << 20)
        by_bit.emplace(static_cast<std::uint64_t>(*value), std::string(written.text));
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

std::optional<model::Diagnostic> unread(const model::Module& module, std::size_t index,
                                        lexer::Language language) {
  if (language != lexer::Language::sv) return std::nullopt;
  const model::Region& region = module.regions[index];
  // The vectors the region writes, a bit or whole, each once.
  std::vector<std::string> written;
  for (const model::CaseStatement& statement : region.case_statements) {
    std::vector<std::string> vectors = selected_vectors(statement, language);
    if (vectors.empty()) continue;
    if (written.empty()) {
      for (const model::Assignment& a : region.assignments) {
        std::string target = lexer::expression_key(a.target, language);
        target.resize(std::min(target.size(), target.find('[')));
        if (!target.empty()) written.push_back(std::move(target));
      }
      std::sort(written.begin(), written.end());
      written.erase(std::unique(written.begin(), written.end()), written.end());
    }
    std::sort(vectors.begin(), vectors.end());
    vectors.erase(std::unique(vectors.begin(), vectors.end()), vectors.end());
    for (const std::string& vector : vectors) {
      const bool machine = std::any_of(written.begin(), written.end(), [&](const std::string& w) {
        return w == vector ||
               analysis::state_feedback(module, region.id, vector, w, language) != nullptr;
      });
      if (!machine) continue;
      // Its next values map to no state, as an unreadable value of any machine's does.
      model::Diagnostic warning = model::diagnostic_owned(
          model::codes::fsm_state_encoding,
          "The one-hot state machine over " + vector +
              " is not drawn: only a case over a constant one whose branches each set one bit "
              "of a cleared next-state vector (next[S] = 1'b1) is read.",
          statement.selector_span);
      warning.severity = "warning";
      return warning;
    }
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
