/*
 * Turns port records of a native drawing into NativePort values that hold identity, owner,
 * declaration, place of attachment and markings. wire_endpoints goes over the whole document once
 * and collects wire ends by port; its map is then passed to read_port for each node. read_port
 * prefers those wire ends for the attachment and uses the contact between port and owner boxes
 * only when no wire reaches the port. Geometry that cannot be settled does not stop the reading:
 * the port is still returned, with the reason in placement_issues or issues.
 */
#include "app/designer/ports.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace hdl_app::designer::ports {

namespace {

// A record without a class name matches no list.
bool one_of(const std::optional<std::string>& name, std::initializer_list<std::string_view> names) {
  return name && std::find(names.begin(), names.end(), *name) != names.end();
}

Span span_of(const NativeDocument& document, NodeIndex node) {
  return {document.node(node).start, document.node(node).end};
}

// Accepts an empty record so that callers can pass the result of a field lookup directly; a
// missing record or "xt" text gives no bounds.
std::optional<Bounds> bounds_of(const NativeDocument& document, std::optional<NodeIndex> record) {
  if (!record) return std::nullopt;
  const auto text = document.field_string(*record, "xt");
  if (!text) return std::nullopt;
  return parse_bounds(*text);
}

// Where the port meets its owner's outline: exactly one edge contact, else none.
std::optional<std::pair<Point, Direction>> boundary_contact(const Bounds& port, const Bounds& owner) {
  constexpr double tolerance = 0.000001;
  const auto [pl, pt, pr, pb] = port;
  const auto [ol, ot, orr, ob] = owner;
  const double cx = (pl + pr) * 0.5;
  const double cy = (pt + pb) * 0.5;
  std::vector<std::pair<Point, Direction>> candidates;
  // The port has to lie outside the owner, touching it edge to edge, with its centre within that
  // edge's extent. A port of 10, 4, 12, 6 beside an owner of 12, 0, 30, 20 has cy = 5 and its
  // right edge on the owner's left, so it attaches at (12, 5) facing (-1, 0).
  if (ot <= cy && cy <= ob) {
    if (std::fabs(pr - ol) < tolerance) candidates.push_back({{ol, cy}, {-1, 0}});
    if (std::fabs(pl - orr) < tolerance) candidates.push_back({{orr, cy}, {1, 0}});
  }
  if (ol <= cx && cx <= orr) {
    if (std::fabs(pb - ot) < tolerance) candidates.push_back({{cx, ot}, {0, -1}});
    if (std::fabs(pt - ob) < tolerance) candidates.push_back({{cx, ob}, {0, 1}});
  }
  // A port of zero size on a corner touches two edges and is as undecided as one that touches
  // none.
  if (candidates.size() != 1) return std::nullopt;
  return candidates[0];
}

}  // namespace

attributes::AttributeMap sorted_fields(const NativeDocument& document, std::optional<NodeIndex> record) {
  return attributes::attribute_map(document, record);
}

// A wire whose two ends reach the same port adds two entries to it, start before end.
WireEndpoints wire_endpoints(const NativeDocument& document) {
  WireEndpoints out;
  for (NodeIndex wire = 0; wire < document.size(); ++wire) {
    if (document.kind(wire) != NodeKind::record ||
        !one_of(document.class_name(wire), {"Wire", "BundleNet", "IbdNet"}))
      continue;
    const auto pts = document.field_path(wire, {"shape", "pts"});
    // An empty point list is dropped here because the code below reads the first point
    // unconditionally.
    if (!pts || document.children(*pts).empty()) continue;
    const auto points = document.points(*pts);
    if (!points) continue;
    for (const std::string_view end : {"start", "end"}) {
      const auto value = document.field(wire, end);
      if (!value) continue;
      const auto port = document.resolve(*value);
      if (!port || document.kind(*port) != NodeKind::record ||
          !one_of(document.class_name(*port), {"CptPort", "IbdCptPort"}))
        continue;
      // Each end works on its own copy, reversed for "end", so that index 0 is the point at the
      // port in both cases.
      std::vector<Point> ordered = *points;
      if (end == "end") std::reverse(ordered.begin(), ordered.end());
      WireEndpoint endpoint{ordered[0], std::nullopt};
      // Looks for the first point that differs from the endpoint, passing over repeats. For (10,
      // 5), (10, 5), (30, 5) the start gets direction (1, 0) and the end gets (-1, 0).
      for (std::size_t i = 1; i < ordered.size(); ++i) {
        const auto [x, y] = ordered[i];
        const bool dx = x != endpoint.point.first;
        const bool dy = y != endpoint.point.second;
        if (!dx && !dy) continue;
        // A diagonal first segment tells no side.
        if (dx && !dy) endpoint.direction = Direction{x > endpoint.point.first ? 1 : -1, 0};
        if (dy && !dx) endpoint.direction = Direction{0, y > endpoint.point.second ? 1 : -1};
        // Only the first segment of any length counts; later bends say nothing about the side on
        // which the wire leaves.
        break;
      }
      // An end without a direction is still recorded, and read_port then reports the port as
      // undecided and does not try its boundary.
      out[*port].push_back(endpoint);
    }
  }
  return out;
}

std::optional<NativePort> read_port(const NativeDocument& document, NodeIndex node,
                                    const attributes::Inheritance& inheritance,
                                    const std::vector<bool>& templates, const WireEndpoints& endpoints) {
  if (document.kind(node) != NodeKind::record) return std::nullopt;
  const auto kind = document.class_name(node);
  if (!one_of(kind, {"CptPort", "PortIoIn", "PortIoOut", "IbdCptPort", "PortIoInOut", "PortIoBuffer"}))
    return std::nullopt;
  NativePort port;
  port.kind = *kind;
  port.uid = document.field_string(node, "uid");
  // A node beyond the end of the flag list counts as no template.
  port.template_port = node < templates.size() && templates[node];
  port.source_span = span_of(document, node);

  std::optional<NodeIndex> owner;
  // Climbs the parent table and stops at the nearest ancestor of a listed class, passing over the
  // containers between. If none is found the owner fields stay empty, and so does any boundary
  // contact.
  for (NodeIndex p = inheritance.parents()[node]; p != no_node; p = inheritance.parents()[p]) {
    if (one_of(document.class_name(p), {"MWC", "IbdEB", "HdlText", "IbdDiag", "Instance", "BlockDiag",
                                        "SymbolBody", "IbdHdsComponent", "EmbeddedInstance"})) {
      owner = p;
      break;
    }
  }
  if (owner) {
    port.owner_uid = document.field_string(*owner, "uid");
    port.owner_kind = document.class_name(*owner);
    port.owner_span = span_of(document, *owner);
  }

  // Name and type sit in a declaration behind a reference; if a step of the chain is missing, the
  // fields it would fill stay empty and no issue is raised.
  if (const auto the_port_field = document.field(node, "thePort")) {
    if (const auto the_port = document.resolve(*the_port_field)) {
      port.native_mode = document.field_string(*the_port, "m");
      if (const auto decl = document.field(*the_port, "decl")) {
        port.name = document.field_string(*decl, "n");
        port.type_text = document.field_string(*decl, "t");
        port.type_bounds = document.field_string(*decl, "b");
      }
    }
  }
  const auto shape = document.field_path(node, {"shape"});
  port.bounds = bounds_of(document, shape);
  if (shape) {
    port.shape = document.class_name(*shape);
    port.shape_properties = sorted_fields(document, *shape);
  }

  if (const auto found = endpoints.find(node); found != endpoints.end()) {
    const auto& list = found->second;
    const WireEndpoint& first = list.front();
    // The list is never empty, as wire_endpoints creates an entry only by adding to it. All ends
    // must share one point and one direction, compared exactly, and a missing direction on the
    // first already fails.
    const bool agree = first.direction && std::all_of(list.begin(), list.end(), [&](const WireEndpoint& e) {
                         return e.point == first.point && e.direction == first.direction;
                       });
    if (agree) {
      port.attachment = first.point;
      port.normal = first.direction;
      port.attachment_source = "wire";
    } else {
      // There is no fall back to the owner's boundary here: wires that disagree leave attachment
      // and normal empty.
      port.placement_issues.push_back("Native wire endpoints or approach directions disagree at this port.");
    }
  } else {
    std::optional<std::pair<Point, Direction>> contact;
    if (port.bounds && owner)
      if (const auto owner_bounds = bounds_of(document, document.field_path(*owner, {"shape"})))
        contact = boundary_contact(*port.bounds, *owner_bounds);
    if (contact) {
      port.attachment = contact->first;
      port.normal = contact->second;
      port.attachment_source = "boundary";
    } else {
      // Reached when the port or its owner has no bounds, when there is no owner, or when the
      // boxes do not touch at exactly one edge.
      port.placement_issues.push_back("The native port attachment needs explicit contour or wire geometry.");
    }
  }

  port.properties = sorted_fields(document, node);
  auto effective = attributes::effective(document, inheritance, node, {"shape", "va"}, {"tg", "f"});
  port.shape_attributes = std::move(effective.shape);
  port.text_attributes = std::move(effective.text);

  if (const auto children = document.field(node, "optionalChildren")) {
    std::set<NodeIndex> taken;
    for (const NodeIndex child : document.children(*children)) {
      // Marked entries are passed over before resolving, so they do not raise an unresolved
      // reference issue.
      if (document.numeric_mark(child, '*')) continue;
      const auto record = document.resolve(child);
      if (!record) {
        port.issues.push_back("A native port decoration has an unresolved reference.");
        continue;
      }
      if (document.kind(*record) != NodeKind::record) continue;
      const auto decoration_kind = document.class_name(*record);
      // A record listed twice is taken once, which keeps the clock and circle counts below from
      // being inflated.
      if (!decoration_kind || !taken.insert(*record).second) continue;
      // An unfamiliar class only adds an issue; the decoration is still stored below with its
      // geometry and fields.
      if (!one_of(decoration_kind, {"FFT", "Line", "Circle", "Line2D", "Property"}))
        port.issues.push_back("Native port decoration " + *decoration_kind +
                              " is retained without a standard marking conversion.");
      PortDecoration decoration;
      decoration.kind = *decoration_kind;
      decoration.source_span = span_of(document, *record);
      decoration.bounds = bounds_of(document, *record);
      // Unreadable vertices leave the points empty and add an issue, but the decoration itself is
      // kept.
      if (const auto pts = document.field(*record, "pts")) {
        if (auto points = document.points(*pts))
          decoration.points = std::move(*points);
        else
          port.issues.push_back("A native port decoration has invalid vertex coordinates.");
      }
      decoration.properties = sorted_fields(document, *record);
      if (const auto va = document.field(*record, "va")) decoration.attributes = sorted_fields(document, *va);
      port.decorations.push_back(std::move(decoration));
    }
  }
  const auto count = [&](std::string_view cls) {
    return std::count_if(port.decorations.begin(), port.decorations.end(),
                         [&](const PortDecoration& d) { return d.kind == cls; });
  };
  const auto clocks = count("FFT");
  const auto circles = count("Circle");
  if (clocks > 1 || circles > 1)
    port.issues.push_back("Multiple clock or inversion decorations need explicit native geometry conversion.");
  // Each flag needs exactly one mark. Two circles give an issue and leave active_low false, so a
  // false flag alone does not prove that no mark was drawn.
  port.clocked = clocks == 1;
  port.active_low = circles == 1;
  return port;
}

}  // namespace hdl_app::designer::ports
