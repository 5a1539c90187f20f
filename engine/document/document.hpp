// One open document: its language, its text under revisions and what each derivation stage made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/analysis/imports.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/bindings/build.hpp"
#include "engine/bindings/index.hpp"
#include "engine/editor_assistance/assistance.hpp"
#include "engine/editor_assistance/suggestions.hpp"
#include "engine/bindings/scopes.hpp"
#include "engine/instances/definition.hpp"
#include "engine/instances/resolve/resolve.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/known_compact.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/document/project_library.hpp"
#include "engine/text/result.hpp"
#include "engine/document/snapshot_parts.hpp"
#include "engine/source/source_graph.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine {

struct Snapshot;

class Document {
 public:
  // A document at revision 0 and stage 0, with nothing derived yet.
  static Document create(std::string text, lexer::Language language);

  lexer::Language language() const { return language_; }
  const source::SourceGraph& graph() const { return graph_; }
  std::uint64_t revision() const { return graph_.revision(); }
  // 0 nothing derived, 1 lexed, 2 parsed, 3 resolved, 4 views current.
  std::uint8_t stage() const { return stage_; }
  const std::string& name() const { return name_; }

  // Slots of the derivation; those above the current stage hold an older revision's work.
  const lexer::TokenList& tokens() const { return tokens_; }
  const lexer::LexStats& lexical() const { return lexical_; }
  const model::SyntaxGraph& parsed_syntax() const { return region_cache_.graph; }
  const model::SyntaxGraph& resolved_syntax() const { return resolved_; }
  std::uint64_t reused_semantics() const { return reused_semantics_; }
  const std::vector<model::Graphic>& views() const { return views_; }
  // The diagram metadata of the parsed tokens (stage 2 or more), read once per parse: the
  // library's module symbols, the projection onto views and the markers share it.
  const presentation::Metadata& metadata() const;
  // Whether some record of that read holds bundles (bundles::any_bundles), once per read.
  bool any_bundles() const;
  // The trailing data records read with that metadata; none when they could not be read.
  const presentation::data::RecordTable* data_records() const;
  // The significant tokens of the parsed tokens, and the named-object index of their outline
  // made for at least the kinds asked for (stage 2 or more): made when first asked for and
  // kept until the next lexing, for the preparations that compare edited copies with this
  // text and move the index onto them.
  const std::vector<lexer::Token>& significant_tokens() const;
  const presentation::named::Index& named_index(
      std::uint8_t kinds = presentation::named::kind_bits::all) const;
  // The items of the parsed outline that moved readings compare (stage 2 or more), made once
  // per parse.
  std::shared_ptr<const presentation::data::compact::OutlineItems> outline_items() const;
  // The library version this document was last derived against, if any.
  const Library& library() const { return library_; }
  // The binding index of the last resolution (current from stage 3), built when first asked
  // for: preparations never read it.
  const bindings::Index& bindings() const;
  // Resolution builds the binding index unless a caller that reads nothing of it (a check of
  // a text's views and diagnostics) turns that off; from the next resolution on the index is
  // then empty.
  void build_bindings(bool wanted) { bindings_wanted_ = wanted; }
  // The project's entity interfaces as the workspace gave them; none for a document on its own.
  const bindings::scopes::ProjectEntities& entities() const { return entities_; }
  // The entity interfaces this document gives the project, read from its parsed outline
  // (stage 2 or more) under its name; kept until the next parse or another name.
  const bindings::scopes::EntityList& entity_part();
  // What this document gives the project library, read from its parsed outline (stage 2 or
  // more) under its name. Kept until the next parse or another name; a part equal to the
  // one it replaces is that one, so that the library stays as it was.
  const SharedPart& library_part();

  // Applies changes made against base_revision. On success derivation starts over at
  // stage 0 with the views dropped; the other slots stay for reuse. On failure the
  // document is untouched and the store's sentence returned.
  Result<source::SourceDelta> edit(std::uint64_t base_revision,
                                   const std::vector<source::Change>& changes);
  // Takes a source already changed elsewhere (a transaction's copy), as edit would.
  void replace_source(source::SourceGraph graph);

  // One derivation step at the given revision: the new stage, or "Superseded derivation
  // snapshot" with nothing changed when the document has moved on. At stage 4 nothing runs.
  Result<std::uint8_t> derive(std::uint64_t revision);
  // Steps until stage 4.
  Result<std::uint8_t> finish();
  // The views a reconciliation of state metadata reads, current at this revision: the states,
  // titles and completeness of its state-machine views are those a finished derivation shows.
  // A text whose views were not projected since it was opened, and whose metadata reads
  // without diagnostics, derives the machines alone and stays at stage 3: nothing else of the
  // views is read then (no stored layout is projected onto them), and the structure views,
  // with the machines' actions, are made when a later request asks for them. Otherwise the
  // derivation finishes.
  Result<const std::vector<model::Graphic>*> machine_views();

  // Another document changed: resolution and views run again against the new library.
  void fall_back_to_parsed();
  void set_name(std::string name) { name_ = std::move(name); }
  void set_library(const Library& library);
  void set_entities(bindings::scopes::ProjectEntities entities);

  // The memo of the last compaction of this document's own text, which preparations keep.
  presentation::data::compact::KnownCompact& known_compact() { return known_compact_; }

  // What the current stage shows; borrows the document's lists, and the text of parts that an
  // earlier snapshot of the same state wrote (writing it may keep more of them).
  Snapshot snapshot() const;

 private:
  Document(source::SourceGraph graph, lexer::Language language)
      : language_(language), graph_(std::move(graph)) {}

  // Hands the views to the memo as derivation made them.
  void keep_views();
  // A new text: derivation starts over at stage 0, and nothing of the project's lists, which
  // were built from the old text, stays.
  void start_over();

  std::string name_;
  presentation::data::compact::KnownCompact known_compact_;
  lexer::Language language_;
  source::SourceGraph graph_;
  std::uint8_t stage_ = 0;

  std::shared_ptr<const std::string> lexed_text_;
  lexer::TokenList tokens_;
  // The last parse's graph, with its units and regions by id, taken over when their text is
  // unchanged.
  syntax::RegionCache region_cache_;
  lexer::LexStats lexical_;
  std::uint64_t next_token_id_ = 1;
  model::SyntaxGraph resolved_;
  // Name-resolution results of the last run by region id, taken over while unchanged.
  analysis::SemanticCache semantic_cache_;
  // The units' scope sets for their instances, taken over while a unit's names stay.
  instances::resolve::ScopeMemo scope_memo_;
  // The instances' resolutions, taken over while an instance and what it reads stay.
  instances::resolve::InstanceMemo instance_memo_;
  // Where the text lexed last holds the words of import and use clauses.
  analysis::ClausePlaces clause_places_;
  std::uint64_t reused_semantics_ = 0;
  std::vector<model::Graphic> views_;
  // The state-machine views of the current resolution derived alone (machine_views), while
  // `machines_only_`; the memo takes them back as it takes views_.
  std::vector<model::Graphic> machine_views_;
  bool machines_only_ = false;
  // With some block: the structure projection's own views, kept for the memo while views_
  // holds them with block views.
  std::vector<model::Graphic> structure_views_;
  bool block_views_ = false;
  // The views of the last projection, handed back on an edit, and what each was built from.
  analysis::ViewMemo view_memo_;
  // What the projection of metadata wrote over in views_: undone before the memo takes them.
  presentation::ProjectionTrace projection_trace_;
  // The metadata read and the parse it was read from.
  mutable std::shared_ptr<const presentation::Metadata> metadata_;
  mutable std::optional<presentation::data::RecordTable> data_records_;
  mutable std::uint64_t metadata_parse_ = 0;
  mutable std::optional<bool> any_bundles_;
  // What that read was made from, kept while it found no fault: a text changed only on the
  // lines of one region without metadata reads the same, moved.
  struct MetadataSource {
    lexer::TokenList tokens;
    std::shared_ptr<const presentation::data::compact::OutlineItems> outline;
  };
  mutable std::optional<MetadataSource> metadata_source_;
  // The significant tokens and named-object index, with the parse each was made from (0: none).
  mutable std::optional<std::vector<lexer::Token>> significant_;
  mutable std::optional<presentation::named::Index> named_index_;
  mutable std::uint64_t significant_parse_ = 0;
  mutable std::uint64_t named_index_parse_ = 0;
  mutable std::uint8_t named_index_kinds_ = 0;
  // The index of the parse before, its borrowed text gone: read for its entries alone.
  mutable std::optional<presentation::named::Index> named_earlier_;
  mutable std::uint64_t named_earlier_parse_ = 0;
  mutable std::shared_ptr<const presentation::data::compact::OutlineItems> outline_items_;
  mutable std::uint64_t outline_items_parse_ = 0;
  // The last read moved onto the current tokens, when it reads the same.
  bool moved_metadata() const;
  Library library_;
  // Parse steps so far: with the name, what library_part_ was read from.
  std::uint64_t parses_ = 0;
  std::uint64_t part_parse_ = 0;
  std::string part_name_;
  SharedPart library_part_;
  // The binding index of the last resolution, with what its modules' parts were built from.
  mutable bindings::IndexMemo bindings_;
  bool bindings_wanted_ = true;
  // Set by a resolution whose index is not built yet, with the entity interfaces it reads:
  // the project's, or else this document's own.
  mutable bool bindings_pending_ = false;
  bindings::scopes::ProjectEntities pending_project_;
  bindings::scopes::EntityList pending_own_;
  // Resolutions so far, and the editor assistance of the latest one with how many of its
  // diagnostics it read: the views' step appends diagnostics that mostly give no issue.
  std::uint64_t resolutions_ = 0;
  // The parse the resolved outline was last carried from (0: none yet).
  std::uint64_t carried_parse_ = 0;
  mutable std::shared_ptr<const editor_assistance::Assistance> assistance_;
  mutable std::uint64_t assistance_resolution_ = 0;
  mutable std::size_t assistance_diagnostics_ = 0;
  // The name corrections of the latest assistance per scope, for the next one.
  mutable editor_assistance::SuggestionMemo suggestions_;
  bindings::scopes::ProjectEntities entities_;
  std::uint64_t entity_parse_ = 0;
  std::string entity_name_;
  bindings::scopes::EntityList entity_part_;
  std::vector<std::uint64_t> entity_stamps_;  // the read stamps of entity_part_'s units
  // The interfaces of the own units as the architectures and instances resolve against them,
  // with the read stamps of their units, taken over from while no one else holds them.
  std::shared_ptr<std::vector<instances::Definition>> own_;
  std::vector<std::uint64_t> own_stamps_;
  std::string own_name_;
  std::shared_ptr<std::vector<instances::Definition>> own_definitions();
  // Written snapshot parts of the current state; emptied wherever that state changes.
  mutable SnapshotParts snapshot_parts_;
};

}  // namespace hdl_engine
