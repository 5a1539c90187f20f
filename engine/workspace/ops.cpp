// The operations on one open document: source, derive, analyze and the checks of the edit preparations.
#include <string_view>
#include <utility>

#include "engine/blocks/edit/prepare.hpp"
#include "engine/bundles/edit_prepare.hpp"
#include "engine/bundles/layout_prepare.hpp"
#include "engine/declarations/edit/prepare.hpp"
#include "engine/fsm/edit_prepare.hpp"
#include "engine/instances/edit/prepare.hpp"
#include "engine/document/kept_parse.hpp"
#include "engine/document/prepared_edits.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/presentation/region/prepare.hpp"
#include "engine/presentation/symbol.hpp"
#include "engine/workspace/reply.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {

namespace {

// The sentence each preparation answers when the caller's revision is stale.
struct Preparation {
  std::string_view op;
  std::string_view stale;
};

// This table decides which ops count as preparations and holds the sentence for a stale revision.
// An op left out of it never reaches prepare; document_request answers it as unknown.
constexpr Preparation kPreparations[] = {
    {"fsm", "The source changed. Select the state machine again."},
    {"block", "The source changed. Select the HDL block again."},
    {"bundle", "The source changed. Select the bundle again."},
    {"instance", "The source changed. Select the instance again."},
    {"module-presentation", "The source changed. Select the module definition again."},
    {"presentation", "The source changed. Select the diagram object again."},
    {"bundle_presentation", "The source changed. Select the diagram object again."},
    {"region_metadata", "The source changed. Select the region again."},
    {"declaration_type", "The source changed. Select the declaration again."},
    {"reconcile_metadata", "The source changed before its state metadata could be reconciled."},
    {"normalize_metadata", "The source changed before its layout notes could be compacted."},
};

// A linear scan returning a pointer into the static table, or null when the op is no preparation.
// prepare dereferences the result unchecked, so it must only run for an op that has matched here.
const Preparation* find_preparation(std::string_view op) {
  for (const Preparation& p : kPreparations)
    if (p.op == op) return &p;
  return nullptr;
}

// Where a handler would run: the checks before it are real, the handler comes later.
Error not_available(std::string_view op) {
  return Error{"The " + std::string(op) + " operation is not available yet."};
}

// The sentence of a missing payload, for the preparations that check one after derivation.
std::optional<std::string_view> missing_payload(const Request& r) {
  // Called by prepare once finish has succeeded, so a derivation error is reported ahead of a
  // missing payload. Passing here is what lets the later branches dereference their optional
  // payload without a check of their own.
  const std::string& op = r.op;
  if (op == "fsm" && !r.fsm) return "A state-machine edit is required.";
  if (op == "block" && !r.block) return "An HDL block edit is required.";
  if (op == "bundle" && !r.bundle) return "A bundle edit is required.";
  if (op == "instance" && !r.instance) return "An instance edit is required.";
  if (op == "module-presentation" && !r.module_presentation)
    return "A module symbol edit is required.";
  if (op == "declaration_type" && !r.declaration_type) return "A signal type edit is required.";
  // An empty list is refused like an absent one, so the region branch gets at least one edit.
  if (op == "region_metadata" && (!r.regions || r.regions->empty()))
    return "Select at least one HDL region.";
  return std::nullopt;
}

// The layout and presentation rules of "presentation" and "bundle_presentation".
std::optional<std::string_view> batch_rules(const Request& r) {
  // Runs before the derivation, so a badly formed request is refused without the cost of an
  // analysis. The order of the checks decides which sentence a request with several faults gets.
  bool bundle_op = r.op == "bundle_presentation";
  bool has_layouts = r.bundle_presentations && !r.bundle_presentations->empty();
  // Refuses both mismatches: layouts sent with "presentation", and "bundle_presentation" sent
  // without layouts. An empty layout list counts as none.
  if (bundle_op != has_layouts)
    return "Bundle layout changes require the bundle_presentation operation and at least one "
           "bundle edit.";
  if (r.presentation && r.presentations)
    return "Use either presentation or presentations, not both.";
  // The single form counts as one edit and the list form as its size. With "presentation" and an
  // empty list, batch is 0 and has_layouts is false, so the last check refuses it. With
  // "bundle_presentation" and one layout, batch may be 0 and the request still passes.
  std::size_t batch = r.presentation ? 1 : r.presentations ? r.presentations->size() : 0;
  if (!r.presentation && !r.presentations && !bundle_op)
    return "A diagram presentation edit is required.";
  if (batch == 0 && !has_layouts) return "A diagram presentation batch needs at least one edit.";
  return std::nullopt;
}

// What a document parsed at its current revision (stage 2 or more) holds for compaction.
presentation::data::compact::Derived derived(const Document& document, const KeptParse& kept) {
  // The result is given the address of kept, so the caller must keep its KeptParse alive for as
  // long as it uses the result. Callers here hold both within one scope.
  return {document.tokens(), document.parsed_syntax(), document.metadata(),
          document.data_records(), &kept};
}

// {revision, edits}: the edits after compaction, which an empty list skips.
Result<json::Value> prepared_edits(const Document& document,
                                   Result<std::vector<presentation::SourceEdit>> edits) {
  // Takes the preparation's result whole, error included, so that branches of prepare can pass
  // their call straight in. An error goes back unchanged and nothing is compacted.
  if (!edits.ok()) return Error{edits.error()};
  std::vector<presentation::SourceEdit> list = std::move(edits).value();
  if (!list.empty()) {
    // Called after the derivation: the tokens are those of the current text.
    const KeptParse kept(document);
    auto compacted = presentation::data::compact::normalize(
        derived(document, kept), document.language() == lexer::Language::vhdl, std::move(list));
    if (!compacted.ok()) return Error{compacted.error()};
    // The compacted list replaces the prepared one rather than adding to it, since the prepared
    // edits were handed to normalize and are already accounted for in what it returns.
    list = std::move(compacted).value();
  }
  return PreparedEdits{document.revision(), std::move(list), std::nullopt}.to_value();
}

}  // namespace

// Uses the same lookup as document_request, so the two cannot disagree about which ops are
// preparations.
bool Workspace::is_preparation(std::string_view op) { return find_preparation(op) != nullptr; }

// With a non-null reply, a successful "derive" or "analyze" appends its whole envelope to that
// string and returns an empty value that is not the result. In the other cases, errors included,
// reply is left untouched and the outcome is in the returned Result.
Result<json::Value> Workspace::document_request(Request& request, const RequestAddress& address,
                                                Document& document, std::string* reply) {
  const std::string& op = request.op;
  if (op == "source") {
    json::Value out = json::Value::object();
    out.set("pieces", source::Piece::list_to_value(document.graph().pieces()));
    out.set("revision", document.revision());
    out.set("text", document.graph().text());
    return out;
  }
  if (op == "derive" || op == "analyze") {
    // Only "derive" passes the caller's revision on; "analyze" finishes whatever revision the
    // document holds. A failure returns before anything is written, so reply never holds an opened
    // envelope without a result.
    auto derived = op == "derive" ? document.derive(address.revision) : document.finish();
    if (!derived.ok()) return Error{derived.error()};
    if (!reply) return document.snapshot().to_value();
    // Snapshots are most of what the engine writes: no tree on the way to text.
    open_success_reply(*reply);
    document.snapshot().write_json(*reply);
    close_success_reply(*reply);
    return json::Value();
  }
  // This test also guarantees that the lookup inside prepare finds an entry.
  if (find_preparation(op)) return prepare(request, address, document);
  return Error{"Unknown operation: " + op};
}

// The cheap refusals come first: stale revision, then stale bundle text, then the batch rules. The
// two metadata ops return early because they need less than a full derivation; the remaining ops
// share one finish call and then branch by name.
Result<json::Value> Workspace::prepare(Request& request, const RequestAddress& address,
                                       Document& document) {
  const std::string& op = request.op;
  // The revision must match exactly, a higher one being as stale as a lower one. It is tested
  // before any work, since edits prepared for one text do not fit another.
  if (address.revision != document.revision())
    return Error{std::string(find_preparation(op)->stale)};
  if (op == "normalize_metadata") {
    // Compaction alone reads the text: nothing is derived, but a parse of this revision serves.
    const bool vhdl = document.language() == lexer::Language::vhdl;
    const KeptParse kept(document);
    // From stage 2 on, the existing parse is reused. Below that, normalize gets the bare text and
    // an empty edit list, so the op works without forcing a derivation.
    auto edits = document.stage() >= 2
                     ? presentation::data::compact::normalize_own(derived(document, kept), vhdl,
                                                                  document.known_compact())
                     : presentation::data::compact::normalize(document.graph().text(), vhdl, {});
    if (!edits.ok()) return Error{edits.error()};
    return PreparedEdits{document.revision(), std::move(edits).value(), std::nullopt}.to_value();
  }
  // An optional second guard beside the revision: when the caller sends the text it was editing,
  // that text must equal the current one in full. Without bundle_source the revision alone
  // decides.
  if (op == "bundle" && request.bundle_source &&
      *request.bundle_source != document.graph().text())
    return Error{"The source changed. Reopen the bundle editor."};
  if (op == "presentation" || op == "bundle_presentation") {
    if (auto broken = batch_rules(request)) return Error{std::string(*broken)};
  }
  const bool vhdl = document.language() == lexer::Language::vhdl;
  if (op == "reconcile_metadata") {
    // It reads the state-machine views alone. New records are prepared against the finished
    // views when the text holds metadata, which their checks project onto every view.
    auto views = document.machine_views();
    if (!views.ok()) return Error{views.error()};
    // A pointer, because the views to read may be switched below to those of the finished
    // document.
    const std::vector<model::Graphic>* read = views.value();
    // Most tidies find every state recorded: the views are not searched for new ones twice.
    bool recorded = false;
    // Below stage 4 with annotations present there are two outcomes. If adds_records says no,
    // recorded becomes true and the machine views are enough. If it says yes, the document is
    // finished and its full views are read instead. In the other cases recorded stays false, and
    // the preparation is not told that the search was already made.
    if (document.stage() < 4 && !document.metadata().annotations.empty()) {
      recorded = !presentation::reconcile::adds_records(document.metadata(), *read);
      if (!recorded) {
        auto finished = document.finish();
        if (!finished.ok()) return Error{finished.error()};
        read = &document.views();
      }
    }
    // Built after the possible finish call, so that kept and derived() both see the document at
    // the stage it has reached.
    const KeptParse kept(document);
    auto edits = presentation::reconcile::prepare(derived(document, kept), *read, vhdl,
                                                  &document.known_compact(), recorded);
    if (!edits.ok()) return Error{edits.error()};
    return PreparedEdits{document.revision(), std::move(edits).value(), std::nullopt}.to_value();
  }
  // The branches below read tokens, syntax and views, so this must succeed before any of them
  // runs.
  auto finished = document.finish();
  if (!finished.ok()) return Error{finished.error()};
  if (auto missing = missing_payload(request)) return Error{std::string(*missing)};
  if (op == "fsm")
    return prepared_edits(document, fsm::edit::prepare(document.graph().text(), document.tokens(),
                                                       document.resolved_syntax(), document.views(),
                                                       document.language(), *request.fsm));
  if (op == "module-presentation") {
    const model::SyntaxGraph& outline = document.parsed_syntax();
    return prepared_edits(
        document, presentation::prepare_module(document.tokens().tokens(), outline.modules,
                                               document.language() == lexer::Language::vhdl,
                                               *request.module_presentation));
  }
  if (op == "presentation" || op == "bundle_presentation") {
    std::vector<presentation::PresentationEdit> batch;
    if (request.presentation) batch.push_back(*request.presentation);
    // The assignment replaces the list, but loses nothing: batch_rules has already refused a
    // request that carries both forms.
    if (request.presentations) batch = *request.presentations;
    // Starts as a success holding no edits, so a request with layouts alone skips prepare_batch
    // and still has a list to append to.
    Result<std::vector<presentation::SourceEdit>> edits = std::vector<presentation::SourceEdit>{};
    if (!batch.empty()) {
      // The metadata the derivation read at this revision serves the preparation too.
      const presentation::PreparationContext context(document.tokens(), document.views(),
                                                     document.language(), document.metadata(),
                                                     document.data_records());
      edits = presentation::prepare_batch(context, batch);
    }
    if (!edits.ok()) return Error{edits.error()};
    if (request.bundle_presentations && !request.bundle_presentations->empty()) {
      auto layouts = bundles::layout::prepare(document.tokens().text(), document.tokens(),
                                              document.resolved_syntax().modules,
                                              document.views(), document.language(),
                                              *request.bundle_presentations);
      if (!layouts.ok()) return Error{layouts.error()};
      // Layout edits go after the presentation edits in one list. Two of the first and three of
      // the second make five, which are then validated together, so a conflict between the groups
      // can be seen.
      for (presentation::SourceEdit& e : layouts.value()) edits.value().push_back(std::move(e));
    }
    // After the derivation the tokens are those of the current text. The edits combined for
    // the check are those compaction applies: composed, lexed and read once.
    const KeptParse kept(document);
    const presentation::data::compact::Derived base = derived(document, kept);
    // Filled by validate_combined and then moved into normalize, so the combination is not worked
    // out a second time.
    std::optional<presentation::compose::Combined> combined;
    if (auto invalid = presentation::validate_combined(base, document.language(), edits.value(),
                                                       combined))
      return Error{std::move(*invalid)};
    // Tested after validation but before combined is dereferenced: with no edits there is nothing
    // to compact, and the reply carries an empty list.
    if (edits.value().empty())
      return PreparedEdits{document.revision(), {}, std::nullopt}.to_value();
    auto compacted = presentation::data::compact::normalize(
        base, document.language() == lexer::Language::vhdl, std::move(*combined));
    if (!compacted.ok()) return Error{compacted.error()};
    return PreparedEdits{document.revision(), std::move(compacted).value(), std::nullopt}.to_value();
  }
  if (op == "block") {
    // After the derivation the tokens' text is the current text.
    return prepared_edits(
        document, blocks::edit::prepare(document.tokens().text(), document.tokens(),
                                        document.resolved_syntax().modules, document.views(),
                                        document.language(), *request.block));
  }
  if (op == "bundle") {
    return prepared_edits(
        document, bundles::edit::prepare(document.tokens().text(), document.tokens(),
                                         document.resolved_syntax().modules, document.views(),
                                         document.language(), *request.bundle));
  }
  if (op == "instance") {
    // Only a placement reads the library: the other edits need not copy it.
    std::vector<instances::Definition> library;
    // The library stays empty for an edit that is no Insert, and also for an Insert when the
    // document has no library, so the pointer is tested before it is followed.
    const bool placing = std::holds_alternative<instances::edit::Edit::Insert>(request.instance->value);
    if (placing && document.library()) library = document.library()->definitions();
    return prepared_edits(document, instances::edit::prepare(
                                        document.tokens().text(), document.tokens(),
                                        document.resolved_syntax().modules, document.views(),
                                        library, document.language(), *request.instance));
  }
  if (op == "declaration_type") {
    // After the derivation the tokens' text is the current text.
    auto edits = declarations::edit::prepare(document.tokens().text(), document.tokens(),
                                             document.parsed_syntax().modules,
                                             document.language(), *request.declaration_type);
    // These edits are returned as prepared, without the compaction step of prepared_edits.
    if (!edits.ok()) return Error{edits.error()};
    return PreparedEdits{document.revision(), std::move(edits).value(), std::nullopt}.to_value();
  }
  if (op == "region_metadata") {
    // These compact their own edits.
    auto prepared = presentation::region::prepare(document.tokens().text(),
                                                  document.tokens().tokens(), document.views(),
                                                  vhdl, *request.regions);
    if (!prepared.ok()) return Error{prepared.error()};
    // The one reply here that fills the third member: the identities travel with the edits, where
    // the other branches pass nullopt.
    return PreparedEdits{document.revision(), std::move(prepared.value().edits),
                         std::move(prepared.value().identities)}
        .to_value();
  }
  // An op listed in kPreparations without a branch above ends here, after its revision check and
  // the derivation.
  return not_available(op);
}

}  // namespace hdl_engine
