// Tokens: names, name matching and their JSON form.
#include "engine/lexer/token.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/json/pieces.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::lexer {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::word: return "word";
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::comment: return "comment";
    case Kind::space: return "space";
    case Kind::op: return "operator";
    case Kind::directive: return "directive";
    case Kind::error: return "error";
  }
  return "error";
}

std::string Token::key(Language language) const {
  return kind == Kind::word ? identifier_key(text(), language) : std::string(text());
}

bool Token::requires_binding_expansion(Language language) const {
  if (kind != Kind::directive) return false;
  if (language != Language::sv) return true;
  // The first white-space separated word; a directive token holds no white space today,
  // but the rule is about the word, not the token.
  const std::string_view all = text();
  std::size_t end = 0;
  while (end < all.size()) {
    std::size_t next = end;
    if (unicode::is_white_space(unicode::decode_utf8(all, next))) break;
    end = next;
  }
  const std::string_view word = all.substr(0, end);
  for (std::string_view plain : {"`timescale", "`default_nettype", "`resetall", "`celldefine",
                                 "`endcelldefine", "`unconnected_drive", "`nounconnected_drive",
                                 "`line"})
    if (word == plain) return false;
  return true;
}

json::Value Token::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("id", id);
  v.set("kind", kind_name(kind));
  v.set("span", span.to_value());
  v.set("text", text());
  return v;
}

json::Value Token::list_to_value(const std::vector<Token>& tokens) {
  json::Value list = json::Value::array();
  list.as_array().reserve(tokens.size());
  for (const Token& token : tokens) list.push(token.to_value());
  return list;
}

namespace {

// Appends a literal without its terminating zero.
template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
  std::memcpy(p, literal, N - 1);
  return p + N - 1;
}

// `","kind":"<kind>","span":{"end":` for each kind, copied as one fixed block of which the
// first `size` bytes count.
struct KindPiece {
  char bytes[48] = {};
  std::size_t size = 0;
};

constexpr KindPiece kind_piece(std::string_view kind) {
  KindPiece piece;
  for (std::string_view part : {std::string_view(",\"kind\":\""), kind,
                                std::string_view("\",\"span\":{\"end\":")})
    for (char c : part) piece.bytes[piece.size++] = c;
  return piece;
}

constexpr KindPiece kKindPieces[] = {
    kind_piece("word"),    kind_piece("number"),   kind_piece("string"),
    kind_piece("comment"), kind_piece("space"),    kind_piece("operator"),
    kind_piece("directive"), kind_piece("error"),
};

using json::load8;
using json::needs_escape8;
using json::put_escaped;
using json::put_u64;
using json::copy_plain;

// Token lists are the bulk of every snapshot (dozens of bytes per source byte), so the writer
// fills a small buffer through a pointer and hands it on in blocks, instead of appending
// piece by piece; only a text too long for the buffer goes through the general string writer.
// `each(add)` calls add(token, shift, data) for every token in order: the token with its span
// moved by `shift` and its text at `data`.
// With `marks`, the place of every kMarkEvery-th entry is noted there, counted from `origin`;
// a list written `from` a later token continues an array whose start `out` already holds.
// Whether marks are noted is fixed when compiled: the plain writer, the one every snapshot
// of a one-shot analysis runs, does no per-entry work for them.
// `number` walks an array sized beforehand that gets, for every entry, where its span's end is
// written (counted from `origin` too): the only bytes that differ in an entry whose token
// merely moved.
struct ListMarks {
  std::vector<std::size_t>* marks = nullptr;
  std::size_t* number = nullptr;
  std::size_t origin = 0;
  std::size_t from = 0;
  bool close = true;
};

template <bool kMarked, class Each>
void write_list(std::string& out, const json::Spill* spill, Each each, ListMarks at = {}) {
  // Everything but the text: comma, braces, keys, the longest kind, three 20-digit numbers,
  // and the slack that the fixed-size copies write past their end.
  constexpr std::size_t kFixed = 160;
  constexpr std::size_t kBuffer = std::size_t{1} << 14;
  char buffer[kBuffer];
  char* p = buffer;
  bool first = at.from == 0;
  // Entries before the next marked one.
  [[maybe_unused]] std::size_t unmarked =
      (TokenList::kMarkEvery - at.from % TokenList::kMarkEvery) % TokenList::kMarkEvery;
  auto flush = [&] {
    out.append(buffer, static_cast<std::size_t>(p - buffer));
    p = buffer;
    json::maybe_spill(out, spill);
  };
  if (first) out.push_back('[');
  each([&](const Token& token, std::uint64_t shift, const char* data) {
    const std::uint64_t start = token.span.start + shift;
    const std::uint64_t end = token.span.end + shift;
    const std::size_t n = static_cast<std::size_t>(end - start);
    [[maybe_unused]] bool marked = false;
    if constexpr (kMarked) {
      marked = unmarked == 0;
      unmarked = marked ? TokenList::kMarkEvery - 1 : unmarked - 1;
    }
    if (n > (kBuffer - kFixed) / 6) [[unlikely]] {
      flush();
      if (!first) out.push_back(',');
      first = false;
      if constexpr (kMarked) {
        if (marked) at.marks->push_back(out.size() - at.origin);
        *at.number++ = out.size() - at.origin + 6 + json::decimal_length(token.id) +
                       kKindPieces[static_cast<std::size_t>(token.kind) & 7].size;
      }
      Token moved = token;
      moved.span = {start, end};
      moved.data = data;
      moved.write_json(out);
      return;
    }
    if (static_cast<std::size_t>(buffer + kBuffer - p) < kFixed + 6 * n) flush();
    if (!first) *p++ = ',';
    first = false;
    if constexpr (kMarked) {
      if (marked)
        at.marks->push_back(out.size() + static_cast<std::size_t>(p - buffer) - at.origin);
    }
    p = put(p, "{\"id\":");
    p = put_u64(p, token.id);
    const KindPiece& kind = kKindPieces[static_cast<std::size_t>(token.kind) & 7];
    std::memcpy(p, kind.bytes, sizeof kind.bytes);
    p += kind.size;
    if constexpr (kMarked)
      *at.number++ = out.size() + static_cast<std::size_t>(p - buffer) - at.origin;
    p = put_u64(p, end);
    p = put(p, ",\"start\":");
    p = put_u64(p, start);
    p = put(p, "},\"text\":\"");
    // Line breaks, tabs and quotes are common in blanks and strings: escaped in place.
    p = copy_plain(p, data, n) ? p + n : put_escaped(p, data, n);
    p = put(p, "\"}");
  });
  flush();
  if (at.close) out.push_back(']');
}

}  // namespace

void Token::list_write_json(std::string& out, const std::vector<Token>& tokens,
                            const json::Spill* spill) {
  write_list<false>(out, spill, [&](auto add) {
    for (const Token& token : tokens) add(token, 0, token.data);
  });
}

// Straight from the chunks, each run's tokens moved as they are read: no flat copy of the list.
// Tokens [from, to) of the list.
template <class Each>
void write_runs(const std::vector<Run>& runs, const char* text, std::size_t from, Each add,
                std::size_t to = static_cast<std::size_t>(-1)) {
  for (const Run& run : runs) {
    if (run.end <= from) continue;
    if (run.begin() >= to) break;
    const Token* own = run.chunk->tokens().data();
    const std::size_t first = run.first + (from > run.begin() ? from - run.begin() : 0);
    const std::size_t last = run.end > to ? run.last - (run.end - to) : run.last;
    if (run.direct(text)) {
      for (std::size_t i = first; i < last; ++i) add(own[i], 0, own[i].data);
      continue;
    }
    for (std::size_t i = first; i < last; ++i)
      add(own[i], run.shift, text + (own[i].span.start + run.shift));
  }
}

void TokenList::write_json(std::string& out, const json::Spill* spill) const {
  write_list<false>(out, spill, [&](auto add) { write_runs(runs_, base(), 0, add); });
}

void TokenList::write_json(std::string& out, std::size_t origin, std::vector<std::size_t>& marks,
                           std::vector<std::size_t>& numbers) const {
  marks.clear();
  numbers.resize(size_);
  write_list<true>(out, nullptr, [&](auto add) { write_runs(runs_, base(), 0, add); },
                   ListMarks{&marks, numbers.data(), origin, 0});
}

void TokenList::write_json_from(std::string& out, std::size_t from, std::size_t origin,
                                std::vector<std::size_t>& marks,
                                std::vector<std::size_t>& numbers, std::size_t to) const {
  to = std::min(to, size_);
  marks.resize(std::min(marks.size(), (from + kMarkEvery - 1) / kMarkEvery));
  numbers.resize(std::max(to, from));
  write_list<true>(out, nullptr, [&](auto add) { write_runs(runs_, base(), from, add, to); },
                   ListMarks{&marks, numbers.data() + from, origin, from, to == size_});
}

namespace {

// The span numbers of moved entries keep their digit count but where they pass a power of ten:
// a window of new values whose old value (shift before) has the new one's `digits`.
struct SameLength {
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::size_t digits = 0;

  // Whether v's old value has as many digits as v; the window follows v when it leaves it.
  bool holds(std::uint64_t v, std::int64_t shift) {
    const auto value = static_cast<std::int64_t>(v);
    if (value >= low && value < high) [[likely]]
      return true;
    const std::size_t now = json::decimal_length(v);
    if (json::decimal_length(v - static_cast<std::uint64_t>(shift)) != now) return false;
    digits = now;
    if (now >= 18) {
      low = high = 0;  // too near the end of the range for a window
      return true;
    }
    const std::int64_t floor = now == 1 ? 0 : static_cast<std::int64_t>(json::kPowersOfTen[now - 1]);
    const auto ceiling = static_cast<std::int64_t>(json::kPowersOfTen[now]);
    low = std::max(floor, floor + shift);
    high = std::min(ceiling, ceiling + shift);
    return true;
  }
};

// Adds a shift of one digit to the decimal number whose last digit is at `last` and whose
// digit count it keeps.
inline void add_digit(char* last, std::int64_t shift) {
  int carry = static_cast<int>(shift);
  for (char* d = last; carry != 0; --d) {
    int v = (*d - '0') + carry;
    carry = v >= 10 ? 1 : v < 0 ? -1 : 0;
    *d = static_cast<char>('0' + v - 10 * carry);
  }
}

}  // namespace

void TokenList::write_json_moved(std::string& out, std::string_view earlier,
                                 const std::vector<std::size_t>& earlier_numbers,
                                 std::size_t count, std::uint64_t shift, std::size_t origin,
                                 std::vector<std::size_t>& marks,
                                 std::vector<std::size_t>& numbers) const {
  const std::size_t first = size_ - count;
  const char* const old = earlier.data();
  const std::size_t old_size = earlier.size();
  const std::size_t* old_number = earlier_numbers.data() + (earlier_numbers.size() - count);
  const auto by = static_cast<std::int64_t>(shift);
  const bool small = by > -10 && by < 10;
  numbers.resize(size_);
  std::size_t* number = numbers.data() + first;
  // The earlier entries are copied in large pieces ahead of the entry being mended; `copied`
  // is how far the earlier array is copied, and an old place p stands at p + `moved` in `out`.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::size_t copied = *old_number;
  std::size_t moved = 0;
  if (first != 0) out.push_back(',');
  {
    const Token token = (*this)[first];
    const std::size_t head = 6 + json::decimal_length(token.id) +
                             kKindPieces[static_cast<std::size_t>(token.kind) & 7].size;
    copied -= head;
  }
  moved = out.size() - copied;
  SameLength ends;
  SameLength starts;
  std::size_t next_mark = marks.size() * kMarkEvery;
  std::size_t i = first;
  write_runs(runs_, base(), first, [&](const Token& token, std::uint64_t run_shift, const char*) {
    const std::uint64_t end = token.span.end + run_shift;
    const std::uint64_t start = token.span.start + run_shift;
    const std::size_t at_old = *old_number++;
    if (copied < at_old + 64) {
      const std::size_t to = std::min(old_size, std::max(copied + kPiece, at_old + 64));
      out.append(old + copied, to - copied);
      copied = to;
    }
    const std::size_t at = at_old + moved;
    *number++ = at - origin;
    if (i == next_mark) {
      marks.push_back(at - origin - 6 - json::decimal_length(token.id) -
                      kKindPieces[static_cast<std::size_t>(token.kind) & 7].size);
      next_mark += kMarkEvery;
    }
    ++i;
    if (ends.holds(end, by) && starts.holds(start, by)) [[likely]] {
      // The same digit counts: the copied digits are mended where they stand.
      char* const e = out.data() + at;
      char* const s = e + ends.digits + (sizeof(",\"start\":") - 1);
      if (small) {
        add_digit(e + ends.digits - 1, by);
        add_digit(s + starts.digits - 1, by);
      } else {
        json::digits_before(e + ends.digits, end);
        json::digits_before(s + starts.digits, start);
      }
      return;
    }
    // A number gains or loses a digit: what follows moves. The entry's numbers are written
    // anew, and the copy goes on from after its old ones.
    const std::size_t rest = at_old + json::decimal_length(end - shift) +
                             (sizeof(",\"start\":") - 1) + json::decimal_length(start - shift);
    out.resize(at);
    json::append_u64(out, end);
    out.append(",\"start\":");
    json::append_u64(out, start);
    copied = rest;
    moved = out.size() - rest;
  });
  out.append(old + copied, old_size - copied);
}

std::size_t TokenList::same_tail(const TokenList& was, std::size_t head) const {
  if (!lexed_against(was.text_)) return 0;
  const std::size_t most = std::min(size_, was.size_);
  if (head >= most) return 0;
  const std::uint64_t shift = text().size() - was.text().size();
  // Only tokens inside the end the two texts share can stand for each other.
  const std::uint64_t common = text().size() - origin_.suffix;
  std::size_t same = 0;
  // Trailing runs that read the same end of one chunk, moved by the texts' difference, hold
  // equal entries but for their spans.
  for (std::size_t r = 0; r < runs_.size() && r < was.runs_.size(); ++r) {
    const Run& now = runs_[runs_.size() - 1 - r];
    const Run& then = was.runs_[was.runs_.size() - 1 - r];
    if (now.chunk != then.chunk || now.last != then.last || now.shift != then.shift + shift ||
        now.end != size_ - same || then.end != was.size_ - same)
      break;
    const std::vector<Token>& own = now.chunk->tokens();
    const auto stop = own.begin() + static_cast<std::ptrdiff_t>(now.last);
    const auto from = stop - static_cast<std::ptrdiff_t>(std::min(now.size(), then.size()));
    const auto inside = std::partition_point(
        from, stop, [&](const Token& t) { return t.span.start + now.shift < common; });
    same += static_cast<std::size_t>(stop - inside);
    if (inside != from || now.first != then.first) break;
  }
  same = std::min(same, most - head);
  const_iterator a = begin() + static_cast<std::ptrdiff_t>(size_ - same);
  const_iterator b = was.begin() + static_cast<std::ptrdiff_t>(was.size_ - same);
  for (; same < most - head; ++same) {
    const Token now = *--a;
    const Token then = *--b;
    if (now.span.start < common || now.id != then.id || now.kind != then.kind ||
        now.span.start != then.span.start + shift || now.span.end != then.span.end + shift)
      break;
  }
  return same;
}

std::size_t TokenList::same_entries(const TokenList& was) const {
  if (!lexed_against(was.text_)) return 0;
  const std::size_t prefix = origin_.prefix;
  std::size_t same = 0;
  // Leading runs that read the same stretch of one chunk at the same place hold equal entries:
  // those are passed whole, up to the first token that reaches past the unchanged start.
  for (std::size_t r = 0; r < runs_.size() && r < was.runs_.size(); ++r) {
    const Run& now = runs_[r];
    const Run& then = was.runs_[r];
    if (now.chunk != then.chunk || now.first != then.first || now.shift != then.shift ||
        now.begin() != same || then.begin() != same)
      break;
    const std::vector<Token>& own = now.chunk->tokens();
    const auto from = own.begin() + static_cast<std::ptrdiff_t>(now.first);
    const auto common = own.begin() + static_cast<std::ptrdiff_t>(std::min(now.last, then.last));
    const auto stop = std::partition_point(
        from, common, [&](const Token& t) { return t.span.end + now.shift <= prefix; });
    same += static_cast<std::size_t>(stop - from);
    if (stop != common || now.last != then.last) break;
  }
  const_iterator a = begin() + static_cast<std::ptrdiff_t>(same);
  const_iterator b = was.begin() + static_cast<std::ptrdiff_t>(same);
  for (const std::size_t n = std::min(size(), was.size()); same < n; ++same, ++a, ++b) {
    const Token now = *a;
    const Token then = *b;
    if (now.span.end > prefix || now.id != then.id || now.kind != then.kind ||
        now.span != then.span)
      break;
  }
  return same;
}

std::size_t TokenList::entries_end(std::string_view array, const std::vector<std::size_t>& marks,
                                   std::size_t count) {
  if (count == 0 || marks.empty()) return std::string_view::npos;
  // Entries are found by the text that begins each one after the first: inside a string a
  // quote is always escaped, so the text cannot stand there.
  constexpr std::string_view kNext = ",{\"id\":";
  const std::size_t mark = std::min(count / kMarkEvery, marks.size() - 1);
  std::size_t at = marks[mark];  // where the entry of token mark * kMarkEvery begins
  if (at == 0 || at > array.size()) return std::string_view::npos;
  for (std::size_t left = count - mark * kMarkEvery; left > 0; --left) {
    const std::size_t next = array.find(kNext, at);
    if (next == std::string_view::npos)
      return left == 1 && array.back() == ']' ? array.size() - 1 : std::string_view::npos;
    at = next + 1;
  }
  return at - 1;
}

void Token::write_json(std::string& out) const {
  out.append("{\"id\":");
  json::append_u64(out, id);
  out.append(",\"kind\":\"");
  out.append(kind_name(kind));
  out.append("\",\"span\":{\"end\":");
  json::append_u64(out, span.end);
  out.append(",\"start\":");
  json::append_u64(out, span.start);
  out.append("},\"text\":");
  json::append_quoted(out, text());
  out.push_back('}');
}

void LexStats::write_json(std::string& out) const {
  out.append("{\"reused\":");
  json::append_u64(out, reused);
  out.append(",\"scanned\":");
  json::append_u64(out, scanned);
  out.append(",\"total\":");
  json::append_u64(out, total);
  out.push_back('}');
}

json::Value LexStats::to_value() const {
  json::Value v = json::Value::object();
  v.set("reused", reused);
  v.set("scanned", scanned);
  v.set("total", total);
  return v;
}

const Chunk::Significant& Chunk::significant() const {
  std::call_once(significant_once_, [this] {
    std::size_t count = 0;
    for (const Token& token : tokens_)
      count += token.kind != Kind::comment && token.kind != Kind::space;
    significant_.tokens.reserve(count);
    for (const Token& token : tokens_) {
      if (token.kind == Kind::comment || token.kind == Kind::space) continue;
      if (token.kind == Kind::directive || token.kind == Kind::error) [[unlikely]]
        significant_.flagged.push_back(significant_.tokens.size());
      significant_.tokens.push_back(token);
    }
  });
  return significant_;
}

const std::vector<std::uint32_t>& Chunk::comments() const {
  std::call_once(comments_once_, [this] {
    for (std::size_t i = 0; i < tokens_.size(); ++i)
      if (tokens_[i].kind == Kind::comment) comments_.push_back(static_cast<std::uint32_t>(i));
  });
  return comments_;
}

void Chunk::know_type_words(std::vector<std::uint32_t> words) const {
  std::call_once(type_words_once_, [&] {
    type_words_ = std::move(words);
    type_words_known_.store(true, std::memory_order_release);
  });
}

std::size_t TokenList::run_of(std::size_t i) const {
  const auto found = std::partition_point(runs_.begin(), runs_.end(),
                                          [i](const Run& run) { return run.end <= i; });
  return static_cast<std::size_t>(found - runs_.begin());
}

std::size_t TokenList::first_from(std::uint64_t position) const {
  std::size_t hint = runs_.size();
  return first_from(position, hint);
}

std::size_t TokenList::first_from(std::uint64_t position, std::size_t& hint) const {
  const auto before = [&](const Run& r) {
    return r.chunk->tokens()[r.last - 1].span.start + r.shift < position;
  };
  auto from = runs_.begin();
  auto to = runs_.end();
  const auto at_hint = runs_.begin() + static_cast<std::ptrdiff_t>(std::min(hint, runs_.size()));
  if (at_hint != runs_.end() &&
      at_hint->chunk->tokens()[at_hint->first].span.start + at_hint->shift < position) {
    // Near the hint first, in steps that double.
    from = at_hint;
    std::ptrdiff_t step = 1;
    while (to - from > step && before(from[step - 1])) {
      from += step;
      step *= 2;
    }
    if (to - from > step) to = from + step;
  }
  const auto run = std::partition_point(from, to, before);
  hint = static_cast<std::size_t>(run - runs_.begin());
  if (run == runs_.end()) return size_;
  const std::vector<Token>& own = run->chunk->tokens();
  const auto at = std::partition_point(
      own.begin() + static_cast<std::ptrdiff_t>(run->first),
      own.begin() + static_cast<std::ptrdiff_t>(run->last),
      [&](const Token& t) { return t.span.start + run->shift < position; });
  return run->begin() + static_cast<std::size_t>(at - own.begin()) - run->first;
}

void TokenList::copy(std::size_t from, std::size_t to, std::vector<Token>& out) const {
  out.clear();
  if (from >= to) return;
  out.reserve(to - from);
  const char* text = base();
  for (std::size_t r = run_of(from); r < runs_.size() && runs_[r].begin() < to; ++r) {
    const Run& run = runs_[r];
    const std::size_t a = run.first + (std::max(from, run.begin()) - run.begin());
    const std::size_t b = run.first + (std::min(to, run.end) - run.begin());
    const std::vector<Token>& own = run.chunk->tokens();
    const std::size_t at = out.size();
    out.insert(out.end(), own.begin() + static_cast<std::ptrdiff_t>(a),
               own.begin() + static_cast<std::ptrdiff_t>(b));
    if (run.direct(text)) continue;
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it) {
      it->span.start += run.shift;
      it->span.end += run.shift;
      it->data = text + it->span.start;
    }
  }
}

const std::vector<Token>& TokenList::tokens() const {
  static const std::vector<Token> kNone;
  if (runs_.empty()) return kNone;
  if (runs_.size() == 1 && runs_[0].first == 0 &&
      runs_[0].last == runs_[0].chunk->tokens().size() && runs_[0].direct(base()))
    return runs_[0].chunk->tokens();
  if (!flat_) {
    auto flat = std::make_shared<std::vector<Token>>();
    copy(0, size_, *flat);
    flat_ = std::move(flat);
  }
  return *flat_;
}

std::vector<Token> TokenList::overlapping(source::Span span) const {
  std::size_t from = first_from(span.start);
  if (from > 0 && (*this)[from - 1].span.end > span.start) --from;
  const std::size_t to = first_from(span.end);
  std::vector<Token> out;
  copy(from, std::max(from, to), out);
  return out;
}

json::Value TokenList::to_value() const { return Token::list_to_value(tokens()); }

}  // namespace hdl_engine::lexer
