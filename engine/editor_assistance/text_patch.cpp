// Replacements and differences of texts, by characters.
#include "engine/editor_assistance/text_patch.hpp"

#include <algorithm>

#include "engine/lexer/names.hpp"

namespace hdl_engine::editor_assistance {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the mask leaves 0x80 for a byte such as 0xA9
// but 0x40 for 'a' (0x61).
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool on_boundary(std::string_view text, std::uint64_t offset) {
  // This test has to come first: it keeps the index below within the text.
  if (offset > text.size()) return false;
  return offset == text.size() || !continuation(text[static_cast<std::size_t>(offset)]);
}

void sort_by_span(std::vector<presentation::SourceEdit>& replacements) {
  // Stability matters for insertions at one offset: patch writes their texts in the order the
  // caller listed them.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const presentation::SourceEdit& a, const presentation::SourceEdit& b) {
                     return a.span.start != b.span.start ? a.span.start < b.span.start
                                                         : a.span.end < b.span.end;
                   });
}

Result<std::string> patch(std::string_view text, std::vector<presentation::SourceEdit> replacements) {
  sort_by_span(replacements);
  std::string out;
  out.reserve(text.size());
  std::uint64_t previous_end = 0;
  for (const presentation::SourceEdit& replacement : replacements) {
    // A start equal to the previous end passes, so {3,5} then {5,5} is accepted and {3,5} then
    // {4,6} is refused. This also keeps the unsigned subtraction below from wrapping.
    if (replacement.span.start < previous_end)
      return Error{"Overlapping references need further resolution."};
    if (!on_boundary(text, replacement.span.start) || !on_boundary(text, previous_end))
      return Error{"The source range changed."};
    out.append(text.substr(static_cast<std::size_t>(previous_end),
                           static_cast<std::size_t>(replacement.span.start - previous_end)));
    out += replacement.text;
    // A reversed span would move previous_end backwards and copy text twice. The partly built
    // output is dropped on return.
    if (replacement.span.end < replacement.span.start || !on_boundary(text, replacement.span.end))
      return Error{"The identifier range changed."};
    previous_end = replacement.span.end;
  }
  out.append(text.substr(static_cast<std::size_t>(previous_end)));
  return out;
}

// For "abcd" and "abXd" the prefix is 2 and the suffix 1, giving span {2,3} and text "X". Equal
// texts give an empty edit at their end.
presentation::SourceEdit diff(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  // Back to the start of the character the first difference falls in.
  while (prefix > 0 && ((prefix < before.size() && continuation(before[prefix])) ||
                        (prefix < after.size() && continuation(after[prefix]))))
    --prefix;
  // Limits the suffix to bytes the prefix has not taken. For "aa" and "aaa" the prefix is 2 and
  // the room 0, so the edit inserts "a" at 2; without the limit the suffix would count the same
  // bytes again.
  const std::size_t room = shorter - prefix;
  std::size_t suffix = 0;
  while (suffix < room && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  // Forward to a character's start; the suffix's bytes are the same in both texts.
  while (suffix > 0 && continuation(before[before.size() - suffix])) --suffix;
  presentation::SourceEdit edit;
  edit.span = {prefix, before.size() - suffix};
  edit.text = std::string(after.substr(prefix, after.size() - suffix - prefix));
  return edit;
}

bool same_signal_name(lexer::Language language, std::string_view name,
                      const model::Declaration& declaration) {
  return declaration.kind == "signal" &&
         lexer::identifier_key(declaration.name, language) == lexer::identifier_key(name, language);
}

}  // namespace hdl_engine::editor_assistance
