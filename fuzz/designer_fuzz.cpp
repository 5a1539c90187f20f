// Fuzzes the drawing reader: parsing, then every lookup, attribute reading, port and symbol
// reading on every node, checking the tree's shape on the way; then the whole inspection and
// its JSON, where a drawing that makes the work explode shows as a timeout.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/ports.hpp"
#include "app/designer/shapes.hpp"
#include "engine/json/writer.hpp"

namespace {

// Aborts by itself instead of using assert, so a broken rule still stops the run when NDEBUG is
// defined.
void check(bool condition) {
  if (!condition) std::abort();
}

using namespace hdl_app::designer;

// Feeds one string to each text reader whatever the field was meant to hold. The results are
// dropped because only a crash or a hang counts here, and a node without a string value is
// skipped.
void read_text(const NativeDocument& doc, NodeIndex node) {
  const auto text = doc.string_value(node);
  if (!text) return;
  (void)parse_numbers(*text);
  (void)parse_point(*text);
  (void)parse_bounds(*text);
  (void)parse_channels(*text);
  (void)attributes::color(*text);
  (void)shapes::hex_color(*text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = NativeDocument::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) {
    check(!parsed.error().empty());
    return 0;
  }
  const NativeDocument& doc = parsed.value();
  // Node 0 is the root and spans the whole input, so accepted text has at least one node.
  check(doc.size() >= 1 && doc.node(0).start == 0 && doc.node(0).end == size);
  // The inheritance, wire endpoints and template marks are built once for the document and shared
  // by the per-node readings below.
  const attributes::Inheritance inheritance(doc);
  const ports::WireEndpoints endpoints = ports::wire_endpoints(doc);
  const std::vector<bool> templates = template_marks(doc);
  check(templates.size() == doc.size());
  shapes::SymbolCache symbols(doc);
  std::size_t total_children = 0;
  for (NodeIndex node = 0; node < doc.size(); ++node) {
    const NativeNode& n = doc.node(node);
    check(n.start <= n.end && n.end <= size);
    // Indexes follow start offsets. Equal starts pass, since a parent may begin where its first
    // child does.
    if (node > 0) check(n.start >= doc.node(node - 1).start);
    for (const NodeIndex child : doc.children(node)) {
      // A child's index is above its parent's, which rules out cycles, and the parent table must
      // agree with the child lists.
      check(child > node && inheritance.parents()[child] == node);
      check(doc.node(child).start >= n.start && doc.node(child).end <= n.end);
    }
    total_children += doc.children(node).size();

    check(doc.bytes(node).size() == n.end - n.start);
    read_text(doc, node);
    (void)doc.numeric_mark(node, '*');
    (void)doc.numeric_mark(node, '&');
    if (const auto resolved = doc.resolve(node)) check(*resolved < doc.size());
    for (const auto& [key, value] : doc.fields(node)) {
      check(doc.kind(key) == NodeKind::atom);
      // Only asks that some field is found under these bytes, not this very one, so a repeated key
      // passes.
      const auto found = doc.field(node, doc.bytes(key));
      check(found.has_value());
      (void)doc.field_string(node, doc.bytes(key));
      read_text(doc, value);
    }
    (void)doc.class_name(node);
    (void)doc.field_path(node, {"shape", "va"});
    (void)doc.field_path(node, {});
    (void)doc.label_text(node);
    (void)doc.point(node);
    (void)doc.points(node);
    (void)doc.string_fields(node);

    const auto effective = attributes::effective(doc, inheritance, node, {"shape", "va"}, {"name"});
    (void)attributes::read_va_set(&effective.shape, &effective.text);
    (void)attributes::text_baseline(doc, node);
    (void)ports::read_port(doc, node, inheritance, templates, endpoints);
    if (const auto symbol = shapes::read_symbol(doc, inheritance, templates, node, symbols)) {
      // Bounds exactly when the shape converted; an appearance only with bounds.
      check(!symbol->presentation || symbol->bounds);
      check(symbol->presentation || symbol->unavailable);
      if (symbol->presentation) {
        // The budget starts full for each symbol, and a result that tests true counts as a
        // failure.
        std::uint32_t budget = hdl_engine::presentation::shape::kShapeBudget;
        check(!symbol->presentation->shape->validate_part(0, budget));
      }
    }
  }
  // Every node but the root is counted once as a child: a root with two children, one having a
  // child of its own, gives 2 + 1 + 1 = 4 nodes.
  check(total_children + 1 == doc.size());

  const auto inspection = inspect(doc);
  if (!inspection) {
    // Text that parses may still lack a header or a model; no other failure is accepted.
    check(inspection.error() == "Missing Designer document header" ||
          inspection.error() == "Missing Designer document model");
    return 0;
  }
  const DocumentInspection& i = inspection.value();
  check(i.node_count == doc.size() && i.byte_count == size);
  for (const auto& machine : i.machines) {
    // Machines refer to elements and child diagrams by index into the inspection's own lists.
    for (const auto e : machine.elements) check(e < i.elements.size());
    for (const auto d : machine.child_diagrams) check(d < i.machines.size());
    check(std::is_sorted(machine.elements.begin(), machine.elements.end()));
  }
  check(!hdl_engine::json::to_string(serialize_inspection(i)).empty());
  return 0;
}
