// Projecting the bundles of every scope into its structure views.
#include "engine/bundles/project.hpp"

#include <algorithm>
#include <string>

#include "engine/bundles/definitions.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_engine::bundles {
namespace {

// Fills the views' bundle lists from the metadata records and returns diagnostics for what could
// not be used. project empties the lists, copies in the bundles each architecture inherits from
// its interface, and then takes the records in source order, resolving their definitions,
// attaching the stored layouts and merging the result into the views in scope. The inherited
// bundles must be in place first, because merge_into replaces by id. A record that fails a check
// is reported and skipped, and the rest go on.
constexpr std::string_view kSameName =
    "An inherited bundle uses the same name with a different identity.";

// Each bundle replaces the view's bundle of its id, or joins the list; then every bundle
// whose name another one of the view has is incomplete.
void merge_into(model::Graphic& view, const std::vector<Bundle>& bundles) {
  for (const Bundle& bundle : bundles) {
    auto same_id = std::find_if(view.bundles.begin(), view.bundles.end(), [&](const Bundle& b) {
      return b.definition.id == bundle.definition.id;
    });
    if (same_id != view.bundles.end())
      *same_id = bundle;
    else
      view.bundles.push_back(bundle);
  }
  // These names are views into the bundles' own strings, so the list must not grow or be reordered
  // from here on; the loop below changes only complete and issues.
  std::vector<std::string_view> names;
  names.reserve(view.bundles.size());
  for (const Bundle& bundle : view.bundles) names.push_back(bundle.definition.name);
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) == names.end()) return;
  for (Bundle& bundle : view.bundles) {
    // The width of the range is the number of bundles with this name. For the sorted names a, bus,
    // bus it is 1 for "a" and 2 for "bus", so both "bus" bundles are marked and "a" is not.
    const auto range =
        std::equal_range(names.begin(), names.end(), std::string_view(bundle.definition.name));
    if (range.second - range.first < 2) continue;
    bundle.complete = false;
    bundle.issues.emplace_back(kSameName);
  }
}

// The modules whose span is exactly `span`: how many, and the first.
const model::Module* only_module(std::span<const model::Module> modules, source::Span span,
                                 std::size_t& count) {
  const model::Module* found = nullptr;
  count = 0;
  for (const model::Module& module : modules)
    if (module.span == span && ++count == 1) found = &module;
  return found;
}

}  // namespace

std::vector<model::Diagnostic> project(const presentation::Metadata& metadata,
                                       std::span<const model::Module> modules,
                                       std::vector<model::Graphic>& views,
                                       lexer::Language language, std::string_view document) {
  std::vector<model::Diagnostic> out;
  // Views taken over from an earlier revision still hold its bundles.
  for (model::Graphic& view : views) view.bundles.clear();
  const Records records(metadata);
  // With unreadable records the views are left without bundles, and no diagnostic is added here.
  if (!records.readable()) return out;

  for (const model::Module& module : modules) {
    if (module.kind != "architecture" || !module.interface || module.interface->bundles.empty())
      continue;
    for (model::Graphic& view : views)
      if (in_scope(view, module.span.start, module.span.end))
        view.bundles.insert(view.bundles.end(), module.interface->bundles.begin(),
                            module.interface->bundles.end());
  }
  // Returning only now keeps the inherited bundles in the views even when no record defines any.
  if (!records.any_bundles()) return out;

  std::vector<const presentation::Annotation*> ordered;
  for (const presentation::Annotation& annotation : metadata.annotations)
    if (annotation.record.is_object() && annotation.record.find("bundles"))
      ordered.push_back(&annotation);
  // Blocks are read as they end, an inner one first; source order is where each begins.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const presentation::Annotation* a, const presentation::Annotation* b) {
                     return a->span.start < b->span.start;
                   });

  for (const presentation::Annotation* record : ordered) {
    const source::Span at = record->span;
    // The count stays 0 when the record does not target the span, so one message covers no module,
    // several modules and a wrong target.
    std::size_t count = 0;
    const model::Module* module =
        record_targets_span(record->target, *record) ? only_module(modules, record->target, count)
                                                     : nullptr;
    if (count != 1) {
      out.push_back(model::diagnostic(
          kBundleMetadata,
          "Bundle definitions must surround exactly one module, entity or architecture.", at));
      continue;
    }
    // A record that is not the module's sole one is reported at its own span, and its definitions
    // reach no view.
    if (records.sole(module->span) != record) {
      out.push_back(model::diagnostic(
          kBundleMetadata, "Several metadata records surround this bundle scope.", at));
      continue;
    }
    auto read = definitions(record->record, language);
    if (!read.ok()) {
      out.push_back(model::diagnostic_owned(kBundleMetadata, read.error(), at));
      continue;
    }
    std::vector<Bundle> bundles = resolve(read.value(), *module, language, false, document);
    for (Bundle& bundle : bundles) {
      // A faulty layout costs the bundle only its stored views: it is reported, and the bundle is
      // still merged.
      auto layouts = layout::views(record->record, bundle.definition.id);
      if (layouts.ok())
        bundle.views = std::move(layouts).value();
      else
        out.push_back(model::diagnostic_owned(kBundleLayout, layouts.error(), at));
    }
    // Taken from the resolved bundles before merging, so the name clash that merge_into notes on a
    // view's own copies is not among these diagnostics.
    for (const Bundle& bundle : bundles)
      for (const std::string& issue : bundle.issues)
        out.push_back(
            model::diagnostic_owned(kBundleMember, bundle.definition.name + ": " + issue, at));
    // Each view gets its own copies, so a clash found in one view does not mark the bundle
    // incomplete in another.
    for (model::Graphic& view : views)
      if (in_scope(view, module->span.start, module->span.end)) merge_into(view, bundles);
  }
  return out;
}

// The temporary metadata lives until the inner call returns, which covers the pointers that call
// keeps into its annotations.
std::vector<model::Diagnostic> project(std::span<const lexer::Token> tokens,
                                       std::span<const model::Module> modules,
                                       std::vector<model::Graphic>& views,
                                       lexer::Language language, std::string_view document) {
  return project(presentation::annotations_with_spans(tokens), modules, views, language,
                 document);
}

}  // namespace hdl_engine::bundles
