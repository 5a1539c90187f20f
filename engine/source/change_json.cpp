// The JSON forms of changes, deltas and pieces.
#include "engine/json/decode.hpp"
#include "engine/source/change_json.hpp"
#include "engine/source/source_graph.hpp"

namespace hdl_engine::source {

// Maps a text edit's three JSON keys to Change, all required: an insertion at 5 still gives both
// from and to as 5, and a pure deletion still gives an empty insert.
const json::RecordDesc& json_record(json::Tag<Change>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Usize, &Change::from>("from", json::Presence::required),
      json::field<json::Usize, &Change::to>("to", json::Presence::required),
      json::field<json::String, &Change::insert>("insert", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Change", kFields};
  return kDesc;
}

}  // namespace hdl_engine::source
