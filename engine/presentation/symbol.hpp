// Module symbols: the symbol appearance a unit's own record stores, and its behaviour-model edits.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

// The validated symbol of the unit at exactly this span: nothing when the metadata has a
// diagnostic, when not exactly one module record surrounds the unit, or when the record's
// symbol is unreadable, invalid, or holds neither a behaviour model nor a shape.
std::optional<Presentation> module_symbol(std::span<const lexer::Token> tokens,
                                          source::Span module_span);
std::optional<Presentation> module_symbol(const Metadata& metadata, source::Span module_span);

// The same for many units of one metadata: its module records gathered once.
class ModuleSymbols {
 public:
  explicit ModuleSymbols(const Metadata& metadata);
  std::optional<Presentation> of(source::Span module_span) const;

 private:
  bool diagnostics_ = false;
  // By target span.
  std::vector<const Annotation*> records_;
};

// The source edits that set or clear a unit's behaviour model.
Result<std::vector<SourceEdit>> prepare_module(std::span<const lexer::Token> tokens,
                                               std::span<const model::Module> units, bool vhdl,
                                               const ModulePresentationEdit& edit);

}  // namespace hdl_engine::presentation

namespace hdl_engine::bundles {

// Whether the annotation is a module record around exactly this span.
bool record_targets_span(source::Span span, const presentation::Annotation& annotation);

}  // namespace hdl_engine::bundles
