// Declaration type edits: checks, the rewrite, and the verification on a fresh parse of the result.
#include "engine/declarations/edit/prepare.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/bindings/preprocessing.hpp"
#include "engine/declarations/edit/fragment.hpp"
#include "engine/declarations/edit/rewrite.hpp"
#include "engine/document/document.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::declarations::edit {
namespace {

using presentation::SourceEdit;

// The most per-name dimensions one name may be given.
constexpr std::size_t kMaxDimensions = 16;

struct Chosen {
  const Group* group = nullptr;
  std::size_t index = 0;
};

// The one group of the module that declares the name at `name_span`; none when no group or
// more than one does.
std::optional<Chosen> chosen_declarator(const model::Module& module, source::Span name_span) {
  std::optional<Chosen> chosen;
  for (const Group& group : module.declaration_groups) {
    for (std::size_t i = 0; i < group.declarators.size(); ++i) {
      if (group.declarators[i].name_span != name_span) continue;
      if (chosen) return std::nullopt;
      chosen = Chosen{&group, i};
      break;
    }
  }
  return chosen;
}

// The declarator's own initial value, else the one its group shares, normalized; none
// without either.
std::optional<std::string> initial_value(std::string_view text, const Group& group,
                                         const Declarator& declarator,
                                         lexer::Language language) {
  const std::optional<Initializer>& initializer =
      declarator.initializer ? declarator.initializer : group.shared_initializer;
  if (!initializer) return std::nullopt;
  const source::Span value = initializer->value;
  return normalized(text.substr(static_cast<std::size_t>(value.start),
                                static_cast<std::size_t>(value.end - value.start)),
                    language);
}

// Calls `visit` with every token of the kind that starts before `until`, in order. Walks the
// list's chunks directly: on a large file this runs over every token twice per edit.
template <class Visit>
void each_of_kind(const lexer::TokenList& tokens, lexer::Kind kind, std::uint64_t until,
                  Visit visit) {
  for (const lexer::Run& run : tokens.runs()) {
    const std::vector<lexer::Token>& chunk = run.chunk->tokens();
    for (std::size_t i = run.first; i < run.last; ++i) {
      // Shifted as the list reads it (the shift wraps for text that moved back).
      if (chunk[i].span.start + run.shift >= until) return;
      if (chunk[i].kind == kind) visit(run.read(i, tokens.base()));
    }
  }
}

constexpr std::uint64_t kWhole = ~std::uint64_t{0};

std::vector<std::string_view> comments(const lexer::TokenList& tokens) {
  std::vector<std::string_view> out;
  each_of_kind(tokens, lexer::Kind::comment, kWhole,
               [&](const lexer::Token& token) { out.push_back(token.text()); });
  return out;
}

// Whether both lists hold the same texts, each as often. The common start and end in order
// are the same on both sides; only what lies between is sorted and compared.
bool same_comments(std::vector<std::string_view> a, std::vector<std::string_view> b) {
  if (a.size() != b.size()) return false;
  std::size_t start = 0;
  while (start < a.size() && a[start] == b[start]) ++start;
  std::size_t end = a.size();
  while (end > start && a[end - 1] == b[end - 1]) --end;
  const auto first = static_cast<std::ptrdiff_t>(start);
  const auto last = static_cast<std::ptrdiff_t>(end);
  std::sort(a.begin() + first, a.begin() + last);
  std::sort(b.begin() + first, b.begin() + last);
  return std::equal(a.begin() + first, a.begin() + last, b.begin() + first);
}

struct Shape {
  std::string_view name;
  std::string_view kind;
  const std::optional<std::string>* direction;

  friend bool operator==(const Shape& a, const Shape& b) {
    return a.name == b.name && a.kind == b.kind && *a.direction == *b.direction;
  }
};

std::vector<Shape> shapes(const model::Module& module) {
  std::vector<Shape> out;
  out.reserve(module.declarations.size());
  for (const model::Declaration& d : module.declarations) out.push_back({d.name, d.kind, &d.direction});
  return out;
}

// The edited text parsed on its own must show the same unit with the same declarations, the
// group's names once each, complete and with their initial values, and the same comments.
std::optional<std::string> verify(std::string_view text, const lexer::TokenList& tokens,
                                  const model::Module& module, const Group& group,
                                  lexer::Language language,
                                  const std::vector<SourceEdit>& edits) {
  std::string edited;
  std::size_t size = text.size();
  for (const SourceEdit& edit : edits) size += edit.text.size();
  edited.reserve(size);
  std::uint64_t from = 0;
  for (const SourceEdit& edit : edits) {
    edited.append(text.substr(static_cast<std::size_t>(from),
                              static_cast<std::size_t>(edit.span.start - from)));
    edited += edit.text;
    from = edit.span.end;
  }
  edited.append(text.substr(static_cast<std::size_t>(from)));
  Document fresh = Document::create(std::move(edited), language);
  while (fresh.stage() < 2) {
    auto step = fresh.derive(fresh.revision());
    if (!step.ok()) return step.error();
  }
  const std::string_view new_text = fresh.tokens().text();

  const model::Module* unit = nullptr;
  for (const model::Module& candidate : fresh.parsed_syntax().modules) {
    if (candidate.span.start == module.span.start && candidate.name == module.name &&
        candidate.kind == module.kind && candidate.complete) {
      unit = &candidate;
      break;
    }
  }
  if (!unit) return "The type change would alter the surrounding HDL scope.";
  if (shapes(*unit) != shapes(module))
    return "The type change would alter other declarations or their directions.";

  for (const Declarator& old : group.declarators) {
    const Group* found_group = nullptr;
    const Declarator* found = nullptr;
    std::size_t count = 0;
    for (const Group& candidate : unit->declaration_groups) {
      for (const Declarator& declarator : candidate.declarators) {
        if (!lexer::same_identifier(declarator.name, old.name, language)) continue;
        ++count;
        found_group = &candidate;
        found = &declarator;
      }
    }
    if (count != 1) return "The edited declaration could not be resolved uniquely.";
    if (!found_group->complete) return "The edited declaration is incomplete.";
    if (initial_value(text, group, old, language) !=
        initial_value(new_text, *found_group, *found, language))
      return "The type edit must preserve the signal's initial value.";
  }

  if (!same_comments(comments(tokens), comments(fresh.tokens())))
    return "The type edit must preserve source comments and diagram metadata.";
  return std::nullopt;
}

}  // namespace

Result<std::vector<SourceEdit>> prepare(std::string_view text, const lexer::TokenList& tokens,
                                        std::span<const model::Module> modules,
                                        lexer::Language language, const TypeEdit& edit) {
  if (auto wrong = fragment(edit.type_text, language, false)) return Error{*wrong};
  if (edit.dimensions.size() > kMaxDimensions)
    return Error{"A declaration may contain at most 16 per-name dimensions."};
  for (const std::string& dimension : edit.dimensions)
    if (auto wrong = fragment(dimension, language, true)) return Error{*wrong};

  const auto module = std::find_if(modules.begin(), modules.end(), [&](const model::Module& m) {
    return m.span == edit.module && m.complete;
  });
  if (module == modules.end()) return Error{"The declaration scope changed or is incomplete."};
  const std::optional<Chosen> chosen = chosen_declarator(*module, edit.declaration);
  if (!chosen) return Error{"Select one complete signal declaration in its source file."};
  const Group& group = *chosen->group;
  if (!group.complete) return Error{"Complete the declaration before changing its type."};
  // Only directives that can change this module's text up to the declaration's end count: a
  // definition in another module or a conditional closed before this one leaves it as written.
  const bindings::PreprocessingReach reach(modules, tokens, language);
  if (reach.reaches({module->span.start, group.span.end}))
    return Error{"Resolve preprocessing before changing the declaration."};

  auto edits = language == lexer::Language::vhdl
                   ? vhdl(text, tokens, group, chosen->index, edit)
                   : sv(text, tokens, group, chosen->index, edit);
  if (!edits.ok()) return edits;
  if (auto refused = verify(text, tokens, *module, group, language, edits.value()))
    return Error{*refused};
  return edits;
}

}  // namespace hdl_engine::declarations::edit
