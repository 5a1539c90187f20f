// Coded diagnostics and their JSON form.
#include "engine/model/diagnostic.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::model {

// The initialiser is positional and follows the struct's member order: code, severity, message,
// span. The first three are all strings, so reordering those members would still compile but swap
// the texts.
Diagnostic diagnostic(std::string_view code, std::string_view message, source::Span span) {
  return Diagnostic{std::string(code), "error", std::string(message), span};
}

// Takes the message by value and moves it in, so a text the caller has just built need not be
// copied again.
Diagnostic diagnostic_owned(std::string_view code, std::string message, source::Span span) {
  return Diagnostic{std::string(code), "error", std::move(message), span};
}

Diagnostic warning(std::string_view code, std::string_view message, source::Span span) {
  Diagnostic d = diagnostic(code, message, span);
  d.severity = "warning";
  return d;
}

std::string texts::unsupported_construct(std::string_view keyword_key, std::string_view unit) {
  return std::string(keyword_key) + " analysis is not implemented; this " + std::string(unit) +
         "'s projection is partial";
}

namespace {
// Shared by the writer and by bound_target, which finds the target by these exact words, so a
// rewording here reaches both.
constexpr std::string_view kBoundOpening = "The bound instance ";
constexpr std::string_view kBoundTarget = "is not shown in the structure of ";
}  // namespace

std::string texts::bound_instance(std::string_view bound, std::string_view target) {
  std::string out(kBoundOpening);
  // The opening ends in a space and the next phrase starts without one, so an empty `bound` leaves
  // no double space.
  if (!bound.empty()) {
    out += bound;
    out += ' ';
  }
  out += kBoundTarget;
  out += target;
  out += '.';
  return out;
}

std::optional<std::string_view> bound_target(const Diagnostic& diagnostic) {
  const std::string_view message = diagnostic.message;
  if (diagnostic.code != codes::unsupported_construct || !message.starts_with(kBoundOpening) ||
      !message.ends_with('.'))
    return std::nullopt;
  // The last occurrence is taken, so the same words inside the bound text do not mislead the
  // search.
  const std::size_t at = message.rfind(kBoundTarget);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + kBoundTarget.size();
  // Drops the final full stop. With nothing bound and target "top", the message has 56 characters,
  // `from` is 52 and the length is 3. The view points into the diagnostic's message and must not
  // outlive it.
  return message.substr(from, message.size() - 1 - from);
}

namespace {
constexpr std::string_view kUnreadOpening = "The instance ";
constexpr std::string_view kUnreadUnit = " is not shown in the structure: ";
constexpr std::string_view kUnreadConfiguration = "it instantiates a configuration.";
constexpr std::string_view kUnreadFormal =
    "a formal of its maps names part of a port or converts it.";
}  // namespace

std::string texts::unread_instance(std::string_view label, std::string_view unit,
                                   bool configuration) {
  std::string out(kUnreadOpening);
  out += label;
  out += " of ";
  out += unit;
  out += kUnreadUnit;
  out += configuration ? kUnreadConfiguration : kUnreadFormal;
  return out;
}

std::optional<UnreadInstance> unread_instance(const Diagnostic& diagnostic) {
  const std::string_view message = diagnostic.message;
  if (diagnostic.code != codes::unsupported_construct || !message.starts_with(kUnreadOpening))
    return std::nullopt;
  // The closing phrase alone tells the two cases apart; a message with neither is not this
  // warning.
  const bool configuration = message.ends_with(kUnreadConfiguration);
  if (!configuration && !message.ends_with(kUnreadFormal)) return std::nullopt;
  const std::size_t end = message.rfind(kUnreadUnit);
  if (end == std::string_view::npos) return std::nullopt;
  // Labels and units are single words: the unit is the word before the closing phrase.
  const std::size_t of = message.rfind(" of ", end);
  // A match at 12 would share the 13-character opening's last space, meaning there is no label.
  if (of == std::string_view::npos || of < kUnreadOpening.size()) return std::nullopt;
  return UnreadInstance{message.substr(of + 4, end - of - 4), configuration};
}

json::Value Diagnostic::to_value() const {
  json::Value v = json::Value::object();
  // Keys are set in alphabetical order, unlike the struct's members.
  v.set("code", code);
  v.set("message", message);
  v.set("severity", severity);
  v.set("span", span.to_value());
  return v;
}

json::Value Diagnostic::list_to_value(const std::vector<Diagnostic>& diagnostics) {
  return json::records_to_value(diagnostics);
}

}  // namespace hdl_engine::model
