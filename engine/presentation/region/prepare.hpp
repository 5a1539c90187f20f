// Region names and annotation forms written into region metadata records.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/region/edit.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation::region {

struct Prepared {
  std::vector<SourceEdit> edits;  // compacted, against the given text
  // The record identity of each region edit, in request order, as the compacted text holds it.
  std::vector<std::string> identities;
};

// The source edits that store each region's name and annotation form, or one sentence.
// `tokens` and `views` are those of `text`, fully derived.
Result<Prepared> prepare(std::string_view text, std::span<const lexer::Token> tokens,
                         const std::vector<model::Graphic>& views, bool vhdl,
                         std::span<const Edit> edits);

}  // namespace hdl_engine::presentation::region
