// The page's three file commands: open through the dialog, save back, save under a new name.
#pragma once

#include <string>

#include "desktop/commands/dispatch.hpp"
#include "desktop/files/open_files.hpp"

namespace hdl_vorlen_desktop::files {

inline constexpr const char* kChangedOutside =
    "This file changed outside HDL Vorlen. Reopen it before saving; your current edits are kept in the "
    "local draft.";

// Saves `text` over the file the id was opened from, when the file still holds what was last
// read from or written to it; the table's lock is held throughout.
std::optional<std::string> save_registered(OpenFiles& table, const std::string& id, std::string text);

// The blocking jobs behind open_hdl_files and save_hdl_as (they wait for the dialog).
Answer open_hdl_files_job(Desktop& desktop, const CommandCall& call);
Answer save_hdl_as_job(Desktop& desktop, const CommandCall& call);
// save_hdl, inline on the main thread.
Answer save_hdl(Desktop& desktop, const CommandCall& call);

}  // namespace hdl_vorlen_desktop::files
