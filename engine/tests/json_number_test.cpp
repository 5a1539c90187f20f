// Shortest double formatting, both layouts, and correctly rounded decimal reading, checked
// against tables and against the standard library's conversions as an oracle.
#include "engine/json/number.hpp"
#include "engine/json/pieces.hpp"
#include "engine/json/writer.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace hdl_engine::json {
namespace {

// Checks the path from a double to its shortest decimal digits, through both text layouts, and
// back to a double. Fixed tables pin down chosen results, while loops over boundary values and
// seeded random values compare with std::to_chars and std::from_chars. Doubles are compared
// through their bit patterns in those round trips, because == takes 0.0 and -0.0 as equal and
// would miss a lost sign. The seeds are constants, so a failing value comes up again on the next
// run.
std::uint64_t bits_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

double double_of(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string written(double v) {
  std::string out;
  append_double(out, v);
  return out;
}

std::string written_positional(double v) {
  std::string out;
  append_double_positional(out, v);
  return out;
}

// Deterministic generator for the property tests.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    // The increment is odd, so the state passes through all 2^64 values before it repeats. The
    // arithmetic relies on unsigned wraparound.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // n must not be zero. The remainder favours small results very slightly, which does not matter
  // for the small ranges used here.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// The oracle's shortest digits: to_chars' scientific "d.ddde+xx" split into digits and exponent.
Decimal oracle_shortest(double v) {
  char buf[64];
  // Without a precision argument to_chars gives the fewest digits that read back to v. It writes
  // no terminating zero, so the string is built from the returned end pointer.
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string text(buf, result.ptr);
  const std::size_t e = text.find('e');
  std::uint64_t digits = 0;
  int count = 0;
  // The sign is skipped because Decimal holds only the magnitude. For 1.25e-07 the loop gives
  // digits 125 and count 3, and the exponent becomes -7 - 2 = -9.
  for (std::size_t i = text[0] == '-' ? 1 : 0; i < e; ++i) {
    if (text[i] == '.') continue;
    digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++count;
  }
  int exponent = std::stoi(text.substr(e + 1)) - (count - 1);
  // Removes trailing zeros so that each value has one form to compare. With digits of 0 this loop
  // would not end, so v must be finite and nonzero.
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  return {digits, exponent};
}

// The oracle's reading of digits * 10^exponent; out of range results are a signed zero or infinity.
double oracle_read(const std::string& digits, std::int64_t exponent, bool negative) {
  const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  double v = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars leaves v unchanged when the result is out of range and does not say in which
  // direction, so the direction is worked out from the digits.
  if (result.ec == std::errc::result_out_of_range) {
    const std::size_t first = digits.find_first_not_of('0');
    // Leading zeros do not count towards the size. "00123" with exponent 400 gives 400 + (5 - 2) =
    // 403, which is an overflow; "5" with exponent -400 gives -399, which is an underflow.
    const auto lead = exponent + static_cast<std::int64_t>(digits.size() - first);
    v = lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) v = -v;
  }
  return v;
}

double read_back(const std::string& text) {
  // v stays 0 if the text is not a number, so such output fails the bit comparison for a nonzero
  // value.
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// v must be finite and nonzero, as oracle_shortest requires. A failed ASSERT leaves only this
// helper, so the calling loop goes on to its next value.
void expect_matches_oracle(double v) {
  const Decimal expected = oracle_shortest(v);
  const Decimal actual = shortest_decimal(v);
  ASSERT_EQ(actual.digits, expected.digits) << "bits " << std::hex << bits_of(v);
  ASSERT_EQ(actual.exponent, expected.exponent) << "bits " << std::hex << bits_of(v);
  const double parsed = decimal_to_double(std::to_string(actual.digits), actual.exponent, v < 0);
  ASSERT_EQ(bits_of(parsed), bits_of(v));
  ASSERT_EQ(bits_of(read_back(written(v))), bits_of(v)) << written(v);
  ASSERT_EQ(bits_of(read_back(written_positional(v))), bits_of(v)) << written_positional(v);
}

TEST(JsonNumberWriter, WriterLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // The layout changes between 1e15 and 1e16 at the large end and between 1e-5 and 1e-6 at the
  // small end. Whole numbers keep ".0" so that they still read as floating. NaN and the infinities
  // have no JSON form and become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {16.0, "16.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {9007199254740992.0, "9007199254740992.0"},         // 2^53
      {9007199254740994.0, "9007199254740994.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1000000000000000.5, "1000000000000000.5"},
      {9223372036854775808.0, "9.223372036854776e+18"},   // 2^63
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {-1e-300, "-1e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.text) << c.text;

  // The writer must append to what the string already holds and not replace it.
  std::string out = "[1,";
  append_double(out, 0.5);
  EXPECT_EQ(out, "[1,0.5");
}

TEST(JsonNumberWriter, PositionalLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // 5e-324 has its only nonzero digit at the 324th decimal place, so 323 zeros stand before it.
  const std::string e300 = "1" + std::string(300, '0') + ".0";
  const std::string tiny = "0." + std::string(323, '0') + "5";
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {-1.25e-7, "-0.000000125"},
      {1e16, "10000000000000000.0"},
      {18446744073709551616.0, "18446744073709552000.0"},  // 2^64, shortest digits
      {1e300, e300.c_str()},
      {5e-324, tiny.c_str()},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_positional(c.value), c.text) << c.text;
  const std::string max = written_positional(DBL_MAX);
  // The 17 shortest digits are padded with 292 zeros to the 309 places of DBL_MAX; the zeros are
  // not the digits of its exact value.
  EXPECT_EQ(max, "17976931348623157" + std::string(292, '0') + ".0");
}

// Whole numbers on each side of every power of ten and of two (where the digit count is
// guessed from the bit length), through the pointer writer, the string writer and the text
// writer.
TEST(JsonNumberWriter, WholeNumbersAtEveryLengthBoundary) {
  std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max()};
  // p runs from 1 to 10^19, which still fits in 64 bits. 2 * p and 9 * p wrap at the last step,
  // which is harmless because any 64-bit value is a valid case.
  for (std::uint64_t p = 1, i = 0; i < 20; ++i, p *= 10)
    for (const std::uint64_t v : {p - 1, p, p + 1, 2 * p, 9 * p}) values.push_back(v);
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t p = std::uint64_t{1} << bit;
    for (const std::uint64_t v : {p - 1, p, p + 1}) values.push_back(v);
  }
  for (const std::uint64_t v : values) {
    const std::string expected = std::to_string(v);
    // The largest value has 20 digits, so 32 bytes leave room to spare.
    char buffer[32] = {};
    EXPECT_EQ(std::string(buffer, put_u64(buffer, v)), expected);
    EXPECT_EQ(decimal_length(v), expected.size()) << expected;
    std::string appended = "x";
    append_u64(appended, v);
    EXPECT_EQ(appended, "x" + expected);
    std::string written;
    {
      // The inner scope ends the writer's life first, so the comparison sees what the string holds
      // once the writer is gone.
      TextWriter writer(written);
      writer.u64(v);
    }
    EXPECT_EQ(written, expected);
  }
}

TEST(JsonNumberShortest, DigitsAndExponent) {
  struct Case {
    double value;
    Decimal expected;
  };
  // The sign is dropped, so 1.0 and -1.0 share a result, and trailing zeros move into the
  // exponent: 120.0 is 12 with exponent 1. Zero and infinity both give {0, 0}.
  const Case cases[] = {
      {1.0, {1, 0}},       {-1.0, {1, 0}},          {0.1, {1, -1}},     {1e23, {1, 23}},
      {120.0, {12, 1}},    {5e-324, {5, -324}},     {1e-323, {1, -323}}, {0.0, {0, 0}},
      {DBL_MAX, {17976931348623157, 292}},
      {std::numeric_limits<double>::infinity(), {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_decimal(c.value), c.expected) << c.value;
  }
}

TEST(JsonNumberShortest, MatchesOracleOnBoundaryValues) {
  SplitMix64 random{1};
  const std::uint64_t max_fraction = (std::uint64_t{1} << 52) - 1;
  // Stops before exponent field 2047, which holds infinities and NaN; field 0 holds the
  // subnormals. A fraction of 0 is a power of two, where the spacing usually halves below the
  // value: 2^-53 under 1.0 but 2^-52 above it. The rounding interval is then lopsided, a classic
  // source of wrong shortest digits.
  for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
    const std::uint64_t fractions[] = {0, 1, 2, 3, max_fraction, max_fraction - 1,
                                       std::uint64_t{1} << 51, random.next() & max_fraction};
    for (const std::uint64_t fraction : fractions) {
      // This pattern is zero, which oracle_shortest cannot take.
      if (exponent == 0 && fraction == 0) continue;
      expect_matches_oracle(double_of((exponent << 52) | fraction));
      expect_matches_oracle(-double_of((exponent << 52) | fraction));
    }
  }
  // These are the smallest subnormals, multiples of 2^-1074 with few significant bits, so very few
  // decimal digits identify them.
  for (std::uint64_t fraction = 1; fraction < 20000; ++fraction) {
    expect_matches_oracle(double_of(fraction));
  }
  for (std::uint64_t n = 1; n < 20000; ++n) expect_matches_oracle(static_cast<double>(n));
  for (int p = -30; p <= 30; ++p) expect_matches_oracle(std::pow(10.0, p));
}

TEST(JsonNumberShortest, MatchesOracleOnRandomBitPatterns) {
  SplitMix64 random{42};
  for (int i = 0; i < 2'000'000; ++i) {
    const double v = double_of(random.next());
    // About one random pattern in 2048 has the exponent field of infinity or NaN, so nearly all of
    // the two million are compared.
    if (!std::isfinite(v) || v == 0) continue;
    expect_matches_oracle(v);
  }
}

TEST(JsonNumberDecimalToDouble, Cases) {
  struct Case {
    const char* digits;
    std::int64_t exponent;
    bool negative;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Ties and limits are hit from both sides. 9007199254740993 lies midway between two doubles and
  // goes to the even one, while the same number with a tiny tail goes up. Half of the smallest
  // subnormal is about 2.47e-324, so 3e-324 rounds up to 5e-324 and 2e-324 falls to zero. The
  // extreme 64-bit exponents check that adding the digit count to the exponent does not overflow.
  const Case cases[] = {
      {"0", 0, false, 0.0},
      {"000", 5, true, -0.0},
      {"0", std::numeric_limits<std::int64_t>::max(), false, 0.0},
      {"1", 0, false, 1.0},
      {"00012500", -5, true, -0.125},
      {"1000000000000000000000000", -24, false, 1.0},
      {"9007199254740993", 0, false, 9007199254740992.0},  // halfway, ties to even
      {"9007199254740995", 0, false, 9007199254740996.0},
      {"900719925474099300000000000001", -14, false, 9007199254740994.0},
      {"123456789012345678", 0, false, 123456789012345678.0},
      {"1", 23, false, 1e23},
      {"17976931348623157", 292, false, DBL_MAX},
      {"17976931348623158", 292, false, DBL_MAX},
      {"17976931348623159", 292, false, inf},
      {"1", 309, true, -inf},
      {"1", std::numeric_limits<std::int64_t>::max(), false, inf},
      {"1", std::numeric_limits<std::int64_t>::min(), true, -0.0},
      {"5", -324, false, 5e-324},
      {"3", -324, false, 5e-324},
      {"2", -324, false, 0.0},
      {"24703282292062327", -340, false, 0.0},
      {"24703282292062328", -340, false, 5e-324},
      {"22250738585072011", -324, false, 2.225073858507201e-308},
      {"22250738585072012", -324, false, 2.2250738585072014e-308},
  };
  for (const Case& c : cases) {
    const double actual = decimal_to_double(c.digits, c.exponent, c.negative);
    EXPECT_EQ(bits_of(actual), bits_of(c.expected)) << c.digits << "e" << c.exponent;
  }
}

void expect_reads_like_oracle(const std::string& digits, std::int64_t exponent, bool negative) {
  const double expected = oracle_read(digits, exponent, negative);
  const double actual = decimal_to_double(digits, exponent, negative);
  ASSERT_EQ(bits_of(actual), bits_of(expected)) << digits << "e" << exponent;
}

TEST(JsonNumberDecimalToDouble, MatchesOracleOnRandomDecimals) {
  SplitMix64 random{7};
  std::string digits;
  for (int i = 0; i < 1'000'000; ++i) {
    // Mostly up to 19 digits (fast paths), some longer ones that must be truncated.
    const std::uint64_t length = 1 + (i % 8 == 0 ? random.below(60) : random.below(19));
    digits.clear();
    for (std::uint64_t j = 0; j < length; ++j) digits += static_cast<char>('0' + random.below(10));
    // The range is -360 to 339, which reaches past both the underflow and the overflow limit for
    // the lengths drawn.
    const auto exponent = static_cast<std::int64_t>(random.below(700)) - 360;
    expect_reads_like_oracle(digits, exponent, (i & 1) != 0);
  }
}

// Exact decimal digits of a long double: value == digits * 10^exponent.
void exact_digits(long double value, std::string* digits, std::int64_t* exponent) {
  char buf[1100];
  // One digit, the point and 900 decimals are printed, more than the midpoint of two doubles
  // needs, so no digit is lost. The exponent then drops by 900 because the point is removed from
  // the digits.
  std::snprintf(buf, sizeof buf, "%.900Le", value);
  const std::string text(buf);
  const std::size_t e = text.find('e');
  *digits = text.substr(0, 1) + text.substr(2, e - 2);
  *exponent = std::stoll(text.substr(e + 1)) - 900;
  // For 1.5 the 901 digits start at exponent -900; dropping 899 zeros leaves "15" with exponent
  // -1.
  while (digits->size() > 1 && digits->back() == '0') {
    digits->pop_back();
    ++*exponent;
  }
}

TEST(JsonNumberDecimalToDouble, MatchesOracleNearHalfwayPoints) {
  SplitMix64 random{99};
  std::vector<double> values = {5e-324, 1e-323, 2.225073858507201e-308, 2.2250738585072014e-308,
                                1.0, 9007199254740992.0, 1e23, DBL_MAX};
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t exponent = random.below(2047);
    const std::uint64_t fraction = random.next() & ((std::uint64_t{1} << 52) - 1);
    values.push_back(double_of((exponent << 52) | fraction));
  }
  std::string digits;
  std::int64_t exponent = 0;
  for (const double v : values) {
    // nextafter would give infinity here, so the step of 2^971 is added by hand and gives 2^1024.
    // This needs a long double with a wider exponent range than double.
    const long double up = v == DBL_MAX ? static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 971)
                                        : static_cast<long double>(std::nextafter(v, INFINITY));
    // A midpoint takes 54 significant bits, one more than a double has, so it is exact only in a
    // wider long double.
    exact_digits((static_cast<long double>(v) + up) / 2, &digits, &exponent);
    // The last digit is not zero after stripping, so lowering it needs no borrow: "125" becomes
    // "124" followed by twenty nines.
    const std::string below = digits.substr(0, digits.size() - 1) +
                              static_cast<char>(digits.back() - 1) + std::string(20, '9');
    // A reader that drops the tail without noting that it held a nonzero digit would take the
    // value for an exact tie and could round it down.
    const std::string far(1000, '0');
    // Cutting digits off must raise the exponent by the number cut to keep the magnitude: 54
    // digits cut to 17 add 37. Nothing is added when the text is already short enough.
    const auto dropped = [&](std::size_t kept) {
      return static_cast<std::int64_t>(digits.size() > kept ? digits.size() - kept : 0);
    };
    struct Variant {
      std::string digits;
      std::int64_t exponent;
    };
    const Variant variants[] = {
        {digits, exponent},                                      // exactly halfway
        {digits + "00001", exponent - 5},                        // just above
        {below, exponent - 20},                                  // just below
        {digits + far + "1", exponent - 1001},                   // above, past 800 digits
        {"000" + digits + far, exponent - 1000},                 // halfway with zero padding
        {digits.substr(0, 17), exponent + dropped(17)},            // truncated
        {digits.substr(0, 25), exponent + dropped(25)},
    };
    for (const Variant& variant : variants) {
      expect_reads_like_oracle(variant.digits, variant.exponent, false);
    }
  }
}

}  // namespace
}  // namespace hdl_engine::json
