// Symbol shapes of drawings: the graphic of an instance, text block or symbol body read into
// the engine's normalised symbol shape, with its native bounds and appearance.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/shape/shape.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::shapes {

struct NativeSymbol {
  std::optional<Bounds> bounds;  // present exactly when the shape converted
  std::optional<hdl_engine::presentation::Presentation> presentation;
  std::string kind;
  std::string name;
  std::optional<std::string> uid;
  std::optional<std::string> hdl;
  std::optional<std::string> unavailable;
  std::array<std::uint64_t, 2> source_span{};
  bool template_symbol = false;
};

// The bounds of graphics already measured in one conversion, by node and nesting depth:
// graphics that share their children are measured once per depth, not once per path.
using BoundsMemo = std::map<std::pair<NodeIndex, int>, hdl_engine::Result<Bounds>>;

// What reading every symbol of one document shares: bounds already measured, and where each
// manager text stands. Without it, symbols that share one large graphic, or symbols nested in
// each other, would each walk what the others walked. Use it with its document only.
class SymbolCache {
 public:
  explicit SymbolCache(const NativeDocument& document) : document_(document) {}
  BoundsMemo& bounds() { return bounds_; }
  // managed_text, answered from an index of the document's manager records.
  std::optional<std::string> managed_text(NodeIndex node, std::string_view manager);

 private:
  const NativeDocument& document_;
  BoundsMemo bounds_;
  bool indexed_ = false;
  // Nodes whose "tm" text names a manager and that have an "st" text, ascending, by manager.
  std::map<std::string, std::vector<NodeIndex>, std::less<>> managers_;
};

// The symbol a record of class HdlText, Instance or SymbolBody draws, or none for any other
// node. `templates` holds one flag per node.
std::optional<NativeSymbol> read_symbol(const NativeDocument& document, const attributes::Inheritance& inheritance,
                                        const std::vector<bool>& templates, NodeIndex node);
// The same, sharing `cache` with the document's other symbols.
std::optional<NativeSymbol> read_symbol(const NativeDocument& document, const attributes::Inheritance& inheritance,
                                        const std::vector<bool>& templates, NodeIndex node, SymbolCache& cache);

// One graphic as a shape. `path` holds the graphics on the current conversion path (callers
// pass an empty set and depth 0). A conversion stops once it has converted more than 256
// shapes, each shared child counted at every place it appears.
hdl_engine::Result<hdl_engine::presentation::shape::Shape> convert_shape(const NativeDocument& document,
                                                                         NodeIndex node, std::set<NodeIndex>& path,
                                                                         int depth);
hdl_engine::Result<hdl_engine::presentation::shape::Shape> convert_shape(const NativeDocument& document,
                                                                         NodeIndex node, std::set<NodeIndex>& path,
                                                                         int depth, BoundsMemo& memo);

// The bounds of a graphic: its own "xt", else the union of its children's.
hdl_engine::Result<Bounds> symbol_bounds(const NativeDocument& document, NodeIndex node, int depth);
hdl_engine::Result<Bounds> symbol_bounds(const NativeDocument& document, NodeIndex node, int depth, BoundsMemo& memo);

// The bounds of each graphic in order, or the first failure.
hdl_engine::Result<std::vector<Bounds>> graphic_bounds(const NativeDocument& document,
                                                       const std::vector<NodeIndex>& graphics);
hdl_engine::Result<std::vector<Bounds>> graphic_bounds(const NativeDocument& document,
                                                       const std::vector<NodeIndex>& graphics, BoundsMemo& memo);

// The "st" text of the first record inside the node (the node included) whose manager "tm"
// is `manager`.
std::optional<std::string> managed_text(const NativeDocument& document, NodeIndex node, std::string_view manager);

}  // namespace hdl_app::designer::shapes
