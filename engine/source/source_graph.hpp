// The source store: a document's text as shared immutable pieces under a revision, changed by UTF-16 edits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::source {

// One edit against the base revision; offsets count UTF-16 code units of the base text.
struct Change {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string insert;

  friend bool operator==(const Change&, const Change&) = default;

  // JSON: {"from": n, "to": n, "insert": text} or [from, to, insert].
  static int field_index(std::string_view key);  // -1: not a field
  static Result<std::vector<Change>> list_from_json(json::Reader& reader);
  static Result<std::vector<Change>> list_from_value(const json::Value& value);
  // {"from": n, "insert": text, "to": n}
  json::Value to_value() const;
};

const json::RecordDesc& json_record(json::Tag<Change>);

// An immutable run of the text. Copies share the text through a thread-safe reference count.
// Every piece boundary lies on a character boundary, so each text is valid UTF-8 by itself.
struct Piece {
  std::uint64_t id = 0;
  std::shared_ptr<const std::string> text;
  // Derived from the text by the constructors, so offset conversion can skip whole pieces
  // without touching their texts.
  std::uint64_t utf16_length = 0;
  std::uint64_t byte_length = 0;

  Piece() = default;
  Piece(std::uint64_t piece_id, std::shared_ptr<const std::string> piece_text);
  // Makes a fresh copy of the text.
  Piece(std::uint64_t piece_id, std::string_view piece_text);

  std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }

  // [{"id": n, "text": ...}, ...] in list order, each with a copy of its text.
  static json::Value list_to_value(const std::vector<Piece>& pieces);
};

// What one apply did. A piece cut down to a prefix keeps its id and is listed in neither list.
struct SourceDelta {
  std::uint64_t revision = 0;
  std::uint64_t pieces = 0;
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> inserted;  // in the order of the new piece list
  std::vector<std::uint64_t> removed;   // in the order of the old piece list

  friend bool operator==(const SourceDelta&, const SourceDelta&) = default;

  json::Value to_value() const;
};

// A document's text. Only apply changes it; a copy shares every piece text with the original.
class SourceGraph {
 public:
  // The graph of an empty text.
  SourceGraph();

  // One piece with id 1 holding the whole text (also when empty), revision 0, next piece id 2.
  static SourceGraph create(std::string text);

  std::uint64_t revision() const { return revision_; }
  std::uint64_t next_piece_id() const { return next_piece_id_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  std::uint64_t byte_length() const { return bytes_; }
  std::string text() const;

  // Appends a copy of a non-empty text under the next piece id; an empty text consumes no id.
  // The list need not be this graph's own.
  void push_piece(std::vector<Piece>& list, std::string_view text);

  // The UTF-8 byte offset of a UTF-16 offset into the concatenated pieces.
  static Result<std::uint64_t> utf16_to_byte(const std::vector<Piece>& pieces, std::uint64_t offset);

  // Applies changes made against base_revision; on error the graph is unchanged.
  Result<SourceDelta> apply(std::uint64_t base_revision, const std::vector<Change>& changes);

  // Tests only: a revision near the counter's limit without that many edits.
  void set_revision_for_testing(std::uint64_t revision) { revision_ = revision; }

 private:
  std::vector<Piece> pieces_;
  std::uint64_t revision_ = 0;
  std::uint64_t next_piece_id_ = 2;
  std::uint64_t bytes_ = 0;
};

}  // namespace hdl_engine::source
