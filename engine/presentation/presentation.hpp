// The appearance record of one diagram object, with its 33 optional fields.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"
#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/contact/contact.hpp"
#include "engine/presentation/fsm_layout.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/shape/shape.hpp"
#include "engine/presentation/wire/signal_route.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {

class Sink;

// The program that stands in for a module when its symbol runs as a behaviour model.
struct BehaviorModel {
  std::string program;
  std::vector<std::string> args;

  friend bool operator==(const BehaviorModel&, const BehaviorModel&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives no model.
  static Result<std::optional<BehaviorModel>> optional_from_value(const json::Value& value);
  static Result<std::optional<BehaviorModel>> optional_from_json(json::Reader& reader);
  static Result<BehaviorModel> from_content(const json::Value& content);
  void emit(Sink& out) const;
};

using Point = std::pair<double, double>;

// Every field is optional: an absent one leaves the drawing's default in place. The maps
// hold their entries in ascending byte order of their keys.
struct Presentation {
  std::optional<BehaviorModel> behavior_model;
  std::optional<FsmGroupLayout::Map> fsm_groups;
  std::optional<FsmChildView::Map> fsm_children;
  std::optional<annotation_layout::Layouts> annotation_layouts;
  std::optional<std::string> net_style;  // "routed" or "local"
  std::optional<pin::PinMarks> pin_marks;
  std::optional<contact::Contacts> contacts;
  std::optional<wire::Routes> routes;
  std::optional<shape::Shape> shape;
  std::optional<double> x;  // position and size, world units
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> fill;  // colours: "#rrggbb"
  std::optional<std::string> background;
  std::optional<std::uint8_t> fill_style;
  std::optional<bool> transparent;
  std::optional<bool> hidden;
  std::optional<bool> text_hidden;
  std::optional<std::string> stroke;
  std::optional<std::string> text_color;
  std::optional<std::string> font_family;
  std::optional<double> font_size;
  std::optional<double> font_scale;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> stroke_width;
  std::optional<std::string> stroke_style;
  std::optional<std::string> submachine;  // state variable of the child machine a state stands for
  std::optional<std::vector<Point>> points;  // a transition's route between its ends
  // Where a transition's ends attach: unit directions from the source and target centres.
  std::optional<std::array<Point, 2>> anchors;
  // Whether the source and target ends keep their anchors.
  std::optional<std::array<bool, 2>> endpoint_locks;
  std::optional<label::LabelPresentation> label;

  friend bool operator==(const Presentation&, const Presentation&) = default;

  // Field number 0 to 32 in declaration order, or -1 for a key that is skipped.
  static int field_index(std::string_view key);
  static Result<Presentation> from_json(json::Reader& reader);
  static Result<Presentation> from_value(const json::Value& value);
  static Result<Presentation> from_content(const json::Value& content);

  // Nothing when every rule passes, else the message of the first rule that fails.
  std::optional<std::string_view> validate() const;

  // Compact text, every object's fields in declaration order.
  void write_json(std::string& out) const;
  void write_json(json::TextWriter& writer) const;
  // A value tree; its objects hold their keys ascending. A float that is not finite is null.
  json::Value to_value() const;
  void emit(Sink& out) const;
};

inline bool operator==(const FsmChildView& a, const FsmChildView& b) {
  return a.machine_uid == b.machine_uid && a.name == b.name && a.state == b.state &&
         a.parent_machine == b.parent_machine && a.nodes == b.nodes && a.edges == b.edges &&
         a.annotation_layouts == b.annotation_layouts;
}

const json::RecordDesc& json_record(json::Tag<BehaviorModel>);
const json::RecordDesc& json_record(json::Tag<Presentation>);

// Named appearance records: a bundle's views, a child view's nodes and edges.
using PresentationMap = std::map<std::string, Presentation>;
Result<PresentationMap> views_from_value(const json::Value& value);
Result<PresentationMap> views_from_json(json::Reader& reader);
void emit_presentations(Sink& out, const PresentationMap& map);

}  // namespace hdl_engine::presentation
