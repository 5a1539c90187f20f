// Bundles in the diagram views of a document: each structure view holds its scope's bundles,
// inherited ones first, and the problems found become diagnostics.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"

namespace hdl_engine::bundles {

inline constexpr std::string_view kBundleMetadata = "BUNDLE_METADATA";
inline constexpr std::string_view kBundleLayout = "BUNDLE_LAYOUT";
inline constexpr std::string_view kBundleMember = "BUNDLE_MEMBER";

// Rewrites every view's bundle list from the document's metadata: emptied, then an
// architecture's views take its entity's interface bundles, then each scope's record its own
// (replacing an inherited bundle of the same id). Nothing when the metadata has a diagnostic.
// The errors, each at its record's own span, in the order found.
std::vector<model::Diagnostic> project(const presentation::Metadata& metadata,
                                       std::span<const model::Module> modules,
                                       std::vector<model::Graphic>& views,
                                       lexer::Language language, std::string_view document);
// The same, reading the metadata of the tokens.
std::vector<model::Diagnostic> project(std::span<const lexer::Token> tokens,
                                       std::span<const model::Module> modules,
                                       std::vector<model::Graphic>& views,
                                       lexer::Language language, std::string_view document);

}  // namespace hdl_engine::bundles
