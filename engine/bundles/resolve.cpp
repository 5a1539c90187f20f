// Finding a scope's bundle record, resolving members, and a unit's interface bundles.
#include "engine/bundles/resolve.hpp"

#include <algorithm>
#include <string>

#include "engine/bundles/definitions.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_engine::bundles {
namespace {

bool before(const source::Span& a, const source::Span& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Whether the name's identifier key is `key`, without making the key for the common names:
// SystemVerilog and extended names are their own keys, and an ASCII VHDL name's key is its
// lower-case form.
bool has_key(std::string_view name, std::string_view key, lexer::Language language) {
  if (language == lexer::Language::sv || (!name.empty() && name.front() == '\\'))
    return name == key;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return lexer::identifier_key(name, language) == key;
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
    if (found) return Error{"The bundle's HDL scope changed. Select it again."};
    found = &module;
  }
  if (!found) return Error{"The bundle's HDL scope changed. Select it again."};
  return found;
}

bool in_scope(const model::Graphic& view, std::uint64_t start, std::uint64_t end) {
  return view.kind == "structure" && start <= view.span.start && view.span.end <= end;
}

Bundle resolve(const Definition& definition, const model::Module& module,
               lexer::Language language, bool interface, std::string_view document) {
  Bundle bundle;
  bundle.definition = definition;
  bundle.source = {std::string(document), module.span};
  if (!module.complete) bundle.issues.emplace_back("The owning HDL scope is incomplete.");
  for (const Member& member : definition.members) {
    std::string key = lexer::identifier_key(member.signal, language);
    std::size_t declared = 0, ports = 0;
    for (const model::Declaration& declaration : module.declarations)
      if (declaration.kind != "state" && has_key(declaration.name, key, language)) ++declared;
    if (module.interface)
      for (const instances::Port& port : module.interface->ports)
        if (has_key(port.name, key, language)) ++ports;
    if (interface) {
      if (ports != 1)
        bundle.issues.push_back("Member " + member.name +
                                " does not identify one fixed interface port.");
    } else if (declared > 1 || ports > 1) {
      bundle.issues.push_back("Member " + member.name + " has an ambiguous HDL declaration.");
    } else if (declared == 0 && ports == 0) {
      bundle.issues.push_back("Signal " + member.signal + " is not declared in this HDL scope.");
    }
    bundle.member_signals[member.name] = std::move(key);
  }
  bundle.complete = bundle.issues.empty();
  return bundle;
}

Records::Records(const presentation::Metadata& metadata) : metadata_(&metadata) {
  for (const presentation::Annotation& annotation : metadata.annotations) {
    // A module record is the one record that targets the very span it surrounds.
    if (record_targets_span(annotation.target, annotation))
      by_target_.emplace_back(annotation.target, &annotation);
    if (annotation.record.is_object() && annotation.record.find("bundles")) any_bundles_ = true;
  }
  std::stable_sort(by_target_.begin(), by_target_.end(),
                   [](const auto& a, const auto& b) { return before(a.first, b.first); });
}

const presentation::Annotation* Records::sole(source::Span span) const {
  const auto first = std::lower_bound(
      by_target_.begin(), by_target_.end(), span,
      [](const auto& entry, const source::Span& s) { return before(entry.first, s); });
  if (first == by_target_.end() || !(first->first == span)) return nullptr;
  const auto next = first + 1;
  if (next != by_target_.end() && next->first == span) return nullptr;
  return first->second;
}

std::vector<Bundle> interface_bundles(const Records& records, const model::Module& module,
                                      lexer::Language language, std::string_view document) {
  std::vector<Bundle> out;
  if (!records.readable() || !records.any_bundles()) return out;
  const presentation::Annotation* record = records.sole(module.span);
  if (!record) return out;
  auto read = definitions(record->record, language);
  if (!read.ok()) return out;
  out.reserve(read.value().size());
  for (const Definition& definition : read.value()) {
    out.push_back(resolve(definition, module, language, true, document));
    auto views = layout::views(record->record, definition.id);
    if (views.ok()) out.back().views = std::move(views).value();
  }
  return out;
}

std::vector<Bundle> interface_bundles(const presentation::Metadata& metadata,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document) {
  return interface_bundles(Records(metadata), module, language, document);
}

std::vector<Bundle> interface_bundles(std::span<const lexer::Token> tokens,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document) {
  return interface_bundles(presentation::annotations_with_spans(tokens), module, language,
                           document);
}

}  // namespace hdl_engine::bundles
