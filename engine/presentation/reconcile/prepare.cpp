// Reconciling state metadata.
#include "engine/presentation/reconcile/prepare.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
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

// The states of complete state-machine views that have no record: neither an id the
// projection gave them nor an annotation on their own span that matches them. A view whose
// stored layouts were not projected answers as the projected one: the projection gives a
// state its id only from such an annotation.
class Unrecorded {
 public:
  explicit Unrecorded(const Metadata& metadata) : metadata_(metadata) {}

  template <class Visit>
  void each(const std::vector<model::Graphic>& views, Visit visit) {
    for (const model::Graphic& view : views) {
      if (view.kind != "fsm" || !view.complete) continue;
      for (const model::ViewNode& node : view.nodes) {
        if (node.kind != "state" || node.metadata_id) continue;
        if (annotated(node)) continue;
        if (!visit(view, node)) return;
      }
    }
  }

 private:
  static bool before(const source::Span& a, const source::Span& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  }
  bool annotated(const model::ViewNode& node) {
    if (!sorted_) {
      by_target_.reserve(metadata_.annotations.size());
      for (const Annotation& annotation : metadata_.annotations) by_target_.push_back(&annotation);
      std::stable_sort(by_target_.begin(), by_target_.end(),
                       [](const Annotation* a, const Annotation* b) { return before(a->target, b->target); });
      sorted_ = true;
    }
    auto it = std::lower_bound(by_target_.begin(), by_target_.end(), node.span,
                               [](const Annotation* a, const source::Span& s) { return before(a->target, s); });
    for (; it != by_target_.end() && (*it)->target == node.span; ++it)
      if (matches(**it, node)) return true;
    return false;
  }

  const Metadata& metadata_;
  // The annotations by their HDL span: a state matches only those on its own span.
  std::vector<const Annotation*> by_target_;
  bool sorted_ = false;
};

// The presentation edits of the new state records; the metadata and the data records are the
// text's.
std::vector<PresentationEdit> new_records(const Metadata& metadata, const data::RecordTable& stored,
                                          const std::vector<model::Graphic>& views) {
  // Read only for a state that has no record yet: once reconciled, a text has none.
  std::optional<IdentitySet> taken;
  std::vector<PresentationEdit> batch;
  std::set<std::pair<std::uint64_t, std::uint64_t>> handled;
  const model::Graphic* titled = nullptr;
  std::string title;  // made for the view's first new record
  Unrecorded(metadata).each(views, [&](const model::Graphic& view, const model::ViewNode& node) {
    if (!handled.emplace(node.span.start, node.span.end).second) return true;
    if (!taken) taken.emplace(stored, metadata.annotations);
    PresentationEdit edit;
    edit.graphic = view_key(view);
    edit.graphic_span = view.span;
    edit.node = node.label;
    edit.node_span = node.span;
    if (titled != &view) {
      titled = &view;
      title = cut(named::readable(view.title), 40) + ".";
    }
    edit.id = taken->take(title + cut(named::readable(node.label), 27));
    batch.push_back(std::move(edit));
    return true;
  });
  return batch;
}

// Those edits prepared over the text's tokens, asked for only when there are some.
template <class Tokens>
Result<std::vector<SourceEdit>> prepared(const std::vector<PresentationEdit>& batch,
                                         Tokens&& tokens,
                                         const std::vector<model::Graphic>& views, bool vhdl) {
  if (batch.empty()) return std::vector<SourceEdit>{};
  return prepare_batch(tokens(), views, vhdl ? lexer::Language::vhdl : lexer::Language::sv, batch);
}

}  // namespace

bool adds_records(const Metadata& metadata, const std::vector<model::Graphic>& views) {
  bool any = false;
  Unrecorded(metadata).each(views, [&](const model::Graphic&, const model::ViewNode&) {
    any = true;
    return false;
  });
  return any;
}

namespace {

constexpr std::string_view kUnresolved =
    "Resolve the existing layout references before reconciling state metadata.";

}  // namespace

Result<std::vector<SourceEdit>> prepare(std::string_view text, std::span<const lexer::Token> tokens,
                                        const std::vector<model::Graphic>& views, bool vhdl) {
  const Metadata metadata = annotations_with_spans(tokens);
  if (!metadata.diagnostics.empty()) return Error{std::string(kUnresolved)};
  auto stored = data::records(tokens);
  if (!stored.ok()) return Error{stored.error()};
  auto edits = prepared(new_records(metadata, stored.value(), views),
                        [&] { return tokens; }, views, vhdl);
  if (!edits.ok()) return Error{edits.error()};
  return data::compact::normalize(text, vhdl, std::move(edits).value());
}

Result<std::vector<SourceEdit>> prepare(const data::compact::Derived& derived,
                                        const std::vector<model::Graphic>& views, bool vhdl,
                                        data::compact::KnownCompact* known, bool recorded) {
  if (!derived.metadata.diagnostics.empty()) return Error{std::string(kUnresolved)};
  std::optional<data::RecordTable> own;
  if (!derived.records) {
    auto stored = data::records(derived.tokens.tokens());
    if (!stored.ok()) return Error{stored.error()};
    own = std::move(stored).value();
  }
  const data::RecordTable& stored = derived.records ? *derived.records : *own;
  const std::vector<PresentationEdit> batch =
      recorded ? std::vector<PresentationEdit>() : new_records(derived.metadata, stored, views);
  Result<std::vector<SourceEdit>> edits = std::vector<SourceEdit>{};
  // The new records, which compaction then reads from the text these edits write.
  WrittenHeaders headers;
  if (!batch.empty()) {
    // The edits are prepared against the metadata and records the document read already.
    PreparationContext context(derived.tokens, views,
                               vhdl ? lexer::Language::vhdl : lexer::Language::sv,
                               derived.metadata, &stored);
    context.keep_headers(&headers);
    edits = prepare_batch(context, batch);
  }
  if (!edits.ok()) return Error{edits.error()};
  // Compaction reads the same records of the same text.
  data::compact::Derived read = derived;
  read.records = &stored;
  read.headers = &headers;
  if (known && edits.value().empty()) return data::compact::normalize_own(read, vhdl, *known);
  return data::compact::normalize(read, vhdl, std::move(edits).value());
}

}  // namespace hdl_engine::presentation::reconcile
