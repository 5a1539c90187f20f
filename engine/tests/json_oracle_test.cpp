// Our reader accepts exactly the texts a widely used strict reader accepts, within the
// nesting limit and ordinary number ranges. That reader skips a byte-order mark; we refuse it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "engine/json/reader.hpp"

namespace hdl_engine::json {
namespace {

// Builds random JSON texts, damages some of them, and checks that parse and nlohmann::json::accept
// agree on whether each is valid. Generator writes a valid document by recursive descent into one
// output string, and mutate then changes single bytes of it. Its methods draw from the same
// engine, so adding, removing or reordering a draw changes the texts that follow. Texts that the
// two readers are known to treat differently are left out of the comparison.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

  // One random byte edit: delete, insert or replace, from a palette of JSON-ish bytes.
  void mutate(std::string& text) {
    static const std::string kPalette = "{}[],:\"\\ \t\n\r0123456789-+.eEtrufalsn/bu\x01\x7f\xc3\xa9\xed\xa0\x80\xf0\x9f\x98\x80\xff";
    // An empty text has no position to pick, so the edit can only add a byte.
    if (text.empty()) {
      text.push_back(kPalette[pick(kPalette.size())]);
      return;
    }
    std::size_t at = pick(text.size());
    switch (pick(3)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(at, 1, kPalette[pick(kPalette.size())]); break;
      default: text[at] = kPalette[pick(kPalette.size())]; break;
    }
  }

 private:
  // Both bounds are inclusive, so n must be at least 1; 0 would wrap to the largest size. The
  // standard leaves the algorithm of the distribution open, so one seed can give different texts
  // under different standard libraries.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void ws(std::string& out) {
    static const char* kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n "};
    // The count must match the table, here and in string() and number(). Three of the seven
    // entries are empty, so many gaps get no space.
    out += kSpaces[pick(7)];
  }

  void string(std::string& out) {
    static const char* kPieces[] = {"a", "key", "\\\"", "\\\\", "\\/", "\\n", "\\u00e9", "\\uD83D\\uDE00",
                                    "\xc3\xa9", "\xe2\x82\xac", " ", "\\t", "\\u0000", "\xf0\x9f\x98\x80"};
    out += '"';
    for (std::size_t n = pick(5); n > 0; --n) out += kPieces[pick(14)];
    out += '"';
  }

  void number(std::string& out) {
    static const char* kNumbers[] = {"0", "-0", "1", "-12", "3.25", "1e5", "2E-3", "-0.5e+2",
                                     "18446744073709551615", "18446744073709551616",
                                     "-9223372036854775809", "123456789.125", "1e-300"};
    out += kNumbers[pick(13)];
  }

  void value(std::string& out, int depth) {
    ws(out);
    // Below depth 6 arrays and objects are no longer drawn, so containers nest at most seven deep
    // and the recursion ends. Numbers hold two of the kinds and so come up twice as often as null.
    std::size_t kind = depth > 6 ? pick(5) : pick(7);
    switch (kind) {
      case 0: out += "null"; break;
      case 1: out += pick(2) ? "true" : "false"; break;
      case 2:
      case 3: number(out); break;
      case 4: string(out); break;
      case 5: {
        out += '[';
        for (std::size_t n = pick(4), i = 0; i < n; ++i) {
          if (i) out += ',';
          value(out, depth + 1);
        }
        ws(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        for (std::size_t n = pick(4), i = 0; i < n; ++i) {
          if (i) out += ',';
          ws(out);
          string(out);
          ws(out);
          out += ':';
          value(out, depth + 1);
        }
        ws(out);
        out += '}';
      }
    }
    ws(out);
  }

  std::mt19937 rng_;
};

// The error texts end in a position, so only their start is compared; rfind with position 0
// matches at the start alone.
bool outside_compared_range(const std::string& text, const Result<Value>& ours) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return true;
  if (ours.ok()) return false;
  return ours.error().rfind("recursion limit exceeded", 0) == 0 ||
         ours.error().rfind("number out of range", 0) == 0;
}

TEST(JsonOracle, AcceptsExactlyWhatTheOracleAccepts) {
  Generator generator(20261217);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = generator.document();
    // Every fourth text stays unedited, so valid documents are compared as well as damaged ones.
    for (int edits = round % 4; edits > 0; --edits) generator.mutate(text);
    auto ours = parse(text);
    if (outside_compared_range(text, ours)) continue;
    bool theirs = nlohmann::json::accept(text);
    ASSERT_EQ(ours.ok(), theirs) << "text: " << text << "\nours: " << (ours.ok() ? "accepted" : ours.error());
    ++compared;
  }
  // Guards against a test that passes because nearly everything was skipped.
  EXPECT_GT(compared, 15000);
}

TEST(JsonOracle, AgreesOnHandPickedTexts) {
  const char* texts[] = {
      "{}", "[]", " 0 ", "-0", "01", "1.", ".1", "1e", "1E+2", "[1,]", "{\"a\":1,}", "[,1]",
      "\"\\u0000\"", "\"\\uDC00\"", "\"\\uD800\\uDC00\"", "\"\\uD800x\"", "\"\x7f\"", "\"\x1f\"",
      "\"\xc0\xaf\"", "\"\xed\xbf\xbf\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf5\x80\x80\x80\"", "nul", "nulll",
      "true false", "[1] ", "[1]\x0b", "\"\\a\"", "{\"a\" : [ { } ] }", "[-]", "[--1]", "-01",
  };
  for (const char* text : texts) {
    auto ours = parse(text);
    EXPECT_EQ(ours.ok(), nlohmann::json::accept(text)) << text;
  }
  // Checked apart from the table because the other reader skips the mark and would disagree.
  EXPECT_FALSE(parse("\xEF\xBB\xBF{}").ok());
}

}  // namespace
}  // namespace hdl_engine::json
