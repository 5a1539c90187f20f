// The state of a project that a prepared edit was made against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::transactions {

struct ProjectVersion {
  std::uint64_t epoch = 0;
  // Each open document's revision, by name in ascending byte order.
  std::map<std::string, std::uint64_t> documents;

  friend bool operator==(const ProjectVersion&, const ProjectVersion&) = default;

  static int field_index(std::string_view key);  // -1: not a field
  static Result<ProjectVersion> from_json(json::Reader& reader);
  static Result<ProjectVersion> from_value(const json::Value& value);
  static Result<ProjectVersion> from_content(const json::Value& content);
  // {"documents": {name: revision, ...}, "epoch": n}
  json::Value to_value() const;
};

const json::RecordDesc& json_record(json::Tag<ProjectVersion>);

}  // namespace hdl_engine::transactions
