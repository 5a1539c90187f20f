// Writing applied transactions and computing undo changes.
#include "engine/transactions/apply.hpp"

#include <utility>

#include "engine/json/write_classes.hpp"

namespace hdl_engine::transactions {

// Writes the outcome of a transaction as JSON and computes the changes that undo it, which travel
// in that same outcome.
json::Value AppliedDocument::to_value() const {
  json::Value out = json::Value::object(3);
  out.set("delta", delta.to_value());
  out.set("document", document);
  out.set("previous_revision", previous_revision);
  return out;
}

json::Value AppliedTransaction::to_value() const {
  json::Value out = json::Value::object(3);
  out.set("documents", json::records_to_value(documents));
  out.set("undo", undo.to_value());
  out.set("version", version.to_value());
  return out;
}

// Expects valid UTF-8. Continuation bytes add nothing, so C3 A9 counts 1 and a four-byte character
// 2.
std::uint64_t utf16_length(std::string_view utf8) {
  std::uint64_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;  // one per lead byte
    if (c >= 0xF0) ++units;           // a surrogate pair
  }
  return units;
}

Result<std::vector<source::Change>> undo_changes(const std::vector<source::Piece>& old_pieces,
                                                 const std::vector<source::Change>& changes) {
  std::string old_text;
  for (const source::Piece& piece : old_pieces) old_text.append(piece.view());
  std::vector<source::Change> undo;
  undo.reserve(changes.size());
  std::uint64_t prev_old = 0, prev_new = 0;
  for (const source::Change& change : changes) {
    // Changes count UTF-16 units, but the old text is cut by bytes.
    auto from = source::SourceGraph::utf16_to_byte(old_pieces, change.from);
    if (!from.ok()) return Error{from.error()};
    auto to = source::SourceGraph::utf16_to_byte(old_pieces, change.to);
    if (!to.ok()) return Error{to.error()};
    source::Change back;
    back.insert = old_text.substr(static_cast<std::size_t>(from.value()),
                                  static_cast<std::size_t>(to.value() - from.value()));
    // Undo positions refer to the new text, so the distance from the previous change's old end is
    // added to its new end. If 2..4 became three units, the new end is 5, and a change at 10 is
    // undone at 10 - 4 + 5 = 11. This needs changes in ascending order.
    back.from = change.from - prev_old + prev_new;
    back.to = back.from + utf16_length(change.insert);
    prev_old = change.to;
    prev_new = back.to;
    undo.push_back(std::move(back));
  }
  return undo;
}

}  // namespace hdl_engine::transactions
