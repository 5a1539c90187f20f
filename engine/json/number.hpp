// Exact conversions between doubles and decimal text: shortest round-trip digits and
// correctly rounded reading of decimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hdl_engine::json {

// v == digits * 10^exponent exactly as a decimal value that reads back to v.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;

  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Shortest decimal that reads back (round-half-even) to exactly v; the sign is ignored.
// `digits` has no trailing zeros; among equally short candidates the one closest to v wins,
// an exact tie going to the even last digit. v must be finite and nonzero; zero, infinities
// and NaN give {0, 0}.
Decimal shortest_decimal(double v);

// The writer's layout: positional when the decimal exponent of the first digit lies in
// [-5, 15] ("1000000000000000.0", "16.0", "0.00001", "1.5"), otherwise scientific with a
// signed exponent ("1e+16", "1.5e+20", "1e-6", "1.25e-7"). Whole positional numbers end in
// ".0"; zero is "0.0" or "-0.0"; NaN and infinities are "null".
void append_double(std::string& out, double v);
// The same text written at p, which has room for 64 bytes; answers its end.
char* put_double(char* p, double v);

// The layout of error messages: always positional, ".0" when whole ("1.5", "2.0",
// "18446744073709551616.0", "0.0000001"); not finite: "NaN", "inf", "-inf".
void append_double_positional(std::string& out, double v);

// Correctly rounded (round-half-even) value of (negative ? -1 : 1) * digits * 10^exponent10.
// `digits` holds only ASCII decimal digits, at least one, leading zeros allowed, any length.
// Overflow gives an infinity, underflow a zero, both signed.
double decimal_to_double(std::string_view digits, std::int64_t exponent10, bool negative);

}  // namespace hdl_engine::json
