// Action labels of native states and routes carried over to the HDL machine as annotation
// layouts, when their text is the same sequence of tokens as the source actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/action_keys.hpp"
#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/json/value.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/fsm_layout.hpp"
#include "engine/presentation/source_edit.hpp"

namespace hdl_app::designer::layout::action_labels {

// One machine's labels on their way to the machine's presentation. The document, view and
// module are borrowed and must outlive the import.
struct LabelImport {
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
  ModuleFacts module;
  const NativeDocument* document = nullptr;
  // An "fsm" view with its state-machine context.
  const hdl_engine::model::Graphic* view = nullptr;
  Request request;
  // Group key to annotation layout object; only grows.
  hdl_engine::json::Value collected = hdl_engine::json::Value::object();

  LabelImport(ModuleFacts facts, const NativeDocument& drawing, const hdl_engine::model::Graphic& machine,
              Request machine_request)
      : module(facts), document(&drawing), view(&machine), request(std::move(machine_request)) {}
};

// Every action label of a native state matched to `source_state`.
void import_state_labels(LabelImport& import, std::uint64_t element, const NativeElement& state,
                         const hdl_engine::model::ViewNode& source_state);
// Every action label of a native route matched to exactly `transition`.
void import_transition_labels(LabelImport& import, std::uint64_t element, const NativeElement& route,
                              const hdl_engine::model::Edge& transition);
// One label against one action group: an object, a retained entry, or both.
void import_label(LabelImport& import, std::uint64_t element, const Span& owner_span,
                  const labels::ActionLabel& label, const std::string& key, const Actions& actions);

// Writes the collected layouts into one presentation edit of the machine (of a composite
// child's view when `child` is given: its machine_uid, name, parent_machine, nodes and
// edges) and moves the import's objects and retained entries to the caller's lists. On
// failure nothing is appended anywhere.
std::optional<std::string> finish(LabelImport& import, const hdl_engine::presentation::FsmChildView* child,
                                  std::vector<hdl_engine::presentation::SourceEdit>& edits,
                                  std::vector<LayoutObject>& objects, std::vector<Retained>& retained);

}  // namespace hdl_app::designer::layout::action_labels
