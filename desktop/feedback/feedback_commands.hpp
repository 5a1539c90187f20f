// The page's commands for problem reports: queue, list, send, and capture the window.
#pragma once

#include "desktop/commands/dispatch.hpp"

namespace hdl_vorlen_desktop::feedback::commands {

// Inline: the report's id.
Answer feedback_queue(Desktop& desktop, const CommandCall& call);
// Inline: [{"id":…,"summary":…}, …].
Answer feedback_outbox(Desktop& desktop, const CommandCall& call);
// A task: null once the service confirmed the report and its file is gone.
Answer feedback_send(Desktop& desktop, const CommandCall& call);
// A job: {"base64":…,"height":…,"width":…}.
Answer capture_app_window(Desktop& desktop, const CommandCall& call);

}  // namespace hdl_vorlen_desktop::feedback::commands
