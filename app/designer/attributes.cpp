/*
 * Turns the text attributes of a drawing object into a checked appearance record. An object's
 * class-default records are found along its ancestor chain through an index sorted once per
 * document, and their shape and text pairs are merged into two maps, later records overwriting
 * earlier ones key by key, with the object's own pairs last. The reader of visual attributes then
 * converts those maps and stops at the first value it cannot accept, so a caller gets a whole
 * appearance or one error. Fonts, channel lists and flags each have a small strict parser below
 * it. The index stores node numbers and no text, so each lookup needs the same document again.
 */
#include "app/designer/attributes.hpp"

#include <algorithm>
#include <cmath>

#include "engine/lexer/names.hpp"

namespace hdl_app::designer {

namespace {

using hdl_engine::Error;
using hdl_engine::Result;

// An unsigned decimal integer no greater than `limit`, with an optional leading "+", the
// text taken as it is; the failures read like an integer parser's.
Result<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return Error{"cannot parse integer from empty string"};
  std::string_view digits = text;
  // One sign at most is dropped: "+7" reads as 7, while "+" alone and "++7" both fail as an
  // invalid digit.
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error{"invalid digit found in string"};
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error{"invalid digit found in string"};
    // Once the limit is passed the value stops growing, so a long run of digits cannot overflow
    // it. The scan still goes on, because a bad character later in the text is reported in
    // preference to the size: with limit 255, "999x" fails as an invalid digit and "999" as too
    // large.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      too_large = value > limit;
    }
  }
  if (too_large) return Error{"number too large to fit in target type"};
  return value;
}

// The attributes of `from` written over `into`, equal keys replaced.
void insert_all(attributes::AttributeMap& into, attributes::AttributeMap from) {
  // An empty target takes the whole map over, which saves inserting pair by pair. The result is
  // the same, as there is nothing to replace.
  if (into.empty()) {
    into = std::move(from);
    return;
  }
  for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
}

constexpr std::string_view default_prefix = "default";

// After a successful read the family is not empty, the size is finite and above zero, and the
// style is 0 to 3, where bit 0 means bold and bit 1 italic.
struct Font {
  std::string family;
  double size = 0;
  std::uint64_t style = 0;
};

std::string_view trimmed(std::string_view text) { return hdl_engine::lexer::trim_white_space(text); }

// The drawing files write a font as family, size, style; the family may itself hold commas, so
// the size and style are the last two pieces. Reading order decides which failure is reported.
Result<Font> font_in_file_order(std::string_view whole) {
  // The split works from the right: "Arial, Narrow,12,3" gives family "Arial, Narrow", size 12 and
  // style 3.
  const std::size_t last = whole.rfind(',');
  // A comma at position 0 has nothing before it, and last - 1 would wrap round to npos and find
  // that same comma again, so this case counts as having no earlier comma.
  const std::size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos
                                                                         : whole.rfind(',', last - 1);
  Font font;
  // Without a comma the whole text stands for the family, so blank text lacks a family and any
  // other text lacks a size.
  if (last == std::string_view::npos) {
    if (trimmed(whole).empty()) return Error{"Invalid native font family."};
    return Error{"Invalid native font size."};
  }
  const std::string_view family = trimmed(whole.substr(0, before == std::string_view::npos ? last : before));
  if (family.empty()) return Error{"Invalid native font family."};
  font.family = std::string(family);
  // With only two pieces the style is the one missing.
  const std::string_view size =
      trimmed(before == std::string_view::npos ? whole.substr(last + 1) : whole.substr(before + 1, last - before - 1));
  const auto size_value = parse_decimal(size);
  // Writing the test as a negated "greater than zero" turns away zero and negative sizes.
  if (!size_value || !std::isfinite(*size_value) || !(*size_value > 0)) return Error{"Invalid native font size."};
  font.size = *size_value;
  if (before == std::string_view::npos) return Error{"Unsupported native font style."};
  const auto style_value = parse_unsigned(trimmed(whole.substr(last + 1)), 255);
  // The parser's own message is dropped, so text that is not a number and a number from 4 up give
  // the same error.
  if (!style_value || style_value.value() >= 4) return Error{"Unsupported native font style."};
  font.style = style_value.value();
  return font;
}

// The older order, style, size, family: the family is the third piece with any further commas.
Result<Font> font_style_first(std::string_view whole) {
  const std::size_t first = whole.find(',');
  // When there is no first comma its npos is passed on, since first + 1 would wrap to 0 and
  // restart the search at the beginning.
  const std::size_t second = first == std::string_view::npos ? first : whole.find(',', first + 1);
  Font font;
  // With no comma at all, substr(0, npos) makes the whole text the style piece, and the missing
  // size is reported only after the style has been accepted.
  const auto style_value = parse_unsigned(trimmed(whole.substr(0, first)), 255);
  if (!style_value || style_value.value() >= 4) return Error{"Unsupported native font style."};
  font.style = style_value.value();
  if (first == std::string_view::npos) return Error{"Invalid native font size."};
  const std::string_view size =
      trimmed(whole.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  const auto size_value = parse_decimal(size);
  if (!size_value || !std::isfinite(*size_value) || !(*size_value > 0)) return Error{"Invalid native font size."};
  font.size = *size_value;
  if (second == std::string_view::npos) return Error{"Invalid native font family."};
  // Everything after the second comma belongs to the family: "1,12,Arial, Narrow" gives style 1,
  // size 12 and family "Arial, Narrow".
  const std::string_view family = trimmed(whole.substr(second + 1));
  if (family.empty()) return Error{"Invalid native font family."};
  font.family = std::string(family);
  return font;
}

// A value that starts with a number and ends with something that is not one can only be read
// style first; every other value is read in the order the drawing files use.
Result<Font> read_font(std::string_view whole) {
  const std::size_t first = whole.find(',');
  const std::size_t last = whole.rfind(',');
  // Words such as "inf" read as numbers but can name a family.
  auto number = [](std::string_view piece) {
    piece = trimmed(piece);
    return parse_decimal(piece) && std::any_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Both ends have to be tested. "0,12,Arial" starts with a number and ends without one, so it is
  // read style first; "8,10,0" has numbers at both ends and is read in file order, with "8" as the
  // family.
  const bool number_first = first != std::string_view::npos && number(whole.substr(0, first));
  const bool number_last = last != std::string_view::npos && number(whole.substr(last + 1));
  if (number_first && !number_last) return font_style_first(whole);
  return font_in_file_order(whole);
}

}  // namespace

Result<std::vector<std::uint16_t>> parse_channels(std::string_view text) {
  std::vector<std::uint16_t> channels;
  std::size_t start = 0;
  // Each turn consumes one piece and the piece without a following comma ends the loop, so a
  // successful result holds at least one channel. Empty pieces are errors: "", "1,,2" and "1,2,"
  // all fail. The number of channels is left for callers to check.
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto value = parse_unsigned(hdl_engine::lexer::trim_white_space(piece), 65535);
    if (!value) return Error{value.error()};
    // The cast loses nothing, because the parser was given 65535 as its limit.
    channels.push_back(static_cast<std::uint16_t>(value.value()));
    if (comma == std::string_view::npos) return channels;
    start = comma + 1;
  }
}

namespace attributes {

AttributeMap attribute_map(const NativeDocument& document, std::optional<NodeIndex> record) {
  AttributeMap map;
  if (!record) return map;
  for (auto& [key, value] : document.string_fields(*record)) map.insert_or_assign(std::move(key), std::move(value));
  return map;
}

AttributeMap text_attributes(const NativeDocument& document, NodeIndex node, int depth) {
  // Depths 0 to 8 are read. Anything deeper adds no pairs, and the levels above it still count, so
  // an overlong chain of nested records shortens the result without failing.
  if (depth > 8) return {};
  AttributeMap map;
  // The nested record is read first so that this level's own pairs, written next, replace equal
  // keys from further in.
  if (const auto nested = document.field(node, "text")) map = text_attributes(document, *nested, depth + 1);
  if (const auto va = document.field(node, "va")) insert_all(map, attribute_map(document, *va));
  return map;
}

Inheritance::Inheritance(const NativeDocument& document)
    : Inheritance(document, parent_table(document)) {}

// The parent table needs an element for every node, because class_defaults indexes it by node
// without a bounds check, and every chain in it has to end at no_node.
Inheritance::Inheritance(const NativeDocument& document, std::vector<NodeIndex> parents)
    : parents_(std::move(parents)) {
  for (NodeIndex node = 0; node < document.size(); ++node) {
    const NodeKind kind = document.kind(node);
    if (kind != NodeKind::record && kind != NodeKind::list) continue;
    for (const auto& [key, value] : document.fields(node)) {
      const std::string_view name = document.bytes(key);
      // A key shorter than the prefix yields a shorter substr and simply does not match.
      if (name.substr(0, default_prefix.size()) == default_prefix) entries_.push_back(Entry{node, key, value});
    }
  }
  // Stable, so that of a repeated key the first stays first, as a field lookup finds it.
  std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
    return a.owner != b.owner ? a.owner < b.owner : document.bytes(a.key) < document.bytes(b.key);
  });
}

std::optional<NodeIndex> Inheritance::default_field(const NativeDocument& document, NodeIndex node,
                                                    std::string_view name) const {
  // The comparison has to order entries just as the constructor's sort does, by owner and then by
  // key bytes; if the two differ, the binary search misses fields. lower_bound lands on the first
  // of several equal keys, which the stable sort kept in field order.
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(node, name),
                                      [&](const Entry& e, const std::pair<NodeIndex, std::string_view>& k) {
                                        return e.owner != k.first ? e.owner < k.first : document.bytes(e.key) < k.second;
                                      });
  // The search returns a position even when nothing matches, so owner and name are both checked
  // again. A name without the "default" prefix was not collected and is never found.
  if (found == entries_.end() || found->owner != node || document.bytes(found->key) != name) return std::nullopt;
  return found->value;
}

std::vector<NodeIndex> class_defaults(const NativeDocument& document, const Inheritance& inheritance, NodeIndex node) {
  // An object of class "Net" looks for fields named "defaultNet". A node without a class name
  // looks for a field named just "default".
  const std::string name = std::string(default_prefix) + document.class_name(node).value_or("");
  std::vector<NodeIndex> ancestors;
  // The walk starts at the parent, so default fields held by the node itself do not apply to it.
  for (NodeIndex p = inheritance.parents()[node]; p != no_node; p = inheritance.parents()[p]) ancestors.push_back(p);
  std::vector<NodeIndex> defaults;
  // Ancestors were gathered nearest first; going through them backwards puts the root's defaults
  // first, so that nearer ones overwrite them when merged. A value that resolves to no record is
  // skipped.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
    if (const auto value = inheritance.default_field(document, *it, name))
      if (const auto record = document.resolve(*value)) defaults.push_back(*record);
  return defaults;
}

Effective effective_from(const NativeDocument& document, std::span<const NodeIndex> defaults, NodeIndex node,
                         std::span<const std::string_view> shape_path, std::span<const std::string_view> text_path) {
  Effective out;
  // Shape and text are merged separately, and a record lacking one of the paths leaves that map as
  // it was. The same paths are followed in the default records as in the object.
  auto apply = [&](NodeIndex record) {
    if (const auto shape = document.field_path(record, shape_path))
      insert_all(out.shape, attribute_map(document, *shape));
    if (const auto text = document.field_path(record, text_path))
      insert_all(out.text, text_attributes(document, *text));
  };
  for (const NodeIndex record : defaults) apply(record);
  apply(node);
  return out;
}

Effective effective(const NativeDocument& document, const Inheritance& inheritance, NodeIndex node,
                    std::span<const std::string_view> shape_path, std::span<const std::string_view> text_path) {
  // The temporary list of defaults lasts until the call returns, and the result holds copied
  // strings, so no span outlives it.
  return effective_from(document, class_defaults(document, inheritance, node), node, shape_path, text_path);
}

Result<std::optional<bool>> flag(const AttributeMap& map, std::string_view key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::optional<bool>{};
  // The text is compared untrimmed, so " 1", "01" and "true" are errors. An absent key stays
  // distinct from an explicit "0".
  if (found->second == "0") return std::optional<bool>{false};
  if (found->second == "1") return std::optional<bool>{true};
  return Error{"Native " + std::string(key) + " must be zero or one."};
}

Result<std::string> color(std::string_view text) {
  const auto channels = parse_channels(text);
  if (!channels) return Error{"A native visual attribute has an invalid color."};
  if (channels.value().size() != 3) return Error{"A native color requires three channels."};
  const auto& c = channels.value();
  return shapes::hex_text(shapes::to_rgb8(c[0], c[1], c[2]));
}

Result<hdl_engine::presentation::Presentation> read_va_set(const AttributeMap* shape, const AttributeMap* text) {
  // A shared empty map stands in for a null argument, so the lookups below need no null checks.
  static const AttributeMap empty;
  const AttributeMap& s = shape ? *shape : empty;
  const AttributeMap& t = text ? *text : empty;
  hdl_engine::presentation::Presentation out;
  auto get = [](const AttributeMap& map, std::string_view key) -> const std::string* {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  };

  const std::pair<std::string_view, std::optional<std::string>*> colors[] = {
      {"fg", &out.fill}, {"bg", &out.background}, {"lineColor", &out.stroke}};
  for (const auto& [key, target] : colors) {
    if (const std::string* value = get(s, key)) {
      auto converted = color(*value);
      if (!converted) return Error{converted.error()};
      *target = std::move(converted).value();
    }
  }
  // "fg" takes precedence over "fontColor", which is consulted only when "fg" is absent. An
  // unreadable "fg" is an error even beside a good "fontColor".
  const std::string* text_color = get(t, "fg");
  if (!text_color) text_color = get(t, "fontColor");
  if (text_color) {
    auto converted = color(*text_color);
    if (!converted) return Error{converted.error()};
    out.text_color = std::move(converted).value();
  }

  const std::pair<std::pair<const AttributeMap*, std::string_view>, std::optional<bool>*> flags[] = {
      {{&s, "isHidden"}, &out.hidden}, {{&t, "isHidden"}, &out.text_hidden}, {{&s, "transparent"}, &out.transparent}};
  for (const auto& [source, target] : flags) {
    auto value = flag(*source.first, source.second);
    if (!value) return Error{value.error()};
    *target = value.value();
  }

  if (const std::string* width = get(s, "lineWidth")) {
    const auto value = parse_decimal(*width);
    if (!value || !std::isfinite(*value)) return Error{"Native lineWidth must be finite."};
    // Whole numbers from -1 to 19 are accepted and shifted up by one, so the stored width runs
    // from 0 to 20: "-1" becomes 0 and "0" becomes 1.
    if (*value < -1 || *value > 19 || std::trunc(*value) != *value) return Error{"Unsupported native line width."};
    out.stroke_width = *value + 1;
  }
  if (const std::string* style = get(s, "lineStyle")) {
    static constexpr std::string_view names[] = {"solid", "dotted", "dashed", "dash-dot", "dash-dot-dot"};
    // The check for exactly one character from 0 to 4 also keeps the array index below in range;
    // "3" picks "dash-dot".
    if (style->size() != 1 || (*style)[0] < '0' || (*style)[0] > '4') return Error{"Unsupported native line style."};
    out.stroke_style = std::string(names[(*style)[0] - '0']);
  }
  if (const std::string* pattern = get(s, "fillStyle")) {
    const auto value = parse_unsigned(*pattern, 255);
    if (!value || value.value() >= 10) return Error{"Unsupported native fill pattern."};
    out.fill_style = static_cast<std::uint8_t>(value.value());
  }

  if (const std::string* font = get(t, "font")) {
    auto read = read_font(*font);
    if (!read) return Error{read.error()};
    // Style 3 sets both flags and style 0 sets both to false, which differs from leaving them
    // unset when there is no font attribute.
    out.bold = (read.value().style & 1u) != 0;
    out.italic = (read.value().style & 2u) != 0;
    out.font_size = read.value().size;
    out.font_family = std::move(read.value().family);
  }
  return out;
}

std::optional<double> text_baseline(const NativeDocument& document, NodeIndex node, int depth) {
  if (depth > 8) return std::nullopt;
  // A nested record replaces this one entirely: if it yields no baseline, this level's own "xt"
  // and "blo" are not tried.
  if (const auto nested = document.field(node, "text")) return text_baseline(document, *nested, depth + 1);
  const auto xt = document.field_string(node, "xt");
  const auto blo = document.field_string(node, "blo");
  if (!xt || !blo) return std::nullopt;
  const auto bounds = parse_bounds(*xt);
  const auto origin = parse_point(*blo);
  if (!bounds || !origin) return std::nullopt;
  // With a top of 1000 and a baseline origin at 1800 the offset is 800. An origin level with the
  // top or above it gives none.
  const double offset = origin->second - (*bounds)[1];
  if (!(offset > 0) || !std::isfinite(offset)) return std::nullopt;
  return offset;
}

}  // namespace attributes

namespace shapes {

std::array<std::uint8_t, 3> to_rgb8(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  // Full scale stays in range: (65535 + 128) / 257 is 255. Adding 128, half of the divisor rounded
  // down, moves the step to the nearest value, so 128 gives 0 and 129 gives 1.
  auto round = [](std::uint16_t c) { return static_cast<std::uint8_t>((static_cast<unsigned>(c) + 128u) / 257u); };
  return {round(r), round(g), round(b)};
}

std::optional<std::string> hex_color(std::string_view text) {
  const auto channels = parse_channels(text);
  if (!channels || channels.value().size() != 3) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  // Truncation can land one below to_rgb8: 32768 gives 127 here and 128 there, so the two
  // conversions are not interchangeable.
  for (std::size_t i = 0; i < 3; ++i) rgb[i] = static_cast<std::uint8_t>(channels.value()[i] / 257u);
  return hex_text(rgb);
}

std::string hex_text(const std::array<std::uint8_t, 3>& rgb) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t c : rgb) {
    // The high four bits come first and both digits are always written, so 10 becomes "0a" and the
    // text is always seven characters long.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace shapes

}  // namespace hdl_app::designer
