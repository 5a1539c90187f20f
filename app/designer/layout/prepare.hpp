// The state-machine layout preparation: the selected machine flat, then its nested machines
// or, for a bound hierarchy, its composite children, composed into one set of edits.
#pragma once

#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// A machine_uid beginning with "shape:" names a symbol, which this preparation does not import.
hdl_engine::Result<PreparedLayout> prepare(const Request& request);

}  // namespace hdl_app::designer::layout
