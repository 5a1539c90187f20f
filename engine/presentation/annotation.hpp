// The metadata reader: begin-end blocks and named references of a document, tied to its HDL.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

namespace named {
class Index;
}

// One metadata record attached to HDL. The first three fields are laid out as a stored
// record's, so that the record writers can rewrite it in place.
struct Annotation {
  // Of the data record holding the identity when there is one, else JSON in a begin comment.
  data::RecordForm form;
  data::MetadataRecord record;
  source::Span span;    // the begin comment, or the "&id=" comment of a reference
  source::Span end;     // the end comment; a reference's own comment
  source::Span target;  // the HDL the record belongs to
  bool named = false;
  // The data record holding the identity, when one does: a JSON record is rewritten there,
  // in its own comment, not in place of the comment that refers to it.
  std::optional<source::Span> data;

  friend bool operator==(const Annotation&, const Annotation&) = default;

  // The record's "id" when it is a string, else the empty text.
  std::string_view identity() const;
  // The record's "target" when it is a string, else nothing.
  std::optional<std::string_view> target_kind() const;
};

// What one read gives: the annotations in the order they were completed (a reference when
// read, a block at its end), and the diagnostics of every record left out.
struct Metadata {
  std::vector<Annotation> annotations;
  std::vector<model::Diagnostic> diagnostics;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Spans of named references found by an earlier read, by identity.
using KnownBindings = std::map<std::string, source::Span, std::less<>>;

// The records a preparation wrote into begin comments, by the JSON text the comment holds: a
// read of the text those edits made takes each from here rather than parsing its text back.
struct WrittenHeaderHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using WrittenHeaders =
    std::unordered_map<std::string, json::Value, WrittenHeaderHash, std::equal_to<>>;

// The document's own parse, for the named-object index: used when it is in the language the
// references call for, instead of parsing the text again.
struct Outline {
  const model::SyntaxGraph* graph = nullptr;
  lexer::Language language = lexer::Language::sv;
  // The named-object index of these tokens in that language, made already (the graph is then
  // not read).
  const named::Index* index = nullptr;
  // Begin headers written by the edits that made these tokens' text, when known: each is
  // taken out when read, so a later read of the same text parses it.
  WrittenHeaders* headers = nullptr;
};

// Reads the metadata of a document's tokens (in order, tiling its text). Never fails.
Metadata annotations_with_spans(std::span<const lexer::Token> tokens,
                                const KnownBindings* known = nullptr, Outline outline = {});
// The same for tokens whose trailing data records were read already (data::records of the
// same tokens, read without error): they are not read again.
Metadata annotations_with_records(std::span<const lexer::Token> tokens,
                                  const data::RecordTable& records,
                                  const KnownBindings* known = nullptr, Outline outline = {});
// The same, with the trailing data records it read (none when they could not be read).
Metadata annotations_and_records(std::span<const lexer::Token> tokens, Outline outline,
                                 std::optional<data::RecordTable>& records);
// The annotations alone.
std::vector<Annotation> annotations(std::span<const lexer::Token> tokens);

// Appends a DIAGRAM_METADATA warning.
void warning(std::vector<model::Diagnostic>& diagnostics, source::Span span,
             std::string_view message);

// Whether some annotation's record has this "id".
bool identity_in_use(std::span<const Annotation> annotations, std::string_view identity);

}  // namespace hdl_engine::presentation

namespace hdl_engine::presentation::data {

// Rewrites an annotation's record in place: a compact entry's right-hand side, a JSON data
// record in its own comment, or else the begin comment as a begin header.
Result<SourceEdit> replacement(const Annotation& annotation, const json::Value& value, bool vhdl);

}  // namespace hdl_engine::presentation::data
