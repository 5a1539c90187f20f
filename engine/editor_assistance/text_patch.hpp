// Replacements applied to a text, the one edit between two texts, and the signal-name test of a declaration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::editor_assistance {

// In order of span start, then span end, keeping the order of equal spans.
void sort_by_span(std::vector<presentation::SourceEdit>& replacements);

// The text with every replacement made, taken in order of span start and then end (stable);
// a replacement that starts inside an earlier one, or a range off the text or inside a
// character, gives the sentence that says so.
Result<std::string> patch(std::string_view text, std::vector<presentation::SourceEdit> replacements);

// One edit turning `before` into `after`: what lies between their common prefix and their
// common suffix, both whole characters and never overlapping.
presentation::SourceEdit diff(std::string_view before, std::string_view after);

// The declaration is a signal whose name has the key of `name`.
bool same_signal_name(lexer::Language language, std::string_view name,
                      const model::Declaration& declaration);

// Whether `offset` lies on the text's character boundaries (its end included).
bool on_boundary(std::string_view text, std::uint64_t offset);

}  // namespace hdl_engine::editor_assistance
