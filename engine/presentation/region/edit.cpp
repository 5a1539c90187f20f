// The region edit payload's JSON form.
#include "engine/presentation/region/edit.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::presentation::region {
namespace {

using EditList = json::Optional<json::List<json::Record<Edit>>>;

// Looks the name up in the enum's own table and casts the position found to the enumerator, so
// "range" at position 1 becomes AnnotationForm::range. An unknown name returns the lookup's error.
template <class E>
Result<E> from_name(std::string_view name) {
  auto index = json::enum_index(json_enum(json::Tag<E>{}), name);
  if (!index.ok()) return Error{index.error()};
  return static_cast<E>(index.value());
}

}  // namespace

const json::EnumDesc& json_enum(json::Tag<NameSource>) {
  // The order must follow the enumerators of NameSource: from_name casts a position straight to
  // the enum, so swapping these would silently read "user" as ai.
  static constexpr std::string_view kNames[] = {"user", "ai"};
  // Static, because callers receive a reference that outlives the call.
  static constexpr json::EnumDesc kDesc{kNames};
  return kDesc;
}

const json::EnumDesc& json_enum(json::Tag<AnnotationForm>) {
  // Must keep the order of AnnotationForm too: line is 0, range is 1.
  static constexpr std::string_view kNames[] = {"line", "range"};
  static constexpr json::EnumDesc kDesc{kNames};
  return kDesc;
}

Result<NameSource> name_source_from_name(std::string_view name) {
  return from_name<NameSource>(name);
}

Result<AnnotationForm> annotation_form_from_name(std::string_view name) {
  return from_name<AnnotationForm>(name);
}

Result<NameSource> name_source_from_json(json::Reader& reader) {
  return json::from_json<json::Enum<NameSource>>(reader);
}

// The array form is read by position, so reordering kFields changes what such payloads mean. Keys
// are spelled apart from members, which lets the C++ keyword "explicit" name explicit_.
const json::RecordDesc& json_record(json::Tag<Edit>) {
  using json::Presence;
  using Text = json::Optional<json::String>;
  // name_source, clear_name and explicit take defaults when absent but refuse null.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Record<source::Span>, &Edit::span>("span", Presence::required),
      json::field<Text, &Edit::name>("name", Presence::optional),
      json::field<json::Enum<NameSource>, &Edit::name_source>("name_source", Presence::defaulted),
      json::field<json::Optional<json::Enum<AnnotationForm>>, &Edit::annotation>(
          "annotation", Presence::optional),
      json::field<Text, &Edit::expected_name>("expected_name", Presence::optional),
      json::field<json::Bool, &Edit::clear_name>("clear_name", Presence::defaulted),
      json::field<json::Bool, &Edit::explicit_>("explicit", Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Edit", kFields};
  return kDesc;
}

int Edit::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Edit>{}), key);
}

// EditList has the Optional outside the List, which keeps null apart from an empty array.
Result<std::optional<std::vector<Edit>>> Edit::optional_list_from_json(json::Reader& reader) {
  return json::from_json<EditList>(reader);
}

// Decodes through the same EditList as the reader form, so both follow one set of field rules.
Result<std::optional<std::vector<Edit>>> Edit::optional_list_from_value(const json::Value& value) {
  return json::from_value<EditList>(value);
}

}  // namespace hdl_engine::presentation::region
