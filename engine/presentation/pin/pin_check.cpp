// The checks of pin marks and the contact identity rule that contacts share.
#include <algorithm>
#include <cmath>

#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/pin/style_fields.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/text_checks.hpp"

namespace hdl_engine::presentation::pin {
namespace {

// An exact, case-sensitive match against the kPartNames table; a part is accepted once its name is
// in that table.
bool part_name(std::string_view name) {
  return std::find(std::begin(kPartNames), std::end(kPartNames), name) != std::end(kPartNames);
}

// A style is judged by the presentation rules of its fields' namesakes.
std::optional<std::string_view> check_style(const PinStyle& style) {
  // Only the style's fields are copied into a fresh record, so the rest keeps its defaults. The
  // record dies on return, so the text validate() gives back must not live inside it.
  Presentation record;
  copy_style_fields(style, record);
  return record.validate();
}

}  // namespace

// The key is split at its first colon: "true:a:b" has the word "true" and the name "a:b". "True:a"
// fails on the word, and "a" fails for want of a colon.
bool valid_contact_identity(std::string_view key) {
  if (key.size() > 512 || has_control(key)) return false;
  std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view word = key.substr(0, colon);
  return (word == "true" || word == "false") && !is_blank(key.substr(colon + 1));
}

std::optional<std::string_view> validate(const PinMarks& marks) {
  if (marks.size() > 128) return "An object may have at most 128 contact markings.";
  for (const auto& [identity, mark] : marks) {
    if (mark.styles) {
      // The limit follows the table's size while the message spells the number out, so a change to
      // kPartNames must also change the text.
      if (mark.styles->size() > std::size(kPartNames)) return "A pin has at most eight styled parts.";
      for (const auto& [part, style] : *mark.styles) {
        if (!part_name(part)) return "Unknown pin appearance part.";
        if (auto fault = check_style(style)) return fault;
      }
    }
    if (!valid_contact_identity(identity))
      return "A contact marking needs its logical terminal identity and formal name.";
    // Both bounds are allowed. The test is written as a negated range, so a NaN or an infinity is
    // refused too.
    if (mark.scale && !(std::isfinite(*mark.scale) && *mark.scale >= 0.5 && *mark.scale <= 2.0))
      return "Contact marking size must be between 50% and 200%.";
    // Length is taken with scalar_count, not size(), unlike the 512-byte limit on the identity.
    if (mark.enable_label && (scalar_count(*mark.enable_label) > 64 || has_control(*mark.enable_label)))
      return "An enable label may contain up to 64 characters without control characters.";
    if (mark.color && !is_hex_color(*mark.color))
      return "Contact colors must use six-digit hexadecimal notation.";
  }
  return std::nullopt;
}

}  // namespace hdl_engine::presentation::pin
