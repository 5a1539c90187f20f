// Own definitions, own architectures and the interfaces architectures take.
#include "engine/instances/resolve/scope.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "engine/bundles/resolve.hpp"
#include "engine/lexer/names.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::instances::resolve {

std::vector<Definition> own_definitions(const model::SyntaxGraph& graph, std::string_view document,
                                        const presentation::Metadata& metadata,
                                        lexer::Language language) {
  std::vector<Definition> out;
  // The module records and the first unit at each span, found by bisection: only a text with
  // bundles needs them.
  std::optional<bundles::Records> records;
  std::vector<const model::Module*> by_span;
  if (bundles::any_bundles(metadata)) {
    records.emplace(metadata);
    for (const model::Module& module : graph.modules) by_span.push_back(&module);
    std::stable_sort(by_span.begin(), by_span.end(), [](const model::Module* a, const model::Module* b) {
      return a->span.start != b->span.start ? a->span.start < b->span.start
                                            : a->span.end < b->span.end;
    });
  }
  for (const model::Module& module : graph.modules) {
    if (!module.interface) continue;
    out.push_back(*module.interface);
    Definition& definition = out.back();
    definition.document = std::string(document);
    // The outline's interfaces hold no bundles: without bundle records there are none to give.
    if (by_span.empty()) {
      definition.bundles.clear();
      continue;
    }
    // The bundles of the first unit at the interface's span; without one the copy keeps its own.
    const source::Span span = definition.span;
    const auto unit = std::lower_bound(by_span.begin(), by_span.end(), span,
                                       [](const model::Module* m, const source::Span& s) {
                                         return m->span.start != s.start ? m->span.start < s.start
                                                                         : m->span.end < s.end;
                                       });
    if (unit != by_span.end() && (*unit)->span == span)
      definition.bundles = bundles::interface_bundles(*records, **unit, language, document);
  }
  return out;
}

std::vector<ArchitectureDefinition> own_architectures(const model::SyntaxGraph& graph,
                                                      std::string_view document) {
  std::vector<ArchitectureDefinition> out;
  for (const model::Module& module : graph.modules) {
    if (module.kind != "architecture" || !module.architecture) continue;
    out.push_back(ArchitectureDefinition{std::string(document), module.name,
                                         module.architecture->name, module.span,
                                         module.architecture->span, module.complete});
  }
  return out;
}

void Candidates::add(const Definition& d) {
  if (d.language == language_) by_lower_[unicode::to_lower(d.name)].push_back(&d);
}

Definition Candidates::copy(const Definition& found) const {
  Definition out = found;
  if (outline_) {
    out.document = document_;
    out.bundles.clear();
  }
  return out;
}

model::Shared<Definition> Candidates::interface_of(const Definition& found) const {
  // Copied, a definition of the held list is the same: share it with the list instead.
  if (owned_) return model::Shared<Definition>(std::shared_ptr<const Definition>(owned_, &found));
  return copy(found);
}

model::Shared<Definition> Candidates::shared_copy(const Definition& found) {
  model::Shared<Definition>& shared = copies_[&found];
  if (!shared) shared = copy(found);
  return shared;
}

std::uint64_t NameIndex::hash(std::string_view lower) {
  return std::hash<std::string_view>{}(lower);
}

const Definition* Candidates::single_match(std::string_view name, std::size_t& count,
                                           bool package) {
  if (index_) {
    const Definition* found = nullptr;
    count = 0;
    const std::uint64_t hash = NameIndex::hash(unicode::to_lower(name));
    for (auto it = std::lower_bound(
             index_->entries.begin(), index_->entries.end(), hash,
             [](const std::pair<std::uint64_t, const Definition*>& entry, std::uint64_t h) {
               return entry.first < h;
             });
         it != index_->entries.end() && it->first == hash; ++it) {
      const Definition& d = *it->second;
      if (d.language != language_ || d.package() != package ||
          !lexer::same_identifier(d.name, name, language_))
        continue;
      found = &d;
      ++count;
    }
    return count == 1 ? found : nullptr;
  }
  if (!built_) {
    if (definitions_)
      for (const Definition& d : *definitions_) add(d);
    if (outline_)
      for (const model::Module& module : outline_->modules)
        if (module.interface) add(*module.interface);
    built_ = true;
  }
  const Definition* found = nullptr;
  count = 0;
  const auto bucket = by_lower_.find(unicode::to_lower(name));
  if (bucket == by_lower_.end()) return nullptr;
  for (const Definition* d : bucket->second) {
    if (d->package() != package || !lexer::same_identifier(d->name, name, language_)) continue;
    found = d;
    ++count;
  }
  return count == 1 ? found : nullptr;
}

void scope(model::SyntaxGraph& graph, const std::vector<Definition>& own,
           const std::vector<Definition>& library, lexer::Language language) {
  Candidates own_candidates(own, language), library_candidates(library, language);
  scope(graph, own_candidates, library_candidates);
}

void scope(model::SyntaxGraph& graph, Candidates& own_candidates, Candidates& library_candidates) {
  for (model::Module& module : graph.modules) {
    if (module.kind != "architecture") continue;
    std::size_t own_count = 0, library_count = 0;
    const Definition* match = own_candidates.single_match(module.name, own_count);
    Candidates* from = &own_candidates;
    if (own_count == 0) {
      match = library_candidates.single_match(module.name, library_count);
      from = &library_candidates;
    }
    if (match)
      module.interface = from->interface_of(*match);
    else
      module.interface.reset();
    // The interface is no longer the one the parser read with the unit. The document's own
    // entity's is the one that entity's read built, so the unit's stamp together with the
    // entity's still names both; another document's changes with no stamp here.
    if (!match || from != &own_candidates) module.stamp = {};
  }
}

}  // namespace hdl_engine::instances::resolve
