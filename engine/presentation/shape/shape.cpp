// Shapes, knots and parts: their JSON form on every reading path and their writers.
#include "engine/presentation/shape/shape.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/codecs.hpp"
#include "engine/presentation/sink.hpp"

namespace hdl_engine::presentation::shape {
namespace {

// Describes shapes, knots and parts as field tables for reading and gives each type one emit for
// writing. The text, value-tree and content readers all go through the same record description,
// and both writers run the same emit over a different sink. Shape and ShapePart refer to each
// other in the tables and in emit, which is how composites nest. Nothing here calls validate_part,
// so checking coordinates and counts is a separate step for the caller.
constexpr std::string_view kKindNames[] = {
    "rectangle", "rounded-rectangle", "double-rectangle", "mux",      "alu",     "and",
    "or",        "xor",               "nand",             "nor",      "xnor",    "buffer",
    "inverter",  "ellipse",           "diamond",          "triangle", "pentagon", "octagon",
    "ground",    "arc",               "polygon",          "polyline", "path",    "composite",
};
// Names are found by enumerator value, so the list must follow the order of ShapeKind. The check
// relies on composite staying last: its value 23 plus 1 equals the 24 names. It catches a missing
// name but not two swapped ones.
static_assert(std::size(kKindNames) == static_cast<std::size_t>(ShapeKind::composite) + 1);

// A shape's "knots" on every path; ShapeKnot::list_from_value is its value-tree reader.
using KnotList = json::List<json::Record<ShapeKnot>>;

}  // namespace

// The value indexes the table directly, so it must be a declared enumerator: mux has the value 3
// and gives the fourth name.
std::string_view kind_name(ShapeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

const json::EnumDesc& json_enum(json::Tag<ShapeKind>) {
  // Built on the same table as kind_name, so the names accepted on reading are the ones written.
  // Static storage keeps the returned reference valid after the call.
  static constexpr json::EnumDesc kDesc{kKindNames};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<ShapeKnot>) {
  using P = json::Presence;
  // Only the point is required. Both handles may be missing, which matches emit leaving out an
  // absent one.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Point, &ShapeKnot::point>("point", P::required),
      json::field<json::Optional<json::Point>, &ShapeKnot::incoming>("incoming", P::optional_defaulted),
      json::field<json::Optional<json::Point>, &ShapeKnot::outgoing>("outgoing", P::optional_defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct ShapeKnot", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Shape>) {
  using P = json::Presence;
  // Only the kind is required. The lists must stay optional here because emit leaves out empty
  // ones; otherwise a plain rectangle could not be read back from its own output.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Enum<ShapeKind>, &Shape::kind>("kind", P::required),
      json::field<json::F64, &Shape::rotation>("rotation", P::defaulted),
      json::field<json::Bool, &Shape::mirror_x>("mirror_x", P::defaulted),
      json::field<json::Bool, &Shape::mirror_y>("mirror_y", P::defaulted),
      json::field<json::List<json::Point>, &Shape::points>("points", P::defaulted),
      json::field<KnotList, &Shape::knots>("knots", P::defaulted),
      json::field<json::Optional<json::Bool>, &Shape::closed>("closed", P::optional_defaulted),
      json::field<json::List<json::Record<ShapePart>>, &Shape::parts>("parts", P::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Shape", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<ShapePart>) {
  using P = json::Presence;
  // The four bounds are read in the order x0, y0, x1, y1. Whether they are ordered and within
  // range is decided later by validate_part, not by this table.
  static constexpr json::FieldDesc kFields[] = {
      json::field<codecs::Tuple<json::F64, 4>, &ShapePart::bounds>("bounds", P::required),
      json::field<json::Record<Shape>, &ShapePart::shape>("shape", P::required),
      json::field<json::Optional<json::String>, &ShapePart::fill>("fill", P::optional_defaulted),
      json::field<json::Optional<json::String>, &ShapePart::stroke>("stroke", P::optional_defaulted),
      json::field<json::Optional<json::F64>, &ShapePart::stroke_width>("stroke_width",
                                                                      P::optional_defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct ShapePart", kFields};
  return kDesc;
}

int ShapeKnot::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<ShapeKnot>{}), key);
}

// Uses the same list type as the "knots" field of Shape, so a list read on its own follows the
// same rules as one read inside a shape.
Result<std::vector<ShapeKnot>> ShapeKnot::list_from_value(const json::Value& value) {
  return json::from_value<KnotList>(value);
}

int Shape::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Shape>{}), key);
}

Result<Shape> Shape::from_json(json::Reader& reader) {
  return json::from_json<json::Record<Shape>>(reader);
}

Result<Shape> Shape::from_value(const json::Value& value) {
  return json::from_value<json::Record<Shape>>(value);
}

Result<Shape> Shape::from_content(const json::Value& content) {
  return json::from_content<json::Record<Shape>>(content);
}

void ShapeKnot::emit(Sink& out) const {
  out.begin_object();
  out.key("point");
  out.point(point);
  out.field("incoming", incoming);
  out.field("outgoing", outgoing);
  out.end_object();
}

// Kind, rotation and both mirrors are written even at their defaults, so a default shape gives
// exactly these four keys.
void Shape::emit(Sink& out) const {
  out.begin_object();
  out.key("kind");
  out.string(kind_name(kind));
  out.key("rotation");
  out.f64(rotation);
  out.key("mirror_x");
  out.boolean(mirror_x);
  out.key("mirror_y");
  out.boolean(mirror_y);
  // Unlike the lists of other records, an empty list of a shape is left out.
  if (!points.empty()) {
    out.key("points");
    out.points(points);
  }
  if (!knots.empty()) {
    out.key("knots");
    out.begin_array();
    for (const ShapeKnot& knot : knots) knot.emit(out);
    out.end_array();
  }
  out.field("closed", closed);
  if (!parts.empty()) {
    out.key("parts");
    out.begin_array();
    // Each part emits its own shape, which comes back to this method, so the output nests as
    // deeply as the tree does.
    for (const ShapePart& part : parts) part.emit(out);
    out.end_array();
  }
  out.end_object();
}

void ShapePart::emit(Sink& out) const {
  out.begin_object();
  out.key("bounds");
  out.begin_array();
  // Written as a plain array: a part filling the upper left quarter gives 0, 0, 0.5 and 0.5.
  for (double b : bounds) out.f64(b);
  out.end_array();
  out.key("shape");
  shape.emit(out);
  out.field("fill", fill);
  out.field("stroke", stroke);
  out.field("stroke_width", stroke_width);
  out.end_object();
}

// Streams straight into the caller's writer, so a shape can be written as a value inside a larger
// document.
void Shape::write_json(json::TextWriter& writer) const {
  TextSink sink(writer);
  emit(sink);
}

// The tree is taken only after emit has closed the outer object. Taking moves the root out, so the
// sink serves one conversion.
json::Value Shape::to_value() const {
  TreeSink sink;
  emit(sink);
  return sink.take();
}

}  // namespace hdl_engine::presentation::shape
