// Property lookups and lower-casing over the generated tables in tables.inc.
#include "engine/unicode/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace hdl_engine::unicode {
namespace {

// Inclusive code point range; tables hold them sorted, disjoint and not adjacent.
struct Range {
  char32_t first;
  char32_t last;
};

// One bit per ASCII code point, so the common case never searches.
struct AsciiMask {
  std::uint64_t low;   // U+0000..U+003F
  std::uint64_t high;  // U+0040..U+007F
};

// count code points first, first + stride, ... each lower-case to itself plus delta.
struct LowerRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

// A code point whose lower-case form is several code points.
struct LowerMultiple {
  char32_t c;
  int count;
  char32_t out[3];
};

#include "engine/unicode/tables.inc"

template <std::size_t N>
constexpr bool well_formed(const Range (&table)[N]) {
  for (std::size_t k = 0; k < N; ++k) {
    if (table[k].first > table[k].last || table[k].last > 0x10FFFF) return false;
    if (k > 0 && table[k - 1].last + 1 >= table[k].first) return false;
  }
  return true;
}

static_assert(well_formed(k_white_space));
static_assert(well_formed(k_alphabetic));
static_assert(well_formed(k_numeric));
static_assert(well_formed(k_cased));
static_assert(well_formed(k_case_ignorable));

constexpr bool lower_runs_sorted() {
  for (std::size_t k = 1; k < std::size(k_lower_runs); ++k) {
    const LowerRun& before = k_lower_runs[k - 1];
    if (before.first + before.stride * (before.count - 1u) >= k_lower_runs[k].first) return false;
  }
  return true;
}

static_assert(lower_runs_sorted());

bool in_mask(const AsciiMask& mask, char32_t c) {
  return c < 64 ? (mask.low >> c) & 1u : (mask.high >> (c - 64)) & 1u;
}

template <std::size_t N>
bool in_table(const AsciiMask& mask, const Range (&table)[N], char32_t c) {
  if (c < 0x80) return in_mask(mask, c);
  const Range* after = std::upper_bound(std::begin(table), std::end(table), c,
                                        [](char32_t v, const Range& r) { return v < r.first; });
  return after != std::begin(table) && c <= after[-1].last;
}

char ascii_lower(char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<char>(b + ('a' - 'A')) : b;
}

constexpr char32_t k_replacement = 0xFFFD;
constexpr char32_t k_capital_sigma = 0x03A3;
constexpr char32_t k_small_sigma = 0x03C3;
constexpr char32_t k_final_sigma = 0x03C2;

// Whether a cased letter follows text[i..], case-ignorable ones skipped.
bool cased_follows(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    char32_t c = decode_utf8(text, i);
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

}  // namespace

bool is_white_space(char32_t c) { return in_table(k_white_space_ascii, k_white_space, c); }
bool is_alphabetic(char32_t c) { return in_table(k_alphabetic_ascii, k_alphabetic, c); }
bool is_numeric(char32_t c) { return in_table(k_numeric_ascii, k_numeric, c); }
bool is_cased(char32_t c) { return in_table(k_cased_ascii, k_cased, c); }
bool is_case_ignorable(char32_t c) {
  return in_table(k_case_ignorable_ascii, k_case_ignorable, c);
}

int to_lower_full(char32_t c, char32_t out[3]) {
  if (c < 0x80) {
    out[0] = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return 1;
  }
  const LowerRun* after =
      std::upper_bound(std::begin(k_lower_runs), std::end(k_lower_runs), c,
                       [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (after != std::begin(k_lower_runs)) {
    const LowerRun& run = after[-1];
    char32_t offset = c - run.first;
    if (offset % run.stride == 0 && offset / run.stride < run.count) {
      out[0] = static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
      return 1;
    }
  }
  for (const LowerMultiple& m : k_lower_multiple) {
    if (m.c == c) {
      std::copy(m.out, m.out + m.count, out);
      return m.count;
    }
  }
  out[0] = c;
  return 1;
}

std::string_view trim_white_space(std::string_view text) {
  // Scalars are decoded from the front; a white-space character at the end is found by
  // stepping back over UTF-8 continuation bytes.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_utf8(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t c = decode_utf8(text, next);
    if (next != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

char32_t decode_utf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  char32_t c;
  char32_t smallest;  // below this the sequence is an overlong encoding
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u, smallest = 0x10000;
  } else {
    ++i;
    return k_replacement;
  }
  if (text.size() - i < length) {
    ++i;
    return k_replacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0u) != 0x80u) {
      ++i;
      return k_replacement;
    }
    c = (c << 6) | (next & 0x3Fu);
  }
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return k_replacement;
  }
  i += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = k_replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_lower(std::string_view utf8) {
  bool ascii = std::all_of(utf8.begin(), utf8.end(),
                           [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  if (ascii) {
    // Sized once, then written in one pass: no growth check per character.
    std::string out(utf8.size(), '\0');
    std::transform(utf8.begin(), utf8.end(), out.begin(), ascii_lower);
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  // Whether the last character that is not case-ignorable was cased: the "preceded" half
  // of the final-sigma rule, kept as we go so no sigma looks backwards.
  bool cased_before = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = decode_utf8(utf8, i);
    if (c == k_capital_sigma) {
      append_utf8(out, cased_before && !cased_follows(utf8, i) ? k_final_sigma : k_small_sigma);
    } else {
      char32_t lower[3];
      int count = to_lower_full(c, lower);
      for (int k = 0; k < count; ++k) append_utf8(out, lower[k]);
    }
    if (!is_case_ignorable(c)) cased_before = is_cased(c);
  }
  return out;
}

}  // namespace hdl_engine::unicode
