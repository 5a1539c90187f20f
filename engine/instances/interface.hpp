// Module interface extraction: parameters, ports and spellings from a module or entity header.
#pragma once

#include <optional>

#include "engine/instances/definition.hpp"
#include "engine/instances/reader.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::instances::parse {

// The interface of a SystemVerilog module or VHDL entity whose body, declarations and groups
// have been read. None when a bracket of the header does not close; any other irregularity
// only clears the definition's complete flag. The reader's tokens are the document's
// significant tokens.
std::optional<Definition> definition(const Reader& reader, const model::Module& module);

}  // namespace hdl_engine::instances::parse
