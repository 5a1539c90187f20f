// Signal bundle records and their JSON forms.
#include "engine/bundles/bundle.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::bundles {
namespace {

using json::Presence;

// Reading goes through tables: each one pairs JSON keys with struct members, and the json_record
// overloads hand its descriptor to the generic decoder by type tag. Writing does not use the
// tables. The to_value methods build a tree, while Bundle::write_json sends the same text straight
// to a writer. A field that is added, renamed or made omissible therefore has to change in three
// places: its table, to_value and write_json.
constexpr json::FieldDesc kMemberFields[] = {
    json::field<json::Optional<json::String>, &Member::member_id>("member_id",
                                                                  Presence::optional_defaulted),
    json::field<json::String, &Member::name>("name", Presence::required),
    json::field<json::String, &Member::signal>("signal", Presence::required),
};
constexpr json::RecordDesc kMemberDesc{"struct Member", kMemberFields};

// Members decode through the Member table, so a malformed member fails the whole definition.
constexpr json::FieldDesc kDefinitionFields[] = {
    json::field<json::String, &Definition::id>("id", Presence::required),
    json::field<json::String, &Definition::name>("name", Presence::required),
    json::field<json::List<json::Record<Member>>, &Definition::members>("members",
                                                                       Presence::required),
};
constexpr json::RecordDesc kDefinitionDesc{"struct Definition", kDefinitionFields};

constexpr json::FieldDesc kSourceFields[] = {
    json::field<json::String, &SourceLocation::document>("document", Presence::required),
    json::field<json::Record<source::Span>, &SourceLocation::span>("span", Presence::required),
};
constexpr json::RecordDesc kSourceDesc{"struct SourceLocation", kSourceFields};

// The definition's id, name and members are absent here because kBundleDesc reaches them through
// kDefinitionDesc. Only views may be missing, which is how both writers express an empty map.
constexpr json::FieldDesc kBundleFields[] = {
    json::field<json::Map<json::String>, &Bundle::member_signals>("member_signals",
                                                                  Presence::required),
    json::field<json::Record<SourceLocation>, &Bundle::source>("source", Presence::required),
    json::field<json::Bool, &Bundle::complete>("complete", Presence::required),
    json::field<json::List<json::String>, &Bundle::issues>("issues", Presence::required),
    json::field<json::Map<json::Record<presentation::Presentation>>, &Bundle::views>(
        "views", Presence::defaulted),
};
// The lambda leads from a bundle to the definition inside it, so the definition's keys are read at
// the bundle's own level. The descriptor is untyped, so the pointer given to it must really be a
// Bundle for the cast to hold.
constexpr json::RecordDesc kBundleDesc{
    "struct Bundle", kBundleFields, &kDefinitionDesc,
    [](void* bundle) -> void* { return &static_cast<Bundle*>(bundle)->definition; }};

}  // namespace

// These overloads sit outside the unnamed namespace because the header declares them for decoders
// elsewhere. The descriptors are static, so the returned references stay valid for the whole run.
const json::RecordDesc& json_record(json::Tag<Member>) { return kMemberDesc; }
const json::RecordDesc& json_record(json::Tag<Definition>) { return kDefinitionDesc; }
const json::RecordDesc& json_record(json::Tag<SourceLocation>) { return kSourceDesc; }
const json::RecordDesc& json_record(json::Tag<Bundle>) { return kBundleDesc; }

int Member::field_index(std::string_view key) { return json::field_index(kMemberDesc, key); }

Result<std::vector<Member>> Member::list_from_content(const json::Value& content) {
  return json::from_content<json::List<json::Record<Member>>>(content);
}

Result<std::vector<Member>> Member::list_from_value(const json::Value& value) {
  return json::from_value<json::List<json::Record<Member>>>(value);
}

json::Value Member::to_value() const {
  json::Value v = json::Value::object();
  // An absent member_id leaves out the key, as write_json does, so a member without one is just
  // name and signal.
  json::set_if_some(v, "member_id", member_id);
  v.set("name", name);
  v.set("signal", signal);
  return v;
}

json::Value Member::list_to_value(const std::vector<Member>& members) {
  return json::records_to_value(members);
}

int Definition::field_from_content(std::string_view key) {
  return json::field_index(kDefinitionDesc, key);
}

Result<Definition> Definition::from_content(const json::Value& content) {
  return json::from_content<json::Record<Definition>>(content);
}

json::Value Definition::to_value() const {
  json::Value v = json::Value::object();
  v.set("id", id);
  v.set("members", Member::list_to_value(members));
  v.set("name", name);
  return v;
}

int SourceLocation::field_index(std::string_view key) { return json::field_index(kSourceDesc, key); }

json::Value SourceLocation::to_value() const {
  json::Value v = json::Value::object();
  v.set("document", document);
  v.set("span", span.to_value());
  return v;
}

Result<std::vector<Bundle>> Bundle::list_from_content(const json::Value& content) {
  return json::from_content<json::List<json::Record<Bundle>>>(content);
}

json::Value Bundle::views_to_value(const presentation::PresentationMap& views) {
  json::Value object = json::Value::object();
  // Map keys are distinct, so entries are appended without looking for an existing key. The
  // qualified json::Member is a key and value pair; plain Member here would be the bundle member.
  for (const auto& [key, view] : views) object.as_object().push_back(json::Member{key, view.to_value()});
  return object;
}

json::Value Bundle::to_value() const {
  // Starting from the definition's object keeps the result flat: id, name and members stand beside
  // complete and source, with no nested definition key. The decoder expects the same shape.
  json::Value v = definition.to_value();
  v.set("complete", complete);
  v.set("issues", json::strings_to_value(issues));
  v.set("member_signals", json::string_map_to_value(member_signals));
  v.set("source", source.to_value());
  // An empty map writes no key, and the reader's default restores it as empty.
  if (!views.empty()) v.set("views", views_to_value(views));
  return v;
}

json::Value Bundle::list_to_value(const std::vector<Bundle>& bundles) {
  return json::records_to_value(bundles);
}

// Each key is placed by hand, so a new one must go in at its sorted position and under the same
// condition as in to_value, or the two outputs differ.
void Bundle::write_json(json::TextWriter& w) const {
  // Keys ascending, as the tree is written.
  w.begin_object();
  w.key("complete");
  w.boolean(complete);
  w.key("id");
  w.string(definition.id);
  w.key("issues");
  w.begin_array();
  for (const std::string& issue : issues) w.string(issue);
  w.end_array();
  w.key("member_signals");
  w.begin_object();
  // A std::map iterates in ascending key order, so the member names need no sorting here.
  for (const auto& [name, key] : member_signals) {
    w.key(name);
    w.string(key);
  }
  w.end_object();
  w.key("members");
  w.begin_array();
  // Members keep their stored order, since array order is part of the data; only the keys inside
  // each object ascend.
  for (const Member& member : definition.members) {
    w.begin_object();
    if (member.member_id) {
      w.key("member_id");
      w.string(*member.member_id);
    }
    w.key("name");
    w.string(member.name);
    w.key("signal");
    w.string(member.signal);
    w.end_object();
  }
  w.end_array();
  w.key("name");
  w.string(definition.name);
  w.key("source");
  w.begin_object();
  w.key("document");
  w.string(source.document);
  w.key("span");
  w.span(source.span.start, source.span.end);
  w.end_object();
  if (!views.empty()) {
    w.key("views");
    // Views are the one part that still goes through a tree, built only when there are some.
    w.value(views_to_value(views));
  }
  w.end_object();
}

// Gives the text of list_to_value for the same list; an empty list becomes an empty array.
void Bundle::write_list(json::TextWriter& w, const std::vector<Bundle>& bundles) {
  w.begin_array();
  for (const Bundle& bundle : bundles) bundle.write_json(w);
  w.end_array();
}

}  // namespace hdl_engine::bundles
