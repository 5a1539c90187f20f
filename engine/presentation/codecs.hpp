// Field codecs of appearance records beyond the shared ones (small integers, fixed arrays, maps).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"

namespace hdl_engine::presentation::codecs {

// A fill pattern number: an integer literal from 0 to 255 ("u8" in messages).
struct U8 {
  using type = std::uint8_t;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

// A contact offset: an integer literal within the signed 32-bit range ("i32" in messages).
struct I32 {
  using type = std::int32_t;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

// Exactly N values of codec C, named "an array of length N" in messages.
template <class C, std::size_t N>
using Tuple = json::Fixed<C, N>;

// A map keyed by identities in which one identity may stand only once: Texts gives the
// expected form ("a map of ...") and the sentence for a repeated identity. The map is
// held in ascending byte order whatever order the object had.
template <class C, class Texts>
struct UniqueMap {
  using type = std::map<std::string, typename C::type>;
  static bool text(json::Reader& reader, type& out) {
    out.clear();
    if (!reader.open('{', Texts::expecting)) return false;
    bool first = true;
    std::string key;
    while (true) {
      int has = reader.next_key(first);
      if (has < 0) return false;
      if (has == 0) break;
      if (!reader.read_key(key) || !reader.object_colon()) return false;
      typename C::type element{};
      if (!C::text(reader, element)) return false;
      // The entry is read whole before its identity is refused, as a map visitor would.
      if (!out.emplace(key, std::move(element)).second) return reader.fail_here(Texts::repeated);
    }
    reader.leave();
    return reader.end_object();
  }
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    out.clear();
    if (!value.is_object())
      return context.fail(json::messages::invalid_type(json::messages::found(value), Texts::expecting));
    // Buffered content keeps a repeated key; a tree never holds one.
    for (const json::Member& member : value.as_object()) {
      typename C::type element{};
      if (!C::node(context, member.value, element)) return false;
      if (!out.emplace(member.key, std::move(element)).second)
        return context.fail(std::string(Texts::repeated));
    }
    return true;
  }
};

// A unit enumeration that, from buffered content, also takes {"name": {}} for {"name": null}:
// the buffer cannot tell an empty map from a unit there.
template <class E>
struct ContentEnum {
  using type = E;
  static bool text(json::Reader& reader, type& out) { return json::Enum<E>::text(reader, out); }
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    if (context.path == json::NodePath::content && value.is_object() &&
        value.as_object().size() == 1) {
      const json::Member& only = value.as_object().front();
      if (only.value.is_object() && only.value.as_object().empty()) {
        json::Value unit = json::Value::object();
        unit.as_object().push_back(json::Member{only.key, json::Value()});
        return json::Enum<E>::node(context, unit, out);
      }
    }
    return json::Enum<E>::node(context, value, out);
  }
};

}  // namespace hdl_engine::presentation::codecs
