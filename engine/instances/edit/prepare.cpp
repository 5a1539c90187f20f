// Parameter and connection edits: the checks in order, then the spans of the bound association
// list that change.
#include "engine/instances/edit/prepare.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/instances/edit/associations.hpp"
#include "engine/instances/resolve/bind.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::edit {

namespace {

using presentation::SourceEdit;
using Edits = std::vector<SourceEdit>;

// What a parameter edit and a connect edit have in common.
struct Binding {
  // True selects the instance's parameter list with its editable flag and insertion offset; false
  // selects those of the port connections.
  bool parameter = false;
  source::Span span;
  // Points into the Edit given to binding_of, as value and expected do, so a Binding must not
  // outlive that Edit.
  const std::string* name = nullptr;
  std::optional<std::string_view> value;  // none: a reset
  const std::optional<Definition>* expected = nullptr;
};

// The Edit must hold a parameter or a connect edit: std::get throws std::bad_variant_access on an
// insertion, which prepare therefore sends elsewhere first. A connect edit sets value even when
// its text is empty, so only a parameter edit can be a reset.
Binding binding_of(const Edit& edit) {
  if (const auto* p = std::get_if<Edit::Parameter>(&edit.value)) {
    Binding b{true, p->span, &p->name, std::nullopt, &p->expected_definition};
    if (p->value) b.value = *p->value;
    return b;
  }
  const auto& c = std::get<Edit::Connect>(edit.value);
  return Binding{false, c.span, &c.name, std::string_view(c.value), &c.expected_definition};
}

// The span must match at both ends. The result points into units, and null becomes the "Select it
// again" error in prepare_binding.
const Instance* instance_at(std::span<const model::Module> units, source::Span span) {
  for (const model::Module& unit : units)
    for (const model::Region& region : unit.regions)
      if (region.span == span && region.instance) return &*region.instance;
  return nullptr;
}

bool is_op(const lexer::Token& token, std::string_view text) {
  return token.kind == lexer::Kind::op && token.text() == text;
}

// The first "," token that lies within [from, to).
std::optional<source::Span> comma_between(const lexer::TokenList& tokens, std::uint64_t from,
                                          std::uint64_t to) {
  for (std::size_t i = tokens.first_from(from); i < tokens.size(); ++i) {
    const lexer::Token token = tokens[i];
    // Tokens run in text order, so the first one that ends past the limit stops the search. With
    // to = 14, a comma at 13 to 14 still counts, while one at 14 to 15 does not.
    if (token.span.end > to) break;
    if (is_op(token, ",")) return token.span;
  }
  return std::nullopt;
}

// The significant token before index i, if any.
std::optional<std::size_t> previous_significant(const lexer::TokenList& tokens, std::size_t i) {
  // Steps back before looking, so token i itself is never returned and i may equal tokens.size().
  while (i > 0) {
    --i;
    if (lexer::significant(tokens[i])) return i;
  }
  return std::nullopt;
}

// From the "generic" keyword of a generic map whose inside is `inside` to the end of its
// ")"; none when the tokens around the list are not those of a generic map.
std::optional<source::Span> generic_clause(const lexer::TokenList& tokens, source::Span inside) {
  const std::size_t after = tokens.first_from(inside.end);
  // The ")" must start exactly where the inside ends, and the "(" checked next must end exactly
  // where it starts. Insignificant tokens may lie only between "(", "map" and "generic".
  if (after >= tokens.size() || tokens[after].span.start != inside.end ||
      !is_op(tokens[after], ")"))
    return std::nullopt;
  auto open = previous_significant(tokens, tokens.first_from(inside.start));
  if (!open || tokens[*open].span.end != inside.start || !is_op(tokens[*open], "(")) return std::nullopt;
  const auto map = previous_significant(tokens, *open);
  if (!map || !tokens[*map].is("map", lexer::Language::vhdl)) return std::nullopt;
  const auto generic = previous_significant(tokens, *map);
  if (!generic || !tokens[*generic].is("generic", lexer::Language::vhdl)) return std::nullopt;
  return source::Span{tokens[*generic].span.start, tokens[after].span.end};
}

// A named association reset: the association goes with one comma, and a VHDL generic map
// left without associations goes as a whole, since an empty association list is not VHDL.
Edits remove_named(std::string_view text, const lexer::TokenList& tokens,
                   const Instance& instance, const std::vector<Association>& list,
                   std::size_t index, lexer::Language language) {
  const Association& association = list[index];
  // Only parameter resets reach this function, so a generic map is the one clause to consider. If
  // its tokens are not recognised, the association alone is removed below.
  if (language == lexer::Language::vhdl && list.size() == 1 && instance.parameters_span) {
    if (const auto clause = generic_clause(tokens, *instance.parameters_span))
      return {SourceEdit{*clause, preserve_comments(text, tokens, *clause, "")}};
  }
  Edits edits{SourceEdit{association.span, preserve_comments(text, tokens, association.span, "")}};
  std::optional<source::Span> comma;
  // In "A => 1, B => 2", removing A takes the comma after it and removing B the comma before it. A
  // sole association has no comma to take.
  if (index + 1 < list.size())
    comma = comma_between(tokens, association.span.end, list[index + 1].span.start);
  else if (index > 0)
    comma = comma_between(tokens, list[index - 1].span.end, association.span.start);
  if (comma) edits.push_back(SourceEdit{*comma, ""});
  // When the last association goes, its comma was pushed second but lies earlier in the text;
  // sorting restores the ascending order that prepare promises.
  std::sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    return a.span.start < b.span.start;
  });
  return edits;
}

// An unbound formal gets a value: positional associations become named ones, then the new
// association is added to the list, or a new list is opened where the instance has none.
Result<Edits> append_named(const Instance& instance, const Definition& definition,
                           const std::vector<Association>& list,
                           const std::vector<const Association*>& slots,
                           const std::vector<std::string>& formals, const Binding& edit,
                           const std::string& edited, std::string_view value,
                           lexer::Language language) {
  Edits edits;
  // SystemVerilog does not allow positional and named associations in one list, so each positional
  // one is rewritten with its formal's name before a named one is added.
  for (const Association& association : list) {
    if (association.name) continue;
    // The slots hold addresses of elements of this same list, so comparing addresses tells apart
    // associations with equal text. A match at slots[1] means the formal is formals[1].
    const auto slot = std::find(slots.begin(), slots.end(), &association);
    if (slot == slots.end())
      return Error{"Resolve the module interface and associations before editing here."};
    const std::string& formal = formals[static_cast<std::size_t>(slot - slots.begin())];
    edits.push_back(SourceEdit{association.span,
                               named(spelled(definition, formal), association.value, language)});
  }
  const std::string association = named(spelled(definition, edited), value, language);
  const std::optional<source::Span>& inside =
      edit.parameter ? instance.parameters_span : instance.connections_span;
  if (inside && !list.empty()) {
    // The new association goes right after the last one, ahead of anything that stands between it
    // and the closing parenthesis.
    const std::uint64_t at = list.back().span.end;
    // The last association was rewritten: the new one follows in the same edit, so that two
    // edits never meet at one position.
    if (!edits.empty() && edits.back().span == list.back().span)
      edits.back().text += ", " + association;
    else
      edits.push_back(SourceEdit{{at, at}, ", " + association});
  } else if (inside) {
    // The parentheses exist but hold no association, so the new one goes in at their start without
    // a comma.
    edits.push_back(SourceEdit{{inside->start, inside->start}, association});
  } else {
    const bool vhdl = language == lexer::Language::vhdl;
    const std::string_view keyword =
        !vhdl ? " #" : edit.parameter ? " generic map " : " port map ";
    // There is no list to extend, so a zero-length span at the offset kept by the instance inserts
    // a whole one. The spaces around it keep it apart from the neighbouring tokens.
    const std::uint64_t at = edit.parameter ? instance.parameters_at : instance.connections_at;
    edits.push_back(SourceEdit{{at, at}, std::string(keyword) + "(" + association + ") "});
  }
  return edits;
}

}  // namespace

// Each check relies on the ones before it: the instance, its view, the definition, the formal,
// then the value. After them the outcome depends on whether the formal is bound and whether a
// value was given: no edits, an added association, a removed one or a replaced actual.
Result<Edits> prepare_binding(std::string_view text, const lexer::TokenList& tokens,
                              std::span<const model::Module> units, lexer::Language language,
                              const Edit& payload) {
  const Binding edit = binding_of(payload);
  const Instance* instance = instance_at(units, edit.span);
  if (!instance) return Error{"The instance changed. Select it again."};
  if (!instance->view) return Error{"The instance has not been resolved."};
  const InstanceView& view = *instance->view;
  if (edit.parameter ? !view.parameters_editable : !view.connections_editable) {
    if (edit.parameter && instance->shared_parameters)
      return Error{
          "Parameters are shared by several instances. Split the declaration in HDL to edit one."};
    return Error{"Resolve the module interface and associations before editing here."};
  }
  // An edit without an expected definition skips this comparison. It runs before the check for a
  // missing definition, which takes part here as a default json::Value.
  if (*edit.expected) {
    const json::Value seen = (*edit.expected)->to_value();
    const json::Value current = view.definition ? view.definition->read_back_value() : json::Value();
    if (seen != current) return Error{"The module definition changed. Select the instance again."};
  }
  if (!view.definition) return Error{"The module definition is unavailable."};
  const Definition& definition = *view.definition;

  // Kept in declaration order, so that one index serves formals, slots and the definition's own
  // parameters or ports.
  std::vector<std::string> formals;
  if (edit.parameter)
    for (const Parameter& p : definition.parameters) formals.push_back(p.name);
  else
    for (const Port& p : definition.ports) formals.push_back(p.name);
  const auto formal = std::find_if(formals.begin(), formals.end(), [&](const std::string& f) {
    return lexer::same_identifier(f, *edit.name, language);
  });
  if (formal == formals.end()) return Error{"That parameter or pin no longer exists."};
  const std::size_t index = static_cast<std::size_t>(formal - formals.begin());

  std::string_view value;
  if (edit.value) {
    // Trimming only narrows the view into the request's text. Validation sees the trimmed text,
    // and a rejected value returns before any edit is built.
    value = lexer::trim_white_space(*edit.value);
    if (auto invalid = validate_expression(value, language, !edit.parameter))
      return Error{std::move(*invalid)};
  } else if (!definition.parameters[index].default_) {
    // Only a reset gets here, and resets are always parameter edits, so indexing
    // definition.parameters is in range even though formals can hold ports.
    return Error{"This parameter has no default value."};
  }

  const std::vector<Association>& list = edit.parameter ? instance->parameters : instance->connections;
  std::vector<std::string> ignored;
  // Each slot points to the association bound to the formal of the same index, or is null. The
  // pointers lead into list, which the address comparison in append_named and the subtraction
  // below both need.
  const std::vector<const Association*> slots = resolve::bind(list, formals, language, ignored);
  const Association* bound = slots[index];
  const bool vhdl = language == lexer::Language::vhdl;
  if (!bound) {
    // An unbound parameter already has its default, so resetting it succeeds with no edits instead
    // of failing.
    if (!edit.value) return Edits{};
    return append_named(*instance, definition, list, slots, formals, edit, formals[index], value,
                        language);
  }
  if (!edit.value) {
    // A positional association keeps its place, and only its actual is replaced. With actuals 8,
    // 4, 2, taking out the 8 and its comma would hand 4 to the first formal and 2 to the second.
    if (!bound->name)
      return Edits{SourceEdit{bound->value_span, preserve_comments(text, tokens, bound->value_span,
                                                                   vhdl ? "open" : "")}};
    return remove_named(text, tokens, *instance, list,
                        static_cast<std::size_t>(bound - list.data()), language);
  }
  // The formal is written as the definition spells it: the request's name only has to match it.
  if (bound->implicit)
    return Edits{SourceEdit{bound->span, named(spelled(definition, formals[index]), value, language)}};
  // VHDL writes a port left unconnected as "open", so an empty value takes that form there;
  // otherwise the value is written as given.
  const std::string_view actual = vhdl && value.empty() ? std::string_view("open") : value;
  return Edits{SourceEdit{bound->value_span,
                          preserve_comments(text, tokens, bound->value_span, actual)}};
}

// A key without a recorded spelling is returned unchanged. The result is a copy, so it does not
// depend on the definition's lifetime.
std::string spelled(const Definition& definition, const std::string& key) {
  const auto found = definition.spellings.find(key);
  return found == definition.spellings.end() ? key : found->second;
}

// The views and the library matter only to an insertion; a parameter or connect edit is worked out
// from the text, its tokens and the units.
Result<Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                      std::span<const model::Module> units,
                      const std::vector<model::Graphic>& views,
                      std::span<const Definition> library, lexer::Language language,
                      const Edit& edit) {
  if (const auto* insert = std::get_if<Edit::Insert>(&edit.value))
    return prepare_insert(text, tokens, units, views, library, language, *insert);
  return prepare_binding(text, tokens, units, language, edit);
}

}  // namespace hdl_engine::instances::edit
