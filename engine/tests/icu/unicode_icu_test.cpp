// Checks the character tables against ICU for every code point, and lower-casing of strings.
#include "engine/unicode/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace hdl_engine::unicode {
namespace {

// Runs the engine's own Unicode functions and ICU's over the same input and reports where they
// differ. The first tests walk all code points from 0 to k_last, gathering disagreements in a
// Mismatches object so that one run shows their number instead of stopping at the first. The last
// test compares lower-casing of whole strings, where the result for a character can depend on its
// neighbours. Both sides must follow matching Unicode data, since a character added or changed in
// one of them shows up as a difference.
constexpr char32_t k_last = 0x10FFFF;

// This range is reserved for the halves of UTF-16 pairs, so its values have no valid encoding of
// their own and the conversion tests skip them.
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Collects the code points where we and ICU disagree; reports the first few.
class Mismatches {
 public:
  void add(char32_t c) {
    // Every call is counted but only the first ten are listed. Mismatches at 0x41 and 0x130 are
    // reported as "2 code points differ: U+41 U+130".
    if (count_++ < 10) listed_ << " U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  std::string report() const {
    std::ostringstream out;
    out << count_ << " code points differ:" << listed_.str();
    return out.str();
  }
  bool empty() const { return count_ == 0; }

 private:
  std::size_t count_ = 0;
  std::ostringstream listed_;
};

bool icu_numeric(UChar32 c) {
  // Takes decimal digits, letter numbers such as Roman numerals and other numbers such as
  // fractions; a test for decimal digits alone would be too narrow.
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TEST(UnicodeIcu, PropertiesOfEveryCodePoint) {
  // The lambdas capture nothing, so they convert to plain function pointers, and they turn ICU's
  // own boolean type into bool.
  struct Property {
    const char* name;
    bool (*ours)(char32_t);
    bool (*icu)(UChar32);
  };
  const Property properties[] = {
      {"White_Space", is_white_space, [](UChar32 c) -> bool { return u_isUWhiteSpace(c); }},
      {"Alphabetic", is_alphabetic, [](UChar32 c) -> bool { return u_isUAlphabetic(c); }},
      {"numeric", is_numeric, icu_numeric},
      {"Cased", is_cased, [](UChar32 c) -> bool { return u_hasBinaryProperty(c, UCHAR_CASED); }},
      {"Case_Ignorable", is_case_ignorable,
       [](UChar32 c) -> bool { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }},
  };
  for (const Property& p : properties) {
    Mismatches mismatches;
    // Counts the code points that have the property on our side. Without it, two functions that
    // both always answered false would agree everywhere and pass.
    std::size_t holders = 0;
    for (char32_t c = 0; c <= k_last; ++c) {
      bool ours = p.ours(c);
      holders += ours;
      if (ours != p.icu(static_cast<UChar32>(c))) mismatches.add(c);
    }
    EXPECT_TRUE(mismatches.empty()) << p.name << ": " << mismatches.report();
    EXPECT_GT(holders, 0u) << p.name;
  }
}

// ICU's root-locale full lower-case of a string of code points.
std::u16string icu_lower(const std::u16string& text) {
  // Lower-casing can lengthen a string: İ becomes i plus a combining dot, two units from one. The
  // generous buffer avoids a first call just to measure the result.
  std::u16string out(text.size() * 3 + 8, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), "", &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  // After a failure the length can't be used as a size, so the result is empty.
  out.resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::u16string utf16_of(const std::vector<char32_t>& code_points) {
  std::u16string out;
  for (char32_t c : code_points) {
    // Two units hold any code point, and the macro doesn't check the space. U+10400, for instance,
    // becomes D801 DC00.
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    out.append(units, units + length);
  }
  return out;
}

TEST(UnicodeIcu, LowerCaseOfEveryCodePoint) {
  Mismatches mismatches;
  for (char32_t c = 0; c <= k_last; ++c) {
    if (is_surrogate(c)) continue;  // not a string of its own in UTF-16
    char32_t lower[3];
    int count = to_lower_full(c, lower);
    // ASSERT ends the test here, because a count outside 1 to 3 would make the range built from
    // `lower` below invalid.
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 3);
    std::u16string expected = icu_lower(utf16_of({c}));
    if (utf16_of(std::vector<char32_t>(lower, lower + count)) != expected) mismatches.add(c);
  }
  EXPECT_TRUE(mismatches.empty()) << mismatches.report();
}

TEST(UnicodeIcu, Utf8OfEveryCodePoint) {
  Mismatches mismatches;
  for (char32_t c = 0; c <= k_last; ++c) {
    if (is_surrogate(c)) continue;
    std::string ours;
    append_utf8(ours, c);
    char expected[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(expected, length, c);
    std::size_t i = 0;
    // Checks both directions: our bytes must equal ICU's, and decoding them must give c back and
    // move i just past them. For U+20AC that is three bytes, so i ends at 3. The comparison of i
    // has to come after the decoding call that advances it.
    if (ours != std::string(expected, static_cast<std::size_t>(length)) ||
        decode_utf8(ours, i) != c || i != ours.size()) {
      mismatches.add(c);
    }
  }
  EXPECT_TRUE(mismatches.empty()) << mismatches.report();
}

std::string icu_lower_utf8(std::string_view text) {
  // UTF-16 never needs more units than UTF-8 needs bytes, so the byte count is enough, with one
  // more for the terminator.
  std::u16string utf16(text.size() + 1, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  utf16.resize(static_cast<std::size_t>(length));
  std::u16string lower = icu_lower(utf16);
  // A single unit takes at most three bytes, and a surrogate pair takes four for its two units, so
  // three per unit is enough.
  std::string out(lower.size() * 3 + 1, '\0');
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, lower.data(),
              static_cast<int32_t>(lower.size()), &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(UnicodeIcu, StringsLowerCaseLikeIcu) {
  const std::string_view texts[] = {
      "Hello, WORLD",
      "ΟΔΟΣ ΟΔΥΣΣΕΥΣ ΣΑΣ",
      "AΣ\u0345",   // followed by a character that is both cased and case-ignorable
      "\u02B0Σ",    // preceded by one
      "AΣ\u0345B",
      "AΣ\u200B",
      "A\u00ADΣ",
      "İstanbul STRASSE ǄǅǇ",
      "𐐀𐐁 ΣΣ Ⅻ",
  };
  for (std::string_view text : texts) EXPECT_EQ(to_lower(text), icu_lower_utf8(text)) << text;

  // Every string of up to four characters from a pool that exercises the final-sigma context:
  // cased, case-ignorable, both, neither, and characters whose lower case is longer.
  const std::vector<std::string> pool = {
      "Σ", "A", "'", "\u0345", "\u02B0", " ", "İ", "1", "\u200B",
  };
  std::vector<std::string> texts_of_length = {""};
  // Each round extends every string of the previous length by each of the nine pieces: 9 + 81 +
  // 729 + 6561 = 7380 strings in all.
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& prefix : texts_of_length) {
      for (const std::string& piece : pool) {
        longer.push_back(prefix + piece);
        // Valid only until the next push_back, which may move the strings; it is used before that.
        const std::string& text = longer.back();
        ASSERT_EQ(to_lower(text), icu_lower_utf8(text)) << text;
      }
    }
    texts_of_length = std::move(longer);
  }
}

}  // namespace
}  // namespace hdl_engine::unicode
