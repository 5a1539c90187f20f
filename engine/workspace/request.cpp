// The engine request and its decoding.
#include "engine/workspace/request.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine {

// Ties the struct to the JSON decoder: each row joins a key to a member and the codec that reads
// it. A member added to Request is not decoded until it has a row here.
const json::RecordDesc& json_record(json::Tag<Request>) {
  using json::Presence;
  // Rows must stay in the order of the struct's members, because the array form goes by position:
  // op is first, language fourth, sources last of the 21. Inserting a row in the middle shifts the
  // place of those after it, so it changes what existing array requests mean. Only op is required;
  // a request with nothing else decodes, and whether its payload is there is left to the code that
  // handles the op.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::op>("op", Presence::required),
      json::field<json::String, &Request::document>("document", Presence::defaulted),
      json::field<json::String, &Request::text>("text", Presence::defaulted),
      json::field<json::Optional<json::Enum<lexer::Language>>, &Request::language>(
          "language", Presence::optional),
      json::field<json::U64, &Request::revision>("revision", Presence::defaulted),
      json::field<json::List<json::Record<source::Change>>, &Request::changes>(
          "changes", Presence::defaulted),
      json::field<json::Optional<json::Record<presentation::PresentationEdit>>,
                  &Request::presentation>("presentation", Presence::optional),
      json::field<json::Optional<json::List<json::Record<presentation::PresentationEdit>>>,
                  &Request::presentations>("presentations", Presence::optional),
      json::field<json::Optional<json::Record<presentation::ModulePresentationEdit>>,
                  &Request::module_presentation>("module_presentation", Presence::optional),
      json::field<json::Optional<json::List<json::Record<presentation::region::Edit>>>,
                  &Request::regions>("regions", Presence::optional),
      json::field<json::Optional<json::List<json::Record<bundles::layout::LayoutEdit>>>,
                  &Request::bundle_presentations>("bundle_presentations", Presence::optional),
      json::field<json::Optional<json::Tagged<blocks::edit::Edit>>, &Request::block>(
          "block", Presence::optional),
      json::field<json::Optional<json::Record<fsm::edit::Edit>>, &Request::fsm>(
          "fsm", Presence::optional),
      json::field<json::Optional<json::Tagged<bundles::edit::Edit>>, &Request::bundle>(
          "bundle", Presence::optional),
      json::field<json::Optional<json::String>, &Request::bundle_source>("bundle_source",
                                                                        Presence::optional),
      json::field<json::Optional<json::Tagged<instances::edit::Edit>>, &Request::instance>(
          "instance", Presence::optional),
      json::field<json::Optional<json::Record<transactions::Transaction>>, &Request::transaction>(
          "transaction", Presence::optional),
      json::field<json::Optional<json::Record<declarations::edit::TypeEdit>>,
                  &Request::declaration_type>("declaration_type", Presence::optional),
      json::field<json::Optional<json::Record<declarations::project::TypeRequest>>,
                  &Request::declaration_type_plan>("declaration_type_plan", Presence::optional),
      json::field<json::Optional<json::Tagged<editor_assistance::Action>>,
                  &Request::editor_action>("editor_action", Presence::optional),
      json::field<json::List<json::Record<ProjectSource>>, &Request::sources>(
          "sources", Presence::defaulted),
  };
  // Both objects are static because the function returns a reference to the descriptor, and the
  // descriptor in turn refers to the field table. Locals of automatic storage would be gone by the
  // time the decoder read them.
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

// Decodes straight from text, for callers that hold no JSON tree. Failure comes back as the
// Result's error, so it must be tested before the request is used.
Result<Request> Request::from_json(std::string_view text) {
  return json::from_text<json::Record<Request>>(text);
}

// The same record decoding for a value already parsed, so both entries accept the same fields.
Result<Request> Request::from_value(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}

}  // namespace hdl_engine
