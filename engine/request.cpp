// The engine request and its decoding.
#include "engine/request.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine {

// Ties each JSON key of a request to a member of Request and states whether the key may be
// missing. Both decoders below name the same record type, so JSON text and ready values follow one
// table.
const json::RecordDesc& json_record(json::Tag<Request>) {
  using json::Presence;
  // Only op must be present. The defaulted entries fill plain vectors, which cannot tell a missing
  // key from an empty list; the optional ones fill std::optional members, which can.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::op>("op", Presence::required),
      json::field<json::Optional<json::Enum<lexer::Language>>, &Request::language>(
          "language", Presence::optional),
      json::field<json::List<json::Record<source::Change>>, &Request::changes>(
          "changes", Presence::defaulted),
      json::field<json::List<json::Record<ProjectSource>>, &Request::sources>(
          "sources", Presence::defaulted),
      json::field<json::Optional<json::Record<transactions::Transaction>>, &Request::transaction>(
          "transaction", Presence::optional),
      json::field<json::Optional<json::Record<declarations::project::TypeRequest>>,
                  &Request::declaration_type_plan>("declaration_type_plan", Presence::optional),
      json::field<json::Optional<json::String>, &Request::bundle_source>("bundle_source",
                                                                        Presence::optional),
  };
  // Static because the returned reference must stay valid after the call.
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

Result<Request> Request::from_json(std::string_view text) {
  return json::from_text<json::Record<Request>>(text);
}

Result<Request> Request::from_value(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}

}  // namespace hdl_engine
