// The engine's state and entry: open documents by name, the project epoch, and the request switch.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/declarations/project/type_plan.hpp"
#include "engine/declarations/project/type_request.hpp"
#include "engine/document/document.hpp"
#include "engine/editor_assistance/action.hpp"
#include "engine/editor_assistance/plan.hpp"
#include "engine/json/value.hpp"
#include "engine/workspace/request.hpp"
#include "engine/text/result.hpp"
#include "engine/transactions/apply.hpp"
#include "engine/transactions/project_version.hpp"
#include "engine/transactions/transaction.hpp"
#include "engine/workspace/address.hpp"

namespace hdl_engine {

using Done = std::monostate;

class Workspace {
 public:
  // One request text in, one reply text out; never fails.
  std::string dispatch(std::string_view text);

  // The operation switch: the result value, or the operation's sentence.
  Result<json::Value> request(Request request);

  transactions::ProjectVersion project_version() const;
  // All groups or none; answers the new version, the changed documents and the undo.
  Result<transactions::AppliedTransaction> apply_transaction(
      const transactions::Transaction& transaction);
  // Derives every document to stage 2 and gives each the library built from all of them:
  // the same version as before while no document's part of it changed.
  Result<Done> refresh_library();
  // The type change of the signal or port at the request's offset in `document` (its
  // declaration or a resolved reference), as a transaction that edits only the document that
  // declares it. Derives on the way; changes no text.
  Result<declarations::project::TypePlan> prepare_declaration_type(
      const std::string& document, const declarations::project::TypeRequest& request);
  // A rename or a declared signal as per-file edits under the current project version, worked
  // out on private copies of the documents: nothing of this workspace changes, whatever the answer.
  Result<editor_assistance::Plan> prepare_editor_action(const std::string& document,
                                                        const editor_assistance::Action& action) const;
  // Every document but `except` (all when null) at stage 3 or 4 falls back to stage 2.
  void invalidate_dependents(const std::string* except);

  const std::map<std::string, Document>& documents() const { return documents_; }
  // Moves one document out of the workspace, which no longer holds it; none when it is not open.
  std::optional<Document> take_document(const std::string& name);
  // Tests only: the epoch and every open document's revision set outright (the documents
  // start derivation over), so that the counters' limits can be reached.
  void set_counters_for_testing(std::uint64_t epoch, std::uint64_t revision);
  std::uint64_t epoch() const { return epoch_; }

 private:
  Result<json::Value> open(const std::string& name, std::string text,
                           const std::optional<lexer::Language>& language);
  Result<json::Value> close(const std::string& name);
  Result<json::Value> project(const std::vector<ProjectSource>& sources);
  Result<json::Value> edit(const RequestAddress& address, const std::vector<source::Change>& changes);
  // One stage of what the next preparation on the document would derive, for a caller that
  // derives ahead of its preparations in short steps; answers the document's revision and
  // stage, 4 once a preparation has nothing left to derive.
  Result<json::Value> derive_ahead(const RequestAddress& address);
  // The operations on one open document, after the library refresh.
  Result<json::Value> document_request(Request& request, const RequestAddress& address,
                                       Document& document, std::string* reply);
  Result<json::Value> prepare(Request& request, const RequestAddress& address, Document& document);
  Result<Done> raise_epoch();
  // The editor actions' replacements per document, on a private copy; a refusal is the sentence.
  std::optional<std::string> rename_replacements(
      const Document& requested, const std::string& document,
      const editor_assistance::Action::Rename& rename,
      std::map<std::string, std::vector<presentation::SourceEdit>>& out) const;
  std::optional<std::string> declare_replacements(
      const Document& requested, const std::string& document,
      const editor_assistance::Action::Declare& declare,
      std::map<std::string, std::vector<presentation::SourceEdit>>& out) const;
  // The switch behind request and dispatch. With `reply`, an answer that can be written
  // straight to text (a snapshot) is written there as the whole success envelope, and the
  // value returned is then null.
  Result<json::Value> answer(Request request, std::string* reply);
  // Whether the operation prepares edits (changing nothing but how far derivation went).
  static bool is_preparation(std::string_view op);
  // Forgets the last preparation's reply: something it may have read changed.
  void forget_preparation() { last_preparation_.reset(); }

  std::map<std::string, Document> documents_;
  std::uint64_t epoch_ = 0;
  // The last refresh's library, which the next one keeps or assembles anew from.
  std::shared_ptr<ProjectLibrary> library_;
  // The entity interfaces of all documents in name order, and the parts they were joined from.
  bindings::scopes::ProjectEntities entities_;
  // Whether no document or set of documents changed since the last refresh.
  bool library_current_ = false;
  // The last preparation's request text and reply: the same request again at the same
  // revision, with nothing changed in between, answers the same without deriving or
  // preparing again. Forgotten by every request that may change any document or the library.
  struct LastPreparation {
    std::string request;
    std::string document;
    std::uint64_t revision = 0;
    std::uint64_t epoch = 0;
    std::string reply;
  };
  std::optional<LastPreparation> last_preparation_;
};

}  // namespace hdl_engine
