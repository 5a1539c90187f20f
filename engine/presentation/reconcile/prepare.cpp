// Reconciling state metadata.
#include "engine/presentation/reconcile/prepare.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/identity_set.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/presentation/projection.hpp"

namespace hdl_engine::presentation::reconcile {
namespace {

// Readable names are ASCII: bytes are characters.
std::string cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

}  // namespace

Result<std::vector<SourceEdit>> prepare(std::string_view text, std::span<const lexer::Token> tokens,
                                        const std::vector<model::Graphic>& views, bool vhdl) {
  const Metadata metadata = annotations_with_spans(tokens);
  if (!metadata.diagnostics.empty())
    return Error{"Resolve the existing layout references before reconciling state metadata."};
  auto stored = data::records(tokens);
  if (!stored.ok()) return Error{stored.error()};
  IdentitySet taken(stored.value(), metadata.annotations);

  std::vector<PresentationEdit> batch;
  std::set<std::pair<std::uint64_t, std::uint64_t>> handled;
  for (const model::Graphic& view : views) {
    if (view.kind != "fsm" || !view.complete) continue;
    const std::string title = cut(named::readable(view.title), 40) + ".";
    for (const model::ViewNode& node : view.nodes) {
      if (node.kind != "state" || node.metadata_id) continue;
      if (std::any_of(metadata.annotations.begin(), metadata.annotations.end(),
                      [&](const Annotation& annotation) { return matches(annotation, node); }))
        continue;
      if (!handled.emplace(node.span.start, node.span.end).second) continue;
      PresentationEdit edit;
      edit.graphic = view_key(view);
      edit.graphic_span = view.span;
      edit.node = node.label;
      edit.node_span = node.span;
      edit.id = taken.take(title + cut(named::readable(node.label), 27));
      batch.push_back(std::move(edit));
    }
  }
  std::vector<SourceEdit> edits;
  if (!batch.empty()) {
    auto prepared = prepare_batch(tokens, views, vhdl ? lexer::Language::vhdl : lexer::Language::sv,
                                  batch);
    if (!prepared.ok()) return Error{prepared.error()};
    edits = std::move(prepared).value();
  }
  return data::compact::normalize(text, vhdl, std::move(edits));
}

}  // namespace hdl_engine::presentation::reconcile
