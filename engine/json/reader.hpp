// The strict pull reader over JSON text, with positioned error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::json {

// At most this many arrays and objects may be open at once in one text.
inline constexpr int kMaxDepth = 127;

// Reads one JSON text piece by piece. Every failure leaves one message, followed by
// " at line L column C": L counts lines from 1, C the bytes of that line up to the
// reader's position (the offending byte itself for a syntax error).
// Functions return false on failure; the first failure is kept and nothing after it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // --- position and failure
  std::uint64_t index() const { return pos_; }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // Fails at the bytes consumed so far.
  bool fail_here(std::string_view message);
  // Fails including the byte the reader looks at.
  bool fail_peek(std::string_view message);

  // --- bytes
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }
  // Skips space, tab, line feed and carriage return; returns the next byte or -1.
  int skip_ws();

  // --- structure
  // Called with '[' or '{' next, before taking it: refuses the 128th open level.
  bool enter();
  // Takes the opening bracket ('[' or '{') of a value that must be an array or an object,
  // or fails: at the end of the text, or with the invalid-type message naming `expecting`.
  bool open(char bracket, std::string_view expecting);
  void leave() { ++remaining_depth_; }
  // After '[' or '{': 1 when an element or key follows, 0 at the closing bracket
  // (not taken), -1 on failure. `first` tracks the comma rule.
  int next_element(bool& first);
  int next_key(bool& first);
  // With '"' next: reads an object key.
  bool read_key(std::string& key);
  bool object_colon();
  // Takes the closing bracket, or fails with the trailing-comma/characters messages.
  bool end_object();
  bool end_array();
  // Before a record fails with a message of its own (a missing or repeated field, a
  // length): steps over what the closing bracket check would have taken.
  void before_object_failure();
  void before_array_failure();
  // Only whitespace may follow a whole text.
  bool finish();

  // --- scalars
  // After the opening quote: reads the rest of a string, escapes decoded.
  bool read_string_body(std::string& out);
  // With '-' or a digit next.
  struct Number {
    Value::Kind kind = Value::Kind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
  };
  bool read_number(Number& out);
  // After the first letter of null, true or false: the remaining letters.
  bool read_ident(std::string_view rest);

  // --- whole values
  // A value tree: objects hold each key once, ascending, a later duplicate winning; a
  // non-empty array of integers 0 to 255 takes the packed form.
  bool read_value(Value& out);
  // A buffer for tagged objects: members stay in input order, duplicates kept.
  bool read_content(Value& out);
  // Reads and drops one value, with the same acceptance rules.
  bool skip_value();

  // The wrong kind of value stands next: reads it to name it, then fails with
  // "invalid type: {found}, expected {expected}".
  bool invalid_type(std::string_view expected);
  // Fails at the value next: "expected value", or the EOF message at the end.
  bool expected_value();

  std::string& scratch() { return scratch_; }

 private:
  enum class Mode { tree, content, skip };
  bool read_any(Value* out, Mode mode);
  // After '[': a non-empty array of integers 0 to 255 read into its packed form, or false with
  // nothing taken.
  bool read_packed(Value& out, std::uint32_t guess);
  bool read_escape(std::string& out);
  static constexpr std::size_t kLongString = 4096;
  std::uint64_t closing_quote(std::uint64_t from) const;
  bool read_unicode_escape(std::string& out);
  bool read_hex4(unsigned& out);
  int next_byte();
  bool fail_at(std::uint64_t index, std::string_view message);

  std::string_view text_;
  std::uint64_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  bool failed_ = false;
  std::string error_;
  std::string scratch_;
  std::string digits_;
  // The room an array or object read at the current depth starts with: the size of the last
  // one read there (none read yet: a few). Arrays first, then objects.
  std::uint32_t& size_guess(bool object);
  static constexpr int kGuessedDepths = 16;
  std::uint32_t guesses_[2][kGuessedDepths] = {};
  std::uint32_t deep_guess_ = 0;
};

// Reads a whole text into a value tree (arrays of bytes packed).
Result<Value> parse(std::string_view text);
// Reads a whole text into a buffer (input order, duplicates kept).
Result<Value> parse_content(std::string_view text);

// The text of the last member named `key` of the object that `object` holds, as it stands
// there (the member a value tree keeps); none when the text is no valid object or has no such
// member.
std::optional<std::string_view> member_text(std::string_view object, std::string_view key);

}  // namespace hdl_engine::json
