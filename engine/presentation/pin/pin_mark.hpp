// Pin marks: the per-contact decorations of a symbol (clock edge, bubble, buffer, part styles).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::pin {

// "auto" draws the edge the HDL uses; "rising" and "falling" force one.
enum class Clock : std::uint8_t { automatic, none, rising, falling };
enum class Buffer : std::uint8_t { none, buffer, tri_state };

// The only keys a mark's styles may hold, in their display order.
inline constexpr std::string_view kPartNames[] = {
    "direction", "clock", "inversion", "buffer", "enable", "enable_inversion", "label", "enable_label",
};

// The look of one drawn part of a mark; each field as the presentation field of its name.
struct PinStyle {
  std::optional<std::string> fill;
  std::optional<std::string> background;
  std::optional<std::uint8_t> fill_style;
  std::optional<bool> transparent;
  std::optional<bool> hidden;
  std::optional<std::string> stroke;
  std::optional<double> stroke_width;
  std::optional<std::string> stroke_style;
  std::optional<std::string> text_color;
  std::optional<std::string> font_family;
  std::optional<double> font_size;
  std::optional<double> font_scale;
  std::optional<bool> bold;
  std::optional<bool> italic;

  friend bool operator==(const PinStyle&, const PinStyle&) = default;
  void emit(Sink& out) const;
};

struct PinMark {
  std::optional<Clock> clock;
  std::optional<bool> inverted;
  std::optional<Buffer> buffer;
  std::optional<std::string> enable_label;
  std::optional<bool> enable_inverted;
  std::optional<std::string> color;
  std::optional<double> scale;  // 0.5 to 2.0
  std::optional<std::map<std::string, PinStyle>> styles;  // by part name

  friend bool operator==(const PinMark&, const PinMark&) = default;
  void emit(Sink& out) const;
};

// Keyed by contact identity ("true:q", "false:clk").
using PinMarks = std::map<std::string, PinMark>;

const json::EnumDesc& json_enum(json::Tag<Clock>);
const json::EnumDesc& json_enum(json::Tag<Buffer>);
const json::RecordDesc& json_record(json::Tag<PinStyle>);
const json::RecordDesc& json_record(json::Tag<PinMark>);

// The codec of the field "pin_marks": an object that names each identity once.
struct MarksCodec {
  using type = PinMarks;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

void emit_marks(Sink& out, const PinMarks& marks);

// The contact identity rule, shared with contacts: at most 512 bytes, no control
// character, "true" or "false" before the first colon and a name after it that is not blank.
bool valid_contact_identity(std::string_view key);

// The first failing check's message, or nothing.
std::optional<std::string_view> validate(const PinMarks& marks);

// Writes edited pin marks (a value tree) over the stored ones: an edited mark replaces the
// mark's own fields and the styles of the parts it names; unknown stored keys survive.
json::Value merge(const json::Value* stored, const json::Value& edit);

}  // namespace hdl_engine::presentation::pin
