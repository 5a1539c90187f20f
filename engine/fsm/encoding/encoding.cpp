// A machine's encoding: its case labels read and typed once, assigned values matched to them.
#include "engine/fsm/encoding/encoding.hpp"

#include <algorithm>
#include <set>

#include "engine/analysis/imports.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::encoding {
namespace {

// The enumeration literals of the state register's type, by the type text's key: their
// names, each with its value; none when one has no value.
// The named constants that may be the plain-constant codes of a machine without an
// enumeration: those of the state's own type, those its case region assigns to the state or
// the next state, and the plain choices of its cases over the state.
std::set<std::string> constant_codes(Resolver& resolver, const std::string& type,
                                     const std::optional<Type>& state_type,
                                     const model::Region& region, std::string_view state,
                                     std::string_view next) {
  const lexer::Language language = resolver.language();
  const lexer::TokenList& tokens = *resolver.scope().tokens;
  std::set<std::string> names;
  // Of the state's type as written, or as read (localparam [2:0] beside reg [2:0]).
  for (const auto& [name, definition] : resolver.scope().definitions)
    if (!definition.must_fit && !definition.type_text.empty() &&
        (state_key(definition.type_text, language) == type ||
         (state_type && resolver.type_spec(definition.type_text, 0) == state_type)))
      names.insert(name);
  const auto named = [&](std::string_view text) {
    if (lexer::is_single_word(text, language))
      names.insert(lexer::identifier_key(lexer::trim_white_space(text), language));
  };
  for (const model::Assignment& a : region.assignments) {
    const std::string target = lexer::expression_key(a.target, language);
    if (target == state || target == next) named(a.value);
  }
  for (const model::CaseStatement& statement : region.case_statements) {
    if (lexer::expression_key(statement.selector, language) != state) continue;
    for (const model::CaseChoice& choice : statement.choices)
      for (const CaseMember& member : case_members(choice.choice_span, tokens, language))
        named(member.text);
  }
  return names;
}

std::optional<std::vector<std::pair<Int128, std::string>>> literals_of(
    Resolver& resolver, std::string_view state, std::uint64_t at, const model::Region& region,
    std::string_view next) {
  const lexer::Language language = resolver.language();
  const std::optional<std::string> type_text = resolver.signal_type_text(state, at);
  if (!type_text) return std::nullopt;
  const std::string type = state_key(*type_text, language);
  std::vector<std::pair<Int128, std::string>> out;
  // Whether the name's value is a number, which is then noted.
  auto take = [&](const std::string& name) {
    const std::optional<Value> value = resolver.value(name);
    const std::optional<Int128> number = value ? expression::numeric(*value) : std::nullopt;
    if (number) out.emplace_back(*number, name);
    return number.has_value();
  };
  // The unit's own enumeration: its members, whose definitions carry only the base type.
  if (const auto own = resolver.scope().enum_members.find(type);
      own != resolver.scope().enum_members.end()) {
    for (const std::string& name : own->second)
      if (!take(name)) return std::nullopt;
  } else {
    for (const auto& [name, definition] : resolver.scope().definitions)
      if (definition.must_fit && state_key(definition.type_text, language) == type && !take(name))
        return std::nullopt;
    // No enumeration: the codes are plain constants (localparam logic [2:0] S_RUN = 3'd4;),
    // and a name among them that has no number is no code.
    if (out.empty())
      for (const std::string& name : constant_codes(resolver, type, resolver.signal_type(state, at),
                                                    region, state, next))
        take(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// VHDL: a choice that selects a member its open package does not declare (pkg.S_GONE,
// work.pkg.S_GONE). No value of any type is that name, so it matches no assigned value; the
// assignments of it are what stays unresolved.
bool selects_undeclared(const Scope& scope, std::string_view text) {
  if (scope.language != lexer::Language::vhdl || !scope.module ||
      scope.module->qualified_packages.empty())
    return false;
  return analysis::selects_undeclared(*scope.module, lexer::expression_key(text, scope.language),
                                      scope.language);
}

}  // namespace

Encoding Encoding::build(const model::Module& module, const model::Region& region,
                         std::string_view state, std::string_view next,
                         const lexer::TokenList& tokens, lexer::Language language) {
  return build(Resolver::collect(module, tokens, language), region, state, next);
}

Encoding Encoding::build(const Resolver& module_resolver, const model::Region& region,
                         std::string_view state, std::string_view next,
                         std::string_view selector) {
  Encoding encoding(module_resolver.fresh());
  Resolver& resolver = encoding.resolver_;
  const lexer::Language language = resolver.language();
  const lexer::TokenList& tokens = *resolver.scope().tokens;
  // A block or generate may declare the name again: the case region's own declaration.
  const std::uint64_t at = region.span.start;
  encoding.state_type_ = resolver.signal_type(state, at);
  encoding.next_type_ = resolver.signal_type(next, at);
  // The same element of a process variable that copies the record (v := r; v.state := ...):
  // the variable is the record's type.
  const std::size_t state_dot = state.rfind('.');
  const std::size_t next_dot = next.rfind('.');
  if (!encoding.next_type_ && state_dot != std::string_view::npos &&
      next_dot != std::string_view::npos &&
      state.substr(state_dot) == next.substr(next_dot))
    encoding.next_type_ = encoding.state_type_;
  bool complete = encoding.state_type_ && encoding.next_type_;
  const auto* vector =
      encoding.state_type_ ? std::get_if<Type::Vector>(&encoding.state_type_->kind) : nullptr;

  const std::string_view case_over = selector.empty() ? state : selector;
  for (const model::CaseStatement& statement : region.case_statements) {
    if (lexer::expression_key(statement.selector, language) != case_over) continue;
    CaseEncoding encoded;
    encoded.case_kind = statement.case_kind;
    for (const model::CaseChoice& choice : statement.choices) {
      const std::string key = lexer::expression_key(choice.value, language);
      if (key == "others" || key == "default") continue;
      for (const CaseMember& member : case_members(choice.choice_span, tokens, language)) {
        // A range of case inside names the literals whose codes lie within its bounds.
        if (const auto bounds = language == lexer::Language::sv && statement.case_kind == "case"
                                    ? range_bounds(member.text)
                                    : std::nullopt) {
          std::vector<std::string>& named = encoding.ranges_[member.text];
          named.clear();
          const std::optional<Int128> low = resolver.integer(bounds->first);
          const std::optional<Int128> high = resolver.integer(bounds->second);
          const auto literals =
              low && high ? literals_of(resolver, state, at, region, next) : std::nullopt;
          if (literals)
            for (const auto& [number, name] : *literals)
              if (std::min(*low, *high) <= number && number <= std::max(*low, *high))
                named.push_back(name);
          if (named.empty()) complete = false;
          for (const std::string& name : named)
            encoded.labels.emplace_back(name, Expression{expression::Leaf{name}});
          continue;
        }
        const std::string written = text(tokens, member.span.start, member.span.end);
        // A VHDL range of the enumeration (A to C, C downto A) names the literals whose
        // positions it spans.
        if (const auto bounds = language == lexer::Language::vhdl &&
                                        member.text.find("to") != std::string::npos
                                    ? discrete_range(written)
                                    : std::nullopt) {
          std::vector<std::string>& named = encoding.ranges_[member.text];
          named.clear();
          for (const auto& [position, name] : encoding.range_literals(*bounds))
            named.push_back(name);
          if (named.empty()) complete = false;
          for (const std::string& name : named)
            encoded.labels.emplace_back(name, Expression{expression::Leaf{name}});
          continue;
        }
        if (selects_undeclared(resolver.scope(), member.text)) continue;
        auto parsed = resolver.parse(written);
        if (!parsed) {
          complete = false;
          continue;
        }
        encoded.labels.emplace_back(member.text, std::move(*parsed));
      }
    }
    if (vector) {
      encoded.width = vector->width;
      bool is_signed = vector->is_signed;
      for (const auto& label : encoded.labels) {
        const auto type = label.second.sv_type(resolver);
        if (!type) {
          complete = false;
          continue;
        }
        encoded.width = std::max(encoded.width, type->width);
        is_signed = is_signed && type->is_signed;
      }
      encoded.is_signed = is_signed;
    }
    encoding.cases_.push_back(std::move(encoded));
  }
  encoding.complete_ = complete;
  return encoding;
}

std::optional<Value> Encoding::label_value(const CaseEncoding& encoding,
                                           const Expression& label) {
  if (resolver_.language() == lexer::Language::vhdl)
    return resolver_.evaluate_expression_as(label, *state_type_);
  if (!encoding.is_signed) return label.evaluate(resolver_, false);
  return label.evaluate(resolver_, false, encoding.width, *encoding.is_signed);
}

std::optional<std::string> Encoding::resolve(std::string_view value_text, bool to_next) {
  const std::optional<std::set<std::string>>& matched = matching_labels(value_text, to_next);
  if (!matched || matched->size() != 1) return std::nullopt;
  return *matched->begin();
}

bool Encoding::selects_no_label(std::string_view value_text, bool to_next) {
  const std::optional<std::set<std::string>>& matched = matching_labels(value_text, to_next);
  return matched && matched->empty();
}

// The resolver's names keep the value they were first given, so the same text matches the
// same labels every time it is asked about.
const std::optional<std::set<std::string>>& Encoding::matching_labels(std::string_view value_text,
                                                                      bool to_next) {
  auto& known = matched_[to_next ? 1 : 0];
  if (const auto found = known.find(value_text); found != known.end()) return found->second;
  return known.emplace(std::string(value_text), match(value_text, to_next)).first->second;
}

std::optional<std::set<std::string>> Encoding::match(std::string_view value_text, bool to_next) {
  if (!complete_) return std::nullopt;
  std::optional<Value> assigned;
  if (to_next) {
    assigned = resolver_.evaluate_as(value_text, *next_type_);
    if (assigned) assigned = state_type_->apply(*assigned);
  } else {
    assigned = resolver_.evaluate_as(value_text, *state_type_);
  }
  if (!assigned) return std::nullopt;

  std::set<std::string> matched;
  for (CaseEncoding& encoding : cases_) {
    std::optional<Value> compared = assigned;
    if (encoding.is_signed && assigned->bits()) {
      auto resized = assigned->bits()->resized(encoding.width, *encoding.is_signed);
      if (!resized) return std::nullopt;
      compared = Value(std::move(*resized));
    }
    if (!encoding.values) {
      std::vector<std::optional<Value>> values;
      for (const auto& label : encoding.labels)
        values.push_back(label_value(encoding, label.second));
      encoding.values = std::move(values);
    }
    for (std::size_t i = 0; i < encoding.labels.size(); ++i) {
      const std::optional<Value>& label = (*encoding.values)[i];
      if (!label) return std::nullopt;
      const bool sv = resolver_.language() == lexer::Language::sv;
      const bool matches =
          sv && compared->bits() && label->bits()
              ? value::Bits::case_matches(*compared->bits(), *label->bits(), encoding.case_kind)
              : *compared == *label;
      if (matches) matched.insert(encoding.labels[i].first);
    }
  }
  return matched;
}

std::vector<std::pair<std::uint32_t, std::string>> Encoding::range_literals(
    const std::pair<std::string, std::string>& bounds) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  if (!state_type_ || !std::get_if<Type::Enumeration>(&state_type_->kind)) return out;
  const std::optional<Value> first = resolver_.evaluate_as(bounds.first, *state_type_);
  const std::optional<Value> last = resolver_.evaluate_as(bounds.second, *state_type_);
  const value::Enumeration* low = first ? first->enumeration() : nullptr;
  const value::Enumeration* high = last ? last->enumeration() : nullptr;
  // A null range (C to A) names nothing.
  if (!low || !high) return out;
  for (const auto& entry : state_declarations()) {
    const std::optional<Value> literal = resolver_.evaluate_as(entry.first, *state_type_);
    const value::Enumeration* at = literal ? literal->enumeration() : nullptr;
    if (at && low->position <= at->position && at->position <= high->position)
      out.emplace_back(at->position, entry.first);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string>* Encoding::range(const std::string& member_text) const {
  const auto found = ranges_.find(member_text);
  return found == ranges_.end() ? nullptr : &found->second;
}

std::map<std::string, LiteralDeclaration> Encoding::state_declarations() const {
  std::map<std::string, LiteralDeclaration> out;
  if (!state_type_) return out;
  const auto* enumeration = std::get_if<Type::Enumeration>(&state_type_->kind);
  if (!enumeration) return out;
  const auto& declared = resolver_.scope().literal_declarations;
  for (auto it = declared.lower_bound({enumeration->type_name, std::string()});
       it != declared.end() && it->first.first == enumeration->type_name; ++it)
    out.emplace(it->first.second, it->second);
  return out;
}

}  // namespace hdl_engine::fsm::encoding
