// The bundle layout edit payload's JSON form.
#include "engine/bundles/layout.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::bundles::layout {
namespace {

using EditList = json::Optional<json::List<json::Record<LayoutEdit>>>;

}  // namespace

// The descriptor is a static constant, so the returned reference stays valid for the whole run.
const json::RecordDesc& json_record(json::Tag<LayoutEdit>) {
  using json::Presence;
  using SpanCodec = json::Record<source::Span>;
  // The order is part of the format, as the array form lists its values in this order. The two
  // defaulted fields must stay last, since only trailing elements can be left off.
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &LayoutEdit::scope>("scope", Presence::required),
      json::field<json::String, &LayoutEdit::scope_id>("scope_id", Presence::required),
      json::field<json::String, &LayoutEdit::graphic>("graphic", Presence::required),
      json::field<SpanCodec, &LayoutEdit::graphic_span>("graphic_span", Presence::required),
      json::field<json::String, &LayoutEdit::bundle>("bundle", Presence::required),
      json::field<json::Record<presentation::Presentation>, &LayoutEdit::presentation>(
          "presentation", Presence::defaulted),
      json::field<json::List<json::String>, &LayoutEdit::clear>("clear", Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct LayoutEdit", kFields};
  return kDesc;
}

// Looks the key up in the same table, so a field added there needs no change here.
int LayoutEdit::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<LayoutEdit>{}), key);
}

// This and the value form below use the one EditList codec, so a reader and a parsed value follow
// the same rules for null and defaulted fields.
Result<std::optional<std::vector<LayoutEdit>>> LayoutEdit::optional_list_from_json(
    json::Reader& reader) {
  return json::from_json<EditList>(reader);
}

Result<std::optional<std::vector<LayoutEdit>>> LayoutEdit::optional_list_from_value(
    const json::Value& value) {
  return json::from_value<EditList>(value);
}

}  // namespace hdl_engine::bundles::layout
