// The op "block": preconditions, then one of the four actions.
#include "engine/blocks/edit/prepare.hpp"

#include <type_traits>

#include "engine/blocks/edit/grouping.hpp"
#include "engine/blocks/edit/regroup.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::blocks::edit {

namespace {

using Edits = std::vector<presentation::SourceEdit>;

// Finds the block by identity, then demands that its content span equal the one the request was
// made with. Both failures give null, so an identity that still exists but whose content has moved
// or changed length is refused like one that is gone.
const Block* block_at(const Grouping& grouping, std::string_view id, source::Span content) {
  const Block* block = grouping.block(id);
  return block && block->content() == content ? block : nullptr;
}

// Nothing between the markers is rewritten: the result is two zero-length edits, one inserting the
// begin text where the extent starts and one inserting the end text where it ends. With an extent
// of [40, 90) they are insertions at 40 and at 90, both counted in the unedited text.
Result<Edits> create(const Grouping& grouping, const Edit::Create& edit) {
  if (auto refused = grouping.validate_name(edit.id, edit.name)) return Error{*refused};
  auto extent = grouping.extent(edit.span, edit.parent);
  if (!extent.ok()) return Error{extent.error()};
  const source::Span span = extent.value().span;
  auto [begin, end] = grouping.markers(edit.id, edit.name, span.start);
  return Edits{{{span.start, span.start}, std::move(begin)}, {{span.end, span.end}, std::move(end)}};
}

// Only the name is checked, because the identity stays the block's own and would fail a test for a
// free one.
Result<Edits> rename(const Grouping& grouping, const Edit::Rename& edit) {
  if (!valid_name(edit.name)) return Error{std::string(kBadName)};
  const Block* block = block_at(grouping, edit.id, edit.span);
  if (!block) return Error{"The HDL block changed. Select it again."};
  // The record is changed in a copy, so the other fields go back into the replacement as they were
  // read and the grouping stays untouched.
  json::Value record = block->annotation.record;
  record.set("name", std::string(unicode::trim_white_space(edit.name)));
  auto replaced = presentation::data::replacement(block->annotation, record, grouping.vhdl());
  if (!replaced.ok()) return Error{replaced.error()};
  return Edits{std::move(replaced).value()};
}

Result<Edits> ungroup(const Grouping& grouping, const Edit::Ungroup& edit) {
  const Block* block = block_at(grouping, edit.id, edit.span);
  if (!block) return Error{"The HDL block changed. Select it again."};
  return remove(grouping.text, grouping.tokens, *block, grouping.language);
}

}  // namespace

Result<Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                      std::span<const model::Module> units,
                      const std::vector<model::Graphic>& views, lexer::Language language,
                      const Edit& edit) {
  // All diagnostics must be gathered before the grouping is built, since building it moves the
  // annotations and blocks out of these two results.
  presentation::Metadata metadata = presentation::annotations_with_spans(tokens.tokens());
  Resolved resolved = resolve(units, tokens, metadata.annotations);
  // The projection takes views it may alter, and only its diagnostics are wanted here, so it runs
  // on a copy of the caller's views.
  std::vector<model::Graphic> copy = views;
  const bool clean = metadata.diagnostics.empty() && resolved.warnings.empty() &&
                     presentation::project(metadata, copy).empty();
  if (!clean) return Error{"Correct the diagram metadata diagnostics before changing HDL blocks."};

  Grouping grouping{text, tokens, units, std::move(metadata.annotations),
                    std::move(resolved.blocks), language, {}};
  // The reader read the records already without a complaint.
  if (auto records = presentation::data::records(tokens.tokens()); records.ok())
    for (const auto& entry : records.value()) grouping.record_identities.push_back(entry.first);

  // Each branch is compiled only for its own action type, which lets it read fields the other
  // actions lack. A new action needs a branch here, or the lambda would reach its end without a
  // result.
  return std::visit(
      [&](const auto& action) -> Result<Edits> {
        using Action = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Action, Edit::Create>) return create(grouping, action);
        if constexpr (std::is_same_v<Action, Edit::Rename>) return rename(grouping, action);
        if constexpr (std::is_same_v<Action, Edit::Ungroup>) return ungroup(grouping, action);
        if constexpr (std::is_same_v<Action, Edit::Regroup>)
          return regroup::prepare(grouping, action.id, action.name, action.spans, action.parent);
      },
      edit.value);
}

}  // namespace hdl_engine::blocks::edit
