// The editor action payload's JSON form.
#include "engine/editor_assistance/action.hpp"

#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::editor_assistance {

using json::Presence;
using SpanCodec = json::Record<source::Span>;
using VersionCodec = json::Record<transactions::ProjectVersion>;

// Describes the editor action payload to the JSON codecs through constant tables, one per record
// and one for the tagged choice between the variants. The decoding entry points and the key
// lookups below go through these tables, so a field is added or renamed here once. Each table is a
// function-local static, so the returned references stay valid for the whole run.
const json::RecordDesc& json_record(json::Tag<Previous>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &Previous::span>("span", Presence::required),
      json::field<json::String, &Previous::text>("text", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Previous", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Action::Rename>) {
  // The order is that of the struct's members and counts on the wire: the array form is read by
  // position, as in ["rename", expected, offset, name, design, previous]. Moving an entry changes
  // what such an array means.
  static constexpr json::FieldDesc kFields[] = {
      json::field<VersionCodec, &Action::Rename::expected>("expected", Presence::required),
      json::field<json::Usize, &Action::Rename::offset>("offset", Presence::required),
      json::field<json::String, &Action::Rename::name>("name", Presence::required),
      json::field<json::Bool, &Action::Rename::design>("design", Presence::required),
      json::field<json::Optional<json::Record<Previous>>, &Action::Rename::previous>(
          "previous", Presence::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Action::Rename", kFields};
  return kDesc;
}

// All four fields are required, so unlike a rename this variant has no key that a client may leave
// out.
const json::RecordDesc& json_record(json::Tag<Action::Declare>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<VersionCodec, &Action::Declare::expected>("expected", Presence::required),
      json::field<SpanCodec, &Action::Declare::span>("span", Presence::required),
      json::field<json::String, &Action::Declare::name>("name", Presence::required),
      json::field<json::String, &Action::Declare::type_text>("type_text", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Action::Declare", kFields};
  return kDesc;
}

const json::TaggedDesc& json_tagged(json::Tag<Action>) {
  // Kept in the order of the alternatives in Action::value, so "rename" is 0 and "declare" is 1 in
  // both.
  static constexpr json::VariantDesc kVariants[] = {
      json::variant<Action, Action::Rename>("rename"),
      json::variant<Action, Action::Declare>("declare"),
  };
  static constexpr json::TaggedDesc kDesc{"internally tagged enum Action", "kind", kVariants};
  return kDesc;
}

int Previous::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Previous>{}), key);
}

// Takes content already held as a value tree, where the Action entry points can also start from a
// reader.
Result<Previous> Previous::from_content(const json::Value& content) {
  return json::from_content<json::Record<Previous>>(content);
}

int Action::Rename::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Rename>{}), key);
}
int Action::Declare::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Declare>{}), key);
}

// An unknown kind is an error here, whereas an unknown key in the record lookups above is merely
// -1.
Result<std::size_t> Action::field_index(std::string_view kind) {
  return json::variant_index(json_tagged(json::Tag<Action>{}), kind);
}

// The optional wraps the tagged codec, so a null is settled before a "kind" is looked for. A
// malformed action is a failed Result, not an empty optional.
Result<std::optional<Action>> Action::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Tagged<Action>>>(reader);
}

Result<std::optional<Action>> Action::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Tagged<Action>>>(value);
}

}  // namespace hdl_engine::editor_assistance
