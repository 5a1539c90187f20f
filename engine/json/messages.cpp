// The texts of decode failures.
#include "engine/json/messages.hpp"

#include <cmath>
#include <vector>

#include "engine/json/number.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::json::messages {

// Builds the sentences that say why JSON failed to decode. The functions named found_* put a value
// into words, and `found` picks one of them by the kind of a Value. Such a phrase fits the `found`
// parameter of invalid_type and invalid_value, which join it to what was expected. The unknown_*
// functions quote the rejected name and list the accepted ones through append_expected. Nothing is
// kept between calls, so they can be made in any order.
std::string found_null() { return "null"; }

std::string found_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string found_unsigned(std::uint64_t n) {
  std::string out = "integer `";
  append_u64(out, n);
  out.push_back('`');
  return out;
}

std::string found_signed(std::int64_t n) {
  std::string out = "integer `";
  append_i64(out, n);
  out.push_back('`');
  return out;
}

namespace {

// A whole double written with all the digits of its exact value, so that an integer
// too large for 64 bits reads as it was typed (18446744073709551616.0).
void append_whole(std::string& out, double d) {
  int exponent = 0;
  double mantissa = std::frexp(std::fabs(d), &exponent);  // d = mantissa * 2^exponent
  // The mantissa lies in [0.5, 1), so scaling by 2^53 loses nothing: |d| is exactly bits *
  // 2^shift.
  auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  int shift = exponent - 53;
  if (d < 0) out.push_back('-');
  // Below 2^53 the bits shifted out are all zero because d is whole. For 5.0, bits is 5 * 2^50 and
  // shift is -50, which gives 5.
  if (shift <= 0) {
    append_u64(out, bits >> -shift);
  } else {
    // Little-endian base 10^9 limbs, doubled `shift` times.
    std::vector<std::uint32_t> limbs;
    for (std::uint64_t n = bits; n != 0; n /= 1000000000u) limbs.push_back(static_cast<std::uint32_t>(n % 1000000000u));
    for (int i = 0; i < shift; ++i) {
      std::uint32_t carry = 0;
      for (auto& limb : limbs) {
        // A limb is at most 999999999, so twice is at most 1999999999: it fits 32 bits and the
        // carry is never more than 1.
        std::uint32_t twice = limb * 2 + carry;
        carry = twice >= 1000000000u ? 1 : 0;
        limb = twice - carry * 1000000000u;
      }
      if (carry) limbs.push_back(carry);
    }
    append_u64(out, limbs.back());
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs[i]);
      // Lower limbs need their leading zeros, or digits would vanish from the middle: a limb of 42
      // is written as 000000042.
      out.append(9 - part.size(), '0');
      out.append(part);
    }
  }
  out.append(".0");
}

}  // namespace

std::string found_float(double d) {
  std::string out = "floating point `";
  // Shortest digits would turn 2^64 into 18446744073709552000.0, hence the exact path for whole
  // values. Zero stays out of it because append_whole tests d < 0 and would drop the sign of -0.0.
  if (std::isfinite(d) && d == std::trunc(d) && d != 0.0) {
    append_whole(out, d);
  } else {
    append_double_positional(out, d);
  }
  out.push_back('`');
  return out;
}

std::string found_string(std::string_view text) {
  std::string out = "string \"";
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test;
    // unsigned, they are copied through and UTF-8 text stays intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case 0: out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u{");
          if (c >= 16) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string found(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: return found_null();
    case Value::Kind::boolean: return found_bool(value.as_bool());
    case Value::Kind::unsigned_integer: return found_unsigned(value.as_u64());
    case Value::Kind::signed_integer: return found_signed(value.as_i64());
    case Value::Kind::floating: return found_float(value.as_f64_exact());
    case Value::Kind::string: return found_string(value.as_string());
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "null";
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::uint64_t length, std::string_view expected) {
  std::string out = "invalid length ";
  append_u64(out, length);
  out.append(", expected ");
  out.append(expected);
  return out;
}

namespace {

// Requires count > 0: with no names the text would stop after "one of ", so both callers handle
// zero themselves.
void append_expected(std::string& out, const std::string_view* names, std::size_t count) {
  if (count == 1) {
    out.append("`").append(names[0]).append("`");
  } else if (count == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    out.append("one of ");
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out.append(", ");
      out.append("`").append(names[i]).append("`");
    }
  }
}

}  // namespace

std::string unknown_variant(std::string_view name, const std::string_view* names,
                            std::size_t count) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (count == 0) {
    out.append("nothing");  // a union without variants accepts no name
  } else {
    append_expected(out, names, count);
  }
  return out;
}

std::string unknown_field(std::string_view key, const std::string_view* names, std::size_t count) {
  std::string out = "unknown field `" + std::string(key) + "`, ";
  if (count == 0) {
    out.append("there are no fields");
  } else {
    out.append("expected ");
    append_expected(out, names, count);
  }
  return out;
}

// The list's array outlives this call and the result is a string of its own, so passing a bare
// pointer on is enough.
std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> names) {
  return unknown_variant(name, names.begin(), names.size());
}

}  // namespace hdl_engine::json::messages
