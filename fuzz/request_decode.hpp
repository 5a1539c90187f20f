// What the fuzz targets of request records check first: JSON text that parses decodes to the
// record or to one sentence, and nothing else.
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/json/reader.hpp"

namespace hdl_fuzz {

template <class Record>
std::optional<Record> decoded(std::string_view text) {
  auto tree = hdl_engine::json::parse(text);
  if (!tree) return std::nullopt;
  auto record = Record::from_json(tree.value());
  if (record) return std::move(record).value();
  if (record.error().empty()) std::abort();
  return std::nullopt;
}

}  // namespace hdl_fuzz
