// Spot checks of the character tables, lower-casing and UTF-8 coding.
#include "engine/unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace hdl_engine::unicode {
namespace {

// Holds the lower-casing and UTF-8 coder to hand-written expectations, along with the
// per-character properties, with one table or list of cases per test. Each property row gives a
// code point and the five answers expected for it. Lower-casing is tested first on single code
// points through lower_of, then on whole UTF-8 strings, where the neighbours of a sigma decide its
// form. The coding tests append a code point and decode it back, then turn to malformed bytes and
// to values that have no encoding. The tests share no state, so their order does not matter.
struct PropertyCase {
  char32_t c;
  bool white_space;
  bool alphabetic;
  bool numeric;
  bool cased;
  bool case_ignorable;
};

TEST(UnicodeProperties, SpotChecks) {
  // The five flags are independent, so a row may set several: 0x2160 is alphabetic, numeric and
  // cased at once. The lookups must accept any 32-bit value; a surrogate (0xD800) and values above
  // 0x10FFFF answer false to all five.
  const PropertyCase cases[] = {
      // c        space  alpha  num    cased  ignorable
      {U'a',      false, true,  false, true,  false},
      {U'Z',      false, true,  false, true,  false},
      {U'7',      false, false, true,  false, false},
      {U' ',      true,  false, false, false, false},
      {U'\t',     true,  false, false, false, false},
      {U'\r',     true,  false, false, false, false},
      {U'_',      false, false, false, false, false},
      {U'\'',     false, false, false, false, true},   // apostrophe: MidNumLet
      {U'.',      false, false, false, false, true},
      {U':',      false, false, false, false, true},
      {U'^',      false, false, false, false, true},   // modifier symbol
      {U'`',      false, false, false, false, true},
      {0x0085,    true,  false, false, false, false},  // NEXT LINE
      {0x00A0,    true,  false, false, false, false},
      {0x00AA,    false, true,  false, true,  false},  // feminine ordinal: Other_Lowercase
      {0x00B2,    false, false, true,  false, false},  // superscript two: No
      {0x00B5,    false, true,  false, true,  false},
      {0x00B7,    false, false, false, false, true},   // middle dot: MidLetter
      {0x00DF,    false, true,  false, true,  false},
      {0x02B0,    false, true,  false, true,  true},   // modifier letter: cased and ignorable
      {0x0345,    false, true,  false, true,  true},   // ypogegrammeni: cased and ignorable
      {0x03A3,    false, true,  false, true,  false},
      {0x0660,    false, false, true,  false, false},  // Arabic-Indic zero: Nd
      {0x1680,    true,  false, false, false, false},
      {0x180E,    false, false, false, false, true},   // no longer white space
      {0x200B,    false, false, false, false, true},   // zero width space is a format character
      {0x2028,    true,  false, false, false, false},
      {0x2160,    false, true,  true,  true,  false},  // Roman numeral one: Nl, Other_Uppercase
      {0x3000,    true,  false, false, false, false},
      {0x3007,    false, true,  true,  false, false},  // ideographic zero: Nl
      {0x4E00,    false, true,  false, false, false},
      {0x4E5D,    false, true,  false, false, false},  // ideograph nine is Lo, not numeric
      {0xD800,    false, false, false, false, false},
      {0xFEFF,    false, false, false, false, true},
      {0x10400,   false, true,  false, true,  false},  // Deseret
      {0x1D7CE,   false, false, true,  false, false},  // mathematical bold zero
      {0x1F3FB,   false, false, false, false, true},   // emoji skin tone modifier
      {0x1F600,   false, false, false, false, false},
      {0x20000,   false, true,  false, false, false},  // inside a UnicodeData.txt range
      {0xE0001,   false, false, false, false, true},   // language tag
      {0x10FFFF,  false, false, false, false, false},
      {0x110000,  false, false, false, false, false},
      {0xFFFFFFFF, false, false, false, false, false},
  };
  for (const PropertyCase& pc : cases) {
    // The expectations below do not name the row, so the trace does. The cast makes the stream
    // print a number; since C++20 a narrow stream rejects char32_t.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(pc.c));
    EXPECT_EQ(is_white_space(pc.c), pc.white_space);
    EXPECT_EQ(is_alphabetic(pc.c), pc.alphabetic);
    EXPECT_EQ(is_numeric(pc.c), pc.numeric);
    EXPECT_EQ(is_cased(pc.c), pc.cased);
    EXPECT_EQ(is_case_ignorable(pc.c), pc.case_ignorable);
  }
}

// Returns the mapping as a vector, so that one comparison checks its length as well as its
// contents. For 0x0130 the count is 2, giving {0x0069, 0x0307} and leaving out the unused third
// slot.
std::vector<char32_t> lower_of(char32_t c) {
  char32_t out[3] = {0, 0, 0};
  int count = to_lower_full(c, out);
  return std::vector<char32_t>(out, out + count);
}

TEST(UnicodeLower, FullMappingOfOneCodePoint) {
  struct Case {
    char32_t c;
    std::vector<char32_t> lower;
  };
  // A character without a lower case maps to itself with length one. 0x00D7 lies between capitals
  // that move up by 0x20 (0x00C0 to 0x00E0, 0x00DE to 0x00FE) but must stay put. 0x03A3 gives the
  // plain sigma here, because a single code point has no context; the final form appears only in
  // to_lower.
  const Case cases[] = {
      {U'A', {U'a'}},          {U'a', {U'a'}},          {U'@', {U'@'}},
      {U'[', {U'['}},          {0x00C0, {0x00E0}},      {0x00D7, {0x00D7}},
      {0x00DE, {0x00FE}},      {0x00DF, {0x00DF}},      {0x0100, {0x0101}},
      {0x0101, {0x0101}},      {0x012E, {0x012F}},      {0x0178, {0x00FF}},
      {0x0130, {0x0069, 0x0307}},
      {0x03A3, {0x03C3}},      {0x03C2, {0x03C2}},      {0x1E9E, {0x00DF}},
      {0x1F88, {0x1F80}},      {0x1FBC, {0x1FB3}},      {0x2126, {0x03C9}},
      {0x212A, {U'k'}},        {0x2160, {0x2170}},      {0x10400, {0x10428}},
      {0x1E900, {0x1E922}},    {0x4E00, {0x4E00}},      {0x10FFFF, {0x10FFFF}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(tc.c));
    EXPECT_EQ(lower_of(tc.c), tc.lower);
  }
}

TEST(UnicodeLower, Strings) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Lower-casing can change the byte length: U+0130 takes two bytes, while its result, i and
  // U+0307, takes three. The comparison is by bytes, so these literals must be compiled as UTF-8.
  const Case cases[] = {
      {"", ""},
      {"@AZ[`az{", "@az[`az{"},  // the bytes around A-Z stay
      {"Hello, WORLD_42!", "hello, world_42!"},
      {"HÉLLO Wörld", "héllo wörld"},
      {"İSTANBUL", "i\u0307stanbul"},
      {"STRASSE Straße", "strasse straße"},
      {"ΑΒΓ ǅ Ⅻ", "αβγ ǆ ⅻ"},
      {"ДОМ 𐐀", "дом 𐐨"},
  };
  for (const Case& tc : cases) EXPECT_EQ(to_lower(tc.in), tc.out) << tc.in;
}

TEST(UnicodeLower, FinalSigma) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Sigma takes its final form when, with ignorable characters skipped, a cased letter stands
  // before it and none after it. In "AΣΣ" the first sigma is followed by a cased letter and stays
  // σ, while the second has one before and nothing after, so it becomes ς.
  const Case cases[] = {
      {"ΣΑΣ", "σας"},
      {"Σ", "σ"},
      {"AΣ", "aς"},
      {"AΣb", "aσb"},
      {"A'Σ", "a'ς"},      // ignorable before
      {"AΣ'", "aς'"},      // ignorable after, then the end
      {"AΣ'b", "aσ'b"},    // ignorable after, then a cased letter
      {"'Σ", "'σ"},        // nothing cased before
      {"A Σ", "a σ"},      // a space is neither cased nor ignorable
      {"AΣ.", "aς."},
      {"ΣΣ", "σς"},
      {"AΣΣ", "aσς"},
      {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
      {"1Σ", "1σ"},
      // Characters both cased and case-ignorable are skipped like other ignorable ones.
      {"AΣ\u0345", "aς\u0345"},
      {"\u02B0Σ", "\u02B0σ"},
  };
  for (const Case& tc : cases) EXPECT_EQ(to_lower(tc.in), tc.out) << tc.in;
}

TEST(UnicodeUtf8, EncodesAndDecodesAtEveryLengthBoundary) {
  struct Case {
    char32_t c;
    std::string_view bytes;
  };
  // The rows sit on both sides of each change in encoded length, and 0xD7FF and 0xE000 on both
  // sides of the surrogates. The zero row needs its explicit length, since a string_view made from
  // the bare literal would stop at the NUL and be empty.
  const Case cases[] = {
      {0x0000, std::string_view("\0", 1)},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(tc.c));
    // The leading "x" shows that appending keeps what the string already holds, and makes decoding
    // start at an index other than zero.
    std::string encoded = "x";
    append_utf8(encoded, tc.c);
    EXPECT_EQ(encoded, "x" + std::string(tc.bytes));
    std::size_t i = 1;
    EXPECT_EQ(decode_utf8(encoded, i), tc.c);
    // Decoding must move the index past the whole sequence: for 0x0800 it goes from 1 to 4.
    EXPECT_EQ(i, encoded.size());
  }
}

TEST(UnicodeUtf8, MalformedInputNeverReadsPastTheEnd) {
  // The last literal is split because a hex escape takes every hex digit that follows, so "A"
  // would otherwise become part of it.
  const std::string_view cases[] = {
      "\x80",              // stray continuation byte
      "\xFF",              // never a lead byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\x80",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xE2\x82",          // truncated
      "\xC3" "A",          // continuation missing
  };
  for (std::string_view bytes : cases) {
    std::size_t i = 0;
    EXPECT_EQ(decode_utf8(bytes, i), char32_t{0xFFFD});
    // Only one byte is consumed, however long the bad sequence is, so a caller's loop advances and
    // tries the next byte afresh.
    EXPECT_EQ(i, 1u);
  }
  // The bad byte becomes U+FFFD and the letter after it is still lower-cased, not swallowed.
  EXPECT_EQ(to_lower("A\xFF" "B"), "a\uFFFD" "b");
}

TEST(UnicodeUtf8, UnencodableValuesBecomeReplacementCharacter) {
  // Both ends of the surrogate range, and the first value above 0x10FFFF.
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, "\uFFFD");
  }
}

}  // namespace
}  // namespace hdl_engine::unicode
