// The page's three HDL Designer import commands: pick and inspect a project, prepare one of its
// drawings as an editable copy, save that copy beside its archive.
#pragma once

#include "desktop/commands/dispatch.hpp"

namespace hdl_vorlen_desktop::designer {

// A blocking job: the project dialog, the inspection, then the slot.
Answer open_designer_project_job(Desktop& desktop, const CommandCall& call);
// A task: the slot's path copied out, then the preparation as a blocking job.
Answer prepare_designer_import(Desktop& desktop, const CommandCall& call);
// A blocking job: the save dialog, the copy and its archive, then the registration.
Answer save_designer_copy_job(Desktop& desktop, const CommandCall& call);

}  // namespace hdl_vorlen_desktop::designer
