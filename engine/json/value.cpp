// The JSON value tree.
#include "engine/json/value.hpp"

#include <algorithm>

namespace hdl_engine::json {

// Carries the tree operations that take more than a plain access: number conversion, keyed access
// to objects, unpacking of byte arrays, equality and key normalizing. Keyed access is by binary
// search, so members must already ascend by key; set keeps that order and normalize_object
// establishes it for members in input order. A packed array becomes an ordinary one on mutable
// access through as_array, which push also uses.
double Value::as_f64() const {
  switch (kind()) {
    case Kind::unsigned_integer: return static_cast<double>(as_u64());
    case Kind::signed_integer: return static_cast<double>(as_i64());
    case Kind::floating: return as_f64_exact();
    default: return 0.0;
  }
}

namespace {

template <class Members>
auto lower(Members& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}

}  // namespace

// The pointer goes stale once a member is added to or removed from this object.
const Value* Value::find(std::string_view key) const {
  const Object& members = as_object();
  auto it = lower(members, key);
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

Value* Value::find(std::string_view key) {
  Object& members = as_object();
  auto it = lower(members, key);
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

bool Value::erase(std::string_view key) {
  Object& members = as_object();
  auto it = lower(members, key);
  if (it == members.end() || it->key != key) return false;
  members.erase(it);
  return true;
}

Value& Value::set(std::string key, Value value) {
  Object& members = as_object();
  // Records add their keys mostly in ascending order: check the end first.
  if (members.empty() || key_less(members.back().key, key)) {
    // A key above the last one is appended without a search or any shifting of members.
    members.push_back(Member{std::move(key), std::move(value)});
    return members.back().value;
  }
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, const std::string& k) { return key_less(m.key, k); });
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  return members.insert(it, Member{std::move(key), std::move(value)})->value;
}

Array& Value::as_array() {
  if (is_bytes()) {
    // The bytes are moved out first, because assigning data_ below destroys the alternative that
    // held them.
    Bytes packed = std::move(std::get<Bytes>(data_));
    Array plain;
    plain.reserve(packed.size());
    for (std::uint8_t b : packed) plain.emplace_back(b);
    data_ = std::move(plain);
  }
  return std::get<Array>(data_);
}

Value& Value::push(Value value) {
  Array& elements = as_array();
  elements.push_back(std::move(value));
  return elements.back();
}

namespace {

// A packed array against an ordinary one: element by element, each a number of the same class.
bool same_elements(const Bytes& packed, const Array& plain) {
  if (packed.size() != plain.size()) return false;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const Value& e = plain[i];
    // The kind is checked before as_u64, which throws on another alternative; a floating 1.0 thus
    // differs from a packed 1.
    if (e.kind() != Value::Kind::unsigned_integer || e.as_u64() != packed[i]) return false;
  }
  return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // The variant's own comparison would call the two array forms unequal by their index alone, even
  // when both are empty.
  if (a.is_bytes() != b.is_bytes() && a.is_array() && b.is_array())
    return a.is_bytes() ? same_elements(a.as_bytes(), b.as_array())
                        : same_elements(b.as_bytes(), a.as_array());
  return a.data_ == b.data_;
}

void normalize_object(Object& members) {
  if (members.size() < 2) return;
  bool sorted = true;
  for (std::size_t i = 1; i < members.size(); ++i) {
    // Equal neighbours fail this test too, so duplicates always reach the merge below.
    if (!key_less(members[i - 1].key, members[i].key)) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  // Stable, so that among equal keys the later one stays last and wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& x, const Member& y) { return key_less(x.key, y.key); });
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Keeps the last of each run: b:1, a:2, b:3 sorts to a:2, b:1, b:3, then b:1 is skipped and
    // b:3 moves to slot 1, leaving two members.
    if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
}

}  // namespace hdl_engine::json
