// The compact layout notation: one record per line as a constructor call, read and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation::data {

namespace notation {

struct Constructor {
  std::string_view name;  // "data" for a target outside the table
  std::string_view view;  // the default view; empty for "data"
  friend bool operator==(const Constructor&, const Constructor&) = default;
};

// The constructor of a record target: region block, block group, signal, state, transition,
// fsm machine, module; any other text (or none) data.
Constructor constructor(std::string_view target);

// The target a constructor name stands for (not "data"); nothing for an unknown name.
std::optional<std::string_view> target_of(std::string_view constructor);

}  // namespace notation

// Reads every entry line of one compact data comment or comment run. `text` maps byte for
// byte onto the source from `start`; [start, end) is the record span of every entry. Each
// entry goes into the table with `insert`; the first failure ends the read.
std::optional<std::string> compact_records(std::string_view text, std::uint64_t start,
                                           std::uint64_t end, RecordTable& table);

// The right-hand side that writes the record in the notation. Every text it gives reads back
// through compact_records as the same record, but for "version" (left out; reading adds it),
// a missing "views" (read back empty), null coordinates (left out), and an empty layout under
// the constructor's default view (read back without that view).
Result<std::string> item(const json::Value& record);
// The same, taking the record apart as it writes it (no copy of it is made).
Result<std::string> item(json::Value&& record);

}  // namespace hdl_engine::presentation::data
