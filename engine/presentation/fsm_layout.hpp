// Hierarchy in state-machine views: composite state groups and nested child-machine views.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {

class Sink;
// A child view holds whole appearance records; presentation.hpp completes the type.
struct Presentation;

// A composite state drawn as one box around its member states.
struct FsmGroupLayout {
  std::string name;
  std::vector<std::string> members;    // state node identities, in the order given
  std::optional<std::string> parent;   // enclosing group, also the machine of its nested view
  double x = 0.0;                      // centre of the box
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  std::optional<std::string> shape;    // outline name, stored unchanged
  std::optional<std::string> fill;
  std::optional<std::string> stroke;
  std::optional<double> stroke_width;
  std::optional<std::string> text_color;
  std::optional<double> font_size;

  friend bool operator==(const FsmGroupLayout&, const FsmGroupLayout&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  using Map = std::map<std::string, FsmGroupLayout>;
  static Result<std::optional<Map>> groups_from_value(const json::Value& value);
  static Result<std::optional<Map>> groups_from_json(json::Reader& reader);
  static Result<Map> groups_from_content(const json::Value& content);
  void emit(Sink& out) const;
};

// The nested view of a child state machine, stored under the child's machine identity.
struct FsmChildView {
  std::string machine_uid;
  std::string name;
  std::string state;                            // HDL state variable of the machine shown
  std::optional<std::string> parent_machine;    // enclosing nested view
  std::map<std::string, Presentation> nodes;    // states, by identity
  std::map<std::string, Presentation> edges;    // transitions, by identity
  std::optional<annotation_layout::Layouts> annotation_layouts;

  // Compares nested records, so it is defined where Presentation is complete.
  friend bool operator==(const FsmChildView& a, const FsmChildView& b);

  static int field_index(std::string_view key);  // -1: skipped
  using Map = std::map<std::string, FsmChildView>;
  static Result<std::optional<Map>> children_from_value(const json::Value& value);
  static Result<std::optional<Map>> children_from_json(json::Reader& reader);
  static Result<Map> children_from_content(const json::Value& content);
  void emit(Sink& out) const;
};

const json::RecordDesc& json_record(json::Tag<FsmGroupLayout>);
const json::RecordDesc& json_record(json::Tag<FsmChildView>);

}  // namespace hdl_engine::presentation
