// Spans and their JSON form.
#include "engine/source/span.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::source {

// Reads and writes byte ranges as JSON, singly, as an optional or, for writing, as a list. A
// static table of two required fields describes a range, and the key lookup searches it. Nothing
// here compares start with end, so code that uses a decoded range must handle a reversed one
// itself, as cut does by returning empty text.
const json::RecordDesc& json_record(json::Tag<Span>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Usize, &Span::start>("start", json::Presence::required),
      json::field<json::Usize, &Span::end>("end", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Span", kFields};
  return kDesc;
}

int Span::field_index(std::string_view key) { return json::field_index(json_record(json::Tag<Span>{}), key); }

Result<Span> Span::from_json(json::Reader& reader) { return json::from_json<json::Record<Span>>(reader); }

Result<Span> Span::from_content(const json::Value& content) {
  return json::from_content<json::Record<Span>>(content);
}

Result<Span> Span::from_value(const json::Value& value) {
  return json::from_value<json::Record<Span>>(value);
}

// The outer Result carries a decoding failure, the inner optional a missing span; callers must
// test both.
Result<std::optional<Span>> Span::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<Span>>>(value);
}

json::Value Span::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("end", end);
  v.set("start", start);
  return v;
}

json::Value Span::list_to_value(const std::vector<Span>& spans) {
  json::Value list = json::Value::array();
  list.as_array().reserve(spans.size());
  // An empty input skips the loop and gives an empty array.
  for (const Span& span : spans) list.push(span.to_value());
  return list;
}

}  // namespace hdl_engine::source
