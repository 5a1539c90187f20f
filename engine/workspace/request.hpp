// The engine request: an op and its payload fields, decoded from one JSON object.
#pragma once

#include <cstdint>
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
#include "engine/document/project_source.hpp"
#include "engine/text/result.hpp"
#include "engine/source/source_graph.hpp"
#include "engine/transactions/transaction.hpp"

namespace hdl_engine {

// 21 fields; their order is the order of the positional (array) form.
struct Request {
  std::string op;
  std::string document;  // absent: empty
  std::string text;      // absent: empty; the whole source text of "open"
  std::optional<lexer::Language> language;
  std::uint64_t revision = 0;           // absent: 0
  std::vector<source::Change> changes;  // absent: empty; null is refused
  // Edit payloads, each read by one op; absent and null both mean none. The names are
  // qualified in full because some members share them with namespaces.
  std::optional<hdl_engine::presentation::PresentationEdit> presentation;
  std::optional<std::vector<hdl_engine::presentation::PresentationEdit>> presentations;
  std::optional<hdl_engine::presentation::ModulePresentationEdit> module_presentation;
  std::optional<std::vector<hdl_engine::presentation::region::Edit>> regions;
  std::optional<std::vector<hdl_engine::bundles::layout::LayoutEdit>> bundle_presentations;
  std::optional<hdl_engine::blocks::edit::Edit> block;
  std::optional<hdl_engine::fsm::edit::Edit> fsm;
  std::optional<hdl_engine::bundles::edit::Edit> bundle;
  // Compared by the op "bundle" with the document's current text.
  std::optional<std::string> bundle_source;
  std::optional<hdl_engine::instances::edit::Edit> instance;
  std::optional<transactions::Transaction> transaction;
  std::optional<hdl_engine::declarations::edit::TypeEdit> declaration_type;
  std::optional<declarations::project::TypeRequest> declaration_type_plan;
  std::optional<hdl_engine::editor_assistance::Action> editor_action;
  std::vector<ProjectSource> sources;  // absent: empty; null is refused

  // The whole text must be one request object; only whitespace may follow it.
  static Result<Request> from_json(std::string_view text);
  static Result<Request> from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Request>);

}  // namespace hdl_engine
