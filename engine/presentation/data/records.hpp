// Data records in HDL comments: the scanner that collects them and the writers that put one back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation::data {

// One JSON object: "id", "version", "target", "views" and payload keys carried unchanged.
using MetadataRecord = json::Value;

// How a record is written in the source.
struct RecordForm {
  enum class Kind : std::uint8_t { json, compact };
  // The comment that holds a JSON record: the begin comment of a begin-end block, or a data
  // comment in one of its three forms. A rewrite keeps the form, so that a data comment
  // stays one (a begin header in its place would have no end).
  enum class Comment : std::uint8_t { begin, dashes, slashes, block };

  Kind kind = Kind::json;
  Comment comment = Comment::begin;  // JSON records only
  source::Span span;                 // compact entries only: the entry's right-hand side

  static RecordForm in_json(Comment comment) { return {Kind::json, comment, {}}; }
  static RecordForm in_compact(source::Span right_hand_side) {
    return {Kind::compact, Comment::begin, right_hand_side};
  }
  bool compact() const { return kind == Kind::compact; }

  friend bool operator==(const RecordForm&, const RecordForm&) = default;
};

struct StoredRecord {
  RecordForm form;
  MetadataRecord record;
  // From the start of the comment that holds "@vorlen.data" to the end of the last comment
  // the record used.
  source::Span span;

  friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

// Identity to record, in ascending byte order of the identities.
using RecordTable = std::map<std::string, StoredRecord, std::less<>>;

// Collects the data records of a token list (the tokens of one text, in order), front to
// back; the first failure ends the scan and is the result.
Result<RecordTable> records(std::span<const lexer::Token> tokens);

// Adds one record under its identity: a message when the identity breaks the identity rule
// or the table holds it already.
std::optional<std::string> insert(RecordTable& table, std::string_view identity,
                                  StoredRecord record);

// Compact JSON (keys ascending) with every "*/" written "*\u002f", so that it may stand in
// a block comment.
std::string encode(const json::Value& value);
void append_encoded(std::string& out, const json::Value& value);

// The edit that rewrites one stored record in place with a new value: a compact entry's
// right-hand side, a JSON data comment in its own comment form, a begin comment as a begin
// header of the language.
Result<SourceEdit> replacement(const StoredRecord& stored, const json::Value& value, bool vhdl);

// The edit that removes the record's identity from the "&id=" comment whose token spans
// exactly `span`: the comment rewritten without it, or removed when nothing remains.
Result<SourceEdit> remove_reference(const MetadataRecord& record, source::Span span,
                                    std::span<const lexer::Token> tokens);
inline Result<SourceEdit> remove_reference(const StoredRecord& annotation,
                                           std::span<const lexer::Token> tokens) {
  return remove_reference(annotation.record, annotation.span, tokens);
}

// The edit that adds an identity at the end of the "&id=" comment whose token spans exactly
// `span`, in the comment's own form.
Result<SourceEdit> add_reference(std::string_view identity, source::Span span,
                                 std::span<const lexer::Token> tokens);

// One JSON data record in a comment of its own: "-- @vorlen.data " and the JSON (VHDL), or
// "/* @vorlen.data " JSON " */"; no line break.
std::string data_comment(const json::Value& record, bool vhdl);

}  // namespace hdl_engine::presentation::data
