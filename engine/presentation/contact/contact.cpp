// Contacts: their JSON form, writers, checks and merge into stored metadata.
#include "engine/presentation/contact/contact.hpp"

#include <cmath>

#include "engine/json/decode.hpp"
#include "engine/presentation/codecs.hpp"
#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/sink.hpp"
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::contact {
namespace {

// Contacts are decoded from JSON text or from a value tree, and both routes go through one record
// description, so a field added there reaches both. Decoding settles the shape only: ranges, the
// number of contacts and the form of each identity are left to validate, which reads the decoded
// map. Emission writes the keys in a fixed order. Merging works on value trees instead of Contact,
// which has no room for stored keys it doesn't know.
constexpr std::string_view kSideNames[] = {"left", "right", "top", "bottom"};

struct ContactsTexts {
  static constexpr std::string_view expecting = "a map of unique structural contact identities";
  static constexpr std::string_view repeated = "An object cannot repeat a structural contact identity.";
};
using Map = codecs::UniqueMap<json::Record<Contact>, ContactsTexts>;

// Both ends count: 0.0 and 1.0 pass, while NaN and the infinities fail.
bool proportion(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

}  // namespace

const json::EnumDesc& json_enum(json::Tag<Side>) {
  static constexpr json::EnumDesc kDesc{kSideNames};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Contact>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Enum<Side>, &Contact::side>("side", P::required),
      json::field<codecs::I32, &Contact::offset>("offset", P::required),
      json::field<json::Optional<json::Point>, &Contact::anchor>("anchor", P::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct Contact", kFields};
  return kDesc;
}

bool ContactsCodec::text(json::Reader& reader, type& out) { return Map::text(reader, out); }

bool ContactsCodec::node(json::NodeContext& context, const json::Value& value, type& out) {
  return Map::node(context, value, out);
}

void Contact::emit(Sink& out) const {
  out.begin_object();
  out.key("side");
  // The enumerator's value is the index, so kSideNames must keep the order of Side: top is 2 and
  // gives "top". Decoding reads the same table.
  out.string(kSideNames[static_cast<std::size_t>(side)]);
  out.key("offset");
  out.i64(offset);
  out.field("anchor", anchor);
  out.end_object();
}

void emit_contacts(Sink& out, const Contacts& contacts) { out.records(contacts); }

std::optional<std::string_view> validate(const Contacts& contacts) {
  if (contacts.size() > 128) return "An object may have at most 128 custom contacts.";
  for (const auto& [identity, c] : contacts) {
    if (!pin::valid_contact_identity(identity))
      return "A contact must use its logical terminal identity and formal name.";
    if (c.offset < -10000 || c.offset > 10000)
      return "Contact offsets must be integers between -10000 and 10000.";
    if (c.anchor && !(proportion(c.anchor->first) && proportion(c.anchor->second)))
      return "Imported contact proportions must be finite values between zero and one.";
  }
  return std::nullopt;
}

json::Value merge(const json::Value* stored, const json::Value& edit) {
  // The same names as in kFields. A field added to the record belongs here too, or its stored
  // value would count as a key the engine does not know.
  static constexpr std::string_view kOwnKeys[] = {"side", "offset", "anchor"};
  return tree_edit::merge_replacing(stored, edit, kOwnKeys);
}

}  // namespace hdl_engine::presentation::contact
