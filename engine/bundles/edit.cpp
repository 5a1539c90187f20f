// The bundle edit payload's JSON form.
#include "engine/bundles/edit.hpp"

#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::bundles::edit {
namespace {

using json::Presence;
using SpanCodec = json::Record<source::Span>;

// Describes the edit payload to the generic JSON decoder: the action key selects one of four
// variants, and that variant's field table reads the rest of the same object. Connect and
// disconnect carry the same fields, so one templated table serves both. The lookup methods and the
// two optional readers go through these descriptors, so key names are kept in one place.
template <class L>
struct LinkFields {
  // A link edit names its scope and instance by span and its two bundles by identity. The expected
  // definition may be left out, in which case connecting makes no comparison with the current one.
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &L::scope>("scope", Presence::required),
      json::field<SpanCodec, &L::instance>("instance", Presence::required),
      json::field<json::String, &L::bundle>("bundle", Presence::required),
      json::field<json::String, &L::interface>("interface", Presence::required),
      json::field<json::Optional<json::Record<instances::Definition>>, &L::expected_definition>(
          "expected_definition", Presence::optional),
  };
};

}  // namespace

// The descriptor is a local static, so the returned reference outlives the call. It differs from
// the connect descriptor in its name and in the struct its fields are bound to.
const json::RecordDesc& json_record(json::Tag<Edit::Disconnect>) {
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Disconnect",
                                          LinkFields<Edit::Disconnect>::kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Edit::Connect>) {
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Connect",
                                          LinkFields<Edit::Connect>::kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Edit::Put>) {
  // The bundle is nested under its own key here, unlike a resolved bundle, whose definition is
  // read at its own level. Decoding checks only the shape; the naming and signal rules belong to
  // Definition::validate.
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &Edit::Put::scope>("scope", Presence::required),
      json::field<json::String, &Edit::Put::scope_id>("scope_id", Presence::required),
      json::field<json::Record<Definition>, &Edit::Put::bundle>("bundle", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Put", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Edit::Remove>) {
  // Removal needs only the bundle's identity within the scope, so an object such as {"action":
  // "remove", "scope": ..., "id": "b1"} is enough.
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &Edit::Remove::scope>("scope", Presence::required),
      json::field<json::String, &Edit::Remove::id>("id", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct variant Edit::Remove", kFields};
  return kDesc;
}

// The order of the variants is the order their names are listed in messages.
const json::TaggedDesc& json_tagged(json::Tag<Edit>) {
  static constexpr json::VariantDesc kVariants[] = {
      json::variant<Edit, Edit::Disconnect>("disconnect"),
      json::variant<Edit, Edit::Connect>("connect"),
      json::variant<Edit, Edit::Put>("put"),
      json::variant<Edit, Edit::Remove>("remove"),
  };
  // The tag sits beside the variant's own fields, so no variant may have a field called action.
  static constexpr json::TaggedDesc kDesc{"internally tagged enum Edit", "action", kVariants};
  return kDesc;
}

template <bool Connecting>
int Edit::Link<Connecting>::field_index(std::string_view key) {
  // Inside the template, Link means the current instantiation, so the tag picks the connect or
  // disconnect overload at compile time.
  return json::field_index(json_record(json::Tag<Link>{}), key);
}
// The member template is defined in this source file, so both instantiations are made here for
// other sources to link against. They must come after the definition above.
template struct Edit::Link<false>;
template struct Edit::Link<true>;

int Edit::Put::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Put>{}), key);
}

int Edit::Remove::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Remove>{}), key);
}

// Returns a Result where the field lookups use -1 for a skipped key: an unknown field can be
// passed over, but without a known action there is no variant to read.
Result<std::size_t> Edit::field_index(std::string_view action) {
  return json::variant_index(json_tagged(json::Tag<Edit>{}), action);
}

// The optional codec lets the payload hold no edit at all, so callers must handle an empty
// optional as well as an error.
Result<std::optional<Edit>> Edit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Tagged<Edit>>>(reader);
}

// Uses the same codec as the reader form, so a parsed tree and streamed text follow the same
// rules.
Result<std::optional<Edit>> Edit::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Tagged<Edit>>>(value);
}

}  // namespace hdl_engine::bundles::edit
