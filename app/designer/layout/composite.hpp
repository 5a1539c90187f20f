// Composite machines: the boxes of composite states around their leaves, the child diagrams'
// own views, and the route binding that flat machines share with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/action_labels.hpp"
#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/native.hpp"
#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/fsm_layout.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

using GroupLayouts = hdl_engine::presentation::FsmGroupLayout::Map;

// The one node of the view whose label has the name's key (of kind "state" only, when asked),
// or none when there are none or several.
const hdl_engine::model::ViewNode* one_node_named(const hdl_engine::model::Graphic& view, std::string_view name,
                                                  hdl_engine::lexer::Language language, bool states_only);

// One box per group with a parent, keyed by the group's diagram uid.
hdl_engine::Result<GroupLayouts> group_layouts(const std::vector<hierarchy::BoundGroup>& groups,
                                               const DocumentInspection& inspection, const Request& request);

// The layouts as one presentation edit of the machine; stored layouts that differ stay.
std::optional<std::string> write_group_layouts(const ModuleFacts& module, const hdl_engine::model::Graphic& view,
                                               std::string_view machine_uid, const GroupLayouts& layouts,
                                               std::vector<hdl_engine::presentation::SourceEdit>& edits);

struct ChildImport {
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
};

// One child diagram of a bound hierarchy into the source machine's fsm_children.
hdl_engine::Result<ChildImport> import_child_diagram(const ModuleFacts& module, const NativeDocument& document,
                                                     const DocumentInspection& inspection,
                                                     const hdl_engine::model::Graphic& view, std::uint64_t child,
                                                     const Request& request);

// The valid edge between the two states that a flat route stands for: the only one, or of
// several the one whose label (or display label) has the condition's tokens, else the one that
// holds them as one run; none when that does not single one out.
std::vector<const hdl_engine::model::Edge*> matching_transitions(const hdl_engine::model::Graphic& view,
                                                                 std::string_view from, std::string_view to,
                                                                 const Signature& condition,
                                                                 hdl_engine::lexer::Language language);
// Valid edges between the two states whose label holds the condition's tokens as one run: a
// child diagram's condition is only its own part of the flattened one.
std::vector<const hdl_engine::model::Edge*> matching_child_transitions(const hdl_engine::model::Graphic& view,
                                                                       std::string_view from, std::string_view to,
                                                                       const Signature& condition,
                                                                       hdl_engine::lexer::Language language);

// One native route of a flat machine onto its transition, its metadata edits appended to
// `edits`; a sentence when it stays retained.
std::optional<std::string> import_route(action_labels::LabelImport& labels, std::uint64_t element,
                                        const NativeElement& route, const ReferenceTable& states,
                                        const hdl_engine::model::Graphic& view, const Request& request,
                                        const ModuleFacts& module,
                                        std::vector<hdl_engine::presentation::SourceEdit>& edits);

}  // namespace hdl_app::designer::layout
