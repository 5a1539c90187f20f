// Name resolution of a document's regions, remembered per region between derivations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/model/name_list.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::analysis {

// What one procedural region read, wrote and could not resolve, with the fingerprint of the
// inputs it was computed from. The fingerprint has two parts: the names the module declares
// (its declarations, the entity's, its ports and parameters) and those of them that are never
// reads (parameters, constants, states), shared by all regions of the module so that it is
// built and compared once per module; and the region's own context and assignments.
struct RegionSemantics {
  // The module part, shared by the entries of the module's regions.
  struct ModuleKey {
    std::string text;
    // The read stamps of the module and of the entity whose declarations it took (0: none)
    // of a module last found to match `text`: a module with the same nonzero stamps has the
    // same part, so it need not be compared.
    std::uint64_t stamp = 0;
    std::uint64_t entity_stamp = 0;
    // The names the module saw from packages then: the stamps say nothing of those.
    std::vector<std::string> imported;
    // And its interface instances, which depend on the library.
    std::vector<model::InterfaceInstance> interfaces;
  };
  std::shared_ptr<ModuleKey> module_key;
  std::string key;
  // The read stamp of the region last found to match `key`: a region with the same nonzero
  // stamp has the same texts, so its part need not be compared again.
  std::uint64_t stamp = 0;
  // Shared with the regions they were written back to.
  model::NameList reads;                // sorted, each once
  model::NameList writes;               // sorted, each once
  std::vector<std::string> unresolved;  // sorted, each once

  // The whole fingerprint as one text: the module part, "|", the region part.
  std::string fingerprint() const;
};

struct Resolved;

// The entries of the procedural regions of the last run, each under its region id (the
// region's first token id, which survives edits elsewhere). Owned by the document; each
// resolution replaces it whole. Kept flat in region order, which is the order the next run
// asks in, so that an unchanged document finds every entry at the next place.
class SemanticCache {
 public:
  struct Entry {
    std::uint64_t id = 0;
    RegionSemantics semantics;
  };

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // Replaces the entry of `id`, or adds one.
  void put(std::uint64_t id, RegionSemantics semantics);

 private:
  friend Resolved resolve(model::SyntaxGraph, lexer::Language, SemanticCache&);
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The index of the entry of `id`, trying `hint` first; npos when there is none.
  std::size_t locate(std::uint64_t id, std::size_t hint) const;
  // Drops every entry that a later one of the same id replaces, and indexes the ids.
  void index();

  std::vector<Entry> entries_;  // ids unique
  // Ids with their entry's index, sorted; empty while the entries are in id order.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_id_;
};

struct Resolved {
  model::SyntaxGraph graph;
  std::uint64_t reused = 0;  // regions whose results came from the cache
};

// Gives architectures their entity's declarations, fills every procedural region's reads and
// writes, and reports each name a region uses that its module does not declare as one
// UNRESOLVED_NAME diagnostic per region. Regions whose fingerprint is unchanged since the run
// that left `cache` take their results from it. Never fails.
Resolved resolve(model::SyntaxGraph graph, lexer::Language language, SemanticCache& cache);

// The name an assignment target writes: the key of its first word, or else the trimmed text.
std::string target_name(std::string_view target, lexer::Language language);

}  // namespace hdl_engine::analysis
