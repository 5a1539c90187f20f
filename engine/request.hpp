// The engine request: an op and its payload fields, decoded from one JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/declarations/project/type_request.hpp"
#include "engine/json/fwd.hpp"
#include "engine/lexer/language.hpp"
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

  // The whole text must be one request object; only whitespace may follow it.
  static Result<Request> from_json(std::string_view text);
  static Result<Request> from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Request>);

}  // namespace hdl_engine
