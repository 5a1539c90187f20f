// Compact JSON writing: value trees (keys ascending) and records in declaration order.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/pieces.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"

namespace hdl_engine::json {

// Appends a JSON string: the quotation mark, the reverse solidus and control characters
// are escaped, everything else (the solidus and all non-ASCII text included) is copied.
void append_quoted(std::string& out, std::string_view text);
void append_u64(std::string& out, std::uint64_t n);
void append_i64(std::string& out, std::int64_t n);

// Takes what a long writer has put into its string so far and empties the string, so that
// a text of tens of megabytes need never stand whole. Writers call it between elements once
// the string holds `kSpillBytes` or more.
using Spill = std::function<void(std::string& out)>;
constexpr std::size_t kSpillBytes = 1 << 20;

inline void maybe_spill(std::string& out, const Spill* spill) {
  if (spill && out.size() >= kSpillBytes) (*spill)(out);
}

// Writes a tree without whitespace; tree objects already hold their keys ascending.
void write(std::string& out, const Value& value);
std::string to_string(const Value& value);

// Writes records straight to text with their fields in declaration order, nothing sorted.
// Small pieces gather in a buffer of the writer's own, handed on to the string in blocks and
// when the writer goes; the string is whole again only then (or after out()).
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}
  ~TextWriter() { flush(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A field name; the next value written belongs to it. Always inline, so that a literal
  // name is tested and copied at its known length, the test folded away.
  [[gnu::always_inline]] void key(std::string_view name) {
    const std::size_t n = name.size();
    if (n > kShortText || needs_escape(name)) return escaped_key(name);
    room(n + 4);
    separate();
    char* p = end_;
    *p++ = '"';
    std::memcpy(p, name.data(), n);
    p += n;
    *p++ = '"';
    *p++ = ':';
    end_ = p;
    after_key_ = true;
  }

  void null() { literal("null", 4); }
  void boolean(bool b) { b ? literal("true", 4) : literal("false", 5); }
  void u64(std::uint64_t n);
  void i64(std::int64_t n);
  void f64(double d);
  void string(std::string_view text);
  void value(const Value& v);
  // An array of numbers 0 to 255, as a packed array is written; with a spill, the text
  // written so far is handed on between elements as it grows.
  void bytes(const std::uint8_t* data, std::size_t size, const Spill* spill = nullptr);
  // {"end":e,"start":s}, a span as its tree is written (keys ascending); with start_first,
  // {"start":s,"end":e}, as records written in field order have it.
  void span(std::uint64_t start, std::uint64_t end, bool start_first = false);

  // Goes on inside an object or array whose opening (and, with `members`, some members) the
  // string already holds, written there by other means: the next member gets its comma.
  void resume(bool members) { first_.push_back(members ? 0 : 1); }
  // How long the string is with what the writer still holds.
  std::size_t size() const { return out_.size() + static_cast<std::size_t>(end_ - buffer_); }

  // The string with everything written so far.
  std::string& out() {
    flush();
    return out_;
  }

 private:
  static constexpr std::size_t kBuffer = 4096;
  // Texts up to this long are copied or escaped in the buffer; longer ones go to the string.
  static constexpr std::size_t kShortText = 512;

  // Where `n` more bytes (at most kBuffer) may be written, after a comma if one is due.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(buffer_ + kBuffer - end_) < n) flush();
    return end_;
  }
  void escaped_key(std::string_view name);
  void flush() {
    out_.append(buffer_, static_cast<std::size_t>(end_ - buffer_));
    end_ = buffer_;
  }
  // The comma before a value or key, unless it follows its key or opens its object or array;
  // the buffer must have a byte of room.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (first_.back() == 0) *end_++ = ',';
      first_.back() = 0;
    }
  }
  void literal(const char* text, std::size_t n) {
    room(n + 1);
    separate();
    std::memcpy(end_, text, n);
    end_ += n;
  }
  void open(char bracket) {
    room(2);
    separate();
    *end_++ = bracket;
    first_.push_back(1);
  }
  void close(char bracket) {
    room(1);
    first_.pop_back();
    *end_++ = bracket;
  }

  std::string& out_;
  // One flag per open object or array, 1 until its first member: a string, so that the usual
  // few levels need no allocation.
  std::string first_;
  bool after_key_ = false;
  char* end_ = buffer_;
  char buffer_[kBuffer];
};

// `"name":{"start":s,"end":e}`, preceded by "," unless it is its object's first field.
void write_span_field(TextWriter& writer, std::string_view name, std::uint64_t start,
                      std::uint64_t end);
// `"language":"sv"` or `"language":"vhdl"`, with the same comma rule.
void write_language_field(TextWriter& writer, lexer::Language language);

}  // namespace hdl_engine::json
