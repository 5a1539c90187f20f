// Project type plans: from a selected signal anywhere in the project to a transaction on its declaration.
#include <set>
#include <tuple>

#include "engine/declarations/edit/prepare.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {

namespace {

// The declarator whose name is at `name_span` among the unit's groups.
const declarations::Declarator* declarator_at(const model::Module& module,
                                              source::Span name_span) {
  // Spans are compared whole, so a name that merely starts at the same place doesn't match.
  // Without a match the null result becomes a refusal in the caller, which then has no dimensions
  // to carry over.
  for (const declarations::Group& group : module.declaration_groups)
    for (const declarations::Declarator& declarator : group.declarators)
      if (declarator.name_span == name_span) return &declarator;
  return nullptr;
}

// A dimension as its significant tokens joined with one space each.
std::string dimension_text(const lexer::TokenList& tokens, source::Span span) {
  std::string out;
  // The walk ends at the first token reaching past the span, and comments and spaces are dropped.
  // If `[7:0]` lexes as five tokens, the result is `[ 7 : 0 ]`.
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(span.start));
       it != tokens.end() && it->span.end <= span.end; ++it) {
    if (it->kind == lexer::Kind::comment || it->kind == lexer::Kind::space) continue;
    if (!out.empty()) out += ' ';
    out += it->text();
  }
  return out;
}

// Takes a half-open byte range. `start` must not exceed `end`, or the unsigned difference wraps
// and the slice runs to the end of the text; a `start` past the text makes `substr` throw.
std::string_view slice(std::string_view text, std::uint64_t start, std::uint64_t end) {
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The edits as changes in UTF-16 units, counted on from one edit to the next.
std::vector<source::Change> utf16_changes(std::string_view text,
                                          const std::vector<presentation::SourceEdit>& edits) {
  std::vector<source::Change> changes;
  changes.reserve(edits.size());
  // `byte` and `unit` mark the same place in the old text in two measures. Both only move forward,
  // so the edits must come sorted and without overlap.
  std::uint64_t byte = 0;
  std::uint64_t unit = 0;
  for (const presentation::SourceEdit& edit : edits) {
    // For `é = a` with an edit on bytes 5 to 6, the five bytes before it hold four units, so
    // `from` is 4 and `to` is 5.
    unit += transactions::utf16_length(slice(text, byte, edit.span.start));
    source::Change change;
    change.from = unit;
    // Only replaced text advances the count, never the inserted text, so every position refers to
    // the text before any edit.
    unit += transactions::utf16_length(slice(text, edit.span.start, edit.span.end));
    change.to = unit;
    change.insert = edit.text;
    byte = edit.span.end;
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace

Result<declarations::project::TypePlan> Workspace::prepare_declaration_type(
    const std::string& document, const declarations::project::TypeRequest& request) {
  // Checked before any derivation, since the byte offset only has meaning in the version the
  // caller saw.
  if (request.expected != project_version())
    return Error{"The project changed. Select the signal again."};
  auto refreshed = refresh_library();
  if (!refreshed.ok()) return Error{refreshed.error()};
  auto selected = documents_.find(document);
  if (selected == documents_.end()) return Error{"The selected source document is not open."};
  auto finished = selected->second.finish();
  if (!finished.ok()) return Error{finished.error()};

  const std::vector<const bindings::Binding*> found =
      selected->second.bindings().at(request.byte_offset);
  if (found.empty()) return Error{"Select a signal declaration or a resolved signal reference."};
  using Identity = std::tuple<std::string_view, std::uint64_t, std::uint64_t, std::uint64_t,
                              std::uint64_t>;
  // Several bindings at one offset are acceptable when they name the same declaration: the set
  // folds them into one entry. Its string views borrow from the bindings.
  std::set<Identity> identities;
  bool complete = true;
  for (const bindings::Binding* binding : found) {
    identities.insert({binding->declaration_document, binding->declaration_module, binding->id,
                       binding->declaration.start, binding->declaration.end});
    // One binding with an incomplete scan is enough to refuse, even if all of them agree.
    complete = complete && binding->scan_complete;
  }
  if (identities.size() != 1 || !complete)
    return Error{"Resolve the signal's ambiguous or incomplete scope before changing its type."};
  const bindings::Binding& binding = *found.front();
  if (binding.kind != "signal" && binding.kind != "port")
    return Error{"Select a signal or data port to change its type."};

  // The declaration may sit in another document than the selection, so that document is looked up
  // and finished separately before its syntax and tokens are read.
  auto declaring = documents_.find(binding.declaration_document);
  if (declaring == documents_.end())
    return Error{"The declaration's source document is not open."};
  Document& owner = declaring->second;
  auto owner_finished = owner.finish();
  if (!owner_finished.ok()) return Error{owner_finished.error()};

  const std::vector<model::Module>& modules = owner.parsed_syntax().modules;
  const model::Module* unit = nullptr;
  for (const model::Module& module : modules) {
    if (module.id == binding.declaration_module) {
      unit = &module;
      break;
    }
  }
  if (!unit) return Error{"The owning declaration scope is unavailable."};

  declarations::edit::TypeEdit edit{unit->span, binding.declaration, request.type_text, {}};
  // A list in the request is taken as it is, even when empty. Only an absent list keeps the
  // present dimensions, rebuilt from the declarator's tokens.
  if (request.dimensions) {
    edit.dimensions = *request.dimensions;
  } else {
    const declarations::Declarator* declarator = declarator_at(*unit, binding.declaration);
    if (!declarator) return Error{"The declaration's dimensions are unavailable."};
    for (const source::Span& span : declarator->dimensions)
      edit.dimensions.push_back(dimension_text(owner.tokens(), span));
  }

  const std::string_view text = owner.tokens().text();
  auto edits = declarations::edit::prepare(text, owner.tokens(), modules, owner.language(), edit);
  if (!edits.ok()) return Error{edits.error()};

  declarations::project::TypePlan plan;
  plan.declaration = {declaring->first, unit->span, binding.declaration, binding.name};
  plan.transaction.expected = request.expected;
  std::vector<source::Change> changes = utf16_changes(text, edits.value());
  // With no edits the plan still names the declaration, but its transaction has no entry for the
  // document.
  if (!changes.empty()) plan.transaction.edits.push_back({declaring->first, std::move(changes)});
  return plan;
}

}  // namespace hdl_engine
