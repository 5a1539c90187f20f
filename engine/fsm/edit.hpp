// The state-machine edit payload: a new state, interrupt or transition, or a moved end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::edit {

// A plain record: "action" is an ordinary string, judged by the edit step, not a tag.
// JSON: an object, or an array of all nine values in declaration order.
struct Edit {
  std::string action;  // "state", "interrupt", "create" or "reconnect"
  source::Span graphic_span;  // the state-machine view
  std::string state;          // the machine's state signal
  std::string from;           // node ids of the view; empty: not given
  std::string to;
  std::optional<source::Span> edge_span;  // the transition to reconnect
  std::optional<std::string> name;
  std::optional<std::string> id;  // diagram identity of a new state or interrupt
  std::optional<std::pair<double, double>> position;  // diagram coordinates

  friend bool operator==(const Edit&, const Edit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives none.
  static Result<std::optional<Edit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Edit>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Edit>);

}  // namespace hdl_engine::fsm::edit
