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
using U8 = json::U8;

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
// expected form ("a map of ...") and the sentence for a repeated identity.
template <class C, class Texts>
using UniqueMap = json::Map<C, Texts>;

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
