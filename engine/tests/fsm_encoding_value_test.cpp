// Bit values and literals: the literal reader of both languages and the vector operators.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/fsm/encoding/int128.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/tests/powers_of_two.hpp"

namespace {

using hdl_engine::fsm::encoding::checked_pow;
using hdl_engine::fsm::encoding::Int128;
using hdl_engine::fsm::encoding::int128_max;
using hdl_engine::fsm::encoding::int128_min;
using hdl_engine::fsm::encoding::to_string;
using namespace hdl_engine::fsm::encoding::value;

// "none", or the bits most significant first with "s" after a signed vector and "~F" for a
// fill F, so that one string compares width, bytes, signedness and fill at once.
std::string show(const std::optional<Bits>& bits) {
  if (!bits) return "none";
  // The text puts the most significant bit first, while the `bits` vector holds bit 0 first, so
  // the expected strings read in the reverse order of the vector.
  std::string out = bits->text();
  if (bits->is_signed) out += " s";
  // The enumerator's number is the index into "01XZ", so this relies on Bit being ordered zero,
  // one, x, z. Reordering the enum would silently mislabel fills. The literal '1 prints as "1 ~1".
  if (bits->fill) out += std::string(" ~") + "01XZ"[static_cast<int>(*bits->fill)];
  return out;
}

// Tries each kind of value in turn through accessors that yield a null pointer when another kind
// is held. Every kind but Bits gets its own prefix, so the integer 1, the character 1 and the
// string "1" print as three different texts.
std::string show(const std::optional<Value>& value) {
  if (!value) return "none";
  // Rewrapping in an optional selects the Bits overload, so a vector prints the same whether it
  // comes from a literal or from an operator.
  if (const Bits* bits = value->bits()) return show(std::optional<Bits>(*bits));
  if (const Integer* integer = value->integer()) return "int " + to_string(integer->value);
  if (const Characters* characters = value->characters()) {
    std::string out = "chars ";
    // Code points from 128 up all collapse to '?', so two different non-ASCII strings can print
    // alike. Tests of such text must compare the char32_t data directly.
    for (char32_t c : characters->text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
  // The cast narrows without the '?' replacement used for strings, so this text is meaningful for
  // ASCII characters only.
  if (const Character* character = value->character())
    return std::string("char ") + static_cast<char>(character->character);
  return "enum";
}

// Decimal text lets results beyond 64 bits, such as 3 ** 80, be compared with plain strings in the
// tables.
std::string show(const std::optional<Int128>& number) {
  return number ? to_string(*number) : "none";
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Bits of a 32-bit two's-complement value, most significant first.
std::string bits32(std::int64_t value) {
  std::string out;
  // Converting to unsigned first keeps the shift well defined for negative values. Bits above 31
  // are dropped: 12 gives 28 zeros followed by 1100.
  for (int i = 31; i >= 0; --i) out += ((static_cast<std::uint64_t>(value) >> i) & 1) ? '1' : '0';
  return out;
}

// One table row: the literal as written in source and the show() text it must produce, with "none"
// for a literal that is rejected.
struct Case {
  std::string text;
  std::string expected;
};

// Passing false to literal() selects the SystemVerilog rules. A sized literal is cut or extended
// to its size: 4'd20 is 10100 and keeps 0100. Extension repeats a leading X or Z but puts zeros
// before a leading 0 or 1, so 8'bz1 becomes ZZZZZZZ1 and 8'b1 becomes 00000001.
TEST(ValueLiteral, SystemVerilog) {
  // Sizes run from 1 to 65536. The row with size 4294967296 catches a size that wraps to 0 in 32
  // bits. Unsized literals have at least 32 bits and grow when the digits need more: nine hex
  // digits give 36 bits, and 99999999999 gives 37. Plain decimals and those with an s are signed,
  // while 'd12 is not.
  const Case cases[] = {
      {"4'b10x1", "10X1"},
      {"8'hx", "XXXXXXXX"},
      {"8'b1", "00000001"},
      {"8'bz1", "ZZZZZZZ1"},
      {"8'b?1", "ZZZZZZZ1"},
      {"12", bits32(12) + " s"},
      {"'d12", bits32(12)},
      {"4'sd12", "1100 s"},
      {"1_0", bits32(10) + " s"},
      {"x", repeat('X', 32) + " s"},
      {"Z", repeat('Z', 32) + " s"},
      {"4'dx", "XXXX"},
      {"4'DZ", "ZZZZ"},
      {"4'd?", "ZZZZ"},
      {"4'd1x", "none"},
      {"4'dxx", "none"},
      {"4'd20", "0100"},
      {"0'd1", "none"},
      {"65537'b0", "none"},
      {"65536'b0", repeat('0', 65536)},
      {"4294967296'b1", "none"},
      {"+4'b1", "0001"},
      {"-4'b1", "none"},
      {"+'b1", "none"},
      {"4'q1", "none"},
      {"4'b2", "none"},
      {"4'o8", "none"},
      {"4'hg", "none"},
      {"4'b", "none"},
      {"4'", "none"},
      {"4's", "none"},
      {"", "none"},
      {"1.5", "none"},
      {"'h?", repeat('Z', 32)},
      {"'hX1", repeat('X', 24) + "XXXX0001"},
      {"12'hAbC", "101010111100"},
      {"3'o7", "111"},
      {"6'o7_1", "111001"},
      {"'b1", repeat('0', 31) + "1"},
      {"'sb1", repeat('0', 31) + "1 s"},
      {"'h1_0000_0000", "000100000000000000000000000000000000"},  // 36 digit bits
      {"8'D300", "00101100"},
      {"  8'd255\t\n", "11111111"},
      {"\xE2\x80\x83" "2'b01", "01"},  // an em space before the literal
      {"'1", "1 ~1"},
      {"'0", "0 ~0"},
      {"'x", "X ~X"},
      {"'Z", "Z ~Z"},
      {"'?", "none"},
      {"'2", "none"},
      {"'_1", "1 ~1"},  // underscores go first
      {"99999999999", "1011101001000011101101110011111111111 s"},
      {"4294967295", repeat('1', 32) + " s"},
      {"4294967296", "1" + repeat('0', 32) + " s"},
      // Names are no literals; a lone x or z stays one once underscores are gone.
      {"IDLE", "none"},
      {"st3_S5", "none"},
      {"b1", "none"},
      {"h_1", "none"},
      {"xa", "none"},
      {"x_", repeat('X', 32) + " s"},
      {"_Z", repeat('Z', 32) + " s"},
      {"_1", bits32(1) + " s"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(show(literal(c.text, false)), c.expected) << c.text;
}

// An unbased unsized literal is a single bit plus a fill, and widening repeats the fill where a
// plain 1 would get zeros. The widened vector prints without "~", so the fill is gone after
// resizing. The second argument of resized() sets the signedness of the result.
TEST(ValueLiteral, UnbasedUnsizedFillsWhenWidened) {
  const auto one = literal("'1", false);
  ASSERT_TRUE(one && one->bits());
  EXPECT_EQ(show(one->bits()->resized(16, false)), repeat('1', 16));
  EXPECT_EQ(show(one->bits()->resized(16, true)), repeat('1', 16) + " s");
  const auto z = literal("'z", false);
  EXPECT_EQ(show(z->bits()->resized(3, false)), "ZZZ");
}

// Passing true selects the VHDL rules, under which bit strings become characters rather than Bits.
// A size pads on the left, with zeros by default or for u and with the leading character for s:
// 6ux"F" is 001111 and 4sb"10" is 1110. Too small a size is refused when it would cut ones, as in
// 2x"FF". An exponent scales by the base: 16#ff#E1 is 255 * 16 = 4080, and 2#1010#e2 is 10 * 4 =
// 40.
TEST(ValueLiteral, Vhdl) {
  const Case cases[] = {
      {"x\"0F\"", "chars 00001111"},
      {"X\"a\"", "chars 1010"},
      {"6ux\"F\"", "chars 001111"},
      {"4sb\"10\"", "chars 1110"},
      {"8SX\"7\"", "chars 00000111"},
      {"2x\"FF\"", "none"},
      {"d\"12\"", "none"},
      {"b\"1_0\"", "chars 10"},
      {"1_2b\"1\"", "chars 000000000001"},
      {"_b\"1\"", "none"},
      {"o\"7\"", "chars 111"},
      {"x\"XZ\"", "chars XXXXZZZZ"},
      {"b\"UXZWLH-\"", "chars UXZWLH-"},
      {"b\"x\"", "none"},
      {"b\"2\"", "none"},
      {"x\"\"", "none"},
      {"4x\"\"", "chars 0000"},
      {"4sx\"\"", "none"},
      {"4sb\"Z\"", "chars ZZZZ"},
      {"xx\"1\"", "none"},
      {"sux\"1\"", "none"},
      {"65537b\"1\"", "none"},
      {"16#FF#", "int 255"},
      {"16#ff#E1", "int 4080"},
      {"2#1010#e2", "int 40"},
      {"2#1010#E+2", "int 40"},
      {"2#-1#", "int -1"},
      {"1#1#", "none"},
      {"17#1#", "none"},
      {"8#8#", "none"},
      {"16#FF", "none"},
      {"1_000", "int 1000"},
      {"1e3", "int 1000"},
      {"1E++3", "int 1000"},
      {"1e", "none"},
      {"1e-3", "none"},
      {"1.5", "none"},
      {"0e100", "none"},  // the power itself overflows
      {"'1'", "char 1"},
      {"'''", "char '"},
      {"'10'", "none"},
      {"''", "none"},
      {"\"a\"\"b\"", "chars a\"b"},
      {"\"\"", "chars "},
      {"\"01\"", "chars 01"},
      {" 12 ", "int 12"},
      {"", "none"},
      {"abc", "none"},
      // Overflow edges of 128-bit arithmetic.
      {"2#1#e126", "int 85070591730234615865843651857942052864"},
      {"2#1#e127", "none"},
      {"170141183460469231731687303715884105727",
       "int 170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "none"},
      {"-170141183460469231731687303715884105728",
       "int -170141183460469231731687303715884105728"},
      {"3e37", "int 30000000000000000000000000000000000000"},
      {"3e38", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(literal(c.text, true)), c.expected) << c.text;
}

TEST(ValueLiteral, VhdlCharactersAreScalarValues) {
  // The bytes are UTF-8: C3 A9 is one character and E2 82 AC another, so five bytes must give two
  // code points. The check bypasses show(), which would print both as '?'.
  const auto text = literal("\"\xC3\xA9\xE2\x82\xAC\"", true);
  ASSERT_TRUE(text && text->characters());
  EXPECT_EQ(text->characters()->text, U"\u00E9\u20AC");
  const auto character = literal("'\xC3\xA9'", true);
  // The same two bytes count as one character here, so the literal is accepted where '10' is
  // rejected for holding two.
  ASSERT_TRUE(character && character->character());
  EXPECT_EQ(character->character()->character, U'\u00E9');
}

// The bit-serial rule the conversion must equal: multiply by ten and add each digit,
// carrying into new most significant bits, from the one-bit vector 0.
std::optional<std::vector<Bit>> bit_serial(const std::string& digits) {
  // Bits are kept least significant first so that new high bits can be appended. For "12", the
  // digit 1 gives {1}. The digit 2 then computes 1 * 10 + 2 = 12, which leaves bit 0 and carry 6,
  // and the carry appends 0, 1, 1. The result is {0,0,1,1}, which is 1100.
  std::vector<std::uint8_t> bits{0};
  for (char c : digits) {
    unsigned carry = static_cast<unsigned>(c - '0');
    for (auto& bit : bits) {
      // The carry never exceeds 9: it starts as a digit, and t is at most 10 + 9 = 19, which
      // halves to 9.
      const unsigned t = bit * 10u + carry;
      bit = t & 1;
      carry = t >> 1;
    }
    // Bits are appended only while the carry is nonzero, so the top bit is 1 unless the number is
    // zero. Leading zeros in the digits therefore add no width: "007" gives three bits.
    for (; carry != 0; carry >>= 1) bits.push_back(carry & 1);
    // The random test stays far below this limit, since 700 digits need about 2330 bits. That is
    // why it can assert that a result exists.
    if (bits.size() > max_width) return std::nullopt;
  }
  std::vector<Bit> out;
  for (auto b : bits) out.push_back(b ? Bit::one : Bit::zero);
  return out;
}

TEST(ValueLiteral, DecimalConversionEqualsTheBitSerialRule) {
  // The fixed seed makes every run test the same numbers, so a failure can be repeated.
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    // The first 200 trials use up to 60 digits and the rest up to 700, so both short and many-word
    // conversions are covered. The added 1 rules out an empty string, which is no literal.
    const std::size_t length = 1 + random() % (trial < 200 ? 60 : 700);
    std::string digits;
    for (std::size_t i = 0; i < length; ++i) {
      // Runs of zeros and nines stress the carries between words.
      const unsigned pick = random() % 10;
      digits += pick < 2 ? '0' : pick < 4 ? '9' : static_cast<char>('0' + random() % 10);
    }
    const auto expected = bit_serial(digits);
    ASSERT_TRUE(expected);
    Bits want;
    want.bits = *expected;
    // Unsized decimals have at least 32 bits. Resizing appends at the most significant end because
    // the vector starts with bit 0. Longer numbers keep exactly their digit bits.
    if (want.bits.size() < 32) want.bits.resize(32, Bit::zero);
    want.is_signed = true;
    const auto got = literal(digits, false);
    ASSERT_TRUE(got && got->bits()) << digits;
    // Comparing whole Bits objects also checks signedness and that the literal carries no fill.
    EXPECT_EQ(*got->bits(), want) << digits;
    // Sized: the same digit bits, cut or extended.
    const auto sized = literal("40'd" + digits, false);
    ASSERT_TRUE(sized && sized->bits());
    auto cut = *expected;
    // One resize covers both directions: it drops bits from 40 up when the number is longer and
    // appends zeros when it is shorter.
    cut.resize(40, Bit::zero);
    EXPECT_EQ(sized->bits()->bits, cut) << digits;
  }
}


// The width limit applies to the value, not to the number of digits. 2^65536 needs 65537 bits and
// is refused, while 2^65536 - 1 is exactly 65536 ones.
TEST(ValueLiteral, WidestDecimalFitsAndOneMoreDoesNot) {
  std::string limit = hdl_test::two_to_65536();
  ASSERT_EQ(limit.size(), 19729u);
  // Guards the subtraction below: because the last digit is 6, replacing it with 5 subtracts one
  // without any borrow.
  ASSERT_EQ(limit.back(), '6');
  EXPECT_EQ(show(literal(limit, false)), "none");
  limit.back() = '5';
  const auto widest = literal(limit, false);
  ASSERT_TRUE(widest && widest->bits());
  EXPECT_EQ(widest->bits()->text(), repeat('1', 65536));
  EXPECT_EQ(show(literal("0000" + limit, false)), show(widest));
  EXPECT_EQ(show(literal(std::string(40000, '9'), false)), "none");
  // A small size does not rescue an oversized number. The digits must fit the width limit before
  // the cut to 16 bits applies.
  EXPECT_EQ(show(literal("16'd" + std::string(40000, '9'), false)), "none");
  // Twice as many digits as the limit has, yet the value is zero, so the result is the minimum
  // width of 32.
  EXPECT_EQ(show(literal(std::string(40000, '0'), false)), repeat('0', 32) + " s");
}

// Results keep the operands' width and wrap: 1111 * 1111 is 225, or 11100001, and keeps 0001. One
// X or Z makes an arithmetic result all X, whereas the bitwise operators decide bit by bit, so 0 &
// X is 0. Operands of different widths, division by zero and unknown operators on known bits give
// no value.
TEST(BitsOperations, Binary) {
  struct Row {
    std::string left, op, right, expected;
  };
  // At 4096 bits this is too wide to multiply, yet addition still works: all ones plus all ones
  // wraps to all ones with a final 0.
  const std::string wide(4096, '1');
  const Row rows[] = {
      {"1111", "+", "0001", "0000"},
      {"0110", "+", "0011", "1001"},
      {"0001", "-", "0010", "1111"},
      {"0101", "*", "0011", "1111"},
      {"1111", "*", "1111", "0001"},
      {"0", "&", "X", "0"},
      {"1", "&", "X", "X"},
      {"Z", "&", "0", "0"},
      {"1", "|", "Z", "1"},
      {"0", "|", "Z", "X"},
      {"1", "^", "X", "X"},
      {"1100", "^", "1010", "0110"},
      {"1100", "~^", "1010", "1001"},
      {"1100", "^~", "1010", "1001"},
      {"0001", "+", "X000", "XXXX"},
      {"0001", "-", "000Z", "XXXX"},
      {"0001", "/", "000X", "XXXX"},
      {"0001", "=", "000X", "XXXX"},  // unknown operators: X wins over "no value"
      {"0001", "=", "0001", "none"},
      {"0111", "/", "0010", "0011"},
      {"0111", "%", "0010", "0001"},
      {"0111", "/", "0000", "none"},
      {"0111", "%", "0000", "none"},
      {"0011", "**", "0010", "1001"},
      {"0011", "**", "0000", "0001"},
      {"0000", "**", "0000", "0001"},
      {"01", "+", "001", "none"},
      {wide, "*", wide, "none"},
      {wide, "+", wide, wide.substr(1) + "0"},
  };
  for (const auto& row : rows) {
    const auto result =
        Bits::binary(Bits::from_text(row.left), row.op, Bits::from_text(row.right));
    // Prints the width instead of the operand, since the wide rows would flood the output with
    // 4096 characters.
    EXPECT_EQ(show(result), row.expected) << row.left.size() << " " << row.op;
  }
  // Signed operands: quotient and remainder follow the dividend's sign; the result keeps the
  // left operand's signedness.
  const Bits minus_seven = Bits::from_text("1001", true), two = Bits::from_text("0010", true);
  // 1001 is -7 when signed, and -7 / 2 truncates to -3, which is 1101. The remainder is then -7 +
  // 6 = -1, or 1111. Rounding down would give -4 and 1 instead.
  EXPECT_EQ(show(Bits::binary(minus_seven, "/", two)), "1101 s");
  EXPECT_EQ(show(Bits::binary(minus_seven, "%", two)), "1111 s");
  // -2^127 / -1 does not fit.
  Bits minimum;
  minimum.bits.assign(128, Bit::zero);
  // The last element is the most significant bit, so only bit 127 is set and the signed value is
  // -2^127.
  minimum.bits.back() = Bit::one;
  minimum.is_signed = true;
  Bits minus_one;
  minus_one.bits.assign(128, Bit::one);
  minus_one.is_signed = true;
  EXPECT_EQ(show(Bits::binary(minimum, "/", minus_one)), "none");
  // The mathematical remainder is 0, but C++ leaves it undefined when the quotient overflows, so
  // the remainder is refused together with the quotient.
  EXPECT_EQ(show(Bits::binary(minimum, "%", minus_one)), "none");
  // A product at the width limit is still computed.
  const std::string limit(2048, '1');
  // Modulo 2^2048, all ones equals -1, so its square is 1: 2047 zeros and a final 1.
  const auto square = Bits::binary(Bits::from_text(limit), "*", Bits::from_text(limit));
  ASSERT_TRUE(square);
  EXPECT_EQ(square->text(), std::string(2047, '0') + "1");
  // One bit more than 2048 is past the limit for multiplication, so there is no value.
  EXPECT_FALSE(Bits::binary(Bits::from_text(limit + "1"), "*", Bits::from_text(limit + "1")));
}

// Repeated squaring must not compute a square that it never multiplies in. For 3 ** 80, 80 is 64 +
// 16, so the last square needed is 3^64. The next one, 3^128, would overflow and wrongly reject a
// result that fits.
TEST(BitsOperations, PowerNeedsOnlyTheSquaresItUses) {
  const auto power = [](Int128 base, std::uint64_t exponent) {
    return show(checked_pow(base, exponent));
  };
  EXPECT_EQ(power(3, 80), "147808829414345923316083210206383297601");
  EXPECT_EQ(power(3, 81), "none");
  EXPECT_EQ(power(2, 126), "85070591730234615865843651857942052864");
  EXPECT_EQ(power(2, 127), "none");
  // The negative range reaches one further than the positive: -2^127 fits although 2^127 does not.
  EXPECT_EQ(power(-2, 127), to_string(int128_min));
  // The odd exponent keeps the sign, and its size alone must not count as overflow for the bases
  // -1, 0 and 1.
  EXPECT_EQ(power(-1, 4294967295u), "-1");
  EXPECT_EQ(power(1, 4294967295u), "1");
  EXPECT_EQ(power(0, 0), "1");
  EXPECT_EQ(power(0, 4294967295u), "0");
  // Through vectors: 3 ** 80 fits a 128-bit signed vector.
  const auto three = Bits::integer(3, 128, true), eighty = Bits::integer(80, 128, true);
  const auto result = Bits::binary(*three, "**", *eighty);
  ASSERT_TRUE(result);
  EXPECT_EQ(show(result->integer_value()), "147808829414345923316083210206383297601");
  EXPECT_FALSE(Bits::binary(*three, "**", *Bits::integer(81, 128, true)));
  // A negative exponent has no integer result here and gives no value, even though the base is
  // valid.
  EXPECT_FALSE(Bits::binary(*three, "**", *Bits::integer(-1, 128, true)));
}

// A vector has an integer value only if every bit is known and the number fits in Int128. The
// width alone decides nothing: 300 bits holding -5 still give -5, because the bits above 127
// merely repeat the sign.
TEST(BitsOperations, IntegerValue) {
  Bits wide;
  wide.bits.assign(200, Bit::zero);
  wide.bits[150] = Bit::one;
  Bits top127;  // unsigned, bit 127 set: above 2^127 - 1
  top127.bits.assign(128, Bit::zero);
  top127.bits[127] = Bit::one;
  Bits below_min;  // signed 200 bits: -2^128, whose low 128 bits are all zero
  below_min.bits.assign(200, Bit::one);
  // Bits 0 to 127 become zero and bits 128 to 199 stay one. A conversion that looked only at the
  // low 128 bits would return 0 instead of refusing.
  std::fill(below_min.bits.begin(), below_min.bits.begin() + 128, Bit::zero);
  below_min.is_signed = true;
  Bits min_wide = *Bits::integer(int128_min, 200, true);
  const std::pair<Bits, std::string> rows[] = {
      {Bits::from_text("1000", true), "-8"},
      {Bits::from_text("1000"), "8"},
      {Bits::from_text("1", true), "-1"},
      {Bits::from_text("10X0"), "none"},
      {Bits::from_text("Z"), "none"},
      {wide, "none"},
      {top127, "none"},
      {below_min, "none"},
      {min_wide, to_string(int128_min)},
      {*Bits::integer(int128_max, 300, false), to_string(int128_max)},
      {*Bits::integer(-5, 300, true), "-5"},
  };
  for (const auto& [bits, expected] : rows)
    EXPECT_EQ(show(bits.integer_value()), expected) << bits.width();
}

TEST(BitsOperations, ResizeIntegerNegateShift) {
  // The sign bit is extended only when both the source and the result are signed. The next two
  // rows each drop one of these and get zeros.
  EXPECT_EQ(show(Bits::from_text("1010", true).resized(6, true)), "111010 s");
  EXPECT_EQ(show(Bits::from_text("1010", true).resized(6, false)), "001010");
  EXPECT_EQ(show(Bits::from_text("1010").resized(6, true)), "001010 s");
  // The top bit is copied as it is, so an unknown sign spreads as X.
  EXPECT_EQ(show(Bits::from_text("X010", true).resized(6, true)), "XXX010 s");
  EXPECT_EQ(show(Bits::from_text("1010").resized(2, false)), "10");
  EXPECT_EQ(show(Bits::from_text("1").resized(0, false)), "none");
  EXPECT_EQ(show(Bits::from_text("1").resized(65537, false)), "none");
  EXPECT_EQ(show(Bits::integer(-2, 4, true)), "1110 s");
  EXPECT_EQ(show(Bits::integer(5, 4, false)), "0101");
  // The value is extended past the 128 bits of Int128 by its sign, even into an unsigned vector.
  EXPECT_EQ(show(Bits::integer(-1, 130, false)), repeat('1', 130));
  EXPECT_EQ(show(Bits::integer(1, 0, false)), "none");
  EXPECT_EQ(show(std::optional<Bits>(Bits::from_text("0001", true).negate())), "1111 s");
  // The negation of 1000 wraps to itself in four bits: inverting gives 0111, and adding one gives
  // 1000.
  EXPECT_EQ(show(std::optional<Bits>(Bits::from_text("1000").negate())), "1000");
  EXPECT_EQ(show(std::optional<Bits>(Bits::from_text("10Z0").negate())), "XXXX");
  const Bits value = Bits::from_text("1X01", true);
  // The arguments are the distance, whether to shift right, and whether a right shift repeats the
  // sign bit. X bits move along like any others.
  EXPECT_EQ(show(std::optional<Bits>(value.shift(1, false, false))), "X010 s");
  EXPECT_EQ(show(std::optional<Bits>(value.shift(1, true, false))), "01X0 s");
  EXPECT_EQ(show(std::optional<Bits>(value.shift(1, true, true))), "11X0 s");
  // A distance beyond the width leaves nothing but the fill, here the sign bit.
  EXPECT_EQ(show(std::optional<Bits>(value.shift(9, true, true))), "1111 s");
  // An unsigned vector shifts in zeros even when an arithmetic shift is requested.
  EXPECT_EQ(show(std::optional<Bits>(Bits::from_text("1X01").shift(2, true, true))), "001X");
  // The largest 32-bit distance must still clear the vector rather than wrap to a small shift.
  EXPECT_EQ(show(std::optional<Bits>(value.shift(4294967295u, false, false))), "0000 s");
}

// A wildcard bit matches anything on either side: Z under casez, X and Z under casex. Plain case
// needs identical bits, so X matches only X. The label's ? is read as Z. Different widths do not
// match, and the kind is compared in lower case only, so "CASEZ" gives no wildcards.
TEST(BitsOperations, CaseMatches) {
  struct Row {
    std::string selector, label, kind;
    bool matches;
  };
  const Row rows[] = {
      {"1Z0", "110", "casez", true},   {"1Z0", "110", "casex", true},
      {"1Z0", "110", "case", false},   {"1X0", "110", "casex", true},
      {"1X0", "110", "casez", false},  {"1X0", "110", "case", false},
      {"110", "1?0", "casez", true},   {"1X0", "1X0", "case", true},
      {"110", "100", "casex", false},  {"10", "010", "case", false},
      {"1Z0", "110", "CASEZ", false},  {"", "", "case", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Bits::case_matches(Bits::from_text(row.selector), Bits::from_text(row.label),
                                 row.kind),
              row.matches)
        << row.selector << " " << row.label << " " << row.kind;
}

TEST(BitsOperations, StdLogicBits) {
  const auto bits = std_logic_bits(U"01XZ");
  ASSERT_TRUE(bits);
  // The text starts with the most significant bit but the vector with bit 0, so 01XZ comes out
  // reversed.
  EXPECT_EQ(*bits, (std::vector<Bit>{Bit::z, Bit::x, Bit::one, Bit::zero}));
  // L and H count as 0 and 1, while U, W and - become X. Read from the right, LHUW- gives three X
  // bits, then one, then zero.
  EXPECT_EQ(*std_logic_bits(U"LHUW-"),
            (std::vector<Bit>{Bit::x, Bit::x, Bit::x, Bit::one, Bit::zero}));
  // Lower-case x is refused, as std_logic character literals are case sensitive.
  EXPECT_FALSE(std_logic_bits(U"01x1"));
  EXPECT_FALSE(std_logic_bits(U"0 1"));
  // Empty text is a valid empty vector, distinct from the missing result for bad characters.
  EXPECT_TRUE(std_logic_bits(U"")->empty());
}

// Equality needs the same kind and the same contents. Vectors must agree in width, signedness and
// fill as well as bits, so 1 differs from 01. Enumerations must agree in both members, so index 1
// of "boolean" is not index 1 of "bit".
TEST(ValueEquality, KindContentsSignednessAndFill) {
  const Bits one = Bits::from_text("1");
  Bits filled = one;
  filled.fill = Bit::one;
  Bits filled_zero = one;
  filled_zero.fill = Bit::zero;
  EXPECT_EQ(Value(one), Value(Bits::from_text("1")));
  EXPECT_NE(Value(one), Value(Bits::from_text("1", true)));
  EXPECT_NE(Value(one), Value(Bits::from_text("01")));
  EXPECT_NE(Value(one), Value(filled));
  EXPECT_NE(Value(filled), Value(filled_zero));
  EXPECT_EQ(Value(Integer{1}), Value(Integer{1}));
  EXPECT_NE(Value(Integer{1}), Value(Character{U'1'}));
  EXPECT_NE(Value(Characters{U"1"}), Value(Character{U'1'}));
  EXPECT_EQ(Value(Enumeration{1, "boolean"}), Value(Enumeration{1, "boolean"}));
  EXPECT_NE(Value(Enumeration{1, "boolean"}), Value(Enumeration{1, "bit"}));
  EXPECT_NE(Value(Enumeration{1, "boolean"}), Value(Enumeration{0, "boolean"}));
}

}  // namespace
