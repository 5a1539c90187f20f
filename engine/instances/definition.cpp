// Library definitions and their JSON forms.
#include "engine/instances/definition.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::instances {
namespace {

using json::Presence;

// Turns library definitions, with their parameters, ports and architectures, from JSON into
// structs and back. Each struct has a constexpr field table that ties a key to a member and says
// whether the key may be absent; decoding reaches it through the json_record overloads, and
// field_index looks keys up in it. Output spells its keys out by hand instead: to_value builds a
// value tree, while write_json sends the same keys to a text writer. A key that is added, renamed
// or made conditional therefore has to change in the table, in to_value and in write_json
// together.
constexpr json::FieldDesc kParameterFields[] = {
    json::field<json::String, &Parameter::name>("name", Presence::required),
    json::field<json::String, &Parameter::type_text>("type_text", Presence::required),
    json::field<json::Optional<json::String>, &Parameter::default_>("default", Presence::optional),
};
constexpr json::RecordDesc kParameterDesc{"struct Parameter", kParameterFields};

// The direction is decoded as a plain string, so this table does not limit it to known directions,
// unlike a definition's language, which goes through an enum.
constexpr json::FieldDesc kPortFields[] = {
    json::field<json::String, &Port::name>("name", Presence::required),
    json::field<json::String, &Port::direction>("direction", Presence::required),
    json::field<json::String, &Port::type_text>("type_text", Presence::required),
    json::field<json::Optional<json::String>, &Port::width>("width", Presence::optional),
    json::field<json::Optional<json::String>, &Port::default_>("default", Presence::optional),
};
constexpr json::RecordDesc kPortDesc{"struct Port", kPortFields};

// All keys are required here, which fits the output: to_value and write_json write each of them
// without a condition.
constexpr json::FieldDesc kArchitectureFields[] = {
    json::field<json::String, &ArchitectureDefinition::document>("document", Presence::required),
    json::field<json::String, &ArchitectureDefinition::entity>("entity", Presence::required),
    json::field<json::String, &ArchitectureDefinition::name>("name", Presence::required),
    json::field<json::Record<source::Span>, &ArchitectureDefinition::span>("span",
                                                                         Presence::required),
    json::field<json::Record<source::Span>, &ArchitectureDefinition::name_span>(
        "name_span", Presence::required),
    json::field<json::Bool, &ArchitectureDefinition::complete>("complete", Presence::required),
};
constexpr json::RecordDesc kArchitectureDesc{"struct ArchitectureDefinition", kArchitectureFields};

// The defaulted collections may be absent because output leaves them out when empty; were they
// required, a definition without bundles could not be read from its own JSON. Parameters and ports
// are required and are written even when empty. `kind` has no entry, so decoding through this
// table does not fill it, though output may carry it.
constexpr json::FieldDesc kDefinitionFields[] = {
    json::field<json::Map<json::String>, &Definition::spellings>("spellings", Presence::defaulted),
    json::field<json::List<json::Record<bundles::Bundle>>, &Definition::bundles>(
        "bundles", Presence::defaulted),
    json::field<json::List<json::Record<ArchitectureDefinition>>, &Definition::architectures>(
        "architectures", Presence::defaulted),
    json::field<json::Optional<json::Record<presentation::Presentation>>, &Definition::symbol>(
        "symbol", Presence::optional_defaulted),
    json::field<json::String, &Definition::document>("document", Presence::required),
    json::field<json::String, &Definition::name>("name", Presence::required),
    json::field<json::Enum<lexer::Language>, &Definition::language>("language", Presence::required),
    json::field<json::Record<source::Span>, &Definition::span>("span", Presence::required),
    json::field<json::List<json::Record<Parameter>>, &Definition::parameters>("parameters",
                                                                             Presence::required),
    json::field<json::List<json::Record<Port>>, &Definition::ports>("ports", Presence::required),
    json::field<json::Bool, &Definition::complete>("complete", Presence::required),
};
constexpr json::RecordDesc kDefinitionDesc{"struct Definition", kDefinitionFields};

}  // namespace

// The tag's type alone picks the overload, so each record type needs its own. The returned
// references stay valid for the whole run, since the descriptors are constants at namespace scope.
const json::RecordDesc& json_record(json::Tag<Parameter>) { return kParameterDesc; }
const json::RecordDesc& json_record(json::Tag<Port>) { return kPortDesc; }
const json::RecordDesc& json_record(json::Tag<ArchitectureDefinition>) { return kArchitectureDesc; }
const json::RecordDesc& json_record(json::Tag<Definition>) { return kDefinitionDesc; }

int Parameter::field_index(std::string_view key) { return json::field_index(kParameterDesc, key); }

Result<std::vector<Parameter>> Parameter::list_from_content(const json::Value& content) {
  return json::from_content<json::List<json::Record<Parameter>>>(content);
}

json::Value Parameter::to_value() const {
  json::Value v = json::Value::object();
  // A parameter without a default still gets the key, with null as its value, so a reader sees the
  // same three keys for every parameter.
  json::set_or_null(v, "default", default_);
  v.set("name", name);
  v.set("type_text", type_text);
  return v;
}

json::Value Parameter::list_to_value(const std::vector<Parameter>& parameters) {
  return json::records_to_value(parameters);
}

int Port::field_index(std::string_view key) { return json::field_index(kPortDesc, key); }

Result<std::vector<Port>> Port::list_from_content(const json::Value& content) {
  return json::from_content<json::List<json::Record<Port>>>(content);
}

// Both optional members, the default and the width, become null when unset, so a port has the same
// five keys whatever it holds.
json::Value Port::to_value() const {
  json::Value v = json::Value::object();
  json::set_or_null(v, "default", default_);
  v.set("direction", direction);
  v.set("name", name);
  v.set("type_text", type_text);
  json::set_or_null(v, "width", width);
  return v;
}

json::Value Port::list_to_value(const std::vector<Port>& ports) {
  return json::records_to_value(ports);
}

int ArchitectureDefinition::field_index(std::string_view key) {
  return json::field_index(kArchitectureDesc, key);
}

Result<std::vector<ArchitectureDefinition>> ArchitectureDefinition::list_from_content(
    const json::Value& content) {
  return json::from_content<json::List<json::Record<ArchitectureDefinition>>>(content);
}

json::Value ArchitectureDefinition::to_value() const {
  json::Value v = json::Value::object();
  v.set("complete", complete);
  v.set("document", document);
  v.set("entity", entity);
  v.set("name", name);
  v.set("name_span", name_span.to_value());
  v.set("span", span.to_value());
  return v;
}

// Looks only at the field table, so `kind` is treated like a key the table does not know, even
// though to_value may write it.
int Definition::field_index(std::string_view key) { return json::field_index(kDefinitionDesc, key); }

Result<Definition> Definition::from_content(const json::Value& content) {
  return json::from_content<json::Record<Definition>>(content);
}

// Takes the inner object of spellings, not a whole definition, and decodes it with the same map
// type as the field table.
Result<std::map<std::string, std::string>> Definition::spellings_from_content(
    const json::Value& content) {
  return json::from_content<json::Map<json::String>>(content);
}

// Keys are set in ascending byte order, the order write_json follows too, so a new key belongs at
// its sorted place in both. Architectures, bundles, kind, spellings and symbol appear only when
// they hold something: a definition with none of them gives just the other seven keys.
json::Value Definition::to_value() const {
  json::Value v = json::Value::object();
  json::set_records_if_any(v, "architectures", architectures);
  if (!bundles.empty()) v.set("bundles", bundles::Bundle::list_to_value(bundles));
  v.set("complete", complete);
  v.set("document", document);
  if (!kind.empty()) v.set("kind", kind);
  v.set("language", lexer::language_name(language));
  v.set("name", name);
  v.set("parameters", Parameter::list_to_value(parameters));
  v.set("ports", Port::list_to_value(ports));
  v.set("span", span.to_value());
  if (!spellings.empty()) v.set("spellings", json::string_map_to_value(spellings));
  // An unset symbol leaves no key at all, unlike a parameter's default, which turns into null.
  json::set_if_some(v, "symbol", symbol);
  return v;
}

// Gives the value without `kind`, the one key of to_value that the field table lacks. When kind is
// empty, to_value already omits it and no copy is needed; otherwise a copy is cleared, so this
// object keeps its own.
json::Value Definition::read_back_value() const {
  if (kind.empty()) return to_value();
  Definition read = *this;
  read.kind.clear();
  return read.to_value();
}

void Parameter::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_or_null(w, "default", default_);
  w.key("name");
  w.string(name);
  w.key("type_text");
  w.string(type_text);
  w.end_object();
}

void Port::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_or_null(w, "default", default_);
  w.key("direction");
  w.string(direction);
  w.key("name");
  w.string(name);
  w.key("type_text");
  w.string(type_text);
  json::write_string_or_null(w, "width", width);
  w.end_object();
}

void ArchitectureDefinition::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("complete");
  w.boolean(complete);
  w.key("document");
  w.string(document);
  w.key("entity");
  w.string(entity);
  w.key("name");
  w.string(name);
  json::write_span(w, "name_span", name_span);
  json::write_span(w, "span", span);
  w.end_object();
}

// Has to keep the keys, their order and their conditions in step with to_value, or the two forms
// of one definition would differ.
void Definition::write_json(json::TextWriter& w) const {
  w.begin_object();
  if (!architectures.empty()) json::write_record_list(w, "architectures", architectures);
  // The key and its list stand under one condition, since a key written without a value would
  // leave the object malformed.
  if (!bundles.empty()) {
    w.key("bundles");
    bundles::Bundle::write_list(w, bundles);
  }
  w.key("complete");
  w.boolean(complete);
  w.key("document");
  w.string(document);
  if (!kind.empty()) {
    w.key("kind");
    w.string(kind);
  }
  w.key("language");
  w.string(lexer::language_name(language));
  w.key("name");
  w.string(name);
  json::write_record_list(w, "parameters", parameters);
  json::write_record_list(w, "ports", ports);
  json::write_span(w, "span", span);
  if (!spellings.empty()) {
    w.key("spellings");
    // The names in this nested object are data, not fixed fields. It has to be closed before the
    // next key, or symbol would land inside it.
    w.begin_object();
    for (const auto& [key, spelling] : spellings) {
      w.key(key);
      w.string(spelling);
    }
    w.end_object();
  }
  if (symbol) {
    w.key("symbol");
    // The symbol is built as a value tree first and then handed to the writer whole.
    w.value(symbol->to_value());
  }
  w.end_object();
}

// No definition gives a default-constructed value, not an object with empty members.
json::Value Definition::optional_to_value(const std::optional<Definition>& definition) {
  return definition ? definition->to_value() : json::Value();
}

json::Value Definition::list_to_value(const std::vector<Definition>& definitions) {
  return json::records_to_value(definitions);
}

}  // namespace hdl_engine::instances
