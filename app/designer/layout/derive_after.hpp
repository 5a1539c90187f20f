// The imported source derived to completion by editing the document of the source before it,
// so that what the edits leave alone (most often every other state machine of the module) is
// taken over rather than worked out again.
#pragma once

#include <string_view>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// `before` is derived over the text the edits (sorted, apart) were made against; the result
// holds `after`, the text they make, derived as a fresh document of it would be. The edits
// go in as a few steps, each of one region's edits or of one edit between regions, which are
// the changes the engine takes its earlier work over for. A source of one machine is derived
// afresh, which costs less. The import reads the result's views, diagnostics and tokens, never
// its binding index: none is built.
hdl_engine::Result<hdl_engine::Document> derive_after(
    hdl_engine::Document before, const std::vector<hdl_engine::presentation::SourceEdit>& edits,
    std::string_view after);

}  // namespace hdl_app::designer::layout
