// The attach step of the state-machine imports.
#include "app/designer/layout/attach.hpp"

#include "app/designer/layout/native.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_app::designer::layout {

namespace presentation = hdl_engine::presentation;

// Copies no tokens or views: the span and the pointer refer into `document`, which makes the facts
// cheap to pass by value.
ModuleFacts ModuleFacts::of(const hdl_engine::Document& document) {
  ModuleFacts facts;
  facts.language = document.language();
  facts.tokens = document.tokens().tokens();
  facts.views = &document.views();
  return facts;
}

hdl_engine::Result<std::vector<presentation::SourceEdit>> ModuleFacts::prepare(
    const presentation::PresentationEdit& edit) const {
  // Lets the conditional below yield a reference in both cases, so the document's views are not
  // copied.
  static const std::vector<hdl_engine::model::Graphic> no_views;
  // Copies share the context only if they were made after this point; a copy taken earlier builds
  // its own on its first edit.
  if (!context_)
    context_ = std::make_shared<const presentation::PreparationContext>(tokens, views ? *views : no_views, language);
  return presentation::prepare(*context_, edit);
}

std::optional<std::string> attach(const ModuleFacts& module, const hdl_engine::model::Graphic& view,
                                  std::string_view machine_uid, LayoutObject& object,
                                  const presentation::Presentation* existing,
                                  std::vector<presentation::SourceEdit>& edits) {
  if (existing) {
    // Field by field, numbers as floating-point values.
    if (!(*existing == object.presentation))
      return "An HDL object already has a different layout. Existing presentation was not overwritten.";
    object.status = "already-matched";
    return std::nullopt;
  }
  presentation::PresentationEdit edit;
  // Has to name the same view as `graphic_span`: a state-machine view by its state, other views by
  // their kind.
  edit.graphic = view.fsm ? "fsm:" + view.fsm->state : view.kind;
  edit.graphic_span = view.span;
  edit.node = object.name;
  edit.node_span = object.span;
  edit.id = object_identity(machine_uid, object.element);
  edit.transition = object.kind == "Transition";
  // Copied, not moved, because the caller keeps the object and reports it after the edit is
  // prepared.
  edit.presentation = object.presentation;
  auto prepared = module.prepare(edit);
  if (!prepared) return prepared.error();
  for (presentation::SourceEdit& e : prepared.value()) edits.push_back(std::move(e));
  // Set only after success, so a refused object keeps its former status.
  object.status = "prepared";
  return std::nullopt;
}

}  // namespace hdl_app::designer::layout
