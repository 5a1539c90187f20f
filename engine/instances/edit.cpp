// The instance edit payload's JSON form.
#include "engine/instances/edit.hpp"

#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::instances::edit {

using json::Presence;
using SpanCodec = json::Record<source::Span>;
using DefinitionCodec = json::Optional<json::Record<Definition>>;

// Ties the Edit payload to its JSON form through constant tables instead of handwritten parsing. A
// record table per variant pairs each member with its key, codec and presence, and a tagged table
// picks the variant from the action text. Both decoding entry points go through the tagged codec,
// while the index functions look keys up in the same tables. Nothing here checks what an edit
// means; that is left to the code that prepares it.
const json::RecordDesc& json_record(json::Tag<Edit::Parameter>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &Edit::Parameter::span>("span", Presence::required),
      json::field<json::String, &Edit::Parameter::name>("name", Presence::required),
      json::field<json::Optional<json::String>, &Edit::Parameter::value>("value",
                                                                        Presence::optional),
      json::field<DefinitionCodec, &Edit::Parameter::expected_definition>("expected_definition",
                                                                          Presence::optional),
  };
  // The description refers to the field array and leaves by reference, so both are static and
  // outlive the call.
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Parameter", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Edit::Connect>) {
  // Keep the rows in the member order of the struct: the array form carries the fields by position
  // after the tag. The value is required here although a parameter's may be missing, since an
  // empty text is itself a valid port connection.
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &Edit::Connect::span>("span", Presence::required),
      json::field<json::String, &Edit::Connect::name>("name", Presence::required),
      json::field<json::String, &Edit::Connect::value>("value", Presence::required),
      json::field<DefinitionCodec, &Edit::Connect::expected_definition>("expected_definition",
                                                                        Presence::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Connect", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Edit::Insert>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::Insert::document>("document", Presence::required),
      json::field<json::String, &Edit::Insert::unit>("unit", Presence::required),
      json::field<SpanCodec, &Edit::Insert::scope>("scope", Presence::required),
      json::field<json::Optional<json::String>, &Edit::Insert::block>("block", Presence::optional),
      json::field<json::String, &Edit::Insert::id>("id", Presence::required),
      json::field<json::F64, &Edit::Insert::x>("x", Presence::required),
      json::field<json::F64, &Edit::Insert::y>("y", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Insert", kFields};
  return kDesc;
}

const json::TaggedDesc& json_tagged(json::Tag<Edit>) {
  // The rows follow the order of the alternatives in Edit::value; keep the two in step, because
  // field_index hands out a position taken from this table.
  static constexpr json::VariantDesc kVariants[] = {
      json::variant<Edit, Edit::Parameter>("parameter"),
      json::variant<Edit, Edit::Connect>("connect"),
      json::variant<Edit, Edit::Insert>("insert"),
  };
  static constexpr json::TaggedDesc kDesc{"internally tagged enum Edit", "action", kVariants};
  return kDesc;
}

Result<std::size_t> Edit::field_index(std::string_view action) {
  return json::variant_index(json_tagged(json::Tag<Edit>{}), action);
}

int Edit::binding_field_index(std::string_view key) {
  // Parameter's table can serve Connect as well because both list span, name, value and
  // expected_definition in the same order. A key added to just one of them would break the
  // sharing.
  return json::field_index(json_record(json::Tag<Parameter>{}), key);
}

int Edit::insert_field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Insert>{}), key);
}

Result<std::optional<Edit>> Edit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Tagged<Edit>>>(reader);
}

Result<std::optional<Edit>> Edit::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Tagged<Edit>>>(value);
}

}  // namespace hdl_engine::instances::edit
