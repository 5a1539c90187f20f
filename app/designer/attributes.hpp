// Native visual attributes of drawings: attribute maps with class defaults, and their reading
// into the engine's appearance record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/document.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer {

// Comma-separated unsigned 16-bit channels, each trimmed of Unicode white space, or the
// integer-reading failure of the first bad one.
hdl_engine::Result<std::vector<std::uint16_t>> parse_channels(std::string_view text);

namespace attributes {

using AttributeMap = std::map<std::string, std::string, std::less<>>;

// The text pairs of one record (resolved first), the last of a repeated key winning.
AttributeMap attribute_map(const NativeDocument& document, std::optional<NodeIndex> record);
// A text record's "va" pairs over those of its nested "text" records, nine levels at most.
AttributeMap text_attributes(const NativeDocument& document, NodeIndex node, int depth = 0);

// What effective attributes need of a document, built once: every node's parent and every
// record's fields whose key begins with "default". Looking the class defaults up here keeps
// an object's cost to its depth, where scanning each ancestor's fields would make a drawing
// whose objects stand in one long list cost the square of its size. Holds node indices only:
// use it with the document it was built from.
class Inheritance {
 public:
  Inheritance(const NativeDocument& document, std::vector<NodeIndex> parents);
  explicit Inheritance(const NativeDocument& document);

  const std::vector<NodeIndex>& parents() const { return parents_; }
  // The value of the first field of that name in the node, when the name begins with "default".
  std::optional<NodeIndex> default_field(const NativeDocument& document, NodeIndex node,
                                         std::string_view name) const;

 private:
  struct Entry {
    NodeIndex owner;
    NodeIndex key;
    NodeIndex value;
  };
  std::vector<NodeIndex> parents_;
  std::vector<Entry> entries_;  // by owner, then key; the first of a repeated key first
};

struct Effective {
  AttributeMap shape;
  AttributeMap text;
};

// The class-default records that apply to a node, from the root down to its nearest ancestor.
std::vector<NodeIndex> class_defaults(const NativeDocument& document, const Inheritance& inheritance, NodeIndex node);
// The attributes of `defaults` in order, then the node's own: for readers that take several
// paths of one object and look its class defaults up once.
Effective effective_from(const NativeDocument& document, std::span<const NodeIndex> defaults, NodeIndex node,
                         std::span<const std::string_view> shape_path, std::span<const std::string_view> text_path);

// Class defaults from the root down to the nearest ancestor, then the object's own values.
Effective effective(const NativeDocument& document, const Inheritance& inheritance, NodeIndex node,
                    std::span<const std::string_view> shape_path, std::span<const std::string_view> text_path);
inline Effective effective(const NativeDocument& document, const Inheritance& inheritance, NodeIndex node,
                           std::initializer_list<std::string_view> shape_path,
                           std::initializer_list<std::string_view> text_path) {
  return effective(document, inheritance, node,
                   std::span<const std::string_view>(shape_path.begin(), shape_path.size()),
                   std::span<const std::string_view>(text_path.begin(), text_path.size()));
}

// The appearance a visual attribute set gives; a missing map reads as an empty one.
hdl_engine::Result<hdl_engine::presentation::Presentation> read_va_set(const AttributeMap* shape,
                                                                       const AttributeMap* text);
// Absent, or "0" and "1" exactly.
hdl_engine::Result<std::optional<bool>> flag(const AttributeMap& map, std::string_view key);
// Three 16-bit channels as "#rrggbb", each rounded to 8 bits.
hdl_engine::Result<std::string> color(std::string_view text);
// The offset of a text record's baseline below its top, when positive.
std::optional<double> text_baseline(const NativeDocument& document, NodeIndex node, int depth = 0);

}  // namespace attributes

namespace shapes {

// 16-bit channels to 8 bits, rounded: (c + 128) / 257.
std::array<std::uint8_t, 3> to_rgb8(std::uint16_t r, std::uint16_t g, std::uint16_t b);
// Three 16-bit channels as "#rrggbb", each truncated to 8 bits (c / 257); none when unreadable.
std::optional<std::string> hex_color(std::string_view text);
// "#rrggbb" of three 8-bit channels.
std::string hex_text(const std::array<std::uint8_t, 3>& rgb);

}  // namespace shapes

}  // namespace hdl_app::designer
