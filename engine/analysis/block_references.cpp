// References into named generate blocks: warned about, never errors.
#include "engine/analysis/block_references.hpp"

#include <string_view>

#include "engine/lexer/lexer.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_engine::analysis {
namespace {

// Whether `name` labels a block of the range (begin : name, or name : begin) and is read
// as a scope (name.x, name[i].x) somewhere in it.
bool names_a_block(lexer::SignificantRange& range, std::string_view name) {
  bool label = false;
  bool scope = false;
  for (std::size_t i = 0; i + 1 < range.size() && !(label && scope); ++i) {
    if (range[i].text() != name) continue;
    const std::string_view next = range[i + 1].text();
    if (next == "." || next == "[") scope = true;
    if (i + 2 < range.size() && next == ":" && range[i + 2].text() == "begin") label = true;
    if (i >= 2 && range[i - 1].text() == ":" && range[i - 2].text() == "begin") label = true;
  }
  return label && scope;
}

}  // namespace

void settle_block_references(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                             lexer::Language language) {
  if (language != lexer::Language::sv) return;
  const std::string_view prefix = model::texts::unresolved_name;
  for (model::Diagnostic& diagnostic : graph.diagnostics) {
    if (diagnostic.code != model::codes::unresolved_name || diagnostic.severity != "error" ||
        !diagnostic.message.starts_with(prefix))
      continue;
    const std::string_view name = std::string_view(diagnostic.message).substr(prefix.size());
    for (const model::Module& module : graph.modules) {
      if (!(module.span.start <= diagnostic.span.start && diagnostic.span.end <= module.span.end))
        continue;
      lexer::SignificantRange range(tokens, module.span.start, module.span.end);
      if (names_a_block(range, name)) diagnostic.severity = "warning";
      break;
    }
  }
}

}  // namespace hdl_engine::analysis
