// Drawing inspection: what one parsed drawing holds, reported without converting anything:
// header, record and field statistics, object-id references, state-machine elements with
// their labels, state diagrams with their members, symbols and ports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"
#include "app/designer/ports.hpp"
#include "app/designer/shapes.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer {

using Span = std::array<std::uint64_t, 2>;
using Rgb = std::array<std::uint16_t, 3>;
using Counts = std::map<std::string, std::uint64_t>;

struct FieldStats {
  std::uint64_t instances = 0;
  std::uint64_t templates = 0;
  Counts value_kinds;
  Counts attribute_values;
};

// Object ids that mark exactly one record, by record, ascending.
class UniqueIds {
 public:
  explicit UniqueIds(const NativeDocument& document);
  std::optional<std::uint64_t> of(NodeIndex record) const;

 private:
  std::vector<std::pair<NodeIndex, std::uint64_t>> by_record_;
};

namespace labels {

struct NativeLabel {
  std::optional<std::string> shape;
  std::optional<Bounds> bounds;
  attributes::AttributeMap properties;
  attributes::AttributeMap shape_attributes;
  attributes::AttributeMap text_attributes;
  attributes::AttributeMap leader_attributes;  // always empty
  attributes::AttributeMap divider_attributes;
  std::optional<double> text_em;
};

struct ActionLabel {
  std::string kind;  // "entry", "state", "exit" or "transition"
  Span source_span{};
  std::string text;
  NativeLabel label;
};

// Where an action label is read: the container's key, the text's key and the label kind.
struct LabelPlace {
  std::string_view container;
  std::string_view text;
  std::string_view kind;
};

// The action label read at a place of an element, or none when its text is missing or blank.
std::optional<ActionLabel> read_label(const NativeDocument& document, NodeIndex element,
                                      const attributes::Inheritance& inheritance, const LabelPlace& place);
// The font family (ASCII lower case) and size a text attribute map gives.
std::optional<std::pair<std::string, double>> native_font(const attributes::AttributeMap& text);

}  // namespace labels

// An optional value held on the heap: a drawing may hold hundreds of thousands of elements,
// few of which have a label, so the label's room is not kept in every element.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(std::optional<T> value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  friend bool operator==(const Boxed& box, std::nullopt_t) { return !box.has_value(); }

 private:
  std::unique_ptr<T> value_;
};

struct NativeElement {
  std::string kind;
  Span source_span{};
  std::optional<std::string> shape;
  std::optional<std::uint64_t> reference;
  std::optional<std::string> uid;
  std::optional<std::string> name;
  std::optional<Bounds> bounds;
  std::vector<Point> points;
  std::optional<Rgb> fill;
  std::optional<Rgb> stroke;
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> end;
  std::optional<std::string> condition;
  attributes::AttributeMap properties;
  attributes::AttributeMap shape_attributes;
  attributes::AttributeMap text_attributes;
  std::optional<double> text_em;
  Boxed<labels::NativeLabel> label;
  std::vector<labels::ActionLabel> action_labels;
};

namespace machines {

struct MachineContainer {
  std::string kind;
  std::optional<std::uint64_t> reference;
  std::optional<std::string> uid;
  std::optional<std::string> name;
  std::optional<std::string> hdl_block_uid;
  attributes::AttributeMap properties;
};

struct NativeMachine {
  std::optional<std::string> uid;
  Span source_span{};
  std::vector<MachineContainer> containers;
  std::vector<std::uint64_t> elements;        // positions in the inspection's elements
  std::vector<std::uint64_t> child_diagrams;  // positions in the inspection's machines
  bool cyclic_structure = false;
  std::vector<std::uint64_t> unresolved_members;
};

// A StateDiagram record outside templates.
bool is_state_diagram(const NativeDocument& document, const std::vector<bool>& templates, NodeIndex node);
MachineContainer read_container(const NativeDocument& document, NodeIndex record, const std::vector<NodeIndex>& parents,
                                const UniqueIds& ids);

}  // namespace machines

struct DocumentInspection {
  std::string format_version;
  std::string model_type;
  std::uint64_t byte_count = 0;
  std::uint64_t node_count = 0;
  std::uint64_t legacy_text_count = 0;
  Counts record_counts;
  std::map<std::string, FieldStats> field_counts;
  std::vector<std::uint64_t> ambiguous_references;
  std::vector<std::uint64_t> unresolved_references;
  std::vector<NativeElement> elements;
  std::vector<NativeElement> templates;
  std::vector<machines::NativeMachine> machines;
  std::vector<shapes::NativeSymbol> symbols;
  std::vector<ports::NativePort> ports;
};

// Three 16-bit channels of a text field of the node; none for any other count or text.
std::optional<Rgb> field_color(const NativeDocument& document, std::optional<NodeIndex> node, std::string_view name);

// One flag per node: the node is, or lies inside, the record or list value of a field whose
// key begins with "default" (a class-default record).
std::vector<bool> template_marks(const NativeDocument& document);

hdl_engine::Result<DocumentInspection> inspect(const NativeDocument& document);
// Reads (64 MiB and one byte at most, so that the parser refuses larger files), parses and
// inspects one drawing file.
hdl_engine::Result<DocumentInspection> inspect_file(const std::string& path);

hdl_engine::json::Value serialize_inspection(const DocumentInspection& inspection);
hdl_engine::json::Value serialize_source_span(const Span& span);
hdl_engine::json::Value serialize_bounds(const std::optional<Bounds>& bounds);
hdl_engine::json::Value serialize_counts(const Counts& counts);
hdl_engine::json::Value serialize_field_counts(const std::map<std::string, FieldStats>& counts);
hdl_engine::json::Value serialize_elements(const std::vector<NativeElement>& elements);
hdl_engine::json::Value serialize_label(const labels::NativeLabel* label);
void serialize_label_fields(hdl_engine::json::Value& object, const labels::NativeLabel& label);
hdl_engine::json::Value serialize_color(const std::optional<Rgb>& color);
hdl_engine::json::Value serialize_action_labels(const std::vector<labels::ActionLabel>& labels);
hdl_engine::json::Value serialize_machines(const std::vector<machines::NativeMachine>& machines);
hdl_engine::json::Value serialize_indices(const std::vector<std::uint64_t>& indices);
hdl_engine::json::Value serialize_ports(const std::vector<ports::NativePort>& ports);
hdl_engine::json::Value serialize_symbols(const std::vector<shapes::NativeSymbol>& symbols);

}  // namespace hdl_app::designer
