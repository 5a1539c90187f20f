// Port symbols of drawings: what a port record belongs to, where it touches its owner or its
// wires, and the marks drawn at it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"

namespace hdl_app::designer::ports {

using Direction = std::pair<int, int>;  // a unit axis vector; y grows downward
using Span = std::array<std::uint64_t, 2>;

// One end of a wire at a component port, with the direction the wire leaves it in.
struct WireEndpoint {
  Point point;
  std::optional<Direction> direction;
};
using WireEndpoints = std::map<NodeIndex, std::vector<WireEndpoint>>;

struct PortDecoration {
  std::string kind;
  Span source_span{};
  std::optional<Bounds> bounds;
  std::vector<Point> points;
  attributes::AttributeMap properties;
  attributes::AttributeMap attributes;
};

struct NativePort {
  std::string kind;
  std::optional<std::string> uid;
  bool template_port = false;
  Span source_span{};
  std::optional<std::string> owner_uid;
  std::optional<std::string> owner_kind;
  std::optional<Span> owner_span;
  std::optional<std::string> name;
  std::optional<std::string> native_mode;
  std::optional<std::string> type_text;
  std::optional<std::string> type_bounds;
  std::optional<Bounds> bounds;
  std::optional<std::string> shape;
  attributes::AttributeMap shape_properties;
  std::optional<Point> attachment;
  std::optional<Direction> normal;
  std::optional<std::string> attachment_source;  // "wire" or "boundary"
  std::vector<std::string> placement_issues;
  attributes::AttributeMap properties;
  attributes::AttributeMap shape_attributes;
  attributes::AttributeMap text_attributes;
  std::vector<PortDecoration> decorations;
  bool clocked = false;
  bool active_low = false;
  std::vector<std::string> issues;
};

// The ends of every Wire, BundleNet and IbdNet at component ports, per port record, in
// document order.
WireEndpoints wire_endpoints(const NativeDocument& document);

// The port a record stands for, or none when it is no port record. The parent table comes
// with the class-default table of `inheritance`; `templates` holds one flag per node.
std::optional<NativePort> read_port(const NativeDocument& document, NodeIndex node,
                                    const attributes::Inheritance& inheritance,
                                    const std::vector<bool>& templates, const WireEndpoints& endpoints);

// The text fields of a record by key, the last of a repeated key winning.
attributes::AttributeMap sorted_fields(const NativeDocument& document, std::optional<NodeIndex> record);

}  // namespace hdl_app::designer::ports
