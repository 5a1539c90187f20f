// Project versions and all-or-nothing transactions over the open documents.
#include <limits>
#include <set>
#include <utility>

#include "engine/workspace/workspace.hpp"

namespace hdl_engine {

namespace {

// One group checked against a copy of its document, waiting for every other group.
struct Staged {
  // Points into documents_, which staging only looks up and never grows or shrinks; name likewise
  // points into the caller's transaction.
  Document* document;
  const std::string* name;
  source::SourceGraph changed;
  source::SourceDelta delta;
  std::vector<source::Change> undo;
};

}  // namespace

// Works in two passes. The first checks every group on copies and may fail; the second replaces
// the sources and has no error return, so a refused group leaves all documents as they were.
Result<transactions::AppliedTransaction> Workspace::apply_transaction(
    const transactions::Transaction& transaction) {
  forget_preparation();
  if (transaction.expected != project_version())
    return Error{"The project changed. Prepare the related source edits again."};

  std::vector<Staged> staged;
  std::set<std::string_view> seen;
  for (const transactions::DocumentEdits& group : transaction.edits) {
    const std::string& name = group.document;
    if (!seen.insert(name).second) return Error{"More than one edit group targets " + name};
    auto found = documents_.find(name);
    if (found == documents_.end()) return Error{"Document is not open: " + name};
    Document& document = found->second;
    if (document.revision() == std::numeric_limits<std::uint64_t>::max())
      return Error{"Document revision is exhausted: " + name};
    source::SourceGraph copy = document.graph();  // shares the piece texts
    auto delta = copy.apply(document.revision(), group.changes);
    if (!delta.ok()) return Error{name + ": " + delta.error()};
    // Lengths are compared first to avoid comparing whole texts when they differ.
    if (copy.byte_length() == document.graph().byte_length() &&
        copy.text() == document.graph().text())
      continue;  // changes nothing: no entry, no undo group
    // Computed from the pieces before the change, so it must come before replace_source.
    auto undo = transactions::undo_changes(document.graph().pieces(), group.changes);
    if (!undo.ok()) return Error{name + ": " + undo.error()};
    staged.push_back(Staged{&document, &name, std::move(copy), std::move(delta).value(),
                            std::move(undo).value()});
  }

  transactions::AppliedTransaction applied;
  for (Staged& group : staged) {
    // Read before the replacement, as the result reports the revision each document had.
    std::uint64_t previous = group.document->revision();
    group.document->replace_source(std::move(group.changed));
    applied.documents.push_back({*group.name, previous, std::move(group.delta)});
    applied.undo.edits.push_back({*group.name, std::move(group.undo)});
  }
  if (!staged.empty()) invalidate_dependents(nullptr);
  // Taken after all replacements, so the undo expects the project as this transaction leaves it. A
  // later version change makes that undo stale.
  applied.version = project_version();
  applied.undo.expected = applied.version;
  return applied;
}

}  // namespace hdl_engine
