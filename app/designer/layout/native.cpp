// Coordinates, names, conditions, identities and record checks of native drawings.
#include "app/designer/layout/native.hpp"

#include <algorithm>

#include "app/designer/project.hpp"

namespace hdl_app::designer::layout {

namespace lexer = hdl_engine::lexer;
using hdl_engine::Error;
using hdl_engine::Result;

// With a scale of 2 and a first origin part of 10, native 5 lands at 5 × 2 + 10 = 20.
double world_x(const Request& request, double native) {
  return native * request.world_scale + request.world_origin.first;
}

double world_y(const Request& request, double native) {
  return native * request.world_scale + request.world_origin.second;
}

// A length is the difference of two positions, in which the origin cancels out; adding it here
// would stretch shapes by the origin.
double world_length(const Request& request, double native) { return native * request.world_scale; }

Point world_point(const Request& request, const Point& native) {
  return {world_x(request, native.first), world_y(request, native.second)};
}

// The folding works byte by byte and without a locale, so digits, underscores and bytes outside
// ASCII pass unchanged: in VHDL "Idle_S1" gives "idle_s1".
std::string name_key(std::string_view name, lexer::Language language) {
  std::string key(name);
  if (language == lexer::Language::vhdl)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool same_name(std::string_view a, std::string_view b, lexer::Language language) {
  return name_key(a, language) == name_key(b, language);
}

bool contains_tokens(const Signature& whole, const Signature& part) {
  // std::search finds an empty range at the start of whatever it searches, so without this line a
  // missing condition would match each route.
  if (part.empty()) return whole.empty();
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

Signature without_enclosing_parentheses(Signature signature) {
  auto is = [](const SignatureToken& token, std::string_view text) {
    return token.kind == lexer::Kind::op && token.text == text;
  };
  // The size is tested first because front() and back() need a token to look at, and a lone
  // parenthesis cannot be both ends of a pair.
  if (signature.size() < 2 || !is(signature.front(), "(") || !is(signature.back(), ")")) return signature;
  // The first parenthesis must close at the very end, not earlier as in "(a) and (b)".
  std::size_t depth = 0;
  // The last token is left out of the scan, so depth reaching zero inside the loop means the first
  // parenthesis closed early. "(a) and (b)" gets there at its third token and comes back whole,
  // while "((a))" ends the loop at depth 1 and becomes "(a)". The first token raises depth to 1,
  // so the decrement cannot wrap below zero.
  for (std::size_t i = 0; i + 1 < signature.size(); ++i) {
    if (is(signature[i], "(")) ++depth;
    if (is(signature[i], ")") && --depth == 0) return signature;
  }
  signature.erase(signature.end() - 1);
  signature.erase(signature.begin());
  return signature;
}

Signature transition_condition(std::string_view label, lexer::Language language) {
  // The engine labels a transition without condition "always".
  if (label == "always") return {};
  return without_enclosing_parentheses(token_signature(label, language));
}

// For uid "ab" and element 7 the result is "hds-6162-7". Hexadecimal keeps dashes in the uid from
// being confused with the separators.
std::string object_identity(std::string_view machine_uid, std::uint64_t element) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "hds-";
  // The 21 covers the second dash and the 20 digits of the largest 64-bit element.
  out.reserve(out.size() + machine_uid.size() * 2 + 21);
  for (const char c : machine_uid) {
    // Plain char may be signed; without the cast a byte above 127 could give a negative index into
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  out += '-';
  out += std::to_string(element);
  return out;
}

Result<NodeIndex> node_by_span(const NativeDocument& document, std::uint64_t start, std::uint64_t end) {
  // Nodes stand in document order, so their starts never decrease.
  const auto& nodes = document.nodes();
  auto at = std::lower_bound(nodes.begin(), nodes.end(), start,
                             [](const NativeNode& n, std::uint64_t s) { return n.start < s; });
  // Several nodes can begin at the same byte, so those sharing the start are tried in turn until a
  // record with the same end turns up.
  for (; at != nodes.end() && at->start == start; ++at)
    if (at->kind == NodeKind::record && at->end == end) return static_cast<NodeIndex>(at - nodes.begin());
  return Error{"The selected Designer object has changed."};
}

std::optional<std::string> check_references(const NativeDocument& document, NodeIndex node,
                                            std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    auto found = project::identity_field(document, node, name);
    if (!found) return found.error();
    // An absent field passes; the refusal is for one that is there but leads nowhere.
    if (found.value() && !document.resolve(*found.value()))
      return "Designer field " + std::string(name) + " has an unresolved reference.";
  }
  return std::nullopt;
}

// Returns the reason for refusing, or nothing when the element can be converted. The record is
// found again by its span first, since the later checks read its fields.
std::optional<std::string> check_element(const NativeDocument& document, const NativeElement& element) {
  auto record = node_by_span(document, element.source_span[0], element.source_span[1]);
  if (!record) return record.error();
  if (auto failed = check_references(document, record.value(), {"uid", "name", "shape", "start", "end", "cond"}))
    return failed;
  // The check above lets an absent shape through, so a missing one is refused here.
  const auto shape_field = document.field(record.value(), "shape");
  const auto shape = shape_field ? document.resolve(*shape_field) : std::nullopt;
  if (!shape) return "The native object has no resolvable shape.";
  if (auto failed = check_references(document, *shape, {"xt", "pts", "va", "ro"})) return failed;
  // The list must have as many children as the element has points: four children against three
  // points is refused. A shape without pts skips this test.
  if (const auto pts = document.field(*shape, "pts")) {
    const auto list = document.resolve(*pts);
    if (!list || document.kind(*list) != NodeKind::list || document.children(*list).size() != element.points.size())
      return "The native route contains an invalid control point.";
  }
  if (const auto ro = document.field(*shape, "ro")) {
    const auto resolved = document.resolve(*ro);
    // The text is compared, not a number, so "00" is refused as well; a shape without ro passes.
    if (!resolved || document.string_value(*resolved) != "0")
      return "Rotated native shapes are retained without conversion.";
  }
  if (const auto va_field = document.field(*shape, "va")) {
    const auto va = document.resolve(*va_field);
    if (!va) return "Designer field va has an unresolved reference.";
    if (auto failed = check_references(document, *va, {"fg", "lineColor"})) return failed;
    // A colour field that is present while the element holds no colour for it is refused; without
    // the field, a missing colour is fine.
    if ((document.field(*va, "fg") && !element.fill) || (document.field(*va, "lineColor") && !element.stroke))
      return "The native shape contains an invalid color.";
  }
  return std::nullopt;
}

}  // namespace hdl_app::designer::layout
