// Contacts: custom placements of a symbol's terminals on its outline.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::contact {

enum class Side : std::uint8_t { left, right, top, bottom };

struct Contact {
  Side side = Side::left;
  // Along the side from its middle, in diagram units (x on top and bottom, y downwards
  // on left and right).
  std::int32_t offset = 0;
  // Imported contacts: the position as proportions of the symbol's width and height.
  std::optional<std::pair<double, double>> anchor;

  friend bool operator==(const Contact&, const Contact&) = default;
  void emit(Sink& out) const;
};

// Keyed by contact identity, as pin marks are.
using Contacts = std::map<std::string, Contact>;

const json::EnumDesc& json_enum(json::Tag<Side>);
const json::RecordDesc& json_record(json::Tag<Contact>);

// The codec of the field "contacts": an object that names each identity once.
struct ContactsCodec {
  using type = Contacts;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

void emit_contacts(Sink& out, const Contacts& contacts);

// The first failing check's message, or nothing.
std::optional<std::string_view> validate(const Contacts& contacts);

// The edit's contacts (a value tree) become the whole set: each replaces the stored
// contact's side, offset and anchor and keeps the stored keys the engine does not know.
json::Value merge(const json::Value* stored, const json::Value& edit);

}  // namespace hdl_engine::presentation::contact
