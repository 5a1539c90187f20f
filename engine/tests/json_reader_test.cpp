// The JSON reader, value tree and writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/json/decode.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::json {
namespace {

// Checks the way from JSON text to a value tree and back: which texts are refused and with what
// message, which number class and string a text yields, and how the tree is written again. Several
// tests compare two routes to one result, such as parse with parse_content, packed byte arrays
// with ordinary ones, or the writer with a simple bytewise escaper. Fast paths are tried with
// special bytes at every place of short strings, because their faults tend to depend on position.
// Results are tested with ok() before their value or error is read.
struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonReader, RefusesMalformedTextWithPositionedMessages) {
  // Columns count bytes from 1 and start again after a newline. At the end of the text the column
  // is the number of bytes read on that line, so the empty text reports column 0. For bad UTF-8
  // the column is that of the closing quotation mark, not of the bad byte.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tRue", "expected ident at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n\"a\":\n}", "expected value at line 3 column 1"},
      // Strings.
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      // Numbers.
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.text);
    // Stops the test here, since error() is read next and belongs to a failed result.
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(JsonReader, LimitsNestingTo127Levels) {
  std::string deep(127, '[');
  deep += std::string(127, ']');
  EXPECT_TRUE(parse(deep).ok());
  // The brackets are not closed, which shows that the limit is reported as soon as the 128th opens
  // and not after the end of the text is found.
  auto too_deep = parse(std::string(128, '['));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // Each level takes 5 bytes, so 127 levels fill 635 and the brace that goes too deep stands at
  // column 636.
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, KeepsNumberClasses) {
  struct Case {
    std::string text;
    Value::Kind kind;
  };
  // An integer stays one as long as it fits 64 bits: unsigned if not negative, signed if negative.
  // One step beyond either limit becomes floating. "-0" is floating because an integer cannot keep
  // its sign, and a fraction or exponent makes even a whole number floating.
  const Case cases[] = {
      {"0", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"18446744073709551616", Value::Kind::floating},
      {"-1", Value::Kind::signed_integer},
      {"-9223372036854775808", Value::Kind::signed_integer},
      {"-9223372036854775809", Value::Kind::floating},
      {"-0", Value::Kind::floating},
      {"1.0", Value::Kind::floating},
      {"1e2", Value::Kind::floating},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v.value().kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615").value().as_u64(), 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808").value().as_i64(), INT64_MIN);
  // signbit is needed because -0.0 == 0.0 would hold for a lost sign too.
  EXPECT_TRUE(std::signbit(parse("-0").value().as_f64_exact()));
  // A value too small becomes zero and is accepted, unlike one too large, which is an error. Zero
  // digits stay zero whatever the exponent, so they are never out of range.
  EXPECT_EQ(parse("1e-400").value().as_f64_exact(), 0.0);
  EXPECT_EQ(parse("0e99999999999").value().as_f64_exact(), 0.0);
  EXPECT_EQ(parse("0.1").value().as_f64_exact(), 0.1);
  EXPECT_EQ(parse("123456789012345678901234567890").value().as_f64_exact(), 1.2345678901234568e29);
}

TEST(JsonReader, DecodesEscapesToUtf8) {
  // The raw string hands the escapes to the reader undecoded. The last two are a surrogate pair
  // that joins into U+1F600, four bytes in UTF-8.
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\u20AC\uD83D\uDE00")");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value().as_string(), "a\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(JsonTree, ObjectsHoldEachKeyOnceInByteOrder) {
  auto v = parse(R"({"b":1,"a":2,"b":3,"\u00e9":4,"Z":5})");
  ASSERT_TRUE(v.ok());
  // The last of two equal keys wins, so "b" is 3. Byte order puts "Z" (0x5A) before "a" (0x61),
  // and the two-byte key starting with 0xC3 last.
  EXPECT_EQ(to_string(v.value()), "{\"Z\":5,\"a\":2,\"b\":3,\"\xC3\xA9\":4}");
  auto content = parse_content(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(content.ok());
  // parse_content keeps every entry in the order of the text, duplicates included, where the tree
  // would hold two.
  ASSERT_EQ(content.value().as_object().size(), 3u);
  EXPECT_EQ(content.value().as_object()[2].key, "b");
}

TEST(JsonTree, SetKeepsKeysAscending) {
  Value v = Value::object();
  v.set("m", 1);
  v.set("a", 2);
  v.set("z", 3);
  // Setting an existing key replaces its value and adds no second entry.
  v.set("m", 4);
  EXPECT_EQ(to_string(v), R"({"a":2,"m":4,"z":3})");
  ASSERT_NE(v.find("z"), nullptr);
  EXPECT_EQ(v.find("q"), nullptr);
  *v.find("z") = Value("changed");
  // erase tells whether the key was there, so the second call returns false.
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  EXPECT_EQ(to_string(v), R"({"m":4,"z":"changed"})");
}

// A packed array of bytes is an array like the ordinary one of the same numbers: equal both
// ways, written alike, decoded alike (faults included), and changed only once unpacked.
TEST(JsonTree, PackedBytesActAsTheArrayOfTheirNumbers) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{0}, "[0]"},
      {{3, 9}, "[3,9]"},
      {{0, 9, 10, 99, 100, 199, 255}, "[0,9,10,99,100,199,255]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Value packed = Value::bytes(c.bytes);
    const Value plain = parse(c.text).value();
    EXPECT_TRUE(packed.is_array());
    EXPECT_EQ(packed.kind(), Value::Kind::array);
    EXPECT_TRUE(packed == plain);
    EXPECT_TRUE(plain == packed);
    EXPECT_EQ(to_string(packed), c.text);
    EXPECT_EQ(packed.elements().size(), c.bytes.size());

    auto list_of = [](const Value& v) { return from_value<List<U64>>(v); };
    ASSERT_TRUE(list_of(packed).ok());
    EXPECT_EQ(list_of(packed).value(), list_of(plain).value());
    // Numbers do not decode as strings, so only the empty array succeeds.
    EXPECT_EQ(from_value<List<String>>(packed).ok(), c.bytes.empty());
    if (!c.bytes.empty()) {
      EXPECT_EQ(from_value<List<String>>(packed).error(), from_value<List<String>>(plain).error());
    }
    auto span_of = [](const Value& v) { return source::Span::from_value(v); };
    EXPECT_EQ(span_of(packed).ok(), span_of(plain).ok());
    if (span_of(plain).ok()) {
      EXPECT_EQ(span_of(packed).value(), span_of(plain).value());
    } else {
      EXPECT_EQ(span_of(packed).error(), span_of(plain).error());
    }
    auto point_of = [](const Value& v) { return from_value<Point>(v); };
    if (point_of(plain).ok()) {
      EXPECT_EQ(point_of(packed).value(), point_of(plain).value());
    } else {
      EXPECT_EQ(point_of(packed).error(), point_of(plain).error());
    }

    // The keys are set in descending order, so the comparison also covers sorting around a packed
    // value.
    Value wrapped = Value::object();
    wrapped.set("b", packed);
    wrapped.set("a", 1);
    EXPECT_EQ(wrapped, parse(R"({"a":1,"b":)" + c.text + "}").value());
    EXPECT_EQ(to_string(wrapped), R"({"a":1,"b":)" + c.text + "}");
  }
  // Not equal: another class of number, another length, another number, a non-array.
  const Value packed = Value::bytes({1, 2});
  // Equality looks at the number class as well as the amount, so 2.0 differs from 2. A string made
  // of the same two bytes is not an array and differs too.
  for (const char* other : {"[1,2.0]", "[1,2,3]", "[1]", "[1,3]", "[1,-2]", "{}", "\"\\u0001\\u0002\""}) {
    EXPECT_FALSE(packed == parse(other).value()) << other;
    EXPECT_FALSE(parse(other).value() == packed) << other;
  }
  EXPECT_FALSE(packed == Value::bytes({2, 1}));
  // Changing it unpacks it.
  Value changed = Value::bytes({1, 2});
  // A string cannot be stored as a byte, so the push has to turn the array into ordinary values
  // while keeping the two numbers already there.
  changed.push("x");
  EXPECT_FALSE(changed.is_bytes());
  EXPECT_EQ(to_string(changed), R"([1,2,"x"])");
}

// The reader packs a non-empty array of integers 0 to 255 and nothing else; the tree equals
// what the unpacked buffer reading gives, and a fault reads exactly as it does there.
TEST(JsonReader, PacksArraysOfBytesOnly) {
  struct Case {
    std::string text;
    bool packed;
  };
  // What counts is the number class, not only the amount: 1e2 is 100 but floating, and -0 is
  // floating as well. A single element that does not fit, at any place, keeps the whole array
  // ordinary, and an empty array is not packed.
  const Case cases[] = {
      {"[0]", true},          {"[0,9,10,99,100,199,255]", true}, {" [ 1 ,\r\n\t2 ] ", true},
      {"[]", false},          {"[256]", false},                  {"[1,256]", false},
      {"[-1]", false},        {"[-0]", false},                   {"[1.5]", false},
      {"[1,2.0]", false},     {"[1e2]", false},                  {"[1,2E0]", false},
      {"[1,\"x\"]", false}, {"[1000]", false},                 {"[[1],2]", false},
      {"[null]", false},
      // Faults after a run of bytes.
      {"[01]", false}, {"[1,]", false}, {"[1 2]", false}, {"[1", false}, {"[1,", false},
      {"[255", false}, {"[1]]", false}, {"[1,-]", false}, {"[1.]", false}, {"[,1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto tree = parse(c.text);
    // parse_content does not pack, so it serves as the reference for both the values and the error
    // texts.
    const auto buffer = parse_content(c.text);
    ASSERT_EQ(tree.ok(), buffer.ok());
    if (!tree.ok()) {
      EXPECT_EQ(tree.error(), buffer.error());
      // A refused text has no value to compare.
      continue;
    }
    EXPECT_EQ(tree.value().is_bytes(), c.packed);
    EXPECT_FALSE(buffer.value().is_bytes());
    EXPECT_EQ(tree.value(), buffer.value());
  }
  // Inner arrays pack too, and count towards the depth limit as ever.
  const auto inner = parse("[[1],[300]]");
  ASSERT_TRUE(inner.ok());
  EXPECT_TRUE(inner.value().as_array()[0].is_bytes());
  EXPECT_FALSE(inner.value().as_array()[1].is_bytes());
  for (const int depth : {127, 128}) {
    // The 7 makes the innermost array packable, so this shows that a packed array counts as a
    // level: 127 pass and 128 fail.
    const std::string text = std::string(static_cast<std::size_t>(depth), '[') + "7" +
                             std::string(static_cast<std::size_t>(depth), ']');
    EXPECT_EQ(parse(text).ok(), depth == 127);
    if (depth == 128) {
      EXPECT_EQ(parse(text).error(), parse_content(text).error());
    }
  }
}

TEST(JsonWriter, PackedBytesSpillAsTheyGrow) {
  // The text must be long enough to spill at least twice. Numbers 0 to 255 average about 2.6
  // digits, or 3.6 bytes with the comma, so three quarters of kSpillBytes in elements write about
  // 2.7 times kSpillBytes.
  Bytes bytes(3 * kSpillBytes / 4 + 5);
  // 7 is odd, so i * 7 cut to a byte runs through all 256 values and mixes one, two and three
  // digit numbers.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::string spilled;
  std::size_t spills = 0;
  // The callback takes over the text so far and must clear the buffer, or the same text would be
  // collected again at the next spill.
  const Spill spill = [&](std::string& out) {
    spilled += out;
    out.clear();
    ++spills;
  };
  std::string out;
  {
    TextWriter writer(out);
    writer.begin_object();
    writer.key("bytes");
    writer.bytes(bytes.data(), bytes.size(), &spill);
    writer.key("n");
    writer.u64(1);
    writer.end_object();
  }
  // The end of the text was not spilled, so it is added after the writer is done to complete the
  // document.
  spilled += out;
  EXPECT_GE(spills, 2u);
  Value expected = Value::object();
  expected.set("bytes", Value::bytes(bytes));
  expected.set("n", 1);
  EXPECT_EQ(spilled, to_string(expected));
  EXPECT_EQ(parse(spilled).value(), expected);
}

// Strings are crossed eight plain ASCII bytes at a time: escapes, other characters and faults
// at every place of strings up to forty bytes are read as byte by byte.
TEST(JsonReader, StringsWithEveryKindOfByteAtEveryPlace) {
  struct Kind {
    std::string json;     // as written inside the string
    std::string decoded;  // what it reads as; empty for a fault
    std::string fault;    // the message's start
  };
  const Kind kinds[] = {
      {"\\\"", "\"", ""},
      {"\\n", "\n", ""},
      {"\\u00e9", "\xC3\xA9", ""},
      {"\xC3\xA9", "\xC3\xA9", ""},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
      {"\x01", "", "control character"},
      {"\x80", "", "invalid unicode code point"},
  };
  // at also takes the value length, which puts the special piece right before the closing
  // quotation mark. Lengths up to 40 pass several eight-byte steps, so the piece meets every
  // offset within a step.
  for (std::size_t length = 0; length <= 40; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (const Kind& kind : kinds) {
        const std::string text =
            "\"" + std::string(at, 'a') + kind.json + std::string(length - at, 'b') + "\"";
        auto read = parse(text);
        // An empty fault marks a piece that must be read; otherwise decoded is not used.
        if (kind.fault.empty()) {
          ASSERT_TRUE(read.ok()) << text;
          EXPECT_EQ(read.value().as_string(),
                    std::string(at, 'a') + kind.decoded + std::string(length - at, 'b'));
          continue;
        }
        ASSERT_FALSE(read.ok()) << text;
        // A control character is reported where it stands, bad UTF-8 once the string ended.
        const std::size_t column = kind.fault == "control character" ? at + 2 : text.size();
        EXPECT_EQ(read.error().rfind(kind.fault, 0), 0u) << read.error();
        // The column is the text after the last space of the message. With three letters before a
        // control character it is 5: the opening quotation mark, the three letters, then the
        // character itself.
        EXPECT_EQ(read.error().substr(read.error().rfind(' ') + 1), std::to_string(column))
            << read.error();
      }
}

// A long string with escapes takes room for all its bytes once it passes a few kilobytes,
// found by searching for its closing quotation mark past escaped ones; the strings after it,
// with quotation marks and backslashes of their own, are read as they stand.
TEST(JsonReader, LongStringsWithEscapes) {
  // The lengths lie just below, at and above 4096, and far beyond it. They are lower bounds, since
  // the loop stops only after a whole piece.
  for (std::size_t length : {4000u, 4096u, 5000u, 70000u}) {
    std::string decoded, written;
    for (std::size_t i = 0; decoded.size() < length; ++i) {
      const char* pieces[] = {"plain text ", "\"", "\\", "\n", "\\\"", "\xC3\xA9"};
      const char* piece = pieces[i % 6];
      decoded += piece;
      // to_string quotes each piece; dropping the first and last character leaves only its escaped
      // inside, ready to be joined.
      written += json::to_string(Value(std::string(piece))).substr(1);
      written.pop_back();
    }
    // The value of "b" holds an escaped quotation mark and ends in an escaped backslash, so taking
    // either for the end of the string would break the reading of "b" and "c".
    const std::string text = R"({"a":")" + written + R"(","b":"\\\"\\","c":")" + written + "\"}";
    auto read = parse(text);
    ASSERT_TRUE(read.ok()) << length;
    EXPECT_TRUE(read.value().find("a")->as_string() == decoded) << length;
    EXPECT_EQ(read.value().find("b")->as_string(), "\\\"\\");
    EXPECT_TRUE(read.value().find("c")->as_string() == decoded) << length;
    // Unterminated after its escapes: the end of the text, as before.
    auto cut = parse("\"" + written);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().rfind("EOF while parsing a string", 0), 0u) << cut.error();
  }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  // The slash, the byte 0x7F and UTF-8 sequences pass through unchanged. The fourth text gives its
  // length because it starts with a zero byte, which would otherwise end it.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, written);
  }
}

// Texts are tested for escapes a word at a time: every byte that needs one, and bytes that
// do not beside them, at every place of texts up to forty bytes, against escaping byte by byte.
TEST(JsonWriter, EscapesAtEveryPlaceOfLongerTexts) {
  auto escaped = [](const std::string& text) {
    std::string out = "\"";
    // With a signed char, bytes from 0x80 up would be negative and would wrongly pass the test for
    // values below 0x20.
    for (unsigned char c : text) {
      static const char* const kShort[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 8 && c <= 13 && kShort[c - 8]) {
        out += kShort[c - 8];
      } else if (c < 0x20) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  // The list pairs bytes that need an escape with near neighbours that do not, such as 0x1F with
  // 0x20. 0xA2 and 0xDC are the quotation mark and the backslash with the top bit set.
  const unsigned char bytes[] = {'"', '\\', 0x00, 0x01, 0x0B, '\n', 0x1F, 0x20, '!', '#', '[', ']',
                                 0x7F, 0x80, 0xA2, 0xDC, 0xFF};
  for (std::size_t length = 1; length <= 40; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (unsigned char c : bytes) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(c);
        // The byte before differs only in its top bit. A word-wide test that ignored that bit, or
        // let a carry pass from one byte to the next, would misjudge one of the two.
        if (at > 0) text[at - 1] = static_cast<char>(c ^ 0x80);
        std::string out;
        append_quoted(out, text);
        ASSERT_EQ(out, escaped(text)) << length << " " << at << " " << int(c);
      }
}

TEST(JsonWriter, WritesNumbersAndRoundTrips) {
  Value v = Value::object();
  v.set("a", Value(16.0));
  v.set("b", Value(1e16));
  v.set("c", Value(std::nan("")));
  v.set("d", Value(-std::numeric_limits<double>::infinity()));
  v.set("e", -5);
  v.set("f", 18446744073709551615ull);
  v.set("g", Value(0.1));
  v.set("h", Value(nullptr));
  v.set("i", true);
  Value list = Value::array();
  list.push(Value(1.5e-7));
  list.push("x");
  v.set("j", std::move(list));
  const std::string text = to_string(v);
  EXPECT_EQ(text,
            "{\"a\":16.0,\"b\":1e+16,\"c\":null,\"d\":null,\"e\":-5,\"f\":18446744073709551615,"
            "\"g\":0.1,\"h\":null,\"i\":true,\"j\":[1.5e-7,\"x\"]}");
  auto back = parse(text);
  ASSERT_TRUE(back.ok());
  // The texts are compared and not the trees, because NaN and infinity were written as null and
  // read back as null.
  EXPECT_EQ(to_string(back.value()), text);
}

TEST(JsonWriter, CompactFieldWritersKeepDeclarationOrder) {
  std::string out;
  TextWriter writer(out);
  writer.begin_object();
  write_span_field(writer, "span", 3, 9);
  write_language_field(writer, lexer::Language::vhdl);
  writer.end_object();
  EXPECT_EQ(writer.out(), R"({"span":{"start":3,"end":9},"language":"vhdl"})");

  // The same writer is used again on the emptied string. After a closed object it must hold no
  // leftover state, or the second text would start with a stray comma.
  out.clear();
  writer.begin_object();
  write_language_field(writer, lexer::Language::sv);
  writer.key("list");
  writer.begin_array();
  writer.u64(1);
  writer.string("b");
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(writer.out(), R"({"language":"sv","list":[1,"b"]})");
}

}  // namespace
}  // namespace hdl_engine::json
