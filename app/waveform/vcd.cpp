// Value change dump reader: one pass over the trace's tokens, each a slice of the trace.
#include "app/waveform/vcd.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include "engine/unicode/unicode.hpp"

namespace hdl_app::waveform {
namespace {

using hdl_engine::Error;
using hdl_engine::Result;

// Limit on nesting depth, not on the number of scopes in a trace: the 129th scope open at once is
// an error.
constexpr std::size_t kMaxScopes = 128;
// Bounds the memory of one sample, since each recorded value is padded to the full width of its
// signal.
constexpr std::uint64_t kMaxWidth = 4096;

// Asks the Unicode rule once per ASCII character, so that the tokenizer needs just a table lookup
// for most bytes of a usual trace.
std::array<bool, 128> ascii_blanks() {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = hdl_engine::unicode::is_white_space(c);
  return table;
}

const std::array<bool, 128> kAsciiBlank = ascii_blanks();

// The length of the white-space character at `i` (not ASCII), or 0 when it is none. Bytes
// that are not valid UTF-8 belong to tokens.
std::size_t wide_blank(std::string_view text, std::size_t i) {
  // The cast matters where char is signed: a lead byte such as 0xC2 would otherwise be negative
  // and miss the range checks below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  // The lead byte gives the length and the top bits of the character. NO-BREAK SPACE is C2 A0:
  // 0x02 shifted by 6, joined with 0x20, gives 0xA0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else {
    // Every non-ASCII white-space character has two or three bytes.
    return 0;
  }
  // A character cut off by the end of the text is no blank, and its missing bytes must not be
  // read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Continuation bytes have the form 10xxxxxx; anything else means this is not one whole
    // character.
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return hdl_engine::unicode::is_white_space(c) ? length : 0;
}

// Hands out slices of the text without copying, so the text must outlive each token. There is one
// position: when a handler in Reader takes tokens, the main loop carries on after them.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // Returns false only at the end of the text and then leaves `token` as it was. A token is never
  // empty, which is why callers may use front() unchecked.
  bool next(std::string_view& token) {
    const std::size_t n = text_.size();
    std::size_t i = at_;
    // Skip white space.
    while (i < n) {
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b < 128) {
        if (!kAsciiBlank[b]) break;
        ++i;
      } else {
        const std::size_t w = wide_blank(text_, i);
        if (w == 0) break;
        i += w;
      }
    }
    if (i == n) {
      at_ = n;
      return false;
    }
    const std::size_t start = i;
    while (i < n) {
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b < 128) {
        if (kAsciiBlank[b]) break;
        ++i;
      } else {
        // Must be the same test as in the skipping loop, or a blank could end up inside a token.
        // Continuation bytes are below 0xC2, so stepping one byte at a time through a character is
        // harmless.
        if (wide_blank(text_, i) != 0) break;
        ++i;
      }
    }
    token = text_.substr(start, i - start);
    at_ = i;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits (at least one, nothing else) as an unsigned 64-bit number.
bool parse_digits(std::string_view digits, std::uint64_t& out) {
  if (digits.empty()) return false;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so n * 10 + d cannot wrap. The largest value ends in ...1615:
    // with n at ...161 a last digit 5 passes, while 6 lowers the bound to ...160 and is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

// An optional "+" and decimal digits.
bool parse_unsigned(std::string_view text, std::uint64_t& out) {
  // Removes one plus at most: "+5" is 5, while "++5" and "-5" fail on the sign that is left.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text, out);
}

// An optional sign and decimal digits, within the signed 64-bit range.
bool parse_signed(std::string_view text, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  if (!parse_digits(text, magnitude)) return false;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive one, to a magnitude of 2^63. That
    // value has no positive counterpart to negate, so it is written directly as the minimum.
    if (magnitude > limit + 1) return false;
    out = magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > limit) return false;
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

// "data[7:0]" with width 8 is "data"; anything that does not fit stays whole.
std::string_view without_range(std::string_view name, std::string_view width_text) {
  if (name.size() < 2 || name.back() != ']') return name;
  // Takes the last bracket, so "mem[3][7:0]" with width 8 loses its range but keeps the index:
  // "mem[3]".
  const std::size_t open = name.rfind('[');
  if (open == std::string_view::npos || open == name.size() - 1) return name;
  const std::string_view inside = name.substr(open + 1, name.size() - open - 2);
  const std::size_t colon = inside.find(':');
  // A single index such as "q[3]" names one element and is no range, so it stays.
  if (colon == std::string_view::npos) return name;
  std::int64_t left = 0;
  std::int64_t right = 0;
  std::uint64_t width = 0;
  if (!parse_signed(inside.substr(0, colon), left) || !parse_signed(inside.substr(colon + 1), right) ||
      !parse_unsigned(width_text, width))
    return name;
  // Subtracting as unsigned gives the right distance even where the signed difference would
  // overflow. For [7:0] and [0:7] alike it is 7, one less than the width.
  const std::uint64_t distance = left >= right
                                     ? static_cast<std::uint64_t>(left) - static_cast<std::uint64_t>(right)
                                     : static_cast<std::uint64_t>(right) - static_cast<std::uint64_t>(left);
  // The largest distance is excluded first, because adding 1 would wrap it to 0 and match a
  // declared width of 0.
  if (distance == std::numeric_limits<std::uint64_t>::max() || distance + 1 != width) return name;
  return name.substr(0, open);
}

// Expects a lower-case character; change() passes each digit through lower() first.
bool is_logic(char c) {
  switch (c) {
    case '0': case '1': case 'x': case 'z': case 'u': case 'w': case 'h': case 'l': case '-':
      return true;
    default:
      return false;
  }
}

// Each character here must be one that is_logic() accepts once lowered. Others, such as the r of a
// real value, make the change unsupported.
bool is_scalar_start(char c) {
  switch (c) {
    case '0': case '1': case 'x': case 'X': case 'z': case 'Z': case 'u': case 'U':
    case 'w': case 'W': case 'l': case 'L': case 'h': case 'H': case '-':
      return true;
    default:
      return false;
  }
}

// These fill the missing high digits of a short value with themselves; 0, 1, h and l are filled up
// with 0.
bool extends_itself(char c) { return c == 'x' || c == 'z' || c == 'u' || c == 'w' || c == '-'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Serves one run() only, since the results and the error are moved out. Declarations fill signals_
// and codes_, time stamps advance now_fs_, and changes use all three to add samples. Each handler
// returns false only through fail(), which has then set error_.
class Reader {
 public:
  Reader(std::string_view trace, const std::vector<std::string>& names, std::uint64_t end_fs,
         std::optional<std::string_view> scope)
      : tokens_(trace), names_(names), end_fs_(end_fs), scope_(scope) {}

  Result<std::vector<Signal>> run() {
    std::string_view token;
    while (tokens_.next(token)) {
      if (token.front() == '$') {
        if (!keyword(token)) return Error{std::move(error_)};
      } else if (token.front() == '#') {
        if (!time_stamp(token.substr(1))) return Error{std::move(error_)};
      } else if (!change(token)) {
        return Error{std::move(error_)};
      }
    }
    // The end must be hit exactly, with each scope closed. A trace without any time stamp passes
    // when end_fs is 0, as the clock starts there.
    if (!header_ended_ || !scopes_.empty() || now_fs_ != end_fs_)
      return Error{"Simulation ended before the requested scenario completed"};
    // A requested name fails both when it was not declared and when it was declared but never got
    // a value.
    for (const std::string& name : names_) {
      const auto found = std::find_if(signals_.begin(), signals_.end(),
                                      [&](const Signal& s) { return s.name == name; });
      if (found == signals_.end() || found->samples.empty())
        return Error{"The simulator did not record all requested signals"};
    }
    std::vector<Signal> ordered = std::move(signals_);
    // signals_ is in order of declaration, while callers get the order of their request.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Signal& a, const Signal& b) {
      return position(a.name) < position(b.name);
    });
    return ordered;
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Finds a place for each signal, because declaration() stores only names that were requested.
  std::size_t position(const std::string& name) const {
    return static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
  }

  bool requested(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
  }

  // The tokens up to the next "$end" (consumed) or the end of the text.
  void section(std::vector<std::string_view>& out) {
    // The buffer is shared, so a handler must finish with its parts before another section is
    // read.
    out.clear();
    std::string_view token;
    while (tokens_.next(token) && token != "$end") out.push_back(token);
  }

  // Passes over tokens that would otherwise act, such as "#3" in a comment. The first $end closes
  // the section, even if the text goes on after it.
  void skip_section() {
    std::string_view token;
    while (tokens_.next(token) && token != "$end") {
    }
  }

  bool keyword(std::string_view token) {
    if (token == "$var") return declaration();
    // A lone $end closes a $dumpvars, $dumpall or $dumpon block, whose contents are read as
    // ordinary changes, or follows $enddefinitions.
    if (token == "$end") return true;
    if (token == "$scope") return open_scope();
    if (token == "$upscope") return close_scope();
    if (token == "$timescale") return timescale();
    if (token == "$enddefinitions") {
      header_ended_ = true;
      return true;
    }
    if (token == "$dumpvars" || token == "$dumpall" || token == "$dumpon") return true;
    // Changes made while recording is off would be missing from the samples without a sign, so the
    // read fails.
    if (token == "$dumpoff") return fail("Simulation stopped recording its waveform");
    skip_section();
    return true;
  }

  bool open_scope() {
    if (header_ended_) return fail("Invalid waveform scope.");
    section(parts_);
    // A scope has exactly a kind and a name; only the name goes into the path.
    if (parts_.size() != 2 || scopes_.size() >= kMaxScopes) return fail("Invalid waveform scope.");
    scopes_.push_back(parts_[1]);
    return true;
  }

  bool close_scope() {
    std::string_view next;
    // $end must follow at once, and a scope must be open, since pop_back on an empty vector is
    // undefined.
    if (header_ended_ || !tokens_.next(next) || next != "$end" || scopes_.empty())
      return fail("Invalid waveform scope boundary.");
    scopes_.pop_back();
    return true;
  }

  bool timescale() {
    section(parts_);
    std::string joined;
    // Joining the parts makes "10 ns" and "10ns" the same.
    for (std::string_view part : parts_) joined += part;
    std::size_t digits = 0;
    while (digits < joined.size() && is_digit(joined[digits])) ++digits;
    std::uint64_t count = 0;
    // Also catches an empty section and a number without a unit. "1.0ns" gets past here with the
    // unit ".0ns", which is then unsupported.
    if (digits == 0 || digits == joined.size() ||
        !parse_digits(std::string_view(joined).substr(0, digits), count))
      return fail("Invalid waveform timescale");
    const std::string_view unit = std::string_view(joined).substr(digits);
    std::uint64_t unit_fs = 0;
    if (unit == "s") unit_fs = 1'000'000'000'000'000;
    else if (unit == "ms") unit_fs = 1'000'000'000'000;
    else if (unit == "us") unit_fs = 1'000'000'000;
    else if (unit == "ns") unit_fs = 1'000'000;
    else if (unit == "ps") unit_fs = 1'000;
    else if (unit == "fs") unit_fs = 1;
    else return fail("Unsupported waveform timescale");
    if (count != 1 && count != 10 && count != 100) return fail("Invalid waveform timescale");
    // At most 100 * 10^15 = 10^17, so the product fits in 64 bits.
    tick_fs_ = count * unit_fs;
    return true;
  }

  bool declaration() {
    section(parts_);
    // Kind, width, code and name are needed; further parts, such as a range written apart, are
    // ignored.
    if (parts_.size() < 4) return fail("Incomplete waveform declaration");
    const std::string_view width_text = parts_[1];
    const std::string_view code = parts_[2];
    const std::string_view reference = parts_[3];
    std::string_view candidate = reference;
    // Declared outside the block because `candidate` may point into it until the end of the
    // method.
    std::string path;
    if (scope_) {
      for (std::string_view s : scopes_) {
        if (!path.empty()) path += '.';
        path += s;
      }
      path += '.';
      path += reference;
      // The scope must end at a dot: for tb.dut.q, "tb.dut" leaves "q", while "tb.du" is followed
      // by "t" and the declaration is skipped.
      if (path.size() <= scope_->size() || path.compare(0, scope_->size(), *scope_) != 0 ||
          path[scope_->size()] != '.')
        return true;
      candidate = std::string_view(path).substr(scope_->size() + 1);
    }
    // The whole name is tried first, so a request for "data[3:0]" itself is met before any range
    // is removed.
    if (!requested(candidate)) candidate = without_range(candidate, width_text);
    if (!requested(candidate)) return true;
    for (const Signal& s : signals_)
      if (s.name == candidate) return fail("Ambiguous waveform signal: " + std::string(candidate));
    std::uint64_t width = 0;
    if (!parse_unsigned(width_text, width)) return fail("Invalid waveform width");
    if (width == 0 || width > kMaxWidth) return fail("Waveform width is outside the quick-simulation limit");
    signals_.push_back(Signal{std::string(candidate), width, {}});
    // Stores an index, as a pointer would dangle when signals_ grows. One code can stand for
    // several requested signals.
    codes_[code].push_back(signals_.size() - 1);
    return true;
  }

  bool time_stamp(std::string_view digits) {
    std::uint64_t ticks = 0;
    if (!parse_unsigned(digits, ticks)) return fail("Invalid waveform timestamp");
    if (!tick_fs_) return fail("Missing waveform timescale");
    // Divides instead of multiplying to find an overflow; the test for zero ticks guards the
    // division.
    if (ticks != 0 && *tick_fs_ > std::numeric_limits<std::uint64_t>::max() / ticks)
      return fail("Waveform timestamp overflow");
    const std::uint64_t at = ticks * *tick_fs_;
    // A repeated time is allowed, and so is the end itself.
    if (at < now_fs_ || at > end_fs_) return fail("Waveform timestamp is outside the requested scenario");
    now_fs_ = at;
    return true;
  }

  bool change(std::string_view token) {
    if (!header_ended_) return fail("Malformed waveform header");
    std::string_view value;
    std::string_view code;
    // A vector keeps its code in the next token, "b1 !", while a scalar has both in one, "1!".
    if (token.front() == 'b' || token.front() == 'B') {
      value = token.substr(1);
      if (!tokens_.next(code)) return fail("Incomplete vector sample");
    } else {
      if (!is_scalar_start(token.front())) return fail("Unsupported waveform sample");
      value = token.substr(0, 1);
      code = token.substr(1);
    }
    if (codes_.empty()) return true;
    const auto found = codes_.find(code);
    // Digits of codes that were not requested are dropped unchecked.
    if (found == codes_.end()) return true;
    for (std::size_t index : found->second) {
      Signal& signal = signals_[index];
      if (value.empty() || value.size() > signal.width) return fail("Invalid logic waveform value");
      const char first = lower(value.front());
      // The length check above keeps this subtraction from wrapping. With width 4, "b1" gives
      // "000" and then "1", and "bx" gives "xxx" and then "x".
      std::string full(static_cast<std::size_t>(signal.width) - value.size(),
                       extends_itself(first) ? first : '0');
      for (char c : value) {
        const char l = lower(c);
        if (!is_logic(l)) return fail("Invalid logic waveform value");
        full += l;
      }
      // Compares padded values, so b0 followed by b0000 adds nothing. Different values at the same
      // time are both kept, in order.
      if (!signal.samples.empty() && signal.samples.back().value == full) continue;
      signal.samples.push_back(Sample{now_fs_, std::move(full)});
    }
    return true;
  }

  Tokens tokens_;
  // A reference, so the caller's list must outlive the reader.
  const std::vector<std::string>& names_;
  std::uint64_t end_fs_;
  std::optional<std::string_view> scope_;
  std::vector<std::string_view> scopes_;
  std::vector<std::string_view> parts_;
  bool header_ended_ = false;
  // Empty until $timescale is read, so that a time stamp before it is an error.
  std::optional<std::uint64_t> tick_fs_;
  // Starts at 0, which is also the time of changes that come before the first stamp.
  std::uint64_t now_fs_ = 0;
  std::vector<Signal> signals_;
  std::map<std::string_view, std::vector<std::size_t>> codes_;
  std::string error_;
};

}  // namespace

// A signal without samples still gets an empty array, so each entry has the same three keys.
hdl_engine::json::Value Signal::list_to_value(const std::vector<Signal>& signals) {
  using hdl_engine::json::Value;
  Value list = Value::array();
  for (const Signal& signal : signals) {
    Value samples = Value::array();
    for (const Sample& sample : signal.samples) {
      Value s = Value::object();
      s.set("time_fs", Value(sample.time_fs));
      s.set("value", Value(sample.value));
      samples.push(std::move(s));
    }
    Value s = Value::object();
    s.set("name", Value(signal.name));
    s.set("samples", std::move(samples));
    s.set("width", Value(signal.width));
    list.push(std::move(s));
  }
  return list;
}

// The returned signals own their text, so the trace may be released afterwards.
Result<std::vector<Signal>> read_vcd(std::string_view trace, const std::vector<std::string>& names,
                                     std::uint64_t end_fs, std::optional<std::string_view> scope) {
  return Reader(trace, names, end_fs, scope).run();
}

Result<std::vector<Signal>> read_scoped(std::string_view trace, const std::vector<std::string>& names,
                                        std::uint64_t end_fs, std::string_view scope) {
  // declaration() would take an empty scope to mean the declarations outside every scope, so it is
  // refused here. An empty list of names passes and gives an empty result for a complete trace.
  if (scope.empty() || std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
    return Error{"Waveform scope and signal names must not be empty."};
  return read_vcd(trace, names, end_fs, scope);
}

}  // namespace hdl_app::waveform
