// The engine request: an op and its payload fields, decoded from one JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/blocks/edit.hpp"
#include "engine/bundles/edit.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/declarations/edit/type_edit.hpp"
#include "engine/declarations/project/type_request.hpp"
#include "engine/editor_assistance/action.hpp"
#include "engine/fsm/edit.hpp"
#include "engine/instances/edit.hpp"
#include "engine/json/fwd.hpp"
#include "engine/lexer/language.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/region/edit.hpp"
#include "engine/project_source.hpp"
#include "engine/result.hpp"
#include "engine/source/source_graph.hpp"
#include "engine/transactions/transaction.hpp"

namespace hdl_engine {

struct Request {
  std::string op;
  std::optional<lexer::Language> language;
  std::vector<source::Change> changes;  // absent: empty; null is refused
  std::vector<ProjectSource> sources;   // absent: empty; null is refused
  std::optional<transactions::Transaction> transaction;
  std::optional<declarations::project::TypeRequest> declaration_type_plan;
  // Compared by the op "bundle" with the document's current text.
  std::optional<std::string> bundle_source;
  // Edit payloads, each read by one op; absent and null both mean none. The names are
  // qualified in full because some members share them with namespaces.
  std::optional<hdl_engine::blocks::edit::Edit> block;
  std::optional<hdl_engine::editor_assistance::Action> editor_action;
  std::optional<hdl_engine::instances::edit::Edit> instance;
  std::optional<hdl_engine::declarations::edit::TypeEdit> declaration_type;
  std::optional<hdl_engine::bundles::edit::Edit> bundle;
  std::optional<std::vector<hdl_engine::bundles::layout::LayoutEdit>> bundle_presentations;
  std::optional<hdl_engine::presentation::PresentationEdit> presentation;
  std::optional<std::vector<hdl_engine::presentation::PresentationEdit>> presentations;
  std::optional<hdl_engine::presentation::ModulePresentationEdit> module_presentation;
  std::optional<hdl_engine::fsm::edit::Edit> fsm;
  std::optional<std::vector<hdl_engine::presentation::region::Edit>> regions;

  // The whole text must be one request object; only whitespace may follow it.
  static Result<Request> from_json(std::string_view text);
  static Result<Request> from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Request>);

}  // namespace hdl_engine
