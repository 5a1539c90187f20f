// Decoding the document, text and revision of a request.
#include "engine/workspace_address.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine {

namespace {

// The other fields are read as any value only so that positions and duplicates count.
struct AddressRecord {
  // Decoded because the field is required, then dropped with the record: only `address` is
  // returned.
  std::string op;
  RequestAddress address;
  // One slot for each index from `other<0>` to `other<15>`. A further `other` field needs a larger
  // array.
  json::Value others[16];
};

// The slot index is a template argument because the two readers are lambdas without captures. Both
// cast `record` to `AddressRecord`, so the descriptor fits no other type.
template <std::size_t I>
constexpr json::FieldDesc other(std::string_view key, json::Presence presence) {
  return json::FieldDesc{
      key, presence,
      [](json::Reader& reader, void* record) {
        return reader.read_value(static_cast<AddressRecord*>(record)->others[I]);
      },
      [](json::NodeContext&, const json::Value& value, void* record) {
        // A request that is already a tree is copied from, as the value belongs to the caller.
        static_cast<AddressRecord*>(record)->others[I] = value;
        return true;
      }};
}

// Ties one member of `address` to its codec for both input forms: `text` reads from the JSON
// reader, `node` from a parsed value. Being defaulted, an absent key leaves the member at its
// initial value.
template <auto Member, class Codec>
constexpr json::FieldDesc address_field(std::string_view key) {
  return json::FieldDesc{
      key, json::Presence::defaulted,
      [](json::Reader& reader, void* record) {
        return Codec::text(reader, static_cast<AddressRecord*>(record)->address.*Member);
      },
      [](json::NodeContext& context, const json::Value& value, void* record) {
        return Codec::node(context, value, static_cast<AddressRecord*>(record)->address.*Member);
      }};
}

const json::RecordDesc& address_record() {
  using json::Presence;
  // The request's 21 fields in their positional order.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &AddressRecord::op>("op", Presence::required),
      address_field<&RequestAddress::document, json::String>("document"),
      address_field<&RequestAddress::text, json::String>("text"),
      other<0>("language", Presence::optional),
      address_field<&RequestAddress::revision, json::U64>("revision"),
      other<1>("changes", Presence::defaulted),
      other<2>("presentation", Presence::optional),
      other<3>("presentations", Presence::optional),
      other<4>("module_presentation", Presence::optional),
      other<5>("regions", Presence::optional),
      other<6>("bundle_presentations", Presence::optional),
      other<7>("block", Presence::optional),
      other<8>("fsm", Presence::optional),
      other<9>("bundle", Presence::optional),
      other<10>("bundle_source", Presence::optional),
      other<11>("instance", Presence::optional),
      other<12>("transaction", Presence::optional),
      other<13>("declaration_type", Presence::optional),
      other<14>("declaration_type_plan", Presence::optional),
      other<15>("editor_action", Presence::optional),
      json::FieldDesc{"sources", Presence::defaulted,
                      [](json::Reader& reader, void*) {
                        // The value must still be read so that the reader moves past it to the
                        // next field. The tree form below has no position to advance and simply
                        // accepts.
                        json::Value ignored;
                        return reader.read_value(ignored);
                      },
                      [](json::NodeContext&, const json::Value&, void*) { return true; }},
  };
  // Static, like the field table it refers to, so the returned reference stays valid after the
  // call.
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

}  // namespace

Result<RequestAddress> RequestAddress::from_json(std::string_view text) {
  json::Reader reader(text);
  AddressRecord record;
  // `finish` runs only after the record was read, so the request must also end properly. Either
  // failure leaves its message in the reader.
  if (!json::read_record(reader, address_record(), &record) || !reader.finish())
    return Error{reader.error()};
  return std::move(record.address);
}

Result<RequestAddress> RequestAddress::from_value(const json::Value& value) {
  // The tree form has no reader, so the error is collected in this context and moved out on
  // failure.
  json::NodeContext context{json::NodePath::tree, {}};
  AddressRecord record;
  if (!json::read_record(context, value, address_record(), &record))
    return Error{std::move(context.error)};
  return std::move(record.address);
}

}  // namespace hdl_engine
