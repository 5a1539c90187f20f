// The pin marks and contacts of an imported symbol's ports.
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "app/designer/attributes.hpp"
#include "app/designer/shape_import.hpp"
#include "engine/presentation/pin/style_fields.hpp"

namespace hdl_app::designer::shape_import {

using hdl_engine::Error;
using hdl_engine::Result;
namespace presentation = hdl_engine::presentation;
using presentation::contact::Contact;
using presentation::contact::Side;
using presentation::pin::PinMark;
using presentation::pin::PinStyle;

namespace {

// The style fields of an appearance; none when it sets none of them.
std::optional<PinStyle> style_of(const presentation::Presentation& p) {
  PinStyle s;
  // Comparing with a default PinStyle tells whether anything was copied, so an appearance without
  // style fields never becomes an empty entry in the map that styles builds.
  presentation::pin::copy_style_fields(p, s);
  if (s == PinStyle{}) return std::nullopt;
  return s;
}

// The port's colour text: its clock marks' one "fg", else its own shape's.
Result<std::optional<std::string>> color_text(const ports::NativePort& port) {
  // The set merges repeats: two clock marks with the same "fg" text count as one colour. The texts
  // are compared as written, before any parsing.
  std::set<std::string> clock_colors;
  for (const ports::PortDecoration& d : port.decorations)
    if (d.kind == "FFT")
      if (const auto fg = d.attributes.find("fg"); fg != d.attributes.end()) clock_colors.insert(fg->second);
  if (clock_colors.size() > 1) return Error{"The native clock decorations have different colors."};
  if (clock_colors.size() == 1) return std::optional<std::string>(*clock_colors.begin());
  if (const auto fg = port.shape_attributes.find("fg"); fg != port.shape_attributes.end())
    return std::optional<std::string>(fg->second);
  return std::optional<std::string>();
}

// Turns the text from color_text into "#rrggbb". A port without colour text gives an empty
// optional, while text that does not parse into exactly three channels is an error.
Result<std::optional<std::string>> color(const ports::NativePort& port) {
  auto text = color_text(port);
  if (!text) return Error{text.error()};
  if (!text.value()) return std::optional<std::string>();
  const auto channels = parse_channels(*text.value());
  if (!channels || channels.value().size() != 3) return Error{"A native port color is invalid."};
  // "#rrggbb" is seven characters, so with the terminator it fills the buffer exactly.
  char out[8];
  const auto& c = channels.value();
  // Dividing by 257 takes a 16-bit channel to 8 bits: 65535 gives 255, written ff, and 32896 gives
  // 128, written 80.
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c[0] / 257, c[1] / 257, c[2] / 257);
  return std::optional<std::string>(out);
}

// Collects styles by part name: the port's shape attributes give "direction", its text attributes
// "label", and its decorations "inversion" or "clock". When two decorations of one kind both set
// style fields, the later one replaces the earlier. An empty map is returned as no value, so that
// a port without styles can still compare equal to a default mark.
Result<std::optional<std::map<std::string, PinStyle>>> styles(const ports::NativePort& port) {
  std::map<std::string, PinStyle> out;
  // The returned string is an error message, so a set value means failure and nullopt means
  // success, whether or not a style was stored.
  const auto add = [&](const std::string& part, const attributes::AttributeMap* shape,
                       const attributes::AttributeMap* text) -> std::optional<std::string> {
    auto read = attributes::read_va_set(shape, text);
    if (!read) return read.error();
    if (auto style = style_of(read.value())) out[part] = std::move(*style);
    return std::nullopt;
  };
  if (auto failed = add("direction", &port.shape_attributes, nullptr)) return Error{*failed};
  if (auto failed = add("label", nullptr, &port.text_attributes)) return Error{*failed};
  for (const ports::PortDecoration& d : port.decorations) {
    const char* part = d.kind == "Circle" ? "inversion" : d.kind == "FFT" ? "clock" : nullptr;
    if (!part) continue;
    if (auto failed = add(part, &d.attributes, nullptr)) return Error{*failed};
  }
  if (out.empty()) return std::optional<std::map<std::string, PinStyle>>();
  return std::optional<std::map<std::string, PinStyle>>(std::move(out));
}

// Vertical coordinates grow downwards, so {0, -1} points to the top. Only the four exact unit
// vectors match; a diagonal or longer normal gives none, which contact_of reports as an error.
std::optional<Side> side_of(const ports::Direction& normal) {
  if (normal == ports::Direction{-1, 0}) return Side::left;
  if (normal == ports::Direction{1, 0}) return Side::right;
  if (normal == ports::Direction{0, -1}) return Side::top;
  if (normal == ports::Direction{0, 1}) return Side::bottom;
  return std::nullopt;
}

// The contact of an attached port, or none when it lies outside the frame a contact can hold.
Result<std::optional<Contact>> contact_of(const ports::NativePort& port, const Bounds& bounds, double scale) {
  // Both normal and attachment are dereferenced without a test here; pin_markings calls this only
  // when the port has both.
  const auto side = side_of(*port.normal);
  if (!side) return Error{"A native contact needs an orthogonal normal."};
  const auto [x, y] = *port.attachment;
  const auto [left, top, right, bottom] = bounds;
  const bool vertical = *side == Side::left || *side == Side::right;
  // The offset runs along the side from its middle, in scaled units. On a left side from top 0 to
  // bottom 1000, an attachment at y 750 with scale 0.02 gives (750 - 500) * 0.02 = 5.
  const double offset = (vertical ? y - (top + bottom) / 2 : x - (left + right) / 2) * scale;
  const std::pair<double, double> anchor{(x - left) / (right - left), (y - top) / (bottom - top)};
  const auto unit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  // The negated form also rejects NaN, which fails each comparison. The limit of 10000 on the
  // offset keeps the later cast to a 32-bit integer in range. A rejected contact is an empty
  // value, not an error, and pin_markings turns it into a note.
  if (!(right - left > 0 && bottom - top > 0 && unit(anchor.first) && unit(anchor.second) &&
        std::fabs(offset) <= 10000))
    return std::optional<Contact>();
  return std::optional<Contact>(Contact{*side, static_cast<std::int32_t>(std::round(offset)), anchor});
}

}  // namespace

// Each port is matched to one interface entry, then its marks and its contact are stored under
// that entry's key. The first error ends the whole import of markings, while placement trouble
// that only costs a contact is added to the notes.
Result<PinMarkings> pin_markings(std::span<const ports::NativePort* const> ports, const InterfaceMap& interface,
                                 hdl_engine::lexer::Language language, const Bounds& bounds, double world_scale) {
  PinMarkings out;
  for (const ports::NativePort* port : ports) {
    if (!port->name) return Error{"A native component port has no logical name."};
    const std::string& name = *port->name;
    const InterfaceMap::value_type* entry = nullptr;
    std::size_t matches = 0;
    // The whole map is scanned because a VHDL name may match an entry spelled in another case,
    // which a lookup by key would miss. Counting the matches refuses an ambiguous name as well as
    // an unknown one.
    for (const auto& candidate : interface)
      if (same_port_name(candidate.first, name, language)) {
        entry = &candidate;
        ++matches;
      }
    if (matches != 1)
      return Error{"Native port " + name +
                   " does not match one HDL connection. Its appearance was not attached to another signal."};
    // The key takes the interface's spelling, not the port's: a connection "clk" drawn on the
    // right becomes "true:clk", even if the VHDL drawing writes "CLK". Ports that differ only in
    // case therefore meet at one key, where the conflict checks below compare them.
    const std::string identity = std::string(entry->second ? "true:" : "false:") + entry->first;

    // Entries in issues stop the import, unlike placement_issues, which end up as notes.
    if (!port->issues.empty()) {
      std::string joined;
      for (const std::string& issue : port->issues) joined += (joined.empty() ? "" : " ") + issue;
      return Error{joined};
    }
    auto colour = color(*port);
    if (!colour) return Error{colour.error()};
    auto part_styles = styles(*port);
    if (!part_styles) return Error{part_styles.error()};

    PinMark mark;
    // A clocked, active-low port gets both the falling clock and the inversion; an active-low port
    // that is not clocked gets the inversion alone.
    if (port->clocked) mark.clock = port->active_low ? presentation::pin::Clock::falling : presentation::pin::Clock::rising;
    if (port->active_low) mark.inverted = true;
    mark.color = std::move(colour).value();
    mark.styles = std::move(part_styles).value();
    if (const auto held = out.pin_marks.find(identity); held != out.pin_marks.end() && !(held->second == mark))
      return Error{"Native port " + name + " has conflicting appearances for one HDL connection."};
    // A mark equal to the default says nothing, so no entry is made for it.
    if (!(mark == PinMark{})) out.pin_marks[identity] = std::move(mark);

    if (port->attachment && port->normal) {
      auto contact = contact_of(*port, bounds, world_scale);
      if (!contact) return Error{contact.error()};
      if (!contact.value()) {
        out.notes.push_back("Port " + name + ": its native attachment is outside the supported symbol frame.");
        // Only the contact is dropped here; the pin mark stored above stays in the result.
        continue;
      }
      if (const auto held = out.contacts.find(identity); held != out.contacts.end() && !(held->second == *contact.value()))
        return Error{"Native port " + name + " has conflicting placements for one HDL connection."};
      out.contacts[identity] = *contact.value();
    } else {
      for (const std::string& issue : port->placement_issues) out.notes.push_back("Port " + name + ": " + issue);
    }
  }
  return out;
}

}  // namespace hdl_app::designer::shape_import
