// The standard streams of the headless forms.
#pragma once

namespace hdl_vorlen_desktop::platform {

// Where the descriptor is a pipe and the system allows it, its buffer grows to a megabyte, so
// that replies of megabytes cross to the reader in fewer turns. Never fails: otherwise nothing
// changes.
void widen_pipe(int fd);

}  // namespace hdl_vorlen_desktop::platform
