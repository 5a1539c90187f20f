// Field codecs of appearance records: small integers and the texts of fixed arrays.
#include "engine/presentation/codecs.hpp"

#include <limits>

namespace hdl_engine::presentation::codecs {
namespace {

namespace messages = json::messages;

// Reads range-limited integers from JSON text or from a parsed value. I32 gives both readers the
// same limits and the same expected name, so they accept the same range, and it narrows the 64-bit
// result only after the check has passed. Testing one bound for each number kind is enough as long
// as the signed kind carries negative numbers and the range includes zero.
bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// An integer within [lo, hi]: a number of the wrong kind is an invalid type, an integer out
// of range an invalid value, both worded as the value was found.
bool text_integer(json::Reader& reader, std::int64_t lo, std::int64_t hi, std::string_view expecting,
                  std::int64_t& out) {
  int c = reader.skip_ws();
  if (c < 0) return reader.fail_peek(messages::eof_value);
  // The first byte is tested before anything is consumed, so a string or an object is reported as
  // a wrong type and not as a malformed number.
  if (!is_number_start(c)) return reader.invalid_type(expecting);
  json::Reader::Number n;
  if (!reader.read_number(n)) return false;
  switch (n.kind) {
    case json::Value::Kind::unsigned_integer:
      // Compared as unsigned, so a value above the signed 64-bit range cannot wrap to a negative
      // one and pass. This needs hi to be zero or more. For i32, 2147483647 passes and 2147483648
      // fails.
      if (n.u > static_cast<std::uint64_t>(hi))
        return reader.fail_here(messages::invalid_value(messages::found_unsigned(n.u), expecting));
      out = static_cast<std::int64_t>(n.u);
      return true;
    case json::Value::Kind::signed_integer:
      // For i32, -2147483648 passes and -2147483649 fails.
      if (n.i < lo)
        return reader.fail_here(messages::invalid_value(messages::found_signed(n.i), expecting));
      out = n.i;
      return true;
    default: return reader.fail_here(messages::invalid_type(messages::found_float(n.f), expecting));
  }
}

bool node_integer(json::NodeContext& context, const json::Value& value, std::int64_t lo,
                  std::int64_t hi, std::string_view expecting, std::int64_t& out) {
  switch (value.kind()) {
    case json::Value::Kind::unsigned_integer:
      if (value.as_u64() > static_cast<std::uint64_t>(hi)) break;
      out = static_cast<std::int64_t>(value.as_u64());
      return true;
    case json::Value::Kind::signed_integer:
      if (value.as_i64() < lo) break;
      out = value.as_i64();
      return true;
    default: return context.fail(messages::invalid_type(messages::found(value), expecting));
  }
  // Reached just by the two range failures that break out of the switch; a wrong kind has already
  // returned.
  return context.fail(messages::invalid_value(messages::found(value), expecting));
}

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool I32::text(json::Reader& reader, type& out) {
  std::int64_t n = 0;
  if (!text_integer(reader, kI32Min, kI32Max, "i32", n)) return false;
  // Cannot lose bits, because the limits are those of the 32-bit type. On failure the output keeps
  // its old value.
  out = static_cast<type>(n);
  return true;
}

bool I32::node(json::NodeContext& context, const json::Value& value, type& out) {
  std::int64_t n = 0;
  if (!node_integer(context, value, kI32Min, kI32Max, "i32", n)) return false;
  out = static_cast<type>(n);
  return true;
}

}  // namespace hdl_engine::presentation::codecs
