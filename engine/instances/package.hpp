// What a package declares for the units that import it.
#pragma once

#include "engine/instances/definition.hpp"
#include "engine/instances/reader.hpp"

namespace hdl_engine::instances::parse {

// Marks the definition as a package's and appends, in source order, a parameter for every
// constant (its type text and value), every enumeration literal (typed by its enumeration's
// name, its value when one is written) and every type (type text "type", its definition as
// the default) and every subprogram (type text "function", "procedure" or "task") the package
// declares over the unit's tokens.
void package_definition(const Reader& reader, Range unit, Definition& definition);

}  // namespace hdl_engine::instances::parse
