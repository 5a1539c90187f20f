// Compact JSON writing.
#include "engine/json/writer.hpp"

#include <cstring>

#include "engine/json/pieces.hpp"
#include "engine/json/number.hpp"

namespace hdl_engine::json {
namespace {

// 0: copy; 1: two-character escape; 2: \u00XX.
constexpr unsigned char kEscapeClass[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 1, 1, 2, 2,  // 0x00
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x10
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20 '"'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // 0x5C '\'
};

// Called only for bytes of class 1 in the table. Besides the cases listed, 0x0D is the one byte of
// that class, so the default stands for it alone; a new class 1 entry needs its own case here.
char short_escape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0C: return 'f';
    default: return 'r';
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Most texts need no escape: tested a word at a time and copied whole.
  if (!needs_escape(text)) {
    out.append(text);
    out.push_back('"');
    return;
  }
  const char* data = text.data();
  std::size_t n = text.size();
  // Start of the plain bytes not yet copied. They go out in one append when an escape interrupts
  // them or the text ends.
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(data[i]);
    unsigned char cls = kEscapeClass[c];
    if (cls == 0) continue;
    out.append(data + run, i - run);
    run = i + 1;
    if (cls == 1) {
      out.push_back('\\');
      out.push_back(short_escape(c));
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(buf, 6);
    }
  }
  out.append(data + run, n - run);
  out.push_back('"');
}

void append_u64(std::string& out, std::uint64_t n) {
  // The largest value, 18446744073709551615, has 20 digits. They are laid down backwards from the
  // end, so the text begins at p, not at buf.
  char buf[20];
  char* const end = buf + sizeof buf;
  char* const p = digits_before(end, n);
  out.append(p, static_cast<std::size_t>(end - p));
}

void append_i64(std::string& out, std::int64_t n) {
  if (n < 0) {
    out.push_back('-');
    // Negated as unsigned, because the lowest int64 has no positive counterpart: it comes out as
    // 9223372036854775808.
    append_u64(out, ~static_cast<std::uint64_t>(n) + 1);
  } else {
    append_u64(out, static_cast<std::uint64_t>(n));
  }
}

namespace {

// A tree through the record writer, whose buffer takes the small pieces.
void write_value(TextWriter& writer, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: writer.null(); break;
    case Value::Kind::boolean: writer.boolean(value.as_bool()); break;
    case Value::Kind::unsigned_integer: writer.u64(value.as_u64()); break;
    case Value::Kind::signed_integer: writer.i64(value.as_i64()); break;
    case Value::Kind::floating: writer.f64(value.as_f64_exact()); break;
    case Value::Kind::string: writer.string(value.as_string()); break;
    case Value::Kind::array:
      // A packed array holds bytes instead of elements, so it is handled before as_array() is
      // reached.
      if (value.is_bytes()) {
        writer.bytes(value.as_bytes().data(), value.as_bytes().size());
        break;
      }
      writer.begin_array();
      for (const Value& element : value.as_array()) write_value(writer, element);
      writer.end_array();
      break;
    case Value::Kind::object:
      writer.begin_object();
      for (const Member& member : value.as_object()) {
        writer.key(member.key);
        write_value(writer, member.value);
      }
      writer.end_object();
      break;
  }
}

}  // namespace

void write(std::string& out, const Value& value) {
  // The writer's destructor flushes its buffer, so out is complete only once this function
  // returns.
  TextWriter writer(out);
  write_value(writer, value);
}

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

void TextWriter::escaped_key(std::string_view name) {
  room(1);
  separate();
  // The name goes directly to the string, so what the buffer holds, including a comma just added
  // by separate(), must get there first.
  flush();
  append_quoted(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void TextWriter::string(std::string_view text) {
  const std::size_t n = text.size();
  if (n > kShortText) {
    room(1);
    separate();
    flush();
    append_quoted(out_, text);
    return;
  }
  room(6 * n + 3);
  separate();
  char* p = end_;
  *p++ = '"';
  // If the plain copy gives up, the escaping one starts over from the same p and overwrites
  // whatever was put there.
  p = copy_plain(p, text.data(), n) ? p + n : put_escaped(p, text.data(), n);
  *p++ = '"';
  end_ = p;
}

void TextWriter::u64(std::uint64_t n) {
  // Twenty digits and a comma.
  room(21);
  separate();
  end_ = put_u64(end_, n);
}

void TextWriter::i64(std::int64_t n) {
  room(22);
  separate();
  if (n < 0) {
    *end_++ = '-';
    end_ = put_u64(end_, ~static_cast<std::uint64_t>(n) + 1);
  } else {
    end_ = put_u64(end_, static_cast<std::uint64_t>(n));
  }
}

void TextWriter::f64(double d) {
  room(65);
  separate();
  end_ = put_double(end_, d);
}

// Uses this same writer, so the tree gets its comma or follows its key like any other value.
void TextWriter::value(const Value& v) { write_value(*this, v); }

void TextWriter::bytes(const std::uint8_t* data, std::size_t size, const Spill* spill) {
  begin_array();
  // Each number with its comma is at most four bytes: blocks of a quarter of the buffer.
  constexpr std::size_t kBlock = kBuffer / 4 - 1;
  // Commas are placed by hand here, since separate() would test the nesting flags for each number.
  // An empty input leaves just the brackets.
  bool first = true;
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = size - done < kBlock ? size - done : kBlock;
    // With 1023 numbers to a block this asks for at most 4092 bytes, so one check covers the whole
    // inner loop.
    char* p = room(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!first) *p++ = ',';
      first = false;
      const unsigned b = data[done + i];
      if (b >= 100) *p++ = static_cast<char>('0' + b / 100);
      // The test is on the whole number, so an inner zero is kept: 105 gives 1, 0, 5, while 7
      // gives a single digit.
      if (b >= 10) *p++ = static_cast<char>('0' + b / 10 % 10);
      *p++ = static_cast<char>('0' + b % 10);
    }
    end_ = p;
    done += n;
    // Tested once per block, counting the buffered bytes too; the flush then lets the spill see
    // all text written so far.
    if (spill && out_.size() + static_cast<std::size_t>(end_ - buffer_) >= kSpillBytes) {
      flush();
      (*spill)(out_);
    }
  }
  end_array();
}

void TextWriter::span(std::uint64_t start, std::uint64_t end, bool start_first) {
  // At most 58 bytes are used: a comma, 16 for the two labels with the opening brace, 40 digits
  // and the closing brace.
  room(64);
  separate();
  char* p = end_;
  auto literal = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  literal(start_first ? "{\"start\":" : "{\"end\":");
  p = put_u64(p, start_first ? start : end);
  literal(start_first ? ",\"end\":" : ",\"start\":");
  p = put_u64(p, start_first ? end : start);
  *p++ = '}';
  end_ = p;
}

void write_span_field(TextWriter& writer, std::string_view name, std::uint64_t start,
                      std::uint64_t end) {
  writer.key(name);
  writer.span(start, end, /*start_first=*/true);
}

void write_language_field(TextWriter& writer, lexer::Language language) {
  writer.key("language");
  writer.string(lexer::language_name(language));
}

}  // namespace hdl_engine::json
