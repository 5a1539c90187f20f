// Module symbols: reading a unit's symbol from its record, and preparing behaviour-model edits.
#include "engine/presentation/symbol.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/identifiers/identifiers.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/records.hpp"

namespace hdl_engine::presentation {
namespace {

// Reads a module's symbol from the one metadata record bound to its span, and prepares the source
// edits that change the symbol's behavior model. Lookup is either a scan for one module or a
// search in an index sorted by span; both answer nothing when the metadata has diagnostics or when
// no record, or more than one, matches. Writing changes a copy of the record and then yields a
// replacement of the existing record or a pair of insertions around the module.
constexpr std::string_view kBehaviorModel = "behavior_model";

bool module_record(const Annotation& annotation) {
  const auto kind = annotation.target_kind();
  return kind && *kind == "module";
}

}  // namespace

namespace {

// The symbol of a unit's one module record.
std::optional<Presentation> symbol_of(const Annotation& record) {
  const json::Value* views = record.record.find("views");
  const json::Value* symbol =
      views && views->is_object() ? views->find("symbol") : nullptr;
  // A missing symbol is passed on as a null value, so absent and malformed symbols go through the
  // same checks below.
  auto read = Presentation::from_value(symbol ? *symbol : json::Value());
  if (!read.ok()) return std::nullopt;
  Presentation presentation = std::move(read).value();
  // validate answers a message on failure, so a value here means the symbol is invalid.
  if (presentation.validate()) return std::nullopt;
  // A symbol with neither a behavior model nor a shape counts as no symbol at all.
  if (!presentation.behavior_model && !presentation.shape) return std::nullopt;
  return presentation;
}

// Orders by start, then by end: 10 to 40 comes before 10 to 50, which comes before 12 to 20. Equal
// spans therefore end up next to each other after sorting, which ModuleSymbols::of relies on.
bool span_before(source::Span a, source::Span b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

}  // namespace

std::optional<Presentation> module_symbol(const Metadata& metadata, source::Span module_span) {
  if (!metadata.diagnostics.empty()) return std::nullopt;
  const Annotation* found = nullptr;
  for (const Annotation& annotation : metadata.annotations) {
    if (!bundles::record_targets_span(module_span, annotation)) continue;
    // Two records for one module are ambiguous, so neither is used.
    if (found) return std::nullopt;
    found = &annotation;
  }
  if (!found) return std::nullopt;
  return symbol_of(*found);
}

// The index holds pointers to the annotations, so the metadata must outlive it and its list must
// not change meanwhile.
ModuleSymbols::ModuleSymbols(const Metadata& metadata) : diagnostics_(!metadata.diagnostics.empty()) {
  if (diagnostics_) return;
  for (const Annotation& annotation : metadata.annotations) {
    const auto kind = annotation.target_kind();
    if (kind && *kind == "module") records_.push_back(&annotation);
  }
  std::stable_sort(records_.begin(), records_.end(), [](const Annotation* a, const Annotation* b) {
    return span_before(a->target, b->target);
  });
}

std::optional<Presentation> ModuleSymbols::of(source::Span module_span) const {
  if (diagnostics_) return std::nullopt;
  // The search must use the same ordering as the sort in the constructor. It stops at the first
  // record not before the span, which may still belong to another module, hence the equality test.
  const auto first = std::lower_bound(records_.begin(), records_.end(), module_span,
                                      [](const Annotation* a, source::Span span) {
                                        return span_before(a->target, span);
                                      });
  if (first == records_.end() || (*first)->target != module_span) return std::nullopt;
  // Records of equal span are neighbors, so looking at the next one is enough to find a duplicate.
  if (first + 1 != records_.end() && (*(first + 1))->target == module_span) return std::nullopt;
  return symbol_of(**first);
}

// Derives the annotations again on each call; for many modules, one ModuleSymbols built from
// shared metadata avoids that.
std::optional<Presentation> module_symbol(std::span<const lexer::Token> tokens,
                                          source::Span module_span) {
  return module_symbol(annotations_with_spans(tokens), module_span);
}

Result<std::vector<SourceEdit>> prepare_module(std::span<const lexer::Token> tokens,
                                               std::span<const model::Module> units, bool vhdl,
                                               const ModulePresentationEdit& edit) {
  // The span must still match a module or entity exactly, so an edit prepared against older text
  // is refused once the unit has moved.
  bool unit = false;
  for (const model::Module& module : units)
    if (module.span == edit.module_span && (module.kind == "module" || module.kind == "entity"))
      unit = true;
  if (!unit) return Error{"The module definition changed. Select it again."};
  if (!identifiers::valid_identity(edit.id))
    return Error{"The module symbol identity is invalid."};
  // Starts true only if there is a model to set or a field to clear, so an empty edit is refused
  // too. Any cleared field other than the behavior model then turns it false.
  bool only_models = edit.presentation.behavior_model || !edit.clear.empty();
  for (const std::string& field : edit.clear)
    if (field != kBehaviorModel) only_models = false;
  if (!only_models)
    return Error{"Module symbol editing currently supports only behavior models."};
  if (auto invalid = edit.presentation.validate()) return Error{std::string(*invalid)};
  const Metadata metadata = annotations_with_spans(tokens);
  if (!metadata.diagnostics.empty())
    return Error{"Correct the diagram metadata diagnostics before changing the module symbol."};

  const Annotation* existing = nullptr;
  for (const Annotation& annotation : metadata.annotations)
    if (module_record(annotation) && annotation.target == edit.module_span) {
      existing = &annotation;
      break;
    }
  json::Value record;
  if (!existing) {
    // Without a record there is nothing to clear, so a request that only clears succeeds with no
    // edits.
    if (!edit.presentation.behavior_model) return std::vector<SourceEdit>{};
    // A data record of the identity, bound to nothing, would lend the new block its form:
    // later edits would rewrite it, and compaction would replace it by the new record.
    const auto stored = data::records(tokens);
    const bool in_data = stored.ok() && stored.value().count(edit.id) > 0;
    if (in_data || identity_in_use(metadata.annotations, edit.id))
      return Error{"The module symbol identity is already used."};
    record = json::Value::object();
    record.set("id", edit.id);
    record.set("target", "module");
    record.set("version", std::uint64_t{1});
    record.set("views", json::Value::object());
  } else {
    // Working on a copy of the whole record keeps its other views and the symbol's other fields,
    // such as a shape.
    record = existing->record;
  }
  constexpr std::string_view kInvalid = "The module symbol metadata is invalid.";
  // These pointers lead into record, so the changes below alter it in place. A record without a
  // views object is refused, while a missing symbol is added as an empty object.
  json::Value* views = record.find("views");
  if (!views || !views->is_object()) return Error{std::string(kInvalid)};
  json::Value* symbol = views->find("symbol");
  if (!symbol) symbol = &views->set("symbol", json::Value::object());
  if (!symbol->is_object()) return Error{std::string(kInvalid)};
  // Clearing runs first, so an edit that both clears and sets the behavior model ends with the new
  // one.
  for (const std::string& field : edit.clear) symbol->erase(field);
  // Only the behavior model is copied over; other fields of the presentation do not reach the
  // record.
  const json::Value written = edit.presentation.to_value();
  if (const json::Value* model = written.find(kBehaviorModel))
    symbol->set(std::string(kBehaviorModel), *model);

  if (existing) {
    auto replaced = data::replacement(*existing, record, vhdl);
    if (!replaced.ok()) return Error{replaced.error()};
    return std::vector<SourceEdit>{std::move(replaced).value()};
  }
  // A new record becomes two zero-width insertions: for a module from 100 to 250, the begin
  // comment goes in at 100 and the end comment at 250. The line breaks keep both off the module's
  // own lines, and VHDL gets one more so that following text starts on a new line.
  std::string begin = data::begin_comment(record, vhdl) + "\n";
  std::string end = "\n" + data::end_comment(edit.id, vhdl);
  if (vhdl) end += "\n";
  const std::uint64_t start = edit.module_span.start;
  const std::uint64_t stop = edit.module_span.end;
  return std::vector<SourceEdit>{{{start, start}, std::move(begin)}, {{stop, stop}, std::move(end)}};
}

}  // namespace hdl_engine::presentation

namespace hdl_engine::bundles {

// The spans must be equal; a record for a unit inside or around this one does not match.
bool record_targets_span(source::Span span, const presentation::Annotation& annotation) {
  const auto kind = annotation.target_kind();
  return kind && *kind == "module" && annotation.target == span;
}

}  // namespace hdl_engine::bundles
