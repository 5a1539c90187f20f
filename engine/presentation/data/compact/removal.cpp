// Text helpers of compaction.
#include "engine/presentation/data/compact/removal.hpp"

#include <algorithm>
#include <string>

#include "engine/text/common_ends.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

// Computes which bytes go with a metadata comment when it is deleted, which line ending to write,
// and how far an edit shrinks to what it changes. The functions keep no state and cut positions
// down to the text size before using them, so one past the end acts as the end. Removal classifies
// a comment by what else shares its line; minimising walks the edits in order, trimming each at
// character boundaries and comparing it with the last one kept, so a pair that cancels out is
// dropped.
bool line_break(char c) { return c == '\r' || c == '\n'; }

// The decoder moves i past each character, so the loop has no step of its own. Empty text counts
// as blank, which lets a comment touching both ends of its line count as standing alone.
bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!unicode::is_white_space(unicode::decode_utf8(text, i))) return false;
  return true;
}

// Unlike blank, this is false for empty text.
bool starts_blank(std::string_view text) {
  std::size_t i = 0;
  return !text.empty() && unicode::is_white_space(unicode::decode_utf8(text, i));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// UTF-8 continuation bytes have the form 10xxxxxx. The end of the text is not one, so a cut there
// is a character boundary.
bool continuation(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Whether two neighbouring edits, the second after the first, together leave the text as it is:
// a marker taken out with the line break on one side and written back with the break on the
// other side moves no byte.
bool restores(std::string_view text, const SourceEdit& first, const SourceEdit& second) {
  // Overlapping or out-of-order edits are turned away first, since the unsigned subtraction of the
  // gap would wrap.
  if (first.span.end > second.span.start) return false;
  const std::uint64_t removed = second.span.end - first.span.start -
                                (second.span.start - first.span.end);
  // Equal lengths also keep the substr positions below within old_text. Example: in "\nM\n",
  // deleting [0,2) and inserting "M\n" at 3 removes 2 bytes and writes 2, and the gap "\n" plus
  // "M\n" spells the old text again.
  if (first.text.size() + second.text.size() != removed) return false;
  const std::string_view old_text = text.substr(first.span.start, second.span.end - first.span.start);
  const std::string_view gap = text.substr(first.span.end, second.span.start - first.span.end);
  return old_text.substr(0, first.text.size()) == first.text &&
         old_text.substr(first.text.size(), gap.size()) == gap &&
         old_text.substr(first.text.size() + gap.size()) == second.text;
}

}  // namespace

source::Span removal(std::string_view text, std::uint64_t start, std::uint64_t end,
                     bool after_object) {
  end = std::min<std::uint64_t>(end, text.size());
  start = std::min(start, end);
  std::uint64_t b = start;
  while (b > 0 && !line_break(text[b - 1])) --b;
  std::uint64_t e = end;
  while (e < text.size() && !line_break(text[e])) ++e;
  // Zero on the last line, where no break follows; CR LF counts as one break of two bytes.
  const std::uint64_t lb =
      e == text.size() ? 0 : (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
  // Means something only when b is not 0, which each use checks first.
  const std::uint64_t plb = b >= 2 && text[b - 2] == '\r' && text[b - 1] == '\n' ? 2 : 1;
  const bool prefix_blank = blank(text.substr(b, start - b));
  const bool suffix_blank = blank(text.substr(end, e - end));
  const std::string_view comment = text.substr(start, end - start);

  const bool begin = starts_with(comment, "/* @vorlen.begin") || starts_with(comment, "-- @vorlen.begin");
  // A "--" comment runs to the end of its line, so code after it needs a break of its own; both
  // breaks go. In "a;\n-- M\nb;" the range is [2,8), leaving "a;b;".
  if (after_object && b != 0 && prefix_blank && suffix_blank && starts_with(comment, "--"))
    return {b - plb, e + lb};
  // A begin marker written in front of an indented object split the object's line: the blanks
  // before the marker are the object's indentation and stay with it.
  const bool split = !after_object && begin && start > b && lb > 0 && !starts_blank(text.substr(e + lb));
  if (prefix_blank && suffix_blank && !split) return {b, e + lb};
  // Other text follows on the comment's line, so only the break before goes and that text rejoins
  // the object's line.
  if (after_object && b != 0 && prefix_blank) return {b - plb, end};
  // Also takes the split case: the indentation before start stays and now leads the object on the
  // next line.
  if (!after_object && suffix_blank && begin) return {start, e + lb};
  if (start == 0) return {0, end};
  if (starts_with(comment, "/*")) return {start, end};
  std::uint64_t from = start;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  return {from, end};
}

std::string_view indentation(std::string_view text, std::uint64_t at) {
  at = std::min<std::uint64_t>(at, text.size());
  std::uint64_t from = at;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  if (from > 0 && !line_break(text[from - 1])) return {};
  return text.substr(from, at - from);
}

std::string_view line_ending(std::string_view text, std::string_view edited) {
  const std::string_view sample =
      text.find_first_of("\r\n") != std::string_view::npos ? text : edited;
  // One CR LF anywhere decides for the whole sample; CR is chosen only when no LF occurs at all.
  if (sample.find("\r\n") != std::string_view::npos) return "\r\n";
  if (sample.find('\r') != std::string_view::npos && sample.find('\n') == std::string_view::npos)
    return "\r";
  return "\n";
}

std::string_view line_ending_at(std::string_view text, std::uint64_t at, std::string_view otherwise) {
  at = std::min<std::uint64_t>(at, text.size());
  const std::size_t after = text.find_first_of("\r\n", at);
  if (after != std::string_view::npos) {
    if (text[after] == '\n') return "\n";
    return after + 1 < text.size() && text[after + 1] == '\n' ? "\r\n" : "\r";
  }
  // At position 0 nothing precedes, and at - 1 would wrap.
  const std::size_t before = at == 0 ? std::string_view::npos : text.find_last_of("\r\n", at - 1);
  if (before == std::string_view::npos) return otherwise;
  if (text[before] == '\r') return "\r";
  return before > 0 && text[before - 1] == '\r' ? "\r\n" : "\n";
}

std::vector<SourceEdit> minimise(std::string_view text, std::span<const SourceEdit> edits) {
  std::vector<SourceEdit> out;
  out.reserve(edits.size());
  for (const SourceEdit& edit : edits) {
    const std::uint64_t end = std::min<std::uint64_t>(edit.span.end, text.size());
    const std::uint64_t start = std::min(edit.span.start, end);
    const std::string_view old_text = text.substr(start, end - start);
    const std::string_view new_text = edit.text;
    std::size_t head = text::common_prefix(old_text, new_text);
    while (head > 0 && (continuation(old_text, head) || continuation(new_text, head))) --head;
    // The suffix may use only bytes the prefix left, so none is counted twice: "aa" to "aaa" gives
    // head 2, room 0, and an insertion of "a" after the second byte.
    const std::size_t room = std::min(old_text.size(), new_text.size()) - head;
    std::size_t tail = text::common_suffix(old_text, new_text, room);
    while (tail > 0 && (continuation(old_text, old_text.size() - tail) ||
                        continuation(new_text, new_text.size() - tail)))
      --tail;
    if (head + tail == old_text.size() && head + tail == new_text.size()) continue;
    SourceEdit cut{{start + head, end - tail},
                   std::string(new_text.substr(head, new_text.size() - head - tail))};
    // Popping the last edit drops both halves, so the next edit is compared with the one before
    // them.
    if (!out.empty() && restores(text, out.back(), cut))
      out.pop_back();
    else
      out.push_back(std::move(cut));
  }
  return out;
}

}  // namespace hdl_engine::presentation::data::compact
