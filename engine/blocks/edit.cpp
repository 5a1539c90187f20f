// The block edit payload's JSON form.
#include "engine/blocks/edit.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::blocks::edit {

using json::Presence;
using SpanCodec = json::Record<source::Span>;

// Describes the JSON shape of a block edit as constant tables and hands them to the shared JSON
// code. Each edit kind has a record table of its fields, and json_tagged joins the four under the
// "action" tag. The field_index methods look names up in these same tables, and the two
// optional_from functions decode through the tagged codec, so a field or action is added in its
// table. The tables are static, which keeps the returned references valid after the call.
const json::RecordDesc& json_record(json::Tag<Edit::Create>) {
  // The order matters as well as the names, because the array form lists values by position: id,
  // name, span, parent.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::Create::id>("id", Presence::required),
      json::field<json::String, &Edit::Create::name>("name", Presence::required),
      json::field<SpanCodec, &Edit::Create::span>("span", Presence::required),
      json::field<json::Optional<json::String>, &Edit::Create::parent>("parent", Presence::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Create", kFields};
  return kDesc;
}

// Takes a list of spans where the other edits take a single one, and the list order is the order
// of the blocks to group.
const json::RecordDesc& json_record(json::Tag<Edit::Regroup>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::Regroup::id>("id", Presence::required),
      json::field<json::String, &Edit::Regroup::name>("name", Presence::required),
      json::field<json::List<SpanCodec>, &Edit::Regroup::spans>("spans", Presence::required),
      json::field<json::Optional<json::String>, &Edit::Regroup::parent>("parent",
                                                                        Presence::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Regroup", kFields};
  return kDesc;
}

// There is no parent field here, so a rename cannot also ask for a move.
const json::RecordDesc& json_record(json::Tag<Edit::Rename>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::Rename::id>("id", Presence::required),
      json::field<json::String, &Edit::Rename::name>("name", Presence::required),
      json::field<SpanCodec, &Edit::Rename::span>("span", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Rename", kFields};
  return kDesc;
}

// The id and span are enough to name the block to dissolve, so no name is asked for.
const json::RecordDesc& json_record(json::Tag<Edit::Ungroup>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::Ungroup::id>("id", Presence::required),
      json::field<SpanCodec, &Edit::Ungroup::span>("span", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Ungroup", kFields};
  return kDesc;
}

const json::TaggedDesc& json_tagged(json::Tag<Edit>) {
  // Listed in the same order as the alternatives of Edit::value; keep the two in step when adding
  // an action.
  static constexpr json::VariantDesc kVariants[] = {
      json::variant<Edit, Edit::Create>("create"),
      json::variant<Edit, Edit::Regroup>("regroup"),
      json::variant<Edit, Edit::Rename>("rename"),
      json::variant<Edit, Edit::Ungroup>("ungroup"),
  };
  static constexpr json::TaggedDesc kDesc{"internally tagged enum Edit", "action", kVariants};
  return kDesc;
}

// Gives the key's position in the record's table, so "name" is 1 here.
int Edit::Create::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Create>{}), key);
}
int Edit::Regroup::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Regroup>{}), key);
}
int Edit::Rename::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Rename>{}), key);
}
int Edit::Ungroup::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Ungroup>{}), key);
}

// An unknown action is an error, unlike an unknown field key, which gives -1 and is skipped:
// without the action there is no variant to decode into.
Result<std::size_t> Edit::field_index(std::string_view action) {
  return json::variant_index(json_tagged(json::Tag<Edit>{}), action);
}

// Optional wraps the tagged codec, so null is handled before an action is looked for.
Result<std::optional<Edit>> Edit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Tagged<Edit>>>(reader);
}

// Uses the same codec as optional_from_json but starts from a value already parsed, so both accept
// the same shape.
Result<std::optional<Edit>> Edit::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Tagged<Edit>>>(value);
}

}  // namespace hdl_engine::blocks::edit
