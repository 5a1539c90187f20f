// HDL Designer drawings: the nested-record text read into one flat node tree, and the small
// set of lookups (fields, references, texts, points) through which every drawing is read.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/text/result.hpp"

namespace hdl_app::designer {

using NodeIndex = std::uint32_t;
inline constexpr NodeIndex no_node = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { atom, quoted, record, list };

struct NativeNode {
  std::uint64_t start = 0;  // first byte
  std::uint64_t end = 0;    // just after the last byte
  // Children are a run of the document's one child array, so nodes hold no containers.
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
  NodeKind kind = NodeKind::atom;
};

using Point = std::pair<double, double>;
using Bounds = std::array<double, 4>;  // left, top, right, bottom as written

// The largest drawing read: 64 MiB.
inline constexpr std::uint64_t max_document_bytes = 67108864;
// The root and 511 open records or lists.
inline constexpr std::size_t max_open_nodes = 512;

// message + " at byte N (line L, column C)"; lines count line feeds, columns count bytes.
std::string located_error(std::string_view message, std::string_view bytes, std::uint64_t offset);

class NativeDocument {
 public:
  // The whole drawing, or one sentence on malformed syntax or a broken limit.
  static hdl_engine::Result<NativeDocument> parse(std::string bytes);

  const std::string& text() const { return bytes_; }
  const std::vector<NativeNode>& nodes() const { return nodes_; }
  std::size_t size() const { return nodes_.size(); }
  const NativeNode& node(NodeIndex index) const { return nodes_[index]; }
  NodeKind kind(NodeIndex index) const { return nodes_[index].kind; }
  std::span<const NodeIndex> children(NodeIndex index) const {
    const NativeNode& n = nodes_[index];
    return {child_list_.data() + n.first_child, n.child_count};
  }
  // The records marked with an object id, in document order (empty when none is).
  std::span<const NodeIndex> records_with_id(std::uint64_t id) const;
  // Every registered object id with its records, ascending by id.
  std::vector<std::pair<std::uint64_t, std::vector<NodeIndex>>> ids() const;

  std::string_view bytes(NodeIndex index) const {
    const NativeNode& n = nodes_[index];
    return std::string_view(bytes_).substr(n.start, n.end - n.start);
  }
  std::optional<std::string> string_value(NodeIndex index) const;
  std::optional<std::uint64_t> numeric_mark(NodeIndex index, char prefix) const;
  std::optional<NodeIndex> resolve(NodeIndex index) const;
  std::vector<std::pair<NodeIndex, NodeIndex>> fields(NodeIndex index) const;
  std::optional<NodeIndex> field(NodeIndex index, std::string_view name) const;
  std::optional<std::string> field_string(NodeIndex index, std::string_view name) const;
  std::optional<std::string> class_name(NodeIndex index) const;
  std::optional<NodeIndex> field_path(NodeIndex index, std::span<const std::string_view> names) const;
  std::optional<NodeIndex> field_path(NodeIndex index,
                                      std::initializer_list<std::string_view> names) const {
    return field_path(index, std::span<const std::string_view>(names.begin(), names.size()));
  }
  std::optional<std::string> label_text(NodeIndex index, int depth = 0) const;
  std::optional<Point> point(NodeIndex index) const;
  // The point of every child of the node, or none when one of them is not a point.
  std::optional<std::vector<Point>> points(NodeIndex index) const;
  std::vector<std::pair<std::string, std::string>> string_fields(NodeIndex index) const;

 private:
  // Calls visit(key, value) for each field pair of the resolved node until it answers false.
  template <class Visit>
  void visit_fields(NodeIndex index, Visit&& visit) const;

  std::string bytes_;
  std::vector<NativeNode> nodes_;
  std::vector<NodeIndex> child_list_;
  // The object-id map as two parallel lists sorted by id, the records of one id in
  // document order: one id's records are one run of id_nodes_.
  std::vector<std::uint64_t> id_keys_;
  std::vector<NodeIndex> id_nodes_;
};

// For every node its parent; no_node for the root.
std::vector<NodeIndex> parent_table(const NativeDocument& document);

// Comma-separated decimal numbers, each trimmed of Unicode white space; none if one fails.
std::optional<std::vector<double>> parse_numbers(std::string_view text);
// Exactly two finite numbers.
std::optional<Point> parse_point(std::string_view text);
// Exactly four finite numbers, in the order written.
std::optional<Bounds> parse_bounds(std::string_view text);
// One decimal number: sign, digits with an optional point, an optional exponent, or the words
// inf, infinity and nan in any letter case. Nothing is trimmed.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace hdl_app::designer
