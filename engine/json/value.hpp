// The JSON value tree: what the reader builds and the writer writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace hdl_engine::json {

class Value;
struct Member;
using Array = std::vector<Value>;
// The packed form of an array whose elements are all integers 0 to 255 (a file's bytes):
// one byte per element where an Array would spend a whole node.
using Bytes = std::vector<std::uint8_t>;
class Elements;
// A tree object holds each key once, in ascending byte order. The same type also
// serves as a buffer of a tagged object, where members stay in input order and a
// key may repeat; which of the two an object is depends on who built it.
using Object = std::vector<Member>;

class Value {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // an integer literal that fits in 64 unsigned bits
    signed_integer,    // a negative integer literal that fits in 64 signed bits
    floating,          // every other number, minus zero included
    string,
    array,
    object,
  };

  // Constructors are defined below, once Member is complete.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);
  // A packed array; it is an array like any other, equal to the Array of the same numbers.
  static Value bytes(Bytes b);
  // Integers: non-negative values are unsigned, negative ones signed, as the reader keeps them.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i);

  static Value array();
  static Value object();
  // An empty object with room for `members` members, for records that know their size.
  static Value object(std::size_t members);

  // A packed array reports Kind::array.
  Kind kind() const {
    const std::size_t i = data_.index();
    return i == kBytes ? Kind::array : static_cast<Kind>(i);
  }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const {
    auto k = kind();
    return k == Kind::unsigned_integer || k == Kind::signed_integer || k == Kind::floating;
  }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_bytes() const { return data_.index() == kBytes; }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  double as_f64_exact() const { return std::get<double>(data_); }
  // Any number as a double.
  double as_f64() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  // The ordinary form only: readers of arrays that may be packed go through elements().
  const Array& as_array() const { return std::get<Array>(data_); }
  // Unpacks a packed array first, so that builders may change any array.
  Array& as_array();
  const Bytes& as_bytes() const { return std::get<Bytes>(data_); }
  // The elements of either form of array.
  Elements elements() const;
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Tree objects: lookup by binary search, and insertion that keeps keys ascending
  // (an existing key is replaced).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  Value& set(std::string key, Value value);
  // Removes the key if it is there; says whether it was.
  bool erase(std::string_view key);
  // Appends an element to an array value (unpacking a packed one).
  Value& push(Value value);

  friend bool operator==(const Value& a, const Value& b);

 private:
  // The reader builds values in place.
  friend class Reader;

  static constexpr std::size_t kBytes = 8;
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object,
               Bytes>
      data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// The elements of an array of either form, each as a const Value&. A packed element is a
// number held by the iterator: its reference lasts until the iterator moves.
class Elements {
 public:
  class iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Value;
    const Value& operator*() const {
      if (!packed_) return *plain_;
      scratch_ = Value(*packed_);
      return scratch_;
    }
    const Value* operator->() const { return &**this; }
    iterator& operator++() {
      if (packed_) ++packed_; else ++plain_;
      return *this;
    }
    bool operator==(const iterator& other) const {
      return plain_ == other.plain_ && packed_ == other.packed_;
    }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    friend class Elements;
    const Value* plain_ = nullptr;
    const std::uint8_t* packed_ = nullptr;
    mutable Value scratch_;
  };

  explicit Elements(const Value& array);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() const { return at(0); }
  iterator end() const { return at(size_); }

 private:
  iterator at(std::size_t i) const {
    iterator it;
    if (packed_) it.packed_ = packed_ + i; else it.plain_ = plain_ + i;
    return it;
  }
  const Value* plain_ = nullptr;
  const std::uint8_t* packed_ = nullptr;
  std::size_t size_ = 0;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value Value::bytes(Bytes b) {
  Value v;
  v.data_ = std::move(b);
  return v;
}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }
inline Value Value::object(std::size_t members) {
  Object object;
  object.reserve(members);
  return Value(std::move(object));
}

template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int>>
Value::Value(I i) {
  if constexpr (std::is_signed_v<I>) {
    if (i < 0) {
      data_ = static_cast<std::int64_t>(i);
      return;
    }
  }
  data_ = static_cast<std::uint64_t>(i);
}

inline Elements::Elements(const Value& array) {
  if (array.is_bytes()) {
    const Bytes& b = array.as_bytes();
    packed_ = b.data();
    size_ = b.size();
  } else {
    const Array& a = array.as_array();
    plain_ = a.data();
    size_ = a.size();
  }
}
inline Elements Value::elements() const { return Elements(*this); }

// Byte-wise key order, as every object map is held. Keys are short and mostly differ early:
// compared here rather than through a call.
inline bool key_less(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// Sorts a freshly read object's members by key, a later duplicate replacing an earlier one.
void normalize_object(Object& members);

}  // namespace hdl_engine::json
