/*
 * Turns the symbol records of a native drawing into engine shapes with bounds, a name and an
 * appearance. For one record, read_symbol gathers its graphics, measures them with symbol_bounds
 * and converts them with convert_shape, which places child shapes and vertices as fractions of
 * their parent's box. A symbol that cannot be converted is still returned, with the reason in its
 * unavailable field. Bounds are memoised by node and depth, and a SymbolCache carries that memo
 * and an index of managed texts from one read to the next. Nesting is held in check by a depth
 * limit, the set of open nodes and a shape count.
 */
#include "app/designer/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace hdl_app::designer::shapes {

namespace {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::presentation::shape::Shape;
using hdl_engine::presentation::shape::ShapeKind;
using hdl_engine::presentation::shape::ShapePart;

// The numbers are written out in the text, so it has to be changed together with kShapeBudget or
// max_depth.
constexpr const char* budget_sentence = "A symbol may contain at most 256 shapes and eight nesting levels.";
// The root has depth 0 and only a greater depth than this is refused, so depth 8 still passes.
// Both the measuring and the converting recursion use it.
constexpr int max_depth = 8;

// The comparison is exact and case-sensitive, which is why spellings such as "Xor" and "XOr" each
// have a row. A class missing from the table makes convert fail with its name in the message.
std::optional<ShapeKind> kind_of(std::string_view cls) {
  static constexpr std::pair<std::string_view, ShapeKind> table[] = {
      {"Rectangle", ShapeKind::rectangle},
      {"RectFrame", ShapeKind::rectangle},
      {"RoundedRectangle", ShapeKind::rounded_rectangle},
      {"DoubleRectangle", ShapeKind::double_rectangle},
      {"Mux", ShapeKind::mux},
      {"Alu", ShapeKind::alu},
      {"ALU", ShapeKind::alu},
      {"And", ShapeKind::and_gate},
      {"Or", ShapeKind::or_gate},
      {"Xor", ShapeKind::xor_gate},
      {"XOr", ShapeKind::xor_gate},
      {"Nand", ShapeKind::nand_gate},
      {"Nor", ShapeKind::nor_gate},
      {"Xnor", ShapeKind::xnor_gate},
      {"Buf", ShapeKind::buffer},
      {"Not", ShapeKind::inverter},
      {"Inv", ShapeKind::inverter},
      {"Ellipse", ShapeKind::ellipse},
      {"Circle", ShapeKind::ellipse},
      {"Diamond", ShapeKind::diamond},
      {"Triangle", ShapeKind::triangle},
      {"Pentagon", ShapeKind::pentagon},
      {"Octagon", ShapeKind::octagon},
      {"Gnd", ShapeKind::ground},
      {"Arc2D", ShapeKind::arc},
      {"Polygon", ShapeKind::polygon},
      {"CustomPolygon", ShapeKind::polygon},
      {"Line", ShapeKind::polyline},
      {"Line2D", ShapeKind::polyline},
      {"PolyLine2D", ShapeKind::polyline},
      {"OrthoPolyLine", ShapeKind::polyline},
      {"CompositeShape", ShapeKind::composite},
      {"GroupingShape", ShapeKind::composite},
  };
  for (const auto& [name, kind] : table)
    if (name == cls) return kind;
  return std::nullopt;
}

// The child graphics of a graphic: "optionalChildren", else "children"; none when neither.
std::optional<std::vector<NodeIndex>> child_graphics(const NativeDocument& document, NodeIndex node) {
  auto list = document.field(node, "optionalChildren");
  if (!list) list = document.field(node, "children");
  if (!list) return std::nullopt;
  const auto resolved = document.resolve(*list);
  // A list that is named but does not resolve counts as empty, not as absent, so callers can tell
  // it from a graphic with neither field.
  if (!resolved) return std::vector<NodeIndex>{};
  const auto kids = document.children(*resolved);
  return std::vector<NodeIndex>(kids.begin(), kids.end());
}

Bounds join(const Bounds& a, const Bounds& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// (v - origin) / extent, or the middle when the extent is nothing.
double normalised(double v, double origin, double extent) { return extent == 0 ? 0.5 : (v - origin) / extent; }

// The state of one conversion. The path holds the nodes being converted at this moment, and the
// count runs over the whole tree, not over one level. Document, path and memo are references and
// must outlive the conversion.
struct Conversion {
  const NativeDocument& document;
  std::set<NodeIndex>& path;
  BoundsMemo& memo;
  std::uint32_t converted = 0;

  Result<Shape> convert(NodeIndex node, int depth);
};

// Works from the outside in: the limits are checked first, then kind, bounds and rotation are
// read, then vertices or children. Each child is converted by a recursive call relative to its own
// box, so a nested shape needs no knowledge of the boxes further out.
Result<Shape> Conversion::convert(NodeIndex node, int depth) {
  // The key is the resolved record, so a cycle is recognised even when it comes back through a
  // different reference node.
  const NodeIndex key = document.resolve(node).value_or(node);
  // The path contains ancestors only, so two siblings may share one record without being taken for
  // a cycle.
  if (depth > max_depth || path.count(key)) return Error{"The symbol has cyclic or excessively nested geometry."};
  // Validation refuses more than 256 shapes anyway; stopping here keeps drawings whose
  // graphics share their children from costing their branching to the power of the depth.
  if (++converted > hdl_engine::presentation::shape::kShapeBudget) return Error{budget_sentence};
  path.insert(key);
  // The destructor takes the node off the path on every return below, errors included. It is set
  // up only after the cycle check has passed, so a refused repeat does not remove its ancestor's
  // entry.
  struct Leave {
    std::set<NodeIndex>& path;
    NodeIndex key;
    ~Leave() { path.erase(key); }
  } leave{path, key};

  const auto cls = document.class_name(node);
  if (!cls) return Error{"The symbol shape is unresolved."};
  const auto kind = kind_of(*cls);
  if (!kind) return Error{"Native shape " + *cls + " is not converted."};
  // Measuring starts again at depth 0 for this node, however deep the conversion is. The memo
  // answers when the node was already measured at that depth.
  auto bounds = symbol_bounds(document, node, 0, memo);
  if (!bounds) return Error{bounds.error()};
  const auto [left, top, right, bottom] = bounds.value();
  const double w = right - left;
  const double h = bottom - top;

  Shape shape;
  shape.kind = *kind;
  // A missing "ro" leaves the default rotation, but one that is present and unreadable is an
  // error.
  if (const auto ro = document.field(node, "ro")) {
    const auto text = document.string_value(*ro);
    const auto value = text ? parse_decimal(*text) : std::nullopt;
    if (!value) return Error{"Invalid native shape rotation."};
    shape.rotation = *value;
  }

  if (*kind == ShapeKind::arc || *kind == ShapeKind::polygon || *kind == ShapeKind::polyline) {
    if (const auto pts = document.field(node, "pts")) {
      if (const auto list = document.resolve(*pts)) {
        for (const NodeIndex child : document.children(*list)) {
          const auto text = document.string_value(child);
          const auto point = text ? parse_point(*text) : std::nullopt;
          if (!point) return Error{"Invalid native polygon vertex."};
          // Vertices become fractions of the shape's own box: with left 10 and width 40, an x of
          // 30 becomes 0.5.
          shape.points.emplace_back(normalised(point->first, left, w), normalised(point->second, top, h));
        }
      }
    } else if (*kind == ShapeKind::polyline) {
      // Without vertices, a box with both width and height could hold either diagonal, so the line
      // is refused. If one extent is zero, the line can only run along the other axis, and the
      // corners {0, 0} and {1, 1} describe it.
      if (w != 0 && h != 0) return Error{"The native line has no explicit endpoints; its direction is unknown."};
      shape.points = {{0, 0}, {1, 1}};
    }
  }

  if (*kind == ShapeKind::composite) {
    const auto children = child_graphics(document, node);
    if (!children) return Error{"The native composite has no child shapes."};
    for (const NodeIndex child : *children) {
      const auto record = document.resolve(child);
      if (!record) return Error{"The composite contains an unresolved shape."};
      auto child_bounds = symbol_bounds(document, *record, 0, memo);
      if (!child_bounds) return Error{child_bounds.error()};
      const auto [cl, ct, cr, cb] = child_bounds.value();
      ShapePart part;
      // The child's box as fractions of this one: a child from 50 to 150 in a parent from 0 to 200
      // gets 0.25 and 0.75. If the parent has no extent on an axis, both edges become 0.5 there.
      part.bounds = {normalised(cl, left, w), normalised(ct, top, h), normalised(cr, left, w), normalised(cb, top, h)};
      auto child_shape = convert(*record, depth + 1);
      if (!child_shape) return Error{child_shape.error()};
      part.shape = std::move(child_shape).value();
      // Colours and line width belong to the part, not to the child shape, and are taken from the
      // child record's own attributes. Whatever is not set there stays unset in the part.
      if (const auto va = document.field(*record, "va")) {
        const attributes::AttributeMap map = attributes::attribute_map(document, *va);
        const auto get = [&](std::string_view name) -> const std::string* {
          const auto found = map.find(name);
          return found == map.end() ? nullptr : &found->second;
        };
        // Transparency wins over "fg": the fill becomes "none" even when a colour is given.
        const std::string* transparent = get("transparent");
        if (transparent && *transparent == "1") {
          part.fill = "none";
        } else if (const std::string* fg = get("fg")) {
          part.fill = hex_color(*fg);
        }
        if (const std::string* line = get("lineColor")) part.stroke = hex_color(*line);
        // A width of 0 is stored as 1 and 3 as 4, while 5 stays 5. Text that is not a number
        // leaves the width unset.
        if (const std::string* width = get("lineWidth")) {
          // Composite members count widths from -1 to 3 as one less than drawn.
          if (const auto v = parse_decimal(*width)) part.stroke_width = *v >= -1 && *v <= 3 ? *v + 1 : *v;
        }
      }
      shape.parts.push_back(std::move(part));
    }
  }

  // Each level validates its own subtree with a fresh budget before returning, so a fault in a
  // nested shape is reported by the innermost call that sees it.
  std::uint32_t budget = hdl_engine::presentation::shape::kShapeBudget;
  if (const auto failure = shape.validate_part(0, budget)) return Error{std::string(*failure)};
  return shape;
}

}  // namespace

// Gives the node's own "xt" box when it is usable, else the union of its children's boxes.
// Failures are memoised like successes, so a broken graphic that is shared is not measured again
// at the same depth.
Result<Bounds> symbol_bounds(const NativeDocument& document, NodeIndex node, int depth, BoundsMemo& memo) {
  if (depth > max_depth) return Error{"The symbol bounds are cyclic or too deeply nested."};
  // The depth is part of the memo key because the result can depend on it: a graphic that measures
  // well near the root may pass the nesting limit when reached further down.
  const NodeIndex key = document.resolve(node).value_or(node);
  if (const auto found = memo.find({key, depth}); found != memo.end()) return found->second;
  auto measure = [&]() -> Result<Bounds> {
    // A missing, unreadable or reversed box falls through to the children instead of failing.
    // Equal edges are accepted, so a flat line keeps its box.
    if (const auto xt = document.field_string(node, "xt"))
      if (const auto b = parse_bounds(*xt); b && (*b)[0] <= (*b)[2] && (*b)[1] <= (*b)[3]) return *b;
    std::optional<Bounds> united;
    if (const auto children = child_graphics(document, node)) {
      for (const NodeIndex child : *children) {
        const auto record = document.resolve(child);
        // An unresolved child is skipped while measuring, whereas convert refuses a composite that
        // contains one.
        if (!record) continue;
        auto b = symbol_bounds(document, *record, depth + 1, memo);
        if (!b) return Error{b.error()};
        united = united ? join(*united, b.value()) : b.value();
      }
    }
    if (!united) return Error{"The native symbol has no finite drawing bounds."};
    return *united;
  };
  auto result = measure();
  // The entry is written only after the recursion has finished, so a cycle never meets a half-made
  // result; it goes on until the depth limit ends it.
  memo.emplace(std::make_pair(key, depth), result);
  return result;
}

Result<Bounds> symbol_bounds(const NativeDocument& document, NodeIndex node, int depth) {
  BoundsMemo memo;
  return symbol_bounds(document, node, depth, memo);
}

Result<Shape> convert_shape(const NativeDocument& document, NodeIndex node, std::set<NodeIndex>& path, int depth,
                            BoundsMemo& memo) {
  // The shape count starts at zero with each call, while the memo and the path belong to the
  // caller. The path comes back as it was passed in, so it can be used for the next graphic.
  Conversion conversion{document, path, memo, 0};
  return conversion.convert(node, depth);
}

Result<Shape> convert_shape(const NativeDocument& document, NodeIndex node, std::set<NodeIndex>& path, int depth) {
  BoundsMemo memo;
  return convert_shape(document, node, path, depth, memo);
}

Result<std::vector<Bounds>> graphic_bounds(const NativeDocument& document, const std::vector<NodeIndex>& graphics) {
  BoundsMemo memo;
  return graphic_bounds(document, graphics, memo);
}

// The boxes keep the order of the graphics, which read_symbol relies on when it pairs them by
// index. One failure fails the whole list.
Result<std::vector<Bounds>> graphic_bounds(const NativeDocument& document, const std::vector<NodeIndex>& graphics,
                                           BoundsMemo& memo) {
  std::vector<Bounds> out;
  for (const NodeIndex graphic : graphics) {
    auto b = symbol_bounds(document, graphic, 0, memo);
    if (!b) return Error{b.error()};
    out.push_back(b.value());
  }
  return out;
}

std::optional<std::string> managed_text(const NativeDocument& document, NodeIndex node, std::string_view manager) {
  const std::uint64_t end = document.node(node).end;
  // The scan covers the node and what lies inside its source span. It relies on node indices
  // following start positions, since it stops at the first node that starts at or after the end.
  for (NodeIndex i = node; i < document.size() && document.node(i).start < end; ++i) {
    // A matching manager without a readable "st" does not end the search; a later one inside the
    // span can still supply the text.
    if (document.field_string(i, "tm") != manager) continue;
    if (auto text = document.field_string(i, "st")) return text;
  }
  return std::nullopt;
}

// Gives the answer of the free managed_text without walking the span each time. The first call
// indexes the whole document by manager name, so the document must not change during the cache's
// life.
std::optional<std::string> SymbolCache::managed_text(NodeIndex node, std::string_view manager) {
  if (!indexed_) {
    indexed_ = true;
    for (NodeIndex i = 0; i < document_.size(); ++i) {
      auto name = document_.field_string(i, "tm");
      // Nodes are visited in ascending order, which leaves each list sorted as the binary search
      // below requires.
      if (name && document_.field_string(i, "st")) managers_[std::move(*name)].push_back(i);
    }
  }
  const auto list = managers_.find(manager);
  if (list == managers_.end()) return std::nullopt;
  // Finds the first listed node at or after this one: with entries 4, 19 and 40 and node 10 it
  // finds 19. That counts only if it starts before node 10 ends; otherwise the text belongs to
  // something else.
  const auto first = std::lower_bound(list->second.begin(), list->second.end(), node);
  if (first == list->second.end() || document_.node(*first).start >= document_.node(node).end) return std::nullopt;
  return document_.field_string(*first, "st");
}

std::optional<NativeSymbol> read_symbol(const NativeDocument& document, const attributes::Inheritance& inheritance,
                                        const std::vector<bool>& templates, NodeIndex node) {
  // This cache lasts for one read. A caller reading many symbols of a document should hold one
  // cache and use the other overload, or the index is rebuilt each time.
  SymbolCache cache(document);
  return read_symbol(document, inheritance, templates, node, cache);
}

// Two kinds of failure are kept apart. nullopt means that the node is not a symbol with a
// resolvable main shape; a result with unavailable set is a symbol whose drawing could not be
// converted, still carrying its name, uid and source span.
std::optional<NativeSymbol> read_symbol(const NativeDocument& document, const attributes::Inheritance& inheritance,
                                        const std::vector<bool>& templates, NodeIndex node, SymbolCache& cache) {
  if (document.kind(node) != NodeKind::record) return std::nullopt;
  const auto cls = document.class_name(node);
  if (!cls || (*cls != "HdlText" && *cls != "Instance" && *cls != "SymbolBody")) return std::nullopt;
  const auto shape_field = document.field(node, "shape");
  const auto main_graphic = shape_field ? document.resolve(*shape_field) : std::nullopt;
  if (!main_graphic) return std::nullopt;

  NativeSymbol symbol;
  symbol.kind = *cls;
  symbol.uid = document.field_string(node, "uid");
  symbol.name =
      cache.managed_text(node, *cls == "Instance" ? "InstanceNameMgr" : "HdlTextNameMgr").value_or("Module symbol");
  if (*cls == "HdlText") symbol.hdl = cache.managed_text(node, "HdlTextMgr");
  symbol.source_span = {document.node(node).start, document.node(node).end};
  // Nodes past the end of the vector count as ordinary symbols, so a short or empty vector is
  // accepted.
  symbol.template_symbol = node < templates.size() && templates[node];

  // The lambda is called at once, so that each early error inside it ends up in the single check
  // that fills unavailable.
  auto converted = [&]() -> Result<std::pair<Bounds, Shape>> {
    std::vector<NodeIndex> graphics{*main_graphic};
    if (const auto children = document.field(node, "optionalChildren")) {
      if (const auto list = document.resolve(*children)) {
        for (const NodeIndex child : document.children(*list)) {
          const auto record = document.resolve(child);
          if (!record) continue;
          const auto child_class = document.class_name(*record);
          // Other optional children do not belong to the drawing and are passed over, but a
          // CommentGraphic whose shape does not resolve makes the symbol unavailable.
          if (child_class != "CommentGraphic") continue;
          const auto shape = document.field(*record, "shape");
          const auto graphic = shape ? document.resolve(*shape) : std::nullopt;
          if (!graphic) return Error{"A custom symbol graphic is unresolved."};
          graphics.push_back(*graphic);
        }
      }
    }
    std::set<NodeIndex> path;
    BoundsMemo& memo = cache.bounds();
    // A single graphic is used directly, without a composite around it, and so may be flat. The
    // area check below applies only when several graphics are combined.
    if (graphics.size() == 1) {
      auto b = symbol_bounds(document, graphics[0], 0, memo);
      if (!b) return Error{b.error()};
      auto s = convert_shape(document, graphics[0], path, 0, memo);
      if (!s) return Error{s.error()};
      return std::make_pair(b.value(), std::move(s).value());
    }
    auto all = graphic_bounds(document, graphics, memo);
    if (!all) return Error{all.error()};
    Bounds united = all.value()[0];
    for (const Bounds& b : all.value()) united = join(united, b);
    const double w = united[2] - united[0];
    const double h = united[3] - united[1];
    // Both extents are divisors for the part boxes below. Writing the test as a negation also
    // refuses NaN.
    if (!(w > 0) || !(h > 0)) return Error{"The custom symbol has zero drawing area."};
    Shape composite;
    composite.kind = ShapeKind::composite;
    for (std::size_t i = 0; i < graphics.size(); ++i) {
      const auto va = document.field(graphics[i], "va");
      const attributes::AttributeMap map = attributes::attribute_map(document, va);
      auto look = attributes::read_va_set(&map, nullptr);
      if (!look) return Error{look.error()};
      auto s = convert_shape(document, graphics[i], path, 0, memo);
      if (!s) return Error{s.error()};
      const Bounds& g = all.value()[i];
      ShapePart part;
      part.bounds = {(g[0] - united[0]) / w, (g[1] - united[1]) / h, (g[2] - united[0]) / w, (g[3] - united[1]) / h};
      part.shape = std::move(s).value();
      // The comparison with true keeps an unset transparency from counting as transparent; the
      // fill is then used as read, set or not.
      part.fill = look.value().transparent == true ? std::optional<std::string>("none") : look.value().fill;
      part.stroke = look.value().stroke;
      part.stroke_width = look.value().stroke_width;
      composite.parts.push_back(std::move(part));
    }
    std::uint32_t budget = hdl_engine::presentation::shape::kShapeBudget;
    if (const auto failure = composite.validate_part(0, budget)) return Error{std::string(*failure)};
    return std::make_pair(united, std::move(composite));
  }();
  if (!converted) {
    symbol.unavailable = converted.error();
    return symbol;
  }
  symbol.bounds = converted.value().first;
  // The look of the symbol as a whole is read from attributes worked out with the inheritance,
  // unlike the parts above, which use each graphic's own "va".
  const auto effective = attributes::effective(document, inheritance, node, {"shape", "va"}, {"name"});
  auto look = attributes::read_va_set(&effective.shape, nullptr);
  if (!look) {
    symbol.unavailable = look.error();
    return symbol;
  }
  symbol.presentation = std::move(look).value();
  // The shape goes in last, because the assignment before it replaces the whole presentation.
  symbol.presentation->shape = std::move(converted.value().second);
  return symbol;
}

}  // namespace hdl_app::designer::shapes
