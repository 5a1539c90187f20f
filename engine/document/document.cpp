// Open documents: edits and staged derivation.
#include "engine/document/document.hpp"

#include <algorithm>
#include <iterator>

#include "engine/analysis/project.hpp"
#include "engine/analysis/block_references.hpp"
#include "engine/analysis/imports.hpp"
#include "engine/analysis/macro_uses.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/bindings/build.hpp"
#include "engine/blocks/project.hpp"
#include "engine/bundles/project.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/fsm/encoding/macros.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/instances/resolve/architecture.hpp"
#include "engine/instances/resolve/resolve.hpp"
#include "engine/instances/resolve/scope.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/carry.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine {

Document Document::create(std::string text, lexer::Language language) {
  return Document(source::SourceGraph::create(std::move(text)), language);
}

namespace {

// Whether some comment may hold metadata: every form of it has one of these two marks. Most
// texts have none, and their list of tokens need not be gathered into one piece to find out.
bool metadata_marks(const lexer::TokenList& tokens) {
  // Run by run, through the comments each shared chunk knows of: only they are read, at their
  // place in this list's text.
  for (const lexer::Run& run : tokens.runs()) {
    const std::vector<std::uint32_t>& comments = run.chunk->comments();
    for (auto it = std::lower_bound(comments.begin(), comments.end(), run.first);
         it != comments.end() && *it < run.last; ++it) {
      const std::string_view text = run.read(*it, tokens.base()).text();
      if (text.find("@vorlen.") != std::string_view::npos ||
          text.find("&id=") != std::string_view::npos)
        return true;
    }
  }
  return false;
}

// Whether two parts are equal. After an edit the units past it stand elsewhere: their spans,
// one line of each definition, tell that before the definitions are compared whole.
bool same_part(const LibraryPart& a, const LibraryPart& b) {
  if (a.definitions.size() != b.definitions.size() ||
      a.architectures.size() != b.architectures.size())
    return false;
  for (std::size_t i = 0; i < a.definitions.size(); ++i)
    if (a.definitions[i].span != b.definitions[i].span) return false;
  for (std::size_t i = 0; i < a.architectures.size(); ++i)
    if (a.architectures[i].span != b.architectures[i].span) return false;
  return a == b;
}

}  // namespace

bool Document::moved_metadata() const {
  if (!metadata_source_ || !metadata_ || !data_records_) return false;
  std::shared_ptr<const presentation::data::compact::OutlineItems> now = outline_items();
  const auto change =
      presentation::data::compact::confined(metadata_source_->tokens, *metadata_source_->outline,
                                            tokens_, parsed_syntax(), *now);
  if (!change) return false;
  // Nothing read in the zone's lines: every annotation and record outside them, moved.
  const auto touches = [&](source::Span span) { return span.start <= change->z1_then && span.end >= change->z0; };
  // A compact entry's form holds where its right-hand side stands.
  const auto move_form = [&](presentation::data::RecordForm& form) {
    if (!form.compact()) return true;
    const auto span = change->moved(form.span);
    if (!span || touches(form.span)) return false;
    form.span = *span;
    return true;
  };
  // Moved in place when no one else holds the read (a failure reads the text again, replacing
  // both the read and the records), else a copy.
  std::optional<presentation::Metadata> copy;
  presentation::Metadata& moved = metadata_.use_count() == 1
                                      ? const_cast<presentation::Metadata&>(*metadata_)
                                      : copy.emplace(*metadata_);
  for (presentation::Annotation& annotation : moved.annotations) {
    if (touches(annotation.target) || touches(annotation.span) || touches(annotation.end) ||
        (annotation.data && touches(*annotation.data)))
      return false;
    const auto span = change->moved(annotation.span);
    const auto end = change->moved(annotation.end);
    const auto target = change->moved(annotation.target);
    if (!span || !end || !target || !move_form(annotation.form)) return false;
    annotation.span = *span;
    annotation.end = *end;
    annotation.target = *target;
    if (annotation.data) {
      const auto data = change->moved(*annotation.data);
      if (!data) return false;
      annotation.data = *data;
    }
  }
  for (auto& [identity, stored] : *data_records_) {
    const auto span = change->moved(stored.span);
    if (!span || touches(stored.span) || !move_form(stored.form)) return false;
    stored.span = *span;
  }
  if (copy) metadata_ = std::make_shared<presentation::Metadata>(std::move(*copy));
  metadata_source_->tokens = tokens_;
  metadata_source_->outline = std::move(now);
  return true;
}

const presentation::Metadata& Document::metadata() const {
  if (!metadata_ || metadata_parse_ != parses_) {
    static const auto kNone = std::make_shared<const presentation::Metadata>();
    if (!moved_metadata()) {
      // Without a mark there is no data block either.
      data_records_.emplace();
      any_bundles_.reset();
      metadata_ = metadata_marks(tokens_)
                      ? std::make_shared<presentation::Metadata>(
                            presentation::annotations_and_records(
                                tokens_.tokens(), {&parsed_syntax(), language_}, data_records_))
                      : kNone;
      if (metadata_ != kNone && metadata_->diagnostics.empty() && data_records_)
        metadata_source_ = MetadataSource{tokens_, outline_items()};
      else
        metadata_source_.reset();
    }
    metadata_parse_ = parses_;
  }
  return *metadata_;
}

bool Document::any_bundles() const {
  // A read moved to where the edit put it holds the records it held.
  const presentation::Metadata& read = metadata();
  if (!any_bundles_) any_bundles_ = bundles::any_bundles(read);
  return *any_bundles_;
}

const presentation::data::RecordTable* Document::data_records() const {
  metadata();
  return data_records_ ? &*data_records_ : nullptr;
}

const std::vector<lexer::Token>& Document::significant_tokens() const {
  if (!significant_ || significant_parse_ != parses_) {
    significant_ = lexer::significant_tokens(tokens_);
    significant_parse_ = parses_;
  }
  return *significant_;
}

std::shared_ptr<const presentation::data::compact::OutlineItems> Document::outline_items() const {
  using presentation::data::compact::OutlineItems;
  if (!outline_items_ || outline_items_parse_ != parses_) {
    // The units the last parse took over whole from the parse before, and the regions of the
    // same read in units read again, share the earlier items' pieces.
    static const std::vector<syntax::TakenUnit> kNone;
    const bool follows = outline_items_ && outline_items_parse_ + 1 == parses_;
    outline_items_ = std::make_shared<const OutlineItems>(
        outline_items_ ? OutlineItems::of(parsed_syntax(), *outline_items_,
                                          follows ? region_cache_.taken : kNone)
                       : OutlineItems::of(parsed_syntax()));
    outline_items_parse_ = parses_;
  }
  return outline_items_;
}

const presentation::named::Index& Document::named_index(std::uint8_t kinds) const {
  const bool current = named_index_ && named_index_parse_ == parses_;
  if (!current || (named_index_kinds_ & kinds) != kinds) {
    // An index made for more kinds answers for each of them as the full one.
    if (current) kinds |= named_index_kinds_;
    // The units the last parse took over whole are copied from the index of the parse before.
    const bool follows = !current && named_earlier_ && named_earlier_parse_ + 1 == parses_ &&
                         !region_cache_.taken.empty();
    named_index_ = follows ? presentation::named::Index::from_outline(
                                 tokens_, parsed_syntax(), language_, kinds, *named_earlier_,
                                 region_cache_.taken)
                           : presentation::named::Index::from_outline(tokens_, parsed_syntax(),
                                                                      language_, kinds);
    named_earlier_.reset();
    named_index_parse_ = parses_;
    named_index_kinds_ = kinds;
  }
  return *named_index_;
}

void Document::keep_views() {
  if (machines_only_) {
    // The machines alone were the last projection: views_ holds an older one, handed back.
    machines_only_ = false;
    view_memo_.keep(machine_views_);
    machine_views_.clear();
    return;
  }
  if (block_views_) {
    // Metadata was projected onto the block views only: the structure views are as made.
    views_.clear();
    projection_trace_.clear();
    view_memo_.keep(structure_views_);
    block_views_ = false;
    return;
  }
  projection_trace_.restore(views_);
  view_memo_.keep(views_);
}

const SharedPart& Document::library_part() {
  if (library_part_ && part_parse_ == parses_ && part_name_ == name_) return library_part_;
  LibraryPart part = LibraryPart::of(parsed_syntax(), name_, metadata(), language_);
  part.header = fsm::encoding::header_reading(tokens_, language_);
  for (const model::Diagnostic& d : parsed_syntax().diagnostics)
    if (const std::optional<std::string_view> target = model::bound_target(d))
      part.bind_targets.emplace_back(*target);
  if (!library_part_ || !same_part(*library_part_, part))
    library_part_ = std::make_shared<const LibraryPart>(std::move(part));
  part_parse_ = parses_;
  part_name_ = name_;
  return library_part_;
}

const bindings::scopes::EntityList& Document::entity_part() {
  if (entity_part_ && entity_parse_ == parses_ && entity_name_ == name_) return entity_part_;
  // The earlier list is taken over from only while the document keeps its name.
  static const std::vector<bindings::scopes::EntityInterface> kNone;
  if (entity_name_ != name_) entity_stamps_.clear();
  auto part = bindings::scopes::collect_entities(parsed_syntax(), tokens_, language_, name_,
                                                 entity_part_ ? *entity_part_ : kNone,
                                                 entity_stamps_);
  if (!entity_part_ || *entity_part_ != part)
    entity_part_ = std::make_shared<const std::vector<bindings::scopes::EntityInterface>>(
        std::move(part));
  entity_parse_ = parses_;
  entity_name_ = name_;
  return entity_part_;
}

std::shared_ptr<std::vector<instances::Definition>> Document::own_definitions() {
  const model::SyntaxGraph& parsed = parsed_syntax();
  // With bundle records the copies take bundles; a list someone else holds stays as it is.
  if (any_bundles() || !own_ || own_.use_count() != 1 ||
      own_name_ != name_) {
    own_ = std::make_shared<std::vector<instances::Definition>>(
        instances::resolve::own_definitions(parsed, name_, metadata(), language_));
  } else {
    // An interface of the same read is the one copied then, but for where it stands.
    std::vector<instances::Definition>& before = *own_;
    std::vector<instances::Definition> list;
    list.reserve(parsed.modules.size());
    std::size_t next = 0;
    for (const model::Module& module : parsed.modules) {
      if (!module.interface) continue;
      const std::uint64_t stamp = module.stamp.value;
      std::size_t at = next;
      if (stamp != 0 && (at >= own_stamps_.size() || own_stamps_[at] != stamp))
        at = static_cast<std::size_t>(std::find(own_stamps_.begin(), own_stamps_.end(), stamp) -
                                      own_stamps_.begin());
      if (stamp == 0 || at >= own_stamps_.size()) {
        instances::Definition& copy = list.emplace_back(*module.interface);
        copy.document = name_;
        copy.bundles.clear();
        continue;
      }
      own_stamps_[at] = 0;  // taken
      next = at + 1;
      instances::Definition& kept = list.emplace_back(std::move(before[at]));
      kept.span = module.interface->span;
    }
    *own_ = std::move(list);
  }
  own_name_ = name_;
  own_stamps_.clear();
  for (const model::Module& module : parsed.modules)
    if (module.interface) own_stamps_.push_back(module.stamp.value);
  return own_;
}

void Document::set_entities(bindings::scopes::ProjectEntities entities) {
  // Resolution reads them: a new list means the stage from 2 runs again, which the workspace
  // arranges by falling back; the kept outline text does not depend on them.
  entities_ = std::move(entities);
}

void Document::set_library(const Library& library) {
  if (library_ == library) return;
  // The resolved outline was resolved against the library it had, and a new version is made
  // only when the library's content changes.
  snapshot_parts_.drop_outline();
  library_ = library;
}

Result<source::SourceDelta> Document::edit(std::uint64_t base_revision,
                                           const std::vector<source::Change>& changes) {
  auto delta = graph_.apply(base_revision, changes);
  if (delta.ok()) start_over();
  return delta;
}

void Document::replace_source(source::SourceGraph graph) {
  graph_ = std::move(graph);
  start_over();
}

const bindings::Index& Document::bindings() const {
  if (bindings_pending_) {
    bindings_pending_ = false;
    if (pending_project_)
      bindings::build(resolved_, tokens_, language_, name_, *pending_project_, bindings_);
    else
      bindings::build(resolved_, tokens_, language_, name_, *pending_own_, bindings_);
  }
  return bindings_.index();
}

void Document::start_over() {
  stage_ = 0;
  // An index nobody asked for is not built for a text that is gone.
  bindings_pending_ = false;
  keep_views();
  snapshot_parts_.drop();
  // The project's lists hold this document's old definitions: until the next refresh the
  // stages show what a document of the new text shows before any refresh, none.
  library_.reset();
  entities_.reset();
}

void Document::fall_back_to_parsed() {
  if (stage_ < 3) return;
  stage_ = 2;
  keep_views();
  snapshot_parts_.drop_outline();
}

Result<std::uint8_t> Document::derive(std::uint64_t revision) {
  if (revision != graph_.revision()) return Error{"Superseded derivation snapshot"};
  switch (stage_) {
    case 0: {
      // A text of one piece (a document as opened) is shared with the lexer, not copied.
      const std::vector<source::Piece>& pieces = graph_.pieces();
      auto text = pieces.size() == 1 && pieces.front().text
                      ? pieces.front().text
                      : std::make_shared<const std::string>(graph_.text());
      lexer::Lexed lexed = lexer::incremental(text, tokens_, language_, next_token_id_);
      // What was made of the tokens before points into them.
      significant_.reset();
      // The index's entries own their names: a later index may still copy them.
      if (named_index_ && named_index_parse_ == parses_) {
        named_earlier_ = std::move(named_index_);
        named_earlier_parse_ = parses_;
      } else {
        named_earlier_.reset();
      }
      named_index_.reset();
      // Compared only when the earlier list's array is kept for a snapshot to copy from.
      const bool kept = snapshot_parts_.has_earlier || snapshot_parts_.has_tokens;
      const std::size_t same = kept ? lexed.tokens.same_entries(tokens_) : 0;
      const std::size_t tail = kept ? lexed.tokens.same_tail(tokens_, same) : 0;
      const std::uint64_t shift = lexed.tokens.text().size() - tokens_.text().size();
      tokens_ = std::move(lexed.tokens);
      snapshot_parts_.relexed(same, tail, shift);
      lexical_ = lexed.stats;
      lexed_text_ = std::move(text);
      break;
    }
    case 1:
      snapshot_parts_.drop_parsed();
      syntax::parse(tokens_, language_, region_cache_);
      ++parses_;
      break;
    case 2: {
      // The parsed outline stays for the library and for falling back to this stage. Its copy
      // goes into the previous resolved outline, whose regions of the same read are taken
      // over and whose strings and lists mostly have the room for the rest.
      // The instances' resolved views go to the memo, which takes back those it gave out and
      // that are still true: from the third resolution on, as the memo starts at the second.
      instances::ViewsById views;
      // Carried from the parse just before this one, the units it took over whole are known
      // to line up with their older copies.
      const bool follows = carried_parse_ != 0 && carried_parse_ + 1 == parses_;
      syntax::carry_over(parsed_syntax(), resolved_, resolutions_ > 1 ? &views : nullptr,
                         follows ? &region_cache_.taken : nullptr);
      carried_parse_ = parses_;
      instance_memo_.carried(std::move(views));
      // Architectures look for their entity among the own definitions first, and a document
      // derived on its own resolves its instances against them.
      const bool architectures =
          std::any_of(parsed_syntax().modules.begin(), parsed_syntax().modules.end(),
                      [](const model::Module& module) { return module.kind == "architecture"; });
      // Architectures need their entities' copies with the architectures attached, and
      // instances the units' interface bundles; otherwise the parsed interfaces stand for the
      // own definitions as they are.
      const bool copies = architectures || any_bundles();
      // Held by the index, and shared by the architectures that take an interface from it.
      std::shared_ptr<std::vector<instances::Definition>> own;
      if (copies) {
        own = own_definitions();
        instances::architecture::attach(
            *own, instances::resolve::own_architectures(parsed_syntax(), name_));
      }
      // Indexed once for the architectures and the instances.
      instances::resolve::Candidates own_index =
          copies ? instances::resolve::Candidates(
                       std::shared_ptr<const std::vector<instances::Definition>>(std::move(own)),
                       language_)
                 : instances::resolve::Candidates(parsed_syntax(), name_, language_);
      static const instances::resolve::NameIndex kNoNames;
      instances::resolve::Candidates library_index(library_ ? library_->name_index() : kNoNames,
                                                   language_);
      instances::resolve::Candidates& candidates =
          !library_ || library_->empty() ? own_index : library_index;
      if (architectures) instances::resolve::scope(resolved_, own_index, candidates);
      analysis::import_names(resolved_, tokens_, language_, [&](std::string_view package) {
        std::size_t count = 0;
        return candidates.single_match(package, count, true);
      }, clause_places_);
      fsm::encoding::include_headers(
          resolved_, tokens_, language_,
          [&](std::string_view include) -> const std::map<std::string, std::string>* {
            return library_ ? library_->header(include) : nullptr;
          });
      // Uses of macros the unit now reads for certain leave nothing unread.
      analysis::settle_macro_uses(resolved_, tokens_, language_);
      instances::resolve::mark_interface_instances(resolved_, language_, candidates);
      for (model::Module& module : resolved_.modules)
        module.bound_elsewhere = language_ == lexer::Language::sv && library_ &&
                                 library_->bound_elsewhere(module.name, name_);
      analysis::Resolved resolved =
          analysis::resolve(std::move(resolved_), language_, semantic_cache_);
      resolved_ = std::move(resolved.graph);
      // The instances are kept from the second resolution on: the first after opening has
      // nothing to take over and would only pay for copying them.
      instances::resolve::resolve(resolved_, language_, candidates, &scope_memo_,
                                  resolutions_ > 0 ? &instance_memo_ : nullptr);
      analysis::settle_block_references(resolved_, tokens_, language_);
      snapshot_parts_.drop_outline();
      reused_semantics_ = resolved.reused;
      ++resolutions_;
      // The project's entities when the workspace gave some, else this document's own.
      if (!bindings_wanted_) {
        // Nothing of the index before carries over, nor the assistance read from it.
        bindings_.forget();
        assistance_.reset();
        bindings_pending_ = false;
      } else if (entities_ && !bindings::scopes::Entities(*entities_).empty()) {
        pending_project_ = entities_;
        pending_own_.reset();
        bindings_pending_ = true;
      } else {
        // The same list the project would be given, kept while the parse stays.
        pending_project_.reset();
        pending_own_ = entity_part();
        bindings_pending_ = true;
      }
      break;
    }
    case 3: {
      // Only appends to the resolved outline's diagnostics, so the text kept of its earlier
      // diagnostics and of its modules stays true.
      std::vector<model::Diagnostic> found;
      // One read of the metadata serves the machines' interrupts, the blocks, the bundles and
      // the stored layouts.
      const presentation::Metadata& read = metadata();
      const fsm::interrupts::Records interrupts(read.annotations);
      // The machines derived alone at this resolution are taken over.
      if (machines_only_) keep_views();
      views_ = analysis::project(resolved_, language_, tokens_, found, view_memo_, &interrupts);
      // The memo takes back only the list it made: with blocks that list stays aside and
      // the block-projected one is shown.
      blocks::Projection blocked =
          blocks::project(resolved_, tokens_, read.annotations, views_);
      block_views_ = blocked.blocks;
      if (block_views_) {
        structure_views_ = std::move(views_);
        views_ = std::move(blocked.views);
      }
      // Bundles of the final views, block views included.
      std::vector<model::Diagnostic> bundled =
          bundles::project(read, resolved_.modules, views_, language_, name_);
      // Stored layouts once over all views: per module, each module's projection would warn
      // about the records of the others.
      projection_trace_.clear();
      std::vector<model::Diagnostic> projected =
          presentation::project(read, views_, block_views_ ? nullptr : &projection_trace_);
      // The index reads the resolution's errors: one built later must not see these.
      for (const std::vector<model::Diagnostic>* list :
           {&found, &blocked.warnings, &bundled, &projected})
        for (const model::Diagnostic& d : *list)
          if (d.severity == "error") bindings();
      for (std::vector<model::Diagnostic>* list :
           {&found, &blocked.warnings, &bundled, &projected})
        resolved_.diagnostics.insert(resolved_.diagnostics.end(),
                                     std::make_move_iterator(list->begin()),
                                     std::make_move_iterator(list->end()));
      break;
    }
    default:
      return stage_;
  }
  return ++stage_;
}

Result<std::uint8_t> Document::finish() {
  while (stage_ < 4) {
    auto step = derive(graph_.revision());
    if (!step.ok()) return step;
  }
  return stage_;
}

Result<const std::vector<model::Graphic>*> Document::machine_views() {
  while (stage_ < 3) {
    auto step = derive(graph_.revision());
    if (!step.ok()) return Error{step.error()};
  }
  if (stage_ == 3 && !machines_only_) {
    // A memo of structure views would lose them, and a text whose metadata does not read
    // cleanly is refused on its diagnostics: then the views are derived whole. The machines
    // read their interrupt records as the views' step gives them.
    const presentation::Metadata& read = metadata();
    if (read.diagnostics.empty() && !view_memo_.holds_structure()) {
      // The warnings are the memo's: the views' step shows them with the machines it takes over.
      std::vector<model::Diagnostic> warnings;
      const fsm::interrupts::Records interrupts(read.annotations);
      machine_views_ = analysis::project_machines_only(resolved_, language_, tokens_, warnings,
                                                       view_memo_, &interrupts);
      machines_only_ = true;
    }
  }
  if (machines_only_) return &machine_views_;
  auto finished = finish();
  if (!finished.ok()) return Error{finished.error()};
  return &views_;
}

}  // namespace hdl_engine
