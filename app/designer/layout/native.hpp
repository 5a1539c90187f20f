// What the state-machine imports share about native drawings: world coordinates, name keys,
// condition signatures, object identities and the checks of native records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/graphic.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// Native coordinates land at native × world_scale + the origin on the same axis; lengths
// only scale.
double world_x(const Request& request, double native);
double world_y(const Request& request, double native);
double world_length(const Request& request, double native);
Point world_point(const Request& request, const Point& native);

// A name as it is compared with HDL names: as is in SystemVerilog, with only A to Z folded
// to lower case in VHDL.
std::string name_key(std::string_view name, hdl_engine::lexer::Language language);
bool same_name(std::string_view a, std::string_view b, hdl_engine::lexer::Language language);

// Whether `part` stands in `whole` as one contiguous run of tokens; an empty signature lies
// only in an empty one.
bool contains_tokens(const Signature& whole, const Signature& part);
// The signature without one pair of parentheses around all of it.
Signature without_enclosing_parentheses(Signature signature);
// The condition a transition label stands for, as a route's condition is compared with it: the
// engine's "always" is no condition, and one enclosing pair of parentheses is not significant.
Signature transition_condition(std::string_view label, hdl_engine::lexer::Language language);

// A native state that reached an HDL node, by the native reference that routes name it with.
struct ReferencedState {
  std::uint64_t element = 0;
  const NativeElement* state = nullptr;
  const hdl_engine::model::ViewNode* node = nullptr;
};
using ReferenceTable = std::map<std::uint64_t, ReferencedState>;

// "hds-", the machine uid's bytes as two lower-case hexadecimal digits each, "-", the element.
std::string object_identity(std::string_view machine_uid, std::uint64_t element);

// The record node whose bytes are exactly [start, end).
hdl_engine::Result<NodeIndex> node_by_span(const NativeDocument& document, std::uint64_t start,
                                           std::uint64_t end);
// Each named field at most once, and resolving when it is a reference.
std::optional<std::string> check_references(const NativeDocument& document, NodeIndex node,
                                            std::span<const std::string_view> names);
inline std::optional<std::string> check_references(const NativeDocument& document, NodeIndex node,
                                                   std::initializer_list<std::string_view> names) {
  return check_references(document, node, std::span<const std::string_view>(names.begin(), names.size()));
}
// The record of a state or route still stands as the inspection read it, with a shape that
// converts: unrotated, its control points and colours all readable.
std::optional<std::string> check_element(const NativeDocument& document, const NativeElement& element);

}  // namespace hdl_app::designer::layout
