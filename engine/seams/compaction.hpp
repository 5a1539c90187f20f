// Stands in for the compaction of diagram metadata, which edit preparations pass their edits through.
#pragma once

#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/result.hpp"

namespace hdl_engine::seams {

// The edits unchanged, until compaction rewrites the metadata they leave behind.
Result<std::vector<presentation::SourceEdit>> normalize(std::string_view text,
                                                        lexer::Language language,
                                                        std::vector<presentation::SourceEdit> edits);

}  // namespace hdl_engine::seams
