// Finding a scope's bundle record, resolving members, and a unit's interface bundles.
#include "engine/bundles/resolve.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/bundles/definitions.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_engine::bundles {
namespace {

// Orders spans by start and then by end, so neither of two spans comes before the other only when
// both ends agree. The record index is sorted and searched with this same order, and the two uses
// must not drift apart.
bool before(const source::Span& a, const source::Span& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Whether the name's identifier key is `key`, without making the key for the common names:
// SystemVerilog and extended names are their own keys, and an ASCII VHDL name's key is its
// lower-case form.
bool has_key(std::string_view name, std::string_view key, lexer::Language language) {
  // A name that begins with a backslash is compared as written, so letter case counts there even
  // in VHDL. The empty test has to come first because front() needs at least one character.
  if (language == lexer::Language::sv || (!name.empty() && name.front() == '\\'))
    return name == key;
  // One byte of 0x80 or above sends the whole name to identifier_key, since the loop below folds
  // only A to Z. Without the cast, such a byte would be negative where char is signed and the test
  // would never hold.
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return lexer::identifier_key(name, language) == key;
  // Folding replaces one byte with one byte, so names of different length cannot match; the check
  // also keeps key[i] in range.
  if (name.size() != key.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != key[i]) return false;
  }
  return true;
}

}  // namespace

bool record_targets_module(const presentation::Annotation& record, const model::Module& module) {
  return record_targets_span(module.span, record);
}

Result<const model::Module*> scope(std::span<const model::Module> modules, source::Span span) {
  const model::Module* found = nullptr;
  for (const model::Module& module : modules) {
    if (!(module.span == span)) continue;
    // A second module with the same span makes the choice ambiguous, so the search fails instead
    // of keeping the first match.
    if (found) return Error{"The bundle's HDL scope changed. Select it again."};
    found = &module;
  }
  if (!found) return Error{"The bundle's HDL scope changed. Select it again."};
  return found;
}

// Both bounds are inclusive: with the range 10 to 50, a view spanning 10 to 50 is in scope and one
// spanning 10 to 51 is not.
bool in_scope(const model::Graphic& view, std::uint64_t start, std::uint64_t end) {
  return view.kind == "structure" && start <= view.span.start && view.span.end <= end;
}

namespace {

// How many declarations (states aside) and ports of a scope have a key.
struct Matches {
  // The two counts stay apart because one declaration and one port with the same key are accepted
  // together, while two of either kind are ambiguous.
  std::size_t declared = 0;
  std::size_t ports = 0;
};

// A scope's names counted by key once, for scopes where scanning them for every member would
// cost more.
class ScopeNames {
 public:
  // Applies the same filters as scan: no declarations for an interface, and never a state.
  // Resolution uses one or the other depending on size, so a change to either filter must be made
  // in both.
  ScopeNames(const model::Module& module, lexer::Language language, bool interface) {
    if (!interface)
      for (const model::Declaration& declaration : module.declarations)
        if (declaration.kind != "state")
          ++counts_[lexer::identifier_key(declaration.name, language)].declared;
    if (module.interface)
      for (const instances::Port& port : module.interface->ports)
        ++counts_[lexer::identifier_key(port.name, language)].ports;
  }
  // An absent key gives zero counts and adds no entry to the map.
  Matches find(const std::string& key) const {
    const auto found = counts_.find(key);
    return found == counts_.end() ? Matches{} : found->second;
  }

 private:
  std::unordered_map<std::string, Matches> counts_;
};

Matches scan(const model::Module& module, std::string_view key, lexer::Language language,
             bool interface) {
  Matches out;
  // Declarations do not count for an interface.
  if (!interface)
    for (const model::Declaration& declaration : module.declarations)
      if (declaration.kind != "state" && has_key(declaration.name, key, language)) ++out.declared;
  if (module.interface)
    for (const instances::Port& port : module.interface->ports)
      if (has_key(port.name, key, language)) ++out.ports;
  return out;
}

// Never fails outright: each problem is appended to the issues and the bundle is still returned.
// With null names, every member is looked up by scanning the module.
Bundle resolve_with(const Definition& definition, const model::Module& module,
                    lexer::Language language, bool interface, std::string_view document,
                    const ScopeNames* names) {
  Bundle bundle;
  bundle.definition = definition;
  bundle.source = {std::string(document), module.span};
  if (!module.complete) bundle.issues.emplace_back("The owning HDL scope is incomplete.");
  for (const Member& member : definition.members) {
    std::string key = lexer::identifier_key(member.signal, language);
    const Matches matches = names ? names->find(key) : scan(module, key, language, interface);
    if (interface) {
      // No port and several ports are reported alike here, and a declaration of that name does not
      // help.
      if (matches.ports != 1)
        bundle.issues.push_back("Member " + member.name +
                                " does not identify one fixed interface port.");
    } else if (matches.declared > 1 || matches.ports > 1) {
      // Two declarations, or two ports, end up here; one declaration plus one port passes without
      // an issue.
      bundle.issues.push_back("Member " + member.name + " has an ambiguous HDL declaration.");
    } else if (matches.declared == 0 && matches.ports == 0) {
      bundle.issues.push_back("Signal " + member.signal + " is not declared in this HDL scope.");
    }
    // The key is stored even when the member raised an issue, so an entry here does not prove that
    // the signal resolved. The move must stay after the lookup, which still needs the key.
    bundle.member_signals[member.name] = std::move(key);
  }
  bundle.complete = bundle.issues.empty();
  return bundle;
}

}  // namespace

Bundle resolve(const Definition& definition, const model::Module& module,
               lexer::Language language, bool interface, std::string_view document) {
  return resolve_with(definition, module, language, interface, document, nullptr);
}

std::vector<Bundle> resolve(const std::vector<Definition>& definitions, const model::Module& module,
                            lexer::Language language, bool interface, std::string_view document) {
  std::size_t members = 0;
  // The product of members and names approximates the comparisons that scanning would take; names
  // leaves out declarations for an interface, as scan does.
  for (const Definition& definition : definitions) members += definition.members.size();
  const std::size_t names = (interface ? 0 : module.declarations.size()) +
                            (module.interface ? module.interface->ports.size() : 0);
  std::optional<ScopeNames> counted;
  // Eight members over 128 names give exactly 1024 and are still scanned; with 129 names the
  // product is 1032 and the map is built once for all definitions.
  if (members * names > 1024) counted.emplace(module, language, interface);
  std::vector<Bundle> out;
  out.reserve(definitions.size());
  for (const Definition& definition : definitions)
    out.push_back(resolve_with(definition, module, language, interface, document,
                               counted ? &*counted : nullptr));
  return out;
}

namespace {

bool holds_bundles(const presentation::Annotation& annotation) {
  return annotation.record.is_object() && annotation.record.find("bundles");
}

}  // namespace

bool any_bundles(const presentation::Metadata& metadata) {
  return std::any_of(metadata.annotations.begin(), metadata.annotations.end(), holds_bundles);
}

// Keeps pointers to the metadata and to its annotations, so the metadata must outlive this object
// and its annotation list must not change meanwhile.
Records::Records(const presentation::Metadata& metadata) : metadata_(&metadata) {
  for (const presentation::Annotation& annotation : metadata.annotations) {
    // A module record is the one record that targets the very span it surrounds.
    if (record_targets_span(annotation.target, annotation))
      by_target_.emplace_back(annotation.target, &annotation);
    if (holds_bundles(annotation)) any_bundles_ = true;
  }
  // Sorting puts records with the same target next to each other, which the duplicate test in sole
  // relies on.
  std::stable_sort(by_target_.begin(), by_target_.end(),
                   [](const auto& a, const auto& b) { return before(a.first, b.first); });
}

const presentation::Annotation* Records::sole(source::Span span) const {
  // Finds the first entry that does not come before the span. It may belong to a later span, hence
  // the equality test that follows.
  const auto first = std::lower_bound(
      by_target_.begin(), by_target_.end(), span,
      [](const auto& entry, const source::Span& s) { return before(entry.first, s); });
  if (first == by_target_.end() || !(first->first == span)) return nullptr;
  const auto next = first + 1;
  // Equal targets are adjacent, so looking at one neighbour is enough to detect a repeated record.
  if (next != by_target_.end() && next->first == span) return nullptr;
  return first->second;
}

std::vector<Bundle> interface_bundles(const Records& records, const model::Module& module,
                                      lexer::Language language, std::string_view document) {
  std::vector<Bundle> out;
  // Every early exit in this function returns an empty list without a message, so a caller cannot
  // tell an unreadable record from one that is absent.
  if (!records.readable() || !records.any_bundles()) return out;
  const presentation::Annotation* record = records.sole(module.span);
  if (!record) return out;
  auto read = definitions(record->record, language);
  if (!read.ok()) return out;
  out = resolve(read.value(), module, language, true, document);
  for (Bundle& bundle : out) {
    auto views = layout::views(record->record, bundle.definition.id);
    // A layout that cannot be read costs the bundle only its views; the bundle itself stays in the
    // result.
    if (views.ok()) bundle.views = std::move(views).value();
  }
  return out;
}

std::vector<Bundle> interface_bundles(const presentation::Metadata& metadata,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document) {
  // The temporary index lives until the call returns, and the bundles are returned by value.
  // Building it sorts the module records, so callers with many modules do better to share one
  // Records.
  return interface_bundles(Records(metadata), module, language, document);
}

std::vector<Bundle> interface_bundles(std::span<const lexer::Token> tokens,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document) {
  return interface_bundles(presentation::annotations_with_spans(tokens), module, language,
                           document);
}

}  // namespace hdl_engine::bundles
