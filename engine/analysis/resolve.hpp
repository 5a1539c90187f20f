// Name resolution of a document's regions, remembered per region between derivations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::analysis {

// What one procedural region read, wrote and could not resolve, with the fingerprint of the
// inputs it was computed from. The fingerprint has two parts: the module's declarations and
// interface, shared by all regions of the module so that it is built and compared once per
// module, and the region's own context and assignments.
struct RegionSemantics {
  // The module part, shared by the entries of the module's regions.
  struct ModuleKey {
    std::string text;
    // The read stamps of the module and of the entity whose declarations it took (0: none),
    // and its interface's span, of a module last found to match `text`: a module with the
    // same nonzero stamps and the same span has the same part, so it need not be compared.
    std::uint64_t stamp = 0;
    std::uint64_t entity_stamp = 0;
    std::optional<source::Span> interface_span;
  };
  std::shared_ptr<ModuleKey> module_key;
  std::string key;
  // The read stamp of the region last found to match `key`: a region with the same nonzero
  // stamp has the same texts, so its part need not be compared again.
  std::uint64_t stamp = 0;
  std::vector<std::string> reads;       // sorted, each once
  std::vector<std::string> writes;      // sorted, each once
  std::vector<std::string> unresolved;  // sorted, each once

  // The whole fingerprint as one text: the module part, "|", the region part.
  std::string fingerprint() const;
};

// Keyed by region id (the region's first token id, which survives edits elsewhere). Owned by
// the document; each resolution replaces it whole, so it holds exactly the procedural
// regions of the last run.
using SemanticCache = std::map<std::uint64_t, RegionSemantics>;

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
