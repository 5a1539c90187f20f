// The request switch, the project library and the operations that change the set of documents.
#include "engine/workspace/workspace.hpp"

#include <limits>
#include <set>
#include <utility>

#include "engine/workspace/reply.hpp"

namespace hdl_engine {

namespace {

// Each feature is a key set to true, while `protocol` is a number beside them.
json::Value capabilities() {
  json::Value out = json::Value::object();
  for (const char* feature : {"annotation_label_styles", "annotation_layouts", "block_regroup",
                              "declaration_type_plan", "local_nets", "pin_notation",
                              "presentation_batch"})
    out.set(feature, true);
  out.set("protocol", std::uint64_t{1});
  return out;
}

}  // namespace

// Text that doesn't decode is answered with an error before any state is touched. Otherwise the
// request goes through `answer`, unless it repeats the last preparation, whose stored reply is
// then returned.
std::string Workspace::dispatch(std::string_view text) {
  auto decoded = Request::from_json(text);
  if (!decoded.ok()) return error_reply_text(decoded.error());
  const bool preparation = is_preparation(decoded.value().op);
  // The name is copied here because the decoded request is moved into `answer`, while the name is
  // needed again afterwards to store the reply.
  const std::string name = preparation ? decoded.value().document : std::string();
  // Looks the document up anew on each call, so no pointer is held across `answer`.
  auto current = [&]() -> const Document* {
    const auto found = documents_.find(name);
    return found == documents_.end() ? nullptr : &found->second;
  };
  // The raw request text is compared, so the same request with different spacing is prepared
  // again. The epoch and revision must match too, because equal text says nothing about the state
  // it was answered in.
  if (preparation && last_preparation_ && last_preparation_->request == text &&
      last_preparation_->document == name && last_preparation_->epoch == epoch_) {
    const Document* document = current();
    if (document && document->revision() == last_preparation_->revision)
      return last_preparation_->reply;
  }
  std::string reply;
  auto outcome = answer(std::move(decoded).value(), &reply);
  // A reply written directly by `answer` counts only on success. On failure the envelope is built
  // from the outcome and replaces whatever was written.
  if (!outcome.ok() || reply.empty()) reply = reply_text(std::move(outcome));
  if (preparation) {
    // The revision and epoch are read after the answer, so they describe the state the reply
    // leaves behind. Refusals are stored as well, as long as the document is open.
    if (const Document* document = current())
      last_preparation_ =
          LastPreparation{std::string(text), name, document->revision(), epoch_, reply};
  }
  return reply;
}

Result<json::Value> Workspace::request(Request request) { return answer(std::move(request), nullptr); }

Result<json::Value> Workspace::answer(Request request, std::string* reply) {
  // Document and text are moved out, so from here on they must be read from `address`. The other
  // fields of `request` stay usable.
  RequestAddress address{std::move(request.document), std::move(request.text),
                               request.revision};
  const std::string& op = request.op;
  // What leaves every document and the library as they were keeps the last preparation.
  if (!is_preparation(op) && op != "derive" && op != "derive_ahead" && op != "analyze" &&
      op != "source" && op != "capabilities" && op != "project_version" &&
      op != "editor_plan" && op != "declaration_type_plan")
    forget_preparation();
  // Project-level operations: no library refresh, no document lookup.
  if (op == "capabilities") return capabilities();
  if (op == "project_version") return project_version().to_value();
  if (op == "transaction") {
    if (!request.transaction) return Error{"A source transaction is required."};
    auto applied = apply_transaction(*request.transaction);
    if (!applied.ok()) return Error{applied.error()};
    return applied.value().to_value();
  }
  if (op == "editor_plan") {
    if (!request.editor_action) return Error{"An editor action is required."};
    auto plan = prepare_editor_action(address.document, *request.editor_action);
    if (!plan.ok()) return Error{plan.error()};
    return plan.value().to_value();
  }
  if (op == "declaration_type_plan") {
    if (!request.declaration_type_plan) return Error{"A project signal type edit is required."};
    auto plan = prepare_declaration_type(address.document, *request.declaration_type_plan);
    if (!plan.ok()) return Error{plan.error()};
    return plan.value().to_value();
  }
  if (op == "project") return project(request.sources);
  if (op == "open") return open(address.document, std::move(address.text), request.language);
  if (op == "close") return close(address.document);
  if (op == "edit") return edit(address, request.changes);
  if (op == "derive_ahead") return derive_ahead(address);

  // Operations on one open document. A derive below stage 2 needs no library yet.
  auto found = documents_.find(address.document);
  // `source` and an early `derive` go on without the library, so another document that fails to
  // derive can't block them. The iterator stays good across the refresh, which neither adds nor
  // removes documents.
  bool skip_refresh = op == "source" ||
                      (op == "derive" && (found == documents_.end() || found->second.stage() < 2));
  if (!skip_refresh) {
    auto refreshed = refresh_library();
    if (!refreshed.ok()) return Error{refreshed.error()};
  }
  if (found == documents_.end()) return Error{"Document is not open"};
  return document_request(request, address, found->second, reply);
}

transactions::ProjectVersion Workspace::project_version() const {
  transactions::ProjectVersion version;
  version.epoch = epoch_;
  for (const auto& [name, document] : documents_) version.documents.emplace(name, document.revision());
  return version;
}

// Works in passes over all documents: first stage 2, then the library, then the entity list. An
// error returns before `library_current_` is set, so the next call tries again and skips documents
// already at stage 2.
Result<Done> Workspace::refresh_library() {
  // Nothing changed since the last refresh: every document is still at stage 2 or more with
  // the library and entities it gave them.
  if (library_current_) return Done{};
  for (auto& [name, document] : documents_) {
    while (document.stage() < 2) {
      auto step = document.derive(document.revision());
      if (!step.ok()) return Error{step.error()};
    }
    // The map key decides the name. `Document::create` is not given one, so a new document gets
    // its name here, before its library part is read.
    if (document.name() != name) document.set_name(name);
  }
  // Each document's part is kept from its last parse; the library is assembled again only
  // when some part changed, a document came or went.
  std::vector<ProjectLibrary::Entry> entries;
  entries.reserve(documents_.size());
  for (auto& [name, document] : documents_) entries.push_back({name, document.library_part()});
  // The old library is handed to `assemble` as the base for the new one, which leaves `library_`
  // empty until the assignment.
  if (!library_ || !library_->built_from(entries))
    library_ = ProjectLibrary::assemble(entries, std::move(library_));
  for (auto& [name, document] : documents_) document.set_library(library_);
  // The entity list likewise: joined again only when some document's part changed.
  std::vector<bindings::scopes::EntityList> parts;
  parts.reserve(documents_.size());
  for (auto& [name, document] : documents_) parts.push_back(document.entity_part());
  // Equal parts keep the existing shared list, so the documents are then given the same pointer as
  // before.
  if (!entities_ || parts != *entities_)
    entities_ = std::make_shared<const std::vector<bindings::scopes::EntityList>>(std::move(parts));
  for (auto& [name, document] : documents_) document.set_entities(entities_);
  library_current_ = true;
  return Done{};
}

// Each call derives at most one stage of one document, so a caller repeats it until the stage
// reaches 4.
Result<json::Value> Workspace::derive_ahead(const RequestAddress& address) {
  auto found = documents_.find(address.document);
  if (found == documents_.end()) return Error{"Document is not open"};
  Document& document = found->second;
  // A stale revision is refused before any work, so a caller that missed an edit doesn't derive
  // for a text it no longer holds.
  if (address.revision != document.revision()) return Error{"Superseded derivation snapshot"};
  auto step = [](Document& derived) -> Result<Done> {
    auto stepped = derived.derive(derived.revision());
    if (!stepped.ok()) return Error{stepped.error()};
    return Done{};
  };
  // In the order a preparation derives: the document to stage 2, the library (which needs
  // every document at stage 2: one stage of one other document per step), then the document's
  // resolution and views. Assembling the library from parsed documents is cheap and goes with
  // the resolution that reads it.
  Result<Done> stepped = Done{};
  Document* other = nullptr;
  // Example: the requested document is at stage 2 and two others are at 0. If each step gains one
  // stage, four calls bring the others to 2, in name order, and the fifth refreshes the library
  // and derives the requested one.
  if (document.stage() >= 2 && !library_current_)
    for (auto& [name, candidate] : documents_)
      if (candidate.stage() < 2) {
        other = &candidate;
        break;
      }
  if (document.stage() < 2) {
    stepped = step(document);
  } else if (other) {
    stepped = step(*other);
  } else if (document.stage() < 4) {
    auto refreshed = refresh_library();
    if (!refreshed.ok()) return Error{refreshed.error()};
    stepped = step(document);
  }
  // When nothing was left to derive, no branch ran and `stepped` is still a success, so a surplus
  // call just reports the present stage.
  if (!stepped.ok()) return Error{stepped.error()};
  json::Value out = json::Value::object();
  out.set("revision", document.revision());
  out.set("stage", static_cast<std::uint64_t>(document.stage()));
  return out;
}

std::optional<Document> Workspace::take_document(const std::string& name) {
  forget_preparation();
  // `extract` unlinks the map node without copying the document. The missing part makes the
  // library stale, hence the flag below.
  auto node = documents_.extract(name);
  if (node.empty()) return std::nullopt;
  library_current_ = false;
  return std::move(node.mapped());
}

void Workspace::set_counters_for_testing(std::uint64_t epoch, std::uint64_t revision) {
  forget_preparation();
  epoch_ = epoch;
  library_current_ = false;
  for (auto& [name, document] : documents_) {
    // Works on a copy of the graph and hands it back through `replace_source`, as the document's
    // own graph is not altered in place.
    source::SourceGraph graph = document.graph();
    graph.set_revision_for_testing(revision);
    document.replace_source(std::move(graph));
  }
}

void Workspace::invalidate_dependents(const std::string* except) {
  // Every change to a document or to the set of documents comes through here.
  library_current_ = false;
  for (auto& [name, document] : documents_)
    if (!except || name != *except) document.fall_back_to_parsed();
}

Result<Done> Workspace::raise_epoch() {
  // Refuses at the largest value, as wrapping to 0 would repeat epochs that older versions already
  // carry. Callers raise the epoch before they touch any document, so a refusal leaves the set as
  // it was.
  if (epoch_ == std::numeric_limits<std::uint64_t>::max())
    return Error{"Project revision is exhausted."};
  ++epoch_;
  return Done{};
}

Result<json::Value> Workspace::open(const std::string& name, std::string text,
                                    const std::optional<lexer::Language>& language) {
  // An open name is replaced and its revision is reported as 0 again, so the epoch is what tells
  // the new document from the old one.
  auto raised = raise_epoch();
  if (!raised.ok()) return Error{raised.error()};
  // The text moves on into the document: a file of megabytes is not copied again.
  documents_.insert_or_assign(name,
                              Document::create(std::move(text), language.value_or(lexer::Language::sv)));
  invalidate_dependents(&name);
  json::Value out = json::Value::object();
  out.set("revision", std::uint64_t{0});
  out.set("stage", std::uint64_t{0});
  return out;
}

Result<json::Value> Workspace::close(const std::string& name) {
  auto found = documents_.find(name);
  // Closing a name that isn't open also succeeds. It leaves the epoch alone, but the other
  // documents still fall back.
  if (found != documents_.end()) {
    auto raised = raise_epoch();
    if (!raised.ok()) return Error{raised.error()};
    documents_.erase(found);
  }
  invalidate_dependents(&name);
  json::Value out = json::Value::object();
  out.set("closed", true);
  return out;
}

Result<json::Value> Workspace::project(const std::vector<ProjectSource>& sources) {
  // Duplicates are refused before anything changes. The views borrow from `sources`, which
  // outlives them.
  std::set<std::string_view> names;
  for (const ProjectSource& source : sources)
    if (!names.insert(source.document).second)
      return Error{"Project sources have duplicate identities."};

  // Language and length are compared first, so the full text is compared only when both agree.
  auto same = [this](const ProjectSource& source) {
    auto found = documents_.find(source.document);
    return found != documents_.end() && found->second.language() == source.language &&
           found->second.graph().byte_length() == source.text.size() &&
           found->second.graph().text() == source.text;
  };
  // Since the names are distinct, equal counts and a match for every source prove that both sets
  // are the same. Two open documents and two matching sources leave no room for a third.
  bool unchanged = sources.size() == documents_.size();
  for (std::size_t i = 0; unchanged && i < sources.size(); ++i) unchanged = same(sources[i]);
  if (!unchanged) {
    auto raised = raise_epoch();
    if (!raised.ok()) return Error{raised.error()};
  }

  // Documents not listed are dropped first. Those that match their source are kept with their
  // revision, and the rest are created anew.
  for (auto it = documents_.begin(); it != documents_.end();)
    it = names.count(it->first) ? std::next(it) : documents_.erase(it);
  for (const ProjectSource& source : sources)
    if (!same(source))
      documents_.insert_or_assign(source.document, Document::create(source.text, source.language));
  // Null spares no document, so even an unchanged project makes all of them fall back.
  invalidate_dependents(nullptr);

  json::Value out = json::Value::object();
  out.set("indexed", static_cast<std::uint64_t>(documents_.size()));
  return out;
}

Result<json::Value> Workspace::edit(const RequestAddress& address,
                                    const std::vector<source::Change>& changes) {
  auto found = documents_.find(address.document);
  if (found == documents_.end()) return Error{"Document is not open"};
  // The caller's revision goes along with the changes, and a failed edit returns before the other
  // documents are invalidated. A successful one leaves the epoch as it is.
  auto delta = found->second.edit(address.revision, changes);
  if (!delta.ok()) return Error{delta.error()};
  invalidate_dependents(&address.document);
  return delta.value().to_value();
}

}  // namespace hdl_engine
