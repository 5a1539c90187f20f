// The stand-in compaction: edits pass through as prepared.
#include "engine/seams/compaction.hpp"

#include <utility>

namespace hdl_engine::seams {

Result<std::vector<presentation::SourceEdit>> normalize(std::string_view, lexer::Language,
                                                        std::vector<presentation::SourceEdit> edits) {
  return edits;
}

}  // namespace hdl_engine::seams
