// Reconciling state metadata: every state of a complete state-machine view without a record gets
// an empty one, and the document's metadata is compacted.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/known_compact.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation::reconcile {

// Whether some state of a complete state-machine view has no record yet, so that reconciling
// adds one: the views may be the machines alone, without the stored layouts projected.
bool adds_records(const Metadata& metadata, const std::vector<model::Graphic>& views);

// The compacted source edits, or one sentence. `tokens` and `views` are those of `text`, fully
// derived.
Result<std::vector<SourceEdit>> prepare(std::string_view text, std::span<const lexer::Token> tokens,
                                        const std::vector<model::Graphic>& views, bool vhdl);
// The same for a derived document, whose tokens, outline and metadata are read no more;
// `known`, when given, is the document's memo of its last compaction; `recorded` says the
// caller found already that adds_records is false for this metadata and these views.
Result<std::vector<SourceEdit>> prepare(const data::compact::Derived& derived,
                                        const std::vector<model::Graphic>& views, bool vhdl,
                                        data::compact::KnownCompact* known = nullptr,
                                        bool recorded = false);

}  // namespace hdl_engine::presentation::reconcile
