// The state-machine layout preparation: the selected machine flat, then its nested machines
// or, for a bound hierarchy, its composite children, composed into one set of edits.
#pragma once

#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::project {
class ScanCache;
}

namespace hdl_app::designer::layout {

// A machine_uid beginning with "shape:" names a symbol, which this preparation does not import.
// With a cache, the project's scan comes from it while its files stand as they did.
hdl_engine::Result<PreparedLayout> prepare(const Request& request, project::ScanCache* cache = nullptr);

}  // namespace hdl_app::designer::layout
