// Decoding records from JSON: one description per record drives all three paths
// (request text, value tree, buffered content of a tagged object).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/messages.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::json {

// The two paths over already-read values differ only in their wording.
enum class NodePath : std::uint8_t { tree, content };

// Decoding from a value: the path and the first failure (no position).
struct NodeContext {
  NodePath path = NodePath::tree;
  std::string error;
  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

// required: must be present. optional: absent or null is none; in the array form the
// element must still stand. defaulted: absent takes the default; may be left off the
// end of the array form. optional_defaulted: both.
enum class Presence : std::uint8_t { required, optional, defaulted, optional_defaulted };

inline bool may_be_absent(Presence p) { return p != Presence::required; }
inline bool may_be_left_off(Presence p) {
  return p == Presence::defaulted || p == Presence::optional_defaulted;
}

struct FieldDesc {
  std::string_view key;
  Presence presence;
  bool (*text)(Reader&, void* record);
  bool (*node)(NodeContext&, const Value&, void* record);
};

struct RecordDesc {
  // "struct ProjectVersion", or "struct variant Edit::Create" for a union's variant.
  std::string_view expecting;
  std::span<const FieldDesc> fields;
  // A member record whose fields stand at this record's level (object form only). Its
  // fields are read from the members the record itself does not name, after the
  // record's own fields were found complete.
  const RecordDesc* flattened = nullptr;
  void* (*flattened_member)(void* record) = nullptr;
  // A strict record refuses a key it does not name ("unknown field"); the others skip it.
  bool strict = false;
};

// Unit enumerations: the variant names in declaration order; variant i is the enum value i.
struct EnumDesc {
  std::span<const std::string_view> names;
};

// Internally tagged unions.
struct VariantDesc {
  std::string_view name;
  // Decodes the variant's fields from the buffer (an object in input order, or the
  // array after the tag) into the union.
  bool (*decode)(NodeContext&, const Value& content, void* out);
};

struct TaggedDesc {
  std::string_view expecting;  // "internally tagged enum Edit"
  std::string_view tag;        // "action" or "kind"
  std::span<const VariantDesc> variants;
};

// Matches a key against a record's field names byte for byte; -1 skips the key.
int field_index(const RecordDesc& desc, std::string_view key);
// The index of the variant, or of the enumeration value, with this name, or the
// unknown-variant message listing every name.
Result<std::size_t> variant_index(const TaggedDesc& desc, std::string_view name);
Result<std::size_t> enum_index(const EnumDesc& desc, std::string_view name);

// The shared algorithms.
bool read_record(Reader& reader, const RecordDesc& desc, void* record);
bool read_record(NodeContext& context, const Value& value, const RecordDesc& desc, void* record);
bool read_enum(Reader& reader, const EnumDesc& desc, std::size_t& index);
bool read_enum(NodeContext& context, const Value& value, const EnumDesc& desc, std::size_t& index);
bool read_tagged(Reader& reader, const TaggedDesc& desc, void* out);
bool read_tagged(NodeContext& context, const Value& value, const TaggedDesc& desc, void* out);

// Descriptions are found by argument-dependent lookup on Tag<T>:
//   const RecordDesc& json_record(json::Tag<T>);
//   const EnumDesc& json_enum(json::Tag<E>);
//   const TaggedDesc& json_tagged(json::Tag<U>);
template <class T>
struct Tag {};

// ---- Codecs: one per field type, each with the text and the node path.

struct U64 {
  using type = std::uint64_t;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

// Byte offsets and counts: the same as U64 but named "usize" in messages.
struct Usize {
  using type = std::uint64_t;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

// Unsigned integers of fewer bits: a larger one is an invalid value, named "u8" or "u16".
template <class T>
struct Narrow {
  using type = T;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};
using U8 = Narrow<std::uint8_t>;
using U16 = Narrow<std::uint16_t>;
extern template struct Narrow<std::uint8_t>;
extern template struct Narrow<std::uint16_t>;

struct F64 {
  using type = double;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

struct Bool {
  using type = bool;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

struct String {
  using type = std::string;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

// The wording of length failures: "struct Span with 2 elements", "an array of length 2",
// and, for arrays that are too long, "fewer elements in array" (value tree) or
// "2 elements in sequence" (buffered content).
std::string with_elements(std::string_view expecting, std::size_t count);
std::string array_of_length(std::size_t n);
bool too_many_elements(NodeContext& context, std::size_t length, std::size_t expected);

// Exactly N values of codec C, named "an array of length N" in messages.
template <class C, std::size_t N>
struct Fixed {
  using type = std::array<typename C::type, N>;
  static bool text(Reader& reader, type& out) {
    if (!reader.open('[', array_of_length(N))) return false;
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      int has = reader.next_element(first);
      if (has < 0) return false;
      if (has == 0) {
        reader.leave();
        reader.before_array_failure();
        return reader.fail_here(messages::invalid_length(i, array_of_length(N)));
      }
      if (!C::text(reader, out[i])) return false;
    }
    reader.leave();
    return reader.end_array();
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    if (!value.is_array())
      return context.fail(messages::invalid_type(messages::found(value), array_of_length(N)));
    const Elements elements = value.elements();
    auto element = elements.begin();
    for (std::size_t i = 0; i < N; ++i, ++element) {
      if (i >= elements.size()) return context.fail(messages::invalid_length(i, array_of_length(N)));
      if (!C::node(context, *element, out[i])) return false;
    }
    if (elements.size() > N) return too_many_elements(context, elements.size(), N);
    return true;
  }
};

// A fixed pair of floats.
struct Point {
  using type = std::pair<double, double>;
  static bool text(Reader& reader, type& out);
  static bool node(NodeContext& context, const Value& value, type& out);
};

// Any JSON value, kept as a tree.
struct Any {
  using type = Value;
  static bool text(Reader& reader, type& out) { return reader.read_value(out); }
  static bool node(NodeContext&, const Value& value, type& out) {
    out = value;
    return true;
  }
};

bool list_begin(Reader& reader);
bool list_end(Reader& reader);
bool list_expected(NodeContext& context, const Value& value);

template <class C>
struct List {
  using type = std::vector<typename C::type>;
  static bool text(Reader& reader, type& out) {
    out.clear();
    if (!list_begin(reader)) return false;
    bool first = true;
    while (true) {
      int has = reader.next_element(first);
      if (has < 0) return false;
      if (has == 0) break;
      out.emplace_back();
      if (!C::text(reader, out.back())) return false;
    }
    return list_end(reader);
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    out.clear();
    if (!value.is_array()) return list_expected(context, value);
    const Elements elements = value.elements();
    out.reserve(elements.size());
    for (const Value& element : elements) {
      out.emplace_back();
      if (!C::node(context, element, out.back())) return false;
    }
    return true;
  }
};

template <class C>
struct Optional {
  using type = std::optional<typename C::type>;
  static bool text(Reader& reader, type& out) {
    if (reader.skip_ws() == 'n') {
      reader.eat();
      out.reset();
      return reader.read_ident("ull");
    }
    out.emplace();
    return C::text(reader, *out);
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return C::node(context, value, *out);
  }
};

// How a map reads: the expectation named when the value is no object, and the sentence
// for a key that stands twice; without one, the later value wins.
struct LaterKeyWins {
  static constexpr std::string_view expecting = "a map";
  static constexpr std::string_view repeated = {};
};

// A map from string keys, held in ascending byte order.
template <class C, class Texts = LaterKeyWins>
struct Map {
  using type = std::map<std::string, typename C::type>;
  static bool text(Reader& reader, type& out) {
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
      // The entry is read whole before a repeated key is refused, as a map visitor would.
      if (!put(out, key, std::move(element))) return reader.fail_here(Texts::repeated);
    }
    reader.leave();
    return reader.end_object();
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    out.clear();
    if (!value.is_object())
      return context.fail(messages::invalid_type(messages::found(value), Texts::expecting));
    // Buffered content keeps a repeated key; a tree never holds one.
    for (const Member& member : value.as_object()) {
      typename C::type element{};
      if (!C::node(context, member.value, element)) return false;
      if (!put(out, member.key, std::move(element))) return context.fail(std::string(Texts::repeated));
    }
    return true;
  }

 private:
  static bool put(type& out, const std::string& key, typename C::type&& element) {
    if constexpr (Texts::repeated.empty()) {
      out.insert_or_assign(key, std::move(element));
      return true;
    } else {
      return out.emplace(key, std::move(element)).second;
    }
  }
};

template <class T>
struct Record {
  using type = T;
  static bool text(Reader& reader, type& out) {
    return read_record(reader, json_record(Tag<T>{}), &out);
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    return read_record(context, value, json_record(Tag<T>{}), &out);
  }
};

template <class E>
struct Enum {
  using type = E;
  static bool text(Reader& reader, type& out) {
    std::size_t index = 0;
    if (!read_enum(reader, json_enum(Tag<E>{}), index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    std::size_t index = 0;
    if (!read_enum(context, value, json_enum(Tag<E>{}), index)) return false;
    out = static_cast<E>(index);
    return true;
  }
};

template <class U>
struct Tagged {
  using type = U;
  static bool text(Reader& reader, type& out) {
    return read_tagged(reader, json_tagged(Tag<U>{}), &out);
  }
  static bool node(NodeContext& context, const Value& value, type& out) {
    return read_tagged(context, value, json_tagged(Tag<U>{}), &out);
  }
};

// ---- Building descriptions.

template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
  using record = C;
  using value = V;
};

// A field of a record: its key, presence class and codec, stored through a member pointer.
template <class Codec, auto Member>
constexpr FieldDesc field(std::string_view key, Presence presence) {
  using R = typename MemberTraits<decltype(Member)>::record;
  return FieldDesc{
      key,
      presence,
      [](Reader& reader, void* record) {
        return Codec::text(reader, static_cast<R*>(record)->*Member);
      },
      [](NodeContext& context, const Value& value, void* record) {
        return Codec::node(context, value, static_cast<R*>(record)->*Member);
      },
  };
}

// A variant of a tagged union U whose fields form the record V (decoded from the buffer).
template <class U, class V>
constexpr VariantDesc variant(std::string_view name) {
  return VariantDesc{name, [](NodeContext& context, const Value& content, void* out) {
                       V decoded{};
                       if (!read_record(context, content, json_record(Tag<V>{}), &decoded))
                         return false;
                       *static_cast<U*>(out) = std::move(decoded);
                       return true;
                     }};
}

// ---- Entry points.

// Decodes a whole text as one value of codec C: only whitespace may follow it.
template <class C>
Result<typename C::type> from_text(std::string_view text) {
  Reader reader(text);
  typename C::type out{};
  if (!C::text(reader, out) || !reader.finish()) return Error{reader.error()};
  return out;
}

// Decodes one value of codec C at the reader's position.
template <class C>
Result<typename C::type> from_json(Reader& reader) {
  typename C::type out{};
  if (!C::text(reader, out)) return Error{reader.error()};
  return out;
}

template <class C>
Result<typename C::type> from_value(const Value& value) {
  NodeContext context{NodePath::tree, {}};
  typename C::type out{};
  if (!C::node(context, value, out)) return Error{std::move(context.error)};
  return out;
}

template <class C>
Result<typename C::type> from_content(const Value& content) {
  NodeContext context{NodePath::content, {}};
  typename C::type out{};
  if (!C::node(context, content, out)) return Error{std::move(context.error)};
  return out;
}

}  // namespace hdl_engine::json
