// The writing classes of result fields (always, null when none, left out when none, left
// out when empty) and writers for lists and maps of text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::json {

// An object with the map's entries, keys ascending.
Value string_map_to_value(const std::map<std::string, std::string>& map);

// A record's tree; a list may also hold trees already built (views and counters did, before
// their records existed), which are copied.
template <class T>
Value record_to_value(const T& item) {
  if constexpr (std::is_same_v<T, Value>)
    return item;
  else
    return item.to_value();
}

// An array of strings in list order.
template <class List>
Value strings_to_value(const List& list) {
  Value array = Value::array();
  array.as_array().reserve(list.size());
  for (const auto& text : list) array.push(Value(std::string(text)));
  return array;
}

// An array of records, each written by its to_value.
template <class List>
Value records_to_value(const List& list) {
  Value array = Value::array();
  array.as_array().reserve(list.size());
  for (const auto& item : list) array.push(record_to_value(item));
  return array;
}

// The same array appended as compact text, one element's tree at a time, so that a long
// list never stands as one tree.
template <class List>
void write_records(std::string& out, const List& list, const Spill* spill = nullptr) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : list) {
    maybe_spill(out, spill);
    if (!first) out.push_back(',');
    first = false;
    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, Value>) {
      write(out, item);
    } else if constexpr (requires(TextWriter& w) { item.write_json(w); }) {
      TextWriter writer(out);
      item.write_json(writer);
    } else {
      write(out, item.to_value());
    }
  }
  out.push_back(']');
}

// A record or null, appended as compact text. `Maybe` is std::optional or a boxed record.
template <class Maybe>
void write_or_null(std::string& out, const Maybe& record) {
  if (!record)
    out.append("null");
  else if constexpr (std::is_same_v<std::decay_t<decltype(*record)>, Value>)
    write(out, *record);
  else
    write(out, record->to_value());
}

// A borrowed list that may be missing, read as empty.
template <class T>
const std::vector<T>& or_empty(const std::vector<T>* list) {
  static const std::vector<T> kNone;
  return list ? *list : kNone;
}

// Null when none: the key is always written.
inline void set_or_null(Value& object, std::string key, const std::optional<std::string>& text) {
  object.set(std::move(key), text ? Value(*text) : Value());
}
template <class Maybe>
void set_or_null(Value& object, std::string key, const Maybe& record) {
  object.set(std::move(key), record ? record_to_value(*record) : Value());
}

// Left out when none.
inline void set_if_some(Value& object, std::string key, const std::optional<std::string>& text) {
  if (text) object.set(std::move(key), Value(*text));
}
template <class Maybe>
void set_if_some(Value& object, std::string key, const Maybe& record) {
  if (record) object.set(std::move(key), record->to_value());
}

// Left out when empty.
template <class List>
void set_records_if_any(Value& object, std::string key, const List& list) {
  if (!list.empty()) object.set(std::move(key), records_to_value(list));
}

// Members written straight to text in the order a tree holds them (keys ascending), for
// records that are written often enough that building their trees shows.

// {"end":e,"start":s}, as a span's tree is written.
template <class Span>
void write_span(TextWriter& writer, std::string_view name, const Span& span) {
  writer.key(name);
  writer.span(span.start, span.end);
}

// The span, or null when none.
template <class MaybeSpan>
void write_span_or_null(TextWriter& writer, std::string_view name, const MaybeSpan& span) {
  if (span) {
    write_span(writer, name, *span);
  } else {
    writer.key(name);
    writer.null();
  }
}

template <class List>
void write_strings(TextWriter& writer, std::string_view name, const List& list) {
  writer.key(name);
  writer.begin_array();
  for (const auto& text : list) writer.string(text);
  writer.end_array();
}

// Null when none.
inline void write_string_or_null(TextWriter& writer, std::string_view name,
                                 const std::optional<std::string>& text) {
  writer.key(name);
  if (text)
    writer.string(*text);
  else
    writer.null();
}

// Nothing when none.
inline void write_string_if_some(TextWriter& writer, std::string_view name,
                                 const std::optional<std::string>& text) {
  if (!text) return;
  writer.key(name);
  writer.string(*text);
}

// A list of records, each by its write_json.
template <class List>
void write_record_list(TextWriter& writer, std::string_view name, const List& list) {
  writer.key(name);
  writer.begin_array();
  for (const auto& item : list) item.write_json(writer);
  writer.end_array();
}

}  // namespace hdl_engine::json
