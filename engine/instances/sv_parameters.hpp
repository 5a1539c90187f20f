// SystemVerilog parameter declarations of a module header or body statement into an interface.
#pragma once

#include <cstddef>

#include "engine/instances/definition.hpp"
#include "engine/instances/reader.hpp"

namespace hdl_engine::instances::parse {

// Reads the parameter declarations of tokens [first, end) (the inside of a "#(" ... ")" list,
// or one body statement) into the definition: parts split at top-level ","; "parameter" or
// "localparam" stays in force for later parts without a keyword, and so does the type text
// for parts that hold only a name. Local parameters are not added. A part without a word
// for its name clears the definition's complete flag.
void sv_parameters(const Reader& reader, std::size_t first, std::size_t end,
                   Definition& definition);

}  // namespace hdl_engine::instances::parse
