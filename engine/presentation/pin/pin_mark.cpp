// Pin marks and pin styles: their JSON form on every reading path and their writers.
#include "engine/presentation/pin/pin_mark.hpp"

#include "engine/json/decode.hpp"
#include "engine/presentation/codecs.hpp"
#include "engine/presentation/sink.hpp"

namespace hdl_engine::presentation::pin {
namespace {

// PinMark::emit indexes this table with the enumerator's value, so the names must stand in the
// order of Clock's values: value 2 is written as "rising".
constexpr std::string_view kClockNames[] = {"auto", "none", "rising", "falling"};
// Indexed by Buffer's value in the same way; a new enumerator needs its name here at the matching
// place.
constexpr std::string_view kBufferNames[] = {"none", "buffer", "tri_state"};

// The wording UniqueMap is given for marks: what was expected, and the complaint about a repeated
// contact.
struct MarksTexts {
  static constexpr std::string_view expecting = "a map of unique structural contact markings";
  static constexpr std::string_view repeated = "A contact cannot repeat its markings.";
};
using Marks = codecs::UniqueMap<json::Record<PinMark>, MarksTexts>;

}  // namespace

// The table that names clocks for the descriptor is also the one emit writes from, so both sides
// share one spelling. The descriptor is static, so the returned reference stays valid.
const json::EnumDesc& json_enum(json::Tag<Clock>) {
  static constexpr json::EnumDesc kDesc{kClockNames};
  return kDesc;
}

const json::EnumDesc& json_enum(json::Tag<Buffer>) {
  static constexpr json::EnumDesc kDesc{kBufferNames};
  return kDesc;
}

// Ties each JSON key to its member by member pointer. Every field is optional in both its type and
// its presence, so a style may set any subset of them.
const json::RecordDesc& json_record(json::Tag<PinStyle>) {
  using P = json::Presence;
  using Text = json::Optional<json::String>;
  using Flag = json::Optional<json::Bool>;
  using Number = json::Optional<json::F64>;
  // These keys are spelled again in PinStyle::emit, in the same order. A field added here alone
  // would be read but not written back.
  static constexpr json::FieldDesc kFields[] = {
      json::field<Text, &PinStyle::fill>("fill", P::optional),
      json::field<Text, &PinStyle::background>("background", P::optional),
      json::field<json::Optional<codecs::U8>, &PinStyle::fill_style>("fill_style", P::optional),
      json::field<Flag, &PinStyle::transparent>("transparent", P::optional),
      json::field<Flag, &PinStyle::hidden>("hidden", P::optional),
      json::field<Text, &PinStyle::stroke>("stroke", P::optional),
      json::field<Number, &PinStyle::stroke_width>("stroke_width", P::optional),
      json::field<Text, &PinStyle::stroke_style>("stroke_style", P::optional),
      json::field<Text, &PinStyle::text_color>("text_color", P::optional),
      json::field<Text, &PinStyle::font_family>("font_family", P::optional),
      json::field<Number, &PinStyle::font_size>("font_size", P::optional),
      json::field<Number, &PinStyle::font_scale>("font_scale", P::optional),
      json::field<Flag, &PinStyle::bold>("bold", P::optional),
      json::field<Flag, &PinStyle::italic>("italic", P::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct PinStyle", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<PinMark>) {
  using P = json::Presence;
  // clock and buffer go through ContentEnum, while styles nests the PinStyle record in a map keyed
  // by part name. Part names are not checked here; validate() does that against kPartNames.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Optional<codecs::ContentEnum<Clock>>, &PinMark::clock>("clock", P::optional),
      json::field<json::Optional<json::Bool>, &PinMark::inverted>("inverted", P::optional),
      json::field<json::Optional<codecs::ContentEnum<Buffer>>, &PinMark::buffer>("buffer", P::optional),
      json::field<json::Optional<json::String>, &PinMark::enable_label>("enable_label", P::optional),
      json::field<json::Optional<json::Bool>, &PinMark::enable_inverted>("enable_inverted",
                                                                         P::optional),
      json::field<json::Optional<json::String>, &PinMark::color>("color", P::optional),
      json::field<json::Optional<json::F64>, &PinMark::scale>("scale", P::optional),
      json::field<json::Optional<json::Map<json::Record<PinStyle>>>, &PinMark::styles>("styles",
                                                                                       P::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct PinMark", kFields};
  return kDesc;
}

// Reading from text and reading from a parsed value both forward to the same Marks codec, so the
// two paths share its element type and its messages.
bool MarksCodec::text(json::Reader& reader, type& out) { return Marks::text(reader, out); }

bool MarksCodec::node(json::NodeContext& context, const json::Value& value, type& out) {
  return Marks::node(context, value, out);
}

// Keys must match the field table of json_record for PinStyle, since that table is what reads this
// output back.
void PinStyle::emit(Sink& out) const {
  out.begin_object();
  out.field("fill", fill);
  out.field("background", background);
  out.field("fill_style", fill_style);
  out.field("transparent", transparent);
  out.field("hidden", hidden);
  out.field("stroke", stroke);
  out.field("stroke_width", stroke_width);
  out.field("stroke_style", stroke_style);
  out.field("text_color", text_color);
  out.field("font_family", font_family);
  out.field("font_size", font_size);
  out.field("font_scale", font_scale);
  out.field("bold", bold);
  out.field("italic", italic);
  out.end_object();
}

// Writes the keys in the order of the PinMark field table. The two enums and the styles map are
// handled by hand, the other members through field().
void PinMark::emit(Sink& out) const {
  out.begin_object();
  // An unset clock writes no key at all, which differs from a clock set to the value named "none".
  if (clock) {
    out.key("clock");
    // The cast is not range checked: the value must be below the number of names in the table.
    out.string(kClockNames[static_cast<std::size_t>(*clock)]);
  }
  out.field("inverted", inverted);
  if (buffer) {
    out.key("buffer");
    out.string(kBufferNames[static_cast<std::size_t>(*buffer)]);
  }
  out.field("enable_label", enable_label);
  out.field("enable_inverted", enable_inverted);
  out.field("color", color);
  out.field("scale", scale);
  // Tests whether the map is set, not whether it has entries, so a set but empty map still gets
  // its "styles" key.
  if (styles) {
    out.key("styles");
    out.records(*styles);
  }
  out.end_object();
}

// Writes the whole map with the same records() call that PinMark::emit uses for its styles.
void emit_marks(Sink& out, const PinMarks& marks) { out.records(marks); }

}  // namespace hdl_engine::presentation::pin
