// Text helpers of compaction: which bytes a metadata comment takes with it when it goes, the
// line ending written, and source edits cut down to what they change.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/presentation/source_edit.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation::data::compact {

// The byte range to delete with the comment [start, end) of `text`: its whole line when it
// stands alone, the line break before it when it followed an object, the blanks before a line
// comment after code. It undoes what writing markers and references inserts; a begin marker
// that split an indented line leaves the indentation to its object.
source::Span removal(std::string_view text, std::uint64_t start, std::uint64_t end,
                     bool after_object);

// The spaces and tabs before `at` when they start its line, else nothing: what a begin marker
// written at `at` repeats after its line break, so that the object keeps its indentation.
std::string_view indentation(std::string_view text, std::uint64_t at);

// The line ending compaction writes: that of `text`, or of `edited` when `text` has no line
// break; CR LF, CR alone, else LF.
std::string_view line_ending(std::string_view text, std::string_view edited);

// The line ending of the line of `text` that holds `at`: the break that ends it, else (the last
// line) the break before it, else `otherwise`.
std::string_view line_ending_at(std::string_view text, std::uint64_t at, std::string_view otherwise);

// The edits against `text` with the bytes that the replaced text and the new text share at
// their start, then at their end, left out (never splitting a UTF-8 character); an edit that
// is left replacing nothing with nothing goes.
std::vector<SourceEdit> minimise(std::string_view text, std::span<const SourceEdit> edits);

}  // namespace hdl_engine::presentation::data::compact
