// One document of a project index, as the op "project" sends it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/lexer/language.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine {

struct ProjectSource {
  std::string document;
  lexer::Language language = lexer::Language::sv;
  std::string text;  // the whole source text

  friend bool operator==(const ProjectSource&, const ProjectSource&) = default;

  static int field_index(std::string_view key);  // -1: not a field
  static Result<std::vector<ProjectSource>> list_from_json(json::Reader& reader);
  static Result<std::vector<ProjectSource>> list_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<ProjectSource>);

}  // namespace hdl_engine
