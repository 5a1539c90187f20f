// Hierarchy binding: proves that a drawn state-machine hierarchy (a root diagram, its composite
// states and their child diagrams, to any depth) and one state machine of the bound HDL module
// correspond, leaf state by leaf state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/attach.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_app::designer::layout {
struct Loaded;
}

namespace hdl_app::designer::hierarchy {

struct HierarchyRequest {
  std::string path;
  std::string library;
  std::string design_path;
  std::string machine_uid;

  friend bool operator==(const HierarchyRequest&, const HierarchyRequest&) = default;

  // An object (unknown keys skipped) or an array of the four values in this order.
  static hdl_engine::Result<HierarchyRequest> from_json(const hdl_engine::json::Value& value);
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<HierarchyRequest>);

// One diagram of the hierarchy as the walk meets it.
struct Group {
  std::size_t machine = 0;
  std::optional<std::size_t> parent;
  std::optional<std::uint64_t> owner;    // the composite state that owns the diagram
  std::vector<std::uint64_t> members;   // concrete states of the diagram and its descendants
};

struct BoundGroup {
  std::size_t machine = 0;  // position in the inspection's machines; not written
  std::string machine_uid;
  std::optional<std::string> parent_machine;
  std::optional<std::uint64_t> owner_element;
  std::optional<std::string> name;
  std::vector<std::string> members;  // source ids, in member order
};

struct BoundState {
  std::uint64_t element = 0;
  std::string native_uid;
  std::string machine_uid;
  std::string source_id;
  hdl_engine::source::Span source_span;
};

struct Binding {
  std::string selected_machine;
  std::string root_machine;
  std::string source_graphic;
  std::string source_state;
  hdl_engine::source::Span source_scope;
  std::vector<BoundGroup> groups;
  std::vector<BoundState> states;
};

struct HierarchyBinding {
  std::string source_path;
  std::string design_path;
  Binding binding;
};

// Appends the groups of the diagram and its descendants to `groups`, in walk order, and
// returns the diagram's members. Walks with a stack of its own: a drawing may chain thousands
// of child diagrams.
hdl_engine::Result<std::vector<std::uint64_t>> walk(const DocumentInspection& inspection, std::size_t machine,
                                                    std::optional<std::size_t> parent,
                                                    std::optional<std::uint64_t> owner,
                                                    std::vector<bool>& visited, std::vector<Group>& groups);

hdl_engine::Result<Binding> bind_loaded(const DocumentInspection& inspection, const layout::ModuleFacts& module,
                                        hdl_engine::source::Span module_span, std::string_view machine_uid);
// The binding of a drawing and module already loaded.
hdl_engine::Result<HierarchyBinding> bind_loaded(const layout::Loaded& loaded);
// Loads the project, the drawing and its module (scale 1, origin (0, 0)), then binds.
hdl_engine::Result<HierarchyBinding> bind(const HierarchyRequest& request);

hdl_engine::json::Value serialize_binding(const HierarchyBinding& binding);
hdl_engine::json::Value serialize_groups(const std::vector<BoundGroup>& groups);
hdl_engine::json::Value serialize_states(const std::vector<BoundState>& states);
// The import inspection's summary of the listed groups; null without a binding.
hdl_engine::json::Value serialize_summary(const Binding* binding, const std::vector<BoundGroup>& groups);

}  // namespace hdl_app::designer::hierarchy
