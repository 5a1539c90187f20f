// The shared decoding algorithms behind every record, enumeration and tagged union.
#include "engine/json/decode.hpp"

#include <cassert>
#include <limits>

#include "engine/json/messages.hpp"

namespace hdl_engine::json {
namespace {

// Decodes JSON into records, enumerations and tagged unions by walking descriptor tables, with one
// set of functions pulling from a Reader and a parallel set inspecting values already read.
// Records match keys to field indexes and hand each value to the field's own function, which may
// come back here for nested types. Tagged unions first buffer their content, because the tag may
// follow the fields, and then decode the buffer through the value functions. Failures are stored
// in the reader or context and signalled by false, and the output may be partly written by then.
bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// Reads an unsigned integer field on the text path.
bool read_unsigned(Reader& reader, std::uint64_t& out, std::string_view expecting) {
  // skip_ws leaves the next character unread and gives a negative number at the end of input, so
  // the first character can be judged before anything is consumed.
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  if (!is_number_start(c)) return reader.invalid_type(expecting);
  Reader::Number n;
  if (!reader.read_number(n)) return false;
  // A negative integer has the right type but a wrong value, while a float has the wrong type: -5
  // gives "invalid value" and 1.5 gives "invalid type".
  switch (n.kind) {
    case Value::Kind::unsigned_integer: out = n.u; return true;
    case Value::Kind::signed_integer:
      return reader.fail_here(messages::invalid_value(messages::found_signed(n.i), expecting));
    default: return reader.fail_here(messages::invalid_type(messages::found_float(n.f), expecting));
  }
}

// Keeps the same split between invalid value and invalid type as read_unsigned, so both paths
// refuse the same kinds of number.
bool node_unsigned(NodeContext& context, const Value& value, std::uint64_t& out,
                   std::string_view expecting) {
  switch (value.kind()) {
    case Value::Kind::unsigned_integer: out = value.as_u64(); return true;
    case Value::Kind::signed_integer:
      return context.fail(messages::invalid_value(messages::found(value), expecting));
    default: return context.fail(messages::invalid_type(messages::found(value), expecting));
  }
}

// The position found becomes the enumeration value through Enum, so the order of names must match
// the declaration order of the enum.
int match_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::string unknown_variant(std::span<const std::string_view> names, std::string_view name) {
  return messages::unknown_variant(name, names.data(), names.size());
}

// The views borrow from the description and serve only to build an error message, so the list is
// made only after a match has failed.
std::vector<std::string_view> variant_names(const TaggedDesc& desc) {
  std::vector<std::string_view> names;
  names.reserve(desc.variants.size());
  for (const VariantDesc& v : desc.variants) names.push_back(v.name);
  return names;
}

int match_variant(const TaggedDesc& desc, std::string_view name) {
  for (std::size_t i = 0; i < desc.variants.size(); ++i)
    if (desc.variants[i].name == name) return static_cast<int>(i);
  return -1;
}

// The variant name of a tagged union on the text path: a string naming a variant.
bool read_variant_name(Reader& reader, const TaggedDesc& desc, int& chosen) {
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  if (c != '"') return reader.invalid_type("variant identifier");
  reader.eat();
  // name refers to a buffer inside the reader and is not a copy, so it is matched, and any message
  // built from it, before the reader moves on.
  std::string& name = reader.scratch();
  if (!reader.read_string_body(name)) return false;
  chosen = match_variant(desc, name);
  if (chosen < 0) {
    auto names = variant_names(desc);
    return reader.fail_here(unknown_variant(names, name));
  }
  return true;
}

// On success chosen is zero or more, which read_tagged relies on to tell that the tag has been
// seen.
bool node_variant_name(NodeContext& context, const Value& value, const TaggedDesc& desc,
                       int& chosen) {
  if (!value.is_string())
    return context.fail(messages::invalid_type(messages::found(value), "variant identifier"));
  chosen = match_variant(desc, value.as_string());
  if (chosen < 0) {
    auto names = variant_names(desc);
    return context.fail(unknown_variant(names, value.as_string()));
  }
  return true;
}

// Decodes under a fresh content context, so the variant's failures use the wording of buffered
// content even when the outer value is a tree. The message then moves to the caller's context.
// chosen must already be a matched index.
bool decode_variant(NodeContext& context, const TaggedDesc& desc, int chosen,
                    const Value& content, void* out) {
  NodeContext inner{NodePath::content, {}};
  if (!desc.variants[static_cast<std::size_t>(chosen)].decode(inner, content, out))
    return context.fail(std::move(inner.error));
  return true;
}

// Bit i of seen stands for field i, and the first gap in declaration order is the one reported.
// With fields a, b, c all required and seen equal to binary 101, bit 1 is clear and key becomes
// "b".
bool missing_required(const RecordDesc& desc, std::uint64_t seen, std::string_view& key) {
  for (std::size_t i = 0; i < desc.fields.size(); ++i) {
    if (!(seen >> i & 1) && !may_be_absent(desc.fields[i].presence)) {
      key = desc.fields[i].key;
      return true;
    }
  }
  return false;
}

// A flattened member is read from the members its record did not claim, after the
// record's own fields were checked, with the wording of buffered content.
bool read_flattened(NodeContext& context, const RecordDesc& desc, const Value& rest, void* record) {
  // flattened_member turns the outer record into the address of its inner one, so a description
  // that sets flattened must set flattened_member too.
  NodeContext inner{NodePath::content, {}};
  if (!read_record(inner, rest, *desc.flattened, desc.flattened_member(record)))
    return context.fail(std::move(inner.error));
  return true;
}

std::string unknown_field(const RecordDesc& desc, std::string_view key) {
  std::vector<std::string_view> names;
  names.reserve(desc.fields.size());
  for (const FieldDesc& f : desc.fields) names.push_back(f.key);
  return messages::unknown_field(key, names.data(), names.size());
}

// Fields are decoded as their keys arrive, in any order. Required fields can be checked only once
// the last key is read, and the flattened member comes after that.
bool read_record_object(Reader& reader, const RecordDesc& desc, void* record) {
  if (!reader.enter()) return false;
  reader.eat();
  // seen has one bit per field, so a field with index 64 or more could not be tracked.
  assert(desc.fields.size() <= 64);
  std::uint64_t seen = 0;
  Value rest;
  if (desc.flattened) rest = Value::object();
  bool first = true;
  std::string key;
  while (true) {
    int has = reader.next_key(first);
    if (has < 0) return false;
    if (has == 0) break;
    if (!reader.read_key(key)) return false;
    int i = field_index(desc, key);
    if (i < 0) {
      // Strictness is tested before flattening, so a strict record refuses an unnamed key even if
      // a flattened member would have known it.
      if (desc.strict) return reader.fail_here(unknown_field(desc, key));
      if (!reader.object_colon()) return false;
      if (!desc.flattened) {
        // The value must still be read past, or the next call to next_key would start in the
        // middle of it.
        if (!reader.skip_value()) return false;
        continue;
      }
      // The member is added empty and filled in place. Repeated keys are kept, so the flattened
      // record's own duplicate check still sees them.
      rest.as_object().push_back(Member{key, Value()});
      if (!reader.read_content(rest.as_object().back().value)) return false;
      continue;
    }
    // Tested before the colon and value are read, so a second value never overwrites the first one
    // in the record.
    if (seen >> i & 1) {
      reader.before_object_failure();
      return reader.fail_here(messages::duplicate_field(key));
    }
    seen |= std::uint64_t{1} << i;
    if (!reader.object_colon()) return false;
    if (!desc.fields[static_cast<std::size_t>(i)].text(reader, record)) return false;
  }
  // Matches the enter at the top. It comes before the missing-field check, so that failure is
  // reported with the nesting level already given back.
  reader.leave();
  std::string_view missing;
  // Runs before end_object, so a missing field is reported ahead of anything end_object would
  // refuse.
  if (missing_required(desc, seen, missing)) {
    reader.before_object_failure();
    return reader.fail_here(messages::missing_field(missing));
  }
  if (!reader.end_object()) return false;
  if (desc.flattened) {
    NodeContext context{NodePath::content, {}};
    // The context's error has no position, so fail_here attaches the reader's current one, which
    // is after the whole object.
    if (!read_flattened(context, desc, rest, record)) return reader.fail_here(context.error);
  }
  return true;
}

// Takes the fields by position in declaration order, so reordering a description's fields changes
// which arrays it accepts.
bool read_record_array(Reader& reader, const RecordDesc& desc, void* record) {
  if (!reader.enter()) return false;
  reader.eat();
  bool first = true;
  const std::size_t n = desc.fields.size();
  for (std::size_t i = 0; i < n; ++i) {
    int has = reader.next_element(first);
    if (has < 0) return false;
    if (has == 0) {
      // The array ended at element i, so the remaining fields are searched for the first that may
      // not be left off. With four fields, two elements given, field 2 defaulted and field 3
      // required, the length reported is 3, not 2.
      for (std::size_t j = i; j < n; ++j) {
        if (!may_be_left_off(desc.fields[j].presence)) {
          reader.leave();
          reader.before_array_failure();
          return reader.fail_here(messages::invalid_length(j, with_elements(desc.expecting, n)));
        }
      }
      break;
    }
    if (!desc.fields[i].text(reader, record)) return false;
  }
  // No element beyond the last field is asked for, so end_array is the call that meets any
  // surplus.
  reader.leave();
  return reader.end_array();
}

}  // namespace

int field_index(const RecordDesc& desc, std::string_view key) {
  for (std::size_t i = 0; i < desc.fields.size(); ++i)
    if (desc.fields[i].key == key) return static_cast<int>(i);
  return -1;
}

// Uses the same matching and the same message as the decoders, so a lookup by name accepts exactly
// the names that decoding accepts.
Result<std::size_t> variant_index(const TaggedDesc& desc, std::string_view name) {
  int i = match_variant(desc, name);
  if (i >= 0) return static_cast<std::size_t>(i);
  auto names = variant_names(desc);
  return Error{unknown_variant(names, name)};
}

Result<std::size_t> enum_index(const EnumDesc& desc, std::string_view name) {
  int i = match_name(desc.names, name);
  if (i >= 0) return static_cast<std::size_t>(i);
  return Error{unknown_variant(desc.names, name)};
}

bool read_record(Reader& reader, const RecordDesc& desc, void* record) {
  int c = reader.skip_ws();
  if (c == '{') return read_record_object(reader, desc, record);
  // A flattened record has no array form, since its inner fields are sorted out by key. Its "["
  // falls through to the invalid type failure.
  if (c == '[' && !desc.flattened) return read_record_array(reader, desc, record);
  if (c < 0) return reader.fail_peek(messages::eof_value);
  return reader.invalid_type(desc.expecting);
}

// Applies the object checks in the same order as the text version: unknown key, duplicate, field
// value, missing field, flattened member. The caller's context is passed on to the fields, so
// nested failures keep its wording.
bool read_record(NodeContext& context, const Value& value, const RecordDesc& desc, void* record) {
  if (value.is_object()) {
    std::uint64_t seen = 0;
    Value rest;
    if (desc.flattened) rest = Value::object();
    for (const Member& m : value.as_object()) {
      int i = field_index(desc, m.key);
      if (i < 0) {
        if (desc.strict) return context.fail(unknown_field(desc, m.key));
        // Copied, because the source value is const and stays with the caller.
        if (desc.flattened) rest.as_object().push_back(m);
        continue;
      }
      if (seen >> i & 1) return context.fail(messages::duplicate_field(m.key));
      seen |= std::uint64_t{1} << i;
      if (!desc.fields[static_cast<std::size_t>(i)].node(context, m.value, record)) return false;
    }
    std::string_view missing;
    if (missing_required(desc, seen, missing)) return context.fail(messages::missing_field(missing));
    if (desc.flattened) return read_flattened(context, desc, rest, record);
    return true;
  }
  if (value.is_array() && !desc.flattened) {
    const Elements elements = value.elements();
    const std::size_t n = desc.fields.size();
    auto element = elements.begin();
    for (std::size_t i = 0; i < n; ++i) {
      // Once the elements run out the loop goes on over the remaining fields, so i is also the
      // length reported for the first one that may not be left off.
      if (i < elements.size()) {
        if (!desc.fields[i].node(context, *element, record)) return false;
        ++element;
      } else if (!may_be_left_off(desc.fields[i].presence)) {
        return context.fail(messages::invalid_length(i, with_elements(desc.expecting, n)));
      }
    }
    // A surplus is noticed only after every field has been decoded, so a bad element is reported
    // ahead of a wrong length.
    if (elements.size() > n) return too_many_elements(context, elements.size(), n);
    return true;
  }
  return context.fail(messages::invalid_type(messages::found(value), desc.expecting));
}

// Accepts "name" or {"name": null}. index is written only on success.
bool read_enum(Reader& reader, const EnumDesc& desc, std::size_t& index) {
  int c = reader.skip_ws();
  if (c == '"') {
    reader.eat();
    std::string& name = reader.scratch();
    if (!reader.read_string_body(name)) return false;
    int i = match_name(desc.names, name);
    if (i < 0) return reader.fail_here(unknown_variant(desc.names, name));
    index = static_cast<std::size_t>(i);
    return true;
  }
  if (c == '{') {
    // {"name": null}: the variant name, then nothing but null, then the end.
    if (!reader.enter()) return false;
    reader.eat();
    int k = reader.skip_ws();
    if (k < 0) return reader.fail_peek(messages::eof_value);
    if (k != '"') return reader.invalid_type("variant identifier");
    reader.eat();
    std::string& name = reader.scratch();
    if (!reader.read_string_body(name)) return false;
    // Matched before the colon is read, so an unknown name is reported even when the rest of the
    // object is malformed.
    int i = match_name(desc.names, name);
    if (i < 0) return reader.fail_here(unknown_variant(desc.names, name));
    if (!reader.object_colon()) return false;
    int v = reader.skip_ws();
    if (v == 'n') {
      reader.eat();
      // The "n" is already consumed, so only the rest of "null" is expected.
      if (!reader.read_ident("ull")) return false;
    } else if (v < 0) {
      return reader.fail_peek(messages::eof_value);
    } else {
      return reader.invalid_type("unit");
    }
    reader.leave();
    int end = reader.skip_ws();
    // Only the closing brace may follow, so {"a": null, "b": null} fails at the comma.
    if (end == '}') {
      reader.eat();
      index = static_cast<std::size_t>(i);
      return true;
    }
    if (end < 0) return reader.fail_here(messages::eof_object);
    return reader.fail_here(messages::expected_value);
  }
  if (c < 0) return reader.fail_peek(messages::eof_value);
  return reader.fail_peek(messages::expected_value);
}

bool read_enum(NodeContext& context, const Value& value, const EnumDesc& desc, std::size_t& index) {
  if (value.is_string()) {
    int i = match_name(desc.names, value.as_string());
    if (i < 0) return context.fail(unknown_variant(desc.names, value.as_string()));
    index = static_cast<std::size_t>(i);
    return true;
  }
  if (value.is_object()) {
    const Object& members = value.as_object();
    // Tested first, so members[0] below exists; an empty object is refused here as well.
    if (members.size() != 1)
      return context.fail(messages::invalid_value("map", "map with a single key"));
    int i = match_name(desc.names, members[0].key);
    if (i < 0) return context.fail(unknown_variant(desc.names, members[0].key));
    if (!members[0].value.is_null())
      return context.fail(messages::invalid_type(messages::found(members[0].value), "unit"));
    index = static_cast<std::size_t>(i);
    return true;
  }
  return context.fail(messages::invalid_type(messages::found(value), "string or map"));
}

// The object form buffers every member but the tag, as the variant that knows their types may be
// named last: {"x": 1, "kind": "A"} keeps x until A is known. The array form needs the tag as its
// first element.
bool read_tagged(Reader& reader, const TaggedDesc& desc, void* out) {
  int c = reader.skip_ws();
  if (c == '{') {
    if (!reader.enter()) return false;
    reader.eat();
    Value content = Value::object();
    Object& members = content.as_object();
    int chosen = -1;
    bool first = true;
    std::string key;
    while (true) {
      int has = reader.next_key(first);
      if (has < 0) return false;
      if (has == 0) break;
      if (!reader.read_key(key)) return false;
      if (key == desc.tag) {
        // chosen doubles as the flag for a tag already seen, because a tag that matches no variant
        // has returned before this point.
        if (chosen >= 0) {
          reader.before_object_failure();
          return reader.fail_here(messages::duplicate_field(desc.tag));
        }
        if (!reader.object_colon() || !read_variant_name(reader, desc, chosen)) return false;
        continue;
      }
      if (!reader.object_colon()) return false;
      // Repeated keys are not refused here. They stay in the buffer in input order for the
      // variant's decoder to judge.
      members.push_back(Member{key, Value()});
      if (!reader.read_content(members.back().value)) return false;
    }
    reader.leave();
    if (chosen < 0) {
      reader.before_object_failure();
      return reader.fail_here(messages::missing_field(desc.tag));
    }
    // The object is closed before the variant is decoded, so a syntax error anywhere in it is
    // reported ahead of a wrong field.
    if (!reader.end_object()) return false;
    NodeContext context{NodePath::content, {}};
    if (!decode_variant(context, desc, chosen, content, out)) return reader.fail_here(context.error);
    return true;
  }
  if (c == '[') {
    if (!reader.enter()) return false;
    reader.eat();
    bool first = true;
    int has = reader.next_element(first);
    if (has < 0) return false;
    // An empty array counts as a missing tag, not as a wrong length.
    if (has == 0) {
      reader.leave();
      reader.before_array_failure();
      return reader.fail_here(messages::missing_field(desc.tag));
    }
    int chosen = -1;
    if (!read_variant_name(reader, desc, chosen)) return false;
    // The tag is left out of the buffer, so ["A", 1, 2] hands the variant [1, 2] and its length
    // messages do not count the tag.
    Value rest = Value::array();
    while (true) {
      has = reader.next_element(first);
      if (has < 0) return false;
      if (has == 0) break;
      if (!reader.read_content(rest.push(Value()))) return false;
    }
    reader.leave();
    if (!reader.end_array()) return false;
    NodeContext context{NodePath::content, {}};
    if (!decode_variant(context, desc, chosen, rest, out)) return reader.fail_here(context.error);
    return true;
  }
  if (c < 0) return reader.fail_peek(messages::eof_value);
  return reader.invalid_type(desc.expecting);
}

// Splits the tag from the other members by copying them into a new value, in their original order,
// and then decodes that copy as the text version does.
bool read_tagged(NodeContext& context, const Value& value, const TaggedDesc& desc, void* out) {
  if (value.is_object()) {
    Value content = Value::object();
    int chosen = -1;
    for (const Member& m : value.as_object()) {
      if (m.key == desc.tag) {
        if (chosen >= 0) return context.fail(messages::duplicate_field(desc.tag));
        if (!node_variant_name(context, m.value, desc, chosen)) return false;
      } else {
        content.as_object().push_back(m);
      }
    }
    if (chosen < 0) return context.fail(messages::missing_field(desc.tag));
    return decode_variant(context, desc, chosen, content, out);
  }
  if (value.is_array()) {
    const Elements elements = value.elements();
    if (elements.empty()) return context.fail(messages::missing_field(desc.tag));
    int chosen = -1;
    auto element = elements.begin();
    if (!node_variant_name(context, *element, desc, chosen)) return false;
    Value rest = Value::array();
    // The empty array was refused above, so the subtraction cannot wrap around.
    rest.as_array().reserve(elements.size() - 1);
    for (++element; element != elements.end(); ++element) rest.as_array().push_back(*element);
    return decode_variant(context, desc, chosen, rest, out);
  }
  return context.fail(messages::invalid_type(messages::found(value), desc.expecting));
}

// ---- Scalar codecs.

bool U64::text(Reader& reader, type& out) { return read_unsigned(reader, out, "u64"); }
bool U64::node(NodeContext& context, const Value& value, type& out) {
  return node_unsigned(context, value, out, "u64");
}
bool Usize::text(Reader& reader, type& out) { return read_unsigned(reader, out, "usize"); }
bool Usize::node(NodeContext& context, const Value& value, type& out) {
  return node_unsigned(context, value, out, "usize");
}

// The label is "u8" for one byte and "u16" for any other size, so T has to be one of those two
// widths.
template <class T>
bool Narrow<T>::text(Reader& reader, type& out) {
  constexpr std::string_view expecting = sizeof(T) == 1 ? "u8" : "u16";
  std::uint64_t n = 0;
  if (!read_unsigned(reader, n, expecting)) return false;
  // The number is read at 64 bits and checked before the cast, so 300 for a u8 is refused instead
  // of becoming 44.
  if (n > std::numeric_limits<T>::max())
    return reader.fail_here(messages::invalid_value(messages::found_unsigned(n), expecting));
  out = static_cast<T>(n);
  return true;
}

template <class T>
bool Narrow<T>::node(NodeContext& context, const Value& value, type& out) {
  constexpr std::string_view expecting = sizeof(T) == 1 ? "u8" : "u16";
  std::uint64_t n = 0;
  if (!node_unsigned(context, value, n, expecting)) return false;
  if (n > std::numeric_limits<T>::max())
    return context.fail(messages::invalid_value(messages::found(value), expecting));
  out = static_cast<T>(n);
  return true;
}

// The member bodies are visible only here and the header declares these two extern, so users of U8
// and U16 link against these instantiations.
template struct Narrow<std::uint8_t>;
template struct Narrow<std::uint16_t>;

// Accepts integers as well as floats. Integers beyond 2^53 may be rounded by the conversion:
// 9007199254740993 becomes 9007199254740992.
bool F64::text(Reader& reader, type& out) {
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  if (!is_number_start(c)) return reader.invalid_type("f64");
  Reader::Number n;
  if (!reader.read_number(n)) return false;
  out = n.kind == Value::Kind::unsigned_integer ? static_cast<double>(n.u)
        : n.kind == Value::Kind::signed_integer ? static_cast<double>(n.i)
                                                : n.f;
  return true;
}
bool F64::node(NodeContext& context, const Value& value, type& out) {
  if (!value.is_number()) return context.fail(messages::invalid_type(messages::found(value), "f64"));
  out = value.as_f64();
  return true;
}

// The first letter decides the value and read_ident confirms the rest, so out is already set when
// "tru" fails and counts only if the result is true.
bool Bool::text(Reader& reader, type& out) {
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  if (c == 't') {
    reader.eat();
    out = true;
    return reader.read_ident("rue");
  }
  if (c == 'f') {
    reader.eat();
    out = false;
    return reader.read_ident("alse");
  }
  return reader.invalid_type("a boolean");
}
bool Bool::node(NodeContext& context, const Value& value, type& out) {
  if (!value.is_bool()) return context.fail(messages::invalid_type(messages::found(value), "a boolean"));
  out = value.as_bool();
  return true;
}

bool String::text(Reader& reader, type& out) {
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  if (c != '"') return reader.invalid_type("a string");
  reader.eat();
  // Reads straight into the caller's string and not into the scratch buffer, as the text is to be
  // kept.
  return reader.read_string_body(out);
}
bool String::node(NodeContext& context, const Value& value, type& out) {
  if (!value.is_string()) return context.fail(messages::invalid_type(messages::found(value), "a string"));
  out = value.as_string();
  return true;
}

// Goes through a two-element array, so failures speak of "an array of length 2" and out is
// assigned only when both numbers are good.
bool Point::text(Reader& reader, type& out) {
  std::array<double, 2> pair{};
  if (!Fixed<F64, 2>::text(reader, pair)) return false;
  out = {pair[0], pair[1]};
  return true;
}
bool Point::node(NodeContext& context, const Value& value, type& out) {
  std::array<double, 2> pair{};
  if (!Fixed<F64, 2>::node(context, value, pair)) return false;
  out = {pair[0], pair[1]};
  return true;
}

std::string with_elements(std::string_view expecting, std::size_t count) {
  std::string out(expecting);
  out.append(" with ");
  out.append(std::to_string(count));
  out.append(" elements");
  return out;
}

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

// Always returns false, so callers can return its result directly. expected matters only for
// buffered content: 1 gives "1 element in sequence" and 3 gives "3 elements in sequence".
bool too_many_elements(NodeContext& context, std::size_t length, std::size_t expected) {
  if (context.path == NodePath::tree)
    return context.fail(messages::invalid_length(length, "fewer elements in array"));
  return context.fail(messages::invalid_length(
      length, expected == 1 ? std::string("1 element in sequence")
                            : std::to_string(expected) + " elements in sequence"));
}

// Pairs with list_end, which gives back the nesting level taken on opening. List::text calls
// list_end only after next_element has reported the end.
bool list_begin(Reader& reader) { return reader.open('[', "a sequence"); }

bool list_end(Reader& reader) {
  reader.leave();
  return reader.end_array();
}

bool list_expected(NodeContext& context, const Value& value) {
  return context.fail(messages::invalid_type(messages::found(value), "a sequence"));
}


}  // namespace hdl_engine::json
