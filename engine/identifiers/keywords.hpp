// The reserved words of SystemVerilog and VHDL, read once from the table held in the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"

namespace hdl_engine::identifiers {

// Both lists hold lower-case words in ascending byte order.
struct Keywords {
  std::vector<std::string> sv;
  std::vector<std::string> vhdl;
};

// JSON: {"sv": [...], "vhdl": [...]}, both required.
const json::RecordDesc& json_record(json::Tag<Keywords>);

// The table as held in the program: one JSON text.
std::string_view keyword_table_text();

// The decoded table, read on first use and kept for the rest of the process. The shipped
// text always reads; if it did not, this would throw, a fault of the build and not of input.
const Keywords& keywords();

}  // namespace hdl_engine::identifiers
